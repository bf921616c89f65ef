/*
 * Draws the simulated card's test picture and moves pixels between RGB32 images and raw blocks of
 * memory. Block access goes through three shared steps: BlockValid checks the description and the
 * buffer size, BlockRow finds a row whichever way the block is ordered, and ReadPixel or
 * WritePixel translates one pixel. BlockValid must come first, since the row and pixel helpers
 * check nothing themselves. No state is kept between calls.
 */
#include "platform/okcard/okcard_frames.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace endo::okcard {

namespace {

// A block's sides beyond this are refused (far beyond any card's frame).
constexpr int kMaxSide = 16384;

constexpr QRgb kBars[8] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00FF00,
                           0xFFFF00FF, 0xFFFF0000, 0xFF0000FF, 0xFF000000};

// The weights add up to 1000 and the 500 rounds to nearest, so white gives 255500 / 1000 = 255 and
// stays white.
int Grey(QRgb c) { return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114 + 500) / 1000; }

// The top bits are repeated in the low ones so that the full range is reached: 31 becomes 248 | 7
// = 255, and 0 stays 0.
int Expand5(int v) { return (v << 3) | (v >> 2); }
int Expand6(int v) { return (v << 2) | (v >> 4); }

// Bits 7 to 5 are red, 4 to 2 green and 1 to 0 blue, the layout WritePixel packs; BlockToBmp
// writes its colour table from here, so the two must agree.
QRgb Palette332(int i) {
  const int r = (i >> 5) & 7, g = (i >> 2) & 7, b = i & 3;
  return qRgb(r * 255 / 7, g * 255 / 7, b * 255 / 3);
}

