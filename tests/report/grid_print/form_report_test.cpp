// Reports built from a window: the walk, the bands and placing, captions,
// the grid table (titles, rows, footers, pages of columns, double frame,
// selected rows) and the print classes of the standard controls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <map>
#include <memory>

#include "grid/core/db_grid.h"
#include "platform/core/format_settings.h"
#include "platform/db/ado.h"
#include "platform/db/database_file.h"
#include "platform/richtext/rtf.h"
#include "report/grid_print/rm_form_report.h"
#include "report/grid_print/rm_grid_report.h"
#include "report/grid_print/rm_print_controls.h"
#include "report/model/rm_band_view.h"
#include "report/model/rm_calc_views.h"
#include "report/model/rm_dataset.h"
#include "report/model/rm_rich_view.h"
#include "report/model/rm_views.h"
#include "report/preview/rm_preview_form.h"
#include "report/preview/rm_preview_report.h"
#include "tests/support/test_support.h"

using ::testing::HasSubstr;

namespace {

// Page margin in pixels that the expected positions add to a control's own place. An A4 page is
// 794 pixels wide at 96 dpi, which leaves 794 - 2 * 38 = 718 to print on.
constexpr int kMargin = 38;

// Gives each test an empty form, a three-row table behind an open query, and a form report that
// prints the form. Tests add controls, call Build or Run, and then inspect the report's pages,
// mostly without printing them.
class FormReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RMRegisterStandardViews();
    // Saved before the form report exists and put back after it is gone, so a test leaves the
    // global active report as it found it.
    savedReport_ = RMActiveReport;
    ASSERT_TRUE(dir.isValid());
    endo::db::CreateDatabaseFile(dir.filePath("t.db"));
    form = std::make_unique<QWidget>();
    form->setObjectName("Form1");
    form->setGeometry(0, 0, 700, 500);
    // The connection, query and data source are children of the form and are deleted with it; the
    // fixture's pointers to them own nothing.
    conn = new TADOConnection(form.get());
    conn->SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + dir.filePath("t.db"));
    conn->Open();
    conn->Execute("create table t (id integer primary key, name text(20), flag bit, n integer, amount float)");
    // Row i holds the name r<i>, the flag i % 2, ten times i and one and a half times i, so row 3
    // is 3, r3, 1, 30, 4.5.
    for (int i = 1; i <= 3; ++i)
      conn->Execute(QString("insert into t values (%1, 'r%1', %2, %3, %4)").arg(i).arg(i % 2).arg(i * 10).arg(i * 1.5));
    query = new TADOQuery(form.get());
    query->setObjectName("Query1");
    query->SetConnection(conn);
    query->SQL()->SetText("select * from t order by id");
    query->Open();
    source = new TDataSource(form.get());
    source->SetDataSet(query);
    fr = std::make_unique<TRMFormReport>();
    fr->SetPrintControl(form.get());
  }
  void TearDown() override {
    // The report goes first, while the form it was told to print and the query still exist.
    fr.reset();
    RMActiveReport = savedReport_;
  }

  // The grid belongs to the form. Captions are the field names in capitals, so a title cell ("ID")
  // can be told from a data cell, which holds a reference to the field.
  TDBGridEh* AddGrid(const std::vector<std::pair<QString, int>>& Columns, int Left = 0, int Top = 0) {
    auto* grid = new TDBGridEh(form.get());
    grid->setGeometry(Left, Top, 600, 200);
    grid->SetDataSource(source);
    for (const auto& [field, width] : Columns) {
      TColumnEh* column = grid->Columns().Add();
      column->SetFieldName(field);
      column->SetWidth(width);
      column->Title().SetCaption(field.toUpper());
    }
    return grid;
  }

  // Objects of a page that are not bands, in page order.
  static std::vector<TRMView*> Objects(TRMPage* Page) {
    // Type code 2 marks bands, so what is left are the objects made from controls and captions.
    std::vector<TRMView*> out;
    for (int i = 0; i < Page->ObjectCount(); ++i)
      if (Page->Object(i)->TypeCode != 2) out.push_back(Page->Object(i));
    return out;
  }
  static TRMBandView* Band(TRMPage* Page, quint8 Type) {
    // Returns the first band of the type, or null when the page has none, which several tests use
    // to check that a band is absent. The tests below look for 5 as the data band, 2 as the title
    // band and 1 as the summary.
    for (int i = 0; i < Page->ObjectCount(); ++i)
      if (auto* b = dynamic_cast<TRMBandView*>(Page->Object(i)); b && b->GetBandType() == Type) return b;
    return nullptr;
  }
  static QString Text(const TRMView* v) { return v->Memo.join("|"); }
  TRMPage* Page(int i) { return fr->GetReport()->Pages()->GetPage(i); }
  int PageCount() { return fr->GetReport()->Pages()->GetCount(); }
  // Texts of the objects lying in a band.
  std::vector<QString> TextsIn(TRMPage* page, TRMBandView* band) {
    // Cells are keyed by top and then left, so the texts come back in reading order whatever their
    // order on the page. An object belongs to the band if its top lies in the band, the lower edge
    // excluded; a band of height 0 counts as one pixel high, and a null band gives an empty list.
    std::vector<std::pair<std::pair<int, int>, QString>> cells;
    for (TRMView* v : Objects(page))
      if (band && v->Top >= band->Top && v->Top < band->Top + std::max(1, band->Height))
        cells.push_back({{v->Top, v->Left}, Text(v)});
    std::sort(cells.begin(), cells.end());
    std::vector<QString> out;
    for (auto& c : cells) out.push_back(c.second);
    return out;
  }
  void Build() {
    // Old pages are cleared first so that a test can build again with other options. Objects and
    // bands have to be looked up anew after each call.
    fr->GetReport()->Pages()->Clear();
    fr->AddPage();
    ASSERT_TRUE(fr->BuildReport());
  }

  QTemporaryDir dir;
  std::unique_ptr<QWidget> form;
  TADOConnection* conn = nullptr;
  TADOQuery* query = nullptr;
  TDataSource* source = nullptr;
  std::unique_ptr<TRMFormReport> fr;

 private:
  TRMReport* savedReport_ = nullptr;
};

