// The media graph: stages by class identifier, typed connections with a
// converter put in between when the types differ, frames on the streaming
// thread through tee, tap, renderer mailbox and null renderer.
#include "platform/video/media_graph.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/video/audio_stages.h"
#include "platform/video/frame_convert.h"
#include "platform/video/synthetic_device.h"

using namespace endo::video;
using namespace endo::video::graph;

namespace {

Filter* Add(Graph& g, const Guid& id, const std::string& name) {
  auto f = CreateFilter(id);
  Filter* raw = f.get();
  EXPECT_TRUE(g.AddFilter(std::move(f), name)) << name;
  return raw;
}

Pin* PinOf(Filter* f, const std::string& name) {
  for (const auto& p : f->Pins()) {
    if (p->Name() == name) return p.get();
  }
  return nullptr;
}

Filter* AddSource(Graph& g, uint32_t pixelFormat) {
  SyntheticConfig config;
  config.pixelFormats = {pixelFormat};
  config.sizes = {{640, 480}};
  SyntheticBackend backend({config});
  auto source = CreateDeviceSource(backend.Open("synthetic:0"));
  Filter* raw = source.get();
  EXPECT_TRUE(g.AddFilter(std::move(source), "source"));
  return raw;
}

// A device that streams a script of frames (their sequence numbers and the
// losses it reports), as fast as they are taken.
class ScriptedDevice : public VideoDevice {
 public:
  struct Step {
    uint64_t sequence;
    uint32_t dropped;
  };
  // `beforeStep` (if given) runs on the device's thread before each step is sent.
  explicit ScriptedDevice(std::vector<Step> script, std::function<void(size_t)> beforeStep = {})
      : script_(std::move(script)), beforeStep_(std::move(beforeStep)) {}
  ~ScriptedDevice() override { StopStreaming(); }
  DeviceInfo Info() const override { return {"scripted:0", "Scripted", ""}; }
  std::vector<FormatMode> Formats() override { return {{pixfmt::BGR24, kW, kH, {{25, 1}}}}; }
  StreamFormat GetFormat() override { return {pixfmt::BGR24, kW, kH, {25, 1}, BgrRowBytes(kW), 0}; }
  StreamFormat SetFormat(const StreamFormat&) override { return GetFormat(); }
  std::vector<VideoInput> Inputs() override { return {}; }
  int CurrentInput() override { return 0; }
  void SetInput(int) override {}
  uint64_t Standards() override { return 0; }
  uint64_t CurrentStandard() override { return 0; }
  void SetStandard(uint64_t) override {}
  ControlRange QueryControl(ControlFamily, int) override { return {}; }
  bool GetControl(ControlFamily, int, ControlValue&) override { return false; }
  bool SetControl(ControlFamily, int, const ControlValue&) override { return false; }
  void StartStreaming(FrameCallback onFrame, StreamErrorCallback) override {
    thread_ = std::thread([this, onFrame] {
      const std::vector<uint8_t> bytes(static_cast<size_t>(BgrRowBytes(kW)) * kH, 0x40);
      for (size_t i = 0; i < script_.size(); ++i) {
        const Step& step = script_[i];
        if (beforeStep_) beforeStep_(i);
        onFrame(Frame{bytes.data(), bytes.size(), BgrRowBytes(kW), pixfmt::BGR24, kW, kH, step.sequence,
                      static_cast<int64_t>(step.sequence) * 40000, step.dropped});
      }
    });
  }
  void StopStreaming() override {
    if (thread_.joinable()) thread_.join();
  }
  bool IsStreaming() const override { return thread_.joinable(); }
  static constexpr int kW = 32, kH = 24;

 private:
  std::vector<Step> script_;
  std::function<void(size_t)> beforeStep_;
  std::thread thread_;
};

// Waits for done, for a minute at the most; whether it came.
bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

}  // namespace

