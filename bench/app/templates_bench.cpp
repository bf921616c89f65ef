// The diagnosis-template window's picture view over 200 templates with
// 1600 × 1200 JPEG pictures, each beside its reference in the same run:
// moving to the next template (record change, DataChange, decode, paint of
// the picture view) against loading the same JPEGs from memory streams into a plain image view
// of the same size and painting it once each (goal 1.3x); posting a changed
// picture against saving it into a memory stream plus the same blob update
// through the data-set layer (goal 1.2x), each side on a fresh copy of the
// database.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QWindow>
#include <chrono>
#include <vector>

#include "app/data/data_module.h"
#include "app/records/mod_form.h"
#include "bench/app/app_bench_support.h"
#include "bench/short_run.h"
#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "image/io/format_registry.h"
#include "image/view/dorozuv_dbview.h"
#include "platform/base/stream.h"
#include "platform/core/color.h"
#include "platform/db/ado.h"

namespace {

const int kTemplates = endo::bench::FullOrShort(200, 10);
constexpr int kWidth = 1600, kHeight = 1200;
// The quality the pictures were stored with (the picture import's).
constexpr int kStoredQuality = 85;

struct Fixture {
  QTemporaryDir dir;
  QString database;  // the program's database file
  QString pristine;  // its copy as the fixture made it
  std::vector<QByteArray> jpegs;

  Fixture() {
    const QString folder = endo::bench::PrepareBenchProgram(dir);
    database = folder + QStringLiteral("data/data.mdb");
    pristine = dir.path() + QStringLiteral("/pristine.mdb");
    CreateDataModule();
    const QImage base = endo::bench::GradientFrame(kWidth, kHeight);
    TADOQuery group;
    group.SetConnection(DataModule3->ADOConnection1);
    group.SQL()->SetText(QStringLiteral("insert into modGroup (Name) values ('慢性胃炎')"));
    group.ExecSQL();
    TADOQuery insert;
    insert.SetConnection(DataModule3->ADOConnection1);
    insert.SQL()->SetText(
        QStringLiteral("insert into [MOD] (GroupID, Author, [Name], [Text], wb, Pic) "
                       "select max(Id), '李医生', :n, '黏膜光滑。', :n, :pic from modGroup"));
    for (int i = 0; i < kTemplates; ++i) {
      // Each template its own picture: the gradient with a band moved along.
      QImage picture = base;
      for (int y = (i * 6) % kHeight, n = 0; n < 40; ++n, y = (y + 1) % kHeight)
        std::fill_n(reinterpret_cast<QRgb*>(picture.scanLine(y)), kWidth, qRgb(i, 255 - i, 128));
      QByteArray bytes;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      picture.save(&buffer, "JPG", kStoredQuality);
      jpegs.push_back(bytes);
      insert.Parameters()->ParamByName(QStringLiteral("n"))->SetValue(QStringLiteral("模板%1").arg(i));
      insert.Parameters()->ParamByName(QStringLiteral("pic"))->SetValue(bytes);
      insert.ExecSQL();
    }
    DestroyDataModule();
    if (!QFile::copy(database, pristine)) qFatal("the database cannot be copied");
    CreateDataModule();
  }
  ~Fixture() { DestroyDataModule(); }

