// Preparing a report of 50,000 rows (about 1,000 pages: six memos with
// expressions and display formats per row, a group footer with SUM, a
// calculated memo, page header and footer) beside the bare walk of the same
// rows through TRMDBDataSet reading and formatting the same 300,000 values;
// printing those pages into a PDF beside QPdfWriter drawing the same texts
// and lines with plain QPainter calls; and a one-page examination report
// prepared and drawn.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <memory>

#include "bench/short_run.h"
#include "platform/core/message_box.h"
#include "platform/db/ado.h"
#include "platform/db/database_file.h"
#include "report/model/rm_band_view.h"
#include "report/model/rm_calc_views.h"
#include "report/model/rm_dataset.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_field_paths.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_page.h"
#include "report/model/rm_report.h"
#include "report/model/rm_views.h"
#include "report/print/rm_printer.h"

namespace {

// Must stay a multiple of 500, because the fixture inserts whole blocks of 500 rows. The full run
// gives 1,000 groups of kGroupSize rows, the short one 20.
const int kRows = endo::bench::FullOrShort(50000, 1000);
constexpr int kGroupSize = 50;

// Creates the application on the first call and does nothing on later ones. QGuiApplication keeps
// references to argc and argv, so both are static and live as long as it does. The platform
// variable has to be set before the constructor, which reads it. The handler answers each message
// with 1, so no box can wait for a user during a run.
void EnsureApp() {
  static int argc = 1;
  static char name[] = "bench_report_generation";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto* a = new QGuiApplication(argc, argv);
    RMRegisterStandardViews();
    endo::SetMessageHandler([](const endo::MessageRequest&) { return 1; });
    return a;
  }();
  (void)app;
}

// The database, the query, its report data set and the report, made once.
struct Fixture {
  QTemporaryDir dir;
  QObject owner;
  TADOConnection conn;
  // The query, the data set and the report are children of owner, and these pointers do not own
  // them.
  TADOQuery* query = nullptr;
  TRMDBDataSet* source = nullptr;
  TRMReport* report = nullptr;
  // Memo texts and formats per column.
  QStringList fields{"id", "name", "grp", "amount", "rate", "day"};
  // formats[i] and formatTexts[i] belong to fields[i]. The name column has 0 and an empty text.
  std::vector<quint32> formats;
  std::vector<QString> formatTexts;

  Fixture() {
    EnsureApp();
    endo::db::CreateDatabaseFile(dir.filePath("bench.db"));
    conn.SetBaseFolder(dir.path());
    conn.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=bench.db");
    conn.Open();
    conn.Execute("CREATE TABLE t (id INTEGER, name TEXT(20), grp INTEGER, amount CURRENCY, rate DOUBLE, day DATETIME)");
    // One transaction spans all the inserts, so the database does not commit each statement by
    // itself. With 500 rows to a statement, 50,000 rows take 100 statements.
    conn.BeginTrans();
    for (int start = 0; start < kRows; start += 500) {
      QString sql = "INSERT INTO t (id, name, grp, amount, rate, day) VALUES ";
      for (int i = start; i < start + 500; ++i) {
        if (i > start) sql += ",";
        // The values follow from the row index alone, so each run reads the same data. For i =
        // 1234 the row is id 1235, name 患者237, grp 24, amount 234.25, rate 3.833333 and day
        // 2024-11-03. Days stop at 28, so the date is valid in every month.
        sql += QString("(%1, '患者%2', %3, %4.25, %5, '2024-%6-%7 08:30:00')")
                   .arg(i + 1)
                   .arg(i % 997)
                   .arg(i / kGroupSize)
                   .arg(i % 1000)
                   .arg(0.5 + (i % 17) / 3.0, 0, 'f', 6)
                   .arg(1 + i % 12, 2, 10, QChar('0'))
                   .arg(1 + i % 28, 2, 10, QChar('0'));
      }
      conn.Execute(sql);
    }
    conn.CommitTrans();
    query = new TADOQuery(&owner);
    // The template refers to these object names: its expressions say Query1, and the band Data
    // names Rows as its data. A rename here needs the same change in Build.
    query->setObjectName("Query1");
    query->SetConnection(&conn);
    // The order by id also keeps the rows of a group together, since grp is the row index divided
    // by kGroupSize. Without it a group could break into several.
    query->SQL()->SetText("select * from t order by id");
    source = new TRMDBDataSet(&owner);
    source->setObjectName("Rows");
    source->SetDataSet(query);
    formats = {RMMakeFormat(1, 1, 0, '.'), 0,
               RMMakeFormat(1, 1, 0, '.'), RMMakeFormat(1, 4, 0, '.'),
               RMMakeFormat(1, 1, 2, '.'), RMMakeFormat(2, 7, 0, 0)};
    // These texts repeat the suffixes in Build, where N8.0 appears as #N8.0. Change both together,
    // or BM_WalkAndFormatRows no longer formats what the report formats.
    formatTexts = {"N8.0", "", "N4.0", "#,##0.00", "N8.2", "yyyy-mm-dd"};
    report = new TRMReport(&owner);
    report->ShowProgress = false;
    report->PrinterName = "Virtual Printer";
    Build();
  }

