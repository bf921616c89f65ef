// Painting checked on grab() pixels: background styles, alpha merge, the
// lens, layer frames and grips, failed drawing; and the layer stack.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "image/core/ie_utils.h"
#include "tests/image/view/view_test_helpers.h"

namespace {

using namespace endo::test;
using ::testing::HasSubstr;

QRgb Complement(QRgb c) { return qRgb(255 - qRed(c), 255 - qGreen(c), 255 - qBlue(c)); }

TEST(ViewPaint, BackgroundStyles) {
  auto v = MakeView(100, 80);
  v->SetBackground(0x204060);  // red 0x60, green 0x40, blue 0x20
  const QRgb bg = qRgb(0x60, 0x40, 0x20);
  v->SetBackgroundStyle(iebsSolid);
  EXPECT_EQ(ClientPixel(*v, 50, 40), bg);
  v->SetBackgroundStyle(iebsChessboard);
  QImage shot = v->grab().toImage();
  EXPECT_EQ(shot.pixel(0, 0), bg);
  EXPECT_EQ(shot.pixel(15, 15), bg);
  EXPECT_EQ(shot.pixel(16, 0), Complement(bg));
  EXPECT_EQ(shot.pixel(0, 16), Complement(bg));
  EXPECT_EQ(shot.pixel(16, 16), bg);
  v->CheckerCellSize = 10;
  v->Update();
  EXPECT_EQ(ClientPixel(*v, 10, 0), Complement(bg));
  v->SetBackgroundStyle(iebsGradient);
  v->GradientColor2 = 0xFF0000;  // blue
  v->Update();
  shot = v->grab().toImage();
  auto near = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
           std::abs(qBlue(a) - qBlue(b)) <= 2;
  };
  EXPECT_TRUE(near(shot.pixel(50, 0), bg));
  EXPECT_TRUE(near(shot.pixel(50, 79), qRgb(0, 0, 255)));
  EXPECT_GT(qBlue(shot.pixel(50, 40)), 0x20);
  EXPECT_LT(qBlue(shot.pixel(50, 40)), 255);
  v->SetBackgroundStyle(iebsDiagonals);
  shot = v->grab().toImage();
  EXPECT_EQ(shot.pixel(0, 0), Complement(bg));
  EXPECT_EQ(shot.pixel(50, 10), bg);
}

TEST(ViewPaint, BackgroundSkippedOnlyWhenTheImageCoversAll) {
  auto v = MakeView(60, 40);
  int builds = 0;
  v->OnDrawBackBuffer = [&](TDorozUvView*) { ++builds; };
  SetImage(*v, 60, 40);
  EXPECT_EQ(ClientPixel(*v, 59, 39), Rgb(PatternAt(59, 39)));
  EXPECT_GT(builds, 0);
  // A clean repaint copies without rebuilding.
  int before = v->BackBufferBuilds();
  v->repaint();
  EXPECT_EQ(v->BackBufferBuilds(), before);
}

TEST(ViewPaint, PixelGridFromFourHundredPercent) {
  for (double zoom : {300.0, 400.0}) {
    auto v = MakeView(80, 80);
    v->SetScrollBars(ssNone);
    SetImage(*v, 100, 100);
    v->PixelGrid = true;
    v->SetZoom(zoom);
    v->ScrollTo(0, 0);
    TRGB c = PatternAt(2, 2);
    int x = v->BitmapToClientX(2), y = v->BitmapToClientY(2);
    QRgb border = ClientPixel(*v, x, y + 1), inside = ClientPixel(*v, x + 1, y + 1);
    EXPECT_EQ(inside, Rgb(c)) << zoom;
    EXPECT_EQ(border, zoom >= 400 ? qRgb(255 - c.r, 255 - c.g, 255 - c.b) : Rgb(c)) << zoom;
  }
}

