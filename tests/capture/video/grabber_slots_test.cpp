// The grabber slots of the capture component: the block each grabber
// shares with the control, the refusal of a filter of another interface
// version, and the Lock and Clear grabbers of a capture that can pause;
// the application's extra filters in the graphs; compressor and audio
// device choices; how a capture ends; and a caption change on the frames.
#include "capture/video/grabber_slots.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>

#include "capture/video/cap_devices.h"
#include "capture/video/device_dialogs.h"
#include "capture/video/extra_filters.h"
#include "capture/video/frame_tap.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "platform/core/modal.h"
#include "platform/video/audio_device.h"
#include "platform/video/avi_file.h"
#include "platform/video/device_registry.h"
#include "platform/video/file_stages.h"
#include "platform/video/frame_convert.h"
#include "platform/video/synthetic_device.h"
#include "tests/capture/video/device_list_test_support.h"

using namespace endo::capture;
using endo::video::SyntheticConfig;

namespace {

// Runs this thread's event loop in passes capped at 20 ms until done holds or ms has run out. The
// closing call to done counts a condition that came true in the last pass, so a result of false
// means it did not hold at the end either.
bool ProcessUntil(const std::function<bool()>& done, int ms = 10000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Names of the graph's filters that start with prefix.
std::vector<std::string> FiltersNamed(TVG& engine, const std::string& prefix) {
  std::vector<std::string> names;
  for (auto* f : engine.MediaGraph->Filters()) {
    // Searching backwards from position 0 can match only at the start, so this is a plain
    // starts-with test. Callers end the prefix with a space: "Look " finds a filter named "Look"
    // plus a suffix but not one whose name merely begins with those letters.
    if (f->Name().rfind(prefix, 0) == 0) names.push_back(f->Name());
  }
  return names;
}

// A control bound to one synthetic camera, 160 x 120 YUYV at 30 frames a second, with its frame
// count and its log recorded in members. The handlers capture the fixture, and dir_ is declared
// before cap_, so the folder outlives the control that stores in it.
class GrabberFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SyntheticConfig c;
    c.name = "Grabber Cam";
    c.pixelFormats = {endo::video::pixfmt::YUYV};
    c.sizes = {{160, 120}};
    c.rates = {{30, 1}};
    // The backend has to be in place before UseVideoDevice, which rebuilds the device list from
    // the backends and then looks the camera up by name.
    endo::video::SetBackends({std::make_shared<endo::video::SyntheticBackend>(std::vector<SyntheticConfig>{c})});
    cap_ = std::make_unique<TVideoCap>();
    ASSERT_TRUE(UseVideoDevice(*cap_, "Grabber Cam", dir_.path()));
    cap_->SetBorderStyle(bsNone);
    cap_->OnFrameProgress = [this](TVideoCap*, const TFrameInfo& info) { frames_ = info.FrameNumber; };
    cap_->OnErrorLog = [this](TVideoCap*, int code, const QString& severity, const QString& msg) {
      codes_.push_back(code);
      messages_ << msg;
      severities_ << severity;
    };
  }
  void TearDown() override {
    // The hook is static and would outlive the test: left set, a version forced here would be put
    // on the blocks of the next test's grabbers.
    TGrabberSlots::SetFilterBlockHookForTest({});
    // The control goes before the backends are emptied, so a graph still running is taken down
    // while its device source exists. A test may already have reset cap_, and a second reset does
    // nothing.
    cap_.reset();
    endo::video::SetBackends({});
  }
  // The slots belong to the engine, so the reference is good only as long as cap_ holds the
  // control.
  TGrabberSlots& Slots() { return *cap_->Engine().Grabbers; }
  // Frames the running capture's mux has written so far.
  int64_t FramesInFile() {
    auto* mux = cap_->Engine().CaptureMux;
    // Without a capture graph there is no mux and the count is 0, which lets a wait poll this at
    // any time while the control exists.
    return mux ? endo::video::graph::MuxCountersOf(mux).written : 0;
  }
  QTemporaryDir dir_;
  std::unique_ptr<TVideoCap> cap_;
  int frames_ = 0;
  // The error log handler adds to these three together, so one index names the same log entry in
  // each. A test that clears one to look at the next step alone must clear the others it compares.
  std::vector<int> codes_;
  QStringList messages_;
  QStringList severities_;
};

