// What the skin style draws: the frame of each piece by its state, the
// scroll bar geometry the controls drag by, and bounded painting with
// hostile skins and huge controls.
#include "skin/skin_style.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "skin/skin_bitmap.h"
#include "skin/skin_data.h"
#include "skin_control_fixture.h"

using skin_test::ControlSkin;
using skin_test::FrameColour;
using skin_test::MakeControlSkin;

namespace {

// The black ground makes a pixel the style did not touch easy to tell from a painted one.
QImage Canvas(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::black);
  return image;
}

// The widget as its style paints it.
QImage Render(QWidget* w) {
  // The widget need not be shown for this. Format_RGB32 keeps every pixel opaque, so colours
  // compare directly with qRgb values.
  QImage image(w->size(), QImage::Format_RGB32);
  image.fill(Qt::black);
  w->render(&image);
  return image;
}

TEST(SkinStyle, ButtonFaceFrameByState) {
  auto skin = MakeControlSkin();
  TSkinStyle* style = TSkinStyle::For(skin.get());
  ASSERT_EQ(style, TSkinStyle::For(skin.get()));  // one per skin
  using S = QStyle::StateFlag;
  // Frame 1 is the normal face, 2 pressed, 3 disabled and 4 hovered or focused. The last case is
  // sunken but not enabled and still gives 3, so the disabled state has to be tested before the
  // pressed one.
  struct Case {
    QStyle::State state;
    int frame;
  } cases[] = {{S::State_Enabled, 1},
               {S::State_Enabled | S::State_Sunken, 2},
               {S::State_Enabled | S::State_MouseOver, 4},
               {S::State_Enabled | S::State_HasFocus, 4},
               {S::State_None, 3},
               {S::State_Sunken, 3}};
  for (const Case& c : cases) {
    QStyleOptionButton option;
    option.rect = QRect(0, 0, 60, 24);
    option.state = c.state;
    QImage image = Canvas(60, 24);
    QPainter p(&image);
    style->drawControl(QStyle::CE_PushButtonBevel, &option, &p);
    p.end();
    // The middle of the face is probed, away from the borders.
    EXPECT_EQ(image.pixel(30, 12), FrameColour(c.frame)) << c.frame;
  }
}

TEST(SkinStyle, CheckAndRadioGlyphFrames) {
  auto skin = MakeControlSkin();
  TSkinStyle* style = TSkinStyle::For(skin.get());
  using S = QStyle::StateFlag;
  // Off and on are frames 1 and 2, and disabling adds 2, giving 3 and 4. The partly checked state
  // of an enabled box also uses frame 4. The base tells the two images apart: a radio button that
  // took the check box image would miss by 100.
  struct Case {
    QStyle::PrimitiveElement element;
    QStyle::State state;
    int frame, base;
  } cases[] = {
      {QStyle::PE_IndicatorCheckBox, S::State_Enabled | S::State_Off, 1, 0},
      {QStyle::PE_IndicatorCheckBox, S::State_Enabled | S::State_On, 2, 0},
      {QStyle::PE_IndicatorCheckBox, S::State_Off, 3, 0},
      {QStyle::PE_IndicatorCheckBox, S::State_On, 4, 0},  // disabled and checked
      {QStyle::PE_IndicatorCheckBox, S::State_Enabled | S::State_NoChange, 4, 0},
      {QStyle::PE_IndicatorRadioButton, S::State_Enabled | S::State_On, 2, 100},
      {QStyle::PE_IndicatorRadioButton, S::State_On, 4, 100},
  };
  for (const Case& c : cases) {
    QStyleOptionButton option;
    option.rect = QRect(0, 0, 16, 16);
    option.state = c.state;
    QImage image = Canvas(16, 16);
    QPainter p(&image);
    style->drawPrimitive(c.element, &option, &p);
    p.end();
    // A 13-pixel glyph centred in the 14-pixel box: columns 0..12.
    EXPECT_EQ(image.pixel(6, 8), FrameColour(c.frame, c.base)) << c.frame;
    EXPECT_EQ(image.pixel(15, 8), qRgb(0, 0, 0)) << "outside the box";
  }
}

