/*
 * Mirrors, inverts and rotates bitmaps, carrying an alpha channel along in every operation except
 * the inversion. Quarter turns build a second bitmap through row tables and then hand it to the
 * destination, while mirrors rewrite the rows in place. Angles are cut to thousandths of a degree
 * first: multiples of 90 move pixels exactly, and other angles are sampled by inverse mapping into
 * a new, larger bitmap that replaces the old one. A 24-bit picture is first brought within 45
 * degrees by quarter turns, whereas a 1-bit picture is sampled at the whole angle.
 */
#include "image/core/ie_flip_rotate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "image/core/ie_colour_kernels.h"
#include "image/core/ie_row_table.h"
#include "image/core/ie_utils.h"

namespace {

// Quarter turn of the rows of one raster. Left: dest (sr, W-1-sc) = src
// (sc, sr); right: dest (H-1-sr, sc) = src (sc, sr). Pixel bytes are moved
// in square tiles so that both sides stay in the cache.
template <int N>
void TurnBytes(const TIERowTable& Src, int W, int H, const TIERowTable& Dst, bool Left) {
  constexpr int kTile = 32;
  std::vector<const uint8_t*> srcRows(static_cast<size_t>(H));
  // A right turn lists the rows bottom up, so rows[c] is the source row for destination column c
  // in both directions.
  for (int c = 0; c < H; ++c) srcRows[static_cast<size_t>(c)] = Src[Left ? c : H - 1 - c];
  const uint8_t* const* rows = srcRows.data();
  for (int r0 = 0; r0 < W; r0 += kTile) {
    const int r1 = std::min(W, r0 + kTile);
    // The tiles of a band must run left to right: with 3-byte pixels, the word written for column
    // 31 spills into the first byte of column 32, which the next tile then overwrites.
    for (int c0 = 0; c0 < H; c0 += kTile) {
      const int c1 = std::min(H, c0 + kTile);
      for (int r = r0; r < r1; ++r) {
        uint8_t* d = Dst[r] + c0 * N;
        const int sc = Left ? W - 1 - r : r;
        const int at = sc * N;
        if constexpr (N == 3) {
          // Whole 4-byte words move faster than 2 + 1 bytes: each word's
          // fourth byte is overwritten by the next pixel, so only the last
          // pixel of a source or destination row is moved byte by byte.
          const int wordEnd = sc + 1 < W ? std::min(c1, H - 1) : c0;
          // With H = 40 the second tile covers columns 32 to 39 and moves 32 to 38 as words. If sc
          // is the last source column, wordEnd equals c0 and the whole run goes byte by byte, as a
          // word would read past the row's pixels.
          int c = c0;
          for (; c < wordEnd; ++c, d += 3) {
            uint32_t v;
            std::memcpy(&v, rows[c] + at, 4);
            std::memcpy(d, &v, 4);
          }
          for (; c < c1; ++c, d += 3) std::memcpy(d, rows[c] + at, 3);
        } else {
          for (int c = c0; c < c1; ++c, d += N) std::memcpy(d, rows[c] + at, N);
        }
      }
    }
  }
}

void TurnBits(const TIERowTable& Src, int W, int H, const TIERowTable& Dst, int DestRowLen, bool Left) {
  for (int r = 0; r < W; ++r) {
    uint8_t* d = Dst[r];
    // Only set bits are written below, so the row, padding included, has to start at zero.
    std::memset(d, 0, static_cast<size_t>(DestRowLen));
    const int sc = Left ? W - 1 - r : r;
    for (int c = 0; c < H; ++c) {
      const int sr = Left ? c : H - 1 - c;
      if (IEGetBit(Src[sr], sc)) IESetBit(d, c, true);
    }
  }
}

// Builds the turned picture in a new bitmap with width and height exchanged and leaves Source
// unchanged. The alpha channel passes through this same function, so it is turned by the code for
// its own bit depth.
std::unique_ptr<TIEBitmap> Turned(TIEBitmap& Source, bool Left) {
  const int w = Source.Width(), h = Source.Height();
  auto dest = IEMemoryBitmap(h, w, Source.PixelFormat());
  IECopyPalette(Source, *dest);
  if (w > 0 && h > 0) {
    ScopedAccess reading(Source, kAccessRead);
    TIERowTable src(Source), dst(*dest);
    switch (Source.BitCount()) {
      case 1:
        TurnBits(src, w, h, dst, dest->RowLen(), Left);
        break;
      case 8:
        TurnBytes<1>(src, w, h, dst, Left);
        break;
      case 16:
        TurnBytes<2>(src, w, h, dst, Left);
        break;
      case 24:
        TurnBytes<3>(src, w, h, dst, Left);
        break;
      case 32:
        TurnBytes<4>(src, w, h, dst, Left);
        break;
      default:
        break;
    }
  }
  if (Source.HasAlphaChannel()) dest->GetAlphaChannel()->Assign(*Turned(*Source.GetAlphaChannel(), Left));
  return dest;
}

// The turned picture is complete before Dest is touched, so Source and Dest may be the same
// bitmap, as they are in ApplyQuarterTurns.
void TurnInto(TIEBitmap& Source, TIEBitmap& Dest, bool Left) {
  std::unique_ptr<TIEBitmap> t = Turned(Source, Left);
  if (Dest.Location() != ieTBitmap && t->DataSize() <= Dest.MemoryThreshold) {
    // The turned memory block becomes Dest's pixels without another copy.
    t->TransferTo(Dest);
    return;
  }
  // A channel Dest still has from its former picture must not survive when Source brings none.
  if (!Source.HasAlphaChannel()) Dest.RemoveAlphaChannel();
  Dest.Assign(*t);
}

// Mirrors one raster in place (rows are staged, so any location works).
void FlipRaster(TIEBitmap& Bitmap, int Direction) {
  const int w = Bitmap.Width(), h = Bitmap.Height();
  if (w <= 0 || h <= 0) return;
  const int bits = Bitmap.BitCount();
  const size_t rowLen = static_cast<size_t>(Bitmap.RowLen());
  std::vector<uint8_t> a(rowLen), b(rowLen);
  if (Direction == 1) {
    // GetScanline is asked again for each copy, so no row pointer has to outlive the next call.
    // With h = 5 the rows 0 and 4, then 1 and 3 change places, and row 2 stays.
    for (int y = 0; y < h / 2; ++y) {
      std::memcpy(a.data(), Bitmap.GetScanline(y), rowLen);
      std::memcpy(b.data(), Bitmap.GetScanline(h - 1 - y), rowLen);
      std::memcpy(Bitmap.GetScanline(y), b.data(), rowLen);
      std::memcpy(Bitmap.GetScanline(h - 1 - y), a.data(), rowLen);
    }
    return;
  }
  const int n = bits / 8;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = Bitmap.GetScanline(y);
    // Pixels are read from this copy, because the right half of the row would otherwise be read
    // after it was overwritten.
    std::memcpy(a.data(), row, rowLen);
    if (bits == 1) {
      for (int x = 0; x < w; ++x) IESetBit(row, x, IEGetBit(a.data(), w - 1 - x) != 0);
    } else {
      for (int x = 0; x < w; ++x) std::memcpy(row + x * n, a.data() + (w - 1 - x) * n, static_cast<size_t>(n));
    }
  }
}

