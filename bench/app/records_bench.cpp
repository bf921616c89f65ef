// The records browser and the patient search over 100,000 examinations,
// each beside the bare statement it runs, in the same run: opening the
// browser (query, count footer, first grid page painted), a keystroke in the
// search's name field (search and repaint), the statistics buttons (also
// against the sqlite3 C API's plain GROUP BY), and the picture strip of 500
// pictures against QImageReader decoding the same files scaled.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QProcess>
#include <QScrollArea>
#include <QTemporaryDir>

#include "app/data/data_module.h"
#include "app/data/exam_store.h"
#include "app/main/app_forms.h"
#include "app/records/patient_search.h"
#include "app/records/records_browser.h"
#include "app/shell/main_form.h"
#include "bench/app/app_bench_support.h"
#include "bench/short_run.h"
#include "grid/core/db_grid.h"
#include "grid/editors/date_edit.h"
#include "platform/core/application.h"
#include "platform/core/format_settings.h"
#include "platform/core/ini_file.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"

namespace {

// The row count sets how much the searches find: of the full 100,000 names, "%name 420%" matches
// 420, 4200 to 4209 and 42000 to 42099, 111 rows in all, but of the short run's 1,000 only one.
// Figures of the two run lengths are therefore not comparable.
const int kExaminations = endo::bench::FullOrShort(100000, 1000);
const int kPictures = endo::bench::FullOrShort(500, 20);
// The hyphen keeps this ID apart from the generated ones, which run from "20241" to "2024100000".
const QString kPictureId = QStringLiteral("20240101-1");

// Fills the database and writes the picture files first, then creates the data module and
// registers the forms. The folder is a member, so it is removed only after the destructor's body
// has taken down the forms and the data module.
struct Fixture {
  QTemporaryDir dir;
  QString folder;

  Fixture() {
    folder = endo::bench::PrepareBenchProgram(dir);
    // The modulo signs must keep the space after them: arg() would take "%2" in "i %2" for a place
    // marker. Both uses of %3 receive the picture ID, which ties the image1 rows to the
    // examination added last. Dates cycle through 1,500 days from 2020-01-01, so row 366 falls on
    // 2021-01-01.
    const QString fill =
        QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "INSERT INTO data (ID, xm, xb, nl, Jcrq, Kb, Ch, Jcxm, Zyh, Jcys, Sjys, ysk, sjk) "
            "SELECT '2024' || i, 'name ' || i, CASE i % 2 WHEN 0 THEN '男' ELSE '女' END, i % 90, "
            "date('2020-01-01', '+' || (i % 1500) || ' days'), 'kb' || (i % 12), i % 40, 'item' || (i % 30), i, "
            "'doc' || (i % 20), 'ref' || (i % 25), (i % 500) * 10000, (i % 400) * 10000 FROM n;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) "
            "INSERT INTO image1 (PROTOKOL, PicData) SELECT '%3', 'p' || i || '.jpg' FROM n;"
            "INSERT INTO data (ID, xm) VALUES ('%3', 'pictures');")
            .arg(kExaminations)
            .arg(kPictures)
            .arg(kPictureId);
    // execute() waits for the command-line tool to end, so the rows are in place before the data
    // module is created below.
    QProcess::execute(QStringLiteral("sqlite3"), {folder + QStringLiteral("data/data.mdb"), fill});
    // File names are appended to this path directly, so it has to end in a separator.
    const QString pictures = endo::app::StorePath(endo::app::MakePictureFolder(kPictureId));
    QImage image(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x, y, (x * y) & 255));
    // The names must equal the PicData values inserted above, p1.jpg onwards. The files share one
    // image, so each costs the same to decode.
    for (int i = 1; i <= kPictures; ++i) image.save(pictures + QStringLiteral("p%1.jpg").arg(i), "JPEG", 85);
    CreateDataModule();
    RegisterAppForms();
    // The date formats the main window sets for the whole program.
    endo::formats::SetShortDateFormat(QStringLiteral("yyyy-mm-dd"));
    endo::formats::SetDateSeparator(QLatin1Char('-'));
  }
  ~Fixture() {
    endo::Application()->DestroyForms();
    DestroyDataModule();
  }
};

// Stays null until the fixture is made. The fixture registers forms and so cannot be a static
// object constructed before main.
Fixture* shared = nullptr;

TADOConnection* Connection() { return DataModule3->ADOConnection1; }

