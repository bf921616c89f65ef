#include "image/core/exif_block.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

using V = TIEEXIFValues;

enum TiffType : uint16_t {
  tByte = 1,
  tAscii = 2,
  tShort = 3,
  tLong = 4,
  tRational = 5,
  tSByte = 6,
  tUndefined = 7,
  tSShort = 8,
  tSLong = 9,
  tSRational = 10,
  tFloat = 11,
  tDouble = 12
};

int TypeSize(uint16_t type) {
  switch (type) {
    case tByte:
    case tAscii:
    case tSByte:
    case tUndefined:
      return 1;
    case tShort:
    case tSShort:
      return 2;
    case tLong:
    case tSLong:
    case tFloat:
      return 4;
    case tRational:
    case tSRational:
    case tDouble:
      return 8;
    default:
      return 0;
  }
}

// How one tag maps onto the values. Exactly one accessor is set; count is the
// number of elements for numbers.
struct TagDef {
  uint16_t tag;
  bool inExifIfd;
  uint16_t writeType;
  int count;
  std::string* (*str)(V&);
  int* (*num)(V&);
  double* (*real)(V&);
};

constexpr uint16_t kExifIfdPointer = 34665;
constexpr uint16_t kUserComment = 37510;

#define EXIF_S(tag, exif, type, f)                                  \
  TagDef {                                                          \
    tag, exif, type, 0, [](V& v) { return &v.f; }, nullptr, nullptr \
  }
#define EXIF_I(tag, exif, type, n, f)                               \
  TagDef {                                                          \
    tag, exif, type, n, nullptr, [](V& v) { return &v.f; }, nullptr \
  }
#define EXIF_IA(tag, exif, type, n, f)                                 \
  TagDef {                                                             \
    tag, exif, type, n, nullptr, [](V& v) { return &v.f[0]; }, nullptr \
  }
#define EXIF_D(tag, exif, type, n, f)                               \
  TagDef {                                                          \
    tag, exif, type, n, nullptr, nullptr, [](V& v) { return &v.f; } \
  }
#define EXIF_DA(tag, exif, type, n, f)                                 \
  TagDef {                                                             \
    tag, exif, type, n, nullptr, nullptr, [](V& v) { return &v.f[0]; } \
  }

