// Fonts of controls and report views: the host's size and height, colour and
// one change notification per real change.
#include "platform/core/font.h"

#include <gtest/gtest.h>

namespace {

TEST(FontTest, HeightAndSizeFollowTheHostRules) {
  // A positive height is stored as its negative, and 0 becomes -1. Size is three quarters of the
  // pixel height, rounded: 12 gives 9, 16 gives 12, and 1 gives 0.75 and so 1.
  struct Case {
    int setHeight;
    int height;
    int size;
  } cases[] = {{-12, -12, 9}, {12, -12, 9}, {-16, -16, 12}, {0, -1, 1}};
  for (const Case& c : cases) {
    TFont f;
    f.SetHeight(c.setHeight);
    EXPECT_EQ(f.Height(), c.height) << c.setHeight;
    EXPECT_EQ(f.Size(), c.size) << c.setHeight;
    EXPECT_EQ(f.Font().pixelSize(), -c.height) << c.setHeight;
  }
  TFont f;
  // The same ratio the other way: 8 * 4 / 3 is 10.67, rounded to 11.
  f.SetSize(8);
  EXPECT_EQ(f.Height(), -11);
}

TEST(FontTest, NotifiesOncePerRealChangeAndAssignCopiesEverything) {
  TFont f;
  int changes = 0;
  f.OnChange = [&](TFont* sender) {
    EXPECT_EQ(sender, &f);
    ++changes;
  };
  f.SetColor(clRed);
  f.SetColor(clRed);
  f.SetStyle(fsBold | fsItalic);
  f.SetStyle(fsBold | fsItalic);
  f.SetName("Arial");
  // Colour, style and name count once each; the repeats carry the value already held.
  EXPECT_EQ(changes, 3);

  TFont src;
  src.SetName("Courier");
  src.SetHeight(-20);
  src.SetColor(clBlue);
  src.SetStyle(fsUnderline);
  // Name, colour and style all differ, yet Assign notifies once.
  f.Assign(src);
  EXPECT_EQ(changes, 4);
  EXPECT_TRUE(f.SameHandle(src));
  EXPECT_EQ(f.Color(), clBlue);
  EXPECT_EQ(f.Style(), fsUnderline);
  f.Assign(src);
  EXPECT_EQ(changes, 4);

  {
    // Neither the setter in this scope nor the scope's end notifies.
    TFontChangeSuppressor quiet(f);
    f.SetColor(clGreen);
  }
  EXPECT_EQ(changes, 4);
  f.SetColor(clYellow);
  EXPECT_EQ(changes, 5);
}

}  // namespace
