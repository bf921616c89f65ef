#include "capture/video/video_formats.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "capture/video/cap_devices.h"
#include "capture/video/cap_settings.h"
#include "capture/video/device_controls.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "capture/video/video_log.h"
#include "platform/core/key_store.h"

namespace endo::capture {

namespace {

namespace pixfmt = endo::video::pixfmt;

constexpr char kRgb24Subtype[] = "{E436EB7D-524F-11CE-9F53-0020AF0BA770}";
constexpr char kRgb32Subtype[] = "{E436EB7E-524F-11CE-9F53-0020AF0BA770}";
constexpr char kFourCCSubtypeTail[] = "-0000-0010-8000-00AA00389B71}";
constexpr char kDefaultPad[] = "   ";
// Bounds of the walks over a pin's preferred types (no capabilities).
constexpr TStreamCaps kMediaTypeBounds{80, 60, 2048, 1536};
constexpr int kFallbackWidth = 320;
constexpr int kFallbackHeight = 240;
constexpr double kHundredNsPerSecondX100 = 1e9;  // 10^7 ticks per second, rates in hundredths
constexpr int kClosestWidthPercent = 20;

struct NamedFormat {
  const char* name;
  uint32_t pixelFormat;
};
// Compression names a legacy device may take, as the capture layer's pixel formats.
constexpr NamedFormat kCompressionFormats[] = {
    {"YUY2", pixfmt::YUYV},   {"UYVY", pixfmt::UYVY},   {"I420", pixfmt::YUV420},
    {"IYUV", pixfmt::YUV420}, {"RGB24", pixfmt::BGR24}, {"RGB32", pixfmt::BGRX32},
};

// Writes value as eight upper-case hex digits (what "%08X" prints).
void PutHex8(char* at, uint32_t value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (int i = 7; i >= 0; --i, value >>= 4) at[i] = kDigits[value & 0xF];
}

// The value of hex digits; false when one is not a hex digit (callers then
// fall back to the general number reading, which also takes signs and blanks).
bool PlainHex(QStringView digits, uint32_t& value) {
  value = 0;
  for (QChar c : digits) {
    const char16_t u = c.unicode();
    const int d = u >= '0' && u <= '9'   ? u - '0'
                  : u >= 'A' && u <= 'F' ? u - 'A' + 10
                  : u >= 'a' && u <= 'f' ? u - 'a' + 10
                                         : -1;
    if (d < 0) return false;
    value = value << 4 | static_cast<uint32_t>(d);
  }
  return true;
}

// Legacy devices: the 27 sizes and 17 compression names tried in turn.
constexpr std::pair<int, int> kVfwSizes[] = {
    {96, 72},     {192, 144},   {384, 288},  {768, 576}, {1536, 1152}, {80, 60},     {160, 120},
    {320, 240},   {640, 480},   {1280, 960}, {60, 45},   {120, 90},    {240, 180},   {480, 360},
    {960, 720},   {1920, 1440}, {64, 48},    {128, 96},  {256, 192},   {512, 384},   {1024, 768},
    {2048, 1536}, {100, 75},    {200, 150},  {400, 300}, {800, 600},   {1600, 1200},
};
constexpr const char* kVfwCompressions[] = {"RLE4",   "RLE8",   "RGB4",   "RGB8",  "BITF16", "BITF24",
                                            "BITF32", "UYVY",   "YUY2",   "YUV9",  "I420",   "IYUV",
                                            "YV12",   "RGB555", "RGB565", "RGB24", "RGB32"};

TStreamConfig* StreamConfigOf(TVG& engine) { return engine.Items ? engine.Items->StreamConfig.get() : nullptr; }

QString DeviceDisplayName(TVG& engine) {
  if (!DeviceListsReady() || engine.BoundVideoDevice < 0 || engine.BoundVideoDevice >= VideoDevices().GetCount()) {
    return QString();
  }
  return VideoDevices().Items[static_cast<size_t>(engine.BoundVideoDevice)].DisplayName;
}

const char* FormatName(int kind) {
  switch (kind) {
    case fkVideoInfo:
      return "VideoInfo";
    case fkVideoInfo2:
      return "VideoInfo2";
    default:
      return "MpegVideo";
  }
}

void AddSubtype(TVG& engine, const QString& subtype) {
  const bool logging = ProcessLogEnabled();
  if (logging) WriteProcessLog("seen: ");
  // The name's first letter is the hex pair at 7: only a "d" ("64", "44")
  // can start a DV name, so other subtypes are not decoded.
  const QStringView first = subtype.size() > 8 ? QStringView(subtype).mid(7, 2) : QStringView();
  if (first == u"64" || first == u"44") {
    const QString name = SubtypeDisplayName(subtype).toLower();
    if (name == "dvsd" || name == "dvhd" || name == "dvsl") engine.IsDV() = true;
  }
  if (!engine.SubtypeList.contains(subtype)) {
    engine.SubtypeList << subtype;
    if (logging) WriteProcessLog(">>> adding Subtype: \n" + subtype + "\n");
  }
}

// The walks of WalkSizes; add(key) records a size and tells whether it is new.
template <class AddKey, class TrySize>
void WalkSizesWith(unsigned width0, unsigned height0, const TStreamCaps& bounds, AddKey&& add, TrySize& trySize) {
  if (height0 > width0) height0 /= 2;
  // A size of 0 is never a frame size: it is not asked.
  auto once = [&](unsigned w, unsigned h) {
    if (w > 0 && h > 0 && add((static_cast<uint64_t>(w) << 32) | h)) trySize(w, h);
  };
  const auto minW = static_cast<unsigned>(std::max(bounds.MinWidth, 0));
  const auto minH = static_cast<unsigned>(std::max(bounds.MinHeight, 0));
  const auto maxW = static_cast<unsigned>(std::max(bounds.MaxWidth, 0));
  const auto maxH = static_cast<unsigned>(std::max(bounds.MaxHeight, 0));
  // Two halving walks, one while the width stays at its minimum or above
  // and one while the height does, meet the sizes of one sequence: made as
  // one walk while either holds. Halving ends at size 0 (a minimum of 0
  // would hold the walk there for ever).
  for (unsigned w = width0, h = height0; (w >= minW || h >= minH) && (w > 0 || h > 0); w /= 2, h /= 2) {
    once(w, h);
    if (w == 0 || h == 0) break;
  }
  // Doubling likewise, while the width or the height stays within its
  // maximum; it ends when the size stops changing (0) and before it overflows.
  constexpr unsigned kLimit = std::numeric_limits<unsigned>::max() / 2;
  for (unsigned w = width0, h = height0; w <= maxW || h <= maxH; w *= 2, h *= 2) {
    once(w, h);
    if (w == 0 || h == 0 || w > kLimit || h > kLimit) break;
  }
}

// The sizes of a subtype whose capabilities are each one size. Only these
// sizes pass the walks' range test, so a walk is followed through the ones
// on its rays alone: the sizes b >> k (halving) and b << k (doubling) of its
// base b. The sizes asked, and their order, are those of the full walk.
class DiscreteSizes {
 public:
  explicit DiscreteSizes(const std::vector<TStreamCaps>& ranges) {
    sizes_.reserve(ranges.size());
    widthBits_.reserve(ranges.size());
    std::vector<uint64_t> seen;  // sorted: the sizes taken so far
    seen.reserve(ranges.size());
    for (const TStreamCaps& r : ranges) {
      const auto w = static_cast<unsigned>(std::max(r.MinWidth, 0)),
                 h = static_cast<unsigned>(std::max(r.MinHeight, 0));
      if (w == 0 || h == 0) continue;
      const uint64_t key = static_cast<uint64_t>(w) << 32 | h;
      const auto at = std::lower_bound(seen.begin(), seen.end(), key);
      if (at != seen.end() && *at == key) continue;
      seen.insert(at, key);
      sizes_.emplace_back(w, h);
    }
    tried_.assign(sizes_.size(), 0);
    members_.reserve(2 * (FixedBaseSizes().size() + sizes_.size()));
    fixedRays_.reserve(FixedBaseSizes().size());
    ownRays_.resize(sizes_.size());
    for (auto [w, h] : sizes_) widthBits_.push_back(std::bit_width(w));
    // The rays of the fixed bases every walk starts from, from the table of
    // the sizes on them; those of the subtype's own sizes when their walk
    // comes.
    struct Found {
      int base, shift;
      uint32_t index;
    };
    std::vector<Found> found;
    found.reserve(2 * sizes_.size());
    for (uint32_t i = 0; i < sizes_.size(); ++i) {
      const auto on = FixedRaySizes().find((static_cast<uint64_t>(sizes_[i].first) << 32) | sizes_[i].second);
      if (on == FixedRaySizes().end()) continue;
      for (auto [base, shift] : on->second) found.push_back({base, shift, i});
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
      if (a.base != b.base) return a.base < b.base;
      return RayOrder(a.shift, b.shift);
    });
    fixedRays_.assign(FixedBaseSizes().size(), Span{});
    fixedDone_.assign(FixedBaseSizes().size(), 0);
    for (const Found& f : found) {
      Span& span = fixedRays_[static_cast<size_t>(f.base)];
      if (span.count == 0) {
        span.start = members_.size();
        fixedWithSizes_.push_back(f.base);
      }
      members_.push_back({f.index, f.shift});
      ++span.count;
    }
  }

