// Edit-button faces, their cache and the button control's pressed half,
// auto-repeat and click suppression.
#include "grid/editors/edit_buttons.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <vector>

namespace {

// The green fill marks pixels that nothing has painted, which lets a test tell "left alone" from
// "painted in the host's colour".
QImage Canvas(int w, int h, QColor fill = Qt::green) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(fill);
  return img;
}

// One differing pixel makes this false, so a false result means "not wholly this colour", not that
// the colour is absent from the row.
bool RowIs(const QImage& img, int y, QColor c) {
  for (int x = 0; x < img.width(); ++x)
    if (img.pixelColor(x, y) != c) return false;
  return true;
}

bool ColumnIs(const QImage& img, int x, QColor c) {
  for (int y = 0; y < img.height(); ++y)
    if (img.pixelColor(x, y) != c) return false;
  return true;
}

// Painting and pressing split the 17 rows differently. Rows 0 to 7 and 9 to 16 are painted as
// halves with row 8 left in the host's colour, but a press on row 8 or row 9 hits neither half;
// the lower one answers from row 10.
TEST(EditButtonFaces, SpinHalvesOfA17PixelButtonLeaveTheMiddleRowToTheHost) {
  QImage img = Canvas(15, 17);
  {
    // The inner block ends the painter before the image's pixels are read.
    QPainter p(&img);
    PaintEditButton(p, QRect(0, 0, 15, 17), clFuchsia, bdsUpDownEh, 0, false, false, true, cbUnchecked);
  }
  QColor host = endo::ColorToQColor(clFuchsia);
  for (int y = 0; y < 17; ++y) EXPECT_EQ(RowIs(img, y, host), y == 8) << "row " << y;
  // No row may stay wholly green: the middle row has to be filled with the host's colour, not
  // skipped.
  for (int y = 0; y < 17; ++y) EXPECT_FALSE(RowIs(img, y, Qt::green)) << "row " << y;

  TEditButtonControlEh b;
  b.SetStyle(ebsUpDownEh);
  b.resize(15, 17);
  struct Case {
    int y, downButton;
  } cases[] = {{0, 1}, {7, 1}, {8, 0}, {9, 0}, {10, 2}, {16, 2}};
  for (const Case& c : cases) {
    b.MouseDown(Qt::LeftButton, 3, c.y);
    EXPECT_EQ(b.DownButton(), c.downButton) << "y " << c.y;
    b.MouseUp(Qt::LeftButton, 3, c.y);
    EXPECT_EQ(b.DownButton(), 0);
  }
}

// The box is as wide as the button is high, and the spare width is halved rounding down. At 21 by
// 14 there are 7 spare columns: 3 on the left, so the box covers columns 3 to 16, and 4 on the
// right.
TEST(EditButtonFaces, CheckBoxIsSquareAndCentredWithTheOddPixelOnTheRight) {
  struct Case {
    int w, h, left, right;  // first and last column of the box
    bool flat;
  } cases[] = {{20, 14, 3, 16, false}, {21, 14, 3, 16, false}, {20, 14, 3, 16, true}, {14, 14, 0, 13, false}};
  for (const Case& c : cases) {
    QImage img = Canvas(c.w, c.h);
    {
      QPainter p(&img);
      PaintEditButton(p, QRect(0, 0, c.w, c.h), clFuchsia, bdsCheckBoxEh, 0, c.flat, false, true, cbChecked);
    }
    // Columns beside the box must still be green, so the check box, unlike the spin button, does
    // not fill the rest of its rectangle with the host's colour.
    for (int x = 0; x < c.w; ++x)
      EXPECT_EQ(ColumnIs(img, x, Qt::green), x < c.left || x > c.right) << c.w << "x" << c.h << " col " << x;
  }
}