// A device source counts the frames lost before they reach the graph: those
// the device reports lost, and those that met the source's full queue (a
// stage downstream holding the streaming thread); a converter counts the
// frames it could not convert.
TEST(MediaGraph, SourcesAndConvertersCountTheFramesTheyLose) {
  {
    Graph g;
    auto made = CreateDeviceSource(std::make_unique<ScriptedDevice>(
        std::vector<ScriptedDevice::Step>{{0, 0}, {1, 0}, {4, 2}, {5, 0}, {9, 3}, {10, 0}}));
    Filter* source = made.get();
    ASSERT_TRUE(g.AddFilter(std::move(made), "source"));
    Filter* sink = Add(g, clsid::NullRenderer, "sink");
    ASSERT_TRUE(g.ConnectDirect(*PinOf(source, "Capture"), *PinOf(sink, "In")));
    ASSERT_TRUE(g.Run());
    WaitUntil([&] { return NullRendererFrames(sink) >= 6; });
    g.Stop();
    EXPECT_EQ(NullRendererFrames(sink), 6);
    EXPECT_EQ(SourceLossesOf(source).device, 5);
    EXPECT_EQ(SourceLossesOf(source).queue, 0);
  }
  {
    // The first frame holds the streaming thread until the source's queue
    // has overflowed (its counter, not a time: a device starved on a busy
    // machine brings few frames and reports those it lost itself), from a
    // device at its rate and from a starved device that brings a frame only
    // every 120 ms, telling of the two it lost before each.
    std::vector<ScriptedDevice::Step> starved{{0, 0}};
    for (uint64_t i = 1; i <= 24; ++i) starved.push_back({3 * i, 2});
    const struct {
      const char* what;
      std::function<std::unique_ptr<Filter>()> make;
    } sources[] = {
        {"a device at its rate",
         [] {
           SyntheticConfig config;
           config.pixelFormats = {pixfmt::BGR24};
           config.sizes = {{640, 480}};
           return CreateDeviceSource(SyntheticBackend({config}).Open("synthetic:0"));
         }},
        {"a starved device",
         [&] {
           return CreateDeviceSource(std::make_unique<ScriptedDevice>(starved, [](size_t step) {
             if (step > 0) std::this_thread::sleep_for(std::chrono::milliseconds(120));
           }));
         }},
    };
    for (const auto& c : sources) {
      SCOPED_TRACE(c.what);
      Graph g;
      auto made = c.make();
      Filter* source = made.get();
      ASSERT_TRUE(g.AddFilter(std::move(made), "source"));
      Filter* tap = Add(g, clsid::GrabberTap, "tap");
      Filter* sink = Add(g, clsid::NullRenderer, "sink");
      ASSERT_TRUE(g.ConnectDirect(*PinOf(source, "Capture"), *PinOf(tap, "Input")));
      ASSERT_TRUE(g.ConnectDirect(*PinOf(tap, "Output"), *PinOf(sink, "In")));
      std::atomic<int64_t> told{0};
      std::atomic<int> seen{0};
      ASSERT_TRUE(SetTapCallback(tap, [&](const Sample& s) {
        if (s.sequence == 0) {
          const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
          while (SourceLossesOf(source).queue == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        told += s.dropped;
        ++seen;
      }));
      ASSERT_TRUE(g.Run());
      EXPECT_TRUE(WaitUntil([&] { return seen >= 20; })) << seen << " frames came through";
      g.Stop();
      // A loaded machine may also lose frames at the device itself: the
      // queue's losses are certain, and every loss told of is counted at one
      // place.
      EXPECT_GT(told.load(), 0);
      EXPECT_GT(SourceLossesOf(source).queue, 0);
      EXPECT_GE(SourceLossesOf(source).device + SourceLossesOf(source).queue, told.load())
          << "every loss a frame told of is counted";
    }
  }
  {
    // Frames of half their bytes cannot be converted.
    Graph g;
    SyntheticConfig config;
    config.pixelFormats = {pixfmt::YUYV};
    config.sizes = {{64, 48}};
    config.faults = fault::ShortFrames;
    SyntheticBackend backend({config});
    auto made = CreateDeviceSource(backend.Open("synthetic:0"));
    Filter* source = made.get();
    ASSERT_TRUE(g.AddFilter(std::move(made), "source"));
    Filter* converter = Add(g, clsid::Converter, "converter");
    Filter* sink = Add(g, clsid::NullRenderer, "sink");
    ASSERT_TRUE(g.ConnectDirect(*PinOf(source, "Capture"), *PinOf(converter, "Input")));
    ASSERT_TRUE(g.ConnectDirect(*PinOf(converter, "Output"), *PinOf(sink, "In")));
    ASSERT_TRUE(g.Run());
    WaitUntil([&] { return ConverterFailures(converter) >= 3; });
    g.Stop();
    EXPECT_GE(ConverterFailures(converter), 3);
    EXPECT_EQ(NullRendererFrames(sink), 0);
    EXPECT_EQ(ConverterFailures(source), 0) << "another stage counts none";
  }
}

TEST(MediaGraph, GuidText) {
  const Guid g = Guid::FromText("{70E102B0-5556-11CE-97C0-00AA0055595A}");
  EXPECT_EQ(g, clsid::VideoRenderer);
  EXPECT_EQ(g.ToText(), "{70E102B0-5556-11CE-97C0-00AA0055595A}");
  for (const char* bad : {"{70E102B0-5556-11CE-97C0-00AA0055595}", "70E102B0-5556-11CE-97C0-00AA0055595A00",
                          "{70E102B0x5556-11CE-97C0-00AA0055595A}", "{70E102B0-5556-11CE-97C0-00AA0055595G}"}) {
    EXPECT_TRUE(Guid::FromText(bad).IsNull()) << bad;
  }
}

TEST(MediaGraph, StagesByClassIdentifier) {
  struct Case {
    const Guid* id;
    bool exists;
    int inputs;
    int outputs;
  } cases[] = {
      {&clsid::Converter, true, 1, 1},    {&clsid::SmartTee, true, 1, 2},      {&clsid::InfiniteTee, true, 1, 1},
      {&clsid::GrabberTap, true, 1, 1},   {&clsid::VideoRenderer, true, 1, 0}, {&clsid::NullRenderer, true, 1, 0},
      {&clsid::FileSource, true, 0, 1},   {&clsid::Encoder, true, 1, 1},       {&clsid::AviMux, true, 2, 1},
      {&clsid::FileWriter, true, 1, 0},   {&clsid::AudioRender, true, 1, 0},   {&clsid::AudioCompressor, true, 1, 1},
      {&clsid::AudioSource, false, 0, 0},
  };
  for (const Case& c : cases) {
    auto f = CreateFilter(*c.id);
    ASSERT_EQ(f != nullptr, c.exists) << c.id->ToText();
    if (!f) continue;
    int in = 0;
    int out = 0;
    for (const auto& p : f->Pins()) (p->Direction() == PINDIR_INPUT ? in : out)++;
    EXPECT_EQ(in, c.inputs) << c.id->ToText();
    EXPECT_EQ(out, c.outputs) << c.id->ToText();
  }
}

TEST(MediaGraph, ConnectPutsAConverterWhereTypesDiffer) {
  struct Case {
    uint32_t format;
    int filtersAfter;  // source, renderer and maybe a converter
  } cases[] = {{pixfmt::BGR24, 2}, {pixfmt::YUYV, 3}, {pixfmt::MJPEG, 3}};
  for (const Case& c : cases) {
    Graph g;
    Filter* source = AddSource(g, c.format);
    Filter* renderer = Add(g, clsid::VideoRenderer, "renderer");
    Pin* out = PinOf(source, "Capture");
    Pin* in = PinOf(renderer, "Input");
    EXPECT_EQ(g.ConnectDirect(*out, *in), c.format == pixfmt::BGR24) << FourCCText(c.format);
    EXPECT_TRUE(g.Connect(*out, *in) || c.format == pixfmt::BGR24) << FourCCText(c.format);
    EXPECT_EQ(g.Filters().size(), static_cast<size_t>(c.filtersAfter)) << FourCCText(c.format);
    EXPECT_EQ(in->ConnectionMediaType().pixelFormat, pixfmt::BGR24);
    EXPECT_EQ(in->ConnectionMediaType().width, 640);
    EXPECT_EQ(in->ConnectionMediaType().frameTime, 333333);
  }
}

TEST(MediaGraph, FramesReachTapMailboxAndNullRenderer) {
  Graph g;
  Filter* source = AddSource(g, pixfmt::YUYV);
  Filter* tee = Add(g, clsid::SmartTee, "tee");
  Filter* tap = Add(g, clsid::GrabberTap, "tap");
  Filter* renderer = Add(g, clsid::VideoRenderer, "renderer");
  Filter* sink = Add(g, clsid::NullRenderer, "null");
  ASSERT_TRUE(g.Connect(*PinOf(source, "Capture"), *PinOf(tee, "Input")));
  ASSERT_TRUE(g.Connect(*PinOf(tee, "Capture"), *PinOf(sink, "In")));
  ASSERT_TRUE(g.Connect(*PinOf(tee, "Preview"), *PinOf(tap, "Input")));
  ASSERT_TRUE(g.Connect(*PinOf(tap, "Output"), *PinOf(renderer, "Input")));
  std::mutex m;
  std::condition_variable cv;
  int tapped = 0;
  ASSERT_TRUE(SetTapCallback(tap, [&](const Sample& s) {
    EXPECT_EQ(s.type.pixelFormat, pixfmt::YUYV);
    std::lock_guard lock(m);
    ++tapped;
    cv.notify_all();
  }));
  MailboxOf(renderer)->Request();
  g.Run();
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return tapped >= 3; }));
  }
  g.Stop();
  const int64_t nulls = NullRendererFrames(sink);
  EXPECT_GE(nulls, 3);
  EXPECT_EQ(SmartTeeDropped(tee), 0);
  std::vector<uint8_t> bytes;
  MediaType type;
  int stride = 0;
  ASSERT_TRUE(MailboxOf(renderer)->Take(bytes, type, stride));
  EXPECT_EQ(type.pixelFormat, pixfmt::BGR24);
  EXPECT_EQ(stride, BgrRowBytes(640));
  EXPECT_EQ(bytes.size(), static_cast<size_t>(stride) * 480);
  EXPECT_FALSE(MailboxOf(renderer)->Take(bytes, type, stride));  // one slot, taken
  EXPECT_GE(MailboxOf(renderer)->Delivered(), 3u);
  // Stopped: nothing arrives any more.
  EXPECT_EQ(NullRendererFrames(sink), nulls);
  EXPECT_FALSE(g.RemoveFilter(nullptr));
}

