// Generation of prepared pages from templates built in the test: the page
// flow, data levels, groups, columns, splits, sub-reports, cross tables,
// aggregates, two passes and the errors that stop a report.
#include <gmock/gmock.h>

#include <functional>
#include <tuple>

#include "report/generate/rm_composite_report.h"
#include "report/generate/rm_runtime_bands.h"
#include "report/model/rm_designer.h"
#include "report/model/rm_registries.h"
#include "tests/report/generate/generation_fixture.h"
#include "tests/report/model/report_object_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Memos carry no link to a band. Each one is given a Y inside its band, such as 40 for "H" in the
// header band at 40 to 60, so moving a band here means moving its memo too.
TEST_F(GenerationTest, TitleHeadersDataSummaryAndFooterOnOnePage) {
  Band(btReportTitle, "Title", 0, 30);
  Memo("T", 10, 0, 200, 20, "Title");
  auto* header = Band(btPageHeader, "PH", 40, 20);
  header->SetFlagBit(flBandOnFirstPage, true);
  Memo("H", 10, 40, 200, 20, "Header");
  // The source text "3" is a row count, not the name of a data source. The band prints three rows
  // without a dataset, and [Line#] counts them from 1.
  Band(btMasterData, "Data", 70, 20, "3");
  Memo("D", 10, 70, 200, 20, "Row [Line#]");
  Band(btReportSummary, "Sum", 100, 25);
  Memo("S", 10, 100, 200, 20, "End");
  auto* footer = Band(btPageFooter, "PF", 140, 20);
  footer->SetFlagBit(flBandOnLastPage, true);
  footer->SetFlagBit(flBandOnFirstPage, true);
  Memo("F", 10, 140, 200, 20, "Page [Page#]");
  ASSERT_TRUE(Prepare()) << messages.join("\n").toStdString();
  // The footer sits on the bottom margin instead of following the summary: 1123 - 38 - 20 = 1065.
  // The summary itself starts at 38 + 110 = 148.
  const int footerY = kPageHeight - 38 - 20;
  // The zeros given for left are never compared, because operator== of PreparedRecord leaves that
  // field out. Tests that care about X must check left themselves.
  EXPECT_THAT(Records(),
              ElementsAre(PreparedRecord{1, "T", kTop, 0, "Title"}, PreparedRecord{1, "H", kTop + 30, 0, "Header"},
                          PreparedRecord{1, "D", kTop + 50, 0, "Row 1"}, PreparedRecord{1, "D", kTop + 70, 0, "Row 2"},
                          PreparedRecord{1, "D", kTop + 90, 0, "Row 3"}, PreparedRecord{1, "S", kTop + 110, 0, "End"},
                          PreparedRecord{1, "F", footerY, 0, "Page 1"}));
  // The template is as it was.
  EXPECT_EQ(report->Pages()->GetPage(0)->FindObject("D")->Top, 70);
  // A report generated from its template can be generated again. EditedPreparedPageIsSavedOnYes
  // shows the opposite state after an edit by hand.
  EXPECT_TRUE(report->CanRebuild);
}

// With no rows, the source is at its end as soon as it is opened. PrintIfEmpty then decides
// between no page at all and a page with just the title and the summary.
TEST_F(GenerationTest, EmptyMasterPrintsNothingOrOnlyTheFrame) {
  Source("E", {});
  Band(btReportTitle, "Title", 0, 30);
  Memo("T", 10, 0, 200, 20, "Title");
  Band(btMasterHeader, "MH", 40, 20);
  Memo("MH1", 10, 40, 200, 20, "Head");
  Band(btMasterData, "Data", 70, 20, "E");
  Memo("D", 10, 70, 200, 20, "[EV]");
  Band(btMasterFooter, "MF", 100, 20);
  Memo("MF1", 10, 100, 200, 20, "Foot");
  Band(btReportSummary, "Sum", 130, 25);
  Memo("S", 10, 130, 200, 20, "End");
  report->PrintIfEmpty = false;
  // The result is not asserted in either run, so this test fixes what is printed and leaves open
  // what PrepareReport returns for an empty report.
  Prepare();
  EXPECT_EQ(report->EMFPages()->GetCount(), 0);
  report->PrintIfEmpty = true;
  Prepare();
  // The summary starts at 38 + 30, directly below the title. The master header and footer are
  // therefore not just blank but take no height.
  EXPECT_THAT(Records(),
              ElementsAre(PreparedRecord{1, "T", kTop, 0, "Title"}, PreparedRecord{1, "S", kTop + 30, 0, "End"}));
}

// The helper replaces the fixture's OnGetValue, so in this test just "GV" and "GN" get values,
// both read at the record index of G.
TEST_F(GenerationTest, GroupsOfEqualValuesWithFootersAndSums) {
  GroupHeaderOverRows();
  Memo("GHM", 10, 0, 200, 20, "Group [GV]");
  Band(btMasterData, "Data", 30, 20, "G");
  Memo("D", 10, 30, 200, 20, "[GV] [GN]");
  Band(btGroupFooter, "GF", 60, 20);
  // The second argument names the band whose rows are collected. Group A gives 1 + 2 = 3 with
  // maximum 2. Group B must show 5 and 5, not the running sum 8, so the totals start afresh with
  // each group.
  Memo("GFM", 10, 60, 200, 20, "Sum [SUM([GN], Data)] Max [MAX([GN], Data)]");
  ASSERT_TRUE(Prepare()) << messages.join("\n").toStdString();
  QStringList order;
  for (const PreparedRecord& r : Records()) order << r.text;
  EXPECT_EQ(order, (QStringList{"Group A", "A 1", "A 2", "Sum 3 Max 2", "Group B", "B 5", "Sum 5 Max 5"}));
}

