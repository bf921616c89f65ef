#include "image/core/ie_colour_kernels.h"

#include <algorithm>
#include <cmath>
#ifdef __SSE2__
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#endif

#include "image/core/ie_bitmap_convert.h"
#include "image/core/ie_utils.h"

int IECeil(double X) {
  double t = std::trunc(X);
  return static_cast<int>(t) + (X - t > 0 ? 1 : 0);
}

int IEFloor(double X) {
  double t = std::trunc(X);
  return static_cast<int>(t) - (X - t < 0 ? 1 : 0);
}

int IERowProgress(int Done, int Total) {
  if (Total <= 0) return 100;
  // Done × 100 / (Total - 0.5), the kernels' own rounding, held at 100.
  double per = std::trunc(Done * (100.0 / ((Total - 1) + 0.5)));
  return per >= 100 ? 100 : static_cast<int>(per);
}

namespace {

// Clips the rectangle to the bitmap on every side; false when nothing is left.
bool ClipRect(TIEBitmap& Bitmap, int& X1, int& Y1, int& X2, int& Y2) {
  X1 = std::max(X1, 0);
  Y1 = std::max(Y1, 0);
  X2 = std::min(X2, Bitmap.Width());
  Y2 = std::min(Y2, Bitmap.Height());
  return Y2 > Y1;
}

// Offset table: clamp(v + offset) for every byte value.
struct OffsetTable {
  uint8_t v[256];
  explicit OffsetTable(int Offset) {
    for (int i = 0; i < 256; ++i) v[i] = static_cast<uint8_t>(IEClampByte(i + Offset));
  }
};

}  // namespace

void IEIntensityRGBKernel(TIEBitmap& Bitmap, int R, int G, int B, int X1, int Y1, int X2, int Y2,
                          const TIEProgressEvent& OnProgress, void* Sender) {
  if (Bitmap.PixelFormat() != ie24RGB) return;
  if (!ClipRect(Bitmap, X1, Y1, X2, Y2)) return;
  // Offsets far outside a byte saturate the same as ±255, and the clamped
  // value keeps i + Offset inside int.
  const int off[3] = {std::clamp(B, -255, 255), std::clamp(G, -255, 255), std::clamp(R, -255, 255)};
  const OffsetTable tb(off[0]), tg(off[1]), tr(off[2]);
#ifdef __SSE2__
  // 48 bytes (16 pixels) at a time: a saturating add and subtract per byte
  // with the channel pattern blue, green, red repeated.
  alignas(16) uint8_t add[48], sub[48];
  for (int i = 0; i < 48; ++i) {
    add[i] = static_cast<uint8_t>(std::max(off[i % 3], 0));
    sub[i] = static_cast<uint8_t>(std::max(-off[i % 3], 0));
  }
  const __m128i a0 = _mm_load_si128(reinterpret_cast<const __m128i*>(add)),
                a1 = _mm_load_si128(reinterpret_cast<const __m128i*>(add + 16)),
                a2 = _mm_load_si128(reinterpret_cast<const __m128i*>(add + 32)),
                s0 = _mm_load_si128(reinterpret_cast<const __m128i*>(sub)),
                s1 = _mm_load_si128(reinterpret_cast<const __m128i*>(sub + 16)),
                s2 = _mm_load_si128(reinterpret_cast<const __m128i*>(sub + 32));
#endif
  const int rows = Y2 - Y1;
  for (int y = Y1; y < Y2; ++y) {
    uint8_t* p = Bitmap.GetScanline(y) + static_cast<int64_t>(X1) * 3;
    int x = X1;
#ifdef __SSE2__
    for (; x + 16 <= X2; x += 16, p += 48) {
      __m128i* q = reinterpret_cast<__m128i*>(p);
      _mm_storeu_si128(q, _mm_subs_epu8(_mm_adds_epu8(_mm_loadu_si128(q), a0), s0));
      _mm_storeu_si128(q + 1, _mm_subs_epu8(_mm_adds_epu8(_mm_loadu_si128(q + 1), a1), s1));
      _mm_storeu_si128(q + 2, _mm_subs_epu8(_mm_adds_epu8(_mm_loadu_si128(q + 2), a2), s2));
    }
#endif
    for (; x < X2; ++x, p += 3) {
      p[0] = tb.v[p[0]];
      p[1] = tg.v[p[1]];
      p[2] = tr.v[p[2]];
    }
    if (OnProgress) OnProgress(Sender, IERowProgress(y - Y1 + 1, rows));
  }
}