TEST(ViewPaint, RemoveAlphaChannelMergesOverBackground) {
  struct Case {
    TRGB pixel;
    int alpha;
    TColor background;
    bool merge;
    TRGB result;
  } cases[] = {
      {{255, 255, 255}, 255, 0x000000, true, {254, 254, 254}},
      {{255, 255, 255}, 0, 0x000000, true, {0, 0, 0}},
      {{0, 0, 0}, 128, 0xFFFFFF, true, {127, 127, 127}},  // 255 + floor(-255 × 128 / 256)
      {{10, 20, 30}, 0, 0x000000, false, {10, 20, 30}},   // no merge: only removed
  };
  for (const Case& c : cases) {
    auto v = MakeView(20, 20);
    v->SetBackground(c.background);
    TIEBitmap* b = v->IEBitmap();
    b->Allocate(4, 4, ie24RGB);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) std::memcpy(b->GetScanline(y) + x * 3, &c.pixel, 3);
    b->GetAlphaChannel()->Fill(c.alpha);
    v->Update();
    v->RemoveAlphaChannel(c.merge);
    EXPECT_FALSE(v->GetHasAlphaChannel());
    EXPECT_EQ(b->GetPixelRGB(1, 1), c.result) << c.alpha;
  }
}

TEST(ViewPaint, FailedDrawingKeepsThePreviousPicture) {
  auto v = MakeView(40, 40);
  SetImage(*v, 40, 40);
  QRgb before = ClientPixel(*v, 10, 10);
  QString logged;
  static QString* sink = nullptr;
  sink = &logged;
  QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
    if (sink) *sink += m;
  });
  v->OnDrawBackBuffer = [](TDorozUvView*) { throw std::runtime_error("disk gone"); };
  v->IEBitmap()->Fill(0xFFFFFF);
  v->Update();
  EXPECT_EQ(ClientPixel(*v, 10, 10), before);
  qInstallMessageHandler(old);
  sink = nullptr;
  EXPECT_THAT(logged.toStdString(), HasSubstr("drawing failed: disk gone"));
  v->OnDrawBackBuffer = nullptr;
  v->Update();
  EXPECT_EQ(ClientPixel(*v, 10, 10), qRgb(255, 255, 255));
}

// A 100 × 100 picture in a 100 × 100 view with an unaligned lens layer.
std::unique_ptr<TDorozUvView> LensView(double factor, int left, int top) {
  auto v = MakeView(100, 100);
  v->SetScrollBars(ssNone);
  SetImage(*v, 100, 100);
  v->SetAlignLayers(false);
  int i = v->AddLayer();
  TIELayer* l = v->GetLayer(i);
  l->Magnifier = true;
  l->Width = l->Height = 40;
  l->Left = left;
  l->Top = top;
  l->MagnifyFactor = factor;
  v->SelectLayer(0);
  return v;
}

TEST(ViewLens, FactorsOneAndTwo) {
  struct Case {
    double factor;
    int x, y;    // client point inside the lens (lens at 30, 30)
    int bx, by;  // picture pixel it shows
  } cases[] = {
      {1, 35, 36, 35, 36}, {1, 69, 30, 69, 30},                       // the area under it, unchanged
      {2, 30, 30, 40, 40}, {2, 50, 50, 50, 50}, {2, 69, 61, 59, 55},  // 20 × 20 around (50, 50), doubled
  };
  for (const Case& c : cases) {
    auto v = LensView(c.factor, 30, 30);
    EXPECT_EQ(ClientPixel(*v, c.x, c.y), Rgb(PatternAt(c.bx, c.by))) << c.factor << " " << c.x;
    EXPECT_EQ(v->GetLayer(1)->ClientRect, QRect(30, 30, 40, 40));
  }
}

