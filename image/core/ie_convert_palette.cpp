/*
 * Reduces colour bitmaps to one bit per pixel and supplies palette and row conversion helpers. The
 * two black and white conversions build a separate ie1g bitmap, copy it back over the caller's and
 * then report progress. The threshold search works from the grey histogram, and the two-colour
 * test counts distinct hashed colours while it writes its result. The row converter works on raw
 * buffers that the caller must size and, for 4-bit output, clear.
 */
#include "image/core/ie_convert_palette.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/core/ie_bitmap_convert.h"
#include "image/core/ie_flip_rotate.h"
#include "image/core/ie_lists.h"
#include "image/core/ie_quantize.h"
#include "image/core/ie_utils.h"

namespace {

// Each step can be undone on 32 bits (the multiplier is odd), so different packed values get
// different hashes. The two-colour test depends on this, as it adds only the hash.
inline uint32_t HashColour(TRGB c) {
  uint32_t v = IEPackRGB(c);
  v ^= v >> 16;
  v *= 0x7FEB352Du;
  v ^= v >> 15;
  return v;
}

// Runs after the conversion is complete, so the events arrive in one burst. The added 0.5 keeps
// the last value below 100: one row ends at 66, ten rows at 95.
void ReportRows(const TIEProgressEvent& OnProgress, void* Sender, int Height) {
  if (!OnProgress) return;
  const double perRow = 100.0 / (Height + 0.5);
  for (int r = 1; r <= Height; ++r) OnProgress(Sender, static_cast<int>(std::trunc(r * perRow)));
}

}  // namespace

void IEConvertToBWDither(TIEBitmap& Bitmap, const TIEProgressEvent& OnProgress, void* Sender) {
  if (Bitmap.PixelFormat() != ie24RGB) return;
  const int w = Bitmap.Width(), h = Bitmap.Height();
  TIEBitmap bw;
  bw.Allocate(w, h, ie1g);
  {
    // The inner block ends this read access before CopyImageFrom replaces the content of Bitmap.
    ScopedAccess reading(Bitmap, kAccessRead);
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = Bitmap.GetScanline(y);
      uint8_t* d = bw.GetScanline(y);
      // The loop only sets bits, so black pixels depend on the row being cleared first.
      std::memset(d, 0, static_cast<size_t>(bw.RowLen()));
      for (int x = 0; x < w; ++x, s += 3) {
        // Level 0..63, and 64 for near white so that white sets every bit.
        const int level =
            (s[0] > 250 && s[1] > 250 && s[2] > 250) ? 64 : ((s[2] * 21 + s[1] * 71 + s[0] * 8) / 100) / 4;
        // The matrix repeats every 8 pixels both ways. A grey of 100 has level 25 and sets the bit
        // where the matrix entry is below 25.
        if (level > IEBayerMatrix[x & 7][y & 7]) d[x >> 3] |= IEBitMask1[x & 7];
      }
    }
    bw.ReleaseMappedRows();
  }
  Bitmap.CopyImageFrom(bw);
  ReportRows(OnProgress, Sender, h);
}

void IEConvertToBWThresholdRGB(TIEBitmap& Bitmap, int Threshold, const TIEProgressEvent& OnProgress, void* Sender) {
  if (Bitmap.PixelFormat() != ie24RGB) return;
  TIEBitmap bw;
  bw.Allocate(Bitmap.Width(), Bitmap.Height(), ie1g);
  IEConvertToBWThreshold(Bitmap, bw, Threshold);
  Bitmap.CopyImageFrom(bw);
  ReportRows(OnProgress, Sender, Bitmap.Height());
}

void IEHistogramGray(TIEBitmap& Bitmap, int64_t Histogram[256]) {
  std::fill(Histogram, Histogram + 256, 0);
  for (int y = 0; y < Bitmap.Height(); ++y)
    for (int x = 0; x < Bitmap.Width(); ++x) ++Histogram[IERGBToGray(IEPackRGB(Bitmap.GetPixelRGB(x, y)))];
}

