// The designer's keys, the formatting toolbars and the line-style panel.
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <functional>

#include "designer_fixture.h"
#include "platform/base/scoped_value.h"
#include "report/designer/rm_find_replace_form.h"
#include "report/model/rm_controls.h"

namespace {

// Base of the tests below: it selects objects and sends keys without a real mouse or an active
// window, so a result can be checked on the line after the call.
class KeysTest : public DesignerTest {
 public:
  // Sets the Selected flags directly, so SelectionCount, which is kept apart from them, has to be
  // set to match. An empty list leaves nothing selected and a count of zero; a view listed twice
  // would be counted twice.
  void Select(TRMPage* page, std::initializer_list<TRMView*> views) {
    Surface()->UnselectAll();
    for (TRMView* v : views) v->Selected = true;
    SelectionCount = int(views.size());
    (void)page;
    // Comes last, since the toolbars have to be loaded from the new flags and count, not from the
    // selection before.
    form->LoadToolbarsFromSelection();
  }
  // A key as it reaches the window through the scroll box.
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // sendEvent delivers at once to the scroll box and does not pass through Qt's shortcut
    // handling, so this tests key handlers, not menu shortcuts. A key the box ignores goes on to
    // its parent widgets.
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(form->ScrollBox1, &e);
  }
  // Drags a toolbar by its handle off the window, as the user makes it
  // float, to the screen point To.
  static void FloatToolbar(QToolBar* Bar, QPoint To) {
    // The grip is taken 8 pixels in from the left edge, halfway down the bar.
    const QPoint handle(8, Bar->height() / 2);
    QTest::mousePress(Bar, Qt::LeftButton, Qt::NoModifier, handle);
    const QPoint start = Bar->mapToGlobal(handle);
    // The way is cut into ten moves, the last of which lands exactly on To. The points are
    // computed on the screen and mapped back for each move, because the bar itself may shift under
    // the mouse during the drag.
    for (int i = 1; i <= 10; ++i) {
      const QPoint at = start + (To - start) * i / 10;
      QTest::mouseMove(Bar, Bar->mapFromGlobal(at));
    }
    QTest::mouseRelease(Bar, Qt::LeftButton, Qt::NoModifier, Bar->mapFromGlobal(To));
    (void)QTest::qWaitFor([Bar] { return Bar->isFloating() && Bar->isVisible(); }, 10000);
  }
  // The order is left, top, right, bottom; the expected arrays below rely on it.
  static std::array<float, 4> Widths(TRMView* v) {
    return {v->LeftLine.Width, v->TopLine.Width, v->RightLine.Width, v->BottomLine.Width};
  }
};

