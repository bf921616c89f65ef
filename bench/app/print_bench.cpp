// The report print command with eight 1920x1080 pictures, in the same run:
// the preparation of the exchange files (decoding, marks on the diagram,
// colour squares, JPEG files at quality 90) beside QImage::save of the same
// eight pictures at quality 90, and the whole command up to the first
// painted preview page; and the first print after start, each sample in a
// fresh process of this program (beside the second print of that process).
#include <benchmark/benchmark.h>
#include <time.h>

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>

#include "app/data/data_module.h"
#include "app/data/exam_store.h"
#include "app/main/app_forms.h"
#include "app/output/print_form.h"
#include "app/shell/main_form.h"
#include "app/shell/thumbnail_strip.h"
#include "bench/app/app_bench_support.h"
#include "platform/core/application.h"
#include "platform/core/ini_file.h"
#include "platform/core/message_box.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"
#include "report/model/rm_report.h"
#include "report/preview/rm_preview_form.h"
#include "report/preview/rm_preview_report.h"

namespace {

constexpr int kPictures = 8;

// The eight source pictures and the diagram, written once by the
// benchmark process into Folder (the processes of the first print import
// the same files).
void WriteSources(const QString& Folder, std::vector<QImage>* Images) {
  for (int i = 0; i < kPictures; ++i) {
    QImage image(1920, 1080, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb((x + i * 30) & 255, y & 255, (x * y) & 255));
    image.save(Folder + QStringLiteral("/s%1.jpg").arg(i), "JPEG", 90);
    if (Images) Images->push_back(image);
  }
  QImage diagram(400, 300, QImage::Format_RGB32);
  diagram.fill(Qt::white);
  diagram.save(Folder + QStringLiteral("/d.bmp"), "BMP");
}

// A program folder in Dir with one examination holding the pictures of
// Sources, marked on the diagram: what the user has in front of him when he
// prints.
struct Examination {
  QString folder;
  std::unique_ptr<TForm1> form;
  QString id;