// In tag order within each directory (TIFF requires ascending tags).
const TagDef kTags[] = {
    EXIF_S(270, false, tAscii, EXIFImageDescription),
    EXIF_S(271, false, tAscii, EXIFMake),
    EXIF_S(272, false, tAscii, EXIFModel),
    EXIF_I(274, false, tShort, 1, EXIFOrientation),
    EXIF_D(282, false, tRational, 1, EXIFXResolution),
    EXIF_D(283, false, tRational, 1, EXIFYResolution),
    EXIF_I(296, false, tShort, 1, EXIFResolutionUnit),
    EXIF_S(305, false, tAscii, EXIFSoftware),
    EXIF_S(306, false, tAscii, EXIFDateTime),
    EXIF_DA(318, false, tRational, 2, EXIFWhitePoint),
    EXIF_DA(319, false, tRational, 6, EXIFPrimaryChromaticities),
    EXIF_DA(529, false, tRational, 3, EXIFYCbCrCoefficients),
    EXIF_I(531, false, tShort, 1, EXIFYCbCrPositioning),
    EXIF_DA(532, false, tRational, 6, EXIFReferenceBlackWhite),
    EXIF_S(33432, false, tAscii, EXIFCopyright),
    EXIF_D(33434, true, tRational, 1, EXIFExposureTime),
    EXIF_D(33437, true, tRational, 1, EXIFFNumber),
    EXIF_I(34850, true, tShort, 1, EXIFExposureProgram),
    EXIF_IA(34855, true, tShort, 2, EXIFISOSpeedRatings),
    EXIF_S(36864, true, tUndefined, EXIFExifVersion),
    EXIF_S(36867, true, tAscii, EXIFDateTimeOriginal),
    EXIF_S(36868, true, tAscii, EXIFDateTimeDigitized),
    EXIF_D(37122, true, tRational, 1, EXIFCompressedBitsPerPixel),
    EXIF_D(37377, true, tSRational, 1, EXIFShutterSpeedValue),
    EXIF_D(37378, true, tRational, 1, EXIFApertureValue),
    EXIF_D(37379, true, tSRational, 1, EXIFBrightnessValue),
    EXIF_D(37380, true, tSRational, 1, EXIFExposureBiasValue),
    EXIF_D(37381, true, tRational, 1, EXIFMaxApertureValue),
    EXIF_D(37382, true, tRational, 1, EXIFSubjectDistance),
    EXIF_I(37383, true, tShort, 1, EXIFMeteringMode),
    EXIF_I(37384, true, tShort, 1, EXIFLightSource),
    EXIF_I(37385, true, tShort, 1, EXIFFlash),
    EXIF_D(37386, true, tRational, 1, EXIFFocalLength),
    // 37510 (user comment) is handled on its own: code and text.
    EXIF_S(37520, true, tAscii, EXIFSubsecTime),
    EXIF_S(37521, true, tAscii, EXIFSubsecTimeOriginal),
    EXIF_S(37522, true, tAscii, EXIFSubsecTimeDigitized),
    EXIF_S(40960, true, tUndefined, EXIFFlashpixVersion),
    EXIF_I(40961, true, tShort, 1, EXIFColorSpace),
    EXIF_I(40962, true, tLong, 1, EXIFPixelXDimension),
    EXIF_I(40963, true, tLong, 1, EXIFPixelYDimension),
    EXIF_S(40964, true, tAscii, EXIFRelatedSoundFile),
    EXIF_D(41486, true, tRational, 1, EXIFFocalPlaneXResolution),
    EXIF_D(41487, true, tRational, 1, EXIFFocalPlaneYResolution),
    EXIF_I(41488, true, tShort, 1, EXIFFocalPlaneResolutionUnit),
    EXIF_D(41493, true, tRational, 1, EXIFExposureIndex),
    EXIF_I(41495, true, tShort, 1, EXIFSensingMethod),
    EXIF_I(41728, true, tUndefined, 1, EXIFFileSource),
    EXIF_I(41729, true, tUndefined, 1, EXIFSceneType),
};

#undef EXIF_S
#undef EXIF_I
#undef EXIF_IA
#undef EXIF_D
#undef EXIF_DA

const TagDef* FindTag(uint16_t tag) {
  for (const TagDef& d : kTags)
    if (d.tag == tag) return &d;
  return nullptr;
}

// ---- reading

class TiffReader {
 public:
  TiffReader(const uint8_t* p, uint64_t n) : p_(p), n_(n) {}
  bool Header(uint32_t& ifd0) {
    if (n_ < 8) return false;
    if (p_[0] == 'I' && p_[1] == 'I')
      little_ = true;
    else if (p_[0] == 'M' && p_[1] == 'M')
      little_ = false;
    else
      return false;
    if (U16(2) != 42) return false;
    ifd0 = U32(4);
    return true;
  }
  bool Has(uint64_t off, uint64_t size) const { return off <= n_ && size <= n_ - off; }
  uint16_t U16(uint64_t o) const {
    return little_ ? uint16_t(p_[o] | (p_[o + 1] << 8)) : uint16_t((p_[o] << 8) | p_[o + 1]);
  }
  uint32_t U32(uint64_t o) const {
    return little_ ? uint32_t(p_[o]) | (uint32_t(p_[o + 1]) << 8) | (uint32_t(p_[o + 2]) << 16) |
                         (uint32_t(p_[o + 3]) << 24)
                   : (uint32_t(p_[o]) << 24) | (uint32_t(p_[o + 1]) << 16) | (uint32_t(p_[o + 2]) << 8) |
                         uint32_t(p_[o + 3]);
  }
  const uint8_t* At(uint64_t o) const { return p_ + o; }

  struct Entry {
    uint16_t tag, type;
    uint32_t count;
    uint64_t dataOffset;  // where the value bytes are (inline or pointed to)
  };

