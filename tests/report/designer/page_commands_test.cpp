// The designer's page commands (add, add dialog, delete, reorder by a tab
// drag, page options), the preview run from the designer, and the context
// menu of the design surface.
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QToolBar>

#include "designer_fixture.h"
#include "platform/base/scoped_value.h"
#include "platform/core/message_box.h"
#include "report/designer/rm_fields_form.h"
#include "report/designer/rm_insp_form.h"
#include "report/designer/rm_page_form.h"
#include "report/expr/rm_library.h"
#include "report/model/rm_calc_views.h"
#include "report/preview/rm_page_setup_form.h"
#include "report/preview/rm_preview_report.h"
#include "report/print/rm_printer.h"
#include "tests/report/support/fake_print_queues.h"

namespace {

// Memos that count every drawing of any of them, also of those a run reads
// back from the template when it ends.
class TalliedMemo : public TRMMemoView {
 public:
  void Draw(QPainter* Canvas) override {
    ++drawn;
    TRMMemoView::Draw(Canvas);
  }
  static inline int drawn = 0;
};

struct TalliedMemos {
  TalliedMemos() {
    RMRegisterViewClass(QStringLiteral("TRMMemoView"), [] { return std::make_unique<TalliedMemo>(); });
  }
  ~TalliedMemos() { RMRegisterStandardViews(); }
};

class PageCommandsTest : public DesignerTest {
 public:
  void TearDown() override {
    RMSetDialogRunner(previousRunner);
    DesignerTest::TearDown();
  }
  // Page options answer with Result after Edit changed the setting.
  void AnswerPageSetup(int Result, std::function<void(TRMPageSetupForm&)> Edit = {}) {
    RMSetDialogRunner([this, Result, Edit](QDialog& d) {
      auto* f = dynamic_cast<TRMPageSetupForm*>(&d);
      if (!f) return int(QDialog::Rejected);
      ++pageSetups;
      if (Edit) Edit(*f);
      return Result;
    });
  }
  TRMSubReportView* AddSub(TRMPage* page, int target, const QString& name) {
    TRMSubReportView* s = Add<TRMSubReportView>(page, 10, 10, 40, 40, name);
    s->SubPage = target;
    return s;
  }
  // Runs the preview command on a run that does During; the surface's image
  // afterwards.
  QImage PreviewRunning(const std::function<void(TRMReport*)>& During) {
    auto saved = TRMReport::ShowPreviewHook;
    TRMReport::ShowPreviewHook = [&During](TRMReport* r, const QString&) { During(r); };
    TalliedMemo::drawn = 0;
    form->btnPreviewClick();
    TRMReport::ShowPreviewHook = saved;
    return Surface()->BackingImage().copy();
  }
  // The page drawn afresh shows Image.
  void ExpectDrawnAfresh(const QImage& Image) {
    Surface()->RedrawAll();
    EXPECT_EQ(Surface()->BackingImage(), Image);
  }
  void StartAgain() {
    form.reset();
    report = std::make_unique<TRMReport>();
    RMActiveReport = report.get();
  }
  int pageSetups = 0;
  TRMDialogRunner previousRunner = RMSetDialogRunner({});
};

TEST_F(PageCommandsTest, AddingAPageKeepsItOnlyWhenItsOptionsAreAccepted) {
  TRMPage* first = AddPage();
  Open();
  form->SetModified(false);
  AnswerPageSetup(QDialog::Rejected);
  form->btnAddPage->trigger();
  EXPECT_EQ(pageSetups, 1);
  ASSERT_EQ(report->Pages()->GetCount(), 1);
  EXPECT_EQ(form->CurrentPage(), first);
  EXPECT_EQ(form->Tab1->count(), 1);
  EXPECT_FALSE(form->GetModified());
  AnswerPageSetup(QDialog::Accepted);
  form->padNewPage->trigger();
  ASSERT_EQ(report->Pages()->GetCount(), 2);
  EXPECT_EQ(form->CurrentPageIndex, 1);
  EXPECT_EQ(form->Tab1->count(), 2);
  EXPECT_TRUE(form->GetModified());
  // A dialog page needs no options.
  form->btnAddForm->trigger();
  ASSERT_EQ(report->Pages()->GetCount(), 3);
  EXPECT_EQ(report->Pages()->GetPage(2)->Type, ptDialog);
  EXPECT_EQ(form->CurrentPageIndex, 2);
  EXPECT_EQ(pageSetups, 2);
}

TEST_F(PageCommandsTest, DeleteAsksAndIsNotOfferedOnAOnePageReport) {
  TRMPage* first = AddPage();
  Add(first, 10, 10, 40, 20);
  Open();
  endo::ScopedMessageHandler box(IDNO);
  form->btnDeletePage->trigger();
  EXPECT_TRUE(box.Messages().empty());
  EXPECT_EQ(first->ObjectCount(), 1);
  AddPage();
  form->RefreshPageTabs();
  form->SetCurrentPage(1);
  form->padDeletePage->trigger();
  ASSERT_EQ(box.Messages().size(), 1u);
  EXPECT_EQ(box.Messages()[0].text, "删除该页吗?");
  EXPECT_EQ(box.Messages()[0].caption, "确认");
  EXPECT_EQ(report->Pages()->GetCount(), 2);
  box.SetAnswer(IDYES);
  form->padDeletePage->trigger();
  EXPECT_EQ(report->Pages()->GetCount(), 1);
  EXPECT_EQ(form->CurrentPageIndex, 0);
}

TEST_F(PageCommandsTest, DraggingTheThirdTabOntoTheFirstMovesThePageAndItsSubReports) {
  TRMPage* p0 = AddPage();
  AddPage();
  TRMPage* p2 = AddPage();
  AddPage();
  TRMSubReportView* toThird = AddSub(p0, 2, "ToThird");
  TRMSubReportView* toFirst = AddSub(p0, 0, "ToFirst");
  TRMSubReportView* toSecond = AddSub(p0, 1, "ToSecond");
  TRMSubReportView* toFourth = AddSub(p0, 3, "ToFourth");
  Open();
  form->SetCurrentPage(2);
  form->UndoList.emplace_back();
  form->SetModified(false);
  QTabBar* tabs = form->Tab1;
  const QPoint from = tabs->tabRect(2).center(), to = tabs->tabRect(0).center();
  QTest::mousePress(tabs, Qt::LeftButton, Qt::NoModifier, from);
  QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(tabs->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(tabs, &move);
  QTest::mouseRelease(tabs, Qt::LeftButton, Qt::NoModifier, to);
  ASSERT_EQ(report->Pages()->GetPage(0), p2);
  EXPECT_EQ(report->Pages()->GetPage(1), p0);
  EXPECT_EQ(form->CurrentPageIndex, 0);
  EXPECT_EQ(toThird->SubPage, 0);
  EXPECT_EQ(toFirst->SubPage, 1);
  EXPECT_EQ(toSecond->SubPage, 2);
  EXPECT_EQ(toFourth->SubPage, 3);
  EXPECT_TRUE(form->UndoList.empty());
  EXPECT_TRUE(form->GetModified());
  EXPECT_EQ(form->Tab1->tabText(0), "ToThird");
  // A plain click only switches pages.
  QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(3).center());
  EXPECT_EQ(report->Pages()->GetPage(0), p2);
}

TEST_F(PageCommandsTest, PageOptionsWithNothingChangedChangeNothing) {
  TRMPage* page = AddPage();
  page->Margins = QMargins(37, 41, 29, 53);
  page->ColumnGap = 13;
  TRMMemoView* m = Add(page, 100, 120, 40, 20);
  Open();
  AnswerPageSetup(QDialog::Accepted);
  {
    // At 300 dots per inch a tenth of a millimetre is more than a pixel:
    // 29 pixels would come back as 30.
    endo::ScopedValue dpi(RMScreenDpi, 300);
    form->btnPageSetup->trigger();
  }
  EXPECT_TRUE(PageSetupAccepted);
  EXPECT_EQ(page->Margins, QMargins(37, 41, 29, 53));
  EXPECT_EQ(page->ColumnGap, 13);
  EXPECT_EQ(QPoint(m->Left, m->Top), QPoint(100, 120));
  // An edited margin is written and moves the objects with it.
  AnswerPageSetup(QDialog::Accepted, [](TRMPageSetupForm& f) { f.PageSetting()->MarginLeft = 20; });
  form->padPageSetup->trigger();
  EXPECT_EQ(page->Margins.left(), 76);  // 20 mm at 96 dpi
  EXPECT_EQ(page->Margins.top(), 41);
  EXPECT_EQ(m->Left, 100 + 76 - 37);
  // Cancel writes nothing.
  AnswerPageSetup(QDialog::Rejected, [](TRMPageSetupForm& f) { f.PageSetting()->MarginTop = 30; });
  form->padPageSetup->trigger();
  EXPECT_FALSE(PageSetupAccepted);
  EXPECT_EQ(page->Margins.top(), 41);
}

TEST_F(PageCommandsTest, PreviewIsModalAndRestoresTheReportAndTheWindow) {
  TRMPage* page = AddPage();
  Add(page, 100, 100, 200, 20)->Memo = QStringList{"检查报告"};
  report->ModalPreview = false;
  Open();
  ASSERT_TRUE(form->Inspector);
  form->Inspector->show();
  bool modalDuring = false, inspectorDuring = true;
  int runs = 0;
  auto saved = TRMReport::ShowPreviewHook;
  TRMReport::ShowPreviewHook = [&](TRMReport* r, const QString&) {
    ++runs;
    modalDuring = r->ModalPreview;
    inspectorDuring = form->Inspector->isVisible();
  };
  QTest::keyClick(form.get(), Qt::Key_F9);
  TRMReport::ShowPreviewHook = saved;
  ASSERT_EQ(runs, 1);
  EXPECT_TRUE(modalDuring);
  EXPECT_FALSE(inspectorDuring);
  EXPECT_FALSE(report->ModalPreview);
  EXPECT_TRUE(form->Inspector->isVisible());
  EXPECT_EQ(form->CurrentPage(), report->Pages()->GetPage(0));
  EXPECT_EQ(form->CurrentPageIndex, 0);
  // Also when the run raises.
  TRMReport::ShowPreviewHook = [](TRMReport*, const QString&) { throw Exception("preview failed"); };
  EXPECT_THROW(form->btnPreviewClick(), Exception);
  TRMReport::ShowPreviewHook = saved;
  EXPECT_FALSE(report->ModalPreview);
  EXPECT_TRUE(form->Inspector->isVisible());
  EXPECT_TRUE(form->Surface->updatesEnabled());
}

// What the preview does to the page around its run: the selection cleared,
// a redraw asked for, the page let go of with its handles, then shown again.
// The redraw asked for is not drawn before the page is let go of, and the
// page comes back without handles.
TEST_F(PageCommandsTest, LettingGoOfThePageBeforeARunDrawsNothingAndLeavesNoHandles) {
  TRMPage* page = AddPage();
  CountedMemo* memo = Add<CountedMemo>(page, 100, 100, 200, 20);
  Open();
  // Showing the page again alone: it measures and draws its objects.
  form->ForgetCurrentPage();
  memo->draws = 0;
  form->SetCurrentPage(0);
  Surface()->BackingImage();
  const int showing = memo->draws;
  Click(QPoint(150, 110));
  ASSERT_TRUE(Surface()->HandlesShown());
  Surface()->BackingImage();
  memo->draws = 0;
  Surface()->UnselectAll();
  SelectionCount = 0;
  Surface()->RedrawAll();
  form->ForgetCurrentPage();
  EXPECT_FALSE(Surface()->HandlesShown());
  EXPECT_EQ(memo->draws, 0);
  form->SetCurrentPage(0);
  const QImage after = Surface()->BackingImage().copy();
  EXPECT_EQ(memo->draws, showing);
  // The same as the page drawn afresh: no handle is left over.
  Surface()->RedrawAll();
  EXPECT_EQ(Surface()->BackingImage(), after);
}

// A run that leaves the page as it was: the page is neither measured nor
// drawn again, and shows what a fresh drawing shows, without the handles of
// the selection the preview cleared. A redraw asked for before the run and
// not drawn yet is drawn after it, also when the surface was painted during
// the run.
TEST_F(PageCommandsTest, PreviewThatChangesNothingOnThePageDrawsItNeitherBeforeNorAfter) {
  const TalliedMemos tallied;
  for (const bool pending : {false, true}) {
    SCOPED_TRACE(pending ? "redraw pending" : "page drawn");
    Add<TalliedMemo>(AddPage(), 100, 100, 200, 20)->Memo = QStringList{"检查报告"};
    Open();
    Click(QPoint(150, 110));
    ASSERT_TRUE(Surface()->HandlesShown());
    Surface()->BackingImage();
    if (pending) Surface()->RedrawAll();
    const QImage after = PreviewRunning([this](TRMReport*) {
      Surface()->repaint();
      Surface()->BackingImage();
    });
    if (!pending) {
      EXPECT_EQ(TalliedMemo::drawn, 0);
    }
    EXPECT_FALSE(Surface()->HandlesShown());
    EXPECT_EQ(form->CurrentPage(), report->Pages()->GetPage(0));  // read back by the run
    ExpectDrawnAfresh(after);
    StartAgain();
  }
}

// A run that changes what the page shows: the page is measured and drawn
// again after it, and shows what a fresh drawing shows.
TEST_F(PageCommandsTest, PreviewThatChangesThePageDrawsItAgain) {
  const TalliedMemos tallied;
  const std::vector<std::pair<const char*, std::function<void(TRMPage*, TRMMemoView*)>>> changes = {
      {"text", [](TRMPage*, TRMMemoView* m) { m->Memo = QStringList{"检验报告"}; }},
      {"place", [](TRMPage*, TRMMemoView* m) { m->Top += 30; }},
      {"margin", [](TRMPage* p, TRMMemoView*) { p->Margins.setLeft(p->Margins.left() + 40); }},
      {"object added", [this](TRMPage* p, TRMMemoView*) { Add(p, 100, 300, 200, 20)->Memo = QStringList{"诊断"}; }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    Add<TalliedMemo>(AddPage(), 100, 100, 200, 20)->Memo = QStringList{"检查报告"};
    Open();
    Surface()->BackingImage();
    const QImage after = PreviewRunning([&change = change](TRMReport* r) {
      TRMPage* page = r->Pages()->GetPage(0);
      change(page, static_cast<TRMMemoView*>(page->Object(0)));
    });
    EXPECT_GT(TalliedMemo::drawn, 0);
    ExpectDrawnAfresh(after);
    StartAgain();
  }
}

TEST_F(PageCommandsTest, ContextMenuOffersTheItemsOfAUniformSelection) {
  TRMPage* page = AddPage();
  TRMMemoView* a = Add(page, 10, 10, 40, 20);
  TRMMemoView* b = Add(page, 10, 40, 40, 20);
  auto* calc = Add<TRMCalcMemoView>(page, 10, 70, 40, 20);
  auto* picture = Add<TRMPictureView>(page, 10, 100, 40, 40);
  Open();
  auto itemsFor = [&](std::initializer_list<TRMView*> selected) {
    for (int i = 0; i < page->ObjectCount(); ++i) page->Object(i)->Selected = false;
    for (TRMView* v : selected) v->Selected = true;
    SelectionCount = int(selected.size());
    form->Popup1Popup();
    QStringList texts;
    for (QAction* act : form->Popup1->actions()) texts.append(act->isSeparator() ? "-" : act->text());
    return texts;
  };
  const QStringList memoOnly = itemsFor({a});
  const QString memoItem = RMLocalizedString(47191);
  ASSERT_TRUE(memoOnly.contains(memoItem));
  EXPECT_EQ(memoOnly.last(), "属性...");
  EXPECT_EQ(itemsFor({a, b}), memoOnly);
  EXPECT_TRUE(itemsFor({a, calc}).contains(memoItem));
  const QStringList mixed = itemsFor({a, picture});
  EXPECT_FALSE(mixed.contains(memoItem));
  EXPECT_EQ(mixed.size(), 8 + 2);  // the fixed items, a separator and "属性..."
  // Rebuilt each time: no items pile up.
  EXPECT_EQ(itemsFor({a, picture}), mixed);
}

TEST_F(PageCommandsTest, ToolbarMenuFollowsAndSetsTheToolbars) {
  AddPage();
  Open();
  form->ToolbarEdit->hide();
  form->padSetToolbarClick();
  EXPECT_FALSE(form->Pan3->isChecked());
  EXPECT_TRUE(form->Pan2->isChecked());
  EXPECT_TRUE(form->Pan1->isChecked());
  form->Pan3->trigger();  // checks it
  EXPECT_TRUE(form->ToolbarEdit->isVisibleTo(form->MainWindow));
  form->Pan4->trigger();
  EXPECT_FALSE(form->ToolbarComponent->isVisibleTo(form->MainWindow));

  // "Insert DB fields" follows the field window (open at first), frees it
  // and makes it again.
  form->padSetToolbarClick();
  EXPECT_TRUE(form->Pan9->isChecked());
  form->Pan9->trigger();
  EXPECT_TRUE(InsFieldsWindow.isNull());
  form->padSetToolbarClick();
  EXPECT_FALSE(form->Pan9->isChecked());
  form->Pan9->trigger();
  ASSERT_FALSE(InsFieldsWindow.isNull());
  EXPECT_TRUE(InsFieldsWindow->isVisible());
  form->padSetToolbarClick();
  EXPECT_TRUE(form->Pan9->isChecked());
}

TEST_F(PageCommandsTest, CtrlXOnADialogPageCutsLikeShiftDelete) {
  AddPage();
  TRMPage* dialog = AddPage();
  dialog->Type = ptDialog;
  TRMMemoView* a = Add(dialog, 10, 10, 60, 20, "Edit1");
  Add(dialog, 10, 40, 60, 20, "Edit2");
  Open();
  form->SetCurrentPage(1);
  ASSERT_TRUE(form->DialogForm);
  a->Selected = true;
  SelectionCount = 1;
  // The dialog-page window hands its keys over (as its key handler does).
  auto key = [this](int k) {
    QKeyEvent e(QEvent::KeyPress, k, Qt::ControlModifier);
    form->DialogForm->OnKeyDown(&e);
  };
  key(Qt::Key_X);
  ASSERT_EQ(dialog->ObjectCount(), 1);
  EXPECT_EQ(dialog->Object(0)->Name, "Edit2");
  EXPECT_FALSE(RMDesignerClipboardEmpty());
  key(Qt::Key_V);
  EXPECT_EQ(dialog->ObjectCount(), 2);
  key(Qt::Key_A);
  EXPECT_EQ(SelectionCount, 2);
}

// A print the printer refuses leaves the designer as it was before: the
// inspector edits again and the report's print-visible option is cleared.
TEST_F(PageCommandsTest, APrintThePrinterRefusesLeavesTheInspectorEditing) {
  using endo::report::test::FakePrintQueues;
  auto queues = std::make_unique<FakePrintQueues>();
  for (const char* name : {"Laser", "Office"})
    queues->Add(name).Details.Papers = {endo::report::QueuePaper{"A4", 9, 2100, 2970, "A4"}};
  queues->Default = "Laser";
  queues->RefuseWith = "打印队列“Laser”拒绝了打印任务：打印机已停用";
  endo::report::RMSetPrintQueues(std::move(queues));
  struct Back {
    ~Back() { endo::report::RMSetPrintQueues(std::make_unique<FakePrintQueues>()); }
  } back;
  TRMPage* page = AddPage();
  Add(page, 20, 20, 100, 20, "Memo1")->Memo = QStringList{QStringLiteral("医生签名")};
  report->ShowPrintDialog = false;
  report->ShowProgress = false;
  report->PrintVisibleOnly = 1;
  Open();
  std::string reason = "no error";
  try {
    form->padPrintClick();
  } catch (const std::exception& e) {
    reason = e.what();
  }
  EXPECT_NE(reason.find("打印机已停用"), std::string::npos) << reason;
  ASSERT_TRUE(form->Inspector);
  EXPECT_FALSE(form->Inspector->Locked);
  EXPECT_EQ(report->PrintVisibleOnly, 0);
  // An edit in the inspector takes.
  form->SelectObject(QStringLiteral("Memo1"));
  form->Inspector->EnsureRows();
  int row = -1;
  for (int i = 0; i < form->Inspector->RowCount(); ++i)
    if (form->Inspector->RowName(i) == QLatin1String("Left")) row = i;
  ASSERT_GE(row, 0);
  form->Inspector->SelectRow(row);
  form->Inspector->ApplyText(QStringLiteral("48"));
  TRMView* memo = form->CurrentPage()->FindObject(QStringLiteral("Memo1"));
  ASSERT_TRUE(memo);
  EXPECT_EQ(memo->Left, 48);
}

}  // namespace