  // Every size asked: no walk can ask anything more.
  bool AllTried() const { return triedCount_ == sizes_.size(); }
  // The fixed base sizes (indexes) whose walks can meet one of the sizes;
  // the others' walks ask nothing.
  const std::vector<int>& FixedBasesWithSizes() const { return fixedWithSizes_; }

  // Whether every capability of ranges is one size.
  static bool AllDiscrete(const std::vector<TStreamCaps>& ranges) {
    return std::all_of(ranges.begin(), ranges.end(), [](const TStreamCaps& r) {
      return std::max(r.MinWidth, 0) == std::max(r.MaxWidth, 0) && std::max(r.MinHeight, 0) == std::max(r.MaxHeight, 0);
    });
  }

  // WalkSizes from (w0, h0) within bounds, restricted to these sizes; a
  // size is asked once however many walks meet it. FixedBase: the index of
  // (w0, h0) among the fixed base sizes, or -1.
  template <class TrySize>
  void Walk(unsigned w0, unsigned h0, const TStreamCaps& bounds, TrySize& trySize, int fixedBase) {
    const auto minW = static_cast<unsigned>(std::max(bounds.MinWidth, 0));
    const auto minH = static_cast<unsigned>(std::max(bounds.MinHeight, 0));
    const auto maxW = static_cast<unsigned>(std::max(bounds.MaxWidth, 0));
    const auto maxH = static_cast<unsigned>(std::max(bounds.MaxHeight, 0));
    auto once = [&](const Member& m) {
      if (tried_[m.index]) return;
      tried_[m.index] = 1;
      ++triedCount_;
      trySize(sizes_[m.index].first, sizes_[m.index].second);
    };
    Span ray;
    if (fixedBase >= 0) {
      // A ray whose every size was asked has nothing more to give.
      if (fixedDone_[static_cast<size_t>(fixedBase)]) return;
      ray = fixedRays_[static_cast<size_t>(fixedBase)];
    } else {
      // Capabilities come in the order their sizes were gathered: the next
      // one is looked at first.
      auto own = hint_ < sizes_.size() && sizes_[hint_] == std::make_pair(w0, h0)
                     ? sizes_.begin() + static_cast<ptrdiff_t>(hint_)
                     : std::find(sizes_.begin(), sizes_.end(), std::make_pair(w0, h0));
      if (own != sizes_.end()) hint_ = static_cast<size_t>(own - sizes_.begin()) + 1;
      if (own != sizes_.end() && h0 <= w0 && w0 == minW && w0 == maxW && h0 == minH && h0 == maxH) {
        // A capability's walk from its own single size: every other size on
        // its rays is smaller or larger in both sides, outside its bounds.
        once({static_cast<uint32_t>(own - sizes_.begin()), 0});
        return;
      }
      ray = own != sizes_.end() ? OwnRay(static_cast<size_t>(own - sizes_.begin())) : AddRay(w0, h0 > w0 ? h0 / 2 : h0);
    }
    const Member* first = members_.data() + ray.start;
    const Member* last = first + ray.count;
    // The two halving walks reach the sizes down to where the width, or the
    // height, passes its minimum; the two doubling walks up to the maximum.
    for (const Member* m = first; m != last; ++m) {
      const auto [w, h] = sizes_[m->index];
      if (m->shift >= 0 && (w >= minW || h >= minH)) once(*m);
    }
    for (const Member* m = first; m != last; ++m) {
      const auto [w, h] = sizes_[m->index];
      if (m->shift <= 0 && (w <= maxW || h <= maxH)) once(*m);
    }
    if (fixedBase >= 0 && std::all_of(first, last, [&](const Member& m) { return tried_[m.index]; }))
      fixedDone_[static_cast<size_t>(fixedBase)] = 1;
  }

 private:
  // A size on a base's ray: Shift >= 0 halves that many times, < 0 doubles.
  struct Member {
    uint32_t index;  // into sizes_
    int shift;
  };
  struct Span {
    size_t start = 0, count = 0;
  };

  Span OwnRay(size_t i) {
    std::optional<Span>& ray = ownRays_[i];
    if (!ray)
      ray = AddRay(sizes_[i].first, sizes_[i].second > sizes_[i].first ? sizes_[i].second / 2 : sizes_[i].second);
    return *ray;
  }

