/*
 * Reads one image out of an icon or cursor file and writes icon files holding several. Both read
 * entry points share ReadIconFile, which checks the directory, loads the chosen entry's bytes and
 * passes them to the PNG reader or to EntryDecoder for the pixels, mask and parameters. For
 * writing, IEWriteICOStream resamples the source for each requested size, IconWriter emits the
 * bytes, and the directory, first written as zeros, is filled in once offsets and lengths are
 * known. Offsets count from the stream position at entry, not from 0. Bad input is reported
 * through Refuse on the progress object.
 */
#include "image/formats/ico_filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_mask.h"
#include "image/core/ie_quantize.h"
#include "image/core/ie_resample.h"
#include "image/core/ie_utils.h"
#include "image/formats/bmp_filter.h"
#include "image/formats/le_bytes.h"
#include "image/formats/palette_rows.h"
#include "image/formats/png_filter.h"
#include "platform/base/stream.h"

namespace {

using endo::image::LE16;
using endo::image::LE32;
using endo::image::PutLE16;
using endo::image::PutLE32;

constexpr int kDirectoryHeaderSize = 6;
constexpr int kEntrySize = 16;
constexpr int kInfoHeaderSize = 40;
constexpr int kListedEntries = 16;  // entries reported in ICOSizes/ICOBitCounts
constexpr int kMaxIconSide = 256;
constexpr uint16_t kIconType = 1;
constexpr uint16_t kCursorType = 2;
constexpr uint8_t kPNGSignature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};

// The 16-byte directory record without its reserved fourth byte. The width and height bytes serve
// the size list; decoding takes the real size from the image header.
struct DirectoryEntry {
  uint8_t width, height, colors;
  uint16_t planes, bitCount;  // a cursor's hot spot x and y
  uint32_t size, offset;
};

// Smallest n with 2^n >= Count.
int BitsForColors(int count) {
  // 16 colours give 4, 17 give 5, and 255, which the writer stores for 256 colours, gives 8. A
  // count of 1 gives 0, which EntryDecoder refuses as no bit count.
  int n = 0;
  while ((1 << n) < count && n < 31) ++n;
  return n;
}

// 3780 pixels per metre give 37.8 × 2.54 = 96.012, so 96 DPI. Zero and negative values count as
// not given and yield the fallback.
int DPIFromPixelsPerMetre(int32_t ppm, int fallback) {
  return ppm < 1 ? fallback : static_cast<int>(std::nearbyint(ppm / 100.0 * 2.54));
}

// Rows are padded to whole 32-bit words: 33 pixels at 1 bit give (33 + 31) / 32 × 4 = 8 bytes. The
// 64-bit arithmetic keeps a large width from the file from overflowing.
int64_t DIBRowBytes(int64_t width, int bits) { return (width * bits + 31) / 32 * 4; }

// One icon or cursor entry decoded from its bytes.
class EntryDecoder {
 public:
  EntryDecoder(const std::vector<uint8_t>& data, TIEBitmap& bitmap, TIOParamsVals& params, TFilterProgress& progress,
               bool cursor, int index)
      : data_(data), bitmap_(bitmap), p_(params), progress_(progress), cursor_(cursor), index_(index) {}