// A stage that keeps the streaming thread busy does not keep the device from
// its frames: a hold-up the source's queue covers loses nothing; a longer one
// loses frames, and every lost frame shows in the next frame's dropped. The
// hold-up is counted in frames, whatever the machine's load: the stage keeps
// the first frame until the device has sent the held ones, and the device
// sends its last frame only once the stage has taken the next one.
TEST(MediaGraph, SlowStageDoesNotLoseTheDevicesFramesUntilTheQueueIsFull) {
  struct Case {
    uint64_t heldFrames;
    bool loses;
  } cases[] = {{10, false}, {21, true}};
  for (const Case& c : cases) {
    std::mutex m;
    std::condition_variable cv;
    bool allSent = false, stopping = false;
    std::vector<std::pair<uint64_t, uint32_t>> seen;  // sequence, dropped
    std::vector<ScriptedDevice::Step> script;
    for (uint64_t i = 0; i <= c.heldFrames + 1; ++i) script.push_back({i, 0});
    const size_t last = script.size() - 1;
    Graph g;
    auto made = CreateDeviceSource(std::make_unique<ScriptedDevice>(script, [&](size_t step) {
      if (step != last) return;
      std::unique_lock lock(m);
      allSent = true;
      cv.notify_all();
      // The last frame goes out once the stage has let go of the first and
      // taken the next from the queue, so the queue has room for it however
      // slowly the streaming thread runs.
      cv.wait(lock, [&] { return seen.size() >= 2 || stopping; });
    }));
    Filter* source = made.get();
    ASSERT_TRUE(g.AddFilter(std::move(made), "source"));
    Filter* tap = Add(g, clsid::GrabberTap, "tap");
    Filter* sink = Add(g, clsid::NullRenderer, "sink");
    ASSERT_TRUE(g.ConnectDirect(*PinOf(source, "Capture"), *PinOf(tap, "Input")));
    ASSERT_TRUE(g.ConnectDirect(*PinOf(tap, "Output"), *PinOf(sink, "In")));
    ASSERT_TRUE(SetTapCallback(tap, [&](const Sample& s) {
      std::unique_lock lock(m);
      if (s.sequence == 0) {
        // The stage is busy with the first frame (the hold-up is the behaviour under test).
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return allSent; });
      }
      seen.emplace_back(s.sequence, s.dropped);
      cv.notify_all();
    }));
    ASSERT_TRUE(g.Run());
    bool lastSeen = false;
    {
      std::unique_lock lock(m);
      lastSeen = cv.wait_for(lock, std::chrono::seconds(30),
                             [&] { return !seen.empty() && seen.back().first == script.back().sequence; });
      stopping = true;  // never leaves the device waiting
      cv.notify_all();
    }
    g.Stop();
    ASSERT_TRUE(lastSeen) << c.heldFrames;
    uint64_t lost = 0;
    for (size_t i = 1; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].first, seen[i - 1].first + 1 + seen[i].second) << c.heldFrames << " frame " << i;
      lost += seen[i].second;
    }
    EXPECT_EQ(lost > 0, c.loses) << c.heldFrames;
    EXPECT_EQ(SourceLossesOf(source).queue, static_cast<int64_t>(lost)) << c.heldFrames;
  }
}
