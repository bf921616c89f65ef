#include "image/core/ie_packed_dib.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "image/core/ie_dib_bitmap.h"
#include "image/core/ie_utils.h"

uint8_t IEBitExpandTable[256][8][3];

void IEBuildBitExpandTable() {
  for (int v = 0; v < 256; ++v)
    for (int n = 0; n < 8; ++n) {
      const uint8_t c = (v >> (7 - n)) & 1 ? 255 : 0;
      IEBitExpandTable[v][n][0] = IEBitExpandTable[v][n][1] = IEBitExpandTable[v][n][2] = c;
    }
}

namespace {

const bool kBitExpandTableBuilt = (IEBuildBitExpandTable(), true);

constexpr uint32_t kHeaderSize = 40;
constexpr uint32_t kBiRGB = 0;
constexpr uint32_t kBiBitFields = 3;
// The OS/2 header of this size has no masks; other headers of 52 bytes or
// more hold the red, green and blue masks at offset 40.
constexpr uint32_t kOS2HeaderSize = 64;
constexpr uint32_t kMasksInsideFrom = 52;

uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t LE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void PutLE16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

constexpr uint32_t FourCC(const char (&c)[5]) {
  return uint32_t(uint8_t(c[0])) | (uint32_t(uint8_t(c[1])) << 8) | (uint32_t(uint8_t(c[2])) << 16) |
         (uint32_t(uint8_t(c[3])) << 24);
}

// --- bit fields --------------------------------------------------------------------

// One channel of a bit-field pixel: its mask's lowest bit and width, the
// value brought to 8 bits (narrower fields shifted up, as 0x7FFF in 5-5-5
// gives 248; wider ones shifted down).
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int width = 0;
  explicit Channel(uint32_t Mask) : mask(Mask) {
    if (Mask == 0) return;
    shift = std::countr_zero(Mask);
    width = 32 - std::countl_zero(Mask) - shift;
  }
  uint8_t operator()(uint32_t V) const {
    if (width == 0) return 0;
    const uint32_t v = (V & mask) >> shift;
    return static_cast<uint8_t>(width <= 8 ? v << (8 - width) : v >> (width - 8));
  }
};

// --- the header ----------------------------------------------------------------------

enum class Layout { Rgb, Yuv };

struct DibInfo {
  int width = 0;
  int height = 0;  // rows of the picture (positive)
  bool bottomUp = true;
  int bits = 0;
  uint32_t compression = 0;
  uint32_t headerSize = 0;
  const uint8_t* palette = nullptr;
  int paletteCount = 0;
  uint32_t masks[3] = {0, 0, 0};  // red, green, blue
  const uint8_t* rows = nullptr;
  size_t available = 0;  // bytes from rows to the end of the data
};

// The row start and the bytes behind it: Bits when given, else At bytes into
// the DIB (nullptr when the DIB is shorter).
bool PlaceRows(DibInfo& Info, const uint8_t* DIB, size_t Size, size_t At, const uint8_t* Bits, size_t BitsSize) {
  if (Bits != nullptr) {
    Info.rows = Bits;
    Info.available = BitsSize;
    return true;
  }
  if (At > Size) return false;
  Info.rows = DIB + At;
  Info.available = Size - At;
  return true;
}

bool ReadHeader(const uint8_t* DIB, size_t Size, DibInfo& Info) {
  if (DIB == nullptr || Size < kHeaderSize) return false;
  Info.headerSize = LE32(DIB);
  if (Info.headerSize < kHeaderSize || Info.headerSize > Size) return false;
  const int32_t width = static_cast<int32_t>(LE32(DIB + 4));
  const int32_t height = static_cast<int32_t>(LE32(DIB + 8));
  if (width <= 0 || height == 0 || height == INT32_MIN) return false;
  Info.width = width;
  Info.height = height < 0 ? -height : height;
  Info.bottomUp = height > 0;
  Info.bits = LE16(DIB + 14);
  Info.compression = LE32(DIB + 16);
  return true;
}