TEST(SkinStyle, AControlsCheckedPropertyDecidesItsGlyph) {
  auto skin = MakeControlSkin();
  TSkinStyle* style = TSkinStyle::For(skin.get());
  using S = QStyle::StateFlag;
  // The property wins over the state: "True" with State_Off gives frame 2, and "False" with
  // State_On gives 1. Letter case does not matter, any other text such as "yes" counts as
  // unchecked, and disabling still adds 2. Only the partly checked state comes before the
  // property.
  struct Case {
    bool radio;
    QVariant checked;  // the control's "Checked"
    QStyle::State state;
    int frame;
  } cases[] = {
      {false, QStringLiteral("True"), S::State_Enabled | S::State_Off, 2},
      {false, QStringLiteral("TRUE"), S::State_Off, 4},  // disabled
      {false, QStringLiteral("False"), S::State_Enabled | S::State_On, 1},
      {false, QStringLiteral("yes"), S::State_Enabled | S::State_On, 1},
      {false, true, S::State_Enabled | S::State_Off, 2},
      {false, QStringLiteral("False"), S::State_Enabled | S::State_NoChange, 4},  // indeterminate first
      {true, QStringLiteral("true"), S::State_Enabled | S::State_Off, 2},
      {true, QVariant(), S::State_Enabled | S::State_On, 2},  // no property: the state
  };
  for (const Case& c : cases) {
    // The controls are made anew for each case, so a property set by one case cannot reach the
    // next.
    QCheckBox check;
    QRadioButton radio;
    QWidget* control = c.radio ? static_cast<QWidget*>(&radio) : &check;
    // An invalid value stands for no property at all, which makes the style fall back on the state
    // in the option.
    if (c.checked.isValid()) control->setProperty("Checked", c.checked);
    QStyleOptionButton option;
    option.rect = QRect(0, 0, 16, 16);
    option.state = c.state;
    QImage image = Canvas(16, 16);
    {
      // The inner block ends the painter before the pixels are read.
      QPainter p(&image);
      style->drawPrimitive(c.radio ? QStyle::PE_IndicatorRadioButton : QStyle::PE_IndicatorCheckBox, &option, &p,
                           control);
    }
    EXPECT_EQ(image.pixel(6, 8), FrameColour(c.frame, c.radio ? 100 : 0)) << c.checked.toString().toStdString();
  }
}

TEST(SkinStyle, NoButtonsImageKeepsThePlainLook) {
  ControlSkin s;
  // Without the image the style must add nothing of its own, so the whole picture has to equal
  // that of a button that never got the style.
  s.buttons = false;
  auto skin = MakeControlSkin(s);
  QPushButton plain(QStringLiteral("确认"));
  plain.resize(80, 28);
  QPushButton skinned(QStringLiteral("确认"));
  skinned.resize(80, 28);
  skinned.setStyle(TSkinStyle::For(skin.get()));
  EXPECT_EQ(Render(&plain), Render(&skinned));
}

TEST(SkinStyle, ButtonCaptionColourByState) {
  auto skin = MakeControlSkin();
  QPushButton button(QStringLiteral("WWWW"));
  button.resize(90, 30);
  // Large letters have strokes wide enough to hold pixels of the full text colour; the smoothed
  // edges of small ones might show only blends.
  QFont font = button.font();
  font.setPixelSize(20);
  button.setFont(font);
  button.setStyle(TSkinStyle::For(skin.get()));
  button.setDown(true);  // pressed: PressedColour2 red
  const QImage image = Render(&button);
  bool red = false;
  // Where the letters fall depends on the font, so the whole picture is searched and a single pure
  // red pixel is enough.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) red = red || image.pixel(x, y) == qRgb(255, 0, 0);
  EXPECT_TRUE(red);
}

