/*
 * Decodes one page of a TIFF stream into a bitmap, with an optional alpha mask, and records what
 * the page's directory says in the parameter block. Control starts in IEReadTIFFStream, which
 * walks the chain of directories, loads the wanted one, and has ReadLayout and then FillParams
 * turn its entries into a Layout and parameters. PageReader works from that Layout: it fetches
 * each strip or tile, decodes it row by row, brings the samples to machine form and stores them as
 * pixels. Errors travel through the progress object, whose abort flag the loops test. A file that
 * ends too early is decoded as far as it goes and refused only afterwards, so the order of those
 * last steps matters.
 */
#include "image/formats/tiff_read.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_flip_rotate.h"
#include "image/core/ie_mask.h"
#include "image/formats/ccitt_codec.h"
#include "image/formats/io_params.h"
#include "image/formats/jpeg_filter.h"
#include "image/formats/palette_rows.h"
#include "image/formats/tiff_annotations.h"
#include "image/formats/tiff_tags.h"
#include "platform/base/number_range.h"
#include "platform/base/stream.h"

using namespace endo::image::tiff;

namespace {

// Longest text taken from an ASCII field; longer ones are left as they were.
constexpr uint32_t kMaxText = 1048575;

// Values as the Compression field stores them. The three fax codings must stay consecutive,
// because range tests from kModifiedHuffman to kGroup4 pick them out. The two Deflate values are
// named so that such pages get a message of their own.
enum Compression : int {
  kNone = 1,
  kModifiedHuffman = 2,
  kGroup3 = 3,
  kGroup4 = 4,
  kLZW = 5,
  kOldJPEG = 6,
  kJPEG = 7,
  kDeflate = 8,
  kPackBits = 32773,
  kDeflateOld = 32946,
};

// Values as the photometric field stores them. YCbCr passes ChooseFormat only with JPEG
// compression, where the JPEG decoder does the colour conversion; in any other coding it ends in
// the default case and is refused.
enum Photometric : int {
  kWhiteIsZero = 0,
  kBlackIsZero = 1,
  kRGB = 2,
  kPalette = 3,
  kSeparated = 5,
  kYCbCr = 6,
  kCIELab = 8,
};

// One 12-byte directory entry, with tag, type and count already in machine order. The last four
// bytes stay as they are in the file, because only type and count tell whether they are values or
// the offset of values.
struct Entry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint8_t value[4] = {};
};

// Reads bytes of the stream at positions relative to the TIFF header.
class Source {
 public:
  // The size is taken once here, so the limits checked in Read are those of the stream at
  // construction.
  Source(TStream& stream, int64_t base) : stream_(stream), base_(base), size_(stream.Size()) {}
  int64_t Base() const { return base_; }
  // Bytes of the TIFF structure (from the header to the end of the stream).
  int64_t Length() const { return size_ - base_; }
  // Reads exactly count bytes or returns false, and moves the stream's position as it does so.
  bool Read(uint64_t offset, void* dest, int64_t count) {
    // The offset is checked first, so the subtraction cannot wrap, and no sum of offset and count
    // is formed that could overflow. With a length of 100, offset 98 and count 4, the test is 4 >
    // 2 and the read is refused.
    if (count < 0 || offset > uint64_t(Length()) || uint64_t(count) > uint64_t(Length()) - offset) return false;
    stream_.SetPosition(base_ + int64_t(offset));
    return stream_.Read(dest, count) == count;
  }
  TStream& Stream() { return stream_; }

 private:
  TStream& stream_;
  int64_t base_;
  int64_t size_;
};

// The entries of one directory and the conversion of their values from the file's byte order. It
// refers to the Source, which must outlive it, and can be loaded again for another directory.
class Directory {
 public:
  Directory(Source& source, bool bigEndian) : source_(source), big_(bigEndian) {}

  uint16_t U16(const uint8_t* p) const { return big_ ? uint16_t((p[0] << 8) | p[1]) : uint16_t(p[0] | (p[1] << 8)); }
  uint32_t U32(const uint8_t* p) const {
    // The bytes are widened before the shift, since a byte of 128 or more moved up 24 places would
    // not fit a signed int.
    return big_ ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                : uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  }

  // Reads the entries of the directory at offset; false when it is not there.
  bool Load(uint64_t offset) {
    // Cleared before anything can fail, so after a failed load no entry of an earlier directory
    // can be found.
    entries_.clear();
    uint8_t n[2];
    if (!source_.Read(offset, n, 2)) return false;
    const int count = U16(n);
    // The entry count has 16 bits, so this buffer takes at most 65535 * 12 = 786420 bytes whatever
    // the file claims.
    std::vector<uint8_t> raw(size_t(count) * 12);
    // A directory cut by the end of the data keeps its whole entries.
    int whole = count;
    while (whole > 0 && !source_.Read(offset + 2, raw.data(), int64_t(whole) * 12)) whole /= 2;
    // A plain assignment, so the answer for an earlier directory is dropped here; the loop below
    // can still set it for values that the end cuts.
    cut_ = whole < count;
    for (int i = 0; i < whole; ++i) {
      const uint8_t* e = &raw[size_t(i) * 12];
      Entry entry;
      entry.tag = U16(e);
      entry.type = U16(e + 2);
      entry.count = U32(e + 4);
      std::memcpy(entry.value, e + 8, 4);
      entries_.push_back(entry);
      // Values that begin inside the data and run past its end: a cut file.
      const uint64_t bytes = uint64_t(entry.count) * uint64_t(FieldTypeSize(entry.type));
      // The four bytes are read as an offset for each entry, but the result counts only when the
      // values need more than 4 bytes. With 1000 bytes of data, 3 rationals (24 bytes) at 990
      // would end at 1014 and mark a cut; an offset of 5000 lies wholly outside and does not.
      const uint64_t at = U32(entry.value);
      if (bytes > 4 && at < uint64_t(source_.Length()) && at + bytes > uint64_t(source_.Length())) cut_ = true;
    }
    return true;
  }

  // True when the end of the data cut the directory last loaded.
  bool Cut() const { return cut_; }

  // With duplicate tags the first entry wins. The pointer leads into entries_ and is good only
  // until the next Load.
  const Entry* Find(uint16_t tag) const {
    for (const Entry& e : entries_)
      if (e.tag == tag) return &e;
    return nullptr;
  }

  // Every value byte of an entry in file order: from the value field when
  // they fit in 4 bytes, else from the offset it holds. False when the type
  // is unknown or the values lie outside the data.
  bool Raw(const Entry& e, std::vector<uint8_t>& out) const {
    const int size = FieldTypeSize(e.type);
    if (size == 0) return false;
    const uint64_t bytes = uint64_t(e.count) * uint64_t(size);
    // Checked before the buffer is sized: a damaged count could otherwise ask for gigabytes that
    // the file cannot hold.
    if (bytes > uint64_t(source_.Length())) return false;
    out.resize(size_t(bytes));
    // Two shorts take 4 bytes and sit in the value field itself; three take 6, so the field holds
    // their offset instead.
    if (bytes <= 4) {
      if (bytes > 0) std::memcpy(out.data(), e.value, size_t(bytes));
      return true;
    }
    return source_.Read(U32(e.value), out.data(), int64_t(bytes));
  }

  // Value i of a numeric entry, as its type says; rationals are numerator ÷
  // denominator (a denominator of 0 counts as 1).
  double NumberAt(const Entry& e, const std::vector<uint8_t>& raw, size_t i) const {
    // Relies on raw coming from Raw for this same entry and on i being below its count; neither is
    // checked here.
    const uint8_t* p = raw.data() + i * size_t(FieldTypeSize(e.type));
    switch (e.type) {
      case kByte:
      case kUndefined:
      case kAscii:
        return p[0];
      case kSByte:
        return int8_t(p[0]);
      case kShort:
        return U16(p);
      case kSShort:
        return int16_t(U16(p));
      case kLong:
        return U32(p);
      case kSLong:
        return int32_t(U32(p));
      case kRational: {
        const uint32_t d = U32(p + 4);
        return double(U32(p)) / (d == 0 ? 1.0 : double(d));
      }
      case kSRational: {
        const int32_t d = int32_t(U32(p + 4));
        return double(int32_t(U32(p))) / (d == 0 ? 1.0 : double(d));
      }
      case kFloat: {
        const uint32_t u = U32(p);
        float f;
        std::memcpy(&f, &u, 4);
        // Infinities and NaN become 0, so the arithmetic done later on resolutions and positions
        // starts from finite numbers.
        return std::isfinite(f) ? double(f) : 0.0;
      }
      case kDouble: {
        // U32 already orders the bytes inside each half, so only the order of the two halves is
        // left to choose: high half first in a big-endian file, low half first otherwise.
        uint64_t u = big_ ? (uint64_t(U32(p)) << 32) | U32(p + 4) : (uint64_t(U32(p + 4)) << 32) | U32(p);
        double d;
        std::memcpy(&d, &u, 8);
        return std::isfinite(d) ? d : 0.0;
      }
      default:
        return 0;
    }
  }

