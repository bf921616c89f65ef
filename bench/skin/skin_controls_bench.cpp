// Cost of the skinned controls, skinned against unskinned in the same run:
// a full repaint of a form of 40 push buttons, 20 check boxes, 10 radio
// buttons, 5 combo boxes, 5 edits, a progress bar, a tab widget and a data
// grid over 10,000 rows with both scroll bars (goal: within 1.5x), and the
// grid's vertical thumb dragged 500 steps (goal: within 1.3x).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <memory>

#include "bench/short_run.h"
#include "grid/core/db_grid.h"
#include "platform/db/ado.h"
#include "skin/form_skin.h"
#include "skin/skin_data.h"
#include "tests/support/grid_fixtures.h"

namespace {

const int kRecords = endo::bench::FullOrShort(10000, 500);
const int kDragSteps = endo::bench::FullOrShort(500, 20);

struct Data {
  QTemporaryDir dir;
  TADOConnection conn;
  TADOQuery q;
  TDataSource src;
  Data() {
    endo::test::OffscreenApplication("bench_skin_controls");
    endo::test::OpenNewDatabase(conn, dir, "b.db");
    endo::test::CreateExaminations(conn, "t", kRecords);
    q.SetConnection(&conn);
    q.SQL()->SetText("select * from t order by id");
    q.Open();
    src.SetDataSet(&q);
  }
};

Data& Shared() {
  static Data* d = new Data;  // lives to the end of the program with the application
  return *d;
}

struct Form {
  Data& data = Shared();  // the application first
  std::unique_ptr<TSkinData> skin = std::make_unique<TSkinData>();
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  TDBGridEh* grid = nullptr;
  TWinSkinForm formSkin;

  explicit Form(bool skinned) {
    Data& d = data;
    QWidget* w = window.get();
    w->resize(1028, 753);
    for (int i = 0; i < 40; ++i)
      (new QPushButton(QStringLiteral("按钮%1").arg(i), w))
          ->setGeometry(10 + (i % 8) * 120, 10 + (i / 8) * 34, 110, 28);
    for (int i = 0; i < 20; ++i)
      (new QCheckBox(QStringLiteral("选项%1").arg(i), w))
          ->setGeometry(10 + (i % 10) * 100, 190 + (i / 10) * 24, 95, 22);
    for (int i = 0; i < 10; ++i)
      (new QRadioButton(QStringLiteral("单选%1").arg(i), w))->setGeometry(10 + i * 100, 240, 95, 22);
    for (int i = 0; i < 5; ++i) {
      auto* combo = new QComboBox(w);
      combo->addItems({QStringLiteral("甲"), QStringLiteral("乙")});
      combo->setGeometry(10 + i * 200, 270, 190, 24);
      (new QLineEdit(w))->setGeometry(10 + i * 200, 300, 190, 24);
    }
    auto* progress = new QProgressBar(w);
    progress->setGeometry(10, 330, 500, 20);
    progress->setValue(40);
    auto* tabs = new QTabWidget(w);
    for (const char* name : {"普通属性", "高级属性", "数据处理"}) tabs->addTab(new QWidget, QString::fromUtf8(name));
    tabs->setGeometry(520, 330, 498, 120);
    grid = new TDBGridEh(w);
    grid->SetDataSource(&d.src);
    grid->LockLayout();
    for (const char* f : {"patient", "sex", "age", "fee", "room", "seq", "weight", "dept", "done", "id"})
      grid->Columns().Add()->SetFieldName(f);
    grid->UnlockLayout();
    grid->setGeometry(10, 460, 600, 280);  // narrower than its columns: both bars
    w->show();
    if (skinned) {
      skin->SetSkinFile(QStringLiteral(ENDO_SOURCE_DIR "/resources/skins/bluegrey.skn"));
      formSkin.SetWindow(w);
      formSkin.AttachForm(skin.get(), w);
    }
    QApplication::processEvents();
  }
};

void BM_ControlsRepaint(benchmark::State& state) {
  Form form(state.range(0) != 0);
  QImage target(form.window->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    form.window->render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
  state.SetLabel(state.range(0) ? "skinned" : "plain");
}
BENCHMARK(BM_ControlsRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// The thumb of the grid's vertical bar pressed, moved down 500 times one
// pixel each with a repaint of the bar and the grid, and released.
void BM_GridThumbDrag(benchmark::State& state) {
  Form form(state.range(0) != 0);
  QScrollBar* bar = form.grid->verticalScrollBar();
  QImage target(form.grid->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    bar->setValue(0);
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.pageStep = bar->pageStep();
    option.sliderPosition = option.sliderValue = bar->value();
    const QRect thumb = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    QPoint at = thumb.center();
    SendMouse(bar, QEvent::MouseButtonPress, at, Qt::LeftButton);
    for (int i = 0; i < kDragSteps; ++i) {
      at.ry() += 1;
      SendMouse(bar, QEvent::MouseMove, at, Qt::LeftButton);
      form.grid->render(&target);
    }
    SendMouse(bar, QEvent::MouseButtonRelease, at, Qt::NoButton);
    benchmark::DoNotOptimize(bar->value());
  }
  state.SetLabel(state.range(0) ? "skinned" : "plain");
}
BENCHMARK(BM_GridThumbDrag)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