int IEMaxEntropyThreshold(TIEBitmap& Bitmap) {
  int64_t h[256];
  IEHistogramGray(Bitmap, h);
  double total = 0;
  for (int64_t v : h) total += double(v);
  // An image without pixels would divide by zero below.
  if (total == 0) return 128;
  double p[256], cum[256];
  double c = 0;
  for (int i = 0; i < 256; ++i) {
    p[i] = double(h[i]) / total;
    c += p[i];
    cum[i] = c;
  }
  int best = 128;
  double bestEntropy = -1;
  // A pixel at or above the threshold is white: class 0 holds levels below t.
  for (int t = 1; t < 256; ++t) {
    const double w0 = cum[t - 1], w1 = 1 - w0;
    // A split with an empty class has no entropy to compare. An image of a single grey level skips
    // every split and returns 128.
    if (w0 <= 0 || w1 <= 0) continue;
    double e0 = 0, e1 = 0;
    for (int i = 0; i < t; ++i)
      if (p[i] > 0) e0 -= p[i] / w0 * std::log(p[i] / w0);
    for (int i = t; i < 256; ++i)
      if (p[i] > 0) e1 -= p[i] / w1 * std::log(p[i] / w1);
    // The strict comparison keeps the lowest of equal thresholds. With half the pixels at 50 and
    // half at 200, each split from 51 to 200 scores 0, and 51 is returned.
    if (e0 + e1 > bestEntropy) {
      bestEntropy = e0 + e1;
      best = t;
    }
  }
  return best;
}

std::unique_ptr<TIEBitmap> IEConvertTo1BitIfTwoColors(TIEBitmap& Bitmap, TRGB& Color0, TRGB& Color1) {
  const int w = Bitmap.Width(), h = Bitmap.Height();
  if (w <= 0 || h <= 0) return nullptr;
  THash1 hash(13);
  auto result = std::make_unique<TIEBitmap>();
  result->Allocate(w, h, ie1g);
  // The count is tested between rows, so the row that brings a third colour is still finished.
  // Color0 and Color1 may therefore have been written even when the result is nullptr.
  for (int y = 0; y < h && hash.Count() <= 2; ++y) {
    uint8_t* row = result->GetScanline(y);
    std::memset(row, 0, static_cast<size_t>(result->RowLen()));
    for (int x = 0; x < w; ++x) {
      const TRGB c = Bitmap.GetPixelRGB(x, y);
      if (hash.Add(HashColour(c))) {
        if (hash.Count() == 1)
          Color0 = c;
        else
          Color1 = c;
      }
      // The first pixel has set Color0 by now, so the comparison is valid from the start.
      IESetBit(row, x, !(c == Color0));
    }
  }
  result->ReleaseMappedRows();
  if (hash.Count() != 2) return nullptr;
  auto grey = [](TRGB c) { return static_cast<int>(std::lround((c.r * 21 + c.g * 71 + c.b * 8) / 100.0)); };
  // Bits and colours must change together, so that a clear bit still means Color0. If white came
  // first and black second, both are exchanged; equal greys keep the order of appearance.
  if (grey(Color1) < grey(Color0)) {
    IEInvertBits(*result);
    std::swap(Color0, Color1);
  }
  return result;
}

