// Device discovery, the base graph and the device controls of the video
// capture component over the synthetic device (and, for the V4L2 call
// sequences, over scripted device files).
#include "capture/video/device_controls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "capture/video/cap_devices.h"
#include "capture/video/cap_settings.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "platform/core/key_store.h"
#include "platform/video/audio_device.h"
#include "platform/video/device_registry.h"
#include "platform/video/synthetic_device.h"
#include "platform/video/v4l2_backend.h"
#include "tests/capture/video/crossbar_fake.h"
#include "tests/platform/video/scripted_device_files.h"

using namespace endo::capture;
using endo::video::ControlFamily;
using endo::video::InputType;
using endo::video::SyntheticConfig;
namespace pixfmt = endo::video::pixfmt;
using ::testing::HasSubstr;

namespace {

// Installs a backend for the test and restores the defaults after it.
class BackendScope {
 public:
  // The backend list is shared by the whole process. Declared ahead of a TVideoCap, the scope also
  // outlives it, since locals are destroyed in reverse order, and the component still finds its
  // backend while it shuts down.
  explicit BackendScope(std::vector<SyntheticConfig> configs) {
    endo::video::SetBackends({std::make_shared<endo::video::SyntheticBackend>(std::move(configs))});
  }
  explicit BackendScope(std::shared_ptr<endo::video::VideoBackend> backend) { endo::video::SetBackends({backend}); }
  ~BackendScope() { endo::video::SetBackends({}); }
  // A copy's destructor would put the default backends back while the first scope is still in use.
  BackendScope(const BackendScope&) = delete;
  BackendScope& operator=(const BackendScope&) = delete;
};

// The list index of the present device whose name starts the display name.
int IndexOf(const QString& name) {
  // The list is rebuilt here because it has to reflect the backend the test has just installed.
  VideoDevices().Rebuild();
  for (int i = 0; i < VideoDevices().GetCount(); ++i) {
    const TCapDeviceInfo& d = VideoDevices().Items[static_cast<size_t>(i)];
    // Display names carry a suffix such as " (WDM)" or " (vfw)". Matching up to the opening
    // bracket accepts either one and keeps "Ctl Sound Camera" from also matching "Ctl Sound Camera
    // 2 (WDM)".
    if (d.Present && d.DisplayName.startsWith(name + " (")) return i;
  }
  return -1;
}

// Selects the device as the application does (settings, discovery, save).
int Select(TVideoCap& cap, const QString& name) {
  const int index = IndexOf(name);
  // Clears the earlier binding before the index is set, as the legacy test selects one device
  // several times and counts the discoveries of each selection. An index of -1 is passed on as
  // well, so callers check the returned value.
  cap.Engine().BoundVideoDevice = -1;
  cap.SetVideoDevice(index);
  return index;
}

struct Reports {
  explicit Reports(TVideoCap& cap) {
    // The handler keeps the address of this object, so a Reports has to stay where it was made.
    // Codes and messages grow together, one entry of each per report, until a test clears them.
    cap.OnErrorLog = [this](TVideoCap*, int code, const QString& severity, const QString& msg) {
      codes.push_back(code);
      messages << severity + ": " + msg;
    };
  }
  std::vector<int> codes;
  QStringList messages;
};

SyntheticConfig Camera(const std::string& name, std::vector<uint32_t> formats = {pixfmt::YUYV}) {
  SyntheticConfig c;
  c.name = name;
  c.pixelFormats = std::move(formats);
  // Listed from large to small, while the tests expect the sizes after the default entry in rising
  // order, so the sorting is exercised as well.
  c.sizes = {{640, 480}, {320, 240}, {160, 120}};
  return c;
}

SyntheticConfig AnalogCard(const std::string& name, std::vector<endo::video::VideoInput> inputs) {
  SyntheticConfig c;
  c.name = name;
  c.pixelFormats = {pixfmt::UYVY};
  c.sizes = {{720, 576}, {640, 480}};
  c.inputs = std::move(inputs);
  return c;
}

QString ReadValue(const QString& key, const QString& name) {
  TRegistry reg;
  // Opened without leave to create, so looking up a missing key does not add it to the store; the
  // answer is then an empty text.
  return reg.OpenKey(key, false) ? reg.ReadString(name) : QString();
}

void WriteValue(const QString& key, const QString& name, const QString& value) {
  TRegistry reg;
  // A failed ASSERT leaves this helper only; the test that called it carries on, with the failure
  // recorded.
  ASSERT_TRUE(reg.OpenKey(key, true));
  reg.WriteString(name, value);
}

// Counts every format trial of the devices it opens, by format and size,
// and every control change.
struct TrialCounts : std::map<std::tuple<uint32_t, int, int>, int> {
  int controlChanges = 0;
  std::set<std::pair<int, int>> refused;  // sizes the device will not take
};

class CountingDevice : public endo::video::VideoDevice {
 public:
  // The counter table is held by reference and belongs to the test, so it has to be declared
  // before the backend scope and outlive each device opened through it.
  CountingDevice(std::unique_ptr<VideoDevice> inner, TrialCounts& counts) : inner_(std::move(inner)), counts_(counts) {}
  endo::video::DeviceInfo Info() const override { return inner_->Info(); }
  std::vector<endo::video::FormatMode> Formats() override { return inner_->Formats(); }
  std::vector<endo::video::SizeCapability> Capabilities() override { return inner_->Capabilities(); }
  bool TryFormat(uint32_t format, int width, int height) override {
    // Counted before the refusal is looked up, so a size on the refused list is counted too,
    // although the inner device is never asked about it.
    ++counts_[{format, width, height}];
    return !counts_.refused.count({width, height}) && inner_->TryFormat(format, width, height);
  }
  endo::video::StreamFormat GetFormat() override { return inner_->GetFormat(); }
  endo::video::StreamFormat SetFormat(const endo::video::StreamFormat& r) override { return inner_->SetFormat(r); }
  std::vector<endo::video::VideoInput> Inputs() override { return inner_->Inputs(); }
  int CurrentInput() override { return inner_->CurrentInput(); }
  void SetInput(int index) override { inner_->SetInput(index); }
  uint64_t Standards() override { return inner_->Standards(); }
  uint64_t CurrentStandard() override { return inner_->CurrentStandard(); }
  void SetStandard(uint64_t s) override { inner_->SetStandard(s); }
  endo::video::ControlRange QueryControl(ControlFamily f, int i) override { return inner_->QueryControl(f, i); }
  bool GetControl(ControlFamily f, int i, endo::video::ControlValue& v) override { return inner_->GetControl(f, i, v); }
  bool SetControl(ControlFamily f, int i, const endo::video::ControlValue& v) override {
    // Counted before the inner device answers, so the number tells how many changes were sent, not
    // how many were accepted.
    ++counts_.controlChanges;
    return inner_->SetControl(f, i, v);
  }
  void StartStreaming(endo::video::FrameCallback f, endo::video::StreamErrorCallback e) override {
    inner_->StartStreaming(std::move(f), std::move(e));
  }
  void StopStreaming() override { inner_->StopStreaming(); }
  bool IsStreaming() const override { return inner_->IsStreaming(); }

 private:
  std::unique_ptr<VideoDevice> inner_;
  TrialCounts& counts_;
};

class CountingBackend : public endo::video::VideoBackend {
 public:
  CountingBackend(std::shared_ptr<VideoBackend> inner, TrialCounts& counts)
      : inner_(std::move(inner)), counts_(counts) {}
  std::vector<endo::video::DeviceInfo> Devices() override { return inner_->Devices(); }
  std::unique_ptr<endo::video::VideoDevice> Open(const std::string& id) override {
    // Devices opened one after another share one table, so a trial repeated after a reopening
    // would show up as a count of 2.
    return std::make_unique<CountingDevice>(inner_->Open(id), counts_);
  }

