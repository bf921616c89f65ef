#pragma once
// The component's diagnostic log and its error reports.
//
// The log is process-wide and off unless the environment variable
// RUdoZaviZur holds a non-empty value when the first line is written: the
// value "LogToClipboard" mirrors the whole log to the clipboard after each
// line, any other value names the file that receives the lines. The
// decision is made once per process.
//
// Lines are stored on the GUI thread; a line written on another thread is
// handed to the GUI thread and stored there in order.
#include <QString>
#include <QStringList>

class TVG;

namespace endo::capture {

// Writes one line (Separator: empty, or its first character framing the
// line with two rows of 80). Never raises.
void WriteProcessLog(const QString& separator, const QString& msg);
inline void WriteProcessLog(const QString& msg) { WriteProcessLog(QString(), msg); }
// The same for fixed texts: nothing is built while the log is off.
void WriteProcessLog(const char* msg);
void LogYesNo(const QString& msg, bool value);
void LogYesNo(const char* msg, bool value);

// Whether the log was switched on (decides it on first use).
bool ProcessLogEnabled();
// The lines stored so far.
QStringList ProcessLogLines();
// Writes the closing line and releases the log (process end).
void FinalizeProcessLog();
// Forgets the decision and the lines so the next line decides again (tests).
void ResetProcessLogForTest();

// Report levels.
inline constexpr int kLogOnly = 0;
inline constexpr int kInformational = 1;
inline constexpr int kWarning = 2;
inline constexpr int kError = 3;

// Logs "code severity: msg" and fires the owner's OnErrorLog for a failure
// of level 1 to 3. True when succeeded is true.
bool ReportError(TVG& engine, bool succeeded, int kind, int code, const QString& msg);
// The same for a fixed text, made into a string only when logged or fired.
bool ReportError(TVG& engine, bool succeeded, int kind, int code, const char* msg);
// Reports a failure when condition holds; returns condition.
bool ReportIf(TVG& engine, bool condition, int kind, int code, const QString& msg);
bool ReportIf(TVG& engine, bool condition, int kind, int code, const char* msg);

// State mask bits.
inline constexpr int kAllowPreview = 2;
inline constexpr int kAllowCapture = 4;
inline constexpr int kAllowPlayer = 8;
inline constexpr int kAllowRecompress = 16;
// True when the engine's state is allowed by mask; otherwise reports the
// one message that applies (level 3) and returns false. Idle is always
// allowed, except that a mask of exactly 2 requires a running preview.
bool CheckStateAllows(TVG& engine, int mask);

}  // namespace endo::capture