TEST_F(GenerationTest, RowsBreakPagesWithHeadersAndFooters) {
  auto* header = Band(btPageHeader, "PH", 0, 20);
  // Without this flag the header stays off page 1, so the first text expected from "H" is "Header
  // 2" and the first ten rows start at the top margin.
  header->SetFlagBit(flBandOnFirstPage, false);
  Memo("H", 10, 0, 200, 20, "Header [Page#]");
  Band(btMasterData, "Data", 30, 100, "25");
  Memo("D", 10, 30, 200, 20, "Row [Line#]");
  auto* footer = Band(btPageFooter, "PF", 140, 20);
  footer->SetFlagBit(flBandOnLastPage, true);
  Memo("F", 10, 140, 200, 20, "Footer [Page#]");
  ASSERT_TRUE(Prepare());
  // 1123 - 2 x 38 - 20 (footer) = 1027 pixels: 10 rows on the first page,
  // 10 below the header on the second (20 + 1000 <= 1027), 5 on the third.
  EXPECT_EQ(report->EMFPages()->GetCount(), 3);
  EXPECT_EQ(Texts("H"), (QStringList{"Header 2", "Header 3"}));
  EXPECT_EQ(Texts("F"), (QStringList{"Footer 1", "Footer 2", "Footer 3"}));
  const auto rows = Named("D");
  ASSERT_EQ(rows.size(), 25u);
  // The index counts from 0 and [Line#] from 1: rows[9] is row 10, the last on page 1, and
  // rows[10] is row 11, which starts at 38 + 20 = 58 below the header.
  EXPECT_EQ(rows[9].page, 1);
  EXPECT_EQ(rows[10].page, 2);
  EXPECT_EQ(rows[10].top, kTop + 20);
  EXPECT_EQ(rows[24].page, 3);
}

