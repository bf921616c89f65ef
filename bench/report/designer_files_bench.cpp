// Report designer, file commands and alignment tools: each alignment and
// size tool on 1,000 selected memos, its undo entry, the page's redraw and
// the inspector's rows included, beside recording that undo entry alone;
// the "New report" dialog on a folder of 300 templates with 100 KB
// previews (shown and painted with its list, then one line selected and
// painted) beside listing the folder and reading one description; and the
// designer's Open of the eight-picture examination template (page switch
// and first paint) beside loading it and drawing its page into an image.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRect>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "bench/report/designer_bench_app.h"
#include "bench/short_run.h"
#include "platform/base/scoped_value.h"
#include "platform/core/message_box.h"
#include "report/designer/rm_design_surface.h"
#include "report/designer/rm_designer_files.h"
#include "report/designer/rm_designer_form.h"
#include "report/designer/rm_designer_state.h"
#include "report/designer/rm_insp_form.h"
#include "report/designer/rm_templ_form.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_report.h"
#include "report/model/rm_views.h"

namespace {

const int kMemos = endo::bench::FullOrShort(1000, 100);
constexpr int kColumns = 20;
const int kTemplates = endo::bench::FullOrShort(300, 20);
// Side of a square 24-bit preview of about 100 KB.
constexpr int kPreviewSide = 182;
const char* const kTemplate = ENDO_SOURCE_DIR "/resources/Print/TA4-8.rmf";

void EnsureApplication() {
  EnsureDesignerBenchApplication("bench_report_designer_files");
  static const bool registered = [] {
    RMRegisterDesigner();
    endo::SetMessageHandler([](const endo::MessageRequest&) { return IDNO; });
    return true;
  }();
  (void)registered;
}

std::unique_ptr<TRMReport> MemoReport() {
  auto report = std::make_unique<TRMReport>();
  TRMPage* page = report->Pages()->Add();
  page->CreateUniqueName();
  for (int i = 0; i < kMemos; ++i) {
    auto memo = std::make_unique<TRMMemoView>();
    memo->Left = 20 + (i % kColumns) * 36 + (i % 7);
    memo->Top = 20 + (i / kColumns) * 20 + (i % 5);
    memo->Width = 30 + (i % 3);
    memo->Height = 16 + (i % 4);
    memo->Memo = QStringList{QStringLiteral("复查")};
    memo->Name = QStringLiteral("Memo") + QString::number(i + 1);
    page->AddObject(std::move(memo));
  }
  return report;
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

void SelectAll(TRMDesignerForm& Form, TRMPage* Page) {
  for (int i = 0; i < Page->ObjectCount(); ++i) Page->Object(i)->Selected = true;
  SelectionCount = Page->ObjectCount();
  SelectionAnchor = nullptr;
  Form.Surface->ComputeSelectionRect();
}

using Tool = void (TRMDesignerForm::*)();
struct NamedTool {
  const char* name;
  Tool tool;
};
const NamedTool kTools[] = {{"AlignLeft", &TRMDesignerForm::btnAlignLeftClick},
                            {"AlignHCenter", &TRMDesignerForm::btnAlignHCenterClick},
                            {"AlignRight", &TRMDesignerForm::btnAlignRightClick},
                            {"AlignTop", &TRMDesignerForm::btnAlignTopClick},
                            {"AlignVCenter", &TRMDesignerForm::btnAlignVCenterClick},
                            {"AlignBottom", &TRMDesignerForm::btnAlignBottomClick},
                            {"SpaceH", &TRMDesignerForm::btnAlignHSEClick},
                            {"SpaceV", &TRMDesignerForm::btnAlignVSEClick},
                            {"CentreH", &TRMDesignerForm::btnAlignHWCenterClick},
                            {"CentreV", &TRMDesignerForm::btnAlignVWCenterClick},
                            {"AbutH", &TRMDesignerForm::btnAlignLeftRightClick},
                            {"AbutV", &TRMDesignerForm::btnAlignTopBottomClick},
                            {"WidthMin", &TRMDesignerForm::btnSetWidthToMinClick},
                            {"WidthMax", &TRMDesignerForm::btnSetWidthToMaxClick},
                            {"HeightMin", &TRMDesignerForm::btnSetHeightToMinClick},
                            {"HeightMax", &TRMDesignerForm::btnSetHeightToMaxClick},
                            {"FitToGrid", &TRMDesignerForm::GB3Click}};

// The memo report open in the designer with every memo selected; the
// globals are let go with it.
struct SelectedMemos {
  SelectedMemos() {
    EnsureApplication();
    report = MemoReport();
    RMActiveReport = report.get();
    form = OpenDesigner();
    page = report->Pages()->GetPage(0);
    SelectAll(*form, page);
    for (int i = 0; i < page->ObjectCount(); ++i) {
      const TRMView* v = page->Object(i);
      layout.push_back(QRect(v->Left, v->Top, v->Width, v->Height));
    }
  }
  // Puts every memo back where MemoReport placed it and waits until the
  // page is drawn so in sight and the inspector's rows are filled, as
  // before the first tool.
  bool RestoreLayout() {
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TRMView* v = page->Object(i);
      const QRect& r = layout[size_t(i)];
      v->Left = r.x();
      v->Top = r.y();
      v->Width = r.width();
      v->Height = r.height();
    }
    form->Surface->RedrawAll();
    form->Surface->ComputeSelectionRect();
    form->RefreshInspectorAndStatus();
    const bool redrawn = RunEventsUntilRedrawn(*form->Surface);
    form->Inspector->EnsureRows();
    return redrawn;
  }
  ~SelectedMemos() {
    form.reset();
    RMActiveDesigner = nullptr;
    RMActiveReport = nullptr;
  }
  std::unique_ptr<TRMReport> report;
  std::unique_ptr<TRMDesignerForm> form;
  TRMPage* page = nullptr;
  std::vector<QRect> layout;
};

// Argument: the tool's index in kTools, or -1 for recording the undo entry
// alone. Each tool starts from the memos as MemoReport placed them (put
// back outside the timing: a tool repeated on its own result moves
// nothing) and is timed until the event loop has done what it left there:
// the page's redraw it scheduled is painted as far as it is in sight and
// the inspector's rows are filled, as the user sees them before the next
// input.
void BM_AlignTool(benchmark::State& state) {
  SelectedMemos s;
  const int index = int(state.range(0));
  state.SetLabel(index < 0 ? "undo entry alone" : kTools[index].name);
  for (auto _ : state) {
    if (index < 0) {
      s.form->BeforeChange();
    } else {
      state.PauseTiming();
      if (!s.RestoreLayout()) {
        state.SkipWithError("the page was not redrawn after the memos were put back");
        break;
      }
      state.ResumeTiming();
      (s.form.get()->*kTools[index].tool)();
      if (!RunEventsUntilRedrawn(*s.form->Surface)) {
        state.SkipWithError("the page was not redrawn after the tool");
        break;
      }
    }
    benchmark::DoNotOptimize(s.page->Object(0)->Left);
  }
  state.SetItemsProcessed(state.iterations() * kMemos);
}
BENCHMARK(BM_AlignTool)->DenseRange(-1, int(std::size(kTools)) - 1)->Unit(benchmark::kMillisecond);

// Where a tool's time goes: the tool with the inspector's rows filled after
// it, without the page's redraw.
void BM_AlignToolAndInspectorRows(benchmark::State& state) {
  SelectedMemos s;
  const int index = int(state.range(0));
  state.SetLabel(kTools[index].name);
  for (auto _ : state) {
    state.PauseTiming();
    if (!s.RestoreLayout()) {
      state.SkipWithError("the page was not redrawn after the memos were put back");
      break;
    }
    state.ResumeTiming();
    (s.form.get()->*kTools[index].tool)();
    s.form->Inspector->EnsureRows();
    benchmark::DoNotOptimize(s.form->Inspector->RowCount());
  }
  state.SetItemsProcessed(state.iterations() * kMemos);
}
BENCHMARK(BM_AlignToolAndInspectorRows)->Arg(0)->Arg(6)->Unit(benchmark::kMillisecond);

// Where a tool's time goes: the redraw and refresh every tool ends with.
void BM_AfterChangeAlone(benchmark::State& state) {
  SelectedMemos s;
  for (auto _ : state) s.form->AfterChange();
}
BENCHMARK(BM_AfterChangeAlone)->Unit(benchmark::kMillisecond);

// 300 templates of one page with a preview of about 100 KB each.
QString TemplateFolder() {
  static QTemporaryDir dir;
  static const bool made = [] {
    TRMReport report;
    report.Pages()->Add()->CreateUniqueName();
    QImage image(kPreviewSide, kPreviewSide, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x, y, (x * y) & 0xFF));
    TRMPicture picture;
    picture.SetImage(image, TRMPicture::pkBitmap);
    for (int i = 0; i < kTemplates; ++i) {
      QString name = dir.path() + QStringLiteral("/T%1.rmt").arg(i, 3, 10, QLatin1Char('0'));
      report.SaveTemplate(name, {QStringLiteral("模板 %1").arg(i)}, picture);
    }
    return true;
  }();
  (void)made;
  return dir.path();
}