  Examination(const QTemporaryDir& Dir, const QString& Sources) {
    folder = endo::bench::PrepareBenchProgram(Dir);
    CreateDataModule();
    RegisterAppForms();
    form = std::make_unique<TForm1>();
    form->SpeedButton10Click();
    form->Edit4->setText(QStringLiteral("张三"));
    form->SpeedButton9Click();
    id = form->Edit6->text();
    QStringList files;
    for (int i = 0; i < kPictures; ++i) files << Sources + QStringLiteral("/s%1.jpg").arg(i);
    form->ImportPictureFiles(files);
    QFile::copy(Sources + QStringLiteral("/d.bmp"), endo::app::TempFolder() + QStringLiteral("d.bmp"));
    DataModule3->ADOConnection1->Execute(QStringLiteral(
        "update image1 set CENE_NO=RESIM_NO*20, DIS_NO=RESIM_NO*10, IS_KALITE_SINIFI=8, IS_CINSI=RESIM_NO, "
        "IS_ACIKLAMA='d.bmp'"));
  }
  ~Examination() {
    form.reset();
    endo::Application()->DestroyForms();
    DestroyDataModule();
  }
};

// The preview's dialog runner for the benchmarks: the first page painted,
// then the preview closed. Counts the previews shown.
int previewsShown = 0;
TRMDialogRunner PaintFirstPage() {
  return RMSetDialogRunner([](QDialog& dialog) {
    if (auto* preview = qobject_cast<TRMPreviewForm*>(&dialog)) {
      preview->resize(1000, 800);
      QPixmap painted = preview->grab();
      benchmark::DoNotOptimize(painted);
      ++previewsShown;
    }
    return int(QDialog::Accepted);
  });
}

// The print command on the eight pictures of the strip.
void PrintAll(TForm1& Form) {
  for (int n = 1; n <= kPictures; ++n) Form.Strip()->Toggle(n);
  Form.RunCommand(QStringLiteral("SpeedButton15"));
}

double ProcessorMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Fixture {
  QTemporaryDir dir;
  QString sources;
  std::vector<QImage> images;
  std::unique_ptr<Examination> exam;
  std::vector<endo::app::TPrintPicture> pictures;

  Fixture() {
    sources = dir.path() + QStringLiteral("/sources");
    QDir().mkpath(sources);
    WriteSources(sources, &images);
    exam = std::make_unique<Examination>(dir, sources);
    TForm1& form = *exam->form;
    for (int n = 1; n <= form.Strip()->SlotCount(); ++n)
      pictures.push_back({form.Strip()->Picture(n).ResimNo, form.Strip()->Picture(n).FilePath});
  }
};

Fixture* shared = nullptr;

void BM_PrintPreparation(benchmark::State& state) {
  for (auto _ : state)
    endo::app::WritePrintFiles(DataModule3->ADOConnection1, shared->exam->id, shared->pictures, shared->exam->folder,
                               endo::app::TempFolder(), true);
}

void BM_SaveEightAlone(benchmark::State& state) {
  for (auto _ : state)
    for (int k = 0; k < kPictures; ++k)
      shared->images[k].save(shared->exam->folder + QStringLiteral("plain%1.jpg").arg(k + 1), "JPEG", 90);
}

// From the command to the first painted page of the preview.
void BM_CommandToFirstPaintedPage(benchmark::State& state) {
  endo::ScopedMessageHandler messages;
  const TRMDialogRunner previous = PaintFirstPage();
  for (auto _ : state) PrintAll(*shared->exam->form);
  RMSetDialogRunner(previous);
  if (!messages.Texts().isEmpty()) state.SkipWithError(messages.Texts().join(QLatin1Char('\n')).toStdString().c_str());
}

// The first print after start: per iteration a fresh process of this
// program opens an examination of the same eight pictures and prints twice;
// the time is that of its first print (command to the first painted page,
// wall clock), the counters give its processor time and the second print's.
constexpr char kFirstPrintChild[] = "--first-print-in";

void BM_FirstPrintAfterStart(benchmark::State& state) {
  double cpu = 0, secondWall = 0, secondCpu = 0;
  for (auto _ : state) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QLatin1String(kFirstPrintChild), shared->sources});
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
      state.SkipWithError("the printing process failed");
      return;
    }
    const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
    if (figures.size() != 4) {
      state.SkipWithError("the printing process gave no figures");
      return;
    }
    state.SetIterationTime(figures[0].toDouble() / 1e3);
    cpu += figures[1].toDouble();
    secondWall += figures[2].toDouble();
    secondCpu += figures[3].toDouble();
  }
  const double n = double(state.iterations());
  state.counters["first_cpu_ms"] = cpu / n;
  state.counters["second_wall_ms"] = secondWall / n;
  state.counters["second_cpu_ms"] = secondCpu / n;
}

// The process of one sample: prints "first wall, first processor, second
// wall, second processor" in milliseconds.
int FirstPrintChild(const QString& Sources) {
  QTemporaryDir dir;
  Examination exam(dir, Sources);
  endo::ScopedMessageHandler messages;
  const TRMDialogRunner previous = PaintFirstPage();
  double figures[4];
  for (int k = 0; k < 2; ++k) {
    QElapsedTimer wall;
    const double cpu = ProcessorMs();
    wall.start();
    PrintAll(*exam.form);
    figures[2 * k] = double(wall.nsecsElapsed()) / 1e6;
    figures[2 * k + 1] = ProcessorMs() - cpu;
  }
  RMSetDialogRunner(previous);
  if (!messages.Texts().isEmpty() || previewsShown != 2) {
    std::fprintf(stderr, "%s\n", qPrintable(messages.Texts().join(QLatin1Char('\n'))));
    return 1;
  }
  std::printf("%.3f %.3f %.3f %.3f\n", figures[0], figures[1], figures[2], figures[3]);
  return 0;
}

// Processor time of the whole process: the preparation works on up to four
// threads.
BENCHMARK(BM_PrintPreparation)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveEightAlone)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandToFirstPaintedPage)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPrintAfterStart)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], kFirstPrintChild) == 0) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return FirstPrintChild(QString::fromLocal8Bit(argv[2]));
  }
  return endo::bench::RunWithFixture(argc, argv, shared);
}
