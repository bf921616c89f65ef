// The shared report controls: font box filters, up-down button, colour
// picker and its drop-down, and the display-format dialog's format word.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QWheelEvent>
#include <functional>

#include "report/model/rm_controls.h"

namespace {

// The word holds one value per byte, from the top: category, type, digits, separator. Category 2,
// type 7, digits "0" and "," give 02, 07, 00 and 2C, so 0x0207002C. Each byte must stay within its
// own eight bits, or a bad entry in one edit would change the type or the category.
TEST(FormatWord, PacksCategoryTypeDigitsAndSeparator) {
  struct Case {
    const char* name;
    int category, type;
    QString digits, separator;
    quint32 expected;
  };
  // The low byte is the separator's character code, 2E for a point and 2C for the comma used when
  // none can be stored. Digits arrive as typed text: "300" is held at FF and does not carry into
  // the type byte, while "x" and "-4" become 00.
  const Case cases[] = {
      {"number type 0, two digits, point", 1, 0, "2", ".", 0x0100022E},
      {"number type 3, two digits, point", 1, 3, "2", ".", 0x0100022E + 3 * 0x10000},
      {"empty separator stores a comma", 1, 0, "2", "", 0x0100022C},
      {"digits that are no number give 0", 1, 0, "x", ".", 0x0100002E},
      {"digits above 255 stay in their byte", 1, 0, "300", ".", 0x0100FF2E},
      {"negative digits give 0", 1, 0, "-4", ".", 0x0100002E},
      {"a double-byte separator is a comma", 1, 0, "1", QStringLiteral("点"), 0x0100012C},
      {"date type 7", 2, 7, "0", ",", 0x0207002C},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RMMakeFormatWord(c.category, c.type, c.digits, c.separator), c.expected) << c.name;
}

TEST(FormatDialog, ShowsTheWordAndReadsItBackOnOk) {
  TRMFmtForm form;
  // Byte by byte this is 01, 02, 03 and 2E, which the checks after FormShow find again as category
  // row 1, type row 2, the text "3" and the text ".".
  form.Format = 0x0102032E;  // number, type 2, 3 digits, "."
  form.FormatStr = "0.00";
  form.FormShow();
  EXPECT_EQ(form.lstCat->currentRow(), 1);
  EXPECT_EQ(form.lstType->count(), 5);
  EXPECT_EQ(form.lstType->currentRow(), 2);
  EXPECT_EQ(form.edtDec->text(), "3");
  EXPECT_EQ(form.edtSpl->text(), ".");
  EXPECT_FALSE(form.edtForamt->isEnabled());

  // Row 4 is the last of the five types and the one whose format string is typed by hand, so the
  // edit opens up and takes over FormatStr as it stood before the dialog.
  form.lstType->setCurrentRow(4);  // "自定义"
  EXPECT_TRUE(form.edtForamt->isEnabled());
  EXPECT_EQ(form.edtForamt->text(), "0.00");
  form.edtForamt->setText("#,##0");
  // An empty separator edit is stored as a comma, so the word read back ends in 2C although it
  // began with 2E. The digits were not touched and keep their 03.
  form.edtSpl->clear();
  form.accept();
  EXPECT_EQ(form.Format, 0x0104032Cu);
  EXPECT_EQ(form.FormatStr, "#,##0");

  // Another category lists its own types, empties the number edits and keeps
  // the format string when the format edit is disabled.
  form.lstCat->setCurrentRow(0);
  EXPECT_EQ(form.lstType->count(), 1);
  EXPECT_FALSE(form.edtDec->isEnabled());
  EXPECT_TRUE(form.edtDec->text().isEmpty());
  form.accept();
  // Category 0 and its single type give two zero bytes, the emptied digits edit gives a third, and
  // the emptied separator falls back to the comma 2C.
  EXPECT_EQ(form.Format, 0x0000002Cu);
  EXPECT_EQ(form.FormatStr, "#,##0");
}

TEST(FontComboBox, ListsFamiliesThroughTheFilterOnce) {
  // The source is static and shared by all font boxes, so it is put back at the end. The checks in
  // between are EXPECTs, which do not leave the test early, so that last line is reached even when
  // one fails.
  const auto saved = TRMFontComboBox::FamilySource;
  // "Outline" comes twice to show that a repeated family is listed once, and the names come
  // unsorted to show that the box sorts them. The flags differ so that each filter has something
  // to drop: "Bitmap" is no outline font, "Mono" alone has a fixed pitch, and "Symbols" is a
  // symbol font without Latin text.
  TRMFontComboBox::FamilySource = [] {
    return std::vector<TRMFontFamily>{{"Outline", true, false, false, true},
                                      {"Bitmap", false, false, false, true},
                                      {"Outline", true, false, false, true},
                                      {"Mono", true, true, false, true},
                                      {"Symbols", true, false, true, false}};
  };
  struct Case {
    const char* name;
    TFontListOptions options;
    QStringList expected;
  };
  const Case cases[] = {
      {"all, each once, sorted", 0, {"Bitmap", "Mono", "Outline", "Symbols"}},
      {"outline fonts only", rmfoTrueTypeOnly, {"Mono", "Outline", "Symbols"}},
      {"fixed pitch only", rmfoFixedPitchOnly, {"Mono"}},
      {"no symbol fonts", rmfoNoSymbolFonts, {"Bitmap", "Mono", "Outline"}},
      {"Latin only", rmfoAnsiOnly, {"Bitmap", "Mono", "Outline"}},
      {"OEM fonts only", rmfoOEMFontsOnly, {}},
  };
  for (const Case& c : cases) {
    TRMFontComboBox box;
    // The options are set after the box is made, so this also shows that a change of options lists
    // the families anew.
    box.SetOptions(c.options);
    QStringList listed;
    for (int i = 0; i < box.count(); ++i) listed << box.itemText(i);
    EXPECT_EQ(listed, c.expected) << c.name;
  }
  TRMFontComboBox box;
  int changes = 0;
  box.OnFontChange = [&](QObject*) { ++changes; };
  // The name is looked up without regard to case: "outline" selects the entry "Outline", and the
  // handler is told once.
  box.SetFontName("outline");
  EXPECT_EQ(box.currentIndex(), box.findText("Outline"));
  EXPECT_EQ(changes, 1);
  box.SetFontName("Outline");  // the name shown already: nothing
  EXPECT_EQ(changes, 1);
  TRMFontComboBox::FamilySource = saved;
}

// A box filled when used lists nothing until its first use, and the fonts
// from then on: its list opened, the focus, the wheel, a name set or a text
// put in its edit (the wheel, the name or the text then pick a name of the
// list, once).
TEST(FontComboBox, ABoxFilledWhenUsedListsTheFontsAtItsFirstUse) {
  const auto saved = TRMFontComboBox::FamilySource;
  TRMFontComboBox::FamilySource = [] {
    return std::vector<TRMFontFamily>{{"Outline", true, false, false, true},
                                      {"Bitmap", false, false, false, true},
                                      {"Mono", true, true, false, true}};
  };
  const QStringList all = {"Bitmap", "Mono", "Outline"};
  // Each case holds one way of first using the box, the text it must show afterwards and how often
  // OnFontChange may run. Opening the list or taking the focus fills the box but chooses nothing,
  // hence the empty text and 0.
  const struct {
    const char* name;
    std::function<void(TRMFontComboBox&)> use;
    QString shown;
    int changes;
  } cases[] = {
      {"list opened",
       [](TRMFontComboBox& b) {
         b.showPopup();
         b.hidePopup();
       },
       "", 0},
      {"focus",
       [](TRMFontComboBox& b) {
         // The event is sent straight to the box, so the case does not depend on the test window
         // becoming the active one.
         QFocusEvent e(QEvent::FocusIn, Qt::TabFocusReason);
         QApplication::sendEvent(&b, &e);
       },
       "", 0},
      {"wheel",
       [](TRMFontComboBox& b) {
         // An angle of -120 is one notch downwards. The box has no current entry before it, so one
         // step leads to the first name of the sorted list, "Bitmap".
         QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
         QApplication::sendEvent(&b, &e);
       },
       "Bitmap", 1},
      {"name set", [](TRMFontComboBox& b) { b.SetFontName("mono"); }, "Mono", 1},
      {"text in its edit", [](TRMFontComboBox& b) { b.lineEdit()->setText("outline"); }, "Outline", 1},
  };
  for (const auto& c : cases) {
    QWidget window;
    // The window owns the box and deletes it at the end of each pass, so each case starts with a
    // box that was not used before. The second argument asks for filling at first use.
    auto* box = new TRMFontComboBox(&window, true);
    int changes = 0;
    box->OnFontChange = [&](QObject*) { ++changes; };
    window.show();
    // Being shown does not count as a use: the window is visible by now and the list must still be
    // empty.
    EXPECT_EQ(box->count(), 0) << c.name;
    c.use(*box);
    QStringList listed;
    for (int i = 0; i < box->count(); ++i) listed << box->itemText(i);
    EXPECT_EQ(listed, all) << c.name;
    EXPECT_EQ(box->currentText(), c.shown) << c.name;
    EXPECT_EQ(changes, c.changes) << c.name;
  }
  TRMFontComboBox::FamilySource = saved;
}

// The installed families are kept between font boxes; a font added while the
// program runs (here a copy of an installed font under a family name of its
// own, its name table patched in place) is listed by the next box.
TEST(FontComboBox, ListsAFontAddedWhileTheProgramRuns) {
  const QString file = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) GTEST_SKIP() << "no font file to copy: " << file.toStdString();
  QByteArray data = in.readAll();
  // The same length: the table's offsets stay right.
  const QString from = QStringLiteral("DejaVu Sans Mono"), added = QStringLiteral("Endo Added Mono1");
  // Both names have 16 characters, so 16 bytes in Latin-1 and 32 in UTF-16. A name of another
  // length would shift all the data behind it.
  ASSERT_EQ(from.size(), added.size());
  // Writes each character with its high byte first, the order used inside font files: "D" becomes
  // 00 44.
  auto utf16be = [](const QString& Text) {
    QByteArray out;
    for (QChar c : Text) out.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    return out;
  };
  // A font may store its family name both in a one-byte form and in UTF-16, so both are replaced.
  // With one left as it was, the copy could still appear under the installed font's name.
  data.replace(from.toLatin1(), added.toLatin1());
  data.replace(utf16be(from), utf16be(added));
  {
    // This box makes the kept list exist before the font is added. Without it the later box could
    // read the families for the first time and pass without noticing any change.
    TRMFontComboBox before;
    ASSERT_EQ(before.findText(added), -1);
    ASSERT_GE(before.findText(from), 0) << "the installed font is listed";
  }
  // Qt answers -1 when it cannot load the data, so the check after this tells a badly patched copy
  // from a box that misses the font.
  const int id = QFontDatabase::addApplicationFontFromData(data);
  ASSERT_GE(id, 0) << "the patched copy loads";
  ASSERT_TRUE(QFontDatabase::applicationFontFamilies(id).contains(added));
  TRMFontComboBox after;
  EXPECT_GE(after.findText(added), 0);
  // Removal must be noticed as well: the next box may not offer a family that is gone. It also
  // leaves the font database without the added font for the tests that follow.
  QFontDatabase::removeApplicationFont(id);
  TRMFontComboBox removed;
  EXPECT_EQ(removed.findText(added), -1);
}

