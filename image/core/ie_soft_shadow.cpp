/*
 * Blurs pixels with fixed-point Gaussian weights and turns a blurred alpha channel into a drop
 * shadow. The weights are computed once per blur, applied along the rows into a scratch buffer and
 * then down the columns back into the bitmap, so the column pass never reads its own output. The
 * shadow code keeps a sharp copy of the alpha channel, blurs and shifts the channel, then merges
 * the two row by row and paints the shadow where the sharp copy is 0. Its argument checks have to
 * stay ahead of the first change to the bitmap.
 */
#include "image/core/ie_soft_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "platform/base/exception.h"

namespace {

// Columns blurred together in the column pass: the rows of a strip stay in
// the cache while every tap of the strip is added.
constexpr int kColumnStrip = 64;

// Reports a percentage only when it changes.
class Progress {
 public:
  Progress(const TIEProgressEvent& Event, void* Sender) : event_(Event), sender_(Sender) {}
  void Report(int Per) {
    if (!event_ || Per == last_) return;
    last_ = Per;
    event_(sender_, Per);
  }

 private:
  // Held by reference, so the caller's event must outlive this object.
  const TIEProgressEvent& event_;
  void* sender_;
  // Starts at -1 so that 0 percent is reported as well.
  int last_ = -1;
};

// Drops the 16 fractional bits and rounds halves up: 98304 stands for 1.5 and gives (98304 +
// 32768) >> 16 = 2.
inline uint8_t Round16(int64_t Sum) {
  int64_t v = (Sum + 32768) >> 16;
  return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
}

}  // namespace

void IEGaussianKernel(TIEGaussianKernel& Kernel, double Radius) {
  std::fill(std::begin(Kernel.Weights), std::end(Kernel.Weights), 0);
  // Written as a negation so that a NaN radius takes this branch too.
  if (!(Radius > 0)) {
    // No blur: the identity kernel (the formula would divide by zero).
    Kernel.Weights[TIEGaussianKernel::kReach] = 65536;
    Kernel.HalfWidth = 1;
    return;
  }
  double w[2 * TIEGaussianKernel::kReach + 1];
  double sum = 0;
  for (int i = -TIEGaussianKernel::kReach; i <= TIEGaussianKernel::kReach; ++i) {
    double t = i / Radius;
    w[i + TIEGaussianKernel::kReach] = std::exp(-(t * t) / 1.5);
    sum += w[i + TIEGaussianKernel::kReach];
  }
  for (int i = 0; i <= 2 * TIEGaussianKernel::kReach; ++i)
    Kernel.Weights[i] = static_cast<int>(std::lround(w[i] * 65536.0 / sum));
  Kernel.HalfWidth = 1;
  // Searches inward for the outermost weight that did not round to 0, which spares the blur
  // useless taps. For Radius 1 the weight at distance 4 rounds to 1 and the one at 5 to 0, so
  // HalfWidth becomes 4.
  for (int d = TIEGaussianKernel::kReach; d >= 1; --d) {
    if (Kernel.Weight(d) != 0 || Kernel.Weight(-d) != 0) {
      Kernel.HalfWidth = d;
      break;
    }
  }
}

void IEGaussianBlurAlpha(TIEBitmap& Bitmap, double Radius, const TIEProgressEvent& OnProgress, void* Sender) {
  if (!(Radius > 0)) return;
  const TIEPixelFormat format = Bitmap.PixelFormat();
  if (format != ie8g && format != ie24RGB) return;
  const int w = Bitmap.Width();
  const int h = Bitmap.Height();
  if (w <= 0 || h <= 0) return;
  const int ch = format == ie24RGB ? 3 : 1;
  TIEGaussianKernel k;
  IEGaussianKernel(k, Radius);
  const int hw = k.HalfWidth;
  const size_t stride = static_cast<size_t>(w) * ch;
  std::vector<uint8_t> tmp(stride * h);
  Progress progress(OnProgress, Sender);
  // One scale serves both passes: with h = 100 and w = 300, f is 0.25, so the rows report 0 to 24
  // and the columns 25 to 99.
  const double f = 100.0 / (static_cast<double>(h) + w);

  // Rows: each row padded with its edge values.
  std::vector<uint8_t> padded((static_cast<size_t>(w) + 2 * hw) * ch);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = Bitmap.GetScanline(y);
    for (int x = 0; x < hw; ++x) std::memcpy(&padded[static_cast<size_t>(x) * ch], src, ch);
    std::memcpy(&padded[static_cast<size_t>(hw) * ch], src, stride);
    for (int x = 0; x < hw; ++x)
      std::memcpy(&padded[(static_cast<size_t>(hw) + w + x) * ch], src + (static_cast<size_t>(w) - 1) * ch, ch);
    uint8_t* out = &tmp[stride * y];
    // Taps lie ch bytes apart, so each colour channel is blurred on its own, and the padding
    // spares the loop any edge test.
    for (size_t i = 0; i < stride; ++i) {
      int64_t sum = 0;
      const uint8_t* p = &padded[i];  // tap -hw of byte i
      for (int t = -hw; t <= hw; ++t, p += ch) sum += static_cast<int64_t>(k.Weight(t)) * *p;
      out[i] = Round16(sum);
    }
    progress.Report(static_cast<int>(y * f));
  }
  Bitmap.ReleaseMappedRows();

  // Columns, a strip at a time; rows past the top or bottom repeat the edge row.
  std::vector<int32_t> acc(static_cast<size_t>(kColumnStrip) * ch);
  for (int c0 = 0; c0 < w; c0 += kColumnStrip) {
    const int c1 = std::min(w, c0 + kColumnStrip);
    const size_t b0 = static_cast<size_t>(c0) * ch;
    const size_t n = static_cast<size_t>(c1 - c0) * ch;
    for (int y = 0; y < h; ++y) {
      std::fill(acc.begin(), acc.begin() + static_cast<std::ptrdiff_t>(n), 0);
      for (int t = -hw; t <= hw; ++t) {
        const int wt = k.Weight(t);
        if (wt == 0) continue;
        const uint8_t* src = &tmp[stride * std::clamp(y + t, 0, h - 1) + b0];
        // 32 bits are enough here: the weights add up to about 65536, so a sum stays near 65536 ×
        // 255, about 16.7 million.
        for (size_t i = 0; i < n; ++i) acc[i] += wt * src[i];
      }
      uint8_t* dst = Bitmap.GetScanline(y) + b0;
      for (size_t i = 0; i < n; ++i) dst[i] = Round16(acc[i]);
    }
    for (int c = c0; c < c1; ++c) progress.Report(static_cast<int>((h + c) * f));
  }
  Bitmap.ReleaseMappedRows();
}