  // Passes ownership of the view to the page. The returned pointer stays usable only as long as
  // the page keeps the view.
  TRMView* Add(TRMPage* page, std::unique_ptr<TRMView> v, const QString& name, int x, int y, int w, int h) {
    v->Name = name;
    v->SetBounds(x, y, w, h);
    return page->AddObject(std::move(v));
  }
  // The cast relies on Add returning the very view it was given. The visible bottom line is what
  // BM_QPdfWriterSameTexts imitates with a drawLine under each text.
  TRMMemoView* Memo(TRMPage* page, const QString& name, int x, int y, int w, const QString& text) {
    auto* m = static_cast<TRMMemoView*>(Add(page, std::make_unique<TRMMemoView>(), name, x, y, w, 20));
    m->Memo = QStringList{text};
    m->SetHideZeros(false);
    m->BottomLine.Visible = true;
    return m;
  }
  // FormatStr carries what drives the band: a data set name for the band Data, an expression for
  // the band Group, and nothing for the others here.
  TRMBandView* Band(TRMPage* page, quint8 type, const QString& name, int y, int h, const QString& data = {}) {
    auto* b = static_cast<TRMBandView*>(Add(page, std::make_unique<TRMBandView>(), name, 0, y, 700, h));
    b->SetBandType(type);
    b->FormatStr = data;
    return b;
  }
  // No call ties a memo to a band; the positions do the grouping. Bands are stacked without
  // overlap, and each memo has the top of its band, as F0 to F5 at 60 in the band Data, which
  // covers 60 to 80. A new memo needs a top inside the band it belongs to.
  void Build() {
    TRMPage* page = report->Pages()->Add();
    // The size is A4 in tenths of a millimetre, the paper BM_QPdfWriterSameTexts sets for its
    // writer too.
    page->ChangePaper(9, 2100, 2970, 0, kDefaultBin);
    page->Margins = QMargins(38, 38, 38, 38);
    Band(page, 2, "PageHeader", 0, 24)->SetFlagBit(flBandOnFirstPage, true);
    Memo(page, "Head", 40, 0, 400, "检查费用明细  第 [Page#] 页");
    Band(page, 16, "Group", 30, 20, "[Query1.grp]");
    Memo(page, "GroupTitle", 40, 30, 300, "组 [Query1.grp]");
    Band(page, 5, "Data", 60, 20, "Rows");
    // One suffix per entry of fields, put inside the brackets: the first column becomes [Query1.id
    // #N8.0], while name has no format and stays [Query1.name]. The columns start 115 apart and
    // are 110 wide, which leaves a gap of 5.
    const char* suffixes[] = {" #N8.0", "", " #N4.0", " #N#,##0.00", " #N8.2", " #Dyyyy-mm-dd"};
    for (int i = 0; i < 6; ++i)
      Memo(page, QString("F%1").arg(i), 40 + i * 115, 60, 110,
           QString("[Query1.%1%2]").arg(fields[i], QString::fromLatin1(suffixes[i])));
    Band(page, 17, "GroupFooter", 90, 20);
    // The second argument of SUM is the name of the data band, so it has to match the band added
    // as Data above.
    Memo(page, "GroupSum", 40, 90, 300, "小计 [SUM([Query1.amount], Data) #N#,##0.00]");
    auto* calc =
        static_cast<TRMCalcMemoView*>(Add(page, std::make_unique<TRMCalcMemoView>(), "GroupCount", 360, 90, 200, 20));
    calc->Memo = QStringList{"[Query1.rate]"};
    calc->DataBand = "Data";
    auto* footer = Band(page, 3, "PageFooter", 130, 20);
    footer->SetFlagBit(flBandOnFirstPage, true);
    footer->SetFlagBit(flBandOnLastPage, true);
    Memo(page, "Foot", 40, 130, 300, "[Date #Dyyyy-mm-dd] [Page#]");
  }
};

// Builds the fixture on first use, in whichever benchmark runs first, and always before that
// benchmark's loop, so filling the database is not timed. It is never deleted, so the connection
// and the report last until the process ends.
Fixture& Shared() {
  static Fixture* f = new Fixture;
  return *f;
}

