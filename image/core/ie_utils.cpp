/*
 * Collects mostly independent helpers for row sizes, bits, powers, directories, colour conversion
 * and plane geometry. They keep no changing state; the bit helpers share constant tables and the
 * colour helpers pass packed values with blue in the low byte. A few build on each other: real
 * powers hand whole exponents to the integer version, and the segment distance uses the line
 * distance when the foot of the perpendicular lies on the segment. Failures come back as special
 * values in most cases, but an empty directory path and a line through two equal points raise an
 * exception.
 */
#include "image/core/ie_utils.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "platform/base/exception.h"

// The extern declaration in the header gives this const table external linkage; without it other
// units could not link to it.
const uint8_t IEBitMask1[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

namespace {
// Built by a constexpr constructor at compile time. Bit b moves to bit 7 - b, so 0x06 becomes
// 0x60.
struct ReverseTable {
  uint8_t t[256];
  constexpr ReverseTable() : t() {
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int b = 0; b < 8; ++b)
        if (i & (1 << b)) r |= 0x80 >> b;
      t[i] = uint8_t(r);
    }
  }
};
constexpr ReverseTable kReverse;
}  // namespace

// The macros spell out 256 constant elements, so the table is ready before any dynamic
// initialisation in other units.
const uint8_t IEReverseBitsTable[256] = {
#define R(i) kReverse.t[i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R8
#undef R
};

// Rounds the bit count up to whole units of Align bits, which must be a multiple of 8. A 1-bit row
// of width 33 takes 8 bytes with Align 32 and 5 with Align 8. The product is formed in 64 bits,
// but the result still has to fit an int.
int IEBitmapRowLen(int Width, int BitCount, int Align) {
  int64_t bits = static_cast<int64_t>(Width) * BitCount;
  if (Align == 32) return static_cast<int>(((bits + 31) >> 5) * 4);
  return static_cast<int>(((bits + Align - 1) / Align) * (Align / 8));
}

int IETBitmapFormatBits(TPixelFormat PixelFormat) {
  switch (PixelFormat) {
    case pf1bit:
      return 1;
    case pf4bit:
      return 4;
    case pf8bit:
      return 8;
    case pf15bit:
      return 15;
    case pf16bit:
      return 16;
    case pf24bit:
      return 24;
    case pf32bit:
      return 32;
    default:
      return 0;
  }
}

// Formats without a bit count give a row length of 0.
int IETBitmapRowLen(int Width, TPixelFormat PixelFormat) {
  return IEBitmapRowLen(Width, IETBitmapFormatBits(PixelFormat), 32);
}

// Skips the zeros below the lowest set bit and counts the unbroken run of ones from there: 0xF800
// gives 5, and 0x0F0F gives 4 because the second run is not reached.
int IEBitMaskWidth(uint32_t Mask) {
  int i = 0;
  while (i <= 30 && !(Mask & (1u << i))) ++i;
  if (i > 30) return 0;
  int n = 0;
  while (i + n <= 31 && (Mask & (1u << (i + n)))) ++n;
  return n;
}

// Smallest n with 2^n >= Value: 8 gives 3, and 5 gives 2 + 1 = 3 because it is no power of two.
// Zero is answered first, as __builtin_clz is undefined for it.
int IECeilLog2(uint32_t Value) {
  if (Value == 0) return -1;
  int high = 31 - __builtin_clz(Value);
  return (Value & (Value - 1)) ? high + 1 : high;
}

// Computes (2^A)^B, so A = 8 and B = 2 give 65536. A × B must stay below 63 to fit the result; a B
// of 0 or less gives 1.
int64_t IEPowerOfTwo(int A, int B) {
  int64_t base = int64_t(1) << A, r = 1;
  for (int i = 0; i < B; ++i) r *= base;
  return r;
}

void IEReverseByteBits(uint8_t& B) { B = IEReverseBitsTable[B]; }

// Reverses each byte and also swaps the byte order, so bit 0 ends up as bit 31.
void IEReverseBits32(uint32_t& V) {
  V = (uint32_t(IEReverseBitsTable[V & 0xFF]) << 24) | (uint32_t(IEReverseBitsTable[(V >> 8) & 0xFF]) << 16) |
      (uint32_t(IEReverseBitsTable[(V >> 16) & 0xFF]) << 8) | IEReverseBitsTable[V >> 24];
}