  // The values of a numeric field, or an empty vector when it is absent, is text, or cannot be
  // read. A double holds any 32-bit integer exactly, so one return type serves all field types.
  std::vector<double> Numbers(uint16_t tag) const {
    std::vector<double> out;
    const Entry* e = Find(tag);
    std::vector<uint8_t> raw;
    if (e == nullptr || e->type == kAscii || !Raw(*e, raw)) return out;
    out.reserve(e->count);
    for (size_t i = 0; i < e->count; ++i) out.push_back(NumberAt(*e, raw, i));
    return out;
  }
  // The fallback covers an absent field, an unreadable one and one with too few values alike. Each
  // call reads and converts the whole field again, so Numbers suits long arrays better.
  double Number(uint16_t tag, double fallback, size_t index = 0) const {
    const std::vector<double> v = Numbers(tag);
    return index < v.size() ? v[index] : fallback;
  }
  // Offsets and byte counts: whole numbers of any integer type.
  std::vector<uint64_t> Offsets(uint16_t tag) const {
    std::vector<uint64_t> out;
    for (double d : Numbers(tag)) out.push_back(endo::ClampToInteger<uint64_t>(d));
    return out;
  }
  // The bytes of a text field less its final zero; false when absent or too
  // long (the caller keeps what it had).
  bool Text(uint16_t tag, std::string& out) const {
    const Entry* e = Find(tag);
    std::vector<uint8_t> raw;
    if (e == nullptr || e->count > kMaxText || !Raw(*e, raw)) return false;
    size_t n = raw.size();
    while (n > 0 && raw[n - 1] == 0) --n;
    out.assign(raw.begin(), raw.begin() + long(n));
    // A zero inside the text ends it as well: the bytes "ab", zero, "cd" give "ab".
    const size_t zero = out.find('\0');
    if (zero != std::string::npos) out.resize(zero);
    return true;
  }
  // The bytes stay in file order and the field's type is not looked at, which suits opaque blocks
  // such as JPEG tables, annotations and IPTC data.
  bool Bytes(uint16_t tag, std::vector<uint8_t>& out) const {
    const Entry* e = Find(tag);
    return e != nullptr && Raw(*e, out);
  }

 private:
  Source& source_;
  bool big_;
  std::vector<Entry> entries_;
  bool cut_ = false;
};

// ------------------------------------------------------------------ the page

struct Layout {
  // Set by ReadLayout, where negative sizes become 0; a page may pass with no size only as far as
  // the old-style JPEG branch.
  int width = 0, height = 0;
  int samples = 1, bits = 1;
  int photometric = kBlackIsZero;
  int compression = kNone;
  int planar = 1;
  int predictor = 1;
  int fillOrder = 1;
  // Group 3 options: bit 0 selects two-dimensional coding, and bit 2 is handed on to the
  // two-dimensional decoder.
  int t4 = 0;
  // 0, or more than the height, means that one strip holds the whole picture.
  int64_t rowsPerStrip = 0;
  // Both are 0 for a page in strips. One above 0 is enough to treat the page as tiled, and Decode
  // then refuses it if the other is 0.
  int64_t tileWidth = 0, tileLength = 0;
  int extraSamples = 0;
  bool bigEndian = false;
  // Set from the start of the Software text; it changes which 8 bits GreyValue takes from a 16-bit
  // sample.
  bool lookAtMolli = false;
  // At most 256 colours, reduced to 8 bits per channel. It stays empty when the page is not a
  // palette page or its colour map is too short.
  std::vector<TRGB> palette;  // colour map, when there is one
};

// Decodes the strips or tiles of one page. It keeps references to the directory, layout and
// parameters, so they must outlive it, and the bitmap and mask are remembered only from Decode on.
class PageReader {
 public:
  PageReader(Source& source, Directory& dir, const Layout& layout, TIOParamsVals& params, TFilterProgress& progress)
      : source_(source), dir_(dir), l_(layout), params_(params), progress_(progress) {}

  // Settles the format, the size limit and the block tables before the bitmap is allocated, so a
  // page refused by those checks leaves the bitmap untouched. The mask may be null; otherwise it
  // must already have the page's size.
  void Decode(TIEBitmap& bitmap, TIEMask* mask) {
    bitmap_ = &bitmap;
    mask_ = mask;
    if (!ChooseFormat()) return;
    if (!IEPixelsWithinLimit(l_.width, l_.height, progress_)) return;
    const bool tiled = l_.tileWidth > 0 || l_.tileLength > 0;
    std::vector<uint64_t> offsets = dir_.Offsets(tiled ? kTileOffsets : kStripOffsets);
    std::vector<uint64_t> counts = dir_.Offsets(tiled ? kTileByteCounts : kStripByteCounts);
    // Some tiled pages list their tiles under the strip tags; these are tried before the page is
    // refused.
    if (tiled && offsets.empty()) {
      offsets = dir_.Offsets(kStripOffsets);
      counts = dir_.Offsets(kStripByteCounts);
    }
    if (offsets.empty()) {
      progress_.Refuse("The TIFF page has no strip or tile offsets.");
      return;
    }
    if (tiled &&
        (l_.tileWidth <= 0 || l_.tileLength <= 0 || !IEPixelsWithinLimit(l_.tileWidth, l_.tileLength, progress_))) {
      // The size limit may already have refused the tile with a reason of its own; the message
      // about a size of 0 is used only when it did not.
      if (!progress_.Aborted()) progress_.Refuse("The TIFF page has a tile size of 0.");
      return;
    }
    if (tiled && l_.planar == 2) {
      progress_.Refuse("Tiles with separate colour planes are not supported.");
      return;
    }
    bitmap.Allocate(l_.width, l_.height, format_);
    // The bitmap's palette takes blue in the low byte, green in the next and red in the third.
    // Colours beyond the 256th could not be reached by an 8-bit index.
    if (format_ == ie8p) {
      for (size_t i = 0; i < std::min<size_t>(l_.palette.size(), 256); ++i)
        bitmap.SetPaletteEntry(
            int(i), uint32_t(l_.palette[i].b) | (uint32_t(l_.palette[i].g) << 8) | (uint32_t(l_.palette[i].r) << 16));
    }
    table_ = endo::image::PaletteTable(l_.palette);
    progress_.PercentPerRow = 100.0 / l_.height;
    progress_.Counter = 0;
    ScopedAccess writing(bitmap, kAccessWrite);
    if (tiled)
      ReadTiles(offsets, counts);
    else
      ReadStrips(offsets, counts);
    // Reported after all blocks, so the bitmap keeps what could be decoded, and only when nothing
    // else has already stopped the read.
    if (firstCut_ >= 0 && !progress_.Aborted())
      progress_.Refuse("The data of TIFF " + std::string(tiled ? "tile " : "strip ") + std::to_string(firstCut_) +
                       " ends before its rows are filled: the file is cut short.");
  }

