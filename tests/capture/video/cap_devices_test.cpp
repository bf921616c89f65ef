// Device lists that keep their indexes while devices come and go, the
// device-change synchroniser and the file sequence numbers.
#include "capture/video/cap_devices.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <map>

#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "capture/video/video_log.h"
#include "platform/video/avi_audio.h"
#include "platform/video/avi_file.h"
#include "platform/video/device_registry.h"

using namespace endo::capture;

namespace {

// A backend whose device list the test changes.
class ListedBackend : public endo::video::VideoBackend {
 public:
  std::vector<endo::video::DeviceInfo> devices;
  std::vector<endo::video::DeviceInfo> Devices() override { return devices; }
  // Refuses each id, so cases on this backend can work with lists but not capture.
  std::unique_ptr<endo::video::VideoDevice> Open(const std::string& id) override {
    throw endo::video::VideoError(endo::video::VideoErrorCode::NotFound, "no device " + id);
  }
};

// The id is made from the name, so Camera("Cam Two") is the same device, "test:Cam Two", when a
// test takes it away and brings it back.
endo::video::DeviceInfo Camera(const std::string& name) { return {"test:" + name, name, ""}; }

// Installs the listed backend for the test and restores the defaults after it.
class BackendScope {
 public:
  // The test and the registry share one object, so the test changes the list through backend.
  // Tests declare the scope before their components, which are then destroyed before the defaults
  // return.
  BackendScope() : backend(std::make_shared<ListedBackend>()) { endo::video::SetBackends({backend}); }
  ~BackendScope() { endo::video::SetBackends({}); }
  std::shared_ptr<ListedBackend> backend;
};

struct Notice {
  bool arrival;
  bool video;
  QString name;
  int index;
  bool operator==(const Notice&) const = default;
};

// gtest prints a Notice through this when a comparison fails, for example as "removal Cam Two
// (WDM) @1".
std::ostream& operator<<(std::ostream& os, const Notice& n) {
  return os << (n.arrival ? "arrival " : "removal ") << n.name.toStdString() << " @" << n.index;
}

}  // namespace

TEST(CapDevices, IndexesOutliveRemovalAndReturn) {
  std::vector<TEnumeratedDevice> present = {{"id:a", "Cam A"}, {"id:b", "Cam B"}, {"id:c", "Cam C"}};
  bool fails = false;
  // The enumerator reads present and fails by reference, so setting them decides what the next
  // Rebuild finds. With true the list adds " (WDM)" to names; KeysAndTags passes false and gets
  // them bare.
  TDevices list("Video Device", true, [&] {
    if (fails) throw Exception("enumerator unavailable");
    return present;
  });
  // The steps build on one another and cannot be reordered: entries stay in the list, and " ~"
  // marks one whose device is absent.
  struct Step {
    const char* name;
    std::vector<TEnumeratedDevice> devices;
    QStringList names;
  } steps[] = {
      {"second removed", {{"id:a", "Cam A"}, {"id:c", "Cam C"}}, {"Cam A (WDM)", "Cam B (WDM) ~", "Cam C (WDM)"}},
      {"second back",
       {{"id:c", "Cam C"}, {"id:b", "Cam B"}, {"id:a", "Cam A"}},
       {"Cam A (WDM)", "Cam B (WDM)", "Cam C (WDM)"}},
      {"new one appended",
       {{"id:a", "Cam A"}, {"id:d", "Cam D"}, {"id:b", "Cam B"}, {"id:c", "Cam C"}},
       {"Cam A (WDM)", "Cam B (WDM)", "Cam C (WDM)", "Cam D (WDM)"}},
      {"nameless device not listed",
       {{"id:e", ""}, {"id:a", "Cam A"}},
       {"Cam A (WDM)", "Cam B (WDM) ~", "Cam C (WDM) ~", "Cam D (WDM) ~"}},
  };
  ASSERT_EQ(list.Names, (QStringList{"Cam A (WDM)", "Cam B (WDM)", "Cam C (WDM)"}));
  for (const Step& s : steps) {
    present = s.devices;
    list.Rebuild();
    EXPECT_EQ(list.Names, s.names) << s.name;
  }
  // An enumerator that throws counts as finding nothing: Rebuild lets no exception out and marks
  // the four entries absent.
  fails = true;
  list.Rebuild();
  EXPECT_EQ(list.Names, (QStringList{"Cam A (WDM) ~", "Cam B (WDM) ~", "Cam C (WDM) ~", "Cam D (WDM) ~"}));
  // Valid indexes are 0 to 3; one past the end and one below give an empty name.
  EXPECT_EQ(list.GetName(4), "");
  EXPECT_EQ(list.GetName(-1), "");
  EXPECT_EQ(list.GetNamesText(), "Cam A (WDM) ~\nCam B (WDM) ~\nCam C (WDM) ~\nCam D (WDM) ~\n");
}

