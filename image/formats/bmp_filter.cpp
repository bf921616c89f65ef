/*
 * Reads and writes BMP pictures, with or without the 14-byte file header on reading. The reader
 * parses headers, masks and palette into the parameter block, checks the claimed size against the
 * bytes present, and only then allocates the bitmap and fills its rows. Run-length data is decoded
 * into a plane of indices before that allocation, so damaged data is refused early. The writer
 * picks a depth, converts to a copy where needed, and writes the headers twice: first as
 * placeholders, then with the final sizes once the rows are out. Both directions report refusals
 * through the progress object.
 */
#include "image/formats/bmp_filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_utils.h"
#include "image/formats/le_bytes.h"
#include "image/formats/palette_rows.h"
#include "platform/base/stream.h"

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kCoreHeaderSize = 12;
constexpr int kInfoHeaderSize = 40;
constexpr int kOS2HeaderSize = 64;
// Headers from 52 bytes on (other than the 64-byte one) hold the red, green
// and blue masks at offsets 40, 44 and 48.
constexpr int kMasksInHeaderSize = 52;
constexpr uint16_t kSignature = 0x4D42;  // "BM"
enum : uint32_t { kCompNone = 0, kCompRLE8 = 1, kCompRLE4 = 2, kCompBitFields = 3, kCompAlphaBitFields = 6 };
// A run-length picture may claim at most this many pixels per byte of data
// (a run covers 255 pixels in 2 bytes; deltas skip more, but no encoder
// leaves a picture that empty), so a few bytes cannot ask for a huge bitmap.
constexpr int64_t kRLEMaxPixelsPerByte = 1 << 16;
constexpr double kInchesPerMetre = 100 / 2.54;

using endo::image::LE16;
using endo::image::LE32;
using endo::image::PutLE16;
using endo::image::PutLE32;

// One channel of a bit-field pixel: its mask, where it starts and how wide
// it is; any order of the channels.
struct BitField {
  uint32_t mask = 0;
  int shift = 0;
  int width = 0;

  // An empty mask keeps width 0, which makes Get return 0 for that channel and avoids counting the
  // trailing zeros of 0, which is undefined.
  explicit BitField(uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = __builtin_ctz(m);
    width = IEBitMaskWidth(m >> shift << shift);
  }
  // The channel scaled to 0..255: its largest value gives 255.
  uint8_t Get(uint32_t pixel) const {
    if (width == 0) return 0;
    // 64-bit arithmetic, since a mask may be up to 32 bits wide: both the product with 255 and the
    // shift by the width would overflow 32 bits. A 5-bit value of 16 gives 16 * 255 / 31 = 131.
    const uint64_t v = (pixel & mask) >> shift;
    return uint8_t(v * 255 / ((uint64_t(1) << width) - 1));
  }
};

// Bytes of a file row, rounded up to a multiple of four as the format requires. Five pixels of 24
// bits are 120 bits: (120 + 31) / 32 * 4 = 16 bytes, one of them padding.
int64_t RowBytes(int64_t width, int bitCount) { return (width * bitCount + 31) / 32 * 4; }

// 2835 pixels per metre gives 72. Zero, values from 0x7FFFFFFF up, and values so small that they
// round to 0 DPI (19, for instance) give the fallback.
int DPIFromPixelsPerMetre(uint32_t ppm, int fallback) {
  const int dpi = static_cast<int>(std::lround(ppm / kInchesPerMetre));
  return (ppm > 0 && ppm < 0x7FFFFFFF && dpi > 0) ? dpi : fallback;
}

// Header fields in one form for the 12-byte and the longer headers. Width and height are 64-bit so
// that negating the lowest 32-bit height and multiplying the two cannot overflow.
struct ReadHeader {
  int64_t width = 0;
  int64_t height = 0;
  bool topDown = false;
  int bitCount = 0;
  uint32_t compression = kCompNone;
  uint32_t xppm = 0, yppm = 0;
  uint32_t colorsUsed = 0;
  // Five bits per channel, the layout of 16-bit pixels when the file gives no masks of its own.
  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  bool masksAfterHeader = false;
};

