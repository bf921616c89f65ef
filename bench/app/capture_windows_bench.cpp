// The recording window's still at 1920 x 1080 (shape clip, JPEG, image1 row
// and file) and the OK-card window's capture of its 768 x 576 card (freeze,
// BMP through the card, shape, JPEG, row and file, live again), each beside
// its reference in the same run: QImage::save as JPEG 90 plus one INSERT,
// and for the card one BMP write and read as well. Then the process's CPU
// while the recording window records 1080p30 MJPEG with its time text,
// beside the bare component recording the same camera without text: the
// process's CPU and, as the window's own cost, its GUI thread's (the event
// loop sleeps between events, as the application's does).
#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "app/capture/ok_main_form.h"
#include "app/capture/wcap_form.h"
#include "app/data/data_module.h"
#include "app/data/exam_store.h"
#include "app/data/picture_import.h"
#include "app/data/picture_store.h"
#include "app/main/app_forms.h"
#include "app/shell/main_form.h"
#include "bench/app/app_bench_support.h"
#include "bench/offscreen_bench_main.h"
#include "bench/scoped_shared_state.h"
#include "bench/short_run.h"
#include "capture/video/cap_devices.h"
#include "capture/video/video_cap.h"
#include "platform/core/ini_file.h"
#include "platform/core/message_box.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"
#include "platform/video/device_registry.h"
#include "platform/video/synthetic_device.h"

