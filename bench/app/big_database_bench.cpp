// A database of 100,000 examinations and 500,000 pictures against one of
// 1,000 and 5,000, in the same run: start-up up to the login window, and
// opening the live video window (creation and activation on a synthetic
// 720 × 576 camera). Then a capture in that window (JPEG, row and file, and
// the main window's strip shown again) into an examination of 300 pictures
// against one of 3, in the small database.
//
// Compare each pair by the ratio of its times (1.2 for start-up and
// opening, 1.3 for the capture; 1.5 for start-up with an interrupted
// capture to repair against the clean start of the small database). peak_rss_mb is the peak resident size
// while the measured step ran, above what the process held before it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "app/admin/maintenance.h"
#include "app/capture/cap_form.h"
#include "app/data/data_module.h"
#include "app/data/examination_identity.h"
#include "app/data/store_files.h"
#include "app/data/store_recovery.h"
#include "app/main/app_forms.h"
#include "app/setup/program_folder_setup.h"
#include "app/shell/main_form.h"
#include "app/shell/thumbnail_strip.h"
#include "bench/app/app_bench_support.h"
#include "bench/short_run.h"
#include "platform/core/application.h"
#include "platform/core/ini_file.h"
#include "platform/core/message_box.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"
#include "platform/video/device_registry.h"
#include "platform/video/synthetic_device.h"

namespace {

constexpr int kPicturesPerExamination = 5;
// The examinations of the small and the big database.
const int kSmall = endo::bench::FullOrShort(1000, 100);
const int kBig = endo::bench::FullOrShort(100000, 1000);
constexpr int kFrameWidth = 720, kFrameHeight = 576;

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_big_database";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Resident and peak resident size of the process, in kB (/proc/self/status).
long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  return 0;
}
// Starts a new peak: the peak resident size becomes the current one.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

using endo::bench::RunSqlite;

// A program folder whose database holds `examinations` examinations of five
// pictures each (rows only), and two examinations "cap3" and "cap300" whose
// pictures have their files; records and rows with their identities.
struct ProgramFolder {
  QTemporaryDir dir;
  QString folder;
  explicit ProgramFolder(int examinations) {
    folder = dir.path() + QStringLiteral("/program/");
    QDir().mkpath(folder);
    endo::setup::PrepareProgramFolder(folder, endo::setup::DefaultResourcesFolder());
    const QString db = folder + QStringLiteral("data/data.mdb");
    RunSqlite(db, QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < %1) "
                                 "INSERT INTO data (ID, xm, xb, nl, Jcrq, Kb, Jcxm, ExamUid) SELECT "
                                 "printf('2024%07d', i), '张三', '男', '40', '2024-01-05 09:30:00', '内科', '胃镜', "
                                 "printf('e%031d', i) FROM k;"
                                 "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < %2) "
                                 "INSERT INTO image1 (PROTOKOL, TARIH, PicData, CENE_NO, DIS_NO, ExamUid, PicUid) "
                                 "SELECT printf('2024%07d', (i + 4) / 5), '2024-01-05 09:31:00', "
                                 "printf('2024%07d-%d.jpg', (i + 4) / 5, i), 0, 0, printf('e%031d', (i + 4) / 5), "
                                 "printf('p%031d', i) FROM k;")
                      .arg(examinations)
                      .arg(examinations * kPicturesPerExamination));
    QImage frame(kFrameWidth, kFrameHeight, QImage::Format_RGB32);
    for (int y = 0; y < kFrameHeight; ++y)
      for (int x = 0; x < kFrameWidth; ++x) frame.setPixel(x, y, qRgb(x / 3, y / 3, (x + y) / 6));
    QByteArray jpeg;
    {
      QFile sample(dir.path() + QStringLiteral("/sample.jpg"));
      frame.save(sample.fileName(), "JPG", 90);
      sample.open(QIODevice::ReadOnly);
      jpeg = sample.readAll();
    }
    QString rows;
    int resimNo = 90000000;
    for (const auto& [id, count] :
         std::map<QString, int>{{QStringLiteral("cap3"), 3}, {QStringLiteral("cap300"), 300}}) {
      RunSqlite(db, QStringLiteral("INSERT INTO data (ID, xm, Jcrq, ExamUid) VALUES ('%1', '李四', "
                                   "'2024-01-06 10:00:00', 'e-%1');")
                        .arg(id));
      QDir().mkpath(folder + QStringLiteral("Picture/") + id);
      for (int n = 0; n < count; ++n, ++resimNo) {
        const QString name = QStringLiteral("%1-%2.jpg").arg(id).arg(resimNo);
        rows += QStringLiteral(
                    "INSERT INTO image1 (RESIM_NO, PROTOKOL, TARIH, PicData, CENE_NO, DIS_NO, ExamUid, PicUid) "
                    "VALUES (%1, '%2', '2024-01-06 10:01:00', '%3', 0, 0, 'e-%2', 'p-%1');")
                    .arg(resimNo)
                    .arg(id, name);
        QFile file(folder + QStringLiteral("Picture/") + id + '/' + name);
        file.open(QIODevice::WriteOnly);
        file.write(jpeg);
      }
    }
    RunSqlite(db, QStringLiteral("BEGIN;") + rows + QStringLiteral("COMMIT;"));
    // Every record and row carries its identity, as the program gave it:
    // each start finds nothing to give one.
    TADOConnection connection;
    connection.SetConnectionString(endo::app::JetConnectionString(db));
    connection.Open();
    endo::app::EnsureIdentities(connection);
  }
};