TEST_F(GrabberFixture, RgbGrabberSharesTheControlAndItsFrameBuffersAndGoesWithTheGraph) {
  // Set before the start, because the grabber's block is expected to hold this count once the
  // graph is built; 7 is what the Block->FrameBuffers check below looks for.
  cap_->SetFrameBuffers(7);
  cap_->StartPreview();
  ASSERT_EQ(cap_->GetCurrentState(), vsPreview);
  ASSERT_TRUE(ProcessUntil([&] { return frames_ >= 3; }));
  const TGrabberHandler& rgb = Slots().Slot(kRgbGrabberSlot);
  ASSERT_TRUE(rgb.Active);
  ASSERT_NE(rgb.Block, nullptr);
  // RgbBlock has to be the slot's own block, not a copy, since the control and the filter share
  // their state through it.
  EXPECT_EQ(Slots().RgbBlock(), rgb.Block.get());
  EXPECT_TRUE(rgb.Block->Obtained);
  EXPECT_EQ(rgb.Block->Owner, cap_.get());
  EXPECT_NE(rgb.Block->FrameCallback, nullptr);
  EXPECT_EQ(rgb.Block->FrameBuffers, 7);
  EXPECT_EQ(rgb.Block->Version, kGrabberInterfaceVersion);
  EXPECT_EQ(rgb.Block->Mode, GRB_RGB);
  EXPECT_NE(rgb.Filter, nullptr);
  const auto named = FiltersNamed(cap_->Engine(), "GRB_RGB ");
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(rgb.Filter->Name(), named[0]);
  // The list leaves out the RGB grabber's slot, which was just found active: a plain preview must
  // not occupy any of these others.
  for (int slot : {0, 1, 3, 4, 5, 6}) EXPECT_FALSE(Slots().Slot(slot).Active) << slot;

  cap_->StopPreview();
  // The slots are asked again after the stop: the filter went with the graph, so a slot still
  // pointing at it would dangle.
  EXPECT_FALSE(Slots().Slot(kRgbGrabberSlot).Active);
  EXPECT_EQ(Slots().RgbBlock(), nullptr);
  EXPECT_EQ(Slots().Slot(kRgbGrabberSlot).Filter, nullptr);
}

TEST_F(GrabberFixture, FilterOfAnotherInterfaceVersionIsRefused) {
  // The version must match exactly: 0, one below and one above are each refused, so a newer filter
  // is turned away just like an older one.
  for (int version : {0, kGrabberInterfaceVersion - 1, kGrabberInterfaceVersion + 1}) {
    codes_.clear();
    messages_.clear();
    // The hook changes the version the filter's block reports, which stands in for a filter built
    // against another interface. The value is captured by copy, so the hook does not depend on the
    // loop variable.
    TGrabberSlots::SetFilterBlockHookForTest([version](TGrabberBlock& b) { b.Version = version; });
    cap_->StartPreview();
    EXPECT_EQ(cap_->GetCurrentState(), vsIdle) << version;
    ASSERT_FALSE(codes_.empty()) << version;
    // Only the first entry is compared, so further messages that follow from the failed start do
    // not matter here.
    EXPECT_EQ(codes_.front(), 67) << version;
    EXPECT_EQ(messages_.front(), "TVideoCap Dx filter obsolete") << version;
    EXPECT_FALSE(Slots().Slot(kRgbGrabberSlot).Active) << version;
    EXPECT_EQ(Slots().RgbBlock(), nullptr) << version;
  }
  // The filter's own version is taken again.
  TGrabberSlots::SetFilterBlockHookForTest({});
  // Emptied so that the check below sees only what this start logs, not the refusals of the loop.
  codes_.clear();
  cap_->StartPreview();
  EXPECT_EQ(cap_->GetCurrentState(), vsPreview);
  EXPECT_TRUE(codes_.empty());
  cap_->StopPreview();
}

