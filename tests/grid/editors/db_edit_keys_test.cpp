// The data-aware edit's keys and masks: key presses become the stored
// short-cut values its buttons are matched by (F-keys included), and a mask
// with one ';' has no blank character of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "grid/editors/db_edit.h"
#include "platform/core/format_settings.h"

namespace {

TEST(EditShortCuts, KeyPressesBecomeStoredShortCutValues) {
  struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
    int value;
  } cases[] = {
      {"F1", Qt::Key_F1, Qt::NoModifier, 112},
      {"F5", Qt::Key_F5, Qt::NoModifier, 116},
      {"Shift+F5", Qt::Key_F5, Qt::ShiftModifier, 0x2000 + 116},
      {"Ctrl+Alt+F12", Qt::Key_F12, Qt::ControlModifier | Qt::AltModifier, 0x4000 + 0x8000 + 123},
      {"F13 has no virtual key here", Qt::Key_F13, Qt::NoModifier, 0},
      {"Alt+Down", Qt::Key_Down, Qt::AltModifier, 32808},
      {"Alt+Delete", Qt::Key_Delete, Qt::AltModifier, 32814},
      {"Ctrl+N", Qt::Key_N, Qt::ControlModifier, 0x4000 + 'N'},
      {"keypad Enter is Return", Qt::Key_Enter, Qt::NoModifier, 13},
      {"7", Qt::Key_7, Qt::NoModifier, '7'},
      {"Home is not named", Qt::Key_Home, Qt::ShiftModifier, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ShortCutOfKey(c.key, c.mods), c.value) << c.name;
}

TEST(EditShortCuts, AnFKeyPressesTheButtonWhoseShortCutItIs) {
  TCustomDBEditEh edit;
  int f5Clicks = 0, f6Clicks = 0;
  TEditButtonEh* f5 = edit.EditButtons()->Add();
  f5->SetShortCut(116);  // F5 as stored
  f5->OnClick = [&](QObject*, bool&) { ++f5Clicks; };
  TEditButtonEh* f6 = edit.EditButtons()->Add();
  f6->SetShortCut(117);
  f6->OnClick = [&](QObject*, bool&) { ++f6Clicks; };
  struct Step {
    int key;
    int f5Clicks, f6Clicks;
  } steps[] = {{Qt::Key_F4, 0, 0}, {Qt::Key_F5, 1, 0}, {Qt::Key_F6, 1, 1}, {Qt::Key_F7, 1, 1}};
  for (const Step& s : steps) {
    QKeyEvent press(QEvent::KeyPress, s.key, Qt::NoModifier);
    QApplication::sendEvent(&edit, &press);
    EXPECT_EQ(f5Clicks, s.f5Clicks) << "after key " << std::hex << s.key;
    EXPECT_EQ(f6Clicks, s.f6Clicks) << "after key " << std::hex << s.key;
  }
}

// A mask is "pattern;keep literals;blank": with one ';' the character after
// it says whether literals are kept, and the blank stays a space.
TEST(EditMasks, OneSemicolonLeavesTheBlankASpace) {
  struct Case {
    const char* mask;
    QChar blank;
    const char* qt;
  } cases[] = {
      {"000;1", ' ', "999; "},  {"000;0", ' ', "999; "}, {"000;1;_", '_', "999;_"},
      {"000;1;", ' ', "999; "}, {"000", ' ', "999; "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskBlankOf(c.mask), c.blank) << c.mask;
    EXPECT_EQ(QtInputMaskOf(c.mask), c.qt) << c.mask;
  }
  TCustomDBEditEh edit;
  edit.SetEditMask("000;1");
  EXPECT_EQ(edit.GetText(), "   ") << "an empty edit shows spaces, not the literal flag";
  edit.SetText("12");
  EXPECT_EQ(edit.GetText(), "12 ");
}

}  // namespace
