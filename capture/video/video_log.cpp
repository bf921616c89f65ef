/*
 * Collects diagnostic lines in one process-wide record and turns failed checks into log lines and
 * owner events. The writers lead to StoreLine, which lets Decide read the environment on first
 * use, prefixes the elapsed time, keeps the line and mirrors it to a file or the clipboard.
 * ReportIf inverts its condition and goes through ReportError, and CheckStateAllows is built on
 * ReportIf. The record has no lock, so lines from other threads are queued to the application's
 * thread, while decidedOff is atomic because the fixed-text writers read it on whatever thread
 * calls them.
 */
#include "capture/video/video_log.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QThread>
#include <atomic>

#include "capture/video/video_cap_types.h"
#include "capture/video/video_engine.h"

namespace endo::capture {
namespace {

constexpr char kLogWindowVariable[] = "RUdoZaviZur";
constexpr char kClipboardCaption[] = "LogToClipboard";
constexpr int kSeparatorWidth = 80;

struct ProcessLog {
  int state = -1;  // -1 not decided, 0 being decided, 1 decided
  bool enabled = false;
  bool toFile = false;
  bool fileStarted = false;  // the file was truncated once; later lines append
  QString fileName;
  bool toClipboard = false;
  bool hasTick = false;
  qint64 lastTick = 0;
  QStringList lines;
  QElapsedTimer clock;
};

ProcessLog& Log() {
  static ProcessLog log;
  return log;
}

// Set once the log is decided off: lets any thread skip building a line.
std::atomic<bool> decidedOff{false};

// Reopens the file for each call and lets QFile close it on return. The first write truncates and
// sends the whole list, whatever firstNew says; later ones append only the entries from firstNew
// on.
void MirrorToFile(ProcessLog& log, qsizetype firstNew) {
  QFile file(log.fileName);
  const bool opened = log.fileStarted ? file.open(QIODevice::WriteOnly | QIODevice::Append)
                                      : file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  if (!log.fileStarted) firstNew = 0;
  QByteArray text;
  for (qsizetype i = firstNew; i < log.lines.size(); ++i) text += log.lines[i].toUtf8() + '\n';
  if (!opened || file.write(text) != text.size() || !file.flush()) {
    // The file cannot be written: lines stay in memory only.
    log.toFile = false;
    return;
  }
  log.fileStarted = true;
}

void MirrorToClipboard(const ProcessLog& log) {
  // QGuiApplication::clipboard() needs a GUI application, so a console program keeps its lines in
  // memory only.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
  QGuiApplication::clipboard()->setText(log.lines.join('\n') + '\n');
}

void StoreLine(const QString& separator, const QString& msg);

void Decide(ProcessLog& log) {
  log.state = 0;
  const QString caption = qEnvironmentVariable(kLogWindowVariable);
  if (!caption.isEmpty()) {
    // The comparison is exact and case-sensitive: "logtoclipboard" would name a file.
    if (caption != QLatin1String(kClipboardCaption)) {
      log.toFile = true;
      log.fileName = caption;
    } else {
      log.toClipboard = true;
    }
    log.enabled = true;
  }
  log.state = 1;
  decidedOff = !log.enabled;
  // The state is no longer -1 here, so this nested StoreLine does not decide again, and the BEGIN
  // line comes before the line that triggered the decision. With the log off it returns without
  // storing anything.
  StoreLine("=",
            QStringLiteral("BEGIN TVideoCap v%1 process log (%2)")
                .arg(QLatin1String(kVideoCapVersion), QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss")));
}

void StoreLine(const QString& separator, const QString& msg) {
  ProcessLog& log = Log();
  if (log.state == -1) Decide(log);
  if (!log.enabled) return;
  if (!log.clock.isValid()) log.clock.start();
  const qint64 now = log.clock.elapsed();
  QString line = msg;
  // Seconds since the previous stored line: with lastTick 1200 and now 1450 the line starts with
  // "0.250 ". The very first line has no predecessor and gets no prefix.
  if (log.hasTick) line = QString::number((now - log.lastTick) / 1000.0, 'f', 3) + ' ' + msg;
  log.hasTick = true;
  log.lastTick = now;
  const qsizetype firstNew = log.lines.size();
  if (separator.isEmpty()) {
    log.lines << line;
  } else {
    const QString rule(kSeparatorWidth, separator[0]);
    // A framed message takes five entries, which is why the file mirror gets the old list size and
    // not just the last line.
    log.lines << QString() << rule << line << rule << QString();
  }
  if (log.toFile) {
    MirrorToFile(log, firstNew);
  } else if (log.toClipboard) {
    MirrorToClipboard(log);
  }
}

}  // namespace

void WriteProcessLog(const QString& separator, const QString& msg) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app != nullptr && QThread::currentThread() != app->thread()) {
    // The lambda holds copies of both strings, since the caller may be gone by the time the
    // application's event loop runs it.
    QMetaObject::invokeMethod(
        app, [separator, msg] { StoreLine(separator, msg); }, Qt::QueuedConnection);
    return;
  }
  StoreLine(separator, msg);
}

void LogYesNo(const QString& msg, bool value) { WriteProcessLog(msg + (value ? ": YES" : ": no")); }

void WriteProcessLog(const char* msg) {
  if (!decidedOff) WriteProcessLog(QString(), QString::fromUtf8(msg));
}

void LogYesNo(const char* msg, bool value) {
  if (!decidedOff) LogYesNo(QString::fromUtf8(msg), value);
}

bool ProcessLogEnabled() {
  ProcessLog& log = Log();
  if (log.state == -1) Decide(log);
  return log.enabled;
}

QStringList ProcessLogLines() { return Log().lines; }

void FinalizeProcessLog() {
  ProcessLog& log = Log();
  if (log.state != 1) return;
  StoreLine("=", QStringLiteral("END TVideoCap v%1 process log").arg(QLatin1String(kVideoCapVersion)));
  // Only the lines go; the decision and fileStarted stay, so a line written later is appended to
  // the same file.
  log.lines.clear();
}

void ResetProcessLogForTest() {
  Log() = ProcessLog();
  decidedOff = false;
}

// Without an owner the result is false even for a success. A failure of level kLogOnly is written
// with the word "Error" but fires no event; a success is logged with an empty severity, as in "48
// : stop capture first".
bool ReportError(TVG& engine, bool succeeded, int kind, int code, const QString& msg) {
  if (engine.Owner == nullptr) return false;
  QString severity;
  if (!succeeded) {
    severity = kind == kInformational ? "Informational" : kind == kWarning ? "Warning" : "Error";
  }
  if (ProcessLogEnabled()) WriteProcessLog(QString::number(code) + ' ' + severity + ": " + msg);
  if (!succeeded && kind >= kInformational && kind <= kError) engine.FireErrorLog(code, severity, msg);
  return succeeded;
}

bool ReportError(TVG& engine, bool succeeded, int kind, int code, const char* msg) {
  if (engine.Owner == nullptr) return false;
  // Works out beforehand whether the text will be used at all, so that the common success with the
  // log off builds no QString.
  const bool fires = !succeeded && kind >= kInformational && kind <= kError;
  if (fires || ProcessLogEnabled()) return ReportError(engine, succeeded, kind, code, QString::fromUtf8(msg));
  return succeeded;
}

bool ReportIf(TVG& engine, bool condition, int kind, int code, const QString& msg) {
  ReportError(engine, !condition, kind, code, msg);
  return condition;
}

bool ReportIf(TVG& engine, bool condition, int kind, int code, const char* msg) {
  ReportError(engine, !condition, kind, code, msg);
  return condition;
}

// The engine has one state, so at most one check fails. Checks that pass are logged too while the
// log is on: in preview with mask 4, codes 48, 50 and 54 pass before 55 fails and fires.
bool CheckStateAllows(TVG& engine, int mask) {
  const int state = engine.State;
  if (ReportIf(engine, state == vsCapture && !(mask & kAllowCapture), kError, 48, "stop capture first")) return false;
  if (ReportIf(engine, state == vsRecompress && !(mask & kAllowRecompress), kError, 50,
               "wait for recompress completion")) {
    return false;
  }
  if (ReportIf(engine, state == vsPlayer && !(mask & kAllowPlayer), kError, 54, "close player first")) return false;
  if (ReportIf(engine, state == vsPreview && !(mask & kAllowPreview), kError, 55, "stop preview first")) return false;
  // Tests for equality, not for the bit: when idle, mask 2 is refused, but mask 6 (preview or
  // capture) passes.
  if (ReportIf(engine, state == vsIdle && mask == kAllowPreview, kError, 56, "start preview first")) return false;
  return true;
}

}  // namespace endo::capture