 private:
  // The bitmap's pixel format for the layout; false (and the abort flag)
  // for layouts this reader does not store.
  bool ChooseFormat() {
    // The checks here are what the row code relies on: StoreRow, PackedSample and the plane
    // interleaving do not test sample counts or depths again.
    const int p = l_.photometric, s = l_.samples, b = l_.bits;
    const bool native = params_.NativePixelFormat;
    // Returns false so that each rejected layout can be reported and left in one statement.
    auto refuse = [this](const std::string& what) {
      progress_.Refuse("This TIFF layout is not supported: " + what + ".");
      return false;
    };
    // Leaves depths of 1 to 8 and 16 bits. PackedSample sees the ones below 8, and its two-byte
    // window is wide enough for those.
    if (b < 1 || b > 16 || (b > 8 && b != 16)) return refuse(std::to_string(b) + " bits per sample");
    if (s < 1 || s > 8) return refuse(std::to_string(s) + " samples per pixel");
    // Planes are joined by copying whole bytes per sample, which packed samples do not allow.
    if (l_.planar == 2 && b != 8 && b != 16) return refuse("separate planes of " + std::to_string(b) + " bits");
    // Decided before the photometric value is looked at, since the JPEG decoder settles the
    // colours and JPEGBlock copies 3 bytes per pixel.
    if (l_.compression == kJPEG) {
      if (b != 8) return refuse("JPEG data of " + std::to_string(b) + " bits");
      format_ = ie24RGB;
      return true;
    }
    const bool ccitt = l_.compression >= kModifiedHuffman && l_.compression <= kGroup4;
    if (ccitt && (b != 1 || s != 1)) return refuse("fax coding of more than one bit");
    switch (p) {
      case kWhiteIsZero:
      case kBlackIsZero:
        if (s > 2) return refuse("grey with " + std::to_string(s) + " samples");
        // Bilevel pages keep one bit per pixel whatever the native flag says. Other grey keeps its
        // own format only when native formats are wanted, it has a single sample and its depth is
        // 8 or 16; the rest is widened to 24 bits.
        if (b == 1 && s == 1)
          format_ = ie1g;
        else if (b == 16)
          format_ = native && s == 1 ? ie16g : ie24RGB;
        else
          format_ = native && s == 1 && b == 8 ? ie8g : ie24RGB;
        return true;
      case kPalette:
        if (b > 8 || s > 2) return refuse("palette of " + std::to_string(b) + " bits");
        // A second sample, which can be alpha, also leads to 24 bits, because the 8-bit palette
        // branch of StoreRow stores no alpha.
        format_ = native && s == 1 ? ie8p : ie24RGB;
        return true;
      case kRGB:
        // A single 16-bit sample is let through as packed 5-5-5 colour; otherwise RGB needs at
        // least three samples.
        if (s < 3 && !(s == 1 && b == 16)) return refuse("RGB with " + std::to_string(s) + " samples");
        if (s >= 3 && b != 8 && b != 16) return refuse("RGB of " + std::to_string(b) + " bits");
        format_ = ie24RGB;
        return true;
      case kSeparated:
        if (s < 4 || b != 8) return refuse("CMYK other than 4 samples of 8 bits");
        format_ = ie24RGB;
        return true;
      case kCIELab:
        if (s < 3 || b != 8) return refuse("CIELab other than 3 samples of 8 bits");
        format_ = ie24RGB;
        return true;
      default:
        return refuse("photometric interpretation " + std::to_string(p));
    }
  }

  // Keeps the first block that was noted, -1 standing for none, so the message names where the
  // trouble began.
  void NoteCut(size_t block) {
    if (firstCut_ < 0) firstCut_ = int64_t(block);
  }

  // Rows are padded to whole bytes: 3 pixels of one 4-bit sample are 12 bits, and (12 + 7) / 8
  // gives 2 bytes.
  int64_t RowBytes(int64_t pixels, int samples) const { return (pixels * samples * l_.bits + 7) / 8; }

  // The data of a strip or tile; empty when it lies outside the file. A byte
  // count of 0 (or none) reads to the end of the data.
  // A block that lies partly or wholly past the end of the data (a cut
  // file) is noted: what it holds is decoded, the page is refused at the end.
  bool BlockData(const std::vector<uint64_t>& offsets, const std::vector<uint64_t>& counts, size_t i,
                 std::vector<uint8_t>& out) {
    // The caller must have checked i against offsets; counts may be shorter.
    const uint64_t offset = offsets[i];
    uint64_t count = i < counts.size() ? counts[i] : 0;
    if (offset >= uint64_t(source_.Length())) {
      NoteCut(i);
      return false;
    }
    const uint64_t rest = uint64_t(source_.Length()) - offset;
    // With 1000 bytes of data, offset 900 and count 300, the rest is 100: the block is noted as
    // cut and 100 bytes are read. A count of 0 takes the same 100 bytes but notes nothing.
    if (count > rest) NoteCut(i);
    if (count == 0 || count > rest) count = rest;
    out.resize(size_t(count));
    return source_.Read(offset, out.data(), int64_t(count));
  }

  // Decodes rows of rowBytes (pixels wide) from data and hands each to sink;
  // false when the data cannot be decoded (abort flag set) or on abort.
  template <class Sink>
  bool DecodeRows(const std::vector<uint8_t>& data, int pixels, int rows, int64_t rowBytes, Sink&& sink) {
    // The spare bytes let PackedSample read the byte after the last sample without leaving the
    // buffer.
    std::vector<uint8_t> row(size_t(rowBytes) + 8, 0);
    const uint8_t* d = data.data();
    const int64_t n = int64_t(data.size());
    switch (l_.compression) {
      case kNone:
        for (int r = 0; r < rows; ++r) {
          const int64_t at = int64_t(r) * rowBytes;
          if (at + rowBytes <= n) {
            std::memcpy(row.data(), d + at, size_t(rowBytes));
          } else {
            // A row that the data does not fill is cleared first, so its missing part is 0 and not
            // the remains of the row before.
            std::fill(row.begin(), row.end(), 0);
            if (at < n) std::memcpy(row.data(), d + at, size_t(n - at));
          }
          if (!sink(r, row.data())) return false;
        }
        return true;
      case kPackBits: {
        int64_t at = 0;
        for (int r = 0; r < rows; ++r) {
          int64_t got = 0;
          while (got < rowBytes && at < n) {
            // The control byte is signed: 2 means that the next 3 bytes are literal, -3 that the
            // next byte is repeated 4 times, and -128 does nothing.
            const int c = int8_t(d[at++]);
            if (c >= 0) {
              const int64_t len = std::min<int64_t>(c + 1, n - at);
              // A run can be longer than what is left of the row. Only the part that fits is kept,
              // but the input still moves past the whole run, so the next row starts at a control
              // byte.
              const int64_t keep = std::min(len, rowBytes - got);
              std::memcpy(row.data() + got, d + at, size_t(keep));
              got += keep;
              at += len;
            } else if (c != -128 && at < n) {
              const int64_t keep = std::min<int64_t>(1 - c, rowBytes - got);
              std::memset(row.data() + got, d[at++], size_t(keep));
              got += keep;
            }
          }
          std::fill(row.begin() + got, row.end(), 0);
          if (!sink(r, row.data())) return false;
        }
        return true;
      }
      case kLZW: {
        // A decoder set in the parameters comes before the global one. IEReadTIFFStream has
        // already refused the page when neither is set.
        TTIFFLZWDecompFunc lzw = params_.TIFFLZWDecompress ? params_.TIFFLZWDecompress : IEGlobalTIFFLZWDecompress;
        void* state = nullptr;
        bool ok = true;
        for (int r = 0; r < rows && ok; ++r) {
          // The decoder keeps its place in state, so rows must be asked for in order. The row
          // belongs to the decoder, and the sink may alter it before the next call.
          const uint8_t* got = lzw(d, n, int(rowBytes), &state);
          if (got == nullptr) {
            progress_.Refuse("The LZW data of the TIFF page cannot be decoded.");
            ok = false;
            break;
          }
          ok = sink(r, got);
        }
        // Releases the decoder's state; the loop leaves through ok and not by a return so that
        // this runs after a failure or an abort too.
        lzw(nullptr, 0, 0, &state);
        return ok;
      }
      case kModifiedHuffman: {
        int64_t at = 0;
        for (int r = 0; r < rows; ++r) {
          // The return value moves the byte position on for the next row. Clamping the position to
          // n keeps the pointer inside the data and the remaining length from going negative once
          // the data is used up.
          at += IECCITTDecodeMH(row.data(), d + std::min(at, n), n - std::min(at, n), pixels, l_.fillOrder);
          if (!sink(r, row.data())) return false;
        }
        return true;
      }
      case kGroup3:
      case kGroup4: {
        // The first row is coded against an imaginary white line, and set bits are white in the
        // rows of the fax decoders. The same buffer is passed for each row of the block.
        std::vector<uint8_t> reference(size_t(rowBytes) + 8, 0xFF);
        const bool twoD = l_.compression == kGroup4 || (l_.t4 & 1) != 0;
        // Counted in bits and carried from row to row, because a coded row need not end on a byte
        // boundary.
        int64_t bit = 0;
        for (int r = 0; r < rows; ++r) {
          if (twoD)
            bit = IECCITTDecode2D(row.data(), d, n, (l_.t4 & 4) != 0, l_.fillOrder, bit, reference.data(), pixels);
          else
            bit = IECCITTDecode1D(row.data(), d, n, pixels, l_.fillOrder, bit);
          if (!sink(r, row.data())) return false;
        }
        return true;
      }
      default:
        progress_.Refuse("Unknown TIFF compression " + std::to_string(l_.compression) + ".");
        return false;
    }
  }

