#include "tests/support/x_session.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QWidget>

#include "tests/support/test_support.h"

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

QString XSession::Start() {
  for (const char* tool : {"Xvfb", "openbox", "xdotool"}) {
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
      return QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
  }
  if (!home_.isValid()) return QStringLiteral("no temporary folder");
  server_.start(QStringLiteral("Xvfb"),
                {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                 QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
  QByteArray number;
  if (!WaitFor(
          [&] {
            number += server_.readAllStandardOutput();
            return number.contains('\n') || server_.state() == QProcess::NotRunning;
          },
          30000) ||
      !number.contains('\n')) {
    return QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(server_.readAllStandardError());
  }
  display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display_);
  env.insert(QStringLiteral("HOME"), home_.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path());
  env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.path());
  wm_.setProcessEnvironment(env);
  wm_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
  // The window manager is up once it names the desktops.
  qputenv("DISPLAY", display_.toLocal8Bit());
  if (!WaitFor([] { return !Xdotool({QStringLiteral("get_num_desktops")}).isNull(); }, 30000))
    return QStringLiteral("openbox did not start: ") + QString::fromLocal8Bit(wm_.readAllStandardError());
  return QString();
}

}  // namespace endo::test