// With 11 inner pixels, three dots of 2 and two gaps of 1 take 8; with 12 the gaps grow to 2 and
// the row takes 10; with 7 both dots and gaps are 1 and it takes 5. The canvas is 2 wider than the
// inner width.
TEST(EditButtonFaces, EllipsisDotsShrinkWithTheInnerWidth) {
  struct Case {
    int inner, gap, dot;
  } cases[] = {{11, 1, 2}, {12, 2, 2}, {7, 1, 1}, {20, 2, 2}};
  QColor text = endo::ColorToQColor(clBtnText);
  for (const Case& c : cases) {
    QImage img = Canvas(c.inner + 2, 12, endo::ColorToQColor(clBtnFace));
    {
      QPainter p(&img);
      DrawEllipsisFace(p, QRect(0, 0, c.inner + 2, 12), true, false, true, false);
    }
    std::vector<int> xs;  // left columns of the dots on their first row
    int dots = 0, firstRow = -1;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (img.pixel(x, y) == text.rgb()) {
          ++dots;
          if (firstRow < 0) firstRow = y;
          // A column directly right of the last recorded one belongs to the same dot. This holds
          // for dots up to 2 wide; the third column of a wider dot would be counted as a new dot.
          if (y == firstRow && (xs.empty() || x != xs.back() + 1)) xs.push_back(x);
        }
    EXPECT_EQ(dots, 3 * c.dot * c.dot) << c.inner;
    ASSERT_EQ(xs.size(), 3u) << c.inner;
    EXPECT_EQ(xs[1] - xs[0], c.dot + c.gap) << c.inner;
    EXPECT_EQ(xs[2] - xs[1], c.dot + c.gap) << c.inner;
  }
}

TEST(EditButtonFaces, CacheKeepsOneFacePerKeyAndCheckBoxesIgnoreEnabled) {
  // The cache is global, so faces left by other tests would upset the counts below.
  FlushButtonsBitmapCache();
  QImage img = Canvas(40, 20);
  QPainter p(&img);
  PaintEditButton(p, QRect(0, 0, 16, 18), clWindow, bdsDropDownEh, 0, false, false, true, cbUnchecked);
  // The same face at another position adds no entry, because the position is not part of the key.
  // The disabled drop-down then makes the second entry, and the two check boxes share the third.
  PaintEditButton(p, QRect(20, 0, 16, 18), clWindow, bdsDropDownEh, 0, false, false, true, cbUnchecked);
  EXPECT_EQ(GlobalButtonsBitmapCache().Count(), 1);
  PaintEditButton(p, QRect(0, 0, 16, 18), clWindow, bdsDropDownEh, 0, false, false, false, cbUnchecked);
  EXPECT_EQ(GlobalButtonsBitmapCache().Count(), 2);
  PaintEditButton(p, QRect(0, 0, 13, 13), clWindow, bdsCheckBoxEh, 0, false, false, true, cbChecked);
  PaintEditButton(p, QRect(0, 0, 13, 13), clWindow, bdsCheckBoxEh, 0, false, false, false, cbChecked);
  EXPECT_EQ(GlobalButtonsBitmapCache().Count(), 3);
  // Negative sizes give an empty face and no failure.
  PaintEditButton(p, QRect(0, 0, -5, -3), clWindow, bdsEllipsisEh, 0, false, false, true, cbUnchecked);
  EXPECT_TRUE(GlobalButtonsBitmapCache().GetButtonBitmap({-4, 7, bdsPlusEh}).isNull());
  FlushButtonsBitmapCache();
  EXPECT_EQ(GlobalButtonsBitmapCache().Count(), 0);
}

// A flat button that is not hot keeps the host's colour in its corner and bottom row even while
// pressed; once hot, the corner is highlighted when up and dark when down.
TEST(EditButtonFaces, FlatButtonsShowAHostFrameUntilHot) {
  struct Case {
    bool hot;
    int down;
    TColor corner;
  } cases[] = {{false, 0, clFuchsia}, {false, 1, clFuchsia}, {true, 0, clBtnHighlight}, {true, 1, cl3DDkShadow}};
  for (const Case& c : cases) {
    QImage img = Canvas(16, 18);
    {
      QPainter p(&img);
      PaintEditButton(p, QRect(0, 0, 16, 18), clFuchsia, bdsDropDownEh, c.down, true, c.hot, true, cbUnchecked);
    }
    EXPECT_EQ(img.pixel(0, 0), endo::ColorToQColor(c.corner).rgb()) << c.hot << c.down;
    EXPECT_EQ(RowIs(img, 17, endo::ColorToQColor(clFuchsia)), !c.hot) << c.hot << c.down;
  }
}

