// The printer list and the paper tables: the built-in table, normalisation of
// what a queue reports, the bin rule, the fixed entries and entry 0.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "report/print/rm_printer.h"
#include "tests/report/support/fake_print_queues.h"

using endo::report::QueueBin;
using endo::report::QueueDetails;
using endo::report::QueuePaper;
using endo::report::RMSetPrintQueues;
using endo::report::test::FakePrintQueues;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// The name a custom row carries after normalisation, whatever the queue called it. The built-in
// table's own last row has the shorter name "自定义".
const QString kCustom = QStringLiteral("自定义大小");
// In the order of their codes: entry i is expected at code 800 + i.
const QStringList kProgramNames = {QStringLiteral("16开(18.4 x 26 厘米)"), QStringLiteral("32开(13 x 18.4 厘米)"),
                                   QStringLiteral("大32开(14 x 20.3 厘米)"), QStringLiteral("宽行连续纸"),
                                   QStringLiteral("窄行连续纸")};

// Pins the built-in table by row, since both the position and the code of a paper matter to its
// users.
TEST(PaperTable, BuiltInRows) {
  const std::vector<TPaperInfo>& rows = RMStandardPapers();
  // An assertion rather than an expectation, because the cases below index rows up to 66.
  ASSERT_EQ(rows.size(), 67u);
  for (size_t r = 0; r < rows.size(); ++r) {
    // The codes skip 48 and 49: rows 0 to 46 hold 1 to 47, row 47 jumps to 50, row 65 holds 68,
    // and the last row holds 256.
    const qint32 code = r <= 46 ? qint32(r) + 1 : r <= 65 ? qint32(r) + 3 : 256;
    EXPECT_EQ(rows[r].Code, code) << r;
  }
  // Names with inch signs, double blanks and fractions, and sizes from both
  // halves of the table.
  const struct {
    size_t row;
    const char* name;
    // Tenths of a millimetre: 8 1/2 inches are 215.9 mm, so Letter is 2159 wide.
    qint32 width, height;
  } cases[] = {
      {0, "Letter, 8 1/2 x 11\"", 2159, 2794},
      {8, "A4 210 x 297 mm", 2100, 2970},
      {19, "#10 Envelope, 4 1/8  x 9 1/2\"", 1048, 2413},
      {28, "C3 Envelope,  324 x 458 mm", 3240, 4580},
      {34, "B6 Envelope,  176 x 125 mm", 1760, 1250},
      {25, "E Sheet, 34 x 44\"", 8636, 11176},
      {46, "Envelope Invite 220 x 220 mm", 2200, 2200},
      {47, "Letter Extra 9/275 x 12\"", 2355, 3048},
      {55, "SuperBSuperBA3 305 x 487 mm", 3050, 4870},
      {65, "A3 Extra Transverse 322 x 445 mm", 3220, 4450},
      {66, "自定义", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rows[c.row].Name, QString::fromUtf8(c.name)) << c.row;
    EXPECT_EQ(rows[c.row].Width, c.width) << c.row;
    EXPECT_EQ(rows[c.row].Height, c.height) << c.row;
  }
  const std::vector<TPaperInfo>& program = RMProgramPapers();
  ASSERT_EQ(program.size(), 5u);
  for (size_t i = 0; i < program.size(); ++i) {
    EXPECT_EQ(program[i].Code, 800 + qint32(i));
    EXPECT_EQ(program[i].Name, kProgramNames[int(i)]);
  }
  EXPECT_EQ(QList<int>({program[0].Width, program[0].Height, program[3].Width, program[3].Height}),
            QList<int>({1840, 2600, 3778, 2794}));
}

// The lists of an info as one row per paper: "name|code|width|height".
QStringList Rows(const TRMPrinterInfo& info) {
  QStringList rows;
  // Names and sizes are read with value(), so a list shorter than the codes shows up as an empty
  // field in the row instead of an index out of range.
  for (int i = 0; i < info.PaperCount(); ++i)
    rows << QStringLiteral("%1|%2|%3|%4")
                .arg(info.PaperNames.value(i), info.PaperCodes[i], info.PaperWidths.value(i),
                     info.PaperHeights.value(i));
  return rows;
}

