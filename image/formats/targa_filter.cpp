/*
 * Converts Targa images to and from a TIEBitmap, with a parameter block carrying the settings and
 * text that go with the pixels. The reader sets defaults, looks at the end of the stream for a
 * footer that leads to the extension area, then returns to the start for header, image ID, colour
 * map and rows. PixelSource delivers the rows, keeping its buffer and any half-used packet between
 * calls. The writer settles the bit depth first, because palette, header, row layout and
 * compression follow from it, and appends the extension area and footer last. Both sides count
 * file offsets from the stream position at entry.
 */
#include "image/formats/targa_filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_mask.h"
#include "image/core/ie_quantize.h"
#include "image/core/ie_utils.h"
#include "image/formats/le_bytes.h"
#include "image/formats/palette_rows.h"
#include "platform/base/stream.h"

namespace endo::image {

namespace {
// Days from 1 January 1970 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so the leap day falls at the end of a year and January and
  // February belong to the year before.
  y -= m <= 2;
  // Rounds the 400-year era downwards for negative years as well, which keeps yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  // The term 153 * month + 2 over 5 gives the days before a month counted from March. For 1
  // January the month is 10, so 1532 / 5 = 306 days have passed since 1 March.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1 January 1970, era 4 gives 584388 and doe is 135080. Their sum is 719468, so the result
  // is 0.
  return era * 146097 + int64_t(doe) - 719468;
}
constexpr int64_t kDays1899To1970 = 25569;
constexpr double kSecondsPerDay = 86400.0;
}  // namespace

// The whole part counts days and the fraction is the time of day: noon on 1 January 1970 gives
// 25569.5. The parts are not checked here; ReadExtensionArea tests their ranges before it calls.
double TGADateFromParts(int Year, int Month, int Day, int Hour, int Minute, int Second) {
  const int64_t days = DaysFromCivil(Year, unsigned(Month), unsigned(Day)) + kDays1899To1970;
  return double(days) + (Hour * 3600 + Minute * 60 + Second) / kSecondsPerDay;
}

void TGADateToParts(double Date, int& Year, int& Month, int& Day, int& Hour, int& Minute, int& Second) {
  // Rounding down rather than towards zero keeps the time of day positive for dates before the
  // epoch: -0.25 becomes day -1 at 18:00.
  int64_t days = static_cast<int64_t>(std::floor(Date));
  int64_t seconds = std::llround((Date - double(days)) * kSecondsPerDay);
  // Rounding to whole seconds can reach a full day. A fraction of 0.999999 is 86399.91 seconds,
  // which rounds to 86400 and must become 00:00:00 of the next day.
  if (seconds >= 86400) {
    ++days;
    seconds -= 86400;
  }
  // Civil date from days since 1970 (inverse of DaysFromCivil).
  const int64_t z = days - kDays1899To1970 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  // The corrections take out the leap days met so far in the era, so that dividing by 365 gives a
  // year from 0 to 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  Day = int(doy - (153 * mp + 2) / 5 + 1);
  // Here mp counts from March = 0, so 10 and 11 are January and February; the next line moves
  // those two into the following calendar year.
  Month = int(mp < 10 ? mp + 3 : mp - 9);
  Year = int(int64_t(yoe) + era * 400 + (Month <= 2));
  Hour = int(seconds / 3600);
  Minute = int(seconds / 60 % 60);
  Second = int(seconds % 60);
}

}  // namespace endo::image