  // Works in stages: header, depth, size, palette, then pixels. Parameters are stored as they are
  // decoded, so an entry refused late has already changed some of them, such as the resolution.
  // With paramsOnly, bitmap and mask are left alone.
  void Run(const DirectoryEntry& entry, bool paramsOnly, std::unique_ptr<TIEMask>& mask, bool noMask) {
    const uint8_t* d = data_.data();
    if (data_.size() < size_t(kInfoHeaderSize)) return Refuse("is cut short before its header");
    const uint32_t headerSize = LE32(d);
    if (headerSize < uint32_t(kInfoHeaderSize) || headerSize > data_.size())
      return Refuse("has a header of " + std::to_string(headerSize) + " bytes");
    const int32_t headerWidth = int32_t(LE32(d + 4)), headerHeight = int32_t(LE32(d + 8));
    const int headerBits = LE16(d + 14);
    const uint32_t compression = LE32(d + 16);
    const uint32_t colorsUsed = LE32(d + 32);

    p_.SetDPIX(DPIFromPixelsPerMetre(int32_t(LE32(d + 24)), IEDefaultDPIX));
    p_.SetDPIY(DPIFromPixelsPerMetre(int32_t(LE32(d + 28)), IEDefaultDPIY));

    // A cursor's directory holds the hot spot where an icon's holds planes
    // and bit count, so only the header tells a cursor's depth.
    int bits = headerBits;
    // An icon whose header gives 0 falls back to the directory's bit count, and then either kind
    // falls back to the colour count: 16 colours give 4 bits.
    if (!cursor_ && bits == 0) bits = entry.bitCount;
    if (bits == 0 && entry.colors != 0) bits = BitsForColors(entry.colors);
    if (bits == 0) return Refuse("gives no bit count");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
      return Refuse("has " + std::to_string(bits) + " bits per pixel");
    if (compression != 0) return Refuse("is compressed (method " + std::to_string(compression) + ")");
    if (bits > 8) {
      p_.BitsPerSample = 8;
      p_.SamplesPerPixel = bits == 32 ? 4 : 3;
    } else {
      p_.BitsPerSample = bits;
      p_.SamplesPerPixel = 1;
    }
    if (cursor_) {
      p_.CURHotSpotX = entry.planes;
      p_.CURHotSpotY = entry.bitCount;
    }

    // The pixels follow the header's own size: the directory's size bytes
    // are only a hint and may disagree.
    if (headerWidth < 1 || headerHeight < 2)
      return Refuse("has no usable size (" + std::to_string(headerWidth) + " x " + std::to_string(headerHeight) + ")");
    // The stored height covers the colour rows plus the AND mask rows, so a 32 × 32 image has a
    // header height of 64.
    const int width = headerWidth, height = headerHeight / 2;
    if (!IEPixelsWithinLimit(width, height, progress_)) return;

    p_.FreePalette();
    int64_t paletteBytes = 0;
    if (bits <= 8) {
      // The header's count of used colours, when smaller, is what the file holds.
      const uint32_t full = 1u << bits;
      // A 4-bit image with colorsUsed 10 has 10 palette entries of 4 bytes, so its pixels start 40
      // bytes after the header; 0 or anything from 16 up means all 16.
      const uint32_t count = (colorsUsed > 0 && colorsUsed < full) ? colorsUsed : full;
      paletteBytes = int64_t(count) * 4;
      if (headerSize + paletteBytes > int64_t(data_.size())) return Refuse("is cut short in its palette");
      for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = d + headerSize + i * 4;
        p_.Palette.push_back(TRGB{e[0], e[1], e[2]});
      }
      p_.PaletteCount = int(count);
    }
    p_.Width = width;
    p_.Height = height;
    if (paramsOnly) return;

    const int64_t xorRow = DIBRowBytes(width, bits), andRow = DIBRowBytes(width, 1);
    const bool readsAnd = bits <= 8;
    const int64_t pixelsAt = headerSize + paletteBytes;
    // AND rows count towards the length only where they are read, so a 32-bit entry ending after
    // its colour rows is accepted. For 32 × 32 at 4 bits with a full palette the sum is 40 + 64 +
    // 512 + 128 = 744 bytes.
    const int64_t needed = pixelsAt + xorRow * height + (readsAnd ? andRow * height : 0);
    if (needed > int64_t(data_.size()))
      return Refuse("needs " + std::to_string(needed) + " bytes but holds " + std::to_string(data_.size()));