TEST_F(KeysTest, CtrlMovesShiftResizesAndAnObjectThatMayNotBeSizedMovesInstead) {
  TRMPage* page = AddPage();
  TRMMemoView* a = Add(page, 100, 100, 40, 20);
  TRMMemoView* fixed = Add(page, 300, 100, 40, 20);
  fixed->Restrictions = rmrDontSize;
  Open();
  Select(page, {a, fixed});
  // Ctrl moves the whole selection by one pixel: a goes from 100 to 101 and fixed from 300 to 301,
  // as the size restriction does not stop a move.
  Key(Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(Bounds(a), QRect(101, 100, 40, 20));
  Key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(Bounds(a), QRect(101, 100, 40, 21));
  EXPECT_EQ(Bounds(fixed), QRect(301, 101, 40, 20));  // moved, not sized
  // One undo takes back just the Shift step: the height returns from 21 to 20, while the left edge
  // keeps the 101 of the Ctrl step. The object is then fetched from the page again, so the check
  // does not depend on the old pointer surviving the undo.
  form->btnUndoClick();
  EXPECT_EQ(Bounds(page->Object(0)), QRect(101, 100, 40, 20));
}

TEST_F(KeysTest, ArrowsWalkToTheNearestObjectInTheirDirection) {
  TRMPage* page = AddPage();
  TRMMemoView* s = Add(page, 100, 100, 40, 20, "S");
  TRMMemoView* nearRight = Add(page, 160, 100, 40, 20, "NearRight");
  // Lies in the same row as NearRight but farther away, so a walk that took just any object to the
  // right would be caught.
  Add(page, 400, 100, 40, 20, "FarRight");
  TRMMemoView* below = Add(page, 100, 200, 40, 20, "Below");
  AddBand(page, 5, 150, 30, "Band");  // bands are never reached
  Open();
  // Where nothing lies in the direction of the key, from and to are the same: Left and Up from S
  // keep S selected.
  struct Case {
    int key;
    const char* from;
    const char* to;
  } cases[] = {
      {Qt::Key_Right, "S", "NearRight"}, {Qt::Key_Left, "NearRight", "S"}, {Qt::Key_Down, "S", "Below"},
      {Qt::Key_Up, "Below", "S"},        {Qt::Key_Left, "S", "S"},         {Qt::Key_Up, "S", "S"},
  };
  // The start object is selected anew for each case, so no case depends on where the one before
  // ended.
  for (const Case& c : cases) {
    Select(page, {page->FindObject(c.from)});
    Key(c.key);
    ASSERT_EQ(SelectionCount, 1) << c.from;
    EXPECT_EQ(page->Object(Surface()->IndexOfLastSelected())->Name, c.to) << c.from << " " << c.key;
  }
  (void)s;
  (void)nearRight;
  (void)below;
}

TEST_F(KeysTest, AltArrowMovesTheObjectToTouchItsNeighbour) {
  TRMPage* page = AddPage();
  TRMMemoView* s = Add(page, 100, 100, 40, 20);
  TRMMemoView* right = Add(page, 200, 110, 40, 20);
  TRMMemoView* below = Add(page, 100, 300, 40, 20);
  Open();
  Select(page, {s});
  Key(Qt::Key_Right, Qt::AltModifier);
  // The neighbour's left edge at 200 less the object's own width of 40 gives 160; the top stays at
  // 100, although the neighbour's is 110.
  EXPECT_EQ(Bounds(s), QRect(160, 100, 40, 20));
  EXPECT_TRUE(s->Selected);
  // Puts below into the column s now stands in, and the next line takes the other object far down,
  // so that below is the nearest one underneath. Its top of 300 less the height of 20 gives the
  // expected 280.
  below->Left = 160;
  right->Top = 1000;
  Key(Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(Bounds(s), QRect(160, 280, 40, 20));
}

TEST_F(KeysTest, CtrlDigitSetsTheFrameWidthOfTheSelectionAndOfTheNextObject) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 100, 100, 40, 20);
  TRMBandView* band = AddBand(page, 5, 300, 40);
  Open();
  Select(page, {m, band});
  Key(Qt::Key_3, Qt::ControlModifier);
  EXPECT_EQ(Widths(m), (std::array<float, 4>{3, 3, 3, 3}));
  EXPECT_EQ(Widths(band), (std::array<float, 4>{1, 1, 1, 1}));  // bands are never formatted
  EXPECT_EQ(NewObjectFrameWidth, 3.0);
  // A line object has its own remembered width: Ctrl+5 on it sets NewLineWidth to 5 and leaves the
  // 3 that the memo's key stored for frames.
  auto* line = Add<TRMLineView>(page, 0, 0, 100, 0);
  Select(page, {line});
  Key(Qt::Key_5, Qt::ControlModifier);
  EXPECT_EQ(NewLineWidth, 5.0);
  EXPECT_EQ(NewObjectFrameWidth, 3.0);
}