TEST(SkinStyle, ScrollBarGeometryIsTheSkins) {
  auto skin = MakeControlSkin();
  TSkinStyle* style = TSkinStyle::For(skin.get());
  QScrollBar bar(Qt::Vertical);
  bar.setStyle(style);
  // The positions below are measured in this extent, so the test does not depend on its value.
  const int B = style->pixelMetric(QStyle::PM_ScrollBarExtent);
  // Two square arrow buttons and a track of 200 between them.
  bar.resize(B, 2 * B + 200);
  bar.setRange(0, 300);
  bar.setPageStep(100);
  bar.setValue(150);
  // initFrom copies only what widgets have in common, such as state and palette. The range, page
  // and position must be repeated here, or the geometry would be worked out for another bar.
  QStyleOptionSlider option;
  option.initFrom(&bar);
  option.orientation = Qt::Vertical;
  option.minimum = 0;
  option.maximum = 300;
  option.pageStep = 100;
  // The thumb has 200 - 50 = 150 pixels to travel, and 150 of 300 is half of that, so its top lies
  // 75 below the up arrow.
  option.sliderPosition = option.sliderValue = 150;
  option.rect = bar.rect();
  // Page 100 of 400 values: a thumb of 50 in the track of 200, half way.
  EXPECT_EQ(style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider), QRect(0, B + 75, B, 50));
  // The thumb covers B + 75 to B + 124, so B + 80 hits it, while a point 3 pixels from the top is
  // still in the up arrow.
  EXPECT_EQ(style->hitTestComplexControl(QStyle::CC_ScrollBar, &option, QPoint(2, B + 80)), QStyle::SC_ScrollBarSlider);
  EXPECT_EQ(style->hitTestComplexControl(QStyle::CC_ScrollBar, &option, QPoint(2, 3)), QStyle::SC_ScrollBarSubLine);

  // The drawing: arrow frames 9 and 13 at the ends, the thumb frame 1 in
  // the middle, the track between.
  const QImage image = Render(&bar);
  EXPECT_EQ(image.pixel(B / 2, B / 2), FrameColour(9));
  EXPECT_EQ(image.pixel(B / 2, 2 * B + 200 - B / 2), FrameColour(13));
  EXPECT_EQ(image.pixel(B / 2, B + 100), FrameColour(1, 150));
  EXPECT_EQ(image.pixel(B / 2, B + 10), FrameColour(1, 50));

  // Dragging the thumb far past the end gives the last value.
  bar.show();
  // The press must land inside the thumb to start a drag; B + 100 is its middle. The pointer then
  // leaves the bar by far, and the value must stay at the end instead of snapping back to 150.
  QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(B / 2, B + 100));
  QTest::mouseMove(&bar, QPoint(B / 2, 5000));
  QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(B / 2, 5000));
  EXPECT_EQ(bar.value(), 300);
  // A drag back lands where the thumb is drawn: the top of the track is 0.
  QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(B / 2, B + 170));
  QTest::mouseMove(&bar, QPoint(B / 2, B + 170 - 150));
  QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(B / 2, B + 20));
  EXPECT_EQ(bar.value(), 0);
}

TEST(SkinStyle, ProgressFillsFromTheMinimum) {
  ControlSkin s;
  auto skin = MakeControlSkin(s);
  QProgressBar bar;
  bar.setTextVisible(false);
  bar.resize(200, 20);
  bar.setStyle(TSkinStyle::For(skin.get()));
  // The filled part counts from the minimum: for 75 in 50 to 100 it is 25 / 50 of 200 columns, so
  // the last filled one is 99. Counting from zero would fill 150.
  struct Case {
    int min, max, value;
    int filledTo;  // the last filled column, -1 for none
  } cases[] = {{0, 100, 0, -1}, {0, 100, 50, 99}, {50, 100, 75, 99}, {0, 100, 100, 199}};
  for (const Case& c : cases) {
    bar.setRange(c.min, c.max);
    bar.setValue(c.value);
    const QImage image = Render(&bar);
    if (c.filledTo >= 0) {
      // The probes stay a column or two away from the seam, so rounding there does not matter.
      // Frame 2 is the filled part, frame 1 the empty one.
      EXPECT_EQ(image.pixel(c.filledTo - 1, 10), FrameColour(2, 80)) << c.value;
    }
    // A full bar has no empty part: 199 + 2 lies outside the picture and must not be read.
    if (c.filledTo + 2 < 200) {
      EXPECT_EQ(image.pixel(c.filledTo + 2, 10), FrameColour(1, 80)) << c.value;
    }
  }
}

