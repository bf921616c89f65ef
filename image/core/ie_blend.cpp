/*
 * Mixes a drawn pixel into the one beneath it, choosing the formula by an operation code.
 * IEBlendPixel is the entry: codes up to 30 run through IEBlendChannel once for red, green and
 * blue, while higher codes copy one channel or mix in HSL, where the three channels must be
 * handled together. The channel formulas are mostly integer arithmetic, with shifts by 7 or 8 in
 * place of a division by 255. The one piece of shared state is a constant cosine table, filled at
 * start-up.
 */
#include "image/core/ie_blend.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "image/core/ie_utils.h"

namespace {
// The entries rise from 0 at index 0 to 128 at index 255, so two of them add up to at most 256.
struct CosTable {
  int t[256];
  CosTable() {
    // nearbyint rounds half to even in the default rounding mode.
    for (int i = 0; i < 256; ++i) t[i] = static_cast<int>(std::nearbyint(64 - 64 * std::cos(M_PI * i / 255)));
  }
};
const CosTable kCos;
inline int Clamp(int x) { return x < 0 ? 0 : (x > 255 ? 255 : x); }
}  // namespace

const int* IECosineTable() { return kCos.t; }

// Both s and d must be 0..255: they index the cosine table, and the divisions below rely on that
// range. An unknown code returns d.
int IEBlendChannel(int s, int d, uint8_t op) {
  switch (op) {
    case 0:
      return s;
    case 1:
      return std::min(d + s, 255);
    case 2:
      return std::abs(d - s);
    case 3:
      // A source of 0 counts as 1, which avoids a division by zero and returns d.
      return d / std::max(s, 1);
    case 4:
      // The shift divides by 256, so 255 with 255 gives 65025 >> 8 = 254.
      return (s * d) >> 8;
    case 5:
      return d | s;
    case 6:
      return d & s;
    case 7:
      return d ^ s;
    case 8:
      return std::max(d, s);
    case 9:
      return std::min(d, s);
    case 10:
      return (d + s) >> 1;
    case 11:
      return 255 - (((255 - d) * (255 - s)) >> 8);
    case 12:
      return 255 - std::abs(255 - s - d);
    case 13:
      return (d + s - ((s * d) >> 7)) & 255;
    case 14:
      // This case picks its branch by d, the next by s. With s = 200 and d = 100 this one gives
      // 20000 >> 7 = 156, the next 255 - (8525 >> 7) = 189.
      return d >= 128 ? 255 - (((255 - d) * (255 - s)) >> 7) : (s * d) >> 7;
    case 15:
      return s >= 128 ? 255 - (((255 - d) * (255 - s)) >> 7) : (s * d) >> 7;
    case 16: {
      double a = s / 255.0, b = d / 255.0;
      double r = a >= 0.5 ? std::sqrt(b) * (2 * a - 1) + 2 * b * (1 - a) : b * b * (1 - 2 * a) + 2 * a * b;
      return static_cast<int>(r * 255);
    }
    case 17: {
      int m = (d * s) >> 8;
      int c = 255 - (((255 - d) * (255 - s)) >> 8) - m;
      return m + ((c * d) >> 8);
    }
    case 18:
      // The test for 255 comes first because the divisor would be 0. With s = 155, d = 50 gives
      // 12800 / 100 = 128, and d = 100 gives 256, held at 255.
      return s == 255 ? 255 : std::min((d * 256) / (255 - s), 255);
    case 19:
      return s == 0 ? 0 : std::max(255 - ((255 - d) * 256) / s, 0);
    case 20:
      return d == 255 ? 255 : std::min((s * 256) / (255 - d), 255);
    case 21:
      return d == 0 ? 0 : std::max(255 - ((255 - s) * 256) / d, 0);
    case 22:
      if (s + d < 256) return s == 255 ? 255 : std::min((d * 128) / (255 - s), 255);
      // Here s + d is at least 256 and s at most 255, so d is at least 1 and the division is
      // defined. Case 23 relies on the same for s.
      return std::max(255 - ((255 - s) * 128) / d, 0);
    case 23:
      if (s + d < 256) return d == 255 ? 255 : std::min((s * 128) / (255 - d), 255);
      return std::max(255 - ((255 - d) * 128) / s, 0);
    case 24:
      return s == 255 ? 255 : std::min((d * d) / (255 - s), 255);
    case 25:
      return d == 255 ? 255 : std::min((s * s) / (255 - d), 255);
    case 26:
      return s == 0 ? 0 : std::max(255 - ((255 - d) * (255 - d)) / s, 0);
    case 27:
      return d == 0 ? 0 : std::max(255 - ((255 - s) * (255 - s)) / d, 0);
    case 28:
      return Clamp(d + s - 256);
    case 29:
      // Two full entries make 256, one more than a byte holds, hence the limit.
      return std::min(kCos.t[s] + kCos.t[d], 255);
    case 30:
      return Clamp(d + 2 * s - 256);
    default:
      return d;
  }
}

void IEBlendPixel(TRGB Source, TRGB& Dest, uint8_t Operation) {
  if (Operation <= 30) {
    Dest.r = uint8_t(IEBlendChannel(Source.r, Dest.r, Operation));
    Dest.g = uint8_t(IEBlendChannel(Source.g, Dest.g, Operation));
    Dest.b = uint8_t(IEBlendChannel(Source.b, Dest.b, Operation));
    return;
  }
  switch (Operation) {
    case 31:
      Dest.r = Source.r;
      return;
    case 32:
      Dest.g = Source.g;
      return;
    case 33:
      Dest.b = Source.b;
      return;
    case 34:
    case 35:
    case 36:
    case 37: {
      double sh, ss, sl, dh, ds, dl;
      IERGBToHSL(IEPackRGB(Source), sh, ss, sl);
      IERGBToHSL(IEPackRGB(Dest), dh, ds, dl);
      // Starts from the destination's components and overwrites those the code takes from the
      // source, so the rest of Dest survives.
      double h = dh, s = ds, l = dl;
      if (Operation == 34) h = sh;
      if (Operation == 35) s = ss;
      if (Operation == 36) {
        h = sh;
        s = ss;
      }
      if (Operation == 37) {
        h = sh;
        l = sl;
      }
      uint32_t packed;
      IEHSLToRGB(packed, h, s, l);
      Dest = IEUnpackRGB(packed);
      return;
    }
    default:
      return;
  }
}
