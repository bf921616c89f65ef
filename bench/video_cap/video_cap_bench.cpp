// The capture component's costs: one 1920 x 1080 frame through smart tee,
// grabber tap, renderer mailbox and null renderer against the capture
// layer's own callback; the same frame into a recording's queue; one
// device's settings with a 60-entry format cache saved in one key store
// write against one binary value of the same size.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <functional>
#include <thread>
#include <vector>

#include "bench/offscreen_bench_main.h"
#include "bench/scoped_shared_state.h"
#include "bench/short_run.h"
#include "capture/video/cap_settings.h"
#include "platform/core/key_store.h"
#include "platform/video/file_stages.h"
#include "platform/video/frame_convert.h"
#include "platform/video/media_graph.h"

using namespace endo::video;
using namespace endo::video::graph;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kCacheEntries = 60;

Sample FullHdSample(const std::vector<uint8_t>& bytes) {
  Sample s;
  s.data = bytes.data();
  s.size = bytes.size();
  s.stride = BgrRowBytes(kWidth);
  s.type = MediaType{mediatype::Video, pixfmt::BGR24, kWidth, kHeight, 400000};
  return s;
}

void BM_LayerCallback(benchmark::State& state) {
  std::vector<uint8_t> bytes(static_cast<size_t>(BgrRowBytes(kWidth)) * kHeight, 0x40);
  int64_t seen = 0;
  FrameCallback callback = [&](const Frame& f) { seen += static_cast<int64_t>(f.size); };
  Frame f;
  f.data = bytes.data();
  f.size = bytes.size();
  for (auto _ : state) {
    callback(f);
    benchmark::DoNotOptimize(seen);
  }
}
BENCHMARK(BM_LayerCallback);

Pin* PinNamed(Filter* f, const char* name) {
  for (const auto& p : f->Pins()) {
    if (p->Name() == name) return p.get();
  }
  return nullptr;
}

Filter* AddStage(Graph& g, const Guid& id, const char* name) {
  auto f = CreateFilter(id);
  Filter* raw = f.get();
  g.AddFilter(std::move(f), name);
  return raw;
}

// The tee is fed by hand; a stand-in source gives its input the frame's type.
struct FullHdSource : Filter {
  FullHdSource() : Filter(Guid{}) { AddPin("Out", PINDIR_OUTPUT); }
  std::vector<MediaType> OutputTypes(const Pin&) const override {
    return {MediaType{mediatype::Video, pixfmt::BGR24, kWidth, kHeight, 400000}};
  }
  bool Accepts(const Pin&, const MediaType&) const override { return false; }
};

Filter* AddFullHdSource(Graph& g) {
  auto source = std::make_unique<FullHdSource>();
  Filter* raw = source.get();
  g.AddFilter(std::move(source), "source");
  return raw;
}

// The chain after the source; the source's own delivery is the callback above.
void BM_GraphChain(benchmark::State& state) {
  std::vector<uint8_t> bytes(static_cast<size_t>(BgrRowBytes(kWidth)) * kHeight, 0x40);
  Graph g;
  Filter* tee = AddStage(g, clsid::SmartTee, "tee");
  Filter* tap = AddStage(g, clsid::GrabberTap, "tap");
  Filter* renderer = AddStage(g, clsid::VideoRenderer, "renderer");
  Filter* sink = AddStage(g, clsid::NullRenderer, "null");
  int64_t tapped = 0;
  SetTapCallback(tap, [&](const Sample& s) { tapped += static_cast<int64_t>(s.size); });
  Pin* teeIn = PinNamed(tee, "Input");
  Filter* source = AddFullHdSource(g);
  g.ConnectDirect(*source->Pins()[0], *teeIn);
  g.ConnectDirect(*PinNamed(tee, "Capture"), *PinNamed(sink, "In"));
  g.ConnectDirect(*PinNamed(tee, "Preview"), *PinNamed(tap, "Input"));
  g.ConnectDirect(*PinNamed(tap, "Output"), *PinNamed(renderer, "Input"));
  const Sample sample = FullHdSample(bytes);
  for (auto _ : state) {
    tee->Receive(*teeIn, sample);
    benchmark::DoNotOptimize(tapped);
  }
  state.counters["null frames"] = static_cast<double>(NullRendererFrames(sink));
}
BENCHMARK(BM_GraphChain);