TEST(UpDown, SitsInsideItsEditAndReportsTheArrowPressed) {
  QWidget parent;
  auto* edit = new QLineEdit(&parent);
  edit->setGeometry(10, 20, 100, 24);
  TRMUpDown* ud = TRMUpDown::CreateFor(edit);
  // The button is a sibling of the edit, not its child, so its geometry is given in the
  // coordinates of the common parent.
  EXPECT_EQ(ud->parentWidget(), &parent);
  // The button keeps 2 pixels from the edit's right, top and bottom edges: the right edge is 10 +
  // 100 - 2 = 108, the top 20 + 2 = 22 and the height 24 - 4 = 20.
  EXPECT_EQ(ud->geometry(), QRect(10 + 100 - ud->width() - 2, 22, ud->width(), 20));
  std::vector<TUDBtnType> pressed;
  ud->OnClick = [&](QObject*, TUDBtnType b) { pressed.push_back(b); };
  // Of the 20 pixels of height, y 3 lies in the upper half and gives btNext, y 17 in the lower
  // half and gives btPrev.
  QTest::mouseClick(ud, Qt::LeftButton, {}, QPoint(5, 3));
  QTest::mouseClick(ud, Qt::LeftButton, {}, QPoint(5, 17));
  EXPECT_EQ(pressed, (std::vector<TUDBtnType>{btNext, btPrev}));
}