TEST_F(KeysTest, AFrameWidthThatIsNoNumberChangesNothing) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 100, 100, 40, 20);
  Open();
  Select(page, {m});
  form->LoadToolbarsFromSelection();
  // Counted before the bad texts are applied, since a refused width must not leave an undo entry
  // either.
  const size_t entries = form->UndoList.size();
  // The accepted form is narrower than what a general number parser takes: a sign, an exponent, a
  // trailing point and an oversized value are refused along with letters and empty text.
  for (const char* text : {"abc", "-1", "2.", "", "1e3", "99999999"}) {
    form->edtFrameWidth->setText(QString::fromLatin1(text));
    form->ApplyFormatting(6);
    EXPECT_EQ(Widths(m), (std::array<float, 4>{1, 1, 1, 1})) << text;
  }
  EXPECT_EQ(form->UndoList.size(), entries);
  // Comma and point both serve as the decimal sign. 2.5 and 0.5 are exact in binary, so comparing
  // floats for equality holds here.
  for (const auto& [text, width] : {std::pair{"2,5", 2.5f}, std::pair{"0.5", 0.5f}}) {
    form->edtFrameWidth->setText(QString::fromLatin1(text));
    form->ApplyFormatting(6);
    EXPECT_EQ(m->TopLine.Width, width) << text;
  }
}

TEST_F(KeysTest, TheNoFrameButtonAlsoMakesTheNextMemoFrameless) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 100, 100, 40, 20);
  Open();
  Select(page, {m});
  form->btnNoFrame->click();
  EXPECT_FALSE(m->TopLine.Visible || m->LeftLine.Visible || m->BottomLine.Visible || m->RightLine.Visible);
  EXPECT_EQ(NewObjectFrameSides, 0);
  // Picks the memo tool; the hover and click that follow place a second memo, which must take the
  // frameless setting just stored.
  form->OB2->click();
  Hover(QPoint(301, 303));
  Click(QPoint(301, 303));
  ASSERT_EQ(page->ObjectCount(), 2);
  TRMView* next = page->Object(1);
  EXPECT_FALSE(next->TopLine.Visible || next->LeftLine.Visible || next->BottomLine.Visible || next->RightLine.Visible);
  Select(page, {next});
  form->btnAllFrame->click();
  EXPECT_TRUE(next->TopLine.Visible && next->LeftLine.Visible && next->BottomLine.Visible && next->RightLine.Visible);
  // The sides are kept as bits, one for each of the four, so all of them together make 15 and none
  // makes 0.
  EXPECT_EQ(NewObjectFrameSides, 15);
}

TEST_F(KeysTest, LineStylesSetEveryLineAndTheDoubleButtonTogglesOnlyTheDoubleBit) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 100, 100, 40, 20);
  m->TopLine.Style = 2;
  m->LeftLine.Style = 0x10 | 1;
  Open();
  Select(page, {m});
  // The double bit is 0x10 and is flipped line by line, not set alike on all: 2 becomes 0x12, 0x11
  // becomes 1, and the untouched right line goes from 0 to 0x10.
  form->LineStyleButtons[5]->click();
  EXPECT_EQ(m->TopLine.Style, 0x12);
  EXPECT_EQ(m->LeftLine.Style, 1);
  EXPECT_EQ(m->RightLine.Style, 0x10);
  // An ordinary style replaces the whole value, so the double bit that the top and right lines
  // just gained is gone as well.
  form->LineStyleButtons[3]->click();
  for (TRMFrameLine* l : {&m->LeftLine, &m->TopLine, &m->RightLine, &m->BottomLine}) EXPECT_EQ(l->Style, 3);
  EXPECT_FALSE(form->LinePanel->isVisible());
}

