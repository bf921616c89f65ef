// Report designer editors: opening the expression builder on a dictionary
// of 50 data sets x 200 fields with the whole function catalogue, beside a
// window of plain Qt controls like its expression page shown the same way
// (and every page, beside the same lists shown page by page); opening the
// dictionary editor on 5,000 variables in 100 categories and pressing OK,
// beside copying the three lists and building a tree of the same nodes; the
// text editor's ShowEditor and OK on a 10,000-line text with a 2,000-line
// script, beside compiling that script and setting the text into a plain
// text edit.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "bench/report/designer_bench_app.h"
#include "bench/short_run.h"
#include "platform/core/modal.h"
#include "platform/db/ado.h"
#include "platform/db/database_file.h"
#include "report/designer/rm_designer_form.h"
#include "report/designer/rm_dict_form.h"
#include "report/designer/rm_editor_form.h"
#include "report/designer/rm_expr_builder.h"
#include "report/model/rm_dictionary.h"
#include "report/model/rm_functions.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_report.h"
#include "report/model/rm_views.h"

namespace {

const int kDataSets = endo::bench::FullOrShort(50, 5);
const int kFields = endo::bench::FullOrShort(200, 20);
const int kCategories = endo::bench::FullOrShort(100, 10);
const int kVariablesPerCategory = endo::bench::FullOrShort(50, 5);
const int kTextLines = endo::bench::FullOrShort(10000, 200);
const int kScriptLines = endo::bench::FullOrShort(2000, 100);

void EnsureApplication() { EnsureDesignerBenchApplication("bench_report_designer_editors"); }

// 50 open queries of 200 columns each on one owner form, the active report.
struct DataSetFixture {
  DataSetFixture() {
    endo::db::CreateDatabaseFile(dir.filePath("f.db"));
    conn.SetBaseFolder(dir.path());
    conn.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=f.db");
    conn.Open();
    QStringList columns;
    for (int f = 0; f < kFields; ++f) columns << QStringLiteral("Field%1 text").arg(f);
    conn.Execute("create table t (" + columns.join(", ") + ")");
    owner.setObjectName("PrintForm");
    for (int d = 0; d < kDataSets; ++d) {
      auto* q = new TADOQuery(&owner);
      q->setObjectName(QStringLiteral("Query%1").arg(d));
      q->SetConnection(&conn);
      q->SQL()->SetText("select * from t");
      q->Open();
    }
    RMActiveReportOwner = &owner;
    RMActiveReport = &report;
  }
  ~DataSetFixture() {
    RMActiveReportOwner = nullptr;
    RMActiveReport = nullptr;
  }
  QTemporaryDir dir;
  TADOConnection conn;
  QWidget owner;
  TRMReport report;
};

// Opening the builder until it is shown and painted, then closing it.
// Opening makes the expression page; the field, variable and function
// pages are made (and their lists filled) when first shown.
void BM_OpenExpressionBuilder(benchmark::State& state) {
  EnsureApplication();
  DataSetFixture fixture;
  for (auto _ : state) {
    TRMFormExpressionBuilder builder;
    if (!ShowPainted(builder)) {
      state.SkipWithError("the builder was not shown");
      break;
    }
    benchmark::DoNotOptimize(builder.ExprEdit->document());
    builder.close();
  }
}
BENCHMARK(BM_OpenExpressionBuilder)->Unit(benchmark::kMillisecond);

// Opening the builder shown and painted, then showing and painting every
// page with its lists in turn, as a user who visits them all waits for in
// total.
void BM_OpenExpressionBuilderWithEveryPage(benchmark::State& state) {
  EnsureApplication();
  DataSetFixture fixture;
  for (auto _ : state) {
    TRMFormExpressionBuilder builder;
    if (!ShowPainted(builder)) {
      state.SkipWithError("the builder was not shown");
      break;
    }
    // Each page made (its first control used makes it), then shown, as an
    // insert button shows it.
    bool painted = true;
    auto show = [&](QWidget* page) {
      PaintEventCount count;
      builder.PageControl1->setCurrentWidget(page);
      painted =
          painted && builder.PageControl1->currentWidget() == page && RunEventsUntil([&] { return count.paints > 0; });
    };
    benchmark::DoNotOptimize(builder.lstFields->count());
    show(builder.TabSheetDatabase);
    benchmark::DoNotOptimize(builder.VarLB->count());
    show(builder.TabSheetVal);
    benchmark::DoNotOptimize(builder.lstFunc->count());
    show(builder.TabSheetFunc);
    if (!painted) {
      state.SkipWithError("a page was not painted");
      break;
    }
    builder.close();
  }
}
BENCHMARK(BM_OpenExpressionBuilderWithEveryPage)->Unit(benchmark::kMillisecond);

void BM_FillTheBuildersListsIntoListWidgets(benchmark::State& state) {
  EnsureApplication();
  DataSetFixture fixture;
  TRMDataDictionary* dict = fixture.report.Dictionary();
  for (auto _ : state) {
    QListWidget dataSets, fields, categories, functions;
    QStringList list;
    dict->GetDataSetList(list);
    dataSets.addItems(list);
    dict->GetFieldList(list.value(0), list);
    fields.addItems(list);
    dict->GetCategoryList(list);
    categories.addItems(list);
    RMFunctionLib()->GetCategoryList(list);
    QStringList all;
    RMFunctionLib()->GetFunctionList(RMAllFunctionsText(), all);
    functions.addItems(all);
    benchmark::DoNotOptimize(functions.count());
  }
}
BENCHMARK(BM_FillTheBuildersListsIntoListWidgets)->Unit(benchmark::kMillisecond);

// The builder's lists (the data sets, the fields of the first, the
// dictionary's categories, the function categories, the whole catalogue)
// filled into list widgets on the pages of a stacked widget, in a window of
// the builder's size: Pages lists of the lists each page holds. The window
// is shown and painted with its first page, then every other page is made,
// filled, shown and painted in turn, and the window closed. False when a
// paint did not come.
bool ShowListPages(TRMDataDictionary* Dict, const std::vector<std::vector<int>>& Pages, QSize Size) {
  QDialog window;
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* stack = new QStackedWidget(&window);
  layout->addWidget(stack);
  auto makePage = [&](const std::vector<int>& lists) {
    auto* page = new QWidget(stack);
    auto* row = new QHBoxLayout(page);
    for (int list : lists) {
      auto* widget = new QListWidget(page);
      widget->setUniformItemSizes(true);
      QStringList items;
      switch (list) {
        case 0:
          Dict->GetDataSetList(items);
          break;
        case 1:
          Dict->GetDataSetList(items);
          Dict->GetFieldList(items.value(0), items);
          break;
        case 2:
          Dict->GetCategoryList(items);
          break;
        case 3:
          RMFunctionLib()->GetCategoryList(items);
          break;
        default:
          RMFunctionLib()->GetFunctionList(RMAllFunctionsText(), items);
      }
      widget->addItems(items);
      row->addWidget(widget);
    }
    stack->addWidget(page);
    return page;
  };
  stack->setCurrentWidget(makePage(Pages.front()));
  window.resize(Size);
  if (!ShowPainted(window)) return false;
  for (size_t i = 1; i < Pages.size(); ++i) {
    PaintEventCount count;
    stack->setCurrentWidget(makePage(Pages[i]));
    if (!RunEventsUntil([&] { return count.paints > 0; })) return false;
  }
  window.close();
  return true;
}

QSize BuilderSize() {
  TRMFormExpressionBuilder builder;
  return ShowPainted(builder) ? builder.size() : QSize(445, 333);
}

// The builder's lists on one page, shown and painted: more than the builder
// shows at opening (its lists wait on pages not yet made), kept to compare
// with the page-by-page reference.
void BM_ShowTheBuildersListsInAWindow(benchmark::State& state) {
  EnsureApplication();
  DataSetFixture fixture;
  const QSize size = BuilderSize();
  for (auto _ : state)
    if (!ShowListPages(fixture.report.Dictionary(), {{0, 1, 2, 3, 4}}, size)) {
      state.SkipWithError("the window was not painted");
      break;
    }
}
BENCHMARK(BM_ShowTheBuildersListsInAWindow)->Unit(benchmark::kMillisecond);

// The reference of the builder with every page: its lists on the three
// pages that hold them (data sets and fields; categories; function
// categories and functions), each shown and painted in turn.
void BM_ShowTheBuildersListsPageByPage(benchmark::State& state) {
  EnsureApplication();
  DataSetFixture fixture;
  const QSize size = BuilderSize();
  for (auto _ : state)
    if (!ShowListPages(fixture.report.Dictionary(), {{0, 1}, {2}, {3, 4}}, size)) {
      state.SkipWithError("a page was not painted");
      break;
    }
}
BENCHMARK(BM_ShowTheBuildersListsPageByPage)->Unit(benchmark::kMillisecond);

// The controls of the builder's expression page, read from a builder made
// once: their kind, text and place. The reference makes the same controls
// from it with Qt alone.
struct ExpressionPageLayout {
  struct Control {
    enum Kind { Label, Edit, Group, Push } kind;
    QString text;
    QRect geometry;
    int parent;  // index of the group box holding it, or -1 for the page
  };
  QFont font;
  QSize size, pageMinimum;
  std::vector<Control> controls;

