// The designer settings kept in the key store, the options dialog with its
// round trip, and the report information dialog.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStatusBar>
#include <QTemporaryDir>

#include "designer_fixture.h"
#include "platform/core/key_store.h"
#include "platform/core/message_box.h"
#include "platform/core/modal.h"
#include "report/designer/rm_des_options_form.h"
#include "report/designer/rm_fields_form.h"
#include "report/designer/rm_insp_form.h"
#include "report/designer/rm_report_property_form.h"
#include "report/expr/rm_library.h"
#include "report/model/rm_controls.h"
#include "tests/support/test_support.h"

namespace {

// These are key names below RMRegistryKey(); the binary case further down reaches the same place
// by joining the two with a backslash.
const QString kDesigner = "Form\\RMDesignerForm";
const QString kInspector = "Form\\TRMInspForm";
const QString kRecent = "Last Open Files";
const QString kFields = "Form\\TRMInsFieldsForm";

class SettingsTest : public DesignerTest {
 public:
  // Returned by value, so each access uses its own short-lived store object and none stays open
  // while the designer loads or saves.
  TRegistryIniFile Ini() { return TRegistryIniFile(RMRegistryKey()); }
  QString Text(const QString& section, const QString& ident) { return Ini().ReadString(section, ident, "<none>"); }
};

TEST_F(SettingsTest, StoredValuesOutsideTheirRangeReadAsDefaults) {
  // GridSize falls back to 4, Units and Selection to 0, and PagePosition to 5. SplitPos differs: a
  // number that is too small is raised to the lower limit, so both 5 and -100 read as 10.
  struct Case {
    const char* ident;
    QString stored;  // empty: a binary value
    int expected;
  } cases[] = {
      {"GridSize", "8", 8},     {"GridSize", "18", 18},   {"GridSize", "0", 4},     {"GridSize", "-8", 4},
      {"GridSize", "abc", 4},   {"GridSize", "", 4},      {"Units", "2", 2},        {"Units", "3", 0},
      {"Units", "-1", 0},       {"PagePosition", "4", 4}, {"PagePosition", "2", 5}, {"PagePosition", "6", 5},
      {"Selection", "1", 1},    {"Selection", "2", 0},    {"SplitPos", "80", 80},   {"SplitPos", "5", 10},
      {"SplitPos", "-100", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ident) + "=" + c.stored.toStdString());
    const QString section = QString(c.ident) == "SplitPos" ? kInspector : kDesigner;
    if (c.stored.isEmpty()) {
      // The four bytes hold 8, a valid grid size, but as a binary value. The expected 4 shows that
      // the type of the entry counts, not just its content.
      TRegistry reg;
      ASSERT_TRUE(reg.OpenKey(RMRegistryKey() + "\\" + section, true));
      reg.WriteBinaryData(c.ident, QByteArray("\x08\x00\x00\x00", 4));
    } else {
      Ini().WriteString(section, c.ident, c.stored);
    }
    AddPage();
    Open();
    // Every setting is collected under its ident, so one lookup by c.ident serves all cases. An
    // ident missing here would make at() throw.
    const std::map<std::string, int> state = {{"GridSize", form->GridSize},
                                              {"Units", form->Units},
                                              {"PagePosition", form->PagePosition},
                                              {"Selection", form->Selection},
                                              {"SplitPos", form->Inspector->SplitPos}};
    EXPECT_EQ(state.at(c.ident), c.expected);
    // Destroying the designer writes its settings, so the entry is deleted after this. In the
    // other order the saved value would be back in the store for the next case.
    form.reset();
    report->Pages()->Clear();
    Ini().DeleteKey(section, c.ident);
  }
}

TEST_F(SettingsTest, UnitsStoredAsInchesShowAtStart) {
  Ini().WriteString(kDesigner, "Units", "2");
  AddPage();
  Open();
  EXPECT_EQ(form->StatusPanels[0]->text(), "英寸");
}