// The panel's buttons are pictures of their lines, without text: each
// picture differs from the others, the solid line runs unbroken across its
// middle and the double line shows two lines one above the other.
TEST_F(KeysTest, TheLinePanelsButtonsArePicturesOfTheirLines) {
  AddPage();
  Open();
  form->ToggleLinePanel();
  ASSERT_TRUE(QTest::qWaitFor([this] { return form->LinePanel->isVisible(); }, 10000));
  // A pixel counts as dark below a grey value of 96, which lets softened edges pass as light.
  const auto dark = [](const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 96; };
  std::vector<QImage> pictures;
  for (size_t i = 0; i < form->LineStyleButtons.size(); ++i) {
    QToolButton* button = form->LineStyleButtons[i];
    EXPECT_TRUE(button->text().isEmpty()) << i << " " << button->text().toStdString();
    // The grab shows what the button really paints, while the icon's pixmap gives the bare
    // picture. Both are needed: a good icon the button fails to draw would show up in the grab
    // alone.
    const QImage shot = button->grab().toImage();
    const QImage picture = button->icon().pixmap(button->iconSize()).toImage();
    ASSERT_FALSE(picture.isNull()) << i;
    int darkInShot = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) darkInShot += dark(shot, x, y);
    EXPECT_GT(darkInShot, 20) << "button " << i << " shows no line";
    // Comparing with the pictures gathered so far covers each pair once.
    for (const QImage& other : pictures) EXPECT_NE(picture, other) << i;
    pictures.push_back(picture);
  }
  // The solid line: a dark row from 4 pixels in to 4 pixels from the end.
  const QImage solid = pictures[0];
  bool unbroken = false;
  for (int y = 0; y < solid.height() && !unbroken; ++y) {
    // Assumed true for each new row until a light pixel disproves it; the outer loop stops at the
    // first row that holds.
    unbroken = true;
    for (int x = 4; x < solid.width() - 4; ++x) unbroken = unbroken && dark(solid, x, y);
  }
  EXPECT_TRUE(unbroken);
  // The double line: down the middle, dark, light, then dark again.
  const QImage twin = pictures[5];
  QString runs;
  for (int y = 0; y < twin.height(); ++y) {
    const QChar c = dark(twin, twin.width() / 2, y) ? u'#' : u'.';
    // A character is added just where the shade changes, so the thickness of the lines does not
    // matter: light, dark, light, dark, light gives ".#.#.".
    if (runs.isEmpty() || runs.back() != c) runs += c;
  }
  EXPECT_EQ(runs, QStringLiteral(".#.#."));
  form->ToggleLinePanel();
}

// The toolbar's own frame-style button, clicked with the mouse where the
// user has it: the toolbar docked at the top and floating beside the window.
TEST_F(KeysTest, TheFrameStyleButtonOpensTheLinePanelBelowItWhereverItsToolbarIs) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 100, 100, 40, 20);
  Open();
  Select(page, {m});
  auto* button = qobject_cast<QToolButton*>(form->ToolbarBorder->widgetForAction(form->btnSetFrameStyle));
  ASSERT_TRUE(button);
  // The order counts: the docked case relies on the toolbar's initial place, and nothing docks it
  // again after the floating case.
  struct Case {
    const char* place;
    std::function<void()> put;
    // Serves as button index and as expected Style. The two cases use different values, so the
    // second cannot pass on what the first left in the memo.
    int style;
  } cases[] = {
      {"docked at the top", [] {}, 2},
      {"floating",
       [this] { FloatToolbar(form->ToolbarBorder, form->screen()->availableGeometry().topLeft() + QPoint(40, 250)); },
       4},
  };
  for (const Case& c : cases) {
    c.put();
    ASSERT_EQ(form->ToolbarBorder->isFloating(), std::string(c.place) == "floating") << c.place;
    ASSERT_TRUE(button->isVisible()) << c.place;
    SystemClick(button);
    ASSERT_TRUE(QTest::qWaitFor([this] { return form->LinePanel->isVisible(); }, 10000)) << c.place;
    EXPECT_TRUE(form->LinePanel->isWindow()) << c.place;
    // The panel's corner belongs 26 pixels below the button's top left corner, in screen
    // coordinates, as the panel is a window of its own.
    EXPECT_EQ(form->LinePanel->geometry().topLeft(), button->mapToGlobal(QPoint(0, 26))) << c.place;
    // A second click closes it; a third opens it again, and a line style
    // clicked in it closes it and goes to the memo.
    SystemClick(button);
    EXPECT_FALSE(form->LinePanel->isVisible()) << c.place;
    SystemClick(button);
    ASSERT_TRUE(QTest::qWaitFor([this] { return form->LinePanel->isVisible(); }, 10000)) << c.place;
    QToolButton* style = form->LineStyleButtons[size_t(c.style)];
    SystemClick(style);
    EXPECT_FALSE(form->LinePanel->isVisible()) << c.place;
    for (TRMFrameLine* l : {&m->LeftLine, &m->TopLine, &m->RightLine, &m->BottomLine})
      EXPECT_EQ(l->Style, c.style) << c.place;
  }
}