// Squares b at each step and multiplies it in for every set bit of the exponent. For 3^5 (binary
// 101) the result goes 3, then 3 × 81 = 243. The exponent is widened so that the smallest int can
// be negated.
long double IEIntPower(long double Base, int Exponent) {
  long double result = 1;
  long long e = Exponent < 0 ? -static_cast<long long>(Exponent) : Exponent;
  long double b = Base;
  while (e > 0) {
    if (e & 1) result *= b;
    b *= b;
    e >>= 1;
  }
  return Exponent < 0 ? 1 / result : result;
}

// Whole exponents go through repeated multiplication, which also handles negative bases: (-2)^3 is
// -8. The logarithm path yields NaN for a negative base. Anything to the power 0 is 1, including
// 0.
long double IEPower(long double Base, long double Exponent) {
  if (Exponent == 0) return 1;
  if (Base == 0 && Exponent > 0) return 0;
  if (std::truncl(Exponent) == Exponent && std::fabs(Exponent) <= 2147483647.0L)
    return IEIntPower(Base, static_cast<int>(Exponent));
  return std::exp2l(Exponent * std::log2l(Base));
}

void IECopyBits(uint8_t* Dest, const uint8_t* Source, int DestBitPos, int SourceRowBytes, int BitCount,
                int SourceBitPos) {
  if (BitCount < 1 || DestBitPos < 0 || SourceBitPos < 0) return;
  // Byte-aligned run on both sides: whole bytes, then the tail bits.
  if ((DestBitPos & 7) == 0 && (SourceBitPos & 7) == 0) {
    uint8_t* d = Dest + DestBitPos / 8;
    const uint8_t* s = Source + SourceBitPos / 8;
    int whole = BitCount / 8;
    int avail = SourceRowBytes - SourceBitPos / 8;
    if (whole > avail) whole = avail;
    for (int i = 0; i < whole; ++i) d[i] = s[i];
    int rest = BitCount - whole * 8;
    // When the source ran short, whole equals avail and the tail is skipped; this also keeps rest
    // below 8. For 13 bits, whole is 1, rest is 5 and keep is 0x07, so the low three bits of Dest
    // survive.
    if (rest > 0 && whole < avail) {
      uint8_t keep = uint8_t(0xFF >> rest);
      d[whole] = uint8_t((d[whole] & keep) | (s[whole] & ~keep));
    }
    return;
  }
  int srcBytesAvail = SourceRowBytes - SourceBitPos / 8;
  // Unaligned runs go bit by bit and stop at the end of the source row, leaving the remaining bits
  // of Dest as they were.
  for (int i = 0; i < BitCount; ++i) {
    int sb = SourceBitPos + i;
    if (sb / 8 - SourceBitPos / 8 >= srcBytesAvail) break;
    IESetBit(Dest, DestBitPos + i, IEGetBit(Source, sb) != 0);
  }
}

// stat follows symbolic links, so a link to a directory counts as one.
bool IEDirectoryExists(const std::string& Path) {
  struct stat st {};
  return stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Works from the outermost missing parent inward: for /data/a/b it makes /data, then /data/a, then
// the path itself. An existing directory ends the recursion, as does a path of one or two
// characters.
void IEForceDirectories(const std::string& Path) {
  if (Path.empty()) throw Exception("Cannot Create Directory");
  std::string p = Path;
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.size() <= 2 || IEDirectoryExists(p)) return;
  size_t slash = p.find_last_of('/');
  std::string parent = slash == std::string::npos ? std::string() : p.substr(0, slash);
  // For a path directly below the root the parent string is empty and would raise the exception,
  // so the call is skipped.
  if (slash != 0) IEForceDirectories(parent);
  mkdir(p.c_str(), 0777);  // a directory that cannot be made shows up when it is used
}

void IEStreamWrite(TStream& Stream, bool& Error, const void* Buffer, int64_t Count) {
  if (Stream.Write(Buffer, Count) < Count) Error = true;
}