  // 16-bit samples to machine order, predictor 2 undone (LZW only).
  void PrepareRow(uint8_t* row, int pixels, int samples) const {
    // Must come before the predictor, which adds whole 16-bit values: carries between the two
    // bytes would go the wrong way in unswapped samples.
    if (l_.bits == 16 && l_.bigEndian)
      for (int64_t i = 0; i < int64_t(pixels) * samples; ++i) std::swap(row[2 * i], row[2 * i + 1]);
    if (l_.predictor != 2 || l_.compression != kLZW) return;
    if (l_.bits == 8 && samples == 3) {
      // Each channel adds the one three bytes back, so the row 10 20 30 5 5 5 becomes 10 20 30 15
      // 25 35. Going left to right matters, as each sum uses a pixel already restored.
      for (int64_t i = 3; i < int64_t(pixels) * 3; i += 3) {
        row[i] = uint8_t(row[i] + row[i - 3]);
        row[i + 1] = uint8_t(row[i + 1] + row[i - 2]);
        row[i + 2] = uint8_t(row[i + 2] + row[i - 1]);
      }
    } else if (l_.bits == 8) {
      // The first pixel is stored in full, so the sums start at the second. Separate planes come
      // here with samples = 1 and add the neighbour just before.
      for (int64_t i = samples; i < int64_t(pixels) * samples; ++i) row[i] = uint8_t(row[i] + row[i - samples]);
    } else if (l_.bits == 16) {
      auto* v = reinterpret_cast<uint16_t*>(row);
      for (int64_t i = samples; i < int64_t(pixels) * samples; ++i) v[i] = uint16_t(v[i] + v[i - samples]);
    }
  }

  // Sample i of a row of fewer than 8 bits, most significant bits first.
  int PackedSample(const uint8_t* row, int64_t i) const {
    // Two bytes are joined so that a sample may cross a byte boundary. Sample 1 of 6 bits starts
    // at bit 6, so the word is shifted right by 16 - 6 - 6 = 4 and masked with 63. The second byte
    // is read even when it is not needed.
    const int64_t bit = i * l_.bits;
    const int word = (row[bit >> 3] << 8) | row[(bit >> 3) + 1];
    return (word >> (16 - l_.bits - int(bit & 7))) & ((1 << l_.bits) - 1);
  }
  int Sample8(const uint8_t* row, int64_t i) const {
    if (l_.bits == 8) return row[i];
    // Takes the high byte of a 16-bit sample. Samples below 8 bits are returned unscaled, as
    // palette indexes need; GreyValue does the scaling for grey.
    if (l_.bits == 16) return reinterpret_cast<const uint16_t*>(row)[i] >> 8;
    return PackedSample(row, i);
  }

  // Stores count pixels of a prepared row at (x0, y).
  void StoreRow(const uint8_t* row, int y, int x0, int count) {
    // Expects a row that has been through PrepareRow, and count already clipped to the picture, as
    // x0 + count is not checked here.
    uint8_t* out = bitmap_->GetScanline(y);
    uint8_t* alpha = mask_ != nullptr ? mask_->GetScanline(y) + x0 : nullptr;
    const int s = l_.samples;
    const bool ccitt = l_.compression >= kModifiedHuffman && l_.compression <= kGroup4;
    switch (format_) {
      case ie1g: {
        const bool white = l_.photometric == kWhiteIsZero;
        // The bitmap wants 1 for white. Plain white-is-zero data is therefore inverted, while fax
        // rows already have white as 1 and are inverted only when the page says black is zero.
        const bool invert = ccitt ? !white : white;
        // From a byte boundary the whole bytes are copied at once.
        const int whole = (x0 & 7) == 0 ? count >> 3 : 0;
        uint8_t* wholeOut = out + (x0 >> 3);
        if (invert) {
          for (int i = 0; i < whole; ++i) wholeOut[i] = uint8_t(~row[i]);
        } else {
          std::memcpy(wholeOut, row, size_t(whole));
        }
        // The remaining pixels, or the whole row when it does not start on a byte boundary, go bit
        // by bit so that neighbouring pixels in a shared byte survive. For 20 pixels from x0 = 0,
        // two bytes are copied and this loop handles pixels 16 to 19.
        for (int x = whole << 3; x < count; ++x) {
          const bool bit = ((row[x >> 3] >> (7 - (x & 7))) & 1) != invert;
          const int at = x0 + x;
          if (bit)
            out[at >> 3] |= uint8_t(0x80 >> (at & 7));
          else
            out[at >> 3] &= uint8_t(~(0x80 >> (at & 7)));
        }
        return;
      }
      case ie8p:
        for (int x = 0; x < count; ++x) {
          const int v = Sample8(row, int64_t(x) * s);
          // An index beyond the colour map is stored as 0, so the bitmap holds no index without a
          // colour from the file unless the map is empty.
          out[x0 + x] = uint8_t(size_t(v) < l_.palette.size() ? v : 0);
        }
        return;
      case ie8g:
        for (int x = 0; x < count; ++x) {
          const int v = GreyValue(row, int64_t(x) * s);
          out[x0 + x] = uint8_t(v);
        }
        return;
      case ie16g: {
        // ChooseFormat picks this format only for a single 16-bit sample per pixel, so v can be
        // indexed by pixel. Inverting the bits equals 65535 - v.
        auto* o = reinterpret_cast<uint16_t*>(out) + x0;
        const auto* v = reinterpret_cast<const uint16_t*>(row);
        for (int x = 0; x < count; ++x) o[x] = l_.photometric == kWhiteIsZero ? uint16_t(~v[x]) : v[x];
        return;
      }
      default:
        break;
    }
    // From here on the target has 3 bytes per pixel, blue first, while the rows hold red first.
    uint8_t* o = out + int64_t(x0) * 3;
    switch (l_.photometric) {
      case kWhiteIsZero:
      case kBlackIsZero:
        for (int x = 0; x < count; ++x) {
          const uint8_t v = uint8_t(GreyValue(row, int64_t(x) * s));
          o[3 * x] = o[3 * x + 1] = o[3 * x + 2] = v;
          if (alpha != nullptr && s == 2) alpha[x] = uint8_t(Sample8(row, int64_t(x) * s + 1));
        }
        return;
      case kPalette:
        for (int x = 0; x < count; ++x) {
          // The mask only keeps the lookup inside the 256 entries; whether the index is in the
          // colour map is decided below, and one that is not takes entry 0.
          const TRGB c = table_[Sample8(row, int64_t(x) * s) & 0xFF];
          const int v = Sample8(row, int64_t(x) * s);
          const TRGB& e = size_t(v) < l_.palette.size() ? c : table_[0];
          o[3 * x] = e.b;
          o[3 * x + 1] = e.g;
          o[3 * x + 2] = e.r;
          if (alpha != nullptr && s == 2) alpha[x] = uint8_t(Sample8(row, int64_t(x) * s + 1));
        }
        return;
      case kRGB:
        if (s == 1) {  // 5-5-5 colour in 16 bits
          const auto* v = reinterpret_cast<const uint16_t*>(row);
          for (int x = 0; x < count; ++x) {
            // Red is in bits 10 to 14, green in 5 to 9 and blue in 0 to 4. Multiplying by 8 widens
            // them to 8 bits, so the brightest value is 31 * 8 = 248.
            o[3 * x + 2] = uint8_t(((v[x] >> 10) & 31) * 8);
            o[3 * x + 1] = uint8_t(((v[x] >> 5) & 31) * 8);
            o[3 * x] = uint8_t((v[x] & 31) * 8);
          }
          return;
        }
        if (l_.bits == 8 && s == 3) {
          for (int x = 0; x < count; ++x) {
            o[3 * x] = row[3 * x + 2];
            o[3 * x + 1] = row[3 * x + 1];
            o[3 * x + 2] = row[3 * x];
          }
        } else if (l_.bits == 8) {
          // Stepping by s skips samples beyond those used: with 5 samples the fourth goes to the
          // mask and the fifth is ignored.
          const uint8_t* p = row;
          for (int x = 0; x < count; ++x, p += s) {
            o[3 * x] = p[2];
            o[3 * x + 1] = p[1];
            o[3 * x + 2] = p[0];
            if (alpha != nullptr && s >= 4) alpha[x] = p[3];
          }
        } else {
          const auto* p = reinterpret_cast<const uint16_t*>(row);
          for (int x = 0; x < count; ++x, p += s) {
            o[3 * x] = uint8_t(p[2] >> 8);
            o[3 * x + 1] = uint8_t(p[1] >> 8);
            o[3 * x + 2] = uint8_t(p[0] >> 8);
            if (alpha != nullptr && s >= 4) alpha[x] = uint8_t(p[3] >> 8);
          }
        }
        return;
      case kSeparated: {
        // Converted in batches so that a small fixed buffer is enough: 150 pixels go as 64, 64 and
        // 22. The samples are complemented for the converter, and those after the fourth are
        // dropped.
        uint8_t cmyk[4 * 64];
        for (int x = 0; x < count; x += 64) {
          const int n = std::min(64, count - x);
          for (int i = 0; i < n; ++i)
            for (int c = 0; c < 4; ++c) cmyk[4 * i + c] = uint8_t(~row[int64_t(x + i) * s + c]);
          IEConvertColorFunction(cmyk, 1, o + 3 * x, 0, n);
        }
        return;
      }
      case kCIELab: {
        // The same batches as for CMYK, but the three samples are passed on unchanged.
        uint8_t lab[3 * 64];
        for (int x = 0; x < count; x += 64) {
          const int n = std::min(64, count - x);
          for (int i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c) lab[3 * i + c] = row[int64_t(x + i) * s + c];
          IEConvertColorFunction(lab, 2, o + 3 * x, 0, n);
        }
        return;
      }
      default:
        return;
    }
  }