// The colour table or masks and the rows of an uncompressed or bit-field
// DIB; false when the DIB does not hold them whole.
bool ReadRgbParts(const uint8_t* DIB, size_t Size, const uint8_t* Bits, size_t BitsSize, DibInfo& Info) {
  size_t at = Info.headerSize;
  switch (Info.bits) {
    case 1:
    case 4:
    case 8: {
      if (Info.compression != kBiRGB) return false;
      const uint32_t used = LE32(DIB + 32);
      const uint32_t count = used == 0 ? (1u << Info.bits) : used;
      if (count > (Size - at) / 4) return false;
      Info.palette = DIB + at;
      // Entries past what the depth can index are in the block but unused.
      Info.paletteCount = static_cast<int>(std::min<uint32_t>(count, 1u << Info.bits));
      at += size_t(count) * 4;
      break;
    }
    case 16:
    case 32:
      if (Info.compression == kBiRGB) {
        if (Info.bits == 16) {
          Info.masks[0] = 0x7C00;
          Info.masks[1] = 0x03E0;
          Info.masks[2] = 0x001F;
        } else {
          Info.masks[0] = 0xFF0000;
          Info.masks[1] = 0x00FF00;
          Info.masks[2] = 0x0000FF;
        }
      } else if (Info.compression == kBiBitFields) {
        const uint8_t* m = nullptr;
        if (Info.headerSize == kHeaderSize) {
          if (Size - at < 12) return false;
          m = DIB + at;
          at += 12;
        } else if (Info.headerSize >= kMasksInsideFrom && Info.headerSize != kOS2HeaderSize) {
          m = DIB + kHeaderSize;
        } else {
          return false;
        }
        for (int c = 0; c < 3; ++c) Info.masks[c] = LE32(m + 4 * c);
      } else {
        return false;
      }
      break;
    case 24:
      if (Info.compression != kBiRGB) return false;
      break;
    default:
      return false;
  }
  if (!PlaceRows(Info, DIB, Size, at, Bits, BitsSize)) return false;
  const uint64_t stride = (uint64_t(Info.width) * uint64_t(Info.bits) + 31) / 32 * 4;
  return stride * uint64_t(Info.height) <= Info.available;
}

// --- YUV layouts -----------------------------------------------------------------

// A packed layout: Group pixels in GroupBytes bytes; Sample gives the Y, Cb
// and Cr of pixel k of a group.
struct PackedLayout {
  int group;
  int groupBytes;
  void (*sample)(const uint8_t* g, int k, int& y, int& cb, int& cr);
};

void SampleYuy2(const uint8_t* g, int k, int& y, int& cb, int& cr) {
  y = g[k * 2];
  cb = g[1];
  cr = g[3];
}
void SampleYvyu(const uint8_t* g, int k, int& y, int& cb, int& cr) {
  y = g[k * 2];
  cr = g[1];
  cb = g[3];
}
void SampleUyvy(const uint8_t* g, int k, int& y, int& cb, int& cr) {
  cb = g[0];
  y = g[1 + k * 2];
  cr = g[2];
}
void SampleY211(const uint8_t* g, int k, int& y, int& cb, int& cr) {
  y = g[k < 2 ? 0 : 2];
  cb = g[1];
  cr = g[3];
}
void SampleIyu1(const uint8_t* g, int k, int& y, int& cb, int& cr) {
  static constexpr int kY[4] = {1, 2, 4, 5};
  cb = g[0];
  y = g[kY[k]];
  cr = g[3];
}
void SampleIyu2(const uint8_t* g, int, int& y, int& cb, int& cr) {
  cb = g[0];
  y = g[1];
  cr = g[2];
}
void SampleY41p(const uint8_t* g, int k, int& y, int& cb, int& cr) {
  static constexpr int kY[8] = {1, 3, 5, 7, 8, 9, 10, 11};
  y = g[kY[k]];
  cb = g[k < 4 ? 0 : 4];
  cr = g[k < 4 ? 2 : 6];
}
// CLJR: one little-endian word per 4 pixels, Cr in bits 0-5, Cb in 6-11 and
// the four 5-bit Y fields from bit 12 up; fields are widened to 8 bits by
// repeating their top bits.
void SampleCljr(const uint8_t* g, int k, int& y, int& cb, int& cr) {
  const uint32_t w = LE32(g);
  const int y5 = static_cast<int>((w >> (12 + 5 * k)) & 0x1F);
  const int cb6 = static_cast<int>((w >> 6) & 0x3F), cr6 = static_cast<int>(w & 0x3F);
  y = (y5 << 3) | (y5 >> 2);
  cb = (cb6 << 2) | (cb6 >> 4);
  cr = (cr6 << 2) | (cr6 >> 4);
}

