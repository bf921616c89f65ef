// The field pickers: the "DB fields" dialog behind InsertDBField and the
// field window with its lists, roll-up, splitter and drags onto the page.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include "designer_fixture.h"
#include "platform/core/key_store.h"
#include "platform/core/message_box.h"
#include "platform/core/modal.h"
#include "report/designer/rm_designer_component.h"
#include "report/designer/rm_fields_form.h"
#include "report/designer/rm_insp_form.h"
#include "report/designer/rm_templ_form.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_dictionary.h"
#include "report_data_sets.h"

namespace {

// Runs each test with the key store pointed at a temporary folder and with no data set remembered
// by either field picker, so a place, splitter or choice kept by one test cannot reach the next.
class FieldsFormTest : public DesignerTest {
 public:
  // The folder is set before the base SetUp, so whatever the base reads from the key store already
  // comes from the temporary one. The two remembered names are statics that outlive their forms,
  // hence the clearing by hand.
  void SetUp() override {
    ASSERT_TRUE(keys.isValid());
    endo::SetKeyStoreFolder(keys.path());
    DesignerTest::SetUp();
    TRMFieldsForm::LastFieldsDataSet.clear();
    TRMInsFieldsForm::LastInsDataSet.clear();
  }
  // The field window goes first, while the designer it belongs to still exists; when it is already
  // gone the pointer is null and the delete does nothing. The key store folder is reset last, so
  // anything the base TearDown stores still lands in the temporary folder.
  void TearDown() override {
    delete InsFieldsWindow.data();
    RMActiveReportOwner = nullptr;
    DesignerTest::TearDown();
    endo::SetKeyStoreFolder(QString());
  }
  // A test that skips this call runs without data sets. With it there are Query1, with fields id
  // and Name, and Query2, with field code.
  void AddDataSets() { data.Add(); }
  // Makes the item current without a mouse event. A failed assertion returns from this helper
  // only, so the calling test carries on after it.
  static void Select(QListWidget* List, const QString& Text) {
    const auto found = List->findItems(Text, Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty()) << Text.toStdString();
    List->setCurrentItem(found.first());
  }
  static QStringList Texts(const QListWidget* List) {
    QStringList out;
    for (int i = 0; i < List->count(); ++i) out << List->item(i)->text();
    return out;
  }
  QTemporaryDir keys;
  // Destroyed only after TearDown has run, so the data sets are still there while the designer is
  // taken down.
  ReportDataSets data;
};

TEST_F(FieldsFormTest, InsertDBFieldGivesTheBracketedFieldWithOrWithoutTheTable) {
  AddDataSets();
  AddPage();
  TRMDesignerForm* d = Open();
  struct Case {
    bool useTable, ok;
    QString dataSet, field, returned;
  } cases[] = {
      {true, true, "Query1", "Name", "[Query1.\"Name\"]"},
      {false, true, "Query1", "Name", "[\"Name\"]"},
      {true, false, "Query1", "Name", ""},
      {true, true, "Query2", "", ""},  // no field selected
  };
  // The order matters for the check after the loop: the last case picks Query2, and that is the
  // data set the next dialog must start on.
  for (const Case& c : cases) {
    // Starting from the opposite value proves both directions: the first case opens with the box
    // clear, ticks it, and must find UseTableName true afterwards. The third case does the same
    // but ends in Cancel.
    d->UseTableName = !c.useTable;
    endo::ScopedModalHandler modal;
    // Plays the user while InsertDBField waits on its dialog: the button click sets the dialog's
    // result, and returning that result hands it to the caller.
    modal.OnShow = [&](QDialog* dialog) {
      auto* f = static_cast<TRMFieldsForm*>(dialog);
      EXPECT_EQ(f->chkUseTableName->isChecked(), !c.useTable);
      f->chkUseTableName->setChecked(c.useTable);
      Select(f->lstDatasets, c.dataSet);
      if (!c.field.isEmpty())
        Select(f->lstFields, c.field);
      else
        f->lstFields->setCurrentRow(-1);
      (c.ok ? f->btnOK : f->btnCancel)->click();
      return f->result();
    };
    EXPECT_EQ(d->InsertDBField(), c.returned) << c.field.toStdString();
    EXPECT_EQ(d->UseTableName, c.useTable);  // taken back in both cases
  }
  // The dialog remembers its data set.
  TRMFieldsForm again;
  EXPECT_EQ(again.lstDatasets->currentItem()->text(), QStringLiteral("Query2"));
  // A double click on a field closes with OK.
  Select(again.lstFields, "code");
  emit again.lstFields->itemDoubleClicked(again.lstFields->currentItem());
  EXPECT_EQ(again.result(), QDialog::Accepted);
  // SelectedField carries no brackets; InsertDBField's return value has them.
  EXPECT_EQ(again.SelectedField, QStringLiteral("Query2.\"code\""));
}

// The mouse picks as the arrow keys do: a click on a data set fills the
// field list, a click on a field chooses it, in the dialog and the window.
TEST_F(FieldsFormTest, AMouseClickPicksADataSetAndAField) {
  AddDataSets();
  AddPage();
  TRMDesignerForm* d = Open();
  TRMFieldsForm dialog(d);
  dialog.show();
  ClickItem(dialog.lstDatasets, "Query2");
  EXPECT_EQ(ItemTexts(dialog.lstFields), QStringList{"code"});
  // Going back to Query1 shows that the field list is replaced on each click, not added to: two
  // entries, with no leftover code.
  ClickItem(dialog.lstDatasets, "Query1");
  EXPECT_EQ(ItemTexts(dialog.lstFields), (QStringList{"id", "Name"}));
  ClickItem(dialog.lstFields, "Name");
  dialog.chkUseTableName->setChecked(true);
  dialog.btnOK->click();
  EXPECT_EQ(dialog.SelectedField, QStringLiteral("Query1.\"Name\""));

  TRMInsFieldsForm w(d);
  w.show();
  ClickItem(w.DatasetsLB, "Query2");
  EXPECT_EQ(ItemTexts(w.FieldsLB), QStringList{"code"});
  ClickItem(w.FieldsLB, "code");
  // The caller owns the returned data. It is null when there is no field to drag, so it is checked
  // before it is read.
  std::unique_ptr<QMimeData> data(w.FieldsLB->FieldMimeData());
  ASSERT_TRUE(data);
  EXPECT_EQ(QString::fromUtf8(data->data(QString::fromLatin1(kRMFieldMimeType))), QStringLiteral("Query2.\"code\""));
}

TEST_F(FieldsFormTest, WithoutDataSetsTheListsAreEmptyAndNothingIsInserted) {
  AddPage();
  TRMDesignerForm* d = Open();
  endo::ScopedModalHandler modal;
  modal.OnShow = [&](QDialog* dialog) {
    auto* f = static_cast<TRMFieldsForm*>(dialog);
    EXPECT_EQ(f->lstDatasets->count(), 0);
    EXPECT_EQ(f->lstFields->count(), 0);
    // OK, not Cancel, is clicked, so the empty string below comes from having no field to insert.
    f->btnOK->click();
    return f->result();
  };
  EXPECT_EQ(d->InsertDBField(), QString());
  TRMInsFieldsForm w(d);
  w.show();
  EXPECT_EQ(w.FieldsLB->count(), 0);
  EXPECT_EQ(w.FieldsLB->FieldMimeData(), nullptr);
}

TEST_F(FieldsFormTest, TheInsertKeyShowsTheFieldWindowWhoseDragDropsAMemoWithTheField) {
  AddDataSets();
  TRMPage* page = AddPage();
  AddBand(page, 2, 100, 60);
  TRMDesignerForm* d = Open();
  QKeyEvent key(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
  EXPECT_TRUE(d->DesignerKeyDown(Qt::Key_Insert, Qt::NoModifier));
  ASSERT_TRUE(InsFieldsWindow);
  // Kept as a plain pointer so that a later press of Insert can be shown to reuse this very
  // window.
  TRMInsFieldsForm* w = InsFieldsWindow;
  EXPECT_EQ(w->parentWidget(), d);
  EXPECT_EQ(w->DatasetsLB->count(), 2);
  Select(w->DatasetsLB, "Query1");
  Select(w->FieldsLB, "Name");
  std::unique_ptr<QMimeData> data(w->FieldsLB->FieldMimeData());
  ASSERT_TRUE(data);
  const QString field = QString::fromUtf8(data->data(QString::fromLatin1(kRMFieldMimeType)));
  EXPECT_EQ(field, QStringLiteral("Query1.\"Name\""));  // always with the data set
  // The count before the drop is also the index of the object the drop appends, which is how the
  // new memo is found below.
  const int before = page->ObjectCount();
  // The dragged text has no brackets; the drop adds them, so Query1."Name" becomes [Query1."Name"]
  // in the memo.
  Surface()->DropField(QPoint(40, 110), field);
  ASSERT_EQ(page->ObjectCount(), before + 1);
  EXPECT_EQ(page->Object(before)->Memo, QStringList{"[Query1.\"Name\"]"});
  // Insert again while the window exists: the same window, expanded.
  w->ToggleRollUp();
  EXPECT_TRUE(d->DesignerKeyDown(Qt::Key_Insert, Qt::NoModifier));
  EXPECT_EQ(InsFieldsWindow.data(), w);
  EXPECT_FALSE(w->DatasetsLB->isHidden());
  // RefreshLists keeps the chosen data set.
  Select(w->DatasetsLB, "Query2");
  w->RefreshLists();
  EXPECT_EQ(w->DatasetsLB->currentItem()->text(), QStringLiteral("Query2"));
  // One field means the list belongs to Query2; a fall back to Query1 would give two.
  EXPECT_EQ(w->FieldsLB->count(), 1);
}

TEST_F(FieldsFormTest, TheWindowRollsUpAndBackAndItsSplitterStaysInsideAndIsRemembered) {
  AddDataSets();
  AddPage();
  TRMDesignerForm* d = Open();
  // Made with new because close() ends in a deferred delete of the window.
  auto* w = new TRMInsFieldsForm(d);
  w->show();
  w->resize(400, 250);
  const int height = w->height();
  w->ToggleRollUp();
  EXPECT_EQ(w->ClientHeight(), 0);
  EXPECT_TRUE(w->DatasetsLB->isHidden());
  w->ToggleRollUp();
  EXPECT_EQ(w->height(), height);
  EXPECT_FALSE(w->DatasetsLB->isHidden());
  // The splitter drag moves the list's bottom, within the window.
  w->SetListHeight(120);
  w->SplitterMouseDown(1);
  // Grabbed at 1 and moved to 31, the splitter travels 30, so the list grows from 120 to 150. The
  // two far moves that follow are clamped to the client height and to 0.
  w->SplitterMouseMove(31);
  EXPECT_EQ(w->ListHeight(), 150);
  w->SplitterMouseMove(5000);
  EXPECT_EQ(w->ListHeight(), w->ClientHeight());
  w->SplitterMouseMove(-5000);
  EXPECT_EQ(w->ListHeight(), 0);
  w->SplitterMouseUp();
  w->SplitterMouseMove(80);
  EXPECT_EQ(w->ListHeight(), 0);  // no longer dragging
  w->SetListHeight(90);
  w->close();  // hides, saves and frees the window
  QApplication::processEvents();
  // processEvents does not by itself deliver a deferred delete posted at this level, so it is sent
  // explicitly before the pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(InsFieldsWindow);
  TRMInsFieldsForm again(d);
  EXPECT_EQ(again.ListHeight(), 90);
}

// The report under the field window changes (its dictionary's data-set
// aliases, its data sets): each command leaves the window listing what the
// report has now, never a data set that is gone.
TEST_F(FieldsFormTest, TheFieldWindowListsTheReportsDataSetsAfterNewOpenTemplateAndUndo) {
  AddDataSets();
  QTemporaryDir files;
  ASSERT_TRUE(files.isValid());
  // Reports, a template and a dictionary whose aliases show one data set
  // under another name, written by reports of their own.
  auto aliasing = [](TRMDataDictionary& d, const QString& dataSet, const QString& alias) {
    // As soon as the dictionary holds a data-set alias, the window lists just the aliased sets,
    // under their aliases; with no alias it lists all data sets by their own names. The cases
    // below rest on this.
    d.FieldAliases.SetVariable(dataSet, alias);
  };
  const QString reportFile = files.filePath("b.rmf"), templateFile = files.filePath("T.rmt"),
                dictionaryFile = files.filePath("names.rmd");
  {
    TRMReport other;
    other.Pages()->Add()->CreateUniqueName();
    aliasing(*other.Dictionary(), "Query2", "Exams");
    other.SaveToFile(reportFile);
    // Cleared so that the template carries the Query1 alias alone, not the Query2 one already
    // saved in the report file.
    other.Dictionary()->FieldAliases.Clear();
    aliasing(*other.Dictionary(), "Query1", "检查");
    QString name = templateFile;
    other.SaveTemplate(name, {"desc"}, TRMPicture());
    TRMDataDictionary names;
    aliasing(names, "Query1", "People");
    names.SaveToFile(dictionaryFile);
  }
  RMActiveReport = report.get();
  aliasing(*report->Dictionary(), "Query1", "Patients");
  AddPage();
  TRMDesignerForm* d = Open();
  d->ShowInsFieldsWindow();
  ASSERT_TRUE(InsFieldsWindow);
  TRMInsFieldsForm* w = InsFieldsWindow;
  ASSERT_EQ(Texts(w->DatasetsLB), QStringList{"Patients"});
  TRMDesigner component;
  component.TemplateDir = files.path();
  endo::ScopedMessageHandler question(IDNO);  // reports made modified are not saved
  endo::ScopedModalHandler modal;
  // Picks template T in the template dialog and rejects every other dialog. FormShow is called by
  // hand before the list is searched for T.
  modal.OnShow = [](QDialog* dialog) {
    auto* templ = dynamic_cast<TRMTemplForm*>(dialog);
    if (!templ) return int(QDialog::Rejected);
    templ->FormShow();
    for (int i = 0; i < templ->lsvTempl->count(); ++i)
      if (templ->lsvTempl->item(i)->text() == "T") templ->lsvTempl->item(i)->setSelected(true);
    return int(QDialog::Accepted);
  };
  // The cases form one sequence: each acts on the report the previous one left, so they cannot be
  // reordered. An alias changes only the shown name, so Exams still has Query2's field code.
  struct Case {
    const char* name;
    std::function<void()> act;
    QStringList dataSets, fields;
  } cases[] = {
      {"Open", [&] { d->OpenReport(reportFile); }, {"Exams"}, {"code"}},
      {"Open a dictionary", [&] { d->OpenReport(dictionaryFile); }, {"People"}, {"id", "Name"}},
      {"New from template", [&] { d->padFileNewClick(); }, {"检查"}, {"id", "Name"}},
      {"an undo entry for a data-set control",
       [&] {
         TRMPage* dialog = AddPage();
         dialog->Type = ptDialog;
         TRMView* control = Add<TRMNonVisualControl>(dialog, 10, 10, 28, 28, "ADOQuery1");
         // The dialog page just added is the second page, index 1.
         d->SetCurrentPage(1);
         control->Selected = true;
         // The aliases change behind the window's back here; it can show Codes only because
         // recording the undo entry refreshes it.
         report->Dictionary()->FieldAliases.Clear();
         aliasing(*report->Dictionary(), "Query2", "Codes");
         d->RecordUndo(rmukOrder);  // as Bring to front does
       },
       {"Codes"},
       {"code"}},
      {"Undo of that entry",
       [&] {
         // Again changed directly, so the refresh has to come from the undo. With no alias left,
         // both data sets appear under their own names.
         report->Dictionary()->FieldAliases.Clear();
         d->btnUndoClick();
       },
       {"Query1", "Query2"},
       {"id", "Name"}},
      {"New, with a data set freed",
       [&] {
         // Frees the data set itself while the window still lists it; the New command must then
         // drop it from the list.
         delete data.owner.findChild<QObject*>("Query1");
         d->BtnFileNewClick();
       },
       {"Query2"},
       {"code"}},
  };
  for (const Case& c : cases) {
    c.act();
    // The commands must refresh the existing window, not replace it. This stops the test on
    // failure because w would no longer be the live window in the checks below.
    ASSERT_EQ(InsFieldsWindow.data(), w) << c.name;
    EXPECT_EQ(Texts(w->DatasetsLB).join('|').toStdString(), c.dataSets.join('|').toStdString()) << c.name;
    EXPECT_EQ(Texts(w->FieldsLB).join('|').toStdString(), c.fields.join('|').toStdString()) << c.name;
  }
}

}  // namespace

TEST_F(FieldsFormTest, TheFieldWindowStaysAboveTheDesignerButBelowItsModalDialogs) {
  AddDataSets();
  AddPage();
  TRMDesignerForm* d = Open();
  d->ShowInsFieldsWindow();
  ASSERT_TRUE(InsFieldsWindow);
  QApplication::processEvents();
  TRMInsFieldsForm* w = InsFieldsWindow;
  ASSERT_TRUE(StaysOnTop(w));
  const DialogsSeen seen = WhileModalDialogs(w, [d] { d->padOptionsClick(); });
  QApplication::processEvents();
  // Proves that a dialog really appeared; without one, the next check would pass with nothing
  // observed.
  ASSERT_EQ(seen.shown, 1);
  EXPECT_FALSE(seen.onTopWhileShown);
  EXPECT_TRUE(StaysOnTop(w));
}

// The field window has a title bar with a close button; closed by it or
// from the menu's "Insert DB fields", it opens again where it was, with its
// splitter where it was.
TEST_F(FieldsFormTest, TheFieldWindowKeepsItsPlaceAndSplitterWhenClosedFromTheMenuOrByItself) {
  AddDataSets();
  AddPage();
  TRMDesignerForm* d = Open();
  // The same menu action opens the window when there is none and closes it when there is one, so
  // callers check InsFieldsWindow first when they need it open.
  auto menu = [d] {
    d->padSetToolbarClick();
    d->Pan9->trigger();
  };
  struct Case {
    const char* how;
    std::function<void(TRMInsFieldsForm*)> close;
    QRect place;
    int splitter;
    // A frame a skin draws inside the window, kept out by its contents
    // margins: the skin grows the window by it.
    QMargins frame;
  } cases[] = {
      {"from the menu", [&](TRMInsFieldsForm*) { menu(); }, QRect(60, 320, 380, 260), 70, {}},
      {"by its close button", [](TRMInsFieldsForm* w) { w->close(); }, QRect(90, 280, 360, 240), 110, {}},
      {"by its close button, with a frame drawn inside",
       [](TRMInsFieldsForm* w) { w->close(); },
       QRect(70, 300, 370, 250),
       90,
       {4, 26, 4, 4}},
  };
  // Only the size grows; the position stays. Margins 4, 26, 4, 4 add 8 to the width and 30 to the
  // height, so a reopened window must come up as 362 by 220 to reach the expected 370 by 250.
  auto frame = [](TRMInsFieldsForm* w, QMargins m) {
    if (m.isNull()) return;
    w->setContentsMargins(m);
    w->resize(w->size().grownBy(m));
  };
  for (const Case& c : cases) {
    if (!InsFieldsWindow) menu();
    ASSERT_TRUE(InsFieldsWindow) << c.how;
    frame(InsFieldsWindow, c.frame);
    QPointer<TRMInsFieldsForm> w = InsFieldsWindow.data();
    const Qt::WindowFlags flags = w->windowFlags();
    EXPECT_FALSE(flags & Qt::FramelessWindowHint) << c.how;
    EXPECT_TRUE((flags & Qt::WindowTitleHint) && (flags & Qt::WindowSystemMenuHint) &&
                (flags & Qt::WindowCloseButtonHint))
        << c.how;
    w->setGeometry(c.place);
    w->SetListHeight(c.splitter);
    c.close(w);
    // Closing frees the window through a deferred delete, so each poll delivers those events until
    // the QPointer turns null.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
          return w.isNull();
        },
        30000))
        << c.how;
    EXPECT_TRUE(InsFieldsWindow.isNull()) << c.how;
    menu();
    ASSERT_TRUE(InsFieldsWindow) << c.how;
    // Margins belong to one window object, so the newly made window needs its frame applied again
    // before the geometry is compared.
    frame(InsFieldsWindow, c.frame);
    EXPECT_TRUE(InsFieldsWindow->isVisible()) << c.how;
    EXPECT_EQ(InsFieldsWindow->geometry(), c.place) << c.how;
    EXPECT_EQ(InsFieldsWindow->ListHeight(), c.splitter) << c.how;
    // The lists stand within the frame.
    EXPECT_TRUE(InsFieldsWindow->contentsRect().contains(InsFieldsWindow->DatasetsLB->geometry())) << c.how;
    EXPECT_TRUE(InsFieldsWindow->contentsRect().contains(InsFieldsWindow->FieldsLB->geometry())) << c.how;
    // The next case reuses this window, and frame() returns early on null margins, so it could not
    // take a frame off.
    InsFieldsWindow->setContentsMargins({});
  }
}

