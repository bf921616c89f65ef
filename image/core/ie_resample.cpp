#include "image/core/ie_resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "image/core/ie_colour_kernels.h"
#include "image/core/ie_parallel.h"
#include "image/core/ie_row_table.h"
#include "image/core/ie_utils.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

double Sinc(double x) {
  if (x == 0) return 1;
  x *= kPi;
  return std::sin(x) / x;
}

inline int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

void Report(const TIEProgressEvent& OnProgress, void* Sender, double Per) {
  if (OnProgress) OnProgress(Sender, std::clamp(static_cast<int>(std::trunc(Per)), 0, 100));
}

// --- rows in and out ----------------------------------------------------------
// The kernels read and write rows of N channels (N = 3 colour, 1 grey). A
// 1-bit source row reads as 0 and 255; a grey result written to an ie24RGB
// destination of a 1-bit source goes into all three channels.

void ReadRow(TIEBitmap& Bitmap, int Y, uint8_t* Out) {
  const uint8_t* s = Bitmap.GetScanline(Y);
  const int w = Bitmap.Width();
  if (Bitmap.PixelFormat() == ie1g) {
    for (int x = 0; x < w; ++x) Out[x] = IEGetBit(s, x) ? 255 : 0;
  } else {
    std::memcpy(Out, s, static_cast<size_t>(w) * (Bitmap.PixelFormat() == ie24RGB ? 3 : 1));
  }
}

void WriteRow(TIEBitmap& Bitmap, int Y, const uint8_t* Values, int N) {
  uint8_t* d = Bitmap.GetScanline(Y);
  const int w = Bitmap.Width();
  if (Bitmap.PixelFormat() == ie24RGB && N == 1) {
    for (int x = 0; x < w; ++x) d[x * 3] = d[x * 3 + 1] = d[x * 3 + 2] = Values[x];
  } else {
    std::memcpy(d, Values, static_cast<size_t>(w) * N);
  }
}

// Sources of fewer than 2 by 2 pixels: a single pixel fills the whole
// destination. True when it did.
// Rows of memory and host bitmaps stay valid side by side, so threads may
// share them; a file-located bitmap hands out one row at a time.
bool InMemory(TIEBitmap& Bitmap) { return Bitmap.Location() != ieFile; }

bool FillFromSinglePixel(TIEBitmap& Source, TIEBitmap& Dest, int N) {
  if (Source.Width() > 1 || Source.Height() > 1) return false;
  std::vector<uint8_t> px(static_cast<size_t>(std::max(1, Source.Width()) * N));
  ReadRow(Source, 0, px.data());
  std::vector<uint8_t> row(static_cast<size_t>(Dest.Width()) * N);
  for (int x = 0; x < Dest.Width(); ++x) std::memcpy(row.data() + x * N, px.data(), static_cast<size_t>(N));
  for (int y = 0; y < Dest.Height(); ++y) WriteRow(Dest, y, row.data(), N);
  Dest.ReleaseMappedRows();
  return true;
}

// --- contributor lists ------------------------------------------------------------

struct Contributors {
  std::vector<int> first;  // per destination index: offset into the pairs, plus one end entry
  std::vector<int> index;
  std::vector<int> weight;
};

Contributors BuildContributors(TResampleFilter Filter, int SrcLen, int DstLen, double Scale) {
  Contributors c;
  const double support = IEFilterSupport(Filter);
  c.first.reserve(static_cast<size_t>(DstLen) + 1);
  for (int i = 0; i < DstLen; ++i) {
    c.first.push_back(static_cast<int>(c.index.size()));
    const double centre = i / Scale;
    const double width = Scale >= 1 ? support : support / Scale;
    const double s = Scale >= 1 ? 1 : 1 / Scale;
    for (int j = IEFloor(centre - width); j <= IECeil(centre + width); ++j) {
      const int w = RoundEven(IEFilterKernel(Filter, (centre - j) / s) * 256 / s);
      if (w == 0) continue;
      int n = j < 0 ? -j : (j >= SrcLen ? 2 * SrcLen - 1 - j : j);
      c.index.push_back(std::clamp(n, 0, SrcLen - 1));
      c.weight.push_back(w);
    }
  }
  c.first.push_back(static_cast<int>(c.index.size()));
  return c;
}

// Division of a sum of byte values by a divisor fixed for a whole column or
// row, truncating toward zero, clamped to a byte. The quotient comes from
// the divisor's 32-bit reciprocal, exact for |sum| up to 255 × |divisor|
// (larger quotients clamp anyway). A divisor of 0 (weights that cancel)
// shifts the sum as a signed number instead.
class ByteDivider {
 public:
  explicit ByteDivider(int64_t Divisor)
      : d_(Divisor),
        a_(static_cast<uint64_t>(Divisor < 0 ? -Divisor : Divisor)),
        m_(a_ ? (uint64_t(1) << 32) / a_ + 1 : 0),
        inverse_(Divisor > 0 && Divisor <= kFloatDivisorMax ? 1.0f / static_cast<float>(Divisor) : 0) {}
  uint8_t operator()(int64_t Sum) const {
    if (inverse_ > 0) return FromFloat(Sum);
    if (d_ == 0) return Clamp(Sum >> 8);
    const uint64_t u = static_cast<uint64_t>(Sum < 0 ? -Sum : Sum);
    const int64_t q = u > 255 * a_ ? 256 : static_cast<int64_t>((u * m_) >> 32);
    return Clamp(((Sum < 0) != (d_ < 0)) ? -q : q);
  }
  // Average of Divisor byte values (Sum at most 255 × divisor, divisor > 0).
  uint8_t Average(uint32_t Sum) const { return static_cast<uint8_t>((uint64_t(Sum) * m_) >> 32); }

