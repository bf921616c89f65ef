#include "image/core/ie_colour_kernels.h"

#include <algorithm>
#include <cmath>
#ifdef __SSE2__
#include <emmintrin.h>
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

// Runs PixelFn over each pixel of the clipped rectangle of an ie24RGB bitmap,
// reporting progress after every row.
template <class PixelFn>
void ForEachRGBPixel(TIEBitmap& Bitmap, int X1, int Y1, int X2, int Y2, const TIEProgressEvent& OnProgress,
                     void* Sender, PixelFn Pixel) {
  if (Bitmap.PixelFormat() != ie24RGB) return;
  if (!ClipRect(Bitmap, X1, Y1, X2, Y2)) return;
  const int rows = Y2 - Y1;
  for (int y = Y1; y < Y2; ++y) {
    uint8_t* p = Bitmap.GetScanline(y) + static_cast<int64_t>(X1) * 3;
    for (int x = X1; x < X2; ++x, p += 3) Pixel(p);
    if (OnProgress) OnProgress(Sender, IERowProgress(y - Y1 + 1, rows));
  }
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

void IEConvertToGrayKernel(TIEBitmap& Bitmap, int X1, int Y1, int X2, int Y2, const TIEProgressEvent& OnProgress,
                           void* Sender) {
  ForEachRGBPixel(Bitmap, X1, Y1, X2, Y2, OnProgress, Sender, [](uint8_t* p) {
    const uint8_t g = static_cast<uint8_t>((p[2] * 21 + p[1] * 71 + p[0] * 8) / 100);
    p[0] = p[1] = p[2] = g;
  });
}