struct YuvFormat {
  uint32_t code;
  bool planar;
  int subsample;     // planar: pixels per chroma sample on each axis
  bool crFirst;      // planar: the Cr plane comes before the Cb plane
  bool bottomFirst;  // with a positive height the first row is the bottom one
  PackedLayout packed;
};

constexpr YuvFormat kYuvFormats[] = {
    {FourCC("I420"), true, 2, false, false, {}},
    {FourCC("IYUV"), true, 2, false, false, {}},
    {FourCC("YV12"), true, 2, true, false, {}},
    {FourCC("YVU9"), true, 4, true, false, {}},
    {FourCC("YUY2"), false, 0, false, false, {2, 4, SampleYuy2}},
    {FourCC("YUNV"), false, 0, false, false, {2, 4, SampleYuy2}},
    {FourCC("YVYU"), false, 0, false, false, {2, 4, SampleYvyu}},
    {FourCC("UYVY"), false, 0, false, false, {2, 4, SampleUyvy}},
    {FourCC("UYNV"), false, 0, false, false, {2, 4, SampleUyvy}},
    {FourCC("cyuv"), false, 0, false, true, {2, 4, SampleUyvy}},
    {FourCC("Y211"), false, 0, false, false, {4, 4, SampleY211}},
    {FourCC("IYU1"), false, 0, false, false, {4, 6, SampleIyu1}},
    {FourCC("IYU2"), false, 0, false, false, {1, 3, SampleIyu2}},
    {FourCC("Y41P"), false, 0, false, true, {8, 12, SampleY41p}},
    {FourCC("CLJR"), false, 0, false, false, {4, 4, SampleCljr}},
};

const YuvFormat* FindYuv(uint32_t Code) {
  for (const YuvFormat& f : kYuvFormats)
    if (f.code == Code) return &f;
  return nullptr;
}

void PutYuv(uint8_t* Out, int Y, int Cb, int Cr) {
  TRGB c;
  IEYCbCrToRGB(Y, Cb, Cr, c);
  Out[0] = c.b;
  Out[1] = c.g;
  Out[2] = c.r;
}

// Data row r is picture row ImageRow(r).
struct RowOrder {
  int height;
  bool topFirst;
  int ImageRow(int r) const { return topFirst ? r : height - 1 - r; }
};