TEST_F(SettingsTest, TheRecentListIsReadAtShowAndTheFirstFileOpensItself) {
  QTemporaryDir dir;
  {
    // A second report serves to write a file with one page and a memo whose name can be recognised
    // after loading.
    TRMReport other;
    TRMPage* page = other.Pages()->Add();
    page->CreateUniqueName();
    auto memo = std::make_unique<TRMMemoView>();
    memo->Name = "LastOne";
    page->AddObject(std::move(memo));
    other.SaveToFile(dir.path() + "/last.rmf");
    // The designer has to work on the fixture's report, so the global is pointed back at it while
    // the second report still exists.
    RMActiveReport = report.get();
  }
  Ini().WriteString(kRecent, "File1", dir.path() + "/last.rmf");
  Ini().WriteString(kRecent, "File2", "/b.rmf");
  // File3 is missing. Reading stops at the first gap, so this entry must not turn up in
  // RecentFiles.
  Ini().WriteString(kRecent, "File4", "/after-a-gap.rmf");
  Ini().WriteString(kDesigner, "AutoOpenLastFile", "1");
  Open();  // the report has no pages
  EXPECT_EQ(form->RecentFiles, (QStringList{dir.path() + "/last.rmf", "/b.rmf"}));
  // The report started empty, so this one page can come only from last.rmf, and the memo LastOne
  // confirms it.
  ASSERT_EQ(report->Pages()->GetCount(), 1);
  EXPECT_NE(report->Pages()->GetPage(0)->FindObject("LastOne"), nullptr);
  EXPECT_TRUE(form->itmFileFile[0]->isVisible());
  // The menu items count from 0: two files fill items 0 and 1, and item 2 stays hidden.
  EXPECT_FALSE(form->itmFileFile[2]->isVisible());
}

TEST_F(SettingsTest, SavingWritesTextsAndTheWholeRecentList) {
  // This entry lies beyond the two files saved later. It would survive if saving merely overwrote
  // File1 and File2, so its absence shows that the old list is removed first.
  Ini().WriteString(kRecent, "File7", "/stale.rmf");
  AddPage();
  Open();
  // Set after Open(), because showing the designer reads the list from the store and would replace
  // it.
  form->RecentFiles = {"/a.rmf", "/b.rmf"};
  form->SetGridSize(18);
  form->SetGridShow(false);
  form->UseTableName = false;
  // The settings are saved when the designer is destroyed, so the store is examined from here on.
  form.reset();
  EXPECT_EQ(Text(kDesigner, "GridSize"), "18");
  EXPECT_EQ(Text(kDesigner, "GridShow"), "0");
  // GridAlign, PagePosition and the inspector entries were not changed here: saving writes the
  // values in use, not just the edited ones.
  EXPECT_EQ(Text(kDesigner, "GridAlign"), "1");
  EXPECT_EQ(Text(kDesigner, "UseTableName"), "0");
  EXPECT_EQ(Text(kDesigner, "PagePosition"), "5");
  EXPECT_EQ(Text(kInspector, "isVisible"), "1");
  EXPECT_EQ(Text(kInspector, "SplitPos"), "75");
  QStringList idents;
  Ini().ReadSection(kRecent, idents);
  // Sorted so that the comparison does not depend on the order in which the store lists its
  // entries.
  idents.sort();
  EXPECT_EQ(idents, (QStringList{"File1", "File2"}));
  EXPECT_EQ(Text(kRecent, "File2"), "/b.rmf");
}

TEST_F(SettingsTest, ThePageEditDesignerLeavesTheRecentListAlone) {
  Ini().WriteString(kRecent, "File1", "/kept.rmf");
  AddPage();
  Open(false);
  // The list stays empty in this mode even though the store has an entry. Saving that empty list
  // would wipe File1, so this mode must skip both the reading and the writing.
  EXPECT_TRUE(form->RecentFiles.isEmpty());
  form.reset();
  EXPECT_EQ(Text(kRecent, "File1"), "/kept.rmf");
}

TEST_F(SettingsTest, ReopeningShowsTheLastFileAndTheGridChosenInOptions) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/TA4-1.rmf";
  {
    TRMReport other;
    other.Pages()->Add()->CreateUniqueName();
    other.SaveToFile(file);
    RMActiveReport = report.get();
  }
  AddPage();
  Open();
  endo::ScopedModalHandler modal;
  // RB2 stands for the 8 pixel grid, which differs from the default of 4 and so shows that the
  // choice was stored.
  modal.OnShow = [](QDialog* d) {
    static_cast<TRMDesOptionsForm*>(d)->RB2->setChecked(true);
    return int(QDialog::Accepted);
  };
  form->padOptionsClick();
  form->OpenReport(file);
  // Ending the first session saves the grid and the recent list; the Open() that follows must find
  // both in the store.
  form.reset();
  Open();
  EXPECT_EQ(form->GridSize, 8);
  ASSERT_FALSE(form->RecentFiles.isEmpty());
  EXPECT_EQ(form->RecentFiles.first(), file);
  EXPECT_TRUE(form->itmFileFile[0]->text().endsWith("TA4-1.rmf"));
}