    bitmap_.Allocate(width, height, bits == 1 ? ie1g : ie24RGB);
    TIEMask* m = nullptr;
    if (!noMask) {
      if (!mask) mask = std::make_unique<TIEMask>();
      mask->Allocate(width, height, 8);
      // Starts opaque; the 1, 4 and 8-bit cases set masked pixels to 0, and the 32-bit case
      // overwrites each value with its alpha byte.
      mask->Fill(255);
      mask->SetFull(false);
      m = mask.get();
    }
    const TRGB background = cursor_ ? p_.CURBackground : p_.ICOBackground;
    // Indices beyond the palette show black.
    std::array<TRGB, 256> table{};
    std::copy_n(p_.Palette.begin(), std::min<size_t>(p_.Palette.size(), table.size()), table.begin());
    const uint8_t* xorData = d + pixelsAt;
    const uint8_t* andData = xorData + xorRow * height;

    progress_.PercentPerRow = 100.0 / height;
    progress_.Counter = 0;
    ScopedAccess writing(bitmap_, kAccessWrite);
    for (int r = 0; r < height; ++r) {
      const int y = height - 1 - r;  // rows are stored bottom row first
      const uint8_t* src = xorData + xorRow * r;
      const uint8_t* andBits = readsAnd ? andData + andRow * r : nullptr;
      uint8_t* row = bitmap_.GetScanline(y);
      uint8_t* maskRow = m != nullptr ? m->GetScanline(y) : nullptr;
      switch (bits) {
        case 1: {
          std::memcpy(row, src, size_t(width + 7) / 8);
          const bool invert = background == TRGB{255, 255, 255};
          for (int x = 0; x < width; ++x) {
            if (!IEGetBit(andBits, x)) continue;
            if (maskRow != nullptr) maskRow[x] = 0;
            if (invert) IESetBit(row, x, !IEGetBit(row, x));
          }
          break;
        }
        case 4:
        case 8:
          for (int x = 0; x < width; ++x) {
            // In 4-bit rows the left pixel of a pair is the high half of the byte: 0x5A gives
            // index 5, then 10.
            const int index = bits == 8 ? src[x] : ((x & 1) ? src[x / 2] & 15 : src[x / 2] >> 4);
            const bool transparent = IEGetBit(andBits, x);
            const TRGB c = transparent ? background : table[size_t(index)];
            if (transparent && maskRow != nullptr) maskRow[x] = 0;
            row[x * 3] = c.b;
            row[x * 3 + 1] = c.g;
            row[x * 3 + 2] = c.r;
          }
          break;
        case 24:
          std::memcpy(row, src, size_t(width) * 3);
          break;
        case 32:
          for (int x = 0; x < width; ++x) {
            // The fourth byte is alpha: it goes to the mask unchanged, so partial transparency
            // survives there, and is dropped without a mask.
            std::memcpy(row + x * 3, src + x * 4, 3);
            if (maskRow != nullptr) maskRow[x] = src[x * 4 + 3];
          }
          break;
      }
      ++progress_.Counter;
      progress_.Report();
      if (progress_.Aborted()) return;
    }
  }

 private:
  void Refuse(const std::string& what) const {
    // Callers pass the rest of a sentence starting with its verb: "gives no bit count" becomes
    // "Icon entry 2 gives no bit count."
    progress_.Refuse(std::string(cursor_ ? "Cursor" : "Icon") + " entry " + std::to_string(index_) + " " + what + ".");
  }

  const std::vector<uint8_t>& data_;
  TIEBitmap& bitmap_;
  TIOParamsVals& p_;
  TFilterProgress& progress_;
  bool cursor_;
  int index_;
};