QLabel* AddLabel(QWidget* parent, const QString& text, int x, int y) {
  auto* label = new QLabel(text, parent);
  // The fixed 60 by 16 size enters the expected numbers below, for example the 60 + 4 width of a
  // printed label.
  label->setGeometry(x, y, 60, 16);
  return label;
}

TEST_F(FormReportTest, WalkGoesByTopThenLeftAndIntoPanels) {
  AddLabel(form.get(), "third", 100, 50);
  AddLabel(form.get(), "second", 10, 50);
  AddLabel(form.get(), "first", 300, 10);
  auto* panel = new QWidget(form.get());
  // The panel starts below the three labels, so its children come last; inside it "inner a"
  // precedes "inner b" because its top is 5 against 30, although it lies further right.
  panel->setGeometry(5, 80, 200, 100);
  AddLabel(panel, "inner b", 50, 30);
  AddLabel(panel, "inner a", 80, 5);
  Build();
  std::vector<QString> order;
  for (TRMView* v : Objects(Page(0))) order.push_back(Text(v));
  EXPECT_EQ(order, (std::vector<QString>{"first", "second", "third", "inner a", "inner b"}));
  // Controls print in place: the panel's offset is added, a label sits 2
  // pixels higher.
  TRMView* inner = Objects(Page(0))[3];
  EXPECT_EQ(inner->Left, kMargin + 5 + 80);
  EXPECT_EQ(inner->Top, kMargin + 80 + 5 - 2);
  // Content is measured from edge to edge of the controls: the label "first" ends at 300 + 60 =
  // 360 and the panel starts at 5, giving 355. The height runs from that label's top at 10 to the
  // panel's bottom at 180, giving 170.
  EXPECT_EQ(fr->ContentWidths[0], QString::number(360 - 5));
  EXPECT_EQ(fr->ContentHeight, 180 - 10);
}

TEST_F(FormReportTest, ControlWithoutChildrenMeasuresItsClientArea) {
  // With no children there are no edges to measure between, so the control's own 123 by 45 is
  // expected.
  auto* lone = new QLabel("x", form.get());
  lone->setGeometry(0, 0, 123, 45);
  fr->SetPrintControl(lone);
  Build();
  EXPECT_EQ(fr->ContentWidths[0], "123");
  EXPECT_EQ(fr->ContentHeight, 45);
}

TEST_F(FormReportTest, FormWithDataSetPrintsOncePerRecordUnlessSelectedRowsOnly) {
  AddLabel(form.get(), "label", 10, 10);
  fr->SetDataSet(query);
  Build();
  TRMBandView* master = Band(Page(0), 5);
  ASSERT_TRUE(master);
  // The data band names its data set through the dialog form, where the report's internal data set
  // lives, not through the query given to SetDataSet.
  EXPECT_EQ(master->FormatStr, "RMDialogForm." + fr->GetDataSet()->objectName());
  EXPECT_EQ(TextsIn(Page(0), master), std::vector<QString>{"label"});
  // With this option the form is no longer repeated for each record: the data band disappears and
  // the label moves to the title band.
  fr->ReportOptions |= rmgoSelectedRecordsOnly;
  Build();
  EXPECT_FALSE(Band(Page(0), 5));
  EXPECT_EQ(TextsIn(Page(0), Band(Page(0), 2)), std::vector<QString>{"label"});
}

TEST_F(FormReportTest, LabelKeepsWrapLayoutAndAlignment) {
  QLabel* label = AddLabel(form.get(), "right", 40, 30);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignRight | Qt::AlignBottom);
  Build();
  auto* memo = dynamic_cast<TRMMemoView*>(Objects(Page(0))[0]);
  ASSERT_TRUE(memo);
  EXPECT_TRUE(memo->WordWrap());
  // Layout 2 is the bottom and alignment 1 the right, matching the flags set on the label.
  EXPECT_EQ(memo->GetLayout(), 2);
  EXPECT_EQ(memo->GetAlignment(), 1);
  EXPECT_EQ(memo->Top, kMargin + 30 - 2);
  EXPECT_EQ(memo->Width, 60 + 4);
}

