// Anti-aliased text: the mask, its effects, the blend and the effect
// settings in ini files.
#include "skin/aa_text.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <random>

#include "platform/core/ini_file.h"

namespace {

// Member order matters: type is built with the address of canvas, so canvas must come first.
// canvas.Image points into the same object too, so a copied Drawer would still draw into the one
// it was copied from.
struct Drawer {
  QImage image{200, 60, QImage::Format_RGB32};
  TAACanvas canvas;
  TAATypeEx type{&canvas};
  Drawer() {
    // A new QImage holds undefined pixels; white gives the blend and ink checks a known ground.
    image.fill(Qt::white);
    canvas.Image = &image;
    canvas.Font.setPixelSize(20);
    canvas.FontColor = 0xFF0000;  // blue (red in bits 0-7)
    canvas.BrushSolid = false;
  }
};

TEST(AAMask, NoneQualityIsTheAliasedText) {
  Drawer d;
  d.type.SetQuality(aqNone);
  d.type.Mask.Render(QStringLiteral("Ag"));
  ASSERT_GT(d.type.Mask.Width, 0);
  // The reference has the mask's own size, so a glyph that the mask shifts or cuts off shows up as
  // a differing pixel.
  QImage ref(d.type.Mask.Width, d.type.Mask.Height, QImage::Format_Grayscale8);
  ref.fill(0);
  QFont font = d.canvas.Font;
  font.setStyleStrategy(QFont::NoAntialias);
  {
    QPainter p(&ref);
    p.setFont(font);
    p.setPen(Qt::white);
    // drawText takes the baseline, not the top: moving down by the ascent puts the top of the line
    // at row 0, where the mask starts.
    p.drawText(QPoint(0, QFontMetrics(font).ascent()), QStringLiteral("Ag"));
  }
  int ink = 0;
  for (int r = 0; r < ref.height(); ++r) {
    for (int x = 0; x < ref.width(); ++x) {
      const int v = d.type.Mask.Pixel(x, r);
      ASSERT_TRUE(v == 0 || v == 255) << x << "," << r;
      ASSERT_EQ(v, ref.constScanLine(r)[x]) << x << "," << r;
      ink += v != 0;
    }
  }
  // Two blank images would also compare equal; this makes sure that text was really drawn.
  EXPECT_GT(ink, 10);
}

TEST(AAMask, QualityScalesAndRowsLieBottomFirst) {
  Drawer d;
  const struct {
    TAAQuality q;
    int scale;
  } cases[] = {{aqHigh, 4}, {aqNormal, 3}, {aqLow, 2}, {aqNone, 1}};
  for (const auto& c : cases) {
    d.type.SetQuality(c.q);
    EXPECT_EQ(d.type.Mask.Scale(), c.scale);
  }
  TAAMask& m = d.type.Mask;
  m.Resize(5, 3);
  // Rows are padded to a multiple of four bytes: 5 pixels take 8.
  EXPECT_EQ(m.BytesPerLine, 8);
  m.ScanLine(0)[0] = 7;
  // Row 0 is the top one but lies last in Data: with three rows it starts at (3 - 1 - 0) * 8 = 16.
  EXPECT_EQ(m.Data[2 * 8], 7);
  // Valid rows are 0 to 2, so 3 is the first one outside. The exception is caught by hand because
  // its text is checked as well as its type.
  try {
    m.ScanLine(3);
    ADD_FAILURE();
  } catch (const EInvalidLine& e) {
    EXPECT_STREQ(e.what(), "Invalid line!");
  }
}

TEST(AAMask, BlurOnAOnePixelColumnUsesTheEdge) {
  Drawer d;
  TAAMask& m = d.type.Mask;
  m.Resize(1, 5);
  const int values[] = {0, 0, 250, 0, 0};
  for (int r = 0; r < 5; ++r) m.ScanLine(r)[0] = static_cast<uint8_t>(values[r]);
  m.Blur(100);
  // Row 2: five columns all the pixel itself, rows 0..4: 5 * 250 / 25 = 50.
  EXPECT_EQ(m.Pixel(0, 2), 50);
  // Row 0: rows (0, 0, 0, 1, 2) -> one 250 per column, five columns: 50.
  EXPECT_EQ(m.Pixel(0, 0), 50);
  // Row 4 mirrors row 0: the rows read are 2, 3, 4, 4, 4, so the 250 again counts once per column.
  EXPECT_EQ(m.Pixel(0, 4), 50);
}

TEST(AAMask, BlurIsTheClampedFiveByFiveMeanBlendedByStrength) {
  // The 25 taps written out, against the mask's own blur, on noise masks
  // wide and narrow (edges clamp) and at strengths that blend or replace.
  std::mt19937 random(7);
  // The taps reach two pixels out, so in the 2 x 3 mask every pixel clamps on both sides, and in
  // the 37 x 1 mask all five rows are the same one.
  for (const QSize size : {QSize(9, 7), QSize(2, 3), QSize(37, 1)}) {
    for (const int strength : {100, 57, 1}) {
      Drawer d;
      TAAMask& m = d.type.Mask;
      m.Resize(size.width(), size.height());
      for (int r = 0; r < m.Height; ++r)
        for (int i = 0; i < m.Width; ++i) m.ScanLine(r)[i] = static_cast<uint8_t>(random() % 256);
      // The expected values need the unblurred pixels, so the mask is copied before Blur
      // overwrites it.
      const TAAMask before = m;
      m.Blur(strength);
      // Strength in percent becomes a weight up to 255: 100 gives 255, 57 gives 145 (from 145.35)
      // and 1 gives 3 (from 2.55).
      const int k = static_cast<int>(std::lround(strength * 255 / 100.0));
      for (int r = 0; r < m.Height; ++r) {
        for (int i = 0; i < m.Width; ++i) {
          int sum = 0;
          for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
              sum += before.Pixel(std::clamp(i + dx, 0, m.Width - 1), std::clamp(r + dy, 0, m.Height - 1));
          const int a = static_cast<int>(std::lround(sum / 25.0));
          const int old = before.Pixel(i, r);
          // Full strength needs its own case, since 255 / 256 falls short of the mean: from 0 to
          // 200 it would give 199. Otherwise the division truncates towards zero: old 200, mean
          // 100, k 145 gives -14500 / 256 = -56, so 144.
          const int expected = k == 255 ? a : ((old + (a - old) * k / 256) & 0xFF);
          ASSERT_EQ(m.Pixel(i, r), expected)
              << size.width() << "x" << size.height() << " " << strength << " at " << i << "," << r;
        }
      }
    }
  }
}

TEST(AABlend, MaskAndAlphaDecideThePixel) {
  const struct {
    int mask, alpha;
    QRgb expected;
  } cases[] = {
      {255, 100, qRgb(0, 0, 255)},      // b = 65280: the colour exactly
      {0, 100, qRgb(255, 255, 255)},    // untouched
      {255, 0, qRgb(255, 255, 255)},    // no alpha
      {128, 100, qRgb(128, 128, 255)},  // k = 128: 255 + (0 - 255) * 128 div 256 = 128
  };
  for (const auto& c : cases) {
    Drawer d;
    TAAMask& m = d.type.Mask;
    m.Resize(1, 1);
    m.ScanLine(0)[0] = static_cast<uint8_t>(c.mask);
    // The one-pixel mask is laid at (3, 4), so that image pixel alone tells the result. In the 128
    // case red goes from 255 by -127.5, cut to -127, which is why 128 and not 127 is expected.
    d.type.Blend.BlendColor(3, 4, m, c.alpha, 0xFF0000);
    EXPECT_EQ(d.image.pixel(3, 4), c.expected) << c.mask << " " << c.alpha;
  }
  Drawer d;
  d.type.Mask.Resize(2, 2);
  // One column wider than the 2 x 2 mask: a foreground of another size must be refused, not read
  // out of step with the mask.
  d.type.Blend.ForeBitmap = QImage(3, 2, QImage::Format_RGB888);
  try {
    d.type.Blend.BlendBitmap(0, 0, d.type.Mask, 100);
    ADD_FAILURE();
  } catch (const EInvalidForeBmp& e) {
    EXPECT_STREQ(e.what(), "Invalid foreground bitmap!");
  }
}

TEST(AABlend, CenterGradientHasStartInTheMiddle) {
  Drawer d;
  TAAGradual g;
  g.SetStyle(gsCenterToLR);
  g.SetStartColor(0x0000FF);  // red
  g.SetEndColor(0xFF0000);    // blue
  // Nine columns have a true middle, column 4, with four on either side.
  d.type.Blend.GradualFill(QSize(9, 2), g);
  const QImage& f = d.type.Blend.ForeBitmap;
  EXPECT_EQ(f.pixel(0, 0), qRgb(0, 0, 255));
  EXPECT_EQ(f.pixel(8, 1), qRgb(0, 0, 255));
  // The two ends must be the end colour exactly, while the middle is held to bounds: clearly red,
  // with little blue.
  EXPECT_GT(qRed(f.pixel(4, 0)), 200);
  EXPECT_LT(qBlue(f.pixel(4, 0)), 60);
}

TEST(AATypeEx, ShadowOffsetsAndItalicGrowTheExtent) {
  Drawer d;
  const QSize plain = d.type.TextExtent(QStringLiteral("Hello"));
  d.type.Effect.Shadow().SetEnabled(true);
  d.type.Effect.Shadow().SetOffsetX(-3);
  d.type.Effect.Shadow().SetOffsetY(2);
  // Offsets count by their absolute value: -3 widens the extent by 3 just as +3 would.
  EXPECT_EQ(d.type.TextExtent(QStringLiteral("Hello")), plain + QSize(3, 2));

  // Italic: 30 % of an average character wider than the measured text.
  Drawer italic;
  italic.canvas.Font.setItalic(true);
  QFont big = italic.canvas.Font;
  big.setPixelSize(60);  // quality aqNormal: three times the size
  // Text is measured at the enlarged size and divided by the scale, rounding up: 100 becomes 102 /
  // 3 = 34.
  const int measured = (QFontMetrics(big).horizontalAdvance(QStringLiteral("Hello")) + 2) / 3;
  // The 5.0 is the number of letters in "Hello". With a measured width of 50 the average letter is
  // 10, and 30 % of it adds 3.
  EXPECT_EQ(italic.type.TextWidth(QStringLiteral("Hello")), measured + std::lround(measured / 5.0 * 0.3));
}

TEST(AATypeEx, NegativeShadowOffsetMovesTheText) {
  // Left edge of ink in the drawn image: with offset -4 the text is 4
  // pixels right of where the shadow is.
  const auto firstInk = [](const QImage& image, auto isInk) {
    // Columns form the outer loop, so the first hit is the leftmost ink whatever its row; -1 means
    // that none was found.
    for (int x = 0; x < image.width(); ++x) {
      for (int y = 0; y < image.height(); ++y) {
        if (isInk(image.pixel(x, y))) return x;
      }
    }
    return -1;
  };
  const auto blue = [](QRgb c) { return qBlue(c) > 200 && qRed(c) < 60; };
  Drawer plain;
  plain.type.TextOut(10, 5, QStringLiteral("I"));
  Drawer moved;
  moved.type.Effect.Shadow().SetEnabled(true);
  // Without blur the shadow keeps the sharp edge of the letter, so its first column can be
  // compared exactly.
  moved.type.Effect.Shadow().SetBlur(0);
  moved.type.Effect.Shadow().SetOffsetX(-4);
  moved.type.Effect.Shadow().SetOffsetY(0);
  moved.type.TextOut(10, 5, QStringLiteral("I"));
  EXPECT_EQ(firstInk(moved.image, blue), firstInk(plain.image, blue) + 4);
  // Grey means red and blue nearly equal and darker than the white ground, which leaves out the
  // blue text.
  const auto grey = [](QRgb c) { return qRed(c) < 200 && qAbs(qRed(c) - qBlue(c)) < 10; };
  // The shadow takes the place the text has without one; the text is what moves.
  EXPECT_EQ(firstInk(moved.image, grey), firstInk(plain.image, blue));
}

TEST(AATypeEx, HostileInputDrawsNothingOrStaysBounded) {
  const struct {
    const char* name;
    QString text;
    int pixelSize, angle;
  } cases[] = {
      {"empty text", QString(), 20, 0},
      {"font size 0", QStringLiteral("abc"), 0, 0},
      {"angle 360", QStringLiteral("abc"), 20, 360},
      {"angle -360", QStringLiteral("abc"), 20, -360},
      {"100,000 characters", QString(100000, QLatin1Char('W')), 20, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Drawer d;
    if (c.pixelSize > 0) {
      d.canvas.Font.setPixelSize(c.pixelSize);
    } else {
      // QFont refuses a pixel size of 0 and keeps its old one, so a tiny positive point size gives
      // the near-zero font.
      d.canvas.Font.setPointSizeF(0.0001);
    }
    d.type.Effect.SetAngle(c.angle);
    d.type.Effect.Shadow().SetEnabled(true);
    const QImage before = d.image;
    d.type.TextOut(0, 0, c.text);
    // Empty and overlong text must leave the image untouched. For the other cases it is enough
    // that the call returns with the font restored.
    if (c.text.isEmpty() || c.text.size() > 1000) {
      EXPECT_EQ(d.image, before);
    }
    EXPECT_EQ(d.canvas.Escapement, 0) << "the font is restored";
  }
}

TEST(AAEffect, IniRoundTripAndOutOfRangeStyle) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("effect.ini"));
  TAAEffect effect;
  int notified = 0;
  effect.OnChange = [&](TNotifyClass*) { ++notified; };
  effect.SetBlur(30);
  effect.Shadow().SetEnabled(true);
  effect.Shadow().SetOffsetX(-5);
  effect.Gradual().SetEnabled(true);
  effect.Gradual().SetStyle(gsCenterToTB);
  // One notice per setter: blur, shadow enabled, offset, gradual enabled and style make 5.
  EXPECT_EQ(notified, 5);
  effect.Shadow().SetEnabled(false);
  effect.Shadow().SetAlpha(10);  // a disabled shadow does not notify
  // Switching the shadow off is the sixth notice; the alpha change after it adds none.
  EXPECT_EQ(notified, 6);
  effect.Shadow().SetEnabled(true);
  {
    TIniFile ini(path);
    effect.SaveToIni(ini, QStringLiteral("Label"));
    // Neither number is a valid value of its enumeration; the section holds nothing else.
    ini.WriteInteger(QStringLiteral("Bad"), QStringLiteral("GradualStyle"), 9);
    ini.WriteInteger(QStringLiteral("Bad"), QStringLiteral("TextureMode"), 7);
  }
  TIniFile ini(path);
  TAAEffect read;
  int readNotified = 0;
  read.OnChange = [&](TNotifyClass*) { ++readNotified; };
  read.LoadFromIni(ini, QStringLiteral("Label"));
  // Loading sets the values without calling OnChange, unlike the setters.
  EXPECT_EQ(readNotified, 0);
  EXPECT_EQ(read.Blur(), 30);
  EXPECT_TRUE(read.Shadow().Enabled());
  EXPECT_EQ(read.Shadow().OffsetX(), -5);
  // The 10 was set while the shadow was disabled: the notice was held back, but the value was kept
  // and saved.
  EXPECT_EQ(read.Shadow().Alpha(), 10);
  EXPECT_EQ(read.Gradual().Style(), gsCenterToTB);
  read.LoadFromIni(ini, QStringLiteral("Bad"));
  // The load before left gsCenterToTB here, so a bad number must reset the style to the first one,
  // not leave the old value standing.
  EXPECT_EQ(read.Gradual().Style(), gsLeftToRight);
  EXPECT_EQ(read.Texture().Mode(), tmTiled);
}

}  // namespace