// Shared body of both read functions. The order matters: the BM test comes before the type check
// that would refuse such a file, the index check before the directory is read, and the bounds of
// the chosen entry before its bytes are allocated.
void ReadIconFile(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& p, bool paramsOnly, TFilterProgress& progress,
                  std::unique_ptr<TIEMask>& mask, bool noMask, bool cursor) {
  const int64_t start = stream.Position();
  const int64_t available = stream.Size() - start;
  const char* kind = cursor ? "cursor" : "icon";
  uint8_t h[kDirectoryHeaderSize];
  if (stream.Read(h, kDirectoryHeaderSize) != kDirectoryHeaderSize) {
    progress.Refuse(std::string("The ") + kind + " file is cut short before its directory.");
    return;
  }
  if (!cursor && h[0] == 'B' && h[1] == 'M') {
    stream.SetPosition(start);
    IEReadBMPStream(stream, bitmap, available, p, progress, paramsOnly, false);
    return;
  }
  const uint16_t type = LE16(h + 2);
  if (LE16(h) != 0 || type != (cursor ? kCursorType : kIconType)) {
    progress.Refuse(std::string("Not an ") + (cursor ? "cursor" : "icon") + " file: reserved " +
                    std::to_string(LE16(h)) + ", type " + std::to_string(type) + ".");
    return;
  }
  const int count = LE16(h + 4);
  const int index = cursor ? p.CURImageIndex : p.ICOImageIndex;
  if (index < 0 || index >= count) return;
  if (kDirectoryHeaderSize + int64_t(count) * kEntrySize > available) {
    progress.Refuse("The " + std::string(kind) + " directory of " + std::to_string(count) +
                    " entries runs past the end of the file.");
    return;
  }
  std::vector<uint8_t> dir(size_t(count) * kEntrySize);
  stream.ReadBuffer(dir.data(), int64_t(dir.size()));
  auto entryAt = [&dir](int i) {
    const uint8_t* e = dir.data() + size_t(i) * kEntrySize;
    return DirectoryEntry{e[0], e[1], e[2], LE16(e + 4), LE16(e + 6), LE32(e + 8), LE32(e + 12)};
  };
  if (!cursor) {
    p.ICOSizes = {};
    p.ICOBitCounts = {};
    for (int i = 0; i < std::min(count, kListedEntries); ++i) {
      const DirectoryEntry e = entryAt(i);
      p.ICOSizes[size_t(i)] = TIEIconSize{e.width, e.height};
      p.ICOBitCounts[size_t(i)] = e.bitCount != 0 ? e.bitCount : (e.colors != 0 ? BitsForColors(e.colors) : 24);
    }
  }
  const DirectoryEntry entry = entryAt(index);
  // The offset is tested first so that the subtraction cannot go negative: with 1000 bytes
  // available, offset 900 and size 200 fail as 200 > 100. Passing also caps the buffer below at
  // the available length.
  if (int64_t(entry.offset) > available || int64_t(entry.size) > available - int64_t(entry.offset)) {
    progress.Refuse("The " + std::string(kind) + " entry " + std::to_string(index) + " (offset " +
                    std::to_string(entry.offset) + ", " + std::to_string(entry.size) +
                    " bytes) lies outside the file of " + std::to_string(available) + " bytes.");
    return;
  }
  std::vector<uint8_t> data(entry.size);
  stream.SetPosition(start + entry.offset);
  stream.ReadBuffer(data.data(), int64_t(data.size()));

  if (data.size() >= sizeof(kPNGSignature) && std::memcmp(data.data(), kPNGSignature, sizeof(kPNGSignature)) == 0) {
    // Large icons hold a whole PNG file instead of a bitmap.
    TFixedMemoryStream png(data.data(), int64_t(data.size()));
    // With noMask the PNG reader's mask lands in this local and is destroyed with the block,
    // leaving the caller's mask untouched.
    std::unique_ptr<TIEMask> dropped;
    IEReadPNGStream(png, bitmap, p, progress, paramsOnly, noMask ? dropped : mask, false);
    if (cursor) {
      p.CURHotSpotX = entry.planes;
      p.CURHotSpotY = entry.bitCount;
    }
  } else {
    EntryDecoder(data, bitmap, p, progress, cursor, index).Run(entry, paramsOnly, mask, noMask);
  }
  if (paramsOnly || progress.Aborted()) return;
  // The picture read stays; another entry that the end of the file cuts
  // means the file is damaged, and the read says so.
  for (int i = 0; i < count; ++i) {
    const DirectoryEntry other = entryAt(i);
    if (int64_t(other.offset) > available || int64_t(other.size) > available - int64_t(other.offset)) {
      progress.Refuse("The " + std::string(kind) + " entry " + std::to_string(i) + " (offset " +
                      std::to_string(other.offset) + ", " + std::to_string(other.size) +
                      " bytes) runs past the end of the file of " + std::to_string(available) +
                      " bytes: the file is cut short.");
      return;
    }
  }
}