// Free-angle rotation into the enclosing rectangle by inverse mapping.
// Sample(dest row, sx, sy, inside) writes one pixel.
template <class SampleFn>
std::unique_ptr<TIEBitmap> RotateFree(TIEBitmap& Source, double Degrees, TIEPixelFormat Format,
                                      const TIEProgressEvent& OnProgress, void* Sender, SampleFn Sample) {
  const double t = Degrees * M_PI / 180.0, cs = std::cos(t), sn = std::sin(t);
  const int w = Source.Width(), h = Source.Height();
  // The enclosing size is rounded up; taking off 1e-9 keeps floating-point noise from adding an
  // empty column or row. A 100 x 50 picture at 30 degrees needs 86.6 + 25 = 111.6 by 50 + 43.3 =
  // 93.3, hence 112 x 94.
  const int nw = std::max(1, static_cast<int>(std::ceil(std::fabs(w * cs) + std::fabs(h * sn) - 1e-9)));
  const int nh = std::max(1, static_cast<int>(std::ceil(std::fabs(w * sn) + std::fabs(h * cs) - 1e-9)));
  auto dest = IEMemoryBitmap(nw, nh, Format);
  const double scx = w / 2.0, scy = h / 2.0, dcx = nw / 2.0, dcy = nh / 2.0;
  for (int y = 0; y < nh; ++y) {
    uint8_t* d = dest->GetScanline(y);
    // Offsets are taken between pixel centres, hence the added 0.5; the 0.5 subtracted in the
    // Sample call turns the result back into a pixel index.
    const double yy = y + 0.5 - dcy;
    for (int x = 0; x < nw; ++x) {
      const double xx = x + 0.5 - dcx;
      // Inverse of the on-screen counter-clockwise turn.
      Sample(d, x, xx * cs - yy * sn + scx - 0.5, xx * sn + yy * cs + scy - 0.5);
    }
    if (OnProgress) OnProgress(Sender, IERowProgress(y + 1, nh));
  }
  return dest;
}

// Angle reduced to -360 < a < 360 in thousandths of a degree (any finite angle).
double ReduceAngle(double Angle) { return std::trunc(std::fmod(Angle, 360.0) * 1000.0) / 1000.0; }