TEST_F(FormReportTest, ShapesBecomeLinesFramesOrFigures) {
  const struct {
    TShapeType shape;
    QSize size;
    quint8 typeCode;
    int width;
    double frameWidth;
  } cases[] = {
      {stRectangle, {100, 1}, 4, 100, 1},  // a line as thick as the shape is high
      {stRectangle, {1, 80}, 4, 1, 1},
      {stRectangle, {100, 50}, 0, 99, 3},  // a framed text object one pixel narrower
      {stCircle, {40, 40}, 10, 40, 3},
  };
  for (const auto& c : cases) {
    // A new holder for each case keeps the page to a single object; the shape is its child and is
    // deleted with it.
    QWidget holder;
    fr->SetPrintControl(&holder);
    auto* shape = new TShape(&holder);
    shape->Shape = c.shape;
    // Line cases use a pen of 1 and the others a pen of 3, so the frame width shows that the pen
    // is carried over.
    shape->Pen.setWidth(c.typeCode == 4 ? 1 : 3);
    shape->setGeometry(10, 10, c.size.width(), c.size.height());
    Build();
    ASSERT_EQ(Objects(Page(0)).size(), 1u);
    TRMView* v = Objects(Page(0))[0];
    EXPECT_EQ(v->TypeCode, c.typeCode) << int(c.shape);
    EXPECT_EQ(v->Width, c.width) << int(c.shape);
    EXPECT_EQ(v->GetPropValue("FrameWidth").toDouble(), c.frameWidth) << int(c.shape);
    if (c.typeCode == 0) {
      EXPECT_EQ(v->GetPropValue("FrameTyp").toInt(), 15);
    }
    if (c.typeCode == 10) {
      EXPECT_EQ(dynamic_cast<TRMShapeView*>(v)->ShapeType, 102);
    }
  }
}

TEST_F(FormReportTest, CheckBoxesEditsAndPickersPrintTheirContent) {
  auto* off = new QCheckBox("off", form.get());
  off->setGeometry(10, 10, 80, 20);
  auto* on = new QCheckBox("on", form.get());
  on->setGeometry(100, 10, 80, 20);
  on->setChecked(true);
  auto* edit = new QLineEdit("typed", form.get());
  edit->setGeometry(10, 40, 100, 24);
  // The display format is set on the field, not on the control, so finding it in FormatStr below
  // shows that the bound text asks its field.
  static_cast<TNumericField*>(query->FieldByName("amount"))->SetDisplayFormat("0.00");
  auto* bound = new TDBText(form.get());
  bound->setGeometry(10, 70, 100, 20);
  bound->DataSource = source;
  bound->DataField = "amount";
  auto* time = new QTimeEdit(QTime(13, 5, 0), form.get());
  time->setGeometry(10, 100, 100, 20);
  fr->ReportOptions |= rmgoDrawBorder;
  Build();
  // Objects are found by their text, so texts must differ: a check box prints "0" or "1" and not
  // its caption. Looking up a missing text with [] would insert a null pointer, hence the count
  // checks before each use.
  std::map<QString, TRMView*> byText;
  for (TRMView* v : Objects(Page(0))) byText[Text(v)] = v;
  ASSERT_TRUE(byText.count("0") && byText.count("1") && byText.count("typed"));
  EXPECT_EQ(byText["0"]->ClassName(), "TRMCheckBoxView");
  EXPECT_EQ(byText["0"]->GetPropValue("FrameTyp").toInt(), 15);
  EXPECT_EQ(byText["typed"]->GetPropValue("FrameTyp").toInt(), 15);
  EXPECT_EQ(dynamic_cast<TRMMemoView*>(byText["typed"])->GetLayout(), 1);
  ASSERT_TRUE(byText.count("[Form1.Query1.\"amount\"]"));
  TRMView* amount = byText["[Form1.Query1.\"amount\"]"];
  // The value packs three parts: 1 in the top byte, 4 in the next and the decimal separator in the
  // lowest, 16777216 + 262144 + 46 = 17039406.
  EXPECT_EQ(amount->Format, (1u << 24) + (4u << 16) + '.');
  EXPECT_EQ(amount->FormatStr, "0.00");
  // The time is compared through the program's own formatter, so the test does not depend on a
  // fixed time format.
  EXPECT_TRUE(byText.count(endo::formats::TimeToStr(QTime(13, 5, 0))));
}

