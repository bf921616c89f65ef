// The live video window at 1920 × 1080: one capture (offsets, circle, JPEG,
// image1 row and file) against QImage::save as JPEG quality 90 plus one
// INSERT into image1, measured in the same run; and one live frame (grab,
// Update, repaint with the lens on). Runs on the offscreen platform with the
// synthetic device.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QWindow>
#include <chrono>
#include <thread>

#include "app/capture/cap_form.h"
#include "app/data/data_module.h"
#include "app/data/exam_store.h"
#include "app/data/picture_import.h"
#include "app/data/picture_store.h"
#include "bench/app/app_bench_support.h"
#include "bench/offscreen_bench_main.h"
#include "bench/scoped_shared_state.h"
#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "image/io/ie_direct_show.h"
#include "image/view/dorozuv_view.h"
#include "platform/core/ini_file.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"
#include "platform/video/device_registry.h"
#include "platform/video/synthetic_device.h"

namespace {

constexpr int kW = 1920, kH = 1080;

// Program folder with a fresh database, one 1920 × 1080 frame.
struct World {
  QTemporaryDir dir;
  QString folder;
  TIEBitmap frame;
  TADOQuery query;
  World() {
    folder = endo::bench::PrepareBenchProgram(dir);
    CreateDataModule();
    query.SetConnection(DataModule3->ADOConnection1);
    query.SQL()->SetText(QStringLiteral("select * from image1"));
    query.Open();
    frame.CopyFromTBitmap(endo::bench::GradientFrame(kW, kH));
  }
};

World& TheWorld() {
  static World* world = endo::bench::FreedBeforeApplication(new World);
  return *world;
}

void BM_Capture(benchmark::State& state) {
  World& w = TheWorld();
  const QString id = QStringLiteral("bench-capture");
  for (auto _ : state) {
    const QImage picture = TCap::CapturedPicture(w.frame, 20, -10, 5, QStringLiteral("2"));
    const QByteArray bytes = endo::app::EncodeImage(picture, "JPG", endo::app::kStoreQuality);
    const QString folder = endo::app::MakePictureFolder(id);
    endo::app::StorePictureUnit(&w.query, folder, id, bytes, QDateTime::currentDateTime(), 0);
  }
}
BENCHMARK(BM_Capture)->Unit(benchmark::kMillisecond);

// Reference: the same frame saved by Qt as JPEG 90, plus one INSERT.
void BM_Reference_SaveJpegAndInsert(benchmark::State& state) {
  World& w = TheWorld();
  QImage image;
  w.frame.CopyToTBitmap(image);
  endo::bench::SaveJpegAndInsert(state, image, w.dir.path(), false);
}
BENCHMARK(BM_Reference_SaveJpegAndInsert)->Unit(benchmark::kMillisecond);

// One live frame with the lens on: grab from the capture object, Update,
// repaint.
void BM_LiveFrameWithLens(benchmark::State& state) {
  TheWorld();
  endo::video::SyntheticConfig camera;
  camera.sizes = {{kW, kH}};
  camera.pixelFormats = {endo::video::pixfmt::BGR24};
  const endo::bench::ScopedVideoBackends devices(
      {std::make_shared<endo::video::SyntheticBackend>(std::vector<endo::video::SyntheticConfig>{camera})});
  {
    TDorozUvView view;
    view.SetBackground(0);
    view.SetAutoFit(true);
    view.SetAutoStretch(true);
    view.resize(kW, kH);
    view.show();
    // Painting starts once the offscreen window is exposed.
    const auto shown = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(view.windowHandle() && view.windowHandle()->isExposed()) && std::chrono::steady_clock::now() < shown)
      QCoreApplication::processEvents();
    TIEDirectShow* ds = view.GetIO()->GetDirectShow();
    ds->SelectVideoDevice(0);
    ds->UseSampleGrabber = true;
    ds->Connect();
    ds->SetOutputFormat(kW, kH, std::string());
    ds->Run();
    TIEBitmap* live = view.GetLayer(0)->Bitmap();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (live->Width() != kW && std::chrono::steady_clock::now() < deadline) {
      ds->GrabFrame(*live);
      std::this_thread::yield();
    }
    // The lens as the shape "4" sets it.
    view.SetAlignLayers(false);
    view.AddLayer();
    TIELayer* lens = view.GetLayer(1);
    lens->Magnifier = true;
    lens->MagnifierShape = 1;
    lens->MagnifyFactor = 1.0;
    lens->Width = 400;
    lens->Height = 300;
    const int buildsBefore = view.BackBufferBuilds();
    for (auto _ : state) {
      ds->GrabFrame(*live);
      view.Update();
      view.repaint();
    }
    // Each frame must really be drawn again.
    state.counters["builds_per_frame"] =
        double(view.BackBufferBuilds() - buildsBefore) / double(std::max<int64_t>(1, state.iterations()));
    ds->Disconnect();
  }
}
BENCHMARK(BM_LiveFrameWithLens)->Unit(benchmark::kMillisecond);

}  // namespace