  // Reads the entries of the IFD at off; false when the IFD lies outside.
  bool ReadIfd(uint32_t off, std::vector<Entry>& entries, uint32_t& next) const {
    entries.clear();
    next = 0;
    if (!Has(off, 2)) return false;
    const uint16_t count = U16(off);
    if (!Has(uint64_t(off) + 2, uint64_t(count) * 12 + 4)) return false;
    for (uint16_t i = 0; i < count; ++i) {
      const uint64_t e = uint64_t(off) + 2 + uint64_t(i) * 12;
      Entry en{U16(e), U16(e + 2), U32(e + 4), e + 8};
      const int ts = TypeSize(en.type);
      if (ts == 0) continue;
      const uint64_t bytes = uint64_t(ts) * en.count;
      if (bytes > 4) en.dataOffset = U32(e + 8);
      if (!Has(en.dataOffset, bytes)) continue;  // points outside the block
      entries.push_back(en);
    }
    next = U32(uint64_t(off) + 2 + uint64_t(count) * 12);
    return true;
  }

  double Number(const Entry& e, uint32_t i) const {
    const uint64_t o = e.dataOffset + uint64_t(i) * TypeSize(e.type);
    switch (e.type) {
      case tByte:
      case tUndefined:
        return p_[o];
      case tSByte:
        return int8_t(p_[o]);
      case tShort:
        return U16(o);
      case tSShort:
        return int16_t(U16(o));
      case tLong:
        return U32(o);
      case tSLong:
        return int32_t(U32(o));
      case tRational: {
        const uint32_t d = U32(o + 4);
        return d == 0 ? 0.0 : double(U32(o)) / d;
      }
      case tSRational: {
        const int32_t d = int32_t(U32(o + 4));
        return d == 0 ? 0.0 : double(int32_t(U32(o))) / d;
      }
      case tFloat: {
        uint32_t b = U32(o);
        float f;
        std::memcpy(&f, &b, 4);
        return f;
      }
      case tDouble: {
        uint64_t b = (uint64_t(U32(little_ ? o + 4 : o)) << 32) | U32(little_ ? o : o + 4);
        double d;
        std::memcpy(&d, &b, 8);
        return d;
      }
      default:
        return 0;
    }
  }

  std::string Text(const Entry& e) const {
    const auto* s = reinterpret_cast<const char*>(p_ + e.dataOffset);
    const size_t n = static_cast<size_t>(e.count) * TypeSize(e.type);
    return std::string(s, strnlen(s, n));
  }

 private:
  const uint8_t* p_;
  uint64_t n_;
  bool little_ = true;
};

int ToInt(double d) {
  if (!(d > -2147483648.0 && d < 2147483648.0)) return 0;
  return static_cast<int>(d);
}

// An offset or byte count stored as a number of any type: negative, beyond
// 32 bits or NaN points nowhere.
std::optional<uint32_t> ToOffset(double d) {
  if (!(d >= 0 && d < 4294967296.0)) return std::nullopt;
  return static_cast<uint32_t>(d);
}

void StoreEntry(const TiffReader& r, const TiffReader::Entry& e, V& v) {
  if (e.tag == kUserComment) {
    const auto* s = reinterpret_cast<const char*>(r.At(e.dataOffset));
    const size_t n = e.count;
    const size_t codeLen = std::min<size_t>(8, n);
    v.EXIFUserCommentCode.assign(s, strnlen(s, codeLen));
    if (n > 8) v.EXIFUserComment.assign(s + 8, strnlen(s + 8, n - 8));
    return;
  }
  const TagDef* d = FindTag(e.tag);
  if (d == nullptr) return;
  if (d->str) {
    *d->str(v) = r.Text(e);
  } else if (d->num) {
    int* out = d->num(v);
    for (int i = 0; i < d->count && uint32_t(i) < e.count; ++i) out[i] = ToInt(r.Number(e, i));
  } else if (d->real) {
    double* out = d->real(v);
    for (int i = 0; i < d->count && uint32_t(i) < e.count; ++i) out[i] = r.Number(e, i);
  }
}

// ---- writing

class TiffWriter {
 public:
  std::vector<uint8_t> out;
  void U16(uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  }
  void Put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
  }
};

struct PendingEntry {
  uint16_t tag, type;
  uint32_t count;
  std::vector<uint8_t> bytes;  // little-endian value bytes
};