  // Quotients of small positive divisors in single precision: for a sum of
  // 0 to 255 × d the fraction of sum / d lies in [0, 1 - 1/d], so
  // (sum + 0.5) / d stays at least 0.5 / d away from an integer, far beyond
  // the rounding error up to kFloatDivisorMax (checked for every sum). Larger
  // sums clamp to 255 and sums of 0 or less to 0, as the exact quotient does.
  static constexpr int64_t kFloatDivisorMax = 1024;
  // The single-precision reciprocal, or 0 when the exact path is needed.
  float Inverse() const { return inverse_; }
  static uint8_t FromFloat(float Sum, float Inverse) {
    const float q = std::min(std::max(Sum + 0.5f, 0.0f) * Inverse, 255.0f);
    return static_cast<uint8_t>(static_cast<int32_t>(q));
  }

 private:
  uint8_t FromFloat(int64_t Sum) const {
    return FromFloat(static_cast<float>(std::clamp<int64_t>(Sum, -1, int64_t(1) << 30)), inverse_);
  }
  static uint8_t Clamp(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
  int64_t d_;
  uint64_t a_;
  uint64_t m_;
  float inverse_;
};

// The intermediate raster of the two-pass resamplers, kept by the calling thread
// between calls: a view resamples its picture on every repaint, and fresh
// pages cost more than the pass that fills them. A nested call (from a
// progress handler) and rasters above kKeptRasterBytes get their own.
class ScratchRaster {
 public:
  static constexpr size_t kKeptRasterBytes = size_t(32) << 20;
  explicit ScratchRaster(size_t Bytes) {
    if (Bytes > kKeptRasterBytes || kept_.inUse) {
      own_.reset(new uint8_t[Bytes]);
      data_ = own_.get();
      return;
    }
    if (kept_.bytes < Bytes) {
      kept_.block.reset();  // the old block goes before the larger one comes
      kept_.block.reset(new uint8_t[Bytes]);
      kept_.bytes = Bytes;
    }
    kept_.inUse = true;
    data_ = kept_.block.get();
  }
  ~ScratchRaster() {
    if (!own_) kept_.inUse = false;
  }
  ScratchRaster(const ScratchRaster&) = delete;
  ScratchRaster& operator=(const ScratchRaster&) = delete;
  uint8_t* get() const { return data_; }

 private:
  struct Kept {
    std::unique_ptr<uint8_t[]> block;
    size_t bytes = 0;
    bool inUse = false;
  };
  static thread_local Kept kept_;
  std::unique_ptr<uint8_t[]> own_;
  uint8_t* data_ = nullptr;
};
thread_local ScratchRaster::Kept ScratchRaster::kept_;

// Pass over the source rows into the intermediate raster (dw × source
// height, N channels): Row computes the dw destination columns of a row.
template <int N, class RowFn>
void HorizontalPass(TIEBitmap& Source, int dw, uint8_t* Mid, bool Parallel,
                    const std::function<void(int Done)>& Progress, RowFn Row) {
  const int sw = Source.Width();
  const bool bits = Source.PixelFormat() == ie1g;
  ScopedAccess reading(Source, kAccessRead);
  IEParallelRows(
      Source.Height(), Parallel,
      [&](int y) {
        const uint8_t* src = Source.GetScanline(y);
        thread_local std::vector<uint8_t> expanded;
        if (bits) {
          expanded.resize(static_cast<size_t>(sw));
          ReadRow(Source, y, expanded.data());
          src = expanded.data();
        }
        Row(src, dw, Mid + static_cast<size_t>(y) * dw * N);
      },
      Progress);
}

// Two contributor weights as the 16-bit pair pmaddwd multiplies with. A
// weight is a kernel value (at most 1 in magnitude) × 256 / s with s >= 1,
// so it fits 16 bits.
inline int PairOfWeights(int First, int Second) {
  return static_cast<int>((uint32_t(Second) << 16) | (uint32_t(First) & 0xFFFF));
}

// Weighted sums of each destination column's contributors, divided by the
// column's total weight.
template <int N>
void WeightColumns(const uint8_t* Src, int Sw, int Dw, const int* First, const int* Index, const int* Weight,
                   const ByteDivider* Div, uint8_t* Out) {
#ifdef __SSE2__
  if constexpr (N == 3) {
    // Two contributors at a time: their bytes interleaved as 16-bit pairs
    // and multiplied with the pair of weights (pmaddwd) give 32-bit sums of
    // blue, green and red.
    const __m128i zero = _mm_setzero_si128();
    auto pixel = [Src, Sw](int X) {
      uint32_t v = 0;
      if (X + 1 < Sw) {
        std::memcpy(&v, Src + X * 3, 4);
      } else {
        std::memcpy(&v, Src + X * 3, 3);  // the last pixel ends the row
      }
      return _mm_cvtsi32_si128(static_cast<int>(v));
    };
    for (int i = 0; i < Dw; ++i, Out += 3) {
      __m128i sum = zero;
      int k = First[i];
      for (; k + 1 < First[i + 1]; k += 2) {
        const __m128i pair = _mm_unpacklo_epi8(_mm_unpacklo_epi8(pixel(Index[k]), pixel(Index[k + 1])), zero);
        sum = _mm_add_epi32(sum, _mm_madd_epi16(pair, _mm_set1_epi32(PairOfWeights(Weight[k], Weight[k + 1]))));
      }
      if (k < First[i + 1]) {
        const __m128i one = _mm_unpacklo_epi8(_mm_unpacklo_epi8(pixel(Index[k]), zero), zero);
        sum = _mm_add_epi32(sum, _mm_madd_epi16(one, _mm_set1_epi32(PairOfWeights(Weight[k], 0))));
      }
      const float inverse = Div[i].Inverse();
      if (inverse > 0) {
        // ByteDivider::FromFloat on the four lanes at once.
        const __m128 q =
            _mm_min_ps(_mm_mul_ps(_mm_max_ps(_mm_add_ps(_mm_cvtepi32_ps(sum), _mm_set1_ps(0.5f)), _mm_setzero_ps()),
                                  _mm_set1_ps(inverse)),
                       _mm_set1_ps(255.0f));
        const __m128i bytes = _mm_cvttps_epi32(q);
        const uint32_t v =
            static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(bytes, zero), zero)));
        if (i + 1 < Dw) {
          std::memcpy(Out, &v, 4);  // the fourth byte is the next pixel's, written next
        } else {
          std::memcpy(Out, &v, 3);
        }
      } else {
        alignas(16) int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
        for (int c = 0; c < 3; ++c) Out[c] = Div[i](lanes[c]);
      }
    }
    return;
  }