TEST_F(FormReportTest, ListViewPrintsARowPerItem) {
  auto* list = new QTreeWidget(form.get());
  list->setGeometry(0, 0, 300, 200);
  list->setColumnCount(2);
  list->setHeaderLabels({"检查项目", "结果"});
  list->setColumnWidth(0, 100);
  list->setColumnWidth(1, 80);
  new QTreeWidgetItem(list, QStringList{"a", "sub a"});
  // This item has one text for two columns; its second cell must still be there, empty, so that no
  // text of the row before stays in it.
  new QTreeWidgetItem(list, QStringList{"b"});
  new QTreeWidgetItem(list, QStringList{"c", "sub c"});
  // An empty second list further down must not disturb the rows of the first.
  auto* second = new QTreeWidget(form.get());
  second->setGeometry(0, 300, 100, 100);
  Build();
  EXPECT_EQ(TextsIn(Page(0), Band(Page(0), 2)), (std::vector<QString>{"检查项目", "结果"}));
  TRMBandView* master = Band(Page(0), 5);
  ASSERT_TRUE(master);
  EXPECT_TRUE(master->FormatStr.isEmpty());  // no bound data set
  TRMDataset* data = fr->GetReport()->Dataset();
  ASSERT_TRUE(data);
  // The same page objects are read again after each step of the data set, so moving to the next
  // record is what refills the cells' texts.
  std::vector<std::vector<QString>> rows;
  data->First();
  while (!data->Eof()) {
    rows.push_back(TextsIn(Page(0), master));
    data->Next();
  }
  EXPECT_EQ(rows, (std::vector<std::vector<QString>>{{"a", "sub a"}, {"b", ""}, {"c", "sub c"}}));
  // A later run without a list view does not use its data set.
  delete list;
  delete second;
  AddLabel(form.get(), "x", 0, 0);
  fr->Run(0);
  EXPECT_EQ(fr->GetReport()->Dataset(), nullptr);
}