TEST(SkinStyle, ProgressChunkLook) {
  ControlSkin s;
  // This chooses the chunk image, base 90, in place of the two-frame bar, base 80.
  s.progressStyle = 1;
  auto skin = MakeControlSkin(s);
  QProgressBar bar;
  bar.setTextVisible(false);
  bar.resize(200, 20);
  bar.setStyle(TSkinStyle::For(skin.get()));
  bar.setRange(0, 100);
  bar.setValue(50);
  const QImage image = Render(&bar);
  // Chunks of the chunk image across the first half, centred vertically.
  EXPECT_EQ(image.pixel(50, 10), FrameColour(1, 90));
  // Column 150 lies in the unfilled half, where no chunk may appear.
  EXPECT_NE(image.pixel(150, 10), FrameColour(1, 90));
}

TEST(SkinStyle, LeftTabsAreTurnedAndRightToLeftComboMirrored) {
  auto skin = MakeControlSkin();
  TSkinStyle* style = TSkinStyle::For(skin.get());
  // A selected tab on the left: frame 2 of the tab image, turned.
  QStyleOptionTab tab;
  // Only the option describes the tab, without a widget; its upright shape, 24 by 60, fits a tab
  // on the left side.
  tab.rect = QRect(0, 0, 24, 60);
  tab.shape = QTabBar::RoundedWest;
  tab.state = QStyle::State_Enabled | QStyle::State_Selected;
  QImage image = Canvas(24, 60);
  {
    QPainter p(&image);
    style->drawControl(QStyle::CE_TabBarTabShape, &tab, &p);
  }
  EXPECT_EQ(image.pixel(12, 30), FrameColour(2, 20));
  // The page frame of left tabs: the border's red top edge turned to the left.
  QStyleOptionTabWidgetFrame frame;
  frame.rect = QRect(0, 0, 40, 40);
  frame.shape = QTabBar::RoundedWest;
  image = Canvas(40, 40);
  {
    QPainter p(&image);
    style->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &p);
  }
  // Without the turn the red edge would be found at the top, at (20, 1), where green is expected.
  EXPECT_EQ(image.pixel(1, 20), qRgb(200, 10, 10));
  EXPECT_EQ(image.pixel(20, 1), qRgb(10, 200, 10));

  // A right-to-left combo box: the button on the left, from the mirrored
  // image (white half first), in the frame of its state.
  QComboBox combo;
  combo.resize(120, 24);
  combo.setLayoutDirection(Qt::RightToLeft);
  combo.setStyle(style);
  const QImage c = Render(&combo);
  const int B = style->pixelMetric(QStyle::PM_ScrollBarExtent);
  // The probes are mirror images of those for the other direction below: in a width of 120, column
  // 1 corresponds to 118 and column B to 119 - B. Checking both directions on one widget shows
  // that the mirrored image does not replace the normal one.
  EXPECT_EQ(c.pixel(1, 12), qRgb(255, 255, 255));
  EXPECT_EQ(c.pixel(B, 12), FrameColour(1, 70));
  combo.setLayoutDirection(Qt::LeftToRight);
  const QImage l = Render(&combo);
  EXPECT_EQ(l.pixel(120 - B - 1, 12), FrameColour(1, 70));
  EXPECT_EQ(l.pixel(118, 12), qRgb(255, 255, 255));
}

// A skin with the horizontal up-down too (frames base 180, glyphs 190).
ControlSkin WithHorizontalUpDown(bool upDown = true) {
  // With `upDown` false neither the horizontal images nor their section are added, which leaves
  // the arrows to the plain drawing.
  ControlSkin s;
  s.upDown = upDown;
  if (upDown) {
    s.extraIni = "[UpDown.Horz]\nImage=updownh.bmp\nGlyphImage=updownhglyph.bmp\n";
    // Eight frames are two halves of four states each, the same layout for the face and its glyph.
    s.extraImages["updownh.bmp"] = skin_test::FrameStrip(16, 10, 8, 180);
    s.extraImages["updownhglyph.bmp"] = skin_test::FrameStrip(3, 3, 8, 190);
  }
  return s;
}

