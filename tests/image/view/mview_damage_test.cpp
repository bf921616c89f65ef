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

namespace {

// A 2 × 3 grid of cells with captions, a border, the current cell's
// selection frames and thumbnails, scrolled so that the top row is cut.
void FillGrid(TDorozUvMView& v) {
  v.resize(240, 230);
  v.SetGridWidth(-1);
  v.Style = iemsACD;
  v.SetBackground(0x203040);
  v.ThumbnailsBackground = 0xE0F0FF;
  v.ThumbnailsBorderWidth = 1;
  v.ThumbnailsBorderColor = 0x00FF00;
  v.EnableMultiSelect = true;
  const QColor colours[] = {Qt::red, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta, Qt::darkGreen};
  for (int i = 0; i < 6; ++i) {
    v.InsertEntry(i);
    v.StoreEntryBitmap(i, Solid(60 + i * 5, 40, colours[i]));
    v.EntryText(i, 1)->Text = QStringLiteral("cell %1").arg(i);
  }
  v.SetCurrentEntry(2);
  v.SetScrollY(30);
}

// The view, or its Part, rendered into an image of Format at Offset (the
// image black around it); the rendered rectangle and a pixel beside it.
struct Rendering {
  QImage shown;
  QRgb left, below;
};
Rendering Rendered(TDorozUvMView& v, QImage::Format format, QPoint offset, const QRect& part = QRect()) {
  const QRect source = part.isNull() ? v.rect() : part;
  QImage target(v.width() + offset.x() + 11, v.height() + offset.y() + 7, format);
  target.fill(Qt::black);
  v.render(&target, offset, part.isNull() ? QRegion() : QRegion(part));
  const QRect placed(offset, source.size());
  const QImage all = target.convertToFormat(QImage::Format_RGB32);
  return {all.copy(placed), placed.left() > 0 ? all.pixel(placed.left() - 1, placed.top()) : qRgb(0, 0, 0),
          all.pixel(placed.left(), placed.bottom() + 1)};
}

}  // namespace

// A paint into a raster of the screen's format writes the cells there
// itself; it leaves the same pixels as a paint through the view's own
// buffer (into a raster of another format).
TEST(MViewDamage, APaintStraightIntoTheTargetMatchesOneThroughTheBackBuffer) {
  TDorozUvMView v;
  FillGrid(v);
  v.show();
  v.Update();
  Rendered(v, QImage::Format_RGB32, QPoint());  // every thumbnail fitted into its cell
  const QImage buffered = Rendered(v, QImage::Format_ARGB32, QPoint()).shown;
  struct Case {
    const char* name;
    QPoint offset;
    QRect part;  // null: the whole view
  } cases[] = {
      {"at the target's origin", QPoint(), QRect()},
      {"at an offset", QPoint(17, 9), QRect()},
      {"part of the view at an offset", QPoint(5, 3), QRect(50, 40, 120, 90)},
  };
  for (const Case& c : cases) {
    const Rendering direct = Rendered(v, QImage::Format_RGB32, c.offset, c.part);
    const QImage expected = c.part.isNull() ? buffered : buffered.copy(c.part);
    ASSERT_EQ(direct.shown.size(), expected.size()) << c.name;
    int differing = 0;
    for (int y = 0; y < expected.height(); ++y)
      for (int x = 0; x < expected.width(); ++x) differing += direct.shown.pixel(x, y) != expected.pixel(x, y);
    EXPECT_EQ(differing, 0) << c.name;
    if (c.offset.x() > 0) {
      EXPECT_EQ(direct.left, qRgb(0, 0, 0)) << c.name << ": left of the view";
    }
    if (!c.part.isNull()) {
      EXPECT_EQ(direct.below, qRgb(0, 0, 0)) << c.name << ": below the part";
    }
  }
}
