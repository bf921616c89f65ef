/*
 * Moves PCX pictures between a stream and a bitmap. Reading checks the 128-byte header, copies its
 * facts into Params, fetches the 256-colour palette from the end of the data if the layout has
 * one, then unpacks rows through a ScanlineSource into a 1-bit or 24-bit bitmap. Writing first
 * picks the given bitmap or a converted copy that suits the depth, then writes header, rows and,
 * for 8 bits, the palette. Problems are reported through Progress.Refuse, and an abort between
 * rows ends either direction early.
 */
#include "image/formats/pcx_filter.h"

#include <algorithm>
#include <array>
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

constexpr int kHeaderSize = 128;
constexpr int kPaletteSize = 768;
constexpr uint8_t kManufacturer = 10;
constexpr uint8_t kPaletteMarker = 12;
// The low six bits of a count byte hold the run length, so 63 serves both as the longest run and
// as the mask that extracts it.
constexpr int kMaxRun = 63;
// Both top bits set mark a count byte. A pixel byte of 0xC0 or more therefore cannot stand for
// itself in run-length data.
constexpr uint8_t kRunFlag = 0xC0;

using endo::image::LE16;
using endo::image::PutLE16;

// Decoded bytes of the data, run-length or raw, across scanline ends.
class ScanlineSource {
 public:
  // Keeps the pointer without copying, so the data must outlive this object.
  ScanlineSource(const uint8_t* data, size_t size, bool rle) : data_(data), size_(size), rle_(rle) {}
  // True when the data decodes to at least n bytes (the position is kept).
  bool Covers(size_t n) const {
    // The scan starts at the first byte and not at pos_, so the answer is about the whole data,
    // whatever Next has consumed.
    if (!rle_) return size_ >= n;
    size_t got = 0;
    for (size_t i = 0; i < size_ && got < n;) {
      const uint8_t b = data_[i++];
      if ((b & kRunFlag) != kRunFlag) {
        // A count byte at the very end has no value byte after it and adds nothing; Next fails at
        // the same place.
        ++got;
      } else if (i++ < size_) {
        got += b & kMaxRun;
      }
    }
    return got >= n;
  }
  // Fills n bytes; false when the data ends first.
  bool Next(uint8_t* out, size_t n) {
    size_t done = 0;
    while (done < n) {
      // A run may be longer than the space left in this row. With 10 pending and 4 bytes to fill,
      // 4 are written now and 6 stay for the next call.
      if (pending_ > 0) {
        const size_t k = std::min(pending_, n - done);
        std::memset(out + done, value_, k);
        pending_ -= k;
        done += k;
        continue;
      }
      if (pos_ >= size_) return false;
      const uint8_t b = data_[pos_++];
      if (rle_ && (b & kRunFlag) == kRunFlag) {
        if (pos_ >= size_) return false;
        // A count of zero (0xC0) still uses up its value byte but yields no output; the loop then
        // goes on to the next code.
        pending_ = b & kMaxRun;
        value_ = data_[pos_++];
      } else {
        out[done++] = b;
      }
    }
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  bool rle_;
  size_t pos_ = 0;
  size_t pending_ = 0;
  uint8_t value_ = 0;
};

}  // namespace

void IEReadPCXStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, int64_t DataLength,
                     TFilterProgress& Progress, bool ParamsOnly) {
  const int64_t start = Stream.Position();
  // A caller's length beyond the end of the stream is cut to what is there, since the palette
  // position is counted back from this end.
  DataLength = std::min(DataLength, Stream.Size() - start);
  uint8_t h[kHeaderSize];
  if (DataLength < kHeaderSize || Stream.Read(h, kHeaderSize) != kHeaderSize) {
    Progress.Refuse("The PCX header is cut short.");
    return;
  }
  const int bits = h[3], planes = h[65];
  if (h[0] != kManufacturer || h[2] > 1 || bits > 8) {
    Progress.Refuse("Not a PCX image: manufacturer " + std::to_string(h[0]) + ", encoding " + std::to_string(h[2]) +
                    ", " + std::to_string(bits) + " bits.");
    return;
  }
  // The extents are inclusive: 0 to 639 makes a width of 640, and equal ends make one pixel.
  const int xmin = LE16(h + 4), ymin = LE16(h + 6), xmax = LE16(h + 8), ymax = LE16(h + 10);
  if (xmax < xmin || ymax < ymin) {
    Progress.Refuse("The PCX extents end before they start.");
    return;
  }
  const int width = xmax - xmin + 1, height = ymax - ymin + 1;
  const int bytesPerLine = LE16(h + 66);
  int dpix = LE16(h + 12), dpiy = LE16(h + 14);
  // One missing resolution replaces both by the defaults, so the pair stays consistent.
  if (dpix == 0 || dpiy == 0) {
    dpix = IEDefaultDPIX;
    dpiy = IEDefaultDPIY;
  }
  Params.SetDPIX(dpix);
  Params.SetDPIY(dpiy);
  Params.Width = width;
  Params.Height = height;
  Params.BitsPerSample = bits;
  Params.SamplesPerPixel = planes;
  Params.PCXVersion = h[1];
  Params.PCXCompression = h[2] == 1;
  Params.FreePalette();

  std::vector<TRGB> headerPalette(16);
  // The file stores red, green, blue, while TRGB is initialised blue first, hence the reversed
  // offsets.
  for (int i = 0; i < 16; ++i) headerPalette[size_t(i)] = TRGB{h[16 + i * 3 + 2], h[16 + i * 3 + 1], h[16 + i * 3]};
  // The layout is settled here from the header values, because the four-plane case below
  // overwrites the sample counts in Params.
  const bool eightBit = bits == 8 && planes == 1, fourPlanes = bits == 1 && planes == 4;
  const bool rgb = bits == 8 && planes == 3, oneBit = bits == 1 && planes == 1, fourBit = bits == 4 && planes == 1;
  int64_t paletteBytes = 0;  // palette (and its marker) after the rows
  if (eightBit) {
    if (DataLength < kHeaderSize + kPaletteSize) {
      Progress.Refuse("The PCX data has no room for its 256-colour palette.");
      return;
    }
    uint8_t p[kPaletteSize];
    // The palette lies behind the rows, so the stream jumps to it and then returns to the end of
    // the header for the row data.
    Stream.SetPosition(start + DataLength - kPaletteSize);
    Stream.ReadBuffer(p, kPaletteSize);
    // The rows end before the palette and the byte that marks it (whatever
    // that byte holds), so a cut file's last bytes are not taken for rows.
    paletteBytes = DataLength >= kHeaderSize + kPaletteSize + 1 ? kPaletteSize + 1 : kPaletteSize;
    Stream.SetPosition(start + kHeaderSize);
    Params.Palette.resize(256);
    for (int i = 0; i < 256; ++i) Params.Palette[size_t(i)] = TRGB{p[i * 3 + 2], p[i * 3 + 1], p[i * 3]};
  } else if (fourPlanes) {
    // Four planes of one bit form 16-colour pixels, so they are reported as a single 4-bit sample.
    Params.Palette = headerPalette;
    Params.BitsPerSample = 4;
    Params.SamplesPerPixel = 1;
  } else if (bits < 8 && bits > 0) {
    // One bit takes 2 header colours and four bits take 16; the minimum keeps 5 to 7 bits within
    // the 16 entries there are.
    Params.Palette.assign(headerPalette.begin(), headerPalette.begin() + std::min(16, 1 << bits));
  }
  Params.PaletteCount = int(Params.Palette.size());
  // This comes before the layout check, so a caller that wants parameters gets them even for a
  // layout the decoder refuses below.
  if (ParamsOnly) return;

  if (!eightBit && !fourPlanes && !rgb && !oneBit && !fourBit) {
    Progress.Refuse("PCX images of " + std::to_string(bits) + " bits in " + std::to_string(planes) +
                    " planes cannot be read.");
    return;
  }
  // Compares in bits so partial bytes count: 10 pixels of 1 bit need 2 bytes per line. The row
  // loops index up to width and rely on this check to stay inside a plane.
  if (int64_t(bytesPerLine) * 8 < int64_t(width) * bits) {
    Progress.Refuse("The PCX lines of " + std::to_string(bytesPerLine) + " bytes are too short for " +
                    std::to_string(width) + " pixels.");
    return;
  }
  if (!IEPixelsWithinLimit(width, height, Progress)) return;
  const int64_t dataSize = DataLength - kHeaderSize - paletteBytes;
  const int64_t decoded = int64_t(bytesPerLine) * planes * height;
  // A cheap bound before the data buffer is allocated. Two coded bytes give at most 63 decoded
  // ones, so 100 bytes can give no more than 3150; raw data must be at least as long as the
  // picture.
  if ((h[2] == 1 ? dataSize * kMaxRun / 2 : dataSize) < decoded) {
    Progress.Refuse("The PCX data is cut short: " + std::to_string(dataSize) + " bytes for " + std::to_string(width) +
                    " x " + std::to_string(height) + " pixels.");
    return;
  }
  std::vector<uint8_t> data(static_cast<size_t>(dataSize));
  if (Stream.Read(data.data(), dataSize) != dataSize) {
    Progress.Refuse("The PCX data is cut short.");
    return;
  }
  ScanlineSource source(data.data(), data.size(), h[2] == 1);
  // Walks the real codes before Bitmap.Allocate, so data that is too short is refused with the
  // bitmap still untouched.
  if (!source.Covers(size_t(decoded))) {
    Progress.Refuse("The PCX data ends before the end of the picture.");
    return;
  }
  Bitmap.Allocate(width, height, oneBit ? ie1g : ie24RGB);
  const std::array<TRGB, 256> colors = endo::image::PaletteTable(Params.Palette);
  // Holds one row with its planes one after another, each bytesPerLine long including padding.
  std::vector<uint8_t> line(size_t(bytesPerLine) * planes);
  std::vector<uint8_t> indices(static_cast<size_t>(width), 0);
  Progress.Counter = 0;
  Progress.PercentPerRow = 100.0 / height;
  ScopedAccess access(Bitmap, kAccessWrite);
  for (int y = 0; y < height; ++y) {
    Progress.Counter = y;
    Progress.Report();
    // Stopping here leaves the rows from y on unfilled.
    if (Progress.Aborted()) return;
    if (!source.Next(line.data(), line.size())) {
      Progress.Refuse("The PCX data ends before the end of the picture.");
      return;
    }
    uint8_t* dst = Bitmap.GetScanline(y);
    if (oneBit) {
      // Copies only the bytes that hold pixels and drops the line's padding; 10 pixels take 2
      // bytes.
      std::memcpy(dst, line.data(), size_t((width + 7) / 8));
      continue;
    }
    if (rgb) {
      // The planes come as red, green, blue and the bitmap wants blue, green, red. With 100 bytes
      // per line, pixel 5 takes bytes 5, 105 and 205 and stores them at 17, 16 and 15.
      for (int x = 0; x < width; ++x) {
        dst[x * 3 + 2] = line[size_t(x)];
        dst[x * 3 + 1] = line[size_t(bytesPerLine + x)];
        dst[x * 3] = line[size_t(2 * bytesPerLine + x)];
      }
      continue;
    }
    for (int x = 0; x < width; ++x) {
      if (eightBit) {
        indices[size_t(x)] = line[size_t(x)];
      } else if (fourBit) {
        // The left pixel of a pair is in the high half: x = 4 reads the top of byte 2 and x = 5
        // the bottom.
        indices[size_t(x)] = (x & 1) ? (line[size_t(x / 2)] & 15) : (line[size_t(x / 2)] >> 4);
      } else {
        // Plane p supplies bit p of the index. Pixel 10 is tested in byte 1 with mask 0x20; set in
        // planes 0 and 2 it gives index 5.
        int v = 0;
        for (int p = 0; p < 4; ++p)
          if (line[size_t(p * bytesPerLine + x / 8)] & (0x80 >> (x % 8))) v |= 1 << p;
        indices[size_t(x)] = uint8_t(v);
      }
    }
    endo::image::ExpandIndices(indices.data(), width, colors.data(), dst);
  }
  Progress.Counter = height;
}

