// The design surface's pending redraw: a paint draws only the part of the
// page it shows, the rest when it is shown or the image is used, and the
// page drawn in parts is the page drawn at once, handles included. A tool
// redraws only where the objects it moved were and are.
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

TEST_F(SurfaceRedrawTest, AToolRedrawsWhereObjectsWereAndAreAsTheWholePageIsDrawn) {
  using Tool = void (TRMDesignerForm::*)();
  struct Case {
    const char* tool;
    Tool run;
    bool withBand;  // a band and a memo selected, not three memos
  } cases[] = {
      {"align left", &TRMDesignerForm::btnAlignLeftClick, false},
      {"align centres", &TRMDesignerForm::btnAlignHCenterClick, false},
      {"align right", &TRMDesignerForm::btnAlignRightClick, false},
      {"align top", &TRMDesignerForm::btnAlignTopClick, false},
      {"align middles", &TRMDesignerForm::btnAlignVCenterClick, false},
      {"align bottom", &TRMDesignerForm::btnAlignBottomClick, false},
      {"space across", &TRMDesignerForm::btnAlignHSEClick, false},
      {"space down", &TRMDesignerForm::btnAlignVSEClick, false},
      {"centre across", &TRMDesignerForm::btnAlignHWCenterClick, false},
      {"centre down", &TRMDesignerForm::btnAlignVWCenterClick, false},
      {"abut across", &TRMDesignerForm::btnAlignLeftRightClick, false},
      {"abut down", &TRMDesignerForm::btnAlignTopBottomClick, false},
      {"narrowest", &TRMDesignerForm::btnSetWidthToMinClick, false},
      {"widest", &TRMDesignerForm::btnSetWidthToMaxClick, false},
      {"lowest", &TRMDesignerForm::btnSetHeightToMinClick, false},
      {"highest", &TRMDesignerForm::btnSetHeightToMaxClick, false},
      {"fit to grid", &TRMDesignerForm::GB3Click, false},
      {"align left in a band", &TRMDesignerForm::btnAlignLeftClick, true},
      {"abut down with a band", &TRMDesignerForm::btnAlignTopBottomClick, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    form.reset();
    report = std::make_unique<TRMReport>();
    RMActiveReport = report.get();
    TRMPage* page = AddPage();
    TRMMemoView* a = Add(page, 13, 10, 40, 20);
    TRMMemoView* scripted = Add(page, 101, 41, 63, 22);
    scripted->BeforePrintScript = QStringList{"x := 1"};
    // Lower than the glyph drawn over a highlighted memo.
    TRMMemoView* flat = Add(page, 205, 70, 30, 3);
    flat->HighlightCondition = QStringLiteral("x > 1");
    TRMBandView* band = AddBand(page, btMasterData, 300, 60);
    Add(page, 50, 310, 40, 20)->FillColor = clYellow;
    Add(page, 150, 320, 40, 20)->FillColor = clAqua;
    CountedMemo* far = Add<CountedMemo>(page, 600, 1000, 100, 30);
    Open();
    const std::vector<TRMView*> selection =
        c.withBand ? std::vector<TRMView*>{band, a} : std::vector<TRMView*>{a, scripted, flat};
    for (TRMView* v : selection) v->Selected = true;
    SelectionCount = int(selection.size());
    SelectionAnchor = nullptr;
    Surface()->ComputeSelectionRect();
    Surface()->RedrawAll();
    const QImage before = Surface()->BackingImage().copy();
    ASSERT_TRUE(Surface()->HandlesShown());
    far->draws = 0;
    (form.get()->*c.run)();
    const QImage afterTool = Surface()->BackingImage().copy();
    EXPECT_NE(afterTool, before);  // the tool moved something
    EXPECT_EQ(far->draws, 0);      // and the page was not drawn as a whole
    Surface()->RedrawAll();
    EXPECT_EQ(Surface()->BackingImage(), afterTool);
    EXPECT_TRUE(Surface()->HandlesShown());
  }
}

}  // namespace