  // Adds the sizes on the rays of (w0, h0): halving ones by shift, then
  // doubling ones by size.
  Span AddRay(unsigned w0, unsigned h0) {
    Span span{members_.size(), 0};
    if (w0 == 0 || h0 == 0) return span;
    const int bits0 = std::bit_width(w0);
    for (uint32_t i = 0; i < sizes_.size(); ++i) {
      const auto [w, h] = sizes_[i];
      const int k = bits0 - widthBits_[i];
      if (k >= 0 ? (w0 >> k) == w && (h0 >> k) == h : (uint64_t(w0) << -k) == w && (uint64_t(h0) << -k) == h)
        members_.push_back({i, k});
    }
    span.count = members_.size() - span.start;
    if (span.count > 1)
      std::sort(members_.begin() + static_cast<ptrdiff_t>(span.start), members_.end(),
                [](const Member& a, const Member& b) { return RayOrder(a.shift, b.shift); });
    return span;
  }

  // The order of a ray: halving shifts rising, then doubling ones.
  static bool RayOrder(int a, int b) {
    if ((a >= 0) != (b >= 0)) return a >= 0;
    return a >= 0 ? a < b : a > b;
  }

  // Every size on the rays of the fixed base sizes, with the bases (their
  // indexes) and shifts that reach it. Made once.
  static const std::unordered_map<uint64_t, std::vector<std::pair<int, int>>>& FixedRaySizes() {
    static const auto table = [] {
      std::unordered_map<uint64_t, std::vector<std::pair<int, int>>> t;
      const auto& bases = FixedBaseSizes();
      for (size_t b = 0; b < bases.size(); ++b) {
        const uint64_t w0 = bases[b].first, h0 = bases[b].second > w0 ? bases[b].second / 2 : bases[b].second;
        for (int k = 0; (w0 >> k) > 0 && (h0 >> k) > 0; ++k)
          t[((w0 >> k) << 32) | (h0 >> k)].push_back({static_cast<int>(b), k});
        for (int k = 1; (w0 << k) <= UINT32_MAX && (h0 << k) <= UINT32_MAX; ++k)
          t[((w0 << k) << 32) | (h0 << k)].push_back({static_cast<int>(b), -k});
      }
      return t;
    }();
    return table;
  }

  std::vector<std::pair<unsigned, unsigned>> sizes_;
  std::vector<uint8_t> tried_;  // per size: asked already (bytes: set and read often)
  size_t triedCount_ = 0;
  std::vector<Member> members_;
  std::vector<int> widthBits_;  // bit width of each size's width
  std::vector<Span> fixedRays_;
  std::vector<uint8_t> fixedDone_;  // per fixed base: every size on its rays asked
  size_t hint_ = 0;                 // where the next capability's own size is looked for first
  std::vector<std::optional<Span>> ownRays_;
  std::vector<int> fixedWithSizes_;  // fixed bases whose rays meet a size
};

// Sizes (width << 32 | height) a discovery met: few, kept sorted in one block.
class SizeKeys {
 public:
  bool Contains(uint64_t key) const { return std::binary_search(keys_.begin(), keys_.end(), key); }
  // False when the size was there already.
  bool Insert(uint64_t key) {
    const auto at = std::lower_bound(keys_.begin(), keys_.end(), key);
    if (at != keys_.end() && *at == key) return false;
    if (keys_.capacity() == 0) {  // a walked range meets a few dozen sizes: room for them at once
      keys_.reserve(64);
      keys_.push_back(key);
      return true;
    }
    keys_.insert(at, key);
    return true;
  }

 private:
  std::vector<uint64_t> keys_;
};

// What the discovery keeps of one subtype: the capability ranges, the sizes
// already asked (whether the device takes a size does not depend on the
// capability that led to it) and the walks made.
struct SubtypeWalks {
  explicit SubtypeWalks(const TVideoFormat& type) : subtype(type.Subtype), pixelFormat(PixelFormatOfFormat(type)) {}
  QString subtype;
  uint32_t pixelFormat;
  std::vector<TStreamCaps> ranges;
  SizeKeys tried;
  std::optional<DiscreteSizes> discrete;  // all capabilities one size each
  bool added = false;                     // to the subtype list
  // Capabilities that differ only in their frame interval walk the same
  // sizes again and ask nothing new: each walk is made once.
  std::vector<std::array<int, 6>> walked;
};

// The sizes of one media type, walked from every base size. ranges, when
// given, are the bounds of every capability of the subtype: a size outside
// all of them is one the device cannot take, and is not asked. discrete,
// when given, holds the sizes of a subtype whose capabilities are each one
// size (the walks then follow only those).
// listed holds the sizes the size list has (its texts are made only for new
// ones); pixelFormat is PixelFormatOfFormat(type).
void GenerateSizes(TVG& engine, TStreamConfig& config, const TVideoFormat& type, uint32_t pixelFormat,
                   const TStreamCaps& bounds, const TStreamCaps& caps, SizeKeys& tried, SizeKeys& listed,
                   const std::vector<TStreamCaps>* ranges = nullptr, DiscreteSizes* discrete = nullptr) {
  auto offered = [&](unsigned w, unsigned h) {
    if (ranges == nullptr) return true;
    return std::any_of(ranges->begin(), ranges->end(), [&](const TStreamCaps& r) {
      return w >= static_cast<unsigned>(std::max(r.MinWidth, 0)) &&
             w <= static_cast<unsigned>(std::max(r.MaxWidth, 0)) &&
             h >= static_cast<unsigned>(std::max(r.MinHeight, 0)) &&
             h <= static_cast<unsigned>(std::max(r.MaxHeight, 0));
    });
  };
  const bool carriesSize = KindCarriesSize(type.Kind);
  auto trySize = [&](unsigned w, unsigned h) {
    if (!carriesSize || (discrete == nullptr && !offered(w, h))) return;
    const uint64_t key = (static_cast<uint64_t>(w) << 32) | h;
    if (listed.Contains(key)) return;
    if (!config.QueryAccept(pixelFormat, static_cast<int>(w), static_cast<int>(h))) return;
    listed.Insert(key);
    const QString text = SizeText(w, h);
    if (engine.SizeList.isEmpty()) engine.SizeList << DefaultSizeText(text);
    // Appended: the discovery sorts the list once at its end (the default
    // entry, three blanks ahead, stays first).
    engine.SizeList << text;
    if (ProcessLogEnabled()) WriteProcessLog(QString(FormatName(type.Kind)) + ": adding size: " + text);
  };
  // A walk equal to one made before in this call asks nothing new.
  std::pair<unsigned, unsigned> own[3];
  int owned = 0;
  auto walk = [&](unsigned w, unsigned h, int fixedBase = -1) {
    if (discrete)
      discrete->Walk(w, h, bounds, trySize, fixedBase);
    else
      WalkSizesWith(
          w, h, bounds, [&](uint64_t key) { return tried.Insert(key); }, trySize);
  };
  for (auto [w, h] : {std::pair<int, int>{type.Width, type.Height}, std::pair<int, int>{caps.MinWidth, caps.MinHeight},
                      std::pair<int, int>{caps.MaxWidth, caps.MaxHeight}}) {
    const std::pair<unsigned, unsigned> base{static_cast<unsigned>(w), static_cast<unsigned>(h)};
    if (std::find(own, own + owned, base) != own + owned) continue;
    own[owned++] = base;
    walk(base.first, base.second);
  }
  if (discrete) {
    for (int fixedBase : discrete->FixedBasesWithSizes()) {
      const auto [w, h] = FixedBaseSizes()[static_cast<size_t>(fixedBase)];
      walk(w, h, fixedBase);
    }
  } else {
    for (auto [w, h] : FixedBaseSizes()) walk(w, h);
  }
}

}  // namespace