#endif
  (void)Sw;
  for (int i = 0; i < Dw; ++i, Out += N) {
    int32_t sum[N] = {};
    for (int k = First[i]; k < First[i + 1]; ++k) {
      const int w = Weight[k];
      const uint8_t* p = Src + Index[k] * N;
      for (int c = 0; c < N; ++c) sum[c] += w * p[c];
    }
    for (int c = 0; c < N; ++c) Out[c] = Div[i](sum[c]);
  }
}

// Sums[i] += WeightA × A[i] + WeightB × B[i] for Count bytes.
void WeightRows(const uint8_t* A, int WeightA, const uint8_t* B, int WeightB, int Count, int32_t* Sums) {
  int i = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  const __m128i w = _mm_set1_epi32(PairOfWeights(WeightA, WeightB));
  for (; i + 16 <= Count; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(A + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(B + i));
    const __m128i lo = _mm_unpacklo_epi8(a, b), hi = _mm_unpackhi_epi8(a, b);
    const __m128i parts[4] = {_mm_unpacklo_epi8(lo, zero), _mm_unpackhi_epi8(lo, zero), _mm_unpacklo_epi8(hi, zero),
                              _mm_unpackhi_epi8(hi, zero)};
    for (int q = 0; q < 4; ++q) {
      __m128i* s = reinterpret_cast<__m128i*>(Sums + i + 4 * q);
      _mm_storeu_si128(s, _mm_add_epi32(_mm_loadu_si128(s), _mm_madd_epi16(parts[q], w)));
    }
  }
#endif
  for (; i < Count; ++i) Sums[i] += WeightA * A[i] + WeightB * B[i];
}

void DivideSums(const int32_t* Sums, int Count, const ByteDivider& Div, uint8_t* Out) {
  const float inverse = Div.Inverse();
  if (inverse > 0) {
    for (int i = 0; i < Count; ++i) Out[i] = ByteDivider::FromFloat(static_cast<float>(Sums[i]), inverse);
  } else {
    for (int i = 0; i < Count; ++i) Out[i] = Div(Sums[i]);
  }
}

double AxisScale(int Src, int Dst) { return (Src == 1 || Dst == 1) ? double(Dst) / Src : double(Dst - 1) / (Src - 1); }

// Two-pass filtered resampling with N channels.
template <int N>
void TwoPass(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter, const TIEProgressEvent& OnProgress,
             void* Sender) {
  const int sw = Source.Width(), sh = Source.Height(), dw = Dest.Width(), dh = Dest.Height();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  if (FillFromSinglePixel(Source, Dest, N)) return;
  const Contributors cx = BuildContributors(Filter, sw, dw, AxisScale(sw, dw));
  const Contributors cy = BuildContributors(Filter, sh, dh, AxisScale(sh, dh));
  const double f = 100.0 / (sh + dw + 0.5);
  std::vector<ByteDivider> colDiv;
  colDiv.reserve(static_cast<size_t>(dw));
  for (int i = 0; i < dw; ++i) {
    int64_t total = 0;
    for (int k = cx.first[i]; k < cx.first[i + 1]; ++k) total += cx.weight[static_cast<size_t>(k)];
    colDiv.emplace_back(total);
  }
  // Pass 1 into the intermediate raster (dw × sh).
  // Every byte is written by the first pass before the second reads it.
  const ScratchRaster mid(static_cast<size_t>(dw) * sh * N);
  const bool parallel = InMemory(Source) && InMemory(Dest);
  HorizontalPass<N>(
      Source, dw, mid.get(), parallel, [&](int done) { Report(OnProgress, Sender, done * f); },
      [first = cx.first.data(), index = cx.index.data(), weight = cx.weight.data(), div = colDiv.data(), sw](
          const uint8_t* src, int dwRow, uint8_t* out) {
        WeightColumns<N>(src, sw, dwRow, first, index, weight, div, out);
      });
  // Pass 2, one destination row at a time over the intermediate rows. Sums
  // stay far inside 32 bits: weights are about 256 per pixel of support.
  IEParallelRows(
      dh, parallel,
      [&](int j) {
        thread_local std::vector<int32_t> acc;
        thread_local std::vector<uint8_t> out;
        const int rowBytes = dw * N;
        acc.assign(static_cast<size_t>(rowBytes), 0);
        out.resize(static_cast<size_t>(rowBytes));
        int64_t total = 0;
        const int* index = cy.index.data();
        const int* weight = cy.weight.data();
        const uint8_t* m = mid.get();
        const int endK = cy.first[j + 1];
        for (int k = cy.first[j]; k < endK; k += 2) {
          const bool pair = k + 1 < endK;
          WeightRows(m + static_cast<size_t>(index[k]) * rowBytes, weight[k],
                     m + static_cast<size_t>(index[pair ? k + 1 : k]) * rowBytes, pair ? weight[k + 1] : 0, rowBytes,
                     acc.data());
          total += weight[k] + (pair ? weight[k + 1] : 0);
        }
        DivideSums(acc.data(), rowBytes, ByteDivider(total), out.data());
        WriteRow(Dest, j, out.data(), N);
      },
      [&](int done) { Report(OnProgress, Sender, (sh + double(done) * dw / dh) * f); });
  Dest.ReleaseMappedRows();
}

