// Drawing of every view: scaling of one draw, background, frame lines,
// double lines, diagonals, the clip region and band alignment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "report/model/rm_report.h"
#include "tests/report/model/view_draw_support.h"

namespace {

// A view that draws only its background and frame.
class FrameView : public TRMView {
 public:
  QString ClassName() const override { return QStringLiteral("TRMFrameView"); }
  void Draw(QPainter* ACanvas) override {
    // Alignment changes Left and Width, so it has to come before BeginDraw scales them; EndDraw
    // then brings back the aligned, unscaled values.
    ApplyBandAlign(ACanvas);
    BeginDraw();
    DrawBackground();
    DrawFrame();
    EndDraw();
  }
};

using DrawTest = ViewDrawTest;

TEST_F(DrawTest, BeginDrawScalesGapsAndEndDrawRestoresThem) {
  struct Case {
    double scale;
    int gap, expected;
  };
  // Halves go to the even neighbour: 2 * 2 + 0.5 = 4.5 gives 4, 6.5 gives 6.
  const Case cases[] = {{2.0, 2, 4}, {2.0, 3, 6}, {1.0, 3, 4}, {1.0, 2, 2}};
  for (const Case& c : cases) {
    FrameView v;
    v.SetBounds(10, 10, 50, 20);
    v.GapX = c.gap;
    v.ScaleX = v.ScaleY = c.scale;
    v.BeginDraw();
    EXPECT_EQ(v.GapX, c.expected) << c.scale << " " << c.gap;
    EXPECT_EQ(v.Width, int(50 * c.scale));
    v.EndDraw();
    EXPECT_EQ(v.GapX, c.gap);
    EXPECT_EQ(v.Width, 50);
  }
}

TEST_F(DrawTest, DoubleLeftLineMovesTheTextRectangleAndDrawsASecondStroke) {
  for (quint8 style : {quint8(0x10), quint8(7)}) {
    FrameView v;
    v.SetBounds(10, 10, 60, 30);
    v.LeftLine.Visible = true;
    v.LeftLine.Style = style;
    v.BeginDraw();
    EXPECT_EQ(v.DrawRect.left(), 12) << int(style);
    // Closes the measuring pass before Drawn starts a BeginDraw of its own.
    v.EndDraw();
    const QImage img = Drawn(v, 100, 60);
    // Row 25 crosses the view at mid-height: one stroke at column 10, a white column at 11 and the
    // second stroke at 12.
    EXPECT_EQ(DarkColumns(img, 25), (std::vector<int>{10, 12})) << int(style);
    // Style 7 is a solid double line: no gaps along it.
    for (int y = 11; y < 40; ++y) EXPECT_LT(qGray(img.pixel(12, y)), 128) << y;
    // Drawing must leave the stored style as it was set.
    EXPECT_EQ(v.LeftLine.Style, style);
  }
}

TEST_F(DrawTest, EqualLinesDrawOneRectangleOtherwiseFourLines) {
  FrameView v;
  v.SetBounds(20, 20, 100, 60);
  // 15 switches on all four sides, and the next three properties set them alike. That equality is
  // what selects the single rectangle.
  v.SetPropValue("FrameTyp", 15);
  v.SetPropValue("FrameWidth", 2);
  v.SetPropValue("FrameColor", qint64(clRed));
  v.SetPropValue("FrameStyle", 1);
  const QImage drawn = Drawn(v, 160, 110);

  QImage expected = WhiteImage(160, 110);
  {
    QPainter p(&expected);
    QPen pen(Qt::red, 2, Qt::DashLine, Qt::SquareCap, Qt::MiterJoin);
    p.setPen(pen);
    // One rectangle as four strokes, each starting its dash pattern anew.
    p.drawLine(20, 20, 119, 20);
    p.drawLine(120, 20, 120, 79);
    p.drawLine(120, 80, 21, 80);
    p.drawLine(20, 80, 20, 21);
  }
  // Makes sure that the reference image has enough red for the comparison to mean something; up to
  // a fifth of that number may then differ.
  const int red = PixelsOf(expected, Qt::red);
  ASSERT_GT(red, 200);
  EXPECT_LT(DifferentPixels(drawn, expected), red / 5);

  // One side of another colour is enough to end the equality, so each line is now drawn with its
  // own pen.
  v.TopLine.Color = clBlue;
  const QImage four = Drawn(v, 160, 110);
  EXPECT_GT(PixelsOf(four, Qt::blue), 50);
  EXPECT_GT(PixelsOf(four, Qt::red), 100);
  int blueOnTop = 0;
  // Adds 1 for each clearly blue pixel on the top edge. The line is dashed, so just over 40 of the
  // 100 columns are enough.
  for (int x = 20; x < 120; ++x) blueOnTop += qBlue(four.pixel(x, 20)) > 200 && qRed(four.pixel(x, 20)) < 60;
  EXPECT_GT(blueOnTop, 40) << "the top line keeps its own colour";
}

TEST_F(DrawTest, FillShowsWhiteInDesignAndNothingInPrintWithoutColour) {
  struct Case {
    quint8 mode;
    TColor fill;
    QRgb expected;
  };
  const Case cases[] = {
      {0, clNone, qRgb(255, 255, 255)}, {1, clNone, qRgb(128, 128, 128)}, {1, clYellow, qRgb(255, 255, 0)}};
  for (const Case& c : cases) {
    RMDocumentMode = c.mode;
    FrameView v;
    v.SetBounds(10, 10, 40, 40);
    v.FillColor = c.fill;
    QImage img = WhiteImage(60, 60);
    // On grey, a white fill can be told from no fill at all. Drawn starts from a white image and
    // could not show the difference.
    img.fill(qRgb(128, 128, 128));
    QPainter p(&img);
    v.Draw(&p);
    p.end();
    EXPECT_EQ(img.pixel(30, 30), c.expected) << int(c.mode) << " " << c.fill;
  }
}

TEST_F(DrawTest, DiagonalsPrintWithoutFrameLines) {
  struct Case {
    quint16 kind;
    QPoint dark;
  };
  // Kinds 1 and 4 are sampled at the centre of the view. Kind 2 is sampled at (20, 30), a quarter
  // of the way across and halfway down.
  const Case cases[] = {{1, {30, 30}}, {4, {30, 30}}, {2, {10 + 20 / 2 * 1, 10 + 40 / 2}}};
  for (const Case& c : cases) {
    FrameView v;
    v.SetBounds(10, 10, 40, 40);
    v.LineKind = c.kind;
    const QImage img = Drawn(v, 60, 60);
    EXPECT_LT(qGray(img.pixel(c.dark)), 128) << c.kind;
  }
}

TEST_F(DrawTest, ClipRegionCoversFrameAndGrowsWhenExtended) {
  FrameView v;
  v.SetBounds(10, 20, 30, 40);
  v.LeftLine.Visible = true;
  v.LeftLine.Width = 4;
  v.BeginDraw();
  // The left line is 4 wide and centred on the edge at 10, so half of it moves the region out to
  // 8. The extended region adds 10 on each side: -2 to 50 and 10 to 70.
  EXPECT_EQ(v.GetClipRegion(false).boundingRect(), QRect(QPoint(8, 20), QPoint(40, 60)));
  EXPECT_EQ(v.GetClipRegion(true).boundingRect(), QRect(QPoint(-2, 10), QPoint(50, 70)));
  v.EndDraw();
}

TEST_F(DrawTest, FrameAllowancesCountHalfAndDoubleLines) {
  FrameView v;
  v.TopLine.Visible = true;
  v.BottomLine.Visible = true;
  v.BottomLine.Style = 0x10;
  // Top: round(3 / 2) = 2; bottom: round(3 / 2) + round(3 * 2) = 2 + 6.
  EXPECT_EQ(v.FrameHeightAllowance(3, 3), 10);
  EXPECT_EQ(v.FrameWidthAllowance(3, 3), 0);
}

TEST_F(DrawTest, BandAlignmentPlacesByPageAndNeighbours) {
  TRMPage* page = MakePage();
  const int lm = page->LeftMarginX(), rm = page->RightMarginX();
  ASSERT_EQ(lm, 38);
  ASSERT_EQ(rm, 756);
  // The page takes ownership of the view; the returned pointer is good until the view is deleted
  // from the page.
  auto add = [&](int left, int width, quint8 align) {
    auto v = std::make_unique<FrameView>();
    v->SetBounds(left, 10, width, 20);
    v->BandAlign = align;
    return static_cast<FrameView*>(page->AddObject(std::move(v)));
  };
  add(50, 50, 1);   // left neighbour ending at 100
  add(300, 40, 2);  // right neighbour starting at 300
  struct Case {
    quint8 align;
    int left, width;
    int expectedLeft, expectedWidth;
  };
  // With neighbours ending at 100 and starting at 300, alignment 9 gives 300 - 100 - 1 = 199.
  // Alignment 3 centres between the margins: 38 + (756 - 38 - 100) / 2 = 347. In the last row the
  // view starts at 20, left of the neighbour at 50, so only the margin is left to align to.
  const Case cases[] = {
      {9, 150, 10, 100, 199},          // between the neighbours
      {1, 150, 10, 100, 10},           // after the left neighbour
      {2, 150, 10, 300 - 10 - 1, 10},  // before the right neighbour
      {3, 150, 100, lm + (rm - lm - 100) / 2, 100},
      {4, 150, 10, lm, rm - lm - 1},  // printing without a band
      {1, 20, 10, lm, 10},            // no left neighbour: the margin
  };
  for (const Case& c : cases) {
    FrameView* v = add(c.left, c.width, c.align);
    v->ApplyBandAlign(nullptr);
    EXPECT_EQ(v->Left, c.expectedLeft) << int(c.align) << " at " << c.left;
    EXPECT_EQ(v->Width, c.expectedWidth) << int(c.align) << " at " << c.left;
    // Takes away the view just tested, or it would be a neighbour in the next case.
    page->Delete(page->ObjectCount() - 1);
  }
  // Neighbours in the wrong order never give a negative width.
  add(100, 250, 1);
  // The view added above ends at 350, beyond the right neighbour's start at 300. The width would
  // be 300 - 350 - 1 = -51 and is held at 0.
  FrameView* squeezed = add(200, 10, 9);
  squeezed->ApplyBandAlign(nullptr);
  EXPECT_EQ(squeezed->Width, 0);
}

}  // namespace
