// TIEMask: storage, pixels, spans, polygon fill, translation, masked copies.
#include "image/core/ie_mask.h"

#include <algorithm>
#include <cstring>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_utils.h"

// Keeps a raster of mask values together with an inclusive bounding box of the area set, and uses
// both to move the mask or copy bitmap pixels through it. Allocate must succeed with a positive
// size before pixels can be stored. SetPixel and the polygon fill grow the box, while Fill and
// FillSpan write pixels without touching it. Translate and the two masked copies visit just the
// box, so pixels outside it are not moved or copied. An unset box, with its left at INT_MAX, is
// what counts as an empty mask, whatever the bits hold.
void TIEMask::Allocate(int Width, int Height, int BitsPerPixel) {
  // Storage goes before the depth is checked, so a rejected depth leaves the mask with no raster.
  FreeBits();
  if (BitsPerPixel != 1 && BitsPerPixel != 8) throw ERangeError("Mask depth must be 1 or 8 bits");
  // A zero or negative size stores the depth but leaves width and height at 0, which makes the
  // pixel and span calls return early.
  if (Width > 0 && Height > 0) {
    int64_t rowLen = IECheckedRowLen(Width, BitsPerPixel, 32);
    bits_.assign(static_cast<size_t>(rowLen * Height), 0);
    width_ = Width;
    height_ = Height;
    rowLen_ = static_cast<int>(rowLen);
  }
  bitsPerPixel_ = BitsPerPixel;
  UnsetBox();
  full_ = false;
}

void TIEMask::FreeBits() {
  // Clearing alone would keep the vector's capacity, hence the shrink request after it.
  bits_.clear();
  bits_.shrink_to_fit();
  buffer_.clear();
  bufW_ = bufH_ = 0;
  width_ = height_ = bitsPerPixel_ = rowLen_ = 0;
}

void TIEMask::ClampBox() {
  if (IsEmpty()) return;
  BoxLeft = std::clamp(BoxLeft, 0, std::max(width_ - 1, 0));
  BoxRight = std::clamp(BoxRight, 0, std::max(width_ - 1, 0));
  BoxTop = std::clamp(BoxTop, 0, std::max(height_ - 1, 0));
  BoxBottom = std::clamp(BoxBottom, 0, std::max(height_ - 1, 0));
}

// Writing 0 clears the pixel but never shrinks the box, so the box may be larger than the area
// still set.
void TIEMask::SetPixel(int X, int Y, int Value) {
  if (X < 0 || Y < 0 || X >= width_ || Y >= height_) return;
  if (Value != 0) {
    BoxLeft = std::min(BoxLeft, X);
    BoxTop = std::min(BoxTop, Y);
    BoxRight = std::max(BoxRight, X);
    BoxBottom = std::max(BoxBottom, Y);
    ClampBox();
  }
  uint8_t* row = GetScanline(Y);
  if (bitsPerPixel_ == 1) {
    IESetBit(row, X, Value != 0);
  } else {
    if (Value != 255) full_ = false;
    row[X] = static_cast<uint8_t>(Value);
  }
}

int TIEMask::GetPixel(int X, int Y) {
  if (X < 0 || Y < 0 || X >= width_ || Y >= height_) return 0;
  const uint8_t* row = GetScanline(Y);
  return bitsPerPixel_ == 1 ? IEGetBit(row, X) : row[X];
}

// The value goes into whole bytes, row padding included. At 1 bit each byte covers eight pixels,
// so 255 sets them all.
void TIEMask::Fill(int Value) {
  std::fill(bits_.begin(), bits_.end(), static_cast<uint8_t>(Value));
  if (bitsPerPixel_ == 8) full_ = Value == 255;
}

void TIEMask::Clear() {
  Fill(0);
  UnsetBox();
}