 private:
  std::shared_ptr<VideoBackend> inner_;
  TrialCounts& counts_;
};

// Valid only while a graph is built: discovery leaves Items->Device null when it ends, so a test
// calls BuildBaseGraph first and does not keep the reference past ClearGraph.
endo::video::VideoDevice& DeviceOf(TVideoCap& cap) { return *cap.Engine().Items->Device; }

}  // namespace

TEST(DeviceDiscovery, WebcamWithProcAmp) {
  BackendScope backend({Camera("Disc Webcam")});
  TVideoCap cap;
  const int index = Select(cap, "Disc Webcam");
  ASSERT_GE(index, 0);
  TVG& e = cap.Engine();
  EXPECT_TRUE(e.Flag("_DeviceDiscovered"));
  EXPECT_TRUE(e.Flag("_IsProcampAvail"));
  EXPECT_TRUE(e.Flag("_IsCameraControlAvail"));
  EXPECT_FALSE(e.Flag("_IsVideoCrossbarAvail"));
  EXPECT_FALSE(e.Flag("_IsVfw"));
  EXPECT_EQ(cap.GetVideoInputs(), "");
  // Entry 0 is the default size, marked by three spaces in front, and the same size appears again
  // in its sorted place. In the other entries the width is padded to four characters, so sorting
  // them as text also sorts them by width.
  EXPECT_EQ(e.SizeList, QStringList({"   320x240", " 160x120", " 320x240", " 640x480"}));
  EXPECT_EQ(cap.GetVideoSizes(), "default\n160x120\n320x240\n640x480\n");
  EXPECT_EQ(cap.GetVideoSubtypes(), "default\nYUY2\n");
  EXPECT_FALSE(VideoDevices().Items[static_cast<size_t>(index)].InUse) << "discovery releases the device";
  EXPECT_EQ(e.Items->Device, nullptr);
  EXPECT_TRUE(e.MediaGraph->Filters().empty());
  // The range table outlives the discovery's graph.
  EXPECT_EQ(cap.GetProcAmpMin(endo::video::WhiteBalance), 2800);
  EXPECT_EQ(cap.GetProcAmpMax(endo::video::WhiteBalance), 6500);
  EXPECT_EQ(cap.GetProcAmpStep(endo::video::WhiteBalance), 10);
  EXPECT_EQ(cap.GetProcAmpDefault(endo::video::WhiteBalance), 4600);
}

TEST(DeviceDiscovery, SubtypesAndSizesOfEveryFormat) {
  BackendScope backend({Camera("Disc Formats", {pixfmt::MJPEG, pixfmt::YUYV, pixfmt::BGR24})});
  TVideoCap cap;
  ASSERT_GE(Select(cap, "Disc Formats"), 0);
  // The device offers MJPEG first, yet YUY2 leads and MJPG comes last, so the order of this list
  // is not the order in which the device reports its formats.
  EXPECT_EQ(cap.GetVideoSubtypes(), "default\nYUY2\nRGB24\nMJPG\n");
  EXPECT_EQ(cap.GetVideoSizes(), "default\n160x120\n320x240\n640x480\n");
}

TEST(DeviceDiscovery, AnalogCardInputsAndStandards) {
  BackendScope backend({AnalogCard("Disc Card", {{"Television", InputType::Tuner, 0x31},
                                                 {"Composite 1", InputType::Composite, 0x31},
                                                 {"S-Video", InputType::SVideo, 0x31},
                                                 {"Composite 2", InputType::Composite, 0x31}})});
  TVideoCap cap;
  Reports reports(cap);
  ASSERT_GE(Select(cap, "Disc Card"), 0);
  TVG& e = cap.Engine();
  EXPECT_TRUE(e.Flag("_IsVideoCrossbarAvail"));
  EXPECT_TRUE(e.Flag("_IsAnalogVideoDecoderAvail"));
  EXPECT_FALSE(e.Flag("_IsTVTunerAvail"));
  // The lines come from the type of each input, not from the device's own labels: "Television"
  // reads Tuner, and the second composite input gets the number 1 whatever it is called.
  EXPECT_EQ(cap.GetVideoInputs(), "Tuner\nComposite\nSVideo\nComposite 1\n");
  EXPECT_EQ(e.Setting("ANTVFormats"), 0x31);
  // Each bit of the mask gives one line, lowest bit first: 0x31 is 0x1 + 0x10 + 0x20, so NTSC M,
  // PAL B and PAL D. An index picks a line and the bit behind it is stored, which is why index 2
  // below stores 0x20.
  EXPECT_EQ(cap.GetAnalogVideoStandards(), "NTSC M\nPAL B\nPAL D\n");
  EXPECT_EQ(cap.GetAnalogVideoStandard(), 1) << "the card starts on PAL B";

  cap.SetAnalogVideoStandard(2);
  EXPECT_EQ(e.Setting("ANTVFormat"), 0x20);
  EXPECT_EQ(cap.GetAnalogVideoStandard(), 2);
  // With three standards, index 3 is the first one past the end. It is reported, and the stored
  // 0x20 has to survive.
  cap.SetAnalogVideoStandard(3);
  EXPECT_EQ(reports.messages, QStringList({"Error: set analog standard: index out of range"}));
  EXPECT_EQ(reports.codes, std::vector<int>({35}));
  EXPECT_EQ(e.Setting("ANTVFormat"), 0x20);

  // On a graph the standard reaches the decoder at once; once a graph has
  // seen the decoder, every later graph starts with the stored standard.
  ASSERT_TRUE(BuildBaseGraph(e, false));
  cap.SetAnalogVideoStandard(0);
  EXPECT_EQ(DeviceOf(cap).CurrentStandard(), 0x1u);
  e.ClearGraph();
  EXPECT_TRUE(e.Flag("ANALOGVIDEODECODERAVAIL"));
  // No graph stands at this point, so there is no device to change; the value is only stored and
  // has to be on the device that the next build opens.
  cap.SetAnalogVideoStandard(2);
  ASSERT_TRUE(BuildBaseGraph(e, false));
  EXPECT_EQ(DeviceOf(cap).CurrentStandard(), 0x20u);
}

TEST(DeviceDiscovery, VideoInputIsCheckedRoutedAndSurvivesARestart) {
  BackendScope backend({AnalogCard("Disc Inputs", {{"Composite", InputType::Composite, 0x10},
                                                   {"S-Video", InputType::SVideo, 0x10},
                                                   {"Composite B", InputType::Composite, 0x10}})});
  {
    // The block destroys the first component before the second one selects the device, so the
    // input found later can only come from the stored settings.
    TVideoCap cap;
    Reports reports(cap);
    ASSERT_GE(Select(cap, "Disc Inputs"), 0);
    TVG& e = cap.Engine();
    cap.SetVideoInput(3);
    EXPECT_EQ(reports.messages, QStringList({"Error: Video crossbar input index out of range"}));
    EXPECT_EQ(reports.codes, std::vector<int>({35}));
    EXPECT_EQ(cap.GetVideoInput(), 0) << "a refused input is not kept";
    // Accepted without a graph: the index is kept, and the build that follows switches the newly
    // opened device to it.
    cap.SetVideoInput(2);
    EXPECT_EQ(cap.GetVideoInput(), 2);
    ASSERT_TRUE(BuildBaseGraph(e, false));
    EXPECT_EQ(DeviceOf(cap).CurrentInput(), 2);
    cap.SetVideoInput(1);  // routed at once on the running graph's device
    EXPECT_EQ(DeviceOf(cap).CurrentInput(), 1);
    EXPECT_EQ(e.VideoCrossbarInfo->RoutedInput(0), 1);
    e.ClearGraph();
    // The same form as in the crossbar tests: one output, routed to input 1. The routing is read
    // back as text once the graph has been cleared, and it follows the last input chosen, not the
    // one the graph started with.
    EXPECT_EQ(e.Text("AMVideoCrossbar"), "1!1!");
  }
  TVideoCap restarted;
  ASSERT_GE(Select(restarted, "Disc Inputs"), 0);
  EXPECT_EQ(restarted.GetVideoInput(), 1);
  ASSERT_TRUE(BuildBaseGraph(restarted.Engine(), false));
  EXPECT_EQ(DeviceOf(restarted).CurrentInput(), 1);
}