// --- fixed-point linear ------------------------------------------------------------

struct LinearAxis {
  std::vector<int> start, frac, end;
};

LinearAxis BuildLinearAxis(int Src, int Dst, double Scale) {
  LinearAxis a;
  for (int i = 0; i < Dst; ++i) {
    const double p = i / Scale;
    const int s = std::min(static_cast<int>(p), Src - 1);
    a.start.push_back(s);
    a.frac.push_back(static_cast<int>((p - s) * 131072));
    a.end.push_back(std::clamp(static_cast<int>(std::min(i + 1, Dst - 1) / Scale + 1e-10), s, Src - 1));
  }
  return a;
}

// a + (b - a) × frac / 2^17. The colour and grey paths divide truncating
// toward zero; the 1-bit path shifts arithmetically (rounding down). The
// result lies between a and b, so it needs no clamp.
template <bool Truncate>
inline uint8_t Lerp17(int A, int B, int Frac) {
  const int d = (B - A) * Frac;  // at most 255 × 2^17 in magnitude
  return static_cast<uint8_t>(A + (Truncate && d < 0 ? -((-d) >> 17) : d >> 17));
}

// The row loops below take plain pointers and counts as arguments: a byte
// store may alias anything, so tables reached through references would be
// reloaded after every pixel and the loops would not vectorise.

// Linear interpolation of the pixels start[i] and start[i] + 1 (the last
// pixel again at the right edge) of a source row of Sw pixels.
template <int N, bool Truncate>
void LerpColumns(const uint8_t* Src, int Sw, int Dw, const int* Start, const int* Frac, uint8_t* Out) {
  for (int i = 0; i < Dw; ++i, Out += N) {
    const uint8_t* a = Src + Start[i] * N;
    const uint8_t* b = Src + std::min(Start[i] + 1, Sw - 1) * N;
    for (int c = 0; c < N; ++c) Out[c] = Lerp17<Truncate>(a[c], b[c], Frac[i]);
  }
}

// Box average of the source pixels start[i] to end[i] of a row. Spans of
// two and three pixels (shrinking by up to a half) get unrolled sums.
template <int N>
void AverageColumns(const uint8_t* Src, int Sw, int Dw, const int* Start, const int* End, const ByteDivider* Div,
                    uint8_t* Out) {
  int i = 0;
#ifdef __SSE2__
  if constexpr (N == 3) {
    // Up to three pixels a column, as 32-bit lanes of blue, green and red,
    // divided as ByteDivider::FromFloat does; the last column goes below.
    const __m128i zero = _mm_setzero_si128();
    auto pixel = [Src, zero](int X) {
      uint32_t v;
      std::memcpy(&v, Src + X * 3, 4);  // the fourth byte, the next pixel's, is dropped
      return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v)), zero), zero);
    };
    for (; i + 1 < Dw; ++i, Out += 3) {
      const int n = End[i] - Start[i] + 1;
      const float inverse = Div[i].Inverse();
      if (n > 3 || inverse <= 0 || End[i] + 1 >= Sw) break;
      __m128i sum = pixel(Start[i]);
      if (n > 1) sum = _mm_add_epi32(sum, pixel(Start[i] + 1));
      if (n > 2) sum = _mm_add_epi32(sum, pixel(Start[i] + 2));
      const __m128 q = _mm_min_ps(_mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(sum), _mm_set1_ps(0.5f)), _mm_set1_ps(inverse)),
                                  _mm_set1_ps(255.0f));
      const __m128i bytes = _mm_cvttps_epi32(q);
      const uint32_t v = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(bytes, zero), zero)));
      std::memcpy(Out, &v, 4);  // the fourth byte is the next column's, written next
    }
  }
#endif
  for (; i < Dw; ++i, Out += N) {
    const uint8_t* a = Src + Start[i] * N;
    const int n = End[i] - Start[i] + 1;
    uint32_t sum[N];
    if (n == 2) {
      for (int c = 0; c < N; ++c) sum[c] = uint32_t(a[c]) + a[N + c];
    } else if (n == 3) {
      for (int c = 0; c < N; ++c) sum[c] = uint32_t(a[c]) + a[N + c] + a[2 * N + c];
    } else {
      for (int c = 0; c < N; ++c) sum[c] = 0;
      for (const uint8_t* last = a + (n - 1) * N; a <= last; a += N)
        for (int c = 0; c < N; ++c) sum[c] += a[c];
    }
    for (int c = 0; c < N; ++c) Out[c] = Div[i].Average(sum[c]);
  }
}

template <bool Truncate>
void LerpRows(const uint8_t* A, const uint8_t* B, int Count, int Frac, uint8_t* Out) {
  for (int i = 0; i < Count; ++i) Out[i] = Lerp17<Truncate>(A[i], B[i], Frac);
}

// Adds Count bytes of a row to the sums.
void AddRow(const uint8_t* Row, int Count, uint32_t* Sums) {
  for (int i = 0; i < Count; ++i) Sums[i] += Row[i];
}

