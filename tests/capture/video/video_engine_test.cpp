// The engine's gate, queue, busy nesting, refresh rule and command
// refusals, and the control's setters.
#include "capture/video/video_engine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTemporaryDir>

#include "capture/video/device_dialogs.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_log.h"
#include "tests/capture/video/video_cap_test_objects.h"

using namespace endo::capture;

namespace {

// Turns the process log on in clipboard mode for one test, so that the test can read the lines the
// engine writes. It has to be created before the lines of interest are written, and since its
// destructor drops the log, a mark taken from one object means nothing to a later one.
class ClipboardLog {
 public:
  ClipboardLog() {
    qputenv("RUdoZaviZur", "LogToClipboard");
    // The reset makes the log forget its earlier decision. Without it a run that had already found
    // the variable unset would go on writing nothing.
    ResetProcessLogForTest();
  }
  ~ClipboardLog() {
    qunsetenv("RUdoZaviZur");
    ResetProcessLogForTest();
  }
  // Lines written since the mark, without their time prefix.
  QStringList Since(qsizetype mark) const {
    QStringList out;
    const QStringList lines = ProcessLogLines();
    // Cutting at the first space turns "0.012 64 : IN QUEUE 10" into "64 : IN QUEUE 10". Rules and
    // blank lines hold no space and come out empty.
    for (qsizetype i = mark; i < lines.size(); ++i) out << lines[i].section(' ', 1);
    return out;
  }
  qsizetype Mark() const { return ProcessLogLines().size(); }
};

// Collects what OnErrorLog delivers, one entry in each list per report, so codes[i] and
// messages[i] belong together. The handler writes through this object's address, so the object
// must stay where it is for as long as reports can arrive.
struct Reports {
  explicit Reports(TVideoCap& cap) {
    cap.OnErrorLog = [this](TVideoCap*, int code, const QString& severity, const QString& msg) {
      codes.push_back(code);
      messages.push_back(severity + ": " + msg);
    };
  }
  std::vector<int> codes;
  QStringList messages;
};

// A graph that always builds and records what it was asked for.
struct FakeGraph {
  // Installs the hooks on the engine by assignment, so a test that wants another behaviour assigns
  // its own hook afterwards and that one wins. Three analog standards make 0 to 2 the valid
  // indices.
  explicit FakeGraph(TVG& engine) : engine_(engine) {
    engine.BuildGraph = [this](int state) {
      builds.push_back(state);
      return succeed;
    };
    engine.TearDownGraph = [this] { ++teardowns; };
    engine.AnalogStandardCount = [] { return 3; };
    engine.ApplyAnalogStandard = [this](int index) { applied.push_back(index); };
  }
  // The engine may outlive the graph and tears its graph down when it goes.
  ~FakeGraph() {
    // These three hooks hold this object's address and must not be called once it is gone.
    // AnalogStandardCount captures nothing and can stay.
    engine_.BuildGraph = nullptr;
    engine_.TearDownGraph = nullptr;
    engine_.ApplyAnalogStandard = nullptr;
  }
  TVG& engine_;
  bool succeed = true;
  std::vector<int> builds;
  std::vector<int> applied;
  int teardowns = 0;
};

}  // namespace