// The field window is kept open or closed from one opening of the designer
// to the next, as its user left it; a modal designer (as the print window
// opens it) shows it once it is up.
TEST_F(SettingsTest, TheFieldWindowLeftOpenComesBackWithTheDesigner) {
  AddPage();
  // The global pointer is tested first, since there may be no field window at all.
  auto fieldsShown = [] { return InsFieldsWindow && InsFieldsWindow->isVisible(); };
  // Builds the designer by hand instead of through Open(), because Qt applies a window modality
  // only when the window is next shown, so it has to be set before show().
  auto openModal = [this] {
    form = std::make_unique<TRMDesignerForm>(true);
    RMActiveDesigner = form.get();
    form->setWindowModality(Qt::ApplicationModal);
    form->resize(1200, 900);
    form->show();
    QApplication::processEvents();
  };
  // A fresh store: open.
  Open();
  EXPECT_TRUE(fieldsShown());
  // As a child of the designer the field window is destroyed with it, so each later opening gets a
  // new window and the state has to travel through the store.
  EXPECT_EQ(InsFieldsWindow->parentWidget(), form.get());
  // Closed by its user: closed next time.
  InsFieldsWindow->close();
  form.reset();
  EXPECT_EQ(Text(kFields, "isVisible"), "0");
  Open();
  EXPECT_FALSE(fieldsShown());
  // Opened again and left open: open next time, in a modal designer too.
  form->ShowInsFieldsWindow();
  form.reset();
  EXPECT_EQ(Text(kFields, "isVisible"), "1");
  openModal();
  // In a modal designer the window comes up through the event loop some time after show(), so the
  // check waits up to 5 seconds instead of looking once.
  EXPECT_TRUE(endo::test::WaitFor(fieldsShown, 5000));
  // Left open in a designer that ended its modal run (hidden, then freed).
  form->hide();
  // Hiding the designer at the end of its modal run must not count as the user closing the field
  // window, so the stored value stays 1.
  form.reset();
  EXPECT_EQ(Text(kFields, "isVisible"), "1");
  // The page-edit designer does not open it, and keeps the setting.
  Open(false);
  EXPECT_FALSE(fieldsShown());
  form.reset();
  EXPECT_EQ(Text(kFields, "isVisible"), "0");
}

// --- the options dialog ---------------------------------------------------------------------------

TEST_F(SettingsTest, TheOptionsRoundTripWritesBackTheSameValues) {
  // Several of these differ from what a fresh store gives, such as grid 8 against 4 and page
  // position 3 against 5. A setting dropped on the way would return as its default and fail.
  const std::pair<const char*, const char*> stored[] = {
      {"AutoOpenLastFile", "1"}, {"GridShow", "0"},     {"GridAlign", "0"},
      {"GridSize", "8"},         {"Units", "1"},        {"EditAfterInsert", "1"},
      {"Selection", "1"},        {"PagePosition", "3"}, {"BandTitles", "0"},
      {"LocalPropNames", "1"},   {"UseTableName", "0"}};
  for (const auto& [ident, value] : stored) Ini().WriteString(kDesigner, ident, value);
  AddPage();
  Open();
  // The dialog is accepted untouched, so each value travels from the store to the designer, into
  // the controls, back to the designer and into the store again.
  endo::ScopedModalHandler modal(QDialog::Accepted);
  form->padOptionsClick();
  ASSERT_EQ(modal.Shown().size(), 1u);
  form.reset();
  for (const auto& [ident, value] : stored) EXPECT_EQ(Text(kDesigner, ident), value) << ident;
  // These two settings live outside the form, in the locale object and in a static member. They
  // outlive form.reset() and are put back for the tests that follow.
  RMGetLocale()->LocalPropNames = false;
  TRMBandView::ShowBandTitles = true;
}

TEST_F(SettingsTest, OptionsChosenInTheDialogReachTheDesigner) {
  AddPage();
  Open();
  endo::ScopedModalHandler modal;
  modal.OnShow = [](QDialog* d) {
    auto* o = dynamic_cast<TRMDesOptionsForm*>(d);
    EXPECT_TRUE(o->RB1->isChecked());  // filled from the designer: 4 pixels
    EXPECT_TRUE(o->RB9->isChecked());  // centred
    // The four choices are read back below as grid 18, page position 4, units 2 and selection 1.
    o->RB3->setChecked(true);
    o->RB11->setChecked(true);
    o->RB8->setChecked(true);
    o->CB6->setChecked(true);
    return int(QDialog::Accepted);
  };
  form->padOptionsClick();
  EXPECT_EQ(form->GridSize, 18);
  EXPECT_EQ(form->PagePosition, 4);
  EXPECT_EQ(form->Units, 2);
  EXPECT_EQ(form->Selection, 1);
  // The second round picks the 4 pixel grid but cancels, so the designer must still have the 18
  // from the first round.
  modal.OnShow = [](QDialog* d) {
    static_cast<TRMDesOptionsForm*>(d)->RB1->setChecked(true);
    return int(QDialog::Rejected);
  };
  form->padOptionsClick();
  EXPECT_EQ(form->GridSize, 18);
}