// Calls Insert directly, without starting a preview, so the graph begins with no filters and
// anything found in it afterwards was left by the failed call.
TEST_F(GrabberFixture, FailedInsertLeavesNothingInTheGraph) {
  TVG& e = cap_->Engine();
  struct Case {
    // The pin is null in every row. The first row has nothing else wrong with it; the others add
    // an old version, a mode that is no grabber's, and a slot one past the last.
    const char* what;
    int mode, slot, version;
  } cases[] = {
      {"no pin to follow", GRB_Lock, kLockVideoGrabberSlot, kGrabberInterfaceVersion},
      {"obsolete filter", GRB_Clear, kClearVideoGrabberSlot, 1},
      {"unknown mode", 4, kLockVideoGrabberSlot, kGrabberInterfaceVersion},
      {"slot out of range", GRB_RGB, kGrabberSlotCount, kGrabberInterfaceVersion},
  };
  for (const Case& c : cases) {
    TGrabberSlots::SetFilterBlockHookForTest([v = c.version](TGrabberBlock& b) { b.Version = v; });
    endo::video::graph::Pin* pin = nullptr;
    EXPECT_FALSE(Slots().Insert(e, pin, c.mode, c.slot)) << c.what;
    EXPECT_TRUE(e.MediaGraph->Filters().empty()) << c.what;
    // A slot equal to kGrabberSlotCount has no handler to look at, so for that row only the result
    // and the empty graph are checked.
    if (c.slot < kGrabberSlotCount) {
      EXPECT_FALSE(Slots().Slot(c.slot).Active) << c.what;
      EXPECT_EQ(Slots().Slot(c.slot).Block, nullptr) << c.what;
    }
  }
}