TEST(SkinStyle, TabScrollArrowsAreTheUpDownHalves) {
  auto skin = MakeControlSkin(WithHorizontalUpDown());
  TSkinStyle* style = TSkinStyle::For(skin.get());
  QTabBar bar;
  // The parent decides the look: a tool button inside a tab bar is taken for one of its scroll
  // arrows.
  QToolButton arrow(&bar);
  using S = QStyle::StateFlag;
  // Frame = state + 4 for the second half (down, right); horizontal arrows
  // from "UpDown.Horz", vertical ones from "UpDown.Vert".
  struct Case {
    // For example, a hovered right arrow is 4 + 4 = 8 and a disabled down arrow 3 + 4 = 7.
    Qt::ArrowType arrow;
    QStyle::State state;
    int frame, base;
  } cases[] = {
      {Qt::LeftArrow, S::State_Enabled, 1, 180},
      {Qt::LeftArrow, S::State_Enabled | S::State_Sunken, 2, 180},
      {Qt::LeftArrow, S::State_None, 3, 180},
      {Qt::LeftArrow, S::State_Enabled | S::State_MouseOver, 4, 180},
      {Qt::RightArrow, S::State_Enabled, 5, 180},
      {Qt::RightArrow, S::State_Enabled | S::State_MouseOver, 8, 180},
      {Qt::UpArrow, S::State_Enabled | S::State_Sunken, 2, 160},
      {Qt::DownArrow, S::State_None, 7, 160},
  };
  for (const Case& c : cases) {
    QStyleOptionToolButton option;
    option.rect = QRect(0, 0, 20, 24);
    option.state = c.state;
    option.arrowType = c.arrow;
    option.features = QStyleOptionToolButton::Arrow;
    option.subControls = QStyle::SC_ToolButton;
    QImage image = Canvas(20, 24);
    {
      QPainter p(&image);
      style->drawComplexControl(QStyle::CC_ToolButton, &option, &p, &arrow);
    }
    // This corner is outside the centred glyph and shows the face; the middle shows the glyph,
    // whose base is 10 higher, 190 for 180 and 170 for 160.
    EXPECT_EQ(image.pixel(2, 2), FrameColour(c.frame, c.base)) << c.arrow << " " << c.frame;
    // The glyph of the same frame at its own size, centred.
    EXPECT_EQ(image.pixel(10, 12), FrameColour(c.frame, c.base + 10)) << c.arrow << " " << c.frame;
  }
  // Without the up-down images: a face or shadow box in the dark shadow.
  auto plain = MakeControlSkin(WithHorizontalUpDown(false));
  QStyleOptionToolButton option;
  option.rect = QRect(0, 0, 20, 24);
  option.state = S::State_Enabled;
  option.arrowType = Qt::RightArrow;
  option.subControls = QStyle::SC_ToolButton;
  QImage image = Canvas(20, 24);
  {
    QPainter p(&image);
    TSkinStyle::For(plain.get())->drawComplexControl(QStyle::CC_ToolButton, &option, &p, &arrow);
  }
  EXPECT_EQ(image.pixel(3, 3), skin_test::kFace);
  // A tool button elsewhere keeps the speed-button face.
  QWidget host;
  QToolButton speed(&host);
  image = Canvas(20, 24);
  {
    QPainter p(&image);
    style->drawComplexControl(QStyle::CC_ToolButton, &option, &p, &speed);
  }
  // The option is the same as before, right arrow included. Only the parent differs, and that
  // alone brings back the button face.
  EXPECT_EQ(image.pixel(10, 12), FrameColour(1));
}

TEST(SkinStyle, EditFrameOnlyWithAFrame) {
  auto skin = MakeControlSkin();
  QLineEdit framed;
  framed.resize(100, 24);
  framed.setStyle(TSkinStyle::For(skin.get()));
  QImage image = Render(&framed);
  // The frame is one pixel thick: grey in row 0, the white field already in row 1.
  EXPECT_EQ(image.pixel(50, 0), qRgb(100, 100, 100));
  EXPECT_EQ(image.pixel(50, 1), qRgb(255, 255, 255));
  QLineEdit bare;
  bare.setFrame(false);
  bare.resize(100, 24);
  QLineEdit plain;
  plain.setFrame(false);
  plain.resize(100, 24);
  bare.setStyle(TSkinStyle::For(skin.get()));
  // Without a frame the style must leave the edit as it would look unstyled, compared pixel by
  // pixel.
  EXPECT_EQ(Render(&bare), Render(&plain));
}