TEST(DeviceDiscovery, OneCameraOnTwoComponents) {
  BackendScope backend({Camera("Disc Shared")});
  TVideoCap first;
  TVideoCap second;
  Reports reports(second);
  ASSERT_GE(Select(first, "Disc Shared"), 0);
  ASSERT_GE(Select(second, "Disc Shared"), 0);
  // Both selections succeed because discovery gives the device back when it ends. The claim runs
  // from building a graph to clearing it, so the second build fails with code 63 until the first
  // component has cleared its graph.
  ASSERT_TRUE(BuildBaseGraph(first.Engine(), false));
  EXPECT_FALSE(BuildBaseGraph(second.Engine(), false));
  EXPECT_EQ(reports.codes, std::vector<int>({63}));
  EXPECT_EQ(reports.messages, QStringList({"Error: Disc Shared (WDM) in already in use"}));
  first.Engine().ClearGraph();
  EXPECT_TRUE(BuildBaseGraph(second.Engine(), false)) << "clearing the graph releases the claim";
}

TEST(DeviceDiscovery, DeviceThatCannotBeOpenedStaysUndiscovered) {
  for (unsigned fault : {endo::video::fault::OpenFails, endo::video::fault::Busy}) {
    // The fault number in the name gives each round a device of its own, so nothing stored for the
    // first can pass for a result of the second.
    SyntheticConfig c = Camera("Disc Lost " + std::to_string(fault));
    c.faults = fault;
    BackendScope backend({c});
    TVideoCap cap;
    const int index = Select(cap, QString::fromStdString(c.name));
    // The device is still listed, since listing does not open it; the fault strikes when discovery
    // does. From then on the failed attempt must leave nothing behind: no claim, no filters in the
    // graph and no running flag.
    ASSERT_GE(index, 0);
    EXPECT_FALSE(cap.Engine().Flag("_DeviceDiscovered")) << fault;
    EXPECT_FALSE(VideoDevices().Items[static_cast<size_t>(index)].InUse) << fault;
    EXPECT_TRUE(cap.Engine().MediaGraph->Filters().empty()) << fault;
    EXPECT_EQ(cap.GetVideoSizes(), "") << fault;
    EXPECT_FALSE(cap.Engine().DiscoveryRunning);
  }
}

TEST(DeviceDiscovery, LegacyDeviceAndItsCache) {
  SyntheticConfig c = Camera("Disc Legacy", {pixfmt::YUYV, pixfmt::BGR24});
  c.legacy = true;
  BackendScope backend({c});
  TVideoCap cap;
  TVG& e = cap.Engine();
  int discoveries = 0;
  // Puts a counter in front of the real discovery by replacing the engine's hook. The lists look
  // the same whether they come from the cache or from the device, so the count is what tells the
  // two apart.
  e.DiscoverVideoDevice = [&] {
    ++discoveries;
    return DiscoverVideoDevice(e);
  };
  const int index = Select(cap, "Disc Legacy");
  ASSERT_GE(index, 0);
  EXPECT_EQ(VideoDevices().Items[static_cast<size_t>(index)].DisplayName, "Disc Legacy (vfw)");
  EXPECT_TRUE(e.Flag("_IsVfw"));
  EXPECT_EQ(discoveries, 1);
  // A legacy device has no extra default entry in its size list, so index 0 is a real size here.
  // The subtype list does have one: its entry 0 repeats YUY2 and is shown as "default".
  EXPECT_EQ(e.SizeList, QStringList({" 160x120", " 320x240", " 640x480"}));
  EXPECT_EQ(e.SubtypeList, QStringList({"YUY2", "YUY2", "RGB24"}));
  EXPECT_EQ(cap.GetVideoSubtypes(), "default\nYUY2\nRGB24\n");
  const QString key = VideoDeviceKey(e);
  // The cache keeps one value per list entry, numbered by its index: FMT002 is size entry 2 and
  // SBT002 is subtype entry 2, which need not belong together as a pair.
  EXPECT_EQ(ReadValue(key, "FMT002"), " 640x480");
  EXPECT_EQ(ReadValue(key, "SBT002"), "RGB24");

  struct Step {
    const char* name;
    const char* damage;  // a value written into the cache first
    int discoveries;
  } steps[] = {{"the cache is read", nullptr, 0}, {"a cache entry that is no size", "FMT001", 1}};
  for (const Step& s : steps) {
    // The damaged text replaces the size of entry 1. One entry that does not read as a size is
    // enough to drop the cache and ask the device again, and the lists must then come out
    // complete.
    if (s.damage) WriteValue(key, s.damage, "bogus");
    discoveries = 0;
    Select(cap, "Disc Legacy");
    EXPECT_EQ(discoveries, s.discoveries) << s.name;
    EXPECT_EQ(e.SizeList, QStringList({" 160x120", " 320x240", " 640x480"})) << s.name;
    EXPECT_EQ(e.SubtypeList, QStringList({"YUY2", "YUY2", "RGB24"})) << s.name;
  }
  // Size 0 of a legacy device leaves the device's own size alone.
  ASSERT_TRUE(BuildBaseGraph(e, false));
  e.VideoSize() = 0;
  EXPECT_FALSE(ApplyVideoFormat(e));
  // Size entry 2 is 640x480 and subtype entry 2 is RGB24, which the device knows as BGR24.
  e.VideoSize() = 2;
  e.VideoSubtype() = 2;
  EXPECT_TRUE(ApplyVideoFormat(e));
  EXPECT_EQ(DeviceOf(cap).GetFormat().width, 640);
  EXPECT_EQ(DeviceOf(cap).GetFormat().pixelFormat, pixfmt::BGR24);
}