// Decodes RLE8 or RLE4 data into one index per pixel, rows in file order.
// Returns false when the data ends before the picture does. Pixels the data
// skips stay 0; nothing is written outside the picture.
bool DecodeRLE(const uint8_t* d, size_t n, int width, int height, bool four, uint8_t* plane,
               TFilterProgress& progress) {
  size_t i = 0;
  int64_t x = 0;
  int y = 0;
  // Pixels past the end of the row are dropped: encoders pad rows to whole
  // words with them.
  auto put = [&](uint8_t v) {
    // Only x needs a test here: y is below height on entry, and the two escapes that raise it
    // return as soon as it reaches height.
    if (x < width) plane[int64_t(y) * width + x] = v;
    ++x;
  };
  // Each step takes a byte pair: a count and a value, or a zero and an escape code. A leftover
  // single byte ends the loop.
  while (i + 2 <= n) {
    const uint8_t b0 = d[i], b1 = d[i + 1];
    i += 2;
    if (b0 > 0) {
      // A 4-bit run alternates the two halves of its byte, high half first: the pair 05 12 gives 1
      // 2 1 2 1.
      for (int k = 0; k < b0; ++k) put(four ? uint8_t((k & 1) ? (b1 & 15) : (b1 >> 4)) : b1);
    } else if (b1 == 0) {
      x = 0;
      if (++y >= height) return true;
      ++progress.Counter;
      progress.Report();
      // True here does not mean the picture is complete; the caller tests for an abort before it
      // looks at the result.
      if (progress.Aborted()) return true;
    } else if (b1 == 1) {
      // The end-of-bitmap code is accepted at any row, and the rows not reached keep index 0.
      return true;
    } else if (b1 == 2) {
      // A delta moves the position right and on by whole rows in file order. x may land beyond the
      // row, where put drops pixels until the next end of line.
      if (i + 2 > n) return false;
      x += d[i];
      y += d[i + 1];
      i += 2;
      if (y >= height) return true;
    } else {
      // Literal pixels, three or more since smaller codes are escapes. Five 4-bit pixels take 3
      // bytes, and the pad byte to an even count moves i by 4.
      const size_t bytes = four ? (b1 + 1u) / 2 : b1;
      if (i + bytes > n) return false;
      for (int k = 0; k < b1; ++k) put(four ? uint8_t((k & 1) ? (d[i + k / 2] & 15) : (d[i + k / 2] >> 4)) : d[i + k]);
      i += bytes + (bytes & 1);
    }
  }
  // Data without the closing escapes is complete when it filled the last row.
  return y == height - 1 && x >= width;
}

