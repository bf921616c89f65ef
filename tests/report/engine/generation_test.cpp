// Generation of prepared pages from templates built in the test: the page
// flow, data levels, groups, columns, splits, sub-reports, cross tables,
// aggregates, two passes and the errors that stop a report.
#include <gmock/gmock.h>

#include "generation_fixture.h"
#include "report/engine/rm_runtime_bands.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Bands are stacked by height, not by their template positions: title 30, header 20 and three rows
// of 20 put the summary at 30 + 20 + 60 = 110 below the top. The gaps between bands in the
// template are not carried over.
TEST_F(GenerationTest, TitleHeadersDataSummaryAndFooterOnOnePage) {
  Band(btReportTitle, "Title", 0, 30);
  Memo("T", 10, 0, 200, 20, "Title");
  auto* header = Band(btPageHeader, "PH", 40, 20);
  header->SetFlagBit(flBandOnFirstPage, true);
  Memo("H", 10, 40, 200, 20, "Header");
  // A number in place of a source name gives a fixed count of rows, here three, so no data source
  // is needed.
  Band(btMasterData, "Data", 70, 20, "3");
  Memo("D", 10, 70, 200, 20, "Row [Line#]");
  Band(btReportSummary, "Sum", 100, 25);
  Memo("S", 10, 100, 200, 20, "End");
  auto* footer = Band(btPageFooter, "PF", 140, 20);
  footer->SetFlagBit(flBandOnLastPage, true);
  footer->SetFlagBit(flBandOnFirstPage, true);
  Memo("F", 10, 140, 200, 20, "Page [Page#]");
  ASSERT_TRUE(Prepare()) << messages.join("\n").toStdString();
  // The footer sits at the bottom margin of 38 less its own height of 20, however little the page
  // holds.
  const int footerY = kPageHeight - 38 - 20;
  EXPECT_THAT(Records(),
              ElementsAre(PreparedRecord{1, "T", kTop, 0, "Title"}, PreparedRecord{1, "H", kTop + 30, 0, "Header"},
                          PreparedRecord{1, "D", kTop + 50, 0, "Row 1"}, PreparedRecord{1, "D", kTop + 70, 0, "Row 2"},
                          PreparedRecord{1, "D", kTop + 90, 0, "Row 3"}, PreparedRecord{1, "S", kTop + 110, 0, "End"},
                          PreparedRecord{1, "F", footerY, 0, "Page 1"}));
  // The template is as it was.
  EXPECT_EQ(report->Pages()->GetPage(0)->FindObject("D")->Top, 70);
  EXPECT_TRUE(report->CanRebuild);
}

// Without records the master header and footer vanish together with the data band. PrintIfEmpty
// then decides between no pages at all and a page with title and summary, the summary directly
// below the 30 pixel title.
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
  Prepare();
  EXPECT_EQ(report->EMFPages()->GetCount(), 0);
  report->PrintIfEmpty = true;
  Prepare();
  EXPECT_THAT(Records(),
              ElementsAre(PreparedRecord{1, "T", kTop, 0, "Title"}, PreparedRecord{1, "S", kTop + 30, 0, "End"}));
}

TEST_F(GenerationTest, GroupsOfEqualValuesWithFootersAndSums) {
  Source("G", {"A", "A", "B"});
  Source("N", {"1", "2", "5"});
  // The group condition and the amounts come from two sources walked
  // together: N follows G's record index.
  report->OnGetValue = [this](const QString& name, QVariant& value) {
    // Both names are looked up by the index of the first source, because that is the one the data
    // band walks. The second source's own index is not consulted.
    const int i = sources[0]->RecordIndex;
    if (name == "GV") value = sources[0]->Rows.value(i);
    if (name == "GN") value = sources[1]->Rows.value(i).toDouble();
  };
  auto* group = Band(btGroupHeader, "GH", 0, 20, "[GV]");
  group->FormatStr = "GV";
  Memo("GHM", 10, 0, 200, 20, "Group [GV]");
  Band(btMasterData, "Data", 30, 20, "G");
  Memo("D", 10, 30, 200, 20, "[GV] [GN]");
  Band(btGroupFooter, "GF", 60, 20);
  // The second argument names the band whose rows are gathered. Totals start afresh with each
  // group: A gives 1 + 2 = 3 with a maximum of 2, and B gives 5 for both, not 8.
  Memo("GFM", 10, 60, 200, 20, "Sum [SUM([GN], Data)] Max [MAX([GN], Data)]");
  ASSERT_TRUE(Prepare()) << messages.join("\n").toStdString();
  QStringList order;
  for (const PreparedRecord& r : Records()) order << r.text;
  EXPECT_EQ(order, (QStringList{"Group A", "A 1", "A 2", "Sum 3 Max 2", "Group B", "B 5", "Sum 5 Max 5"}));
}