TEST(DeviceFormats, TheChosenFormatReachesTheDevice) {
  SyntheticConfig c = Camera("Fmt Camera", {pixfmt::MJPEG, pixfmt::YUYV});
  c.sizes = {{720, 576}, {640, 480}, {320, 240}};
  BackendScope backend({c});
  TVideoCap cap;
  Reports reports(cap);
  ASSERT_GE(Select(cap, "Fmt Camera"), 0);
  TVG& e = cap.Engine();
  // 320x240 is entry 1: the first size found stays the default.
  ASSERT_EQ(e.SizeList, QStringList({"   720x576", " 320x240", " 640x480", " 720x576"}));

  struct Case {
    const char* name;
    int size, subtype, frameRate, nearestW, nearestH;
    int width, height;
    uint32_t format;
    int rate;
  } cases[] = {
      {"320x240 in MJPG at 25", 1, 3, 2500, 0, 0, 320, 240, pixfmt::MJPEG, 25},
      {"default", 0, 0, 3000, 0, 0, 720, 576, pixfmt::YUYV, 30},
      {"requested 700x500", 1, 1, 2500, 700, 500, 640, 480, pixfmt::YUYV, 25},
  };
  for (const Case& k : cases) {
    e.VideoSize() = k.size;
    e.VideoSubtype() = k.subtype;
    // Rates in the settings are hundredths of a frame per second: 2500 asks for 25, and reading
    // the rate back from the format has to give 2500 again.
    e.FrameRate() = k.frameRate;
    // Sides other than zero outrank the size index. In the third case index 1 means 320x240, but
    // 700x500 is asked for and 640x480 is the closest: it is off by 60 and 20, while 720x576 is
    // off by 20 and 76.
    e.NearestWidth = k.nearestW;
    e.NearestHeight = k.nearestH;
    ASSERT_TRUE(BuildBaseGraph(e, false)) << k.name;
    const endo::video::StreamFormat f = DeviceOf(cap).GetFormat();
    EXPECT_EQ(f.width, k.width) << k.name;
    EXPECT_EQ(f.height, k.height) << k.name;
    EXPECT_EQ(f.pixelFormat, k.format) << k.name;
    EXPECT_EQ(f.rate.Value(), k.rate) << k.name;
    int rate = 0;
    EXPECT_TRUE(ReadFrameRateFromFormat(e, rate)) << k.name;
    EXPECT_EQ(rate, k.rate * 100) << k.name;
    e.ClearGraph();
  }
  // Left at 700x500, the requested size would go on outranking the index, and the index of 35
  // tested next would not decide the format.
  e.NearestWidth = e.NearestHeight = 0;
  EXPECT_TRUE(reports.messages.isEmpty()) << reports.messages.join('|').toStdString();

  // A size index past the end does not stop the build. It is reported once, the index falls back
  // to 0 and the graph runs with the default size.
  e.VideoSize() = 35;
  ASSERT_TRUE(BuildBaseGraph(e, false)) << "the graph is built with the device's own format";
  EXPECT_EQ(reports.messages, QStringList({"Error: VideoSize index out of range, default size used"}));
  EXPECT_EQ(e.VideoSize(), 0);
  e.ClearGraph();

  // A size selected while idle becomes the window's video size; so does a
  // requested size (its closest entry) and a zoom change.
  cap.SetVideoSize(3);
  EXPECT_EQ(e.VideoWidth, 720);
  EXPECT_EQ(e.VideoHeight, 576);
  TVGQueueItem requested(vcNearestVideoSize);
  // Both sides travel in one integer, the height in the upper 16 bits and the width in the lower
  // 16, so this asks for 700x500. The flag beside it asks for an exact size.
  requested.IntArg = (500 << 16) | 700;
  requested.BoolArg = true;
  e.Issue(requested);
  EXPECT_EQ(std::make_pair(e.VideoWidth, e.VideoHeight), std::make_pair(640, 480));
  EXPECT_EQ(e.EffectiveSizeIndex, 2);
  EXPECT_TRUE(e.NearestExact);
  // Zero sides withdraw the request, so the window returns to size entry 3, 720x576. The flag is
  // still true in the item, but it must not be kept without a size.
  requested.IntArg = 0;
  e.Issue(requested);
  EXPECT_FALSE(e.NearestExact) << "kept only with both sides set";
  EXPECT_EQ(std::make_pair(e.VideoWidth, e.VideoHeight), std::make_pair(720, 576));
  // The zoom call makes the engine work out the window size again. Index 3 now has no entry to
  // read, and 320x240 is expected in place of 720x576.
  e.SizeList.clear();
  cap.SetPreviewZoomSize(50);
  EXPECT_EQ(std::make_pair(e.VideoWidth, e.VideoHeight), std::make_pair(320, 240)) << "no size reads";
}

TEST(DeviceFormats, SettingsFollowTheDevicesFormat) {
  BackendScope backend({Camera("Fmt Sync", {pixfmt::MJPEG, pixfmt::YUYV})});
  TVideoCap cap;
  ASSERT_GE(Select(cap, "Fmt Sync"), 0);
  TVG& e = cap.Engine();
  ASSERT_TRUE(BuildBaseGraph(e, false));
  // Changes the device behind the back of the settings, as the graph was built with other values.
  // The sync has to find the list entries that match the device's present format and store their
  // indexes.
  DeviceOf(cap).SetFormat({pixfmt::MJPEG, 160, 120, {}, 0, 0});
  SyncSettingsFromFormat(e);
  EXPECT_EQ(e.SubtypeList[e.VideoSubtype()], SubtypeOfPixelFormat(pixfmt::MJPEG));
  EXPECT_EQ(e.SizeList[e.VideoSize()].trimmed(), "160x120");
}

TEST(DeviceFormats, StartingGraphRateFromTheDeviceElseTheFormat) {
  SyntheticConfig camera = Camera("Fmt Rate");
  camera.rates = {{30, 1}, {30000, 1001}, {15, 1}};
  BackendScope backend({camera});
  TVideoCap cap;
  ASSERT_GE(Select(cap, "Fmt Rate"), 0);
  TVG& e = cap.Engine();
  ASSERT_TRUE(BuildBaseGraph(e, false));
  // A device frame time counts units of 100 ns, so 400000 gives 10000000 / 400000 = 25 frames,
  // stored as 2500, and 333667 gives 2997. A positive time wins over the rate of the format; zero
  // or a negative time falls back to it, as 30000/1001 does to give 2997.
  const struct {
    const char* name;
    int64_t deviceFrameTime;
    endo::video::Fraction formatRate;
    bool ok;
    int rate;
  } cases[] = {
      {"device 525/60 time", 333667, {25, 1}, true, 2997},
      {"device 625/50 time", 400000, {30, 1}, true, 2500},
      {"no device time: the format's", 0, {30000, 1001}, true, 2997},
      {"negative device time: the format's", -5, {15, 1}, true, 1500},
  };
  for (const auto& c : cases) {
    DeviceOf(cap).SetFormat({pixfmt::YUYV, 320, 240, c.formatRate, 0, 0});
    int rate = -1;
    EXPECT_EQ(ComputeEngineFrameRate(e, c.deviceFrameTime, rate), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(rate, c.rate) << c.name;
    }
  }
  e.ClearGraph();
  int rate = -1;
  EXPECT_FALSE(ComputeEngineFrameRate(e, 0, rate)) << "no graph";
}

TEST(DeviceControls, NoProcAmp) {
  SyntheticConfig c = Camera("Ctl None");
  // Empty ranges for both families leave a camera without a single control, while its sizes and
  // formats stay usable, so the graph can still be built.
  for (auto& r : c.procAmp) r = {};
  for (auto& r : c.camera) r = {};
  BackendScope backend({c});
  TVideoCap cap;
  ASSERT_GE(Select(cap, "Ctl None"), 0);
  EXPECT_FALSE(cap.Engine().Flag("_IsProcampAvail"));
  ASSERT_TRUE(BuildBaseGraph(cap.Engine(), false));
  // A control the device lacks and an index such as -1 get the same answers: 0x7FFFFFFF in place
  // of a number, and false from the calls that return a success flag.
  for (int index : {0, 5, 9, -1, 10}) {
    EXPECT_EQ(cap.GetProcAmpMin(index), 0x7FFFFFFF) << index;
    EXPECT_EQ(cap.GetProcAmpValue(index), 0x7FFFFFFF) << index;
    EXPECT_FALSE(cap.SetProcAmpValue(index, 1)) << index;
    EXPECT_FALSE(cap.IsProcAmpAvailable(index)) << index;
  }
}

