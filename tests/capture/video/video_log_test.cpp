// The process log (switched on by the RUdoZaviZur variable) and the error
// reports of the video capture component.
#include "capture/video/video_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <thread>

#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"

using namespace endo::capture;
using ::testing::HasSubstr;

namespace {

// Sets (or unsets, for a null value) the log variable and forgets the
// decision, so the next line decides again.
class LogVariable {
 public:
  // A null value unsets the variable while "" is passed on as empty text; the log stays off either
  // way.
  explicit LogVariable(const char* value) {
    if (value) {
      qputenv("RUdoZaviZur", value);
    } else {
      qunsetenv("RUdoZaviZur");
    }
    ResetProcessLogForTest();
  }
  ~LogVariable() {
    qunsetenv("RUdoZaviZur");
    ResetProcessLogForTest();
  }
};

struct ErrorEvent {
  int code;
  QString severity;
  QString msg;
};

}  // namespace

TEST(VideoLog, DecisionByVariable) {
  QTemporaryDir dir;
  const QString file = dir.filePath("videocap.log");
  // Named, because the table below keeps only a pointer into these bytes.
  const QByteArray fileName = file.toUtf8();
  struct Case {
    const char* name;
    const char* value;
    bool enabled;
  } cases[] = {{"unset", nullptr, false},
               {"empty", "", false},
               {"file", fileName.constData(), true},
               {"clipboard", "LogToClipboard", true}};
  for (const Case& c : cases) {
    // Lives for one pass of the loop, so each case decides anew and starts with no lines.
    LogVariable variable(c.value);
    WriteProcessLog("first");
    WriteProcessLog("second");
    const QStringList lines = ProcessLogLines();
    EXPECT_EQ(ProcessLogEnabled(), c.enabled) << c.name;
    if (!c.enabled) {
      EXPECT_TRUE(lines.isEmpty()) << c.name;
      continue;
    }
    // The opening line framed by two rules, then the lines, each later one
    // with the seconds since the one before.
    ASSERT_EQ(lines.size(), 7) << c.name;
    // The seven lines are a blank one, a rule, the opening line, a rule, a blank one and then the
    // two written. The opening line puts a v before the version, which itself starts with v, hence
    // "vv6.7".
    EXPECT_EQ(lines[1], QString(80, '=')) << c.name;
    EXPECT_TRUE(lines[2].startsWith("BEGIN TVideoCap vv6.7 (build 6.7.7 rev d),  April 2, 2004 process log ("))
        << c.name;
    EXPECT_TRUE(lines[2].endsWith(")")) << c.name;
    EXPECT_THAT(lines[5].toStdString(), ::testing::MatchesRegex("[0-9]+\\.[0-9]{3} first")) << c.name;
    EXPECT_THAT(lines[6].toStdString(), ::testing::MatchesRegex("[0-9]+\\.[0-9]{3} second")) << c.name;
    // The last line ends in a line break as well, in the file and on the clipboard alike.
    const QString whole = lines.join('\n') + '\n';
    if (QString(c.name) == "file") {
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_EQ(QString::fromUtf8(f.readAll()), whole);
    } else {
      EXPECT_EQ(QGuiApplication::clipboard()->text(), whole);
    }
  }
}

TEST(VideoLog, FileKeepsEveryLineAndUnwritableFileKeepsMemoryOnly) {
  QTemporaryDir dir;
  const QByteArray name = dir.filePath("run.log").toUtf8();
  {
    // The block ends this variable before the next one is set. The other way round, its destructor
    // would unset the name the second part relies on.
    LogVariable variable(name.constData());
    for (int i = 0; i < 50; ++i) WriteProcessLog(QString::number(i));
    // The file is read while the log is still on, so each line must have reached it by the time
    // WriteProcessLog returns.
    QFile f(QString::fromUtf8(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), ProcessLogLines().join('\n') + '\n');
  }
  // The log does not create missing folders: the file cannot be opened, and the lines stay
  // available in memory.
  const QByteArray bad = dir.filePath("missing/folder/run.log").toUtf8();
  LogVariable variable(bad.constData());
  WriteProcessLog("kept");
  EXPECT_TRUE(ProcessLogLines().last().endsWith("kept"));
  EXPECT_FALSE(QFile::exists(QString::fromUtf8(bad)));
}