// Twelve rows of 20 need 240 pixels and would fit one page, so a page break in these cases can
// come only from the line limit or the condition.
TEST_F(GenerationTest, LinesPerPageAndNewPageCondition) {
  struct Case {
    const char* name;
    int lines;
    const char* condition;
    std::vector<int> rowsPerPage;
  } cases[] = {
      {"5 lines a page", 5, "", {5, 5, 2}},
      {"new page after row 2", 0, "[Line#] = 2", {2, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one template page. It is emptied first, or the bands of the case before
    // would print as well.
    page->Clear();
    auto* data = Band(btMasterData, "Data", 30, 20, "12");
    data->LinesPerPage = quint16(c.lines);
    // For a data band, Tag holds the new page condition. It is true on row 2 and the break comes
    // after that row, which gives 2 and 10 rows. The other case has a line limit of 0, meaning
    // none.
    data->Tag = c.condition;
    Memo("D", 10, 30, 200, 20, "[Line#]");
    ASSERT_TRUE(Prepare()) << messages.join("\n").toStdString();
    // The size comes from the prepared pages and not from the rows, so a trailing page without
    // rows would leave a 0 at the end and fail the comparison.
    std::vector<int> perPage(size_t(report->EMFPages()->GetCount()), 0);
    for (const PreparedRecord& r : Named("D")) ++perPage[size_t(r.page - 1)];
    EXPECT_EQ(perPage, c.rowsPerPage);
  }
}

TEST_F(GenerationTest, BandColumnsAcrossAndDown) {
  {
    // The block keeps this pointer from being used later. Prepare reads the template back as new
    // objects, so the loop below has to look the band up by name.
    auto* data = Band(btMasterData, "Data", 30, 400, "5");
    data->SetColumns(2);
    data->ColumnWidth = 200;
    // The second column starts at 200 + 10 = 210. Between the margins there are 1123 - 76 = 1047
    // pixels, room for two rows of 400, so a page takes four records and the fifth goes to page 2.
    data->ColumnGap = 10;
    Memo("D", 10, 30, 100, 20, "[Line#]");
  }
  struct Case {
    bool across;
    std::vector<std::tuple<int, int, int>> pageXY;  // page, x offset, y
  } cases[] = {
      // Across first: two records side by side, then the next row below.
      {true, {{1, 0, kTop}, {1, 210, kTop}, {1, 0, kTop + 400}, {1, 210, kTop + 400}, {2, 0, kTop}}},
      // Down first: a column holds two rows of 400, then the next column.
      {false, {{1, 0, kTop}, {1, 0, kTop + 400}, {1, 210, kTop}, {1, 210, kTop + 400}, {2, 0, kTop}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.across ? "across" : "down");
    // The flag alone changes the filling order. Both cases use the same four places on page 1, but
    // records 2 and 3 swap theirs.
    BandNamed("Data")->SetFlagBit(flBandPrintColFirst, c.across);
    ASSERT_TRUE(Prepare()) << messages.join("\n").toStdString();
    const auto rows = Named("D");
    ASSERT_EQ(rows.size(), c.pageXY.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].page, std::get<0>(c.pageXY[i])) << i;
      EXPECT_EQ(rows[i].left, 10 + std::get<1>(c.pageXY[i])) << i;
      EXPECT_EQ(rows[i].top, std::get<2>(c.pageXY[i])) << i;
    }
  }
}

TEST_F(GenerationTest, PageColumnsContinueAtTheColumnStart) {
  page->Columns = 2;
  page->ColumnGap = 20;
  Band(btPageHeader, "PH", 0, 20);
  Memo("H", 10, 0, 100, 20, "Head");
  Band(btMasterData, "Data", 30, 400, "5");
  Memo("D", 10, 30, 100, 20, "[Line#]");
  ASSERT_TRUE(Prepare()) << messages.join("\n").toStdString();
  // Column width: (794 - 76 - 20) / 2 = 349; the second column starts 369
  // to the right at the Y below the page header.
  const auto rows = Named("D");
  ASSERT_EQ(rows.size(), 5u);
  // Below the header 1047 - 20 = 1027 pixels are left, enough for two rows of 400 in a column. Row
  // 3 opens the second column, and row 5 goes back to the first column on page 2.
  EXPECT_EQ(rows[2].page, 1);
  EXPECT_EQ(rows[2].left, 10 + 369);
  EXPECT_EQ(rows[2].top, kTop + 20);
  EXPECT_EQ(rows[4].page, 2);
  EXPECT_EQ(rows[4].left, 10);
}

// The footer belongs to the master data, and its aggregates name no band except for COUNT. The
// three phases reuse one template and change just the rows, and later some flags.
TEST_F(GenerationTest, AggregatesOfAGroupFooter) {
  Source("A", {"2", "4", "9"});
  Band(btMasterData, "Data", 30, 20, "A");
  Memo("D", 10, 30, 100, 20, "[AN]");
  Band(btMasterFooter, "MF", 60, 20);
  Memo("Sum", 10, 60, 100, 20, "[SUM([AN])]");
  Memo("Avg", 110, 60, 100, 20, "[AVG([AN])]");
  // Zeros are shown for the last phase of this test, where the minimum is 0 and would otherwise
  // print as empty text.
  Memo("Min", 210, 60, 100, 20, "[MIN([AN])]")->SetHideZeros(false);
  Memo("Max", 310, 60, 100, 20, "[MAX([AN])]");
  Memo("Count", 410, 60, 100, 20, "[COUNT(Data)]");
  ASSERT_TRUE(Prepare()) << messages.join("\n").toStdString();
  EXPECT_EQ(Texts("Sum"), QStringList{"15"});
  EXPECT_EQ(Texts("Avg"), QStringList{"5"});
  EXPECT_EQ(Texts("Min"), QStringList{"2"});
  EXPECT_EQ(Texts("Max"), QStringList{"9"});
  EXPECT_EQ(Texts("Count"), QStringList{"3"});
  // MAX of negative values only, MIN without records.
  sources[0]->Rows = {"-3", "-7"};
  ASSERT_TRUE(Prepare());
  // A maximum that started from 0 instead of the first value would print 0 here, as both values
  // are negative.
  EXPECT_EQ(Texts("Max"), QStringList{"-3"});
  EXPECT_EQ(Texts("Min"), QStringList{"-7"});
  // Without a record (the data band prints blank rows only) MIN is 0.
  sources[0]->Rows = {};
  // The band must be fetched again because the two runs before have replaced the template's
  // objects.
  auto* data = BandNamed("Data");
  data->SetFlagBit(flBandPrintIfEmpty, true);
  data->SetFlagBit(flBandAutoAppendBlank, true);
  // The limit also sets how far blank rows fill up: with no record, two of them print, hence the
  // two empty texts of "D".
  data->LinesPerPage = 2;
  ASSERT_TRUE(Prepare()) << messages.join("\n").toStdString();
  EXPECT_EQ(Texts("Min"), QStringList{"0"});
  EXPECT_EQ(Texts("D"), (QStringList{"", ""})) << "blank rows";
}

TEST_F(GenerationTest, SplitMemoContinuesOnTheNextPages) {
  QStringList lines;
  for (int i = 1; i <= 150; ++i) lines << QString("line %1").arg(i);
  auto* data = Band(btMasterData, "Data", 30, 30, "1");
  // The band is designed 30 high for 150 lines. Stretching lets it grow with its memo, and the
  // next flag lets it split at the page end.
  data->SetFlagBit(flBandStretched, true);
  data->SetFlagBit(flBandBreaked, true);
  // The lines go in as one string with line breaks, not as 150 entries, so the memo has to divide
  // the text itself while printing.
  auto* memo = Memo(page, "Long", 10, 30, 300, 20, {lines.join("\n")});
  memo->SetStretched(true);
  memo->SetWordWrap(true);
  ASSERT_TRUE(Prepare()) << messages.join("\n").toStdString();
  const auto pieces = Named("Long");
  ASSERT_GE(pieces.size(), 2u);
  QStringList printed;
  // Records joins the lines of a memo with "|", so splitting there gives the printed lines back.
  // This works as long as the test lines are neither empty nor contain that sign.
  for (const PreparedRecord& r : pieces) printed << r.text.split('|', Qt::SkipEmptyParts);
  EXPECT_EQ(printed, lines) << "every line once, in order";
  EXPECT_EQ(pieces.front().page, 1);
  // The last page number equals the number of pieces, so there is one piece per page and no page
  // is skipped.
  EXPECT_EQ(pieces.back().page, int(pieces.size()));
  for (size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_EQ(pieces[i].page, int(i) + 1);
    if (i > 0) {
      EXPECT_EQ(pieces[i].top, kTop) << "continues at the top";
    }
  }
}

// A memo of 30 lines in a band that may split, with an object 10 pixels
// below it, near the end of the first page: the rest of the memo prints at
// the top of the next page and the object 10 pixels below that rest, also
// when not one line of the memo found room on the first page.
TEST_F(GenerationTest, ObjectBelowASplitMemoFollowsItsRest) {
  struct Case {
    const char* name;
    int free;  // pixels left on the first page for the band
    int piecesOnFirstPage;
  } cases[] = {{"two lines on the first page", 40, 1}, {"no line on the first page", 10, 0}};
  QStringList lines;
  for (int i = 1; i <= 30; ++i) lines << QString("line %1").arg(i);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page->Clear();
    const int bottom = kPageHeight - 38;
    // The title pushes the data band down until the wanted room is left, plus 2 spare pixels. For
    // 40 it is 1085 - 38 - 2 - 40 = 1005 high and ends at 1043, which leaves 42 up to the margin
    // line at 1085.
    Band(btReportTitle, "Title", 0, bottom - kTop - 2 - c.free);
    // The design Y of 1040 lies below the taller of the two titles, which is 1035 high, so the
    // bands do not overlap in the template.
    auto* data = Band(btMasterData, "Data", 1040, 340, "1");
    data->SetFlagBit(flBandBreaked, true);
    auto* memo = Memo(page, "Long", 10, 1040, 300, 300, {lines.join("\n")});
    memo->SetStretched(true);
    memo->SetWordWrap(true);
    // The memo above ends at 1040 + 300 = 1340, so this object starts 10 pixels below it and still
    // lies within the band, which ends at 1380.
    Memo("Below", 10, 1350, 100, 20, "below");
    ASSERT_TRUE(Prepare()) << messages.join("\n").toStdString();
    const auto pieces = Named("Long");
    ASSERT_EQ(int(pieces.size()), c.piecesOnFirstPage + 1);
    QStringList printed;
    for (const PreparedRecord& r : pieces) printed << r.text.split('|', Qt::SkipEmptyParts);
    EXPECT_EQ(printed, lines);
    const auto below = Named("Below");
    ASSERT_EQ(below.size(), 1u);
    ASSERT_EQ(below[0].page, 2);
    // The rest of the memo on the second page, and its height there.
    TRMEMFPages* pages = report->EMFPages();
    // Page indexes count from 0 while the records count from 1, so this is the second page. It has
    // to be built again because Records releases each page after reading it.
    pages->BuildPage(1);
    TRMView* rest = pages->GetPage(1)->Page->FindObject("Long");
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->Top, kTop);
    // The gap is measured from the printed height of the rest. The design height of 300 would give
    // a wrong place, since part of the memo may be on page 1.
    EXPECT_EQ(below[0].top, rest->Top + rest->Height + 10);
    pages->GetPage(1)->Page.reset();
  }
}

