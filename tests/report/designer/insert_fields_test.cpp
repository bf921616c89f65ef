// The designer tool "Insert DB fields" on a query of a fresh database, and
// the name a report uses for the data set that reads a query.
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QRadioButton>
#include <QTemporaryDir>

#include "designer_fixture.h"
#include "editor_dialogs.h"
#include "platform/db/ado.h"
#include "platform/db/database_file.h"
#include "platform/db/fields.h"
#include "report/designer/rm_insert_fields_form.h"
#include "report/model/rm_dataset.h"
#include "report/model/rm_globals.h"

namespace {

// Runs the designer's field insertion tool on a table with five columns and checks the memos,
// bands, selection and undo entry it leaves behind. SetUp creates the database file, opens a query
// on it and ties a TRMDBDataSet to that query, both owned by the widget that is made the active
// report owner. A test adds a page, adjusts field widths or margins, calls Open(), and then
// Insert(), which prepares the answers for the modal dialog before starting the tool. The results
// are read back from the page through Memos() and Bands(). The last test needs no designer window
// and asks directly for the name of a data set.
class InsertFieldsTest : public DesignerTest {
 public:
  void SetUp() override {
    DesignerTest::SetUp();
    ASSERT_TRUE(dir.isValid());
    endo::db::CreateDatabaseFile(dir.filePath("f.db"));
    // The connection string names f.db without a folder, so the base folder is set to the
    // temporary directory before Open().
    conn.SetBaseFolder(dir.path());
    conn.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=f.db");
    conn.Open();
    conn.Execute("create table t (Name text(20), Age integer, Ward text(8), Bed integer, Note text(40))");
    owner.setObjectName("PrintForm");
    query = new TADOQuery(&owner);
    query->setObjectName("Query1");
    query->SetConnection(&conn);
    query->SQL()->SetText("select * from t");
    query->Open();
    source = new TRMDBDataSet(&owner);
    source->setObjectName("RMDBDataSet1");
    source->SetDataSet(query);
    RMActiveReportOwner = &owner;
  }
  void TearDown() override {
    CancelPendingModal();
    // The global points at a member of this fixture, so it is cleared before that member is
    // destroyed.
    RMActiveReportOwner = nullptr;
    DesignerTest::TearDown();
  }
  // Runs the tool choosing Fields with the given options.
  void Insert(const QStringList& fields, bool horizontal = true, bool titles = true, bool bands = true) {
    // The answers are registered first because InsertDBFields() does not return until its modal
    // dialog has closed.
    RunModal([=](QDialog* d) {
      auto* f = qobject_cast<TRMInsertFieldsForm*>(d);
      ASSERT_TRUE(f);
      EXPECT_EQ(f->DatasetCB->currentText(), "Query1");
      for (const QString& name : fields)
        for (QListWidgetItem* item : f->FieldsL->findItems(name, Qt::MatchExactly)) item->setSelected(true);
      (horizontal ? f->HorzRB : f->VertRB)->setChecked(true);
      f->HeaderCB->setChecked(titles);
      f->BandCB->setChecked(bands);
      d->accept();
    });
    form->InsertDBFields();
  }
  std::vector<TRMMemoView*> Memos(TRMPage* page) {
    // Page order is kept, so tests can address the memos by index: title and data alternate when
    // titles are on, and data memos follow one another when they are off.
    std::vector<TRMMemoView*> out;
    for (int i = 0; i < page->ObjectCount(); ++i)
      if (auto* m = dynamic_cast<TRMMemoView*>(page->Object(i))) out.push_back(m);
    return out;
  }
  std::vector<TRMBandView*> Bands(TRMPage* page) {
    std::vector<TRMBandView*> out;
    for (int i = 0; i < page->ObjectCount(); ++i)
      if (auto* b = dynamic_cast<TRMBandView*>(page->Object(i))) out.push_back(b);
    return out;
  }
  // Read from the surface rather than written as a number; it needs the form, so it is called
  // after Open().
  int Grid() { return form->Surface->GridStep(); }