TEST_F(FormReportTest, CaptionsJoinIntoOneDocument) {
  TRMPageHeaderFooter caption;
  caption.Add("标题", QFont("宋体", 12, QFont::Bold), 2);
  // A copy, as the next Add changes Caption and the first line is compared with this state later.
  const QStringList one = caption.Caption;
  QTextDocument doc;
  // Latin-1 cannot hold Chinese characters, so this reads back correctly only if the caption
  // writes them as RTF escapes.
  endo::richtext::ReadRtf(doc, one.join("\r\n").toLatin1());
  EXPECT_EQ(doc.toPlainText(), "标题");
  // Braces and the backslash are RTF's own control characters; they must be escaped or the joined
  // document would break.
  caption.Add("{2026}\\", QFont("宋体", 12), 1);
  endo::richtext::ReadRtf(doc, caption.Caption.join("\r\n").toLatin1());
  EXPECT_EQ(doc.blockCount(), 2);
  EXPECT_EQ(doc.toPlainText(), "标题\n{2026}\\");
  // The last argument of Add sets the alignment, 2 for centred and 1 for right, and each paragraph
  // keeps its own after joining.
  EXPECT_EQ(doc.begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_EQ(doc.begin().next().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  EXPECT_EQ(QStringList(caption.Caption.mid(0, 1)), QStringList(one.mid(0, 1)));

  const struct {
    const char* first;
    const char* second;
    const char* joined;
  } joins[] = {
      {"", "{b}", "{b}"},
      {"{a}", "{b}", "{ab}"},
      {"a", "{b}", "{ab}"},
      {"{a}", "b", "{ab}"},
  };
  // Joining drops the closing brace of the first part and the opening brace of the second, and
  // adds whichever outer brace is absent. An empty first part returns the second as it is.
  for (const auto& j : joins) EXPECT_EQ(RMJoinRtf(j.first, j.second), j.joined) << j.first << " + " << j.second;
}

TEST_F(FormReportTest, CaptionObjectIsAsHighAsItsTextUnlessAHeightIsGiven) {
  AddLabel(form.get(), "x", 0, 0);
  fr->PageHeader.Add("报告", QFont("宋体", 12, QFont::Bold), 2);
  // A negative height is stored as 0, and 0 means that the caption takes the height of its text.
  fr->PageHeader.SetHeight(-5);
  EXPECT_EQ(fr->PageHeader.Height(), 0);
  Build();
  TRMRichView* rich = nullptr;
  // Keeps the first rich text object found and passes over later ones.
  for (TRMView* v : Objects(Page(0))) rich = rich ? rich : dynamic_cast<TRMRichView*>(v);
  ASSERT_TRUE(rich);
  const int natural = rich->Height;
  EXPECT_EQ(natural, rich->CalcHeight() + 2);
  EXPECT_FALSE(rich->TextOnly());
  EXPECT_EQ(rich->BandAlign, 4);
  // The label moves below the caption, 2 pixels up, 4 pixels taller.
  EXPECT_EQ(Band(Page(0), 2)->Height, natural + 2 - 2 + 16 + 4);
  // A height above 0 replaces the measured one, even though the text is unchanged.
  fr->PageHeader.SetHeight(70);
  Build();
  for (TRMView* v : Objects(Page(0)))
    if (dynamic_cast<TRMRichView*>(v)) {
      EXPECT_EQ(v->Height, 70);
    }
}

TEST_F(FormReportTest, InternalDataSetTakesTheFirstFreeName) {
  QWidget* host = RMGlobals().DialogForm();
  ASSERT_TRUE(host);
  auto* taken = new QObject(host);
  // Occupies the first name the data set would try, under the same parent, so the new one has to
  // move on to another.
  taken->setObjectName("RMGridDataSet1");
  TRMFormReport other;
  const QString name = other.GetDataSet()->objectName();
  EXPECT_NE(name, "RMGridDataSet1");
  EXPECT_TRUE(name.startsWith("RMGridDataSet"));
  EXPECT_EQ(other.GetDataSet()->parent(), host);
  // The host form is shared and outlives this test, so the object is removed to free the name
  // again.
  delete taken;
}

TEST_F(FormReportTest, PlacingScalesAndCentres) {
  const struct {
    const char* name;
    TRMFRScaleMode mode;
    int factor;
    bool fitWidth, centreH;
    // Width of the whole content before scaling; both the fit factor and the centring are worked
    // out from it.
    int contentWidth;
    QRect before, after;
  } cases[] = {
      {"adjust 100 leaves it", rmsmAdjust, 100, false, false, 300, {10, 20, 30, 40}, {10, 20, 30, 40}},
      {"adjust 50 halves the offset in the band",
       rmsmAdjust,
       50,
       false,
       false,
       300,
       {10, 120, 30, 40},
       {5, 60 + 50, 15, 20}},
      {"fit width to twice", rmsmFit, 100, true, false, 359, {10, 100, 30, 40}, {20, 100, 60, 80}},
      {"empty content scales by one", rmsmFit, 100, true, false, 0, {10, 100, 30, 40}, {10, 100, 30, 40}},
      {"centred", rmsmAdjust, 100, false, true, 318, {10, 100, 30, 40}, {210, 100, 30, 40}},
      {"wider than the page stays at the margin",
       rmsmAdjust,
       100,
       false,
       true,
       2000,
       {10, 100, 30, 40},
       {10, 100, 30, 40}},
  };
  for (const auto& c : cases) {
    TRMFormReport r;
    // The printable size is set by hand because no page is built here; PlaceObject is tested on
    // its own.
    r.PrintableWidth = 718;
    r.PrintableHeight = 1000;
    r.HasDataRows = true;
    r.ScaleMode.ScaleMode = c.mode;
    r.ScaleMode.ScaleFactor = c.factor;
    r.ScaleMode.FitPageWidth = c.fitWidth;
    r.ScaleMode.CenterOnPageH = c.centreH;
    TRMMemoView v;
    v.SetBounds(c.before.x(), c.before.y(), c.before.width(), c.before.height());
    // The 100 is the band's top, and only the offset below it is scaled: at 50 % a top of 120
    // becomes 100 + 20 / 2 = 110. Fitting 359 into 718 gives a factor of 2, and zero content must
    // not be divided by. Centring 318 adds (718 - 318) / 2 = 200 to the left; for 2000 that would
    // be negative, so nothing is added.
    r.PlaceObject(&v, 100, c.contentWidth);
    EXPECT_EQ(QRect(v.Left, v.Top, v.Width, v.Height), c.after) << c.name;
  }
}

TEST_F(FormReportTest, PageSetupOfThePreviewRebuildsWithTheNewLayout) {
  AddLabel(form.get(), "x", 0, 0);
  fr->Run(0);
  EXPECT_FALSE(fr->GetReport()->OnPageSetup);
  fr->ReportOptions |= rmgoRebuildAfterPageChanged;
  fr->Run(0);
  ASSERT_TRUE(fr->GetReport()->OnPageSetup);
  TRMPageSetting setting;
  setting.PaperSize = 9;
  setting.PaperWidth = 2100;
  setting.PaperHeight = 2970;
  setting.Orientation = 1;
  setting.MarginLeft = 20;  // millimetres
  setting.MarginTop = 5;
  setting.MarginRight = 10;
  setting.MarginBottom = 10;
  setting.ColumnGap = 2.5;
  setting.PrinterName = "PDF";
  // Calls the handler directly, as a changed page setup would, so no preview window is needed.
  fr->GetReport()->OnPageSetup(setting);
  // Millimetres become pixels at 96 dpi, rounded: 20 mm is 75.6 and gives 76, 5 mm is 18.9 and
  // gives 19, and the gap of 2.5 mm is 9.4 and gives 9.
  EXPECT_EQ(fr->PageLayout.LeftMargin, 76);
  EXPECT_EQ(fr->PageLayout.TopMargin, 19);
  EXPECT_EQ(fr->PageLayout.ColumnSpace, 9);
  EXPECT_EQ(fr->PageLayout.pgOr, 1);
  EXPECT_EQ(fr->PageLayout.PrinterName, "PDF");
  // Rebuilt: the label stands at the new margins.
  EXPECT_EQ(Objects(Page(0))[0]->Left, 76);
  EXPECT_EQ(Objects(Page(0))[0]->Top, 19 - 2);
}

// --- the grid table ---------------------------------------------------------------------

TEST_F(FormReportTest, GridTitlesRowsAndFooters) {
  TDBGridEh* grid = AddGrid({{"id", 50}, {"name", 80}, {"n", 60}, {"amount", 60}});
  // A hidden column must leave no gap: it is missing from the titles, the data and the footers
  // alike.
  grid->Columns().Items(2)->SetVisible(false);
  grid->SetFooterRowCount(1);
  grid->Columns().Items(0)->Footer().SetValueType(fvtCount);
  grid->Columns().Items(1)->Footer().SetValueType(fvtStaticText);
  grid->Columns().Items(1)->Footer().SetValue("合计");
  grid->Columns().Items(3)->Footer().SetValueType(fvtAvg);
  grid->Columns().Items(3)->Footer().SetFieldName("amount");
  fr->SetPrintControl(grid);
  Build();
  EXPECT_EQ(PageCount(), 1);
  EXPECT_EQ(TextsIn(Page(0), Band(Page(0), 2)), (std::vector<QString>{"ID", "NAME", "AMOUNT"}));
  EXPECT_EQ(TextsIn(Page(0), Band(Page(0), 5)),
            (std::vector<QString>{"[Form1.Query1.\"id\"]", "[Form1.Query1.\"name\"]", "[Form1.Query1.\"amount\"]"}));
  TRMBandView* summary = Band(Page(0), 1);
  ASSERT_TRUE(summary);
  std::vector<TRMCalcMemoView*> totals;
  for (TRMView* v : Objects(Page(0)))
    if (auto* t = dynamic_cast<TRMCalcMemoView*>(v)) totals.push_back(t);
  // Only the count and the average are calculated objects; the fixed text is an ordinary one, and
  // the hidden column adds none.
  ASSERT_EQ(totals.size(), 2u);
  EXPECT_EQ(totals[0]->CalcType, rmdcCount);
  EXPECT_EQ(totals[1]->CalcType, rmdcAvg);  // the average itself, not the footer's empty Value
  EXPECT_EQ(Text(totals[1]), "[Form1.Query1.\"amount\"]");
  // A total has to name the data band whose rows it counts, or it would not be tied to this table.
  for (TRMCalcMemoView* t : totals) EXPECT_EQ(t->DataBand, Band(Page(0), 5)->Name);
  EXPECT_EQ(TextsIn(Page(0), summary), (std::vector<QString>{"", "合计", "[Form1.Query1.\"amount\"]"}));
  // Cells sit side by side, a pixel of line between columns.
  std::vector<TRMView*> cells = Objects(Page(0));
  // The first column is 50 wide, and one pixel of line makes the distance 51.
  EXPECT_EQ(cells[1]->Left - cells[0]->Left, 51);
  EXPECT_EQ(cells[0]->GetPropValue("FrameTyp").toInt(), 15);
}

TEST_F(FormReportTest, GridWithoutTitlesAndUnknownFields) {
  TDBGridEh* grid = AddGrid({{"id", 50}, {"name", 80}});
  // Titles and column lines are switched off together: the first empties the title band, the
  // second removes the cells' frames.
  grid->SetOptions(grid->Options() & ~dgTitles & ~dgColLines);
  fr->SetPrintControl(grid);
  Build();
  EXPECT_TRUE(TextsIn(Page(0), Band(Page(0), 2)).empty());
  EXPECT_EQ(TextsIn(Page(0), Band(Page(0), 5)).size(), 2u);
  EXPECT_EQ(Objects(Page(0))[0]->GetPropValue("FrameTyp").toInt(), 0);  // no column lines

  grid->Columns().Items(1)->SetFieldName("nosuch");
  bool shown = false;
  // Replaces the step that shows the report, so the test can tell whether a failed build still got
  // that far.
  TRMCustomGridReport::ReportRunner = [&](TRMReport*, int) { shown = true; };
  try {
    fr->Run(1);
    ADD_FAILURE() << "an unknown field built";
  } catch (const Exception& e) {
    EXPECT_THAT(e.what(), HasSubstr("Field 'nosuch' not found"));
  }
  EXPECT_FALSE(shown);
  // The runner is static and refers to a local variable, so it is reset before the test returns.
  TRMCustomGridReport::ReportRunner = nullptr;
}

TEST_F(FormReportTest, WideGridRepeatsFixedColumnsOnEveryPage) {
  TDBGridEh* grid = AddGrid({{"id", 100}, {"name", 300}, {"n", 300}, {"amount", 300}, {"flag", 900}});
  grid->SetFooterRowCount(1);
  grid->Columns().Items(0)->Footer().SetValueType(fvtCount);
  fr->SetPrintControl(grid);
  // The first column is repeated on each page. Of 718 pixels, 100 + 300 + 300 fit with their
  // lines, but a fourth column of 300 does not; on the second page 100 + 300 leaves no room for
  // 900.
  fr->GridFixedCols = 1;
  Build();
  // id name n | id amount | id flag: a column wider than the page is still
  // placed after the repeated one.
  ASSERT_EQ(PageCount(), 3);
  for (int p = 0; p < PageCount(); ++p) {
    const auto titles = TextsIn(Page(p), Band(Page(p), 2));
    const auto data = TextsIn(Page(p), Band(Page(p), 5));
    ASSERT_FALSE(titles.empty()) << p;
    EXPECT_EQ(titles.front(), "ID") << p;
    EXPECT_EQ(data.front(), "[Form1.Query1.\"id\"]") << p;
    EXPECT_EQ(titles.size(), data.size()) << p;
    const auto footers = TextsIn(Page(p), Band(Page(p), 1));
    EXPECT_EQ(footers.size(), titles.size()) << p;
    // The last page is left out, since its 900 pixel column is wider than the page by itself.
    if (p < 2) {
      for (TRMView* v : Objects(Page(p))) EXPECT_LE(v->Left + v->Width, kMargin + 718 + 1) << p;
    }
  }
  EXPECT_EQ(TextsIn(Page(0), Band(Page(0), 2)), (std::vector<QString>{"ID", "NAME", "N"}));
  EXPECT_EQ(TextsIn(Page(1), Band(Page(1), 2)), (std::vector<QString>{"ID", "AMOUNT"}));
  EXPECT_EQ(TextsIn(Page(2), Band(Page(2), 2)), (std::vector<QString>{"ID", "FLAG"}));

  // Fitting to the width shrinks the columns, 1900 pixels together, to 718, so they no longer need
  // to be spread over pages. The right edge may be off by one pixel through rounding.
  fr->ScaleMode.ScaleMode = rmsmFit;
  fr->ScaleMode.FitPageWidth = true;
  Build();
  EXPECT_EQ(PageCount(), 1);
  int right = 0;
  for (TRMView* v : Objects(Page(0))) right = std::max(right, v->Left + v->Width);
  EXPECT_NEAR(right, kMargin + 718, 1);
}

TEST_F(FormReportTest, ControlsAreDisabledWhileTheReportRunsAndNoDataSourcePrintsNothing) {
  TDBGridEh* grid = AddGrid({{"id", 50}});
  fr->SetPrintControl(grid);
  fr->ReportOptions |= rmgoDisableControls;
  bool disabledWhileShown = false;
  // The runner notes the state while the report is shown and then throws, so the test covers the
  // way out through an exception as well as the normal state.
  TRMCustomGridReport::ReportRunner = [&](TRMReport*, int) {
    disabledWhileShown = query->ControlsDisabled();
    throw Exception("preview failed");
  };
  EXPECT_THROW(fr->Run(1), Exception);
  EXPECT_TRUE(disabledWhileShown);
  EXPECT_FALSE(query->ControlsDisabled());  // enabled again after the failure
  TRMCustomGridReport::ReportRunner = nullptr;

  // Without a data source the build still succeeds, but leaves a page with no objects and no data
  // band.
  grid->SetDataSource(nullptr);
  Build();
  EXPECT_TRUE(Objects(Page(0)).empty());
  EXPECT_FALSE(Band(Page(0), 5));
}

TEST_F(FormReportTest, DoubleFrameOnlyWithoutFooters) {
  for (int footers : {0, 1}) {
    // Owned here rather than left to the form, so the first grid is gone before the second pass
    // adds its own.
    std::unique_ptr<TDBGridEh> grid(AddGrid({{"id", 50}, {"name", 80}}));
    grid->SetFooterRowCount(footers);
    fr->SetPrintControl(grid.get());
    fr->ReportOptions |= rmgoDoubleFrame;
    Build();
    std::vector<TRMView*> cells = Objects(Page(0));
    const float expected = footers == 0 ? 2.0f : 1.0f;
    EXPECT_EQ(cells[0]->TopLine.Width, expected) << footers;
    EXPECT_EQ(cells[0]->LeftLine.Width, expected) << footers;
    EXPECT_EQ(cells[1]->RightLine.Width, expected) << footers;
    int closing = 0;
    // Closing lines are objects 2 pixels high with a visible top line and no left line. Two are
    // expected for the two columns, and none when a footer follows the rows.
    for (TRMView* v : cells) closing += v->Height == 2 && v->TopLine.Visible && !v->LeftLine.Visible;
    EXPECT_EQ(closing, footers == 0 ? 2 : 0) << footers;
  }
}

TEST_F(FormReportTest, SelectedRowsFilterHidesDataRowsOnly) {
  TDBGridEh* grid = AddGrid({{"id", 50}});
  fr->SetPrintControl(grid);
  fr->ReportOptions |= rmgoSelectedRecordsOnly;
  fr->Run(0);
  // The handler is installed only when there is a selection, so an empty one does not filter out
  // the whole table.
  EXPECT_FALSE(fr->GetReport()->OnBeforePrintBand);  // none selected: every row prints
  query->First();
  grid->SelectedRows().SetCurrentRowSelected(true);
  query->Next();
  grid->SelectedRows().SetCurrentRowSelected(true);
  fr->Run(0);
  ASSERT_TRUE(fr->GetReport()->OnBeforePrintBand);
  std::vector<bool> printed;
  // Bare bands with only a type are enough, as the filter is called directly: type 5 is filtered
  // by the query's current record, type 2 is left alone.
  TRMBand data;
  data.Type = 5;
  TRMBand title;
  title.Type = 2;
  for (query->First(); !query->Eof(); query->Next()) {
    bool print = true, titlePrint = true;
    fr->GetReport()->OnBeforePrintBand(&data, print);
    fr->GetReport()->OnBeforePrintBand(&title, titlePrint);
    printed.push_back(print);
    EXPECT_TRUE(titlePrint);
  }
  // Rows 1 and 2 were selected and row 3 was not.
  EXPECT_EQ(printed, (std::vector<bool>{true, true, false}));
  // A later run without selection prints every row again.
  grid->SelectedRows().Clear();
  fr->Run(0);
  EXPECT_FALSE(fr->GetReport()->OnBeforePrintBand);
}

TEST_F(FormReportTest, MultiTitleTreeSpansItsColumns) {
  TDBGridEh* grid = AddGrid({{"id", 50}, {"name", 80}, {"n", 60}});
  // The bar separates title levels; the two neighbouring columns share the first part, which
  // becomes one cell above both.
  grid->Columns().Items(1)->Title().SetCaption("病人|姓名");
  grid->Columns().Items(2)->Title().SetCaption("病人|年龄");
  grid->SetUseMultiTitle(true);
  fr->SetPrintControl(grid);
  Build();
  std::map<QString, TRMView*> byText;
  for (TRMView* v : Objects(Page(0))) byText[Text(v)] = v;
  ASSERT_TRUE(byText.count("病人") && byText.count("姓名") && byText.count("年龄")) << byText.size();
  TRMView* group = byText["病人"];
  EXPECT_EQ(group->Left, byText["姓名"]->Left);
  // The group must end exactly where its last column ends, so the line between the columns is
  // included in its width.
  EXPECT_EQ(group->Left + group->Width, byText["年龄"]->Left + byText["年龄"]->Width);
  EXPECT_LT(group->Top, byText["姓名"]->Top);
}

}  // namespace

namespace {

// The preview window of a form with a grid, labels, an edit, a check box
// and a shape: every control prints in place. The picture is kept as
// form_report_preview.png in the temporary folder for a person to look at.
TEST_F(FormReportTest, PreviewShowsTheFormInPlace) {
  AddLabel(form.get(), "病人姓名：", 10, 10);
  auto* edit = new QLineEdit("张三", form.get());
  edit->setGeometry(90, 6, 120, 24);
  auto* check = new QCheckBox("急诊", form.get());
  check->setGeometry(230, 8, 80, 20);
  check->setChecked(true);
  auto* shape = new TShape(form.get());
  shape->Shape = stEllipse;
  shape->setGeometry(330, 4, 60, 30);
  AddGrid({{"id", 50}, {"name", 80}, {"n", 60}}, 10, 50);
  fr->ReportOptions |= rmgoSelectedRecordsOnly;  // the form prints once, the grid per record
  fr->ShowProgress = false;
  // Needed before ShowReport, which otherwise has no preview window to open.
  RMInstallPreviewHooks();
  QImage shot;
  // Queued before ShowReport because that call does not return until the preview is closed; the
  // callback runs inside its event loop, takes the picture and closes the window.
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* preview = qobject_cast<TRMPreviewForm*>(w);
      if (!preview || !preview->isVisible()) continue;
      preview->resize(900, 700);
      // The condition is never met, so this simply lets events run for 200 ms, giving the resized
      // window time to paint before it is grabbed.
      endo::test::WaitFor([] { return false; }, 200);
      shot = preview->grab().toImage();
      preview->close();
    }
  });
  fr->ShowReport();
  // The picture stays null if the callback found no visible preview.
  ASSERT_FALSE(shot.isNull()) << "no preview window";
  shot.save(QDir::temp().filePath("form_report_preview.png"));
  int dark = 0;
  // Counts pixels darker than 80 of 255; more than 200 of them show that the window was not
  // grabbed blank.
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) dark += qGray(shot.pixel(x, y)) < 80;
  EXPECT_GT(dark, 200);
  // The prepared page holds every control's object.
  QStringList texts;
  TRMEMFPages* pages = fr->GetReport()->EMFPages();
  ASSERT_GE(pages->GetCount(), 1);
  // The page's objects exist only after it is built, so this comes before the pointer is taken.
  pages->BuildPage(0);
  TRMPage* page = pages->GetPage(0)->Page.get();
  QStringList classes;
  for (int i = 0; i < page->ObjectCount(); ++i) {
    // The prepared texts can hold the control character 1, which is removed so that whole texts
    // can be compared.
    texts << page->Object(i)->Memo.join("|").remove(QChar(1));
    classes << page->Object(i)->ClassName();
  }
  // The "1" is the checked box, and r1 and r3 are the first and last rows, which shows that the
  // grid went through its records.
  for (const char* t : {"病人姓名：", "张三", "1", "ID", "r1", "r3"})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(t))) << t << ": " << texts.join(", ").toStdString();
  EXPECT_TRUE(classes.contains("TRMShapeView"));
  EXPECT_TRUE(classes.contains("TRMCheckBoxView"));
}

}  // namespace