bool DecodeYuv(const YuvFormat& F, const DibInfo& Info, TIEBaseBitmap& Target) {
  const int w = Info.width, h = Info.height;
  // With a positive height the first data row is the top one (the bottom
  // one for some layouts); a negative height reverses that.
  const RowOrder rows{h, Info.bottomUp ? !F.bottomFirst : F.bottomFirst};
  if (F.planar) {
    const int s = F.subsample;
    const int cw = w / s, ch = h / s;
    const uint64_t luma = uint64_t(w) * uint64_t(h), chroma = uint64_t(cw) * uint64_t(ch);
    if (luma + 2 * chroma > Info.available) return false;
    const uint8_t* yPlane = Info.rows;
    const uint8_t* first = yPlane + luma;
    const uint8_t* cbPlane = F.crFirst ? first + chroma : first;
    const uint8_t* crPlane = F.crFirst ? first : first + chroma;
    Target.Allocate(w, h, ie24RGB);
    for (int r = 0; r < h; ++r) {
      uint8_t* out = Target.GetScanline(rows.ImageRow(r));
      const uint8_t* ys = yPlane + size_t(r) * size_t(w);
      // Odd sizes use the last chroma sample; a plane without samples is grey.
      const size_t crow = size_t(std::min(r / s, ch - 1)) * size_t(cw);
      for (int x = 0; x < w; ++x, out += 3) {
        if (chroma == 0) {
          PutYuv(out, ys[x], 128, 128);
        } else {
          const size_t at = crow + size_t(std::min(x / s, cw - 1));
          PutYuv(out, ys[x], cbPlane[at], crPlane[at]);
        }
      }
    }
    return true;
  }
  const PackedLayout& p = F.packed;
  const uint64_t groups = (uint64_t(w) + p.group - 1) / p.group;
  const uint64_t stride = groups * uint64_t(p.groupBytes);
  if (stride * uint64_t(h) > Info.available) return false;
  Target.Allocate(w, h, ie24RGB);
  for (int r = 0; r < h; ++r) {
    uint8_t* out = Target.GetScanline(rows.ImageRow(r));
    const uint8_t* g = Info.rows + size_t(r) * size_t(stride);
    // The last group of a width off the group size converts only the
    // pixels the picture has.
    for (int x = 0; x < w; g += p.groupBytes)
      for (int k = 0; k < p.group && x < w; ++k, ++x, out += 3) {
        int y, cb, cr;
        p.sample(g, k, y, cb, cr);
        PutYuv(out, y, cb, cr);
      }
  }
  return true;
}

// --- uncompressed and bit-field rows --------------------------------------------

int Luminance(const uint8_t* Entry) { return Entry[2] * 30 + Entry[1] * 59 + Entry[0] * 11; }

void DecodeRgb(const DibInfo& Info, TIEBaseBitmap& Target) {
  const int w = Info.width, h = Info.height;
  const size_t stride = (size_t(w) * size_t(Info.bits) + 31) / 32 * 4;
  Target.Allocate(w, h, Info.bits == 1 ? ie1g : ie24RGB);
  const Channel red(Info.masks[0]), green(Info.masks[1]), blue(Info.masks[2]);
  // A 1-bit table whose first colour is the lighter one stores white as 0.
  const bool invert = Info.bits == 1 && Info.paletteCount == 2 && Luminance(Info.palette) > Luminance(Info.palette + 4);
  const size_t bytes1 = (size_t(w) + 7) / 8;
  for (int r = 0; r < h; ++r) {
    const uint8_t* s = Info.rows + size_t(r) * stride;
    uint8_t* out = Target.GetScanline(Info.bottomUp ? h - 1 - r : r);
    switch (Info.bits) {
      case 1:
        for (size_t i = 0; i < bytes1; ++i) out[i] = invert ? uint8_t(~s[i]) : s[i];
        if (w % 8) out[bytes1 - 1] &= uint8_t(0xFF00 >> (w % 8));
        break;
      case 4:
      case 8:
        for (int x = 0; x < w; ++x, out += 3) {
          const int index = Info.bits == 8 ? s[x] : (x & 1 ? s[x >> 1] & 0x0F : s[x >> 1] >> 4);
          // Indices past the table give its first entry.
          const uint8_t* e = Info.palette + 4 * (index < Info.paletteCount ? index : 0);
          out[0] = e[0];
          out[1] = e[1];
          out[2] = e[2];
        }
        break;
      case 16:
      case 32:
        for (int x = 0; x < w; ++x, out += 3) {
          const uint32_t v = Info.bits == 16 ? LE16(s + 2 * x) : LE32(s + 4 * x);
          out[0] = blue(v);
          out[1] = green(v);
          out[2] = red(v);
        }
        break;
      case 24:
        std::memcpy(out, s, size_t(w) * 3);
        break;
      default:
        break;
    }
  }
}