TEST(DeviceControls, ProcAmpValuesRangesAndAuto) {
  SyntheticConfig c = Camera("Ctl ProcAmp");
  TrialCounts calls;
  BackendScope backend(std::make_shared<CountingBackend>(
      std::make_shared<endo::video::SyntheticBackend>(std::vector<SyntheticConfig>{c}), calls));
  TVideoCap cap;
  ASSERT_GE(Select(cap, "Ctl ProcAmp"), 0);
  TVG& e = cap.Engine();
  ASSERT_TRUE(BuildBaseGraph(e, false));
  using endo::video::Contrast;
  using endo::video::WhiteBalance;
  EXPECT_TRUE(cap.IsProcAmpAvailable(Contrast));
  EXPECT_EQ(cap.GetProcAmpValue(Contrast), 128);

  const struct {
    int value;
    bool ok;
    int stored;  // the setting afterwards
  } cases[] = {{256, false, 0x7FFFFFFF}, {-1, false, 0x7FFFFFFF}, {100, true, 100}, {0, true, 0}, {255, true, 255}};
  // The order of the table matters. The refused values come first, while the setting still holds
  // 0x7FFFFFFF; once 100 has been accepted, that expectation would no longer hold. A refused value
  // must also send nothing to the device, which the counter shows.
  for (const auto& k : cases) {
    const int before = cap.GetProcAmpValue(Contrast);
    const int changes = calls.controlChanges;
    EXPECT_EQ(cap.SetProcAmpValue(Contrast, k.value), k.ok) << k.value;
    EXPECT_EQ(calls.controlChanges - changes, k.ok ? 1 : 0) << k.value << ": a value outside the range stays here";
    EXPECT_EQ(cap.GetProcAmpValue(Contrast), k.ok ? k.value : before) << k.value;
    if (!k.ok) {
      EXPECT_EQ(e.Setting("ProcAmp_Contrast"), k.stored) << k.value;
    }
  }
  EXPECT_EQ(e.Setting("ProcAmp_Contrast"), 255);

  // Switching automatic on writes the defaults at once (white balance through its automatic switch).
  cap.SetProcAmpAuto(false);
  // 3000 lies inside the range of 2800 to 6500 and differs from the default of 4600, so the later
  // check can tell that the default was really written.
  ASSERT_TRUE(cap.SetProcAmpValue(WhiteBalance, 3000));
  cap.SetProcAmpAuto(true);
  endo::video::ControlValue v;
  ASSERT_TRUE(DeviceOf(cap).GetControl(ControlFamily::ProcAmp, Contrast, v));
  EXPECT_EQ(v.value, 128);
  EXPECT_FALSE(v.automatic);
  ASSERT_TRUE(DeviceOf(cap).GetControl(ControlFamily::ProcAmp, WhiteBalance, v));
  EXPECT_EQ(v.value, 4600);
  EXPECT_TRUE(v.automatic);
  EXPECT_TRUE(cap.GetProcAmpAuto());

  // With automatic off, the next graph restores the stored values.
  cap.SetProcAmpAuto(false);
  e.Setting("ProcAmp_Contrast") = 42;
  e.Setting("ProcAmp_Gamma") = kSettingNotSet;
  e.ClearGraph();  // reads the device's values into the settings
  EXPECT_EQ(e.Setting("ProcAmp_Gamma"), 128);
  // Set a second time because clearing the graph has read the device's values into the settings,
  // so the 42 from before it cannot be relied on for the next build.
  e.Setting("ProcAmp_Contrast") = 42;
  ASSERT_TRUE(BuildBaseGraph(e, false));
  EXPECT_EQ(cap.GetProcAmpValue(Contrast), 42);
}

TEST(DeviceControls, AudioLevelAndInput) {
  BackendScope backend({Camera("Ctl Audio")});
  TVideoCap cap;
  Reports reports(cap);
  TVG& e = cap.Engine();
  const struct {
    int level;
    bool ok;
    int stored;
  } cases[] = {{-10001, false, -5000}, {1, false, -5000}, {0, true, 0}, {-10000, true, -10000}};
  for (const auto& k : cases) {
    reports.messages.clear();
    EXPECT_EQ(SetAudioInputLevel(e, k.level), k.ok) << k.level;
    EXPECT_EQ(e.AudioSetting("AudioInputLevel"), k.ok ? k.stored : e.AudioSetting("AudioInputLevel")) << k.level;
    EXPECT_EQ(reports.messages, k.ok ? QStringList() : QStringList({"Error: Audio level value out of range"}))
        << k.level;
    if (!k.ok) {
      EXPECT_EQ(reports.codes.back(), 36);
    }
  }
  // The level maps in a straight line from -10000..0 to 0..1, that is 1 + level / 10000, so -5000
  // gives 0.5.
  const std::pair<int, double> mix[] = {{0, 1.0}, {-10000, 0.0}, {-5000, 0.5}};
  for (const auto& [level, value] : mix) EXPECT_DOUBLE_EQ(AudioMixLevel(level), value) << level;
  // Without an audio device an input selection does nothing.
  reports.messages.clear();
  EXPECT_FALSE(SetAudioInput(e, 35));
  EXPECT_TRUE(reports.messages.isEmpty());
}

TEST(DeviceControls, CaptureWithAudioAndNoAudioDevice) {
  BackendScope backend({Camera("Ctl No Audio")});
  TVideoCap cap;
  Reports reports(cap);
  ASSERT_GE(Select(cap, "Ctl No Audio"), 0);
  cap.SetAudioCapture(true);
  TVG& e = cap.Engine();
  e.State = vsCapture;
  // Missing sound is a warning, not a failure: the graph is built with the picture alone. The mark
  // that sound is off belongs to this graph and is gone once it is cleared.
  ASSERT_TRUE(BuildBaseGraph(e, true));
  EXPECT_EQ(reports.messages, QStringList({"Warning: no audio device found"}));
  EXPECT_EQ(reports.codes, std::vector<int>({1}));
  EXPECT_TRUE(e.AudioOffForGraph);
  e.ClearGraph();
  EXPECT_FALSE(e.AudioOffForGraph);
}

TEST(DeviceDiscovery, V4L2CallSequences) {
  using namespace endo::video::test;
  auto files = std::make_shared<ScriptedDeviceFiles>();
  ScriptedNode cam = Webcam("/dev/video0");
  cam.card = "Seq Camera";
  // The last value makes the two sizes the ends of a range instead of a list. Thus 176x144 is
  // found although it is not named here, and 800x600 lies outside. The rates are times per frame,
  // 1/30 and 1/15 of a second.
  cam.formats = {{V4L2_PIX_FMT_YUYV, {{160, 120}, {640, 480}}, {{1, 30}, {1, 15}}, true}};
  files->nodes.push_back(cam);
  BackendScope backend(std::make_shared<endo::video::V4L2Backend>(files));
  TVideoCap cap;
  ASSERT_GE(Select(cap, "Seq Camera"), 0);
  TVG& e = cap.Engine();
  EXPECT_EQ(e.SizeList.first(), "   320x240");
  EXPECT_TRUE(e.SizeList.contains(" 640x480"));
  EXPECT_TRUE(e.SizeList.contains(" 176x144")) << "a stepwise range takes the fixed sizes within it";
  EXPECT_FALSE(e.SizeList.contains(" 800x600"));
  // In V4L2, VIDIOC_TRY_FMT checks a format without changing the device, whereas VIDIOC_S_FMT sets
  // it. Discovery may therefore use the first, but the second must wait for a graph.
  EXPECT_GT(files->CallCount("/dev/video0", VIDIOC_TRY_FMT), 0);
  EXPECT_EQ(files->CallCount("/dev/video0", VIDIOC_S_FMT), 0) << "discovery only asks";

  // The leading space matters: entry 0 is the same size with three spaces, and the search has to
  // find the ordinary entry, not the default one.
  e.VideoSize() = static_cast<int>(e.SizeList.indexOf(" 320x240"));
  e.FrameRate() = 1500;
  // Drops the calls made by discovery, so the search below sees only what building the graph sent.
  files->Node("/dev/video0").calls.clear();
  ASSERT_TRUE(BuildBaseGraph(e, false));
  const std::vector<unsigned long>& calls = files->Node("/dev/video0").calls;
  const auto setFormat = std::find(calls.begin(), calls.end(), VIDIOC_S_FMT);
  ASSERT_NE(setFormat, calls.end());
  // The search starts at the format call, so a rate that was set only before the format would not
  // be found and the test would fail.
  EXPECT_NE(std::find(setFormat, calls.end(), VIDIOC_S_PARM), calls.end()) << "the rate follows the format";
  EXPECT_EQ(files->Node("/dev/video0").width, 320);
  // 1500 hundredths are 15 frames a second, which the device holds as a time per frame of 1/15.
  EXPECT_EQ(files->Node("/dev/video0").timePerFrameNow.denominator, 15u);
}