// Works on its own copy of the rows. The order is part of what gets compared: the queue's papers,
// then codes 800 to 804, then the custom row at the very end.
QStringList WithProgramPapers(QStringList rows, const QString& customRow) {
  rows << QStringLiteral("16开(18.4 x 26 厘米)|800|1840|2600") << QStringLiteral("32开(13 x 18.4 厘米)|801|1300|1840")
       << QStringLiteral("大32开(14 x 20.3 厘米)|802|1400|2030") << QStringLiteral("宽行连续纸|803|3778|2794")
       << QStringLiteral("窄行连续纸|804|2159|2794") << customRow;
  return rows;
}

// Each case fills the four parallel lists by hand, as a queue might report them, and checks the
// rows left after normalisation. In the second case one name stands against four codes, so names
// are rebuilt: 9 gets its table name, and 1234 at 1005 x 2999 becomes "100 x 299 mm", tenths cut
// off rather than rounded. 1300 has no height and no table row to supply one, so it is dropped.
TEST(PrinterInfo, NormalisePaperList) {
  const struct {
    const char* name;
    QStringList names, codes, widths, heights;
    QStringList expected;  // the queue's own papers, then the five and the custom row
    // The code is the queue's own when it reported a custom entry, such as 119 or 1003, and 256
    // when it did not.
    QString customRow;
    qint32 customCode;
  } cases[] = {
      {"more names than codes: surplus names dropped",
       {"A4", "Letter", "Extra"},
       {"9", "1"},
       {"2100", "2159"},
       {"2970", "2794"},
       {"A4|9|2100|2970", "Letter|1|2159|2794"},
       kCustom + "|256|0|0",
       256},
      {"fewer names than codes: names built from codes",
       {"only"},
       {"9", "1234", "256", "1300"},
       {"2100", "1005", "0", "100"},
       {"2970", "2999", "0"},
       {"A4 210 x 297 mm|9|2100|2970", "100 x 299 mm|1234|1005|2999"},
       kCustom + "|256|0|0",
       256},
      {"USER in any case with code 119 becomes the custom entry, placed last",
       {"uSeR defined", "A4"},
       {"119", "9"},
       {"0", "2100"},
       {"0", "2970"},
       {"A4|9|2100|2970"},
       kCustom + "|119|0|0",
       119},
      {"zero and negative sizes dropped, the custom entry kept",
       {"Zero", "A5", "Negative", "Custom size"},
       {"1001", "11", "1002", "1003"},
       {"0", "1480", "-5", "0"},
       {"2000", "2100", "300", "0"},
       {"A5|11|1480|2100"},
       kCustom + "|1003|0|0",
       1003},
      {"missing sizes taken from the built-in table",
       {"A3", "Odd"},
       {"8", "999"},
       {"2970"},
       {},
       {"A3|8|2970|4200"},
       kCustom + "|256|0|0",
       256},
      {"nothing reported", {}, {}, {}, {}, {}, kCustom + "|256|0|0", 256},
  };
  for (const auto& c : cases) {
    TRMPrinterInfo info("", "Q", "");
    info.PaperNames = c.names;
    info.PaperCodes = c.codes;
    info.PaperWidths = c.widths;
    info.PaperHeights = c.heights;
    // Runs only once all four lists are set, because it matches them up by position.
    info.NormalisePaperList();
    EXPECT_THAT(Rows(info), ElementsAreArray(WithProgramPapers(c.expected, c.customRow))) << c.name;
    EXPECT_EQ(info.CustomPaperCode, c.customCode) << c.name;
    // The number of papers kept from the queue is also the index of the first program paper: with
    // two kept, index 2 holds code 800. With nothing reported it is 0.
    EXPECT_EQ(info.FirstExtraPaper, c.expected.size()) << c.name;
    EXPECT_EQ(info.LastPaperCode(), c.customCode) << c.name;
  }
}