// Reads the rows into the allocated bitmap; a run-length picture comes
// decoded in plane (one index per pixel, file row order).
void ReadPixels(TStream& Stream, TIEBitmap& Bitmap, const ReadHeader& h, const std::vector<uint8_t>& plane,
                const std::array<TRGB, 256>& colors, bool native, bool invert1, TFilterProgress& Progress) {
  const int W = static_cast<int>(h.width), H = static_cast<int>(h.height);
  // Files store the bottom row first unless the height was negative: with H = 10, file row 0 goes
  // to bitmap row 9.
  auto bitmapRow = [&](int fileRow) { return h.topDown ? fileRow : H - 1 - fileRow; };
  ScopedAccess access(Bitmap, kAccessWrite);

  // The plane is filled for run-length pictures alone. Their stream data is already consumed, so
  // nothing may be read from the stream on this path.
  if (!plane.empty()) {
    for (int r = 0; r < H; ++r) {
      const uint8_t* src = plane.data() + int64_t(r) * W;
      uint8_t* dst = Bitmap.GetScanline(bitmapRow(r));
      if (native)
        std::memcpy(dst, src, size_t(W));
      else
        endo::image::ExpandIndices(src, W, colors.data(), dst);
    }
    return;
  }

  const int64_t fileRowLen = RowBytes(W, h.bitCount);
  std::vector<uint8_t> row(static_cast<size_t>(fileRowLen));
  std::vector<uint8_t> indices(h.bitCount <= 4 ? size_t(W) : 0);
  const bool fields = h.compression == kCompBitFields || h.compression == kCompAlphaBitFields;
  const BitField red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]);
  for (int r = 0; r < H; ++r) {
    Progress.Counter = r;
    Progress.Report();
    if (Progress.Aborted()) return;
    // Rows decoded before a short read stay in the bitmap; the refusal tells the caller that the
    // picture is incomplete.
    if (Stream.Read(row.data(), fileRowLen) != fileRowLen) {
      Progress.Refuse("The bitmap data is cut short.");
      return;
    }
    uint8_t* dst = Bitmap.GetScanline(bitmapRow(r));
    switch (h.bitCount) {
      case 1:
        // Both sides pack eight pixels per byte, so bytes are copied without the file's row
        // padding. The inversion turns a file with 1 as black into the bitmap's 1 as white.
        if (Bitmap.PixelFormat() == ie1g) {
          const int bytes = (W + 7) / 8;
          for (int i = 0; i < bytes; ++i) dst[i] = invert1 ? uint8_t(~row[i]) : row[i];
        } else {
          // The leftmost pixel is the top bit of its byte. Unpacking to one index per byte lets
          // 1-bit pictures with other colours share the paths of the deeper indexed ones.
          for (int x = 0; x < W; ++x) indices[x] = (row[x / 8] >> (7 - x % 8)) & 1;
          if (native)
            std::memcpy(dst, indices.data(), size_t(W));
          else
            endo::image::ExpandIndices(indices.data(), W, colors.data(), dst);
        }
        break;
      case 4:
        for (int x = 0; x < W; ++x) indices[x] = (x & 1) ? (row[x / 2] & 15) : (row[x / 2] >> 4);
        if (native)
          std::memcpy(dst, indices.data(), size_t(W));
        else
          endo::image::ExpandIndices(indices.data(), W, colors.data(), dst);
        break;
      case 8:
        if (native)
          std::memcpy(dst, row.data(), size_t(W));
        else
          endo::image::ExpandIndices(row.data(), W, colors.data(), dst);
        break;
      case 16:
        for (int x = 0; x < W; ++x) {
          const uint32_t p = LE16(&row[size_t(x) * 2]);
          dst[x * 3] = blue.Get(p);
          dst[x * 3 + 1] = green.Get(p);
          dst[x * 3 + 2] = red.Get(p);
        }
        break;
      case 24:
        std::memcpy(dst, row.data(), size_t(W) * 3);
        break;
      case 32:
        for (int x = 0; x < W; ++x) {
          const uint8_t* s = &row[size_t(x) * 4];
          // Without masks the bytes are blue, green, red and one unused byte, so three of every
          // four are copied. With masks the channels may lie anywhere in the 32-bit value.
          if (fields) {
            const uint32_t p = LE32(s);
            dst[x * 3] = blue.Get(p);
            dst[x * 3 + 1] = green.Get(p);
            dst[x * 3 + 2] = red.Get(p);
          } else {
            std::memcpy(dst + x * 3, s, 3);
          }
        }
        break;
    }
  }
  Progress.Counter = H;
}

// True when the bit count and compression pair is one the reader decodes.
bool Decodable(int bitCount, uint32_t compression) {
  switch (compression) {
    case kCompNone:
      return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32;
    case kCompRLE8:
      return bitCount == 8;
    case kCompRLE4:
      return bitCount == 4;
    case kCompBitFields:
    case kCompAlphaBitFields:
      return bitCount == 16 || bitCount == 32;
    default:
      return false;
  }
}

}  // namespace