// Two nested busy sections hold back two commands. Leaving the inner one only lowers the nesting,
// so the queue still holds 2; leaving the outer one runs both in the order they were issued.
TEST(VideoEngine, BusyQueuesInIssueOrderAndDrainsAtLastLeave) {
  ClipboardLog log;
  TVideoCap cap;
  FakeGraph graph(cap.Engine());
  const qsizetype mark = log.Mark();
  {
    ScopedBusy outer(cap.Engine());
    {
      ScopedBusy inner(cap.Engine());
      cap.SetAnalogVideoStandard(2);
      cap.StartPreview();
    }
    EXPECT_TRUE(cap.IsBusy());
    EXPECT_EQ(cap.Engine().CommandQueue.size(), 2u);
    EXPECT_TRUE(graph.applied.empty());
  }
  EXPECT_FALSE(cap.IsBusy());
  EXPECT_TRUE(cap.Engine().CommandQueue.empty());
  EXPECT_EQ(graph.applied, std::vector<int>{2});  // the queued index is the one applied
  EXPECT_EQ(graph.builds, std::vector<int>{vsPreview});
  EXPECT_EQ(cap.GetCurrentState(), vsPreview);
  const QStringList lines = log.Since(mark);
  const QStringList expectedOrder = {"!!! Apply command delayed: 10",
                                     "64 : IN QUEUE 10",
                                     "!!! Apply command delayed: 25",
                                     "64 : IN QUEUE 25",
                                     "64 : FROM QUEUE 10",
                                     "64 : FROM QUEUE 25"};
  // Each search starts at the previous hit, which proves the order and not just the presence. The
  // expected lines all differ, so starting on the hit itself cannot match it twice.
  qsizetype at = 0;
  for (const QString& expected : expectedOrder) {
    at = lines.indexOf(expected, at);
    EXPECT_GE(at, 0) << expected.toStdString() << " in order in:\n" << lines.join('\n').toStdString();
    // A negative start would make indexOf count from the end of the list, and the remaining
    // searches would mislead.
    if (at < 0) break;
  }
}