bool KindCarriesSize(int kind) {
  return kind == fkVideoInfo || kind == fkVideoInfo2 || kind == fkMpegVideo || kind == fkMpeg2Video;
}

QString SubtypeOfPixelFormat(uint32_t pixelFormat) {
  switch (pixelFormat) {
    case 0:
      return QString();
    case pixfmt::BGR24:
      return kRgb24Subtype;
    case pixfmt::BGRX32:
      return kRgb32Subtype;
    default: {
      // Four-character codes: YUYV and 4:2:0 under the names their subtypes carry.
      const uint32_t code = pixelFormat == pixfmt::YUYV     ? endo::video::FourCC('Y', 'U', 'Y', '2')
                            : pixelFormat == pixfmt::YUV420 ? endo::video::FourCC('I', '4', '2', '0')
                                                            : pixelFormat;
      char text[40] = "{";
      PutHex8(text + 1, code);
      std::memcpy(text + 9, kFourCCSubtypeTail, sizeof kFourCCSubtypeTail);
      return QString::fromLatin1(text, 9 + static_cast<qsizetype>(sizeof kFourCCSubtypeTail) - 1);
    }
  }
}

uint32_t PixelFormatOfFormat(const TVideoFormat& format) {
  if (!format.Subtype.isEmpty()) {
    if (format.Subtype.compare(QLatin1String(kRgb24Subtype), Qt::CaseInsensitive) == 0) return pixfmt::BGR24;
    if (format.Subtype.compare(QLatin1String(kRgb32Subtype), Qt::CaseInsensitive) == 0) return pixfmt::BGRX32;
    // The subtypes this system writes are upper case: compared as they are first.
    if (format.Subtype.size() != 38 ||
        (!format.Subtype.endsWith(QLatin1String(kFourCCSubtypeTail)) &&
         !format.Subtype.endsWith(QLatin1String(kFourCCSubtypeTail), Qt::CaseInsensitive))) {
      return 0;
    }
    uint32_t code = 0;
    if (!PlainHex(QStringView(format.Subtype).mid(1, 8), code)) {
      bool ok = false;
      code = QStringView(format.Subtype).mid(1, 8).toUInt(&ok, 16);
      if (!ok) return 0;
    }
    if (code == endo::video::FourCC('Y', 'U', 'Y', '2')) return pixfmt::YUYV;
    if (code == endo::video::FourCC('I', '4', '2', '0') || code == endo::video::FourCC('I', 'Y', 'U', 'V')) {
      return pixfmt::YUV420;
    }
    return code;
  }
  for (const NamedFormat& f : kCompressionFormats) {
    uint32_t compression = 0;
    int bits = 0;
    if (CompressionFromName(f.name, compression, bits) && compression == format.Compression &&
        bits == format.BitCount) {
      return f.pixelFormat;
    }
  }
  return 0;
}

uint32_t BitmapImageSize(int bitCount, int width, int height) {
  const int64_t row = ((static_cast<int64_t>(bitCount) * width + 31) / 32) * 4;
  const int64_t size = row * std::llabs(static_cast<int64_t>(height));
  return size < 0 || size > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(size);
}

void TStreamConfig::LoadCapabilities() {
  if (loaded_) return;
  loaded_ = true;
  // Devices repeat a pixel format over many sizes: its subtype text is made once.
  std::vector<std::pair<uint32_t, QString>> subtypes;
  const std::vector<endo::video::SizeCapability> caps = device_->Capabilities();
  endo::video::Fraction lastRate{0, 0};
  int64_t lastFrameTime = 0;
  types_.reserve(caps.size());
  ranges_.reserve(caps.size());
  for (const endo::video::SizeCapability& c : caps) {
    auto known =
        std::find_if(subtypes.begin(), subtypes.end(), [&](const auto& s) { return s.first == c.pixelFormat; });
    if (known == subtypes.end())
      known = subtypes.insert(subtypes.end(), {c.pixelFormat, SubtypeOfPixelFormat(c.pixelFormat)});
    TVideoFormat type;
    type.Subtype = known->second;
    // Every format of the capture layer is a plain video-info type.
    type.Kind = fkVideoInfo;
    type.Width = c.width;
    type.Height = c.height;
    // Sizes mostly share their rate: its frame time is worked out once.
    if (c.rate.numerator != lastRate.numerator || c.rate.denominator != lastRate.denominator) {
      lastRate = c.rate;
      lastFrameTime = c.rate.numerator > 0 ? FrameTimeOfRate(static_cast<int>(std::lround(c.rate.Value() * 100))) : 0;
    }
    type.AvgTimePerFrame = lastFrameTime;
    types_.push_back(std::move(type));
    ranges_.push_back({c.minWidth, c.minHeight, c.maxWidth, c.maxHeight});
  }
}

bool TStreamConfig::GetNumberOfCapabilities(int& count) {
  LoadCapabilities();
  count = static_cast<int>(types_.size());
  return !types_.empty();
}

bool TStreamConfig::GetStreamCaps(int index, TVideoFormat& type, TStreamCaps& caps) {
  LoadCapabilities();
  if (index < 0 || index >= static_cast<int>(types_.size())) return false;
  type = types_[static_cast<size_t>(index)];
  caps = ranges_[static_cast<size_t>(index)];
  return true;
}

bool TStreamConfig::StreamCapsAt(int index, const TVideoFormat*& type, const TStreamCaps*& caps) {
  LoadCapabilities();
  if (index < 0 || index >= static_cast<int>(types_.size())) return false;
  type = &types_[static_cast<size_t>(index)];
  caps = &ranges_[static_cast<size_t>(index)];
  return true;
}

bool TStreamConfig::GetFormat(TVideoFormat& type) {
  const endo::video::StreamFormat f = device_->GetFormat();
  if (f.width <= 0 || f.height <= 0) return false;
  type = TVideoFormat{};
  type.Subtype = SubtypeOfPixelFormat(f.pixelFormat);
  type.Kind = fkVideoInfo;
  type.Width = f.width;
  type.Height = f.height;
  type.AvgTimePerFrame =
      f.rate.numerator > 0 ? std::llround(1e7 * f.rate.denominator / static_cast<double>(f.rate.numerator)) : 0;
  type.ImageSize = f.imageSize;
  type.BitRate =
      static_cast<int64_t>(f.imageSize) * 8 * (f.rate.denominator ? f.rate.numerator / f.rate.denominator : 0);
  return true;
}

