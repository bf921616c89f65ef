// The band data-source, cross-tab data-source and group condition editors,
// alone and as the designer's edit command opens them.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "designer_fixture.h"
#include "editor_dialogs.h"
#include "platform/core/message_box.h"
#include "report/designer/rm_band_editor_form.h"
#include "report/model/rm_dataset.h"
#include "report/model/rm_dictionary.h"
#include "report/model/rm_globals.h"

namespace {

// Drives the editors that change a band's FormatStr, and the tag editor, first by filling and
// applying the forms directly and then through the designer's edit command. Fill loads a form from
// the band, the test changes its widgets, and Apply checks the input and writes it back, or
// returns false and leaves the band as it was. The fixture supplies two data sets, owned by a
// widget that is published as the active report owner before the editors look for sources. One set
// has an alias and the other an empty one, so that displayed and stored names can be told apart.
class BandEditorsTest : public DesignerTest {
 public:
  void SetUp() override {
    DesignerTest::SetUp();
    owner.setObjectName("PrintForm");
    for (const char* name : {"RMDBDataSet1", "RMDBDataSet2"}) {
      // The data sets are children of owner and are deleted with it.
      auto* ds = new TRMDBDataSet(&owner);
      ds->setObjectName(name);
    }
    RMActiveReportOwner = &owner;
    // With aliases, the dictionary offers the listed sources only; an empty
    // alias shows the name.
    report->Dictionary()->DataSourceAliases.SetVariable("RMDBDataSet1", "病人");
    report->Dictionary()->DataSourceAliases.SetVariable("RMDBDataSet2", "");
  }
  void TearDown() override {
    // The global must not keep pointing at owner, which is destroyed together with the fixture.
    RMActiveReportOwner = nullptr;
    DesignerTest::TearDown();
  }
  QWidget owner;
};

TEST_F(BandEditorsTest, DataBandShowsItsSourceAndWritesTheRealName) {
  struct Case {
    const char* name;
    // One string holds either a record count or a data set name: "25" selects the virtual data set
    // and fills the count edit, while a name selects its entry. A name that is not found selects
    // the first entry, whose text is then what OK writes.
    QString stored;
    QString shown;    // the selected entry
    QString count;    // the count edit
    QString written;  // after OK without changes
  } cases[] = {
      {"count", "25", "虚拟数据集", "25", "25"},
      {"aliased source", "RMDBDataSet1", "病人", "", "RMDBDataSet1"},
      {"source without alias", "RMDBDataSet2", "RMDBDataSet2", "", "RMDBDataSet2"},
      {"no such source", "Gone", "[无]", "", "[无]"},
      {"empty", "", "[无]", "", "[无]"},
  };
  TRMPage* page = AddPage();
  TRMBandView* band = AddBand(page, btMasterData, 40, 20);
  Open();
  for (const Case& c : cases) {
    band->FormatStr = c.stored;
    TRMBandEditorForm f;
    f.Fill(band);
    // The checks below dereference the current entry, so the test stops here if nothing is
    // selected.
    ASSERT_TRUE(f.lstDatasets->currentItem()) << c.name;
    EXPECT_EQ(f.lstDatasets->item(0)->text(), "[无]");
    EXPECT_EQ(f.lstDatasets->item(1)->text(), "虚拟数据集");
    EXPECT_EQ(f.lstDatasets->currentItem()->text(), c.shown) << c.name;
    EXPECT_EQ(f.edtNum->text(), c.count) << c.name;
    EXPECT_EQ(f.edtNum->isEnabled(), c.shown == "虚拟数据集") << c.name;
    EXPECT_EQ(band->FormatStr, c.stored) << c.name;  // nothing before OK
    EXPECT_TRUE(f.Apply()) << c.name;
    EXPECT_EQ(band->FormatStr, c.written) << c.name;
  }
}

TEST_F(BandEditorsTest, ARecordCountMustBeAWholeNumberAboveZero) {
  TRMPage* page = AddPage();
  TRMBandView* band = AddBand(page, btMasterData, 40, 20);
  Open();
  band->Selected = true;
  SelectionCount = 1;
  for (const QString& typed : {QString("0"), QString("-3"), QString("abc"), QString("2.5"), QString()}) {
    // Starts from a valid source each time, so that a refused count written by mistake would show.
    band->FormatStr = "RMDBDataSet2";
    form->UndoList.clear();
    TRMBandEditorForm f;
    f.Fill(band);
    f.lstDatasets->setCurrentRow(1);
    f.edtNum->setText(typed);
    // Catches the error message so that it can be examined here.
    endo::ScopedMessageHandler box;
    EXPECT_FALSE(f.Apply()) << typed.toStdString();
    ASSERT_EQ(box.Messages().size(), 1u) << typed.toStdString();
    EXPECT_TRUE(box.Texts()[0].contains("记录数必须是大于 0 的整数")) << box.Texts()[0].toStdString();
    EXPECT_EQ(band->FormatStr, "RMDBDataSet2");
    EXPECT_TRUE(form->UndoList.empty());
  }
  // A good count is written and can be undone.
  TRMBandEditorForm f;
  f.Fill(band);
  f.lstDatasets->setCurrentRow(1);
  // Surrounding spaces are accepted and dropped before the count is stored.
  f.edtNum->setText(" 12 ");
  EXPECT_TRUE(f.Apply());
  EXPECT_EQ(band->FormatStr, "12");
  // The list was cleared in the last pass of the loop and the refusals add nothing, so this entry
  // comes from the accepted count.
  EXPECT_EQ(form->UndoList.size(), 1u);
}

// The text is a list of "band=value" pairs, each ended by ";", though the last one may lack it.
// Band names match regardless of case but only as a whole. A band without a pair yields "0",
// whereas a text with no ";" at all is returned unchanged for whichever band is asked for.
TEST(CrossBandValue, PairsAreFoundByTheWholeBandName) {
  struct Case {
    const char* text;
    const char* band;
    const char* value;
  } cases[] = {
      {"MasterData1=RMDBDataSet1;Detail1=5;", "MasterData1", "RMDBDataSet1"},
      {"MasterData1=RMDBDataSet1;Detail1=5;", "detail1", "5"},
      {"MasterData1=RMDBDataSet1;Detail1=5", "Detail1", "5"},
      {"MasterBand1=Query1;Band1=7;", "Band1", "7"},  // not the tail of MasterBand1
      {"MasterBand1=Query1;", "Band1", "0"},
      {"MasterData1=RMDBDataSet1;", "Later", "0"},
      {"RMDBDataSet1", "Anything", "RMDBDataSet1"},  // no ";": the whole text
      {"", "Band1", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RMCrossBandValue(c.text, c.band), c.value) << c.text << " / " << c.band;
}

TEST_F(BandEditorsTest, CrossBandListsThePairedBandsAndWritesEveryPair) {
  TRMPage* page = AddPage();
  AddBand(page, btPageHeader, 0, 20, "PageHeader1");  // never paired
  AddBand(page, btMasterData, 40, 20, "MasterData1");
  AddBand(page, btDetailData, 80, 20, "DetailData1");
  AddBand(page, btGroupHeader, 120, 20, "GroupHeader1");  // added later: no pair yet
  TRMBandView* cross = AddBand(page, btCrossData, 160, 20, "CrossData1");
  cross->FormatStr = "MasterData1=RMDBDataSet1;DetailData1=5;";
  Open();
  TRMVBandEditorForm f;
  // Fill returns the number of bands listed: the page header and the cross band itself are left
  // out.
  ASSERT_EQ(f.Fill(cross, page), 3);
  EXPECT_EQ(f.lstBands->item(0)->text(), "MasterData1: " + RMLocalizedString(47077 + btMasterData));
  EXPECT_EQ(f.cmbDataSources->currentText(), "病人");
  // Changing the row reloads the source box and the count edit from the pair of the newly selected
  // band.
  f.lstBands->setCurrentRow(1);
  EXPECT_EQ(f.cmbDataSources->currentText(), "虚拟数据集");
  EXPECT_EQ(f.Edit1->text(), "5");
  f.lstBands->setCurrentRow(2);
  EXPECT_EQ(f.cmbDataSources->currentText(), "[无]");
  // Merely walking through the rows must not alter the band.
  EXPECT_EQ(cross->FormatStr, "MasterData1=RMDBDataSet1;DetailData1=5;");
  // Give the group header a count; leaving stores it.
  f.cmbDataSources->setCurrentIndex(1);
  f.Edit1->setText("3");
  EXPECT_TRUE(f.Apply());
  // Apply stores the row still being edited and appends the missing pair. The first band keeps its
  // real source name, although the box showed the alias.
  EXPECT_EQ(cross->FormatStr, "MasterData1=RMDBDataSet1;DetailData1=5;GroupHeader1=3;");
}

TEST_F(BandEditorsTest, CrossBandRefusesABadCountAndOpensNothingWithoutBands) {
  TRMPage* page = AddPage();
  TRMBandView* cross = AddBand(page, btCrossData, 160, 20, "CrossData1");
  cross->FormatStr = "keep";
  Open();
  {
    TRMVBandEditorForm f;
    // Called without a RunModal handler, as no dialog may open when there is no band to pair.
    EXPECT_EQ(f.ShowEditor(cross), QDialog::Rejected);  // returns at once
  }
  AddBand(page, btMasterData, 40, 20, "MasterData1");
  TRMVBandEditorForm f;
  ASSERT_EQ(f.Fill(cross, page), 1);
  EXPECT_EQ(f.cmbDataSources->currentText(), "[无]");  // "keep" names no data set
  f.cmbDataSources->setCurrentIndex(1);
  f.Edit1->setText("x1");
  endo::ScopedMessageHandler box;
  EXPECT_FALSE(f.Apply());
  ASSERT_EQ(box.Texts().size(), 1);
  // The message quotes what was typed.
  EXPECT_TRUE(box.Texts()[0].contains("x1"));
  EXPECT_EQ(cross->FormatStr, "keep");
}

TEST_F(BandEditorsTest, TheEditCommandOpensTheEditorOfTheBandType) {
  TRMPage* page = AddPage();
  TRMBandView* data = AddBand(page, btDetailData, 40, 20, "DetailData1");
  TRMBandView* group = AddBand(page, btGroupHeader, 80, 20, "GroupHeader1");
  TRMBandView* title = AddBand(page, btReportTitle, 120, 20, "Title1");
  Open();
  // Starts the undo list from empty, so that the sizes checked below count edits only.
  form->UndoList.clear();
  data->Selected = true;
  SelectionCount = 1;
  // The handler has to be set up before the call that opens the dialog, since that call does not
  // return until the dialog is closed.
  RunModal([](QDialog* d) {
    auto* f = qobject_cast<TRMBandEditorForm*>(d);
    ASSERT_TRUE(f);
    // This source has an empty alias and is therefore listed under its own name.
    f->lstDatasets->setCurrentItem(f->lstDatasets->findItems("RMDBDataSet2", Qt::MatchExactly).value(0));
    f->btnOK->click();
  });
  form->ShowObjectEditor(data);
  EXPECT_EQ(data->FormatStr, "RMDBDataSet2");
  EXPECT_EQ(form->UndoList.size(), 1u);  // BeforeChange came first

  // SelectionCount can stay at 1, because one band is deselected as another is selected.
  data->Selected = false;
  group->Selected = true;
  group->FormatStr = "[Query1.\"Kind\"]";
  RunModal([](QDialog* d) {
    auto* f = qobject_cast<TRMGroupEditorForm*>(d);
    ASSERT_TRUE(f);
    // The condition opens fully selected, so typing replaces it.
    EXPECT_EQ(f->Edit1->selectedText(), "[Query1.\"Kind\"]");
    f->Edit1->setText("[Query1.\"Ward\"]");
    f->btnOK->click();
  });
  form->ShowObjectEditor(group);
  EXPECT_EQ(group->FormatStr, "[Query1.\"Ward\"]");
  EXPECT_EQ(form->UndoList.size(), 2u);

  // No editor for a title band; and none for a band that may not be edited.
  group->Selected = false;
  title->Selected = true;
  // Set by the handler if a dialog does appear; the handler also rejects it, so that a failure
  // does not leave the test waiting.
  bool opened = false;
  RunModal([&opened](QDialog* d) {
    opened = true;
    d->reject();
  });
  form->ShowObjectEditor(title);
  group->Restrictions = rmrDontEditContents;
  group->Selected = true;
  title->Selected = false;
  form->ShowObjectEditor(group);
  QApplication::processEvents();
  EXPECT_FALSE(opened);
  // The handler was never used and refers to the local variable opened, so it must be withdrawn
  // before this function returns.
  CancelPendingModal();
}

// The tag is edited in the same form as the group condition, under a different title.
TEST_F(BandEditorsTest, TagEditorAndExpressionButton) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 10, 10, 40, 20);
  m->Tag = "old";
  Open();
  m->Selected = true;
  SelectionCount = 1;
  form->UndoList.clear();
  // Takes the place of the expression editor: it puts the result into e and returns true to have
  // it accepted. The button then copies it into the edit, from where OK writes it to the tag.
  RMEditExpressionHook = [](const QString&, QString& e) {
    e = "[Date]";
    return true;
  };
  RunModal([](QDialog* d) {
    auto* f = qobject_cast<TRMGroupEditorForm*>(d);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->windowTitle(), "Object Tag");
    EXPECT_EQ(f->Edit1->text(), "old");
    f->btnExpression->click();
    f->btnOK->click();
  });
  RMTagEditorHook(m);
  // The hook is global and would otherwise remain in force for later tests.
  RMEditExpressionHook = nullptr;
  EXPECT_EQ(m->Tag, "[Date]");
  EXPECT_EQ(form->UndoList.size(), 1u);
}

}  // namespace