// Sums of Divisor byte values divided by Divisor, truncated.
void AverageSums(const uint32_t* Sums, int Count, int Divisor, uint8_t* Out) {
  const ByteDivider div(Divisor);
  const float inverse = div.Inverse();
  if (inverse > 0) {
    for (int i = 0; i < Count; ++i)
      Out[i] = ByteDivider::FromFloat(static_cast<float>(static_cast<int32_t>(Sums[i])), inverse);
  } else {
    for (int i = 0; i < Count; ++i) Out[i] = div.Average(Sums[i]);
  }
}

// The average of rows First to Last (at most three) of Mid, whose rows are
// RowBytes long, as AddRow and AverageSums give it, in one pass without the
// sums; false when the divisor needs the exact path.
bool AverageRows(const uint8_t* Mid, int RowBytes, int First, int Last, uint8_t* Out) {
  const int count = Last - First + 1;
  const float inverse = ByteDivider(count).Inverse();
  if (inverse <= 0) return false;
  const uint8_t* a = Mid + static_cast<size_t>(First) * RowBytes;
  const uint8_t* b = a + (count > 1 ? RowBytes : 0);
  const uint8_t* c = b + (count > 2 ? RowBytes : 0);
  int i = 0;
#ifdef __SSE2__
  if (count > 1) {
    // Sixteen bytes at once: 16-bit sums (at most 765), then
    // ByteDivider::FromFloat on four lanes at a time.
    const __m128i zero = _mm_setzero_si128();
    const __m128 half = _mm_set1_ps(0.5f), inv = _mm_set1_ps(inverse), top = _mm_set1_ps(255.0f);
    auto quotients = [&](__m128i sums16) {  // eight 16-bit sums into eight 16-bit quotients
      auto four = [&](__m128i sums32) {
        return _mm_cvttps_epi32(_mm_min_ps(_mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(sums32), half), inv), top));
      };
      return _mm_packs_epi32(four(_mm_unpacklo_epi16(sums16, zero)), four(_mm_unpackhi_epi16(sums16, zero)));
    };
    for (; i + 16 <= RowBytes; i += 16) {
      const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
      const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
      __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
      __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
      if (count > 2) {
        const __m128i vc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
        lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(vc, zero));
        hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(vc, zero));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + i), _mm_packus_epi16(quotients(lo), quotients(hi)));
    }
  }
#endif
  switch (count) {
    case 1:
      std::memcpy(Out, a, static_cast<size_t>(RowBytes));
      break;
    case 2:
      for (; i < RowBytes; ++i) Out[i] = ByteDivider::FromFloat(static_cast<float>(a[i] + b[i]), inverse);
      break;
    default:
      for (; i < RowBytes; ++i) Out[i] = ByteDivider::FromFloat(static_cast<float>(a[i] + b[i] + c[i]), inverse);
      break;
  }
  return true;
}

// Fixed-point linear resampling with N channels. Average: box-average an
// axis that shrinks (the 1-bit path interpolates on both axes).
template <int N>
void FastLinear(TIEBitmap& Source, TIEBitmap& Dest, bool Average, const TIEProgressEvent& OnProgress, void* Sender) {
  const int sw = Source.Width(), sh = Source.Height(), dw = Dest.Width(), dh = Dest.Height();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  const double xs = double(dw) / sw, ys = double(dh) / sh;
  if (FillFromSinglePixel(Source, Dest, N)) return;
  const LinearAxis ax = BuildLinearAxis(sw, dw, xs);
  const double f = 100.0 / (sh + dh + 0.5);
  // Every byte is written by the first pass before the second reads it.
  const ScratchRaster mid(static_cast<size_t>(dw) * sh * N);
  const bool lerpX = xs > 1 || !Average;
  std::vector<ByteDivider> countDiv;
  if (!lerpX)
    for (int i = 0; i < dw; ++i)
      countDiv.emplace_back(ax.end[static_cast<size_t>(i)] - ax.start[static_cast<size_t>(i)] + 1);
  const bool parallel = InMemory(Source) && InMemory(Dest);
  HorizontalPass<N>(
      Source, dw, mid.get(), parallel, [&](int done) { Report(OnProgress, Sender, f * done); },
      [sw, lerpX, Average, start = ax.start.data(), frac = ax.frac.data(), end = ax.end.data(), div = countDiv.data()](
          const uint8_t* src, int dwRow, uint8_t* out) {
        if (!lerpX) {
          AverageColumns<N>(src, sw, dwRow, start, end, div, out);
        } else if (Average) {
          LerpColumns<N, true>(src, sw, dwRow, start, frac, out);
        } else {
          LerpColumns<N, false>(src, sw, dwRow, start, frac, out);
        }
      });
  const int rowBytes = dw * N;
  IEParallelRows(
      dh, parallel,
      [&, rowBytes](int j) {
        thread_local std::vector<uint8_t> out;
        thread_local std::vector<uint32_t> acc;
        out.resize(static_cast<size_t>(rowBytes));
        const double p = j / ys;
        const int h = std::min(static_cast<int>(p), sh - 1);
        const uint8_t* m = mid.get();
        if (ys > 1 || !Average) {
          const int fr = static_cast<int>((p - h) * 131072);
          const uint8_t* a = m + static_cast<size_t>(h) * rowBytes;
          const uint8_t* b = m + static_cast<size_t>(std::min(h + 1, sh - 1)) * rowBytes;
          if (Average)
            LerpRows<true>(a, b, rowBytes, fr, out.data());
          else
            LerpRows<false>(a, b, rowBytes, fr, out.data());
        } else {
          const int last = std::clamp(static_cast<int>(std::min(j + 1, dh - 1) / ys), h, sh - 1);
          if (last - h < 3 && AverageRows(m, rowBytes, h, last, out.data())) {
            WriteRow(Dest, j, out.data(), N);
            return;
          }
          acc.assign(static_cast<size_t>(rowBytes), 0u);
          for (int r = h; r <= last; ++r) AddRow(m + static_cast<size_t>(r) * rowBytes, rowBytes, acc.data());
          AverageSums(acc.data(), rowBytes, last - h + 1, out.data());
        }
        WriteRow(Dest, j, out.data(), N);
      },
      [&](int done) { Report(OnProgress, Sender, f * (sh + done)); });
  Dest.ReleaseMappedRows();
}