TEST_F(KeysTest, BoldItalicAndUnderlineKeysSetTheStyleOfOneMemoAndOfTheNextMemo) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 100, 100, 40, 20);
  Open();
  Select(page, {m});
  form->LoadToolbarsFromSelection();
  Key(Qt::Key_B, Qt::ControlModifier);
  EXPECT_TRUE(m->Font.bold());
  // The style is a sum of bits: bold gives 2, and underline adds 4 to make the 6 checked below.
  EXPECT_EQ(NewMemoFontStyle, 2);
  Key(Qt::Key_U, Qt::ControlModifier);
  EXPECT_TRUE(m->Font.underline());
  EXPECT_EQ(NewMemoFontStyle, 6);
  Key(Qt::Key_B, Qt::ControlModifier);
  EXPECT_FALSE(m->Font.bold());
  EXPECT_TRUE(m->Font.underline());
  form->btnTextAlignCenter->trigger();
  EXPECT_EQ(m->GetAlignment(), 2);
  form->btnTextAlignBottom->trigger();
  EXPECT_EQ(m->GetLayout(), 2);
  // Adjust packs the horizontal alignment and the vertical layout into one value, so remembering
  // it carries both to the next memo.
  EXPECT_EQ(NewMemoAlignment, m->Adjust);
  // The next memo takes the whole alignment byte and the style.
  form->OB2->click();
  Hover(QPoint(301, 303));
  Click(QPoint(301, 303));
  ASSERT_EQ(page->ObjectCount(), 2);
  auto* next = static_cast<TRMMemoView*>(page->Object(1));
  EXPECT_EQ(next->GetAlignment(), 2);
  EXPECT_EQ(next->GetLayout(), 2);
  EXPECT_TRUE(next->Font.underline());
}

TEST_F(KeysTest, EscUnselectsDeleteDeletesAndPageDownScrollsByTwoHundred) {
  TRMPage* page = AddPage();
  TRMMemoView* a = Add(page, 100, 100, 40, 20);
  Add(page, 100, 200, 40, 20);
  Open();
  // Gives the page a scroll range beyond 200, and the page is set again to take it up. The last
  // check confirms this; with a shorter range the bar would stop at its maximum and the step of
  // 200 would go untested.
  form->UnlimitedHeight = true;
  form->SetCurrentPage(0);
  Select(page, {a});
  Key(Qt::Key_Escape);
  EXPECT_EQ(SelectionCount, 0);
  EXPECT_FALSE(a->Selected);
  EXPECT_TRUE(form->isVisible());  // Esc does not close the window
  Select(page, {a});
  Key(Qt::Key_Delete);
  EXPECT_EQ(page->ObjectCount(), 1);
  QScrollBar* bar = form->ScrollBox1->verticalScrollBar();
  bar->setValue(0);
  Key(Qt::Key_PageDown);
  EXPECT_EQ(bar->value(), std::min(200, bar->maximum()));
  EXPECT_GT(bar->maximum(), 200);
}