namespace {

// The grey value of one pixel: (red × 21 + green × 71 + blue × 8) div 100.
inline uint8_t GreyOf(const uint8_t* P) { return static_cast<uint8_t>((P[2] * 21 + P[1] * 71 + P[0] * 8) / 100); }

#ifdef __SSE2__
// Sixteen pixels (48 bytes) at a time. Each run of four pixels (12 bytes) is
// spread to blue, green, red, 0 per 4 bytes; pmaddubsw with the weights 8,
// 71, 21, 0 and pmaddubsw's pair sums give 8 b + 71 g and 21 r, phaddw adds
// those into the pixel's sum (at most 25,500, so 16 bits hold it), and the
// division by 100 is (sum × 5243) >> 19, exact for every such sum. The grey
// bytes are then spread back over the three channels.
constexpr int Z = -1;  // a zero byte
alignas(16) constexpr int8_t kToBgr0[16] = {0, 1, 2, Z, 3, 4, 5, Z, 6, 7, 8, Z, 9, 10, 11, Z};
alignas(16) constexpr int8_t kWeights[16] = {8, 71, 21, 0, 8, 71, 21, 0, 8, 71, 21, 0, 8, 71, 21, 0};
alignas(16) constexpr int8_t kSpread[3][16] = {{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5},
                                               {5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10},
                                               {10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15}};

#define IE_SSSE3 __attribute__((target("ssse3"), always_inline)) inline
IE_SSSE3 __m128i Mask128(const int8_t* M) { return _mm_load_si128(reinterpret_cast<const __m128i*>(M)); }
// The weighted sums of the four pixels in the low 12 bytes of V.
IE_SSSE3 __m128i Sums4(__m128i V) {
  return _mm_maddubs_epi16(_mm_shuffle_epi8(V, Mask128(kToBgr0)), Mask128(kWeights));
}
#undef IE_SSSE3

__attribute__((target("ssse3"))) void GreyRowSsse3(uint8_t* P, int Count) {
  const __m128i reciprocal = _mm_set1_epi16(5243);
  int x = 0;
  for (; x + 16 <= Count; x += 16, P += 48) {
    __m128i* q = reinterpret_cast<__m128i*>(P);
    const __m128i v0 = _mm_loadu_si128(q), v1 = _mm_loadu_si128(q + 1), v2 = _mm_loadu_si128(q + 2);
    // Pixels 0-3 start at byte 0, 4-7 at 12, 8-11 at 24, 12-15 at 36.
    const __m128i lo = _mm_hadd_epi16(Sums4(v0), Sums4(_mm_alignr_epi8(v1, v0, 12)));
    const __m128i hi = _mm_hadd_epi16(Sums4(_mm_alignr_epi8(v2, v1, 8)), Sums4(_mm_srli_si128(v2, 4)));
    const __m128i grey = _mm_packus_epi16(_mm_srli_epi16(_mm_mulhi_epu16(lo, reciprocal), 3),
                                          _mm_srli_epi16(_mm_mulhi_epu16(hi, reciprocal), 3));
    for (int k = 0; k < 3; ++k) _mm_storeu_si128(q + k, _mm_shuffle_epi8(grey, Mask128(kSpread[k])));
  }
  for (; x < Count; ++x, P += 3) P[0] = P[1] = P[2] = GreyOf(P);
}

// The same on 32 pixels: each 128-bit half of a register holds the matching
// 16 bytes of one run of 16 pixels, so the in-half shuffles stay the same.
#define IE_AVX2 __attribute__((target("avx2"), always_inline)) inline
IE_AVX2 __m256i Mask256(const int8_t* M) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(M)));
}
IE_AVX2 __m256i Sums8(__m256i V) {
  return _mm256_maddubs_epi16(_mm256_shuffle_epi8(V, Mask256(kToBgr0)), Mask256(kWeights));
}
IE_AVX2 __m256i Load256(const uint8_t* Lo, const uint8_t* Hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Lo))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(Hi)), 1);
}
#undef IE_AVX2

__attribute__((target("avx2"))) void GreyRowAvx2(uint8_t* P, int Count) {
  const __m256i reciprocal = _mm256_set1_epi16(5243);
  int x = 0;
  for (; x + 32 <= Count; x += 32, P += 96) {
    const __m256i v0 = Load256(P, P + 48), v1 = Load256(P + 16, P + 64), v2 = Load256(P + 32, P + 80);
    const __m256i lo = _mm256_hadd_epi16(Sums8(v0), Sums8(_mm256_alignr_epi8(v1, v0, 12)));
    const __m256i hi = _mm256_hadd_epi16(Sums8(_mm256_alignr_epi8(v2, v1, 8)), Sums8(_mm256_srli_si256(v2, 4)));
    const __m256i grey = _mm256_packus_epi16(_mm256_srli_epi16(_mm256_mulhi_epu16(lo, reciprocal), 3),
                                             _mm256_srli_epi16(_mm256_mulhi_epu16(hi, reciprocal), 3));
    for (int k = 0; k < 3; ++k) {
      const __m256i out = _mm256_shuffle_epi8(grey, Mask256(kSpread[k]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(P + 16 * k), _mm256_castsi256_si128(out));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(P + 48 + 16 * k), _mm256_extracti128_si256(out, 1));
    }
  }
  GreyRowSsse3(P, Count - x);
}
#endif

void GreyRow(uint8_t* P, int Count) {
#ifdef __SSE2__
  static const bool avx2 = __builtin_cpu_supports("avx2"), ssse3 = __builtin_cpu_supports("ssse3");
  if (avx2) {
    GreyRowAvx2(P, Count);
    return;
  }
  if (ssse3) {
    GreyRowSsse3(P, Count);
    return;
  }
#endif
  for (int x = 0; x < Count; ++x, P += 3) P[0] = P[1] = P[2] = GreyOf(P);
}

}  // namespace

void IEConvertToGrayKernel(TIEBitmap& Bitmap, int X1, int Y1, int X2, int Y2, const TIEProgressEvent& OnProgress,
                           void* Sender) {
  if (Bitmap.PixelFormat() != ie24RGB) return;
  if (!ClipRect(Bitmap, X1, Y1, X2, Y2)) return;
  const int rows = Y2 - Y1;
  // One thread: a row is greyed faster than other threads can be woken on
  // a busy machine.
  for (int y = Y1; y < Y2; ++y) {
    GreyRow(Bitmap.GetScanline(y) + static_cast<int64_t>(X1) * 3, X2 - X1);
    if (OnProgress) OnProgress(Sender, IERowProgress(y - Y1 + 1, rows));
  }
}