TRGB IECreateRGB(uint8_t R, uint8_t G, uint8_t B) { return TRGB{B, G, R}; }

namespace {
// Default values of the classic system colours (index = low byte), as
// host-framework colours (red in bits 0-7).
constexpr uint32_t kSystemColors[31] = {0xC8D0D4, 0xA56E3A, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000,
                                        0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4,
                                        0x808080, 0x808080, 0x000000, 0xC8D0D4, 0xFFFFFF, 0x404040, 0xC8D0D4, 0x000000,
                                        0xE1FFFF, 0x000000, 0x800000, 0xF0CAA6, 0xC0C0C0, 0xFF9933, 0xC8D0D4};
}  // namespace

TRGB IEColorToRGB(TColor Color) {
  uint32_t c = static_cast<uint32_t>(Color);
  // A negative value has its top bit set and names a system colour; an index past the table gives
  // black. Index 29 holds 0xFF9933, which becomes red 0x33, green 0x99, blue 0xFF.
  if (Color < 0) {
    uint32_t index = c & 0xFF;
    c = index < 31 ? kSystemColors[index] : 0;
  }
  return TRGB{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
}

// Swaps red and blue and drops bits 24-31, so the result can never read as a system colour.
TColor IERGBToColor(uint32_t Packed) {
  return static_cast<TColor>(((Packed & 0xFF) << 16) | (Packed & 0xFF00) | ((Packed >> 16) & 0xFF));
}

// All three results lie in 0..1, with hue as a fraction of a full turn. Greys get hue and
// saturation 0, which also avoids dividing by a zero spread.
void IERGBToHSL(uint32_t Packed, double& Hue, double& Saturation, double& Lightness) {
  double r = ((Packed >> 16) & 0xFF) / 255.0, g = ((Packed >> 8) & 0xFF) / 255.0, b = (Packed & 0xFF) / 255.0;
  double mx = r, mn = r;
  if (g > mx) mx = g;
  if (b > mx) mx = b;
  if (g < mn) mn = g;
  if (b < mn) mn = b;
  Lightness = (mx + mn) / 2;
  if (mx == mn) {
    Saturation = 0;
    Hue = 0;
    return;
  }
  double d = mx - mn;
  Saturation = Lightness >= 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
  double h;
  if (mx == r)
    h = (g - b) / d;
  else if (mx != g)
    h = (r - g) / d + 4;
  else
    h = (b - r) / d + 2;
  // The sextant position becomes a fraction of a turn. Magenta gives (0 - 1) / 1 = -1, so -1/6,
  // which wraps to about 0.833.
  Hue = h / 6;
  if (Hue < 0) Hue += 1;
}

namespace {
// Shifts by one turn at most, which is enough for the values in -1/3..4/3 that HueChannel
// receives.
double Wrap01(double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  return t;
}
// One colour channel around the hue circle: it climbs from p to q over the first sixth, holds q up
// to one half, falls back by two thirds and stays at p.
double HueChannel(double p, double q, double t) {
  t = Wrap01(t);
  if (6 * t < 1) return p + (q - p) * 6 * t;
  if (2 * t < 1) return q;
  if (3 * t < 2) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}
int ToByte(double v) { return IEClampByte(static_cast<int>(std::lround(v * 255))); }
}  // namespace

// Reads red, green and blue off the same curve a third of a turn apart. Hue 0, saturation 1 and
// lightness 0.5 give q = 1 and p = 0, so red is 255 and the others 0.
void IEHSLToRGB(uint32_t& Packed, double Hue, double Saturation, double Lightness) {
  Hue = Wrap01(Hue);
  Saturation = Saturation < 0 ? 0 : (Saturation > 1 ? 1 : Saturation);
  Lightness = Lightness < 0 ? 0 : (Lightness > 1 ? 1 : Lightness);
  double r, g, b;
  if (Saturation == 0) {
    r = g = b = Lightness;
  } else {
    double q = Lightness > 0.5 ? Lightness + Saturation - Lightness * Saturation : Lightness * (1 + Saturation);
    double p = 2 * Lightness - q;
    r = HueChannel(p, q, Hue + 1.0 / 3);
    g = HueChannel(p, q, Hue);
    b = HueChannel(p, q, Hue - 1.0 / 3);
  }
  Packed = uint32_t(ToByte(b)) | (uint32_t(ToByte(g)) << 8) | (uint32_t(ToByte(r)) << 16);
}

void IERGBToCIELab(uint8_t Lab[3], uint32_t Packed) {
  auto lin = [](int c) {
    double v = c / 255.0;
    v = v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    return v * 100;
  };
  double R = lin((Packed >> 16) & 0xFF), G = lin((Packed >> 8) & 0xFF), B = lin(Packed & 0xFF);
  double X = 0.4124 * R + 0.3576 * G + 0.1805 * B;
  double Y = 0.2126 * R + 0.7152 * G + 0.0722 * B;
  double Z = 0.0193 * R + 0.1192 * G + 0.9505 * B;
  auto f = [](double t) { return t <= 0.008856 ? 7.787 * t + 16.0 / 116 : std::cbrt(t); };
  // X, Y and Z run on a 0..100 scale, hence the divisor 550: white has Y = 100, f(Y) is about 4.64
  // and the L byte becomes 242.
  double L = (116 * f(Y) - 16) / 550 * 255;
  double a = (f(X) - f(Y)) * 500 / 200 * 128;
  double b = (f(Y) - f(Z)) * 200 / 500 * 128;
  Lab[0] = L < 0 ? 0 : (L > 255 ? 255 : uint8_t(static_cast<int>(L)));
  auto sb = [](double v) -> uint8_t {
    // Limited before the conversion, since casting an out-of-range double to an integer is
    // undefined. Fractions are cut toward zero.
    int i = v < -128 ? -128 : (v > 127 ? 127 : static_cast<int>(v));
    return static_cast<uint8_t>(static_cast<int8_t>(i));
  };
  Lab[1] = sb(a);
  Lab[2] = sb(b);
}

void IECIELabToRGB(TRGB& RGB, uint32_t PackedLab) {
  double L = (PackedLab & 0xFF) / 255.0 * 100;
  int ai = static_cast<int8_t>((PackedLab >> 8) & 0xFF), bi = static_cast<int8_t>((PackedLab >> 16) & 0xFF);
  // Byte 0x80 counts as +128, so the signed range is -127..128 and maps exactly onto -100..100.
  if (ai == -128) ai = 128;
  if (bi == -128) bi = 128;
  double A = (ai + 127) / 255.0 * 200 - 100, Bv = (bi + 127) / 255.0 * 200 - 100;
  double fy = (L + 16) / 116, fx = fy + A / 500, fz = fy - Bv / 200;
  double X, Y, Z;
  // Near black the cube is replaced by a straight line; the two meet at L = 7.9996, where Y is
  // about 0.008856.
  if (L >= 7.9996) {
    X = fx * fx * fx;
    Y = fy * fy * fy;
    Z = fz * fz * fz;
  } else {
    Y = L / 903.3;
    X = Y + A / 3893.5;
    Z = Y - Bv / 1557.4;
  }
  // The square root serves as gamma: 0.25 gives 0.5 × 256 = 128. Values from 1 up are caught
  // first, as 256 would wrap to 0 in a byte.
  auto ch = [](double v) -> uint8_t {
    if (v <= 0) return 0;
    if (v >= 1) return 255;
    return uint8_t(static_cast<int>(std::sqrt(v) * 256));
  };
  RGB.r = ch(2.69 * X - 1.276 * Y - 0.414 * Z);
  RGB.g = ch(-1.022 * X + 1.978 * Y + 0.044 * Z);
  RGB.b = ch(0.061 * X - 0.224 * Y + 1.163 * Z);
}

// Moves the end (X, Y) so that the line from (X0, Y0) becomes vertical, horizontal or diagonal. If
// one extent exceeds the other by more than 30, the smaller one is flattened; otherwise the
// extents are made equal. From (0, 0), the end (100, 80) becomes (100, 100), while (-100, -80)
// becomes (-80, -80).
void IESnapLine(int X0, int Y0, int& X, int& Y) {
  int dx = X0 - X, dy = Y0 - Y, ax = std::abs(dx), ay = std::abs(dy), d = std::abs(ax - ay);
  if (ax + 30 < ay) {
    X = X0;
  } else if (ay < ax - 30) {
    Y = Y0;
  } else if (dx < 0 && dy < 0) {
    if (ax >= ay)
      Y += d;
    else
      X += d;
  } else if (dx > 0 && dy > 0) {
    if (ax >= ay)
      X += d;
    else
      Y += d;
  } else if (dx > 0) {
    if (ax >= ay)
      Y += d;
    else
      X -= d;
  } else if (dy > 0) {
    if (ax >= ay)
      Y -= d;
    else
      X += d;
  }
}

// The first rectangle may have its corners in any order, the second needs X3 <= X4 and Y3 <= Y4.
// Shared edges count as overlap.
bool IERectsOverlap(int X1, int Y1, int X2, int Y2, int X3, int Y3, int X4, int Y4) {
  return std::max(X1, X2) >= X3 && std::min(X1, X2) <= X4 && std::max(Y1, Y2) >= Y3 && std::min(Y1, Y2) <= Y4;
}

// Tests which edges of the second rectangle fall inside the first. With the first at 0..10 both
// ways, a second at 5..15 gives 1 (partial) and one at 2..8 gives 2 (contained). A second
// rectangle that encloses the first gives 0.
int IERectRelation(int X1, int Y1, int X2, int Y2, int X3, int Y3, int X4, int Y4) {
  bool x3 = X1 <= X3 && X3 <= X2, x4 = X1 <= X4 && X4 <= X2;
  bool y3 = Y1 <= Y3 && Y3 <= Y2, y4 = Y1 <= Y4 && Y4 <= Y2;
  if ((x3 != x4 && (y3 || y4)) || ((x3 || x4) && y3 != y4) || (x3 != x4 && y3 != y4)) return 1;
  if (x3 && x4 && y3 && y4) return 2;
  return 0;
}

// Distance to the endless line: the cross product over the line's length. For point (0, 5) and the
// line (0, 0) to (10, 0) that is 50 / 10 = 5.
double IEDistPointLine(int X, int Y, int X1, int Y1, int X2, int Y2) {
  int64_t num = int64_t(X) * (Y1 - Y2) + int64_t(Y) * (X2 - X1) + int64_t(X1) * Y2 - int64_t(X2) * Y1;
  int64_t den = int64_t(Y1 - Y2) * (Y1 - Y2) + int64_t(X2 - X1) * (X2 - X1);
  if (den == 0) throw Exception("Division by zero");
  return std::fabs(static_cast<double>(num)) / std::sqrt(static_cast<double>(den));
}

double IEDistPointSegment(int X, int Y, int X1, int Y1, int X2, int Y2) {
  auto dist = [](int64_t dx, int64_t dy) { return std::sqrt(static_cast<double>(dx * dx + dy * dy)); };
  if (X1 == X2 && Y1 == Y2) return dist(X - X1, Y - Y1);
  double len2 = double(X2 - X1) * (X2 - X1) + double(Y2 - Y1) * (Y2 - Y1);
  // Position of the perpendicular's foot along the segment, 0 at the first end and 1 at the
  // second. For (0, 0) to (10, 0), point (13, 4) gives 1.3, so the distance to the second end
  // counts: 5.
  double t = (double(Y2 - Y1) * (Y - Y1) + double(X - X1) * (X2 - X1)) / len2;
  if (t > 1) {
    if (std::abs(X - X2) <= 45000 && std::abs(Y - Y2) <= 45000) return dist(X - X2, Y - Y2);
  } else if (t >= 0) {
    try {
      return IEDistPointLine(X, Y, X1, Y1, X2, Y2);
    } catch (const Exception&) {  // a degenerate line counts as far away
    }
  } else if (std::abs(X - X1) <= 45000 && std::abs(Y - Y1) <= 45000) {
    return dist(X - X1, Y - Y1);
  }
  // Reached when the nearer end is more than 45000 away along either axis; callers get this fixed
  // large value instead of the true distance.
  return 1000000;
}

// The processor query exists just on x86 targets, so other builds answer false at compile time.
bool IEHasMMX() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("mmx");
#else
  return false;
#endif
}
