// Report designer: a full repaint of a page of 500 framed, filled memos with
// Chinese text into the design surface's backing image beside drawing the
// same objects with Draw into a plain image of the page's size; one drag
// step of 200 selected memos with outlines (Selection 0) and with contents
// (Selection 1); opening the designer on the eight-picture examination
// template (construction, show offscreen, first paint, close) beside
// loading that template and drawing its page once.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <memory>

#include "platform/base/scoped_value.h"
#include "report/designer/rm_design_surface.h"
#include "report/designer/rm_designer_form.h"
#include "report/designer/rm_designer_state.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_report.h"
#include "report/model/rm_views.h"

namespace {

constexpr int kMemos = 500;
constexpr int kColumns = 10;
constexpr int kMemoWidth = 70;
constexpr int kMemoHeight = 21;
constexpr int kDragged = 200;
const char* const kTemplate = ENDO_SOURCE_DIR "/resources/Print/TA4-8.rmf";

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "bench_report_designer";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Never destroyed: tearing Qt's input devices down after main has
  // returned is not safe.
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
  static const bool registered = [] {
    RMRegisterStandardViews();
    RMRegisterDesigner();
    return true;
  }();
  (void)registered;
}

// A report of one A4 page holding 500 memos in rows of ten.
std::unique_ptr<TRMReport> MemoReport() {
  auto report = std::make_unique<TRMReport>();
  TRMPage* page = report->Pages()->Add();
  page->CreateUniqueName();
  const QStringList texts = {QStringLiteral("胃窦黏膜充血水肿"), QStringLiteral("十二指肠球部未见异常"),
                             QStringLiteral("检查所见：散在糜烂"), QStringLiteral("活检三处")};
  for (int i = 0; i < kMemos; ++i) {
    auto memo = std::make_unique<TRMMemoView>();
    memo->SetBounds(40 + (i % kColumns) * (kMemoWidth + 2), 40 + (i / kColumns) * kMemoHeight, kMemoWidth,
                    kMemoHeight - 2);
    memo->Memo = QStringList{texts[i % texts.size()]};
    memo->FillColor = (i % 2) ? clYellow : clAqua;
    for (TRMFrameLine* line : {&memo->LeftLine, &memo->TopLine, &memo->RightLine, &memo->BottomLine})
      line->Visible = true;
    memo->Name = QStringLiteral("Memo") + QString::number(i + 1);
    page->AddObject(std::move(memo));
  }
  return report;
}

// The designer window on the active report, shown offscreen and painted.
std::unique_ptr<TRMDesignerForm> OpenDesigner() {
  auto form = std::make_unique<TRMDesignerForm>(true);
  RMActiveDesigner = form.get();
  form->setWindowState(Qt::WindowNoState);
  form->resize(1200, 900);
  form->show();
  QApplication::processEvents();
  return form;
}

void CloseDesigner(std::unique_ptr<TRMDesignerForm>& form) {
  form->close();
  form.reset();
  RMActiveDesigner = nullptr;
}

void BM_DesignerFullRepaint(benchmark::State& state) {
  EnsureApplication();
  auto report = MemoReport();
  RMActiveReport = report.get();
  auto form = OpenDesigner();
  for (auto _ : state) {
    form->Surface->RepaintObjects(10000, nullptr);
    benchmark::DoNotOptimize(form->Surface->BackingImage().constBits());
  }
  state.SetItemsProcessed(state.iterations() * kMemos);
  CloseDesigner(form);
  RMActiveReport = nullptr;
}
BENCHMARK(BM_DesignerFullRepaint)->Unit(benchmark::kMillisecond);

void BM_DrawSameMemosIntoImage(benchmark::State& state) {
  EnsureApplication();
  auto report = MemoReport();
  TRMPage* page = report->Pages()->GetPage(0);
  const endo::ScopedValue current(RMCurrentPage, page);
  QImage image(page->PageInfo.PageWidth, page->PageInfo.PageHeight, QImage::Format_RGB32);
  RMDocumentMode = 0;
  for (auto _ : state) {
    QPainter p(&image);
    p.fillRect(image.rect(), Qt::white);
    for (int i = 0; i < page->ObjectCount(); ++i) {
      p.save();
      page->Object(i)->Draw(&p);
      p.restore();
    }
    p.end();
    benchmark::DoNotOptimize(image.constBits());
  }
  state.SetItemsProcessed(state.iterations() * kMemos);
}
BENCHMARK(BM_DrawSameMemosIntoImage)->Unit(benchmark::kMillisecond);

void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// One grid step of a drag of 200 selected memos; the argument is the
// designer's Selection option (0 outlines, 1 contents).
void BM_DesignerDragStep(benchmark::State& state) {
  EnsureApplication();
  auto report = MemoReport();
  RMActiveReport = report.get();
  auto form = OpenDesigner();
  form->Selection = int(state.range(0));
  TRMDesignerPage* surface = form->Surface;
  TRMPage* page = report->Pages()->GetPage(0);
  surface->UnselectAll();
  for (int i = 0; i < kDragged; ++i) page->Object(i)->Selected = true;
  SelectionCount = kDragged;
  surface->ComputeSelectionRect();
  const int step = surface->GridStep();
  TRMView* grabbed = page->Object(0);
  QPoint at(grabbed->Left + grabbed->Width / 2, grabbed->Top + grabbed->Height / 2);
  SendMouse(surface, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
  SendMouse(surface, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  // The first step records the undo entry; it is no part of a step.
  at += QPoint(step, step);
  SendMouse(surface, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
  int direction = -1;
  for (auto _ : state) {
    at += QPoint(direction * step, direction * step);
    direction = -direction;
    SendMouse(surface, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
    benchmark::DoNotOptimize(grabbed->Left);
  }
  SendMouse(surface, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  state.SetItemsProcessed(state.iterations() * kDragged);
  CloseDesigner(form);
  RMActiveReport = nullptr;
}
BENCHMARK(BM_DesignerDragStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Construction, show offscreen, first paint and close of the designer on
// the loaded template (loaded once, outside the timing).
void BM_DesignerOpenTemplate(benchmark::State& state) {
  EnsureApplication();
  TRMReport report;
  if (!report.LoadFromFile(QString::fromUtf8(kTemplate))) {
    state.SkipWithError("the template does not load");
    return;
  }
  RMActiveReport = &report;
  for (auto _ : state) {
    auto form = OpenDesigner();
    benchmark::DoNotOptimize(form->Surface->BackingImage().constBits());
    CloseDesigner(form);
  }
  RMActiveReport = nullptr;
}
BENCHMARK(BM_DesignerOpenTemplate)->Unit(benchmark::kMillisecond);

void BM_LoadTemplateAndDrawPage(benchmark::State& state) {
  EnsureApplication();
  for (auto _ : state) {
    TRMReport report;
    const endo::ScopedValue active(RMActiveReport, &report);
    if (!report.LoadFromFile(QString::fromUtf8(kTemplate))) {
      state.SkipWithError("the template does not load");
      return;
    }
    TRMPage* page = report.Pages()->GetPage(0);
    const endo::ScopedValue current(RMCurrentPage, page);
    RMDocumentMode = 0;
    QImage image(std::max(1, page->PageInfo.PageWidth), std::max(1, page->PageInfo.PageHeight), QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(image.rect(), Qt::white);
    for (int i = 0; i < page->ObjectCount(); ++i) {
      p.save();
      page->Object(i)->Draw(&p);
      p.restore();
    }
    p.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_LoadTemplateAndDrawPage)->Unit(benchmark::kMillisecond);

}  // namespace