TEST(ColorPicker, PaletteAndLayout) {
  // A TColor has blue in its high byte and red in its low one, so 0xFF0000 is blue here and not
  // red as in HTML notation.
  EXPECT_EQ(RMColorPalette()[13].Color, 0xFF0000);
  EXPECT_STREQ(RMColorPalette()[13].Hint, "Blue");
  TRMColorPicker picker;
  EXPECT_EQ(picker.size(), QSize(170, 156));
  // With eight buttons to a row, index 9 is 1 * 8 + 1. Cells are 20 pixels wide and start at x 5,
  // which puts column 1 at x 25; eight of them with 5 pixels on both sides make the width of 170.
  EXPECT_EQ(picker.PaletteButton(9)->geometry(), QRect(25, 50, 20, 20));  // row 1, column 1
  EXPECT_EQ(picker.PaletteButton(9)->toolTip(), "Orange");
  EXPECT_EQ(picker.CustomButton()->geometry(), QRect(5, 130, 20, 20));
}

class ColorPickerButtonTest : public ::testing::Test {
 protected:
  // Sets the colour the drop-down starts from and opens it. The counting handler is attached here,
  // so a colour set on the button before the first Open is not counted in changes.
  TRMColorPickDlg* Open(TColor target) {
    button.TargetColor = target;
    button.OnColorChange = [this](QObject*) { ++changes; };
    return button.DropDown();
  }
  TRMColorPickerButton button;
  int changes = 0;
};