  // Grey of sample i as 8 bits, white at 255.
  int GreyValue(const uint8_t* row, int64_t i) const {
    int v;
    if (l_.bits == 16) {
      const uint16_t w = reinterpret_cast<const uint16_t*>(row)[i];
      // For the marked files the value is taken from bits 4 to 11, so 0x0ABC gives 0xAB; otherwise
      // the high byte is used, which would give 0x0A.
      v = l_.lookAtMolli ? (w >> 4) & 0xFF : w >> 8;
    } else if (l_.bits == 8) {
      v = row[i];
    } else {
      // Stretches the sample's range to 0 to 255: with 4 bits, 7 becomes 7 * 255 / 15 = 119 and 15
      // becomes 255.
      v = PackedSample(row, i) * 255 / ((1 << l_.bits) - 1);
    }
    return l_.photometric == kWhiteIsZero ? 255 - v : v;
  }

  // Counts one finished picture row. The result goes back through the sink, so an abort stops
  // DecodeRows at that row.
  bool RowDone() {
    ++progress_.Counter;
    progress_.Report();
    return !progress_.Aborted();
  }

  void ReadStrips(const std::vector<uint64_t>& offsets, const std::vector<uint64_t>& counts) {
    int64_t rps = l_.rowsPerStrip;
    if (rps <= 0 || rps > l_.height) rps = l_.height;
    // Rounded up for a short last strip: height 100 with 30 rows per strip gives 4 strips, the
    // last with 10 rows.
    const int64_t strips = (l_.height + rps - 1) / rps;
    const int planes = l_.planar == 2 ? l_.samples : 1;
    // With separate planes each strip holds a single sample per pixel, so its rows are shorter by
    // that factor.
    const int rowSamples = l_.planar == 2 ? 1 : l_.samples;
    const int64_t rowBytes = RowBytes(l_.width, rowSamples);
    std::vector<uint8_t> data;
    std::vector<std::vector<uint8_t>> planeRows(static_cast<size_t>(planes));
    std::vector<uint8_t> interleaved;
    for (int64_t i = 0; i < strips && !progress_.Aborted(); ++i) {
      const int y0 = int(i * rps);
      const int rows = int(std::min<int64_t>(rps, l_.height - y0));
      if (l_.compression == kJPEG) {
        if (size_t(i) >= offsets.size()) break;
        if (!BlockData(offsets, counts, size_t(i), data)) continue;
        JPEGBlock(data, 0, y0, l_.width, rows, size_t(strips));
        continue;
      }
      if (planes == 1) {
        // A strip that is missing or lies outside the data is skipped, and decoding goes on with
        // the next one.
        if (size_t(i) >= offsets.size() || !BlockData(offsets, counts, size_t(i), data)) continue;
        // The result is not needed here: when decoding fails or is stopped, the abort flag is set
        // and the loop condition ends the page.
        DecodeRows(data, l_.width, rows, rowBytes, [&](int r, const uint8_t* row) {
          uint8_t* w = const_cast<uint8_t*>(row);
          PrepareRow(w, l_.width, l_.samples);
          StoreRow(w, y0 + r, 0, l_.width);
          return RowDone();
        });
        continue;
      }
      // Separate planes: strip i of every plane, rows interleaved.
      bool ok = true;
      for (int p = 0; p < planes && ok; ++p) {
        // All strips of one plane come before those of the next: with 4 strips, strip 1 of plane 2
        // is entry 2 * 4 + 1 = 9.
        const size_t index = size_t(p * strips + i);
        // Zeroed for each strip, so a plane whose data is missing counts as 0 and does not repeat
        // the strip before.
        planeRows[p].assign(size_t(rowBytes) * rows, 0);
        if (index >= offsets.size() || !BlockData(offsets, counts, index, data)) continue;
        ok = DecodeRows(data, l_.width, rows, rowBytes, [&](int r, const uint8_t* row) {
          uint8_t* dest = &planeRows[p][size_t(r) * rowBytes];
          std::memcpy(dest, row, size_t(rowBytes));
          PrepareRow(dest, l_.width, 1);
          // Rows are not counted here, as each comes once per plane; RowDone counts them after
          // they are joined.
          return !progress_.Aborted();
        });
      }
      if (!ok) break;
      const int bytes = l_.bits / 8;
      // ChooseFormat allows only 8 or 16 bits for separate planes, so bytes is 1 or 2 and the
      // joined row looks like one from a page without planes.
      interleaved.resize(size_t(l_.width) * planes * bytes + 8);
      for (int r = 0; r < rows; ++r) {
        for (int x = 0; x < l_.width; ++x)
          for (int p = 0; p < planes; ++p)
            std::memcpy(&interleaved[(size_t(x) * planes + p) * bytes], &planeRows[p][size_t(r) * rowBytes + x * bytes],
                        size_t(bytes));
        StoreRow(interleaved.data(), y0 + r, 0, l_.width);
        if (!RowDone()) return;
      }
    }
  }