// Sources as a sound server lists them: in the server's order, and those
// of one description told apart by their number among them ("Mic (2)").
struct Source {
  const char* id;
  const char* description;
};

std::vector<TEnumeratedDevice> NumberedLikeASoundServer(const std::vector<Source>& sources) {
  std::vector<TEnumeratedDevice> out;
  std::map<std::string, int> seen;
  for (const Source& s : sources) {
    // The old count: 0 for the first source of a description, which keeps its plain name, 1 for
    // the second, which becomes "(2)". So b is "USB Mic (2)" beside a, but "USB Mic" once a is
    // gone.
    const int same = seen[s.description]++;
    out.push_back(
        {s.id, same == 0 ? s.description : std::string(s.description) + " (" + std::to_string(same + 1) + ")"});
  }
  return out;
}

// A device keeps the name it was shown with while it stays, and takes its
// entry and name again when it returns, however the platform numbers the
// devices of its name meanwhile; no two entries show one name.
TEST(CapDevices, ADeviceKeepsItsNameWhileOthersOfItsNameComeAndGo) {
  // a, b and c differ by id alone, while the description of own is what the numbering would give a
  // second "USB Mic". With own away, the server calls b "USB Mic (2)", but own's entry still holds
  // that name and the list shows "(3)".
  const Source a{"pulse:a", "USB Mic"}, b{"pulse:b", "USB Mic"}, c{"pulse:c", "USB Mic"}, own{"pulse:d", "USB Mic (2)"};
  struct Step {
    std::vector<Source> present;
    QStringList names;
  };
  const struct {
    const char* name;
    bool numbered;  // the platform numbers the devices of one name
    std::vector<Step> steps;
  } cases[] = {
      {"the first of two goes and returns after the second",
       true,
       {{{a, b}, {"USB Mic (WDM)", "USB Mic (2) (WDM)"}},
        {{b}, {"USB Mic (WDM) ~", "USB Mic (2) (WDM)"}},
        {{b, a}, {"USB Mic (WDM)", "USB Mic (2) (WDM)"}}}},
      {"the second of two goes and returns",
       true,
       {{{a, b}, {"USB Mic (WDM)", "USB Mic (2) (WDM)"}},
        {{a}, {"USB Mic (WDM)", "USB Mic (2) (WDM) ~"}},
        {{a, b}, {"USB Mic (WDM)", "USB Mic (2) (WDM)"}}}},
      {"a third comes while the first is away",
       true,
       {{{a, b}, {"USB Mic (WDM)", "USB Mic (2) (WDM)"}},
        {{b}, {"USB Mic (WDM) ~", "USB Mic (2) (WDM)"}},
        {{b, c}, {"USB Mic (WDM) ~", "USB Mic (2) (WDM)", "USB Mic (3) (WDM)"}},
        {{b, c, a}, {"USB Mic (WDM)", "USB Mic (2) (WDM)", "USB Mic (3) (WDM)"}}}},
      {"the server gone and back with its sources in another order",
       true,
       {{{a, b}, {"USB Mic (WDM)", "USB Mic (2) (WDM)"}},
        {{}, {"USB Mic (WDM) ~", "USB Mic (2) (WDM) ~"}},
        {{b, a}, {"USB Mic (WDM)", "USB Mic (2) (WDM)"}}}},
      {"a description of its own that ends in a number",
       true,
       {{{own, a}, {"USB Mic (2) (WDM)", "USB Mic (WDM)"}},
        {{a, b}, {"USB Mic (2) (WDM) ~", "USB Mic (WDM)", "USB Mic (3) (WDM)"}},
        {{a, b, own}, {"USB Mic (2) (WDM)", "USB Mic (WDM)", "USB Mic (3) (WDM)"}}}},
      {"two devices of one name the platform does not tell apart",
       false,
       {{{{"v:1", "Cam"}, {"v:2", "Cam"}}, {"Cam (WDM)", "Cam (2) (WDM)"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the list, whose enumerator refers to it, so that it outlives the list.
    std::vector<TEnumeratedDevice> listed;
    std::unique_ptr<TDevices> list;
    for (const Step& step : c.steps) {
      listed.clear();
      if (c.numbered) {
        listed = NumberedLikeASoundServer(step.present);
      } else {
        for (const Source& s : step.present) listed.push_back({s.id, s.description});
      }
      // The first step builds the list; later ones rebuild the same object, as the entries to keep
      // live in it.
      if (list) {
        list->Rebuild();
      } else {
        list = std::make_unique<TDevices>("Audio Device", true, [&] { return listed; });
      }
      EXPECT_EQ(list->Names.join(" | ").toStdString(), step.names.join(" | ").toStdString());
    }
  }
}

TEST(CapDevices, KeysAndTags) {
  // Id and name are joined, and ":", "/", "_", the parentheses and "é" drop out, while letters,
  // digits, "-", braces and spaces stay. That explains the space at the end: it stood before
  // "(é)".
  EXPECT_EQ(MakeDeviceKey("v4l2:/dev/v4l/by-id/usb-ACME_{x}-video", "Cam 2 (é)"),
            "v4l2devv4lby-idusb-ACME{x}-videoCam 2 ");
  TDevices compressors("Video Compressor", false, [] { return std::vector<TEnumeratedDevice>{{"mjpeg", "mjpeg"}}; });
  EXPECT_EQ(compressors.Names, QStringList{"mjpeg"});
  std::string id;
  // The key is the id followed by the name, here "mjpeg" twice; the id comes back through the last
  // argument.
  EXPECT_TRUE(FindDeviceMoniker(compressors, "mjpegmjpeg", id));
  EXPECT_EQ(id, "mjpeg");
  EXPECT_FALSE(FindDeviceMoniker(compressors, "rawvideo", id));
}

// Compressor index 0, which a recording uses unless the settings name
// another, is MJPEG; the other compressors follow in the order the
// platform lists them.
TEST(CapDevices, MjpegLeadsTheCompressorList) {
  BackendScope scope;
  TVideoCap cap;
  ASSERT_TRUE(DeviceListsReady());
  // The expected order is derived from the platform's own: {x, mjpeg, y} becomes {mjpeg, x, y},
  // whatever codecs it offers.
  std::vector<std::string> expected = endo::video::AviCompressorNames();
  const auto mjpeg = std::find(expected.begin(), expected.end(), "mjpeg");
  ASSERT_NE(mjpeg, expected.end());
  // If mjpeg came first already, the case could not tell moving it from leaving the list alone.
  ASSERT_NE(mjpeg, expected.begin()) << "the platform's first compressor is another";
  expected.erase(mjpeg);
  expected.insert(expected.begin(), "mjpeg");
  std::vector<std::string> listed;
  for (const TCapDeviceInfo& item : VideoCompressors().Items) listed.push_back(item.Id);
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(GetVideoCompressorNames().section('\n', 0, 0), QStringLiteral("mjpeg"));
}

// The names of the selected video and audio compressors: the entry of the
// list, empty while none is selected or the index lies beyond the list.
TEST(CapDevices, SelectedCompressorNames) {
  BackendScope scope;
  TVideoCap cap;
  ASSERT_TRUE(DeviceListsReady());
  // With two entries or more, the first and the last index below name different compressors.
  ASSERT_GT(VideoCompressors().GetCount(), 1);
  ASSERT_GT(AudioCompressors().GetCount(), 0);
  EXPECT_EQ(cap.GetVideoCompressorName(), QString()) << "none selected";
  EXPECT_EQ(cap.GetAudioCompressorName(), QString()) << "none selected";
  const int videoCount = VideoCompressors().GetCount();
  const int audioCount = AudioCompressors().GetCount();
  const struct {
    int index;
    QString video;
  } videoCases[] = {{0, QStringLiteral("mjpeg")},
                    {videoCount - 1, VideoCompressors().Names.back()},
                    {videoCount, QString()},
                    {videoCount + 5, QString()}};
  for (const auto& c : videoCases) {
    cap.SetVideoCompressor(c.index);
    // An index beyond the list is kept as set; only the name comes back empty.
    EXPECT_EQ(cap.GetVideoCompressor(), c.index);
    EXPECT_EQ(cap.GetVideoCompressorName(), c.video) << c.index;
  }
  const struct {
    int index;
    QString audio;
  } audioCases[] = {{0, AudioCompressors().Names.front()},
                    {audioCount - 1, AudioCompressors().Names.back()},
                    {audioCount, QString()}};
  for (const auto& c : audioCases) {
    cap.Engine().IssueInt(vcSetAudioCompressor, c.index);
    EXPECT_EQ(cap.GetAudioCompressorName(), c.audio) << c.index;
  }
}

TEST(CapDevices, BurstOfChangesRebuildsOnceAndNotifiesEveryComponent) {
  // The rebuilds are counted from log lines, so the variable that turns on logging is set and the
  // log reset before the components are made. Both are undone at the end.
  qputenv("RUdoZaviZur", "LogToClipboard");
  ResetProcessLogForTest();
  BackendScope scope;
  TVideoCap first;
  TVideoCap second;
  TSyncManager& manager = *SyncManager();
  scope.backend->devices = {Camera("Cam One"), Camera("Cam Two"), Camera("Cam Three")};
  VideoDevices().Rebuild();
  // The shared list may hold entries of earlier cases, and new cameras are appended. With two
  // older entries the count is 5 and base is 2, so Cam Two is at 3 and Cam Four later at 5.
  const int base = VideoDevices().GetCount() - 3;
  std::vector<Notice> seen[2];
  TVideoCap* caps[2] = {&first, &second};
  for (int i = 0; i < 2; ++i) {
    caps[i]->OnDeviceArrivalOrRemoval = [&seen, i](TVideoCap*, bool arrival, bool video, const QString& name,
                                                   int index) {
      seen[i].push_back({arrival, video, name, index});
    };
  }
  struct Step {
    const char* name;
    std::vector<endo::video::DeviceInfo> devices;
    Notice expected;
  } steps[] = {
      {"removal", {Camera("Cam One"), Camera("Cam Three")}, {false, true, "Cam Two (WDM)", base + 1}},
      {"return", {Camera("Cam One"), Camera("Cam Two"), Camera("Cam Three")}, {true, true, "Cam Two (WDM)", base + 1}},
      {"arrival",
       {Camera("Cam One"), Camera("Cam Two"), Camera("Cam Three"), Camera("Cam Four")},
       {true, true, "Cam Four (WDM)", base + 3}},
  };
  for (const Step& s : steps) {
    scope.backend->devices = s.devices;
    seen[0].clear();
    seen[1].clear();
    // Marks where this step's log lines begin, so rebuilds of earlier steps are not counted.
    const qsizetype mark = ProcessLogLines().size();
    // Five notices in a row stand for a burst and must end in a single rebuild.
    for (int i = 0; i < 5; ++i) manager.DeviceChangeNotice();
    EXPECT_TRUE(manager.Armed()) << s.name;
    EXPECT_TRUE(manager.Timer()->isActive()) << s.name;
    EXPECT_EQ(manager.Timer()->interval(), 2000);
    // Called directly, so the test need not wait the 2000 ms.
    manager.TimerTick();
    EXPECT_FALSE(manager.Armed()) << s.name;
    EXPECT_EQ(ProcessLogLines().mid(mark).filter("rebuilding Video Device").size(), 1) << s.name;
    // Comparing whole vectors also checks the number of calls: exactly one notice per component.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(seen[i], std::vector<Notice>{s.expected}) << s.name << " component " << i;
  }
  qunsetenv("RUdoZaviZur");
  ResetProcessLogForTest();
}

TEST(CapDevices, BusyComponentHoldsTheRescan) {
  BackendScope scope;
  TVideoCap cap;
  TSyncManager& manager = *SyncManager();
  scope.backend->devices = {Camera("Held")};
  const int before = VideoDevices().GetCount();
  manager.DeviceChangeNotice();
  {
    ScopedBusy busy(cap.Engine());
    // A tick while a component is busy leaves the list alone and keeps the timer running, so the
    // change is put off rather than lost.
    manager.TimerTick();
    EXPECT_EQ(VideoDevices().GetCount(), before);
    EXPECT_TRUE(manager.Timer()->isActive());
  }
  // No new notice is needed: the one given before the busy spell is still pending.
  manager.TimerTick();
  EXPECT_EQ(VideoDevices().GetCount(), before + 1);
  EXPECT_EQ(GetVideoDeviceNames().split('\n').filter("Held (WDM)").size(), 1);
}

TEST(CapDevices, SequenceNumbers) {
  QTemporaryDir dir;
  // Makes an empty file; the sequence numbers are taken from names alone.
  auto touch = [&](const QString& name) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  };
  touch("vg000007.avi");
  touch("vg000012.avi");
  touch("vg000099.jpg");  // another extension
  touch("xx000500.avi");  // another prefix
  touch("vgabc.avi");     // no number
  TVideoCap cap;
  TSyncManager& m = *SyncManager();
  int index = -1;
  // Of the matching names, 7 and 12, the highest counts: the next number is 13.
  m.RescanSequence(dir.path(), "vg", "avi");
  EXPECT_EQ(m.NextSequenceNumber(dir.path(), "vg", "avi", index), 13);
  EXPECT_EQ(m.GetSequenceValue(index), 13);
  // Gives 13 back, so the sequence stands at 12 again.
  m.ReleaseSequenceNumber(index);
  EXPECT_EQ(m.GetSequenceValue(index), 12);
  touch("vg000013.avi");  // written since the scan
  // After 12 comes 13, but that file exists by now, so it is skipped without a new scan.
  EXPECT_EQ(m.NextSequenceNumber(dir.path(), "vg", "avi", index), 14);
  EXPECT_EQ(m.GetSequenceValue(-1), -1);
  EXPECT_EQ(m.GetSequenceValue(index + 100), -1);

  touch("vg1234567.avi");  // past six digits
  m.RescanSequence(dir.path(), "vg", "avi");
  EXPECT_EQ(m.NextSequenceNumber(dir.path(), "vg", "avi", index), 1234568);

  // The control rescans when the storage path is read after a change.
  QTemporaryDir other;
  QFile(other.filePath("vg000041.bmp")).open(QIODevice::WriteOnly);
  cap.SetStoragePath(other.path());
  cap.StoragePath();
  EXPECT_EQ(m.NextSequenceNumber(other.path(), "vg", "bmp", index), 42);
}

TEST(CapDevices, FolderHelpers) {
  QTemporaryDir dir;
  const QString deep = dir.filePath("x/y/z");
  EXPECT_FALSE(DirectoryExists(deep));
  ForceDirectories(deep);
  EXPECT_TRUE(DirectoryExists(deep));
  EXPECT_FALSE(DirectoryExists(""));
  try {
    ForceDirectories("");
    // Reached only if nothing was thrown, so a silent return fails the case too.
    ADD_FAILURE() << "empty path accepted";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "cannot create directory");
  }
}

// The pass runs once per process: this case runs in a process of its own
// (cmake/test_groups.cmake). Beside cases that ran the pass before it, it
// cannot run, and its reason says so in the words that fail the entry
// (scripts/run_test_program.py).
TEST(CapDevices, StartupPassStartsPreviewOnceAtFirstIdle) {
  if (StartupPassDone()) GTEST_SKIP() << "depends on an earlier case: the start-up pass already ran in this process";
  TVideoCap automatic;
  TVideoCap manual;
  int builds = 0;
  for (TVideoCap* cap : {&automatic, &manual}) {
    // BuildGraph is replaced by a counter that reports success, so no camera is needed to reach
    // the preview state.
    cap->Engine().BuildGraph = [&builds](int) {
      ++builds;
      return true;
    };
  }
  automatic.SetAutoStartPreview(true);
  // Setting the flag starts nothing by itself; the pass waits for the event loop, which runs in
  // the next line.
  EXPECT_EQ(automatic.GetCurrentState(), vsIdle);
  QCoreApplication::processEvents();
  EXPECT_TRUE(StartupPassDone());
  EXPECT_EQ(automatic.GetCurrentState(), vsPreview);
  EXPECT_EQ(manual.GetCurrentState(), vsIdle);
  EXPECT_EQ(builds, 1);
  // Made after the pass has run, so the same flag has no effect: the second round of events leaves
  // it idle.
  TVideoCap later;
  later.SetAutoStartPreview(true);
  later.Engine().BuildGraph = [](int) { return true; };
  QCoreApplication::processEvents();
  EXPECT_EQ(later.GetCurrentState(), vsIdle);
}