bool SameSizeCopy(TIEBitmap& Source, TIEBitmap& Dest) {
  if (Source.Width() != Dest.Width() || Source.Height() != Dest.Height()) return false;
  Dest.Assign(Source);
  return true;
}

// --- area-weighted ---------------------------------------------------------------

// One piece of an axis cut at source and destination pixel edges.
struct Piece {
  int src;      // source pixel
  int dst;      // destination pixel
  double len;   // length in source pixels
  double off;   // position of the piece's end inside the source pixel (0..1]
  bool dstEnd;  // the piece ends at a destination edge
};

// Truncation with a tolerance that keeps a weighted sum of one value (weights
// adding up to 1 in floating point) from falling just below it.
inline double Truncated(double V) { return std::trunc(V + 1e-6); }

std::vector<Piece> CutAxis(int Src, int Dst) {
  std::vector<Piece> pieces;
  const double g = double(Src) / Dst;
  double pos = 0;
  int s = 0, d = 0;
  while (d < Dst && s < Src) {
    const double srcEdge = s + 1, dstEdge = (d + 1) * g;
    Piece p{s, d, 0, 1, false};
    if (srcEdge < dstEdge - 0.0001) {
      p.len = srcEdge - pos;
      pos = srcEdge;
      ++s;
    } else {
      p.len = dstEdge - pos;
      p.off = dstEdge - s;
      p.dstEnd = true;
      if (srcEdge <= dstEdge + 0.0001) {
        p.off = 1;
        ++s;
      }
      pos = dstEdge;
      ++d;
    }
    if (p.off >= 1) p.off = 1;
    pieces.push_back(p);
  }
  // A rounding remainder closes the last destination pixel.
  if (!pieces.empty()) pieces.back().dstEnd = true;
  return pieces;
}

bool HasTransparentPixel(TIEBitmap& Alpha) {
  ScopedAccess reading(Alpha, kAccessRead);
  for (int y = 0; y < Alpha.Height(); ++y) {
    const uint8_t* a = Alpha.GetScanline(y);
    if (std::memchr(a, 0, static_cast<size_t>(Alpha.Width()))) return true;
  }
  return false;
}

}  // namespace

double IEBicubicWeight(double S0, double S1, double S2, double S3, double T) {
  auto w = [](double d) {
    d = std::fabs(d);
    if (d < 1) return d * d * d - 2 * d * d + 1;
    if (d < 2) return -d * d * d + 5 * d * d - 8 * d + 4;
    return 0.0;
  };
  const double v = S0 * w(T + 1) + S1 * w(T) + S2 * w(1 - T) + S3 * w(2 - T);
  return std::clamp(v, 0.0, 255.0);
}

void IEResampleBicubicBilinear(TIEBitmap& Source, TIEBitmap& Dest, int Bicubic, const TIEProgressEvent& OnProgress,
                               void* Sender) {
  if (Source.PixelFormat() != ie24RGB || Dest.PixelFormat() != ie24RGB) return;
  const int sw = Source.Width(), sh = Source.Height(), dw = Dest.Width(), dh = Dest.Height();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  const double gx = double(sw) / dw, gy = double(sh) / dh;
  const bool ix = gx < 1, iy = gy < 1;
  const std::vector<Piece> px = CutAxis(sw, dw), py = CutAxis(sh, dh);
  ScopedAccess reading(Source, kAccessRead);
  TIERowTable rows(Source);
  auto at = [&](int x, int y, int c) -> double {
    return rows[std::clamp(y, 0, sh - 1)][std::clamp(x, 0, sw - 1) * 3 + c];
  };
  std::vector<double> acc(static_cast<size_t>(dw) * 3, 0.0);
  std::vector<uint8_t> out(static_cast<size_t>(dw) * 3);
  const double inv = 1 / (gx * gy);
  for (const Piece& v : py) {
    const int y = v.src;
    for (const Piece& h : px) {
      const int x = h.src;
      const double area = h.len * v.len;
      for (int c = 0; c < 3; ++c) {
        double value;
        if (Bicubic == 1 && (ix || iy)) {
          double col[4];
          for (int k = -1; k <= 2; ++k)
            col[k + 1] = ix ? Truncated(IEBicubicWeight(at(x - 1, y + k, c), at(x, y + k, c), at(x + 1, y + k, c),
                                                        at(x + 2, y + k, c), h.off))
                            : at(x, y + k, c);
          value = iy ? IEBicubicWeight(col[0], col[1], col[2], col[3], v.off) : col[1];
        } else {
          const double fx = ix ? h.off : 0, fy = iy ? v.off : 0;
          const double top = at(x, y, c) + (at(x + 1, y, c) - at(x, y, c)) * fx;
          const double bottom = at(x, y + 1, c) + (at(x + 1, y + 1, c) - at(x, y + 1, c)) * fx;
          value = top + (bottom - top) * fy;
        }
        acc[static_cast<size_t>(h.dst) * 3 + static_cast<size_t>(c)] += area * value;
      }
    }
    if (v.dstEnd) {
      for (size_t i = 0; i < acc.size(); ++i)
        out[i] = static_cast<uint8_t>(std::clamp(Truncated(acc[i] * inv), 0.0, 255.0));
      std::memcpy(Dest.GetScanline(v.dst), out.data(), out.size());
      std::fill(acc.begin(), acc.end(), 0.0);
      Report(OnProgress, Sender, double(v.dst + 1) / dh * 100);
    }
  }
  Dest.ReleaseMappedRows();
}