  ExpressionPageLayout() {
    TRMFormExpressionBuilder builder;
    if (ShowPainted(builder)) size = builder.size();
    font = builder.font();
    pageMinimum = builder.TabSheetExpr->minimumSize();
    auto add = [&](QWidget* w, int parent) {
      Control c{Control::Label, QString(), w->geometry(), parent};
      if (auto* label = qobject_cast<QLabel*>(w)) {
        c.text = label->text();
      } else if (qobject_cast<QPlainTextEdit*>(w)) {
        c.kind = Control::Edit;
      } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        c.kind = Control::Group;
        c.text = group->title();
      } else if (auto* button = qobject_cast<QPushButton*>(w)) {
        c.kind = Control::Push;
        c.text = button->text();
      } else {
        return false;
      }
      controls.push_back(c);
      return true;
    };
    for (QWidget* w : builder.TabSheetExpr->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (!add(w, -1)) continue;
      if (qobject_cast<QGroupBox*>(w)) {
        const int group = int(controls.size()) - 1;
        for (QWidget* inner : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) add(inner, group);
      }
    }
  }
};

// The reference of the builder's opening: a window of the builder's size and
// font holding the same controls as its expression page (a label, a word-
// wrapping text edit, a group box of the insert and operator buttons, the
// four buttons below) in a stacked widget, shown and painted, then closed.
// What the builder shows at opening, nothing more: its other pages are made
// when first shown.
bool ShowExpressionPage(const ExpressionPageLayout& Layout) {
  QDialog window;
  window.setFont(Layout.font);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* stack = new QStackedWidget(&window);
  layout->addWidget(stack);
  auto* page = new QWidget(stack);
  std::vector<QWidget*> made;
  for (const ExpressionPageLayout::Control& c : Layout.controls) {
    QWidget* parent = c.parent < 0 ? page : made[size_t(c.parent)];
    QWidget* w = nullptr;
    switch (c.kind) {
      case ExpressionPageLayout::Control::Label:
        w = new QLabel(c.text, parent);
        break;
      case ExpressionPageLayout::Control::Edit: {
        auto* edit = new QPlainTextEdit(parent);
        edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit->setTabChangesFocus(true);
        w = edit;
        break;
      }
      case ExpressionPageLayout::Control::Group:
        w = new QGroupBox(c.text, parent);
        break;
      case ExpressionPageLayout::Control::Push:
        w = new QPushButton(c.text, parent);
        break;
    }
    w->setGeometry(c.geometry);
    made.push_back(w);
  }
  page->setMinimumSize(Layout.pageMinimum);
  stack->addWidget(page);
  stack->setCurrentWidget(page);
  window.resize(Layout.size);
  if (!ShowPainted(window)) return false;
  window.close();
  return true;
}