TEST(DeviceDiscovery, StepwiseRangeAsksEachSizeOncePerSubtype) {
  TrialCounts counts;
  SyntheticConfig c =
      endo::video::ParseSyntheticConfig("name=Disc Stepwise;formats=YUYV,MJPG,NV12,BGR3;stepwise=160x120-1920x1080");
  auto synthetic = std::make_shared<endo::video::SyntheticBackend>(std::vector<SyntheticConfig>{c});
  BackendScope backend(std::make_shared<CountingBackend>(synthetic, counts));
  TVideoCap cap;
  ASSERT_GE(Select(cap, "Disc Stepwise"), 0);
  TVG& e = cap.Engine();
  EXPECT_EQ(cap.GetVideoSubtypes(), "default\nYUY2\nRGB24\nMJPG\nNV12\n");
  // The loop that follows would pass on an empty table, so this makes sure that trials were
  // counted at all.
  ASSERT_FALSE(counts.empty());
  for (const auto& [trial, n] : counts) {
    EXPECT_EQ(n, 1) << std::get<0>(trial) << " " << std::get<1>(trial) << "x" << std::get<2>(trial);
  }
  // The range's own ends, the fixed sizes inside it and their halves and doubles.
  for (const char* size : {" 160x120", " 320x240", " 640x480", "1920x1080", "1024x768", " 800x600", " 176x144"}) {
    EXPECT_TRUE(e.SizeList.contains(size)) << size;
  }
  // These lie outside the range on either side: 2048x1536 is above 1920x1080, and 128x96 and 80x60
  // are below 160x120.
  for (const char* size : {"2048x1536", " 128x96", "  80x60"}) EXPECT_FALSE(e.SizeList.contains(size)) << size;
  EXPECT_EQ(e.SizeList.first(), "   320x240");
}

// Devices listing single sizes: the walks from every base reach only the
// listed sizes, in an order that decides the default when the first listed
// size is refused; portrait sizes start their walk at half height.
TEST(DeviceDiscovery, ListedSizesAsTheWalksFindThem) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> sizes;
    std::set<std::pair<int, int>> refused;
    // Entry 0 is the expected default. In the first case the device lists 800x600 but refuses it,
    // so that size is missing and 1600x1200 becomes the default. In the portrait case neither
    // 480x640 nor 240x320 is expected in the list.
    QStringList expected;
  } cases[] = {
      {"first refused, halves found first",
       {{800, 600}, {1600, 1200}, {200, 150}, {400, 300}},
       {{800, 600}},
       {"   1600x1200", " 200x150", " 400x300", "1600x1200"}},
      {"first refused, doubles only",
       {{100, 75}, {800, 600}, {200, 150}},
       {{100, 75}},
       {"   800x600", " 200x150", " 800x600"}},
      {"portrait sizes", {{480, 640}, {240, 320}, {640, 480}, {240, 160}}, {}, {"   640x480", " 240x160", " 640x480"}},
      {"fixed bases reach sizes before their own capability",
       {{96, 72}, {1920, 1440}, {960, 720}, {1152, 864}, {576, 432}, {288, 216}, {100, 100}},
       {{96, 72}},
       {"   1152x864", " 100x100", " 288x216", " 576x432", " 960x720", "1152x864", "1920x1440"}},
  };
  for (const Case& c : cases) {
    TrialCounts counts;
    // Set before the device is opened, because discovery runs within Select and needs the refusals
    // from its first trial on. The table is new in each case, so the counts do not add up across
    // cases.
    counts.refused = c.refused;
    SyntheticConfig config = Camera(std::string("Disc Listed ") + c.name, {pixfmt::MJPEG, pixfmt::BGR24});
    config.sizes = c.sizes;
    auto synthetic = std::make_shared<endo::video::SyntheticBackend>(std::vector<SyntheticConfig>{config});
    BackendScope backend(std::make_shared<CountingBackend>(synthetic, counts));
    TVideoCap cap;
    ASSERT_GE(Select(cap, QString("Disc Listed ") + c.name), 0) << c.name;
    EXPECT_EQ(cap.Engine().SizeList, c.expected) << c.name << ": " << cap.Engine().SizeList.join('|').toStdString();
    // The format is part of the key, so a size may be asked once in MJPEG and once in BGR24, but
    // not twice in either.
    for (const auto& [trial, n] : counts) EXPECT_EQ(n, 1) << c.name << " asks a size twice";
  }
}

TEST(DeviceControls, VideoControlFlipsThePicture) {
  SyntheticConfig flipping = Camera("Ctl Flip");
  flipping.flip = true;
  BackendScope backend({flipping, Camera("Ctl No Flip")});
  TVideoCap cap;
  struct Case {
    const char* device;
    int mode;
    int caps;
    int flips;
  } cases[] = {{"Ctl Flip", 1, 3, 1}, {"Ctl Flip", 3, 3, 3}, {"Ctl No Flip", 1, 0, 0}};
  for (const Case& c : cases) {
    ASSERT_GE(Select(cap, c.device), 0) << c.device;
    TVG& e = cap.Engine();
    // The mode is a set of bits, limited by what the device can do: with capabilities of 3, mode 1
    // sets flip 1 and mode 3 sets both. Without the capability, mode 1 stays in the settings and
    // the device's flip stays 0.
    e.Setting("_VideoControlMode") = c.mode;
    ASSERT_TRUE(BuildBaseGraph(e, false)) << c.device;
    EXPECT_EQ(e.Flag("_IsVideoControlAvail"), c.caps != 0) << c.device;
    EXPECT_EQ(e.Setting("_VideoControlCaps"), c.caps) << c.device;
    EXPECT_EQ(DeviceOf(cap).GetFlip(), c.flips) << c.device << " " << c.mode;
    e.ClearGraph();
  }
}

namespace {

class AudioScope {
 public:
  explicit AudioScope(std::vector<endo::video::SyntheticAudioConfig> configs) {
    endo::video::SetAudioBackends({std::make_shared<endo::video::SyntheticAudioBackend>(std::move(configs))});
    // Rebuilt at once, so the audio list already shows the devices of this scope to code that
    // reads it without going through AudioIndexOf.
    AudioDevices().Rebuild();
  }
  ~AudioScope() { endo::video::SetAudioBackends({}); }
  AudioScope(const AudioScope&) = delete;
  AudioScope& operator=(const AudioScope&) = delete;
};

int AudioIndexOf(const QString& name) {
  AudioDevices().Rebuild();
  for (int i = 0; i < AudioDevices().GetCount(); ++i) {
    const TCapDeviceInfo& d = AudioDevices().Items[static_cast<size_t>(i)];
    // Compares the whole display name, unlike the search for video devices, so the suffix has to
    // be exactly " (WDM)".
    if (d.Present && d.DisplayName == name + " (WDM)") return i;
  }
  return -1;
}

void SelectAudio(TVG& e, int index) {
  e.AudioDevice = index;
  // Sets the chosen and the bound device by hand and then loads the settings, which also decides
  // whether the device counts as discovered. The audio tests read that flag and the list of inputs
  // right afterwards.
  e.BoundAudioDevice = index;
  LoadAudioDeviceSettings(e);
}

}  // namespace