// Decodes into Target; the bit count, or 0 with Target untouched.
int Decode(const uint8_t* DIB, size_t Size, TIEBaseBitmap& Target, const uint8_t* Bits, size_t BitsSize,
           bool AllowYuv) {
  DibInfo info;
  if (!ReadHeader(DIB, Size, info)) return 0;
  if (const YuvFormat* yuv = FindYuv(info.compression)) {
    if (!AllowYuv || !PlaceRows(info, DIB, Size, info.headerSize, Bits, BitsSize)) return 0;
    // A frame whose header gives no bit count still reports success.
    return DecodeYuv(*yuv, info, Target) ? std::max(info.bits, 1) : 0;
  }
  if (!ReadRgbParts(DIB, Size, Bits, BitsSize, info)) return 0;
  DecodeRgb(info, Target);
  return info.bits;
}

}  // namespace

void IEYCbCrToRGB(int Y, int Cb, int Cr, TRGB& RGB) {
  const double d = 1.164 * (Y - 16);
  const auto byte = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  RGB.b = byte(d + 2.018 * (Cb - 128));
  RGB.g = byte(d - 0.813 * (Cr - 128) - 0.391 * (Cb - 128));
  RGB.r = byte(d + 1.596 * (Cr - 128));
}

void IESwapRedBlue(uint8_t* Buffer, int Count) {
  for (int i = 0; i < Count; ++i, Buffer += 3) std::swap(Buffer[0], Buffer[2]);
}

int IEPackedDIBToBitmap(const uint8_t* DIB, size_t Size, TIEBitmap& Bitmap, const uint8_t* Bits, size_t BitsSize) {
  return Decode(DIB, Size, Bitmap, Bits, BitsSize, true);
}

int IEPackedDIBToDibbitmap(const uint8_t* DIB, size_t Size, TIEDibbitmap& Dibbitmap, const uint8_t* Bits,
                           size_t BitsSize) {
  return Decode(DIB, Size, Dibbitmap, Bits, BitsSize, false);
}

std::vector<uint8_t> IEBitmapToPackedDIB(TIEBitmap& Bitmap, int X1, int Y1, int X2, int Y2) {
  TIEBitmap converted;
  TIEBitmap* b = &Bitmap;
  if (Bitmap.PixelFormat() != ie24RGB && Bitmap.PixelFormat() != ie1g && Bitmap.PixelFormat() != ienull) {
    converted.Assign(Bitmap);
    converted.SetPixelFormat(ie24RGB);
    b = &converted;
  }
  if (X2 == 0) X2 = b->Width();
  if (Y2 == 0) Y2 = b->Height();
  X1 = std::clamp(X1, 0, b->Width());
  Y1 = std::clamp(Y1, 0, b->Height());
  X2 = std::clamp(X2, X1, b->Width());
  Y2 = std::clamp(Y2, Y1, b->Height());
  const int w = X2 - X1, h = Y2 - Y1;
  const bool bw = b->PixelFormat() == ie1g;
  const int bits = bw ? 1 : 24;
  const size_t stride = (size_t(w) * size_t(bits) + 31) / 32 * 4;
  const size_t paletteBytes = bw ? 8 : 0;
  const size_t at = kHeaderSize + paletteBytes;
  std::vector<uint8_t> dib(at + 4 + stride * size_t(h), 0);
  PutLE32(&dib[0], kHeaderSize);
  PutLE32(&dib[4], uint32_t(w));
  PutLE32(&dib[8], uint32_t(h));
  PutLE16(&dib[12], 1);
  PutLE16(&dib[14], uint32_t(bits));
  if (bw) std::memset(&dib[kHeaderSize + 4], 255, 4);  // black, then white
  if (w > 0 && h > 0) {
    ScopedAccess reading(*b, kAccessRead);
    for (int y = Y2 - 1, r = 0; y >= Y1; --y, ++r) {
      uint8_t* out = &dib[at + size_t(r) * stride];
      const uint8_t* row = b->GetScanline(y);
      if (bw)
        IECopyBits(out, row, 0, b->RowLen(), w, X1);
      else
        std::memcpy(out, row + size_t(X1) * 3, size_t(w) * 3);
    }
  }
  return dib;
}