TEST(EditButtons, NumGlyphsIsClampedAndChangesReachTheCollection) {
  TEditButtonsEh buttons(nullptr, true);
  int changes = 0;
  buttons.OnChanged = [&](TEditButtonEh*) { ++changes; };
  TEditButtonEh* b = buttons.Add();
  EXPECT_TRUE(b->Visible());
  EXPECT_EQ(b->ShortCut(), 32808);
  // Adding the button may itself have reported changes, so counting starts afresh here.
  changes = 0;
  struct Case {
    int set, read;
  } cases[] = {{0, 1}, {9, 4}, {3, 3}, {-5, 1}, {4, 4}};
  // Values are clamped to 1 to 4 before they are compared with the old one: 9 is read back as 4
  // and -5 as 1. Each case starts from the value the case before it left.
  for (const Case& c : cases) {
    b->SetNumGlyphs(c.set);
    EXPECT_EQ(b->NumGlyphs(), c.read) << c.set;
  }
  EXPECT_EQ(changes, 4);  // 0 -> 1 is no change
  b->SetStyle(ebsUpDownEh);
  b->SetStyle(ebsUpDownEh);
  // Setting the same style twice reports one change, which takes the count from 4 to 5.
  EXPECT_EQ(changes, 5);

  // The cast picks the constructor that takes a widget. A button made this way starts hidden and
  // without a short-cut, whereas one added to the collection is visible and has 32808, which is
  // Alt+Down.
  TEditButtonEh alone(static_cast<QWidget*>(nullptr));
  EXPECT_FALSE(alone.Visible());
  EXPECT_EQ(alone.ShortCut(), 0);
  alone.SetHint("x");
  alone.Assign(*b);
  EXPECT_EQ(alone.Style(), ebsUpDownEh);
  EXPECT_TRUE(alone.Visible());
  // The source's hint was never set, and assigning from it leaves the target's own hint in place
  // while style and visibility are taken over.
  EXPECT_EQ(alone.Hint(), "x");
  EXPECT_THROW(buttons.Item(1), EListError);
}

TEST(EditButtonControl, HeldSpinRepeatsAfter400ThenEvery100AndStopsWhenTheHandlerSaysSo) {
  TEditButtonControlEh b;
  b.SetStyle(ebsUpDownEh);
  b.resize(15, 17);
  int calls = 0;
  bool keepRepeating = true;
  bool lastTop = false;
  // The handler decides through autoRepeat whether the timer runs. It captures keepRepeating by
  // reference, so the second half of the test changes its answer without a new handler.
  b.OnDown = [&](QObject*, bool top, bool& autoRepeat, bool&) {
    ++calls;
    lastTop = top;
    autoRepeat = keepRepeating;
  };
  b.MouseDown(Qt::LeftButton, 3, 14);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(lastTop);
  ASSERT_NE(b.RepeatTimer(), nullptr);
  EXPECT_TRUE(b.RepeatTimer()->isActive());
  EXPECT_EQ(b.RepeatTimer()->interval(), 400);
  // Ticks are called by hand, so the test does not wait for real time. The press and two ticks
  // make the 3 calls, and the first tick shortens the interval from 400 to 100.
  b.RepeatTick();
  EXPECT_EQ(b.RepeatTimer()->interval(), 100);
  b.RepeatTick();
  EXPECT_EQ(calls, 3);
  b.MouseUp(Qt::LeftButton, 3, 14);
  EXPECT_FALSE(b.RepeatTimer()->isActive());

  keepRepeating = false;
  calls = 0;
  // Row 2 lies in the upper half, so the handler is told top is true; its refusal must leave the
  // timer stopped right after the first call.
  b.MouseDown(Qt::LeftButton, 3, 2);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(lastTop);
  EXPECT_FALSE(b.RepeatTimer()->isActive());
  b.MouseUp(Qt::LeftButton, 3, 2);

  // Other styles do not repeat.
  TEditButtonControlEh e;
  e.SetStyle(ebsEllipsisEh);
  e.resize(15, 17);
  e.OnDown = b.OnDown;
  keepRepeating = true;
  bool repeat = false;
  // This handler records the autoRepeat value it is handed and does not change it, so the test
  // sees what the control proposes for a style that is not a spin button.
  e.OnDown = [&](QObject*, bool, bool& autoRepeat, bool&) { repeat = autoRepeat; };
  e.MouseDown(Qt::LeftButton, 3, 3);
  EXPECT_FALSE(repeat);
  EXPECT_EQ(e.RepeatTimer(), nullptr);
}

