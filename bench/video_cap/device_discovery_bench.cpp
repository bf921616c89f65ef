// Discovering a video device against the capture layer's own enumeration
// of its formats, sizes and intervals, and the base of every graph build:
// the synthetic device with four subtypes over a stepwise range of 160 x 120
// to 1920 x 1080, and a scripted V4L2 webcam with 20 sizes in two formats.
// Counters: sizes found, format trials per subtype (each size is asked at
// most once per subtype), and a discovery's time as a multiple of the
// layer's own enumeration timed in the same run (goal: at most 3). The
// enumeration does the same work as the discovery: it expands every range
// into the sizes a discovery asks for (the common sizes, halved and doubled
// within the range), each asked of the device once per pixel format.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <chrono>
#include <set>
#include <tuple>
#include <utility>

#include "bench/offscreen_bench_main.h"
#include "bench/scoped_shared_state.h"
#include "capture/video/cap_devices.h"
#include "capture/video/device_controls.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "capture/video/video_formats.h"
#include "platform/core/key_store.h"
#include "platform/video/device_registry.h"
#include "platform/video/synthetic_device.h"
#include "platform/video/v4l2_backend.h"
#include "tests/platform/video/scripted_device_files.h"

using namespace endo::capture;
namespace video = endo::video;

namespace {

constexpr char kStepwiseName[] = "Bench Stepwise";
constexpr char kWebcamName[] = "Bench Webcam";

std::shared_ptr<video::test::ScriptedDeviceFiles> ScriptedWebcam() {
  auto files = std::make_shared<video::test::ScriptedDeviceFiles>();
  video::test::ScriptedNode cam = video::test::Webcam("/dev/video0");
  cam.card = kWebcamName;
  std::vector<std::pair<int, int>> sizes;
  for (int i = 1; i <= 20; ++i) sizes.push_back({96 * i, 72 * i});  // 96x72 to 1920x1440, 4:3
  cam.formats = {{V4L2_PIX_FMT_YUYV, sizes, {{1, 30}, {1, 15}}}, {V4L2_PIX_FMT_MJPEG, sizes, {{1, 30}}}};
  files->nodes.push_back(cam);
  return files;
}

// Key store, both devices' back ends, one component. Each benchmark puts
// the key store and the back ends in place for its own length (Use).
struct World {
  QTemporaryDir dir;
  std::unique_ptr<TVideoCap> cap;
  std::shared_ptr<video::test::ScriptedDeviceFiles> files = ScriptedWebcam();
  std::vector<std::shared_ptr<video::VideoBackend>> backends;
  World() {
    endo::bench::ScopedKeyStoreFolder keys(dir.path());
    video::SyntheticConfig stepwise = video::ParseSyntheticConfig(
        std::string("name=") + kStepwiseName + ";formats=YUYV,MJPG,NV12,BGR3;stepwise=160x120-1920x1080");
    backends = {std::make_shared<video::SyntheticBackend>(std::vector<video::SyntheticConfig>{stepwise}),
                std::make_shared<video::V4L2Backend>(files)};
    cap = std::make_unique<TVideoCap>();
  }
  // The component may save its settings as it goes.
  ~World() {
    endo::bench::ScopedKeyStoreFolder keys(dir.path());
    cap.reset();
  }
  // The world's key store, both devices listed, until the result goes.
  struct InUse {
    endo::bench::ScopedKeyStoreFolder keys;
    endo::bench::ScopedVideoBackends devices;
  };
  InUse Use() {
    return InUse{endo::bench::ScopedKeyStoreFolder(dir.path()),
                 endo::bench::ScopedVideoBackends(backends, [] { VideoDevices().Rebuild(); })};
  }
  TVG& Engine() { return cap->Engine(); }
  void Bind(const char* device) {
    for (int i = 0; i < VideoDevices().GetCount(); ++i) {
      if (VideoDevices().Items[static_cast<size_t>(i)].DisplayName.startsWith(device)) Engine().BoundVideoDevice = i;
    }
  }
  std::string Id(const char* device) {
    for (const TCapDeviceInfo& d : VideoDevices().Items) {
      if (d.DisplayName.startsWith(device)) return d.Id;
    }
    return {};
  }
};

World& TheWorld() {
  static World* world = endo::bench::FreedBeforeApplication(new World);
  return *world;
}

const char* DeviceOfArg(int64_t arg) { return arg == 0 ? kStepwiseName : kWebcamName; }

// The layer's enumeration with every range expanded: the formats and their
// rates, then each capability's sizes; a range is walked from the common
// sizes and its own size, halving while above its minimum and doubling
// while within its maximum, each new size asked of the device. Returns the
// sizes the device takes.
size_t EnumerateExpanded(video::VideoDevice& device) {
  std::vector<video::FormatMode> modes = device.Formats();
  benchmark::DoNotOptimize(modes);
  std::set<std::pair<int, int>> taken;
  std::set<std::tuple<uint32_t, unsigned, unsigned>> asked;
  for (const video::SizeCapability& c : device.Capabilities()) {
    if (c.minWidth == c.maxWidth && c.minHeight == c.maxHeight) {
      taken.insert({c.width, c.height});
      continue;
    }
    auto ask = [&](unsigned w, unsigned h) {
      if (w == 0 || h == 0 || !asked.insert({c.pixelFormat, w, h}).second) return;
      if (device.TryFormat(c.pixelFormat, static_cast<int>(w), static_cast<int>(h)))
        taken.insert({static_cast<int>(w), static_cast<int>(h)});
    };
    std::vector<std::pair<unsigned, unsigned>> bases = FixedBaseSizes();
    bases.push_back({static_cast<unsigned>(c.width), static_cast<unsigned>(c.height)});
    for (auto [w0, h0] : bases) {
      for (unsigned w = w0, h = h0; w > 0 && h > 0 && (w >= unsigned(c.minWidth) || h >= unsigned(c.minHeight));
           w /= 2, h /= 2)
        ask(w, h);
      for (unsigned w = w0, h = h0; w <= unsigned(c.maxWidth) || h <= unsigned(c.maxHeight); w *= 2, h *= 2) ask(w, h);
    }
  }
  return taken.size();
}

// Mean seconds of the layer's expanded enumeration.
double LayerSeconds(World& w, const char* device) {
  constexpr int kRounds = 200;
  std::unique_ptr<video::VideoDevice> open = video::OpenDevice(w.Id(device));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(EnumerateExpanded(*open));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRounds;
}

void BM_LayerEnumeration(benchmark::State& state) {
  World& w = TheWorld();
  const auto devices = w.Use();
  std::unique_ptr<video::VideoDevice> device = video::OpenDevice(w.Id(DeviceOfArg(state.range(0))));
  size_t sizes = 0;
  for (auto _ : state) sizes = EnumerateExpanded(*device);
  state.counters["sizes"] = static_cast<double>(sizes);
  state.SetLabel(DeviceOfArg(state.range(0)));
}
BENCHMARK(BM_LayerEnumeration)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_DiscoverVideoDevice(benchmark::State& state) {
  World& w = TheWorld();
  const auto devices = w.Use();
  const double layer = LayerSeconds(w, DeviceOfArg(state.range(0)));
  w.Bind(DeviceOfArg(state.range(0)));
  TVG& e = w.Engine();
  int64_t rounds = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!DiscoverVideoDevice(e)) state.SkipWithError("discovery failed");
    ++rounds;
  }
  const double discovery =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / std::max<int64_t>(1, rounds);
  state.counters["times_layer"] = discovery / layer;
  state.counters["sizes"] = static_cast<double>(e.SizeList.size());
  state.counters["subtypes"] = static_cast<double>(e.SubtypeList.size());
  state.SetLabel(DeviceOfArg(state.range(0)));
}
BENCHMARK(BM_DiscoverVideoDevice)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The discovery's format walk alone, on an open device: trials per subtype.
void BM_DiscoverWdmFormats(benchmark::State& state) {
  World& w = TheWorld();
  const auto devices = w.Use();
  w.Bind(DeviceOfArg(state.range(0)));
  TVG& e = w.Engine();
  e.ClearGraph();
  if (!CreateVideoCaptureFilter(e) || !FindCaptureInterfaces(e)) {
    state.SkipWithError("no capture source");
    return;
  }
  int trials = 0;
  for (auto _ : state) {
    e.Items->StreamConfig = std::make_unique<TStreamConfig>(e.Items->Device);
    DiscoverWdmFormats(e);
    trials = e.Items->StreamConfig->QueryAcceptCalls();
  }
  state.counters["trials_per_subtype"] = static_cast<double>(trials) / std::max<qsizetype>(1, e.SubtypeList.size() - 1);
  state.counters["sizes"] = static_cast<double>(e.SizeList.size());
  state.SetLabel(DeviceOfArg(state.range(0)));
  e.ClearGraph();
}
BENCHMARK(BM_DiscoverWdmFormats)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BuildBaseGraph(benchmark::State& state) {
  World& w = TheWorld();
  const auto devices = w.Use();
  w.Bind(DeviceOfArg(state.range(0)));
  TVG& e = w.Engine();
  DiscoverVideoDevice(e);
  e.VideoSize() = 1;
  for (auto _ : state) {
    if (!BuildBaseGraph(e, false)) state.SkipWithError("base graph failed");
    state.PauseTiming();
    e.ClearGraph();
    state.ResumeTiming();
  }
  state.SetLabel(DeviceOfArg(state.range(0)));
}
BENCHMARK(BM_BuildBaseGraph)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
