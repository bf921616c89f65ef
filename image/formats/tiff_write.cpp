/*
 * Writes one page of a little-endian TIFF file, either as a new file or linked into the page chain
 * of an existing one. The output form is settled first: the bitmap is converted if needed, and
 * sample layout, compression and photometric value are made to agree. Long tag values and coded
 * strips then go to the stream as they are produced, while their directory entries collect in
 * memory with the resulting offsets. The directory follows once all offsets are known, and the
 * link to it is written last. A failure sets the abort flag in the shared progress object; later
 * writes then do nothing, and the result is 0.
 */
#include "image/formats/tiff_write.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_convert_palette.h"
#include "image/core/ie_quantize.h"
#include "image/core/ie_utils.h"
#include "image/formats/ccitt_codec.h"
#include "image/formats/io_params.h"
#include "image/formats/jpeg_filter.h"
#include "image/formats/le_bytes.h"
#include "image/formats/palette_rows.h"
#include "image/formats/tiff_annotations.h"
#include "image/formats/tiff_tags.h"
#include "platform/base/stream.h"

using namespace endo::image;
using namespace endo::image::tiff;

namespace {

// Strips hold about this many bytes of bitmap rows.
constexpr int64_t kStripBytes = 524288;
// TIFF offsets are 32 bits.
constexpr int64_t kLargestOffset = 0xFFFFFFFFll;

// The coding really used, which may differ from the one requested: PrepareImage falls back to None
// where a coding does not suit the samples.
enum class Coding { None, ModifiedHuffman, Group3, Group3TwoD, Group4, LZW, PackBits, JPEG };
enum class Samples { Bilevel, Grey, Palette, RGB, CMYK, Lab };

// One 12-byte directory entry before it is serialized. The count is in units of the type, not
// bytes; value holds either the data itself, left-aligned, or a little-endian offset to it.
struct DirEntry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint8_t value[4];
};

// Rational of a value: the denominator starts at 1,000,000 and shrinks by
// tens while the numerator would not fit; it stays at least 1.
void Rational(double v, bool isSigned, uint32_t& num, uint32_t& den) {
  // NaN and infinities become 0, as do negative values for the unsigned type, because neither can
  // be expressed as a TIFF rational.
  if (!std::isfinite(v)) v = 0;
  if (!isSigned && v < 0) v = 0;
  // For example 72 gives 72000000/1000000, while 5000 would need 5000000000 and so drops one step
  // to 500000000/100000.
  int64_t d = 1000000;
  while (d > 1 && double(d) * std::fabs(v) > 2147483640.0) d /= 10;
  double n = std::round(v * double(d));
  if (isSigned) {
    // With the denominator already down to 1 the value can still be too large, so it is clamped
    // before the cast, which would otherwise be undefined.
    n = std::clamp(n, -2147483648.0, 2147483647.0);
    num = uint32_t(int32_t(n));
  } else {
    n = std::clamp(n, 0.0, 4294967295.0);
    num = uint32_t(n);
  }
  den = uint32_t(d);
}

// Holds the state of a single page write. Nothing resets the entries or the chosen form, so one
// object serves one call of Write.
class Writer {
 public:
  Writer(TStream& stream, TIOParamsVals& params, TFilterProgress& progress)
      : s_(stream), p_(params), progress_(progress) {}

  // Returns the number of pages in the file after the write, or 0 on failure. A null bitmap gives
  // a directory with the descriptive tags alone, without image tags or pixels.
  int Write(bool append, TIEBitmap* bitmap) {
    int pages = 1;
    uint64_t link = 0;       // where the new directory's offset goes
    uint32_t following = 0;  // the page that comes after the new one
    const int64_t start = s_.Position();
    if (append) {
      if (!FindInsertion(link, following, pages)) return 0;
      // New data goes behind everything already in the file, so existing offsets stay valid; the
      // page's place in the chain is decided by the links alone.
      s_.SetPosition(s_.Size());
    } else {
      // A new file's offsets count from its header, so that it is a whole
      // TIFF file wherever it starts in the stream.
      base_ = start;
      // Reserves the 8 header bytes. The real header needs the directory's offset, which is known
      // only after pixels and tags are written.
      uint8_t zero[8] = {};
      Put(zero, 8);
      link = uint64_t(start) + 4;
    }
    if (bitmap != nullptr && !PrepareImage(*bitmap)) return 0;
    if (p_.HasEXIF)
      ExifTags();
    else
      PlainTags();
    if (bitmap != nullptr) {
      ImageTags();
      WritePixels();
      if (progress_.Aborted()) return 0;
      TagsAfterPixels();
    }
    if (progress_.Aborted()) return 0;
    // The new directory takes over the link to the page that will follow it, so patching one older
    // link is enough to insert it in the middle of the chain.
    const uint32_t dir = WriteDirectory(entries_, following);
    if (progress_.Aborted()) return 0;
    // The directory is complete before anything links to it, so a failed
    // write leaves the old chain as it was.
    const int64_t end = s_.Position();
    if (append) {
      s_.SetPosition(int64_t(link));
      PutU32(dir);
    } else {
      s_.SetPosition(start);
      const uint8_t head[4] = {'I', 'I', 42, 0};
      Put(head, 4);
      PutU32(dir);
    }
    // Patching moved the position back into the file; the caller gets the stream positioned after
    // the new page.
    s_.SetPosition(end);
    return progress_.Aborted() ? 0 : pages;
  }

