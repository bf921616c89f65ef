// Report designer, running commands: the preview run from the designer on
// the eight-picture examination template beside the same template's
// ShowReport outside the designer (both modal, both closed as soon as the
// preview window is up); and "Insert DB fields" of 100 fields with titles
// and bands (the dialog answered at once) beside creating the same memos
// and bands with RMCreateViewByType and AddObject.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "bench/report/designer_bench_app.h"
#include "bench/short_run.h"
#include "platform/core/key_store.h"
#include "platform/db/ado.h"
#include "platform/db/database_file.h"
#include "report/designer/rm_design_surface.h"
#include "report/designer/rm_designer_form.h"
#include "report/designer/rm_designer_state.h"
#include "report/designer/rm_insert_fields_form.h"
#include "report/model/rm_band_view.h"
#include "report/model/rm_dataset.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_page.h"
#include "report/model/rm_report.h"
#include "report/model/rm_views.h"

namespace {

const char* const kTemplate = ENDO_SOURCE_DIR "/resources/Print/TA4-8.rmf";
const int kFields = endo::bench::FullOrShort(100, 20);

void EnsureApplication() {
  EnsureDesignerBenchApplication("bench_report_designer_commands");
  static const bool registered = [] {
    // The designer keeps its settings in the key store: one of our own.
    static QTemporaryDir keys;
    endo::SetKeyStoreFolder(keys.path());
    RMRegisterDesigner();
    return true;
  }();
  (void)registered;
}

// Runs Action on the next modal window as soon as it is up (looked for on
// every turn of the event loop, for at most ten seconds).
void OnNextModal(std::function<void(QWidget*)> Action) {
  auto* timer = new QTimer;
  auto polls = std::make_shared<int>(0);
  constexpr int kMaxPolls = 10000;
  timer->setInterval(1);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, polls, Action] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w && ++*polls < kMaxPolls) return;
    timer->stop();
    timer->deleteLater();
    if (w) Action(w);
  });
  timer->start();
}

std::unique_ptr<TRMDesignerForm> OpenDesigner() {
  auto form = std::make_unique<TRMDesignerForm>(true);
  RMActiveDesigner = form.get();
  form->setWindowState(Qt::WindowNoState);
  form->resize(1200, 900);
  form->show();
  QApplication::processEvents();
  return form;
}

// A query over a fresh database, Query on the report's owner read by the
// report's data source RMDBDataSet1.
struct ReportData {
  QTemporaryDir dir;
  TADOConnection conn;
  QWidget owner;
  TADOQuery* query = nullptr;
  ReportData(const QString& Query, const QStringList& Columns, bool OneRow) {
    endo::db::CreateDatabaseFile(dir.filePath("f.db"));
    conn.SetBaseFolder(dir.path());
    conn.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=f.db");
    conn.Open();
    QStringList declared, values;
    for (const QString& c : Columns) {
      declared.append(u'[' + c + QStringLiteral("] text(20)"));
      values.append(QStringLiteral("'%1'").arg(c));
    }
    conn.Execute(QStringLiteral("create table t (%1)").arg(declared.join(QStringLiteral(", "))));
    if (OneRow) conn.Execute(QStringLiteral("insert into t values (%1)").arg(values.join(QStringLiteral(", "))));
    owner.setObjectName(QStringLiteral("PrintForm"));
    query = new TADOQuery(&owner);
    query->setObjectName(Query);
    query->SetConnection(&conn);
    query->SQL()->SetText(QStringLiteral("select * from t"));
    query->Open();
    auto* source = new TRMDBDataSet(&owner);
    source->setObjectName(QStringLiteral("RMDBDataSet1"));
    source->SetDataSet(query);
    RMActiveReportOwner = &owner;
  }
  ~ReportData() { RMActiveReportOwner = nullptr; }
};

// One examination for the template's fields.
std::unique_ptr<ReportData> ExaminationData() {
  return std::make_unique<ReportData>(QStringLiteral("ADOQuery1"),
                                      QStringList{"hospital", "rep-titil", "ID", "xm", "xb", "nl", "Kb", "Ch", "Zyh",
                                                  "Jcrq", "Jcxm", "Lczd", "Jcjg", "Jcys", "Sjys"},
                                      true);
}

// kFields columns, no rows.
std::unique_ptr<ReportData> FieldData() {
  QStringList columns;
  for (int i = 0; i < kFields; ++i) columns.append(QStringLiteral("Field%1").arg(i + 1));
  return std::make_unique<ReportData>(QStringLiteral("Query1"), columns, false);
}

// --- preview -------------------------------------------------------------------------------