namespace {

using endo::image::LE16;
using endo::image::LE32;
using endo::image::PutLE16;
using endo::image::PutLE32;

constexpr int kHeaderSize = 18;
constexpr int kFooterSize = 26;
constexpr int kExtensionSize = 495;
// Comparisons and copies use sizeof, which counts the terminating zero: 18 bytes that fill the
// footer from byte 8 to its end at 26.
constexpr char kSignature[] = "TRUEVISION-XFILE.";  // followed by a zero byte in the footer
constexpr int kMaxPacket = 128;
// With 254 characters the length byte holds 255, the largest value it can take.
constexpr int kMaxImageID = 254;  // the ID length byte also counts the zero written after it
constexpr int kMaxName = 40;
constexpr uint8_t kTopFirst = 0x20;
constexpr uint8_t kRightToLeft = 0x10;
constexpr double kRatioScale = 10000;

// Local time, not UTC. It is the date a caller sees when the file has no usable one.
double Today() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return endo::image::TGADateFromParts(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

// The pixel bytes of the file through an 8192-byte buffer; packets of
// run-length coded data continue from one row into the next.
class PixelSource {
 public:
  PixelSource(TStream& stream, bool rle, int pixelBytes) : stream_(stream), rle_(rle), bytes_(pixelBytes) {}

  // Count pixels of pixelBytes bytes each; false when the data ends first.
  bool Pixels(uint8_t* dest, int count) {
    // Uncompressed data has no packets, so the request goes straight to the byte reader.
    if (!rle_) return Bytes(dest, int64_t(count) * bytes_);
    while (count > 0) {
      // A new packet header is read only when the last packet is used up. Header 0x83 is a run of
      // (3 + 1) = 4 pixels; with rows of 3 pixels the first row takes three and left_ = 1 carries
      // over to the next.
      if (left_ == 0) {
        uint8_t h = 0;
        if (!Bytes(&h, 1)) return false;
        left_ = (h & 0x7F) + 1;
        run_ = (h & 0x80) != 0;
        // A run stores its pixel once. It is kept in value_ because the run may be finished by a
        // later call.
        if (run_ && !Bytes(value_, bytes_)) return false;
      }
      const int n = std::min(left_, count);
      if (run_) {
        for (int i = 0; i < n; ++i) std::memcpy(dest + i * bytes_, value_, size_t(bytes_));
      } else if (!Bytes(dest, int64_t(n) * bytes_)) {
        return false;
      }
      dest += n * bytes_;
      count -= n;
      left_ -= n;
    }
    return true;
  }
  // Raw bytes (packed 1- and 4-bit rows).
  bool Bytes(uint8_t* dest, int64_t count) {
    while (count > 0) {
      // Refills only when the buffer is empty. On end of data have_ goes back to 0, equal to at_,
      // so a later call tries the stream again instead of copying old bytes.
      if (at_ == have_) {
        have_ = stream_.Read(buffer_, sizeof(buffer_));
        at_ = 0;
        if (have_ <= 0) {
          have_ = 0;
          return false;
        }
      }
      const int64_t n = std::min(count, have_ - at_);
      std::memcpy(dest, buffer_ + at_, size_t(n));
      at_ += n;
      dest += n;
      count -= n;
    }
    return true;
  }

 private:
  TStream& stream_;
  bool rle_;
  int bytes_;
  uint8_t buffer_[8192];
  int64_t have_ = 0, at_ = 0;
  int left_ = 0;
  bool run_ = false;
  // Holds one pixel, so pixelBytes must not exceed 4, the size at 32 bits.
  uint8_t value_[4] = {};
};

TRGB From555(uint16_t w) {
  // The lowest five bits are the first member, blue, and bit 15 is ignored. Multiplying by 8 makes
  // 248 the brightest level: 0x7FFF gives 248 in all three channels.
  return TRGB{uint8_t((w & 31) * 8), uint8_t(((w >> 5) & 31) * 8), uint8_t(((w >> 10) & 31) * 8)};
}

// The 256-entry 3-3-2 colour cube that colour maps are read into.
std::array<TRGB, 256> ColourCube() {
  // The index holds red in its top three bits, green in the next three and blue in the lowest two;
  // index 255 gives 252 in all three channels. Pixels whose index the file's colour map does not
  // cover take their colour from here.
  std::array<TRGB, 256> t{};
  for (int j = 0; j < 8; ++j)
    for (int k = 0; k < 8; ++k)
      for (int l = 0; l < 4; ++l)
        t[size_t((j * 8 + k) * 4 + l)] = TRGB{uint8_t(l * 64 + 60), uint8_t(k * 32 + 28), uint8_t(j * 32 + 28)};
  return t;
}

// Takes text up to the first zero, or max bytes when there is none, so a field that is full to its
// end is not overrun.
std::string FixedText(const uint8_t* p, size_t max) {
  size_t n = 0;
  while (n < max && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Needs all kExtensionSize bytes at e. Fields that fail their test leave the defaults set by
// IEReadTGAStream in place.
void ReadExtensionArea(const uint8_t* e, TIOParamsVals& p) {
  p.TGAAuthor = FixedText(e + 2, kMaxName + 1);
  const int month = LE16(e + 367), day = LE16(e + 369), year = LE16(e + 371);
  const int hour = LE16(e + 373), minute = LE16(e + 375), second = LE16(e + 377);
  // All six parts must be in range or the whole date is passed over. An unset date of zeros fails
  // on the month.
  if (month != 0 && day != 0 && year != 0 && year < 2500 && month < 13 && day < 32 && hour < 24 && minute < 60 &&
      second < 60)
    p.TGADate = endo::image::TGADateFromParts(year, month, day, hour, minute, second);
  p.TGAJobName = FixedText(e + 379, kMaxName + 1);
  // The file stores red, green, blue from byte 471, while TRGB lists blue first, hence the falling
  // offsets.
  p.TGAKeyColor = TRGB{e[473], e[472], e[471]};
  // A zero in either half means that no ratio is given; the test also prevents a division by zero.
  if (LE16(e + 474) != 0 && LE16(e + 476) != 0) p.TGAPixelAspect = double(LE16(e + 474)) / LE16(e + 476);
  if (LE16(e + 478) != 0 && LE16(e + 480) != 0) p.TGAGamma = double(LE16(e + 478)) / LE16(e + 480);
}

// A ratio as a 16-bit numerator over a 16-bit denominator: four decimals
// (denominator 10000) where the numerator fits, fewer where it does not.
void PutRatio(uint8_t* at, double value) {
  value = std::clamp(value, 0.0, 65535.0);
  double denominator = kRatioScale;
  // For 10.0 the scaled value 100000 does not fit in 16 bits, so the denominator becomes
  // floor(65535 / 10) = 6553 and the stored pair is 65530 over 6553. A value of 0 does not get
  // here, so there is no division by zero; it is stored as 0 over 10000, which ReadExtensionArea
  // ignores.
  if (value * denominator > 65535) denominator = std::max(1.0, std::floor(65535 / value));
  PutLE16(at, uint32_t(std::trunc(value * denominator)));
  PutLE16(at + 2, uint32_t(denominator));
}

// Run-length packets of one row of Count pixels of Bytes bytes.
void EncodeRow(const uint8_t* row, int count, int bytes, std::vector<uint8_t>& out) {
  auto same = [row, bytes](int a, int b) { return std::memcmp(row + a * bytes, row + b * bytes, size_t(bytes)) == 0; };
  int i = 0;
  while (i < count) {
    int run = 1;
    while (i + run < count && run < kMaxPacket && same(i, i + run)) ++run;
    // Two equal pixels already make a run. The count is stored less one with the top bit set, so
    // 128 pixels give 0xFF.
    if (run >= 2) {
      out.push_back(uint8_t(0x80 | (run - 1)));
      out.insert(out.end(), row + i * bytes, row + (i + 1) * bytes);
      i += run;
      continue;
    }
    // Raw pixels up to the next pair of equal neighbours.
    int n = 1;
    while (i + n < count && n < kMaxPacket && !(i + n + 1 < count && same(i + n, i + n + 1))) ++n;
    out.push_back(uint8_t(n - 1));
    out.insert(out.end(), row + i * bytes, row + (i + n) * bytes);
    i += n;
  }
}

}  // namespace

void IEReadTGAStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress,
                     bool ParamsOnly, std::unique_ptr<TIEMask>& Mask, bool NoMask) {
  TIOParamsVals& p = Params;
  const int64_t start = Stream.Position();
  const int64_t available = Stream.Size() - start;
  // Defaults come first, because a file without a footer or with a rejected extension area leaves
  // these fields as they are here.
  p.TGAAuthor.clear();
  p.TGAJobName.clear();
  p.TGADate = Today();
  p.TGAKeyColor = TRGB{0, 0, 0};
  p.TGAPixelAspect = 1.0;
  p.TGAGamma = 2.2;
  // Anything shorter cannot hold both a header and a footer, so the seek below cannot land before
  // start.
  if (available >= kHeaderSize + kFooterSize) {
    uint8_t footer[kFooterSize];
    Stream.SetPosition(start + available - kFooterSize);
    Stream.ReadBuffer(footer, kFooterSize);
    if (std::memcmp(footer + 8, kSignature, sizeof(kSignature)) == 0) {
      // The extension area is used only when it lies wholly inside the file.
      const int64_t at = LE32(footer);
      // The lower bound also turns away offset 0, so a footer that points to no extension area is
      // accepted and the defaults stand.
      if (at >= kHeaderSize && at + kExtensionSize <= available - kFooterSize) {
        uint8_t e[kExtensionSize];
        Stream.SetPosition(start + at);
        Stream.ReadBuffer(e, kExtensionSize);
        ReadExtensionArea(e, p);
      }
    }
  }
  // The footer and extension reads moved the position; the header, ID, map and pixels follow one
  // another from here.
  Stream.SetPosition(start);
  uint8_t h[kHeaderSize];
  if (Stream.Read(h, kHeaderSize) != kHeaderSize) {
    Progress.Refuse("The Targa header is cut short.");
    return;
  }
  const int mapType = h[1], imageType = h[2], depth = h[16], descriptor = h[17];
  const bool typeOk =
      imageType == 1 || imageType == 2 || imageType == 3 || imageType == 9 || imageType == 10 || imageType == 11;
  const bool depthOk = depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
  if (!typeOk || mapType > 1 || !depthOk) {
    Progress.Refuse("Not a Targa image: image type " + std::to_string(imageType) + ", colour-map type " +
                    std::to_string(mapType) + ", " + std::to_string(depth) + " bits.");
    return;
  }
  p.TGAXOrigin = LE16(h + 8);
  p.TGAYOrigin = LE16(h + 10);
  const int width = LE16(h + 12), height = LE16(h + 14);
  std::vector<uint8_t> id(h[0]);
  if (Stream.Read(id.data(), int64_t(id.size())) != int64_t(id.size())) {
    Progress.Refuse("The Targa image ID is cut short.");
    return;
  }
  // Files may count a closing zero in the ID length, as the writer here does; cutting at the zero
  // keeps it out of the text.
  p.TGAImageID = FixedText(id.data(), id.size());

  std::array<TRGB, 256> table = ColourCube();
  p.FreePalette();
  if (mapType == 1) {
    const int first = LE16(h + 3), length = LE16(h + 5), entryBits = h[7];
    if (entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32) {
      Progress.Refuse("The Targa colour map has entries of " + std::to_string(entryBits) + " bits.");
      return;
    }
    // Rounds up to whole bytes: 15 and 16 bits take 2, 24 bits take 3 and 32 bits take 4, of which
    // the fourth is not used.
    const int entryBytes = (entryBits + 7) / 8;
    std::vector<uint8_t> map(size_t(length) * entryBytes);
    // The full map is read even when it has more than 256 entries, since the pixel data begins
    // right after it.
    if (Stream.Read(map.data(), int64_t(map.size())) != int64_t(map.size())) {
      Progress.Refuse("The Targa colour map is cut short.");
      return;
    }
    // Entries beyond the 256 a pixel can index are read past, not stored.
    for (int i = 0; i < length && first + i < 256; ++i) {
      const uint8_t* e = map.data() + size_t(i) * entryBytes;
      table[size_t(first + i)] = entryBytes == 2 ? From555(LE16(e)) : TRGB{e[0], e[1], e[2]};
    }
    p.PaletteCount = std::min(length, 256);
    p.Palette.assign(table.begin(), table.begin() + p.PaletteCount);
    p.TGAGrayscale = false;
  } else if (depth == 8 || (depth == 4 && (imageType == 3 || imageType == 11))) {
    // Without a colour map the index itself is the grey level, spread over 0 to 255. With 4 bits
    // there are 16 levels in steps of 17, so 15 becomes 255.
    const int levels = 1 << depth;
    for (int i = 0; i < levels; ++i) {
      const uint8_t v = uint8_t(i * 255 / (levels - 1));
      table[size_t(i)] = TRGB{v, v, v};
    }
    p.TGAGrayscale = true;
  } else if (depth == 1) {
    table[0] = TRGB{0, 0, 0};
    table[1] = TRGB{255, 255, 255};
  }
  const bool rle = imageType >= 9;
  p.TGACompressed = rle;
  p.Width = width;
  p.Height = height;
  p.SetDPIX(IEDefaultDPIX);
  p.SetDPIY(IEDefaultDPIY);
  switch (depth) {
    case 1:
    case 4:
    case 8:
      p.BitsPerSample = depth;
      p.SamplesPerPixel = 1;
      break;
    case 16:
      p.BitsPerSample = 5;
      p.SamplesPerPixel = 3;
      break;
    default:
      p.BitsPerSample = 8;
      p.SamplesPerPixel = depth / 8;
      break;
  }
  // The parameters are complete at this point, and Bitmap and Mask have not been touched. The
  // checks that follow concern decoding only.
  if (ParamsOnly) return;
  if (width < 1 || height < 1) {
    Progress.Refuse("The Targa image has no pixels: " + std::to_string(width) + " x " + std::to_string(height) + ".");
    return;
  }
  // PixelSource expands packets in whole-byte pixels, which does not suit several pixels packed in
  // a byte.
  if (rle && depth < 8) {
    Progress.Refuse("Run-length coded Targa images of " + std::to_string(depth) + " bits are not supported.");
    return;
  }
  // Must come before Allocate, as the header alone decides how much memory would be asked for.
  if (!IEPixelsWithinLimit(width, height, Progress)) return;

  Bitmap.Allocate(width, height, depth == 1 ? ie1g : ie24RGB);
  TIEMask* mask = nullptr;
  // The low bits of the descriptor give the number of alpha bits, and 8 sets bit 3. Without it the
  // fourth byte of a pixel is not taken as alpha.
  if (!NoMask && depth == 32 && (descriptor & 8) != 0) {
    if (!Mask) Mask = std::make_unique<TIEMask>();
    Mask->Allocate(width, height, 8);
    Mask->Fill(255);
    Mask->SetFull(false);
    mask = Mask.get();
  }
  const bool topFirst = (descriptor & kTopFirst) != 0;
  const bool mirrored = (descriptor & kRightToLeft) != 0;
  const int pixelBytes = depth < 8 ? 1 : depth / 8;
  PixelSource source(Stream, rle, pixelBytes);
  // Packed rows are rounded up to whole bytes: 5 pixels of 4 bits need (20 + 7) / 8 = 3.
  std::vector<uint8_t> raw(depth < 8 ? size_t(width * depth + 7) / 8 : size_t(width) * pixelBytes);
  std::vector<uint8_t> alpha(size_t(width), 255);
  Progress.PercentPerRow = 100.0 / height;
  ScopedAccess writing(Bitmap, kAccessWrite);
  for (int r = 0; r < height; ++r) {
    const bool ok = depth < 8 ? source.Bytes(raw.data(), int64_t(raw.size())) : source.Pixels(raw.data(), width);
    if (!ok) {
      Progress.Refuse("The Targa pixel data ends in row " + std::to_string(r) + ".");
      return;
    }
    // Unless the flag is set the file starts with the bottom row: with height 4, file row 0 goes
    // to scanline 3.
    const int y = topFirst ? r : height - 1 - r;
    uint8_t* row = Bitmap.GetScanline(y);
    if (depth == 1) {
      // The file's packed bits are copied as they are. Only raw.size() bytes are written, so any
      // padding in the scanline stays untouched.
      std::memcpy(row, raw.data(), raw.size());
      // Swaps pairs from the outside in, stopping at width / 2 so that no pair is swapped back;
      // the middle pixel of an odd width stays.
      if (mirrored)
        for (int x = 0; x < width / 2; ++x) {
          const bool a = IEGetBit(row, x), b = IEGetBit(row, width - 1 - x);
          IESetBit(row, x, b);
          IESetBit(row, width - 1 - x, a);
        }
    } else {
      for (int x = 0; x < width; ++x) {
        const uint8_t* s = raw.data() + size_t(x) * pixelBytes;
        TRGB c;
        switch (depth) {
          case 4:
            // The high half of a byte is the left pixel: 0x3A gives index 3 and then 10.
            c = table[size_t((x & 1) ? raw[size_t(x / 2)] & 15 : raw[size_t(x / 2)] >> 4)];
            break;
          case 8:
            c = table[s[0]];
            break;
          case 16:
            c = From555(LE16(s));
            break;
          default:
            c = TRGB{s[0], s[1], s[2]};
            if (depth == 32) alpha[size_t(x)] = s[3];
            break;
        }
        const int dx = mirrored ? width - 1 - x : x;
        row[dx * 3] = c.b;
        row[dx * 3 + 1] = c.g;
        row[dx * 3 + 2] = c.r;
      }
      if (mask != nullptr) {
        uint8_t* m = mask->GetScanline(y);
        // Mirrored in the same way as the colours, so that alpha stays with its pixel.
        for (int x = 0; x < width; ++x) m[mirrored ? width - 1 - x : x] = alpha[size_t(x)];
      }
    }
    Progress.Counter = r + 1;
    Progress.Report();
    if (Progress.Aborted()) return;
  }
}

// Params is changed as well as read: TGACompressed may be switched off, and palette and count are
// replaced for 1-, 4- and 8-bit output.
void IEWriteTGAStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress,
                      TIEMask* Mask) {
  TIOParamsVals& p = Params;
  if (Bitmap.IsEmpty()) {
    Progress.Refuse("There is no image to write as Targa.");
    return;
  }
  // Formats other than 24-bit and 1-bit are written from a 24-bit copy.
  std::unique_ptr<TIEBitmap> rgbCopy;
  if (Bitmap.PixelFormat() != ie24RGB && Bitmap.PixelFormat() != ie1g)
    rgbCopy = endo::image::ConvertedCopy(Bitmap, ie24RGB);
  TIEBitmap& source = rgbCopy ? *rgbCopy : Bitmap;
  const int w = source.Width(), h = source.Height();

  int depth = 24;
  // One sample per pixel takes precedence, so a mask is not written with 1-, 4- or 8-bit output. A
  // mask smaller than the image is left out too, since its rows are read up to w and h.
  if (p.SamplesPerPixel == 1 && (p.BitsPerSample == 1 || p.BitsPerSample == 4 || p.BitsPerSample == 8))
    depth = p.BitsPerSample;
  else if (Mask != nullptr && !Mask->Full() && Mask->Width() >= w && Mask->Height() >= h)
    depth = 32;
  // The reader refuses run-length data below 8 bits, and 32-bit rows are written plain as well.
  if (depth == 1 || depth == 4 || depth == 32) p.TGACompressed = false;
  const bool grey = depth == 8 && p.TGAGrayscale;
  const bool rle = p.TGACompressed;

  std::unique_ptr<TIEBitmap> work;
  std::unique_ptr<TIEQuantizer> quantizer;
  TIEBitmap* image = &source;
  if (depth == 1) {
    if (source.PixelFormat() != ie1g) {
      std::vector<TRGB> two;
      work = endo::image::TwoColorCopy(source, two);
      image = work.get();
    }
    p.FreePalette();
    p.Palette = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    p.PaletteCount = 2;
  } else {
    // Quantizing and the row loop below read three bytes per pixel, so a 1-bit source has to be
    // expanded first.
    if (source.PixelFormat() == ie1g) {
      work = endo::image::ConvertedCopy(source, ie24RGB);
      image = work.get();
    }
    if (depth == 4 || depth == 8) {
      const int colours = 1 << depth;
      // Sized before its data pointer is passed on, because the quantizer is told that there are
      // this many entries. The map written further down uses the same count.
      p.Palette.assign(size_t(colours), TRGB{0, 0, 0});
      quantizer = std::make_unique<TIEQuantizer>(*image, p.Palette.data(), colours);
      p.PaletteCount = colours;
    }
  }
  // With 4 bits a map is written even if TGAGrayscale is set; only 8-bit grey does without one.
  const bool hasMap = depth == 4 || (depth == 8 && !grey);

  bool error = false;
  const std::string id = p.TGAImageID.substr(0, kMaxImageID);
  uint8_t header[kHeaderSize] = {};
  // The closing zero is counted, so an empty ID still has length 1.
  header[0] = uint8_t(id.size() + 1);
  header[1] = hasMap ? 1 : 0;
  if (depth == 1 || grey)
    header[2] = rle ? 11 : 3;
  else if (hasMap)
    header[2] = rle ? 9 : 1;
  else
    header[2] = rle ? 10 : 2;
  if (hasMap) {
    PutLE16(header + 5, uint32_t(1 << depth));
    header[7] = 24;
  }
  PutLE16(header + 8, uint32_t(p.TGAXOrigin));
  PutLE16(header + 10, uint32_t(p.TGAYOrigin));
  PutLE16(header + 12, uint32_t(w));
  PutLE16(header + 14, uint32_t(h));
  header[16] = uint8_t(depth);
  // A 32-bit image gets 0x28: top row first plus 8 alpha bits, the bit IEReadTGAStream requires
  // before it fills a mask.
  header[17] = kTopFirst | (depth == 32 ? 8 : 0);
  const int64_t start = Stream.Position();
  IEStreamWrite(Stream, error, header, kHeaderSize);
  IEStreamWrite(Stream, error, id.c_str(), int64_t(id.size()) + 1);
  if (hasMap) {
    std::vector<uint8_t> map;
    for (int i = 0; i < (1 << depth); ++i)
      map.insert(map.end(), {p.Palette[size_t(i)].b, p.Palette[size_t(i)].g, p.Palette[size_t(i)].r});
    IEStreamWrite(Stream, error, map.data(), int64_t(map.size()));
  }

  const int pixelBytes = depth < 8 ? 1 : depth / 8;
  std::vector<uint8_t> row(depth < 8 ? size_t(w * depth + 7) / 8 : size_t(w) * pixelBytes);
  std::vector<uint8_t> coded;
  Progress.PercentPerRow = 100.0 / h;
  for (int y = 0; y < h && !error; ++y) {
    const uint8_t* s = image->GetScanline(y);
    const uint8_t* m = depth == 32 ? Mask->GetScanline(y) : nullptr;
    switch (depth) {
      case 1:
        std::memcpy(row.data(), s, row.size());
        break;
      case 4:
      case 8:
        // The 4-bit case adds its halves with OR, so indexes left from the previous row would show
        // through without this.
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < w; ++x) {
          const uint32_t packed = uint32_t(s[x * 3]) | (uint32_t(s[x * 3 + 1]) << 8) | (uint32_t(s[x * 3 + 2]) << 16);
          int index = quantizer->RGBIndex(packed);
          if (grey) {
            const TRGB c = p.Palette[size_t(index)];
            // Grey files have no map, so the palette colour is replaced by its weighted
            // brightness. The weights add up to 100: red 200, green 100, blue 50 gives 11700 / 100
            // = 117, and white stays 255.
            index = (c.r * 21 + c.g * 71 + c.b * 8) / 100;
          }
          // Even x goes into the high half of the byte, matching the order in which the reader
          // unpacks it.
          if (depth == 8)
            row[size_t(x)] = uint8_t(index);
          else
            row[size_t(x / 2)] |= uint8_t((x & 1) ? index : index << 4);
        }
        break;
      case 24:
        std::memcpy(row.data(), s, size_t(w) * 3);
        break;
      case 32:
        for (int x = 0; x < w; ++x) {
          // The mask value follows blue, green and red as the fourth byte. A mask larger than the
          // image contributes its first w columns and h rows.
          std::memcpy(&row[size_t(x) * 4], s + x * 3, 3);
          row[size_t(x) * 4 + 3] = m[x];
        }
        break;
    }
    if (rle) {
      // Emptied for each row, since EncodeRow only appends.
      coded.clear();
      EncodeRow(row.data(), w, pixelBytes, coded);
      IEStreamWrite(Stream, error, coded.data(), int64_t(coded.size()));
    } else {
      IEStreamWrite(Stream, error, row.data(), int64_t(row.size()));
    }
    Progress.Counter = y + 1;
    Progress.Report();
  }

