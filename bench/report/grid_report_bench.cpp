// The records report: 100,000 examinations in a grid of 11 columns with a
// count footer, built by the grid report and prepared, beside a template of
// the same memos and total prepared directly; and the build alone.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <memory>

#include "bench/report/report_bench_main.h"
#include "bench/short_run.h"
#include "grid/core/db_grid.h"
#include "platform/core/message_box.h"
#include "platform/db/ado.h"
#include "platform/db/database_file.h"
#include "report/grid_print/rm_form_report.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_views.h"

namespace {

const int kRecords = endo::bench::FullOrShort(100000, 2000);
const char* const kFields[] = {"ID", "xm", "xb", "nl", "Jcxm", "Jcrq", "Ch", "Kb", "Zyh", "Jcys", "Sjys"};
constexpr int kWidth = 60;

struct Records {
  QTemporaryDir dir;
  std::unique_ptr<QWidget> form;
  TADOConnection* conn = nullptr;
  TADOQuery* query = nullptr;
  TDataSource* source = nullptr;
  TDBGridEh* grid = nullptr;
};

// Made on first use, freed by main before the application.
std::unique_ptr<Records> records;

Records& Data() {
  std::unique_ptr<Records>& r = records;
  if (r) return *r;
  r = std::make_unique<Records>();
  endo::db::CreateDatabaseFile(r->dir.filePath("data.mdb"));
  r->form = std::make_unique<QWidget>();
  r->form->setObjectName("Form3");
  r->conn = new TADOConnection(r->form.get());
  r->conn->SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + r->dir.filePath("data.mdb"));
  r->conn->Open();
  r->conn->Execute(
      "create table data (ID text(50), xm text(8), xb text(2), nl text(2), Jcxm text(20), Jcrq datetime, "
      "Ch text(6), Kb text(8), Zyh text(10), Jcys text(8), Sjys text(8))");
  r->conn->Execute("begin");
  for (int i = 0; i < kRecords; ++i)
    r->conn->Execute(QString("insert into data values ('W%1', '张三', '男', '45', '胃镜', #2026-12-01#, '12', "
                             "'内科', 'Z%1', '赵医师', '钱医师')")
                         .arg(i));
  r->conn->Execute("commit");
  r->query = new TADOQuery(r->form.get());
  r->query->setObjectName("ADOQuery1");
  r->query->SetConnection(r->conn);
  r->query->SQL()->SetText("select * from data");
  r->query->Open();
  r->source = new TDataSource(r->form.get());
  r->source->SetDataSet(r->query);
  r->grid = new TDBGridEh(r->form.get());
  r->grid->setGeometry(0, 0, 720, 300);
  r->grid->SetDataSource(r->source);
  for (const char* field : kFields) {
    TColumnEh* column = r->grid->Columns().Add();
    column->SetFieldName(field);
    column->SetWidth(kWidth);
    column->Title().SetCaption(field);
  }
  r->grid->SetFooterRowCount(1);
  r->grid->Columns().Items(1)->Footer().SetValueType(fvtCount);
  return *r;
}

std::unique_ptr<TRMFormReport> GridReport() {
  Records& r = Data();
  auto report = std::make_unique<TRMFormReport>(r.form.get());
  report->SetPrintControl(r.grid);
  report->ShowProgress = false;
  TRMCustomGridReport::ReportRunner = [](TRMReport*, int) {};
  return report;
}

void BM_BuildGridReport(benchmark::State& state) {
  std::unique_ptr<TRMFormReport> report = GridReport();
  for (auto _ : state) report->Run(0);
}
BENCHMARK(BM_BuildGridReport)->Unit(benchmark::kMillisecond);

void BM_PrepareGridReport(benchmark::State& state) {
  std::unique_ptr<TRMFormReport> report = GridReport();
  report->Run(0);
  endo::ScopedMessageHandler boxes;
  for (auto _ : state) {
    if (!report->GetReport()->PrepareReport()) state.SkipWithError("preparation failed");
    state.counters["pages"] = report->GetReport()->EMFPages()->GetCount();
  }
}
BENCHMARK(BM_PrepareGridReport)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same memos and count as a template of their own: the built report's
// template saved and loaded into a report prepared directly.
void BM_PrepareTemplate(benchmark::State& state) {
  std::unique_ptr<TRMFormReport> grid = GridReport();
  grid->Run(0);
  TMemoryStream stream;
  grid->GetReport()->SaveToStream(stream);
  TRMReport report;
  report.ShowProgress = false;
  stream.SetPosition(0);
  if (!report.LoadFromStream(stream)) {
    state.SkipWithError("the template did not load");
    return;
  }
  // The data band reads the grid report's data set, bound as the build left it.
  endo::ScopedMessageHandler boxes;
  for (auto _ : state) {
    if (!report.PrepareReport()) state.SkipWithError("preparation failed");
    state.counters["pages"] = report.EMFPages()->GetCount();
  }
  RMActiveReport = nullptr;
}
BENCHMARK(BM_PrepareTemplate)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return endo::bench::RunReportBenchmarks(argc, argv, [] { records.reset(); });
}
