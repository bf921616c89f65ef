// Printing prepared pages through the report printer into a PDF file: page
// lists, parity, copies and collation, each page on its own paper, and the
// drawing scale.
#include <gmock/gmock.h>

#include <QProcess>
#include <QTemporaryDir>

#include "platform/core/message_box.h"
#include "report/print/rm_export_filter.h"
#include "report/print/rm_printer.h"
#include "tests/report/generate/generation_fixture.h"
#include "tests/report/support/fake_print_queues.h"

using ::testing::HasSubstr;

namespace {

// Output of a poppler tool on the file (empty when it cannot run).
QString Tool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  // A tool that is missing, runs past 60 seconds or exits with an error gives an empty string, so
  // the HasSubstr checks on its output fail instead of being skipped.
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return QString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

class PrintPreparedTest : public GenerationTest {
 public:
  void SetUp() override {
    GenerationTest::SetUp();
    // An ASSERT ends only the function it stands in, but a fatal failure in SetUp also keeps the
    // test body from running, so no test prints into a folder that could not be created.
    ASSERT_TRUE(dir.isValid());
    report->PrinterName = QStringLiteral("Virtual Printer");
    report->SelectPrinter(report->PrinterName);
  }
  // Prepares and prints into out.pdf; the file name.
  QString Print(const QString& pages, int copies, int parity, bool collate) {
    // The counter is raised before use, so the first job writes out1.pdf and the next out2.pdf;
    // pdfinfo can then never read the result of an earlier print.
    const QString file = dir.filePath(QString("out%1.pdf").arg(++jobs));
    // The file name belongs to the printer that RMGetPrinter() hands out, not to the report. It
    // has to be set before the print and is cleared afterwards, so that a later job is not sent to
    // this file.
    RMGetPrinter()->FileName = file;
    report->PrintPreparedReport(pages, copies, parity, collate);
    RMGetPrinter()->FileName.clear();
    return file;
  }
  QTemporaryDir dir;
  int jobs = 0;
};

// With six pages, an open range runs to the last page, limits outside 1 to 6 are cut ("0-2" gives
// 1 and 2), a reversed range or a page past the end gives nothing, and an empty text means all six
// pages.
TEST(PageNumbers, ListsRangesAndTheirLimits) {
  struct Case {
    const char* text;
    std::vector<int> pages;
  } cases[] = {
      {"2 - 3, 5", {2, 3, 5}},  {"4-", {4, 5, 6}}, {"3-1", {}}, {"", {1, 2, 3, 4, 5, 6}},
      {"5-1000000000", {5, 6}}, {"0-2", {1, 2}},   {"9", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(TRMReport::ParsePageNumbers(c.text, 6), c.pages) << c.text;
  try {
    TRMReport::ParsePageNumbers("1,x", 6);
    // Reached only if the bad entry "x" is accepted; the valid "1" before it must not hide the
    // error.
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_THAT(e.what(), HasSubstr("'x' is not a valid integer value"));
  }
}

TEST_F(PrintPreparedTest, CopiesCollationAndParity) {
  Band(btMasterData, "Data", 30, 2000, "4");
  Memo("D", 10, 30, 100, 20, "page [Line#]");
  ASSERT_TRUE(Prepare());
  ASSERT_EQ(report->EMFPages()->GetCount(), 4);
  std::vector<int> printed;
  // The callback records the page numbers in the order they are printed, which the PDF's page
  // count alone could not show. It refers to a local vector, so it must not be called after the
  // test body ends.
  report->OnProgress = [&](int n) { printed.push_back(n); };
  // Parity 0 prints both kinds of page, 1 the odd and 2 the even ones. Pages 1-2 in two copies
  // come out as 1 2 1 2 when collated and as 1 1 2 2 when not. The list "3, 1" with zero copies
  // still prints once, in page order.
  struct Case {
    const char* pages;
    int copies, parity;
    bool collate;
    std::vector<int> order;
  } cases[] = {
      {"1-2", 2, 0, true, {1, 2, 1, 2}}, {"1-2", 2, 0, false, {1, 1, 2, 2}}, {"1-4", 1, 2, true, {2, 4}},
      {"", 1, 1, true, {1, 3}},          {"3, 1", 0, 0, true, {1, 3}},
  };
  for (const Case& c : cases) {
    printed.clear();
    const QString file = Print(c.pages, c.copies, c.parity, c.collate);
    EXPECT_EQ(printed, c.order) << c.pages;
    const QString info = Tool("pdfinfo", {file});
    // The run of spaces is part of pdfinfo's own column layout and has to match exactly; the
    // number counts printed sheets, so two copies of two pages expect 4.
    EXPECT_THAT(info.toStdString(), HasSubstr("Pages:           " + std::to_string(c.order.size()))) << c.pages;
  }
}

TEST_F(PrintPreparedTest, EachPageOnItsOwnPaperInOneFile) {
  Band(btReportTitle, "Title", 0, 20);
  Memo("T", 10, 0, 300, 20, "第一页 portrait");
  TRMPage* second = report->Pages()->Add();
  // The paper size stays 2100 by 2970 tenths of a millimetre and only the orientation argument, 1,
  // turns the page; 210 mm is 595 points, hence 842 x 595 below.
  second->ChangePaper(9, 2100, 2970, 1, kDefaultBin);
  Band(second, btReportTitle, "Title2", 0, 20);
  Memo(second, "T2", 10, 0, 300, 20, {"第二页 landscape"});
  ASSERT_TRUE(Prepare()) << messages.join("\n").toStdString();
  ASSERT_EQ(report->EMFPages()->GetCount(), 2);
  const QString file = Print("", 1, 0, true);
  // With a page range pdfinfo lists a size for each page, which is what tells the two orientations
  // apart.
  const QString info = Tool("pdfinfo", {"-f", "1", "-l", "2", file});
  EXPECT_THAT(info.toStdString(), HasSubstr("Page    1 size:  595 x 842 pts (A4)"));
  EXPECT_THAT(info.toStdString(), HasSubstr("Page    2 size:  842 x 595 pts (A4)"));
  const QString text = Tool("pdftotext", {"-layout", file, "-"});
  // indexOf gives -1 for a missing text. Once the first position is known to be 0 or more, the
  // second comparison fails both for a wrong order and for a missing second text.
  const int first = int(text.indexOf("第一页")), last = int(text.indexOf("第二页"));
  EXPECT_GE(first, 0) << text.toStdString();
  EXPECT_GT(last, first);
}

TEST_F(PrintPreparedTest, ScaleKeepsItsFraction) {
  Band(btReportTitle, "Title", 0, 20);
  Memo("T", 10, 0, 300, 20, "x");
  ASSERT_TRUE(Prepare());
  // The prepared page draws its objects with the printer's scale times the
  // print scale: at 600 dpi 6.25 printer pixels a design pixel, at 90 %
  // 5.625 (not 6 or 5).
  double drawnScale = 0;
  report->OnAfterPrint = nullptr;
  report->PrintScale = 90;
  TRMEMFPages* pages = report->EMFPages();
  TRMPrinter* printer = RMGetPrinter();
  printer->FileName = dir.filePath("scale.pdf");
  printer->BeginDoc();
  printer->NewPage();
  pages->GetPage(0)->Visible = 1;
  const TRMPageMetrics& m = pages->GetPage(0)->PageInfo;
  // Multiplying before dividing keeps the fraction in integer arithmetic: a width of 100 becomes
  // 625, while 25 / 4 taken first would be 6 and give 600.
  pages->Draw(0, printer->GetCanvas()->Painter(), QRect(0, 0, m.PageWidth * 25 / 4, m.PageHeight * 25 / 4));
  // Read after Draw, because drawing is what gives the object its scale.
  drawnScale = pages->GetPage(0)->Page->Object(0)->ScaleX;
  printer->EndDoc();
  EXPECT_NEAR(drawnScale, 6.25 * 0.9, 0.01);
}

// Writes one line per call it receives.
class ListingFilter : public TRMExportFilter {
 public:
  void OnBeginDoc(TStream& Stream) override {
    // The base class is handed the stream first, since Line writes through the inherited stream_.
    TRMExportFilter::OnBeginDoc(Stream);
    Line("begin");
  }
  void OnBeginPage() override { Line("page"); }
  void OnData(qint32 Left, qint32 Top, TRMView* View) override {
    Line(QString("%1 %2 %3").arg(View->Name).arg(Left).arg(Top));
  }
  void OnEndDoc() override { Line("end"); }
  // Stands in for the options dialog: the test sets accept to play the user's answer.
  bool ShowModal() override { return accept; }
  bool accept = true;

 private:
  void Line(const QString& text) {
    // The length is taken from the UTF-8 bytes, as a character outside ASCII needs more than one
    // of them.
    const QByteArray bytes = (text + "\n").toUtf8();
    stream_->WriteBuffer(bytes.constData(), bytes.size());
  }
};

// A print to a stopped queue that still takes jobs ends by saying, once,
// that the job waits in the queue and why.
TEST_F(PrintPreparedTest, AJobHeldByAStoppedQueueIsToldAsWaiting) {
  Memo("D", 10, 30, 100, 20, "text");
  ASSERT_TRUE(Prepare());
  auto queues = std::make_unique<endo::report::test::FakePrintQueues>();
  queues->Add("Laser");
  queues->Default = "Laser";
  QList<endo::report::test::FakePrintQueues::Job> jobs;
  // The fake writes its jobs into this local list through a plain pointer, so the fake must not
  // stay installed beyond the test.
  queues->Jobs = &jobs;
  endo::report::QueueStatus stopped;
  stopped.State = "stopped";
  stopped.StateReasons = {"paused"};
  queues->Statuses["Laser"] = stopped;
  RMSetPrintQueues(std::move(queues));
  report->PrinterName = QStringLiteral("Laser");
  report->SelectPrinter(report->PrinterName);
  endo::ScopedMessageHandler boxes;
  report->PrintPreparedReport(QString(), 2, 0, true);
  // Two copies go to the queue as one job, and the message is likewise shown once.
  EXPECT_EQ(jobs.size(), 1);
  EXPECT_EQ(boxes.Texts(),
            QStringList{"打印任务已送到打印队列“Laser”，但还没有打印，正在队列中等待：打印机已停止（打印队列已暂停）"});
  // Replaces the fake that points to the local job list before that list is destroyed.
  RMSetPrintQueues(std::make_unique<endo::report::test::FakePrintQueues>());
}

TEST_F(PrintPreparedTest, ExportHandsEveryObjectToTheFilter) {
  Band(btMasterData, "Data", 30, 600, "2");
  Memo("D", 10, 30, 100, 20, "[Line#]");
  ASSERT_TRUE(Prepare());
  ListingFilter filter;
  QString after;
  filter.OnAfterExport = [&](const QString& name) { after = name; };
  const QString file = dir.filePath("list.txt");
  report->ExportTo(&filter, file);
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(out.readAll()), QString("begin\npage\nD 10 %1\npage\nD 10 %1\nend\n").arg(kTop));
  EXPECT_EQ(after, file);
  EXPECT_EQ(report->ExportFilter, nullptr);
  // Stopped before writing, or cancelled in the options: no file.
  for (int way = 0; way < 2; ++way) {
    const QString none = dir.filePath(QString("none%1.txt").arg(way));
    // On the first pass the callback refuses while the options would be accepted; on the second
    // the callback agrees and the options are cancelled. Each way of stopping is thus tested
    // alone.
    filter.OnBeforeExport = [way](const QString&, bool& go) { go = way != 0; };
    filter.accept = way == 0;
    report->ExportTo(&filter, none);
    EXPECT_FALSE(QFile::exists(none)) << way;
  }
}

}  // namespace