TEST(ViewLens, EllipticLensShowsThroughItsCorners) {
  auto v = LensView(1, 30, 30);
  v->GetLayer(1)->MagnifierShape = 1;
  v->SetEnableAlphaChannel(true);
  v->SetBackground(0x0000FF);
  v->Update();
  // Inside the ellipse the lens (factor 1: the picture itself); in its
  // corners the picture below, through alpha 0.
  EXPECT_EQ(ClientPixel(*v, 50, 50), Rgb(PatternAt(50, 50)));
  EXPECT_EQ(ClientPixel(*v, 31, 31), Rgb(PatternAt(31, 31)));
  auto w = LensView(2, 30, 30);
  w->GetLayer(1)->MagnifierShape = 1;
  w->SetEnableAlphaChannel(true);
  w->Update();
  EXPECT_EQ(ClientPixel(*w, 50, 50), Rgb(PatternAt(50, 50)));
  // The renderer blends alpha 255 as d + (s - d) × 255 / 256.
  auto blend = [](int d, int s) { return d + (((s - d) * 255) >> 8); };
  EXPECT_EQ(ClientPixel(*w, 40, 50), qRgb(blend(40, 45), 50, 77));
  EXPECT_EQ(ClientPixel(*w, 31, 31), Rgb(PatternAt(31, 31)));
}

TEST(ViewLens, SourceBeyondTheBufferIsNotRead) {
  // The lens reaches past the right and bottom edges: only the part inside
  // the back buffer is copied (the sanitizers watch the rest).
  auto v = LensView(1, 80, 85);
  EXPECT_EQ(ClientPixel(*v, 85, 90), Rgb(PatternAt(85, 90)));
  auto w = LensView(3, -30, -30);
  EXPECT_EQ(ClientPixel(*w, 0, 0), ClientPixel(*w, 0, 0));
}

TEST(ViewLayers, FrameAndGripsOfTheCurrentLayer) {
  auto v = LensView(1, 30, 30);
  v->GetLayer(1)->Magnifier = false;
  v->GetLayer(1)->Bitmap()->Fill(0x808080);
  v->SelectLayer(1);
  v->SetMouseInteract(IEMI(miMoveLayers, miResizeLayers));
  v->Update();
  QImage shot = v->grab().toImage();
  // Grip squares: black edge, white inside, at corners and edge middles.
  EXPECT_EQ(shot.pixel(30 - 4, 30 - 4), qRgb(0, 0, 0));
  EXPECT_EQ(shot.pixel(30 + 1, 30 + 1), qRgb(255, 255, 255));
  EXPECT_EQ(shot.pixel(69 + 1, 49 + 1), qRgb(255, 255, 255));  // right middle
  // Dotted inverting frame between the grips.
  EXPECT_EQ(shot.pixel(40, 30), Complement(qRgb(0x80, 0x80, 0x80)));
  EXPECT_EQ(shot.pixel(41, 30), qRgb(0x80, 0x80, 0x80));
  // Locked: frame, no grips.
  v->GetLayer(1)->Locked = true;
  v->Update();
  shot = v->grab().toImage();
  EXPECT_EQ(shot.pixel(30 + 1, 30 + 1), qRgb(0x80, 0x80, 0x80));
  EXPECT_EQ(shot.pixel(40, 30), Complement(qRgb(0x80, 0x80, 0x80)));
}

TEST(ViewLayers, ASmallCurrentLayerLeavesTheImageWhereItIs) {
  auto v = MakeView(120, 120);
  v->SetScrollBars(ssNone);
  SetImage(*v, 100, 100);
  v->SetAlignLayers(false);
  int i = v->AddLayer();  // current: the new layer
  v->GetLayer(i)->Width = v->GetLayer(i)->Height = 40;
  v->IEBitmap()->Allocate(40, 40, ie24RGB);
  v->IEBitmap()->Fill(0xFFFFFF);
  v->Update();
  EXPECT_EQ(v->ImageAreaLeft(), 10);  // centred by layer 0's size
  EXPECT_EQ(ClientPixel(*v, 80, 80), Rgb(PatternAt(70, 70)));
  EXPECT_EQ(ClientPixel(*v, 15, 15), qRgb(255, 255, 255));
}