void IEReadBMPStream(TStream& Stream, TIEBitmap& Bitmap, int64_t DataLength, TIOParamsVals& Params,
                     TFilterProgress& Progress, bool ParamsOnly, bool NoFileHeader) {
  // Taken before the file header, because the file size and the pixel offset in that header count
  // from here and the picture may lie inside a larger stream.
  const int64_t start = Stream.Position();
  const int64_t streamEnd = Stream.Size();
  uint32_t fileSize = 0, pixelOffset = 0;
  if (NoFileHeader) {
    // pixelOffset stays 0 as well, so the pixels are taken to follow the palette directly.
    fileSize = 0;  // the data runs to the stream's end
  } else {
    uint8_t fh[kFileHeaderSize];
    if (Stream.Read(fh, kFileHeaderSize) != kFileHeaderSize || LE16(fh) != kSignature) {
      Progress.Refuse("Not a bitmap file: the signature \"BM\" is missing.");
      return;
    }
    fileSize = LE32(fh + 2);
    pixelOffset = LE32(fh + 10);
  }
  // Where the image's data ends: the caller's length, else the file size
  // when it lies within the stream, else the stream's end.
  int64_t end = streamEnd;
  if (DataLength > 0)
    end = std::min(streamEnd, start + DataLength);
  else if (fileSize > 0 && start + int64_t(fileSize) <= streamEnd)
    end = start + fileSize;

  const int64_t headerPos = Stream.Position();
  uint8_t lenBytes[4];
  if (Stream.Read(lenBytes, 4) != 4) {
    Progress.Refuse("The bitmap header is cut short.");
    return;
  }
  const uint32_t headerLen = LE32(lenBytes);
  if (headerLen < kCoreHeaderSize || int64_t(headerLen) > end - headerPos) {
    Progress.Refuse("The bitmap header length " + std::to_string(headerLen) + " does not fit the data.");
    return;
  }
  // Back to the start of the header, so that the field offsets below include the 4-byte length
  // just read.
  Stream.SetPosition(headerPos);
  Params.FreePalette();

  ReadHeader h;
  // Zeroed so that fields a short header lacks read as 0: a 16-byte header thus gets no
  // compression, no resolution and no colour count.
  uint8_t hb[kOS2HeaderSize] = {};
  const bool core = headerLen == kCoreHeaderSize;
  Stream.ReadBuffer(hb, std::min<uint32_t>(headerLen, kOS2HeaderSize));
  // Skips what a longer header holds beyond the buffer, 60 bytes for a 124-byte one, so that the
  // stream stands at the masks or palette.
  if (headerLen > kOS2HeaderSize) Stream.Seek(headerLen - kOS2HeaderSize, soCurrent);
  if (core) {
    Params.BMPVersion = 2;
    h.width = LE16(hb + 4);
    h.height = LE16(hb + 6);
    h.bitCount = LE16(hb + 10);
  } else {
    Params.BMPVersion = headerLen == kOS2HeaderSize ? 3 : (headerLen == kInfoHeaderSize ? 1 : 0);
    h.width = int32_t(LE32(hb + 4));
    h.height = int32_t(LE32(hb + 8));
    // A negative height marks rows stored top first; its absolute value is the row count.
    if (h.height < 0) {
      h.height = -h.height;
      h.topDown = true;
    }
    h.bitCount = LE16(hb + 14);
    h.compression = LE32(hb + 16);
    h.xppm = LE32(hb + 24);
    h.yppm = LE32(hb + 28);
    h.colorsUsed = LE32(hb + 32);
    if (h.compression == kCompBitFields || h.compression == kCompAlphaBitFields) {
      if (headerLen >= kMasksInHeaderSize && headerLen != kOS2HeaderSize) {
        for (int i = 0; i < 3; ++i) h.masks[i] = LE32(hb + 40 + 4 * i);
      } else {
        h.masksAfterHeader = true;
      }
    }
  }
  // A height of -2147483648 becomes 2147483648 above, one more than an int holds, hence the upper
  // bound on the height.
  Params.Width = static_cast<int>(std::clamp<int64_t>(h.width, INT32_MIN, INT32_MAX));
  Params.Height = static_cast<int>(std::min<int64_t>(h.height, INT32_MAX));
  Params.SetDPIX(core ? IEDefaultDPIX : DPIFromPixelsPerMetre(h.xppm, IEDefaultDPIX));
  Params.SetDPIY(core ? IEDefaultDPIY : DPIFromPixelsPerMetre(h.yppm, IEDefaultDPIY));

  // The masks of a 40-byte header follow it, before the palette.
  if (h.masksAfterHeader) {
    uint8_t mb[12];
    if (Stream.Read(mb, 12) != 12) {
      Progress.Refuse("The bitmap header is cut short.");
      return;
    }
    for (int i = 0; i < 3; ++i) h.masks[i] = LE32(mb + 4 * i);
  }

  // Palette: 3-byte entries after a 12-byte header, 4-byte ones otherwise.
  int64_t count = core ? 0 : (h.colorsUsed > 256 ? 0 : h.colorsUsed);
  // No count, or one over 256, means a full table: 2, 16 or 256 entries for 1, 4 or 8 bits. Deeper
  // pictures may still carry a palette if the header counts one.
  if (count == 0 && h.bitCount <= 8 && h.bitCount > 0) count = int64_t(1) << h.bitCount;
  const int entrySize = core ? 3 : 4;
  // With a 14-byte file header, a 40-byte header and pixels at offset 118, (118 - 54) / 4 = 16
  // entries fit before the pixels.
  const int64_t paletteStart = Stream.Position();
  // A palette running into the pixel data keeps the entries before it.
  if (pixelOffset != 0 && start + int64_t(pixelOffset) >= paletteStart)
    count = std::min<int64_t>(count, (start + int64_t(pixelOffset) - paletteStart) / entrySize);
  if (count * entrySize > end - paletteStart) {
    Progress.Refuse("The bitmap palette is cut short.");
    return;
  }
  std::vector<uint8_t> pb(static_cast<size_t>(count * entrySize));
  Stream.ReadBuffer(pb.data(), int64_t(pb.size()));
  // Entries keep the file's byte order, and the fourth byte of the longer entries is dropped.
  Params.Palette.resize(size_t(count));
  for (int64_t i = 0; i < count; ++i)
    Params.Palette[size_t(i)] =
        TRGB{pb[size_t(i * entrySize)], pb[size_t(i * entrySize + 1)], pb[size_t(i * entrySize + 2)]};
  Params.PaletteCount = static_cast<int>(count);

  Params.BMPCompression = (h.compression == kCompRLE8 || h.compression == kCompRLE4) ? 1 : 0;
  // Must come before the length is computed, which counts from the first pixel byte. An offset
  // beyond the end gives a length of 0 rather than a negative one.
  if (pixelOffset != 0) Stream.SetPosition(start + pixelOffset);
  const int64_t dataLength = std::max<int64_t>(0, end - Stream.Position());

  // Reports the depth per channel to the caller. 16-bit pixels count as 5 bits for each of three
  // samples, whatever masks the file has.
  switch (h.bitCount) {
    case 1:
      Params.BitsPerSample = 1;
      Params.SamplesPerPixel = 1;
      break;
    case 4:
      Params.BitsPerSample = 4;
      Params.SamplesPerPixel = 1;
      break;
    case 8:
      Params.BitsPerSample = 8;
      Params.SamplesPerPixel = 1;
      break;
    case 16:
      Params.BitsPerSample = 5;
      Params.SamplesPerPixel = 3;
      break;
    case 24:
    case 32:
      Params.BitsPerSample = 8;
      Params.SamplesPerPixel = 3;
      break;
    default:
      break;
  }
  // Parameters are complete at this point. An empty picture returns like a parameters-only call:
  // no refusal and no bitmap allocated.
  if (ParamsOnly || h.width == 0 || h.height == 0) return;

  if (h.width < 0) {
    Progress.Refuse("The bitmap width " + std::to_string(h.width) + " is negative.");
    return;
  }
  if (!Decodable(h.bitCount, h.compression)) {
    Progress.Refuse("Bitmaps of " + std::to_string(h.bitCount) + " bits with compression " +
                    std::to_string(h.compression) + " cannot be read.");
    return;
  }
  if (!IEPixelsWithinLimit(h.width, h.height, Progress)) return;
  const bool rle = h.compression == kCompRLE8 || h.compression == kCompRLE4;
  // Compares the size claimed by the header with the bytes present before memory is taken for
  // pixels. 100 x 100 pixels of 24 bits need 300 * 100 = 30000 bytes.
  if (rle ? h.width * h.height > dataLength * kRLEMaxPixelsPerByte
          : RowBytes(h.width, h.bitCount) * h.height > dataLength) {
    Progress.Refuse("The bitmap data is cut short: " + std::to_string(dataLength) + " bytes for " +
                    std::to_string(h.width) + " x " + std::to_string(h.height) + " pixels.");
    return;
  }

  // A 1-bit picture is black and white (1 white) unless its palette holds
  // other colours; a palette white, black says the file has 1 as black.
  const bool white0 = count == 2 && Params.Palette[0] == TRGB{255, 255, 255} && Params.Palette[1] == TRGB{0, 0, 0};
  const bool black0 = count == 2 && Params.Palette[0] == TRGB{0, 0, 0} && Params.Palette[1] == TRGB{255, 255, 255};
  // Fewer than two palette entries also count as black and white. A 1-bit picture with any other
  // pair of colours becomes indexed or 24-bit instead.
  const bool blackWhite = h.bitCount == 1 && (count < 2 || white0 || black0);
  const bool native = Params.NativePixelFormat && h.bitCount <= 8 && !blackWhite;
  // Indices beyond the palette read show entry 0.
  const std::array<TRGB, 256> colors = endo::image::PaletteTable(Params.Palette);

  std::vector<uint8_t> plane;
  Progress.Counter = 0;
  Progress.PercentPerRow = 100.0 / double(h.height);
  if (rle) {
    std::vector<uint8_t> data(static_cast<size_t>(dataLength));
    // Filled with 0 because the decoder writes nothing for pixels that the data skips.
    plane.assign(size_t(h.width * h.height), 0);
    if (Stream.Read(data.data(), dataLength) != dataLength) {
      Progress.Refuse("The bitmap data is cut short.");
      return;
    }
    Progress.Report();
    const bool complete = DecodeRLE(data.data(), data.size(), int(h.width), int(h.height), h.compression == kCompRLE4,
                                    plane.data(), Progress);
    // The abort test goes first, since the decoder returns true when it is aborted.
    if (Progress.Aborted()) return;
    if (!complete) {
      Progress.Refuse("The run-length data ends before the end of the picture.");
      return;
    }
  }
  Bitmap.Allocate(static_cast<int>(h.width), static_cast<int>(h.height), blackWhite ? ie1g : (native ? ie8p : ie24RGB));
  if (native) {
    // Sets 256 entries even for a 4-bit picture, from a table that has a colour for each possible
    // index byte.
    for (int i = 0; i < 256; ++i) Bitmap.SetPaletteEntry(i, IEPackRGB(colors[size_t(i)]));
    Bitmap.QuantizerColors = 1 << h.bitCount;
  }
  ReadPixels(Stream, Bitmap, h, plane, colors, native, white0, Progress);
}