void BM_ShowTheExpressionPageInAWindow(benchmark::State& state) {
  EnsureApplication();
  DataSetFixture fixture;
  const ExpressionPageLayout layout;
  if (layout.controls.size() < 8 || !layout.size.isValid()) {
    state.SkipWithError("the builder's expression page was not read");
    return;
  }
  for (auto _ : state)
    if (!ShowExpressionPage(layout)) {
      state.SkipWithError("the window was not painted");
      break;
    }
}
BENCHMARK(BM_ShowTheExpressionPageInAWindow)->Unit(benchmark::kMillisecond);

std::unique_ptr<TRMReport> VariableReport() {
  auto report = std::make_unique<TRMReport>();
  TRMVariables& v = report->Dictionary()->Variables;
  for (int c = 0; c < kCategories; ++c) {
    v.SetVariable(QStringLiteral(" Category%1").arg(c), QString());
    for (int i = 0; i < kVariablesPerCategory; ++i)
      v.SetVariable(QStringLiteral("Variable%1_%2").arg(c).arg(i), QStringLiteral("[a] + %1").arg(i));
  }
  return report;
}

void BM_OpenDictionaryAndOK(benchmark::State& state) {
  EnsureApplication();
  auto report = VariableReport();
  RMActiveReport = report.get();
  endo::ScopedModalHandler modal;
  for (auto _ : state) {
    TRMDictForm form;
    form.Report = report.get();
    form.FormShow();
    form.btnOKClick();
  }
  RMActiveReport = nullptr;
}
BENCHMARK(BM_OpenDictionaryAndOK)->Unit(benchmark::kMillisecond);