  QTemporaryDir dir;
  TADOConnection conn;
  QWidget owner;
  TADOQuery* query = nullptr;
  TRMDBDataSet* source = nullptr;
};

TEST_F(InsertFieldsTest, RowWithTitlesAndBands) {
  TRMPage* page = AddPage();
  query->FindField("Name")->SetDisplayLabel("姓名");
  query->FindField("Name")->SetDisplayWidth(10);
  Open();
  Insert({"Name", "Age"});
  const auto memos = Memos(page);
  // Two fields with a title and a data memo each give four, in the order title, data, title, data.
  ASSERT_EQ(memos.size(), 4u);
  const int top = page->TopMarginY(), left = page->LeftMarginX();
  TRMMemoView *title1 = memos[0], *data1 = memos[1], *title2 = memos[2], *data2 = memos[3];
  EXPECT_EQ(title1->Memo, QStringList{"姓名"});
  EXPECT_TRUE(title1->Font.bold());
  EXPECT_FALSE(data1->Font.bold());
  EXPECT_EQ(data1->Memo, QStringList{"[Query1.\"Name\"]"});
  EXPECT_EQ(data2->Memo, QStringList{"[Query1.\"Age\"]"});
  EXPECT_EQ(QPoint(title1->Left, title1->Top), QPoint(left, top));
  EXPECT_EQ(QPoint(data1->Left, data1->Top), QPoint(left, top + 72));
  // The second column starts one grid step after the first, whose width is that of its data memo.
  EXPECT_EQ(title2->Left, left + Grid() + data1->Width);
  for (TRMMemoView* m : memos) EXPECT_EQ(m->Width % Grid(), 0) << m->Name.toStdString();
  const auto bands = Bands(page);
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_EQ(bands[0]->GetBandType(), btPageHeader);
  EXPECT_EQ(bands[0]->Top, top);
  // The header band reaches from the top margin down to the bottom edge of the titles.
  EXPECT_EQ(bands[0]->Height, title2->Top + title2->Height - top);
  EXPECT_EQ(bands[1]->GetBandType(), btMasterData);
  EXPECT_EQ(bands[1]->Top, top + 72);
  // The band is bound through the name of the TRMDBDataSet that reads the query, not through
  // "Query1".
  EXPECT_EQ(bands[1]->FormatStr, "RMDBDataSet1");
  // Four memos and two bands end up selected, and they share a single undo entry, so one undo
  // covers the whole insertion.
  EXPECT_EQ(SelectionCount, 6);
  ASSERT_EQ(form->UndoList.size(), 1u);
  EXPECT_EQ(form->UndoList[0].Kind, rmukAdd);
  EXPECT_EQ(form->UndoList[0].Items.size(), 6u);
}

TEST_F(InsertFieldsTest, NarrowPageShrinksTheRowAndNoTitleOutgrowsItsData) {
  TRMPage* page = AddPage();
  // Left margin 40 and right margin PageWidth - 240 leave 240 - 40 = 200 pixels, an average of 40
  // for each of the five columns.
  page->Margins = QMargins(40, 40, page->PageInfo.PageWidth - 240, 40);  // 200 pixels between margins
  ASSERT_EQ(page->RightMarginX() - page->LeftMarginX(), 200);
  for (const char* f : {"Name", "Age", "Ward", "Bed", "Note"}) query->FindField(f)->SetDisplayWidth(12);
  Open();
  Insert({"Name", "Age", "Ward", "Bed", "Note"});
  const auto memos = Memos(page);
  ASSERT_EQ(memos.size(), 10u);
  for (size_t i = 0; i < memos.size(); i += 2) {
    TRMMemoView *title = memos[i], *data = memos[i + 1];
    EXPECT_LE(title->Width, data->Width) << i;
    EXPECT_EQ(title->Left, data->Left) << i;
    EXPECT_GE(data->Width, Grid()) << i;
  }
  const TRMMemoView* last = memos.back();
  // One pixel past the right margin is tolerated.
  EXPECT_LE(last->Left + last->Width, page->RightMarginX() + 1);
  EXPECT_EQ(memos[0]->Left, page->LeftMarginX());

  // No room at all between the margins: the row is left as laid out.
  TRMPage* none = AddPage();
  // With 40 on the left and PageWidth - 40 on the right, both margins fall on the same x, so there
  // is no width to shrink into.
  none->Margins = QMargins(40, 40, none->PageInfo.PageWidth - 40, 40);
  ASSERT_EQ(none->RightMarginX(), none->LeftMarginX());
  form->RefreshPageTabs();
  form->SetCurrentPage(1);
  Insert({"Name", "Age"}, true, false, false);
  const auto row = Memos(none);
  ASSERT_EQ(row.size(), 2u);
  EXPECT_EQ(row[1]->Left, row[0]->Left + Grid() + row[0]->Width);
  EXPECT_GT(row[0]->Width, Grid());
}

TEST_F(InsertFieldsTest, ColumnWithoutTitlesAndAnExistingPageHeader) {
  TRMPage* page = AddPage();
  AddBand(page, btPageHeader, 0, 30, "PageHeader1");
  query->FindField("Age")->SetDisplayWidth(0);
  Open();
  // A row with titles on a page that has a page header: the master-data
  // band only.
  Insert({"Name"});
  auto bands = Bands(page);
  // The page header that was already there counts as one of the two, so no second header was
  // added.
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_EQ(bands[1]->GetBandType(), btMasterData);

  TRMPage* second = AddPage();
  form->RefreshPageTabs();
  form->SetCurrentPage(1);
  Insert({"Age", "Bed"}, /*horizontal=*/false, /*titles=*/false);
  const auto memos = Memos(second);
  ASSERT_EQ(memos.size(), 2u);
  // Display width 0: six "=" characters, down to the grid.
  QFont font(NewMemoFontName);
  font.setPointSize(NewMemoFontSize);
  const int six = QFontMetrics(font).horizontalAdvance("======");
  // The integer division rounds down to a grid multiple: 45 pixels on a grid of 4 would give 44.
  // The maximum keeps one grid step when the text is narrower than that.
  EXPECT_EQ(memos[0]->Width, std::max(Grid(), six / Grid() * Grid()));
  EXPECT_EQ(memos[1]->Top, memos[0]->Top + Grid() + memos[0]->Height);
  bands = Bands(second);
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0]->GetBandType(), btMasterData);
  EXPECT_EQ(bands[0]->Height, memos[1]->Top + memos[1]->Height - second->TopMarginY());
}

