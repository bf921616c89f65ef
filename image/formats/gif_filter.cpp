/*
 * Reads one image of a GIF file into a bitmap and writes a bitmap as a single-image file. Reading
 * walks the blocks in file order: it steps over the other images, keeps the fields and decoded
 * indices of the chosen one, and builds palette, bitmap and mask after the walk has counted the
 * images. Writing goes the other way, from bitmap to indices and palette, then header, coded data
 * and comments. Failures travel through Progress.
 */
#include "image/formats/gif_filter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_mask.h"
#include "image/core/ie_utils.h"
#include "image/formats/gif_lzw.h"
#include "image/formats/le_bytes.h"
#include "image/formats/palette_rows.h"
#include "platform/base/stream.h"

using endo::image::LE16;
using endo::image::PutLE16;

namespace {

constexpr uint8_t kExtension = 0x21, kImage = 0x2C, kTrailer = 0x3B;
constexpr uint8_t kGraphicControl = 0xF9, kComment = 0xFE;
constexpr int kMaxSubBlock = 255;

bool ReadByte(TStream& s, uint8_t& b) { return s.Read(&b, 1) == 1; }

// Reads a colour table of 2^(code+1) entries; false when the data ends first.
bool ReadTable(TStream& s, int code, std::vector<TRGB>& table) {
  // Code 0 gives 2 entries and code 7 gives 256, which take 768 bytes. The file stores red first
  // while TRGB is filled blue first, hence the reversed indices below.
  const int n = 2 << code;
  std::vector<uint8_t> raw(size_t(n) * 3);
  if (s.Read(raw.data(), int64_t(raw.size())) != int64_t(raw.size())) return false;
  table.resize(size_t(n));
  for (int i = 0; i < n; ++i)
    table[size_t(i)] = TRGB{raw[size_t(i * 3 + 2)], raw[size_t(i * 3 + 1)], raw[size_t(i * 3)]};
  return true;
}

// Skips a chain of sub-blocks, or gathers them into text when text is given;
// false when the data ends before the chain's closing empty block.
bool ReadSubBlocks(TStream& s, std::vector<std::string>* texts) {
  uint8_t len = 0;
  while (ReadByte(s, len)) {
    if (len == 0) return true;
    std::string block(len, '\0');
    const int64_t got = s.Read(block.data(), len);
    if (texts != nullptr && got > 0) texts->push_back(block.substr(0, size_t(got)));
    if (got != len) return false;
  }
  return false;
}

// True when the image data at the position (code size byte and sub-blocks)
// ends with its closing empty block inside the stream; the position is kept.
bool ImageDataComplete(TStream& s) {
  const int64_t start = s.Position(), size = s.Size();
  int64_t at = start + 1;  // the code size byte
  bool complete = false;
  uint8_t len = 0;
  while (at < size) {
    s.SetPosition(at);
    if (!ReadByte(s, len)) break;
    if (len == 0) {
      complete = true;
      break;
    }
    at += 1 + len;
  }
  s.SetPosition(start);
  return complete && at < size;
}

}  // namespace