// Bins follow a different rule from papers: a code without a name is dropped, not given a made-up
// name. With "Upper" against 257 and 258, only 257 stays. The default bin goes in front with 65535
// unless a bin of that name exists, which then keeps its place and its code, here 7.
TEST(PrinterInfo, NormaliseBinList) {
  const struct {
    const char* name;
    QStringList names, codes;
    QStringList expectedNames, expectedCodes;
  } cases[] = {
      {"none reported", {}, {}, {"缺省"}, {"65535"}},
      {"more names than codes",
       {"Upper", "Lower", "Manual"},
       {"257", "258"},
       {"缺省", "Upper", "Lower"},
       {"65535", "257", "258"}},
      {"fewer names than codes", {"Upper"}, {"257", "258"}, {"缺省", "Upper"}, {"65535", "257"}},
      {"an existing default bin is kept where it is", {"Upper", "缺省"}, {"257", "7"}, {"Upper", "缺省"}, {"257", "7"}},
  };
  for (const auto& c : cases) {
    TRMPrinterInfo info("", "Q", "");
    info.BinNames = c.names;
    info.BinCodes = c.codes;
    info.NormaliseBinList();
    EXPECT_EQ(info.BinNames, c.expectedNames) << c.name;
    EXPECT_EQ(info.BinCodes, c.expectedCodes) << c.name;
  }
}

TEST(PrinterInfo, AccessorsOutsideTheListsReadZeroOrFallBack) {
  TRMPrinterInfo info("", "Q", "");
  info.LoadPaperInfo(true);
  const int n = info.PaperCount();
  // 66 built-in papers, the five program papers and one custom row.
  ASSERT_EQ(n, 72);
  for (int i : {-1, n, n + 5}) {
    EXPECT_EQ(info.PaperWidth(i), 0) << i;
    EXPECT_EQ(info.PaperHeight(i), 0) << i;
    EXPECT_EQ(info.PaperCode(i), 0) << i;
    EXPECT_EQ(info.BinCode(i), 0) << i;
  }
  info.SetPaperWidth(n, 5);  // ignored
  EXPECT_EQ(info.PaperCount(), n);
  // 48 lies in the gap of the built-in codes, so no row can match it.
  EXPECT_EQ(info.PaperIndex(48), n - 1) << "an unknown code falls back to the user-defined entry";
  // An unknown bin code falls back to the default bin at index 0, whose code 0xFFFF is the "65535"
  // of the bin lists.
  EXPECT_EQ(info.BinIndex(3), 0);
  EXPECT_EQ(info.BinCode(0), 0xFFFF);
  // Holds even for an info whose papers were not loaded.
  EXPECT_EQ(TRMPrinterInfo("", "Q", "").LastPaperCode(), 256);
}

class PrinterListTest : public ::testing::Test {
 protected:
  // The queues are global to the program, so an empty fake replaces this test's queues before the
  // next test runs.
  void TearDown() override { RMSetPrintQueues(std::make_unique<FakePrintQueues>()); }
  // Returns a pointer that does not own the fake; it must not be used after the next
  // RMSetPrintQueues call. It is taken before the move, which leaves the unique_ptr null.
  FakePrintQueues* Install(const QStringList& names, const QString& defaultName) {
    auto queues = std::make_unique<FakePrintQueues>();
    for (const QString& n : names) queues->Add(n);
    queues->Default = defaultName;
    FakePrintQueues* raw = queues.get();
    RMSetPrintQueues(std::move(queues));
    return raw;
  }
};

