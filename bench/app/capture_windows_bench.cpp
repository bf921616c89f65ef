// The recording window's still at 1920 x 1080 (shape clip, JPEG, image1 row
// and file) and the OK-card window's capture of its 768 x 576 card (freeze,
// BMP through the card, shape, JPEG, row and file, live again), each beside
// its reference in the same run: QImage::save as JPEG 90 plus one INSERT,
// and for the card one BMP write and read as well. Then the process's CPU
// while the recording window records 1080p30 MJPEG with its time text,
// beside the bare component recording the same camera without text.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QTemporaryDir>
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
    endo::bench::EnsureOffscreenApplication("bench_capture_windows");
    folder = endo::bench::PrepareBenchProgram(dir);
    CreateDataModule();
    RegisterAppForms();
    main = std::make_unique<TForm1>();
    main->Edit6->setText(QStringLiteral("bench-exam"));
    query.SetConnection(DataModule3->ADOConnection1);
    query.SQL()->SetText(QStringLiteral("select * from image1"));
    query.Open();
    frame = endo::bench::GradientFrame(1920, 1080);
  }
};

Windows& TheWindows() {
  static Windows* windows = new Windows;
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

constexpr int kRecordSeconds = 4;

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void RunFor(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The 1080p30 camera as the only device, and the MJPEG compressor's index.
int PrepareCamera() {
  TheWindows();
  endo::video::SyntheticConfig camera;
  camera.name = "Scope";
  camera.sizes = {{1920, 1080}};
  camera.rates = {{30, 1}};
  camera.pixelFormats = {endo::video::pixfmt::BGR24};
  endo::video::SetBackends(
      {std::make_shared<endo::video::SyntheticBackend>(std::vector<endo::video::SyntheticConfig>{camera})});
  InitializeGlobals();
  VideoDevices().Rebuild();
  for (int i = 0; i < VideoCompressors().GetCount(); ++i)
    if (VideoCompressors().Items[static_cast<size_t>(i)].Id == "mjpeg") return i;
  return -1;
}

// CPU seconds per second of recording, while `recording` runs.
void MeasureRecording(benchmark::State& state, TVideoCap& cap) {
  RunFor(1000);  // the graph settles
  const double cpu0 = ProcessCpuSeconds();
  RunFor(kRecordSeconds * 1000);
  state.counters["cpu_per_s"] = (ProcessCpuSeconds() - cpu0) / kRecordSeconds;
  state.counters["recording"] = cap.GetCurrentState() == vsCapture ? 1 : 0;
}

void BM_BareComponentRecording1080p30(benchmark::State& state) {
  const int mjpeg = PrepareCamera();
  for (auto _ : state) {
    TVideoCap cap;
    cap.resize(960, 540);
    cap.show();
    cap.SetVideoDevice(0);
    cap.SetStoragePath(TheWindows().dir.path() + QStringLiteral("/bare"));
    cap.SetCompressionMode(cm_CompressOnTheFly);
    cap.SetVideoCompressor(mjpeg);
    cap.SetCaptureFileExt(QStringLiteral("mpg"));
    cap.StartCapture();
    MeasureRecording(state, cap);
    cap.StopCapture();
  }
}
BENCHMARK(BM_BareComponentRecording1080p30)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RecordingWindowRecording1080p30(benchmark::State& state) {
  const int mjpeg = PrepareCamera();
  TIniFile(endo::ProgramPath(QStringLiteral("color.ini")))
      .WriteInteger(QStringLiteral("Video"), QStringLiteral("BM"), mjpeg);
  endo::ScopedMessageHandler messages(mrOk);
  for (auto _ : state) {
    auto* window = new TWcap;
    window->show();
    window->FormActivate();
    RunFor(500);
    window->SpeedButton8Click();
    MeasureRecording(state, *window->VideoCap1);
    messages.SetAnswer(mrNo);
    window->SpeedButton8Click();
    delete window;
  }
}
BENCHMARK(BM_RecordingWindowRecording1080p30)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