// Quarter turns for a reduced angle that is a multiple of 90: +1 per
// counter-clockwise turn.
int QuarterTurns(double Reduced) {
  // The remainder keeps the sign of the angle, so -90 gives -1, which becomes 3: one clockwise
  // turn equals three counter-clockwise ones.
  int q = static_cast<int>(std::lround(Reduced / 90.0)) % 4;
  return q < 0 ? q + 4 : q;
}

// Expects Turns in 0..3. A half turn is made from both mirrors, in place and without a second
// bitmap; 0 does nothing.
void ApplyQuarterTurns(TIEBitmap& Bitmap, int Turns) {
  switch (Turns) {
    case 1:
      TurnInto(Bitmap, Bitmap, true);
      break;
    case 2:
      IEFlipBitmap(Bitmap, 0);
      IEFlipBitmap(Bitmap, 1);
      break;
    case 3:
      TurnInto(Bitmap, Bitmap, false);
      break;
    default:
      break;
  }
}

// The exact comparison holds because the angle is already reduced to thousandths. 0 passes too,
// but callers return before asking.
bool IsQuarter(double Reduced) { return std::fmod(Reduced, 90.0) == 0; }

// Takes the nearest alpha value and gives 0 to the uncovered corners. The same size and angle as
// the picture's lead to the same enclosing size, so the two stay aligned.
std::unique_ptr<TIEBitmap> RotateAlpha(TIEBitmap& Alpha, double Degrees) {
  TIERowTable src(Alpha);
  const int w = Alpha.Width(), h = Alpha.Height();
  return RotateFree(Alpha, Degrees, ie8g, nullptr, nullptr, [&](uint8_t* d, int x, double sx, double sy) {
    const int ix = static_cast<int>(std::lround(sx)), iy = static_cast<int>(std::lround(sy));
    d[x] = (ix >= 0 && iy >= 0 && ix < w && iy < h) ? src[iy][ix] : 0;
  });
}

void AdoptRotated(TIEBitmap& Bitmap, std::unique_ptr<TIEBitmap> Result, double Degrees) {
  // The channel has to be rotated from Bitmap before Assign replaces Bitmap's content.
  if (Bitmap.HasAlphaChannel()) Result->GetAlphaChannel()->Assign(*RotateAlpha(*Bitmap.GetAlphaChannel(), Degrees));
  Bitmap.Assign(*Result);
}

void RotateBWFree(TIEBitmap& Bitmap, bool BackgroundSet, double Degrees, const TIEProgressEvent& OnProgress,
                  void* Sender) {
  ScopedAccess reading(Bitmap, kAccessRead);
  TIERowTable src(Bitmap);
  const int w = Bitmap.Width(), h = Bitmap.Height();
  auto result = RotateFree(Bitmap, Degrees, ie1g, OnProgress, Sender, [&](uint8_t* d, int x, double sx, double sy) {
    const int ix = static_cast<int>(std::lround(sx)), iy = static_cast<int>(std::lround(sy));
    const bool inside = ix >= 0 && iy >= 0 && ix < w && iy < h;
    IESetBit(d, x, inside ? IEGetBit(src[iy], ix) != 0 : BackgroundSet);
  });
  AdoptRotated(Bitmap, std::move(result), Degrees);
}

void RotateRGBFree(TIEBitmap& Bitmap, uint32_t Background, bool AntiAlias, double Degrees,
                   const TIEProgressEvent& OnProgress, void* Sender) {
  ScopedAccess reading(Bitmap, kAccessRead);
  TIERowTable src(Bitmap);
  const int w = Bitmap.Width(), h = Bitmap.Height();
  // The lowest byte of Background goes to the first byte of a pixel.
  const uint8_t bg[3] = {uint8_t(Background), uint8_t(Background >> 8), uint8_t(Background >> 16)};
  auto pixel = [&](int x, int y) -> const uint8_t* {
    return (x >= 0 && y >= 0 && x < w && y < h) ? src[y] + x * 3 : bg;
  };
  auto result = RotateFree(Bitmap, Degrees, ie24RGB, OnProgress, Sender, [&](uint8_t* d, int x, double sx, double sy) {
    uint8_t* p = d + x * 3;
    if (!AntiAlias) {
      std::memcpy(p, pixel(static_cast<int>(std::lround(sx)), static_cast<int>(std::lround(sy))), 3);
      return;
    }
    // Bilinear with 12-bit weights; outside pixels count as the background.
    const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
    // floor, not a cast, keeps the weights in range left of and above the picture: sx = -0.25
    // gives x0 = -1 and fx = 3072, so a quarter of the background mixes with three quarters of
    // column 0.
    const int fx = static_cast<int>((sx - x0) * 4096), fy = static_cast<int>((sy - y0) * 4096);
    const uint8_t *a = pixel(x0, y0), *b = pixel(x0 + 1, y0), *c = pixel(x0, y0 + 1), *e = pixel(x0 + 1, y0 + 1);
    for (int k = 0; k < 3; ++k) {
      // Each pass multiplies by weights that add up to 4096, so the sum is scaled by 2^24; adding
      // 2^23 before the shift rounds to nearest. 255 * 4096 * 4096 exceeds a 32-bit int, hence the
      // 64-bit products.
      const int top = a[k] * (4096 - fx) + b[k] * fx, bottom = c[k] * (4096 - fx) + e[k] * fx;
      p[k] = static_cast<uint8_t>(
          (static_cast<int64_t>(top) * (4096 - fy) + static_cast<int64_t>(bottom) * fy + (1 << 23)) >> 24);
    }
  });
  AdoptRotated(Bitmap, std::move(result), Degrees);
}

}  // namespace

