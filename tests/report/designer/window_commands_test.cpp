// The designer window's operations: pages and their tabs, SelectObject,
// the command table, select-all, the clipboard with copy, cut and delete,
// the status bar and the designer component.
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>

#include "designer_fixture.h"
#include "platform/core/message_box.h"
#include "report/designer/rm_designer_component.h"
#include "report/designer/rm_find_replace_form.h"
#include "report/designer/rm_page_form.h"
#include "report/model/rm_view_record.h"

namespace {

using CommandsTest = DesignerTest;

// Puts a 40 by 40 sub-report view on the page. The target is a zero-based page index: a target of
// 1 names the second tab, and page deletion has to renumber it.
TRMSubReportView* AddSub(DesignerTest& t, TRMPage* page, int target, const QString& name) {
  TRMSubReportView* s = t.Add<TRMSubReportView>(page, 10, 10, 40, 40);
  s->Name = name;
  s->SubPage = target;
  return s;
}

// The status bar's object panel names the selection as it is after every
// change: a replacement, an edited text, a dropped field, a new report.
TEST_F(CommandsTest, TheObjectPanelFollowsEveryChange) {
  TRMPage* page = AddPage();
  AddBand(page, 2, 100, 60, "Band1");
  TRMMemoView* memo = Add(page, 10, 110, 60, 20, "Memo1");
  memo->Memo = QStringList{"old"};
  // The window is opened after the template is built, so the form starts with these objects
  // already on its page.
  Open();
  QLabel* panel = form->StatusPanels[2];
  Surface()->UnselectAll();
  memo->Selected = true;
  // The Selected flag and SelectionCount are separate pieces of state. A test that selects by hand
  // sets both and then asks the form to reload, because writing the two directly notifies nobody.
  SelectionCount = 1;
  form->LoadToolbarsFromSelection();
  ASSERT_EQ(panel->text(), "Memo1: old");

  form->padEditReplace->trigger();
  TRMFindReplaceForm* find = form->FindReplaceForm;
  ASSERT_NE(find, nullptr);
  find->cmbSearch->setEditText("old");
  find->cmbReplace->setEditText("replaced");
  {
    // Message boxes raised by the replacement are answered with Yes, so the test does not wait for
    // a user.
    endo::ScopedMessageHandler yes(IDYES);
    find->btnReplaceAll->click();
    // The replacement goes on while events are processed, so the loop has to pump them. The
    // deadline of 20 seconds turns a search that never ends into a failed assertion instead of a
    // hanging test.
    QDeadlineTimer deadline(20000);
    while (find->Searching() && !deadline.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_FALSE(find->Searching());
  }
  EXPECT_EQ(panel->text(), "Memo1: replaced") << "after replace all";

  TRMDesignerForm::TextEditorDialog = [](QStringList& Lines) {
    Lines = QStringList{"edited"};
    return true;
  };
  // The editor hook is a static member, so it outlives this form. The guard clears it even when an
  // assertion leaves the test early; otherwise later tests would get this lambda, whose captured
  // behaviour overwrites the text with "edited".
  const auto restore = qScopeGuard([] { TRMDesignerForm::TextEditorDialog = nullptr; });
  form->EditMemoText(memo);
  EXPECT_EQ(panel->text(), "Memo1: edited") << "after the text editor";

  // The drop point's y of 120 lies inside Band1, which spans 100 to 160. The new view's name is
  // chosen by the designer, so the expected text is built from the dropped object rather than
  // written out.
  Surface()->DropField(QPoint(200, 120), "Query1.\"Name\"");
  ASSERT_EQ(SelectionCount, 1);
  const TRMView* dropped = page->Object(Surface()->IndexOfLastSelected());
  EXPECT_EQ(panel->text(), dropped->Name + ": [Query1.\"Name\"]") << "after a drop";

  form->SetModified(false);
  form->BtnFileNewClick();
  EXPECT_EQ(panel->text(), QString()) << "after New";
}

// Two sub-reports show the second page. The one on the third page is created first, so a lookup by
// creation order would give "SubOfThree" and fail. Pages that no sub-report shows get the 页 label
// with their one-based number.
TEST_F(CommandsTest, TabsNameThePagesThatSubReportsShow) {
  TRMPage* p1 = AddPage();
  AddPage();
  TRMPage* p3 = AddPage();
  AddSub(*this, p3, 1, "SubOfThree");
  AddSub(*this, p1, 1, "SubOfOne");
  Open();
  ASSERT_EQ(form->Tab1->count(), 3);
  EXPECT_EQ(form->Tab1->tabText(0), "页1");
  EXPECT_EQ(form->Tab1->tabText(1), "SubOfOne");  // pages are searched in order
  EXPECT_EQ(form->Tab1->tabText(2), "页3");
  // The change is made on the tab widget itself, so this covers the path from the tab signal to
  // the form's current page.
  form->Tab1->setCurrentIndex(2);
  EXPECT_EQ(form->CurrentPageIndex, 2);
  EXPECT_EQ(form->CurrentPage(), p3);
}

// Page index 1 goes away. "ToTwo" pointed at it and is removed with it, while "ToFour" pointed at
// index 3 and must now say 2 to keep showing the same page. The current page was the deleted one,
// so the form falls back to index 0.
TEST_F(CommandsTest, DeletingAPageDropsItsSubReportsAndShiftsLaterTargets) {
  TRMPage* p1 = AddPage();
  AddPage();
  AddPage();
  AddPage();
  AddSub(*this, p1, 1, "ToTwo");
  AddSub(*this, p1, 3, "ToFour");
  Open();
  form->SetCurrentPage(1);
  form->DeletePage(1);
  ASSERT_EQ(report->Pages()->GetCount(), 3);
  ASSERT_EQ(p1->ObjectCount(), 1);
  EXPECT_EQ(p1->Object(0)->Name, "ToFour");
  EXPECT_EQ(static_cast<TRMSubReportView*>(p1->Object(0))->SubPage, 2);
  EXPECT_EQ(form->CurrentPageIndex, 0);
  EXPECT_EQ(form->Tab1->count(), 3);
  EXPECT_EQ(form->Tab1->tabText(2), "ToFour");
  EXPECT_TRUE(form->GetModified());
}

// A report keeps at least one page: the same page object stays in the list and merely loses its
// objects, so pointers to the page remain valid.
TEST_F(CommandsTest, DeletingTheOnlyPageEmptiesIt) {
  TRMPage* page = AddPage();
  Add(page, 10, 10, 20, 20);
  Open();
  form->DeletePage(0);
  ASSERT_EQ(report->Pages()->GetCount(), 1);
  EXPECT_EQ(report->Pages()->GetPage(0), page);
  EXPECT_EQ(page->ObjectCount(), 0);
}

TEST_F(CommandsTest, AddingAPageKeepsItOnlyWhenThePageSetupIsConfirmed) {
  AddPage();
  Open();
  // The stub takes the place of the page setup dialog and reports its result through the
  // PageSetupAccepted global. On a refusal the added page has to be taken back, with the current
  // index and the modified flag as they were.
  form->PageSetupCommand = [] { PageSetupAccepted = false; };
  form->AddReportPage();
  EXPECT_EQ(report->Pages()->GetCount(), 1);
  EXPECT_EQ(form->CurrentPageIndex, 0);
  EXPECT_FALSE(form->GetModified());
  form->PageSetupCommand = [] { PageSetupAccepted = true; };
  form->AddReportPage();
  EXPECT_EQ(report->Pages()->GetCount(), 2);
  EXPECT_EQ(form->CurrentPageIndex, 1);
  EXPECT_EQ(report->Pages()->GetPage(1)->Name, "Page2");
  EXPECT_TRUE(form->GetModified());
}

// Names match without regard to case, so "total" finds "Total". Text of the form "Page" plus a
// number is one-based: with two pages, "Page2" leads to index 1, while 0, 3, -1, a missing number
// and a letter leave the current page alone.
TEST_F(CommandsTest, SelectObjectSelectsByNameOrSwitchesToAnExistingPage) {
  TRMPage* p1 = AddPage();
  AddPage();
  TRMView* memo = Add(p1, 10, 10, 20, 20, "Total");
  Open();
  form->SelectObject("total");
  EXPECT_TRUE(memo->Selected);
  EXPECT_EQ(SelectionCount, 1);
  for (const char* bad : {"Page", "Pagex", "Page0", "Page3", "Page-1"}) {
    form->SelectObject(bad);
    EXPECT_EQ(form->CurrentPageIndex, 0) << bad;
  }
  form->SelectObject("Page2");
  EXPECT_EQ(form->CurrentPageIndex, 1);
}

TEST_F(CommandsTest, PageEditModeDisablesThePageFileAndBandCommands) {
  AddPage();
  // False opens the form for editing a page alone. Commands that add, remove or replace pages, or
  // need the whole report, are then disabled, while saving under a name and select-all stay
  // usable.
  Open(false);
  for (QAction* a : {form->padNewPage, form->btnAddPage, form->padpopAddPage, form->padNewForm, form->btnAddForm,
                     form->padDeletePage, form->btnDeletePage, form->padFileOpen, form->btnFileOpen, form->padFileNew,
                     form->BtnFileNew, form->padPrint, form->btnPrint, form->padPreview, form->btnPreview,
                     form->padVarList, form->padPageSetup, form->btnPageSetup})
    EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
  EXPECT_FALSE(form->OB3->isEnabled());
  EXPECT_FALSE(form->OB5->isEnabled());
  EXPECT_TRUE(form->padFileSaveAs->isEnabled());
  EXPECT_TRUE(form->padSelectAll->isEnabled());
  // The first form is destroyed before another is opened on the same report, so the two never
  // exist side by side.
  form.reset();
  Open(true);
  EXPECT_TRUE(form->btnAddPage->isEnabled());
  EXPECT_TRUE(form->OB3->isEnabled());
  EXPECT_TRUE(form->padPreview->isEnabled());
}

// SelectionKind gives 0 for nothing, 1 for a band, 2 for a memo, 4 for a picture and 8 for several
// objects, and adds 16 once the clipboard holds something. Paste is off in each table row because
// nothing has been copied yet.
TEST_F(CommandsTest, SelectionCommandsFollowTheSelectionKind) {
  TRMPage* page = AddPage();
  TRMView* band = AddBand(page, 5, 300, 40);
  TRMView* memo = Add(page, 10, 10, 20, 20);
  TRMView* picture = Add<TRMPictureView>(page, 100, 10, 20, 20);
  Open();
  struct Case {
    std::vector<TRMView*> selected;
    int kind;
    bool cut, paste, edit, text, frame;
  };
  const Case cases[] = {
      {{}, 0, false, false, false, false, false},           {{band}, 1, true, false, true, false, false},
      {{memo}, 2, true, false, true, true, true},           {{picture}, 4, true, false, true, false, true},
      {{memo, picture}, 8, true, false, false, true, true},
  };
  for (const Case& c : cases) {
    Surface()->UnselectAll();
    for (TRMView* v : c.selected) v->Selected = true;
    SelectionCount = int(c.selected.size());
    form->RefreshCommands();
    EXPECT_EQ(form->SelectionKind(), c.kind);
    EXPECT_EQ(form->padCut->isEnabled(), c.cut) << c.kind;
    EXPECT_EQ(form->padPaste->isEnabled(), c.paste) << c.kind;
    EXPECT_EQ(form->padEdit->isEnabled(), c.edit) << c.kind;
    EXPECT_EQ(form->btnBold->isEnabled(), c.text) << c.kind;
    EXPECT_EQ(form->edtFrameWidth->isEnabled(), c.frame) << c.kind;
  }
  Surface()->UnselectAll();
  memo->Selected = true;
  SelectionCount = 1;
  form->CopyCommand();
  // The memo contributes 2 and the filled clipboard 16, so the result is 18 and paste becomes
  // available.
  EXPECT_EQ(form->SelectionKind(), 2 | 16);
  EXPECT_TRUE(form->padPaste->isEnabled());
}

// The band covers 100 to 150. The second memo runs from 110 to 150 and still counts as inside
// although it touches the lower edge; the last one runs from 140 to 160 and stays out.
// SelectionCount must come to 3, not count the already selected memo twice.
TEST_F(CommandsTest, SelectAllInABandAddsItsOtherObjectsAndCountsThem) {
  TRMPage* page = AddPage();
  TRMView* band = AddBand(page, 5, 100, 50);
  TRMView* in1 = Add(page, 10, 105, 20, 20);
  TRMView* in2 = Add(page, 40, 110, 20, 40);
  TRMView* across = Add(page, 70, 140, 20, 20);
  Open();
  band->Selected = in1->Selected = true;
  SelectionCount = 2;
  form->SelectAllCommand();
  EXPECT_EQ(Selected(page), (std::vector<TRMView*>{band, in1, in2}));
  EXPECT_EQ(SelectionCount, 3);
  EXPECT_FALSE(across->Selected);
  Surface()->UnselectAll();
  // With nothing selected there is no band to limit the command, so the band and the three memos
  // make 4.
  form->SelectAllCommand();
  EXPECT_EQ(SelectionCount, 4);
}

TEST_F(CommandsTest, CopyWritesTypeClassNameAndRecordPerObjectInListOrder) {
  TRMPage* page = AddPage();
  TRMView* memo = Add(page, 10, 10, 60, 20, "Name1");
  memo->Memo = QStringList{"姓名"};
  TRMView* line = Add<TRMLineView>(page, 100, 10, 60, 0, "Line1");
  Open();
  // Selected is a plain flag and keeps no order, so the entries must come out in the page's object
  // order: memo first, then line.
  line->Selected = memo->Selected = true;
  SelectionCount = 2;
  form->CopyCommand();
  TRMClipboardList& list = RMDesignerClipboard();
  ASSERT_EQ(list.size(), 2u);
  struct Expect {
    quint8 type;
    const char* className;
    const char* name;
  };
  const Expect expected[] = {{0, "TRMMemoView", "Name1"}, {4, "TRMLineView", "Line1"}};
  for (size_t i = 0; i < 2; ++i) {
    TMemoryStream& s = *list[i];
    s.SetPosition(0);
    EXPECT_EQ(RMReadByte(s), expected[i].type);
    EXPECT_EQ(RMReadString(s), expected[i].className);
    // The header has been read by now, and the memo's entry is read once more at the end of the
    // test. Both calls must return the whole object, so the reader cannot depend on where the
    // stream position was left.
    std::unique_ptr<TRMView> back = RMReadClipboardEntry(s);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Name, expected[i].name);
  }
  EXPECT_EQ(page->ObjectCount(), 2);
  EXPECT_EQ(RMReadClipboardEntry(*list[0])->Memo, QStringList{"姓名"});
}

TEST_F(CommandsTest, CutCopiesThenDeletesAndDeleteSparesProtectedObjects) {
  TRMPage* page = AddPage();
  TRMView* a = Add(page, 10, 10, 60, 20);
  TRMView* b = Add(page, 100, 10, 60, 20);
  TRMView* kept = Add(page, 200, 10, 60, 20);
  kept->Restrictions = rmrDontDelete;
  Open();
  a->Selected = true;
  SelectionCount = 1;
  // The anchor points at the view about to be cut. The cut destroys that view, so the anchor must
  // become null or it would dangle.
  SelectionAnchor = a;
  form->CutCommand();
  EXPECT_EQ(RMDesignerClipboard().size(), 1u);
  EXPECT_EQ(page->ObjectCount(), 2);
  EXPECT_EQ(SelectionAnchor, nullptr);
  EXPECT_EQ(SelectionCount, 0);
  // One of the two selected views carries rmrDontDelete. It survives the delete, yet the selection
  // count still drops to 0.
  b->Selected = kept->Selected = true;
  SelectionCount = 2;
  form->DeleteCommand();
  ASSERT_EQ(page->ObjectCount(), 1);
  EXPECT_EQ(page->Object(0), kept);
  EXPECT_EQ(SelectionCount, 0);
  EXPECT_EQ(RMDesignerClipboard().size(), 1u);  // delete leaves the clipboard
}

// The master band refers to its child by name, not by pointer. Deleting the child must blank that
// name, or the master would go on naming a band that no longer exists.
TEST_F(CommandsTest, DeletingAChildBandClearsTheReferencesToIt) {
  TRMPage* page = AddPage();
  auto* master = AddBand(page, 5, 100, 40, "MasterData1");
  auto* child = AddBand(page, 21, 200, 40, "Child1");
  master->ChildBand = "Child1";
  Open();
  child->Selected = true;
  SelectionCount = 1;
  form->DeleteCommand();
  EXPECT_EQ(page->ObjectCount(), 1);
  EXPECT_TRUE(master->ChildBand.isEmpty());
}

TEST_F(CommandsTest, ThePositionBoxShowsTheSelectionInTheChosenUnits) {
  TRMPage* page = AddPage();
  TRMView* a = Add(page, 96, 48, 192, 24);
  Add(page, 300, 48, 100, 24);
  Open();
  a->Selected = true;
  SelectionCount = 1;
  // Flattens the box into one string: each entry is its x offset, a colon and its text, joined by
  // bars. Offset 20 holds the position and 110 the size.
  auto texts = [this] {
    QStringList out;
    for (const auto& t : form->PositionBoxTexts()) out << QString::number(t.X) + ":" + t.Text;
    return out.join('|');
  };
  EXPECT_EQ(texts(), "20:96;48|110:192;24");
  // The conversion uses 96 pixels to the inch: 96 pixels become 25.40 mm or 1.00 inch, and 24
  // pixels become 6.35 mm or 0.25 inch.
  form->SetUnits(1);
  EXPECT_EQ(form->StatusPanels[0]->text(), "MM");
  EXPECT_EQ(texts(), "20:25.40; 12.70|110:50.80; 6.35");
  form->SetUnits(2);
  EXPECT_EQ(form->StatusPanels[0]->text(), "英寸");
  EXPECT_EQ(texts(), "20:1.00; 0.50|110:2.00; 0.25");
  form->SetUnits(0);
  Click(QPoint(100, 60));
  // The second click lands in the other memo, which starts at x 300. With two objects selected the
  // box shows the top left corner of both, 96;48, and a scale in percent instead of a size.
  Click(QPoint(310, 60), Qt::ShiftModifier);
  EXPECT_EQ(texts(), "20:96;48|170:% 100,100");
  // Clicking an empty spot drops the selection, after which the box follows the mouse pointer.
  Click(QPoint(700, 900));
  Hover(QPoint(123, 456));
  EXPECT_EQ(texts(), "20:123;456");
}

// The double click handler receives no position and relies on the x stored by the preceding mouse
// down. An x of 40 is on the units panel and steps 0, 1, 2 and back to 0; 120 is past it and
// changes nothing.
TEST_F(CommandsTest, DoubleClickOnTheUnitsPanelCyclesTheUnits) {
  AddPage();
  Open();
  for (int expected : {1, 2, 0}) {
    form->StatusBarMouseDown(40);
    form->StatusBarDblClick();
    EXPECT_EQ(form->Units, expected);
  }
  form->StatusBarMouseDown(120);
  form->StatusBarDblClick();
  EXPECT_EQ(form->Units, 0);
}

// Label and status bar both see these events. If each of them acted on the double click the units
// would move by two, and the sequence 1, 2, 0 would break at the first case.
TEST_F(CommandsTest, ARealDoubleClickOnTheUnitsPanelStepsTheUnitsOnce) {
  AddPage();
  Open();
  // The units label passes its mouse events on to the status bar: one double
  // click is one step wherever on the units panel it lands.
  const struct {
    QWidget* target;
    QPoint at;
    int units;
  } cases[] = {{form->StatusPanels[0], QPoint(10, 5), 1},
               {form->StatusPanels[0], QPoint(40, 8), 2},
               {form->StatusBar1, QPoint(4, 5), 0}};
  for (const auto& c : cases) {
    // The events a window system delivers for a double click, in order.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
      // Qt reports the buttons still held after the event, so a release carries none while the
      // press and double click carry the left one.
      const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
      QMouseEvent e(type, c.at, c.target->mapToGlobal(c.at), Qt::LeftButton, held, Qt::NoModifier);
      QApplication::sendEvent(c.target, &e);
    }
    EXPECT_EQ(form->Units, c.units) << c.at.x();
  }
}