TEST(VideoEngine, CommandIssuedDuringDrainWaitsBehindQueuedOnes) {
  TVideoCap cap;
  // The graph is needed here for its three standards, which make index 2 valid. Its own recording
  // hook is replaced below.
  FakeGraph graph(cap.Engine());
  std::vector<int> order;
  // The first queued command's handler issues another command while the
  // second still waits: the new one runs last.
  cap.Engine().ApplyAnalogStandard = [&](int index) {
    order.push_back(index);
    // Running this at once would give 0, 2, 1. Joining the end of the queue gives 0, 1, 2, so the
    // drain has to cope with a queue that grows while it is being emptied.
    if (index == 0) cap.SetAnalogVideoStandard(2);
  };
  {
    ScopedBusy busy(cap.Engine());
    cap.SetAnalogVideoStandard(0);
    cap.SetAnalogVideoStandard(1);
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

// Each engine counts its own busy sections, while SharedBusyCount adds up those of both engines. A
// command is held back by the engine's own count alone.
TEST(VideoEngine, OneEnginesBusySectionDoesNotHoldAnother) {
  TVideoCap first;
  TVideoCap second;
  FakeGraph graph(second.Engine());
  ScopedBusy busy(first.Engine());
  const int shared = TVG::SharedBusyCount();
  {
    ScopedBusy other(second.Engine());
    EXPECT_EQ(TVG::SharedBusyCount(), shared + 1);
  }
  // The shared counter is still held by the first engine, yet the second
  // is idle and runs its commands at once.
  EXPECT_FALSE(second.IsBusy());
  second.StartPreview();
  EXPECT_EQ(second.GetCurrentState(), vsPreview);
  EXPECT_TRUE(second.Engine().CommandQueue.empty());
}

// A busy section shows the wait cursor unless the busy cursor is crDefault, in which case the
// application's cursor is left alone. The override belongs to the whole application, so it must be
// gone again after each section.
TEST(VideoEngine, BusyCursor) {
  struct Case {
    TCursor busy;
    bool overridden;
  } cases[] = {{crDefault, false}, {crHourGlass, true}};
  for (const Case& c : cases) {
    TVideoCap cap;
    cap.SetBusyCursor(c.busy);
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
      ScopedBusy busy(cap.Engine());
      EXPECT_EQ(QGuiApplication::overrideCursor() != nullptr, c.overridden) << c.busy;
      if (c.overridden) {
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
      }
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  }
}

// Each row puts the component in a state, issues one command that has to be refused or fail, and
// expects exactly one report. A refusal leaves the state as it was. A graph that cannot be built
// ends in vsIdle, even when the command started from vsPreview, so the running preview is not
// kept.
TEST(VideoEngine, CommandRefusals) {
  struct Case {
    const char* name;
    int state;
    std::function<void(TVideoCap&)> act;
    int code;  // 0: nothing reported
    const char* message;
    int stateAfter;
  } cases[] = {
      {"stop preview while idle", vsIdle, [](TVideoCap& c) { c.StopPreview(); }, 56, "Error: start preview first",
       vsIdle},
      {"start preview while capturing", vsCapture, [](TVideoCap& c) { c.StartPreview(); }, 48,
       "Error: stop capture first", vsCapture},
      {"start capture while capturing", vsCapture, [](TVideoCap& c) { c.StartCapture(); }, 48,
       "Error: already capturing", vsCapture},
      {"stop capture while previewing", vsPreview, [](TVideoCap& c) { c.StopCapture(); }, 61, "Error: not capturing",
       vsPreview},
      {"open player while capturing", vsCapture, [](TVideoCap& c) { c.OpenPlayer(); }, 48, "Error: stop capture first",
       vsCapture},
      {"standard beyond the list", vsIdle, [](TVideoCap& c) { c.SetAnalogVideoStandard(3); }, 35,
       "Error: set analog standard: index out of range", vsIdle},
      {"video device beyond the list", vsIdle, [](TVideoCap& c) { c.SetVideoDevice(5); }, 35,
       "Error: video device index out of range 0", vsIdle},
      {"frame rate of a DV device", vsIdle,
       [](TVideoCap& c) {
         c.Engine().IsDV() = true;
         c.SetFrameRate(30);
       },
       13, "Warning: does not apply to DV", vsIdle},
      {"size while a nearest size is set", vsIdle,
       [](TVideoCap& c) {
         c.Engine().NearestWidth = 640;
         c.Engine().NearestHeight = 480;
         c.SetVideoSize(2);
       },
       3, "Warning: disable nearest video size first (currently set to 640x480)", vsIdle},
      {"preview graph fails", vsIdle,
       [](TVideoCap& c) {
         // Replaces the hook that FakeGraph installed just before; the graph's destructor clears
         // this one as well.
         c.Engine().BuildGraph = [](int) { return false; };
         c.StartPreview();
       },
       58, "Error: cannot start preview", vsIdle},
      {"capture graph fails", vsPreview,
       [](TVideoCap& c) {
         c.Engine().BuildGraph = [](int) { return false; };
         c.StartCapture();
       },
       57, "Error: cannot start AVI capture", vsIdle},
  };
  for (const Case& c : cases) {
    TVideoCap cap;
    FakeGraph graph(cap.Engine());
    cap.Engine().VideoDeviceCount = [] { return 2; };
    // The state is written straight into the engine, so no graph is built on the way and the one
    // report comes from the command under test.
    cap.Engine().State = c.state;
    Reports reports(cap);
    c.act(cap);
    ASSERT_EQ(reports.codes.size(), 1u) << c.name;
    EXPECT_EQ(reports.codes[0], c.code) << c.name;
    EXPECT_EQ(reports.messages[0], c.message) << c.name;
    EXPECT_EQ(cap.GetCurrentState(), c.stateAfter) << c.name;
  }
}

// A changed setting rebuilds the preview only if auto refresh is on, the state is vsPreview and
// the value really changes: 25 is the default frame rate, so setting it again rebuilds nothing,
// while 30 does. While capturing, the size change is reported with 48 instead. Dialog 3 rebuilds
// too, whereas the format, crossbar and TV audio dialogs do not.
TEST(VideoEngine, RefreshRule) {
  struct Case {
    const char* name;
    bool autoRefresh;
    int state;
    std::function<void(TVideoCap&)> change;
    const char* tag;  // null: no rebuild
    int code;         // the one report, 0 none
  } cases[] = {
      {"size, no auto refresh", false, vsPreview, [](TVideoCap& c) { c.SetVideoSize(1); }, nullptr, 0},
      {"size while previewing", true, vsPreview, [](TVideoCap& c) { c.SetVideoSize(1); }, "dsvsz", 0},
      {"size while capturing", true, vsCapture, [](TVideoCap& c) { c.SetVideoSize(1); }, nullptr, 48},
      {"size while idle", true, vsIdle, [](TVideoCap& c) { c.SetVideoSize(1); }, nullptr, 0},
      {"frame rate", true, vsPreview, [](TVideoCap& c) { c.SetFrameRate(30); }, "dsfr", 0},
      {"same frame rate", true, vsPreview, [](TVideoCap& c) { c.SetFrameRate(25); }, nullptr, 0},
      {"analog standard", true, vsPreview, [](TVideoCap& c) { c.SetAnalogVideoStandard(1); }, "dsavs", 0},
      {"subtype", true, vsPreview, [](TVideoCap& c) { c.SetVideoSubtype(1); }, "dsvsty", 0},
      {"video device", true, vsPreview, [](TVideoCap& c) { c.SetVideoDevice(1); }, "dsvdev", 0},
      {"colour key", true, vsPreview, [](TVideoCap& c) { c.SetColorKeyEnabled(true); }, "scke", 0},
      {"cpu load", true, vsPreview, [](TVideoCap& c) { c.SetReducePreviewCPULoad(true); }, "rpcpul", 0},
      {"frame grabber", true, vsPreview, [](TVideoCap& c) { c.SetFrameGrabber(fg_Disabled); }, "dsfg", 0},
      {"dv frame rate", true, vsPreview, [](TVideoCap& c) { c.SetDVReduceFrameRate(true); }, "dvrfr", 0},
      {"dv audio", true, vsPreview, [](TVideoCap& c) { c.SetDVUseExternalAudio(true); }, "dvuea", 0},
      {"dialog", true, vsPreview, [](TVideoCap& c) { c.ShowDialog(3); }, "dd", 0},
      {"format dialog", true, vsPreview, [](TVideoCap& c) { c.ShowDialog(0); }, nullptr, 0},
      {"video crossbar dialog", true, vsPreview, [](TVideoCap& c) { c.ShowDialog(ddVideoCrossbar); }, nullptr, 0},
      {"audio crossbar dialog", true, vsPreview, [](TVideoCap& c) { c.ShowDialog(ddAudioCrossbar); }, nullptr, 0},
      {"TV audio dialog", true, vsPreview, [](TVideoCap& c) { c.ShowDialog(ddTVAudio); }, nullptr, 0},
  };
  for (const Case& c : cases) {
    ClipboardLog log;
    TVideoCap cap;
    FakeGraph graph(cap.Engine());
    cap.Engine().VideoDeviceCount = [] { return 2; };
    cap.Engine().BoundVideoDevice = 0;
    cap.SetAutoRefreshPreview(c.autoRefresh);
    // The option is set before the state and the mark is taken last, so the log lines compared
    // below come from the change alone.
    cap.Engine().State = c.state;
    Reports reports(cap);
    const qsizetype mark = log.Mark();
    c.change(cap);
    const QStringList lines = log.Since(mark);
    if (c.tag) {
      EXPECT_TRUE(lines.contains(QString("REFRESHING PREVIEW FROM ") + c.tag)) << c.name;
      // One entry means one rebuild: a change that refreshed twice would fail here though its log
      // line is present.
      EXPECT_EQ(graph.builds, std::vector<int>{vsPreview}) << c.name;
    } else {
      EXPECT_TRUE(graph.builds.empty()) << c.name;
      EXPECT_TRUE(lines.filter("REFRESHING").isEmpty()) << c.name;
    }
    EXPECT_EQ(reports.codes, c.code ? std::vector<int>{c.code} : std::vector<int>{}) << c.name;
    EXPECT_EQ(cap.GetCurrentState(), c.state) << c.name;
  }
}

// Reads a component on which nothing has been set. SetterRules leans on some of these values: a
// refused write there is recognised by BurstCount still being 3 or the frame rate still 25.
TEST(VideoCap, Defaults) {
  TVideoCap cap;
  EXPECT_EQ(cap.width(), 240);
  EXPECT_EQ(cap.height(), 320);
  EXPECT_FALSE(cap.AutoStartPreview());
  EXPECT_TRUE(cap.AutoSize());
  EXPECT_EQ(cap.BusyCursor(), crHourGlass);
  EXPECT_EQ(cap.NormalCursor(), crDefault);
  EXPECT_EQ(cap.StoragePath(), QDir::currentPath());
  EXPECT_EQ(cap.CaptureFileExt(), "avi");
  EXPECT_EQ(cap.AutoFilePrefix(), "vg");
  EXPECT_TRUE(cap.AVIFormatOpenDML());
  EXPECT_EQ(cap.FrameBuffers(), 5);
  EXPECT_EQ(cap.BurstCount(), 3);
  EXPECT_EQ(cap.JPEGQuality(), 100);
  EXPECT_EQ(cap.TextOnFrameString(), "this text can be written over video frames");
  EXPECT_EQ(cap.TextOnFrame_Right(), 320);
  EXPECT_EQ(cap.PlayerFastSeekSpeedRatio(), 4);
  EXPECT_DOUBLE_EQ(cap.GetFrameRate(), 25.0);
  EXPECT_EQ(cap.GetCurrentState(), vsIdle);
  EXPECT_FALSE(cap.IsBusy());
}

// Each row writes one value and checks what the component holds afterwards. Unusable values are
// dropped without a report and the former value stays: BurstCount -1 leaves 3. The motion detector
// is judged by the first 15 characters of its class name, so TMotionDetectorEx is taken and
// TMotionDetecto is not.
TEST(VideoCap, SetterRules) {
  TMotionDetectorEx detector;
  TMotionDetecto notDetector;
  struct Case {
    const char* name;
    std::function<void(TVideoCap&)> write;
    std::function<bool(TVideoCap&)> holds;
  } cases[] = {
      {"negative VideoDevice ignored", [](TVideoCap& c) { c.SetVideoDevice(-1); },
       [](TVideoCap& c) { return c.VideoDevice() == 0; }},
      {"negative AudioDevice ignored", [](TVideoCap& c) { c.SetAudioDevice(-1); },
       [](TVideoCap& c) { return c.AudioDevice() == 0; }},
      {"MotionDetector with 15 matching characters", [&](TVideoCap& c) { c.SetMotionDetector(&detector); },
       [&](TVideoCap& c) { return c.MotionDetector() == &detector; }},
      {"MotionDetector with 14", [&](TVideoCap& c) { c.SetMotionDetector(&notDetector); },
       [](TVideoCap& c) { return c.MotionDetector() == nullptr; }},
      {"PreallocCapFileSizeInMB 0", [](TVideoCap& c) { c.SetPreallocCapFileSizeInMB(0); },
       [](TVideoCap& c) { return c.PreallocCapFileSizeInMB() == 100; }},
      {"Version is fixed", [](TVideoCap& c) { c.SetVersion("v1"); },
       [](TVideoCap& c) { return c.Version() == "v6.7 (build 6.7.7 rev d),  April 2, 2004"; }},
      {"negative PreviewZoomSize", [](TVideoCap& c) { c.SetPreviewZoomSize(-5); },
       [](TVideoCap& c) { return c.PreviewZoomSize() == 100; }},
      {"negative BurstCount", [](TVideoCap& c) { c.SetBurstCount(-1); },
       [](TVideoCap& c) { return c.BurstCount() == 3; }},
      {"BurstMode copies the counters",
       [](TVideoCap& c) {
         // The mode goes on last, since switching it on is what copies count and interval into the
         // counters of what is left, here 7 and 2.
         c.SetBurstCount(7);
         c.SetBurstInterval(2);
         c.SetBurstMode(true);
       },
       [](TVideoCap& c) { return c.BurstCountLeft() == 7 && c.BurstIntervalLeft() == 2 && c.BurstMode(); }},
      {"negative PlayerSpeedRatio", [](TVideoCap& c) { c.SetPlayerSpeedRatio(-1); },
       [](TVideoCap& c) { return c.PlayerSpeedRatio() == 1.0; }},
      {"PlayerFastSeekSpeedRatio 0", [](TVideoCap& c) { c.SetPlayerFastSeekSpeedRatio(0); },
       [](TVideoCap& c) { return c.PlayerFastSeekSpeedRatio() == 4; }},
      {"negative frame rate", [](TVideoCap& c) { c.SetFrameRate(-1); },
       [](TVideoCap& c) { return c.GetFrameRate() == 25.0; }},
      {"frame rate in hundredths", [](TVideoCap& c) { c.SetFrameRate(29.97); },
       [](TVideoCap& c) { return c.GetFrameRate() == 29.97; }},
      {"negative video input", [](TVideoCap& c) { c.SetVideoInput(-2); },
       [](TVideoCap& c) { return c.GetVideoInput() == 0; }},
  };
  for (const Case& c : cases) {
    TVideoCap cap;
    Reports reports(cap);
    c.write(cap);
    EXPECT_TRUE(c.holds(cap)) << c.name;
    EXPECT_TRUE(reports.codes.empty()) << c.name;
  }
}

// The folder is made by the time StoragePath() returns, nested levels included. If that fails, the
// path is returned all the same and error 18 is reported. On Linux no folder can be created under
// /proc, whoever runs the test.
TEST(VideoCap, StoragePathIsCreatedOnReadOrReported) {
  QTemporaryDir dir;
  struct Case {
    QString path;
    int code;
  } cases[] = {{dir.filePath("a/b/c"), 0}, {QString(), 18}, {"/proc/no/such/folder", 18}};
  for (const Case& c : cases) {
    TVideoCap cap;
    Reports reports(cap);
    cap.SetStoragePath(c.path);
    EXPECT_EQ(cap.StoragePath(), c.path);
    if (c.code == 0) {
      EXPECT_TRUE(QDir(c.path).exists()) << c.path.toStdString();
      EXPECT_TRUE(reports.codes.empty());
    } else {
      ASSERT_EQ(reports.codes, std::vector<int>{18}) << c.path.toStdString();
      EXPECT_EQ(reports.messages[0], "Error: cannot create directory " + c.path);
    }
    // The check is made once per new value.
    cap.StoragePath();
    EXPECT_EQ(reports.codes.size(), c.code ? 1u : 0u);
  }
}

TEST(VideoCap, CapturePauseChangeWhileCapturingAsksForRestart) {
  TVideoCap cap;
  Reports reports(cap);
  cap.Engine().State = vsCapture;
  cap.SetAVICaptureCanPause(true);
  ASSERT_EQ(reports.codes, std::vector<int>{60});
  EXPECT_EQ(reports.messages[0], "Warning: AVI capture needs to be restarted");
  // Back to idle before the component goes, since the capture state was only written in and no
  // graph stands behind it.
  cap.Engine().State = vsIdle;
}

// A component destroyed while it is busy, previewing and holding a waiting command has to tear its
// graph down once and give back both its share of the shared busy count and the cursor.
TEST(VideoCap, DestroyDropsQueueAndClearsGraph) {
  int teardowns = 0;
  {
    TVideoCap cap;
    cap.Engine().BuildGraph = [](int) { return true; };
    cap.StartPreview();
    // Installed after StartPreview, so a teardown that starting may do is not counted.
    cap.Engine().TearDownGraph = [&] { ++teardowns; };
    // Entered without a matching leave, so the section is still open at destruction and
    // SetVideoSize stays in the queue.
    cap.Engine().BusyEnter();
    cap.SetVideoSize(3);
    ASSERT_EQ(cap.Engine().CommandQueue.size(), 1u);
  }
  EXPECT_EQ(teardowns, 1);
  EXPECT_EQ(TVG::SharedBusyCount(), 0);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// The handler gets the key by reference before the component acts on it. Left at 27 the key ends
// full screen; changed to 'a' it no longer counts as Escape and full screen stays.
TEST(VideoCap, EscapeLeavesFullScreenUnlessHandlerChangesKey) {
  struct Case {
    char replacement;
    bool fullScreenAfter;
  } cases[] = {{27, false}, {'a', true}};
  for (const Case& c : cases) {
    TVideoCap cap;
    cap.Engine().GraphRunState = 2;
    cap.SetFullScreenPreview(true);
    char seen = 0;
    cap.OnFullScreenKeyPress = [&](TVideoCap*, char& key) {
      seen = key;
      key = c.replacement;
    };
    // The event carries no text, so the 27 the handler sees has to be derived from the key code.
    // sendEvent delivers it at once and no event loop is needed.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&cap, &release);
    EXPECT_EQ(seen, 27);
    EXPECT_EQ(cap.FullScreenPreview(), c.fullScreenAfter);
    cap.Engine().GraphRunState = 0;
  }
}