// counter is the index of the next image in the file, so it equals GIFImageIndex from the end of
// the previous image to the end of the chosen one. cutAt keeps the first place where the data ran
// out; for a decoded picture it becomes a refusal after the bitmap is filled, so the caller still
// gets the part that was read.
void IEReadGIFStream(TStream& Stream, TIEBitmap& Bitmap, int& ImageCount, TIOParamsVals& Params,
                     TFilterProgress& Progress, bool ParamsOnly, std::unique_ptr<TIEMask>& AlphaMask,
                     bool IgnoreAlpha) {
  if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, 0);
  if (Progress.Aborted()) return;
  uint8_t h[13];
  if (Stream.Read(h, 13) != 13 || std::memcmp(h, "GIF", 3) != 0) {
    Progress.Refuse("Not a GIF file: the signature \"GIF\" is missing.");
    return;
  }
  Params.GIFVersion.assign(reinterpret_cast<const char*>(h), 6);
  Params.GIFScreenWidth = LE16(h + 6);
  Params.GIFScreenHeight = LE16(h + 8);
  Params.GIFPixelAspect = h[12];
  Params.SetDPIX(IEDefaultDPIX);
  Params.SetDPIY(IEDefaultDPIY);
  Params.SamplesPerPixel = 1;
  std::vector<TRGB> global;
  if ((h[10] & 0x80) != 0) {
    if (!ReadTable(Stream, h[10] & 7, global)) {
      Progress.Refuse("The GIF colour table is cut short.");
      return;
    }
    Params.GIFBackground = h[11] < global.size() ? global[h[11]] : global[0];
  }
  int counter = 0;
  bool found = false, transparent = false;
  int transparentIndex = 0, delay = 0, disposal = 0;
  std::vector<TRGB> chosenTable;
  int tableCode = 7;
  bool chosenHasTable = false;
  std::vector<uint8_t> indices;
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  const int wanted = Params.GIFImageIndex;
  // Where the end of the data cut the file (a block begun and not finished);
  // the picture decoded before it stays, the read is refused at the end.
  std::string cutAt;
  auto noteCut = [&cutAt](const std::string& where) {
    if (cutAt.empty()) cutAt = where;
  };
  // Data that ends between two blocks ends the walk without a refusal, even with no trailer. Bytes
  // that start neither an extension nor an image are passed over one at a time.
  for (uint8_t b; !Progress.Aborted() && ReadByte(Stream, b) && b != kTrailer;) {
    if (b == kExtension) {
      uint8_t label = 0;
      if (!ReadByte(Stream, label)) {
        noteCut("an extension block");
        break;
      }
      // A graphic control block belongs to the image after it, so it is evaluated while counter is
      // at the wanted image; those of other images are skipped as plain sub-blocks below.
      if (label == kGraphicControl && counter == wanted) {
        uint8_t g[6] = {};
        const int64_t got = Stream.Read(g, 6);
        // With the bytes 4, 9, 10, 0, 3, 0 the flags 9 mean transparent and disposal 2, the delay
        // is 10 and the transparent index 3.
        if (got == 6 && g[0] == 4) {
          transparent = (g[1] & 1) != 0;
          disposal = (g[1] >> 2) & 7;
          delay = LE16(g + 2);
          transparentIndex = g[4];
          if (g[5] != 0 && !ReadSubBlocks(Stream, nullptr)) noteCut("an extension block");
        } else if (got > 0) {
          // A block of another length goes back to its length byte and is skipped as an ordinary
          // chain; its values are not used.
          Stream.Seek(-got, soCurrent);
          if (!ReadSubBlocks(Stream, nullptr)) noteCut("an extension block");
        } else {
          noteCut("an extension block");
        }
      } else if (!ReadSubBlocks(Stream, label == kComment ? &Params.GIFComments : nullptr)) {
        noteCut("an extension block");
      }
    } else if (b == kImage) {
      uint8_t d[9];
      if (Stream.Read(d, 9) != 9) {
        noteCut("the descriptor of image " + std::to_string(counter));
        break;
      }
      std::vector<TRGB> local;
      if ((d[8] & 0x80) != 0 && !ReadTable(Stream, d[8] & 7, local)) {
        Progress.Refuse("The GIF colour table is cut short.");
        return;
      }
      // The code size byte precedes the sub-blocks and is read apart. An unwanted image whose data
      // is cut ends the walk and is not counted.
      if (counter != wanted) {
        uint8_t size = 0;
        if (!ReadByte(Stream, size) || !ReadSubBlocks(Stream, nullptr)) {
          noteCut("the data of image " + std::to_string(counter));
          break;
        }
        ++counter;
        continue;
      }
      found = true;
      if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, 30);
      chosenHasTable = !local.empty() || !global.empty();
      chosenTable = !local.empty() ? local : global;
      tableCode = !local.empty() ? (d[8] & 7) : (h[10] & 7);
      left = LE16(d);
      top = LE16(d + 2);
      width = LE16(d + 4);
      height = LE16(d + 6);
      interlaced = (d[8] & 0x40) != 0;
      Params.GIFLeft = left;
      Params.GIFTop = top;
      Params.Width = width;
      Params.Height = height;
      Params.GIFDelay = delay;
      Params.GIFHasTransparentColor = transparent;
      Params.GIFInterlaced = interlaced;
      Params.GIFDisposal = uint8_t(disposal);
      if (ParamsOnly || width == 0 || height == 0) {
        uint8_t size = 0;
        if (!ReadByte(Stream, size) || !ReadSubBlocks(Stream, nullptr))
          noteCut("the data of image " + std::to_string(counter));
      } else {
        if (!IEPixelsWithinLimit(width, height, Progress)) return;
        indices.assign(size_t(width) * size_t(height), 0);
        const TGIFLZWDecompFunc decode = Params.GIFLZWDecompress ? Params.GIFLZWDecompress : IEGlobalGIFLZWDecompress;
        // The built-in decoder reports a refusal by putting the stream back where it was, so the
        // position is noted first. Completeness has to be tested before decoding, since the
        // decoder consumes the sub-blocks.
        const int64_t at = Stream.Position();
        const bool complete = ImageDataComplete(Stream);
        if (decode != nullptr) decode(Stream, height, width, indices.data(), interlaced);
        if (decode == nullptr || Stream.Position() == at) {
          Progress.Refuse(complete ? "The GIF image data cannot be decoded."
                                   : "The GIF data ends in the data of image " + std::to_string(counter) +
                                         ": the file is cut short.");
          return;
        }
        if (!complete) noteCut("the data of image " + std::to_string(counter));
        if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, 70);
      }
      ++counter;
    }
  }
  Params.GIFImageCount = counter;
  ImageCount = counter;
  const std::string cutReason = "The GIF data ends in " + cutAt + ": the file is cut short.";
  // An index past the last image is no error by itself: the count is set, and the job is refused
  // just when the data was cut.
  if (!found || Progress.Aborted()) {
    if (!cutAt.empty() && !Progress.Aborted()) Progress.Refuse(cutReason);
    return;
  }

  // No colour table: a grey ramp of 256 entries.
  if (!chosenHasTable) {
    chosenTable.resize(256);
    for (int i = 0; i < 256; ++i) chosenTable[size_t(i)] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
    tableCode = 7;
  }
  Params.FreePalette();
  Params.Palette = chosenTable;
  Params.BitsPerSample = tableCode + 1;
  Params.PaletteCount = 1 << Params.BitsPerSample;
  // The lookup array has 256 entries whatever the table's size, so an index byte beyond the table,
  // the transparent one included, stays inside it.
  const std::array<TRGB, 256> colors = endo::image::PaletteTable(chosenTable);
  Params.GIFTransparentColor = colors[size_t(transparentIndex)];
  // A parameters-only read that found its image accepts a cut file; a full read of a zero-sized
  // image does not.
  if (ParamsOnly || indices.empty()) {
    if (!ParamsOnly && !cutAt.empty()) Progress.Refuse(cutReason);
    if (Progress.OnProgress && !ParamsOnly) Progress.OnProgress(Progress.Sender, 100);
    return;
  }
  // One bit per pixel is used just for a table of black, then white. A table with white first
  // would come out inverted, because the index itself becomes the bit.
  const bool blackWhite = Params.BitsPerSample == 1 && chosenTable.size() == 2 && chosenTable[0] == TRGB{0, 0, 0} &&
                          chosenTable[1] == TRGB{255, 255, 255};
  const TIEPixelFormat format = blackWhite ? ie1g : (Params.NativePixelFormat ? ie8p : ie24RGB);
  Bitmap.Allocate(width, height, format);
  if (format == ie8p)
    for (int i = 0; i < 256; ++i) Bitmap.SetPaletteEntry(i, IEPackRGB(colors[size_t(i)]));
  if (!IgnoreAlpha) {
    if (!AlphaMask) AlphaMask = std::make_unique<TIEMask>();
    AlphaMask->Allocate(width, height, 8);
    AlphaMask->Fill(255);
  }
  ScopedAccess access(Bitmap, kAccessWrite);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = indices.data() + int64_t(y) * width;
    uint8_t* dst = Bitmap.GetScanline(y);
    if (format == ie1g) {
      // Bits are only ORed in, so the row is cleared first. Pixel 10 is mask 0x20 of byte 1.
      std::memset(dst, 0, size_t(Bitmap.RowLen()));
      for (int x = 0; x < width; ++x)
        if (src[x] & 1) dst[x >> 3] |= uint8_t(0x80 >> (x & 7));
    } else if (format == ie8p) {
      std::memcpy(dst, src, size_t(width));
    } else {
      endo::image::ExpandIndices(src, width, colors.data(), dst);
    }
    // The index is compared, not the colour, so a pixel of the same colour under another index
    // stays opaque.
    if (transparent && !IgnoreAlpha) {
      uint8_t* m = AlphaMask->GetScanline(y);
      for (int x = 0; x < width; ++x)
        if (src[x] == transparentIndex) m[x] = 0;
    }
  }
  if (transparent && !IgnoreAlpha) AlphaMask->SetFull(false);
  if (!cutAt.empty()) Progress.Refuse(cutReason);
  if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, 100);
}