TEST_F(GrabberFixture, CaptureThatCanPauseHasLockAndClearGrabbersAndRecords) {
  int mjpeg = -1;
  // The compressor's place in the list depends on what the machine offers, so it is found by its
  // Id; -1 left after the loop fails the assertion below.
  for (int i = 0; i < VideoCompressors().GetCount(); ++i) {
    if (VideoCompressors().Items[static_cast<size_t>(i)].Id == "mjpeg") mjpeg = i;
  }
  ASSERT_GE(mjpeg, 0);
  cap_->SetVideoCompressor(mjpeg);
  // The Lock grabber follows canPause alone, while the Clear grabber also needs compression on the
  // fly: the middle row can pause but does not compress, so it has Lock without Clear.
  struct Case {
    bool canPause;
    TCompressionMode mode;
    bool lock, clear;
  } cases[] = {
      {true, cm_CompressOnTheFly, true, true},
      {true, cm_NoCompression, true, false},
      {false, cm_CompressOnTheFly, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    cap_->SetAVICaptureCanPause(c.canPause);
    cap_->SetCompressionMode(c.mode);
    // n is raised here, before it is printed, so the case that writes pause0.avi is reported as 1
    // in the failure messages below.
    cap_->SetCaptureFileName(dir_.filePath(QString("pause%1.avi").arg(n++)));
    // The handler leaves the last frame number of the previous capture here; without the reset the
    // first half of the wait below could be met before this capture shows a frame.
    frames_ = 0;
    cap_->StartCapture();
    ASSERT_EQ(cap_->GetCurrentState(), vsCapture) << n;
    // Waits for both paths: frames_ follows the control's frame events and FramesInFile the mux.
    // The second one backs the later check that the file holds at least two frames.
    ASSERT_TRUE(ProcessUntil([&] { return frames_ >= 4 && FramesInFile() >= 2; })) << n;
    EXPECT_EQ(Slots().Slot(kLockVideoGrabberSlot).Active, c.lock) << n;
    EXPECT_EQ(Slots().Slot(kClearVideoGrabberSlot).Active, c.clear) << n;
    EXPECT_EQ(FiltersNamed(cap_->Engine(), "GRB_Lock ").size(), c.lock ? 1u : 0u) << n;
    EXPECT_EQ(FiltersNamed(cap_->Engine(), "GRB_Clear ").size(), c.clear ? 1u : 0u) << n;
    if (c.lock) {
      EXPECT_EQ(Slots().Slot(kLockVideoGrabberSlot).Block->Mode, GRB_Lock) << n;
    }
    cap_->StopCapture();
    EXPECT_FALSE(Slots().Slot(kLockVideoGrabberSlot).Active) << n;
    EXPECT_FALSE(Slots().Slot(kClearVideoGrabberSlot).Active) << n;
    endo::video::AviReader reader(QFile::encodeName(cap_->GetLastCaptureFileName()).toStdString());
    EXPECT_GE(reader.FrameCount(), 2) << n;
    // Compares two truths, so it fails both when a compressed capture uses another codec and when
    // an uncompressed one comes out as mjpeg.
    EXPECT_EQ(reader.CompressorName() == "mjpeg", c.mode == cm_CompressOnTheFly) << n;
  }
}

namespace g = endo::video::graph;

// Fills one entry of the engine's extra filter table. The log texts expected below show the
// locations: 0 is the video source, 1 the preview and 2 the capture. Filter is left alone, as the
// engine sets it while building the graph, so this has to run before the start.
void SetExtra(TVG& e, int location, int slot, const g::Guid& clsid, const QString& name, bool enabled = true) {
  TExtraFilterSlot& s = (*e.ExtraFilters)[static_cast<size_t>(location)][static_cast<size_t>(slot)];
  s.Clsid = clsid;
  s.Name = name;
  s.Enabled = enabled;
}

TEST_F(GrabberFixture, ExtraFiltersJoinThePreviewOrAreReportedAndLeftOut) {
  TVG& e = cap_->Engine();
  // A class id made up for this test, so creating the filter fails and the slot is reported as one
  // that cannot be instantiated.
  const g::Guid unknown = g::Guid::FromText("{0BADF00D-0000-4000-8000-000000000001}");
  SetExtra(e, 0, 0, g::clsid::InfiniteTee, "Splitter");
  // A disabled slot is skipped without a message, and so is the enabled one with a default Guid
  // further down. Six slots are filled, but only four log entries are expected.
  SetExtra(e, 0, 1, g::clsid::GrabberTap, "Off", false);
  SetExtra(e, 0, 2, unknown, "Ghost");
  // A null renderer ends a stream and has no output pin, so nothing could follow it on the preview
  // path; it is reported with code 38 and left out.
  SetExtra(e, 1, 3, g::clsid::NullRenderer, "Sink");
  SetExtra(e, 1, 4, g::Guid{}, "Nothing");
  SetExtra(e, 1, 5, g::clsid::GrabberTap, "Look");
  std::vector<std::pair<int, int>> connected;
  cap_->OnThirdPartyFilterConnected = [&](TVideoCap*, int location, int index, void* intf) {
    connected.emplace_back(location, index);
    // The slot must already hold the filter when the event fires, because the handler is given
    // that same pointer.
    EXPECT_EQ(intf, (*cap_->Engine().ExtraFilters)[static_cast<size_t>(location)][static_cast<size_t>(index)].Filter);
  };
  cap_->StartPreview();
  ASSERT_EQ(cap_->GetCurrentState(), vsPreview);
  ASSERT_TRUE(ProcessUntil([&] { return frames_ >= 3; }));
  // The events come in order of location, then slot. The preview still runs and delivers frames
  // although two of the enabled slots failed.
  EXPECT_EQ(connected, (std::vector<std::pair<int, int>>{{0, 0}, {1, 5}}));
  EXPECT_EQ(messages_, QStringList({"filter inserted on video source:Splitter",
                                    "cannot instantiate Ghost, check its CLSID and/or register it using regsvr32",
                                    "cannot find output pin: Sink", "filter inserted on video preview:Look"}));
  EXPECT_EQ(codes_, (std::vector<int>{33, 11, 38, 33}));
  EXPECT_EQ(severities_, QStringList({"Informational", "Warning", "Error", "Informational"}));
  EXPECT_EQ(FiltersNamed(e, "Splitter ").size(), 1u);
  EXPECT_EQ(FiltersNamed(e, "Look ").size(), 1u);
  EXPECT_TRUE(FiltersNamed(e, "Off ").empty());
  EXPECT_TRUE(FiltersNamed(e, "Sink ").empty());
  cap_->StopPreview();
  // The filter is gone with the graph, so the slot may not keep the old pointer.
  EXPECT_EQ((*e.ExtraFilters)[0][0].Filter, nullptr);
}

TEST_F(GrabberFixture, ExtraFilterOnTheCapturePathReachesTheFile) {
  TVG& e = cap_->Engine();
  SetExtra(e, 2, 0, g::clsid::GrabberTap, "Cap Look");
  std::vector<std::pair<int, int>> connected;
  cap_->OnThirdPartyFilterConnected = [&](TVideoCap*, int location, int index, void*) {
    connected.emplace_back(location, index);
  };
  cap_->SetCaptureFileName(dir_.filePath("extra.avi"));
  cap_->StartCapture();
  ASSERT_EQ(cap_->GetCurrentState(), vsCapture);
  ASSERT_TRUE(ProcessUntil([&] { return frames_ >= 4 && FramesInFile() >= 2; }));
  EXPECT_EQ(FiltersNamed(e, "Cap Look ").size(), 1u);
  cap_->StopCapture();
  EXPECT_EQ(connected, (std::vector<std::pair<int, int>>{{2, 0}}));
  // Besides the capture's own note on the grabber's CPU use.
  EXPECT_EQ(messages_.filter("filter inserted"), QStringList({"filter inserted on video capture:Cap Look"}));
  // The capture logs other entries too, so the insertions are counted by their code instead of
  // comparing the whole list.
  EXPECT_EQ(std::count(codes_.begin(), codes_.end(), 33), 1);
  endo::video::AviReader reader(QFile::encodeName(cap_->GetLastCaptureFileName()).toStdString());
  EXPECT_GE(reader.FrameCount(), 2);
}

TEST_F(GrabberFixture, CaptureFormatDialogSetsTheRateButIsRefusedForDV) {
  struct Case {
    bool dv;
    size_t shown;
    double rateAfter;
  } cases[] = {{true, 0, 25.0}, {false, 1, 15.0}};
  for (const Case& c : cases) {
    cap_->Engine().IsDV() = c.dv;
    // Made anew for each case, so Shown counts only the dialogs of this one: none for DV, one
    // otherwise.
    endo::ScopedModalHandler modal;
    modal.OnShow = [](QDialog* d) {
      auto* rate = d->findChild<QDoubleSpinBox*>("FrameRate");
      // Another dialog without this box is rejected instead of accepted, so the rate stays as it
      // was and the check below fails.
      if (!rate) return int{QDialog::Rejected};
      rate->setValue(15);
      return int{QDialog::Accepted};
    };
    cap_->ShowDialog(ddCaptureFormat);
    EXPECT_EQ(modal.Shown().size(), c.shown) << c.dv;
    EXPECT_EQ(cap_->GetFrameRate(), c.rateAfter) << c.dv;
  }
}

TEST_F(GrabberFixture, CompressorIndexBeyondTheListUsesTheFirst) {
  ASSERT_GT(VideoCompressors().GetCount(), 0);
  // The index lies beyond the end whatever the list's length: with 5 compressors it is 8, and the
  // last valid one is 4.
  cap_->SetVideoCompressor(VideoCompressors().GetCount() + 3);
  cap_->SetCompressionMode(cm_CompressOnTheFly);
  cap_->SetCaptureFileName(dir_.filePath("first.avi"));
  cap_->StartCapture();
  ASSERT_EQ(cap_->GetCurrentState(), vsCapture);
  std::string used;
  for (g::Filter* f : cap_->Engine().MediaGraph->Filters()) {
    // Read while the capture runs, because the encoder belongs to the graph and the stop below
    // takes that down.
    if (f->ClassId() == g::clsid::Encoder) used = g::EncoderCompressor(f);
  }
  cap_->StopCapture();
  EXPECT_EQ(used, VideoCompressors().Items[0].Id);
  ASSERT_FALSE(codes_.empty());
  EXPECT_EQ(codes_.front(), 35);
  EXPECT_EQ(messages_.front(), VideoCompressors().ListName + " index out of range, index 0 used instead");
}

TEST_F(GrabberFixture, CompressorRefusingTheFrameSizeRefusesTheCapture) {
  // Both take only their own fixed sizes, not the camera's 160 x 120.
  int tried = 0;
  for (const char* id : {"dvvideo", "h261"}) {
    int index = -1;
    for (int i = 0; i < VideoCompressors().GetCount(); ++i) {
      if (VideoCompressors().Items[static_cast<size_t>(i)].Id == id) index = i;
    }
    // The codec library may have been built without one of these encoders. That one is skipped,
    // and the count of those tried keeps the test from passing with none.
    if (index < 0) continue;
    ++tried;
    codes_.clear();
    messages_.clear();
    cap_->SetVideoCompressor(index);
    cap_->SetCompressionMode(cm_CompressOnTheFly);
    const QString file = dir_.filePath(QString("%1.avi").arg(id));
    cap_->SetCaptureFileName(file);
    cap_->StartCapture();
    EXPECT_EQ(cap_->GetCurrentState(), vsIdle) << id;
    ASSERT_FALSE(codes_.empty()) << id;
    EXPECT_EQ(codes_.front(), 16) << id;
    EXPECT_EQ(messages_.front(), QString("video compressor %1 not suitable").arg(id)) << id;
    // A refused capture must not leave an empty or partial file under the chosen name.
    EXPECT_FALSE(QFile::exists(file)) << id;
  }
  EXPECT_GT(tried, 0);
}

TEST(AudioDeviceCommand, IndexOutsideTheListChangesNothing) {
  std::vector<endo::video::SyntheticAudioConfig> configs(2);
  configs[0].name = "Command Mic A";
  configs[1].name = "Command Mic B";
  endo::video::SetAudioBackends({std::make_shared<endo::video::SyntheticAudioBackend>(std::move(configs))});
  TVideoCap cap;
  // The list does not follow a change of backends by itself; it has to be rebuilt before the
  // lookup below can find the two microphones.
  AudioDevices().Rebuild();
  int second = -1;
  for (int i = 0; i < AudioDevices().GetCount(); ++i) {
    if (AudioDevices().Items[static_cast<size_t>(i)].DisplayName.startsWith("Command Mic B")) second = i;
  }
  // The second microphone may not be at 0: that is the index a new control already has, and
  // choosing it could not show that the selection changed.
  ASSERT_GT(second, 0);
  QStringList messages;
  cap.OnErrorLog = [&](TVideoCap*, int, const QString&, const QString& msg) { messages << msg; };

  cap.SetAudioDevice(AudioDevices().GetCount() + 3);
  EXPECT_EQ(cap.AudioDevice(), 0);
  EXPECT_EQ(messages, QStringList{"Audio device index out of range 0"});

  messages.clear();
  cap.SetAudioDevice(second);
  EXPECT_EQ(cap.AudioDevice(), second);
  EXPECT_TRUE(messages.isEmpty());
  // The list is shared by the whole process, so it is rebuilt without these microphones for the
  // tests that follow.
  endo::video::SetAudioBackends({});
  AudioDevices().Rebuild();
}

// The device list counts from 0: an index equal to the count names no device.
TEST(AudioDeviceCommand, AnIndexEqualToTheDeviceCountIsRefused) {
  std::vector<endo::video::SyntheticAudioConfig> configs(2);
  configs[0].name = "Count Mic A";
  configs[1].name = "Count Mic B";
  endo::video::SetAudioBackends({std::make_shared<endo::video::SyntheticAudioBackend>(std::move(configs))});
  InitializeGlobals();  // the lists exist once a component has started them; this test may run first
  AudioDevices().Rebuild();
  const int count = AudioDevices().GetCount();
  ASSERT_GE(count, 2);
  // Two ways to the same limit: with two devices the valid indexes are 0 and 1, and 2 is refused.
  // The command leaves the selection at 0. Writing the engine's field directly leaves the bad
  // index in place, and only binding it is refused.
  const struct {
    const char* name;
    std::function<void(TVideoCap&)> select;
    const char* message;
    int selected;  // the selected index afterwards
  } cases[] = {
      {"command", [count](TVideoCap& cap) { cap.SetAudioDevice(count); }, "Audio device index out of range 0", 0},
      {"device applied",
       [count](TVideoCap& cap) {
         cap.Engine().AudioDevice = count;
         cap.Engine().ApplyAudioDevice();
       },
       "Audio device index out of range", count},
  };
  for (const auto& c : cases) {
    TVideoCap cap;
    QStringList messages;
    cap.OnErrorLog = [&](TVideoCap*, int, const QString&, const QString& msg) { messages << msg; };
    // Remembered before the selection, so the check holds whatever device a new control starts
    // with: a refused index must not rebind or release it.
    const int bound = cap.Engine().BoundAudioDevice;
    c.select(cap);
    EXPECT_EQ(messages, QStringList{c.message}) << c.name;
    EXPECT_EQ(cap.Engine().BoundAudioDevice, bound) << c.name;
    EXPECT_EQ(cap.AudioDevice(), c.selected) << c.name;
  }
  endo::video::SetAudioBackends({});
  AudioDevices().Rebuild();
}

TEST_F(GrabberFixture, CaptureEndedByClearingOrDestructionLeavesAPlayableFile) {
  struct Case {
    const char* what;
    // How the capture ends in place of StopCapture. Destroying the control has to be the last row,
    // because the loop uses cap_ again at the start of each case.
    std::function<void()> end;
  } cases[] = {
      {"graph cleared", [this] { cap_->Engine().ClearGraph(); }},
      {"control destroyed", [this] { cap_.reset(); }},
  };
  for (const Case& c : cases) {
    const QString file = dir_.filePath(QString("%1.avi").arg(c.what).replace(' ', '_'));
    cap_->SetCaptureFileName(file);
    cap_->StartCapture();
    ASSERT_EQ(cap_->GetCurrentState(), vsCapture) << c.what;
    ASSERT_TRUE(ProcessUntil([&] { return FramesInFile() >= 3; })) << c.what;
    c.end();
    // After the destruction there is no control left to ask for the name, so the file is opened by
    // the name chosen above.
    if (cap_) {
      EXPECT_EQ(cap_->GetLastCaptureFileName(), file) << c.what;
    }
    endo::video::AviReader reader(QFile::encodeName(file).toStdString());
    ASSERT_GE(reader.FrameCount(), 3) << c.what;
    const int stride = endo::video::BgrRowBytes(reader.Width());
    // One row takes stride bytes, so the buffer must hold stride times height for ReadFrame to
    // fill it.
    std::vector<uint8_t> last(static_cast<size_t>(stride) * reader.Height());
    // The last frame reads back whole.
    EXPECT_NO_THROW(reader.ReadFrame(reader.FrameCount() - 1, last.data(), stride)) << c.what;
  }
}

TEST(TextOnFrameChange, ShowsFromTheNextFrame) {
  const int w = 120;
  const int h = 48;
  const int stride = endo::video::BgrRowBytes(w);
  std::vector<uint8_t> rows(static_cast<size_t>(stride) * h);
  endo::video::RenderSyntheticPattern({w, h, 3, 0, 0}, rows.data(), stride);
  // One frame through the control's frame path; the bytes that go on.
  auto pass = [&](TVideoCap& cap) {
    // The sample points at rows without copying them. The result is read through the sample after
    // OnFrame, so it holds whatever data and size the tap left there.
    endo::video::graph::Sample s;
    s.data = rows.data();
    s.size = rows.size();
    s.stride = stride;
    s.type = {endo::video::graph::mediatype::Video, endo::video::pixfmt::BGR24, w, h, 400000};
    cap.Engine().Tap->OnFrame(s);
    return std::vector<uint8_t>(s.data, s.data + s.size);
  };
  auto prepare = [](TVideoCap& cap, const QString& text) {
    cap.SetTextOnFrameEnabled(true);
    cap.SetTextOnFrameTransparent(false);
    cap.SetTextOnFrameString(text);
    cap.Engine().Tap->SetEnabled(true);
  };
  TVideoCap cap;
  prepare(cap, "first caption");
  const std::vector<uint8_t> first = pass(cap);
  cap.SetTextOnFrameString("second");
  const std::vector<uint8_t> next = pass(cap);
  // A control that never had the first caption. Equal bytes show that nothing of the old text,
  // such as a cached picture of it, reaches the frame after the change.
  TVideoCap reference;
  prepare(reference, "second");
  EXPECT_TRUE(next == pass(reference));
  // Needed beside the comparison above: if no caption were drawn at all, the three frames would be
  // equal and that check would pass.
  EXPECT_FALSE(next == first);
}

// A well-formed AVI file holding one stream of 8-bit mono sound and no video.
QByteArray SoundOnlyAvi() {
  // Appends the low byte first, as RIFF files store numbers: 8000 is 0x1F40 and becomes 40 1F 00
  // 00.
  auto u32 = [](QByteArray& b, quint32 v) {
    for (int i = 0; i < 4; ++i) b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto u16 = [](QByteArray& b, quint16 v) {
    b.append(static_cast<char>(v & 0xFF));
    b.append(static_cast<char>(v >> 8));
  };
  auto chunk = [&](const char* id, const QByteArray& body) {
    QByteArray b(id, 4);
    // The size counts the body only. An odd body gets a padding byte after it that the size leaves
    // out, so that the next chunk starts at an even offset.
    u32(b, static_cast<quint32>(body.size()));
    b += body;
    if (body.size() % 2) b.append('\0');
    return b;
  };
  // A list is a chunk whose body starts with its four-letter type, so its size includes those four
  // bytes.
  auto list = [&](const char* type, const QByteArray& body) { return chunk("LIST", QByteArray(type, 4) + body); };
  QByteArray avih;
  for (quint32 v : {0u, 8000u, 0u, 0x10u, 0u, 0u, 1u, 0u, 0u, 0u, 0u, 0u, 0u, 0u}) u32(avih, v);
  QByteArray strh("auds", 4);
  // The rate of 8000 over a scale of 1, the length of 100 and the sample size of 1 have to agree
  // with the format and the sound below: 100 one-byte samples, 12.5 ms.
  for (quint32 v : {0u, 0u, 0u, 0u, 1u, 8000u, 0u, 100u, 0u, 0xFFFFFFFFu, 1u, 0u, 0u}) u32(strh, v);
  QByteArray strf;
  u16(strf, 1);  // PCM
  u16(strf, 1);
  u32(strf, 8000);
  // Bytes a second: 8000 samples of one channel at one byte each, which is why it equals the
  // sample rate above.
  u32(strf, 8000);
  u16(strf, 1);
  u16(strf, 8);
  u16(strf, 0);
  // Unsigned 8-bit sound is silent at 0x80, not at 0. The 100 bytes are even, so the chunk needs
  // no padding.
  const QByteArray sound(100, static_cast<char>(0x80));
  QByteArray idx1("01wb", 4);
  u32(idx1, 0x10);
  // The offset counts from the type of the movi list, and the only sound chunk starts right after
  // those four bytes.
  u32(idx1, 4);
  u32(idx1, 100);
  const QByteArray body = list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf))) +
                          list("movi", chunk("01wb", sound)) + chunk("idx1", idx1);
  return chunk("RIFF", QByteArray("AVI ", 4) + body);
}