TEST_F(InsertFieldsTest, NothingIsMadeWithoutAFieldOrWithoutTheDataSet) {
  TRMPage* page = AddPage();
  Open();
  // Accepting the dialog with no field chosen must not leave an empty undo entry either.
  Insert({});
  EXPECT_EQ(page->ObjectCount(), 0);
  EXPECT_TRUE(form->UndoList.empty());
  // The query goes away while the dialog is open.
  RunModal([this](QDialog* d) {
    auto* f = static_cast<TRMInsertFieldsForm*>(d);
    f->FieldsL->item(0)->setSelected(true);
    // Deleting the query also detaches it from its owner widget, which therefore does not delete
    // it a second time.
    delete query;
    query = nullptr;
    d->accept();
  });
  form->InsertDBFields();
  EXPECT_EQ(page->ObjectCount(), 0);
  EXPECT_TRUE(form->UndoList.empty());
}

TEST_F(InsertFieldsTest, DataSetNameIsPlainOnTheReportOwnerElseQualified) {
  EXPECT_EQ(RMFindDBDataSetName(query), "RMDBDataSet1");
  QWidget other;
  other.setObjectName("DataForm");
  TADOQuery q2(nullptr);
  q2.setObjectName("Query2");
  auto* s2 = new TRMDBDataSet(&other);
  s2->setObjectName("Patients");
  s2->SetDataSet(&q2);
  // This data set belongs to a widget other than the active report owner, so the owner's name and
  // a dot come first.
  EXPECT_EQ(RMFindDBDataSetName(&q2), "DataForm.Patients");
  // A query that no TRMDBDataSet reads has no name to give, and a null query is answered the same
  // way.
  TADOQuery lonely(nullptr);
  EXPECT_EQ(RMFindDBDataSetName(&lonely), "");
  EXPECT_EQ(RMFindDBDataSetName(nullptr), "");
}

}  // namespace