  void ReadTiles(const std::vector<uint64_t>& offsets, const std::vector<uint64_t>& counts) {
    // Rounded up, so the last column and row of tiles may reach beyond the picture.
    const int64_t across = (l_.width + l_.tileWidth - 1) / l_.tileWidth;
    const int64_t down = (l_.height + l_.tileLength - 1) / l_.tileLength;
    const int64_t rowBytes = RowBytes(l_.tileWidth, l_.samples);
    const int tw = int(l_.tileWidth), tl = int(l_.tileLength);
    // Replaces the value set in Decode, because the rows are counted here against the full height
    // of the tile rows.
    progress_.PercentPerRow = 100.0 / double(down * tl);
    std::vector<uint8_t> data;
    for (int64_t t = 0; t < across * down && size_t(t) < offsets.size() && !progress_.Aborted(); ++t) {
      // Tiles run left to right, then down: with 3 across, tile 5 is in column 2 of tile row 1.
      const int x0 = int((t % across) * tw), y0 = int((t / across) * tl);
      if (!BlockData(offsets, counts, size_t(t), data)) continue;
      const int count = std::min(tw, l_.width - x0);
      const int rows = std::min(tl, l_.height - y0);
      if (l_.compression == kJPEG) {
        JPEGBlock(data, x0, y0, tw, tl, size_t(across * down));
        continue;
      }
      // Tiles are stored at full size even at the edges, so decoding uses the tile's own width and
      // row length; only the part inside the picture is stored.
      DecodeRows(data, tw, tl, rowBytes, [&](int r, const uint8_t* row) {
        if (r >= rows) return true;
        uint8_t* w = const_cast<uint8_t*>(row);
        PrepareRow(w, tw, l_.samples);
        StoreRow(w, y0 + r, x0, count);
        // A picture row is finished only with the last tile across, so only that column counts
        // rows; the others just look for an abort.
        return t % across == across - 1 ? RowDone() : !progress_.Aborted();
      });
    }
  }

  // A JPEG strip or tile of blockWidth × blockRows pixels at (x0, y0).
  void JPEGBlock(const std::vector<uint8_t>& data, int x0, int y0, int blockWidth, int blockRows, size_t blocks) {
    TMemoryStream strip;
    strip.WriteBuffer(data.data(), int64_t(data.size()));
    strip.SetPosition(0);
    std::vector<uint8_t> tables;
    TMemoryStream tableStream;
    // Tables shared by the blocks of the page may be stored once in the directory; each block then
    // needs them beside its own data.
    const bool haveTables = dir_.Bytes(kJPEGTables, tables) && !tables.empty();
    if (haveTables) {
      tableStream.WriteBuffer(tables.data(), int64_t(tables.size()));
      tableStream.SetPosition(0);
    }
    // The block decodes with a parameter block of its own, so that the
    // page's size and depth stay those of the page.
    TIOParamsVals blockParams(nullptr);
    TIEBitmap block;
    // A copy without the callback, so the decoder does not report the progress of a single block
    // as that of the page.
    TFilterProgress quiet = progress_;
    quiet.OnProgress = nullptr;
    // RGB data is told apart from YCbCr by the decoder itself (the component
    // identifiers), so no raw colour is asked for.
    const bool raw = false;
    try {
      IEReadJPEGStream(strip, haveTables ? &tableStream : nullptr, block, blockParams, quiet, false, raw);
    } catch (const EIEJpegException& e) {
      // Damaged JPEG tables: the page is refused with the decoder's reason.
      progress_.Refuse(std::string("The JPEG data of the TIFF page cannot be decoded: ") + e.what());
      return;
    }
    if (progress_.Aborted()) return;
    // Clipped to what was decoded, to the block and to the picture, since a JPEG may be larger or
    // smaller than the block it fills.
    const int w = std::min({block.Width(), blockWidth, l_.width - x0});
    const int h = std::min({block.Height(), blockRows, l_.height - y0});
    for (int r = 0; r < h; ++r) {
      const uint8_t* s = block.GetScanline(r);
      uint8_t* d = bitmap_->GetScanline(y0 + r) + int64_t(x0) * 3;
      if (raw) {
        for (int x = 0; x < w; ++x) {
          d[3 * x] = s[3 * x + 2];
          d[3 * x + 1] = s[3 * x + 1];
          d[3 * x + 2] = s[3 * x];
        }
      } else {
        std::memcpy(d, s, size_t(w) * 3);
      }
    }
    progress_.Counter += blocks > 1 ? 0 : h;
    // With several blocks, progress goes by blocks and not by rows: the third of 8 reports 3 * 100
    // / 8 = 37.
    if (progress_.OnProgress && blocks > 1) {
      ++jpegBlocksDone_;
      progress_.OnProgress(progress_.Sender, int(jpegBlocksDone_ * 100 / blocks));
    }
  }

  Source& source_;
  Directory& dir_;
  const Layout& l_;
  TIOParamsVals& params_;
  TFilterProgress& progress_;
  TIEBitmap* bitmap_ = nullptr;
  TIEMask* mask_ = nullptr;
  // Chosen by ChooseFormat, and fixed from then on; StoreRow branches on it first.
  TIEPixelFormat format_ = ieNull;
  std::array<TRGB, 256> table_{};
  size_t jpegBlocksDone_ = 0;
  int64_t firstCut_ = -1;  // first strip or tile that the end of the data cuts
};

// ----------------------------------------------------------- parameter block

// A tag's number as an int: values beyond the range give its ends, a value
// that is not a number gives 0 (a damaged file may hold any double).
int ToInt(double v) { return endo::ClampToInteger<int>(v); }

// Runs once for the page's directory and once for the EXIF directory, with the flag choosing the
// tags that belong to each. A field that is absent is set to empty text or 0, so nothing from an
// earlier read remains.
void ReadExifValues(const Directory& dir, TIOParamsVals& p, bool exifDirectory) {
  for (const ExifTag& t : ExifTags()) {
    if (t.exifDirectory != exifDirectory) continue;
    // FillParams reads these three itself and passes them through the setters of the parameter
    // block.
    if (t.tag == kOrientation || t.tag == kXResolution || t.tag == kYResolution) continue;
    if (t.text != nullptr) {
      std::string s;
      if (t.type == kUndefined) {
        std::vector<uint8_t> raw;
        // Text of undefined type has no closing zero, so its length is limited to the first four
        // bytes.
        if (dir.Bytes(t.tag, raw)) s.assign(raw.begin(), raw.begin() + long(std::min<size_t>(raw.size(), 4)));
      } else {
        dir.Text(t.tag, s);
      }
      *t.text(p) = s;
    } else {
      const std::vector<double> v = dir.Numbers(t.tag);
      for (int i = 0; i < t.count; ++i) {
        // The parameter array always gets t.count numbers; those the file does not supply are 0.
        const double d = size_t(i) < v.size() ? v[size_t(i)] : 0;
        if (t.integers != nullptr)
          t.integers(p)[i] = ToInt(d);
        else
          t.reals(p)[i] = d;
      }
    }
  }
  if (exifDirectory) {
    std::vector<uint8_t> comment;
    p.EXIFUserCommentCode.clear();
    p.EXIFUserComment.clear();
    if (dir.Bytes(kUserComment, comment) && !comment.empty()) {
      // The comment begins with an 8-byte character code, padded with zeros, and the text follows.
      // "ASCII" and three zeros before "Hi" give the code "ASCII" and the comment "Hi"; a field
      // shorter than 8 bytes is all code.
      const size_t code = std::min<size_t>(8, comment.size());
      p.EXIFUserCommentCode.assign(comment.begin(), comment.begin() + long(code));
      while (!p.EXIFUserCommentCode.empty() && p.EXIFUserCommentCode.back() == '\0') p.EXIFUserCommentCode.pop_back();
      std::string text(comment.begin() + long(code), comment.end());
      while (!text.empty() && text.back() == '\0') text.pop_back();
      p.EXIFUserComment = text;
    }
  }
}

// Turns the file's compression number into the one the parameter block uses. Group 3 becomes two
// values, 2 for one-dimensional and 3 for two-dimensional coding, and whatever has no value of its
// own becomes 9.
int MapCompression(int c, int t4) {
  switch (c) {
    case kNone:
      return 0;
    case kModifiedHuffman:
      return 1;
    case kGroup3:
      return (t4 & 1) != 0 ? 3 : 2;
    case kGroup4:
      return 4;
    case kLZW:
      return 5;
    case kOldJPEG:
      return 6;
    case kJPEG:
      return 7;
    case kPackBits:
      return 8;
    default:
      return 9;
  }
}