// The template on the examination's form, as the workstation prints it.
struct TemplateRun {
  std::unique_ptr<ReportData> data = ExaminationData();
  TRMReport* report = new TRMReport(&data->owner);  // freed with the form
  TemplateRun() {
    report->ShowProgress = false;
    report->LoadFromFile(QString::fromUtf8(kTemplate));
    RMActiveReport = report;
  }
  ~TemplateRun() { RMActiveReport = nullptr; }
  static void CloseNextPreview() {
    OnNextModal([](QWidget* w) { w->close(); });
  }
  // The preview hands the pages back when it closes.
  bool MadePages() const { return report->EMFPages()->GetCount() > 0; }
};

void BM_PreviewFromDesigner(benchmark::State& state) {
  EnsureApplication();
  TemplateRun run;
  auto form = OpenDesigner();
  for (auto _ : state) {
    run.CloseNextPreview();
    form->btnPreviewClick();
  }
  if (!run.MadePages()) state.SkipWithError("the template made no pages");
  form.reset();
  RMActiveDesigner = nullptr;
}
BENCHMARK(BM_PreviewFromDesigner)->Unit(benchmark::kMillisecond);

void BM_ShowReportOutsideTheDesigner(benchmark::State& state) {
  EnsureApplication();
  TemplateRun run;
  run.report->ModalPreview = true;
  for (auto _ : state) {
    run.CloseNextPreview();
    run.report->ShowReport();
  }
  if (!run.MadePages()) state.SkipWithError("the template made no pages");
}
BENCHMARK(BM_ShowReportOutsideTheDesigner)->Unit(benchmark::kMillisecond);

// --- insert DB fields ----------------------------------------------------------------------

void EmptyPage(TRMPage* Page) {
  while (Page->ObjectCount() > 0) Page->Delete(Page->ObjectCount() - 1);
}

void BM_InsertDBFields(benchmark::State& state) {
  EnsureApplication();
  const auto data = FieldData();
  TRMReport report;
  report.Pages()->Add()->CreateUniqueName();
  RMActiveReport = &report;
  auto form = OpenDesigner();
  for (auto _ : state) {
    OnNextModal([](QWidget* w) {
      auto* d = qobject_cast<TRMInsertFieldsForm*>(w);
      if (!d) return;
      d->FieldsL->selectAll();
      d->HorzRB->setChecked(true);
      d->HeaderCB->setChecked(true);
      d->BandCB->setChecked(true);
      d->accept();
    });
    form->InsertDBFields();
    state.PauseTiming();
    if (form->CurrentPage()->ObjectCount() != 2 * kFields + 2) state.SkipWithError("the fields were not inserted");
    form->Surface->UnselectAll();
    SelectionCount = 0;
    EmptyPage(form->CurrentPage());
    form->ClearUndoList();
    state.ResumeTiming();
  }
  form.reset();
  RMActiveDesigner = nullptr;
  RMActiveReport = nullptr;
}
BENCHMARK(BM_InsertDBFields)->Unit(benchmark::kMillisecond);

// The same 200 memos and two bands made directly.
void BM_CreateFieldMemosDirectly(benchmark::State& state) {
  EnsureApplication();
  const auto data = FieldData();
  TRMReport report;
  TRMPage* page = report.Pages()->Add();
  page->CreateUniqueName();
  RMActiveReport = &report;
  const QString source = QStringLiteral("RMDBDataSet1");
  for (auto _ : state) {
    int x = page->LeftMarginX();
    const int y = page->TopMarginY();
    for (int i = 0; i < kFields; ++i) {
      const QString name = QStringLiteral("Field%1").arg(i + 1);
      for (int row = 0; row < 2; ++row) {
        auto* m = static_cast<TRMMemoView*>(page->AddObject(RMCreateViewByType(0, QString())));
        m->CreateUniqueName();
        m->SetBounds(x, y + row * 72, 80, 16);
        m->Memo = QStringList{row ? u'[' + QStringLiteral("Query1.\"") + name + QStringLiteral("\"]") : name};
        m->Font.setBold(row == 0);
      }
      x += 88;
    }
    for (int type : {int(btPageHeader), int(btMasterData)}) {
      auto* b = static_cast<TRMBandView*>(page->AddObject(RMCreateViewByType(2, QString())));
      b->SetBandType(quint8(type));
      b->CreateUniqueName();
      b->SetBounds(0, y + (type == btMasterData ? 72 : 0), 800, 16);
      if (type == btMasterData) b->FormatStr = source;
    }
    state.PauseTiming();
    EmptyPage(page);
    state.ResumeTiming();
  }
  RMActiveReport = nullptr;
}
BENCHMARK(BM_CreateFieldMemosDirectly)->Unit(benchmark::kMillisecond);

}  // namespace