void BM_TemplateDialogListAndSelect(benchmark::State& state) {
  EnsureApplication();
  const QString folder = TemplateFolder();
  TRMReport report;
  RMActiveReport = &report;
  const endo::ScopedValue templates(RMTemplateDir, folder);
  for (auto _ : state) {
    // Shown and painted (showing lists the folder), one line selected and
    // painted again, closed.
    TRMTemplForm form;
    if (!ShowPainted(form)) {
      state.SkipWithError("the dialog was not shown");
      break;
    }
    PaintEventCount count;
    form.lsvTempl->item(kTemplates / 2)->setSelected(true);
    if (!RunEventsUntil([&] { return count.paints > 0; })) {
      state.SkipWithError("the selection was not painted");
      break;
    }
    benchmark::DoNotOptimize(form.TemplateName.size());
    form.close();
  }
  RMActiveReport = nullptr;
}
BENCHMARK(BM_TemplateDialogListAndSelect)->Unit(benchmark::kMillisecond);

// Where the dialog's time goes: making its window alone.
void BM_TemplateDialogConstructionAlone(benchmark::State& state) {
  EnsureApplication();
  for (auto _ : state) {
    TRMTemplForm form;
    benchmark::DoNotOptimize(form.lsvTempl);
  }
}
BENCHMARK(BM_TemplateDialogConstructionAlone)->Unit(benchmark::kMillisecond);