TEST(DeviceControls, AudioDeviceInputsAndLevels) {
  BackendScope backend({Camera("Ctl Sound Camera"), Camera("Ctl Sound Camera 2")});
  TVideoCap cap;
  AudioScope audio({{"Ctl Mic", {"Line", "Microphone", "CD"}, false}, {"Ctl Broken Mic", {"Line"}, true}});
  Reports reports(cap);
  TVG& e = cap.Engine();
  ASSERT_GE(Select(cap, "Ctl Sound Camera"), 0);
  const int broken = AudioIndexOf("Ctl Broken Mic");
  ASSERT_GE(broken, 0);
  SelectAudio(e, broken);
  // The device is in the list and can be selected, but opening it fails, so it stays undiscovered.
  // Selecting the working microphone next must not be affected by that.
  EXPECT_FALSE(FindSetting(e.AudioSettings, "_DeviceDiscovered")->BoolValue) << "a device that cannot be opened";
  const int mic = AudioIndexOf("Ctl Mic");
  ASSERT_GE(mic, 0);
  SelectAudio(e, mic);
  EXPECT_TRUE(FindSetting(e.AudioSettings, "_DeviceDiscovered")->BoolValue);
  EXPECT_EQ(e.AudioText("AudioInputs"), "Line\nMicrophone\nCD\n");
  EXPECT_EQ(e.AudioSetting("AudioInput"), 0);

  cap.SetAudioCapture(true);
  e.State = vsCapture;
  ASSERT_TRUE(BuildBaseGraph(e, true));
  ASSERT_NE(e.Items->AudioCapture, nullptr);
  // The reference points into the built graph and is good until e.ClearGraph() at the end; the
  // second component in between uses a graph of its own.
  endo::video::AudioDevice& device = *e.Items->AudioCapture;
  EXPECT_DOUBLE_EQ(device.MixLevel(0), 0.5) << "the stored level -5000 on the selected input";

  struct Step {
    const char* name;
    std::function<void()> act;
    const char* report;  // nullptr: none
    int enabled;
    int input;
    double level;  // of the enabled input
  } steps[] = {
      {"level below the range", [&] { cap.SetAudioInputLevel(-10001); }, "Error: Audio level value out of range", 0, 0,
       0.5},
      {"level above the range", [&] { cap.SetAudioInputLevel(1); }, "Error: Audio level value out of range", 0, 0, 0.5},
      {"full level", [&] { cap.SetAudioInputLevel(0); }, nullptr, 0, 0, 1.0},
      {"input beyond the list", [&] { cap.SetAudioInput(35); }, "Error: Audio input index out of range", 0, 0, 1.0},
      {"third input", [&] { cap.SetAudioInput(2); }, nullptr, 2, 2, 1.0},
      {"its level", [&] { cap.SetAudioInputLevel(-2500); }, nullptr, 2, 2, 0.75},
  };
  // The steps share one graph, and each starts from what the one before left. Full level gives
  // 1.0, the refused input 35 leaves that alone, and input 2 takes over the same level when it is
  // enabled. Then -2500 gives 1 - 0.25 = 0.75 on input 2.
  for (const Step& s : steps) {
    reports.messages.clear();
    s.act();
    EXPECT_EQ(reports.messages, s.report ? QStringList({s.report}) : QStringList()) << s.name;
    EXPECT_EQ(device.EnabledInput(), s.enabled) << s.name;
    EXPECT_EQ(e.AudioSetting("AudioInput"), s.input) << s.name;
    EXPECT_DOUBLE_EQ(device.MixLevel(s.enabled), s.level) << s.name;
  }

  // A second component with another camera but the same microphone goes without sound.
  TVideoCap other;
  Reports otherReports(other);
  ASSERT_GE(Select(other, "Ctl Sound Camera 2"), 0);
  SelectAudio(other.Engine(), mic);
  other.SetAudioCapture(true);
  other.Engine().State = vsCapture;
  // A claimed microphone does not fail the build as a claimed camera does. The error has the same
  // code, 63, but the graph is built without an audio device.
  ASSERT_TRUE(BuildBaseGraph(other.Engine(), true));
  EXPECT_EQ(otherReports.messages, QStringList({"Error: Ctl Mic (WDM) in already in use"}));
  EXPECT_EQ(otherReports.codes, std::vector<int>({63}));
  EXPECT_EQ(other.Engine().Items->AudioCapture, nullptr);
  other.Engine().ClearGraph();
  e.ClearGraph();
}

