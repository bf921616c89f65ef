// Report designer: a full repaint of a page of 500 framed, filled memos with
// Chinese text into the design surface's backing image beside drawing the
// same objects with Draw into a plain image of the page's size; one drag
// step of 200 selected memos with outlines (Selection 0) and with contents
// (Selection 1); opening the designer on the eight-picture examination
// template (construction, show offscreen, first paint, close) beside
// loading that template and drawing its page once, and beside a bare
// window of the same kinds and numbers of Qt widgets (what any window laid
// out as the designer costs before any work of its own); recording a modify
// undo entry for 500 selected memos, and undoing it, beside one round trip
// of those memos through a memory stream; refilling the inspector for 200
// selected memos beside registering their properties and reading every
// value once; pasting 200 memos beside reading their clipboard records
// twice.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <memory>

#include "bench/report/designer_bench_app.h"
#include "bench/short_run.h"
#include "platform/base/scoped_value.h"
#include "platform/base/stream.h"
#include "platform/core/message_box.h"
#include "report/designer/rm_design_surface.h"
#include "report/designer/rm_designer_form.h"
#include "report/designer/rm_designer_state.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_report.h"
#include "report/model/rm_views.h"

namespace {

const int kMemos = endo::bench::FullOrShort(500, 50);
constexpr int kColumns = 10;
constexpr int kMemoWidth = 70;
constexpr int kMemoHeight = 21;
const int kDragged = endo::bench::FullOrShort(200, 20);
const int kUndone = endo::bench::FullOrShort(500, 50);
const int kInspected = endo::bench::FullOrShort(200, 20);
const int kPasted = endo::bench::FullOrShort(200, 20);
// The stream version of the designer's clipboard records.
constexpr int kClipboardStreamVersion = 40;
const char* const kTemplate = ENDO_SOURCE_DIR "/resources/Print/TA4-8.rmf";

void EnsureApplication() {
  EnsureDesignerBenchApplication("bench_report_designer");
  static const bool registered = [] {
    RMRegisterDesigner();
    // Closing a changed report asks whether to save it: no.
    endo::SetMessageHandler([](const endo::MessageRequest&) { return IDNO; });
    return true;
  }();
  (void)registered;
}

// A report of one A4 page holding 500 memos in rows of ten.
std::unique_ptr<TRMReport> MemoReport(int Memos = kMemos) {
  auto report = std::make_unique<TRMReport>();
  TRMPage* page = report->Pages()->Add();
  page->CreateUniqueName();
  const QStringList texts = {QStringLiteral("胃窦黏膜充血水肿"), QStringLiteral("十二指肠球部未见异常"),
                             QStringLiteral("检查所见：散在糜烂"), QStringLiteral("活检三处")};
  for (int i = 0; i < Memos; ++i) {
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

// The designer window on the active report, shown offscreen and painted;
// modal as the workstation's exec() shows it, when Modal is set.
std::unique_ptr<TRMDesignerForm> OpenDesigner(bool Modal = false) {
  auto form = std::make_unique<TRMDesignerForm>(true);
  RMActiveDesigner = form.get();
  if (Modal) form->setWindowModality(Qt::ApplicationModal);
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

// Construction, show offscreen (modal, as the workstation opens it), first
// paint and close of the designer on the loaded template (loaded once,
// outside the timing).
void BM_DesignerOpenTemplate(benchmark::State& state) {
  EnsureApplication();
  TRMReport report;
  if (!report.LoadFromFile(QString::fromUtf8(kTemplate))) {
    state.SkipWithError("the template does not load");
    return;
  }
  RMActiveReport = &report;
  for (auto _ : state) {
    auto form = OpenDesigner(true);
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

// The designer's widgets without the designer (BareDesignerLikeWindow),
// shown offscreen, painted, closed and deleted as the designer is.
void BM_BareWindowOfTheDesignersWidgets(benchmark::State& state) {
  EnsureApplication();
  for (auto _ : state) {
    auto dialog = BareDesignerLikeWindow();
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    QApplication::processEvents();
    dialog->close();
  }
}
BENCHMARK(BM_BareWindowOfTheDesignersWidgets)->Unit(benchmark::kMillisecond);

// Selects the first Count objects of the page.
void SelectFirst(TRMDesignerForm& Form, TRMPage& Page, int Count) {
  Form.Surface->UnselectAll();
  for (int i = 0; i < Count; ++i) Page.Object(i)->Selected = true;
  SelectionCount = Count;
}

// A modify entry for 500 selected memos (the oldest of the hundred entries
// is freed once the list is full, as in a long session).
void BM_DesignerRecordUndoModify(benchmark::State& state) {
  EnsureApplication();
  auto report = MemoReport();
  RMActiveReport = report.get();
  auto form = OpenDesigner();
  TRMPage* page = report->Pages()->GetPage(0);
  SelectFirst(*form, *page, kUndone);
  for (auto _ : state) {
    form->RecordUndo(rmukModify);
    benchmark::DoNotOptimize(form->UndoList.back().Items.data());
  }
  state.SetItemsProcessed(state.iterations() * kUndone);
  CloseDesigner(form);
  RMActiveReport = nullptr;
}
BENCHMARK(BM_DesignerRecordUndoModify)->Unit(benchmark::kMillisecond);

// Undo of that entry: the redo entry's copies, every memo assigned back,
// and the page redrawn (the undo schedules the redraw; it is painted before
// the time is taken). Recording is outside the timing.
void BM_DesignerUndoModify(benchmark::State& state) {
  EnsureApplication();
  auto report = MemoReport();
  RMActiveReport = report.get();
  auto form = OpenDesigner();
  TRMPage* page = report->Pages()->GetPage(0);
  for (auto _ : state) {
    state.PauseTiming();
    SelectFirst(*form, *page, kUndone);
    form->RecordUndo(rmukModify);
    for (int i = 0; i < kUndone; ++i) page->Object(i)->Left += 4;
    state.ResumeTiming();
    form->btnUndoClick();
    if (!RunEventsUntilRedrawn(*form->Surface)) {
      state.SkipWithError("the page was not redrawn after the undo");
      break;
    }
    benchmark::DoNotOptimize(page->Object(0)->Left);
  }
  state.SetItemsProcessed(state.iterations() * kUndone);
  CloseDesigner(form);
  RMActiveReport = nullptr;
}
BENCHMARK(BM_DesignerUndoModify)->Unit(benchmark::kMillisecond);

// The same 500 memos saved into one memory stream and loaded into objects
// the view factory makes.
void BM_MemoStreamRoundTrip(benchmark::State& state) {
  EnsureApplication();
  auto report = MemoReport();
  TRMPage* page = report->Pages()->GetPage(0);
  for (auto _ : state) {
    TMemoryStream stream;
    for (int i = 0; i < kUndone; ++i) page->Object(i)->SaveToStream(stream);
    stream.SetPosition(0);
    std::vector<std::unique_ptr<TRMView>> copies;
    copies.reserve(kUndone);
    for (int i = 0; i < kUndone; ++i) {
      const TRMView* source = page->Object(i);
      copies.push_back(RMCreateViewByType(source->TypeCode, source->ClassName()));
      copies.back()->LoadFromStream(stream);
    }
    benchmark::DoNotOptimize(copies.back()->Left);
  }
  state.SetItemsProcessed(state.iterations() * kUndone);
}
BENCHMARK(BM_MemoStreamRoundTrip)->Unit(benchmark::kMillisecond);

// The inspector's rows for 200 selected memos: their common properties and
// values.
void BM_DesignerRefillInspector(benchmark::State& state) {
  EnsureApplication();
  auto report = MemoReport();
  RMActiveReport = report.get();
  auto form = OpenDesigner();
  TRMPage* page = report->Pages()->GetPage(0);
  SelectFirst(*form, *page, kInspected);
  for (auto _ : state) {
    form->RefillInspector();
    benchmark::DoNotOptimize(form->PropertyValues[0].size());
  }
  state.SetItemsProcessed(state.iterations() * kInspected);
  CloseDesigner(form);
  RMActiveReport = nullptr;
}
BENCHMARK(BM_DesignerRefillInspector)->Unit(benchmark::kMillisecond);

void BM_RegisterAndReadProperties(benchmark::State& state) {
  EnsureApplication();
  auto report = MemoReport();
  TRMPage* page = report->Pages()->GetPage(0);
  for (auto _ : state) {
    for (int i = 0; i < kInspected; ++i) {
      TRMView* v = page->Object(i);
      v->RegisterProps();
      for (int k = 0; k < v->PropCount(); ++k) benchmark::DoNotOptimize(v->GetPropValue(v->Prop(k).Name));
    }
  }
  state.SetItemsProcessed(state.iterations() * kInspected);
}
BENCHMARK(BM_RegisterAndReadProperties)->Unit(benchmark::kMillisecond);

// 200 memos copied on their page and pasted there (new names, one add
// entry, the page redrawn: the paste schedules the redraw, which is painted
// before the time is taken); the pasted objects are deleted outside the
// timing.
void BM_DesignerPaste(benchmark::State& state) {
  EnsureApplication();
  auto report = MemoReport(kPasted);
  RMActiveReport = report.get();
  auto form = OpenDesigner();
  TRMPage* page = report->Pages()->GetPage(0);
  SelectFirst(*form, *page, kPasted);
  form->CopySelectionToClipboard();
  for (auto _ : state) {
    form->btnPasteClick();
    if (!RunEventsUntilRedrawn(*form->Surface)) {
      state.SkipWithError("the page was not redrawn after the paste");
      break;
    }
    state.PauseTiming();
    if (page->ObjectCount() != 2 * kPasted) {
      state.SkipWithError("the paste did not add every memo");
      break;
    }
    for (int i = page->ObjectCount() - 1; i >= kPasted; --i) page->Delete(i);
    form->Surface->UnselectAll();
    SelectionAnchor = nullptr;
    form->ClearUndoList();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPasted);
  CloseDesigner(form);
  RMActiveReport = nullptr;
}
BENCHMARK(BM_DesignerPaste)->Unit(benchmark::kMillisecond);

void BM_ReadClipboardRecordsTwice(benchmark::State& state) {
  EnsureApplication();
  auto report = MemoReport(kPasted);
  TRMPage* page = report->Pages()->GetPage(0);
  TRMClipboardList records;
  for (int i = 0; i < kPasted; ++i) records.push_back(RMWriteClipboardEntry(*page->Object(i)));
  const endo::report::ScopedStreamVersion version(kClipboardStreamVersion);
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass)
      for (const std::unique_ptr<TMemoryStream>& record : records) {
        record->SetPosition(0);
        benchmark::DoNotOptimize(RMReadViewWithType(*record, false, true).get());
      }
  }
  state.SetItemsProcessed(state.iterations() * kPasted);
}
BENCHMARK(BM_ReadClipboardRecordsTwice)->Unit(benchmark::kMillisecond);

}  // namespace