  // The database as the fixture made it, for a benchmark that writes into
  // it: a post meets the same file whatever ran before.
  void FreshDatabase() {
    DestroyDataModule();
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(database + QLatin1String(suffix));
    if (!QFile::copy(pristine, database)) qFatal("the database cannot be restored");
    QFile(database).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    CreateDataModule();
  }
};

Fixture* shared = nullptr;

// Shows a window and waits until the offscreen platform exposes it: before
// that, a repaint paints nothing.
void ShowExposed(QWidget& window) {
  window.show();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!(window.windowHandle() && window.windowHandle()->isExposed()) && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents();
}

// Paints a view alone into a raster of its size, as a repaint puts it on the
// screen; the window's grids, memo and scroll bars beside it are not counted.
void PaintView(QWidget& view) {
  static QImage screen;
  if (screen.size() != view.size()) screen = QImage(view.size(), QImage::Format_RGB32);
  view.render(&screen);
  benchmark::DoNotOptimize(screen.constBits());
}

// Counts the paint events a widget receives, so that a benchmark whose
// repaints painted nothing reports an error instead of a time.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  int64_t paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// The window open on the group, its template data set on the first record.
std::unique_ptr<Tmod_form> OpenWindow() {
  auto form = std::make_unique<Tmod_form>();
  ShowExposed(*form);
  form->ADOTable2->First();
  if (form->ADOTable2->RecordCount() != kTemplates)
    qFatal("the window shows %d templates", form->ADOTable2->RecordCount());
  return form;
}

void BM_NextTemplate(benchmark::State& state) {
  auto form = OpenWindow();
  TADOTable* templates = form->ADOTable2;
  PaintCounter counter(form->DorozUvDBView1);
  for (auto _ : state) {
    if (templates->RecNo() == kTemplates)
      templates->First();
    else
      templates->Next();
    PaintView(*form->DorozUvDBView1);
  }
  if (form->DorozUvDBView1->IEBitmap()->Width() != kWidth) state.SkipWithError("the picture was not shown");
  if (counter.paints < state.iterations()) state.SkipWithError("the view was not painted");
}

void BM_NextTemplateLoadAlone(benchmark::State& state) {
  // The same view settings and size as the window's picture view.
  auto form = OpenWindow();
  const QSize size = form->DorozUvDBView1->size();
  form.reset();
  TDorozUvView view;
  view.SetBackground(clSilver);
  view.SetAutoFit(true);
  view.SetAutoStretch(true);
  view.resize(size);
  ShowExposed(view);
  PaintCounter counter(&view);
  size_t i = 0;
  for (auto _ : state) {
    const QByteArray& bytes = shared->jpegs[i++ % shared->jpegs.size()];
    TMemoryStream stream;
    stream.Write(bytes.constData(), bytes.size());
    stream.SetPosition(0);
    view.GetIO()->LoadStreamOfType(stream, ioJPEG);
    PaintView(view);
  }
  if (counter.paints < state.iterations()) state.SkipWithError("the view was not painted");
}

// A changed picture: one pixel turned, so each post stores new bytes.
void TurnPixel(TIEBitmap& bitmap) { bitmap.GetScanline(0)[0] ^= 0xFF; }

// Argument: the view's DataFieldImageFormat (ifBitmap, its default and the
// window's, or ifJpeg at the view's quality).
void BM_PostChangedPicture(benchmark::State& state) {
  shared->FreshDatabase();
  auto form = OpenWindow();
  TADOTable* templates = form->ADOTable2;
  TDorozUvDBView* view = form->DorozUvDBView1;
  view->SetDataFieldImageFormat(TDataFieldImageFormat(state.range(0)));
  for (auto _ : state) {
    templates->Edit();
    TurnPixel(*view->IEBitmap());
    view->NotifyImageChanged();
    templates->Post();
  }
  state.counters["blob_bytes"] = double(templates->FieldByName(QStringLiteral("Pic"))->AsBytes().size());
}

void BM_PostChangedPictureAlone(benchmark::State& state) {
  shared->FreshDatabase();
  TDorozUvIO io;
  {
    TMemoryStream stream;
    stream.Write(shared->jpegs[0].constData(), shared->jpegs[0].size());
    stream.SetPosition(0);
    io.LoadStreamOfType(stream, ioJPEG);
  }
  // As the window's view saves: its quality and stream headers.
  io.Params().JPEGQuality = TDorozUvDBView().JpegQuality();
  io.SetStreamHeaders(true);
  const int type = TypeCodeOfFieldFormat(TDataFieldImageFormat(state.range(0)));
  TADOTable table;
  table.SetConnection(DataModule3->ADOConnection1);
  table.SetTableName(QStringLiteral("MOD"));
  table.Open();
  TField* pic = table.FieldByName(QStringLiteral("Pic"));
  for (auto _ : state) {
    table.Edit();
    TurnPixel(*io.IEBitmap());
    TMemoryStream stream;
    io.SaveStreamOfType(stream, type);
    const std::vector<uint8_t>& bytes = stream.Bytes();
    pic->SetAsBytes(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    table.Post();
  }
  state.counters["blob_bytes"] = double(pic->AsBytes().size());
}

BENCHMARK(BM_NextTemplate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextTemplateLoadAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostChangedPicture)->Arg(ifBitmap)->Arg(ifJpeg)->ArgName("format")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostChangedPictureAlone)->Arg(ifBitmap)->Arg(ifJpeg)->ArgName("format")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return endo::bench::RunWithFixture(argc, argv, shared); }