// The box is the caller's job: IEMagicWandFill first sets both ends of a run through SetPixel for
// this reason.
int TIEMask::FillSpan(int Value, int X1, int X2, int Y) {
  if (width_ <= 0 || height_ <= 0) return 0;
  X1 = std::max(X1, 0);
  X2 = std::min(X2, width_ - 1);
  Y = std::clamp(Y, 0, height_ - 1);
  if (X2 < X1) return 0;
  uint8_t* row = GetScanline(Y);
  if (bitsPerPixel_ == 1) {
    for (int x = X1; x <= X2; ++x) row[x >> 3] |= IEBitMask1[x & 7];
  } else {
    std::memset(row + X1, static_cast<uint8_t>(Value), static_cast<size_t>(X2 - X1 + 1));
    if (Value != 255) full_ = false;
  }
  return X2 - X1 + 1;
}

void TIEMask::FillPolygons(int Value, const int* Points, int Count) {
  int start = 0;
  for (int i = 0; i <= Count; ++i) {
    // The end of the list acts as a last separator. With 7 pairs and a separator at index 3,
    // points 0 to 2 and 4 to 6 are filled; neighbouring separators enclose nothing and are
    // skipped.
    if (i == Count || Points[i * 2] == 1048575) {
      if (i > start) FillPolygon(Value, Points + start * 2, i - start);
      start = i + 1;
    }
  }
}