// Works on raw row bytes whatever the pixel format; the palette and the alpha channel are not
// touched.
void IEInvertBits(TIEBitmap& Bitmap) {
  const int rowLen = Bitmap.RowLen();
  for (int y = 0; y < Bitmap.Height(); ++y) {
    uint8_t* row = Bitmap.GetScanline(y);
    for (int i = 0; i < rowLen; ++i) row[i] = static_cast<uint8_t>(~row[i]);
  }
  Bitmap.ReleaseMappedRows();
}

void IEFlipBitmap(TIEBitmap& Bitmap, int Direction) {
  // FlipRaster takes any value but 1 as left to right, so other directions are stopped here.
  if (Direction != 0 && Direction != 1) return;
  FlipRaster(Bitmap, Direction);
  Bitmap.ReleaseMappedRows();
  if (Bitmap.HasAlphaChannel()) FlipRaster(*Bitmap.GetAlphaChannel(), Direction);
}

void IERotate90Left(TIEBitmap& Source, TIEBitmap& Dest) { TurnInto(Source, Dest, true); }
void IERotate90Right(TIEBitmap& Source, TIEBitmap& Dest) { TurnInto(Source, Dest, false); }

void IERotateBW(TIEBitmap& Bitmap, bool BackgroundSet, double Angle, const TIEProgressEvent& OnProgress, void* Sender) {
  if (Bitmap.PixelFormat() != ie1g || !std::isfinite(Angle)) return;
  const double c = ReduceAngle(Angle);
  // Whole turns and angles under a thousandth of a degree end here: 720.0004 reduces to 0, and no
  // progress is reported.
  if (c == 0) return;
  if (IsQuarter(c))
    ApplyQuarterTurns(Bitmap, QuarterTurns(c));
  else
    RotateBWFree(Bitmap, BackgroundSet, c, OnProgress, Sender);
  if (OnProgress) OnProgress(Sender, 100);
}

void IERotate(TIEBitmap& Bitmap, double Angle, uint32_t Background, bool AntiAlias, const TIEProgressEvent& OnProgress,
              void* Sender) {
  if (Angle == 0 || !std::isfinite(Angle) || Bitmap.IsEmpty()) return;
  if (Bitmap.PixelFormat() == ie1g) {
    // The uncovered area gets set bits only if all three colour bytes are nonzero: 0xFFFFFF sets
    // them, 0x0000FF does not.
    const bool set = (Background & 0xFF) != 0 && (Background & 0xFF00) != 0 && (Background & 0xFF0000) != 0;
    IERotateBW(Bitmap, set, Angle, OnProgress, Sender);
    return;
  }
  const double c = ReduceAngle(Angle);
  if (c == 0) return;
  if (IsQuarter(c)) {
    ApplyQuarterTurns(Bitmap, QuarterTurns(c));
    if (OnProgress) OnProgress(Sender, 100);
    return;
  }
  // Free angles: the nearest quarter turn first, then the remainder
  // (-45..45) by sampling, as the original reduction does.
  if (Bitmap.PixelFormat() != ie24RGB) return;
  // Formats that cannot be sampled have returned by now, before any quarter turn could leave them
  // half rotated. An angle of 130.5 becomes one turn and 40.5; -200 becomes -2 turns and -20.
  double rest = c;
  int turns = 0;
  while (rest > 45) {
    rest -= 90;
    ++turns;
  }
  while (rest < -45) {
    rest += 90;
    --turns;
  }
  // The turn count is brought into 0..3, so -2 becomes 2. The turns come first because the
  // sampling reads the size and rows they leave behind.
  ApplyQuarterTurns(Bitmap, ((turns % 4) + 4) % 4);
  RotateRGBFree(Bitmap, Background, AntiAlias, rest, OnProgress, Sender);
}