// Reads one pixel of a row.
QRgb ReadPixel(const uint8_t* row, int x, int code, int bits) {
  switch (StoredBits(code, bits)) {
    case 8: {
      const int v = row[x];
      return code == kFormatRgb332 ? Palette332(v) : qRgb(v, v, v);
    }
    case 16: {
      const int v = row[2 * x] | (row[2 * x + 1] << 8);
      if (code == kFormatRgb565) return qRgb(Expand5(v >> 11), Expand6((v >> 5) & 63), Expand5(v & 31));
      return qRgb(Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
    }
    case 24:
      return qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    default:
      return qRgb(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
  }
}

void WritePixel(uint8_t* row, int x, QRgb c, int code, int bits) {
  const int r = qRed(c), g = qGreen(c), b = qBlue(c);
  switch (StoredBits(code, bits)) {
    case 8:
      // For 3-3-2, red 255, green 128, blue 64 packs as 0xE0 | 0x10 | 0x01 = 0xF1.
      row[x] = static_cast<uint8_t>(code == kFormatRgb332 ? (r & 0xE0) | ((g >> 3) & 0x1C) | (b >> 6) : Grey(c));
      break;
    case 16: {
      const int v = code == kFormatRgb565 ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
                                          : ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
      row[2 * x] = static_cast<uint8_t>(v);
      row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
      break;
    }
    case 24:
      row[3 * x] = static_cast<uint8_t>(b);
      row[3 * x + 1] = static_cast<uint8_t>(g);
      row[3 * x + 2] = static_cast<uint8_t>(r);
      break;
    default:
      row[4 * x] = static_cast<uint8_t>(b);
      row[4 * x + 1] = static_cast<uint8_t>(g);
      row[4 * x + 2] = static_cast<uint8_t>(r);
      row[4 * x + 3] = 0;
      break;
  }
}

bool BlockValid(const OkBlockInfo& block) {
  if (!block.lpBits || block.iWidth <= 0 || block.iWidth > kMaxSide || block.iHeight == 0 ||
      std::abs(block.iHeight) > kMaxSide || !FormatValid(block.iFormType, block.iBitCount))
    return false;
  // The product is taken in 64 bits: the largest block accepted, 16384 by 16384 at 32 bits, needs
  // 1073741824 bytes.
  return RowBytes(block.iWidth, StoredBits(block.iFormType, block.iBitCount)) * std::abs(block.iHeight) <=
         static_cast<int64_t>(block.dwBufferSize);
}

// Row y (0 = top) of the block.
uint8_t* BlockRow(const OkBlockInfo& block, int y) {
  const int height = std::abs(block.iHeight);
  // A positive height means the top row is stored first, a negative one the bottom row. With
  // height -3, row 0 is found at stored row 2.
  const int stored = block.iHeight > 0 ? y : height - 1 - y;
  return static_cast<uint8_t*>(block.lpBits) +
         RowBytes(block.iWidth, StoredBits(block.iFormType, block.iBitCount)) * stored;
}

void Put16(QByteArray& out, int v) {
  out.append(static_cast<char>(v & 0xFF));
  out.append(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(QByteArray& out, int64_t v) {
  for (int i = 0; i < 4; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

bool FormatValid(int code, int bits) {
  switch (code) {
    case kFormatGrey:
    case kFormatRgb332:
      return bits == 8;
    case kFormatRgb565:
      return bits == 16;
    case kFormatRgb555:
      return bits == 15 || bits == 16;
    case kFormatRgb:
      return bits == 24 || bits == 32;
    default:
      return false;
  }
}

int StoredBits(int code, int bits) { return code == kFormatRgb555 ? 16 : bits; }

// Rounds up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 units, so
// 16 bytes.
int64_t RowBytes(int width, int bits) { return (static_cast<int64_t>(width) * bits + 31) / 32 * 4; }

QImage TestFrame(int width, int height, int frameNumber) {
  QImage frame(width, height, QImage::Format_RGB32);
  const int barsBottom = height * 2 / 3;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(frame.scanLine(y));
    for (int x = 0; x < width; ++x) {
      if (y < barsBottom) {
        row[x] = kBars[std::min(7, x * 8 / width)];
      } else {
        const int v = width > 1 ? x * 255 / (width - 1) : 0;
        row[x] = qRgb(v, v, v);
      }
    }
  }
  // The moving square: a quarter of the bars' height, one step per frame.
  const int side = std::max(1, barsBottom / 4);
  // At least 1, because it is the divisor of the next line. At 768 by 576 the square is 96 wide
  // and the span 672, so frame 84 starts again at the left edge.
  const int span = std::max(1, width - side);
  const int left = (frameNumber * 8) % span;
  const int top = std::max(0, barsBottom / 2 - side / 2);
  for (int y = top; y < std::min(height, top + side); ++y) {
    auto* row = reinterpret_cast<QRgb*>(frame.scanLine(y));
    for (int x = left; x < std::min(width, left + side); ++x) row[x] = 0xFFFFFFFF;
  }
  return frame;
}

QRgb QuantizeColor(QRgb color, int code, int bits) {
  // Four bytes hold one pixel of the widest format.
  uint8_t pixel[4] = {};
  WritePixel(pixel, 0, color, code, bits);
  return ReadPixel(pixel, 0, code, bits);
}

bool ConvertFrame(const QImage& source, const OkBlockInfo& block, int mirror) {
  if (!BlockValid(block)) return false;
  const QImage frame = source.convertToFormat(QImage::Format_RGB32);
  const int width = block.iWidth, height = std::abs(block.iHeight);
  const int code = block.iFormType, bits = block.iBitCount;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = BlockRow(block, y);
    // The flip is about the block's height, not the frame's: with a frame of 576 rows in a block
    // of 600, the first 24 rows come out black and row 24 shows frame row 575.
    const int fy = (mirror & 2) ? height - 1 - y : y;
    // 32 bits without a horizontal mirror: the frame's own row layout.
    if (code == kFormatRgb && bits == 32 && !(mirror & 1) && fy < frame.height() && width <= frame.width()) {
      std::memcpy(row, frame.constScanLine(fy), static_cast<size_t>(width) * 4);
      // RGB32 images carry 0xFF in the fourth byte; it is cleared to match what WritePixel stores.
      for (int x = 0; x < width; ++x) row[4 * x + 3] = 0;
      continue;
    }
    // Null marks a row below the frame, which is filled with black.
    const QRgb* from = fy < frame.height() ? reinterpret_cast<const QRgb*>(frame.constScanLine(fy)) : nullptr;
    for (int x = 0; x < width; ++x) {
      const int fx = (mirror & 1) ? width - 1 - x : x;
      const QRgb c = from && fx < frame.width() ? from[fx] : qRgb(0, 0, 0);
      WritePixel(row, x, c, code, bits);
    }
  }
  return true;
}

QImage BlockToImage(const OkBlockInfo& block) {
  if (!BlockValid(block)) return {};
  const int width = block.iWidth, height = std::abs(block.iHeight);
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = BlockRow(block, y);
    auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) to[x] = ReadPixel(row, x, block.iFormType, block.iBitCount);
  }
  return image;
}

QByteArray BlockToBmp(const OkBlockInfo& block) {
  if (!BlockValid(block)) return {};
  const int bits = StoredBits(block.iFormType, block.iBitCount);
  const int width = block.iWidth, height = std::abs(block.iHeight);
  const int64_t rowBytes = RowBytes(width, bits);
  const int colours = bits == 8 ? 256 : 0;
  const bool fields = bits == 16;
  // 8-bit formats need 256 table entries of 4 bytes, 16-bit ones three masks of 4 bytes. The pixel
  // offset counts them, so it must change together with what is written below.
  const int64_t tableBytes = colours * 4 + (fields ? 12 : 0);
  const int64_t offset = 14 + 40 + tableBytes;
  QByteArray out;
  out.reserve(static_cast<qsizetype>(offset + rowBytes * height));
  out.append("BM", 2);
  // File size: 768 by 576 at 32 bits gives 54 + 3072 * 576 = 1769526.
  Put32(out, offset + rowBytes * height);
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, 40);
  Put32(out, width);
  Put32(out, height);  // bottom row first
  Put16(out, 1);
  Put16(out, bits);
  // 3 announces the bit masks that follow the header; without them a BMP reader takes 16 bits as
  // 5-5-5.
  Put32(out, fields ? 3 : 0);
  Put32(out, rowBytes * height);
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, colours);
  Put32(out, colours);
  if (fields) {
    const bool is565 = block.iFormType == kFormatRgb565;
    Put32(out, is565 ? 0xF800 : 0x7C00);
    Put32(out, is565 ? 0x7E0 : 0x3E0);
    Put32(out, 0x1F);
  }
  for (int i = 0; i < colours; ++i) {
    const QRgb c = block.iFormType == kFormatRgb332 ? Palette332(i) : qRgb(i, i, i);
    // Written low byte first, the value lands as blue, green, red, 0, the order of a BMP table
    // entry.
    Put32(out, static_cast<int64_t>(c & 0xFFFFFF));
  }
  // The positive height in the header promises the bottom row first. BlockRow hides the block's
  // own order, and its row padding is already that of a BMP.
  for (int y = height - 1; y >= 0; --y)
    out.append(reinterpret_cast<const char*>(BlockRow(block, y)), static_cast<qsizetype>(rowBytes));
  return out;
}

}  // namespace endo::okcard