// A target found in the palette presses its palette button; any other colour presses the custom
// button, which then takes that colour. Closing without a choice must not report a change.
TEST_F(ColorPickerButtonTest, OpensWithTheTargetColourPressed) {
  TRMColorPickDlg* dlg = Open(0xFF0000);
  EXPECT_EQ(dlg->Picker()->PressedButton(), dlg->Picker()->PaletteButton(13));
  dlg->close();
  dlg = Open(0x123456);
  EXPECT_EQ(dlg->Picker()->PressedButton(), dlg->Picker()->CustomButton());
  EXPECT_EQ(dlg->Picker()->CustomButton()->Color(), 0x123456);
  dlg->close();
  EXPECT_EQ(changes, 0);
}

TEST_F(ColorPickerButtonTest, EscapeKeepsTheColourAndAChoiceSetsIt) {
  button.SetCurrentColor(0x00FF00);
  // A QPointer becomes null when its object is deleted, which is how the test sees the drop-down
  // go without touching freed memory.
  QPointer<TRMColorPickDlg> dlg = Open(0x00FF00);
  QTest::keyClick(dlg.data(), Qt::Key_Escape);
  EXPECT_EQ(button.CurrentColor(), 0x00FF00);
  EXPECT_EQ(changes, 0);
  // Deferred deletions wait for an event loop, and none runs in the test, so they are carried out
  // by hand here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(dlg.isNull());  // the drop-down frees itself

  dlg = Open(0x00FF00);
  dlg->Picker()->PaletteButton(16)->click();  // "Red"
  EXPECT_EQ(button.CurrentColor(), 0x0000FF);
  EXPECT_EQ(button.TargetColor, 0x0000FF);
  EXPECT_FALSE(button.IsAutomatic);
  EXPECT_EQ(changes, 1);

  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  dlg = Open(0x0000FF);
  dlg->Picker()->AutomaticButton()->click();
  EXPECT_TRUE(button.IsAutomatic);
  EXPECT_EQ(changes, 2);
}

TEST_F(ColorPickerButtonTest, MoreColoursTakesTheDialogColourOnlyOnOk) {
  const auto saved = TRMColorPicker::RunColorDialog;
  bool accept = false;
  // The replacement writes its colour even when it answers false, so the test shows that the
  // answer decides and not what was left in c. It captures accept by reference, so setting that
  // variable later changes the next answer.
  TRMColorPicker::RunColorDialog = [&](QWidget*, TColor& c) {
    c = 0x010203;
    return accept;
  };
  button.SetCurrentColor(0x00FF00);
  Open(0x00FF00)->Picker()->MoreColorsButton()->click();
  EXPECT_EQ(button.CurrentColor(), 0x00FF00);  // cancelled: the previous colour is chosen again
  accept = true;
  Open(0x00FF00)->Picker()->MoreColorsButton()->click();
  EXPECT_EQ(button.CurrentColor(), 0x010203);
  TRMColorPicker::RunColorDialog = saved;
}

TEST(ControlGlyph, IsMadeOncePerNameAndKept) {
  for (const char* name : {"RM_POSITION", "NO_SUCH_GLYPH"}) {
    // Equal cache keys mean that both calls share one image and the glyph was not drawn a second
    // time. An unknown name still gives a usable image, kept under its own name and distinct from
    // the known glyph.
    const QImage first = RMControlGlyph(name);
    ASSERT_FALSE(first.isNull()) << name;
    EXPECT_EQ(RMControlGlyph(name).cacheKey(), first.cacheKey()) << name;
  }
  EXPECT_NE(RMControlGlyph("RM_POSITION").cacheKey(), RMControlGlyph("NO_SUCH_GLYPH").cacheKey());
}

