#include "image/core/ie_magic_wand.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <unordered_set>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_mask.h"

namespace {

// Colour test against the seed; memory-located 24-bit images read their rows
// directly, every other bitmap goes through GetPixelRGB.
class Similarity {
 public:
  Similarity(TIEBitmap& Bitmap, int X, int Y, int Tolerance)
      : bitmap_(Bitmap), w_(Bitmap.Width()), h_(Bitmap.Height()), tol_(Tolerance) {
    seed_ = Bitmap.GetPixelRGB(X, Y);
    if (Bitmap.Location() == ieMemory && Bitmap.PixelFormat() == ie24RGB) {
      rows_.resize(static_cast<size_t>(h_));
      for (int y = 0; y < h_; ++y) rows_[static_cast<size_t>(y)] = Bitmap.GetScanline(y);
    }
  }
  bool operator()(int X, int Y) {
    TRGB c;
    if (!rows_.empty()) {
      const uint8_t* p = rows_[static_cast<size_t>(Y)] + X * 3;
      c = TRGB{p[0], p[1], p[2]};
    } else {
      c = bitmap_.GetPixelRGB(X, Y);
    }
    return std::abs(c.r - seed_.r) < tol_ && std::abs(c.g - seed_.g) < tol_ && std::abs(c.b - seed_.b) < tol_;
  }

 private:
  TIEBitmap& bitmap_;
  int w_, h_, tol_;
  TRGB seed_{};
  std::vector<const uint8_t*> rows_;
};

// One bit per pixel, rows of (width div 8) + 1 bytes.
class BitMap {
 public:
  BitMap(int W, int H) : w_(W), h_(H), rowLen_(W / 8 + 1), bits_(static_cast<size_t>(rowLen_) * H) {}
  bool Get(int X, int Y) const { return bits_[Index(Y) + (X >> 3)] & (0x80 >> (X & 7)); }
  // Calls Span(x1, x2) for each run of set pixels of row Y within X1..X2,
  // left to right; whole bytes of clear or set pixels are passed at once.
  template <class F>
  void ForEachRun(int Y, int X1, int X2, F&& Span) const {
    const uint8_t* row = &bits_[Index(Y)];
    int x = X1;
    while (x <= X2) {
      while (x <= X2 && !Get(x, Y)) x += ((x & 7) == 0 && row[x >> 3] == 0) ? 8 : 1;
      if (x > X2) break;
      const int start = x;
      while (x <= X2 && Get(x, Y)) x += ((x & 7) == 0 && row[x >> 3] == 0xFF) ? 8 : 1;
      Span(start, std::min(x, X2 + 1) - 1);
    }
  }
  void Set(int X, int Y) { bits_[Index(Y) + (X >> 3)] |= static_cast<uint8_t>(0x80 >> (X & 7)); }
  int Width() const { return w_; }
  int Height() const { return h_; }