// The streaming thread's share of a recording: the frame through the smart
// tee and encoder into the mux's queue (one copy). Between frames, untimed,
// the writer thread writes the frame (uncompressed, to /dev/null), so every
// timed frame finds room in the queue.
void BM_RecordingQueue(benchmark::State& state) {
  std::vector<uint8_t> bytes(static_cast<size_t>(BgrRowBytes(kWidth)) * kHeight, 0x40);
  Graph g;
  Filter* source = AddFullHdSource(g);
  Filter* tee = AddStage(g, clsid::SmartTee, "tee");
  Filter* encoder = AddStage(g, clsid::Encoder, "encoder");
  Filter* mux = AddStage(g, clsid::AviMux, "mux");
  Filter* writer = AddStage(g, clsid::FileWriter, "writer");
  Filter* sink = AddStage(g, clsid::NullRenderer, "null");
  SetWriterFileName(writer, "/dev/null");
  Pin* teeIn = PinNamed(tee, "Input");
  g.ConnectDirect(*source->Pins()[0], *teeIn);
  g.ConnectDirect(*PinNamed(tee, "Capture"), *PinNamed(encoder, "Input"));
  g.ConnectDirect(*PinNamed(encoder, "Output"), *PinNamed(mux, "Input 01"));
  g.ConnectDirect(*PinNamed(mux, "AVI Out"), *PinNamed(writer, "in"));
  g.ConnectDirect(*PinNamed(tee, "Preview"), *PinNamed(sink, "In"));
  if (!g.Run()) {
    state.SkipWithError(g.LastError().c_str());
    return;
  }
  Sample sample = FullHdSample(bytes);
  for (auto _ : state) {
    ++sample.sequence;
    tee->Receive(*teeIn, sample);
    state.PauseTiming();
    while (MuxCountersOf(mux).written < static_cast<int64_t>(sample.sequence)) std::this_thread::yield();
    state.ResumeTiming();
  }
  g.Stop();
  const MuxCounters c = MuxCountersOf(mux);
  state.counters["written"] = static_cast<double>(c.written);
  state.counters["dropped"] = static_cast<double>(c.queueDropped);
}
BENCHMARK(BM_RecordingQueue)->Iterations(endo::bench::FullOrShort(300, 10));

// A fresh key store for one benchmark; the folder in use before comes back.
class TempKeyStore {
 public:
  TempKeyStore() : use_(dir_.path()) {}

 private:
  QTemporaryDir dir_;
  endo::bench::ScopedKeyStoreFolder use_;
};

void BM_SaveSettingsWithFormatCache(benchmark::State& state) {
  TempKeyStore store;
  TVideoRegSave settings;
  ResetVideoSettings(settings);
  FindSetting(settings, "_DeviceDiscovered")->BoolValue = true;
  const QString key = DeviceSettingsKey("bench device");
  // One of the user's choices changes before each save, as a save follows a
  // change: bytes the store already holds would not be written at all.
  TSaveInfo& changed = settings[kVideoSettingSplit];
  int n = 0;
  for (auto _ : state) {
    ++n;
    switch (changed.Kind) {
      case skString:
        changed.StrValue = QString::number(n);
        break;
      case skBoolean:
        changed.BoolValue = n % 2;
        break;
      case skDouble:
        changed.FloatValue = n;
        break;
      default:
        changed.IntValue = n;
    }
    TRegistryBatch batch;
    SaveSettings(settings, key);
    TRegistry reg;
    reg.OpenKey(key, true);
    for (int i = 0; i < kCacheEntries; ++i) {
      reg.WriteString(QString("FMT%1").arg(i, 3, 10, QChar('0')), "YUY2 1920x1080");
    }
    batch.Commit();
  }
}
BENCHMARK(BM_SaveSettingsWithFormatCache);

void BM_OneBinaryValueOfTheSameSize(benchmark::State& state) {
  TempKeyStore store;
  // Roughly the bytes the settings and the cache take.
  QByteArray bytes(kVideoSettingCount * 24 + kCacheEntries * 24, 'x');
  int n = 0;
  for (auto _ : state) {
    bytes[0] = char('a' + n++ % 26);  // new bytes each time, as on our side
    TRegistry reg;
    reg.OpenKey(DeviceSettingsKey("bench device"), true);
    reg.WriteBinaryData("blob", bytes);
  }
}
BENCHMARK(BM_OneBinaryValueOfTheSameSize);

}  // namespace

// The component and its frame tap need the application; see
// bench/offscreen_bench_main.h.
int main(int argc, char** argv) { return endo::bench::RunOffscreenBenchmarks(argc, argv); }