 private:
  // ------------------------------------------------------------ stream output
  void Put(const void* data, int64_t n) {
    // Once the abort flag is set nothing more is written. This lets the tag and strip code run on
    // without testing each write; Write checks the flag between its stages.
    if (progress_.Aborted() || n <= 0) return;
    bool error = false;
    IEStreamWrite(s_, error, data, n);
    if (error) progress_.Refuse("The TIFF data could not be written.");
  }
  void PutU16(uint32_t v) {
    uint8_t b[2];
    PutLE16(b, v);
    Put(b, 2);
  }
  void PutU32(uint32_t v) {
    uint8_t b[4];
    PutLE32(b, v);
    Put(b, 4);
  }
  // The current position as a 32-bit offset; past 4 GB the write is refused.
  uint32_t Offset() {
    // Offsets count from the header rather than from the stream's start. When appending, base_
    // stays 0, matching FindInsertion, which reads the header at position 0.
    const int64_t at = s_.Position() - base_;
    if (at > kLargestOffset) {
      progress_.Refuse("The TIFF file would pass 4 GB.");
      return 0;
    }
    return uint32_t(at);
  }
  void AlignEven() {
    if ((s_.Position() & 1) != 0) {
      const uint8_t zero = 0;
      Put(&zero, 1);
    }
  }

  // -------------------------------------------------------------------- tags
  // Values of up to 4 bytes go into the value field; longer ones are written
  // now, at an even position, and the field holds their offset.
  void Add(std::vector<DirEntry>& list, uint16_t tag, uint16_t type, uint32_t count,
           const std::vector<uint8_t>& bytes) {
    DirEntry e{tag, type, count, {0, 0, 0, 0}};
    // Short values are left-aligned in the field with zeros behind them. Three BitsPerSample
    // shorts take 6 bytes and go out of line, while one short stays in the entry.
    if (bytes.size() <= 4) {
      std::copy(bytes.begin(), bytes.end(), e.value);
    } else {
      AlignEven();
      PutLE32(e.value, Offset());
      Put(bytes.data(), int64_t(bytes.size()));
    }
    // A tag may occur once in a directory, so the later value replaces the earlier one. ExifTags
    // relies on this to put its own resolution unit over the one from the table. Bytes already
    // written out of line for the replaced entry stay in the file unreferenced.
    list.erase(std::remove_if(list.begin(), list.end(), [tag](const DirEntry& d) { return d.tag == tag; }), list.end());
    list.push_back(e);
  }
  void AddShorts(std::vector<DirEntry>& list, uint16_t tag, const std::vector<uint32_t>& v) {
    std::vector<uint8_t> b;
    // Low byte first, and only the low 16 bits of each value are kept.
    for (uint32_t x : v) b.insert(b.end(), {uint8_t(x), uint8_t(x >> 8)});
    Add(list, tag, kShort, uint32_t(v.size()), b);
  }
  void AddShort(uint16_t tag, uint32_t v) { AddShorts(entries_, tag, {v}); }
  void AddLongs(std::vector<DirEntry>& list, uint16_t tag, const std::vector<uint32_t>& v) {
    std::vector<uint8_t> b(v.size() * 4);
    for (size_t i = 0; i < v.size(); ++i) PutLE32(&b[i * 4], v[i]);
    Add(list, tag, kLong, uint32_t(v.size()), b);
  }
  void AddLong(uint16_t tag, uint32_t v) { AddLongs(entries_, tag, {v}); }
  void AddText(std::vector<DirEntry>& list, uint16_t tag, const std::string& text) {
    // An empty text leaves the tag out altogether. Otherwise the count includes the closing zero
    // byte, so "Hi" has count 3 and fits in the entry.
    if (text.empty()) return;
    std::vector<uint8_t> b(text.begin(), text.end());
    b.push_back(0);
    Add(list, tag, kAscii, uint32_t(b.size()), b);
  }
  void AddRationals(std::vector<DirEntry>& list, uint16_t tag, const double* v, int n, bool isSigned) {
    std::vector<uint8_t> b(size_t(n) * 8);
    for (int i = 0; i < n; ++i) {
      uint32_t num, den;
      // Numerator and denominator are stored as two 32-bit values, 8 bytes per rational, so even a
      // single one goes out of line.
      Rational(v[i], isSigned, num, den);
      PutLE32(&b[size_t(i) * 8], num);
      PutLE32(&b[size_t(i) * 8 + 4], den);
    }
    Add(list, tag, isSigned ? kSRational : kRational, uint32_t(n), b);
  }