TEST_F(SettingsTest, AFreshStoreShowsTheEditorDefaults) {
  TRMDesOptionsForm dialog;
  EXPECT_EQ(dialog.TextFontCombo->FontName(), "Arial");
  EXPECT_EQ(dialog.TextFontSizeCB->currentText(), "10");
  EXPECT_EQ(dialog.ScriptFontCombo->FontName(), "Courier New");
  EXPECT_EQ(dialog.ScriptFontSizeCB->currentText(), "10");
  EXPECT_TRUE(dialog.ERB1->isChecked());
  // While ERB1 is checked the text font controls are disabled. The script font has no such switch
  // and stays enabled.
  for (QWidget* w :
       std::initializer_list<QWidget*>{dialog.Label2, dialog.TextFontCombo, dialog.Label3, dialog.TextFontSizeCB})
    EXPECT_FALSE(w->isEnabled());
  EXPECT_TRUE(dialog.ScriptFontCombo->isEnabled());
  dialog.ERB2->setChecked(true);
  EXPECT_TRUE(dialog.TextFontCombo->isEnabled());
  EXPECT_EQ(dialog.SampleTextPanel->font().pointSize(), 10);
  EXPECT_EQ(dialog.PageControl1->currentWidget(), dialog.Tab1);
}

TEST_F(SettingsTest, EditorSettingsAreWrittenOnlyOnOkAndOnlyWholeSizes) {
  {
    TRMDesOptionsForm dialog;
    dialog.ERB2->setChecked(true);
    dialog.TextFontSizeCB->setEditText("12");
    dialog.reject();
  }
  EXPECT_EQ(Text("Form\\TRMDesignerForm", "TextFontSize"), "<none>");
  {
    TRMDesOptionsForm dialog;
    dialog.ERB2->setChecked(true);
    dialog.TextFontSizeCB->setEditText("12");
    // "big" is not a whole number: the sample keeps its font, and accept() leaves this size out
    // while still writing the others.
    dialog.ScriptFontSizeCB->setEditText("big");
    const QFont sample = dialog.SampleScriptPanel->font();
    dialog.UpdateSample(dialog.SampleScriptPanel, dialog.ScriptFontCombo, dialog.ScriptFontSizeCB);
    EXPECT_EQ(dialog.SampleScriptPanel->font(), sample);
    dialog.accept();
  }
  EXPECT_EQ(Text("Form\\TRMDesignerForm", "TextFontSize"), "12");
  EXPECT_EQ(Text("Form\\TRMDesignerForm", "ScriptFontSize"), "<none>");
  EXPECT_EQ(Text("Form\\TRMDesignerForm", "UseDefaultFont"), "0");
  TRMDesOptionsForm again;
  EXPECT_TRUE(again.ERB2->isChecked());
  EXPECT_EQ(again.TextFontSizeCB->currentText(), "12");
  // Nothing was stored for the script size, so a new dialog falls back to 10.
  EXPECT_EQ(again.ScriptFontSizeCB->currentText(), "10");
}

// --- report information --------------------------------------------------------------------------

TEST_F(SettingsTest, ReportInformationIsEditedOnACopy) {
  AddPage();
  report->ReportInfo.Title = "Chest";
  report->ReportInfo.Comment = "line one\r\nline two\r\n";
  Open();
  endo::ScopedModalHandler modal;
  modal.OnShow = [](QDialog* d) {
    auto* p = dynamic_cast<TRMReportProperty*>(d);
    // FormShow() fills the controls from the report, so the handler calls it before it reads or
    // changes them.
    p->FormShow();
    EXPECT_EQ(p->edtTitle->text(), "Chest");
    // The edit control holds bare line feeds although the report has CR LF. The last check below
    // expects the CR LF pairs back after an accepted edit.
    EXPECT_EQ(p->memComment->toPlainText(), "line one\nline two\n");
    p->edtAuthor->setText("Dr. Wang");
    return int(QDialog::Rejected);
  };
  form->padFilePropertyClick();
  // The name was typed into the dialog and then cancelled, so the report must not have it.
  EXPECT_EQ(report->ReportInfo.Author, "");
  modal.OnShow = [](QDialog* d) {
    auto* p = static_cast<TRMReportProperty*>(d);
    p->FormShow();
    p->edtAuthor->setText("Dr. Wang");
    p->accept();
    return int(QDialog::Accepted);
  };
  form->padFilePropertyClick();
  EXPECT_EQ(report->ReportInfo.Author, "Dr. Wang");
  EXPECT_EQ(report->ReportInfo.Title, "Chest");
  EXPECT_EQ(report->ReportInfo.Comment, "line one\r\nline two\r\n");
}

}  // namespace
