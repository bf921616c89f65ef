/*
 * Checks a BMP held in memory against its own headers before Qt decodes it. SkinBitmapPixels does
 * the arithmetic and gives 0 for whatever does not fit; DecodeSkinBitmap turns that 0 into a null
 * image, applies the pixel limit and only then loads the data.
 */
#include "skin/skin_bitmap.h"

#include <cstring>
#include <string>

#include "skin/skin_reader.h"

namespace {

uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr int64_t kMaxSide = 32767;

}  // namespace

int64_t SkinBitmapPixels(const uint8_t* data, size_t size) {
  // The upper bound also keeps the cast of size to int in DecodeSkinBitmap exact.
  if (data == nullptr || size > 0x7FFFFFFF || size < 14 + 12 || data[0] != 'B' || data[1] != 'M') return 0;
  const int64_t total = static_cast<int64_t>(size);
  const int64_t offBits = U32(data + 10);
  const int64_t dibSize = U32(data + 14);
  if (dibSize < 12 || 14 + dibSize > total) return 0;

  int64_t width, height;
  int bpp;
  uint32_t compression = 0;
  int64_t colorsUsed = 0;
  int paletteEntrySize = 4;
  if (dibSize == 12) {
    width = U16(data + 18);
    height = U16(data + 20);
    bpp = U16(data + 24);
    paletteEntrySize = 3;
  } else {
    if (dibSize < 16) return 0;
    width = static_cast<int32_t>(U32(data + 18));
    height = static_cast<int32_t>(U32(data + 22));
    bpp = U16(data + 28);
    // Each optional field is read only when the header is long enough to hold it; otherwise its
    // default of 0 stands.
    if (dibSize >= 20) compression = U32(data + 30);
    if (dibSize >= 36) colorsUsed = U32(data + 46);
  }
  // A negative height marks rows stored top down. In 64 bits even the lowest 32-bit value can be
  // negated.
  if (height < 0) height = -height;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return 0;

  switch (bpp) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return 0;
  }
  const bool rle = (compression == 1 && bpp == 8) || (compression == 2 && bpp == 4);
  const bool plain = compression == 0 || (compression == 3 && (bpp == 16 || bpp == 32));
  if (!rle && !plain) return 0;

  if (bpp <= 8) {
    const int64_t maxColors = int64_t{1} << bpp;
    if (colorsUsed > maxColors) return 0;
    // No stated count means a full palette: at 8 bits, 256 entries of 4 bytes, or 1024 bytes.
    const int64_t colors = colorsUsed > 0 ? colorsUsed : maxColors;
    if (14 + dibSize + colors * paletteEntrySize > total) return 0;
  }
  if (offBits < 14 + dibSize || offBits > total) return 0;
  if (plain) {
    // Rows are padded to whole 4-byte units: 3 pixels at 24 bits are 72 bits, giving 12 bytes.
    const int64_t rowBytes = ((width * bpp + 31) / 32) * 4;
    if (rowBytes * height > total - offBits) return 0;
  }
  return width * height;
}

QImage DecodeSkinBitmap(const uint8_t* data, size_t size) {
  const int64_t pixels = SkinBitmapPixels(data, size);
  if (pixels == 0) return QImage();
  if (pixels > kMaxSkinImagePixels) {
    throw ESkinArchiveError("Skin archive damaged: bitmap too large (" + std::to_string(pixels) + " pixels)");
  }
  QImage image;
  if (!image.loadFromData(data, static_cast<int>(size), "BMP")) return QImage();
  return image.convertToFormat(QImage::Format_RGB32);
}