void BM_ListFolderAndReadOneDescription(benchmark::State& state) {
  EnsureApplication();
  const QString folder = TemplateFolder();
  TRMReport report;
  for (auto _ : state) {
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.rmt")}, QDir::Files, QDir::Name);
    QStringList description;
    TRMPicture picture;
    report.LoadTemplate(files[kTemplates / 2].filePath(), description, picture, false);
    benchmark::DoNotOptimize(description.size());
  }
  RMActiveReport = nullptr;
}
BENCHMARK(BM_ListFolderAndReadOneDescription)->Unit(benchmark::kMillisecond);

// The reference shown as the dialog is: the folder's names in an icon-mode
// list in a window of the dialog's size, beside a text box and a picture
// label; shown and painted, the middle line selected, its description and
// picture read into the box and the label, painted again, closed.
void BM_ShowTheFolderListAndSelect(benchmark::State& state) {
  EnsureApplication();
  const QString folder = TemplateFolder();
  TRMReport report;
  for (auto _ : state) {
    QDialog window;
    window.resize(569, 308);
    auto* row = new QHBoxLayout(&window);
    auto* list = new QListWidget(&window);
    list->setViewMode(QListView::IconMode);
    list->setResizeMode(QListView::Adjust);
    auto* text = new QPlainTextEdit(&window);
    auto* picture = new QLabel(&window);
    picture->setFixedSize(100, 100);
    row->addWidget(list, 3);
    auto* side = new QVBoxLayout;
    side->addWidget(text);
    side->addWidget(picture);
    row->addLayout(side, 1);
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.rmt")}, QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) list->addItem(file.completeBaseName());
    if (!ShowPainted(window)) {
      state.SkipWithError("the window was not shown");
      break;
    }
    PaintEventCount count;
    list->item(kTemplates / 2)->setSelected(true);
    QStringList description;
    TRMPicture preview;
    report.LoadTemplate(files[kTemplates / 2].filePath(), description, preview, false);
    text->setPlainText(description.join(u'\n'));
    picture->setPixmap(QPixmap::fromImage(preview.Image()));
    if (!RunEventsUntil([&] { return count.paints > 0; })) {
      state.SkipWithError("the selection was not painted");
      break;
    }
    window.close();
  }
}
BENCHMARK(BM_ShowTheFolderListAndSelect)->Unit(benchmark::kMillisecond);

// The designer's Open of the template: loading, page switch and first paint.
void BM_DesignerOpenCommand(benchmark::State& state) {
  EnsureApplication();
  TRMReport report;
  report.Pages()->Add()->CreateUniqueName();
  RMActiveReport = &report;
  auto form = OpenDesigner();
  const QString name = QString::fromUtf8(kTemplate);
  for (auto _ : state) {
    form->OpenReport(name);
    form->Surface->RepaintObjects(10000, nullptr);
    benchmark::DoNotOptimize(form->Surface->BackingImage().constBits());
  }
  form.reset();
  RMActiveDesigner = nullptr;
  RMActiveReport = nullptr;
}
BENCHMARK(BM_DesignerOpenCommand)->Unit(benchmark::kMillisecond);

void BM_LoadTemplateAndDrawPage(benchmark::State& state) {
  EnsureApplication();
  for (auto _ : state) {
    TRMReport report;
    if (!report.LoadFromFile(QString::fromUtf8(kTemplate))) {
      state.SkipWithError("the template does not load");
      return;
    }
    TRMPage* page = report.Pages()->GetPage(0);
    const endo::ScopedValue current(RMCurrentPage, page);
    QImage image(page->PageInfo.PageWidth, page->PageInfo.PageHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(image.rect(), Qt::white);
    RMDocumentMode = 0;
    for (int i = 0; i < page->ObjectCount(); ++i) {
      p.save();
      page->Object(i)->Draw(&p);
      p.restore();
    }
    p.end();
    benchmark::DoNotOptimize(image.constBits());
  }
  RMActiveReport = nullptr;
}
BENCHMARK(BM_LoadTemplateAndDrawPage)->Unit(benchmark::kMillisecond);

}  // namespace