TEST(SkinStyle, EmptyStatusPanelStillGetsItsFrame) {
  auto skin = MakeControlSkin();
  QStatusBar bar;
  // The size grip would otherwise take up room at the right end of the bar.
  bar.setSizeGripEnabled(false);
  // No parent is given here because addWidget makes the label a child of the bar, which then
  // deletes it.
  auto* empty = new QLabel;
  bar.addWidget(empty, 1);
  bar.resize(200, 24);
  bar.setStyle(TSkinStyle::For(skin.get()));
  bar.show();
  // The layout must have placed the label before its geometry is read below; until then its
  // position means nothing.
  QApplication::processEvents();
  const QImage image = Render(&bar);
  // The panel's frame: frame 1 of "StatusBarEdges" around the empty item.
  const QRect item = empty->geometry();
  // The frame is drawn around the item and not in it, so the probe is one pixel to the left of the
  // label.
  EXPECT_EQ(image.pixel(item.left() - 1, item.center().y()), FrameColour(1, 120));
  // The bar itself: the face colour.
  EXPECT_EQ(image.pixel(199, 1), skin_test::kFace);
}

TEST(SkinStyle, TrackBarThumbFromTheSkinOrPlain) {
  for (bool images : {true, false}) {
    ControlSkin s;
    s.trackbar = images;
    auto skin = MakeControlSkin(s);
    TSkinStyle* style = TSkinStyle::For(skin.get());
    QSlider slider(Qt::Horizontal);
    slider.resize(200, 30);
    slider.setStyle(style);
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = Qt::Horizontal;
    // 0 to 99 is the range a new QSlider has, so the handle computed from this option is where the
    // rendered slider draws its own.
    option.maximum = 99;
    option.subControls = QStyle::SC_SliderHandle | QStyle::SC_SliderGroove;
    const QRect handle = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
    const QImage image = Render(&slider);
    const QRgb centre = image.pixel(handle.center());
    if (images) {
      EXPECT_EQ(centre, FrameColour(2, 140));
    } else {
      // Without the images the thumb is a plain box in the face colour, and its grey corner shows
      // that it has an edge.
      EXPECT_EQ(centre, skin_test::kFace);
      EXPECT_EQ(image.pixel(handle.topLeft()), qRgb(100, 100, 100));
    }
  }
}

// ---------------------------------------------------------------------------
// Hostile skins and huge controls: every paint ends, in bounded time.

constexpr qint64 kPaintBoundMs = 20000;

// Renders one control of each kind with sizes, ranges and item counts far beyond normal use. The
// controls are filled before they get the style, and each has its own timer, so only painting
// counts towards the bound and a slow control is reported by its class name.
void PaintAll(TSkinData* skin, QSize barSize = QSize(16, 30000)) {
  TSkinStyle* style = TSkinStyle::For(skin);
  QWidget host;
  QScrollBar bar(Qt::Vertical, &host);
  bar.setRange(0, INT32_MAX - 1);
  // The page makes the total exceed 32 bits: 2147483646 + 7 is more than INT32_MAX, so the thumb
  // size must be worked out in a wider type.
  bar.setPageStep(7);
  bar.setValue(INT32_MAX / 2);
  bar.resize(barSize);
  QPushButton button(QStringLiteral("确认"), &host);
  // Smaller than the borders of an ordinary button face, which leaves no middle to stretch.
  button.resize(3, 2);
  QCheckBox check(QStringLiteral("勾"), &host);
  check.setTristate(true);
  check.setCheckState(Qt::PartiallyChecked);
  QComboBox combo(&host);
  for (int i = 0; i < 100000; ++i) combo.addItem(QString::number(i));
  QTabBar tabs(&host);
  for (int i = 0; i < 500; ++i) tabs.addTab(QString::number(i));
  // A quarter of the width the tabs ask for makes the bar scroll, so its arrows are painted too.
  tabs.resize(tabs.sizeHint().width() / 4, 30);
  QStandardItemModel model(2, 1000);
  QTableView table(&host);
  table.setModel(&model);
  table.resize(800, 200);
  QProgressBar progress(&host);
  // The span is 4294967295, which overflows a signed 32-bit difference; zero lies about half way.
  progress.setRange(INT32_MIN, INT32_MAX);
  progress.setValue(0);
  progress.resize(30000, 20);
  // The table's header and scroll bar are listed by themselves because QWidget::setStyle does not
  // reach child widgets.
  for (QWidget* w : std::initializer_list<QWidget*>{&bar, &button, &check, &combo, &tabs, &table, &progress,
                                                    table.horizontalHeader(), table.verticalScrollBar()}) {
    w->setStyle(style);
    QElapsedTimer timer;
    timer.start();
    Render(w);
    EXPECT_LT(timer.elapsed(), kPaintBoundMs) << w->metaObject()->className();
  }
}

