/*
 * Paints small pictures, runs the magic wand's fill, global selection and outline tracing on them,
 * and compares the result with hand-worked pixels or corners. Masks are turned into sets of
 * coordinates, so the order in which pixels were found plays no part. A mask is allocated at the
 * picture's size before it is passed in. Outlines use pixel edges instead of pixel indices: a
 * square over pixels 5 to 14 has its corners at 5 and 15.
 */
#include <gtest/gtest.h>

#include <set>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_magic_wand.h"
#include "image/core/ie_mask.h"
#include "test_helpers.h"

namespace {

constexpr int kRed = 0xFF0000;
constexpr int kWhite = 0xFFFFFF;

struct Square {
  int x, y, size, colour;
};

// Paints in 24 bits whatever the format asked for and converts last, so every picture starts from
// the same exact colours. Squares are drawn in order, a later one covering an earlier one, and are
// not clipped: they must lie within w and h.
std::unique_ptr<TIEBitmap> Picture(int w, int h, std::initializer_list<Square> squares, TIEPixelFormat f = ie24RGB) {
  auto b = std::make_unique<TIEBitmap>();
  b->Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) iet::Put(*b, x, y, kWhite);
  for (const Square& s : squares)
    for (int y = s.y; y < s.y + s.size; ++y)
      for (int x = s.x; x < s.x + s.size; ++x) iet::Put(*b, x, y, s.colour);
  if (f != ie24RGB) b->ConvertPixelFormat(f);
  return b;
}

// Scans the full mask and ignores its box, so the box needs checks of its own.
std::set<std::pair<int, int>> MaskPixels(TIEMask& m) {
  std::set<std::pair<int, int>> s;
  for (int y = 0; y < m.Height(); ++y)
    for (int x = 0; x < m.Width(); ++x)
      if (m.IsPixelSet(x, y)) s.insert({x, y});
  return s;
}

// Both corners are included: Block(5, 5, 14, 14) holds 10 × 10 = 100 pixels, the area of Square{5,
// 5, 10}.
std::set<std::pair<int, int>> Block(int x0, int y0, int x1, int y1) {
  std::set<std::pair<int, int>> s;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) s.insert({x, y});
  return s;
}

TEST(MagicWand, FillAndGlobalSelectTheExpectedPixels) {
  // x and y are the seed, tol the tolerance. The max filter case starts from columns 0 to 9 and
  // rows 5 to 14 and ends at columns 0 to 10 and rows 4 to 15, since there is no column -1 to grow
  // into.
  struct Case {
    const char* name;
    std::initializer_list<Square> squares;
    int x, y, tol;
    bool global, maxFilter;
    std::set<std::pair<int, int>> expected;
  } cases[] = {
      {"square, tolerance 16", {{5, 5, 10, kRed}}, 8, 8, 16, false, false, Block(5, 5, 14, 14)},
      {"corner contact: fill takes one",
       {{5, 5, 10, kRed}, {15, 15, 5, kRed}},
       8,
       8,
       16,
       false,
       false,
       Block(5, 5, 14, 14)},
      {"tolerance 0 selects nothing", {{5, 5, 10, kRed}}, 8, 8, 0, false, false, {}},
      {"tolerance 1: exact colour only",
       {{5, 5, 10, kRed}, {6, 6, 2, 0xFE0000}},
       12,
       12,
       1,
       false,
       false,
       [] {
         // The 2 × 2 patch is one step of red away from the seed and stays out at tolerance 1.
         // Together with the tolerance 0 case this makes the limit exclusive: a difference must be
         // below it, so at 0 not even the seed passes.
         auto s = Block(5, 5, 14, 14);
         for (auto p : Block(6, 6, 7, 7)) s.erase(p);
         return s;
       }()},
      {"max filter grows by one, within the image", {{0, 5, 10, kRed}}, 3, 8, 16, false, true, Block(0, 4, 10, 15)},
  };
  for (const Case& c : cases) {
    auto b = Picture(24, 24, c.squares);
    TIEMask m;
    m.Allocate(24, 24, 1);
    IEMagicWandFill(*b, c.x, c.y, c.maxFilter, c.tol, m);
    EXPECT_EQ(MaskPixels(m), c.expected) << c.name;
  }
  // Global: both squares, touching only at a corner, and a separate one.
  auto b = Picture(30, 30, {{5, 5, 10, kRed}, {15, 15, 5, kRed}, {25, 0, 3, kRed}});
  TIEMask m;
  m.Allocate(30, 30, 1);
  IEMagicWandGlobal(*b, 8, 8, 16, m);
  // The union of three separate blocks, 100 + 25 + 9 = 134 pixels; the fill above stops at the
  // same corner contact.
  auto expected = Block(5, 5, 14, 14);
  for (auto p : Block(15, 15, 19, 19)) expected.insert(p);
  for (auto p : Block(25, 0, 27, 2)) expected.insert(p);
  EXPECT_EQ(MaskPixels(m), expected);
}

