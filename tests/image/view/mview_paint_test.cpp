// The thumbnail view's painting of cached cells: each thumbnail lands
// centred in its cell, clipped at the edges of the client area, with the
// cell background around it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <string>
#include <vector>

#include "image/core/dorozuv_proc.h"
#include "image/core/ie_bitmap.h"
#include "image/view/dorozuv_mview.h"

namespace {

QImage Halves(int w, int h, QColor top, QColor bottom) {
  QImage img(w, h, QImage::Format_RGB888);
  img.fill(top);
  for (int y = h / 2; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixelColor(x, y, bottom);
  return img;
}

TEST(MViewPaint, CachedThumbnailsLandCentredAndClippedInTheirCells) {
  TDorozUvMView v;
  v.resize(230, 120);
  v.SetGridWidth(-1);  // 2 columns of 100 + 4
  v.Style = iemsFlat;
  v.SetBackground(0x000000);
  v.ThumbnailsBackground = 0xFFFFFF;
  v.EnlargeToCell = false;
  v.SetStoreType(ietThumb);
  v.show();
  const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
  for (int i = 0; i < 4; ++i) {
    v.InsertEntry(i);
    v.StoreEntryBitmap(i, Halves(60, 40, colours[i], Qt::black));
  }
  v.Update();
  for (int pass = 0; pass < 2; ++pass) {  // the second paint takes the cached thumbnails
    const QImage shot = v.grab().toImage();
    // Cell 0 at (4, 4): the 60 x 40 thumbnail at (4 + 20, 4 + 30), its top
    // half in the colour and the bottom half black (rows not turned over).
    EXPECT_EQ(shot.pixelColor(24, 34), QColor(Qt::red)) << pass;
    EXPECT_EQ(shot.pixelColor(83, 53), QColor(Qt::red)) << pass;
    EXPECT_EQ(shot.pixelColor(24, 54), QColor(Qt::black)) << pass;
    EXPECT_EQ(shot.pixelColor(23, 34), QColor(Qt::white)) << pass << ": cell background left of it";
    EXPECT_EQ(shot.pixelColor(84, 34), QColor(Qt::white)) << pass << ": cell background right of it";
    EXPECT_EQ(shot.pixelColor(24, 33), QColor(Qt::white)) << pass << ": cell background above it";
    EXPECT_EQ(shot.pixelColor(128, 34), QColor(Qt::green)) << pass;
  }
  // Scrolled down by 50: cell 0's thumbnail (rows 34 to 73) is cut at the
  // top edge, row 0 showing its row 16; cell 2's (at 108 + 30 = 138) starts
  // at client row 88.
  v.SetScrollY(50);
  const QImage shot = v.grab().toImage();
  EXPECT_EQ(shot.pixelColor(24, 0), QColor(Qt::red));
  EXPECT_EQ(shot.pixelColor(24, 10), QColor(Qt::black));
  EXPECT_EQ(shot.pixelColor(24, 87), QColor(Qt::white));
  EXPECT_EQ(shot.pixelColor(24, 88), QColor(Qt::blue));
  EXPECT_EQ(shot.pixelColor(24, 107), QColor(Qt::blue));
  EXPECT_EQ(shot.pixelColor(24, 108), QColor(Qt::black));
}

TEST(MViewPaint, RaisedFrameAroundTheImageInTheCellBackground) {
  TDorozUvMView v;
  v.resize(120, 120);
  v.Style = iemsACD;
  v.ThumbnailsBackground = 0x00FFFF;  // yellow
  v.EnlargeToCell = false;
  v.SetStoreType(ietThumb);
  v.show();
  v.InsertEntry(0);
  v.StoreEntryBitmap(0, Halves(60, 40, Qt::red, Qt::red));
  v.Update();
  const QImage shot = v.grab().toImage();
  // The image at (24, 34) to (83, 73); the frame one pixel around it.
  const QColor white(Qt::white), grey(0x80, 0x80, 0x80), yellow(Qt::yellow);
  struct Probe {
    int x, y;
    QColor colour;
  } probes[] = {{23, 33, white},  {50, 33, white},  {23, 50, white},          {23, 74, grey},   {50, 74, grey},
                {84, 50, grey},   {84, 74, grey},   {84, 33, grey},           {22, 50, yellow}, {50, 32, yellow},
                {85, 50, yellow}, {50, 75, yellow}, {24, 34, QColor(Qt::red)}};
  for (const Probe& p : probes) EXPECT_EQ(shot.pixelColor(p.x, p.y), p.colour) << p.x << ", " << p.y;
}

TEST(MViewPaint, DrawEventsAroundEachCellInSightAndProgressOverTheImages) {
  TDorozUvMView v;
  v.resize(230, 120);  // three cells of five in sight (the third in part), in one row
  v.Style = iemsFlat;
  v.show();
  for (int i = 0; i < 5; ++i) {
    v.InsertEntry(i);
    v.StoreEntryBitmap(i, Halves(60, 40, Qt::red, Qt::red));
  }
  v.Update();
  std::vector<std::string> calls;
  v.OnBeforeImageDraw = [&](TDorozUvMView*, int idx, int Left, int Top, QPainter& Canvas) {
    calls.push_back("before " + std::to_string(idx) + " at " + std::to_string(Left) + "," + std::to_string(Top));
    Canvas.fillRect(Left, Top, 3, 3, Qt::magenta);  // the cell is drawn over it
  };
  v.OnImageDraw = [&](TDorozUvMView*, int idx, int Left, int Top, QPainter& Canvas) {
    calls.push_back("after " + std::to_string(idx));
    Canvas.fillRect(Left + 50, Top + 2, 3, 3, Qt::magenta);  // stays on the cell
  };
  std::vector<std::pair<int, int>> progress;
  v.OnDrawProgress = [&](TDorozUvMView*, int per, int idx) { progress.push_back({per, idx}); };
  const QImage shot = v.grab().toImage();
  EXPECT_EQ(calls, (std::vector<std::string>{"before 0 at 4,4", "after 0", "before 1 at 108,4", "after 1",
                                             "before 2 at 212,4", "after 2"}));
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 0}, {20, 1}, {40, 2}, {60, 3}, {80, 4}, {100, 4}}));
  EXPECT_NE(shot.pixelColor(5, 5), QColor(Qt::magenta));
  EXPECT_EQ(shot.pixelColor(55, 7), QColor(Qt::magenta));
  // One image at a time: no progress.
  progress.clear();
  v.SetDisplayMode(mdSingle);
  v.grab();
  EXPECT_TRUE(progress.empty());
}