// Needs the layout that ReadLayout has completed, palette included. It runs before the compression
// is checked, so the parameters describe even a page that is then refused.
void FillParams(const Directory& dir, Layout& l, TIOParamsVals& p) {
  p.Width = l.width;
  p.Height = l.height;
  p.BitsPerSample = l.bits;
  p.SamplesPerPixel = l.samples;
  p.TIFFCompression = uint8_t(MapCompression(l.compression, l.t4));
  // Any other photometric number leaves the parameter as it was.
  if (l.photometric >= 0 && l.photometric <= 6)
    p.TIFFPhotometric = uint8_t(l.photometric);
  else if (l.photometric == kCIELab)
    p.TIFFPhotometric = 7;
  p.TIFFPlanarConfiguration = l.planar;
  // Unlike the EXIF texts, these three keep their earlier content when the field is absent.
  dir.Text(kDocumentName, p.TIFFDocumentName);
  dir.Text(kImageDescription, p.TIFFImageDescription);
  dir.Text(kPageName, p.TIFFPageName);
  ReadExifValues(dir, p, false);
  p.SetTIFFOrientation(ToInt(dir.Number(kOrientation, 1)));
  p.EXIFResolutionUnit = ToInt(dir.Number(kResolutionUnit, 2));
  // Unit 3 is the centimetre, and a count per centimetre times 2.54 is the count per inch.
  const double factor = p.EXIFResolutionUnit == 3 ? 2.54 : 1.0;
  const double xres = dir.Number(kXResolution, 0), yres = dir.Number(kYResolution, 0);
  p.SetEXIFXResolution(xres);
  p.SetEXIFYResolution(yres);
  // The fraction is cut off: 118.11 per centimetre gives 299.9994 and so 299. Zero, negative and
  // too large values give 0, which the lines below replace by the default.
  const auto dpi = [](double v) { return v > 0 && endo::FitsInteger<int>(v) ? int(v) : 0; };
  const int dpix = dpi(xres * factor), dpiy = dpi(yres * factor);
  p.SetDPIX(dpix != 0 ? dpix : IEDefaultDPIX);
  p.SetDPIY(dpiy != 0 ? dpiy : IEDefaultDPIY);
  // Assigned after the DPI setters, so these two fields end up with the file's own numbers and not
  // with whole or default DPI values.
  p.EXIFXResolution = xres;
  p.EXIFYResolution = yres;
  const auto position = [factor](double v) { return endo::FitsInteger<int>(v * factor) ? int(v * factor) : 0; };
  p.TIFFXPosition = position(dir.Number(kXPosition, 0));
  p.TIFFYPosition = position(dir.Number(kYPosition, 0));
  // One field holds both numbers: the page's own first, the total second.
  p.TIFFPageNumber = ToInt(dir.Number(kPageNumber, 0, 0));
  p.TIFFPageCount = ToInt(dir.Number(kPageNumber, 0, 1));
  p.FreePalette();
  if (!l.palette.empty()) {
    p.Palette = l.palette;
    p.PaletteCount = int(l.palette.size());
  }
  // Annotations and IPTC data that the page lacks are cleared, so that those of a page read
  // earlier do not stay.
  std::vector<uint8_t> notes;
  if (dir.Bytes(kImagingAnnotations, notes) && !notes.empty())
    p.ImagingAnnotations->LoadFromBuffer(notes.data(), int64_t(notes.size()));
  else
    p.ImagingAnnotations->Clear();
  std::vector<uint8_t> iptc;
  if (dir.Bytes(kIPTC, iptc) && !iptc.empty())
    p.IPTCList->LoadFromBuffer(iptc.data(), int64_t(iptc.size()));
  else
    p.IPTCList->Clear();
}

// The layout of the page from its directory; false (abort flag) when the
// directory contradicts itself.
bool ReadLayout(const Directory& dir, Layout& l, TFilterProgress& progress) {
  const auto whole = [](double v) { return int64_t(std::max(ToInt(v), 0)); };
  l.width = int(whole(dir.Number(kImageWidth, 0)));
  l.height = int(whole(dir.Number(kImageLength, 0)));
  // Bits beyond any sample size (3.5e9, say) count as 65535, which no
  // decoder takes.
  const auto bitsOf = [](double b) { return std::min(ToInt(b), 65535); };
  const std::vector<double> bits = dir.Numbers(kBitsPerSample);
  l.bits = bits.empty() ? 1 : bitsOf(bits[0]);
  // One depth is kept for all samples, so 8 8 8 passes and 5 6 5 is refused.
  for (double b : bits)
    if (bitsOf(b) != l.bits) {
      progress.Refuse("The samples of the TIFF page differ in bits.");
      return false;
    }
  l.samples = int(whole(dir.Number(kSamplesPerPixel, 1)));
  l.compression = ToInt(dir.Number(kCompression, 1));
  // An absent photometric field counts as RGB; for a one-bit page the rule further down then turns
  // that into white-is-zero.
  l.photometric = ToInt(dir.Number(kPhotometric, 2));
  // Every value other than 2 counts as samples stored together.
  l.planar = ToInt(dir.Number(kPlanarConfiguration, 1)) == 2 ? 2 : 1;
  l.predictor = ToInt(dir.Number(kPredictor, 1));
  l.fillOrder = ToInt(dir.Number(kFillOrder, 1)) == 2 ? 2 : 1;
  l.t4 = ToInt(dir.Number(kT4Options, 0));
  l.rowsPerStrip = whole(dir.Number(kRowsPerStrip, 0));
  l.tileWidth = whole(dir.Number(kTileWidth, 0));
  l.tileLength = whole(dir.Number(kTileLength, 0));
  l.extraSamples = ToInt(dir.Number(kExtraSamples, 0));
  std::string software;
  dir.Text(kSoftware, software);
  l.lookAtMolli = software.compare(0, 15, "Look@Molli v1.1") == 0;
  // A bilevel page that claims RGB is white-is-zero.
  if (l.samples == 1 && l.bits == 1 && l.photometric == kRGB && l.compression >= kNone && l.compression <= kGroup4)
    l.photometric = kWhiteIsZero;
  if (l.photometric == kPalette && l.bits <= 16) {
    const std::vector<double> map = dir.Numbers(kColorMap);
    // The map lists all reds, then all greens, then all blues. With 4 bits n is 16, so colour i
    // has its red at i, green at 16 + i and blue at 32 + i, each a 16-bit value of which the high
    // byte is kept.
    const size_t n = size_t(1) << l.bits;
    if (map.size() >= 3 * n) {
      l.palette.resize(std::min<size_t>(n, 256));
      for (size_t i = 0; i < l.palette.size(); ++i)
        l.palette[i] =
            TRGB{uint8_t(ToInt(map[2 * n + i]) >> 8), uint8_t(ToInt(map[n + i]) >> 8), uint8_t(ToInt(map[i]) >> 8)};
    }
  }
  return true;
}

}  // namespace

