// The thumbnail view's painting of cached cells: each thumbnail lands
// centred in its cell, clipped at the edges of the client area, with the
// cell background around it.
#include <gtest/gtest.h>

#include <QImage>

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

}  // namespace
