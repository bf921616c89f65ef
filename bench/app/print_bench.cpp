// The report print command with eight 1920x1080 pictures, in the same run:
// the preparation of the exchange files (decoding, marks on the diagram,
// colour squares, JPEG files at quality 90) beside QImage::save of the same
// eight pictures at quality 90, and the whole command up to the first
// painted preview page; and the first print after start, each sample in a
// fresh process of this program that opens an examination another process
// made, its files dropped from the page cache (beside the second print of
// that process).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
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
#include "bench/short_run.h"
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

// The forms of a program whose folder and database are set up: the data
// module, the registered forms and the main window.
struct Program {
  std::unique_ptr<TForm1> form;

  Program() {
    CreateDataModule();
    RegisterAppForms();
    form = std::make_unique<TForm1>();
  }
  ~Program() {
    form.reset();
    endo::Application()->DestroyForms();
    DestroyDataModule();
  }
};

// A program folder in Dir with one examination holding the pictures of
// Sources, marked on the diagram: what the user has in front of him when he
// prints.
struct Examination {
  QString folder;
  Program program;
  std::unique_ptr<TForm1>& form = program.form;
  QString id;

  Examination(const QTemporaryDir& Dir, const QString& Sources) : folder(endo::bench::PrepareBenchProgram(Dir)) {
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

// The first print after start, as the user meets it: the examination was
// made earlier by another process, its files are no longer in the page
// cache, and a fresh process of this program opens the program folder and
// the examination (its strip read as the main window shows it) and prints
// twice. Per sample, outside the time: a process of this program makes a
// program folder with the examination (kMakeChild), then every file of
// that folder is written out and dropped from the page cache. The time is
// that of the first print (command to the first painted page, wall clock);
// the counters give its processor time and the second print's.
constexpr char kMakeChild[] = "--make-examination-in";
constexpr char kFirstPrintChild[] = "--first-print-in";

// Writes out and drops from the page cache every file under Folder, so that
// the next process reads them from the disk.
void DropFromPageCache(const QString& Folder) {
  QDirIterator files(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const int fd = open(QFile::encodeName(files.next()).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
  }
}

// Runs this program with Arguments; its standard output, or nothing when it
// failed.
QByteArray RunChild(const QStringList& Arguments) {
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(), Arguments);
  if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) return {};
  return child.readAllStandardOutput().trimmed();
}

void BM_FirstPrintAfterStart(benchmark::State& state) {
  double cpu = 0, secondWall = 0, secondCpu = 0;
  for (auto _ : state) {
    QTemporaryDir sample;
    const QList<QByteArray> made = RunChild({QLatin1String(kMakeChild), sample.path(), shared->sources}).split('\n');
    if (made.size() != 2) {
      state.SkipWithError("the examination was not made");
      return;
    }
    const QString folder = QString::fromLocal8Bit(made[0]);
    DropFromPageCache(folder);
    const QList<QByteArray> figures =
        RunChild({QLatin1String(kFirstPrintChild), folder, QString::fromUtf8(made[1])}).split(' ');
    if (figures.size() != 4) {
      state.SkipWithError("the printing process failed or gave no figures");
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

// The process that makes the examination in a new folder inside Dir: prints
// that folder and the examination's id, one to a line.
int MakeExaminationChild(const QString& Dir, const QString& Sources) {
  QTemporaryDir dir(Dir + QStringLiteral("/XXXXXX"));
  dir.setAutoRemove(false);
  endo::ScopedMessageHandler messages;
  Examination exam(dir, Sources);
  if (exam.form->Strip()->SlotCount() != kPictures || !messages.Texts().isEmpty()) return 1;
  std::printf("%s\n%s\n", qPrintable(dir.path()), qPrintable(exam.id));
  return 0;
}

// The process of one sample: opens the examination Id of the program folder
// in Dir (as the making process left it) and prints "first wall, first processor, second wall, second
// processor" in milliseconds.
int FirstPrintChild(const QString& Dir, const QString& Id) {
  endo::SetUserConfigFolder(Dir + QStringLiteral("/config"));
  endo::SetProgramFolder(Dir + QStringLiteral("/program/"));
  endo::ScopedMessageHandler messages;
  Program program;
  if (!program.form->LoadExamination(Id) || program.form->Strip()->SlotCount() != kPictures) return 1;
  const TRMDialogRunner previous = PaintFirstPage();
  double figures[4];
  for (int k = 0; k < 2; ++k) {
    QElapsedTimer wall;
    const double cpu = ProcessorMs();
    wall.start();
    PrintAll(*program.form);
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
BENCHMARK(BM_FirstPrintAfterStart)
    ->UseManualTime()
    ->Iterations(endo::bench::FullOrShort(5, 1))
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const bool make = argc == 4 && std::strcmp(argv[1], kMakeChild) == 0;
  if (make || (argc == 4 && std::strcmp(argv[1], kFirstPrintChild) == 0)) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[2]), other = QString::fromLocal8Bit(argv[3]);
    return make ? MakeExaminationChild(dir, other) : FirstPrintChild(dir, other);
  }
  return endo::bench::RunWithFixture(argc, argv, shared);
}