TEST(MViewPaint, SunkenCellAboveARaisedCaptionBand) {
  TDorozUvMView v;
  v.resize(120, 120);
  v.Style = iemsACD;
  v.ThumbnailsBackground = 0x00FFFF;  // yellow
  v.SetBottomGap(10);
  v.show();
  v.InsertEntry(0);
  v.StoreEntryBitmap(0, Halves(60, 40, Qt::red, Qt::red));
  v.EntryText(0, 1)->Text = QStringLiteral("abc");
  v.EntryText(0, 1)->TextBackground = 0x00FFFF;
  v.Update();
  const QImage shot = v.grab().toImage();
  const int band = QFontMetrics(v.EntryText(0, 1)->TextFont).height() + 1;
  const int bandTop = 4 + 100 - band;
  const QColor white(Qt::white), black(Qt::black), grey(0x80, 0x80, 0x80);
  struct Probe {
    int x, y;
    QColor colour;
  } probes[] = {{4, 4, black},        {50, 4, black},           {4, 50, black},
                {103, 50, white},     {50, bandTop - 1, white}, {4, bandTop, white},
                {50, bandTop, white}, {50, 103, grey},          {103, bandTop + 2, grey}};
  for (const Probe& p : probes) EXPECT_EQ(shot.pixelColor(p.x, p.y), p.colour) << p.x << ", " << p.y;
  // Without a gap, the info line or the band caption: no cell frames.
  v.SetBottomGap(0);
  v.EntryText(0, 1)->Text.clear();
  v.Update();
  const QImage plain = v.grab().toImage();
  EXPECT_EQ(plain.pixelColor(4, 4), QColor(Qt::yellow));
  EXPECT_EQ(plain.pixelColor(103, 103), QColor(Qt::yellow));
}