// ----------------------------------------------------------------------------
// Writing

namespace {

// Run-length codes one scanline: runs of up to 63 equal bytes; a single byte
// below the run flag stands for itself.
void EncodeScanline(const uint8_t* s, size_t n, std::vector<uint8_t>& out) {
  for (size_t i = 0; i < n;) {
    size_t run = 1;
    while (i + run < n && s[i + run] == s[i] && run < size_t(kMaxRun)) ++run;
    // A lone byte below 0xC0 costs one byte. A lone 200 must be written as 0xC1, 200, or a reader
    // would take it for a count; three fives become 0xC3, 5.
    if (run == 1 && s[i] < kRunFlag) {
      out.push_back(s[i]);
    } else {
      out.push_back(uint8_t(kRunFlag | run));
      out.push_back(s[i]);
    }
    i += run;
  }
}

}  // namespace

void IEWritePCXStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress) {
  if (Bitmap.IsEmpty()) {
    Progress.Refuse("There is no image to write.");
    return;
  }
  const int W = Bitmap.Width(), H = Bitmap.Height();
  // A 1-bit request ignores SamplesPerPixel; otherwise 8 bits by 3 samples gives 24.
  const int depth = Params.BitsPerSample == 1 ? 1 : Params.BitsPerSample * Params.SamplesPerPixel;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 24) {
    Progress.Refuse("PCX images of " + std::to_string(depth) + " bits cannot be written.");
    return;
  }
  // Bytes one plane of a row really uses; for 24 bits that is W, as each colour has its own plane.
  // The line is then rounded up to an even length: 5 pixels at 4 bits use 3 bytes and are stored
  // in 4.
  const int64_t ownBytes = depth == 1 ? (int64_t(W) + 7) / 8 : depth == 4 ? (int64_t(W) + 1) / 2 : W;
  const int64_t bytesPerLine = (ownBytes + 1) / 2 * 2;
  // The header holds W - 1 and H - 1, so 65536 still fits 16 bits. The line length is stored as it
  // is, which limits 8- and 24-bit images to 65534 pixels across.
  if (W > 0x10000 || H > 0x10000 || bytesPerLine > 0xFFFF) {
    Progress.Refuse("The image is too large for a PCX header: " + std::to_string(W) + " x " + std::to_string(H) +
                    " pixels.");
    return;
  }
  // Owns a converted bitmap until the function returns; src points either to it or to the caller's
  // bitmap.
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* src = &Bitmap;
  std::vector<TRGB> palette;
  if (depth == 1) {
    palette = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    if (Bitmap.PixelFormat() != ie1g) src = (copy = endo::image::TwoColorCopy(Bitmap, palette)).get();
  } else if (depth == 24) {
    if (Bitmap.PixelFormat() != ie24RGB) src = (copy = endo::image::ConvertedCopy(Bitmap, ie24RGB)).get();
  } else {
    // A null result means the caller's bitmap already has suitable indices and is written
    // directly, with palette filled in either case.
    copy = endo::image::IndexedCopy(Bitmap, 1 << depth, palette);
    if (copy) src = copy.get();
  }
  const int planes = depth == 24 ? 3 : 1;
  // Zero filling also sets the left and top extents to 0 and leaves unused palette entries black.
  uint8_t h[kHeaderSize] = {};
  h[0] = kManufacturer;
  h[1] = uint8_t(Params.PCXVersion);
  h[2] = Params.PCXCompression ? 1 : 0;
  h[3] = uint8_t(depth == 24 ? 8 : depth);
  PutLE16(h + 8, uint32_t(W - 1));
  PutLE16(h + 10, uint32_t(H - 1));
  PutLE16(h + 12, uint32_t(std::clamp(Params.DPIX, 0, 0xFFFF)));
  PutLE16(h + 14, uint32_t(std::clamp(Params.DPIY, 0, 0xFFFF)));
  // Sixteen entries end at byte 63, just before the fields that follow. An 8-bit palette does not
  // fit here and goes after the rows.
  if (depth <= 4)
    for (size_t i = 0; i < palette.size(); ++i) {
      h[16 + i * 3] = palette[i].r;
      h[16 + i * 3 + 1] = palette[i].g;
      h[16 + i * 3 + 2] = palette[i].b;
    }
  h[65] = uint8_t(planes);
  PutLE16(h + 66, uint32_t(bytesPerLine));
  PutLE16(h + 68, depth == 24 ? 0u : 1u);
  bool error = false;
  IEStreamWrite(Stream, error, h, kHeaderSize);

  std::vector<uint8_t> line(size_t(bytesPerLine) * planes), coded;
  Progress.Counter = 0;
  Progress.PercentPerRow = 100.0 / H;
  ScopedAccess reading(*src, kAccessRead);
  for (int y = 0; y < H && !error; ++y) {
    Progress.Counter = y;
    Progress.Report();
    // An abort leaves the stream with the header and the rows written so far.
    if (Progress.Aborted()) return;
    const uint8_t* s = src->GetScanline(y);
    // Needed because 4-bit pixels are ORed into the line, where the previous row's bits would mix
    // in; it also zeroes the padding.
    std::fill(line.begin(), line.end(), 0);
    if (depth == 1) {
      std::memcpy(line.data(), s, size_t(ownBytes));
    } else if (depth == 4) {
      for (int x = 0; x < W; ++x) line[size_t(x / 2)] |= uint8_t((x & 1) ? (s[x] & 15) : (s[x] << 4));
    } else if (depth == 8) {
      std::memcpy(line.data(), s, size_t(W));
    } else {
      for (int x = 0; x < W; ++x) {
        line[size_t(x)] = s[x * 3 + 2];
        line[size_t(bytesPerLine + x)] = s[x * 3 + 1];
        line[size_t(2 * bytesPerLine + x)] = s[x * 3];
      }
    }
    if (!Params.PCXCompression) {
      IEStreamWrite(Stream, error, line.data(), int64_t(line.size()));
      continue;
    }
    coded.clear();
    // Planes are coded one by one, so a run stops at the end of a plane or row even when the next
    // begins with the same byte.
    for (int p = 0; p < planes; ++p) EncodeScanline(line.data() + p * bytesPerLine, size_t(bytesPerLine), coded);
    IEStreamWrite(Stream, error, coded.data(), int64_t(coded.size()));
  }
  Progress.Counter = H;
  // The marker and 768 bytes must come last, because the reader looks for the palette at the end
  // of the data. Missing entries stay black.
  if (depth == 8 && !error) {
    uint8_t p[1 + kPaletteSize] = {kPaletteMarker};
    for (size_t i = 0; i < palette.size() && i < 256; ++i) {
      p[1 + i * 3] = palette[i].r;
      p[2 + i * 3] = palette[i].g;
      p[3 + i * 3] = palette[i].b;
    }
    IEStreamWrite(Stream, error, p, sizeof p);
  }
  if (error) Progress.Refuse("The PCX image could not be written completely.");
}