  uint8_t e[kExtensionSize] = {};
  PutLE16(e, kExtensionSize);
  // The field is 41 bytes long and the area starts out zeroed, so copying at most 40 leaves a
  // closing zero.
  std::memcpy(e + 2, p.TGAAuthor.data(), std::min<size_t>(p.TGAAuthor.size(), kMaxName));
  int year, month, day, hour, minute, second;
  endo::image::TGADateToParts(p.TGADate, year, month, day, hour, minute, second);
  const int parts[6] = {month, day, year, hour, minute, second};
  // Stored as month, day, year, hour, minute, second, two bytes apiece, which puts the year at 371
  // where ReadExtensionArea looks for it. Clamping keeps odd dates from wrapping in 16 bits.
  for (int i = 0; i < 6; ++i) PutLE16(e + 367 + i * 2, uint32_t(std::clamp(parts[i], 0, 65535)));
  std::memcpy(e + 379, p.TGAJobName.data(), std::min<size_t>(p.TGAJobName.size(), kMaxName));
  e[471] = p.TGAKeyColor.r;
  e[472] = p.TGAKeyColor.g;
  e[473] = p.TGAKeyColor.b;
  PutRatio(e + 474, p.TGAPixelAspect);
  PutRatio(e + 478, p.TGAGamma);
  // Measured from start rather than from the stream's beginning, so an image written in the middle
  // of a stream still points to its own extension area.
  const int64_t extensionAt = Stream.Position() - start;
  IEStreamWrite(Stream, error, e, kExtensionSize);
  uint8_t footer[kFooterSize] = {};
  PutLE32(footer, uint32_t(extensionAt));
  std::memcpy(footer + 8, kSignature, sizeof(kSignature));
  IEStreamWrite(Stream, error, footer, kFooterSize);
  // Write failures gather in one flag, so they are reported once, here, after the footer.
  if (error) Progress.Refuse("The Targa image could not be written: the stream took fewer bytes than given.");
}
