// The design surface's pending redraw: a paint draws only the part of the
// page it shows, the rest when it is shown or the image is used, and the
// page drawn in parts is the page drawn at once, handles included.
#include <QPainter>

#include "designer_fixture.h"

namespace {

using SurfaceRedrawTest = DesignerTest;

TEST_F(SurfaceRedrawTest, APaintDrawsOnlyThePartOfAPendingRedrawItShows) {
  TRMPage* page = AddPage();
  CountedMemo* top = Add<CountedMemo>(page, 100, 40, 200, 20);
  CountedMemo* bottom = Add<CountedMemo>(page, 100, 900, 200, 20);
  top->Memo = QStringList{"top"};
  bottom->Memo = QStringList{"bottom"};
  Open();
  Click(QPoint(150, 50));
  ASSERT_TRUE(Surface()->HandlesShown());
  const QImage atOnce = Surface()->BackingImage().copy();
  Surface()->RedrawAll();
  top->draws = bottom->draws = 0;
  Surface()->repaint(QRect(0, 0, Surface()->width(), 200));
  EXPECT_EQ(top->draws, 1);
  EXPECT_EQ(bottom->draws, 0);
  // Using the image draws the rest (a selected object is drawn by every
  // part, clipped to it).
  EXPECT_EQ(Surface()->BackingImage(), atOnce);
  EXPECT_EQ(bottom->draws, 1);
  EXPECT_TRUE(Surface()->HandlesShown());
}

TEST_F(SurfaceRedrawTest, HandlesHiddenWhileARedrawIsPartlyDrawnAreGoneEverywhere) {
  TRMPage* page = AddPage();
  Add(page, 100, 40, 200, 20);
  Add(page, 100, 900, 200, 20);
  Open();
  Click(QPoint(150, 50));
  ASSERT_TRUE(Surface()->HandlesShown());
  Surface()->HideHandles();
  const QImage withoutHandles = Surface()->BackingImage().copy();
  Surface()->RedrawAll();
  Surface()->repaint(QRect(0, 0, Surface()->width(), 200));  // the handles' part, with them
  Surface()->HideHandles();
  EXPECT_FALSE(Surface()->HandlesShown());
  EXPECT_EQ(Surface()->BackingImage(), withoutHandles);
}

}  // namespace