TEST(MViewProc, TheProcessingComponentWorksOnTheSelectedImageAndItsChangeStays) {
  TDorozUvMView v;
  v.resize(340, 120);
  v.SetGridWidth(-1);
  v.Style = iemsFlat;
  v.show();
  for (int i = 0; i < 3; ++i) {
    v.InsertEntry(i);
    v.StoreEntryBitmap(i, Halves(60, 40, Qt::red, Qt::red));
  }
  v.Update();
  int progress = 0;
  v.SetOnProgress([&](void*, int) { ++progress; });
  TDorozUvProc* proc = v.GetProc();
  EXPECT_EQ(v.GetProc(), proc);
  EXPECT_TRUE(proc->IEBitmap()->IsEmpty()) << "nothing selected";
  v.grab();
  v.SetCurrentEntry(1);
  proc->ConvertToGray();
  EXPECT_GT(progress, 0);
  // The cell shows the grey image at once, and the cache keeps it when the
  // selection moves on and after the selection is cleared.
  auto shown = [&](int x) { return v.grab().toImage().pixelColor(x, 50); };
  const QColor cell1 = shown(138);
  EXPECT_TRUE(cell1.red() == cell1.green() && cell1.green() == cell1.blue()) << cell1.name().toStdString();
  v.SetCurrentEntry(2);
  EXPECT_EQ(proc->IEBitmap(), v.GetIEBitmap());
  v.ClearSelection();
  EXPECT_TRUE(proc->IEBitmap()->IsEmpty());
  proc->ConvertToGray();  // on the empty bitmap: no image changes
  const TRGB grey = v.GetEntryBitmap(1)->GetPixelRGB(30, 20);
  EXPECT_EQ(grey.r, grey.g);
  EXPECT_EQ(grey.g, grey.b);
  EXPECT_EQ(v.GetEntryBitmap(2)->GetPixelRGB(30, 20), (TRGB{0, 0, 255}));
  EXPECT_EQ(shown(34), QColor(Qt::red));
}

TEST(MViewScroll, DraggingWithMouseScrollFollowsTheMouse) {
  TDorozUvMView v;
  v.resize(230, 120);
  v.SetGridWidth(1);  // one column of ten: 1,044 pixels high
  v.show();
  for (int i = 0; i < 10; ++i) v.InsertEntry(i);
  v.Update();
  struct Case {
    int interact;
    int expectedY;  // after dragging up by 150 pixels from the top
  } cases[] = {{mmiScroll, 150}, {mmiScroll | mmiSelect, 150}, {mmiSelect, 0}};
  for (const Case& c : cases) {
    v.SetScrollY(0);
    v.MouseInteract = c.interact;
    QTest::mousePress(&v, Qt::LeftButton, {}, QPoint(50, 200 - 100));
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 50), QPointF(50, 50), v.mapToGlobal(QPointF(50, 50)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&v, &move);
    QMouseEvent further(QEvent::MouseMove, QPointF(50, -50), QPointF(50, -50), v.mapToGlobal(QPointF(50, -50)),
                        Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&v, &further);
    QTest::mouseRelease(&v, Qt::LeftButton, {}, QPoint(50, -50));
    EXPECT_EQ(v.ScrollY(), c.expectedY) << c.interact;
  }
}