double IEFilterKernel(TResampleFilter Filter, double X) {
  const double a = std::fabs(X);
  switch (Filter) {
    case rfTriangle:
      return a < 1 ? 1 - a : 0;
    case rfHermite:
      return a < 1 ? (2 * a - 3) * a * a + 1 : 0;
    case rfBell:
      return a < 0.5 ? 0.75 - a * a : (a < 1.5 ? 0.5 * (a - 1.5) * (a - 1.5) : 0);
    case rfBSpline:
      return a < 1 ? 0.5 * a * a * a - a * a + 2.0 / 3 : (a < 2 ? (2 - a) * (2 - a) * (2 - a) / 6 : 0);
    case rfLanczos3:
      return a < 3 ? Sinc(a) * Sinc(a / 3) : 0;
    case rfMitchell:
      if (a < 1) return (7 * a * a * a - 12 * a * a + 16.0 / 3) / 6;
      if (a < 2) return (-7.0 / 3 * a * a * a + 12 * a * a - 20 * a + 32.0 / 3) / 6;
      return 0;
    case rfNearest:
      return (X > -0.5 && X <= 0.5) ? 1 : 0;
    case rfLinear:
      return (X >= -1 && X < 0) ? X + 1 : ((X >= 0 && X < 1) ? 1 - X : 0);
    default:
      return 0;
  }
}

double IEFilterSupport(TResampleFilter Filter) {
  switch (Filter) {
    case rfTriangle:
    case rfHermite:
    case rfNearest:
    case rfLinear:
      return 1;
    case rfBell:
      return 1.5;
    case rfBSpline:
    case rfMitchell:
      return 2;
    case rfLanczos3:
      return 3;
    default:
      return 0;
  }
}

void IEFillTransparent(TIEBitmap& Bitmap, TRGB Color) {
  if (Bitmap.PixelFormat() != ie24RGB || !Bitmap.HasAlphaChannel()) return;
  TIEBitmap& alpha = *Bitmap.GetAlphaChannel();
  TIERowTable a(alpha);
  for (int y = 0; y < Bitmap.Height(); ++y) {
    uint8_t* row = Bitmap.GetScanline(y);
    for (int x = 0; x < Bitmap.Width(); ++x)
      if (a[y][x] == 0) std::memcpy(row + x * 3, &Color, 3);
  }
  Bitmap.ReleaseMappedRows();
}

void IEResampleNearest(TIEBitmap& Source, TIEBitmap& Dest, const TIEProgressEvent& OnProgress, void* Sender) {
  const int sw = Source.Width(), sh = Source.Height(), dw = Dest.Width(), dh = Dest.Height();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || Source.PixelFormat() != Dest.PixelFormat()) return;
  ScopedAccess reading(Source, kAccessRead);
  ScopedAccess writing(Dest, kAccessWrite);
  const int bits = Source.BitCount(), n = bits / 8;
  std::vector<int> cols(static_cast<size_t>(dw));
  for (int j = 0; j < dw; ++j) cols[static_cast<size_t>(j)] = std::min(static_cast<int>(double(sw) / dw * j), sw - 1);
  std::vector<uint8_t> row(static_cast<size_t>(Dest.RowLen()), 0);
  int lastSrc = -1;
  for (int l = 0; l < dh; ++l) {
    const int sy = std::min(static_cast<int>(double(sh) / dh * l), sh - 1);
    if (sy != lastSrc) {
      lastSrc = sy;
      const uint8_t* s = Source.GetScanline(sy);
      uint8_t* d = row.data();
      switch (n) {
        case 0:
          for (int j = 0; j < dw; ++j) IESetBit(d, j, IEGetBit(s, cols[static_cast<size_t>(j)]) != 0);
          break;
        case 1:
          for (int j = 0; j < dw; ++j) d[j] = s[cols[static_cast<size_t>(j)]];
          break;
        case 3:
          for (int j = 0; j < dw; ++j) {
            const uint8_t* p = s + cols[static_cast<size_t>(j)] * 3;
            d[j * 3] = p[0];
            d[j * 3 + 1] = p[1];
            d[j * 3 + 2] = p[2];
          }
          break;
        default:
          for (int j = 0; j < dw; ++j)
            std::memcpy(d + j * n, s + cols[static_cast<size_t>(j)] * n, static_cast<size_t>(n));
          break;
      }
    }
    std::memcpy(Dest.GetScanline(l), row.data(), row.size());
    Report(OnProgress, Sender, 100.0 / (dh + 0.5) * l);
  }
}

void IEResampleRGB24(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter, const TIEProgressEvent& OnProgress,
                     void* Sender) {
  if (Source.PixelFormat() != ie24RGB || Dest.PixelFormat() != ie24RGB) return;
  switch (Filter) {
    case rfFastLinear:
      IEFastLinearRGB24(Source, Dest, OnProgress, Sender);
      return;
    case rfBicubic:
      IEResampleBicubicBilinear(Source, Dest, 1, OnProgress, Sender);
      return;
    case rfBilinear:
      IEResampleBicubicBilinear(Source, Dest, 0, OnProgress, Sender);
      return;
    case rfNone:
      IEResampleNearest(Source, Dest, OnProgress, Sender);
      return;
    default:
      TwoPass<3>(Source, Dest, Filter, OnProgress, Sender);
      return;
  }
}