// The main menu's keys: each belongs to its command's menu item, in the menu
// bar (so that it acts while the window is active), and to no other item.
TEST_F(KeysTest, EveryMenuKeyBelongsToItsCommandAlone) {
  AddPage();
  Open();
  struct Case {
    QKeySequence key;
    QAction* TRMDesignerForm::*item;
    QMenu* TRMDesignerForm::*menu;
  };
  // Plain Delete is the exception to the menu bar: its item sits in the context menu, while
  // Ctrl+Delete has the one in the Edit menu.
  const Case cases[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_N), &TRMDesignerForm::padFileNew, &TRMDesignerForm::barFile},
      {QKeySequence(Qt::CTRL | Qt::Key_O), &TRMDesignerForm::padFileOpen, &TRMDesignerForm::barFile},
      {QKeySequence(Qt::CTRL | Qt::Key_S), &TRMDesignerForm::padFileSave, &TRMDesignerForm::barFile},
      {QKeySequence(Qt::CTRL | Qt::Key_P), &TRMDesignerForm::padPreview, &TRMDesignerForm::barFile},
      {QKeySequence(Qt::CTRL | Qt::Key_Z), &TRMDesignerForm::padUndo, &TRMDesignerForm::barEdit},
      {QKeySequence(Qt::CTRL | Qt::Key_Y), &TRMDesignerForm::padRedo, &TRMDesignerForm::barEdit},
      {QKeySequence(Qt::CTRL | Qt::Key_X), &TRMDesignerForm::padCut, &TRMDesignerForm::barEdit},
      {QKeySequence(Qt::CTRL | Qt::Key_C), &TRMDesignerForm::padCopy, &TRMDesignerForm::barEdit},
      {QKeySequence(Qt::CTRL | Qt::Key_V), &TRMDesignerForm::padPaste, &TRMDesignerForm::barEdit},
      {QKeySequence(Qt::CTRL | Qt::Key_Delete), &TRMDesignerForm::padDelete, &TRMDesignerForm::barEdit},
      {QKeySequence(Qt::CTRL | Qt::Key_A), &TRMDesignerForm::padSelectAll, &TRMDesignerForm::barEdit},
      {QKeySequence(Qt::CTRL | Qt::Key_F), &TRMDesignerForm::padEditReplace, &TRMDesignerForm::barEdit},
      {QKeySequence(Qt::Key_Delete), &TRMDesignerForm::padpopDelete, &TRMDesignerForm::Popup1},
  };
  const QList<QAction*> all = form->findChildren<QAction*>();
  for (const Case& c : cases) {
    QAction* item = form.get()->*c.item;
    SCOPED_TRACE(c.key.toString().toStdString());
    EXPECT_EQ(item->shortcut(), c.key);
    EXPECT_TRUE((form.get()->*c.menu)->actions().contains(item));
    // Qt treats a shortcut shared by two enabled actions as ambiguous and triggers neither, so a
    // duplicate anywhere under the form could silence the key.
    for (QAction* other : all) {
      if (other != item) {
        EXPECT_NE(other->shortcut(), c.key) << other->objectName().toStdString();
      }
    }
  }
}

// Pressed in the active window, Ctrl+P previews and Ctrl+F opens find and
// replace; neither touches the selected memo's frame.
TEST_F(KeysTest, CtrlPPreviewsAndCtrlFFindsWithAMemoSelected) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 100, 100, 40, 20);
  // With all sides hidden at the start, a key wrongly taken as a frame command would show up as a
  // visible line.
  for (TRMFrameLine* l : {&m->LeftLine, &m->TopLine, &m->RightLine, &m->BottomLine}) l->Visible = false;
  Open();
  Select(page, {m});
  // These keys are menu shortcuts, which act just while their window is active; QTest::keyClick,
  // unlike Key, does go through Qt's shortcut handling.
  auto activate = [this] {
    form->activateWindow();
    return QTest::qWaitForWindowActive(form.get(), 30000);
  };
  ASSERT_TRUE(activate());
  QTest::keyClick(form->ScrollBox1, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(form->FindReplaceForm);
  EXPECT_TRUE(form->FindReplaceForm->isVisible());
  EXPECT_FALSE(m->TopLine.Visible || m->LeftLine.Visible || m->BottomLine.Visible || m->RightLine.Visible);
  int previews = 0;
  // Puts the former hook back when the test ends; the one set next refers to the local counter and
  // must not outlive it.
  const endo::ScopedValue hook(TRMReport::ShowPreviewHook);
  TRMReport::ShowPreviewHook = [&](TRMReport*, const QString&) { ++previews; };
  // The find window may have taken the activation, so the designer has to be made active again
  // before Ctrl+P.
  ASSERT_TRUE(activate());
  QTest::keyClick(form->ScrollBox1, Qt::Key_P, Qt::ControlModifier);
  EXPECT_EQ(previews, 1);
}

}  // namespace