// The temporary skin lives until the end of this full expression, so the pointer stays valid for
// the whole of PaintAll.
TEST(SkinStyleBounds, HugeControlsPaintInBoundedTime) { PaintAll(MakeControlSkin().get()); }

TEST(SkinStyleBounds, HostileSkinsPaintAndNeverLoop) {
  struct Case {
    const char* name;
    ControlSkin skin;
  };
  std::vector<Case> cases;
  {
    ControlSkin s;  // more frames than pixels: zero-width states
    // Dividing the width among the frames gives zero: a strip 2 pixels wide with 4 states has 2 /
    // 4 = 0 pixels for each. Tiling by such a width would never move forward.
    s.replace["scroll.bmp"] = QImage(1, 1, QImage::Format_RGB32);
    s.replace["button.bmp"] = QImage(2, 2, QImage::Format_RGB32);
    s.replace["check.bmp"] = QImage(1, 1, QImage::Format_RGB32);
    cases.push_back({"1x1 strips", s});
  }
  {
    ControlSkin s;
    // Far more frames are claimed than the thumb images hold, so again a frame may have no width.
    s.extraIni = "[HorzScrollThumb]\nFrameCount=1000\n[VertScrollThumb]\nFrameCount=1000\n";
    cases.push_back({"thumbs of 1000 frames", s});
  }
  {
    ControlSkin s;  // margins larger than any control
    // Left and right borders of 5000 each meet a button 3 pixels wide, and a top border of 40000 a
    // bar 9000 high, so the middle part would come out negative unless the borders are limited.
    s.extraIni =
        "[Buttons]\nLeftWidth=5000\nRightWidth=5000\nTopHeight=9000\nBottomHeight=9000\nTile=1\n"
        "[VertScroll]\nLeftWidth=4000\nTopHeight=40000\nTile=1\n";
    cases.push_back({"huge margins", s});
  }
  {
    ControlSkin s;  // 16 M pixels
    QImage track(4096, 4096, QImage::Format_RGB32);
    track.fill(Qt::gray);
    // replaceFiles takes the bytes of a finished file. Run-length coding keeps 16777216 pixels of
    // one colour small in the archive while the decoded image stays huge.
    s.replaceFiles["vscroll.bmp"] = skin_test::RleBmpBytes(track);
    const std::vector<uint8_t>& file = s.replaceFiles["vscroll.bmp"];
    const QImage decoded = DecodeSkinBitmap(file.data(), file.size());
    // If the decoder gave another picture, the case would no longer test a large track, so the
    // test stops here.
    ASSERT_TRUE(decoded == track) << "the run-length coded file holds other pixels";
    cases.push_back({"16 M pixel track", s});
  }
  {
    ControlSkin s;  // a one-pixel tile repeated along a long bar
    // Laid down one at a time, such tiles would take 16 * 9000 = 144000 draws for this bar.
    s.replace["vscroll.bmp"] = skin_test::FrameStrip(1, 1, 4);
    s.extraIni = "[VertScroll]\nTile=1\n";
    cases.push_back({"one-pixel tile", s});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto skin = MakeControlSkin(c.skin);
    // The bar is 9000 high here, not the default 30000, since the painting is repeated for each
    // skin.
    PaintAll(skin.get(), QSize(16, 9000));
  }
}

}  // namespace