TEST(ViewLayers, AddSelectRemove) {
  int notified = 0;  // before the view, whose destruction notifies
  TDorozUvView v;
  FillPattern(*v.IEBitmap(), 30, 20);
  TIEBitmap* image = v.IEBitmap();
  v.AddBitmapListener([&](TIEIOAttachedView*, bool) { ++notified; });
  EXPECT_EQ(v.AddLayer(), 1);
  EXPECT_EQ(notified, 1);
  EXPECT_NE(v.IEBitmap(), image);
  EXPECT_EQ(v.IEBitmap(), v.GetLayer(1)->Bitmap());
  EXPECT_EQ(v.GetLayer(0)->Bitmap(), image);
  // A new layer's pixels are cleared.
  EXPECT_EQ(v.IEBitmap()->GetPixelRGB(29, 19), (TRGB{0, 0, 0}));
  EXPECT_EQ(v.IEBitmap()->Width(), 30);
  v.RemoveLayer(1);
  EXPECT_EQ(v.LayersCurrent(), 0);
  EXPECT_EQ(v.IEBitmap(), image);
  // Removing a layer below the current one keeps the same layer current.
  v.AddLayer();
  v.AddLayer();
  TIEBitmap* top = v.IEBitmap();
  v.RemoveLayer(1);
  EXPECT_EQ(v.LayersCurrent(), 1);
  EXPECT_EQ(v.IEBitmap(), top);
  // Bad indices: nothing happens, or the range error.
  v.RemoveLayer(7);
  v.SelectLayer(-1);
  EXPECT_EQ(v.LayersCount(), 2);
  for (int bad : {-1, 2, 100}) {
    try {
      v.GetLayer(bad);
      ADD_FAILURE() << bad;
    } catch (const ERangeError& e) {
      EXPECT_THAT(e.what(), HasSubstr("List index out of bounds (" + std::to_string(bad) + ")"));
    }
  }
  v.RemoveLayer(1);
  v.RemoveLayer(0);  // the last layer stays
  EXPECT_EQ(v.LayersCount(), 1);
}

TEST(ViewLayers, AlignLayersEnlargesToTheLargest) {
  auto v = MakeView(50, 50);
  v->SetBackground(0x0000FF);  // red
  SetImage(*v, 100, 50);
  v->SetAlignLayers(false);
  v->AddLayer();
  v->IEBitmap()->Allocate(200, 200, ie24RGB);
  v->Update();
  EXPECT_EQ(v->GetLayer(0)->Bitmap()->Width(), 100);  // not aligned: sizes stay
  v->SetAlignLayers(true);                            // resynchronised at once
  TIEBitmap* image = v->GetLayer(0)->Bitmap();
  EXPECT_EQ(image->Width(), 200);
  EXPECT_EQ(image->Height(), 200);
  EXPECT_EQ(image->GetPixelRGB(150, 150), (TRGB{0, 0, 255}));
  EXPECT_EQ(image->GetPixelRGB(10, 10), PatternAt(10, 10));
  EXPECT_EQ(image->GetAlphaChannel()->GetByte(150, 150), 0);
  EXPECT_EQ(image->GetAlphaChannel()->GetByte(10, 10), 255);
}

TEST(ViewLayers, PickMoveResizeWithTheMouse) {
  auto v = LensView(1, 30, 30);
  TIELayer* l = v->GetLayer(1);
  l->Magnifier = false;
  v->SetMouseInteract(IEMI(miMoveLayers, miResizeLayers));
  std::vector<std::pair<int, int>> events;
  v->OnLayerNotify = [&](TDorozUvView*, int layer, TIELayerEvent e) { events.emplace_back(layer, e); };
  v->grab();
  // Press outside every layer's rectangle but inside layer 0: picks layer 0 (locked).
  QTest::mousePress(v.get(), Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseMove(v.get(), QPoint(20, 20));
  QTest::mouseRelease(v.get(), Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(v->LayersCurrent(), 0);
  EXPECT_EQ(v->GetLayer(0)->Left, 0);  // locked: not moved
  EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}}));
  events.clear();
  v->grab();
  QTest::mousePress(v.get(), Qt::LeftButton, {}, QPoint(50, 50));
  EXPECT_EQ(v->ShownCursor(), crIEMove);
  QTest::mouseMove(v.get(), QPoint(55, 53));
  QTest::mouseRelease(v.get(), Qt::LeftButton, {}, QPoint(55, 53));
  EXPECT_EQ(l->Left, 35);
  EXPECT_EQ(l->Top, 33);
  EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{1, 0}, {1, 3}, {1, 1}}));
  events.clear();
  v->grab();  // frames and grips at the new place
  QPoint br = l->ClientRect.bottomRight();
  QTest::mousePress(v.get(), Qt::LeftButton, {}, br);
  QTest::mouseMove(v.get(), br + QPoint(10, 5));
  QTest::mouseRelease(v.get(), Qt::LeftButton, {}, br + QPoint(10, 5));
  // Bottom-right grip: the mouse's bitmap position less the rectangle's left and top.
  EXPECT_EQ(l->Width, 49);
  EXPECT_EQ(l->Height, 44);
  EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{1, 4}, {1, 2}}));
}

}  // namespace