ProgramFolder& Folder(int examinations) {
  static std::map<int, std::unique_ptr<ProgramFolder>> folders;
  std::unique_ptr<ProgramFolder>& f = folders[examinations];
  if (!f) f = std::make_unique<ProgramFolder>(examinations);
  return *f;
}

void UseCamera() {
  endo::video::SyntheticConfig camera;
  camera.name = "Scope";
  camera.sizes = {{kFrameWidth, kFrameHeight}};
  camera.rates = {{200, 1}};
  camera.pixelFormats = {endo::video::pixfmt::BGR24};
  endo::video::SetBackends(
      {std::make_shared<endo::video::SyntheticBackend>(std::vector<endo::video::SyntheticConfig>{camera})});
}

// Start-up, the program folder of `examinations` being current.
void Start(int examinations) {
  App();
  UseCamera();
  endo::SetProgramFolder(Folder(examinations).folder);
  endo::SetUserConfigFolder(Folder(examinations).dir.path() + QStringLiteral("/config"));
  RunStartup();
  QCoreApplication::processEvents();
}

// The live video window that start-up made goes: each opening below makes
// one afresh, as the main window's command does after a window closed.
void DropStandingCaptureWindow() { delete endo::Application()->FindComponent(QStringLiteral("Cap")); }

// What a capture into "cap3" killed after its row committed leaves: the
// record naming the examination and the picture under its pending name.
// The start's recovery pass puts it in place again.
void LeaveInterruptedCapture(int examinations) {
  endo::SetProgramFolder(Folder(examinations).folder);
  endo::app::PendingWrites record;
  record.Add(QStringLiteral("cap3"));
  const QString picture = endo::ProgramPath(QStringLiteral("Picture/cap3/cap3-90000000.jpg"));
  QFile::rename(picture, endo::app::PendingName(picture));
}

