// Menus choose items on fresh key presses only: a drop-down opened by the
// mouse while Return, Enter or Space is held down must not highlight and then
// run its first enabled item from the key's repeats.
#include "platform/core/menu_key_guard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <vector>

#include "tests/support/test_support.h"

using endo::test::WaitFor;

namespace {

// A dialog holding a main window with its menu bar, as the report designer
// is built; the edit menu starts with disabled items, as it does while
// nothing is selected.
struct EditMenuWindow {
  QDialog dialog;
  QMainWindow* main;
  QMenu* edit;
  QAction *undo, *cut, *selectAll, *editObject;
  EditMenuWindow() {
    main = new QMainWindow(nullptr);
    main->setWindowFlags(Qt::Widget);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(main);
    main->setCentralWidget(new QWidget(main));
    main->menuBar()->setNativeMenuBar(false);
    main->menuBar()->addMenu(QStringLiteral("文件(&F)"))->addAction(QStringLiteral("退出"));
    edit = main->menuBar()->addMenu(QStringLiteral("编辑(&E)"));
    undo = edit->addAction(QStringLiteral("撤销"));
    edit->addSeparator();
    cut = edit->addAction(QStringLiteral("剪切"));
    selectAll = edit->addAction(QStringLiteral("全选"));
    editObject = edit->addAction(QStringLiteral("编辑"));
    undo->setEnabled(false);
    cut->setEnabled(false);
    dialog.resize(400, 300);
  }
  // A mouse click on the bar's "编辑(E)", as the user opens the drop-down.
  void ClickEditOnBar() {
    QMenuBar* bar = main->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(edit->menuAction()).center());
  }
};

struct Stroke {
  Qt::Key key;
  bool autoRepeat;
};

void Send(QWidget* receiver, const Stroke& s) {
  const QString text = s.key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
  QKeyEvent press(QEvent::KeyPress, s.key, Qt::NoModifier, text, s.autoRepeat);
  QApplication::sendEvent(receiver, &press);
  QKeyEvent release(QEvent::KeyRelease, s.key, Qt::NoModifier, text, s.autoRepeat);
  QApplication::sendEvent(receiver, &release);
}

TEST(MenuKeyGuardTest, HeldActivationKeysRunNothingFreshPressesAndOtherRepeatsStillWork) {
  constexpr Stroke kHeldReturn{Qt::Key_Return, true};
  const struct Case {
    const char* name;
    std::vector<Stroke> strokes;
    const char* ran;  // object name of the action expected to run, or empty
  } cases[] = {
      {"held Return", {kHeldReturn, kHeldReturn, kHeldReturn, kHeldReturn}, ""},
      {"held Enter", {{Qt::Key_Enter, true}, {Qt::Key_Enter, true}, {Qt::Key_Enter, true}}, ""},
      {"held Space", {{Qt::Key_Space, true}, {Qt::Key_Space, true}, {Qt::Key_Space, true}}, ""},
      {"two fresh Returns run the first enabled item", {{Qt::Key_Return, false}, {Qt::Key_Return, false}}, "全选"},
      {"held Down moves, a fresh Return runs",
       {{Qt::Key_Down, true}, {Qt::Key_Down, true}, {Qt::Key_Return, false}},
       "编辑"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    endo::MenuKeyGuard guard;
    EditMenuWindow w;
    w.dialog.show();
    QApplication::setActiveWindow(&w.dialog);
    ASSERT_TRUE(WaitFor([&] { return w.dialog.isActiveWindow(); }));
    QString ran;
    QObject::connect(w.edit, &QMenu::triggered, [&ran](QAction* a) { ran = a->text(); });

    w.ClickEditOnBar();
    ASSERT_TRUE(WaitFor([&] { return w.edit->isVisible(); }));
    EXPECT_EQ(w.edit->activeAction(), nullptr) << "a mouse click opens the drop-down with nothing highlighted";
    for (const Stroke& s : c.strokes) {
      if (QWidget* popup = QApplication::activePopupWidget()) Send(popup, s);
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

TEST(MenuKeyGuardTest, OnlyMenusAreGuarded) {
  endo::MenuKeyGuard guard;
  QLineEdit line;
  line.show();
  QSignalSpy entered(&line, &QLineEdit::returnPressed);
  Send(&line, {Qt::Key_Return, true});
  EXPECT_EQ(entered.count(), 1) << "a held Return still reaches other widgets";

  QMenu menu;
  QKeyEvent fresh(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), false);
  QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
  QKeyEvent heldRelease(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
  QKeyEvent heldDown(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
  EXPECT_TRUE(endo::IsRepeatedMenuActivation(&menu, &held));
  EXPECT_FALSE(endo::IsRepeatedMenuActivation(&menu, &fresh));
  EXPECT_FALSE(endo::IsRepeatedMenuActivation(&menu, &heldRelease));
  EXPECT_FALSE(endo::IsRepeatedMenuActivation(&menu, &heldDown));
  EXPECT_FALSE(endo::IsRepeatedMenuActivation(&line, &held));
  EXPECT_FALSE(endo::IsRepeatedMenuActivation(nullptr, &held));
}

}  // namespace