// A click needs the release in the half that was pressed. In the 17-pixel button rows 2 to 4 are
// in the upper half and row 14 in the lower, so only "stay" counts one.
TEST(EditButtonControl, ReleasingASpinAfterSlidingToTheOtherHalfFiresNoClick) {
  struct Case {
    const char* name;
    int downY, moveY;
    int clicks;
  } cases[] = {{"stay", 3, 4, 1}, {"upper to lower", 3, 14, 0}, {"lower to upper", 14, 2, 0}};
  for (const Case& c : cases) {
    TEditButtonControlEh b;
    b.SetStyle(ebsUpDownEh);
    b.resize(15, 17);
    int clicks = 0;
    b.OnClick = [&](TEditButtonControlEh*) { ++clicks; };
    b.MouseDown(Qt::LeftButton, 3, c.downY);
    b.MouseMove(3, c.moveY);
    b.MouseUp(Qt::LeftButton, 3, c.moveY);
    EXPECT_EQ(clicks, c.clicks) << c.name;
  }
}

TEST(EditButtonControl, StayDownKeepsTheButtonPressed) {
  TEditButtonControlEh b;
  b.resize(15, 17);
  b.SetStayDown(true);
  EXPECT_TRUE(b.Down());
  EXPECT_EQ(b.DownButton(), 1);
  EXPECT_EQ(b.State(), bsExclusive);
  b.SetStayDown(false);
  EXPECT_FALSE(b.Down());
  EXPECT_EQ(b.DownButton(), 0);
  EXPECT_EQ(b.State(), bsUp);
}

// Writes every face in every state, raised and flat, to look at.
TEST(EditButtonFaces, SheetOfEveryFace) {
  const TButtonDrawStyleEh styles[] = {bdsDropDownEh, bdsEllipsisEh, bdsUpDownEh, bdsPlusEh, bdsMinusEh, bdsCheckBoxEh};
  const int cellW = 24, cellH = 24;
  QImage sheet(8 * cellW, 6 * cellH * 2, QImage::Format_RGB32);
  sheet.fill(Qt::white);
  {
    QPainter p(&sheet);
    for (int flat = 0; flat < 2; ++flat)
      for (int s = 0; s < 6; ++s)
        for (int st = 0; st < 8; ++st) {
          // Columns are states and rows are styles, with the six flat rows below the six raised
          // ones. For buttons other than the check box, bit 0 of st is pressed, bit 1 hot and bit
          // 2 disabled, and both low bits together press half 2: st 7 is hot, disabled and down 2.
          // Check boxes cycle through their three states instead.
          QRect r(st * cellW + 3, (flat * 6 + s) * cellH + 3, 17, 18);
          if (styles[s] == bdsCheckBoxEh)
            PaintEditButton(p, r, clWindow, styles[s], 0, flat, false, true, TCheckBoxState(st % 3));
          else
            PaintEditButton(p, r, clWindow, styles[s], (st & 3) == 3 ? 2 : st & 1, flat, st & 2, !(st & 4),
                            cbUnchecked);
        }
  }
  // Beside the test program, in the build folder.
  EXPECT_TRUE(sheet.save(QCoreApplication::applicationDirPath() + "/edit_button_faces.png"));
}

}  // namespace

