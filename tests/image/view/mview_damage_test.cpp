// The thumbnail view paints only what was damaged: a paint of part of the
// view draws the cells reaching into it and leaves the screen as a full
// paint would; a finished background load damages its own cell alone.
#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <set>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "image/view/dorozuv_mview.h"
#include "tests/support/test_support.h"

namespace {

QImage Solid(int w, int h, QColor c) {
  QImage img(w, h, QImage::Format_RGB888);
  img.fill(c);
  return img;
}

// What the screen shows (the window's backing store), not a fresh paint.
QImage Screen(QWidget& w) { return w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32); }

// A view that records the rectangles it is asked to paint.
class RecordingMView : public TDorozUvMView {
 public:
  std::vector<QRect> painted;

 protected:
  void paintEvent(QPaintEvent* event) override {
    painted.push_back(event->rect());
    TDorozUvMView::paintEvent(event);
  }
};

TEST(MViewDamage, APartialPaintDrawsTheCellsReachingIntoItAndMatchesAFullPaint) {
  TDorozUvMView v;
  v.resize(230, 220);  // 2 × 2 cells of 100 at (4, 4), (108, 4), (4, 108), (108, 108)
  v.SetGridWidth(-1);
  v.Style = iemsACD;
  v.SetBackground(0x000000);
  v.ThumbnailsBackground = 0xFFFFFF;
  v.ThumbnailsBorderWidth = 1;
  v.ThumbnailsBorderColor = 0x00FF00;
  v.EnableMultiSelect = true;
  v.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
  const QColor colours[] = {Qt::red, Qt::blue, Qt::yellow, Qt::cyan};
  for (int i = 0; i < 4; ++i) {
    v.InsertEntry(i);
    v.StoreEntryBitmap(i, Solid(60, 40, colours[i]));
    v.EntryText(i, 1)->Text = QStringLiteral("cell %1").arg(i);
  }
  v.setFocus();
  v.SetCurrentEntry(0);  // three red rectangles around cell 0 reach to x = 106
  v.repaint();
  const QImage full = Screen(v);
  ASSERT_EQ(full.pixelColor(105, 50), QColor(Qt::red)) << "the selection frame lies in the border";
  std::set<int> drawn;
  v.OnBeforeImageDraw = [&](TDorozUvMView*, int idx, int, int, QPainter&) { drawn.insert(idx); };
  struct Case {
    const char* name;
    QRect damage;
    std::set<int> cells;
  } cases[] = {
      {"cell 3 alone", QRect(108, 108, 100, 100), {3}},
      {"the border between cells 0 and 1, over cell 0's frame", QRect(104, 20, 4, 10), {0, 1}},
      {"one pixel of cell 1's caption band", QRect(150, 100, 1, 1), {1}},
      {"the background right of every cell", QRect(215, 0, 15, 220), {}},
      {"a corner of all four cells", QRect(100, 100, 12, 12), {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    drawn.clear();
    v.repaint(c.damage);
    EXPECT_EQ(drawn, c.cells) << c.name;
    const QImage after = Screen(v);
    for (int y = c.damage.top(); y <= c.damage.bottom(); ++y)
      for (int x = c.damage.left(); x <= c.damage.right(); ++x)
        if (after.pixel(x, y) != full.pixel(x, y)) {
          ADD_FAILURE() << c.name << ": pixel " << x << ", " << y << " differs from a full paint";
          y = c.damage.bottom() + 1;
          break;
        }
  }
}

TEST(MViewDamage, ThumbnailsWithAlphaBlendOverTheCellInTheBackBuffer) {
  TDorozUvMView v;
  v.resize(120, 120);
  v.Style = iemsFlat;
  v.ThumbnailsBackground = 0x00FFFF;  // yellow
  v.EnlargeToCell = false;
  v.show();
  // 60 × 40 red, its left half transparent.
  TIEBitmap b;
  b.Assign(Solid(60, 40, Qt::red));
  TIEBitmap* alpha = b.AlphaChannel();
  alpha->SetFull(false);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 30; ++x) alpha->GetScanline(y)[x] = 0;
  v.InsertEntry(0);
  v.StoreEntryBitmap(0, b);
  v.Update();
  // The image at (24, 34) to (83, 73).
  QImage shot = v.grab().toImage();
  EXPECT_EQ(shot.pixelColor(30, 50), QColor(Qt::yellow)) << "transparent: the cell shows through";
  EXPECT_EQ(shot.pixelColor(70, 50), QColor(Qt::red));
  EXPECT_EQ(shot.pixelColor(10, 50), QColor(Qt::yellow));
  // Cut by the client area's top edge: the visible rows only.
  v.resize(120, 60);
  v.SetScrollY(40);
  shot = v.grab().toImage();
  EXPECT_EQ(shot.pixelColor(70, 0), QColor(Qt::red));
  EXPECT_EQ(shot.pixelColor(30, 0), QColor(Qt::yellow));
  EXPECT_EQ(shot.pixelColor(70, 34), QColor(Qt::yellow)) << "below the image";
}

TEST(MViewDamage, AFinishedBackgroundLoadPaintsItsOwnCellAlone) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("blue.png"));
  ASSERT_TRUE(Solid(80, 60, Qt::blue).save(file));
  RecordingMView v;
  v.resize(460, 240);  // 4 × 2 cells in sight
  v.SetGridWidth(-1);
  v.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
  for (int i = 0; i < 8; ++i) {
    v.InsertEntry(i);
    if (i != 5) v.StoreEntryBitmap(i, Solid(20, 20, Qt::red));
  }
  v.SetEntryFileName(5, file.toStdString());  // cell 5 at (108, 108)
  v.repaint();
  ASSERT_TRUE(endo::test::WaitFor(
      [&] { return v.EntryCached(5) && !v.painted.empty() && v.painted.back() != v.rect(); }, 10000));
  const int m = std::max(1, v.SelectionWidth);
  EXPECT_EQ(v.painted.back(), QRect(108, 108, 100, 100).adjusted(-m, -m, m, m));
  EXPECT_EQ(Screen(v).pixelColor(158, 158), QColor(Qt::blue));
}

}  // namespace