// An empty bitmap, an excessive size or a missing encoder is refused before the first byte is
// written. indices holds one byte per pixel, top row first, whatever the bit depth; the built-in
// encoder takes the rows from it in interlaced order when asked.
void IEWriteGIFStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress) {
  if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, 0);
  if (Progress.Aborted()) return;
  if (Bitmap.IsEmpty()) {
    Progress.Refuse("There is no image to write.");
    return;
  }
  const int W = Bitmap.Width(), H = Bitmap.Height();
  // The screen size written is offset plus image size in 16 bits: a left of 100 with a width of
  // 65436 makes 65536 and is refused. The sum is taken in 64 bits so that it cannot overflow.
  if (int64_t(Params.GIFLeft) + W > 0xFFFF || int64_t(Params.GIFTop) + H > 0xFFFF || Params.GIFLeft < 0 ||
      Params.GIFTop < 0) {
    Progress.Refuse("The image is too large for a GIF screen: " + std::to_string(W) + " x " + std::to_string(H) +
                    " pixels at " + std::to_string(Params.GIFLeft) + ", " + std::to_string(Params.GIFTop) + ".");
    return;
  }
  const TGIFLZWCompFunc encode = Params.GIFLZWCompress ? Params.GIFLZWCompress : IEGlobalGIFLZWCompress;
  if (encode == nullptr) {
    Progress.Refuse("No GIF encoder is installed.");
    return;
  }
  TIEBitmap* alpha = nullptr;
  if (Bitmap.HasAlphaChannel()) {
    alpha = Bitmap.GetAlphaChannel();
    alpha->SyncFull();
    if (alpha->Full()) alpha = nullptr;
  }
  int bits = std::clamp(Params.BitsPerSample, 1, 8);
  // With transparency 1 bit would leave no room for two colours and the clear entry.
  if (bits == 1 && alpha != nullptr) bits = 2;
  const int entries = 1 << bits;
  // With 4 bits and alpha, 15 entries hold colours and index 15 is the clear one.
  const int colours = alpha != nullptr ? entries - 1 : entries;
  std::vector<TRGB> palette;
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* src = &Bitmap;
  std::vector<uint8_t> indices(size_t(W) * size_t(H));
  if (bits == 1) {
    palette = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    if (Bitmap.PixelFormat() != ie1g) src = (copy = endo::image::TwoColorCopy(Bitmap, palette)).get();
    ScopedAccess reading(*src, kAccessRead);
    for (int y = 0; y < H; ++y) {
      const uint8_t* s = src->GetScanline(y);
      for (int x = 0; x < W; ++x) indices[size_t(y) * W + x] = (s[x >> 3] >> (7 - (x & 7))) & 1;
    }
  } else {
    copy = endo::image::IndexedCopy(Bitmap, std::max(colours, 2), palette);
    if (copy) src = copy.get();
    ScopedAccess reading(*src, kAccessRead);
    for (int y = 0; y < H; ++y) std::memcpy(indices.data() + size_t(y) * W, src->GetScanline(y), size_t(W));
  }
  // The header announces 2^bits entries, so the table has to be exactly that long; a shorter one
  // is filled up with black.
  palette.resize(size_t(entries), TRGB{0, 0, 0});
  bool transparent = Params.GIFHasTransparentColor;
  int transparentIndex = 0;
  if (alpha != nullptr) {
    transparent = true;
    transparentIndex = entries - 1;
    ScopedAccess reading(*alpha, kAccessRead);
    for (int y = 0; y < H; ++y) {
      const uint8_t* a = alpha->GetScanline(y);
      // A GIF pixel is either shown or clear, so an alpha of 254 already makes it clear.
      for (int x = 0; x < W; ++x)
        if (a[x] != 255) indices[size_t(y) * W + x] = uint8_t(transparentIndex);
    }
  } else if (transparent) {
    // The colour has to occur exactly in the final palette; if it does not, the file is written
    // without transparency.
    const auto at = std::find(palette.begin(), palette.end(), Params.GIFTransparentColor);
    transparent = at != palette.end();
    transparentIndex = transparent ? int(at - palette.begin()) : 0;
  }
  const auto bg = std::find(palette.begin(), palette.end(), Params.GIFBackground);
  if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, 30);

  std::vector<uint8_t> head = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0};
  PutLE16(&head[6], uint32_t(Params.GIFLeft + W));
  PutLE16(&head[8], uint32_t(Params.GIFTop + H));
  // Bit 7 announces the colour table and the low three bits its size code: 8 bits give 0xF7, 4
  // bits 0xB3.
  head[10] = uint8_t(0x80 | ((bits - 1) << 4) | (bits - 1));
  head[11] = uint8_t(bg != palette.end() ? bg - palette.begin() : 0);
  for (const TRGB& c : palette) head.insert(head.end(), {c.r, c.g, c.b});
  head.insert(head.end(), {kExtension, kGraphicControl, 4, uint8_t((transparent ? 1 : 0) | (2 << 2)), 0, 0,
                           uint8_t(transparentIndex), 0});
  // The delay sits four bytes from the end of the block just added, so this has to run before
  // anything more is appended.
  PutLE16(&head[head.size() - 4], uint32_t(std::clamp(Params.GIFDelay, 0, 0xFFFF)));
  head.push_back(kImage);
  for (int v : {Params.GIFLeft, Params.GIFTop, W, H}) head.insert(head.end(), {uint8_t(v), uint8_t(v >> 8)});
  head.push_back(Params.GIFInterlaced ? 0x40 : 0);
  bool error = false;
  IEStreamWrite(Stream, error, head.data(), int64_t(head.size()));
  if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, 70);
  try {
    // The encoder's write failures arrive as an exception, those of IEStreamWrite through the
    // flag; both end in error, which also holds back the tail.
    if (!error) encode(Stream, H, W, bits, indices.data(), Params.GIFInterlaced);
  } catch (const EWriteError&) {
    error = true;
  }
  // Comments, each cut into sub-blocks of at most 255 bytes.
  std::vector<uint8_t> tail = {kExtension, kComment};
  for (const std::string& c : Params.GIFComments)
    for (size_t at = 0; at < c.size(); at += kMaxSubBlock) {
      // 600 characters become blocks of 255, 255 and 90, which a read returns as three comments.
      // An empty comment adds nothing, since a zero length would close the chain early.
      const size_t n = std::min<size_t>(kMaxSubBlock, c.size() - at);
      tail.push_back(uint8_t(n));
      tail.insert(tail.end(), c.begin() + long(at), c.begin() + long(at + n));
    }
  tail.insert(tail.end(), {0, kTrailer});
  if (!error) IEStreamWrite(Stream, error, tail.data(), int64_t(tail.size()));
  if (error) {
    Progress.Refuse("The GIF image could not be written completely.");
    return;
  }
  // Params receives the palette as it stands in the file, and just after a complete write.
  Params.Palette = palette;
  Params.PaletteCount = entries;
  if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, 100);
}

void IEWriteGIFFile(const std::string& FileName, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress) {
  TFileStream file(FileName, fmCreate);
  IEWriteGIFStream(file, Bitmap, Params, Progress);
}