// One wheel notch is 120 units. A delta of -240 is two notches down, 16 pixels, and 120 then goes
// one notch back up to 8.
TEST_F(CommandsTest, TheWheelScrollsEightPixelsPerNotch) {
  AddPage();
  Open();
  // The form is made small so that the page overflows and the scroll bar gets a range. Events are
  // processed for the new layout to take effect, and the range must exceed 40 or the values below
  // could be clamped.
  form->resize(400, 300);
  QApplication::processEvents();
  auto* bar = form->ScrollBox1->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 40);
  form->WheelScroll(-240);
  EXPECT_EQ(bar->value(), 16);
  form->WheelScroll(120);
  EXPECT_EQ(bar->value(), 8);
}

// In page-edit mode the report's Modified flag and the save commands follow SetModified, but
// ChangedInDesigner stays false. Only the form opened in full mode sets it.
TEST_F(CommandsTest, SetModifiedFollowsTheSaveButtonAndTheChangedFlagInFullModeOnly) {
  AddPage();
  Open(false);
  form->SetModified(true);
  EXPECT_TRUE(report->Modified);
  EXPECT_FALSE(report->ChangedInDesigner);
  EXPECT_TRUE(form->btnFileSave->isEnabled());
  form->SetModified(false);
  EXPECT_FALSE(form->padFileSave->isEnabled());
  form.reset();
  Open(true);
  form->SetModified(true);
  EXPECT_TRUE(report->ChangedInDesigner);
}