TEST_F(PrinterListTest, EntriesAndTheDefault) {
  const struct {
    const char* name;
    QStringList queues;
    QString defaultName;
    // Two fixed entries come first, so queue i sits at 2 + i and "PDF" at 2 plus the number of
    // queues: "Ink" is 3, and "PDF" after two queues is 4.
    int defaultIndex;
  } cases[] = {
      {"queues with a default", {"Laser", "Ink"}, "Ink", 3},
      {"queues without a default: the PDF printer", {"Laser", "Ink"}, "", 4},
      {"a default that is no queue: the PDF printer", {"Laser"}, "Gone", 3},
      {"no print system", {}, "", 2},
  };
  for (const auto& c : cases) {
    Install(c.queues, c.defaultName);
    TRMPrinterList* list = RMGetPrinterList();
    QStringList expected = {QStringLiteral("默认打印机"), QStringLiteral("虚拟打印机")};
    expected << c.queues << QStringLiteral("PDF");
    EXPECT_EQ(list->Names(), expected) << c.name;
    EXPECT_EQ(list->DefaultIndex, c.defaultIndex) << c.name;
    // Compares pointers: entry 0 hands out the very info of the default entry, not an equal one.
    EXPECT_EQ(list->GetPrinterInfo(0), list->GetPrinterInfo(c.defaultIndex)) << c.name;
    EXPECT_EQ(list->GetPrinterInfo(list->GetCount()), nullptr) << c.name;
    EXPECT_EQ(list->GetPrinterInfo(1)->PaperCount(), 72) << "the virtual printer's built-in table: " << c.name;
    EXPECT_EQ(list->GetPrinterInfo(1)->BinNames, QStringList{QStringLiteral("缺省")}) << c.name;
    EXPECT_EQ(list->GetPrinterInfo(list->PdfIndex())->PaperNames, list->GetPrinterInfo(1)->PaperNames) << c.name;
  }
}

TEST_F(PrinterListTest, QueuePapersAndTrays) {
  FakePrintQueues* queues = Install({"Laser", "Raw"}, "Laser");
  // Edits the fake already installed, before the list is asked for this queue's info below.
  QueueDetails& d = queues->Queues["Laser"].Details;
  // Papers with code 0 or the custom code 256 get codes of their own, counted from 1000: the photo
  // paper becomes 1000 and the postcard 1001. The last paper has no width and is dropped.
  d.Papers = {QueuePaper{"A4", 9, 2100, 2970, "A4"}, QueuePaper{"Photo 4x6", 0, 1016, 1524, "4x6"},
              QueuePaper{"Postcard", 256, 1000, 1480, "Postcard"}, QueuePaper{"Broken", 0, 0, 2970, "Broken"}};
  d.Bins = {QueueBin{"Tray 1", "tray-1"}, QueueBin{"Manual", "manual"}};
  d.AcceptsCustomSize = true;
  TRMPrinterInfo* info = RMGetPrinterList()->GetPrinterInfo(2);
  EXPECT_THAT(Rows(*info),
              ElementsAreArray(WithProgramPapers(
                  {"A4|9|2100|2970", "Photo 4x6|1000|1016|1524", "Postcard|1001|1000|1480"}, kCustom + "|256|0|0")));
  // The code given to the paper leads back to the queue's own keyword for it.
  EXPECT_EQ(info->MediaKeys.value(1000), "4x6");
  EXPECT_EQ(info->BinNames, QStringList({"缺省", "Tray 1", "Manual"}));
  // Trays are numbered from 257 in the order reported, after the default bin.
  EXPECT_EQ(info->BinCodes, QStringList({"65535", "257", "258"}));
  EXPECT_EQ(info->BinKeywords.value(258), "manual");

  // A raw queue names no papers: it offers the built-in table as the virtual
  // printer does, and the default bin.
  TRMPrinterInfo* raw = RMGetPrinterList()->GetPrinterInfo(3);
  EXPECT_EQ(Rows(*raw), Rows(*RMGetPrinterList()->GetPrinterInfo(1)));
  EXPECT_EQ(raw->BinNames, QStringList{QStringLiteral("缺省")});
}

}  // namespace