// The glyphs the program draws for want of a resource: each drawn on its
// own image of its size, with something on it.
TEST(ControlGlyph, DrawnGlyphsHaveTheirSizeAndShowSomething) {
  const std::vector<std::pair<const char*, QSize>> glyphs = {
      {"RM_TRUETYPE_FNT", {12, 12}}, {"RM_DEVICE_FNT", {12, 12}}, {"RM_RULERDOWN", {9, 8}},
      {"RM_DROPDOWN", {7, 4}},       {"RM_FONTCOLOR", {16, 16}},  {"PGUP", {16, 16}},
  };
  for (const auto& [name, size] : glyphs) {
    const QImage glyph = RMControlGlyph(name);
    EXPECT_EQ(glyph.size(), size) << name;
    // One pixel that is not fully transparent is enough, and both loops stop at the first one
    // found.
    bool inked = false;
    for (int y = 0; y < glyph.height() && !inked; ++y)
      for (int x = 0; x < glyph.width() && !inked; ++x) inked = qAlpha(glyph.pixel(x, y)) != 0;
    EXPECT_TRUE(inked) << name;
  }
}

TEST(ColorPickerButton, KeepsItsWidthOneArrowWiderThanHigh) {
  TRMColorPickerButton button;
  button.show();
  // The asked width of 100 is ignored: the width follows the height, 30 for the square part and 12
  // for the arrow, together 42. The arrow therefore starts at x 30.
  button.resize(100, 30);
  EXPECT_EQ(button.size(), QSize(42, 30));
  EXPECT_EQ(button.ArrowButton()->geometry(), QRect(30, 0, 12, 30));
  button.SetColorType(rmptFill);
  EXPECT_EQ(button.AutoColor, kNoColor);
}

}  // namespace

namespace {

TEST(Ruler, SlidersFollowAndSetTheParagraphIndents) {
  QWidget host;
  host.resize(600, 300);
  auto* edit = new QTextEdit(&host);
  edit->setGeometry(0, 30, 600, 270);
  edit->setPlainText("paragraph");
  auto* ruler = new TRMRuler(&host);
  ruler->setGeometry(0, 0, 600, 28);
  ruler->RichEdit = edit;
  host.show();
  QTextCursor c = edit->textCursor();
  QTextBlockFormat f;
  // Qt keeps margins in pixels, and at 96 pixels to 72 points the factor is 4/3, so 30 points are
  // 40 pixels.
  f.setLeftMargin(30 * 1.3333333333333333);  // 30 points
  c.setBlockFormat(f);
  edit->setTextCursor(c);
  ruler->UpdateIndents();
  // A slider marks its indent with its middle, so half its width is added to x before comparing
  // with the ruler position.
  const int half = ruler->LeftIndentSlider()->width() / 2;
  EXPECT_EQ(ruler->LeftIndentSlider()->x() + half, ruler->IndentToRuler(30, false));
  EXPECT_EQ(ruler->FirstIndentSlider()->x() + half, ruler->IndentToRuler(0, false));

  int changed = 0;
  ruler->OnIndentChanged = [&](QTextEdit*) { ++changed; };
  // Drag the left slider 40 points further right.
  TRMTrackIcon* left = ruler->LeftIndentSlider();
  const QPoint start(half, 2);
  // The distance is taken from the ruler's own conversion, so the drag covers 40 points whatever
  // scale the ruler uses.
  const int dx = ruler->IndentToRuler(70, false) - ruler->IndentToRuler(30, false);
  QTest::mousePress(left, Qt::LeftButton, {}, start);
  // Built by hand so that the move carries the left button as held down, as it is during a real
  // drag, while no button is named as newly pressed.
  QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(dx, 0)), left->mapToGlobal(QPointF(start + QPoint(dx, 0))),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(left, &move);
  QTest::mouseRelease(left, Qt::LeftButton, {}, start + QPoint(dx, 0));
  EXPECT_EQ(changed, 1);
  // The margin is turned back into points. One point of tolerance is left because the slider moves
  // in whole pixels.
  EXPECT_NEAR(edit->textCursor().blockFormat().leftMargin() / 1.3333333333333333, 70, 1.0);
}

}  // namespace
