#pragma once
// An X server with a real window manager for a test (Xvfb and openbox,
// driven by xdotool): what offscreen rendering hides, where windows stand
// and how the window manager treats them, is seen only with one running.
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "tests/support/test_support.h"

class QWidget;

namespace endo::test {

// Runs xdotool with the arguments; its standard output, or a null string when
// it failed.
QString Xdotool(const QStringList& arguments);

// Where the X server has the window (its top-left corner on the screen);
// -100000,-100000 when xdotool cannot tell.
QPoint ServerPosition(const QWidget& w);

// Sends `w` the notice a window manager sends when it puts a window
// somewhere, naming the screen's origin, while the window stays where it
// shows: the program's record of its place then lags behind the screen. Empty
// once the window's record (the one a press is mapped from) is at the origin
// and stays there past a round trip to the server; else what was seen
// (always without the X client library).
QString RecordWindowAtOrigin(QWidget& w);

// How starting an X session went: `why` is empty once it runs. A tool that
// is not installed is this machine's lack, and a case needing it is skipped
// with the reason; tools that are there and do not come up are a fault the
// case fails on (ENDO_REQUIRE_X_SESSION).
struct XStart {
  QString why;
  bool toolMissing = false;
};

// Xvfb and openbox for one test, stopped when it ends. Start() points this
// process's DISPLAY at the new server.
class XSession {
 public:
  ~XSession();
  XStart Start();
  const QString& Display() const { return display_; }

 private:
  QTemporaryDir home_;
  QProcess server_;
  QProcess wm_;
  QString display_;
};

// Runs the registered child `operation` on the xcb platform under an X
// server and window manager of its own, started for it and stopped after
// it; DISPLAY and QT_QPA_PLATFORM are as they were afterwards. Started
// when the child ran (how it ended in *end); else why it could not.
XStart RunChildUnderWindowManager(const QString& operation, ChildEnd* end, int timeoutMs = 120000);

}  // namespace endo::test

// Ends the case unless the session started: skipped when a tool is missing,
// failed with the reason otherwise.
#define ENDO_REQUIRE_X_SESSION(start)                                               \
  do {                                                                              \
    const ::endo::test::XStart endo_x_start_ = (start);                             \
    if (endo_x_start_.toolMissing) GTEST_SKIP() << endo_x_start_.why.toStdString(); \
    if (!endo_x_start_.why.isEmpty()) FAIL() << endo_x_start_.why.toStdString();    \
  } while (0)