TEST(MagicWand, FillMarksRunsAcrossWholeBytesAndGrowsTheMaskBox) {
  // A bar from x 3 to 44 (runs over whole bytes of the map) with a hole of
  // x 20 to 29 in row 2, which splits that row into two runs.
  auto b = Picture(50, 6, {});
  for (int y = 1; y <= 4; ++y)
    for (int x = 3; x <= 44; ++x) iet::Put(*b, x, y, (y == 2 && x >= 20 && x <= 29) ? kWhite : kRed);
  auto expected = Block(3, 1, 44, 4);
  for (auto p : Block(20, 2, 29, 2)) expected.erase(p);
  for (int bits : {1, 8}) {
    TIEMask m;
    m.Allocate(50, 6, bits);
    // The seed lies in the left run of row 2 (x 3 to 19). The right run (x 30 to 44) can be
    // reached only by way of the rows above or below.
    IEMagicWandFill(*b, 5, 2, false, 16, m);
    EXPECT_EQ(MaskPixels(m), expected) << bits << " bits";
    // The box holds the first and last set pixels, both included, so the right side is 44 and not
    // 45.
    EXPECT_EQ(m.BoxLeft, 3) << bits;
    EXPECT_EQ(m.BoxTop, 1) << bits;
    EXPECT_EQ(m.BoxRight, 44) << bits;
    EXPECT_EQ(m.BoxBottom, 4) << bits;
  }
}

TEST(MagicWand, SeedsOutsideTheImageDoNothing) {
  auto b = Picture(20, 10, {});
  // On a 20 × 10 picture, 20 and 10 are the first coordinates past the end, and -1 the first
  // before the start.
  for (auto [x, y] : {std::pair{20, 0}, {0, 10}, {-1, 3}, {3, -1}}) {
    TIEMask m;
    m.Allocate(20, 10, 1);
    IEMagicWandFill(*b, x, y, false, 16, m);
    // Uses the same mask as the fill, so the single IsEmpty check covers both calls.
    IEMagicWandGlobal(*b, x, y, 16, m);
    EXPECT_TRUE(m.IsEmpty()) << x << "," << y;
    EXPECT_TRUE(IEMagicWandOutline(*b, x, y, false, 16).empty()) << x << "," << y;
  }
}

TEST(MagicWand, OutlineIsTheRectangleAroundTheSquare) {
  struct Case {
    const char* name;
    bool maxFilter;
    TIEPixelFormat format;
    int l, t, r, b;  // expected corners (pixel edges)
  } cases[] = {{"plain", false, ie24RGB, 5, 5, 15, 15},
               // the outline widens the area only within its own bounding box
               {"max filter", true, ie24RGB, 5, 5, 15, 15},
               {"palette picture", false, ie8p, 5, 5, 15, 15}};
  for (const Case& c : cases) {
    auto b = Picture(24, 24, {{5, 5, 10, kRed}}, c.format);
    std::vector<TIEWandPoint> poly = IEMagicWandOutline(*b, 8, 8, c.maxFilter, 16);
    ASSERT_FALSE(poly.empty()) << c.name;
    // A set drops order and repeated points, so the starting point is checked separately below.
    std::set<std::pair<int, int>> corners;
    for (const TIEWandPoint& p : poly) corners.insert({p.x, p.y});
    std::set<std::pair<int, int>> expected = {{c.l, c.t}, {c.r, c.t}, {c.r, c.b}, {c.l, c.b}};
    EXPECT_EQ(corners, expected) << c.name;
    EXPECT_EQ(poly.front(), (TIEWandPoint{c.l, c.t})) << c.name;
  }
  auto b = Picture(24, 24, {{5, 5, 10, kRed}});
  EXPECT_TRUE(IEMagicWandOutline(*b, 8, 8, false, 0).empty()) << "tolerance 0";
}

TEST(MagicWand, OutlineFollowsAnLShape) {
  // An L: 6 x 2 bar with a 2 x 4 leg; the polygon has its six corners.
  auto b = Picture(12, 12, {{2, 2, 2, kRed}, {4, 2, 2, kRed}, {6, 2, 2, kRed}, {2, 4, 2, kRed}, {2, 6, 2, kRed}});
  // The squares cover x 2 to 7 in rows 2 and 3, and x 2 to 3 in rows 4 to 7, which puts the far
  // edges at 8.
  std::vector<TIEWandPoint> poly = IEMagicWandOutline(*b, 2, 2, false, 16);
  std::set<std::pair<int, int>> corners;
  for (const TIEWandPoint& p : poly) corners.insert({p.x, p.y});
  std::set<std::pair<int, int>> expected = {{2, 2}, {8, 2}, {8, 4}, {4, 4}, {4, 8}, {2, 8}};
  EXPECT_EQ(corners, expected);
  // With the max filter the inner corner moves out by one pixel (within the box).
  poly = IEMagicWandOutline(*b, 2, 2, true, 16);
  corners.clear();
  for (const TIEWandPoint& p : poly) corners.insert({p.x, p.y});
  // The inner corner goes from (4, 4) to (5, 5), taking (8, 4) to (8, 5) and (4, 8) to (5, 8) with
  // it. The outer sides stay at 2 and 8.
  expected = {{2, 2}, {8, 2}, {8, 5}, {5, 5}, {5, 8}, {2, 8}};
  EXPECT_EQ(corners, expected);
}

TEST(MagicWand, WholeLargePictureOutlineIsItsFrame) {
  // A uniform 2000 x 1500 picture: the region is the whole image; the fine
  // grid would be 8004 x 6004 bytes, the outline needs only its bits.
  TIEBitmap b;
  b.Allocate(2000, 1500, ie24RGB);
  for (int y = 0; y < 1500; ++y) std::memset(b.GetScanline(y), 0x40, b.RowLen());
  // One byte per grid cell would take about 48 million bytes, one bit per cell about 6 million.
  std::vector<TIEWandPoint> poly = IEMagicWandOutline(b, 100, 100, false, 5);
  std::set<std::pair<int, int>> corners;
  for (const TIEWandPoint& p : poly) corners.insert({p.x, p.y});
  std::set<std::pair<int, int>> expected = {{0, 0}, {2000, 0}, {2000, 1500}, {0, 1500}};
  EXPECT_EQ(corners, expected);
}

}  // namespace