bool TStreamConfig::SetFormat(const TVideoFormat& type) {
  const uint32_t pixelFormat = PixelFormatOfFormat(type);
  if (pixelFormat == 0 || type.Width <= 0 || type.Height <= 0) return false;
  endo::video::StreamFormat request;
  request.pixelFormat = pixelFormat;
  request.width = type.Width;
  request.height = std::abs(type.Height);
  if (type.AvgTimePerFrame > 0) {
    // Frame time in 100 ns: the rate is 10^7 / time frames per second.
    request.rate = {10000000, static_cast<int>(std::min<int64_t>(type.AvgTimePerFrame, 1000000000))};
  }
  try {
    const endo::video::StreamFormat took = device_->SetFormat(request);
    return took.pixelFormat == request.pixelFormat && took.width == request.width && took.height == request.height;
  } catch (const endo::video::VideoError& e) {
    WriteProcessLog(QString("format refused: ") + e.what());
    return false;
  }
}

bool TStreamConfig::QueryAccept(const TVideoFormat& type) {
  return QueryAccept(PixelFormatOfFormat(type), type.Width, std::abs(type.Height));
}

bool TStreamConfig::QueryAccept(uint32_t pixelFormat, int width, int height) {
  ++queryAcceptCalls_;
  return pixelFormat != 0 && device_->TryFormat(pixelFormat, width, height);
}

QString SizeText(unsigned width, unsigned height) {
  // Made by hand: the discovery makes one for every size a device takes.
  char text[24];  // two blanks, ten digits, "x", ten digits
  char* at = text;
  for (int pad = width < 100 ? 2 : (width < 1000 ? 1 : 0); pad > 0; --pad) *at++ = ' ';
  at = std::to_chars(at, text + 12, width).ptr;
  *at++ = 'x';
  at = std::to_chars(at, text + sizeof text, height).ptr;
  // Blanks, digits and "x": each byte is its own UTF-16 unit.
  QString result(at - text, Qt::Uninitialized);
  QChar* out = result.data();
  for (const char* c = text; c != at; ++c) *out++ = QLatin1Char(*c);
  return result;
}

QString DefaultSizeText(const QString& sizeText) {
  const QStringView size = QStringView(sizeText).trimmed();
  QString text;
  text.reserve(3 + size.size());
  return text.append(QLatin1String(kDefaultPad)).append(size);
}

bool AddSorted(QStringList& list, const QString& entry) {
  auto at = std::lower_bound(list.begin(), list.end(), entry);
  if (at != list.end() && *at == entry) return false;
  list.insert(at, entry);
  return true;
}

QStringList DVSizeList() { return {"    half", "   dc", "  quarter", " half", "full"}; }

bool ParseSizeEntry(const QString& entry, int& width, int& height) {
  const qsizetype x = entry.indexOf('x');
  if (x < 0) {
    width = 0;
    height = 0;
    return false;
  }
  bool ok = false;
  width = entry.left(x).trimmed().toInt(&ok);
  if (!ok) width = 0;
  height = entry.mid(x + 1).trimmed().toInt(&ok);
  if (!ok) height = 0;
  return width > 0 && height > 0;
}

bool DVSizeOfIndex(bool pal, int index, int& width, int& height) {
  switch (index) {
    case 0:
    case 3:
      width = 360;
      height = pal ? 288 : 240;
      return true;
    case 1:
      width = 88;
      height = pal ? 72 : 60;
      return true;
    case 2:
      width = 180;
      height = pal ? 144 : 120;
      return true;
    case 4:
      width = 720;
      height = pal ? 576 : 480;
      return true;
    default:
      return false;
  }
}

int DVResolutionOfEntry(const QString& entry) {
  const QString e = entry.trimmed();
  if (e == "full") return 1000;
  if (e == "quarter") return 1002;
  if (e == "dc") return 1003;
  return 1001;
}