TEST(DeviceDiscovery, DevicesWithDamagedFormatLists) {
  using namespace endo::video::test;
  struct Case {
    const char* name;
    std::vector<ScriptedNode::Format> formats;
    std::map<unsigned long, int> failures;
    bool discovered;
    QStringList sizes;
    const char* subtypes;
  } cases[] = {
      {"sizes of 0 and duplicates",
       {{V4L2_PIX_FMT_YUYV, {{0, 0}, {640, 480}, {640, 480}, {0, 480}}, {{1, 30}}}},
       {},
       true,
       {"   640x480", " 640x480"},
       "default\nYUY2\n"},
      {"absurd bounds",
       {{V4L2_PIX_FMT_YUYV, {{0, 0}, {65534, 65534}}, {{1, 30}}, true}},
       {},
       true,
       {},
       "default\nYUY2\n"},
      {"a format the layer cannot convert",
       {{V4L2_PIX_FMT_H264, {{640, 480}}, {{1, 30}}}},
       {},
       true,
       {"   640x480", " 640x480"},
       "default\nH264\n"},
      {"lost while its formats are read",
       {{V4L2_PIX_FMT_YUYV, {{640, 480}}, {{1, 30}}}},
       {{VIDIOC_ENUM_FMT, -ENODEV}, {VIDIOC_G_FMT, -ENODEV}},
       false,
       {},
       ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    auto files = std::make_shared<ScriptedDeviceFiles>();
    ScriptedNode node = Webcam("/dev/video0");
    // A number in the name keeps the cases apart, so the settings stored for one device are not
    // read for the next.
    node.card = "Damaged Camera " + std::to_string(n++);
    node.formats = c.formats;
    node.fourcc = c.formats.front().fourcc;
    files->nodes.push_back(node);
    // Only the listed calls fail, each with the error given, so in the last case the device is
    // still found and selected and is lost once its formats are read. The claim must be gone
    // afterwards all the same.
    files->nodes.back().failures = c.failures;
    BackendScope backend(std::make_shared<endo::video::V4L2Backend>(files));
    TVideoCap cap;
    const int index = Select(cap, QString::fromStdString(node.card));
    ASSERT_GE(index, 0) << c.name;
    TVG& e = cap.Engine();
    EXPECT_EQ(e.Flag("_DeviceDiscovered"), c.discovered) << c.name;
    // The name is compared as a std::string, since comparing two char pointers would compare
    // addresses. A range this wide takes in many fixed sizes, so two far ends, 80x60 and
    // 2048x1536, are checked instead of the full list.
    if (c.name == std::string("absurd bounds")) {
      EXPECT_TRUE(e.SizeList.contains("2048x1536")) << c.name;
      EXPECT_TRUE(e.SizeList.contains("  80x60")) << c.name;
    } else {
      // For the first case this means that the two sizes with a zero side are dropped and the
      // repeated 640x480 is kept once, beside the default entry.
      EXPECT_EQ(e.SizeList, c.sizes) << c.name;
    }
    EXPECT_EQ(cap.GetVideoSubtypes(), c.subtypes) << c.name;
    EXPECT_FALSE(VideoDevices().Items[static_cast<size_t>(index)].InUse) << c.name;
  }
}

TEST(DeviceControls, TunerCallsWithoutATuner) {
  TVideoCap cap;
  Reports reports(cap);
  TVG& e = cap.Engine();
  struct Case {
    const char* name;
    bool tuning;
    std::function<bool()> call;
    const char* report;
    int code;
    const char* setting;
    int stored;
  } cases[] = {
      {"channel", false, [&] { return SetTVChannel(e, 7); }, "Warning: tv channel not set", 4, "TVChannel", 7},
      {"country", false, [&] { return SetTVCountryCode(e, 49); }, nullptr, 0, "TVTuningSpace", 49},
      {"input type", false, [&] { return SetTVInputType(e, 0, 1); }, "Error: cannot set tv input type", 4,
       "TVInputType", 1},
      {"connect", false, [&] { return ConnectTVInput(e, 0); }, "Error: cannot connect tv input", 4, nullptr, 0},
      {"channel while tuning", true, [&] { return SetTVChannel(e, 9); },
       "Error: tv commands not allowed during tv auto tuning", 24, "TVChannel", 7},
      {"country while tuning", true, [&] { return SetTVCountryCode(e, 1); },
       "Error: tv commands not allowed during tv auto tuning", 24, "TVCountryCode", 49},
  };
  // The cases build on one another. Without a tuner the calls return false but still store their
  // value, so channel 7 and country 49 remain. The calls made during tuning are turned away before
  // storing, and those older values must still be there, not 9 and 1.
  for (const Case& c : cases) {
    reports.messages.clear();
    reports.codes.clear();
    e.TuningTickActive = c.tuning;
    EXPECT_FALSE(c.call()) << c.name;
    // Setting the country fails without a report, unlike the other calls, so an empty list is the
    // expected result there.
    EXPECT_EQ(reports.messages, c.report ? QStringList({c.report}) : QStringList()) << c.name;
    if (c.report) {
      EXPECT_EQ(reports.codes, std::vector<int>({c.code})) << c.name;
    }
    if (c.setting) {
      EXPECT_EQ(e.Setting(c.setting), c.stored) << c.name;
    }
  }
  e.TuningTickActive = false;
}

TEST(DeviceControls, AudioFormatReachesAPcmDeviceOnly) {
  BackendScope backend({Camera("Ctl Format Camera")});
  TVideoCap cap;
  AudioScope audio({{"Ctl Pcm Mic", {"Line"}, false}, {"Ctl Packed Mic", {"Line"}, false, 0x55}});
  Reports reports(cap);
  TVG& e = cap.Engine();
  using endo::video::WaveFormat;
  WaveFormat packedStart;
  packedStart.formatTag = 0x55;
  const struct {
    const char* device;
    TAudioFormat asked;
    // The fields are tag, samples per second, bits, channels, bytes per block and bytes per
    // second. The last two follow from the others: 44100 at 16 bits and one channel is 2 bytes per
    // block and 88200 per second.
    WaveFormat result;
    const char* report;  // nullptr: none
  } cases[] = {
      {"Ctl Pcm Mic", af_8000_8b_1ch, {1, 8000, 8, 1, 1, 8000}, nullptr},
      {"Ctl Pcm Mic", af_44100_16b_1ch, {1, 44100, 16, 1, 2, 88200}, nullptr},
      {"Ctl Pcm Mic", af_11025_8b_2ch, {1, 11025, 8, 2, 2, 22050}, nullptr},
      {"Ctl Pcm Mic", af_default, {1, 22050, 16, 2, 4, 88200}, nullptr},
      {"Ctl Packed Mic", af_default, packedStart, nullptr},
      {"Ctl Packed Mic", af_22050_16b_2ch, packedStart, "Warning: audio format applies only to PCM"},
  };
  for (const auto& c : cases) {
    reports.messages.clear();
    // The default asks for no change, so the device keeps the format it opened with. That is also
    // why the packed device gives no warning for it, but does for a format that was named.
    cap.SetAudioFormat(c.asked);
    const int index = AudioIndexOf(c.device);
    ASSERT_GE(index, 0) << c.device;
    // Opened anew for each case, so a format set in one case cannot pass for the starting format
    // of the next.
    std::unique_ptr<endo::video::AudioDevice> device =
        endo::video::OpenAudioDevice(AudioDevices().Items[static_cast<size_t>(index)].Id);
    EXPECT_EQ(ApplyAudioFormat(e, device.get()), c.report == nullptr) << c.device << " " << c.asked;
    WaveFormat now;
    ASSERT_TRUE(device->GetFormat(now));
    EXPECT_EQ(now, c.result) << c.device << " " << c.asked;
    EXPECT_EQ(reports.messages, c.report ? QStringList({c.report}) : QStringList()) << c.device << " " << c.asked;
  }
  reports.messages.clear();
  reports.codes.clear();
  // No device at all is an error with a code of its own, not the warning given to a device whose
  // format is not PCM.
  EXPECT_FALSE(ApplyAudioFormat(e, nullptr));
  EXPECT_EQ(reports.messages, QStringList({"Error: get audio format"}));
  EXPECT_EQ(reports.codes, std::vector<int>({25}));

  // A graph with sound sets the device's format.
  ASSERT_GE(Select(cap, "Ctl Format Camera"), 0);
  SelectAudio(e, AudioIndexOf("Ctl Pcm Mic"));
  cap.SetAudioFormat(af_8000_16b_2ch);
  cap.SetAudioCapture(true);
  // Sound is part of the graph here because audio capture is on and the state is capture; the
  // format chosen before the build must then be on the device: 8000 samples of 4 bytes, 32000
  // bytes a second.
  e.State = vsCapture;
  ASSERT_TRUE(BuildBaseGraph(e, true));
  ASSERT_NE(e.Items->AudioCapture, nullptr);
  WaveFormat built;
  ASSERT_TRUE(e.Items->AudioCapture->GetFormat(built));
  EXPECT_EQ(built, (WaveFormat{1, 8000, 16, 2, 4, 32000}));
  e.ClearGraph();
}

TEST(DeviceControls, DigitalVideoStagesFollowTheSettings) {
  BackendScope backend({Camera("Ctl DV Camera")});
  TVideoCap cap;
  Reports reports(cap);
  TVG& e = cap.Engine();
  const struct {
    QStringList sizes;
    int index;
    bool rgb219Asked;
    bool offersRgb219;
    // The values are Ok, Resolution, FullResolution and Rgb219. Rgb219 needs both sides: it is
    // true only where the setting asks for it and the decoder offers it, as in the second case,
    // and not in the first or the third.
    TDVDecoderSetup setup;
    int indexAfter;
    const char* report;  // nullptr: none
  } cases[] = {
      {DVSizeList(), 4, false, true, {true, 1000, true, false}, 4, nullptr},
      {DVSizeList(), 2, true, true, {true, 1002, false, true}, 2, nullptr},
      {DVSizeList(), 1, true, false, {true, 1003, false, false}, 1, nullptr},
      {DVSizeList(), 0, false, false, {true, 1001, false, false}, 0, nullptr},
      {DVSizeList(),
       5,
       false,
       false,
       {true, 1001, false, false},
       0,
       "Error: VideoSize index out of range, index 0 used instead"},
      {{" 640x480"}, 0, false, false, {true, 1001, false, false}, 0, nullptr},
      {{}, 3, true, true, {false, 0, false, true}, 3, nullptr},
  };
  for (const auto& c : cases) {
    reports.messages.clear();
    // The list is put in place directly, so no DV device is needed. An index past its end is
    // reported and becomes 0, but with an empty list the setup is not Ok, nothing is reported and
    // the index of 3 stays.
    e.SizeList = c.sizes;
    e.VideoSize() = c.index;
    cap.SetDVRgb219(c.rgb219Asked);
    const TDVDecoderSetup s = DVDecoderSetup(e, c.offersRgb219);
    EXPECT_EQ(s.Ok, c.setup.Ok) << c.index;
    EXPECT_EQ(s.Resolution, c.setup.Resolution) << c.index;
    EXPECT_EQ(s.FullResolution, c.setup.FullResolution) << c.index;
    EXPECT_EQ(s.Rgb219, c.setup.Rgb219) << c.index;
    EXPECT_EQ(e.VideoSize(), c.indexAfter) << c.index;
    EXPECT_EQ(reports.messages, c.report ? QStringList({c.report}) : QStringList()) << c.index;
  }
  for (const bool reduce : {false, true}) {
    e.DVReduceFrameRate = reduce;
    EXPECT_EQ(DVSplitterDiscardsAlternateFrames(e), reduce);
  }

  // The device's own format stays for a device that is not DV.
  ASSERT_GE(Select(cap, "Ctl DV Camera"), 0);
  ASSERT_TRUE(BuildBaseGraph(e, false));
  const int subtype = e.VideoSubtype();
  reports.messages.clear();
  // On a DV device 99 would be past the end of the list. This camera is not one, so the call has
  // to succeed without correcting the index, changing the subtype or reporting anything.
  e.VideoSize() = 99;
  EXPECT_TRUE(ApplyDVFormat(e));
  EXPECT_EQ(e.VideoSize(), 99);
  EXPECT_EQ(e.VideoSubtype(), subtype);
  EXPECT_TRUE(reports.messages.isEmpty());
  // Put back before the graph is cleared, so the impossible index does not stay behind in the
  // settings.
  e.VideoSize() = 0;
  e.ClearGraph();
}
