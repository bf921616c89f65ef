// Menus choose items on fresh key presses only: a drop-down opened by the
// mouse while Return, Enter or Space is held down must not highlight and then
// run its first enabled item from the key's repeats.
#include "platform/core/menu_key_guard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <vector>

#include "tests/support/edit_menu_window.h"
#include "tests/support/test_support.h"

using endo::test::EditMenuWindow;
using endo::test::WaitFor;

namespace {

// One key event as the window system delivers it.
struct Key {
  QEvent::Type type;
  Qt::Key key;
  bool autoRepeat;
  quint64 time;  // server time in ms
};

void Send(QWidget* receiver, const Key& k) {
  const QString text = k.key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
  QKeyEvent e(k.type, k.key, Qt::NoModifier, text, k.autoRepeat);
  e.setTimestamp(k.time);
  QApplication::sendEvent(receiver, &e);
}

// The repeats of a key held down since before the menu opened: a release and
// a press of one time stamp every 40 ms; `marked` says whether Qt flags them.
std::vector<Key> Held(Qt::Key key, int repeats, bool marked) {
  std::vector<Key> keys;
  for (int i = 0; i < repeats; ++i) {
    const quint64 t = 1000 + 40 * quint64(i);
    keys.push_back({QEvent::KeyRelease, key, marked, t});
    keys.push_back({QEvent::KeyPress, key, marked, t});
  }
  return keys;
}

// A fresh stroke: pressed at `time`, released 80 ms later.
std::vector<Key> Stroke(Qt::Key key, quint64 time) {
  return {{QEvent::KeyPress, key, false, time}, {QEvent::KeyRelease, key, false, time + 80}};
}

std::vector<Key> Join(std::initializer_list<std::vector<Key>> parts) {
  std::vector<Key> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(MenuKeyGuardTest, HeldActivationKeysRunNothingFreshPressesAndOtherRepeatsStillWork) {
  const struct Case {
    const char* name;
    std::vector<Key> keys;
    const char* ran;  // text of the action expected to run, or empty
  } cases[] = {
      {"held Return, repeats marked", Held(Qt::Key_Return, 4, true), ""},
      {"held Return, repeats not marked (a busy program)", Held(Qt::Key_Return, 4, false), ""},
      {"held Enter", Held(Qt::Key_Enter, 3, false), ""},
      {"held Space", Held(Qt::Key_Space, 3, true), ""},
      {"two fresh Returns run the first enabled item",
       Join({Stroke(Qt::Key_Return, 5000), Stroke(Qt::Key_Return, 5300)}), "全选"},
      {"a fresh Return after the held one was let go",
       Join({Held(Qt::Key_Return, 3, false), Stroke(Qt::Key_Return, 5000), Stroke(Qt::Key_Return, 5300)}), "全选"},
      {"held Down moves, a fresh Return runs", Join({Held(Qt::Key_Down, 2, true), Stroke(Qt::Key_Return, 5000)}),
       "编辑"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    endo::MenuKeyGuard guard;
    EditMenuWindow w(EditMenuWindow::Bar::EmbeddedMainWindow);
    w.dialog.show();
    QApplication::setActiveWindow(&w.dialog);
    ASSERT_TRUE(WaitFor([&] { return w.dialog.isActiveWindow(); }));
    QString ran;
    QObject::connect(w.edit, &QMenu::triggered, [&ran](QAction* a) { ran = a->text(); });

    w.ClickEditOnBar();
    ASSERT_TRUE(WaitFor([&] { return w.edit->isVisible(); }));
    EXPECT_EQ(w.edit->activeAction(), nullptr) << "a mouse click opens the drop-down with nothing highlighted";
    for (const Key& k : c.keys) {
      if (QWidget* popup = QApplication::activePopupWidget()) Send(popup, k);
      QTest::qWait(0);
    }
    EXPECT_EQ(ran, QString::fromUtf8(c.ran));
    if (!*c.ran) {
      EXPECT_TRUE(w.edit->isVisible()) << "the drop-down stays open";
      EXPECT_EQ(w.edit->activeAction(), nullptr) << "the repeats highlight nothing";
    }
    w.edit->hide();
  }
}

TEST(MenuKeyGuardTest, OnlyMenusAreGuardedAndReleasesAreSeenEverywhere) {
  endo::MenuKeyGuard guard;
  QLineEdit line;
  line.show();
  QSignalSpy entered(&line, &QLineEdit::returnPressed);
  for (const Key& k : Held(Qt::Key_Return, 2, true)) Send(&line, k);
  EXPECT_EQ(entered.count(), 2) << "a held Return still reaches other widgets";

  // The release went to the line edit; the press of the same time to a menu
  // (opened meanwhile) is its repeat.
  QMenu menu;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), false);
  press.setTimestamp(1040);
  EXPECT_TRUE(guard.eventFilter(&menu, &press));
  press.setTimestamp(1041);
  EXPECT_FALSE(guard.eventFilter(&menu, &press)) << "a press at another time is fresh";
  press.setTimestamp(0);
  EXPECT_FALSE(guard.eventFilter(&menu, &press)) << "no time stamp: nothing to compare";
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
  EXPECT_FALSE(guard.eventFilter(&menu, &down));
  QKeyEvent heldRelease(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
  EXPECT_FALSE(guard.eventFilter(&menu, &heldRelease));
}

}  // namespace