namespace {

TEST(ViewPaint, CroppedStyleVersionBannerAndAssign) {
  auto v = MakeView(100, 100);
  SetImage(*v, 50, 50);
  v->SetBackgroundStyle(iebsCropped);
  QImage shot = v->grab().toImage();
  EXPECT_EQ(shot.pixel(5, 5), qRgb(0xD4, 0xD0, 0xC8));    // button face around the picture
  EXPECT_EQ(shot.pixel(23, 50), qRgb(0x80, 0x80, 0x80));  // sunken edge, dark side
  EXPECT_EQ(shot.pixel(50, 50), Rgb(PatternAt(25, 25)));
  v->SetDrawVersion(true);
  shot = v->grab().toImage();
  EXPECT_EQ(shot.pixel(99, 99), qRgb(255, 255, 255));
  // Assign from another view takes its picture, background and resolution.
  auto w = MakeView(60, 60);
  w->SetBackground(0x00FF00);
  w->Assign(v.get());
  EXPECT_EQ(w->IEBitmap()->Width(), 50);
  EXPECT_EQ(w->Background(), v->Background());
  EXPECT_EQ(w->IEBitmap()->GetPixelRGB(7, 9), PatternAt(7, 9));
  QImage mono(8, 8, QImage::Format_Indexed8);
  mono.setColorCount(2);
  mono.setColor(0, qRgb(0, 0, 0));
  mono.setColor(1, qRgb(9, 9, 9));
  mono.fill(1);
  w->Assign(mono);  // neither 1 nor 24 bits: converted to 24
  EXPECT_EQ(w->IEBitmap()->PixelFormat(), ie24RGB);
  EXPECT_EQ(w->IEBitmap()->GetPixelRGB(3, 3), (TRGB{9, 9, 9}));
  w->ClearImage();
  EXPECT_EQ(w->IEBitmap()->GetPixelRGB(3, 3), IEColorToRGB(v->Background()));
}

TEST(ViewPaint, AlphaChannelOfAnotherSizeDrawsNothing) {
  auto v = MakeView(40, 40);
  SetImage(*v, 40, 40);
  v->SetEnableAlphaChannel(true);
  v->IEBitmap()->GetAlphaChannel()->Allocate(10, 300, ie8g);  // a client's mistake
  v->Update();
  EXPECT_EQ(ClientPixel(*v, 20, 20), qRgb(0, 0, 0));  // the background only
  v->IEBitmap()->GetAlphaChannel()->Allocate(40, 40, ie8g);
  v->IEBitmap()->GetAlphaChannel()->Fill(255);
  v->Update();
  EXPECT_EQ(ClientPixel(*v, 20, 20), Rgb(PatternAt(20, 20)));
}

TEST(ViewPaint, PaintLockHoldsTheScreen) {
  auto v = MakeView(40, 40);
  SetImage(*v, 40, 40);
  v->grab();
  int builds = v->BackBufferBuilds();
  v->IncPaintLock();
  v->IEBitmap()->Fill(0xFFFFFF);
  v->Update();
  v->grab();
  EXPECT_EQ(v->BackBufferBuilds(), builds);
  EXPECT_EQ(v->DecPaintLock(), 0);  // runs Update
  EXPECT_EQ(ClientPixel(*v, 5, 5), qRgb(255, 255, 255));
  EXPECT_EQ(v->DecPaintLockNoUpdate(), 0);  // never below 0
}

}  // namespace