TEST_F(FieldsFormTest, AFieldWindowNeverPlacedOpensUnderTheInspectorAndAPlacedOneWhereItWas) {
  AddDataSets();
  AddPage();
  TRMDesignerForm* d = Open();
  ASSERT_TRUE(d->Inspector);
  // The window the designer opened at first goes: one is made afresh below.
  delete InsFieldsWindow.data();
  d->Inspector->setGeometry(100, 50, 180, 150);
  const QRect avail = d->screen()->availableGeometry();
  d->ShowInsFieldsWindow();
  ASSERT_TRUE(InsFieldsWindow);
  const QRect fresh = InsFieldsWindow->geometry();
  EXPECT_EQ(fresh.left(), 100);
  // QRect::bottom() is top plus height minus one, here 50 + 150 - 1 = 199, so the window must
  // start at 200 or lower.
  EXPECT_GT(fresh.top(), d->Inspector->geometry().bottom());
  EXPECT_TRUE(avail.contains(fresh)) << fresh.x() << "," << fresh.y() << " " << fresh.width() << "x" << fresh.height();
  // Placed by the user and saved as the window goes: the next one opens there.
  InsFieldsWindow->setGeometry(40, 300, 400, 200);
  // Saved by hand because the window is deleted directly below, without the close() that would
  // save it.
  RMSaveFormPosition(InsFieldsWindow);
  delete InsFieldsWindow.data();
  d->ShowInsFieldsWindow();
  ASSERT_TRUE(InsFieldsWindow);
  EXPECT_EQ(InsFieldsWindow->geometry(), QRect(40, 300, 400, 200));
}