// ----------------------------------------------------------------------------
// Writing

namespace {

// Run-length codes one row of indices (one per byte) and its end-of-line escape.
void EncodeRLERow(const uint8_t* idx, int width, bool four, std::vector<uint8_t>& out) {
  // Codes n unequal pixels. The literal form needs at least three, as 0 followed by 1 or 2 is an
  // escape, so one or two pixels are written as runs. In 4-bit data the pixels 5 and 9 become one
  // alternating run, 02 59.
  auto literals = [&](int from, int n) {
    while (n > 0) {
      const int g = std::min(n, 255);
      if (g == 1) {
        out.insert(out.end(), {1, uint8_t(four ? idx[from] << 4 : idx[from])});
      } else if (g == 2) {
        if (four)
          out.insert(out.end(), {2, uint8_t((idx[from] << 4) | idx[from + 1])});
        else
          out.insert(out.end(), {1, idx[from], 1, idx[from + 1]});
      } else {
        out.insert(out.end(), {0, uint8_t(g)});
        int bytes = 0;
        if (four) {
          for (int k = 0; k < g; k += 2, ++bytes)
            out.push_back(uint8_t((idx[from + k] << 4) | (k + 1 < g ? idx[from + k + 1] : 0)));
        } else {
          out.insert(out.end(), idx + from, idx + from + g);
          bytes = g;
        }
        // Literal data must end on an even byte count; DecodeRLE skips the same pad byte.
        if (bytes & 1) out.push_back(0);
      }
      from += g;
      n -= g;
    }
  };
  int pending = 0;  // literals gathered before x
  int x = 0;
  while (x < width) {
    if (x + 1 < width && idx[x] == idx[x + 1]) {
      literals(x - pending, pending);
      pending = 0;
      // A run count fits one byte, so 300 equal pixels become runs of 255 and 45.
      int end = x + 1;
      while (end < width && idx[end] == idx[x] && end - x < 255) ++end;
      const uint8_t v = idx[x];
      out.insert(out.end(), {uint8_t(end - x), uint8_t(four ? (v << 4) | v : v)});
      x = end;
    } else {
      ++pending;
      ++x;
      if (pending == 255) {
        literals(x - pending, pending);
        pending = 0;
      }
    }
  }
  literals(x - pending, pending);
  out.insert(out.end(), {0, 0});
}

// Carries one error flag through the writes of a file, so that the row loop can stop on it and the
// result is tested once at the end.
struct BMPWriter {
  TStream& stream;
  bool error = false;
  void Put(const void* p, int64_t n) { IEStreamWrite(stream, error, p, n); }
};

}  // namespace

void IEWriteBMPStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress) {
  if (Bitmap.IsEmpty()) {
    Progress.Refuse("There is no image to write.");
    return;
  }
  const int W = Bitmap.Width(), H = Bitmap.Height();
  // 1 and 4 bits per sample win regardless of the sample count. Otherwise one sample per pixel
  // gives 8 bits and more give 24.
  const int depth = (Params.BitsPerSample == 1 || Params.BitsPerSample == 4) ? Params.BitsPerSample
                    : Params.SamplesPerPixel == 1                            ? 8
                                                                             : 24;
  const bool core = Params.BMPVersion == 2;
  // The 12-byte header stores width and height in 16 bits each, so larger values would be cut.
  if (core && (W > 0xFFFF || H > 0xFFFF)) {
    Progress.Refuse("The image is too large for the 12-byte bitmap header: " + std::to_string(W) + " x " +
                    std::to_string(H) + " pixels.");
    return;
  }
  // A request for run-length coding is dropped without a refusal for 1 and 24 bits and for the
  // 12-byte header, which has no compression field.
  const bool rle = Params.BMPCompression == 1 && !core && (depth == 4 || depth == 8);

  // The rows to write, in the form the depth needs (a converted copy when
  // the bitmap is in another pixel format).
  std::unique_ptr<TIEBitmap> copy;
  // Points at the caller's bitmap or at the copy. The copy owns its pixels and has to live until
  // the last row is written.
  TIEBitmap* src = &Bitmap;
  std::vector<TRGB> palette;
  if (depth == 24) {
    if (Bitmap.PixelFormat() != ie24RGB) src = (copy = endo::image::ConvertedCopy(Bitmap, ie24RGB)).get();
  } else if (depth == 1) {
    palette = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    if (Bitmap.PixelFormat() != ie1g) src = (copy = endo::image::TwoColorCopy(Bitmap, palette)).get();
  } else {
    src = (copy = endo::image::IndexedCopy(Bitmap, 1 << depth, palette)).get();
    // A null result means that no copy was made, and the rows are then taken from the caller's
    // bitmap.
    if (src == nullptr) src = &Bitmap;
  }
  const int64_t rowLen = RowBytes(W, depth);
  const int colorsWritten = depth <= 8 ? 1 << depth : 0;

  BMPWriter out{Stream};
  const int64_t start = Stream.Position();
  uint8_t fh[kFileHeaderSize] = {'B', 'M'};
  const int headerLen = core ? kCoreHeaderSize : (Params.BMPVersion == 3 ? kOS2HeaderSize : kInfoHeaderSize);
  std::vector<uint8_t> ih(size_t(headerLen), 0);
  PutLE32(ih.data(), uint32_t(headerLen));
  if (core) {
    PutLE16(&ih[4], uint32_t(W));
    PutLE16(&ih[6], uint32_t(H));
    PutLE16(&ih[8], 1);
  } else {
    PutLE32(&ih[4], uint32_t(W));
    PutLE32(&ih[8], uint32_t(H));
    PutLE16(&ih[12], 1);
    PutLE32(&ih[16], rle ? (depth == 4 ? kCompRLE4 : kCompRLE8) : kCompNone);
    PutLE32(&ih[24], uint32_t(std::lround(Params.DPIX * kInchesPerMetre)));
    PutLE32(&ih[28], uint32_t(std::lround(Params.DPIY * kInchesPerMetre)));
    PutLE32(&ih[32], uint32_t(colorsWritten));
    PutLE32(&ih[36], uint32_t(int64_t(1) << depth));
  }
  // These first headers hold the place. File size, pixel offset, bit count and data size are still
  // 0 and are known or set after the rows.
  out.Put(fh, kFileHeaderSize);
  out.Put(ih.data(), int64_t(ih.size()));
  for (const TRGB& c : palette) {
    const uint8_t e[4] = {c.b, c.g, c.r, 0};
    out.Put(e, core ? 3 : 4);
  }
  const int64_t pixelStart = Stream.Position();

  Progress.Counter = 0;
  Progress.PercentPerRow = 100.0 / H;
  std::vector<uint8_t> row(static_cast<size_t>(rowLen));
  std::vector<uint8_t> coded;
  ScopedAccess reading(*src, kAccessRead);
  // The height is written as positive, so rows go out bottom first, matching what the reader
  // expects of such files.
  for (int r = H - 1; r >= 0 && !out.error; --r) {
    Progress.Counter = H - 1 - r;
    Progress.Report();
    if (Progress.Aborted()) return;
    const uint8_t* s = src->GetScanline(r);
    if (rle) {
      coded.clear();
      EncodeRLERow(s, W, depth == 4, coded);
      out.Put(coded.data(), int64_t(coded.size()));
      continue;
    }
    // Cleared for each row because the 4-bit branch ORs into it, and because the padding up to a
    // multiple of four bytes should be 0.
    std::fill(row.begin(), row.end(), 0);
    if (depth == 4) {
      // Even columns go to the high half of a byte, odd ones to the low half: five pixels fill two
      // bytes and the top of a third.
      for (int x = 0; x < W; ++x) row[size_t(x / 2)] |= uint8_t((x & 1) ? (s[x] & 15) : (s[x] << 4));
    } else {
      std::memcpy(row.data(), s, size_t(depth == 1 ? (W + 7) / 8 : int64_t(W) * depth / 8));
    }
    out.Put(row.data(), rowLen);
  }
  if (rle) {
    const uint8_t eob[2] = {0, 1};
    out.Put(eob, 2);
  }
  Progress.Counter = H;
  const int64_t end = Stream.Position();
  if (out.error) {
    Progress.Refuse("The bitmap could not be written completely.");
    return;
  }
  // Reached only without an abort or write error. Otherwise the bit count stays 0, a depth that
  // Decodable refuses, so a partial file is not read as a picture.
  PutLE32(fh + 2, uint32_t(end - start));
  PutLE32(fh + 10, uint32_t(pixelStart - start));
  if (core) {
    PutLE16(&ih[10], uint32_t(depth));
  } else {
    PutLE16(&ih[14], uint32_t(depth));
    PutLE32(&ih[20], uint32_t(end - pixelStart));
  }
  Stream.SetPosition(start);
  out.Put(fh, kFileHeaderSize);
  out.Put(ih.data(), int64_t(ih.size()));
  // The headers were rewritten at the start, so the position goes back behind the picture for
  // whatever the caller writes next.
  Stream.SetPosition(end);
  if (out.error) Progress.Refuse("The bitmap could not be written completely.");
  // Gives the caller the palette of this file; it is empty after a 24-bit write.
  Params.Palette = palette;
  Params.PaletteCount = static_cast<int>(palette.size());
}
