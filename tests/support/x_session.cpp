#include "tests/support/x_session.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>

#include "tests/support/test_support.h"

#ifdef ENDO_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace endo::test {

// Runs xdotool with the arguments; its standard output, or a null string when
// it failed.
QString Xdotool(const QStringList& arguments) {
  QProcess p;
  p.start(QStringLiteral("xdotool"), arguments);
  // Waits in the event loop, so the program sees what the tool does.
  if (!WaitFor([&] { return p.state() == QProcess::NotRunning; }, 30000)) {
    p.kill();
    p.waitForFinished();
    return QString();
  }
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return QString();
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Where the X server has the window (its top-left corner on the screen).
QPoint ServerPosition(const QWidget& w) {
  const QString out = Xdotool({QStringLiteral("getwindowgeometry"), QString::number(w.winId())});
  const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+)")).match(out);
  return m.hasMatch() ? QPoint(m.captured(1).toInt(), m.captured(2).toInt()) : QPoint(-100000, -100000);
}

// Sends the window the notice a window manager sends when it puts a window
// somewhere: here the origin, while the window stays where it is. The window
// manager has placed the window first (two looks a moment apart agree), else
// its own later notice could put the record right again. Empty once the record
// is at the origin while the screen has the window elsewhere; else what was
// seen.
QString RecordWindowAtOrigin(QWidget& w) {
#ifdef ENDO_HAVE_XCB
  QPoint at = ServerPosition(w);
  const bool placed = WaitFor(
      [&] {
        const QPoint now = ServerPosition(w);
        const bool same = now == at;
        at = now;
        return same && now == w.pos();
      },
      30000);
  if (!placed) {
    return QStringLiteral("not placed: the screen has %1,%2, the record %3,%4")
        .arg(at.x())
        .arg(at.y())
        .arg(w.x())
        .arg(w.y());
  }
  if (at == QPoint(0, 0)) return QStringLiteral("shown at the origin already");
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return QStringLiteral("no connection to the X server");
  }
  QString seen;
  for (int attempt = 0; attempt < 10; ++attempt) {
    xcb_configure_notify_event_t notice{};
    notice.response_type = XCB_CONFIGURE_NOTIFY;
    notice.event = notice.window = static_cast<xcb_window_t>(w.winId());
    notice.above_sibling = XCB_NONE;
    notice.width = static_cast<uint16_t>(w.width());
    notice.height = static_cast<uint16_t>(w.height());
    xcb_send_event(c, 0, notice.window, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&notice));
    xcb_flush(c);
    // The window's own record is the one a press is mapped from; the
    // widget's follows it. A window the manager mapped anew may already be
    // recorded at the origin there while the widget still has where the
    // program asked it to be: the notice then changes nothing, and the state
    // wanted is there.
    const auto atOrigin = [&] { return w.windowHandle() && w.windowHandle()->position() == QPoint(0, 0); };
    const bool moved = WaitFor(atOrigin, 10000);
    const QPoint shown = ServerPosition(w);
    if (moved && shown != QPoint(0, 0) && atOrigin()) {
      xcb_disconnect(c);
      return QString();
    }
    const QPoint window = w.windowHandle() ? w.windowHandle()->position() : QPoint(-100000, -100000);
    seen += QStringLiteral("; notice %1: the window's record %2,%3, the widget's %4,%5, the screen %6,%7")
                .arg(attempt + 1)
                .arg(window.x())
                .arg(window.y())
                .arg(w.x())
                .arg(w.y())
                .arg(shown.x())
                .arg(shown.y());
  }
  xcb_disconnect(c);
  return QStringLiteral("the record did not stay at the origin") + seen;
#else
  (void)w;
  return QStringLiteral("built without the X client library");
#endif
}

XSession::~XSession() {
  for (QProcess* p : {&wm_, &server_}) {
    if (p->state() != QProcess::NotRunning) {
      p->terminate();
      if (!p->waitForFinished(10000)) {
        p->kill();
        p->waitForFinished();
      }
    }
  }
}

XStart XSession::Start() {
  for (const char* tool : {"Xvfb", "openbox", "xdotool"}) {
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
      return {QStringLiteral("%1 is not installed").arg(QLatin1String(tool)), true};
  }
  if (!home_.isValid()) return {QStringLiteral("no temporary folder")};
  // The server stays as it is when its last client leaves: by default it
  // resets then, and every probe below is such a client. A window manager
  // connecting during a reset lost its connection and ended (status 1,
  // without a word), and the session never came up.
  server_.start(
      QStringLiteral("Xvfb"),
      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
       QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
  QByteArray number;
  if (!WaitFor(
          [&] {
            number += server_.readAllStandardOutput();
            return number.contains('\n') || server_.state() == QProcess::NotRunning;
          },
          30000) ||
      !number.contains('\n')) {
    return {QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(server_.readAllStandardError())};
  }
  display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display_);
  env.insert(QStringLiteral("HOME"), home_.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path());
  env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.path());
  wm_.setProcessEnvironment(env);
  wm_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
  // The window manager is up once it names the desktops; one that has ended
  // will not, and is told at once.
  qputenv("DISPLAY", display_.toLocal8Bit());
  const bool answered = WaitFor(
      [this] { return wm_.state() == QProcess::NotRunning || !Xdotool({QStringLiteral("get_num_desktops")}).isNull(); },
      30000);
  if (wm_.state() == QProcess::NotRunning) {
    const QString said = QString::fromLocal8Bit(wm_.readAllStandardError());
    if (wm_.error() == QProcess::FailedToStart) return {QStringLiteral("openbox did not start: ") + wm_.errorString()};
    const QString how = wm_.exitStatus() == QProcess::CrashExit
                            ? QStringLiteral("openbox crashed")
                            : QStringLiteral("openbox ended with status %1").arg(wm_.exitCode());
    return {how + QStringLiteral(" before it answered: ") + said};
  }
  if (!answered)
    return {QStringLiteral("openbox did not answer within 30 s: ") +
            QString::fromLocal8Bit(wm_.readAllStandardError())};
  return {};
}

XStart RunChildUnderWindowManager(const QString& operation, ChildEnd* end, int timeoutMs) {
  const QByteArray savedDisplay = qgetenv("DISPLAY"), savedPlatform = qgetenv("QT_QPA_PLATFORM");
  XStart started;
  {
    XSession x;
    started = x.Start();
    if (started.why.isEmpty()) {
      qputenv("QT_QPA_PLATFORM", "xcb");
      *end = RunChildOperation(operation, {}, timeoutMs);
    }
  }
  qputenv("DISPLAY", savedDisplay);
  qputenv("QT_QPA_PLATFORM", savedPlatform);
  return started;
}

}  // namespace endo::test