// Counts the pages and, given Params, reads the one at TIFFImageIndex. Without Params only
// ImageCount is set; with ParamsOnly or no bitmap it stops once the parameters are filled and the
// compression is accepted.
void IEReadTIFFStream(TIEBitmap* Bitmap, TStream& Stream, int& ImageCount, TIOParamsVals* Params,
                      TFilterProgress& Progress, bool ParamsOnly, std::unique_ptr<TIEMask>* AlphaMask,
                      bool StreamOffset, bool IgnoreAlpha, bool AllowNoSize) {
  ImageCount = 0;
  // Offsets in the file count from the header, so a TIFF that begins inside a larger stream is
  // read from the current position.
  Source source(Stream, StreamOffset ? Stream.Position() : 0);
  uint8_t header[8];
  if (!source.Read(0, header, 8) ||
      !((header[0] == 'I' && header[1] == 'I') || (header[0] == 'M' && header[1] == 'M'))) {
    Progress.Refuse("The data is not a TIFF file.");
    return;
  }
  const bool big = header[0] == 'M';
  Directory dir(source, big);
  Directory page(source, big);
  // -1 never equals the page counter, so without Params the walk only counts.
  const int wanted = Params != nullptr ? Params->TIFFImageIndex : -1;
  bool found = false;
  // The chain of directories, each visited once: a link back to any earlier
  // directory ends it.
  std::set<uint64_t> visited;
  // The chain runs into the end of the data (a cut file): a link past it,
  // or a directory that the end cuts.
  bool chainCut = false;
  for (uint64_t offset = dir.U32(header + 4); offset != 0;) {
    if (offset >= uint64_t(source.Length())) {
      chainCut = true;
      break;
    }
    if (!visited.insert(offset).second) break;
    uint8_t n[2];
    if (!source.Read(offset, n, 2)) {
      chainCut = true;
      break;
    }
    // The wanted directory goes into an object of its own, because the walk continues to count the
    // rest. The others are loaded only to learn whether the data ends inside them.
    if (ImageCount == wanted) {
      found = page.Load(offset);
    } else if (dir.Load(offset) && dir.Cut()) {
      chainCut = true;  // another page's directory runs into the end of the data
    }
    ++ImageCount;
    uint8_t next[4];
    // The link follows the 2-byte count and the 12-byte entries: a directory at 8 with 10 entries
    // has its link at 8 + 2 + 120 = 130. The page is counted before this, so it still counts when
    // its link is cut off.
    if (!source.Read(offset + 2 + uint64_t(dir.U16(n)) * 12, next, 4)) {
      chainCut = true;
      break;
    }
    offset = dir.U32(next);
  }
  if (Params == nullptr) return;
  Params->TIFFImageCount = ImageCount;
  const std::string chainCutReason =
      "The TIFF data ends before the directory of page " + std::to_string(ImageCount) + ": the file is cut short.";
  // An index beyond an intact chain is not refused: the caller gets the page count and nothing
  // else.
  if (!found) {
    if (chainCut) Progress.Refuse(chainCutReason);
    return;
  }
  // A directory that the end of the data cuts keeps its whole entries, and a
  // chain cut after the page leaves the page whole: the page is decoded and
  // the read refused afterwards.
  auto refuseCutDirectory = [&] {
    // Keeps the reason of an earlier refusal, which is closer to the cause.
    if (Progress.Aborted()) return;
    if (page.Cut())
      Progress.Refuse("The directory of TIFF page " + std::to_string(wanted) + " is cut short.");
    else if (chainCut)
      Progress.Refuse(chainCutReason);
  };
  Layout layout;
  layout.bigEndian = big;
  if (!ReadLayout(page, layout, Progress)) return;
  FillParams(page, layout, *Params);
  Params->TIFFImageCount = ImageCount;
  Params->HasEXIF = false;
  const double exifOffset = page.Number(kExifIFD, 0);
  if (exifOffset > 0) {
    Directory exif(source, big);
    // A link to a directory that cannot be read is passed over: the page is still read, and
    // HasEXIF stays false.
    if (exif.Load(endo::ClampToInteger<uint64_t>(exifOffset))) {
      ReadExifValues(exif, *Params, true);
      Params->HasEXIF = true;
    }
  }
  const bool sized = layout.width > 0 && layout.height > 0;
  // AllowNoSize only postpones the matter: the old-style JPEG branch can do without a size, while
  // other pages are refused after it.
  if (!sized && !AllowNoSize) {
    Progress.Refuse("The TIFF page has no width or length.");
    return;
  }
  const int c = layout.compression;
  if (c == kDeflate || c == kDeflateOld) {
    Progress.Refuse("Deflate-compressed TIFF pages are not supported.");
    return;
  }
  if (!(c == kNone || (c >= kModifiedHuffman && c <= kJPEG) || c == kPackBits)) {
    Progress.Refuse("Unknown TIFF compression " + std::to_string(c) + ".");
    return;
  }
  if (c == kLZW && Params->TIFFLZWDecompress == nullptr && IEGlobalTIFFLZWDecompress == nullptr) {
    Progress.Refuse("No LZW decoder is installed.");
    return;
  }
  if (ParamsOnly || Bitmap == nullptr) return;

  // An interchange-format JPEG without strips (EXIF thumbnails, which often
  // name no compression) is read as old-style JPEG too.
  const bool interchange = page.Find(kStripOffsets) == nullptr && page.Find(kTileOffsets) == nullptr &&
                           page.Number(kJPEGInterchangeFormat, 0) > 0;
  if (c == kOldJPEG || interchange) {
    const double at = page.Number(kJPEGInterchangeFormat, 0);
    if (page.Number(kJPEGProc, 1) >= 2 || at <= 0 || at >= double(source.Length())) {
      Progress.Refuse("This old-style JPEG TIFF page is not supported.");
      return;
    }
    const double length = page.Number(kJPEGInterchangeFormatLength, 0);
    // Without a usable length the JPEG runs to the end of the data; a stated length can only
    // shorten that.
    int64_t count = source.Length() - int64_t(at);
    if (length > 0 && length < double(count)) count = int64_t(length);
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    if (!source.Read(uint64_t(at), bytes.data(), count)) return;
    TMemoryStream jpeg;
    jpeg.WriteBuffer(bytes.data(), count);
    jpeg.SetPosition(0);
    TIOParamsVals jpegParams(nullptr);
    // The JPEG's own size decides here, and the function returns without a mask and without
    // applying the orientation.
    IEReadJPEGStream(jpeg, nullptr, *Bitmap, jpegParams, Progress, false, false);
    return;
  }
  if (!sized) {
    Progress.Refuse("The TIFF page has no width or length.");
    return;
  }

  TIEMask* mask = nullptr;
  const bool hasAlpha = (layout.samples == 4 && (layout.extraSamples == 2 || layout.photometric == kRGB)) ||
                        (layout.samples == 2 && layout.bits == 8);
  PageReader reader(source, page, layout, *Params, Progress);
  // JPEG blocks store no alpha, so no mask is prepared for them.
  if (hasAlpha && !IgnoreAlpha && AlphaMask != nullptr && c != kJPEG) {
    if (!IEPixelsWithinLimit(layout.width, layout.height, Progress)) return;
    if (*AlphaMask == nullptr) *AlphaMask = std::make_unique<TIEMask>();
    mask = AlphaMask->get();
    mask->Allocate(layout.width, layout.height, 8);
    // Opaque to begin with, so pixels whose strip or tile is missing do not turn transparent.
    mask->Fill(255);
  }
  reader.Decode(*Bitmap, mask);
  // Comes after Decode, so the pixels are in place before a cut directory is refused, and before
  // the test below, which then leaves the orientation unapplied.
  refuseCutDirectory();
  if (Progress.Aborted() || !Params->TIFFApplyOrientation) return;
  const int orientation = Params->TIFFOrientation;
  if (orientation < 2 || orientation > 8) return;
  // One function for both picture and mask, so the two cannot be turned differently.
  auto turn = [orientation](TIEBitmap& b) {
    switch (orientation) {
      case 2:
        IEFlipBitmap(b, 0);
        break;
      case 3:
        IEFlipBitmap(b, 1);
        IEFlipBitmap(b, 0);
        break;
      case 4:
        IEFlipBitmap(b, 1);
        break;
      case 5:
        IERotate(b, 90, 0, false);
        IEFlipBitmap(b, 0);
        break;
      case 6:
        IERotate(b, -90, 0, false);
        break;
      case 7:
        IERotate(b, -90, 0, false);
        IEFlipBitmap(b, 0);
        break;
      case 8:
        IERotate(b, 90, 0, false);
        break;
    }
  };
  turn(*Bitmap);
  if (mask == nullptr) return;
  // The alpha mask turns with the picture, as a grey picture of its own.
  TIEBitmap alpha;
  alpha.Allocate(mask->Width(), mask->Height(), ie8g);
  for (int y = 0; y < mask->Height(); ++y)
    std::memcpy(alpha.GetScanline(y), mask->GetScanline(y), size_t(mask->Width()));
  turn(alpha);
  // Allocated anew because a quarter turn exchanges the sides: a mask of 100 by 60 becomes 60 by
  // 100.
  mask->Allocate(alpha.Width(), alpha.Height(), 8);
  for (int y = 0; y < alpha.Height(); ++y)
    std::memcpy(mask->GetScanline(y), alpha.GetScanline(y), size_t(alpha.Width()));
}
