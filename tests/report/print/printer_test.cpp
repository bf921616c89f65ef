// The report printer on queues of a fake print system and on the PDF
// printer: choosing printers and papers, device modes, page metrics, the
// canvas, and documents from BeginDoc to EndDoc.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "report/print/rm_printer.h"
#include "tests/report/support/fake_print_queues.h"
#include "tests/support/test_support.h"

using endo::report::QueueBin;
using endo::report::QueuePaper;
using endo::report::RMSetPrintQueues;
using endo::report::test::FakePrintQueues;
using ::testing::HasSubstr;

namespace {

// Three queues: "Laser" lists A4 as code 9, "Office" lists it under a code
// of its own, "Mono" has no A4 and prints without colour.
class PrinterTest : public ::testing::Test {
 protected:
  // The fixture keeps a raw pointer to the fake after handing over its ownership, so a test can
  // still change queues, states and refusals once the printer code is using them. The pointer has
  // to be taken before the move.
  void SetUp() override {
    auto queues = std::make_unique<FakePrintQueues>();
    FakePrintQueues::Queue& laser = queues->Add("Laser");
    // Each paper has a name, a code, its two sides in tenths of a millimetre and a key. A4 is 2100
    // x 2970, and DefaultPaperKey names a paper by the key.
    laser.Details.Papers = {QueuePaper{"A4", 9, 2100, 2970, "A4"}, QueuePaper{"A5", 11, 1480, 2100, "A5"},
                            QueuePaper{"Letter", 1, 2159, 2794, "Letter"}};
    laser.Details.Bins = {QueueBin{"Tray 1", "Tray1"}, QueueBin{"Manual", "Manual"}};
    laser.Details.AcceptsCustomSize = true;
    FakePrintQueues::Queue& office = queues->Add("Office");
    // A paper listed with code 0 gets one from the printer list:
    // ChangingPrinterKeepsThePaperBySize expects this A4 to turn up as 1000.
    office.Details.Papers = {QueuePaper{"Letter", 1, 2159, 2794, "Letter"},
                             QueuePaper{"ISO A4", 0, 2100, 2970, "iso_a4_210x297mm"}};
    FakePrintQueues::Queue& mono = queues->Add("Mono");
    mono.Details.Papers = {QueuePaper{"Letter", 1, 2159, 2794, "Letter"}};
    mono.Details.Color = false;
    queues->Default = "Laser";
    // The job record belongs to the fixture, not to the fake, so a test can swap the fake for a
    // copy and go on reading the same list.
    queues->Jobs = &jobs;
    fake = queues.get();
    RMSetPrintQueues(std::move(queues));
    qputenv("ENDO_PDF_DIR", out.path().toUtf8());
  }
  // Replacing the fake here drops its pointer to the jobs list before that list is destroyed with
  // the fixture, and leaves the next test a print system without queues.
  void TearDown() override {
    RMSetPrintQueues(std::make_unique<FakePrintQueues>());
    qunsetenv("ENDO_PDF_DIR");
  }
  // Looks positions up by name, because the list also holds the virtual and the PDF printer, and
  // the tests should not depend on where the queues stand among them.
  int Index(const QString& name) { return RMGetPrinterList()->IndexOf(name); }