// The first line of a run empties the old file and the later ones are added. Had each write
// emptied it, "first" would be missing from the text.
TEST(VideoLog, FileOfAnEarlierRunIsReplacedThenAppended) {
  QTemporaryDir dir;
  const QString name = dir.filePath("old.log");
  {
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("earlier run\n");
  }
  const QByteArray variable = name.toUtf8();
  LogVariable log(variable.constData());
  WriteProcessLog("first");
  WriteProcessLog("second");
  QFile f(name);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(f.readAll());
  EXPECT_FALSE(text.contains("earlier run"));
  EXPECT_EQ(text, ProcessLogLines().join('\n') + '\n');
}

TEST(VideoLog, OtherThreadsLinesArriveThroughTheGuiThreadInOrder) {
  LogVariable variable("LogToClipboard");
  // Written on the GUI thread first, so the opening lines are already counted in the mark.
  WriteProcessLog("start");
  const qsizetype mark = ProcessLogLines().size();
  std::thread streaming([] {
    for (int i = 0; i < 20; ++i) WriteProcessLog("streaming " + QString::number(i));
  });
  streaming.join();
  EXPECT_EQ(ProcessLogLines().size(), mark);  // none stored off the GUI thread
  // The lines arrive only while events are processed, so the loop has to do that. The limit of 10
  // seconds turns a lost line into a failure instead of an endless wait.
  QDeadlineTimer deadline(10000);
  while (ProcessLogLines().size() < mark + 20 && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  const QStringList lines = ProcessLogLines().mid(mark);
  ASSERT_EQ(lines.size(), 20);
  for (int i = 0; i < 20; ++i)
    EXPECT_TRUE(lines[i].endsWith("streaming " + QString::number(i))) << lines[i].toStdString();
}

TEST(VideoLog, SeparatorFramesTheLine) {
  LogVariable variable("LogToClipboard");
  WriteProcessLog("~", "discovery");
  // This first write also brings the opening frame, so only the last five lines belong to
  // "discovery".
  const QStringList lines = ProcessLogLines();
  ASSERT_GE(lines.size(), 5);
  const QStringList last = lines.mid(lines.size() - 5);
  EXPECT_EQ(last[0], "");
  EXPECT_EQ(last[1], QString(80, '~'));
  EXPECT_TRUE(last[2].endsWith(" discovery"));
  EXPECT_EQ(last[3], QString(80, '~'));
  EXPECT_EQ(last[4], "");
  LogYesNo("overlay", true);
  LogYesNo("overlay", false);
  EXPECT_TRUE(ProcessLogLines()[lines.size()].endsWith(" overlay: YES"));
  EXPECT_TRUE(ProcessLogLines().last().endsWith(" overlay: no"));
}

// The log gets a line for each call, with the severity named only on failure. The event needs a
// failure and a kind other than 0: kind 0 is logged as Error but fires nothing. The return value
// is the success flag passed in, so callers can test it directly.
TEST(VideoLog, ReportErrorKinds) {
  LogVariable variable("LogToClipboard");
  TVideoCap cap;
  std::vector<ErrorEvent> events;
  cap.OnErrorLog = [&](TVideoCap* sender, int code, const QString& severity, const QString& msg) {
    EXPECT_EQ(sender, &cap);
    events.push_back({code, severity, msg});
  };
  struct Case {
    bool succeeded;
    int kind;
    const char* line;
    const char* firedSeverity;  // null: nothing fired
  } cases[] = {
      {true, 3, "64 : find stream config", nullptr},
      {false, 0, "64 Error: find stream config", nullptr},
      {false, 1, "64 Informational: find stream config", "Informational"},
      {false, 2, "64 Warning: find stream config", "Warning"},
      {false, 3, "64 Error: find stream config", "Error"},
  };
  for (const Case& c : cases) {
    events.clear();
    EXPECT_EQ(ReportError(cap.Engine(), c.succeeded, c.kind, 64, "find stream config"), c.succeeded) << c.line;
    EXPECT_TRUE(ProcessLogLines().last().endsWith(c.line))
        << c.line << " got " << ProcessLogLines().last().toStdString();
    if (c.firedSeverity == nullptr) {
      EXPECT_TRUE(events.empty()) << c.line;
    } else {
      ASSERT_EQ(events.size(), 1u) << c.line;
      EXPECT_EQ(events[0].code, 64);
      EXPECT_EQ(events[0].severity, c.firedSeverity);
      EXPECT_EQ(events[0].msg, "find stream config");
    }
  }
  events.clear();
  // ReportIf passes its condition through and fires only when it is false, so the two calls leave
  // one event.
  EXPECT_TRUE(ReportIf(cap.Engine(), true, 2, 13, "does not apply to DV"));
  EXPECT_FALSE(ReportIf(cap.Engine(), false, 2, 13, "does not apply to DV"));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].msg, "does not apply to DV");
}