// The cache finds a face by its whole key: keys that differ in one field
// each get their own face, drawn as that key says, and the face of a key
// asked for again after others is the one made for it first.
TEST(ButtonsBitmapCache, EachFieldOfTheKeyNamesItsOwnFace) {
  TButtonsBitmapCache cache;
  const TButtonBitmapKeyEh base{16, 18, bdsDropDownEh, false, 0, false, true, false};
  std::vector<TButtonBitmapKeyEh> keys{base};
  // Each variation starts from a fresh copy of the base key, so changes do not add up from one key
  // to the next.
  auto vary = [&](auto change) {
    TButtonBitmapKeyEh k = base;
    change(k);
    keys.push_back(k);
  };
  vary([](TButtonBitmapKeyEh& k) { k.Width = 17; });
  vary([](TButtonBitmapKeyEh& k) { k.Height = 19; });
  vary([](TButtonBitmapKeyEh& k) { k.Style = bdsEllipsisEh; });
  vary([](TButtonBitmapKeyEh& k) { k.Flat = true; });
  vary([](TButtonBitmapKeyEh& k) { k.Down = 1; });
  vary([](TButtonBitmapKeyEh& k) { k.Hot = true; });
  vary([](TButtonBitmapKeyEh& k) { k.Enabled = false; });
  vary([](TButtonBitmapKeyEh& k) { k.Style = bdsUpDownEh; });
  // This key differs from the one before it only in BottomHalf, so the two halves of a spin button
  // must not share a face.
  vary([](TButtonBitmapKeyEh& k) {
    k.Style = bdsUpDownEh;
    k.BottomHalf = true;
  });
  // Two very large widths one apart must still count as two keys; a lookup that shortened the
  // width could confuse them with others.
  vary([](TButtonBitmapKeyEh& k) {
    k.Width = 1 << 20;
    k.Height = 1;
  });
  vary([](TButtonBitmapKeyEh& k) {
    k.Width = (1 << 20) + 1;
    k.Height = 1;
  });
  std::vector<qint64> faces;
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(i);
    const TButtonBitmapKeyEh& k = keys[i];
    cache.GetButtonBitmap(base);  // asked for just before: a key that differs in one field
    const QPixmap& face = cache.GetButtonBitmap(k);
    EXPECT_EQ(cache.Count(), int(i) + 1) << "a key of its own";
    // cacheKey() identifies the pixmap itself, so the later comparison shows that the same face
    // came back and not just an equal drawing.
    faces.push_back(face.cacheKey());
    // The two very wide keys are checked for identity only; their pixels are not drawn again.
    if (k.Width > 100) continue;
    QImage drawn(k.Width, k.Height, QImage::Format_RGB32);
    drawn.fill(QColor(0, 0, 0));
    QPainter p(&drawn);
    p.fillRect(drawn.rect(), endo::ColorToQColor(clBtnFace));
    DrawEditButtonFace(p, k.Style, drawn.rect(), k.Enabled, k.Flat, k.Hot, k.Down != 0, k.BottomHalf);
    p.end();
    EXPECT_EQ(face.toImage().convertToFormat(QImage::Format_RGB32), drawn);
  }
  // The test in the condition comes before the decrement, so the unsigned index runs from the last
  // key down to 0 without wrapping. Going backwards asks for the faces in another order than they
  // were made.
  for (size_t i = keys.size(); i-- > 0;) EXPECT_EQ(cache.GetButtonBitmap(keys[i]).cacheKey(), faces[i]) << i;
  EXPECT_EQ(cache.Count(), int(keys.size()));
  cache.Clear();
  EXPECT_EQ(cache.Count(), 0);
  EXPECT_FALSE(cache.GetButtonBitmap(base).isNull());
  EXPECT_EQ(cache.Count(), 1);
}