TEST_F(GenerationTest, RowsBreakPagesWithHeadersAndFooters) {
  auto* header = Band(btPageHeader, "PH", 0, 20);
  // The header is kept off page one, so its first text is "Header 2" and the first ten rows have
  // the full height to themselves.
  header->SetFlagBit(flBandOnFirstPage, false);
  Memo("H", 10, 0, 200, 20, "Header [Page#]");
  Band(btMasterData, "Data", 30, 100, "25");
  Memo("D", 10, 30, 200, 20, "Row [Line#]");
  auto* footer = Band(btPageFooter, "PF", 140, 20);
  // Without this flag the last page, which holds just five rows, would not be sure of its footer,
  // and three footers are expected.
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
  EXPECT_EQ(rows[9].page, 1);
  EXPECT_EQ(rows[10].page, 2);
  // Index 10 is the eleventh row. It opens the second page right below that page's 20 pixel
  // header.
  EXPECT_EQ(rows[10].top, kTop + 20);
  EXPECT_EQ(rows[24].page, 3);
}

// Twelve rows of 20 need 240 pixels and fit on one page, so each break comes from the setting
// under test: a limit of 5 gives 5, 5 and 2, and the condition true at row 2 breaks after it,
// leaving 10.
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
    // Removes the bands of the previous case; otherwise a second band called "Data" would join the
    // first.
    page->Clear();
    auto* data = Band(btMasterData, "Data", 30, 20, "12");
    data->LinesPerPage = quint16(c.lines);
    data->Tag = c.condition;
    Memo("D", 10, 30, 200, 20, "[Line#]");
    ASSERT_TRUE(Prepare()) << messages.join("\n").toStdString();
    // Sized by the number of pages produced, so a page without rows shows up as a 0 and fails the
    // comparison. Record pages are one-based, hence the subtraction below.
    std::vector<int> perPage(size_t(report->EMFPages()->GetCount()), 0);
    for (const PreparedRecord& r : Named("D")) ++perPage[size_t(r.page - 1)];
    EXPECT_EQ(perPage, c.rowsPerPage);
  }
}

// The column step is 200 + 10 = 210. Two rows of 400 fit on a page and a third does not, so two
// columns hold four records and the fifth starts page 2 in either order.
TEST_F(GenerationTest, BandColumnsAcrossAndDown) {
  {
    auto* data = Band(btMasterData, "Data", 30, 400, "5");
    data->SetColumns(2);
    data->ColumnWidth = 200;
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
    // Both cases run on the same template with just this flag changed, so the second run also
    // depends on the first having left the template intact.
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

// Two rows of 400 fit below the header in each column. The third row therefore moves to the second
// column of the same page, and the fifth to the first column of the next page.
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
  EXPECT_EQ(rows[2].page, 1);
  EXPECT_EQ(rows[2].left, 10 + 369);
  EXPECT_EQ(rows[2].top, kTop + 20);
  EXPECT_EQ(rows[4].page, 2);
  EXPECT_EQ(rows[4].left, 10);
}

TEST_F(GenerationTest, AggregatesOfAGroupFooter) {
  Source("A", {"2", "4", "9"});
  Band(btMasterData, "Data", 30, 20, "A");
  Memo("D", 10, 30, 100, 20, "[AN]");
  Band(btMasterFooter, "MF", 60, 20);
  Memo("Sum", 10, 60, 100, 20, "[SUM([AN])]");
  Memo("Avg", 110, 60, 100, 20, "[AVG([AN])]");
  // Zeros are kept visible here because the last part of the test expects the text "0"; a hidden
  // zero would print as empty text.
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
  // A maximum that started from 0 would stay at 0 here, so the first record has to set the
  // starting value.
  EXPECT_EQ(Texts("Max"), QStringList{"-3"});
  EXPECT_EQ(Texts("Min"), QStringList{"-7"});
  // Without a record (the data band prints blank rows only) MIN is 0.
  sources[0]->Rows = {};
  auto* data = BandNamed("Data");
  data->SetFlagBit(flBandPrintIfEmpty, true);
  data->SetFlagBit(flBandAutoAppendBlank, true);
  // The limit of 2 determines how many blank rows are appended: with no records, the data memo
  // prints exactly two empty texts.
  data->LinesPerPage = 2;
  ASSERT_TRUE(Prepare()) << messages.join("\n").toStdString();
  EXPECT_EQ(Texts("Min"), QStringList{"0"});
  EXPECT_EQ(Texts("D"), (QStringList{"", ""})) << "blank rows";
}

}  // namespace