namespace {

struct Windows {
  QTemporaryDir dir;
  QString folder;
  TADOQuery query;
  std::unique_ptr<TForm1> main;
  QImage frame;
  Windows() {
    folder = endo::bench::PrepareBenchProgram(dir);
    CreateDataModule();
    RegisterAppForms();
    main = std::make_unique<TForm1>();
    // The main window holds a saved examination, as when the doctor opened
    // it: the capture windows store into it beside the pictures the
    // benchmarks here store straight through the store.
    DataModule3->ADOConnection1->Execute(
        QStringLiteral("insert into data (ID, xm, Jcrq) values ('bench-exam', '甲', '2026-12-16')"));
    if (!main->LoadExamination(QStringLiteral("bench-exam"))) std::abort();
    query.SetConnection(DataModule3->ADOConnection1);
    query.SQL()->SetText(QStringLiteral("select * from image1"));
    query.Open();
    frame = endo::bench::GradientFrame(1920, 1080);
  }
};

Windows& TheWindows() {
  static Windows* windows = endo::bench::FreedBeforeApplication(new Windows);
  return *windows;
}

void BM_RecordingWindowStill1080p(benchmark::State& state) {
  Windows& w = TheWindows();
  const QString id = w.main->Edit6->text();
  for (auto _ : state) {
    const QImage picture = TWcap::ShapedStill(w.frame, w.frame.size(), QStringLiteral("2"));
    const QByteArray bytes = endo::app::EncodeImage(picture, "JPG", endo::app::kStoreQuality);
    const QString folder = endo::app::MakePictureFolder(id);
    endo::app::StorePictureUnit(&w.query, folder, id, bytes, QDateTime(QDate::currentDate(), QTime(0, 0)), 0);
  }
}
BENCHMARK(BM_RecordingWindowStill1080p)->Unit(benchmark::kMillisecond);

void BM_Reference_Jpeg90AndInsert1080p(benchmark::State& state) {
  endo::bench::SaveJpegAndInsert(state, TheWindows().frame, TheWindows().dir.path(), false);
}
BENCHMARK(BM_Reference_Jpeg90AndInsert1080p)->Unit(benchmark::kMillisecond);

void BM_OkCardCapture(benchmark::State& state) {
  TheWindows();
  qputenv("ENDO_OKCARD", "simulated");
  TIniFile(endo::ProgramPath(QStringLiteral("Sys.ini")))
      .WriteString(QStringLiteral("picture"), QStringLiteral("size"), QStringLiteral("2"));
  endo::ScopedMessageHandler messages;
  auto* window = new TmainFrm;
  window->show();
  window->FormActivate();
  for (auto _ : state) window->SingleCapToClick();
  if (!messages.Texts().isEmpty()) state.SkipWithError(messages.Texts().front().toUtf8().constData());
  delete window;
  endo::app::ReleaseOkCard();
}
BENCHMARK(BM_OkCardCapture)->Unit(benchmark::kMillisecond);

void BM_Reference_BmpRoundTripJpeg90AndInsert768(benchmark::State& state) {
  endo::bench::SaveJpegAndInsert(state, TheWindows().frame.copy(0, 0, 768, 576), TheWindows().dir.path(), true);
}
BENCHMARK(BM_Reference_BmpRoundTripJpeg90AndInsert768)->Unit(benchmark::kMillisecond);

// ---- Recording 1080p30 MJPEG ------------------------------------------------

const int kRecordSeconds = endo::bench::FullOrShort(4, 1);

double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs the event loop for `ms` milliseconds, asleep while no event comes.
void RunFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The 1080p30 camera as the only device until the result goes.
endo::bench::ScopedVideoBackends OnlyTheCamera() {
  TheWindows();
  endo::video::SyntheticConfig camera;
  camera.name = "Scope";
  camera.sizes = {{1920, 1080}};
  camera.rates = {{30, 1}};
  camera.pixelFormats = {endo::video::pixfmt::BGR24};
  InitializeGlobals();
  return endo::bench::ScopedVideoBackends(
      {std::make_shared<endo::video::SyntheticBackend>(std::vector<endo::video::SyntheticConfig>{camera})},
      [] { VideoDevices().Rebuild(); });
}

// The MJPEG compressor's index.
int MjpegCompressor() {
  for (int i = 0; i < VideoCompressors().GetCount(); ++i)
    if (VideoCompressors().Items[static_cast<size_t>(i)].Id == "mjpeg") return i;
  return -1;
}

struct RecordingCpu {
  double process = 0;  // CPU seconds per second, the capture threads included
  double gui = 0;      // the GUI thread's, where a window's own work runs
};

// CPU while `cap` records, after the graph settles.
RecordingCpu MeasureRecording(TVideoCap& cap, bool& recording) {
  RunFor(1000);
  const double process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double gui0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  RunFor(kRecordSeconds * 1000);
  recording = cap.GetCurrentState() == vsCapture;
  return {(CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0) / kRecordSeconds,
          (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - gui0) / kRecordSeconds};
}

void Report(benchmark::State& state, const RecordingCpu& cpu, bool recording) {
  state.counters["cpu_per_s"] = cpu.process;
  state.counters["gui_thread_cpu_per_s"] = cpu.gui;
  state.counters["recording"] = recording ? 1 : 0;
}

// The bare component recording the camera without text, as the window's
// reference.
RecordingCpu BareRecording(int mjpeg, bool& recording) {
  TVideoCap cap;
  cap.resize(960, 540);
  cap.show();
  cap.SetVideoDevice(0);
  cap.SetStoragePath(TheWindows().dir.path() + QStringLiteral("/bare"));
  cap.SetCompressionMode(cm_CompressOnTheFly);
  cap.SetVideoCompressor(mjpeg);
  cap.SetCaptureFileExt(QStringLiteral("mpg"));
  cap.StartCapture();
  const RecordingCpu cpu = MeasureRecording(cap, recording);
  cap.StopCapture();
  return cpu;
}

void BM_BareComponentRecording1080p30(benchmark::State& state) {
  const auto camera = OnlyTheCamera();
  const int mjpeg = MjpegCompressor();
  for (auto _ : state) {
    bool recording = false;
    const RecordingCpu cpu = BareRecording(mjpeg, recording);
    Report(state, cpu, recording);
  }
}
BENCHMARK(BM_BareComponentRecording1080p30)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RecordingWindowRecording1080p30(benchmark::State& state) {
  const auto camera = OnlyTheCamera();
  const int mjpeg = MjpegCompressor();
  TIniFile(endo::ProgramPath(QStringLiteral("color.ini")))
      .WriteInteger(QStringLiteral("Video"), QStringLiteral("BM"), mjpeg);
  endo::ScopedMessageHandler messages(mrOk);
  for (auto _ : state) {
    bool bareRecording = false;
    const RecordingCpu bare = BareRecording(mjpeg, bareRecording);
    auto* window = new TWcap;
    window->show();
    window->FormActivate();
    RunFor(500);
    window->SpeedButton8Click();
    bool recording = false;
    const RecordingCpu cpu = MeasureRecording(*window->VideoCap1, recording);
    messages.SetAnswer(mrNo);
    window->SpeedButton8Click();
    delete window;
    Report(state, cpu, recording && bareRecording);
    // The window's own cost: its recording beside the bare component's,
    // measured just before in this benchmark (goal: at most 0.05).
    state.counters["window_cpu_per_s"] = cpu.process - bare.process;
    state.counters["window_gui_cpu_per_s"] = cpu.gui - bare.gui;
  }
}
BENCHMARK(BM_RecordingWindowRecording1080p30)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return endo::bench::RunOffscreenBenchmarks(argc, argv); }