 private:
  size_t Index(int Y) const { return static_cast<size_t>(Y) * rowLen_; }
  int w_, h_, rowLen_;
  std::vector<uint8_t> bits_;
};

struct Region {
  BitMap visited;
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
  bool Empty() const { return right < 0; }
};

// 4-connected scanline seed fill with a stack of row segments (row, left,
// right, direction): each popped segment is scanned one row further in its
// direction, and the parts of a run that stick out beyond its parent are
// scanned back in the opposite direction.
Region FillRegion(TIEBitmap& Bitmap, int X, int Y, int Tolerance) {
  const int w = Bitmap.Width(), h = Bitmap.Height();
  Region r{BitMap(w, h)};
  Similarity similar(Bitmap, X, Y, Tolerance);
  auto open = [&](int x, int y) { return !r.visited.Get(x, y) && similar(x, y); };
  auto mark = [&](int x, int y) { r.visited.Set(x, y); };
  // Every marked pixel lies in a run that is pushed: the box grows by runs.
  auto extend = [&](int x1, int x2, int y) {
    r.left = std::min(r.left, x1);
    r.right = std::max(r.right, x2);
    r.top = std::min(r.top, y);
    r.bottom = std::max(r.bottom, y);
  };
  struct Segment {
    int y, x1, x2, dy;
  };
  std::vector<Segment> stack;
  stack.reserve(2 * static_cast<size_t>(w));
  auto push = [&](int y, int x1, int x2, int dy) {
    if (y + dy >= 0 && y + dy < h) stack.push_back({y, x1, x2, dy});
  };
  push(Y, X, X, 1);
  push(Y + 1, X, X, -1);
  while (!stack.empty()) {
    Segment s = stack.back();
    stack.pop_back();
    const int y = s.y + s.dy;
    const int x1 = s.x1, x2 = s.x2, dy = s.dy;
    int x = x1;
    for (; x >= 0 && open(x, y); --x) mark(x, y);
    int l;
    if (x >= x1) goto skip;
    l = x + 1;
    if (l < x1) push(y, l, x1 - 1, -dy);
    x = x1 + 1;
    do {
      for (; x < w && open(x, y); ++x) mark(x, y);
      extend(l, x - 1, y);
      push(y, l, x - 1, dy);
      if (x > x2 + 1) push(y, x2 + 1, x - 1, -dy);
    skip:
      for (++x; x <= x2 && !open(x, y); ++x) {
      }
      l = x;
    } while (x <= x2);
  }
  return r;
}

bool SeedInside(TIEBitmap& Bitmap, int X, int Y) {
  return !Bitmap.IsEmpty() && X >= 0 && Y >= 0 && X < Bitmap.Width() && Y < Bitmap.Height();
}

// The fine grid of the outline, computed on demand from the area's map: cell
// (gx, gy) is inside when the map pixel ((gx - 2) div 4, (gy - 2) div 4) is
// set, and a boundary cell when it is outside with an inside cell left,
// right, above or below it (what the four run scans of the grid mark).
class FineGrid {
 public:
  explicit FineGrid(const BitMap& Map) : map_(Map), gw_(4 * Map.Width() + 4), gh_(4 * Map.Height() + 4) {}
  int Width() const { return gw_; }
  int Height() const { return gh_; }
  bool Inside(int gx, int gy) const {
    if (gx < 2 || gy < 2 || gx >= gw_ - 2 || gy >= gh_ - 2) return false;
    return map_.Get((gx - 2) >> 2, (gy - 2) >> 2);
  }
  bool Boundary(int gx, int gy) const {
    if (gx < 0 || gy < 0 || gx >= gw_ || gy >= gh_ || Inside(gx, gy)) return false;
    return Inside(gx - 1, gy) || Inside(gx + 1, gy) || Inside(gx, gy - 1) || Inside(gx, gy + 1);
  }

 private:
  const BitMap& map_;
  int gw_, gh_;
};

// Directions in the order they are tried, with their chain codes.
struct Direction {
  int dx, dy, code;
};
constexpr Direction kDirections[8] = {{1, 0, 0},  {0, -1, 2},  {-1, 0, 4}, {0, 1, 6},
                                      {1, -1, 1}, {-1, -1, 3}, {-1, 1, 5}, {1, 1, 7}};
constexpr int kNorthEast = 4;

const Direction& ByCode(int code) {
  for (const Direction& d : kDirections)
    if (d.code == code) return d;
  return kDirections[0];
}

}  // namespace

