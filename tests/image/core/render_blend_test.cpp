/*
 * Draws small bitmaps with known pixels onto BGR888 canvases and compares the outcome with
 * worked-out values, then checks the blend operations on single pixels. In the drawing tests a
 * bitmap is allocated and filled, RenderToTBitmap maps a source rectangle onto a destination
 * rectangle of a QImage, and the canvas is read back. Bitmap pixels are packed with red in the
 * high byte, while canvas pixels are read as TRGB with blue first. Channel offsets and the grey
 * display range belong to the bitmap and act at drawing time, so they are set before the draw.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_blend.h"
#include "test_helpers.h"

namespace {

// RGB(250, 100, 5) is 0xFA6405. Nothing is masked, so arguments must lie in 0..255, or one channel
// would spill into the next.
constexpr uint32_t RGB(int r, int g, int b) { return uint32_t(b) | (uint32_t(g) << 8) | (uint32_t(r) << 16); }

QImage Canvas(int w, int h, QColor fill) {
  QImage img(w, h, QImage::Format_BGR888);
  img.fill(fill);
  return img;
}

TRGB At(const QImage& img, int x, int y) {
  const uint8_t* p = img.constScanLine(y) + x * 3;
  return TRGB{p[0], p[1], p[2]};
}

TEST(TIEBitmapRender, ChannelOffsetsChangeOnlyWhatIsDrawn) {
  TIEBitmap b;
  b.Allocate(3, 2, ie24RGB);
  b.Fill(0);
  iet::Put(b, 1, 1, RGB(250, 100, 5));
  // Offset 0 belongs to red and 2 to blue: 250 + 10 is cut to 255 and 5 - 10 to 0.
  b.SetChannelOffset(0, 10);
  b.SetChannelOffset(2, -10);
  QImage img = Canvas(3, 2, Qt::black);
  b.RenderToTBitmap(img, 0, 0, 3, 2, 0, 0, 3, 2);
  EXPECT_EQ(At(img, 1, 1), (TRGB{0, 100, 255}));
  EXPECT_EQ(iet::Get(b, 1, 1), RGB(250, 100, 5));
}

TEST(TIEBitmapRender, TransparencyAndAlphaBlendOntoTheCanvas) {
  TIEBitmap b;
  b.Allocate(2, 1, ie24RGB);
  iet::Put(b, 0, 0, RGB(200, 100, 255));
  iet::Put(b, 1, 0, RGB(200, 100, 255));
  QImage img = Canvas(2, 1, Qt::black);
  b.RenderToTBitmap(img, 0, 0, 2, 1, 0, 0, 2, 1, false, 128);
  EXPECT_EQ(At(img, 0, 0), (TRGB{127, 50, 100}));  // floor(c × 128 / 256)

  // Only the second pixel's alpha is written; the first is expected to be opaque already. Over
  // white its green is 255 + ((100 - 255) × 255 >> 8) = 255 - 155 = 100, where cutting toward zero
  // would give 101.
  TIEBitmap* a = b.GetAlphaChannel();
  a->GetScanline(0)[1] = 0;
  a->SetFull(false);
  img = Canvas(2, 1, Qt::white);
  b.RenderToTBitmap(img, 0, 0, 2, 1, 0, 0, 2, 1, true, 255);
  EXPECT_EQ(At(img, 0, 0), (TRGB{255, 100, 200}));  // weight 255: floor keeps the source value here
  EXPECT_EQ(At(img, 1, 0), (TRGB{255, 255, 255}));  // alpha 0: canvas untouched
}

TEST(TIEBitmapRender, ZoomAndClippingByNearestNeighbour) {
  TIEBitmap b;
  b.Allocate(4, 2, ie8g);
  for (int x = 0; x < 4; ++x) {
    iet::Put(b, x, 0, x * 10);
    iet::Put(b, x, 1, 100 + x * 10);
  }
  // -1 in expectRow0 marks a canvas pixel that must keep its fill of 1. At 200 % the step is half
  // a source pixel, so columns 0 and 1 show source column 0, and columns 2 and 3 show source
  // column 1.
  struct Case {
    int destX, destW, destH;
    int expectRow0[4];
  } cases[] = {
      {0, 8, 4, {0, 0, 10, 10}},     // 200 %
      {0, 2, 1, {0, 20, -1, -1}},    // 50 %
      {-1, 4, 2, {10, 20, 30, -1}},  // 100 %, one column off the left edge
  };
  for (const Case& c : cases) {
    QImage img = Canvas(4, 4, QColor(1, 1, 1));
    b.RenderToTBitmap(img, c.destX, 0, c.destW, c.destH, 0, 0, 4, 2);
    for (int x = 0; x < 4; ++x) {
      int want = c.expectRow0[x] < 0 ? 1 : c.expectRow0[x];
      EXPECT_EQ(At(img, x, 0).g, want) << "destW " << c.destW << " x " << x;
    }
  }
}

// Areas tall enough to be drawn in bands on several threads give the
// picture of one row after another: each pixel is the nearest source pixel
// (14-bit fixed-point steps), rows repeated from the one above (RepeatRows)
// included, blended at the given transparency.
TEST(TIEBitmapRender, TallAreasDrawTheSameAsRowByRow) {
  constexpr int kSrcW = 97, kSrcH = 301;
  TIEBitmap b;
  b.Allocate(kSrcW, kSrcH, ie24RGB);
  for (int y = 0; y < kSrcH; ++y)
    for (int x = 0; x < kSrcW; ++x) iet::Put(b, x, y, RGB((x * 7 + y) & 255, (y * 3) & 255, (x ^ y) & 255));
  const struct {
    const char* name;
    int destW, destH, transparency;
    bool repeatRows;
  } cases[] = {
      {"enlarged with repeated rows", 150, 1000, 255, true},
      {"enlarged and blended", 150, 1000, 100, false},
      {"reduced", 60, 200, 255, false},
  };
  for (const auto& c : cases) {
    QImage img = Canvas(c.destW, c.destH, QColor(10, 20, 30));
    b.RenderToTBitmap(img, nullptr, nullptr, nullptr, nullptr, 0, 0, c.destW, c.destH, 0, 0, kSrcW, kSrcH, false,
                      c.repeatRows, c.transparency, rfNone, true, 0);
    // The steps lose their fraction: 301 rows onto 1000 give 4931.584, used as 4931. Rows 0 to 3
    // then take source row 0, and row 4, at 19724, takes source row 1. Rounding differently here
    // would pick other pixels.
    const int64_t xs = static_cast<int64_t>(double(kSrcW) / c.destW * 16384);
    const int64_t ys = static_cast<int64_t>(double(kSrcH) / c.destH * 16384);
    int wrong = 0;
    for (int y = 0; y < c.destH; ++y)
      for (int x = 0; x < c.destW; ++x) {
        const auto s = static_cast<uint32_t>(
            iet::Get(b, std::min(int((xs * x) >> 14), kSrcW - 1), std::min(int((ys * y) >> 14), kSrcH - 1)));
        const int a = c.transparency;
        // The shift rounds down for negative differences too: canvas 30, source 0 and weight 100
        // give -3000 >> 8 = -12, so 18. Weight 255 is handled apart below, since the formula would
        // draw 255 over 0 as 254.
        auto blend = [a](int d, int v) { return uint8_t(d + (((v - d) * a) >> 8)); };
        const TRGB expected = a == 255 ? TRGB{uint8_t(s), uint8_t(s >> 8), uint8_t(s >> 16)}
                                       : TRGB{blend(30, s & 255), blend(20, (s >> 8) & 255), blend(10, s >> 16)};
        if (!(At(img, x, y) == expected)) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << c.name;
  }
}

TEST(TIEBitmapRender, GreyDisplayRangeStretches) {
  TIEBitmap b;
  b.Allocate(3, 1, ie16g);
  iet::Put(b, 0, 0, 500);
  iet::Put(b, 1, 0, 1500);
  iet::Put(b, 2, 0, 3000);
  // The range 1000 to 2000 is stretched over 0 to 255 and values outside it are cut: 1500 gives
  // 500 × 255 / 1000 = 127, without the fraction.
  b.DisplayMin = 1000;
  b.DisplayMax = 2000;
  QImage img = Canvas(3, 1, Qt::black);
  b.RenderToTBitmap(img, 0, 0, 3, 1, 0, 0, 3, 1);
  EXPECT_EQ(At(img, 0, 0).r, 0);
  EXPECT_EQ(At(img, 1, 0).r, 127);
  EXPECT_EQ(At(img, 2, 0).r, 255);
}

TEST(TIEBitmapRender, FileLocatedImageDrawsLikeMemoryAndKeepsAccess) {
  TIEBitmap m, f;
  // Where the pixels are kept is settled before Allocate; both bitmaps then get the same pixels,
  // so their drawings at 200 % must match.
  m.SetLocation(ieMemory);
  f.MemoryThreshold = 0;
  for (TIEBitmap* b : {&m, &f}) {
    b->Allocate(5, 3, ie24RGB);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) iet::Put(*b, x, y, RGB(x * 40, y * 80, 7));
  }
  QImage a = Canvas(10, 6, Qt::black), c = Canvas(10, 6, Qt::black);
  m.RenderToTBitmap(a, 0, 0, 10, 6, 0, 0, 5, 3);
  f.RenderToTBitmap(c, 0, 0, 10, 6, 0, 0, 5, 3);
  EXPECT_EQ(a, c);
  EXPECT_EQ(f.Access, 3);
}

TEST(TIEBitmapHost, QImageRoundTripAndWrapping) {
  TIEBitmap b;
  b.Allocate(3, 2, ie24RGB);
  iet::Put(b, 2, 1, RGB(1, 2, 3));
  QImage out;
  b.CopyToTBitmap(out);
  EXPECT_EQ(out.pixel(2, 1), qRgb(1, 2, 3));
  TIEBitmap back;
  back.CopyFromTBitmap(out.convertToFormat(QImage::Format_RGB32));
  EXPECT_EQ(iet::Get(back, 2, 1), RGB(1, 2, 3));

  TIEBitmap host;
  host.Assign(b);
  host.SetLocation(ieTBitmap);
  EXPECT_EQ(host.Location(), ieTBitmap);
  EXPECT_EQ(iet::Get(host, 2, 1), RGB(1, 2, 3));
  EXPECT_EQ(host.GetVclBitmap()->pixel(2, 1), qRgb(1, 2, 3));
}

struct BlendCase {
  uint8_t op;
  int s, d, expected;
};

TEST(IEBlendPixel, ChannelOperations) {
  // For 3 and 6, op 6 gives 2, the bitwise and, op 7 gives 5, the exclusive or, and op 10 gives 4,
  // the mean rounded down. Ops 38 and 200 leave the destination as it was.
  const BlendCase cases[] = {
      {0, 10, 200, 10},    {1, 200, 100, 255},  {2, 10, 200, 190},   {3, 0, 77, 77},      {4, 128, 200, 100},
      {5, 1, 2, 3},        {6, 3, 6, 2},        {7, 3, 6, 5},        {8, 3, 6, 6},        {9, 3, 6, 3},
      {10, 3, 6, 4},       {11, 255, 0, 255},   {12, 0, 0, 0},       {12, 255, 0, 255},   {13, 255, 255, 2},
      {14, 100, 200, 189}, {15, 100, 200, 156}, {16, 0, 255, 255},   {16, 255, 0, 0},     {17, 128, 128, 128},
      {18, 255, 9, 255},   {18, 128, 100, 201}, {19, 0, 9, 0},       {19, 128, 100, 0},   {20, 100, 255, 255},
      {21, 9, 0, 0},       {22, 100, 100, 82},  {22, 200, 200, 220}, {23, 100, 100, 82},  {24, 255, 1, 255},
      {24, 55, 100, 50},   {25, 100, 55, 50},   {26, 0, 1, 0},       {26, 200, 100, 135}, {27, 100, 200, 135},
      {28, 200, 100, 44},  {29, 0, 0, 0},       {29, 255, 255, 255}, {30, 128, 0, 0},     {30, 255, 10, 255},
      {38, 1, 2, 2},       {200, 1, 2, 2},
  };
  for (const BlendCase& c : cases) {
    TRGB d{uint8_t(c.d), uint8_t(c.d), uint8_t(c.d)};
    IEBlendPixel(TRGB{uint8_t(c.s), uint8_t(c.s), uint8_t(c.s)}, d, c.op);
    EXPECT_EQ(d.r, c.expected) << "op " << int(c.op) << " s " << c.s << " d " << c.d;
    EXPECT_EQ(d.g, d.r);
    EXPECT_EQ(d.b, d.r);
  }
}

TEST(IEBlendPixel, SingleChannelAndColourModes) {
  const TRGB src{10, 20, 30}, dst{100, 110, 120};
  TRGB d = dst;
  IEBlendPixel(src, d, 31);
  EXPECT_EQ(d, (TRGB{100, 110, 30}));
  d = dst;
  IEBlendPixel(src, d, 32);
  EXPECT_EQ(d, (TRGB{100, 20, 120}));
  d = dst;
  IEBlendPixel(src, d, 33);
  EXPECT_EQ(d, (TRGB{10, 110, 120}));
  // Hue and saturation of a pure red onto a mid grey keep the grey's lightness.
  d = TRGB{128, 128, 128};
  // Lightness 128 / 255 lies just above one half, so at full saturation the channels span 1 to
  // 255, not 0 to 255.
  IEBlendPixel(TRGB{0, 0, 255}, d, 36);
  EXPECT_EQ(d, (TRGB{1, 1, 255}));
  EXPECT_EQ(IECosineTable()[0], 0);
  EXPECT_EQ(IECosineTable()[255], 128);
}

TEST(TIEBitmapRender, BlendOperationAppliesWhenDrawing) {
  TIEBitmap b;
  b.Allocate(1, 1, ie24RGB);
  iet::Put(b, 0, 0, RGB(100, 100, 100));
  QImage img = Canvas(1, 1, QColor(200, 200, 200));
  // The last argument selects op 1: 100 and 200 add up to 300, cut to 255, where a plain copy
  // would leave 100.
  b.RenderToTBitmap(img, 0, 0, 1, 1, 0, 0, 1, 1, false, 255, rfNone, 1);
  EXPECT_EQ(At(img, 0, 0), (TRGB{255, 255, 255}));
}

}  // namespace