void AppendLE(std::vector<uint8_t>& b, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A double as a fraction with a power-of-ten denominator that fits 32 bits.
void AppendRational(std::vector<uint8_t>& b, double value, bool isSigned) {
  if (!std::isfinite(value)) value = 0;
  const double limit = isSigned ? 2147483647.0 : 4294967295.0;
  uint32_t den = 1;
  while (den < 100000000u && std::fabs(value * den - std::round(value * den)) > 1e-9 &&
         std::fabs(value * den * 10) < limit)
    den *= 10;
  double num = std::round(value * den);
  num = std::clamp(num, isSigned ? -2147483648.0 : 0.0, limit);
  if (isSigned)
    AppendLE(b, uint32_t(int32_t(num)), 4);
  else
    AppendLE(b, uint32_t(num), 4);
  AppendLE(b, den, 4);
}

bool AnyNonZero(const double* p, int n) {
  return std::any_of(p, p + n, [](double d) { return d != 0; });
}
bool AnyNonZero(const int* p, int n) {
  return std::any_of(p, p + n, [](int d) { return d != 0; });
}

std::vector<PendingEntry> CollectEntries(const V& cv, bool exifIfd) {
  V& v = const_cast<V&>(cv);  // accessors only read here
  std::vector<PendingEntry> list;
  for (const TagDef& d : kTags) {
    if (d.inExifIfd != exifIfd) continue;
    PendingEntry e{d.tag, d.writeType, 0, {}};
    if (d.str) {
      const std::string& s = *d.str(v);
      if (s.empty()) continue;
      e.bytes.assign(s.begin(), s.end());
      if (d.writeType == tAscii) e.bytes.push_back(0);
      e.count = uint32_t(e.bytes.size());
    } else if (d.num) {
      const int* p = d.num(v);
      if (!AnyNonZero(p, d.count)) continue;
      for (int i = 0; i < d.count; ++i) AppendLE(e.bytes, uint32_t(p[i]), TypeSize(d.writeType));
      e.count = uint32_t(d.count);
    } else {
      const double* p = d.real(v);
      if (!AnyNonZero(p, d.count)) continue;
      for (int i = 0; i < d.count; ++i) AppendRational(e.bytes, p[i], d.writeType == tSRational);
      e.count = uint32_t(d.count);
    }
    list.push_back(std::move(e));
  }
  if (exifIfd && (!cv.EXIFUserComment.empty() || !cv.EXIFUserCommentCode.empty())) {
    PendingEntry e{kUserComment, tUndefined, 0, {}};
    std::string code = cv.EXIFUserCommentCode.substr(0, 8);
    code.resize(8, '\0');
    e.bytes.assign(code.begin(), code.end());
    e.bytes.insert(e.bytes.end(), cv.EXIFUserComment.begin(), cv.EXIFUserComment.end());
    e.count = uint32_t(e.bytes.size());
    list.push_back(std::move(e));
  }
  std::sort(list.begin(), list.end(), [](const PendingEntry& a, const PendingEntry& b) { return a.tag < b.tag; });
  return list;
}

// Writes one IFD at the end of w.out followed by its out-of-line values.
// Returns the offset (within the TIFF structure) of the next-IFD field.
size_t WriteIfd(TiffWriter& w, const std::vector<PendingEntry>& entries) {
  const size_t start = w.out.size();
  size_t dataAt = start + 2 + entries.size() * 12 + 4;
  w.U16(uint16_t(entries.size()));
  std::vector<uint8_t> extra;
  for (const PendingEntry& e : entries) {
    w.U16(e.tag);
    w.U16(e.type);
    w.U32(e.count);
    if (e.bytes.size() <= 4) {
      std::vector<uint8_t> b = e.bytes;
      b.resize(4, 0);
      w.out.insert(w.out.end(), b.begin(), b.end());
    } else {
      w.U32(uint32_t(dataAt + extra.size()));
      extra.insert(extra.end(), e.bytes.begin(), e.bytes.end());
      if (extra.size() % 2) extra.push_back(0);
    }
  }
  const size_t nextField = w.out.size();
  w.U32(0);
  w.out.insert(w.out.end(), extra.begin(), extra.end());
  return nextField;
}

}  // namespace

bool IEIsEXIFBlock(const void* data, int64_t length) {
  if (data == nullptr || length < 6) return false;
  return std::memcmp(data, "Exif", 5) == 0;  // "Exif" and its terminating zero
}