  // Writes a directory at an even position; returns its offset.
  uint32_t WriteDirectory(std::vector<DirEntry>& list, uint32_t next) {
    // TIFF requires ascending tag order. Sorting here frees the callers to add tags in whatever
    // order their values become known.
    std::sort(list.begin(), list.end(), [](const DirEntry& a, const DirEntry& b) { return a.tag < b.tag; });
    AlignEven();
    const uint32_t at = Offset();
    // An entry count of 2 bytes, 12 bytes per entry and a 4-byte link to the next directory: 10
    // entries make 126 bytes.
    std::vector<uint8_t> b(2 + list.size() * 12 + 4);
    PutLE16(b.data(), uint32_t(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
      uint8_t* e = &b[2 + i * 12];
      PutLE16(e, list[i].tag);
      PutLE16(e + 2, list[i].type);
      PutLE32(e + 4, list[i].count);
      std::memcpy(e + 8, list[i].value, 4);
    }
    PutLE32(&b[b.size() - 4], next);
    Put(b.data(), int64_t(b.size()));
    return at;
  }

  // Used when the parameters carry no EXIF data. Resolution unit 2 means inches, matching the DPI
  // values.
  void PlainTags() {
    AddText(entries_, kImageDescription, p_.TIFFImageDescription);
    const double x = p_.DPIX, y = p_.DPIY;
    AddRationals(entries_, kXResolution, &x, 1, false);
    AddRationals(entries_, kYResolution, &y, 1, false);
    AddShort(kResolutionUnit, 2);
  }

  // Fills the main directory and a separate EXIF directory from the same table. Long values of
  // both go to the stream as they are met; the EXIF directory is written at the end, because the
  // main one needs its offset.
  void ExifTags() {
    AddText(entries_, kImageDescription, p_.EXIFImageDescription);
    std::vector<DirEntry> exif;
    // The qualified name is needed: inside the class, plain ExifTags would find this method
    // instead of the table function.
    for (const ExifTag& t : endo::image::tiff::ExifTags()) {
      std::vector<DirEntry>& list = t.exifDirectory ? exif : entries_;
      if (t.text != nullptr) {
        const std::string& text = *t.text(p_);
        if (t.type == kUndefined) {
          // Version strings live in the value field: 4 bytes at most.
          if (!text.empty()) {
            const std::string cut = text.substr(0, 4);
            Add(list, t.tag, kUndefined, uint32_t(cut.size()), std::vector<uint8_t>(cut.begin(), cut.end()));
          }
        } else {
          AddText(list, t.tag, text);
        }
      } else if (t.integers != nullptr) {
        const int* v = t.integers(p_);
        // The integers are widened to 32 bits whatever their type; the call chosen below then
        // keeps 32, 8 or 16 bits of each.
        std::vector<uint32_t> values(v, v + t.count);
        if (t.type == kLong)
          AddLongs(list, t.tag, values);
        else if (t.type == kUndefined)
          Add(list, t.tag, kUndefined, 1, {uint8_t(values[0])});
        else
          AddShorts(list, t.tag, values);
      } else {
        double* v = t.reals(p_);
        double values[6] = {};
        std::copy(v, v + t.count, values);
        // The main resolutions are written as whole numbers, so 72.5 becomes 72.
        if (t.tag == kXResolution || t.tag == kYResolution) values[0] = std::trunc(values[0]);
        AddRationals(list, t.tag, values, t.count, t.type == kSRational);
      }
    }
    AddShort(kResolutionUnit, 2);
    if (!p_.EXIFUserCommentCode.empty() || !p_.EXIFUserComment.empty()) {
      std::string code = p_.EXIFUserCommentCode;
      // The field starts with a character code of exactly 8 bytes, so a shorter one is padded with
      // zeros and a longer one cut. The comment text follows without a closing zero; the count
      // gives its end.
      code.resize(8, '\0');
      const std::string all = code + p_.EXIFUserComment;
      Add(exif, kUserComment, kUndefined, uint32_t(all.size()), std::vector<uint8_t>(all.begin(), all.end()));
    }
    // The EXIF directory has no successor, hence the zero link. It is reached through the tag
    // added next and is not part of the page chain.
    const uint32_t at = WriteDirectory(exif, 0);
    AddLong(kExifIFD, at);
  }

  // ----------------------------------------------------------- output form
  bool PrepareImage(TIEBitmap& bitmap) {
    source_ = &bitmap;
    int bits = p_.BitsPerSample, samples = p_.SamplesPerPixel;
    int compression = p_.TIFFCompression;
    int photometric = p_.TIFFPhotometric;
    if (bitmap.IsEmpty()) {
      progress_.Refuse("There is no image to write.");
      return false;
    }
    if (bits == 1 && samples == 1) {
      if (bitmap.PixelFormat() != ie1g) {
        TRGB c0{}, c1{};
        // The two-colour conversion is tried first; a null result leads to the general conversion
        // to 1 bit.
        owned_ = IEConvertTo1BitIfTwoColors(bitmap, c0, c1);
        if (owned_ == nullptr) owned_ = ConvertedCopy(bitmap, ie1g);
        source_ = owned_.get();
      }
      kind_ = Samples::Bilevel;
    } else if (samples == 1 && ((bits >= 2 && bits <= 8) || bits == 16) && NativeRows(bitmap.PixelFormat())) {
      // Palette and grey pictures keep their rows: indices copied with their
      // palette, grey levels copied (16-bit levels whole).
      native_ = true;
      // The parameter's own compression codes are meant here, not TIFF tag values: 5 is LZW and 8
      // is PackBits. Anything else, JPEG included, is stored uncompressed for these rows.
      if (compression != 5 && compression != 8) compression = 0;
      if (bitmap.PixelFormat() == ie8p) {
        kind_ = Samples::Palette;
        photometric = 3;
        palette_.assign(256, TRGB{});
        for (int i = 0; i < 256; ++i) palette_[size_t(i)] = bitmap.GetPaletteEntry(i);
        // Fewer bits than the indices need would change the picture.
        if (bits == 16 || MaxIndex(bitmap) >= (1 << bits)) bits = 8;
      } else {
        kind_ = Samples::Grey;
        photometric = 1;
      }
    } else {
      if (bitmap.PixelFormat() != ie24RGB) {
        owned_ = ConvertedCopy(bitmap, ie24RGB);
        source_ = owned_.get();
      }
      if (samples == 1 && ((bits >= 2 && bits <= 8) || bits == 16)) {
        // The palette has one entry per index value, 16 for 4 bits, and never more than 256; a
        // 16-bit request is treated as 8 bits here.
        const int colors = std::min(1 << std::min(bits, 8), 256);
        palette_.assign(size_t(colors), TRGB{});
        quantizer_ = std::make_unique<TIEQuantizer>(*source_, palette_.data(), colors);
        if (compression != 5 && compression != 8) compression = 0;
        // If every pixel is grey, FillRow takes the levels straight from the RGB rows and does not
        // use the quantizer.
        if (IsGrey(*source_)) {
          kind_ = Samples::Grey;
          photometric = 1;
        } else {
          kind_ = Samples::Palette;
          photometric = 3;
          if (bits == 16) bits = 8;
        }
      } else {
        bits = 8;
        if (photometric == 5) {
          kind_ = Samples::CMYK;
          samples = 4;
        } else if (photometric == 7) {
          kind_ = Samples::Lab;
          samples = 3;
        } else {
          kind_ = Samples::RGB;
          samples = 3;
          // YCbCr is kept only together with JPEG, since FillRow has no YCbCr output for the other
          // codings.
          if (photometric != 6 || compression != 7) photometric = 2;
        }
      }
    }
    // Compression.
    const bool bilevel = kind_ == Samples::Bilevel;
    switch (compression) {
      case 1:
        coding_ = bilevel ? Coding::ModifiedHuffman : Coding::None;
        break;
      case 2:
        coding_ = bilevel ? Coding::Group3 : Coding::None;
        break;
      case 3:
        coding_ = bilevel ? Coding::Group3TwoD : Coding::None;
        break;
      case 4:
        coding_ = bilevel ? Coding::Group4 : Coding::None;
        break;
      case 5:
        coding_ = Coding::LZW;
        break;
      case 7:
        coding_ = bilevel ? Coding::None : Coding::JPEG;
        break;  // bilevel JPEG: stored plainly
      case 8:
        coding_ = Coding::PackBits;
        break;
      default:
        coding_ = Coding::None;
        break;
    }
    // A coder set in the parameters takes precedence over the global one. With neither set, LZW
    // turns into uncompressed output, and this must be settled before the predictor is chosen.
    lzw_ = p_.TIFFLZWCompress != nullptr ? p_.TIFFLZWCompress : IEGlobalTIFFLZWCompress;
    if (coding_ == Coding::LZW && lzw_ == nullptr) coding_ = Coding::None;
    // Horizontal differences are produced only in FillRow's RGB case, so the flag, and with it the
    // Predictor tag, must not be set for other layouts.
    predictor_ = coding_ == Coding::LZW && kind_ == Samples::RGB;
    if (coding_ == Coding::JPEG) {
      const int cs = p_.TIFFJPEGColorSpace & 0x7F;
      jpegColorSpace_ = cs == 4 ? 0 : cs;
      switch (cs) {
        case 1:
          photometric = 1;
          samples = 1;
          break;
        case 2:
          photometric = 6;
          break;
        case 3:
          photometric = 5;
          samples = 4;
          break;
        default:
          photometric = 2;
          break;
      }
      // The JPEG writer takes the 24-bit bitmap directly, so the CMYK and Lab conversions of
      // FillRow do not apply.
      kind_ = Samples::RGB;
    }
    if (bilevel) {
      bits = 1;
      samples = 1;
      const bool fax = coding_ == Coding::ModifiedHuffman || coding_ == Coding::Group3 ||
                       coding_ == Coding::Group3TwoD || coding_ == Coding::Group4;
      // Fax rows go out with white as 0, which is photometric 0, and CodeRow inverts them to
      // match. Other bilevel rows are copied unchanged and marked 1, black is zero.
      photometric = fax ? 0 : 1;
    }
    p_.BitsPerSample = bits;
    p_.SamplesPerPixel = samples;
    // CIELab is 7 in the parameters but 8 in the TIFF tag, so the two places store different
    // numbers for the same form.
    p_.TIFFPhotometric = uint8_t(photometric == 8 ? 7 : photometric);
    bits_ = bits;
    samples_ = samples;
    photometric_ = photometric == 7 ? 8 : photometric;
    return true;
  }

  static bool NativeRows(TIEPixelFormat f) { return f == ie8p || f == ie8g || f == ie16g; }

  // Highest palette index in use, found by scanning every row. With 4 bits requested and index 20
  // present, 20 >= 16 makes PrepareImage go to 8 bits.
  static int MaxIndex(TIEBitmap& b) {
    ScopedAccess reading(b, kAccessRead);
    int most = 0;
    for (int y = 0; y < b.Height(); ++y) {
      const uint8_t* r = b.GetScanline(y);
      most = std::max(most, int(*std::max_element(r, r + b.Width())));
    }
    return most;
  }

  // Grey level of pixel x of a native grey row, 16 bits.
  uint32_t Grey16(const uint8_t* in, int x) const {
    // Multiplying by 257 spreads 8-bit levels over the full 16-bit range: 255 becomes 65535 and
    // 128 becomes 32896.
    if (source_->PixelFormat() == ie16g) return reinterpret_cast<const uint16_t*>(in)[x];
    return in[x] * 257u;
  }

  // Expects 24-bit rows, 3 bytes per pixel, and stops at the first pixel whose channels differ.
  bool IsGrey(TIEBitmap& b) {
    ScopedAccess reading(b, kAccessRead);
    for (int y = 0; y < b.Height(); ++y) {
      const uint8_t* r = b.GetScanline(y);
      for (int x = 0; x < b.Width(); ++x, r += 3)
        if (r[0] != r[1] || r[1] != r[2]) return false;
    }
    return true;
  }

  // Maps the coding to the value of the TIFF Compression tag. Both Group 3 forms share the value
  // 3; the T4Options tag tells a reader which one it is.
  int CompressionTag() const {
    switch (coding_) {
      case Coding::ModifiedHuffman:
        return 2;
      case Coding::Group3:
      case Coding::Group3TwoD:
        return 3;
      case Coding::Group4:
        return 4;
      case Coding::LZW:
        return 5;
      case Coding::JPEG:
        return 7;
      case Coding::PackBits:
        return 32773;
      default:
        return 1;
    }
  }
  bool Fax() const {
    return coding_ == Coding::ModifiedHuffman || coding_ == Coding::Group3 || coding_ == Coding::Group3TwoD ||
           coding_ == Coding::Group4;
  }

  void ImageTags() {
    AddLong(kImageWidth, uint32_t(source_->Width()));
    AddLong(kImageLength, uint32_t(source_->Height()));
    AddShorts(entries_, kBitsPerSample, std::vector<uint32_t>(size_t(samples_), uint32_t(bits_)));
    AddShort(kCompression, uint32_t(CompressionTag()));
    AddShort(kPhotometric, uint32_t(photometric_));
    AddText(entries_, kDocumentName, p_.TIFFDocumentName);
    if (Fax()) {
      AddShort(kFillOrder, 1);
      AddShort(kPlanarConfiguration, 1);
      AddShort(kCleanFaxData, 0);
    }
  }

  // The tags that need not precede the pixels. Their position in the file does not matter to the
  // directory, which is sorted before it is written.
  void TagsAfterPixels() {
    AddShort(kSamplesPerPixel, uint32_t(samples_));
    if (predictor_) AddShort(kPredictor, 2);
    AddText(entries_, kPageName, p_.TIFFPageName);
    if (p_.TIFFXPosition != 0) {
      const double v = p_.TIFFXPosition;
      AddRationals(entries_, kXPosition, &v, 1, false);
    }
    if (p_.TIFFYPosition != 0) {
      const double v = p_.TIFFYPosition;
      AddRationals(entries_, kYPosition, &v, 1, false);
    }
    if (coding_ == Coding::Group3 || coding_ == Coding::Group3TwoD)
      AddLong(kT4Options, coding_ == Coding::Group3TwoD ? 1 : 0);
    if (coding_ == Coding::Group4) AddLong(kT6Options, 0);
    AddLong(kNewSubfileType, 0);
    AddShorts(entries_, kPageNumber, {uint32_t(p_.TIFFPageNumber) & 0xFFFF, uint32_t(p_.TIFFPageCount) & 0xFFFF});
    const std::vector<uint8_t> iptc = p_.IPTCList->SaveToBuffer(false);
    if (!iptc.empty()) {
      // LONG values: the block padded with zeros to whole values.
      std::vector<uint8_t> padded = iptc;
      // 10 bytes of IPTC data are padded to 12 and stored with a count of 3.
      padded.resize((iptc.size() + 3) / 4 * 4, 0);
      Add(entries_, kIPTC, kLong, uint32_t(padded.size() / 4), padded);
    }
    if (p_.ImagingAnnotations != nullptr) {
      const std::vector<uint8_t> notes = p_.ImagingAnnotations->SaveToBuffer();
      if (!notes.empty()) Add(entries_, kImagingAnnotations, kByte, uint32_t(notes.size()), notes);
    }
    if (kind_ == Samples::Palette && photometric_ == 3) {
      // The colour map holds all reds, then all greens, then all blues, as 16-bit values. For 4
      // bits that is 3 * 16 = 48 shorts; entries the palette lacks stay 0.
      const size_t n = size_t(1) << bits_;
      std::vector<uint32_t> map(3 * n, 0);
      for (size_t i = 0; i < std::min(n, palette_.size()); ++i) {
        map[i] = palette_[i].r * 257u;
        map[n + i] = palette_[i].g * 257u;
        map[2 * n + i] = palette_[i].b * 257u;
      }
      AddShorts(entries_, kColorMap, map);
    }
  }

  // ------------------------------------------------------------------ pixels
  int64_t SampleRowBytes() const { return (int64_t(source_->Width()) * samples_ * bits_ + 7) / 8; }

  // Writes the image data and records where it went. The strip tags are added at the end because
  // compressed sizes are known only after coding.
  void WritePixels() {
    TIEBitmap& b = *source_;
    const int height = b.Height();
    ScopedAccess reading(b, kAccessRead);
    std::vector<uint32_t> offsets, counts;
    if (coding_ == Coding::JPEG) {
      AlignEven();
      const uint32_t at = Offset();
      // The JPEG writer gets parameters of its own, with just the quality and colour space taken
      // from the TIFF settings. The whole picture becomes one strip.
      TIOParamsVals jpegParams(nullptr);
      jpegParams.JPEGQuality = p_.TIFFJPEGQuality;
      jpegParams.JPEGColorSpace = uint8_t(jpegColorSpace_);
      const int64_t before = s_.Position();
      TFilterProgress quiet = progress_;
      // Progress calls are switched off in the copy alone, so the caller's own progress object
      // keeps its handler.
      quiet.OnProgress = nullptr;
      IEWriteJPEGStream(s_, b, jpegParams, quiet);
      offsets.push_back(at);
      counts.push_back(uint32_t(s_.Position() - before));
      AddLong(kRowsPerStrip, uint32_t(height));
      AddLongs(entries_, kStripOffsets, offsets);
      AddLongs(entries_, kStripByteCounts, counts);
      return;
    }
    // For 3000 rows of 3000 bytes, 9000000 / 524288 gives 17 strips and 3000 / 17 gives 176 rows
    // each. The count is then recomputed as 18, the last strip holding the remaining 8 rows. At
    // least one row per strip is guaranteed.
    int64_t strips = std::max<int64_t>(int64_t(height) * b.RowLen() / kStripBytes, 1);
    const int64_t rps = std::max<int64_t>(height / strips, 1);
    strips = (height + rps - 1) / rps;
    const int64_t rowBytes = SampleRowBytes();
    std::vector<uint8_t> row(size_t(rowBytes) + 8), coded;
    const double perRow = 100.0 / height;
    for (int64_t s = 0; s < strips && !progress_.Aborted(); ++s) {
      const uint32_t at = Offset();
      const int64_t before = s_.Position();
      StartStrip();
      for (int64_t y = s * rps; y < std::min<int64_t>(height, (s + 1) * rps); ++y) {
        if (progress_.OnProgress) progress_.OnProgress(progress_.Sender, int(double(y) * perRow));
        FillRow(int(y), row.data());
        CodeRow(row.data(), rowBytes);
        if (progress_.Aborted()) break;
      }
      // Also reached when the row loop was left by an abort, so the coder still receives its
      // closing call.
      EndStrip();
      offsets.push_back(at);
      counts.push_back(uint32_t(s_.Position() - before));
    }
    AddLong(kRowsPerStrip, uint32_t(rps));
    AddLongs(entries_, kStripOffsets, offsets);
    AddLongs(entries_, kStripByteCounts, counts);
  }

  // The samples of bitmap row y as written (before coding).
  void FillRow(int y, uint8_t* out) {
    TIEBitmap& b = *source_;
    const uint8_t* in = b.GetScanline(y);
    const int w = b.Width();
    switch (kind_) {
      case Samples::Bilevel:
        std::memcpy(out, in, size_t((w + 7) / 8));
        return;
      case Samples::RGB:
        if (predictor_) {
          // Each channel is stored as the difference from the pixel to the left, modulo 256, so
          // 250 followed by 4 is stored as 10. Starting from 0 in every row leaves the first pixel
          // whole and makes rows independent.
          uint8_t prev[3] = {0, 0, 0};
          for (int x = 0; x < w; ++x) {
            const uint8_t r = in[3 * x + 2], g = in[3 * x + 1], bl = in[3 * x];
            out[3 * x] = uint8_t(r - prev[0]);
            out[3 * x + 1] = uint8_t(g - prev[1]);
            out[3 * x + 2] = uint8_t(bl - prev[2]);
            prev[0] = r;
            prev[1] = g;
            prev[2] = bl;
          }
        } else {
          for (int x = 0; x < w; ++x) {
            // Bitmap rows hold blue first, while TIFF wants red first.
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
          }
        }
        return;
      case Samples::CMYK:
        IEConvertColorFunction(in, 0, out, 1, w);
        for (int i = 0; i < 4 * w; ++i) out[i] = uint8_t(~out[i]);
        return;
      case Samples::Lab:
        IEConvertColorFunction(in, 0, out, 2, w);
        return;
      case Samples::Grey:
      case Samples::Palette: {
        const int64_t bytes = SampleRowBytes();
        // Samples under 8 bits are merged into the row with OR, so bits left from the previous row
        // must be cleared first.
        std::memset(out, 0, size_t(bytes));
        const int maxValue = (1 << bits_) - 1;
        for (int x = 0; x < w; ++x) {
          int v;
          if (native_ && kind_ == Samples::Palette) {
            v = in[x];
          } else if (native_) {
            const uint32_t level = Grey16(in, x);
            if (bits_ == 16) {
              PutLE16(out + 2 * x, level);
              continue;
            }
            // At 8 bits the high byte is taken; below that the level is scaled with rounding. For
            // 4 bits, level 32896 gives (32896 * 15 + 32767) / 65535 = 8.
            v = bits_ == 8 ? int(level >> 8) : int((level * uint32_t(maxValue) + 32767) / 65535);
          } else if (kind_ == Samples::Grey) {
            v = in[3 * x];  // grey level
            if (bits_ == 16) {
              PutLE16(out + 2 * x, uint32_t(v) * 257u);
              continue;
            }
            if (bits_ < 8) v = (v * maxValue + 127) / 255;
          } else {
            v = quantizer_->RGBIndex(uint32_t(in[3 * x]) | (uint32_t(in[3 * x + 1]) << 8) |
                                     (uint32_t(in[3 * x + 2]) << 16));
          }
          if (bits_ == 8) {
            out[x] = uint8_t(v);
          } else {
            const int64_t bit = int64_t(x) * bits_;
            // The sample is placed in a 16-bit window that starts at its first byte. With 5 bits,
            // pixel 1 starts at bit 5, so the shift is 16 - 5 - 5 = 6: three bits land in the
            // first byte and two in the next. A shift of 8 or more means nothing spills over.
            const int shift = 16 - bits_ - int(bit & 7);
            const uint32_t word = uint32_t(v) << shift;
            out[bit >> 3] |= uint8_t(word >> 8);
            if (shift < 8) out[(bit >> 3) + 1] |= uint8_t(word);
          }
        }
        return;
      }
    }
  }

  // Each strip must be decodable on its own, so no fax or LZW state may carry over from the one
  // before.
  void StartStrip() {
    fax_ = TCCITTEncoderState();
    lzwState_ = nullptr;
  }

  // Passes one finished row to the chosen coder. Fax and LZW coders keep state between rows, so
  // rows must arrive in order between StartStrip and EndStrip.
  void CodeRow(const uint8_t* row, int64_t bytes) {
    bool error = false;
    const int w = source_->Width();
    if (Fax()) {
      // Fax rows are coded with white as 0 bits.
      inverted_.resize(size_t(bytes));
      for (int64_t i = 0; i < bytes; ++i) inverted_[size_t(i)] = uint8_t(~row[i]);
      // Clears the unused bits of the last byte to white after the inversion. For a width of 10,
      // 0xFF << 6 keeps just the top 2 bits.
      if (w % 8 != 0) inverted_.back() &= uint8_t(0xFF << (8 - w % 8));
      row = inverted_.data();
    }
    switch (coding_) {
      case Coding::ModifiedHuffman:
        IECCITTEncodeMH(row, w, s_, error);
        break;
      case Coding::Group3:
        IECCITTEncode1D(row, w, s_, error, fax_);
        break;
      case Coding::Group3TwoD:
        IECCITTEncode2D(row, w, s_, error, fax_);
        break;
      case Coding::Group4:
        IECCITTEncodeG4(row, w, s_, error, fax_);
        break;
      case Coding::LZW:
        lzw_(row, int(bytes), s_, &lzwState_);
        break;
      case Coding::PackBits:
        PackBits(row, bytes);
        break;
      default:
        Put(row, bytes);
        break;
    }
    if (error) progress_.Refuse("The TIFF data could not be written.");
  }

  // A null row tells the coder to finish the strip. Modified Huffman, PackBits and plain rows keep
  // nothing pending, so they need no closing step.
  void EndStrip() {
    bool error = false;
    switch (coding_) {
      case Coding::Group3:
        IECCITTEncode1D(nullptr, 0, s_, error, fax_);
        break;
      case Coding::Group3TwoD:
        IECCITTEncode2D(nullptr, 0, s_, error, fax_);
        break;
      case Coding::Group4:
        IECCITTEncodeG4(nullptr, 0, s_, error, fax_);
        break;
      case Coding::LZW:
        lzw_(nullptr, 0, s_, &lzwState_);
        break;
      default:
        break;
    }
    if (error) progress_.Refuse("The TIFF data could not be written.");
  }

  // Runs of 4 or more equal bytes (up to 128) as a run, the rest as
  // literal blocks of up to 128 bytes.
  void PackBits(const uint8_t* row, int64_t n) {
    std::vector<uint8_t> out;
    out.reserve(size_t(n + n / 128 + 2));
    int64_t literal = 0;  // start of the pending literal bytes
    // Emits the bytes from literal up to end in blocks, each headed by its length minus 1. 300
    // bytes become blocks of 128, 128 and 44, with headers 127, 127 and 43.
    auto flush = [&](int64_t end) {
      while (literal < end) {
        const int64_t k = std::min<int64_t>(128, end - literal);
        out.push_back(uint8_t(k - 1));
        out.insert(out.end(), row + literal, row + literal + k);
        literal += k;
      }
    };
    for (int64_t i = 0; i < n;) {
      int64_t run = 1;
      while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
      if (run >= 4) {
        flush(i);
        // The header of a run is 1 - length as a signed byte: five equal bytes give -4, stored as
        // 252, followed by the byte once.
        out.push_back(uint8_t(1 - run));
        out.push_back(row[i]);
        i += run;
        literal = i;
      } else {
        // Shorter runs stay among the pending literals, because literal is not moved; a later
        // flush writes them.
        i += run;
      }
    }
    flush(n);
    Put(out.data(), int64_t(out.size()));
  }

  // --------------------------------------------------------------- insertion
  // Finds the link the new page goes after: the one whose page index is
  // TIFFImageIndex, or the chain's final zero link. Pages counts the file's
  // pages plus the new one.
  bool FindInsertion(uint64_t& link, uint32_t& following, int& pages) {
    s_.SetPosition(0);
    uint8_t head[8];
    if (s_.Read(head, 8) != 8 || head[0] != 'I' || head[1] != 'I') {
      progress_.Refuse("Pages can only be added to little-endian TIFF files.");
      return false;
    }
    const int64_t size = s_.Size();
    // The first link is the header's own field at byte 4, so inserting before the first page works
    // like inserting anywhere else.
    uint64_t at = 4;
    uint32_t value = LE32(head + 4);
    int index = 0;
    bool placed = false;
    std::set<uint32_t> visited;
    pages = 1;
    while (true) {
      // For index 1 in a three-page file, this picks the link inside the first directory;
      // following is the old second page and pages ends at 4. An index past the end is caught by
      // the zero link and appends. The walk goes on after placing, to finish the count.
      if (!placed && (index == p_.TIFFImageIndex || value == 0)) {
        link = at;
        following = value;
        placed = true;
      }
      // Besides the regular end, the walk stops at an offset outside the file or one already
      // visited, so a cyclic chain cannot loop forever.
      if (value == 0 || value >= uint64_t(size) || !visited.insert(value).second) break;
      uint8_t n[2];
      s_.SetPosition(value);
      if (s_.Read(n, 2) != 2) break;
      ++pages;
      ++index;
      // The link to the next directory lies behind the 2-byte count and the 12-byte entries.
      const uint64_t next = uint64_t(value) + 2 + uint64_t(LE16(n)) * 12;
      uint8_t v[4];
      s_.SetPosition(int64_t(next));
      if (s_.Read(v, 4) != 4) break;
      at = next;
      value = LE32(v);
    }
    if (!placed) {
      // A chain cut short or cyclic: the page goes after the last good link.
      link = at;
      // Zero ends the chain at the new page, so the unusable offset is not carried on.
      following = 0;
    }
    return true;
  }

  TStream& s_;
  int64_t base_ = 0;  // stream position of the TIFF header
  TIOParamsVals& p_;
  TFilterProgress& progress_;
  // Entries of the main directory; the EXIF directory uses a list local to ExifTags.
  std::vector<DirEntry> entries_;
  // Points either to the caller's bitmap, which is not owned, or to the converted copy in owned_,
  // which must live until the pixels are written.
  TIEBitmap* source_ = nullptr;
  std::unique_ptr<TIEBitmap> owned_;
  std::unique_ptr<TIEQuantizer> quantizer_;
  std::vector<TRGB> palette_;
  bool native_ = false;  // palette or grey rows written from the bitmap's own rows
  Samples kind_ = Samples::RGB;
  Coding coding_ = Coding::None;
  TTIFFLZWCompFunc lzw_ = nullptr;
  // Belongs to the LZW function, which receives its address with each call; here it is only reset
  // to null at the start of a strip.
  void* lzwState_ = nullptr;
  TCCITTEncoderState fax_;
  std::vector<uint8_t> inverted_;
  bool predictor_ = false;
  int bits_ = 8, samples_ = 3, photometric_ = 2, jpegColorSpace_ = 2;
};

}  // namespace

// Returns 0 without touching the stream if the operation is already aborted. On success Params
// holds the bits, samples and photometric value really written, which may differ from those
// requested.
int IEWriteTIFFStream(TStream& Stream, bool Append, TIEBitmap* Bitmap, TIOParamsVals& Params,
                      TFilterProgress& Progress) {
  if (Progress.Aborted()) return 0;
  Writer writer(Stream, Params, Progress);
  return writer.Write(Append, Bitmap);
}