TEST(MViewScroll, ScrollBarsShowOnlyTheAllowedBars) {
  TDorozUvMView v;
  v.resize(230, 120);
  v.SetGridWidth(5);  // 5 columns, 4 rows: neither way fits
  v.show();
  for (int i = 0; i < 20; ++i) v.InsertEntry(i);
  struct Case {
    TScrollStyle style;
    bool horizontal, vertical;
  } cases[] = {{ssBoth, true, true}, {ssNone, false, false}, {ssHorizontal, true, false}, {ssVertical, false, true}};
  for (const Case& c : cases) {
    v.SetScrollBars(c.style);
    EXPECT_EQ(v.HorizScrollBar()->isVisible(), c.horizontal) << c.style;
    EXPECT_EQ(v.VertScrollBar()->isVisible(), c.vertical) << c.style;
    // Without its bar the view still scrolls, over the whole client area.
    v.SetScrollY(1 << 20);
    const int clientH = 120 - (c.horizontal ? v.HorizScrollBar()->height() : 0);
    EXPECT_EQ(v.ScrollY(), v.AreaHeight() - clientH) << c.style;
  }
}

TEST(MViewPaint, WallPaperAndBackgroundStylesUnderTheCells) {
  TDorozUvMView v;
  v.resize(300, 200);
  v.Style = iemsFlat;
  v.SetBackground(0x000000);
  v.show();
  QImage paper(20, 20, QImage::Format_RGB32);
  paper.fill(Qt::magenta);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 10; ++x) paper.setPixelColor(x, y, Qt::green);
  v.WallPaper = paper;
  struct Case {
    TIEWallPaperStyle style;
    QPoint at;
    QColor expected;
  } cases[] = {{iewoNormal, {5, 5}, Qt::green},      {iewoNormal, {15, 5}, Qt::magenta},
               {iewoNormal, {150, 150}, Qt::black},  {iewoStretch, {200, 150}, Qt::magenta},
               {iewoStretch, {100, 150}, Qt::green}, {iewoTile, {25, 45}, Qt::green},
               {iewoTile, {255, 185}, Qt::magenta}};
  for (const Case& c : cases) {
    v.WallPaperStyle = c.style;
    EXPECT_EQ(v.grab().toImage().pixelColor(c.at), c.expected) << c.style << " at " << c.at.x() << "," << c.at.y();
  }
  // The cells lie over the wallpaper, in their own style.
  v.WallPaper = QImage();
  v.InsertEntry(0);
  v.ThumbnailsBackground = 0x00FFFF;  // yellow; its complement is blue
  v.ThumbnailsBackgroundStyle = iebsChessboard;
  v.BackgroundStyle = iebsGradient;
  v.SetBackground(0x0000FF);  // red down to blue
  v.Update();
  const QImage shot = v.grab().toImage();
  EXPECT_EQ(shot.pixelColor(4, 4), QColor(Qt::yellow));
  EXPECT_EQ(shot.pixelColor(4 + 16, 4), QColor(Qt::blue));
  EXPECT_EQ(shot.pixelColor(4 + 16, 4 + 16), QColor(Qt::yellow));
  const QColor top = shot.pixelColor(200, 0);
  EXPECT_GT(top.red(), 240);
  EXPECT_LT(top.blue(), 15);
  const QColor bottom = shot.pixelColor(200, 199);
  EXPECT_GT(bottom.blue(), 240);
  EXPECT_LT(bottom.red(), 15);
}

TEST(MViewScroll, AShorterListBringsTheScrollBackAndTellsTheViewChange) {
  TDorozUvMView v;
  v.resize(230, 120);
  v.SetGridWidth(1);
  v.show();
  for (int i = 0; i < 10; ++i) v.InsertEntry(i);
  v.SetScrollY(1 << 20);
  const int bottom = v.ScrollY();
  ASSERT_GT(bottom, 0);
  int changes = 0;
  v.OnViewChange = [&](TDorozUvMView*, int Change) {
    EXPECT_EQ(Change, 0);
    ++changes;
  };
  v.Update();  // nothing moved
  EXPECT_EQ(changes, 0);
  for (int i = 0; i < 5; ++i) v.DeleteEntry(9 - i);
  EXPECT_LT(v.ScrollY(), bottom);
  EXPECT_EQ(v.ScrollY(),
            std::max(0, v.AreaHeight() - 120 + (v.HorizScrollBar()->isVisible() ? v.HorizScrollBar()->height() : 0)));
  EXPECT_GT(changes, 0);
}

}  // namespace