void IEMagicWandFill(TIEBitmap& Bitmap, int X, int Y, bool MaxFilter, int Tolerance, TIEMask& Mask) {
  if (!SeedInside(Bitmap, X, Y)) return;
  Region r = FillRegion(Bitmap, X, Y, Tolerance);
  if (r.Empty()) return;
  const int w = Bitmap.Width(), h = Bitmap.Height();
  if (!MaxFilter) {
    // Run by run: the ends set through SetPixel keep the mask's box; rows
    // past a smaller mask are left alone, as SetPixel leaves them.
    for (int y = r.top; y <= std::min(r.bottom, Mask.Height() - 1); ++y)
      r.visited.ForEachRun(y, r.left, r.right, [&](int x1, int x2) {
        Mask.SetPixel(x1, y, 1);
        Mask.SetPixel(x2, y, 1);
        Mask.FillSpan(1, x1, x2, y);
      });
    return;
  }
  for (int y = r.top; y <= r.bottom; ++y)
    for (int x = r.left; x <= r.right; ++x) {
      if (!r.visited.Get(x, y)) continue;
      for (int yy = std::max(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy)
        for (int xx = std::max(0, x - 1); xx <= std::min(w - 1, x + 1); ++xx) Mask.SetPixel(xx, yy, 1);
    }
}

void IEMagicWandGlobal(TIEBitmap& Bitmap, int X, int Y, int Tolerance, TIEMask& Mask) {
  if (!SeedInside(Bitmap, X, Y)) return;
  Similarity similar(Bitmap, X, Y, Tolerance);
  for (int y = 0; y < Bitmap.Height(); ++y)
    for (int x = 0; x < Bitmap.Width(); ++x)
      if (similar(x, y)) Mask.SetPixel(x, y, 1);
}

std::vector<TIEWandPoint> IEMagicWandOutline(TIEBitmap& Bitmap, int X, int Y, bool MaxFilter, int Tolerance) {
  if (!SeedInside(Bitmap, X, Y)) return {};
  Region r = FillRegion(Bitmap, X, Y, Tolerance);
  if (r.Empty()) return {};
  const int bw = r.right - r.left + 1, bh = r.bottom - r.top + 1;
  BitMap map(bw, bh);
  for (int y = 0; y < bh; ++y)
    for (int x = 0; x < bw; ++x) {
      if (!r.visited.Get(x + r.left, y + r.top)) continue;
      if (!MaxFilter) {
        map.Set(x, y);
        continue;
      }
      for (int yy = std::max(0, y - 1); yy <= std::min(bh - 1, y + 1); ++yy)
        for (int xx = std::max(0, x - 1); xx <= std::min(bw - 1, x + 1); ++xx) map.Set(xx, yy);
    }
  FineGrid grid(map);

  // Start: the boundary cell nearest the top-left corner of the boundary
  // cells' box, the first in row order on equal distances. The map is tight,
  // so that box starts at (1, 1); rows and columns further than the best
  // distance found cannot hold a nearer cell.
  const int cx = 1, cy = 1;
  int64_t best = INT64_MAX;
  int sx = -1, sy = -1;
  for (int gy = 0; gy < grid.Height(); ++gy) {
    const int64_t dy = gy - cy;
    if (dy * dy > best) break;
    for (int gx = 0; gx < grid.Width(); ++gx) {
      const int64_t dx = gx - cx;
      const int64_t d = dx * dx + dy * dy;
      if (dx > 0 && d > best) break;
      if (d < best && grid.Boundary(gx, gy)) {
        best = d;
        sx = gx;
        sy = gy;
      }
    }
  }
  if (sx < 0) return {};

  // The walk over untraced boundary cells.
  std::unordered_set<uint64_t> traced;
  auto key = [](int gx, int gy) { return (static_cast<uint64_t>(static_cast<uint32_t>(gy)) << 32) | uint32_t(gx); };
  auto untraced = [&](int gx, int gy) { return grid.Boundary(gx, gy) && !traced.count(key(gx, gy)); };
  traced.insert(key(sx, sy));
  std::vector<uint8_t> codes;
  int x = sx, y = sy, current = kNorthEast;
  for (;;) {
    const Direction& c = kDirections[current];
    if (untraced(x + c.dx, y + c.dy)) {
      x += c.dx;
      y += c.dy;
      traced.insert(key(x, y));
      codes.push_back(static_cast<uint8_t>(c.code));
    }
    int found = -1;
    for (int i = 0; i < 8; ++i) {
      if (untraced(x + kDirections[i].dx, y + kDirections[i].dy)) {
        found = i;
        break;
      }
    }
    if (found < 0) break;
    x += kDirections[found].dx;
    y += kDirections[found].dy;
    traced.insert(key(x, y));
    codes.push_back(static_cast<uint8_t>(kDirections[found].code));
    current = found;
  }
  for (const Direction& d : kDirections) {
    if (x + d.dx == sx && y + d.dy == sy) {
      codes.push_back(static_cast<uint8_t>(d.code));
      break;
    }
  }

  // The polygon: a vertex wherever the chain code changes.
  std::vector<TIEWandPoint> points;
  int px = sx + 4 * r.left - 1, py = sy + 4 * r.top - 1;
  points.push_back({px, py});
  for (size_t i = 0; i < codes.size(); ++i) {
    if (i > 0 && codes[i] != codes[i - 1]) points.push_back({px, py});
    const Direction& d = ByCode(codes[i]);
    px += d.dx;
    py += d.dy;
  }
  for (TIEWandPoint& p : points) {
    p.x /= 4;
    p.y /= 4;
  }
  return points;
}