// Start-up of the database of range(0) examinations; with range(1) = 1, an
// interrupted capture is pending.
void BM_StartupToLogin(benchmark::State& state) {
  const int examinations = int(state.range(0));
  const bool pending = state.range(1) != 0;
  App();
  Folder(examinations);
  endo::ScopedMessageHandler messages;
  long peak = 0;
  for (auto _ : state) {
    if (pending) {
      state.PauseTiming();
      LeaveInterruptedCapture(examinations);
      state.ResumeTiming();
    }
    ResetPeak();
    const long before = StatusKb("VmRSS");
    Start(examinations);
    peak = std::max(peak, StatusKb("VmHWM") - before);
    state.PauseTiming();
    if (!endo::Application()->FindComponent(QStringLiteral("logo_form"))) state.SkipWithError("no login window");
    if (pending && !QFileInfo::exists(endo::ProgramPath(QStringLiteral("Picture/cap3/cap3-90000000.jpg"))))
      state.SkipWithError("the interrupted capture was not repaired");
    ShutdownApp();
    state.ResumeTiming();
  }
  state.counters["peak_rss_mb"] = double(peak) / 1024.0;
}
BENCHMARK(BM_StartupToLogin)
    ->Args({kSmall, 0})
    ->Args({kBig, 0})
    ->Args({kBig, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(endo::bench::FullOrShort(5, 1))
    ->UseRealTime();

bool WaitForFrame(TCap* cap) {
  QElapsedTimer timer;
  timer.start();
  while (!cap->FrameArrived() && timer.elapsed() < 5000) QCoreApplication::processEvents();
  return cap->FrameArrived();
}

void BM_OpenCaptureWindow(benchmark::State& state) {
  const int examinations = int(state.range(0));
  endo::ScopedMessageHandler messages;
  Start(examinations);
  DropStandingCaptureWindow();
  Form1->Edit6->setText(QStringLiteral("cap3"));
  long peak = 0;
  for (auto _ : state) {
    ResetPeak();
    const long before = StatusKb("VmRSS");
    auto* cap = new TCap;
    cap->FormActivate();
    peak = std::max(peak, StatusKb("VmHWM") - before);
    state.PauseTiming();
    const bool framed = WaitForFrame(cap);
    delete cap;
    if (!framed) {
      state.SkipWithError("no frame");
      break;
    }
    state.ResumeTiming();
  }
  state.counters["peak_rss_mb"] = double(peak) / 1024.0;
  ShutdownApp();
}
BENCHMARK(BM_OpenCaptureWindow)
    ->Arg(kSmall)
    ->Arg(kBig)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(endo::bench::FullOrShort(20, 2))
    ->UseRealTime();

// Removes the newest picture of the examination, row and file, and shows
// the strip again: the next capture meets the same examination.
void RemoveNewestPicture(const QString& id) {
  TADOQuery newest;
  newest.SetConnection(DataModule3->ADOConnection1);
  newest.SQL()->SetText(
      QStringLiteral("select RESIM_NO, PicData from image1 where PROTOKOL=:name order by RESIM_NO DESC"));
  newest.Parameters()->ParamByName(QStringLiteral("name"))->SetValue(id);
  newest.Open();
  const QString resimNo = newest.Fields()[0]->AsString();
  const QString file = endo::ProgramPath(QStringLiteral("Picture/") + id + '/' + newest.Fields()[1]->AsString());
  newest.Close();
  DataModule3->ADOConnection1->Execute(QStringLiteral("delete from image1 where RESIM_NO=%1").arg(resimNo));
  QFile::remove(file);
  Form1->SpeedButton12Click();
}

void BM_CaptureIntoExamination(benchmark::State& state) {
  const QString id = QStringLiteral("cap%1").arg(state.range(0));
  endo::ScopedMessageHandler messages;
  Start(kSmall);
  DropStandingCaptureWindow();
  // As the doctor opens it: a picture is stored only into the examination
  // the main window holds.
  if (!Form1->LoadExamination(id)) state.SkipWithError("no such examination");
  auto* cap = new TCap;
  cap->FormActivate();
  if (!WaitForFrame(cap)) state.SkipWithError("no frame");
  const int before = Form1->Strip()->PictureCount();
  for (auto _ : state) {
    cap->N1Click();
    state.PauseTiming();
    if (Form1->Strip()->PictureCount() != before + 1) {
      const QString why =
          messages.Texts().isEmpty() ? QStringLiteral("the capture is not in the strip") : messages.Texts().front();
      state.SkipWithError(why.toUtf8().constData());
      break;
    }
    RemoveNewestPicture(id);
    state.ResumeTiming();
  }
  state.counters["pictures"] = before;
  if (!messages.Texts().isEmpty()) state.SkipWithError(messages.Texts().front().toUtf8().constData());
  delete cap;
  ShutdownApp();
}
BENCHMARK(BM_CaptureIntoExamination)
    ->Arg(3)
    ->Arg(300)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(endo::bench::FullOrShort(20, 2))
    ->UseRealTime();

}  // namespace