// The benchmarks share one browser form, so what one leaves in it, such as the date range or the
// current row, is still there for the next.
Tdata* Browser() {
  auto* browser = endo::Application()->FindOrCreate<Tdata>(QStringLiteral("data"));
  if (!browser->isVisible()) browser->show();
  return browser;
}

void BM_BrowserOpen(benchmark::State& state) {
  Tdata* browser = Browser();
  for (auto _ : state) {
    browser->FormActivate();
    // grab() renders the grid at once, without waiting for the event loop, which puts the painting
    // inside the measured time.
    QPixmap painted = browser->DBGridEh1->grab();
    benchmark::DoNotOptimize(painted);
  }
}

void BM_BrowserQueryAlone(benchmark::State& state) {
  TADOQuery query;
  query.SetConnection(Connection());
  query.SQL()->SetText(QStringLiteral("select * from data order by index DESC"));
  for (auto _ : state) {
    // Closing first makes Open run the statement again in each round.
    query.Close();
    query.Open();
  }
}

void BM_SearchKeystroke(benchmark::State& state) {
  auto* search = endo::Application()->FindOrCreate<Task_form>(QStringLiteral("ask_form"));
  search->show();
  // A date mask without digits, so that the name alone filters, as in the bare statement of
  // BM_SearchStatementAlone.
  search->DBDateTimeEditEh1->SetText(QStringLiteral("    -  -  "));
  int n = 0;
  for (auto _ : state) {
    // The last digit changes each round (420, 421, up to 429, then 420 again), because QLineEdit
    // signals a change only when the new text differs from the old.
    search->Edit1->setText(QStringLiteral("name 42%1").arg(n++ % 10));
    QPixmap painted = search->DBGridEh1->grab();
    benchmark::DoNotOptimize(painted);
  }
}

void BM_SearchStatementAlone(benchmark::State& state) {
  TADOQuery query;
  query.SetConnection(Connection());
  query.SQL()->SetText(QStringLiteral("SELECT * FROM data WHERE (xm like :p1) ORDER BY Index DESC"));
  int n = 0;
  for (auto _ : state) {
    query.Close();
    // Only %1 is a place marker here; the outer percent signs remain as LIKE wildcards, giving
    // "%name 420%" in the first round.
    query.Parameters()->ParamByName(QStringLiteral("p1"))->SetValue(QStringLiteral("%name 42%1%").arg(n++ % 10));
    query.Open();
  }
}

// Five keystrokes typing a name into the search's name field, each
// narrowing the last: the first four match every examination.
const char* const kNarrowing[] = {"n", "na", "nam", "name", "name 4"};

void BM_SearchFiveNarrowingKeystrokes(benchmark::State& state) {
  auto* search = endo::Application()->FindOrCreate<Task_form>(QStringLiteral("ask_form"));
  search->show();
  search->DBDateTimeEditEh1->SetText(QStringLiteral("    -  -  "));
  for (auto _ : state) {
    state.PauseTiming();
    // Emptied outside the measured time, so that a round starts with "n" typed into an empty field
    // instead of replacing the "name 4" of the round before.
    search->Edit1->clear();
    state.ResumeTiming();
    for (const char* text : kNarrowing) {
      search->Edit1->setText(QString::fromUtf8(text));
      QPixmap painted = search->DBGridEh1->grab();
      benchmark::DoNotOptimize(painted);
    }
  }
}

// The same five statements stepped through SQLite's C API on a connection of
// its own (SQLite's LIKE), every column of every row read as the data set
// reads it (integers, reals, text).
void BM_FiveSearchStatementsSqliteC(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2((shared->folder + QStringLiteral("data/data.mdb")).toUtf8().constData(), &db, SQLITE_OPEN_READONLY,
                  nullptr);
  sqlite3_stmt* st = nullptr;
  // INDEX is a keyword of SQLite, so the column name needs its brackets in a statement handed to
  // the C API directly.
  sqlite3_prepare_v2(db, "SELECT * FROM data WHERE (xm like ?1) ORDER BY [Index] DESC", -1, &st, nullptr);
  for (auto _ : state) {
    for (const char* text : kNarrowing) {
      const QByteArray pattern = QByteArray("%") + text + "%";
      // SQLITE_TRANSIENT makes SQLite copy the pattern, whose buffer ends with this pass of the
      // loop while the binding stays.
      sqlite3_bind_text(st, 1, pattern.constData(), int(pattern.size()), SQLITE_TRANSIENT);
      while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0, n = sqlite3_column_count(st); c < n; ++c) {
          switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
              benchmark::DoNotOptimize(sqlite3_column_int64(st, c));
              break;
            case SQLITE_FLOAT:
              benchmark::DoNotOptimize(sqlite3_column_double(st, c));
              break;
            // NULL columns come here too and give a null pointer and length 0. The text is fetched
            // before its length, so that the length is that of the UTF-8 form.
            default:
              benchmark::DoNotOptimize(sqlite3_column_text(st, c));
              benchmark::DoNotOptimize(sqlite3_column_bytes(st, c));
          }
        }
      }
      // A statement that has been stepped refuses new bindings until it is reset.
      sqlite3_reset(st);
    }
  }
  // The statement goes first: sqlite3_close refuses to close a connection that still has one.
  sqlite3_finalize(st);
  sqlite3_close(db);
}