int IENearestPaletteIndex(const TRGB* Palette, int Count, TRGB Color) {
  // The largest possible distance is 3 × 255 = 765, so the first entry always beats 1000. An empty
  // palette gives 0.
  int best = 0, bestD = 1000;
  for (int i = 0; i < Count; ++i) {
    const int d =
        std::abs(Palette[i].r - Color.r) + std::abs(Palette[i].g - Color.g) + std::abs(Palette[i].b - Color.b);
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return best;
}

void IESwapPaletteRedBlue(TRGB* Palette, int Count) {
  for (int i = 0; i < Count; ++i) std::swap(Palette[i].b, Palette[i].r);
}

int IEConvertRowBitDepth(const uint8_t* Source, uint8_t* Dest, int SourceBits, TIEQuantizer* Quantizer,
                         const TRGB* Palette, int Width, int DestBits) {
  // A negative width would become a huge size_t in the next line.
  if (Width < 0) return 0;
  const size_t w = static_cast<size_t>(Width);
  auto index = [&](size_t i) {
    const uint8_t* p = Source + i * 3;
    return Quantizer ? Quantizer->RGBIndex(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16)) : 0;
  };
  // The leftmost pixel is the top bit: pixel 10 is in byte 1, shifted right by 5.
  auto bit = [&](size_t i) { return (Source[i >> 3] >> (7 - (i & 7))) & 1; };
  auto nibble = [&](size_t i) { return (i & 1) ? Source[i >> 1] & 0x0F : Source[i >> 1] >> 4; };
  auto putNibble = [&](size_t i, int v) {
    Dest[i >> 1] |= static_cast<uint8_t>((i & 1) ? (v & 0x0F) : (v & 0x0F) << 4);
  };
  // Without a palette the destination bytes stay as they were. The entry is not range checked, so
  // the palette needs 2, 16 or 256 entries for 1, 4 or 8 source bits.
  auto putColour = [&](size_t i, int entry) {
    if (Palette) std::memcpy(Dest + i * 3, &Palette[entry], 3);
  };
  // Both depths form one decimal key: 24 to 8 bits is 2408.
  const int key = SourceBits * 100 + DestBits;
  switch (key) {
    case 2404:
      for (size_t i = 0; i < w; ++i) putNibble(i, index(i));
      break;
    case 2408:
      for (size_t i = 0; i < w; ++i) Dest[i] = static_cast<uint8_t>(index(i));
      break;
    case 2424:
      std::memcpy(Dest, Source, w * 3);
      break;
    case 3224:
      for (size_t i = 0; i < w; ++i) std::memcpy(Dest + i * 3, Source + i * 4, 3);
      break;
    case 801:
      std::memset(Dest, 0, (w + 7) / 8);
      // Only the lowest bit of each index is kept. The row is cleared here, unlike in the 4-bit
      // cases.
      for (size_t i = 0; i < w; ++i) Dest[i >> 3] |= static_cast<uint8_t>((Source[i] & 1) << (7 - (i & 7)));
      break;
    case 808:
      std::memcpy(Dest, Source, w);
      break;
    case 824:
      for (size_t i = 0; i < w; ++i) putColour(i, Source[i]);
      break;
    case 101:
      std::memcpy(Dest, Source, (w + 7) / 8);
      break;
    case 104:
      for (size_t i = 0; i < w; ++i) putNibble(i, bit(i));
      break;
    case 108:
      for (size_t i = 0; i < w; ++i) Dest[i] = static_cast<uint8_t>(bit(i));
      break;
    case 124:
      for (size_t i = 0; i < w; ++i) putColour(i, bit(i));
      break;
    case 404:
      std::memcpy(Dest, Source, (w + 1) / 2);
      break;
    case 408:
      for (size_t i = 0; i < w; ++i) Dest[i] = static_cast<uint8_t>(nibble(i));
      break;
    case 424:
      for (size_t i = 0; i < w; ++i) putColour(i, nibble(i));
      break;
    default:
      break;  // not converted: the row stays as it was
  }
  // The length depends on DestBits alone, even when no case above matched. Nine pixels take 2
  // bytes at 1 bit and 5 at 4 bits.
  switch (DestBits) {
    case 1:
      return Width / 8 + (Width % 8 ? 1 : 0);
    case 4:
      return Width / 2 + (Width % 2);
    case 8:
      return Width;
    case 24:
      return Width * 3;
    default:
      return 0;
  }
}