TEST_F(GenerationTest, ObjectsTallerThanAPagePrintOnceCut) {
  struct Case {
    const char* name;
    bool breaked;
  } cases[] = {{"band taller than a page", false}, {"object of a split band taller than a page", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page->Clear();
    Band(btPageHeader, "PH", 0, 20);
    Memo("H", 10, 0, 100, 20, "head");
    auto* data = Band(btMasterData, "Data", 30, 1500, "2");
    // The two cases differ in this flag alone, yet the result must be the same: a picture cannot
    // be continued like lines of text.
    data->SetFlagBit(flBandBreaked, c.breaked);
    auto picture = std::make_unique<TRMPictureView>();
    picture->Name = "Tall";
    picture->SetBounds(10, 30, 100, 1500);
    page->AddObject(std::move(picture));
    ASSERT_TRUE(Prepare()) << messages.join("\n").toStdString();
    const auto tall = Named("Tall");
    ASSERT_EQ(tall.size(), 2u);
    // Next to the header on page 1 the band finds no room and moves on. On a fresh page it is
    // still too tall at 1500 against 1047 pixels, so it prints there anyway instead of moving on
    // forever. The second row does the same on page 3.
    EXPECT_EQ(tall[0].page, 2);
    EXPECT_EQ(tall[1].page, 3);
    EXPECT_EQ(report->EMFPages()->GetCount(), 3);
  }
}

TEST_F(GenerationTest, SubReportsOfThreeAndThirtyRows) {
  // The order of these calls matters: the main page has index 0, so the new pages get 1 and 2, the
  // values stored in SubPage below.
  TRMPage* sub1 = report->Pages()->Add();
  TRMPage* sub2 = report->Pages()->Add();
  Band(sub1, btMasterData, "S1", 0, 20, "3");
  Memo(sub1, "A", 0, 0, 100, 20, {"a[Line#]"});
  Band(sub2, btMasterData, "S2", 0, 100, "30");
  Memo(sub2, "B", 0, 0, 100, 20, {"b[Line#]"});
  Band(btMasterData, "Data", 30, 40, "1");
  Memo("Before", 10, 30, 100, 20, "before");
  // Both sub-reports lie side by side in the same band at Y 30, so they start at the same height
  // and run down independently.
  for (auto [left, index] : {std::pair{10, 1}, std::pair{300, 2}}) {
    auto v = std::make_unique<TRMSubReportView>();
    v->Name = QString("Sub%1").arg(index);
    v->SetBounds(left, 30, 200, 40);
    v->SubPage = index;
    page->AddObject(std::move(v));
  }
  Band(btReportSummary, "Sum", 100, 20);
  Memo("End", 10, 100, 100, 20, "end");
  ASSERT_TRUE(Prepare()) << messages.join("\n").toStdString();
  EXPECT_EQ(Texts("A"), (QStringList{"a1", "a2", "a3"}));
  QStringList b;
  for (int i = 1; i <= 30; ++i) b << QString("b%1").arg(i);
  EXPECT_EQ(Texts("B"), b);
  const auto as = Named("A"), bs = Named("B"), end = Named("End");
  EXPECT_EQ(as.back().page, 1);
  // The memo stands at X 0 on its own page and is moved by the left edge of the sub-report view,
  // here 10 and for the other one 300.
  EXPECT_EQ(as[0].left, 10);
  EXPECT_EQ(bs[0].left, 300);
  // Rows of 100 from Y 38: ten on the first page, ten on each further page.
  EXPECT_EQ(bs[9].page, 1);
  EXPECT_EQ(bs[10].page, 2);
  EXPECT_EQ(bs[10].top, kTop);
  EXPECT_EQ(bs[29].page, 3);
  ASSERT_EQ(end.size(), 1u);
  EXPECT_EQ(end[0].page, 3);
  // The step of 100 is the height of the sub-report's band, not that of its memo, which is 20. The
  // shorter sub-report ended on page 1 and has no influence.
  EXPECT_EQ(end[0].top, bs[29].top + 100) << "the band ends below the longer sub-report";
}

TEST_F(GenerationTest, CrossTableContinuesOnTheNextPreparedPage) {
  Band(btMasterData, "Data", 30, 20, "2");
  auto* cross = Band(btCrossData, "Cross", 0, 200, "12");
  // A cross band is a vertical strip, so its X and width count. The helper places bands from X 0
  // with a width of 700, which has to be replaced by 100 to 200.
  cross->SetBounds(100, 0, 100, 200);
  Memo("Row", 10, 30, 80, 20, "r[Line#]");
  // The memo lies where the row band at Y 30 and the cross band at X 100 meet, so it prints once
  // for each pair: 2 rows by 12 columns make 24 cells.
  Memo("Cell", 100, 30, 100, 20, "[Line#].[Column#]");
  ASSERT_TRUE(Prepare()) << messages.join("\n").toStdString();
  // Columns of 100 from X 100 on a page whose right margin line is 756: six
  // fit the first page (100..700), the others continue on the second.
  const auto cells = Named("Cell");
  ASSERT_EQ(cells.size(), 24u);
  EXPECT_EQ(report->EMFPages()->GetCount(), 2);
  QStringList first;
  for (const PreparedRecord& r : cells)
    if (r.page == 1) first << r.text;
  EXPECT_EQ(first, (QStringList{"1.1", "1.2", "1.3", "1.4", "1.5", "1.6", "2.1", "2.2", "2.3", "2.4", "2.5", "2.6"}));
  for (const PreparedRecord& r : cells)
    if (r.text == "1.7" || r.text == "2.7") {
      // The seventh column would end at 800, beyond 756. It moves to the next page and starts at
      // the left margin, not at the X of the cross band.
      EXPECT_EQ(r.left, 38) << r;
    }
  for (const PreparedRecord& r : cells)
    if (r.text == "1.7") {
      EXPECT_EQ(r.top, cells[0].top) << "same Y on the next page";
    }
}

TEST_F(GenerationTest, TwoPassesKnowTheTotalPages) {
  report->DoublePass = 0xFFFF;
  // Two rows of 600 need 1200 pixels and a page has 1047, so each row gets its own page and the
  // total is 3. That total is not known while the first page of a single pass is printed.
  Band(btMasterData, "Data", 30, 600, "3");
  Memo("D", 10, 30, 200, 20, "[Page#] / [TotalPages]");
  Band(btReportSummary, "Sum", 700, 20);
  auto* total = new TRMCalcMemoView;
  total->Name = "Total";
  total->SetBounds(10, 700, 100, 20);
  total->Memo = QStringList{"[Line#]"};
  total->DataBand = "Data";
  // The page takes ownership here. The raw pointer just serves to set the memo up beforehand.
  page->AddObject(std::unique_ptr<TRMView>(total));
  int passesBegun = 0;
  report->OnBeginDoc = [&] { ++passesBegun; };
  ASSERT_TRUE(Prepare()) << messages.join("\n").toStdString();
  EXPECT_EQ(Texts("D"), (QStringList{"1 / 3", "2 / 3", "3 / 3"}));
  // The template is run through twice, but to a handler it is one document. The exact value of
  // DoublePass must also survive the run.
  EXPECT_EQ(passesBegun, 1);
  EXPECT_EQ(report->DoublePass, 0xFFFF);
  EXPECT_FALSE(report->FinalPass);
}

TEST_F(GenerationTest, MasterRecordsAndPrintToPrevPage) {
  auto* master = Source("M", {"x", "y", "z"});
  // The dataset is set on the report itself, so the whole template runs once per record. The
  // template has no data band, and the title alone makes one page for each of x, y and z.
  report->SetDataset(master);
  report->ReportType = rtMultiple;
  Band(btReportTitle, "Title", 0, 20);
  Memo("T", 10, 0, 100, 20, "[MV]");
  ASSERT_TRUE(Prepare()) << messages.join("\n").toStdString();
  EXPECT_EQ(report->EMFPages()->GetCount(), 3);
  EXPECT_EQ(Texts("T"), (QStringList{"x", "y", "z"}));

  TRMPage* second = report->Pages()->Add();
  second->PrintToPrevPage = true;
  Band(second, btReportTitle, "Title2", 0, 20);
  Memo(second, "T2", 10, 0, 100, 20, {"more [MV]"});
  ASSERT_TRUE(Prepare());
  // Without PrintToPrevPage the second template page would add a page per record. It continues on
  // the page just printed, so the count stays at 3.
  EXPECT_EQ(report->EMFPages()->GetCount(), 3);
  const auto more = Named("T2");
  ASSERT_EQ(more.size(), 3u);
  EXPECT_EQ(more[0].page, 1);
  EXPECT_EQ(more[0].top, kTop + 20) << "below the first page's title";
}

TEST_F(GenerationTest, ManualBuildReplacesTheBands) {
  Band(btReportTitle, "Title", 0, 20);
  Memo("T", 10, 0, 100, 20, "title");
  Band(btPageHeader, "PH", 30, 20);
  Memo("H", 10, 30, 100, 20, "header");
  Band(btMasterData, "Data", 60, 20, "3");
  Memo("D", 10, 60, 100, 20, "row");
  int calls = 0;
  report->OnManualBuild = [&](TRMPage* p) {
    ++calls;
    // One call prints one row, even though the band asks for three, because the handler takes over
    // the walk through the data.
    p->PrintBandNamed("Data");
    // A name that matches no band is passed over without an error, and the run still succeeds.
    p->PrintBandNamed("NoSuchBand");
  };
  ASSERT_TRUE(Prepare()) << messages.join("\n").toStdString();
  EXPECT_EQ(calls, 1);
  QStringList texts;
  for (const PreparedRecord& r : Records()) texts << r.text;
  // The page header still prints by itself, while the title and the other rows are left out once a
  // handler is set.
  EXPECT_EQ(texts, (QStringList{"header", "row"}));
}

TEST_F(GenerationTest, GroupHeadersBeyondNineWaitingBandsPrint) {
  Source("R", {"1", "2"});
  // All twelve headers share the condition [RV], so the second row ends every group at once and
  // all of them have to print again. They end at Y 240, above the data band at 300.
  for (int i = 0; i < 12; ++i) {
    Band(btGroupHeader, QString("G%1").arg(i), i * 20, 20, "[RV]");
    Memo(QString("GM%1").arg(i), 10, i * 20, 100, 20, QString("g%1 [RV]").arg(i));
  }
  Band(btMasterData, "Data", 300, 20, "R");
  Memo("D", 10, 300, 100, 20, "[RV]");
  ASSERT_TRUE(Prepare()) << messages.join("\n").toStdString();
  EXPECT_EQ(Texts("GM0"), (QStringList{"g0 1", "g0 2"}));
  EXPECT_EQ(Texts("GM11"), (QStringList{"g11 1", "g11 2"}));
  EXPECT_EQ(Texts("D"), (QStringList{"1", "2"}));
}

// Faults that would run without end or hide an error end in the error box,
// with no prepared page and the template as it was.
TEST_F(GenerationTest, ErrorsStopTheReport) {
  // The reason is a part of the expected message that points to the cause, such as the name of the
  // faulty object or the text of the exception.
  struct Case {
    const char* name;
    std::function<void(GenerationTest&)> build;
    const char* reason;
  } cases[] = {
      {"child band cycle",
       [](GenerationTest& t) {
         // The cycle does not include the data band: Data leads to C1, C1 to C2, and C2 back to
         // C1. Comparing just with the starting band would not find it.
         t.Band(btMasterData, "Data", 0, 20, "1")->ChildBand = "C1";
         t.Band(btChild, "C1", 30, 20)->ChildBand = "C2";
         t.Band(btChild, "C2", 60, 20)->ChildBand = "C1";
       },
       "leads back"},
      {"sub-report of its own page",
       [](GenerationTest& t) {
         t.Band(btMasterData, "Data", 0, 40, "1");
         auto v = std::make_unique<TRMSubReportView>();
         v->Name = "Self";
         v->SetBounds(0, 0, 100, 40);
         // Index 0 is the page that holds this view. The message counts pages from 1 and so speaks
         // of page 1.
         v->SubPage = 0;
         t.page->AddObject(std::move(v));
       },
       "Self shows page 1"},
      {"sub-report of no page",
       [](GenerationTest& t) {
         t.Band(btMasterData, "Data", 0, 40, "1");
         auto v = std::make_unique<TRMSubReportView>();
         v->Name = "Nowhere";
         v->SetBounds(0, 0, 100, 40);
         v->SubPage = 7;
         t.page->AddObject(std::move(v));
       },
       "does not exist"},
      {"missing data source", [](GenerationTest& t) { t.Band(btMasterData, "Data", 0, 20, "NoSuchSource"); },
       "NoSuchSource"},
      {"data source that fails",
       [](GenerationTest& t) {
         auto* s = t.Source("Broken", {"1"});
         // The exception comes from moving to the first record, so it is thrown while the report
         // is running and not while the template is built.
         s->OnFirst = [](QObject*) { throw Exception("cannot open the table"); };
         t.Band(btMasterData, "Data", 0, 20, "Broken");
       },
       "cannot open the table"},
      {"expression error",
       [](GenerationTest& t) {
         t.Band(btMasterData, "Data", 0, 20, "2");
         t.Memo("Bad", 0, 0, 100, 20, "[1 +]");
       },
       "Bad"},
      {"handler that throws",
       [](GenerationTest& t) {
         t.Band(btMasterData, "Data", 0, 20, "2");
         t.Memo("M", 0, 0, 100, 20, "x");
         t.report->OnBeforePrint = [](QStringList&, TRMView*) { throw Exception("handler failed"); };
       },
       "handler failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page->Clear();
    // A handler belongs to the report and not to the page, so clearing the page does not remove
    // it. Otherwise it would carry over into any case placed after the last one.
    report->OnBeforePrint = nullptr;
    c.build(*this);
    const int objects = page->ObjectCount();
    EXPECT_FALSE(Prepare());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_THAT(messages[0].toStdString(), HasSubstr("计算时发生错误"));
    EXPECT_THAT(messages[0].toStdString(), HasSubstr(c.reason));
    EXPECT_EQ(report->EMFPages()->GetCount(), 0);
    // Prepare has set page to the template read back, so this compares the new page with the count
    // taken before the run.
    EXPECT_EQ(page->ObjectCount(), objects) << "template read back";
    // A stopped run must also clear the global pointer, or it would still point to a page of the
    // run that failed.
    EXPECT_EQ(RMCurrentPage, nullptr);
  }
}

// Filling the rest of a page with blank rows of height 0 never uses up any room. Reaching the
// assertions at all is the main point of this test.
TEST_F(GenerationTest, BlankRowsOfNoHeightStop) {
  auto* data = Band(btMasterData, "Data", 30, 0, "2");
  data->SetFlagBit(flBandAutoAppendBlank, true);
  Band(btMasterFooter, "MF", 40, 20);
  Memo("F", 10, 40, 100, 20, "end");
  ASSERT_TRUE(Prepare()) << messages.join("\n").toStdString();
  EXPECT_EQ(Texts("F"), QStringList{"end"});
}

TEST_F(GenerationTest, GroupsPerPageStartsANewPage) {
  Source("G", {"A", "A", "B", "B", "C", "C", "D"});
  auto* group = Band(btGroupHeader, "GH", 0, 20, "[GV]");
  // On a group header the limit counts groups and not rows. All four groups need 4 x 20 + 7 x 20 =
  // 220 pixels and would fit one page, so the break before C comes from the limit.
  group->LinesPerPage = 2;
  Memo("GHM", 10, 0, 100, 20, "[GV]");
  Band(btMasterData, "Data", 30, 20, "G");
  Memo("D", 10, 30, 100, 20, "[GV]");
  ASSERT_TRUE(Prepare()) << messages.join("\n").toStdString();
  std::vector<int> pages;
  for (const PreparedRecord& r : Named("GHM")) pages.push_back(r.page);
  EXPECT_EQ(pages, (std::vector<int>{1, 1, 2, 2}));
  EXPECT_EQ(Texts("GHM"), (QStringList{"A", "B", "C", "D"}));
}

TEST_F(GenerationTest, TotalOfTheFirstPassShowsInTheTitle) {
  // The title prints before the first row is read, so the sum 1 + 2 + 3 = 6 has to be collected in
  // one pass and printed in the next.
  report->DoublePass = 0xFFFF;
  Source("N", {"1", "2", "3"});
  Band(btReportTitle, "Title", 0, 20);
  auto* total = new TRMCalcMemoView;
  total->Name = "Total";
  total->SetBounds(10, 0, 100, 20);
  total->Memo = QStringList{"[NN]"};
  total->DataBand = "Data";
  total->Flags |= flTotalCalc;
  total->SetHideZeros(false);
  page->AddObject(std::unique_ptr<TRMView>(total));
  Band(btMasterData, "Data", 30, 20, "N");
  Memo("D", 10, 30, 100, 20, "[NN]");
  ASSERT_TRUE(Prepare()) << messages.join("\n").toStdString();
  EXPECT_EQ(Texts("Total"), QStringList{"6"});
}

TEST_F(GenerationTest, GroupHeaderTotalsOfTheFirstPassShowInTheirHeaders) {
  // A calculated memo on a group header records its value when the group
  // ends, not when the header prints: the second pass shows each group's sum
  // above its rows.
  report->DoublePass = 0xFFFF;
  GroupHeaderOverRows();
  auto* total = new TRMCalcMemoView;
  total->Name = "Total";
  total->SetBounds(10, 0, 100, 20);
  total->Memo = QStringList{"[GN]"};
  total->DataBand = "Data";
  total->SetHideZeros(false);
  page->AddObject(std::unique_ptr<TRMView>(total));
  Band(btMasterData, "Data", 30, 20, "G");
  Memo("D", 10, 30, 200, 20, "[GV] [GN]");
  ASSERT_TRUE(Prepare()) << messages.join("\n").toStdString();
  QStringList order;
  for (const PreparedRecord& r : Records()) order << r.name + " " + r.text;
  // The first total is 1 + 2 = 3 and the second 5. A value recorded when the header prints would
  // miss rows or land in the header of another group.
  EXPECT_EQ(order, (QStringList{"Total 3", "D A 1", "D A 2", "Total 5", "D B 5"}));
}

TEST_F(GenerationTest, WidthAlignedObjectsTakeTheWidthOfTheirCrossBand) {
  // Objects aligned to the width ("baWidth") of a cross band print as wide as
  // the band and without an alignment of their own; on another band they
  // keep their width. The report runs as the member of a composite, which
  // does not align its members' templates to the page before they generate.
  Band(btMasterData, "Data", 30, 20, "1");
  auto* header = Band(btCrossHeader, "CH", 0, 200);
  header->SetBounds(100, 0, 80, 200);
  auto* cross = Band(btCrossData, "Cross", 0, 200, "1");
  cross->SetBounds(180, 0, 120, 200);
  struct Case {
    const char* name;
    int left, width;
    int printedWidth;
  } cases[] = {
      {"Row", 10, 60, 60},     // on the master data band
      {"Head", 100, 50, 80},   // on the cross header
      {"Cell", 180, 40, 120},  // on the cross data band
  };
  // All three memos have the same Y and lie in the data band. Their X alone decides whether they
  // also belong to a cross band: 100 is in "CH" and 180 in "Cross".
  for (const Case& c : cases) Memo(c.name, c.left, 30, c.width, 20, c.name)->BandAlign = baWidth;
  TRMCompositeReport composite(&owner);
  composite.ShowProgress = false;
  composite.Reports = {report};
  endo::ScopedMessageHandler boxes;
  ASSERT_TRUE(composite.PrepareReport()) << boxes.Texts().join("\n").toStdString();
  ASSERT_EQ(composite.EMFPages()->GetCount(), 1);
  composite.EMFPages()->BuildPage(0);
  TRMPage* built = composite.EMFPages()->GetPage(0)->Page.get();
  for (const Case& c : cases) {
    const TRMView* v = built->FindObject(c.name);
    ASSERT_NE(v, nullptr) << c.name;
    EXPECT_EQ(v->Width, c.printedWidth) << c.name;
    // The expected alignment follows from the widths of the case: "Row" keeps 60 and its
    // alignment, while the two memos whose width changed must have lost theirs.
    EXPECT_EQ(v->BandAlign, c.width == c.printedWidth ? baWidth : baNone) << c.name;
  }
  composite.EMFPages()->GetPage(0)->Page.reset();
  // The built page has just been released, so the global pointer is cleared to keep it from
  // pointing to a deleted page.
  RMCurrentPage = nullptr;
  // This test does not go through the fixture's Prepare, so it has to fetch the template page
  // itself after the run has read it back.
  page = report->Pages()->GetPage(0);
}

TEST_F(GenerationTest, CompositeReportRunsItsMembersInOrder) {
  TRMCompositeReport composite(&owner);
  composite.ShowProgress = false;
  TRMReport second(&owner);
  TRMPage* other = second.Pages()->Add();
  // SetUp prepares the paper of the fixture's report alone. The second report needs the same size
  // set here.
  other->ChangePaper(9, 2100, 2970, 0, kDefaultBin);
  Band(btReportTitle, "Title", 0, 20);
  Memo("T", 10, 0, 100, 20, "first");
  Band(other, btReportTitle, "Title2", 0, 20);
  Memo(other, "T2", 10, 0, 100, 20, {"second"});
  composite.Reports = {report, &second};
  endo::ScopedMessageHandler boxes;
  ASSERT_TRUE(composite.PrepareReport()) << boxes.Texts().join("\n").toStdString();
  ASSERT_EQ(composite.EMFPages()->GetCount(), 2);
  EXPECT_EQ(report->EMFPages()->GetCount(), 0) << "members generate into the composite's pages";
  // The second member's first page continues on the first member's page.
  second.Pages()->GetPage(0)->PrintToPrevPage = true;
  ASSERT_TRUE(composite.PrepareReport());
  EXPECT_EQ(composite.EMFPages()->GetCount(), 1);
  composite.EMFPages()->BuildPage(0);
  TRMPage* built = composite.EMFPages()->GetPage(0)->Page.get();
  ASSERT_EQ(built->ObjectCount(), 2);
  // Objects are kept in print order, so index 1 is the memo of the second member. It starts below
  // the first member's title, which is 20 high.
  EXPECT_EQ(built->Object(1)->Top, kTop + 20);
  composite.EMFPages()->GetPage(0)->Page.reset();
  page = report->Pages()->GetPage(0);
}

TEST_F(GenerationTest, PreviewAndPrintDialogAreHandedThePages) {
  Band(btMasterData, "Data", 30, 20, "2");
  Memo("D", 10, 30, 100, 20, "[Line#]");
  QString caption;
  int shownPages = -1;
  TRMReport::ShowPreviewHook = [&](TRMReport* r, const QString& c) {
    caption = c;
    shownPages = r->EMFPages()->GetCount();
  };
  report->Title = "胃镜";
  endo::ScopedMessageHandler boxes;
  report->ShowReport();
  // The hook is shared by all reports and its lambda refers to local variables of this test, so it
  // must be removed before they go out of scope.
  TRMReport::ShowPreviewHook = nullptr;
  EXPECT_EQ(shownPages, 1);
  EXPECT_EQ(caption, "预览 - 胃镜");

  // Nothing to show: no preview.
  shownPages = -1;
  TRMReport::ShowPreviewHook = [&](TRMReport*, const QString&) { shownPages = 0; };
  report->EMFPages()->Clear();
  report->ShowPreparedReport();
  TRMReport::ShowPreviewHook = nullptr;
  EXPECT_EQ(shownPages, -1);
}

TEST_F(GenerationTest, EditedPreparedPageIsSavedOnYes) {
  Band(btMasterData, "Data", 30, 20, "1");
  Memo("D", 10, 30, 100, 20, "row");
  ASSERT_TRUE(Prepare());
  RMDesignerClass = [](bool) {
    auto* d = new TestDesigner(false);
    d->OnShow = [](TestDesigner* self) {
      ASSERT_NE(self->Page, nullptr);
      // The designer is handed the prepared page, not the template. The last assertion of the test
      // checks that the template still says "row".
      self->Page->FindObject("D")->Memo = QStringList{"edited"};
      self->Modified = true;
    };
    return d;
  };
  endo::ScopedMessageHandler boxes;  // answers Yes
  report->EditPreparedReport(0);
  RMDesignerClass = nullptr;
  ASSERT_EQ(boxes.Messages().size(), 1u);
  EXPECT_EQ(boxes.Messages()[0].text, "保存变动?");
  EXPECT_EQ(Texts("D"), QStringList{"edited"});
  // Generating again from the template would bring back "row" and lose the edit, so the report no
  // longer counts as one that can be rebuilt.
  EXPECT_FALSE(report->CanRebuild);
  EXPECT_EQ(report->Pages()->GetCount(), 1) << "the template is back";
  EXPECT_EQ(report->Pages()->GetPage(0)->FindObject("D")->Memo, QStringList{"row"});
}

class TestControl : public TRMControl {
 public:
  // The name has to match the one registered in the test below, since a control is created from
  // its registered name when the template is read back.
  QString ClassName() const override { return QStringLiteral("TRMTestControl"); }
};

TEST_F(GenerationTest, DialogPageCancelsTheReport) {
  // A static initialiser runs once per process, so repeating the test does not register the class
  // a second time.
  static const bool registered = [] {
    RMRegisterAddInObject({QStringLiteral("TRMTestControl"), [] { return std::make_unique<TestControl>(); }}, QString(),
                          QString());
    return true;
  }();
  (void)registered;
  Band(btMasterData, "Data", 30, 20, "1");
  Memo("D", 10, 30, 100, 20, "row");
  TRMPage* dialog = report->Pages()->Add();
  dialog->Type = ptDialog;
  auto control = std::make_unique<TestControl>();
  control->Name = "Edit1";
  dialog->AddObject(std::move(control));
  struct Case {
    const char* name;
    QStringList script;
    int answer;
    bool prepared, shown;
  } cases[] = {
      {"OK", {}, 1, true, true},
      {"Cancel", {}, 0, false, true},
      {"script cancels", {"ModalResult := 2"}, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Index 1 is the dialog page added above. It is fetched anew for each case because Prepare
    // replaces the template's pages.
    report->Pages()->GetPage(1)->Script = c.script;
    bool shown = false;
    TRMPage::ShowDialogForm = [&](QWidget*) {
      shown = true;
      return c.answer;
    };
    EXPECT_EQ(Prepare(), c.prepared);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(report->EMFPages()->GetCount(), c.prepared ? 1 : 0);
    // Cancelling is a choice of the user and not an error: the result is false and no pages exist,
    // but no message box appears.
    EXPECT_TRUE(messages.isEmpty());
  }
  // The hook set in the loop refers to locals of this test. It is replaced by one that captures
  // nothing and answers 1, as in the OK case, for the tests that follow.
  TRMPage::ShowDialogForm = [](QWidget*) { return 1; };
}

}  // namespace
