/*
 * Holds the process-wide settings the format filters share, with the size check and the default
 * colour converter. The limit, the default resolution, the converter and the LZW hooks are globals
 * that start with built-in values and can be replaced at run time. The pixel limit alone is
 * atomic, so it may change while another thread reads a file.
 */
#include "image/formats/filter_contract.h"

#include "image/core/ie_utils.h"
#include "image/formats/gif_lzw.h"
#include "image/formats/tiff_lzw.h"

std::atomic<int64_t> IEMaxPixels{kIEDefaultMaxPixels};

bool IEPixelsWithinLimit(int64_t Width, int64_t Height, const TFilterProgress& Progress) {
  const int64_t limit = IEMaxPixels.load(std::memory_order_relaxed);
  // Dividing the limit instead of multiplying the sides avoids overflow: with 2^28 and a height of
  // 16384 the width may reach 16384. A height of 0 passes before the division.
  if (Width >= 0 && Height >= 0 && (Height == 0 || Width <= limit / Height)) return true;
  Progress.Refuse("The image is too large: " + std::to_string(Width) + " x " + std::to_string(Height) +
                  " pixels, more than the limit of " + std::to_string(limit) + " pixels.");
  return false;
}

int IEDefaultDPIX = 300;
int IEDefaultDPIY = 300;

TIEConvertColorFunction IEConvertColorFunction = &IEDefConvertColor;

TGIFLZWDecompFunc IEGlobalGIFLZWDecompress = &IEGIFLZWDecompress;
TGIFLZWCompFunc IEGlobalGIFLZWCompress = &IEGIFLZWCompress;
TTIFFLZWDecompFunc IEGlobalTIFFLZWDecompress = &IETIFFLZWDecompress;
TTIFFLZWCompFunc IEGlobalTIFFLZWCompress = &IETIFFLZWCompress;

void IEDefConvertColor(const void* Source, int SourceFormat, void* Dest, int DestFormat, int Count) {
  const auto* s = static_cast<const uint8_t*>(Source);
  auto* d = static_cast<uint8_t*>(Dest);
  if (SourceFormat == 1 && DestFormat == 0) {
    for (int i = 0; i < Count; ++i, s += 4, d += 3) {
      const unsigned k = s[3];
      d[2] = static_cast<uint8_t>(s[0] * k / 255);  // red
      d[1] = static_cast<uint8_t>(s[1] * k / 255);  // green
      d[0] = static_cast<uint8_t>(s[2] * k / 255);  // blue
    }
  } else if (SourceFormat == 0 && DestFormat == 1) {
    for (int i = 0; i < Count; ++i, s += 3, d += 4) {
      const unsigned b = s[0], g = s[1], r = s[2];
      unsigned k = r > g ? r : g;
      if (b > k) k = b;
      // Black would divide by zero, so k becomes 1. Otherwise k is the largest channel: red 200,
      // green 100, blue 50 give 255, 127, 63 and k 200.
      if (k == 0) k = 1;
      d[0] = static_cast<uint8_t>(r * 255 / k);
      d[1] = static_cast<uint8_t>(g * 255 / k);
      d[2] = static_cast<uint8_t>(b * 255 / k);
      d[3] = static_cast<uint8_t>(k);
    }
  } else if (SourceFormat == 2 && DestFormat == 0) {
    for (int i = 0; i < Count; ++i, s += 3, d += 3) {
      TRGB rgb{};
      IECIELabToRGB(rgb, uint32_t(s[0]) | (uint32_t(s[1]) << 8) | (uint32_t(s[2]) << 16));
      d[0] = rgb.b;
      d[1] = rgb.g;
      d[2] = rgb.r;
    }
  } else if (SourceFormat == 0 && DestFormat == 2) {
    for (int i = 0; i < Count; ++i, s += 3, d += 3) {
      uint8_t lab[3];
      IERGBToCIELab(lab, IEPackRGB(TRGB{s[0], s[1], s[2]}));
      d[0] = lab[0];
      d[1] = lab[1];
      d[2] = lab[2];
    }
  }
}