void BM_WalkAndFormatRows(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    TRMDBDataSet& source = *f.source;
    source.Init();
    TDataSet* data = source.GetDataSet();
    std::vector<TField*> fields;
    // Fields are looked up once per pass, after Init, so the row loop below has no search by name
    // in it.
    for (const QString& name : f.fields) fields.push_back(data->FindField(name));
    qint64 chars = 0;
    for (source.First(); !source.Eof(); source.Next())
      for (size_t i = 0; i < fields.size(); ++i) {
        QVariant value;
        RMGetFieldValue(fields[i], value);
        // Adding up the lengths gives each formatted text a use, so the compiler cannot drop the
        // work.
        chars += RMFormatValue(value, f.formats[i], f.formatTexts[i]).size();
      }
    source.Exit();
    benchmark::DoNotOptimize(chars);
  }
  state.SetItemsProcessed(state.iterations() * kRows * 6);
}
BENCHMARK(BM_WalkAndFormatRows)->Unit(benchmark::kMillisecond)->Iterations(3);

// The prepared pages stay in the shared report after the last iteration, and the printing
// benchmarks reuse them.
void BM_PrepareRows(benchmark::State& state) {
  Fixture& f = Shared();
  int pages = 0;
  for (auto _ : state) {
    f.report->PrepareReport();
    pages = f.report->EMFPages()->GetCount();
  }
  state.counters["pages"] = pages;
  state.SetItemsProcessed(state.iterations() * kRows * 6);
}
BENCHMARK(BM_PrepareRows)->Unit(benchmark::kMillisecond)->Iterations(3);

// The texts and lines of the prepared pages, for drawing them directly.
struct PlainPage {
  std::vector<std::pair<QRect, QString>> texts;
};
// Collects the texts once and keeps them for later calls. The report is prepared here only if it
// has no pages yet, so the printing benchmarks also work when a filter leaves out BM_PrepareRows.
std::vector<PlainPage>& PlainPages() {
  static std::vector<PlainPage> pages = [] {
    Fixture& f = Shared();
    if (f.report->EMFPages()->GetCount() == 0) f.report->PrepareReport();
    std::vector<PlainPage> out;
    TRMEMFPages* emf = f.report->EMFPages();
    for (int i = 0; i < emf->GetCount(); ++i) {
      // BuildPage fills Page with the objects of page i, and the reset further down frees them
      // once their texts are copied. So the objects of about 1,000 pages are not held in memory
      // together.
      emf->BuildPage(i);
      PlainPage p;
      TRMPage* page = emf->GetPage(i)->Page.get();
      for (int k = 0; k < page->ObjectCount(); ++k) {
        TRMView* v = page->Object(k);
        // The lines of a memo are joined with spaces into one text, and the character with code 1
        // is taken out so that it is not drawn.
        p.texts.push_back({QRect(v->Left, v->Top, v->Width, v->Height), v->Memo.join(' ').remove(QChar(1))});
      }
      emf->GetPage(i)->Page.reset();
      out.push_back(std::move(p));
    }
    // The loop has freed the page objects, so the global must not go on pointing at one of them.
    RMCurrentPage = nullptr;
    return out;
  }();
  return pages;
}

