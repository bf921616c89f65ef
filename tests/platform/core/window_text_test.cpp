// The name a window without a title has on the window system, under a real
// X server and window manager (Xvfb and openbox; skipped with the reason when
// one of them is missing). The X11 plugin names a window without a title
// after the program; a window that is to show no text has none.
#include "platform/core/window_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QWindow>
#include <cstdio>

#include "tests/support/test_support.h"
#include "tests/support/x_session.h"

using endo::test::WaitFor;

namespace {

// The name the server holds for a shown window, or "?" when it cannot tell.
QString NameOf(QDialog& dialog) {
  QString text;
  return endo::ShownWindowText(dialog.windowHandle(), &text) ? text : QStringLiteral("?");
}

int WindowNames() {
  QDialog plain(nullptr, Qt::FramelessWindowHint);
  QDialog none(nullptr, Qt::FramelessWindowHint);
  endo::ShowNoWindowText(&none);
  plain.show();
  none.show();
  if (!WaitFor([&] { return plain.windowHandle()->isExposed() && none.windowHandle()->isExposed(); }, 30000)) {
    std::printf("the windows were not shown\n");
    return 2;
  }
  QApplication::processEvents();
  const QString before = NameOf(plain), empty = NameOf(none);
  // A title given and taken back again.
  none.setWindowTitle(QStringLiteral("标题"));
  QApplication::processEvents();
  const QString titled = NameOf(none);
  none.setWindowTitle(QString());
  QApplication::processEvents();
  const QString again = NameOf(none);
  // Hidden and shown again: the native window may be made anew.
  none.hide();
  none.show();
  WaitFor([&] { return none.windowHandle()->isExposed(); }, 30000);
  const QString reshown = NameOf(none);
  std::printf("plain \"%s\", none \"%s\", titled \"%s\", untitled again \"%s\", shown again \"%s\"\n",
              qPrintable(before), qPrintable(empty), qPrintable(titled), qPrintable(again), qPrintable(reshown));
  std::fflush(stdout);
  const bool right = !before.isEmpty() && before != QStringLiteral("?") && empty.isEmpty() &&
                     titled == QStringLiteral("标题") && again.isEmpty() && reshown.isEmpty();
  return right ? 0 : 1;
}

const bool registered = [] {
  endo::test::RegisterChildOperation(QStringLiteral("window-names"), WindowNames);
  return true;
}();

TEST(WindowTextUnderWindowManager, AWindowWithoutTitleHoldsNoNameOnTheServer) {
#ifndef ENDO_HAVE_XCB
  GTEST_SKIP() << "built without the X client library";
#else
  endo::test::ChildEnd end;
  ENDO_REQUIRE_X_SESSION(endo::test::RunChildUnderWindowManager(QStringLiteral("window-names"), &end));
  EXPECT_EQ(end.exitCode, 0) << end.output.toStdString();
#endif
}

TEST(WindowText, NoAnswerWithoutANativeWindow) {
  QDialog dialog;
  QString text = QStringLiteral("unchanged");
  EXPECT_FALSE(endo::ShownWindowText(dialog.windowHandle(), &text));
  EXPECT_EQ(text, QStringLiteral("unchanged"));
  endo::ShowNoWindowText(&dialog);  // offscreen: nothing to do, nothing breaks
}

}  // namespace