// ---- writing

// The bit count of an entry to write.
int EntryBits(int requested, const TIOParamsVals& p) {
  // 0 derives the depth from the parameters, and combinations not listed, such as one 8-bit
  // sample, become 8. Other requests pass through or become 24, as 16 does.
  if (requested == 0) {
    if (p.SamplesPerPixel == 1 && p.BitsPerSample == 1) return 1;
    if (p.SamplesPerPixel == 1 && p.BitsPerSample == 4) return 4;
    if (p.SamplesPerPixel == 3 && p.BitsPerSample == 8) return 24;
    if (p.SamplesPerPixel == 4 && p.BitsPerSample == 8) return 32;
    return 8;
  }
  if (requested == 1 || requested == 4 || requested == 8 || requested == 32) return requested;
  return 24;
}

// Emits the bytes of an icon file; a failed write shows in error_, which stops the row loops here
// and the image loop in IEWriteICOStream.
class IconWriter {
 public:
  IconWriter(TStream& stream, TIOParamsVals& p) : stream_(stream), p_(p) {}

  void Put(const void* data, int64_t count) { IEStreamWrite(stream_, error_, data, count); }
  bool Failed() const { return error_; }

  // Writes the image data of one entry (header, palette, pixels, AND mask).
  void Entry(TIEBitmap& image, int bits) {
    // The image must be 1-bit for bits 1 and 24-bit otherwise, because its rows are read as raw
    // bytes; IEWriteICOStream converts it beforehand.
    const int w = image.Width(), h = image.Height();
    const int64_t rowLen = DIBRowBytes(w, bits), andLen = DIBRowBytes(w, 1);
    uint8_t header[kInfoHeaderSize] = {};
    PutLE32(header, kInfoHeaderSize);
    PutLE32(header + 4, uint32_t(w));
    PutLE32(header + 8, uint32_t(h * 2));
    PutLE16(header + 12, 1);
    PutLE16(header + 14, uint32_t(bits));
    const uint32_t imageSize = bits >= 24 ? 0 : uint32_t(h * rowLen + int64_t(w) * h / 8);
    PutLE32(header + 20, imageSize);
    // Inverse of DPIFromPixelsPerMetre: 96 / 2.54 × 100 = 3779.5 rounds to 3780, which reads back
    // as 96.
    PutLE32(header + 24, uint32_t(std::nearbyint(p_.DPIX / 2.54 * 100)));
    PutLE32(header + 28, uint32_t(std::nearbyint(p_.DPIY / 2.54 * 100)));
    Put(header, kInfoHeaderSize);

    TIEBitmap* alpha = image.HasAlphaChannel() ? image.GetAlphaChannel() : nullptr;
    std::vector<uint8_t> row(static_cast<size_t>(rowLen));
    std::unique_ptr<TIEQuantizer> quantizer;
    if (bits == 1) {
      const uint8_t palette[8] = {0, 0, 0, 0, 255, 255, 255, 0};
      Put(palette, 8);
    } else if (bits == 4 || bits == 8) {
      // Entry 0 is kept for transparent pixels; the quantizer fills the rest.
      const int entries = 1 << bits;
      // One slot fewer than the palette holds, 15 for 4 bits and 255 for 8, so an index from the
      // quantizer can be raised by one and still fit.
      std::vector<TRGB> colours(size_t(entries - 1));
      quantizer = std::make_unique<TIEQuantizer>(image, colours.data(), entries - 1);
      p_.Palette.assign(size_t(entries), TRGB{0, 0, 0});
      std::copy_n(colours.begin(), quantizer->PaletteCount(), p_.Palette.begin() + 1);
      p_.PaletteCount = entries;
      std::vector<uint8_t> bytes(size_t(entries) * 4, 0);
      for (int i = 0; i < entries; ++i) {
        bytes[size_t(i) * 4] = p_.Palette[size_t(i)].b;
        bytes[size_t(i) * 4 + 1] = p_.Palette[size_t(i)].g;
        bytes[size_t(i) * 4 + 2] = p_.Palette[size_t(i)].r;
      }
      Put(bytes.data(), int64_t(bytes.size()));
    }
    for (int y = h - 1; y >= 0 && !error_; --y) {
      // Clearing is needed for the padding bytes and for the 4-bit case, which ORs two pixels into
      // one byte and would otherwise mix in the previous row.
      std::fill(row.begin(), row.end(), 0);
      const uint8_t* s = image.GetScanline(y);
      const uint8_t* a = alpha != nullptr ? alpha->GetScanline(y) : nullptr;
      switch (bits) {
        case 1:
          std::memcpy(row.data(), s, size_t(w + 7) / 8);
          break;
        case 24:
          std::memcpy(row.data(), s, size_t(w) * 3);
          break;
        case 32:
          for (int x = 0; x < w; ++x) {
            std::memcpy(&row[size_t(x) * 4], s + x * 3, 3);
            row[size_t(x) * 4 + 3] = a != nullptr ? a[x] : 255;
          }
          break;
        default:
          for (int x = 0; x < w; ++x) {
            // Blue goes in the low byte and red in the third. Pixels with alpha below 255, even
            // 254, take the reserved index 0, and the same test sets their bit in the AND mask
            // below.
            const uint32_t packed = uint32_t(s[x * 3]) | (uint32_t(s[x * 3 + 1]) << 8) | (uint32_t(s[x * 3 + 2]) << 16);
            const int index = (a != nullptr && a[x] < 255) ? 0 : quantizer->RGBIndex(packed) + 1;
            if (bits == 8)
              row[size_t(x)] = uint8_t(index);
            else
              row[size_t(x / 2)] |= uint8_t((x & 1) ? index : index << 4);
          }
          break;
      }
      Put(row.data(), rowLen);
    }
    // The AND mask forms a second block after the colour rows, again bottom row first, with its
    // own padded row length.
    std::vector<uint8_t> andRow(static_cast<size_t>(andLen));
    for (int y = h - 1; y >= 0 && !error_; --y) {
      std::fill(andRow.begin(), andRow.end(), 0);
      if (alpha != nullptr && bits != 24) {
        const uint8_t* a = alpha->GetScanline(y);
        for (int x = 0; x < w; ++x)
          if (a[x] != 255) IESetBit(andRow.data(), x, true);
      }
      Put(andRow.data(), andLen);
    }
  }

