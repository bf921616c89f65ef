// Report templates: reading and writing a 100-page template of 5,000 memos
// beside QDataStream doing the same fields and strings; expanding a
// dictionary variable bound to a data field beside the parser evaluating
// the field name through a plain value callback.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QTemporaryDir>

#include "bench/offscreen_bench_main.h"
#include "bench/short_run.h"
#include "platform/base/stream.h"
#include "platform/db/ado.h"
#include "platform/db/database_file.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_report.h"

namespace {

// The first pair of benchmarks saves and loads a template that Fill builds in code, with BenchMemo
// registered under the same name its ClassName returns. The second pair turns one database field
// into text kExpansions times: once through a report's dictionary, once through a parser callback
// that already holds the field. FieldFixture supplies the open query for both and publishes its
// owner in the global RMActiveReportOwner. That global and RMActiveReport point at locals, so both
// are cleared before those go away.
class BenchMemo : public TRMView {
 public:
  QString ClassName() const override { return QStringLiteral("TRMMemoView"); }
  void Draw(QPainter*) override {}
};

const int kPages = endo::bench::FullOrShort(100, 5);
constexpr int kMemosPerPage = 50;

void Fill(TRMReport& report) {
  RMRegisterViewClass(QStringLiteral("TRMMemoView"), [] { return std::make_unique<BenchMemo>(); });
  for (int p = 0; p < kPages; ++p) {
    TRMPage* page = report.Pages()->Add();
    page->Name = QStringLiteral("Page") + QString::number(p + 1);
    for (int m = 0; m < kMemosPerPage; ++m) {
      auto v = std::make_unique<BenchMemo>();
      v->TypeCode = 0;
      // Numbers run on across pages, so names stay unique: the fourth memo of the third page is 2
      // * 50 + 3 + 1 = Memo104.
      v->Name = QStringLiteral("Memo") + QString::number(p * kMemosPerPage + m + 1);
      v->SetBounds(10, 20 * m, 300, 18);
      v->Memo = QStringList{QStringLiteral("检查所见: [Findings]"), QStringLiteral("[Patient.\"Name\"]")};
      // The pointer is empty after the move, so all the fields are set before it.
      page->AddObject(std::move(v));
    }
  }
}

void BM_TemplateSaveLoad(benchmark::State& state) {
  TRMReport report;
  Fill(report);
  TRMReport target;
  for (auto _ : state) {
    TMemoryStream s;
    report.SaveToStream(s);
    s.SetPosition(0);
    target.LoadFromStream(s);
    benchmark::DoNotOptimize(target.Pages()->GetCount());
  }
  state.SetItemsProcessed(state.iterations() * kPages * kMemosPerPage);
}
BENCHMARK(BM_TemplateSaveLoad)->Unit(benchmark::kMillisecond);

// The fields and strings of the same template through QDataStream.
void BM_QDataStreamTemplate(benchmark::State& state) {
  TRMReport report;
  Fill(report);
  for (auto _ : state) {
    QByteArray bytes;
    {
      QDataStream out(&bytes, QIODevice::WriteOnly);
      out.setByteOrder(QDataStream::LittleEndian);
      // All pages are written before the first object, so that on reading an object's page already
      // exists when its index arrives.
      for (int p = 0; p < report.Pages()->GetCount(); ++p) {
        TRMPage* page = report.Pages()->GetPage(p);
        out << quint8(255) << page->Type << page->Caption << page->Name << page->Left << page->Top << page->Width
            << page->Height << page->Size << page->PaperWidth << page->PaperHeight << page->Script;
      }
      for (int p = 0; p < report.Pages()->GetCount(); ++p) {
        TRMPage* page = report.Pages()->GetPage(p);
        for (int k = 0; k < page->ObjectCount(); ++k) {
          TRMView* v = page->Object(k);
          // The page index is stored in one byte. The largest in a full run is 99; more than 256
          // pages would wrap around and put memos on the wrong page.
          out << v->TypeCode << quint8(p) << qint32(0) << v->Name << v->Left << v->Top << v->Width << v->Height
              << v->Flags << v->FillColor << v->Format << v->FormatStr << v->Memo << v->BeforePrintScript
              << v->AfterPrintScript << v->Restrictions << v->Tag;
        }
      }
    }
    QDataStream in(bytes);
    in.setByteOrder(QDataStream::LittleEndian);
    // Made anew in each iteration, because Add and AddObject append: a kept report would grow by
    // kPages pages every time. Building and destroying it is therefore timed too.
    TRMReport target;
    std::vector<TRMPage*> pages;
    for (int p = 0; p < kPages; ++p) {
      TRMPage* page = target.Pages()->Add();
      quint8 tag;
      in >> tag >> page->Type >> page->Caption >> page->Name >> page->Left >> page->Top >> page->Width >>
          page->Height >> page->Size >> page->PaperWidth >> page->PaperHeight >> page->Script;
      // Pages are kept in the order written, so the byte stored with an object indexes this list
      // directly.
      pages.push_back(page);
    }
    // The stream holds no object count; the loop relies on Fill having made exactly kMemosPerPage
    // memos on each page. Both must change together.
    for (int n = 0; n < kPages * kMemosPerPage; ++n) {
      auto v = std::make_unique<BenchMemo>();
      quint8 pageIndex;
      qint32 end;
      in >> v->TypeCode >> pageIndex >> end >> v->Name >> v->Left >> v->Top >> v->Width >> v->Height >> v->Flags >>
          v->FillColor >> v->Format >> v->FormatStr >> v->Memo >> v->BeforePrintScript >> v->AfterPrintScript >>
          v->Restrictions >> v->Tag;
      pages[pageIndex]->AddObject(std::move(v));
    }
    benchmark::DoNotOptimize(target.Pages()->GetCount());
  }
  state.SetItemsProcessed(state.iterations() * kPages * kMemosPerPage);
}
BENCHMARK(BM_QDataStreamTemplate)->Unit(benchmark::kMillisecond);

const int kExpansions = endo::bench::FullOrShort(1000000, 10000);

// A table of one row and a query on it, as the owner of the active report.
struct FieldFixture {
  FieldFixture() {
    endo::db::CreateDatabaseFile(dir.filePath("b.db"));
    // The connection string names b.db without a folder, so the base folder, where the file was
    // just created, is set before the connection is opened.
    conn.SetBaseFolder(dir.path());
    conn.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=b.db");
    conn.Open();
    conn.Execute("create table t (id integer primary key, name text)");
    conn.Execute("insert into t (id, name) values (1, 'Zhang')");
    owner.setObjectName("PrintForm");
    query = new TADOQuery(&owner);
    // The dictionary variable in BM_DictionaryFieldText refers to the query by this name.
    query->setObjectName("Query1");
    query->SetConnection(&conn);
    query->SQL()->SetText("select * from t");
    query->Open();
    RMActiveReportOwner = &owner;
  }
  // Runs before the members are destroyed, so the global does not outlast owner.
  ~FieldFixture() { RMActiveReportOwner = nullptr; }
  // The order of these members matters. They are destroyed from the last to the first: owner
  // deletes its child query while conn still exists, then conn goes, and the folder is removed
  // last.
  QTemporaryDir dir;
  TADOConnection conn;
  QObject owner;
  TADOQuery* query = nullptr;
};

void BM_DictionaryFieldText(benchmark::State& state) {
  // Declared before the report, so the query and its owner outlive it.
  FieldFixture fixture;
  TRMReport report;
  RMActiveReport = &report;
  report.BindParser();
  // The variable's value is itself a field reference, so each expansion goes from the variable's
  // name to the field and on to its text.
  report.Dictionary()->Variables.SetVariable(QStringLiteral("姓名"), QStringLiteral("Query1.\"name\""));
  for (auto _ : state) {
    for (int i = 0; i < kExpansions; ++i) benchmark::DoNotOptimize(report.GetExpressionText(QStringLiteral("姓名")));
  }
  state.SetItemsProcessed(state.iterations() * kExpansions);
  RMActiveReport = nullptr;
}
BENCHMARK(BM_DictionaryFieldText)->Unit(benchmark::kMillisecond);

void BM_ParserFieldCallback(benchmark::State& state) {
  FieldFixture fixture;
  TRMParser parser;
  TField* field = fixture.query->FindField(QStringLiteral("name"));
  // The field is looked up once outside the loop and the callback ignores the name it is given, so
  // no search by name is timed here. The captured pointer comes from the fixture's query, which
  // must outlive the parser's use of it.
  parser.OnValue = [field](const QString&, QVariant& value) { value = field->Value(); };
  const QString name = QStringLiteral("Query1.name");
  for (auto _ : state) {
    // Converted to text so that both sides end with a string.
    for (int i = 0; i < kExpansions; ++i) benchmark::DoNotOptimize(endo::report::ToText(parser.Evaluate(name)));
  }
  state.SetItemsProcessed(state.iterations() * kExpansions);
}
BENCHMARK(BM_ParserFieldCallback)->Unit(benchmark::kMillisecond);

}  // namespace

// A page takes its size from the default printer, and Qt's printer needs the
// application: without one the program aborted on a machine with a printer
// queue.
int main(int argc, char** argv) { return endo::bench::RunOffscreenBenchmarks(argc, argv); }