TEST(DesignerComponent, OpenFileCountTakesOnlyZeroToNine) {
  TRMDesigner d;
  EXPECT_EQ(d.OpenFileCount(), 4);
  EXPECT_EQ(d.HelpFile, "rmuser.hlp");
  EXPECT_TRUE(d.CloseQuery);
  // Values just outside the range are ignored rather than clamped, so the default of 4 stays.
  for (int bad : {10, -1}) {
    d.SetOpenFileCount(bad);
    EXPECT_EQ(d.OpenFileCount(), 4) << bad;
  }
  d.SetOpenFileCount(9);
  EXPECT_EQ(d.OpenFileCount(), 9);
  d.SetOpenFileCount(0);
  EXPECT_EQ(d.OpenFileCount(), 0);
}

TEST(DesignerComponent, TheLastMadeIsCurrentAndFreeingAnyClearsIt) {
  auto first = std::make_unique<TRMDesigner>();
  EXPECT_EQ(RMCurrentDesignerComponent(), first.get());
  auto second = std::make_unique<TRMDesigner>();
  EXPECT_EQ(RMCurrentDesignerComponent(), second.get());
  // The component freed here is not the current one, yet the global becomes null. It does not keep
  // pointing at the second, which is still alive.
  first.reset();
  EXPECT_EQ(RMCurrentDesignerComponent(), nullptr);
}

