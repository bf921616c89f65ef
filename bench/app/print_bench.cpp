// The report print command with eight 1920x1080 pictures, in the same run:
// the preparation of the exchange files (decoding, marks on the diagram,
// colour squares, JPEG files at quality 90) beside QImage::save of the same
// eight pictures at quality 90, and the whole command up to the first
// painted preview page.
#include <benchmark/benchmark.h>

#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>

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

struct Fixture {
  QTemporaryDir dir;
  QString folder;
  std::unique_ptr<TForm1> form;
  QString id;
  std::vector<endo::app::TPrintPicture> pictures;
  std::vector<QImage> images;

  Fixture() {
    folder = endo::bench::PrepareBenchProgram(dir);
    CreateDataModule();
    RegisterAppForms();
    form = std::make_unique<TForm1>();
    form->SpeedButton10Click();
    form->Edit4->setText(QStringLiteral("张三"));
    form->SpeedButton9Click();
    id = form->Edit6->text();
    QStringList files;
    for (int i = 0; i < kPictures; ++i) {
      QImage image(1920, 1080, QImage::Format_RGB32);
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb((x + i * 30) & 255, y & 255, (x * y) & 255));
      files << dir.path() + QStringLiteral("/s%1.jpg").arg(i);
      image.save(files.back(), "JPEG", 90);
      images.push_back(image);
    }
    form->ImportPictureFiles(files);
    QImage diagram(400, 300, QImage::Format_RGB32);
    diagram.fill(Qt::white);
    diagram.save(endo::app::TempFolder() + QStringLiteral("d.bmp"), "BMP");
    DataModule3->ADOConnection1->Execute(QStringLiteral(
        "update image1 set CENE_NO=RESIM_NO*20, DIS_NO=RESIM_NO*10, IS_KALITE_SINIFI=8, IS_CINSI=RESIM_NO, "
        "IS_ACIKLAMA='d.bmp'"));
    for (int n = 1; n <= form->Strip()->SlotCount(); ++n)
      pictures.push_back({form->Strip()->Picture(n).ResimNo, form->Strip()->Picture(n).FilePath});
  }
  ~Fixture() {
    form.reset();
    endo::Application()->DestroyForms();
    DestroyDataModule();
  }
};

Fixture* shared = nullptr;

void BM_PrintPreparation(benchmark::State& state) {
  for (auto _ : state)
    endo::app::WritePrintFiles(DataModule3->ADOConnection1, shared->id, shared->pictures, shared->folder,
                               endo::app::TempFolder(), true);
}

void BM_SaveEightAlone(benchmark::State& state) {
  for (auto _ : state)
    for (int k = 0; k < kPictures; ++k)
      shared->images[k].save(shared->folder + QStringLiteral("plain%1.jpg").arg(k + 1), "JPEG", 90);
}

// From the command to the first painted page of the preview.
void BM_CommandToFirstPaintedPage(benchmark::State& state) {
  endo::ScopedMessageHandler messages;
  const TRMDialogRunner previous = RMSetDialogRunner([](QDialog& dialog) {
    if (auto* preview = qobject_cast<TRMPreviewForm*>(&dialog)) {
      preview->resize(1000, 800);
      QPixmap painted = preview->grab();
      benchmark::DoNotOptimize(painted);
    }
    return int(QDialog::Accepted);
  });
  for (auto _ : state) {
    for (int n = 1; n <= kPictures; ++n) shared->form->Strip()->Toggle(n);
    shared->form->RunCommand(QStringLiteral("SpeedButton15"));
  }
  RMSetDialogRunner(previous);
  if (!messages.Texts().isEmpty()) state.SkipWithError(messages.Texts().join(QLatin1Char('\n')).toStdString().c_str());
}

BENCHMARK(BM_PrintPreparation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveEightAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandToFirstPaintedPage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return endo::bench::RunWithFixture(argc, argv, shared); }