 private:
  TStream& stream_;
  TIOParamsVals& p_;
  bool error_ = false;
};

}  // namespace

void IEReadICOStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
                     TFilterProgress& Progress, std::unique_ptr<TIEMask>& Mask, bool NoMask) {
  // The last argument selects the icon type, ICOImageIndex and the fallback for streams starting
  // with BM.
  ReadIconFile(Stream, Bitmap, Params, ParamsOnly, Progress, Mask, NoMask, false);
}

void IEReadCURStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
                     TFilterProgress& Progress, std::unique_ptr<TIEMask>& Mask, bool NoMask) {
  ReadIconFile(Stream, Bitmap, Params, ParamsOnly, Progress, Mask, NoMask, true);
}

// The checks up to the empty bitmap run before the first write, so a refusal there leaves the
// stream untouched. After that, an abort or a failed write leaves a partial file whose directory
// may still be zeros.
void IEWriteICOStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress,
                      std::span<const TIEIconSize> Sizes, std::span<const int> BitCounts) {
  const size_t n = std::min(Sizes.size(), BitCounts.size());
  if (n == 0) {
    Progress.Refuse("No icon size to write.");
    return;
  }
  for (size_t i = 0; i < n; ++i)
    if (Sizes[i].Width < 1 || Sizes[i].Width > kMaxIconSide || Sizes[i].Height < 1 || Sizes[i].Height > kMaxIconSide) {
      Progress.Refuse("Icon size " + std::to_string(Sizes[i].Width) + " x " + std::to_string(Sizes[i].Height) +
                      " is outside 1 to 256.");
      return;
    }
  if (Bitmap.IsEmpty()) {
    Progress.Refuse("There is no image to write as an icon.");
    return;
  }
  // The resampling filters take 24-bit and 1-bit images.
  std::unique_ptr<TIEBitmap> converted;
  if (Bitmap.PixelFormat() != ie24RGB && Bitmap.PixelFormat() != ie1g)
    converted = endo::image::ConvertedCopy(Bitmap, ie24RGB);
  TIEBitmap& source = converted ? *converted : Bitmap;

  IconWriter out(Stream, Params);
  const int64_t start = Stream.Position();
  uint8_t header[kDirectoryHeaderSize] = {};
  PutLE16(header + 2, kIconType);
  PutLE16(header + 4, uint32_t(n));
  out.Put(header, kDirectoryHeaderSize);
  std::vector<uint8_t> directory(n * kEntrySize, 0);
  out.Put(directory.data(), int64_t(directory.size()));

  Params.FreePalette();
  if (source.PixelFormat() != ie24RGB) {
    // A 1-bit source thus makes a requested bit count of 0 resolve to 1 in EntryBits.
    Params.BitsPerSample = 1;
    Params.SamplesPerPixel = 1;
  }
  const double percent = 100.0 / double(n);
  for (size_t i = 0; i < n && !out.Failed(); ++i) {
    if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, static_cast<int>(double(i) * percent));
    if (Progress.Aborted()) return;  // the directory stays unwritten
    const int bits = EntryBits(BitCounts[i], Params);
    const bool bilevel = source.PixelFormat() == ie1g;
    TIEBitmap image;
    image.Allocate(Sizes[i].Width, Sizes[i].Height, bilevel ? ie1g : ie24RGB);
    // 1-bit pixels have no values in between to blend, hence rfNone for them. Converting
    // afterwards means a colour image is smoothed at 24 bits before it is cut to 1 bit.
    IEResampleBitmap(source, image, bilevel ? rfNone : rfFastLinear);
    if (bits == 1 && image.PixelFormat() != ie1g) image.ConvertTo(ie1g);
    if (bits != 1 && image.PixelFormat() != ie24RGB) image.ConvertTo(ie24RGB);
    const int64_t entryStart = Stream.Position();
    out.Entry(image, bits);
    const int64_t bytes = Stream.Position() - entryStart;
    uint8_t* e = directory.data() + i * kEntrySize;
    e[0] = uint8_t(Sizes[i].Width);  // 256 is written as 0
    e[1] = uint8_t(Sizes[i].Height);
    if (bits >= 24) {
      PutLE16(e + 4, 1);
      PutLE16(e + 6, uint32_t(bits));
    } else {
      // 256 does not fit in a byte, so 8-bit images store 255, which BitsForColors turns back into
      // 8. Planes and bit count stay 0 here; the depth is also in the image header.
      e[2] = uint8_t(std::min(1 << bits, 255));
    }
    PutLE32(e + 8, uint32_t(bytes));
    PutLE32(e + 12, uint32_t(entryStart - start));
  }
  if (!out.Failed()) {
    const int64_t end = Stream.Position();
    // Goes back to overwrite the directory, then returns to the end so that the caller's stream
    // stands behind the icon.
    Stream.SetPosition(start + kDirectoryHeaderSize);
    out.Put(directory.data(), int64_t(directory.size()));
    Stream.SetPosition(end);
  }
  if (out.Failed()) Progress.Refuse("The icon could not be written: the stream took fewer bytes than given.");
}