int FindNearestSizeIn(const QStringList& sizes, int width, int height, int fallback) {
  if (sizes.size() < 2) return fallback;
  int best = fallback;
  int64_t bestDistance = std::numeric_limits<int64_t>::max();
  for (int i = 1; i < sizes.size(); ++i) {
    int w = 0;
    int h = 0;
    if (!ParseSizeEntry(sizes[i], w, h)) continue;
    const int64_t dw = static_cast<int64_t>(w) - width;
    const int64_t dh = static_cast<int64_t>(h) - height;
    const int64_t distance = dw * dw + dh * dh;
    if (distance < bestDistance) {  // a tie keeps the first entry
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

int FindClosestSizeIn(const QStringList& sizes, int width, int height, int fallback) {
  if (sizes.size() < 2) return fallback;
  if (width <= 0 || height <= 0) return FindNearestSizeIn(sizes, width, height, fallback);
  const int64_t margin = std::llround(width * static_cast<double>(kClosestWidthPercent) / 100.0);
  const double aspect = static_cast<double>(width) / height;
  std::vector<std::pair<int, double>> kept;  // index, aspect difference
  for (int i = 1; i < sizes.size(); ++i) {
    int w = 0;
    int h = 0;
    if (!ParseSizeEntry(sizes[i], w, h)) continue;
    if (w < width - margin || w > width + margin) continue;
    kept.push_back({i, std::abs(static_cast<double>(w) / h - aspect)});
  }
  if (kept.size() < 2) return FindNearestSizeIn(sizes, width, height, fallback);
  auto best = kept.front();
  for (const auto& k : kept) {
    if (k.second < best.second) best = k;
  }
  return best.first;
}

int64_t FrameTimeOfRate(int hundredths) {
  if (hundredths <= 0) return 0;
  return std::llround(kHundredNsPerSecondX100 / hundredths);
}

bool RateOfFrameTime(int64_t frameTime, int& hundredths) {
  if (frameTime <= 0) return false;
  const double rate = std::round(kHundredNsPerSecondX100 / static_cast<double>(frameTime));
  if (rate > std::numeric_limits<int>::max()) return false;
  hundredths = static_cast<int>(rate);
  return true;
}

void WalkSizes(unsigned width0, unsigned height0, const TStreamCaps& bounds, TSizeSet& tried,
               const std::function<void(unsigned, unsigned)>& trySize) {
  WalkSizesWith(
      width0, height0, bounds, [&](uint64_t key) { return tried.insert(key).second; }, trySize);
}

const std::vector<std::pair<unsigned, unsigned>>& FixedBaseSizes() {
  static const std::vector<std::pair<unsigned, unsigned>> kSizes = {
      {128, 96},    {160, 120},   {176, 144},   {240, 176},   {320, 240},   {352, 288},   {360, 120},   {360, 144},
      {360, 240},   {360, 288},   {640, 480},   {800, 600},   {1024, 768},  {1152, 864},  {1280, 1024}, {1600, 1200},
      {1792, 1344}, {1800, 1440}, {1856, 1392}, {1920, 1080}, {1920, 1200}, {1920, 1440}, {2048, 1536}};
  return kSizes;
}

void ReorderSubtypes(QStringList& subtypes) {
  static const char* const kFront[] = {"RGB32", "RGB24", "YUY2", "RGB555", "UYVY", "I420"};
  QStringList names;  // moved along with the subtypes
  for (const QString& subtype : subtypes) names << SubtypeDisplayName(subtype);
  for (const char* name : kFront) {
    const qsizetype i = names.indexOf(QLatin1String(name));
    if (i < 0) continue;
    subtypes.move(i, 0);
    names.move(i, 0);
  }
  if (!subtypes.isEmpty()) subtypes.insert(0, subtypes.front());
}

void ReplaceDefaultSize(QStringList& sizes) {
  if (sizes.size() <= 1) return;
  for (std::u16string_view wanted : {std::u16string_view(u"320x240"), std::u16string_view(u"352x288")}) {
    for (qsizetype i = 1; i < sizes.size(); ++i) {
      const QString& entry = std::as_const(sizes)[i];
      if (std::u16string_view(reinterpret_cast<const char16_t*>(entry.constData()), static_cast<size_t>(entry.size()))
              .find(wanted) == std::u16string_view::npos) {
        continue;
      }
      if (i > 1) sizes[0] = DefaultSizeText(sizes[i]);
      return;
    }
  }
}

void DecodeBcdTimeCode(uint32_t bcd, int& hours, int& minutes, int& seconds, int& frames) {
  if ((bcd & 0xFF) == 0xFF || ((bcd >> 8) & 0xFF) == 0xFF) {
    hours = minutes = seconds = frames = -1;
    return;
  }
  auto two = [&](int shift) {
    return static_cast<int>((bcd >> (shift + 4)) & 0xF) * 10 + static_cast<int>((bcd >> shift) & 0xF);
  };
  hours = two(24);
  minutes = two(16);
  seconds = two(8);
  frames = two(0);
}

bool DVStandardOfSignal(int signal, int64_t& frameTime, bool& pal) {
  constexpr int64_t kNtscFrameTime = 333667;
  constexpr int64_t kPalFrameTime = 400000;
  switch (signal) {
    case 5038:  // 525 lines, 60 fields
    case 5039:
      frameTime = kNtscFrameTime;
      pal = false;
      return true;
    case 5040:  // 625 lines, 50 fields
    case 5041:
      frameTime = kPalFrameTime;
      pal = true;
      return true;
    default:
      frameTime = kNtscFrameTime;
      return false;
  }
}

void DiscoverWdmFormats(TVG& engine) {
  TStreamConfig* config = StreamConfigOf(engine);
  if (config == nullptr) return;
  engine.SizeList.clear();
  engine.SubtypeList.clear();
  if (engine.Items->CapturePin == nullptr) {
    WriteProcessLog("ERROR: NO OUPTUT PIN FOUND IN FORMAT DISCOVERING");
  } else {
    WriteProcessLog("searching number of capabilities");
    int count = 0;
    const bool haveCaps = config->GetNumberOfCapabilities(count);
    if (!haveCaps) {
      WriteProcessLog(count == 0 ? "number of capabilities = 0"
                                 : "searching number of capabilities: no AMVideoStreamConfig");
    } else {
      WriteProcessLog("number of capabilities ok");
      engine.SizeList.reserve(count + 1);
      if (ProcessLogEnabled()) WriteProcessLog("CapAvail: looping capabilities " + QString::number(count));
      std::vector<const TVideoFormat*> types(static_cast<size_t>(count));
      std::vector<const TStreamCaps*> capsOf(static_cast<size_t>(count));
      std::vector<int> subtypeOf(static_cast<size_t>(count), -1);
      std::vector<SubtypeWalks> subtypes;
      subtypes.reserve(static_cast<size_t>(count));
      SizeKeys listed;
      for (int i = 0; i < count; ++i) {
        const auto at = static_cast<size_t>(i);
        if (!config->StreamCapsAt(i, types[at], capsOf[at])) continue;
        auto known = std::find_if(subtypes.begin(), subtypes.end(), [&](const SubtypeWalks& s) {
          // Capabilities of one format share their subtype text.
          return s.subtype.constData() == types[at]->Subtype.constData() || s.subtype == types[at]->Subtype;
        });
        if (known == subtypes.end()) {
          known = subtypes.insert(subtypes.end(), SubtypeWalks(*types[at]));
          known->ranges.reserve(static_cast<size_t>(count - i));
        }
        known->ranges.push_back(*capsOf[at]);
        subtypeOf[at] = static_cast<int>(known - subtypes.begin());
      }
      for (SubtypeWalks& s : subtypes) {
        s.walked.reserve(s.ranges.size());
        if (DiscreteSizes::AllDiscrete(s.ranges)) s.discrete.emplace(s.ranges);
      }
      for (size_t i = 0; i < types.size(); ++i) {
        if (subtypeOf[i] < 0) continue;
        const TVideoFormat& type = *types[i];
        const TStreamCaps& caps = *capsOf[i];
        SubtypeWalks& s = subtypes[static_cast<size_t>(subtypeOf[i])];
        // The subtype is looked at once; the log still sees every capability.
        if (!s.added) {
          s.added = true;
          AddSubtype(engine, type.Subtype);
        } else if (ProcessLogEnabled()) {
          WriteProcessLog("seen: ");
        }
        const std::array<int, 6> walk{type.Width,     type.Height,   caps.MinWidth,
                                      caps.MinHeight, caps.MaxWidth, caps.MaxHeight};
        // A subtype whose every size was asked has nothing more to walk.
        if (s.discrete && s.discrete->AllTried()) continue;
        const bool walkedBefore = std::any_of(s.walked.begin(), s.walked.end(), [&](const std::array<int, 6>& w) {
          return w[0] == walk[0] && w[1] == walk[1] && w == walk;
        });
        if (type.Width > 0 && type.Height > 0 && !walkedBefore) {
          s.walked.push_back(walk);
          const TStreamCaps bounds = caps;
          GenerateSizes(engine, *config, type, s.pixelFormat, bounds, caps, s.tried, listed, &s.ranges,
                        s.discrete ? &*s.discrete : nullptr);
        }
      }
    }
    if (!haveCaps) {
      WriteProcessLog("No CapAvail: enumerating media types");
      // The pin's preferred type is the device's current format.
      TVideoFormat type;
      if (config->GetFormat(type)) {
        AddSubtype(engine, type.Subtype);
        SizeKeys tried, listed;
        GenerateSizes(engine, *config, type, PixelFormatOfFormat(type), kMediaTypeBounds, TStreamCaps{}, tried, listed);
      }
    }
    // In the order of QString's own comparison (UTF-16 units), compared inline.
    std::sort(engine.SizeList.begin(), engine.SizeList.end(), [](const QString& a, const QString& b) {
      return std::u16string_view(reinterpret_cast<const char16_t*>(a.constData()), static_cast<size_t>(a.size())) <
             std::u16string_view(reinterpret_cast<const char16_t*>(b.constData()), static_cast<size_t>(b.size()));
    });
    ReorderSubtypes(engine.SubtypeList);
    if (engine.IsDV()) {
      engine.SizeList = DVSizeList();
    } else {
      ReplaceDefaultSize(engine.SizeList);
    }
  }
  if (ProcessLogEnabled()) WriteProcessLog("-", "END Discovering formats for " + DeviceDisplayName(engine));
}

void DiscoverVfwFormats(TVG& engine) {
  if (ProcessLogEnabled()) WriteProcessLog("-", "BEGIN Discovering vfw formats for " + DeviceDisplayName(engine));
  engine.SizeList.clear();
  engine.SubtypeList.clear();
  TStreamConfig* config = StreamConfigOf(engine);
  TVideoFormat type;
  if (config == nullptr || !ReportError(engine, config->GetFormat(type), kError, 28, "get Video format")) {
    WriteProcessLog("ERROR: NO OUPTUT PIN FOUND IN FORMAT DISCOVERING");
  } else {
    const TVideoFormat current = type;
    // A legacy device tells its sizes only by taking them.
    type.Subtype.clear();
    uint32_t compression = 0;
    int bits = 0;
    const QString currentName = SubtypeDisplayName(current.Subtype);
    if (!CompressionFromName(currentName, compression, bits)) CompressionFromName("YUY2", compression, bits);
    type.Compression = compression;
    type.BitCount = bits;
    for (auto [w, h] : kVfwSizes) {
      type.Width = w;
      type.Height = h;
      type.ImageSize = BitmapImageSize(type.BitCount, w, h);
      if (config->SetFormat(type)) engine.SizeList << SizeText(static_cast<unsigned>(w), static_cast<unsigned>(h));
    }
    type.Width = current.Width;
    type.Height = current.Height;
    for (const char* name : kVfwCompressions) {
      if (!CompressionFromName(name, compression, bits)) continue;
      type.Compression = compression;
      type.BitCount = bits;
      type.ImageSize = BitmapImageSize(bits, type.Width, type.Height);
      if (config->SetFormat(type)) engine.SubtypeList << name;
    }
    if (!engine.SubtypeList.isEmpty()) engine.SubtypeList.insert(0, engine.SubtypeList.front());
    const QString key = VideoDeviceKey(engine);
    if (!key.isEmpty()) {
      try {
        TRegistryBatch batch;
        TRegistry reg;
        if (reg.OpenKey(key, true)) {
          for (qsizetype i = 0; i < engine.SizeList.size(); ++i) {
            reg.WriteString(QString::asprintf("FMT%.3u", static_cast<unsigned>(i)), engine.SizeList[i]);
          }
          for (qsizetype i = 0; i < engine.SubtypeList.size(); ++i) {
            reg.WriteString(QString::asprintf("SBT%.3u", static_cast<unsigned>(i)), engine.SubtypeList[i]);
          }
          batch.Commit();
        }
      } catch (const ERegistryException& e) {
        WriteProcessLog("format cache not written: " + QString::fromStdString(e.what()));
      }
    }
  }
  if (ProcessLogEnabled()) WriteProcessLog("-", "END Discovering formats for " + DeviceDisplayName(engine));
}

bool LoadFormatCache(TVG& engine) {
  engine.SizeList.clear();
  engine.SubtypeList.clear();
  const QString key = VideoDeviceKey(engine);
  if (!key.isEmpty()) {
    try {
      TRegistry reg;
      if (reg.OpenKey(key, true)) {
        auto read = [&](const char* pattern, QStringList& list) {
          for (unsigned i = 0;; ++i) {
            const QString name = QString::asprintf(pattern, i);
            if (reg.GetDataType(name) != rdString) break;
            const QString value = reg.ReadString(name);
            if (!value.isEmpty()) list << value;
          }
        };
        read("FMT%.3u", engine.SizeList);
        read("SBT%.3u", engine.SubtypeList);
      }
    } catch (const ERegistryException& e) {
      WriteProcessLog("format cache not read: " + QString::fromStdString(e.what()));
    }
  }
  // A size entry that does not read as a size (DV names aside) marks the
  // cache as damaged: the device is discovered again.
  bool sizesRead = true;
  for (const QString& entry : engine.SizeList) {
    int w = 0;
    int h = 0;
    if (!ParseSizeEntry(entry, w, h) && !DVSizeList().contains(entry)) sizesRead = false;
  }
  const bool ok = sizesRead && !engine.SizeList.isEmpty() && !engine.SubtypeList.isEmpty();
  if (!ok) {
    WriteProcessLog("ERROR when loading from registry: Formats or Subtypes empty");
    engine.SizeList.clear();
    engine.SubtypeList.clear();
  }
  return ok;
}

bool GetSizeOfEntry(TVG& engine, int index, int& width, int& height) {
  width = -1;
  height = -1;
  if (engine.SizeList.isEmpty()) {
    width = kFallbackWidth;
    height = kFallbackHeight;
    return false;
  }
  if (index == -1) {
    if (engine.VideoSize() < 0 || engine.VideoSize() >= engine.SizeList.size()) engine.VideoSize() = 0;
    index = engine.VideoSize();
    if (engine.NearestWidth > 0 && engine.NearestHeight > 0) {
      index = FindClosestSize(engine, engine.NearestWidth, engine.NearestHeight);
    }
    engine.EffectiveSizeIndex = index;
  }
  if (engine.IsDV()) return DVSizeOfIndex(engine.Flag("_IsDVPal"), index, width, height);
  if (index < 0 || index >= engine.SizeList.size()) return false;
  return ParseSizeEntry(engine.SizeList[index], width, height);
}

int FindNearestSize(TVG& engine, int width, int height) {
  return FindNearestSizeIn(engine.SizeList, width, height, engine.VideoSize());
}

int FindClosestSize(TVG& engine, int width, int height) {
  return FindClosestSizeIn(engine.SizeList, width, height, engine.VideoSize());
}

namespace {

void SetFrameTimeInFormat(TVG& engine, TVideoFormat& type) {
  if (engine.FrameRate() < 0) engine.FrameRate() = 2500;
  if (engine.FrameRate() == 0 || !KindCarriesSize(type.Kind)) return;
  type.AvgTimePerFrame = FrameTimeOfRate(engine.FrameRate());
}

}  // namespace

bool ApplyVideoFormat(TVG& engine) {
  TStreamConfig* config = StreamConfigOf(engine);
  const bool vfw = engine.Flag("_IsVfw");
  if (engine.SizeList.isEmpty() || config == nullptr) return false;
  if (vfw && engine.VideoSize() == 0 && !(engine.NearestWidth > 0 && engine.NearestHeight > 0)) return false;
  if (engine.VideoSize() < 0 || engine.VideoSize() >= engine.SizeList.size()) {
    engine.VideoSize() = 0;
    ReportError(engine, false, kError, 35, "VideoSize index out of range, default size used");
    return false;
  }
  bool ok = false;
  int width = 0;
  int height = 0;
  TVideoFormat type;
  if (GetSizeOfEntry(engine, -1, width, height) &&
      ReportError(engine, config->GetFormat(type), kError, 28, "get Video format") && type.Kind != fkOther) {
    if (engine.VideoSubtype() >= 0 && engine.VideoSubtype() < engine.SubtypeList.size()) {
      const QString entry = engine.SubtypeList[engine.VideoSubtype()];
      if (vfw) {
        uint32_t compression = 0;
        int bits = 0;
        if (CompressionFromName(entry, compression, bits)) {
          type.Subtype.clear();
          type.Compression = compression;
          type.BitCount = bits;
        }
      } else {
        type.Subtype = entry;
      }
    } else {
      engine.VideoSubtype() = 0;
    }
    SetFrameTimeInFormat(engine, type);
    if (KindCarriesSize(type.Kind)) {
      type.Width = width;
      type.Height = height;
      type.ImageSize = BitmapImageSize(type.BitCount, width, height);
    }
    ok = config->SetFormat(type);
  }
  if (!ok) ReportError(engine, false, kError, 47, "set video format");
  return ok;
}

bool ApplyFrameRate(TVG& engine) {
  TStreamConfig* config = StreamConfigOf(engine);
  TVideoFormat type;
  if (config == nullptr || !config->GetFormat(type)) return false;
  SetFrameTimeInFormat(engine, type);
  return config->SetFormat(type);
}

void SyncSettingsFromFormat(TVG& engine) {
  TStreamConfig* config = StreamConfigOf(engine);
  TVideoFormat type;
  if (config == nullptr || !config->GetFormat(type) || type.Subtype.isEmpty() || !KindCarriesSize(type.Kind)) return;
  if (const qsizetype at = engine.SubtypeList.indexOf(type.Subtype); at >= 0)
    engine.VideoSubtype() = static_cast<int>(at);
  for (qsizetype i = 0; i < engine.SizeList.size(); ++i) {
    int w = 0;
    int h = 0;
    if (ParseSizeEntry(engine.SizeList[i], w, h) && w == type.Width && h == type.Height) {
      engine.VideoSize() = static_cast<int>(i);
      break;
    }
  }
}

bool ApplyDVFormat(TVG& engine) {
  TStreamConfig* config = StreamConfigOf(engine);
  TVideoFormat type;
  if (!engine.IsDV() || config == nullptr || !config->GetFormat(type) || type.Kind != fkDvInfo) return true;
  if (engine.VideoSubtype() < 0 || engine.VideoSubtype() >= engine.SubtypeList.size()) engine.VideoSubtype() = 0;
  if (engine.VideoSize() < 0 || engine.VideoSize() >= engine.SizeList.size()) {
    engine.VideoSize() = 0;
    ReportError(engine, false, kError, 35, "VideoSize index out of range, default size used");
  }
  if (!engine.SubtypeList.isEmpty()) type.Subtype = engine.SubtypeList[engine.VideoSubtype()];
  return ReportError(engine, config->SetFormat(type), kError, 47, "set video format");
}

bool ApplyAudioFormat(TVG& engine, endo::video::AudioDevice* device) {
  endo::video::WaveFormat format;
  if (!ReportError(engine, device != nullptr && device->GetFormat(format), kError, 25, "get audio format"))
    return false;
  const TAudioFormat wanted = engine.Owner ? engine.Owner->AudioFormat() : af_default;
  if (format.formatTag != endo::video::kWaveFormatPcm) {
    return ReportError(engine, wanted == af_default, kWarning, 12, "audio format applies only to PCM");
  }
  const TAudioFormatParams p = AudioFormatParams(wanted);
  format.sampleRate = p.sampleRate;
  format.bitsPerSample = p.bits;
  format.channels = p.channels;
  format.blockAlign = p.blockAlign;
  format.bytesPerSecond = p.bytesPerSecond;
  return ReportError(engine, device->SetFormat(format), kWarning, 12, "set audio format");
}

TDVDecoderSetup DVDecoderSetup(TVG& engine, bool offersRgb219) {
  TDVDecoderSetup setup;
  setup.Rgb219 = offersRgb219 && engine.Owner != nullptr && engine.Owner->DVRgb219();
  if (engine.SizeList.isEmpty()) {
    WriteProcessLog("ERROR: NO FORMATS");
    return setup;
  }
  if (engine.VideoSize() < 0 || engine.VideoSize() >= engine.SizeList.size()) {
    engine.VideoSize() = 0;
    ReportError(engine, false, kError, 35, "VideoSize index out of range, index 0 used instead");
  }
  setup.Ok = true;
  setup.Resolution = DVResolutionOfEntry(engine.SizeList[engine.VideoSize()].trimmed());
  setup.FullResolution = setup.Resolution == 1000;
  return setup;
}

bool DVSplitterDiscardsAlternateFrames(TVG& engine) { return engine.DVReduceFrameRate; }

bool ReadFrameRateFromFormat(TVG& engine, int& rate) {
  TStreamConfig* config = StreamConfigOf(engine);
  TVideoFormat type;
  if (config == nullptr || !config->GetFormat(type) || !KindCarriesSize(type.Kind)) return false;
  return RateOfFrameTime(type.AvgTimePerFrame, rate);
}

bool ComputeEngineFrameRate(TVG& engine, int64_t deviceFrameTime, int& rate) {
  if (deviceFrameTime > 0) return RateOfFrameTime(deviceFrameTime, rate);
  return ReadFrameRateFromFormat(engine, rate);
}

QString VideoSizesText(TVG& engine) {
  if (engine.SizeList.isEmpty()) return QString();
  QString text = "default\n";
  for (qsizetype i = 1; i < engine.SizeList.size(); ++i) text += engine.SizeList[i].trimmed() + '\n';
  return text;
}

QString VideoSubtypesText(TVG& engine) {
  if (engine.SubtypeList.isEmpty()) return QString();
  const bool vfw = engine.Flag("_IsVfw");
  QString text = "default\n";
  for (qsizetype i = 1; i < engine.SubtypeList.size(); ++i) {
    text += (vfw ? engine.SubtypeList[i] : SubtypeDisplayName(engine.SubtypeList[i])) + '\n';
  }
  return text;
}

}  // namespace endo::capture