  QTemporaryDir out;
  QList<FakePrintQueues::Job> jobs;
  FakePrintQueues* fake = nullptr;
};

TEST_F(PrinterTest, TheGlobalPrinterStartsOnTheDefaultQueue) {
  TRMPrinter* p = RMGetPrinter();
  EXPECT_EQ(p->PrinterIndex, 0);
  EXPECT_EQ(p->Info, RMGetPrinterList()->GetPrinterInfo(Index("Laser")));
  EXPECT_EQ(p->PaperSize, 9);
  EXPECT_EQ(QList<int>({p->DefaultPaperSize, p->DefaultPaperWidth, p->DefaultPaperHeight}),
            QList<int>({9, 2100, 2970}));
}

TEST_F(PrinterTest, TheQueuesOwnPaperIsTheDefault) {
  // The order of preference is the queue's own choice if it is among its papers, then A4, then the
  // first paper listed. "B5" is not listed by Laser, so that row falls through to A4 and gives 9.
  const struct {
    const char* name;
    QString defaultKey;
    const char* queue;
    qint32 expected;
  } cases[] = {
      {"the queue's choice", "Letter", "Laser", 1},
      {"no choice: A4", "", "Laser", 9},
      {"no choice and no A4: the first paper", "", "Mono", 1},
      {"a choice the queue does not list", "B5", "Laser", 9},
  };
  for (const auto& c : cases) {
    // The copy is taken from the fake still installed, and the pointer moves to the copy before
    // the hand-over, so the next row does not copy from a replaced object. Every row sets both the
    // key and the default queue, so nothing carries over from the row before.
    auto queues = std::make_unique<FakePrintQueues>(*fake);
    queues->Queues["Laser"].Details.DefaultPaperKey = c.defaultKey;
    queues->Default = c.queue;
    fake = queues.get();
    RMSetPrintQueues(std::move(queues));
    TRMPrinter* p = RMGetPrinter();
    EXPECT_EQ(p->PaperSize, c.expected) << c.name;
    EXPECT_EQ(p->DefaultPaperSize, c.expected) << c.name;
  }
}

TEST_F(PrinterTest, AQueueThatCannotLayOutAPageIsNotTriedAgain) {
  // With 0 dots per inch no page can be laid out. Asking for the device context then marks the
  // printer info as invalid, and the metrics fall back to paper width 0, 96 dpi and no offsets.
  fake->Queues["Office"].Dpi = 0;
  TRMPrinter* p = RMGetPrinter();
  p->SetPrinterIndex(Index("Office"));
  EXPECT_EQ(p->GetPrinterDC(), nullptr);
  EXPECT_EQ(p->Info->IsValid, 0);
  EXPECT_EQ(p->GetPaperWidth(), 0);
  EXPECT_EQ(p->GetDpi(), QPoint(96, 96));
  EXPECT_EQ(p->GetPrinterOffsets(), QMargins());
  // The queue works again from here, yet the context stays null: the invalid mark is kept and the
  // layout is not asked for a second time.
  fake->Queues["Office"].Dpi = 300;
  EXPECT_EQ(p->GetPrinterDC(), nullptr) << "flagged for good";
  try {
    p->BeginDoc();
    ADD_FAILURE() << "a document on a printer that cannot print";
  } catch (const EPrinterError& e) {
    EXPECT_THAT(e.what(), HasSubstr("不可用"));
  }
  EXPECT_FALSE(p->Printing);
}

TEST_F(PrinterTest, IndexesOutsideTheListAreIgnored) {
  TRMPrinter* p = RMGetPrinter();
  p->SetPrinterIndex(Index("Office"));
  TRMPrinterInfo* info = p->Info;
  // One below the first index, one past the last, and one far outside. Each must leave both the
  // index and the info pointer as they were, so the two cannot drift apart.
  for (int index : {-1, RMGetPrinterList()->GetCount(), 1000}) {
    p->SetPrinterIndex(index);
    EXPECT_EQ(p->PrinterIndex, Index("Office")) << index;
    EXPECT_EQ(p->Info, info) << index;
  }
}

TEST_F(PrinterTest, ChangingPrinterKeepsThePaperBySize) {
  // The paper is matched by its sides, not its code. Laser's A4 is 2100 x 2970, which Office lists
  // as 1000; A5 is 1480 x 2100, which Office lacks, so it becomes the user-defined 256. Code 800
  // is the exception: it is kept although Laser does not list it.
  const struct {
    const char* name;
    const char* from;
    qint32 fromSize;
    const char* to;
    qint32 expected;
  } cases[] = {
      {"A4 under another code is found by its size", "Laser", 9, "Office", 1000},
      {"nothing of that size: the user-defined code", "Laser", 11, "Office", 256},
      {"back to the queue with the code", "Office", 1000, "Laser", 9},
      {"the virtual printer's 16开 on a queue without it", "虚拟打印机", 800, "Laser", 800},
  };
  for (const auto& c : cases) {
    // Dropping the global printer makes the next RMGetPrinter start afresh, so paper and
    // orientation from one row do not leak into the next.
    RMSetPrinter(nullptr);
    TRMPrinter* p = RMGetPrinter();
    p->SetPrinterIndex(Index(c.from));
    // The code is set without its sides, so they must be looked up from the printer being left.
    // Were the sides of the starting A4 used instead, the A5 row would find Office's A4 and give
    // 1000 rather than 256.
    p->PaperSize = c.fromSize;
    p->SetPrinterIndex(Index(c.to));
    EXPECT_EQ(p->PaperSize, c.expected) << c.name;
  }
}

TEST_F(PrinterTest, SameSettingsUnderAnotherCodeChangeNothingWithoutForce) {
  TRMPrinter* p = RMGetPrinter();
  p->SetPrinterIndex(Index("Laser"));
  // The arguments are code, width, height, orientation, bin and force. The comparison behind an
  // unforced call does not look at the code, so the next call with code 10 and the same sides is
  // dropped and 9 stays.
  p->SetPrinterInfo(9, 2100, 2970, 0, kDefaultBin, false);
  p->SetPrinterInfo(10, 2100, 2970, 0, kDefaultBin, false);
  EXPECT_EQ(p->PaperSize, 9);
  p->SetPrinterInfo(10, 2100, 2970, 0, kDefaultBin, true);
  EXPECT_EQ(p->PaperSize, 10);
  EXPECT_FALSE(p->IsSameSettings(2100, 2970, kDefaultBin, 1)) << "another orientation";
  // Sides may differ by a tenth of a millimetre: 2101 x 2969 still counts as 2100 x 2970, while
  // 2103 is three tenths off and does not.
  EXPECT_FALSE(p->IsSameSettings(2103, 2970, kDefaultBin, 0)) << "more than a tenth of a millimetre";
  EXPECT_TRUE(p->IsSameSettings(2101, 2969, 0x1FFFF, 0)) << "a bin of $FFFF in its low word matches any";
}

TEST_F(PrinterTest, DeviceModeOfAPaper) {
  // Orientation 0 or 1 becomes 1 or 2 in the device mode. A listed paper goes by its code, with
  // length and width left at 0 and their field bits unset. A user size goes as 256 with both sides
  // in portrait sense, so 2600 x 1840 landscape gives length 2600 and width 1840. Bin 999 is not
  // one of Laser's, so it falls back to the default bin.
  const struct {
    const char* name;
    qint32 size, width, height;
    quint8 orientation;
    qint32 bin;
    TRMDevMode expected;
    QString form;
  } cases[] = {
      {"A4 portrait from a tray",
       9,
       2100,
       2970,
       0,
       258,
       {DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE, 1, 9, 0, 0, 1, 258, ""},
       ""},
      {"16开 landscape: a user size in portrait sense",
       800,
       2600,
       1840,
       1,
       kDefaultBin,
       {DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE | DM_PAPERLENGTH | DM_PAPERWIDTH, 2, 256, 2600,
        1840, 1, kDefaultBin, "Custom"},
       "Custom"},
      {"user-defined size in landscape",
       256,
       3000,
       1000,
       1,
       999,
       {DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE | DM_PAPERLENGTH | DM_PAPERWIDTH, 2, 256, 3000,
        1000, 1, kDefaultBin, "Custom"},
       "Custom"},
  };
  for (const auto& c : cases) {
    RMSetPrinter(nullptr);
    TRMPrinter* p = RMGetPrinter();
    p->SetPrinterInfo(c.size, c.width, c.height, c.orientation, c.bin, true);
    ASSERT_NE(p->GetDevMode(), nullptr) << c.name;
    EXPECT_EQ(*p->GetDevMode(), c.expected)
        << c.name << ": fields " << p->GetDevMode()->dmFields << " size " << p->GetDevMode()->dmPaperSize << " "
        << p->GetDevMode()->dmPaperWidth << " x " << p->GetDevMode()->dmPaperLength;
    EXPECT_EQ(p->CustomFormName, c.form) << c.name;
  }
  // The form of 16开 in thousandths of a millimetre.
  RMSetPrinter(nullptr);
  // The page is 2600 x 1840 in landscape, but the form is kept upright: width 1840 x 100 = 184000
  // and height 2600 x 100 = 260000.
  RMGetPrinter()->SetPrinterInfo(800, 2600, 1840, 1, kDefaultBin, true);
  EXPECT_EQ(QList<int>({RMGetPrinter()->CustomFormWidth, RMGetPrinter()->CustomFormHeight}),
            QList<int>({184000, 260000}));
  // Read back: landscape of the device mode, the page as the printer sees it.
  RMGetPrinter()->ReadDevMode();
  EXPECT_EQ(RMGetPrinter()->Orientation, 1);
  EXPECT_EQ(QList<int>({RMGetPrinter()->GetPaperWidth(), RMGetPrinter()->GetPaperHeight()}), QList<int>({2600, 1840}));
}

TEST_F(PrinterTest, PageMetrics) {
  // Dots are tenths of a millimetre x dpi / 254: at 300 dpi, 2100 gives 2480, and less two 50-dot
  // borders 2380 are printable. Page sizes in pixels use 96 dpi, so 2100 gives 794. The file
  // printers take the printable pixels as page less borders, 794 - 2 x 18 = 758; a queue scales
  // its dots, 2380 x 90.998 / 300 = 722.
  const struct {
    const char* name;
    const char* printer;
    quint8 orientation;
    TRMPageMetrics expected;
  } cases[] = {
      // 600 dpi: A4 is 4961 x 7016 dots with 118-dot borders.
      {"A4 on the virtual printer", "虚拟打印机", 0, {4961, 7016, 794, 1123, 118, 118, 18, 18, 4725, 6780, 758, 1087}},
      {"A4 landscape on the PDF printer", "PDF", 1, {7016, 4961, 1123, 794, 118, 118, 18, 18, 6780, 4725, 1087, 758}},
      // 300 dpi, 50-dot borders: offsets and printable size through the
      // factors 90.998/300 and 91.626/300.
      {"A4 on a queue", "Laser", 0, {2480, 3508, 794, 1123, 50, 50, 15, 15, 2380, 3408, 722, 1041}},
  };
  for (const auto& c : cases) {
    RMSetPrinter(nullptr);
    TRMPrinter* p = RMGetPrinter();
    p->SetPrinterIndex(Index(c.printer));
    // The sides are passed as the page is seen, already turned for landscape, along with the
    // orientation. SetPrinterInfo does not swap them itself.
    p->SetPrinterInfo(9, c.orientation ? 2970 : 2100, c.orientation ? 2100 : 2970, c.orientation, kDefaultBin, true);
    TRMPageMetrics m;
    p->FillPageMetrics(m);
    // Both sides of the comparison are lists in the same field order, so a failure prints all
    // twelve numbers together. A new field has to be added to both.
    const QList<int> got = {m.PrinterPageWidth,      m.PrinterPageHeight,      m.PageWidth,      m.PageHeight,
                            m.PrinterOffsetX,        m.PrinterOffsetY,         m.OffsetX,        m.OffsetY,
                            m.PrinterPrintableWidth, m.PrinterPrintableHeight, m.PrintableWidth, m.PrintableHeight};
    const TRMPageMetrics& e = c.expected;
    const QList<int> want = {e.PrinterPageWidth,      e.PrinterPageHeight,      e.PageWidth,      e.PageHeight,
                             e.PrinterOffsetX,        e.PrinterOffsetY,         e.OffsetX,        e.OffsetY,
                             e.PrinterPrintableWidth, e.PrinterPrintableHeight, e.PrintableWidth, e.PrintableHeight};
    EXPECT_EQ(got, want) << c.name;
  }
}

TEST_F(PrinterTest, UserSizeOnTheFilePrinters) {
  for (const char* printer : {"虚拟打印机", "PDF"}) {
    RMSetPrinter(nullptr);
    TRMPrinter* p = RMGetPrinter();
    p->SetPrinterIndex(Index(printer));
    // A landscape page of 150 x 100 mm reads back from the printer as 1500 x 1000, while the last
    // paper entry, the user-defined one, stores the short side, 1000, as its width.
    p->SetPrinterInfo(256, 1500, 1000, 1, kDefaultBin, true);
    EXPECT_EQ(p->PaperSize, 256) << printer;
    EXPECT_EQ(QList<int>({p->GetPaperWidth(), p->GetPaperHeight()}), QList<int>({1500, 1000})) << printer;
    EXPECT_EQ(p->Info->PaperWidth(p->Info->PaperCount() - 1), 1000) << "kept in portrait sense: " << printer;
  }
}

// A queue without a driver names no papers; it offers the built-in table,
// starts on A4 and prints A4 as A4.
TEST_F(PrinterTest, ARawQueueOffersThePaperTable) {
  // The queue is added after SetUp installed the fake, so it must be in place before the first
  // RMGetPrinter, which picks the default queue.
  fake->Add("Raw");
  fake->Default = "Raw";
  TRMPrinter* p = RMGetPrinter();
  ASSERT_EQ(p->Info->Device, "Raw");
  EXPECT_EQ(p->PaperSize, 9);
  EXPECT_EQ(QList<int>({p->GetPaperWidth(), p->GetPaperHeight()}), QList<int>({2100, 2970}));
  const std::vector<TRMPaper> papers = p->Papers();
  const int a4 = p->PaperIndex(9);
  // This stops the test before the name is read if A4 was resolved to the last entry, which is the
  // user-defined paper.
  ASSERT_LT(a4, int(papers.size()) - 1) << "A4 is listed, not the user-defined entry";
  EXPECT_EQ(papers[size_t(a4)].Name, "A4 210 x 297 mm");
  EXPECT_EQ(papers.back().Code, kCustomPaperSize);
  // A user size is set and then A4 again before printing, so the job also shows that the custom
  // size does not stick: its medium must be plain A4.
  p->SetPrinterInfo(256, 1000, 1500, 0, kDefaultBin, true);
  EXPECT_EQ(QList<int>({p->GetPaperWidth(), p->GetPaperHeight()}), QList<int>({1000, 1500})) << "its own size";
  p->SetPrinterInfo(9, 2100, 2970, 0, kDefaultBin, true);
  p->BeginDoc();
  p->NewPage();
  p->EndDoc();
  ASSERT_EQ(jobs.size(), 1);
  // One copy and the default bin add no options, so the medium is all the queue is told.
  EXPECT_EQ(jobs[0].Options, (QList<QPair<QString, QString>>{{"media", "A4"}}));
}

// A size no paper has (a damaged page or a script) is held to the longest
// roll before the printer's arithmetic in thousandths of a millimetre.
TEST_F(PrinterTest, ASizeNoPaperHasIsHeldToTheLongestRoll) {
  fake->Add("Raw");
  fake->Default = "Raw";
  TRMPrinter* p = RMGetPrinter();
  // The largest 32-bit value, times 100 for thousandths of a millimetre, would overflow. Both
  // sides are cut to the longest roll first, which also makes them equal, so the landscape swap
  // does not show.
  p->SetPrinterInfo(256, 0x7FFFFFFF, 0x7FFFFFFF, 1, kDefaultBin, true);
  EXPECT_EQ(QList<int>({p->CustomFormWidth, p->CustomFormHeight}),
            QList<int>({kMaxPaperLength * 100, kMaxPaperLength * 100}));
}

TEST(PageSetting, Setters) {
  TRMPageSetting s;
  s.PaperWidth = 2100;
  s.PaperHeight = 2970;
  // Indexes 0 to 4 are left, top, right, bottom and column gap. A margin of 0 does not replace the
  // 10 set before it, -3 leaves the top at 0, and index 5 is ignored.
  s.SetMarginValue(0, 10);
  s.SetMarginValue(0, 0);
  s.SetMarginValue(1, -3);
  s.SetMarginValue(4, 2.5);
  s.SetMarginValue(5, 7);
  EXPECT_EQ(QList<double>({s.MarginLeft, s.MarginTop, s.MarginRight, s.MarginBottom, s.ColumnGap}),
            QList<double>({10, 0, 0, 0, 2.5}));
  s.SetColumnCount(0);
  EXPECT_EQ(s.ColumnCount, 0);
  s.SetColumnCount(3);
  EXPECT_EQ(s.ColumnCount, 3);
  // The sides are swapped when the orientation changes, not whenever it is set; otherwise setting
  // the same value twice would turn the paper.
  s.SetOrientation(0);
  EXPECT_EQ(QList<int>({s.PaperWidth, s.PaperHeight}), QList<int>({2100, 2970})) << "same orientation: no swap";
  s.SetOrientation(1);
  EXPECT_EQ(QList<int>({s.Orientation, s.PaperWidth, s.PaperHeight}), QList<int>({1, 2970, 2100}));
}

TEST_F(PrinterTest, CanvasFontsAndColours) {
  // On a queue without colour everything but white prints black, even the light button grey, so
  // pale text stays readable. A colour queue passes the colour through.
  const struct {
    const char* printer;
    TColor color, printed;
  } cases[] = {
      {"Mono", clRed, clBlack},     {"Mono", clWhite, clWhite}, {"Mono", clBlack, clBlack},
      {"Mono", clBtnFace, clBlack}, {"Laser", clRed, clRed},
  };
  for (const auto& c : cases) {
    RMSetPrinter(nullptr);
    TRMPrinter* p = RMGetPrinter();
    p->SetPrinterIndex(Index(c.printer));
    TRMPrinterCanvas* canvas = p->GetCanvas();
    canvas->FontColor = c.color;
    EXPECT_EQ(canvas->TextColor(), c.printed) << c.printer << " " << c.color;
  }
  TRMPrinter* p = RMGetPrinter();
  p->SetPrinterIndex(Index("Laser"));
  TRMPrinterCanvas* canvas = p->GetCanvas();
  canvas->Font = QFont("Sans", 12);
  // The canvas takes over the queue's 300 dpi for its font while the point size stays at 12, so
  // text keeps its physical size on printers of different resolution.
  canvas->Changed();
  EXPECT_EQ(canvas->FontPixelsPerInch, 300);
  EXPECT_EQ(canvas->Font.pointSize(), 12);
}

// pdfinfo's "Page size:" lines of a file, one per page ("Page    1 size: ...").
std::vector<std::string> PageSizes(const QString& file) {
  QProcess p;
  p.start("pdfinfo", {"-f", "1", "-l", "100", file});
  // A failed start or a timeout comes back as a line of its own, so the caller's comparison shows
  // the cause instead of an empty list.
  if (!p.waitForFinished(30000)) return {"pdfinfo did not finish"};
  std::vector<std::string> sizes;
  // "Page    1 size: 595 x 842 pts (A4)" becomes "595 x 842 pts (A4)". Asking for "size:" as well
  // as the prefix keeps out the "Pages:" line, which holds the page count.
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
    if (line.startsWith("Page") && line.contains("size:"))
      sizes.push_back(line.section("size:", 1).simplified().toStdString());
  return sizes;
}

bool HavePdfInfo() { return !QStandardPaths::findExecutable("pdfinfo").isEmpty(); }

TEST_F(PrinterTest, PdfPrinterWritesOneFileWithEachPagesSize) {
  if (!HavePdfInfo()) GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
  TRMPrinter* p = RMGetPrinter();
  p->SetPrinterIndex(Index("PDF"));
  p->SetPrinterInfo(9, 2100, 2970, 0, kDefaultBin, true);
  // The slash cannot stand in a file name, so it becomes an underscore in the name made from the
  // title.
  p->Title = "Report 1/2";
  const QString expected = out.filePath("Report 1_2.pdf");
  EXPECT_EQ(p->OutputFileName(), expected);
  p->BeginDoc();
  p->NewPage();
  ASSERT_NE(p->GetCanvas()->Painter(), nullptr);
  p->GetCanvas()->Painter()->drawText(100, 100, "portrait");
  p->EndPage();
  // The device mode is changed on a copy and set between two pages, after EndPage, so the first
  // page keeps its portrait size and the next NewPage takes the landscape one.
  std::unique_ptr<TRMDevMode> mode = p->GetDevModeCopy();
  mode->dmOrientation = 2;
  p->SetDevMode(*mode);
  p->NewPage();
  p->GetCanvas()->Painter()->drawText(100, 100, "landscape");
  // The second page is still open here; EndDoc finishes it as well as the document.
  p->EndDoc();
  EXPECT_FALSE(p->Printing);
  EXPECT_THAT(PageSizes(expected),
              ::testing::ElementsAre(HasSubstr("595 x 842 pts (A4)"), HasSubstr("842 x 595 pts (A4)")));
  // Hidden files are listed too, so a leftover working file next to the finished PDF would fail
  // the test.
  EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Report 1_2.pdf"});

  // The same title again gets a new name; the first file stays.
  const QByteArray first = [&] {
    QFile f(expected);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  p->BeginDoc();
  p->NewPage();
  p->EndDoc();
  EXPECT_TRUE(QFile::exists(out.filePath("Report 1_2 (2).pdf")));
  QFile again(expected);
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  EXPECT_EQ(again.readAll(), first);
}

TEST_F(PrinterTest, OutputThatCannotBeOpenedLeavesThePrinterIdle) {
  QFile existing(out.filePath("taken.pdf"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("keep");
  existing.close();
  // The first row uses an existing file as if it were a folder, so no folder can be made there.
  // The second shows that a file name given outright is refused when taken, unlike a name made
  // from the title, which gets a number.
  const struct {
    const char* name;
    const char* printer;
    QString fileName;
    bool removeQueue;
    const char* reason;
  } cases[] = {
      {"a folder that cannot be made", "PDF", existing.fileName() + "/x.pdf", false,
       "写入打印输出失败：文件夹不存在（文件夹 "},
      {"a file that exists", "PDF", existing.fileName(), false, "已存在"},
      {"a queue that is gone", "Office", "", true, "不可用"},
  };
  for (const auto& c : cases) {
    RMSetPrinter(nullptr);
    TRMPrinter* p = RMGetPrinter();
    p->SetPrinterIndex(Index(c.printer));
    // The queue vanishes after it was chosen, since its index must be looked up while it is still
    // listed. BeginDoc therefore has to check again that it exists.
    if (c.removeQueue) fake->Order.removeAll(c.printer);
    p->FileName = c.fileName;
    try {
      p->BeginDoc();
      ADD_FAILURE() << c.name;
    } catch (const EPrinterError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.reason)) << c.name;
    }
    EXPECT_FALSE(p->Printing) << c.name;
    // The name is put back so that rows after this one would find the full list.
    if (c.removeQueue) fake->Order << c.printer;
  }
  QFile kept(existing.fileName());
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "keep");
}

TEST_F(PrinterTest, AbortLeavesNothing) {
  TRMPrinter* p = RMGetPrinter();
  p->SetPrinterIndex(Index("PDF"));
  p->Title = "aborted";
  p->BeginDoc();
  p->NewPage();
  p->GetCanvas()->Painter()->drawLine(0, 0, 100, 100);
  p->Abort();
  EXPECT_FALSE(p->Printing);
  // Hidden files count here too: an aborted document must remove whatever it had begun to write.
  EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
  // The queue gets no job either.
  p->SetPrinterIndex(Index("Laser"));
  p->BeginDoc();
  p->NewPage();
  p->Abort();
  // The fake records a job when it is submitted, so an empty list shows that Abort ended the
  // document without handing anything to the queue.
  EXPECT_TRUE(jobs.isEmpty());
}

// The printer keeps the file its last document went to, so that the user can
// be told: set once the file is in place, empty while a document is open,
// after one that was dropped and after a queue's job.
TEST_F(PrinterTest, TheLastOutputFileIsKnown) {
  TRMPrinter* p = RMGetPrinter();
  p->SetPrinterIndex(Index("PDF"));
  p->Title = "Befund";
  // The order of the rows matters, as they share one title and folder. The first takes
  // "Befund.pdf", the dropped one leaves no file, and so the third becomes "(2)" and not "(3)".
  const struct {
    const char* name;
    const char* printer;
    bool abort;
    QString expected;
  } cases[] = {
      {"a PDF", "PDF", false, out.filePath("Befund.pdf")},
      {"a dropped PDF", "PDF", true, QString()},
      {"the next PDF of the same title", "PDF", false, out.filePath("Befund (2).pdf")},
      {"a queue's job", "Laser", false, QString()},
  };
  for (const auto& c : cases) {
    p->SetPrinterIndex(Index(c.printer));
    p->BeginDoc();
    // The name must be cleared as soon as a document begins, or the user could be told of the
    // previous file while the new one is unfinished.
    EXPECT_TRUE(p->LastOutputFile.isEmpty()) << c.name;
    p->NewPage();
    if (c.abort)
      p->Abort();
    else
      p->EndDoc();
    EXPECT_EQ(p->LastOutputFile, c.expected) << c.name;
    if (!c.expected.isEmpty()) {
      EXPECT_TRUE(QFile::exists(c.expected)) << c.name;
    }
  }
}

TEST_F(PrinterTest, QueueJobsCarryTheirPaperAndTray) {
  if (!HavePdfInfo()) GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
  // Queue jobs spool in the temporary folder: a private one, so that other
  // test programs printing at the same time leave nothing in it.
  QTemporaryDir spool;
  // qgetenv gives a null array for a variable that is not set, which is how the restoring struct
  // tells unset from empty.
  const QByteArray oldTmp = qgetenv("TMPDIR");
  qputenv("TMPDIR", spool.path().toLocal8Bit());
  // Restoring in a destructor also covers an ASSERT that leaves the test early. As it is declared
  // after the spool folder it runs first, so TMPDIR no longer points there when the folder is
  // deleted.
  struct Restore {
    QByteArray value;
    ~Restore() { value.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", value); }
  } restore{oldTmp};
  // The canonical paths are compared because the temporary folder may be reached through a
  // symbolic link. If Qt did not follow TMPDIR, the leftover check at the end would look in a
  // shared folder.
  ASSERT_EQ(QDir(QDir::tempPath()).canonicalPath(), QDir(spool.path()).canonicalPath());
  TRMPrinter* p = RMGetPrinter();
  p->Title = "Exam";
  p->Copies = 2;
  // Bin 258 is Laser's "Manual" tray and must arrive as the media source. The second job uses the
  // default bin and so carries no media source, while the two copies stay set for both.
  p->SetPrinterInfo(9, 2100, 2970, 0, 258, true);
  p->BeginDoc();
  p->NewPage();
  p->EndDoc();
  p->SetPrinterInfo(256, 1000, 1500, 0, kDefaultBin, true);
  p->BeginDoc();
  p->NewPage();
  p->EndDoc();
  ASSERT_EQ(jobs.size(), 2);
  using Options = QList<QPair<QString, QString>>;
  EXPECT_EQ(jobs[0].Queue, "Laser");
  EXPECT_EQ(jobs[0].Title, "Exam");
  EXPECT_EQ(jobs[0].Options, Options({{"media", "A4"}, {"media-source", "Manual"}, {"copies", "2"}}));
  // A user size is named in whole millimetres: 1000 x 1500 tenths become 100x150mm.
  EXPECT_EQ(jobs[1].Options, Options({{"media", "Custom.100x150mm"}, {"copies", "2"}}));
  EXPECT_TRUE(jobs[1].Pdf.startsWith("%PDF"));
  EXPECT_TRUE(QDir(QDir::tempPath()).entryList({".rmprint-*"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(PrinterTest, ARefusedJobIsAnError) {
  // The refusal takes effect at submission, so BeginDoc and NewPage still succeed and EndDoc is
  // the call that throws. The queue's reason has to reach the caller unchanged.
  fake->RefuseWith = "打印队列“Laser”拒绝了打印任务：打印队列不接受新的打印任务";
  TRMPrinter* p = RMGetPrinter();
  p->BeginDoc();
  p->NewPage();
  try {
    p->EndDoc();
    ADD_FAILURE() << "a refused job reported as printed";
  } catch (const EPrinterError& e) {
    EXPECT_STREQ(e.what(), "打印队列“Laser”拒绝了打印任务：打印队列不接受新的打印任务");
  }
  // Even though EndDoc threw, the printer must be idle with its page count back at 0, so that
  // another document can be started.
  EXPECT_FALSE(p->Printing);
  EXPECT_EQ(p->PageNumber, 0);
}

// A queue that takes a job but holds it (stopped, or its printer out of
// reach) is told as waiting, with why, by its state and state reasons; a
// queue that prints, or only warns, tells nothing.
TEST_F(PrinterTest, AJobAQueueHoldsIsToldAsWaiting) {
  const QString lead = QStringLiteral("打印任务已送到打印队列“Laser”，但还没有打印，正在队列中等待：");
  // A stopped queue is told as stopped, with a known reason in brackets; for other states the
  // reasons themselves are the text, joined by commas. The "-error" and "-report" endings still
  // count as holding a job, while "-warning" does not: "media-jam-warning" is left out of the
  // third row.
  const struct {
    const char* state;
    QStringList reasons;
    const char* why;  // nullptr: no notice
  } cases[] = {
      {"stopped", {"paused"}, "打印机已停止（打印队列已暂停）"},
      {"stopped", {}, "打印机已停止"},
      {"stopped", {"media-empty-error", "media-jam-warning"}, "打印机已停止（打印机缺纸）"},
      {"idle", {"offline-report"}, "打印机离线"},
      {"processing", {"connecting-to-device", "timed-out-error"}, "正在连接打印机，尚未连通，连接打印机超时"},
      {"idle", {}, nullptr},
      {"processing", {"toner-low-warning", "media-empty-warning"}, nullptr},
      {"idle", {"cups-waiting-for-job-completed"}, nullptr},
  };
  TRMPrinter* p = RMGetPrinter();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reasons.join(',').toStdString() + " " + c.state);
    endo::report::QueueStatus status;
    status.State = c.state;
    status.StateReasons = c.reasons;
    // The state is set before the document starts, so it is in place whenever the printer asks for
    // it while handing over the job.
    fake->Statuses["Laser"] = status;
    p->BeginDoc();
    p->NewPage();
    p->EndDoc();
    EXPECT_EQ(p->TakeQueueNotices(), c.why ? QStringList{lead + QString::fromUtf8(c.why)} : QStringList());
    // Each is told once.
    EXPECT_TRUE(p->TakeQueueNotices().isEmpty());
  }
  // Holding is not refusing: each row's job was still delivered, whether or not a notice came with
  // it.
  EXPECT_EQ(jobs.size(), int(std::size(cases)));
}

// A job the queue took without a reason to hold it, but that has not
// printed a while later, is told as waiting, with the reason its state
// gives (by keyword), else that the printer does not answer; a job that has
// printed by then is not told.
TEST_F(PrinterTest, AJobThatHasNotPrintedIsToldAsWaiting) {
  const QString lead = QStringLiteral("打印任务已送到打印队列“Laser”，但还没有打印，正在队列中等待：");
  // "job-printing" names no obstacle, so an active job with it is told as a printer that does not
  // answer. A held job without reasons is explained by its state alone. The last job is no longer
  // active, which counts as printed.
  const struct {
    bool active;
    const char* state;
    QStringList reasons;
    const char* why;  // nullptr: no notice
  } cases[] = {
      {true, "processing", {"job-printing"}, "打印机没有响应"},
      {true, "held", {"job-hold-until-specified"}, "打印任务被设为暂缓打印"},
      {true, "held", {}, "打印任务被挂起"},
      {true, "pending", {"printer-stopped"}, "打印机已停止"},
      {false, "", {}, nullptr},
  };
  TRMPrinter* p = RMGetPrinter();
  QStringList told;
  // Late findings come through this callback after EndDoc has returned, unlike the notices
  // collected with TakeQueueNotices.
  p->OnQueueNotice = [&](const QString& notice) { told << notice; };
  p->TakeQueueNotices();
  QStringList expected;
  for (const auto& c : cases) {
    // The fake numbers its jobs from 1.
    fake->JobStates[int(jobs.size()) + 1] = endo::report::JobStatus{c.active, c.state, c.reasons};
    p->BeginDoc();
    p->NewPage();
    p->EndDoc();
    if (c.why) expected << lead + QString::fromUtf8(c.why);
  }
  // Nothing holds them when they are handed over.
  EXPECT_TRUE(p->TakeQueueNotices().isEmpty());
  // The checks run some time after the jobs are handed over, so the test waits until the fake has
  // been asked at least once per job, for up to a minute.
  ASSERT_TRUE(endo::test::WaitFor([&] { return fake->JobAsks >= int(std::size(cases)); }, 60000));
  EXPECT_EQ(told, expected);
  // A notice given to the callback is not also kept for collection, so the user is not told twice.
  EXPECT_TRUE(p->TakeQueueNotices().isEmpty());
}

}  // namespace

// A fresh account has no documents folder yet: the PDF printer makes it
// instead of failing the print.
TEST(PdfOutputFolder, IsMadeWhenMissing) {
  QTemporaryDir home;
  const QByteArray oldHome = qgetenv("HOME"), oldPdf = qgetenv("ENDO_PDF_DIR"), oldXdg = qgetenv("XDG_CONFIG_HOME");
  qputenv("HOME", home.path().toLocal8Bit());
  // Qt reads the user's folder names from the configuration folder, so that is moved into the
  // empty home too; otherwise the real account's documents folder could be used.
  qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
  // The other tests choose the PDF folder with this variable; it has to be gone for the default
  // folder to be worked out.
  qunsetenv("ENDO_PDF_DIR");
  const QString folder = TRMCustomPrinter::OutputFolder();
  const auto restore = [](const char* name, const QByteArray& value) {
    if (value.isEmpty())
      qunsetenv(name);
    else
      qputenv(name, value);
  };
  // The environment is put back before the checks, since it is shared by the whole test program. A
  // variable that was unset or empty ends up unset.
  restore("HOME", oldHome);
  restore("XDG_CONFIG_HOME", oldXdg);
  restore("ENDO_PDF_DIR", oldPdf);
  EXPECT_TRUE(folder.startsWith(home.path())) << folder.toStdString();
  // Nothing else here creates the folder, so its existence shows that asking for the output folder
  // is what makes it.
  EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
}