void TIEMask::FillPolygon(int Value, const int* Points, int N) {
  if (N <= 0) return;
  int ymin = Points[1], ymax = Points[1];
  for (int i = 0; i < N; ++i) {
    int X = Points[i * 2], Y = Points[i * 2 + 1];
    ymin = std::min(ymin, Y);
    ymax = std::max(ymax, Y);
    if (Value != 0) {
      BoxLeft = std::min(BoxLeft, X);
      // Right and bottom edges are exclusive. A square from 2 to 6 fills pixels 2 to 5, and its
      // box ends at 5.
      if (X > BoxRight) BoxRight = X - 1;
      BoxTop = std::min(BoxTop, Y);
      if (Y > BoxBottom) BoxBottom = Y - 1;
    }
  }
  ClampBox();
  struct Edge {
    int x, dx, endY, dy, err;
  };
  // One bucket per row, holding the edges whose upper end lies there, so each edge joins the scan
  // at its first row.
  std::vector<std::vector<Edge>> buckets(static_cast<size_t>(ymax - ymin + 1));
  for (int i = 0; i < N; ++i) {
    int x1 = Points[i * 2], y1 = Points[i * 2 + 1];
    int j = (i + 1) % N;
    int x2 = Points[j * 2], y2 = Points[j * 2 + 1];
    // Horizontal edges add no crossing, and their zero dy would be a divisor below.
    if (y1 == y2) continue;
    if (y2 < y1) {
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
    buckets[static_cast<size_t>(y1 - ymin)].push_back(Edge{x1, x2 - x1, y2, y2 - y1, 0});
  }
  std::vector<Edge> active;
  int written = 0;
  for (int y = ymin; y <= ymax; ++y) {
    std::vector<Edge> kept;
    for (Edge e : active) {
      // An edge leaves before its end row is drawn, so where one edge continues another at a
      // shared vertex, just one crossing remains.
      if (e.endY == y) continue;
      // Integer line stepping: x moves by the truncated slope, and err gathers twice the remainder
      // until it passes dy. With dx 6 and dy 4, the offsets on the next rows are 1, 3 and 4 for
      // exact values of 1.5, 3 and 4.5.
      int q = e.dx / e.dy;
      e.x += q;
      e.err += 2 * (e.dx - q * e.dy);
      if (e.err > e.dy || e.err < -e.dy) {
        if (e.dx > 0) {
          e.x += 1;
          e.err -= 2 * e.dy;
        } else {
          e.x -= 1;
          e.err += 2 * e.dy;
        }
      }
      kept.push_back(e);
    }
    active.swap(kept);
    for (const Edge& e : buckets[static_cast<size_t>(y - ymin)]) {
      auto pos = active.begin();
      // Edges starting at the same x are ordered by slope, compared by cross-multiplying in 64
      // bits, so the one heading further left comes first and the pairs below open and close
      // correctly.
      while (pos != active.end() &&
             (pos->x < e.x || (pos->x == e.x && int64_t(e.dx) * pos->dy > int64_t(pos->dx) * e.dy)))
        ++pos;
      active.insert(pos, e);
    }
    // Even-odd rule: crossings are taken in pairs, and the pixel at the right crossing is left
    // out.
    for (size_t i = 0; i + 1 < active.size(); i += 2) {
      int x1 = active[i].x, x2 = active[i + 1].x;
      if (x2 - 1 >= x1) written += FillSpan(Value, x1, x2 - 1, y);
    }
  }
  if (written == 0) UnsetBox();
}

// With Clip the box is trimmed to what stays inside; without it the move is shortened, and the
// caller reads the real move back from DX and DY. At width 10, BoxRight 7 and DX 5, clipping trims
// BoxRight to 4, otherwise DX becomes 2.
void TIEMask::Translate(int& DX, int& DY, bool Clip) {
  if (IsEmpty() || width_ <= 0) return;
  if (Clip) {
    if (BoxLeft + DX < 0) BoxLeft = -DX;
    if (BoxRight + DX >= width_) BoxRight = width_ - DX - 1;
    if (BoxTop + DY < 0) BoxTop = -DY;
    if (BoxBottom + DY >= height_) BoxBottom = height_ - DY - 1;
  } else {
    if (BoxLeft + DX < 0) DX = -BoxLeft;
    if (BoxRight + DX >= width_) DX = width_ - BoxRight - 1;
    if (BoxTop + DY < 0) DY = -BoxTop;
    if (BoxBottom + DY >= height_) DY = height_ - BoxBottom - 1;
  }
  if (DX == 0 && DY == 0) return;
  if (BoxRight >= BoxLeft && BoxBottom >= BoxTop) {
    // Old and new areas can overlap, so pixels are read from a copy, with the same bottom-up row
    // formula as GetScanline.
    std::vector<uint8_t> old = bits_;
    auto oldRow = [&](int y) { return old.data() + static_cast<int64_t>(rowLen_) * (height_ - 1 - y); };
    if (bitsPerPixel_ == 1) {
      for (int y = BoxTop; y <= BoxBottom; ++y) std::memset(GetScanline(y), 0, static_cast<size_t>(rowLen_));
    } else {
      std::fill(bits_.begin(), bits_.end(), 0);
    }
    for (int y = BoxTop; y <= BoxBottom; ++y) {
      int ny = y + DY;
      if (ny < 0 || ny >= height_) continue;
      const uint8_t* s = oldRow(y);
      uint8_t* d = GetScanline(ny);
      for (int x = BoxLeft; x <= BoxRight; ++x) {
        int nx = x + DX;
        if (nx < 0 || nx >= width_) continue;
        if (bitsPerPixel_ == 1)
          IESetBit(d, nx, IEGetBit(s, x) != 0);
        else
          d[nx] = s[x];
      }
    }
  }
  BoxLeft += DX;
  BoxRight += DX;
  BoxTop += DY;
  BoxBottom += DY;
  ClampBox();
}

void TIEMask::CopyMaskedPixels(TIEBitmap& Dest, TIEBitmap& Source, bool DestCropped, bool SourceCropped,
                               bool CopyAlpha) {
  if (IsEmpty()) return;
  TIEPixelFormat sf = Source.PixelFormat(), df = Dest.PixelFormat();
  bool rgb = sf == ie24RGB && df == ie24RGB, bw = sf == ie1g && df == ie1g;
  // Pixels are copied when both bitmaps share one of these two formats; the alpha step below does
  // not depend on it.
  if (rgb || bw) {
    ScopedAccess reading(Source, kAccessRead);
    // A file-located source hands out one row at a time: stage it.
    std::vector<uint8_t> stage(static_cast<size_t>(Source.RowLen()));
    for (int y = BoxTop; y <= BoxBottom; ++y) {
      // A cropped bitmap has its origin at the box's top-left corner, an uncropped one at the
      // mask's.
      int sy = SourceCropped ? y - BoxTop : y, dy = DestCropped ? y - BoxTop : y;
      if (sy < 0 || sy >= Source.Height() || dy < 0 || dy >= Dest.Height()) continue;
      std::memcpy(stage.data(), Source.GetScanline(sy), stage.size());
      uint8_t* d = Dest.GetScanline(dy);
      const uint8_t* m = GetScanline(y);
      for (int x = BoxLeft; x <= BoxRight; ++x) {
        int sx = SourceCropped ? x - BoxLeft : x, dx = DestCropped ? x - BoxLeft : x;
        if (sx < 0 || sx >= Source.Width() || dx < 0 || dx >= Dest.Width()) continue;
        int mv = bitsPerPixel_ == 1 ? (IEGetBit(m, x) ? 255 : 0) : m[x];
        if (mv == 0) continue;
        if (bw) {
          IESetBit(d, dx, IEGetBit(stage.data(), sx) != 0);
        } else if (bitsPerPixel_ == 1) {
          // A direct copy keeps the exact colour; the blend below at weight 255 would turn 200
          // over 0 into 51000 >> 8 = 199.
          std::memcpy(d + dx * 3, stage.data() + sx * 3, 3);
        } else {
          // Mask values act as weights out of 256: 128 with source 200 over 0 gives 100.
          for (int c = 0; c < 3; ++c) {
            int s = stage[static_cast<size_t>(sx * 3 + c)], dv = d[dx * 3 + c];
            d[dx * 3 + c] = static_cast<uint8_t>(dv + (((s - dv) * mv) >> 8));
          }
        }
      }
    }
    Dest.ReleaseMappedRows();
  }
  // The two crop flags swap places in this call, and as both are bool the compiler would not
  // notice a mix-up.
  if (CopyAlpha) CopyMaskedAlpha(Dest, Source, SourceCropped, DestCropped);
}

void TIEMask::CopyMaskedAlpha(TIEBitmap& Dest, TIEBitmap& Source, bool SourceCropped, bool DestCropped) {
  if (IsEmpty()) return;
  TIEBitmap* da = Dest.GetAlphaChannel();
  TIEBitmap* sa = Source.HasAlphaChannel() ? Source.GetAlphaChannel() : nullptr;
  if (!da) return;
  std::vector<uint8_t> stage;
  for (int y = BoxTop; y <= BoxBottom; ++y) {
    int sy = SourceCropped ? y - BoxTop : y, dy = DestCropped ? y - BoxTop : y;
    if (dy < 0 || dy >= da->Height()) continue;
    const uint8_t* srow = nullptr;
    if (sa && sy >= 0 && sy < sa->Height()) {
      stage.assign(sa->GetScanline(sy), sa->GetScanline(sy) + sa->RowLen());
      srow = stage.data();
    }
    uint8_t* d = da->GetScanline(dy);
    const uint8_t* m = GetScanline(y);
    for (int x = BoxLeft; x <= BoxRight; ++x) {
      int sx = SourceCropped ? x - BoxLeft : x, dx = DestCropped ? x - BoxLeft : x;
      if (dx < 0 || dx >= da->Width()) continue;
      // Without source alpha at this position the pixel counts as opaque, so the mask value alone
      // decides.
      int s = (srow && sx >= 0 && sx < sa->Width()) ? srow[sx] : 255;
      int mv = bitsPerPixel_ == 1 ? (IEGetBit(m, x) ? 255 : 0) : m[x];
      // The lower of alpha and mask wins: 200 under mask 128 gives 128. Unselected pixels within
      // the box are set to 0, not left as they were.
      d[dx] = static_cast<uint8_t>(mv != 0 ? std::min(s, mv) : 0);
    }
  }
  da->ReleaseMappedRows();
  // Values below 255 may have been written, so the channel can no longer be marked as full.
  da->SetFull(false);
}