void BM_CopyListsAndBuildTheTree(benchmark::State& state) {
  EnsureApplication();
  auto report = VariableReport();
  TRMDataDictionary* dict = report->Dictionary();
  for (auto _ : state) {
    TRMVariables variables, fields, sources;
    variables.Assign(dict->Variables);
    fields.Assign(dict->FieldAliases);
    sources.Assign(dict->DataSourceAliases);
    QTreeWidget tree;
    QTreeWidgetItem* category = nullptr;
    for (int i = 0; i < variables.Count(); ++i) {
      const QString name = variables.GetName(i);
      if (name.startsWith(QLatin1Char(' ')))
        category = new QTreeWidgetItem(&tree, QStringList{name.mid(1)});
      else
        new QTreeWidgetItem(category, QStringList{name});
    }
    dict->Variables.Assign(variables);
    benchmark::DoNotOptimize(tree.topLevelItemCount());
  }
}
BENCHMARK(BM_CopyListsAndBuildTheTree)->Unit(benchmark::kMillisecond);

struct TextFixture {
  TextFixture() {
    for (int i = 0; i < kTextLines; ++i) memo.Memo << QStringLiteral("检查所见 [Query1.\"Name\"] 第%1行").arg(i);
    script << QStringLiteral("begin");
    for (int i = 0; i < kScriptLines - 2; ++i) script << QStringLiteral("  x := x + %1;").arg(i);
    script << QStringLiteral("end");
    memo.BeforePrintScript = script;
  }
  TRMMemoView memo;
  QStringList script;
};

void BM_TextEditorShowAndOK(benchmark::State& state) {
  EnsureApplication();
  TextFixture fixture;
  TRMEditorForm form;
  endo::ScopedModalHandler modal;
  modal.OnShow = [&form](QDialog*) {
    form.btnOK->click();
    return form.result();
  };
  for (auto _ : state) benchmark::DoNotOptimize(form.ShowEditor(&fixture.memo));
}
BENCHMARK(BM_TextEditorShowAndOK)->Unit(benchmark::kMillisecond);

void BM_CompileAndSetText(benchmark::State& state) {
  EnsureApplication();
  TextFixture fixture;
  QPlainTextEdit edit;
  for (auto _ : state) {
    QStringList code, errors;
    RMGlobalInterpreter()->CompileScript(fixture.script, code, errors);
    edit.setPlainText(fixture.memo.Memo.join(QLatin1Char('\n')));
    benchmark::DoNotOptimize(edit.blockCount());
  }
}
BENCHMARK(BM_CompileAndSetText)->Unit(benchmark::kMillisecond);

}  // namespace