void IEAddSoftShadow(TIEBitmap& Bitmap, double Radius, int OffsetX, int OffsetY, bool Enlarge, uint32_t ShadowColor,
                     const TIEProgressEvent& OnProgress, void* Sender) {
  if (!std::isfinite(Radius) || Radius > kMaxSoftShadowRadius)
    throw ERangeError("Soft shadow radius out of range: " + std::to_string(Radius));
  // Widened before taking the absolute value, because the smallest int has no positive
  // counterpart.
  if (std::abs(static_cast<int64_t>(OffsetX)) > kMaxSoftShadowOffset ||
      std::abs(static_cast<int64_t>(OffsetY)) > kMaxSoftShadowOffset)
    throw ERangeError("Soft shadow offset out of range: " + std::to_string(OffsetX) + ", " + std::to_string(OffsetY));
  if (Bitmap.IsEmpty()) return;
  // Canvas growth in pixels, at least 1. Radius 2 with offsets 3 and -1 gives 2 × 3 + 10 = 16.
  const int e = std::max(2 * std::max(std::abs(OffsetX), std::abs(OffsetY)) + static_cast<int>(Radius * 5), 1);
  if (Enlarge) IECheckedRowLen(Bitmap.Width() + e, Bitmap.BitCount(), 32);  // refuses before anything changes

  TIEBitmap* alpha = Bitmap.GetAlphaChannel();
  alpha->SetFull(false);
  if (Enlarge) Bitmap.Resize(Bitmap.Width() + e, Bitmap.Height() + e, 0, 0, 1, 1);
  // Fetched again instead of relying on the pointer taken before the resize.
  alpha = Bitmap.GetAlphaChannel();
  const int w = Bitmap.Width();
  const int h = Bitmap.Height();

  // The blur works in place, so the sharp shape is saved first; the merge below needs both.
  TIEBitmap original;
  original.Assign(*alpha);
  IEGaussianBlurAlpha(*alpha, Radius, OnProgress, Sender);
  if (OffsetX != 0 || OffsetY != 0) alpha->MoveRect(0, 0, w - 1, h - 1, OffsetX, OffsetY, 0);

  const TIEPixelFormat format = Bitmap.PixelFormat();
  if (format != ie24RGB && format != ie1g) return;
  const uint8_t sb = uint8_t(ShadowColor), sg = uint8_t(ShadowColor >> 8), sr = uint8_t(ShadowColor >> 16);
  std::vector<uint8_t> blurred(static_cast<size_t>(w));
  std::vector<uint8_t> kept(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    // Both rows are copied because a[x] is overwritten and the alpha row released before the
    // colour loop tests the old values.
    std::memcpy(kept.data(), original.GetScanline(y), kept.size());
    uint8_t* a = alpha->GetScanline(y);
    std::memcpy(blurred.data(), a, blurred.size());
    // The image's own alpha wins wherever it is not 0: kept 40 with blurred 90 stays 40, while
    // kept 0 with blurred 90 becomes 90.
    for (int x = 0; x < w; ++x) a[x] = kept[x] != 0 || blurred[x] == 0 ? kept[x] : blurred[x];
    alpha->ReleaseMappedRows();
    uint8_t* p = Bitmap.GetScanline(y);
    for (int x = 0; x < w; ++x) {
      if (kept[x] != 0 || blurred[x] == 0) continue;
      if (format == ie24RGB) {
        p[x * 3] = sb;
        p[x * 3 + 1] = sg;
        p[x * 3 + 2] = sr;
      } else {
        // A 1-bit image has no room for ShadowColor, so the shadow is black, a cleared bit. Pixel
        // 10 is mask 0x20 of byte 1.
        p[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
      }
    }
    Bitmap.ReleaseMappedRows();
  }
}
