// The painters' arithmetic: state indexes, glyph frames, the places of the
// scroll bars, thumb metrics, the hit test and the progress fill.
#include "skin/skin_control_geometry.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace endo::skin;

namespace {

TEST(SkinControlState, ButtonAndComboStateIndexes) {
  struct Case {
    bool pressed, focused, hot, enabled;
    int button, combo;
  } cases[] = {
      {false, false, false, true, 1, 1},
      {true, false, false, true, 2, 2},
      {false, true, false, true, 4, 4},
      {false, false, true, true, 4, 4},
      {true, true, true, true, 2, 2},
      {false, false, false, false, 3, 3},
      // Disabled: the button family always 3; the combo box only when none
      // of the first three applies.
      {true, false, false, false, 3, 2},
      {false, true, false, false, 3, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ButtonStateIndex(c.pressed, c.focused, c.hot, c.enabled), c.button)
        << c.pressed << c.focused << c.hot << c.enabled;
    EXPECT_EQ(ComboStateIndex(c.pressed, c.focused, c.hot, c.enabled), c.combo)
        << c.pressed << c.focused << c.hot << c.enabled;
  }
}

TEST(SkinControlState, CheckGlyphFrames) {
  struct Case {
    bool checked, indeterminate, enabled;
    int frame;
  } cases[] = {{false, false, true, 1},
               {true, false, true, 2},
               {false, false, false, 3},
               // Disabled and checked is the indeterminate frame.
               {true, false, false, 4},
               {false, true, true, 4},
               {true, true, false, 4}};
  for (const Case& c : cases)
    EXPECT_EQ(CheckGlyphFrame(c.checked, c.indeterminate, c.enabled), c.frame)
        << c.checked << c.indeterminate << c.enabled;
}

TEST(SkinControlGeometry, MulDivRoundsAndKeepsLargeProducts) {
  EXPECT_EQ(MulDiv64(7, 3, 2), 11);  // 10.5 rounds up
  EXPECT_EQ(MulDiv64(-7, 3, 2), -11);
  EXPECT_EQ(MulDiv64(5, 5, 0), -1);
  // 2^31 - 1 positions on a 30,000-pixel track: no 32-bit overflow.
  EXPECT_EQ(MulDiv64(INT32_MAX, 30000, INT32_MAX), 30000);
}

TEST(SkinControlGeometry, ScrollBarLayoutTable) {
  // A 200 x 100 window, client 180 x 80 with both bars of 16: E = 2.
  struct Case {
    const char* name;
    int clientW, clientH;
    bool horz, vert, left;
    QRect h, v, box;
    int edge;
  } cases[] = {
      {"both", 180, 80, true, true, false, QRect(2, 82, 180, 16), QRect(182, 2, 16, 80), QRect(182, 82, 16, 16), 2},
      {"vertical", 180, 96, false, true, false, QRect(), QRect(182, 2, 16, 96), QRect(), 2},
      {"horizontal", 196, 80, true, false, false, QRect(2, 82, 196, 16), QRect(), QRect(), 2},
      // A bar on the left puts the size box at the bottom left.
      {"both left", 180, 80, true, true, true, QRect(18, 82, 180, 16), QRect(2, 2, 16, 80), QRect(2, 82, 16, 16), 2},
      {"vertical left", 180, 96, false, true, true, QRect(), QRect(2, 2, 16, 96), QRect(), 2},
      // No bar: the edge given.
      {"none", 196, 96, false, false, false, QRect(), QRect(), QRect(), 3},
  };
  for (const Case& c : cases) {
    const TScrollBarLayout l = LayoutScrollBars(200, 100, c.clientW, c.clientH, 16, 3, c.horz, c.vert, c.left);
    EXPECT_EQ(l.HorzBar, c.h) << c.name;
    EXPECT_EQ(l.VertBar, c.v) << c.name;
    EXPECT_EQ(l.SizeBox, c.box) << c.name;
    EXPECT_EQ(l.Edge, c.edge) << c.name;
  }
}

TEST(SkinControlGeometry, ThumbMetricsTable) {
  struct Case {
    const char* name;
    int length;
    TScrollInfo info;
    bool range1;
    TBarMetrics expected;
  } cases[] = {
      // 232-pixel bar: arrows of 16, track 200.
      {"page of a quarter", 232, {0, 399, 100, 0}, false, {16, 200, 50, 0}},
      {"at the end", 232, {0, 399, 100, 300}, false, {16, 200, 50, 150}},
      {"small page keeps the least thumb", 232, {0, 99999, 1, 500}, false, {16, 200, 8, 1}},
      {"no page", 232, {0, 100, 0, 50}, false, {16, 200, 16, 92}},
      // The page equals the range: one pixel shorter than the track, at 0.
      {"page equals range", 232, {0, 100, 100, 0}, false, {16, 200, 199, 0}},
      {"bar page equals range + 1", 232, {0, 99, 100, 0}, true, {16, 200, 199, 0}},
      // A bar shorter than two arrows: two half arrows, no track.
      {"short bar", 20, {0, 100, 10, 0}, false, {10, 0, 0, 0}},
      // Ranges up to 2^31 on a long bar.
      {"huge range", 30032, {0, INT32_MAX, 1000, INT32_MAX - 1000}, false, {16, 30000, 8, 29992}},
      {"huge range bar", 30032, {INT32_MIN, INT32_MAX, 0, INT32_MAX}, true, {16, 30000, 16, 29984}},
  };
  for (const Case& c : cases) {
    TBarMetrics m;
    EXPECT_TRUE(ComputeBarMetrics(c.length, 16, c.info, 8, 16, c.range1, m)) << c.name;
    EXPECT_EQ(m.ArrowSize, c.expected.ArrowSize) << c.name;
    EXPECT_EQ(m.TrackLength, c.expected.TrackLength) << c.name;
    EXPECT_EQ(m.ThumbSize, c.expected.ThumbSize) << c.name;
    EXPECT_EQ(m.ThumbPos, c.expected.ThumbPos) << c.name;
  }
}

TEST(SkinControlGeometry, RangeNotPositiveKeepsThePreviousThumb) {
  TBarMetrics m{16, 200, 50, 70};
  EXPECT_FALSE(ComputeBarMetrics(232, 16, {5, 5, 0, 5}, 8, 16, false, m));
  EXPECT_EQ(m.ThumbSize, 50);
  EXPECT_EQ(m.ThumbPos, 70);
  EXPECT_FALSE(ComputeBarMetrics(232, 16, {5, 4, 0, 5}, 8, 16, true, m));
  EXPECT_EQ(m.ThumbPos, 70);
}

TEST(SkinControlGeometry, HitTestAlongTheBar) {
  const TBarMetrics m{16, 200, 50, 30};
  struct Case {
    int p;
    TBarPart part;
  } cases[] = {{-1, TBarPart::None},      {0, TBarPart::LineUp},     {15, TBarPart::LineUp},
               {16, TBarPart::PageUp},    {45, TBarPart::PageUp},    {46, TBarPart::Thumb},
               {95, TBarPart::Thumb},     {96, TBarPart::PageDown},  {215, TBarPart::PageDown},
               {216, TBarPart::LineDown}, {231, TBarPart::LineDown}, {232, TBarPart::None}};
  for (const Case& c : cases) EXPECT_EQ(HitTestBar(c.p, m), c.part) << c.p;
}

TEST(SkinControlGeometry, ProgressFillCountsFromTheMinimum) {
  struct Case {
    int64_t pos, min, max;
    int width, filled;
  } cases[] = {
      {0, 0, 100, 200, 0},
      {50, 0, 100, 200, 100},
      {100, 0, 100, 200, 200},
      {75, 50, 100, 200, 100},  // from the minimum, not from 0
      {50, 50, 100, 200, 0},
      {40, 50, 100, 200, 0},
      {150, 50, 100, 200, 200},
      {10, 100, 100, 200, 0},
      {10, 100, 50, 200, 0},  // maximum <= minimum: nothing
      {INT32_MAX, INT32_MIN, INT32_MAX, 30000, 30000},
      {0, INT32_MIN, INT32_MAX, 30000, 15000},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressFillWidth(c.pos, c.min, c.max, c.width), c.filled) << c.pos;
}

}  // namespace