void BM_StatisticsButton(benchmark::State& state) {
  Tdata* browser = Browser();
  // The same range as in the two statement benchmarks below; changing one means changing all
  // three. It takes in days 366 to 1460 of the 1,500-day cycle, about 73 percent of the full run's
  // rows.
  browser->fromdate->SetText(QStringLiteral("2021-01-01"));
  browser->todate->SetText(QStringLiteral("2023-12-31"));
  for (auto _ : state) browser->SpeedButton4Click();
}

void BM_StatisticsStatementAlone(benchmark::State& state) {
  TADODataSet query;
  query.SetConnection(Connection());
  query.SetCommandText(QStringLiteral(
      "select kb as 患者科别,sum(ysk) as 应收金额,sum(sjk) as 实收金额 from data where jcrq>=:fromdate and "
      "jcrq<=:todate  group by kb "));
  for (auto _ : state) {
    query.Close();
    query.Parameters()->ParamByName(QStringLiteral("fromdate"))->SetValue(QDate(2021, 1, 1));
    query.Parameters()->ParamByName(QStringLiteral("todate"))->SetValue(QDate(2023, 12, 31));
    query.Open();
  }
}

void BM_StatisticsSqliteC(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2((shared->folder + QStringLiteral("data/data.mdb")).toUtf8().constData(), &db, SQLITE_OPEN_READONLY,
                  nullptr);
  sqlite3_stmt* st = nullptr;
  // The dates are compared as text, which orders correctly because the fixture stores them as
  // yyyy-mm-dd.
  sqlite3_prepare_v2(db,
                     "select kb, sum(ysk), sum(sjk) from data where jcrq >= '2021-01-01' and jcrq <= '2023-12-31' "
                     "group by kb",
                     -1, &st, nullptr);
  for (auto _ : state) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_text(st, 0));
      benchmark::DoNotOptimize(sqlite3_column_double(st, 1));
      benchmark::DoNotOptimize(sqlite3_column_double(st, 2));
    }
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}

void BM_PictureStrip(benchmark::State& state) {
  Tdata* browser = Browser();
  browser->FormActivate();
  // Moves to the examination that owns the pictures before the button is pressed; the generated
  // examinations have no image1 rows.
  browser->ADOQuery1->Locate(QStringLiteral("ID"), kPictureId, {});
  for (auto _ : state) browser->SpeedButton1Click();
  // Should equal kPictures; otherwise the time does not compare with BM_PictureDecodeAlone, which
  // decodes exactly that many.
  state.counters["pictures"] = browser->StripFiles().size();
}

void BM_PictureDecodeAlone(benchmark::State& state) {
  const QString folder = endo::app::StorePath(endo::app::PictureFolder(kPictureId));
  const int width = Browser()->ScrollBox1->viewport()->width() - 8;
  for (auto _ : state) {
    for (int i = kPictures; i >= 1; --i) {
      QImageReader reader(folder + QStringLiteral("p%1.jpg").arg(i));
      QSize size = reader.size();
      // Fits the picture into width by 171 without distortion: 640x480 becomes 228x171, or 200x150
      // if the width is only 200.
      size.scale(width, 171, Qt::KeepAspectRatio);
      // Must be set before read(), so that the JPEG decoder can scale while decoding instead of
      // producing the full picture first.
      reader.setScaledSize(size);
      QImage image = reader.read();
      benchmark::DoNotOptimize(image);
    }
  }
}

// Each form benchmark is registered next to its bare counterpart, and the library runs them in
// this order by default, so paired figures are taken close together.
BENCHMARK(BM_BrowserOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrowserQueryAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchStatementAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchFiveNarrowingKeystrokes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiveSearchStatementsSqliteC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatisticsButton)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatisticsStatementAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatisticsSqliteC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureStrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureDecodeAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return endo::bench::RunWithFixture(argc, argv, shared); }
