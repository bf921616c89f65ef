// TIEBitmap drawing into 24-bit rows: clipping, zoom maps (14-bit fixed
// point), alpha and uniform transparency, channel offsets, contrast, blends.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_blend.h"
#include "image/core/ie_parallel.h"
#include "image/core/ie_utils.h"
#include "platform/base/scoped_value.h"

namespace {

// Rectangle in destination pixels with both ends included: its width is xmax - xmin + 1, and xmax
// < xmin means empty.
struct Area {
  int xmin, xmax, ymin, ymax;
};

// Pixel readers per source format (inlined into the row loop).
struct FetchRGB24 {
  // Rows store blue first, and TRGB is filled in that same order.
  TRGB operator()(const uint8_t* row, int sx) const { return TRGB{row[sx * 3], row[sx * 3 + 1], row[sx * 3 + 2]}; }
};
struct FetchBW {
  TRGB operator()(const uint8_t* row, int sx) const {
    uint8_t v = IEGetBit(row, sx) ? 255 : 0;
    return TRGB{v, v, v};
  }
};
struct FetchLut8 {  // ie8g and ie8p through a 256-entry colour table
  const TRGB* lut;
  TRGB operator()(const uint8_t* row, int sx) const { return lut[row[sx]]; }
};
// With a range, samples are limited to lo..hi and stretched to 0..255: for 1000..3000 a sample of
// 2000 gives 1000 / 2000 × 255 = 127. Without one the high byte is taken, and the same sample
// gives 7.
struct FetchGray16 {
  bool range;
  int lo, hi;
  double span;
  TRGB operator()(const uint8_t* row, int sx) const {
    uint16_t w;
    // memcpy reads the sample without demanding an aligned address or breaking the aliasing rules.
    std::memcpy(&w, row + sx * 2, 2);
    uint8_t v;
    if (range) {
      int c = std::min(std::max(int(w), lo), hi);
      v = uint8_t(IEClampByte(static_cast<int>((c - lo) / span * 255)));
    } else {
      v = uint8_t(w >> 8);
    }
    return TRGB{v, v, v};
  }
};
struct FetchFloat {
  bool range;
  double lo, hi;
  TRGB operator()(const uint8_t* row, int sx) const {
    float f;
    std::memcpy(&f, row + sx * 4, 4);
    double v = range ? (std::min(std::max(double(f), lo), hi) - lo) / (hi - lo) * 255 : double(f) * 255;
    // Written as !(v > 0) so that NaN, which fails every ordered comparison, becomes 0 rather than
    // reaching the cast to an integer, where it would be undefined.
    uint8_t b = !(v > 0) ? 0 : (v >= 255 ? 255 : uint8_t(static_cast<int>(v)));
    return TRGB{b, b, b};
  }
};

// Channel offsets and contrast as one table per channel, so a pixel costs three lookups. Build has
// to run before Apply. K is the contrast factor times 65536.
struct Adjust {
  bool enabled;
  int off[3];  // red, green, blue
  int64_t K;
  uint8_t op;
  inline uint8_t Channel(int c, int offset) const {
    // Contrast scales the distance from mid-grey 128. With c = 200, offset 10 and K = 98304
    // (factor 1.5), 82 becomes 123 and the result is 251. Values outside 0..255 are limited
    // afterwards.
    int64_t v = (int64_t(c + offset - 128) * K) / 65536 + 128;
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
  uint8_t lut[3][256] = {};  // blue, green, red after offsets and contrast
  void Build() {
    for (int i = 0; i < 256; ++i) {
      // off runs red, green, blue while the tables run blue, green, red, hence the reversed index.
      lut[0][i] = Channel(i, off[2]);
      lut[1][i] = Channel(i, off[1]);
      lut[2][i] = Channel(i, off[0]);
    }
  }
  inline TRGB Apply(TRGB s) const { return TRGB{lut[0][s.b], lut[1][s.g], lut[2][s.r]}; }
};

// Moves d towards s by a / 256. From 0 to 255 with a = 255 this gives 254, not 255, so fully
// opaque drawing stores the source directly instead of coming through here.
inline uint8_t BlendByte(int d, int s, int a) { return uint8_t(d + (((s - d) * a) >> 8)); }

// Rows per band below which one thread draws the whole area.
constexpr int kRowsPerBand = 64;

// Splits the rows of Ar into bands drawn at once on the image library's
// worker pool, each by Band(area of the band). A band starts only where the
// source row changes, so that a row repeated from the one above (RepeatRows)
// never starts a band: the picture is the same as drawn row by row.
template <class BandFn>
void ForEachBand(const Area& ar, int DestY, const int* rmap, BandFn&& Band) {
  // 200 rows on 8 cores give 200 / 64 = 3 shares, aimed to start at rows 0, 66 and 133 of the
  // area.
  const int rows = ar.ymax - ar.ymin + 1;
  TIEWorkerPool& pool = TIEWorkerPool::Instance();
  const int shares = std::clamp(rows / kRowsPerBand, 1, pool.Cores());
  if (shares == 1) {
    Band(ar);
    return;
  }
  std::vector<int> starts{ar.ymin};
  for (int s = 1; s < shares; ++s) {
    // Starting past the previous start keeps the starts strictly rising after an earlier one was
    // pushed down by repeated rows. A start pushed beyond the last row is dropped, so there may be
    // fewer bands than shares.
    int y = std::max(ar.ymin + int(int64_t(rows) * s / shares), starts.back() + 1);
    while (y <= ar.ymax && rmap[y - DestY] == rmap[y - 1 - DestY]) ++y;
    if (y <= ar.ymax) starts.push_back(y);
  }
  // End marker: band s covers starts[s] to starts[s + 1] - 1, and the last band needs a following
  // entry too.
  starts.push_back(ar.ymax + 1);
  std::vector<std::exception_ptr> errors(starts.size() - 1);
  pool.Run(int(starts.size()) - 1, [&](int share) {
    try {
      Area band = ar;
      band.ymin = starts[size_t(share)];
      band.ymax = starts[size_t(share) + 1] - 1;
      Band(band);
    } catch (...) {
      // An exception is kept in the band's own slot, so the workers need no lock, and is thrown
      // again on the calling thread. If several bands fail, the topmost one's is reported.
      errors[size_t(share)] = std::current_exception();
    }
  });
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

template <typename Fetch>
void RenderLoop(TIEBitmap& src, TIEBitmap* alpha, const TIEBitmap::TRenderTarget& dest, const Area& ar, int DestX,
                int DestY, const int* cmap, const int* rmap, int transparency, bool alphaInUse, bool repeatRows,
                const Adjust& adj, const Fetch& fetch);

// Draws one band from top to bottom. The maps give the source column and row of each destination
// pixel, counted from DestX and DestY rather than from the band's edge.
template <typename Fetch>
void RenderBand(TIEBitmap& src, TIEBitmap* alpha, const TIEBitmap::TRenderTarget& dest, const Area& ar, int DestX,
                int DestY, const int* cmap, const int* rmap, int transparency, bool alphaInUse, bool repeatRows,
                const Adjust& adj, const Fetch& fetch) {
  const bool useA = alphaInUse || transparency < 255;
  int prevSrcRow = -1;
  for (int y = ar.ymin; y <= ar.ymax; ++y) {
    int sy = rmap[y - DestY];
    uint8_t* d = dest.Rows[y] + ar.xmin * 3;
    size_t span = size_t(ar.xmax - ar.xmin + 1) * 3;
    // The first row of a band is never copied from above: that row lies outside the band, and may
    // belong to another thread or not be drawn at all.
    if (repeatRows && y > ar.ymin && sy == prevSrcRow) {
      std::memcpy(d, dest.Rows[y - 1] + ar.xmin * 3, span);
      continue;
    }
    prevSrcRow = sy;
    const uint8_t* s = src.GetScanline(sy);
    const uint8_t* arow = alphaInUse ? alpha->GetScanline(sy) : nullptr;
    // The map starts at DestX, so a clipped area has to skip the entries to its left.
    const int* cm = cmap + (ar.xmin - DestX);
    int n = ar.xmax - ar.xmin + 1;
    if (!useA && !adj.enabled) {
      for (int i = 0; i < n; ++i, d += 3) {
        TRGB c = fetch(s, cm[i]);
        d[0] = c.b;
        d[1] = c.g;
        d[2] = c.r;
      }
      continue;
    }
    for (int i = 0; i < n; ++i, d += 3) {
      int sx = cm[i];
      TRGB c = fetch(s, sx);
      if (adj.enabled) {
        if (adj.op == 0) {
          c = adj.Apply(c);
        } else {
          // The pixel already in the destination goes in as the lower one, and the blended result
          // is read back from the same variable.
          TRGB under{d[0], d[1], d[2]};
          IEBlendPixel(adj.Apply(c), under, adj.op);
          c = under;
        }
      }
      if (useA) {
        int a = transparency;
        // The smaller of uniform transparency and the pixel's alpha decides: with 200, an alpha of
        // 90 gives 90 and one of 240 gives 200.
        if (arow && arow[sx] < a) a = arow[sx];
        d[0] = BlendByte(d[0], c.b, a);
        d[1] = BlendByte(d[1], c.g, a);
        d[2] = BlendByte(d[2], c.r, a);
      } else {
        d[0] = c.b;
        d[1] = c.g;
        d[2] = c.r;
      }
    }
  }
}

template <typename Fetch>
void RenderLoop(TIEBitmap& src, TIEBitmap* alpha, const TIEBitmap::TRenderTarget& dest, const Area& ar, int DestX,
                int DestY, const int* cmap, const int* rmap, int transparency, bool alphaInUse, bool repeatRows,
                const Adjust& adj, const Fetch& fetch) {
  // Rows are read through GetScanline, which a file-backed bitmap serves
  // from one window: those are drawn on the calling thread alone.
  if (src.Location() == ieFile || (alpha != nullptr && alpha->Location() == ieFile)) {
    RenderBand(src, alpha, dest, ar, DestX, DestY, cmap, rmap, transparency, alphaInUse, repeatRows, adj, fetch);
    return;
  }
  // Bands cover separate destination rows, so the threads never write to the same bytes; the maps,
  // tables and reader are only read.
  ForEachBand(ar, DestY, rmap, [&](const Area& band) {
    RenderBand(src, alpha, dest, band, DestX, DestY, cmap, rmap, transparency, alphaInUse, repeatRows, adj, fetch);
  });
}

}  // namespace

// Clips the rectangles to the target and the image, then takes one of three ways: resample into a
// temporary bitmap and draw that at 1:1, copy whole rows, or map each pixel through column and row
// tables.
void TIEBitmap::RenderToRows(const TRenderTarget& Dest, std::vector<uint8_t*>* /*RowPtrs*/, std::vector<int>* ColMap,
                             std::vector<int>* RowMap, const TIERect* ClipRect, int DestX, int DestY, int DestW,
                             int DestH, int SrcX, int SrcY, int SrcW, int SrcH, bool UseAlpha, bool RepeatRows,
                             int Transparency, TResampleFilter ZoomFilter, bool FreeCaches, uint8_t BlendOp) {
  // The source is only read while drawing; its access mode comes back on every exit.
  ScopedAccess reading(*this, kAccessRead);
  if (DestW == 0 || DestH == 0 || SrcW == 0 || SrcH == 0) return;
  if (DestY > Dest.Height - 1 || DestX > Dest.Width - 1) return;
  int iw = GetWidth(), ih = GetHeight();
  TIEPixelFormat pf = GetPixelFormat();
  if (iw <= 0 || ih <= 0 || pf == ieNull) return;
  Transparency = std::clamp(Transparency, 0, 255);

  // Source pixels per destination pixel, taken before clipping so that every cut below uses the
  // scale of the full rectangle.
  double SH = double(SrcH) / DestH, SW = double(SrcW) / DestW;
  // What hangs over the top is cut from both rectangles. DestY = -10, DestH = 100 and SrcH = 50
  // give a scale of 0.5: 5 source rows go, leaving DestH 90, SrcH 45 and DestY 0.
  if (DestY < 0) {
    int L = static_cast<int>(-DestY * SH);
    DestH += DestY;
    SrcH -= L;
    SrcY += L;
    DestY = 0;
  }
  if (DestX < 0) {
    int L = static_cast<int>(-DestX * SW);
    DestW += DestX;
    SrcW -= L;
    SrcX += L;
    DestX = 0;
  }
  if (DestY + DestH > Dest.Height) {
    int L = static_cast<int>((DestY + DestH - Dest.Height) * SH);
    DestH = Dest.Height - DestY;
    SrcH -= L;
  }
  if (DestX + DestW > Dest.Width) {
    int L = static_cast<int>((DestX + DestW - Dest.Width) * SW);
    DestW = Dest.Width - DestX;
    SrcW -= L;
  }
  DestX = std::clamp(DestX, 0, Dest.Width - 1);
  DestY = std::clamp(DestY, 0, Dest.Height - 1);
  // A rectangle wholly above or left of the target has a negative size by now; it is raised to 0
  // here and ends at the check below.
  DestW = std::clamp(DestW, 0, Dest.Width);
  DestH = std::clamp(DestH, 0, Dest.Height);
  SrcX = std::clamp(SrcX, 0, iw - 1);
  SrcY = std::clamp(SrcY, 0, ih - 1);
  SrcW = std::clamp(SrcW, 0, iw);
  SrcH = std::clamp(SrcH, 0, ih);
  if (DestW == 0 || DestH == 0 || SrcW == 0 || SrcH == 0) return;
  // Keep every mapped source position inside the image.
  SrcW = std::min(SrcW, iw - SrcX);
  SrcH = std::min(SrcH, ih - SrcY);

  bool haveAlpha = UseAlpha && alpha_ != nullptr;
  const TIEBitmapKernels& k = IEBitmapKernels();
  // The kernels are optional. When one that is needed is absent, the picture is still drawn, by
  // picking single source pixels on the direct path.
  bool canResample = pf == ie24RGB ? k.ResampleRGB24 != nullptr
                                   : (pf == ie1g && k.ResampleBW != nullptr && k.ShrinkBWToRGB24 != nullptr);
  if (haveAlpha && k.ResampleGray8 == nullptr) canResample = false;
  if (ZoomFilter != rfNone && (DestW != SrcW || DestH != SrcH) && (pf == ie1g || pf == ie24RGB) && canResample) {
    // The resampled rectangle's storage is kept by the calling thread
    // between calls (a view draws its zoomed picture on every repaint, and
    // fresh pages cost more than the resampling); a nested call, from a
    // progress handler, or one above kKeptScaledBytes gets storage of its own.
    constexpr int64_t kKeptScaledBytes = int64_t(32) << 20;
    thread_local TIEBitmap keptScaled;
    thread_local bool keptScaledInUse = false;
    const bool useKept = !keptScaledInUse && int64_t(DestW) * DestH * 3 <= kKeptScaledBytes;
    TIEBitmap ownScaled;
    TIEBitmap& scaled = useKept ? keptScaled : ownScaled;
    // Marks the kept bitmap busy until this scope ends, exceptions included. A nested call that
    // uses its own storage leaves the flag true for the outer one.
    endo::ScopedValue<bool> keptBusy(keptScaledInUse, keptScaledInUse || useKept);
    scaled.location_ = ieMemory;
    scaled.Allocate(DestW, DestH, ie24RGB);
    if (SrcW < DestW || pf != ie1g || haveAlpha) {
      // The source rectangle is resampled from a copy of its own, or, when
      // it is the whole picture, from the picture itself (the same pixels).
      const bool whole = SrcX == 0 && SrcY == 0 && SrcW == iw && SrcH == ih;
      TIEBitmap part;
      if (!whole) {
        part.location_ = ieMemory;
        part.Allocate(SrcW, SrcH, pf);
        CopyRectTo(part, SrcX, SrcY, 0, 0, SrcW, SrcH);
      }
      TIEBitmap& from = whole ? *this : part;
      if (pf == ie24RGB)
        k.ResampleRGB24(from, scaled, ZoomFilter);
      else
        k.ResampleBW(from, scaled, ZoomFilter);
      if (haveAlpha) {
        TIEBitmap partAlpha;
        if (!whole) {
          partAlpha.location_ = ieMemory;
          partAlpha.Allocate(SrcW, SrcH, ie8g);
          alpha_->CopyRectTo(partAlpha, SrcX, SrcY, 0, 0, SrcW, SrcH);
        }
        TIEBitmap* sa = scaled.GetAlphaChannel();
        k.ResampleGray8(whole ? *alpha_ : partAlpha, *sa, ZoomFilter);
        // Carries over whether the alpha is fully opaque, which lets the nested call skip the
        // per-pixel alpha.
        sa->full_ = alpha_->full_;
      }
    } else {
      // The kernel takes the source rectangle by its corners, both included, hence the - 1.
      k.ShrinkBWToRGB24(*this, SrcX, SrcY, SrcX + SrcW - 1, SrcY + SrcH - 1, scaled);
    }
    // The nested call applies the settings of the bitmap it draws, so they have to be copied to
    // the scaled one.
    std::copy(channelOffset_, channelOffset_ + 4, scaled.channelOffset_);
    scaled.channelOffsetsEnabled_ = channelOffsetsEnabled_;
    scaled.Contrast = Contrast;
    // Equal sizes and rfNone send this call down the direct path, which ends the recursion. The
    // caller's ColMap and RowMap are not passed on and stay as they were.
    scaled.RenderToRows(Dest, nullptr, nullptr, nullptr, ClipRect, DestX, DestY, DestW, DestH, 0, 0, DestW, DestH,
                        UseAlpha, RepeatRows, Transparency, rfNone, true, BlendOp);
    return;
  }

  // Direct path.
  int64_t YS = static_cast<int64_t>(double(SrcH) / DestH * 16384);
  int64_t XS = static_cast<int64_t>(double(SrcW) / DestW * 16384);
  constexpr int kNoClipLo = -2147483646, kNoClipHi = 2147483646;
  Area ar;
  // ClipRect's right and bottom are included in the area, unlike DestX + DestW, which needs the -
  // 1.
  ar.xmin = std::max(ClipRect ? ClipRect->Left : kNoClipLo, DestX);
  ar.xmax = std::min({ClipRect ? ClipRect->Right : kNoClipHi, DestX + DestW - 1, Dest.Width - 1});
  ar.ymin = std::max(ClipRect ? ClipRect->Top : kNoClipLo, DestY);
  ar.ymax = std::min({ClipRect ? ClipRect->Bottom : kNoClipHi, DestY + DestH - 1, Dest.Height - 1});
  ar.xmin = std::clamp(ar.xmin, 0, Dest.Width - 1);
  ar.xmax = std::clamp(ar.xmax, 0, Dest.Width - 1);
  ar.ymin = std::clamp(ar.ymin, 0, Dest.Height - 1);
  ar.ymax = std::clamp(ar.ymax, 0, Dest.Height - 1);
  if (ar.xmax < ar.xmin || ar.ymax < ar.ymin) return;

  bool alphaInUse = haveAlpha && !alpha_->full_;
  // K is 65536 at contrast 0, which changes nothing. Contrast 5 gives a factor of 1.5, while -25
  // gives 1 - 5 / 10 = 0.5, as the negative side goes by the square root.
  Adjust adj{channelOffsetsEnabled_ || Contrast != 0 || BlendOp != 0,
             {channelOffset_[0], channelOffset_[1], channelOffset_[2]},
             Contrast >= 0 ? static_cast<int64_t>((1 + Contrast / 10.0) * 65536)
                           : static_cast<int64_t>((1 - std::sqrt(double(-Contrast)) / 10) * 65536),
             BlendOp};
  if (pf != ie24RGB) adj.enabled = false;  // offsets, contrast and blends act on colour images only
  if (adj.enabled) adj.Build();

  // Whole rows can be copied only when nothing alters a pixel: 1:1 scale, the same 24-bit layout,
  // full opacity, and no offsets, contrast or blend.
  if (XS == 16384 && YS == 16384 && pf == ie24RGB && Transparency == 255 && !alphaInUse && !adj.enabled) {
    size_t span = size_t(ar.xmax - ar.xmin + 1) * 3;
    int sx = ar.xmin + SrcX - DestX;
    for (int y = ar.ymin; y <= ar.ymax; ++y)
      std::memcpy(Dest.Rows[y] + ar.xmin * 3, GetScanline(y + SrcY - DestY) + sx * 3, span);
    return;
  }

  std::vector<int> ownCols, ownRows;
  // A non-empty map from the caller is used unchanged, so it must come from a call with the same
  // rectangles and picture size.
  std::vector<int>& cols = (ColMap && !ColMap->empty()) ? *ColMap : ownCols;
  std::vector<int>& rows = (RowMap && !RowMap->empty()) ? *RowMap : ownRows;
  if (&cols == &ownCols) {
    // Only columns inside the clipped area are worked out; the others just hold SrcX. A map kept
    // for later therefore suits only areas within the one it was built for, and the row map below
    // works alike.
    ownCols.assign(size_t(DestW), SrcX);
    for (int x = ar.xmin; x <= ar.xmax; ++x)
      ownCols[size_t(x - DestX)] = std::min(SrcX + static_cast<int>((XS * (x - DestX)) >> 14), iw - 1);
  }
  if (&rows == &ownRows) {
    ownRows.assign(size_t(DestH), SrcY);
    for (int y = ar.ymin; y <= ar.ymax; ++y)
      ownRows[size_t(y - DestY)] = std::min(SrcY + static_cast<int>((YS * (y - DestY)) >> 14), ih - 1);
  }
  TIEBitmap* alpha = alphaInUse ? alpha_.get() : nullptr;
  switch (pf) {
    case ie24RGB:
      RenderLoop(*this, alpha, Dest, ar, DestX, DestY, cols.data(), rows.data(), Transparency, alphaInUse, RepeatRows,
                 adj, FetchRGB24{});
      break;
    case ie1g:
      RenderLoop(*this, alpha, Dest, ar, DestX, DestY, cols.data(), rows.data(), Transparency, alphaInUse, RepeatRows,
                 adj, FetchBW{});
      break;
    case ie8p:
    case ie8g: {
      // Palette or display range is resolved once for the 256 possible bytes instead of for each
      // pixel. Equal DisplayMin and DisplayMax mean no stretching.
      TRGB lut[256];
      bool range = DisplayMin != DisplayMax;
      for (int i = 0; i < 256; ++i) {
        if (pf == ie8p) {
          lut[i] = GetPaletteEntry(i);
        } else {
          int v = i;
          if (range) {
            int lo = static_cast<int>(DisplayMin), hi = static_cast<int>(DisplayMax);
            // With a range of 50..150, level 100 becomes 50 / 100 × 255 = 127, while levels up to
            // 50 give 0 and those from 150 give 255.
            v = IEClampByte(static_cast<int>((std::min(std::max(i, lo), hi) - lo) / (DisplayMax - DisplayMin) * 255));
          }
          lut[i] = TRGB{uint8_t(v), uint8_t(v), uint8_t(v)};
        }
      }
      RenderLoop(*this, alpha, Dest, ar, DestX, DestY, cols.data(), rows.data(), Transparency, alphaInUse, false, adj,
                 FetchLut8{lut});
      break;
    }
    case ie16g:
      RenderLoop(*this, alpha, Dest, ar, DestX, DestY, cols.data(), rows.data(), Transparency, alphaInUse, false, adj,
                 FetchGray16{DisplayMin != DisplayMax, static_cast<int>(DisplayMin), static_cast<int>(DisplayMax),
                             DisplayMax - DisplayMin});
      break;
    case ie32f:
      RenderLoop(*this, alpha, Dest, ar, DestX, DestY, cols.data(), rows.data(), Transparency, alphaInUse, false, adj,
                 FetchFloat{DisplayMin != DisplayMax, DisplayMin, DisplayMax});
      break;
    default:
      break;
  }
  // Only maps built in this call are handed over; a map that came from the caller is already in
  // place. The moved vectors are not used again.
  if (!FreeCaches) {
    if (ColMap && &cols == &ownCols) *ColMap = std::move(ownCols);
    if (RowMap && &rows == &ownRows) *RowMap = std::move(ownRows);
  }
}