TEST(DesignerUnit, RegistrationMakesTheDesignerClassAndTheEndFreesTheClipboard) {
  // The designer may already be registered when this test starts, so it is unregistered first to
  // begin from a known state.
  RMUnregisterDesigner();
  EXPECT_FALSE(RMDesignerClass);
  RMRegisterDesigner();
  EXPECT_TRUE(RMDesignerClass);
  RMDesignerClipboard().push_back(std::make_unique<TMemoryStream>());
  RMUnregisterDesigner();
  EXPECT_FALSE(RMDesignerClass);
  EXPECT_TRUE(RMDesignerClipboardEmpty());
}

}  // namespace

namespace {

TEST_F(CommandsTest, ADialogPageIsDesignedInItsOwnWindowThatCannotBeClosed) {
  AddPage();
  TRMPage* dialog = AddPage();
  dialog->Type = ptDialog;
  dialog->Left = 200, dialog->Top = 150, dialog->Width = 300, dialog->Height = 200;
  dialog->Caption = "患者信息";
  Open();
  // Finds the toolbar action that hosts the OB2 button and asks that for its visibility, since a
  // widget added to a QToolBar is shown and hidden through its action.
  auto memoToolShown = [this] {
    for (QAction* a : form->ToolbarComponent->actions())
      if (form->ToolbarComponent->widgetForAction(a) == form->OB2) return a->isVisible();
    return false;
  };
  EXPECT_TRUE(memoToolShown());
  // Switching to a dialog page puts the design surface inside a separate window with the page's
  // caption and hides the memo tool; going back to page 0 must undo all of this.
  form->SetCurrentPage(1);
  ASSERT_TRUE(form->DialogForm);
  EXPECT_EQ(Surface()->parentWidget(), static_cast<QWidget*>(form->DialogForm));
  EXPECT_EQ(form->DialogForm->windowTitle(), "患者信息");
  EXPECT_FALSE(memoToolShown());
  EXPECT_FALSE(form->DialogForm->close());
  EXPECT_TRUE(form->DialogForm->isVisible());
  // Moving the window is an edit: the new position is written back to the page's Left and the
  // report counts as modified.
  form->DialogForm->move(260, 170);
  EXPECT_EQ(dialog->Left, 260);
  EXPECT_TRUE(form->GetModified());
  form->SetCurrentPage(0);
  EXPECT_FALSE(form->DialogForm);
  EXPECT_EQ(Surface()->parentWidget(), form->ScrollContent);
  EXPECT_TRUE(memoToolShown());
}

}  // namespace