void IEResampleGray8(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter) {
  if (Source.BitCount() != 8 || Dest.BitCount() != 8) return;
  switch (Filter) {
    case rfFastLinear:
    case rfBicubic:
    case rfBilinear:
      IEFastResampleGray8(Source, Dest);
      return;
    case rfNone:
      IEResampleNearest(Source, Dest);
      return;
    default:
      TwoPass<1>(Source, Dest, Filter, nullptr, nullptr);
      return;
  }
}

void IEResampleBW(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter) {
  if (Source.PixelFormat() != ie1g || Dest.PixelFormat() != ie24RGB) return;
  switch (Filter) {
    case rfFastLinear:
    case rfBicubic:
    case rfBilinear:
      IEFastResampleBW(Source, Dest);
      return;
    default:
      TwoPass<1>(Source, Dest, Filter == rfNone ? rfNearest : Filter, nullptr, nullptr);
      return;
  }
}

void IEFastLinearRGB24(TIEBitmap& Source, TIEBitmap& Dest, const TIEProgressEvent& OnProgress, void* Sender) {
  if (SameSizeCopy(Source, Dest)) return;
  FastLinear<3>(Source, Dest, true, OnProgress, Sender);
}

void IEFastResampleGray8(TIEBitmap& Source, TIEBitmap& Dest, const TIEProgressEvent& OnProgress, void* Sender) {
  if (SameSizeCopy(Source, Dest)) return;
  FastLinear<1>(Source, Dest, true, OnProgress, Sender);
}

void IEFastResampleBW(TIEBitmap& Source, TIEBitmap& Dest, const TIEProgressEvent& OnProgress, void* Sender) {
  if (SameSizeCopy(Source, Dest)) return;
  const int sw = Source.Width(), sh = Source.Height(), dw = Dest.Width(), dh = Dest.Height();
  if (sw <= 0 || sh <= 0) return;
  if (dw < sw && dh < sh) {
    IEShrinkBWToRGB24(Source, 0, 0, sw - 1, sh - 1, Dest);
    return;
  }
  FastLinear<1>(Source, Dest, false, OnProgress, Sender);
}

void IEShrinkBWToRGB24(TIEBitmap& Source, int X1, int Y1, int X2, int Y2, TIEBitmap& Dest) {
  const int sw = Source.Width(), sh = Source.Height(), dw = Dest.Width(), dh = Dest.Height();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || Source.PixelFormat() != ie1g || Dest.PixelFormat() != ie24RGB) return;
  IEOrderCoords(X1, Y1, X2, Y2);
  const double fx = double(X2 - X1 + 1) / dw, fy = double(Y2 - Y1 + 1) / dh;
  std::vector<int> c0(static_cast<size_t>(dw)), c1(static_cast<size_t>(dw));
  for (int j = 0; j < dw; ++j) {
    c0[static_cast<size_t>(j)] = std::clamp(X1 + static_cast<int>(fx * j - fx / 2), 0, sw - 1);
    c1[static_cast<size_t>(j)] = std::clamp(X1 + static_cast<int>(fx / 2 + fx * j), c0[static_cast<size_t>(j)], sw - 1);
  }
  ScopedAccess reading(Source, kAccessRead);
  TIERowTable rows(Source);
  std::vector<uint8_t> out(static_cast<size_t>(dw));
  for (int i = 0; i < dh; ++i) {
    const int r0 = std::clamp(Y1 + static_cast<int>(fy * i - fy / 2), 0, sh - 1);
    const int r1 = std::clamp(Y1 + static_cast<int>(std::trunc(fy) / 2 + fy * i), r0, sh - 1);
    for (int j = 0; j < dw; ++j) {
      int set = 0;
      for (int r = r0; r <= r1; ++r)
        for (int c = c0[static_cast<size_t>(j)]; c <= c1[static_cast<size_t>(j)]; ++c)
          set += IEGetBit(rows[r], c) ? 1 : 0;
      const int count = (r1 - r0 + 1) * (c1[static_cast<size_t>(j)] - c0[static_cast<size_t>(j)] + 1);
      out[static_cast<size_t>(j)] = static_cast<uint8_t>(255 * set / count);
    }
    WriteRow(Dest, i, out.data(), 1);
  }
  Dest.ReleaseMappedRows();
}

void IEResampleBitmap(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter, const TIEProgressEvent& OnProgress,
                      void* Sender) {
  TIEBitmap* src = &Source;
  std::unique_ptr<TIEBitmap> greyed;
  if (Source.HasAlphaChannel() && Source.PixelFormat() == ie24RGB && HasTransparentPixel(*Source.GetAlphaChannel())) {
    // Transparent pixels read as grey; the caller's picture keeps its own.
    greyed = std::make_unique<TIEBitmap>();
    greyed->Assign(Source);
    IEFillTransparent(*greyed, TRGB{128, 128, 128});
    src = greyed.get();
  }
  if (Filter == rfNone) {
    IEResampleNearest(*src, Dest, OnProgress, Sender);
  } else if (src->PixelFormat() == ie1g) {
    Dest.SetPixelFormat(ie24RGB);
    IEResampleBW(*src, Dest, Filter);
  } else {
    IEResampleRGB24(*src, Dest, Filter, OnProgress, Sender);
  }
  if (Source.HasAlphaChannel()) {
    TIEBitmap& sa = *Source.GetAlphaChannel();
    TIEBitmap& da = *Dest.GetAlphaChannel();
    if (Filter == rfNone)
      IEResampleNearest(sa, da);
    else
      IEResampleGray8(sa, da, Filter);
    da.SetFull(sa.Full());
  }
}