bool IEReadEXIFBlockData(const void* data, int64_t length, TIEEXIFReadResult& result) {
  if (!IEIsEXIFBlock(data, length)) return false;
  result = TIEEXIFReadResult();
  TiffReader r(static_cast<const uint8_t*>(data) + 6, uint64_t(length - 6));
  uint32_t ifd0 = 0;
  if (!r.Header(ifd0)) return true;  // an EXIF header with nothing readable after it
  std::vector<TiffReader::Entry> entries;
  uint32_t next = 0;
  uint32_t exifIfd = 0;
  if (r.ReadIfd(ifd0, entries, next)) {
    for (const auto& e : entries) {
      if (e.tag == kExifIfdPointer)
        exifIfd = ToOffset(r.Number(e, 0)).value_or(0);
      else
        StoreEntry(r, e, result.values);
    }
  }
  if (exifIfd != 0 && exifIfd != ifd0) {
    uint32_t dummy = 0;
    std::vector<TiffReader::Entry> exifEntries;
    if (r.ReadIfd(exifIfd, exifEntries, dummy))
      for (const auto& e : exifEntries) StoreEntry(r, e, result.values);
  }
  // IFD 1: the thumbnail, kept when it is a JPEG lying inside the block.
  uint32_t afterIfd1 = 0;
  std::vector<TiffReader::Entry> ifd1;
  if (next != 0 && next != ifd0 && next != exifIfd && r.ReadIfd(next, ifd1, afterIfd1)) {
    uint64_t offset = 0, size = 0;
    bool haveOffset = false, haveSize = false;
    for (const auto& e : ifd1) {
      const std::optional<uint32_t> value = ToOffset(r.Number(e, 0));
      if (e.tag == 513 && value) {
        offset = *value;
        haveOffset = true;
      }
      if (e.tag == 514 && value) {
        size = *value;
        haveSize = true;
      }
    }
    if (haveOffset && haveSize && size > 0 && r.Has(offset, size))
      result.thumbnailJpeg.assign(r.At(offset), r.At(offset) + size);
  }
  return true;
}

std::vector<uint8_t> IEBuildEXIFBlockData(const TIEEXIFValues& values) {
  TiffWriter w;
  w.out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  std::vector<PendingEntry> ifd0 = CollectEntries(values, false);
  const std::vector<PendingEntry> exif = CollectEntries(values, true);
  // The EXIF IFD pointer; its value is patched once the EXIF IFD is placed.
  PendingEntry pointer{kExifIfdPointer, tLong, 1, {0, 0, 0, 0}};
  ifd0.insert(std::upper_bound(ifd0.begin(), ifd0.end(), pointer,
                               [](const PendingEntry& a, const PendingEntry& b) { return a.tag < b.tag; }),
              pointer);
  size_t pointerField = 0;
  {
    const size_t start = w.out.size();
    WriteIfd(w, ifd0);
    for (size_t i = 0; i < ifd0.size(); ++i)
      if (ifd0[i].tag == kExifIfdPointer) pointerField = start + 2 + i * 12 + 8;
  }
  if (w.out.size() % 2) w.out.push_back(0);
  w.Put32(pointerField, uint32_t(w.out.size()));
  WriteIfd(w, exif);
  static constexpr uint8_t kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  std::vector<uint8_t> block(sizeof kHeader + w.out.size());
  std::copy(std::begin(kHeader), std::end(kHeader), block.begin());
  std::copy(w.out.begin(), w.out.end(), block.begin() + sizeof kHeader);
  return block;
}

double IEStrToFloat(const std::string& text, double defaultValue) {
  auto convert = [](const std::string& s, double& out) {
    if (s.empty()) return false;
    const char* begin = s.c_str();
    char* end = nullptr;
    errno = 0;
    out = std::strtod(begin, &end);  // honours the locale's decimal separator
    if (end == begin || errno == ERANGE) return false;
    while (*end == ' ') ++end;
    return *end == '\0';
  };
  double value = 0;
  std::string t = text;
  while (!t.empty() && t.front() == ' ') t.erase(t.begin());
  if (convert(t, value)) return value;
  const size_t comma = t.find(',');
  if (comma != std::string::npos)
    t[comma] = '.';
  else if (const size_t dot = t.find('.'); dot != std::string::npos)
    t[dot] = ',';
  if (convert(t, value)) return value;
  return defaultValue;
}
