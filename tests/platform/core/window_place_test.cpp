// The program's record of where a window stands, against the screen, under a
// real window manager (Xvfb and openbox, driven by xdotool; skipped with the
// reason when one of them is missing).
//
// A busy program can record a window it shows at the origin of the screen
// while the window manager puts it where it asked to be (see
// platform/core/window_place.h); a list the window then drops opens that far
// from its box. The test brings the record to the origin the way the window
// manager's own notice would, while the window stands elsewhere, then hides
// the window by minimising it and brings it back: from its next exposure on,
// the record is where the window shows and the list opens under its box.
#include "platform/core/window_place.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>

#include "tests/support/test_support.h"
#include "tests/support/x_session.h"

using endo::test::RecordWindowAtOrigin;
using endo::test::ServerPosition;
using endo::test::WaitFor;
using endo::test::Xdotool;

namespace {

constexpr QPoint kNowhere(-100000, -100000);

// Where the list of `combo` opens, on the screen; kNowhere when it does not.
QPoint ListPosition(QComboBox& combo) {
  combo.showPopup();
  QWidget* list = combo.view()->window();
  QPoint at = kNowhere;
  WaitFor(
      [&] {
        at = list->isVisible() ? ServerPosition(*list) : kNowhere;
        return at != kNowhere;
      },
      10000);
  combo.hidePopup();
  return at;
}

// The child: a frameless dialog with a drop-down list, as the program's
// skinned windows are. Prints what it saw; 0 when the record and the list
// were right after the window came back.
int RecordFollowsTheScreen() {
  endo::KeepWindowPlacesInStep();
  QDialog dialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
  auto* combo = new QComboBox(&dialog);
  combo->addItems({QStringLiteral("admin"), QStringLiteral("李医生")});
  (new QVBoxLayout(&dialog))->addWidget(combo);
  dialog.resize(300, 150);
  dialog.move(QGuiApplication::primaryScreen()->availableGeometry().center() - dialog.rect().center());
  dialog.show();
  // Placed once the record and the screen agree.
  if (!WaitFor([&] { return dialog.windowHandle()->isExposed() && ServerPosition(dialog) == dialog.pos(); }, 30000)) {
    std::printf("the dialog was not placed\n");
    return 2;
  }
  const QPoint shown = ServerPosition(dialog);
  const QString apart = RecordWindowAtOrigin(dialog);
  if (!apart.isEmpty() || ServerPosition(dialog) != shown) {
    std::printf("the record could not be set apart from the screen: %s\n", qPrintable(apart));
    return 2;
  }
  const QString id = QString::number(dialog.winId());
  Xdotool({QStringLiteral("windowminimize"), id});
  if (!WaitFor([&] { return !dialog.windowHandle()->isExposed(); }, 10000)) {
    std::printf("the dialog was not minimised\n");
    return 2;
  }
  Xdotool({QStringLiteral("windowactivate"), id});
  if (!WaitFor([&] { return dialog.windowHandle()->isExposed(); }, 10000)) {
    std::printf("the dialog did not come back\n");
    return 2;
  }
  // What the program records may take a moment to follow.
  WaitFor([&] { return dialog.pos() == ServerPosition(dialog); }, 5000);
  const QPoint back = ServerPosition(dialog);
  const QPoint box = back + combo->mapTo(&dialog, QPoint(0, 0));
  const QPoint list = ListPosition(*combo);
  const bool underBox = list.x() == box.x() && list.y() >= box.y() && list.y() <= box.y() + combo->height() + 4;
  std::printf("shown at %d,%d, back at %d,%d, recorded %d,%d, box at %d,%d, list at %d,%d: %s\n", shown.x(), shown.y(),
              back.x(), back.y(), dialog.x(), dialog.y(), box.x(), box.y(), list.x(), list.y(),
              dialog.pos() == back && underBox ? "in step" : "out of step");
  std::fflush(stdout);
  return dialog.pos() == back && underBox ? 0 : 1;
}

const bool registered = [] {
  endo::test::RegisterChildOperation(QStringLiteral("window-record-follows-the-screen"), RecordFollowsTheScreen);
  return true;
}();

TEST(WindowPlaceUnderWindowManager, RecordFollowsTheScreenWhenTheWindowComesBack) {
#ifndef ENDO_HAVE_XCB
  GTEST_SKIP() << "built without the X client library";
#else
  endo::test::ChildEnd end;
  ENDO_REQUIRE_X_SESSION(
      endo::test::RunChildUnderWindowManager(QStringLiteral("window-record-follows-the-screen"), &end));
  EXPECT_EQ(end.exitCode, 0) << end.output.toStdString();
  EXPECT_TRUE(end.output.contains(QStringLiteral(": in step"))) << end.output.toStdString();
#endif
}

TEST(WindowPlace, NoAnswerWithoutANativeWindowOrAnX11Display) {
  // The tests' own platform is offscreen: nothing to ask.
  QWidget w;
  w.show();
  QPoint at(7, 7);
  EXPECT_FALSE(endo::ShownWindowPosition(w.windowHandle(), &at));
  EXPECT_FALSE(endo::ShownWindowPosition(nullptr, &at));
  EXPECT_EQ(at, QPoint(7, 7));
}

}  // namespace