TEST(ClipWithoutVideo, CannotPlay) {
  QTemporaryDir dir;
  const QString name = dir.filePath("sound.avi");
  QFile f(name);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(SoundOnlyAvi());
  // Closing writes out what is still buffered, so the readers below see the whole file.
  f.close();
  // The file itself is sound: only the video stream is missing.
  try {
    // The constructor itself must throw. An exception of another type is not caught here and fails
    // the test too.
    endo::video::AviReader reader(QFile::encodeName(name).toStdString());
    ADD_FAILURE() << "a clip without video opened";
  } catch (const endo::video::VideoError& e) {
    EXPECT_NE(std::string(e.what()).find("holds no video stream"), std::string::npos) << e.what();
  }
  TVideoCap cap;
  std::vector<int> codes;
  QStringList messages;
  cap.OnErrorLog = [&](TVideoCap*, int code, const QString&, const QString& msg) {
    codes.push_back(code);
    messages << msg;
  };
  cap.SetPlayerFileName(name);
  cap.OpenPlayer();
  EXPECT_EQ(cap.GetCurrentState(), vsIdle);
  // The whole log in its order: two attempts to render are reported before the player gives up
  // with the file's name, and the control stays idle. An additional or missing entry fails the
  // comparison.
  EXPECT_EQ(messages, QStringList({"cannot render file", "cannot render file", "cannot play " + name}));
  EXPECT_EQ(codes, (std::vector<int>{19, 19, 19}));
}

}  // namespace