void BM_PrintPreparedToPdf(benchmark::State& state) {
  Fixture& f = Shared();
  // Called for its side effect: it makes sure that prepared pages exist before the timing starts.
  PlainPages();
  QTemporaryDir dir;
  int run = 0;
  f.report->SelectPrinter("Virtual Printer");
  for (auto _ : state) {
    // Each run writes a file of its own name, and deleting it happens while the timer is paused.
    const QString file = dir.filePath(QString("report-%1.pdf").arg(run++));
    RMGetPrinter()->FileName = file;
    f.report->PrintPreparedReport(QString(), 1, 0, true);
    state.PauseTiming();
    QFile::remove(file);
    state.ResumeTiming();
  }
  // The printer is reached through a global function, so a name left here would still be set for
  // whoever prints next.
  RMGetPrinter()->FileName.clear();
  state.SetItemsProcessed(state.iterations() * f.report->EMFPages()->GetCount());
}
BENCHMARK(BM_PrintPreparedToPdf)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_QPdfWriterSameTexts(benchmark::State& state) {
  const std::vector<PlainPage>& pages = PlainPages();
  QTemporaryDir dir;
  const QPageLayout a4(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
  QFont font(QStringLiteral("Arial"));
  // The size is in the scaled units of the painter below, so 13 becomes 81.25 device pixels at 600
  // dpi.
  font.setPixelSize(13);
  int run = 0;
  for (auto _ : state) {
    const QString file = dir.filePath(QString("direct-%1.pdf").arg(run++));
    {
      // The inner block ends the painter and then the writer before the timer pauses. Finishing
      // the PDF is thereby part of the measured time, and the file is closed before it is removed.
      QPdfWriter writer(file);
      writer.setResolution(600);
      writer.setPageLayout(a4);
      QPainter painter(&writer);
      // The rectangles come from the report in units of 96 to the inch. The factor is 6.25, so a
      // left edge of 40 lands on device pixel 250.
      painter.scale(600.0 / 96, 600.0 / 96);
      painter.setFont(font);
      for (size_t i = 0; i < pages.size(); ++i) {
        // Starting the painter already opens the first page, so a new page is asked for only from
        // the second one on. Otherwise the PDF would begin with an empty page.
        if (i > 0) writer.newPage();
        for (const auto& [r, text] : pages[i].texts) {
          painter.drawText(r.adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignTop, text);
          painter.drawLine(r.bottomLeft(), r.bottomRight());
        }
      }
    }
    state.PauseTiming();
    QFile::remove(file);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * pages.size());
}
BENCHMARK(BM_QPdfWriterSameTexts)->Unit(benchmark::kMillisecond)->Iterations(2);

// A one-page examination report: title, patient fields, findings wrapped
// over lines, two pictures and a fee, prepared and drawn at 96 dpi.
void BM_ExaminationReportPrepareAndDraw(benchmark::State& state) {
  // This benchmark builds its own small report and does not use Shared, so it has to make sure of
  // the application itself.
  EnsureApp();
  QObject owner;
  auto* one = new TRMUserDataset(&owner);
  one->setObjectName("One");
  // The data set has no table behind it. The end of its range is given as a count of 1, so the
  // band Exam prints once.
  one->SetRangeEnd(reCount);
  one->SetRangeEndCount(1);
  TRMReport report(&owner);
  report.ShowProgress = false;
  QImage picture(640, 480, QImage::Format_RGB32);
  picture.fill(QColor(200, 60, 60));
  // Supplies the two names used in the memos, xm and Jcjg. Any other name leaves value as it came.
  report.OnGetValue = [](const QString& name, QVariant& value) {
    if (name == "xm") value = QStringLiteral("张三");
    if (name == "Jcjg")
      value = QStringLiteral(
          "胃窦黏膜充血水肿，散在点状糜烂，幽门圆，开闭好。胃体黏膜光滑，未见溃疡及新生物。"
          "十二指肠球部及降部未见异常。建议幽门螺杆菌检测，两周后复查。");
  };
  // Gives Pic1 and Pic2 the same image while the report is being prepared. The image is captured
  // by reference, so it has to live through every PrepareReport below.
  report.OnBeforePrint = [&picture](QStringList&, TRMView* v) {
    if (auto* p = dynamic_cast<TRMPictureView*>(v)) p->Picture.SetImage(picture);
  };
  TRMPage* page = report.Pages()->Add();
  auto add = [page](std::unique_ptr<TRMView> v, const QString& name, QRect r) {
    v->Name = name;
    v->SetBounds(r.x(), r.y(), r.width(), r.height());
    return page->AddObject(std::move(v));
  };
  auto memo = [&](const QString& name, QRect r, const QString& text) {
    auto* m = static_cast<TRMMemoView*>(add(std::make_unique<TRMMemoView>(), name, r));
    m->Memo = QStringList{text};
    m->SetWordWrap(true);
    return m;
  };
  auto band = [&](quint8 type, const QString& name, QRect r, const QString& data) {
    auto* b = static_cast<TRMBandView*>(add(std::make_unique<TRMBandView>(), name, r));
    b->SetBandType(type);
    b->FormatStr = data;
  };
  band(0, "Title", {0, 0, 700, 60}, {});
  memo("Hospital", {40, 0, 700, 30}, "市第一人民医院 电子胃镜检查报告");
  // The last argument has to equal the object name of the user data set, One.
  band(5, "Exam", {0, 80, 700, 400}, "One");
  memo("Patient", {40, 80, 700, 24}, "姓名：[xm]");
  memo("Findings", {40, 110, 360, 200}, "检查所见：[Jcjg]");
  add(std::make_unique<TRMPictureView>(), "Pic1", {420, 110, 150, 110});
  add(std::make_unique<TRMPictureView>(), "Pic2", {580, 110, 150, 110});
  // A4 at 96 dpi, rounded: 210 mm give 794 pixels and 297 mm give 1123.
  QImage target(794, 1123, QImage::Format_RGB32);
  for (auto _ : state) {
    report.PrepareReport();
    target.fill(Qt::white);
    QPainter painter(&target);
    TRMEMFPages* pages = report.EMFPages();
    // The page is marked visible for the real drawing, then hidden and passed to Draw once more
    // with an empty rectangle. Both calls are timed, and each iteration leaves the page hidden.
    pages->GetPage(0)->Visible = 1;
    pages->Draw(0, &painter, target.rect());
    pages->GetPage(0)->Visible = 0;
    pages->Draw(0, &painter, QRect());
  }
}
BENCHMARK(BM_ExaminationReportPrepareAndDraw)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(endo::bench::FullOrShort(20, 2));

}  // namespace