TEST(VideoLog, ReportWithoutOwnerDoesNothing) {
  LogVariable variable("LogToClipboard");
  // With no owner there is nobody to report to. The answer is false even though success was passed
  // in, and no line is written.
  TVG engine(nullptr);
  const qsizetype before = ProcessLogLines().size();
  EXPECT_FALSE(ReportError(engine, true, 3, 1, "x"));
  EXPECT_EQ(ProcessLogLines().size(), before);
}

// The mask adds up the states that are allowed: 1 idle, 2 preview, 4 capture, 8 player, 16
// recompress. 11 = 1 + 2 + 8 therefore admits vsPlayer and 3 does not. The error follows from the
// current state, not from the mask. A mask of 0 lets an idle engine pass.
TEST(VideoLog, CheckStateAllowsTable) {
  TVideoCap cap;
  std::vector<ErrorEvent> events;
  cap.OnErrorLog = [&](TVideoCap*, int code, const QString& severity, const QString& msg) {
    events.push_back({code, severity, msg});
  };
  struct Case {
    int state;
    int mask;
    bool allowed;
    int code;
    const char* msg;
  } cases[] = {
      {vsIdle, 3, true, 0, ""},
      {vsIdle, 2, false, 56, "start preview first"},
      {vsIdle, 0, true, 0, ""},
      {vsPreview, 3, true, 0, ""},
      {vsPreview, 1, false, 55, "stop preview first"},
      {vsCapture, 3, false, 48, "stop capture first"},
      {vsCapture, 4, true, 0, ""},
      {vsPlayer, 3, false, 54, "close player first"},
      {vsPlayer, 11, true, 0, ""},
      {vsRecompress, 3, false, 50, "wait for recompress completion"},
      {vsRecompress, 16, true, 0, ""},
  };
  for (const Case& c : cases) {
    events.clear();
    cap.Engine().State = c.state;
    EXPECT_EQ(CheckStateAllows(cap.Engine(), c.mask), c.allowed) << c.state << "/" << c.mask;
    if (c.allowed) {
      EXPECT_TRUE(events.empty());
    } else {
      ASSERT_EQ(events.size(), 1u) << c.state << "/" << c.mask;
      EXPECT_EQ(events[0].code, c.code);
      EXPECT_EQ(events[0].severity, "Error");
      EXPECT_EQ(events[0].msg, c.msg);
    }
  }
  // The states were only written in, so the engine goes back to idle before the component is
  // destroyed.
  cap.Engine().State = vsIdle;
}
