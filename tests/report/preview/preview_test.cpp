// The preview control: page handover, layout and zoom modes, the page label,
// painting, search with F3, page deletion, loading, saving and printing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include "platform/core/message_box.h"
#include "report/preview/rm_preview.h"
#include "report/preview/rm_preview_form.h"
#include "report/preview/rm_preview_report.h"
#include "report/preview/rm_print_form.h"
#include "report/preview/rm_progress_form.h"
#include "tests/report/model/preview_support.h"
#include "tests/report/support/fake_print_queues.h"

using endo::report::test::PreparedReportFixture;
using ::testing::HasSubstr;

namespace {

// Drives the preview control over pages drawn by the tests and checks what it shows, finds,
// deletes, stores and prints. Connect moves the pages out of the report into the preview, so from
// then on they are counted and read there. Dialogs and message boxes are answered by handlers that
// a test installs before the call and takes away after it. The print and mouse fixtures build on
// this one, adding a PDF folder and a conversion from page points to panel points.
class PreviewTest : public PreparedReportFixture {
 protected:
  void SetUp() override {
    PreparedReportFixture::SetUp();
    preview.resize(800, 600);
    preview.show();
  }
  // Resizes the control so that its draw panel has this size.
  void PanelSize(int width, int height) {
    // The control is larger than its panel, so the difference is added: to bring a 700 wide panel
    // to 1000 the control grows by 300.
    const QSize panel = preview.DrawPanel()->size();
    preview.resize(preview.width() + width - panel.width(), preview.height() + height - panel.height());
  }
  // Layout position before scrolling: for page index 2 the scroll bar goes to this top less 10,
  // and At adds the scroll offsets to reach panel points. The index counts from 0, while CurPage
  // and GoToPage count from 1.
  QRect Rect(int index) { return preview.Pages->GetPage(index)->PreviewRect; }
  int PageWidth() { return preview.Pages->GetPage(0)->PageInfo.PageWidth; }
  int PageHeight() { return preview.Pages->GetPage(0)->PageInfo.PageHeight; }

  TRMPreview preview;
};

TEST_F(PreviewTest, ConnectTakesThePagesAndDisconnectGivesThemBack) {
  AddNumberedPages(3);
  preview.Connect(&report);
  EXPECT_EQ(preview.GetPageCount(), 3);
  EXPECT_EQ(report.EMFPages()->GetCount(), 0);
  EXPECT_EQ(preview.CurPage, 1);
  EXPECT_EQ(preview.PageLabel()->text(), "页 1/3");
  preview.Disconnect();
  EXPECT_EQ(preview.GetPageCount(), 0);
  EXPECT_EQ(report.EMFPages()->GetCount(), 3);
}

TEST_F(PreviewTest, LaysTwelveA4PagesOutInEachZoomMode) {
  AddNumberedPages(12);
  preview.Connect(&report);
  PanelSize(1000, 700);
  ASSERT_EQ(PageWidth(), 794);  // A4 at 96 pixels per inch
  const int h100 = PageHeight();

  // 100 %: one page per row, centred.
  EXPECT_EQ(Rect(0), QRect(QPoint(103, 10), QPoint(103 + 794, 10 + h100)));
  // A QRect built from two points includes both, so bottom() is 10 + h100 and the next page
  // follows after a gap of 10. Across, the centred page starts at (1000 - 794) / 2 = 103.
  EXPECT_EQ(Rect(1).top(), 10 + h100 + 10);
  EXPECT_EQ(preview.VScrollBar()->maximum(), Rect(11).bottom() - 700 + 10);
  EXPECT_EQ(preview.HScrollBar()->maximum(), 0);
  EXPECT_FALSE(preview.HScrollBar()->isEnabled());

  // Two pages: (1000 - 30) / (2 x 794), two per row.
  preview.ZoomTwoPages();
  // The 30 are three gaps of 10: left, between and right. Zoom is then about 0.611 and a page 485
  // wide, so the second one starts at 10 + 485 + 10 = 505.
  EXPECT_DOUBLE_EQ(preview.Zoom, 970.0 / 1588);
  EXPECT_EQ(Rect(0).left(), 10);
  EXPECT_EQ(Rect(1).left(), 10 + 485 + 10);
  EXPECT_EQ(Rect(1).top(), 10);
  EXPECT_EQ(Rect(2).left(), 10);

  // 50 %: as many as fit.
  preview.SetZoom(50);
  // Two pages of 397 with their gaps take 10 + 397 + 10 + 397 + 10 = 824 of the 1000; a third
  // would need 1231, so it starts the second row.
  EXPECT_EQ(Rect(1).left(), 10 + 397 + 10);
  EXPECT_EQ(Rect(2).top(), Rect(0).bottom() + 10);

  // Page width and one page follow the panel.
  preview.ZoomPageWidth();
  EXPECT_DOUBLE_EQ(preview.Zoom, 980.0 / 794);
  preview.ZoomOnePage();
  // Height less two margins, 700 - 20 = 680. Pages are then about 481 wide and two would fit side
  // by side, yet this mode keeps one per row, as the next check shows.
  EXPECT_DOUBLE_EQ(preview.Zoom, 680.0 / h100);
  EXPECT_EQ(Rect(1).top(), Rect(0).bottom() + 10);
}

TEST_F(PreviewTest, ZoomStaysWithinOneAndAThousandPercent) {
  AddNumberedPages(2);
  preview.Connect(&report);
  struct Case {
    const char* name;
    double percent;
    double zoom;
  };
  // A percentage is divided by 100 and then limited: 0 and -50 end at 0.01, 5000 would be 50 and
  // ends at 10, and 37 passes through as 0.37.
  const Case cases[] = {{"0", 0, 0.01}, {"negative", -50, 0.01}, {"huge", 5000, 10}, {"37", 37, 0.37}};
  for (const Case& c : cases) {
    preview.SetZoom(c.percent);
    EXPECT_DOUBLE_EQ(preview.Zoom, c.zoom) << c.name;
    EXPECT_GT(Rect(0).width(), 0) << c.name;
  }
  // Modes that follow a panel too small for any page.
  PanelSize(5, 5);
  // With a panel of 5 the width formulas go negative, 5 - 20 = -15 for one page and 5 - 30 = -25
  // for two, so the lower limit has to catch them.
  for (auto mode : {&TRMPreview::ZoomPageWidth, &TRMPreview::ZoomOnePage, &TRMPreview::ZoomTwoPages}) {
    (preview.*mode)();
    EXPECT_DOUBLE_EQ(preview.Zoom, kMinZoom);
  }
}

TEST_F(PreviewTest, ResetViewRestoresTheZoomTheUserChose) {
  AddNumberedPages(4);
  preview.Connect(&report);
  preview.SetZoom(75);
  preview.GoToPage(3);
  // Zoom is overwritten directly, past SetZoom, so the 75 % chosen before is still remembered and
  // ResetView(false) can bring it back without leaving page 3. ZoomMode is treated the same way
  // below, where ResetView(true) also returns to page 1.
  preview.Zoom = 2;
  preview.ResetView(false);
  EXPECT_DOUBLE_EQ(preview.Zoom, 0.75);
  EXPECT_EQ(preview.CurPage, 3);
  preview.ZoomOnePage();
  preview.ZoomMode = 0;
  preview.ResetView(true);
  EXPECT_EQ(preview.ZoomMode, 2);
  EXPECT_EQ(preview.CurPage, 1);
  EXPECT_EQ(preview.VScrollBar()->value(), 0);
}

TEST_F(PreviewTest, PagingMovesTheViewAndTheLabel) {
  AddNumberedPages(12);
  preview.Connect(&report);
  int changes = 0;
  preview.OnPageChanged = [&](QObject*) { ++changes; };
  preview.GoToPage(3);
  EXPECT_EQ(preview.CurPage, 3);
  EXPECT_EQ(preview.VScrollBar()->value(), Rect(2).top() - 10);
  EXPECT_EQ(preview.PageLabel()->text(), "页 3/12");
  EXPECT_GT(changes, 0);
  // Page numbers run from 1 to 12 here; a number outside is ignored, not moved to the nearest
  // page.
  for (int bad : {0, 13, -1}) {
    preview.GoToPage(bad);
    EXPECT_EQ(preview.CurPage, 3) << bad;
  }
  preview.Last();
  EXPECT_EQ(preview.CurPage, 12);
  preview.PrevButton()->click();
  EXPECT_EQ(preview.CurPage, 11);
  // Scrolling makes the page at the top line current.
  preview.SetVPos(Rect(5).top());
  EXPECT_EQ(preview.CurPage, 6);
  EXPECT_EQ(preview.PageLabel()->text(), "页 6/12");
}

TEST_F(PreviewTest, PaintsShadowedPagesOnGreyDownToThePanelBottom) {
  AddNumberedPages(3);
  preview.Connect(&report);
  // With pages about 1123 high the third starts near 10 + 2 x 1133 = 2276. The two assertions
  // below make sure that it begins inside the panel.
  PanelSize(1000, 2400);  // page 3 starts below 2,000 pixels
  ASSERT_GT(Rect(2).top(), 2000);
  ASSERT_LT(Rect(2).top(), 2400);
  const QImage shot = preview.DrawPanel()->grab().toImage();
  const QRect r = Rect(0);
  EXPECT_EQ(shot.pixelColor(5, 5), QColor(0x80, 0x80, 0x80));
  EXPECT_EQ(shot.pixelColor(r.left() + 50, r.top() + 50), QColor(Qt::white));
  EXPECT_EQ(shot.pixelColor(r.left(), r.top() + 50), QColor(Qt::black));       // frame
  EXPECT_EQ(shot.pixelColor(r.right() + 1, r.top() + 50), QColor(Qt::black));  // shadow
  EXPECT_EQ(shot.pixelColor(r.right() + 2, r.top() + 50), QColor(0x80, 0x80, 0x80));
  EXPECT_EQ(shot.pixelColor(Rect(2).left() + 50, Rect(2).top() + 50), QColor(Qt::white));
  // The page's text is drawn on it.
  bool dark = false;
  // At 100 % page points and pixels agree, and the text starts near 100, 100. One dark pixel in a
  // 60 x 20 patch is enough, which keeps the check independent of the font.
  for (int y = r.top() + 100; y < r.top() + 120 && !dark; ++y)
    for (int x = r.left() + 100; x < r.left() + 160 && !dark; ++x) dark = qGray(shot.pixel(x, y)) < 128;
  EXPECT_TRUE(dark);
}

// The search text is handed over in capitals, as the preview stores it when case is ignored. For
// whole words just the character after a hit matters, and a failed hit does not end the search: in
// "abcd abc" the first is followed by d, the second ends the text and counts.
TEST(TextMatch, CaseAndWholeWordRules) {
  struct Case {
    const char* name;
    QString text;
    bool caseSensitive, wholeWords;
    bool expected;
  };
  const Case cases[] = {
      {"any case finds lower case", "xabcx", false, false, true},
      {"case-sensitive misses lower case", "abc", true, false, false},
      {"whole word followed by a blank", "abc def", false, true, true},
      {"whole word is the whole text", "abc", false, true, true},
      {"whole word followed by a Chinese character", QStringLiteral("abc报告"), false, true, true},
      {"whole word followed by a hyphen", "abc-1", false, true, true},
      {"whole word followed by a return", "abc\rx", false, true, true},
      {"not a whole word", "abcd", false, true, false},
      {"letters before are not examined", "xyzabc def", false, true, true},
      {"a later occurrence is a whole word", "abcd abc", false, true, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RMTextMatches(c.text, "ABC", c.caseSensitive, c.wholeWords), c.expected) << c.name;
}

TEST_F(PreviewTest, PageTextRecordsAreTheDrawnTextsInOrder) {
  AddPage();
  PutText("first", 100, 100);
  PutText("second", 300, 400);
  const std::vector<TRMTextRecord> records = RMPageTextRecords(*report.EMFPages(), 0);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Text, "first");
  EXPECT_EQ(records[1].Text, "second");
  EXPECT_TRUE(QRect(100, 100, 200, 20).contains(records[0].Bounds.center())) << records[0].Bounds.x();
  EXPECT_TRUE(QRect(300, 400, 200, 20).contains(records[1].Bounds.center()));
  EXPECT_EQ(report.EMFPages()->GetPage(0)->Visible, 0);
}

TEST_F(PreviewTest, FindAndF3WalkTheHitsPageByPage) {
  AddPage();
  PutText("abc one", 100, 100);
  PutText("nothing", 100, 200);
  PutText("ABC two", 100, 300);
  AddPage();
  PutText("other", 100, 100);
  AddPage();
  PutText("x abc", 100, 500);
  preview.Connect(&report);
  struct Step {
    int page;
    int top;
  };
  // The last argument starts at the first page: the search for "ABC" further down is begun on page
  // 3 and still finds the hit on page 1.
  preview.StartSearch("abc", false, false, true);
  std::vector<Step> seen;
  // RepeatSearch clears Found when there is no further hit, which ends the loop; a search that
  // started over at page 1 would keep it running for good.
  while (preview.Found) {
    seen.push_back({preview.CurPage, preview.FoundRect.top() / 100});
    preview.RepeatSearch();
  }
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].page, 1);
  EXPECT_EQ(seen[0].top, 1);
  EXPECT_EQ(seen[1].page, 1);
  EXPECT_EQ(seen[1].top, 3);
  EXPECT_EQ(seen[2].page, 3);
  EXPECT_EQ(seen[2].top, 5);
  // Nothing more: the view and the page stay.
  EXPECT_EQ(preview.CurPage, 3);
  // Case-sensitive finds only the upper-case text.
  preview.StartSearch("ABC", true, false, true);
  EXPECT_TRUE(preview.Found);
  EXPECT_EQ(preview.FoundRect.top() / 100, 3);
  // The hit shows inverted on the panel.
  EXPECT_FALSE(preview.InvertedRect.isEmpty());
}

TEST_F(PreviewTest, FindDialogStartsFromTheChosenPlace) {
  AddNumberedPages(3);
  preview.Connect(&report);
  preview.GoToPage(2);
  // The runner stands in for running the dialog: it fills the controls and returns the button
  // pressed. The cast relies on Find opening this very form.
  const TRMDialogRunner saved = RMSetDialogRunner([](QDialog& d) {
    auto& form = static_cast<TRMPreviewSearchForm&>(d);
    EXPECT_EQ(form.windowTitle(), "查找文本");
    form.edtSearchTxt->setText("page");
    // Page 1 also holds the word, so landing on page 2 shows that the search began at the current
    // page.
    form.rdbFromCursor->setChecked(true);
    return int(QDialog::Accepted);
  });
  preview.Find();
  RMSetDialogRunner(saved);
  EXPECT_TRUE(preview.Found);
  EXPECT_EQ(preview.CurPage, 2);
  EXPECT_EQ(preview.SearchText, "PAGE");
}

TEST_F(PreviewTest, DeletingAsksAndTheOnlyPageStays) {
  AddNumberedPages(1);
  preview.Connect(&report);
  {
    // The handler would answer yes, so a page that stays was kept by the preview itself; no
    // message means the question was not even asked.
    endo::ScopedMessageHandler messages(IDYES);
    preview.DeletePage(0);
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_EQ(preview.GetPageCount(), 1);
    EXPECT_EQ(preview.PageLabel()->text(), "页 1/1");
  }
  preview.AddPage();
  EXPECT_EQ(preview.GetPageCount(), 2);
  // No comes first: if that answer deleted the page, the second round would meet a single page,
  // ask nothing and fail on the message count.
  for (int answer : {IDNO, IDYES}) {
    endo::ScopedMessageHandler messages(answer);
    preview.DeletePage(1);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "删除该页吗?");
    EXPECT_EQ(messages.Messages()[0].caption, "确认");
  }
  EXPECT_EQ(preview.GetPageCount(), 1);
}

TEST_F(PreviewTest, SavedPagesLoadAgainAndADamagedFileKeepsThePages) {
  AddNumberedPages(3);
  preview.Connect(&report);
  QTemporaryDir dir;
  preview.SaveToFile(dir.filePath("saved.txt"), 1);
  EXPECT_TRUE(QFile::exists(dir.filePath("saved.rmp")));
  EXPECT_EQ(preview.GetPageCount(), 3);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"saved.rmp"});  // no temporary left

  QFile damaged(dir.filePath("damaged.rmp"));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  QFile good(dir.filePath("saved.rmp"));
  ASSERT_TRUE(good.open(QIODevice::ReadOnly));
  // Keeps just the first 40 bytes, so that reading breaks off early; the pages in the preview must
  // outlive the exception.
  damaged.write(good.readAll().left(40));
  damaged.close();
  EXPECT_THROW(preview.LoadFromFile(dir.filePath("damaged.rmp")), EReadError);
  EXPECT_EQ(preview.GetPageCount(), 3);

  AddNumberedPages(0);
  preview.GoToPage(3);
  report.CanRebuild = true;
  preview.LoadFromFile(dir.filePath("saved.rmp"));
  EXPECT_EQ(preview.GetPageCount(), 3);
  EXPECT_EQ(preview.CurPage, 1);
  EXPECT_FALSE(report.CanRebuild);
  EXPECT_EQ(RMPageTextRecords(*preview.Pages, 2)[0].Text, "Page 3");
}

class PreviewPrintTest : public PreviewTest {
 protected:
  // The PDF folder is given through the environment and the PDF printer chosen by its index, so
  // files land in this test's own folder. With ShowProgress off a print runs without the window.
  void SetUp() override {
    PreviewTest::SetUp();
    qputenv("ENDO_PDF_DIR", out.path().toUtf8());
    RMGetPrinter()->SetPrinterIndex(RMGetPrinterList()->PdfIndex());
    report.Title = "Befund";
    report.ShowProgress = false;
  }
  // The variable belongs to the whole process and would otherwise send the files of later tests to
  // a folder that is gone.
  void TearDown() override {
    qunsetenv("ENDO_PDF_DIR");
    PreviewTest::TearDown();
  }
  // Pages of the PDF files written.
  int PdfPages() {
    int pages = 0;
    for (const QString& name : QDir(out.path()).entryList({"*.pdf"}, QDir::Files)) {
      QFile f(out.filePath(name));
      if (!f.open(QIODevice::ReadOnly)) continue;
      pages += int(f.readAll().count("/Type /Page\n") + 0);
    }
    return pages;
  }
  QTemporaryDir out;
};

TEST_F(PreviewPrintTest, PrintsTheChosenPagesToPdfAndKeepsThePages) {
  AddNumberedPages(4);
  preview.Connect(&report);
  const TRMDialogRunner saved = RMSetDialogRunner([](QDialog& d) {
    auto& form = static_cast<TRMPrintForm&>(d);
    form.cmbPrinters->setCurrentIndex(form.cmbPrinters->count() - 1);  // "PDF"
    form.PrinterChanged();
    form.rbdPrintPapges->setChecked(true);
    form.edtPages->setText("1-2");
    return int(QDialog::Accepted);
  });
  endo::ScopedMessageHandler messages;
  preview.Print();
  RMSetDialogRunner(saved);
  const QStringList files = QDir(out.path()).entryList({"*.pdf"}, QDir::Files);
  ASSERT_EQ(files.size(), 1);
  // Named after the report's title, and the user is told where it is.
  EXPECT_EQ(files[0], "Befund.pdf");
  ASSERT_EQ(messages.Messages().size(), 1u);
  EXPECT_EQ(messages.Messages()[0].text, "已打印到文件：\n" + QDir::toNativeSeparators(out.filePath("Befund.pdf")));
  EXPECT_EQ(messages.Messages()[0].type, mtInformation);
  QFile pdf(out.filePath(files[0]));
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  const QByteArray bytes = pdf.readAll();
  EXPECT_TRUE(bytes.startsWith("%PDF"));
  // The page objects are counted by the character that follows: a line end, slash or blank. That
  // leaves out /Type /Pages, the node that groups them.
  EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page/") +
                bytes.count("/Type /Page "),
            2);
  EXPECT_EQ(preview.GetPageCount(), 4);
  EXPECT_EQ(report.EMFPages()->GetCount(), 0);
}

TEST_F(PreviewPrintTest, AFailedPrintKeepsThePagesInThePreview) {
  AddNumberedPages(2);
  preview.Connect(&report);
  struct Case {
    const char* name;
    QString pages, copies;
    const char* error;
  };
  const Case cases[] = {{"page item no number", "a", "1", "'a' is not a valid integer value"},
                        {"copies no number", "1", "zwei", "'zwei' is not a valid integer value"}};
  for (const Case& c : cases) {
    const TRMDialogRunner saved = RMSetDialogRunner([&](QDialog& d) {
      auto& form = static_cast<TRMPrintForm&>(d);
      form.rbdPrintPapges->setChecked(true);
      form.edtPages->setText(c.pages);
      form.edtCopies->setText(c.copies);
      return int(QDialog::Accepted);
    });
    try {
      preview.Print();
      ADD_FAILURE() << c.name;
    } catch (const EConvertError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.error)) << c.name;
    }
    RMSetDialogRunner(saved);
    EXPECT_EQ(preview.GetPageCount(), 2) << c.name;
    EXPECT_TRUE(QDir(out.path()).entryList({"*.pdf"}, QDir::Files).isEmpty()) << c.name;
  }
}

TEST_F(PreviewPrintTest, OddEvenCopiesAndCollation) {
  AddNumberedPages(5);
  std::vector<int> printed;
  // One call per printed page, so with copies the same page counts again: pages 1 and 2 twice give
  // 4.
  report.OnProgress = [&](int n) { printed.push_back(n); };
  struct Case {
    const char* name;
    QString pages;
    int copies, allIndex;
    bool collate;
    int expectedPages;
  };
  // An allIndex of 1 takes the odd pages, 1, 3 and 5 of 5; 2 takes the even ones, 2 and 4 of 1-4;
  // 0 takes both. Copies of 0 print once.
  const Case cases[] = {{"odd of all", "", 1, 1, true, 3},
                        {"even of 1-4", "1-4", 1, 2, true, 2},
                        {"two copies collated", "1,2", 2, 0, true, 4},
                        {"copies below 1 count as 1", "3", 0, 0, false, 1}};
  for (const Case& c : cases) {
    printed.clear();
    for (const QString& f : QDir(out.path()).entryList({"*.pdf"}, QDir::Files)) QFile::remove(out.filePath(f));
    report.PrintPreparedReport(c.pages, c.copies, c.allIndex, c.collate);
    EXPECT_EQ(int(printed.size()), c.expectedPages) << c.name;
  }
}

TEST_F(PreviewPrintTest, CancellingTheProgressWindowAbortsTheDocument) {
  AddNumberedPages(3);
  report.ShowProgress = true;
  TRMProgressForm* form = RMGetProgressForm();
  // Queued now and delivered once the progress window runs its event loop inside
  // PrintPreparedReport; a direct click here would come before the job had begun.
  QTimer::singleShot(0, form->btnCancel, &QPushButton::click);
  report.PrintPreparedReport("", 1, 0, true);
  EXPECT_TRUE(report.Terminated);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(QDir(out.path()).entryList({"*.pdf"}, QDir::Files).isEmpty());
  EXPECT_FALSE(RMGetPrinter()->Printing);
  EXPECT_EQ(form->windowTitle(), "正在准备报表 - Befund");

  // Without cancelling the job runs to its end under the window.
  report.PrintPreparedReport("2", 1, 0, true);
  EXPECT_FALSE(report.Terminated);
  EXPECT_EQ(QDir(out.path()).entryList({"*.pdf"}, QDir::Files).size(), 1);
  // The label names the page printed, 2, not the first step of the job.
  EXPECT_EQ(form->Label1->text(), "正在打印页:  2");
}

}  // namespace

namespace {

class PreviewMouseTest : public PreviewTest {
 protected:
  // Panel point of a page point at the current zoom and scroll.
  QPoint At(int page, int x, int y) {
    // Zoom first, then the page's place in the layout, then the scroll offset: at 50 % the point
    // 150, 110 lies 75 right of and 55 below the page's corner. After zooming or scrolling a point
    // has to be computed again.
    const QRect r = Rect(page);
    return QPoint(r.left() + int(x * preview.Zoom), r.top() + int(y * preview.Zoom)) +
           QPoint(preview.ScrollOffsetX, preview.ScrollOffsetY);
  }
};

TEST_F(PreviewMouseTest, AClickOnAnObjectGoesToTheReportElseItPans) {
  AddNumberedPages(3);
  preview.Connect(&report);
  PanelSize(600, 500);
  std::vector<QString> clicked;
  report.OnObjectClick = [&](TRMEMFPages*, int page, TRMView* view) {
    clicked.push_back(QString::number(page) + view->Memo.join(""));
  };
  TRMDrawPanel* panel = preview.DrawPanel();
  QTest::mouseClick(panel, Qt::LeftButton, {}, At(0, 150, 110));
  EXPECT_EQ(clicked, std::vector<QString>{"0Page 1"});
  EXPECT_FALSE(panel->Dragging);

  // Dragging outside objects moves the view by the mouse travel.
  const int v = preview.VScrollBar()->value();
  const QPoint from = At(0, 400, 600);
  QTest::mousePress(panel, Qt::LeftButton, {}, from);
  EXPECT_TRUE(panel->Dragging);
  // Built by hand because a move has no button of its own: the first button argument is none, the
  // second says that the left one is held, which makes this a drag.
  QMouseEvent move(QEvent::MouseMove, QPointF(from - QPoint(0, 50)), panel->mapToGlobal(QPointF(from - QPoint(0, 50))),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(panel, &move);
  EXPECT_EQ(preview.VScrollBar()->value(), v + 50);
  QTest::mouseRelease(panel, Qt::LeftButton, {}, from - QPoint(0, 50));
  EXPECT_FALSE(panel->Dragging);
  EXPECT_EQ(clicked.size(), 1u);
}

TEST_F(PreviewMouseTest, TheReportChoosesTheCursorOverItsObjects) {
  AddNumberedPages(1);
  preview.Connect(&report);
  PanelSize(600, 500);
  std::vector<QString> over;
  // The cursor is passed by reference, so the handler's number decides the shape; off the object
  // the panel goes back to the arrow by itself.
  report.OnMouseOverObject = [&](TRMView* view, int& cursor) {
    over.push_back(view->Memo.join(""));
    cursor = -21;  // the hand
  };
  TRMDrawPanel* panel = preview.DrawPanel();
  const auto moveTo = [&](const QPoint& p) {
    QMouseEvent move(QEvent::MouseMove, QPointF(p), panel->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(panel, &move);
  };
  moveTo(At(0, 150, 110));
  EXPECT_EQ(over, std::vector<QString>{"Page 1"});
  EXPECT_EQ(panel->cursor().shape(), Qt::PointingHandCursor);
  moveTo(At(0, 400, 600));
  EXPECT_EQ(panel->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(PreviewMouseTest, AWheelNotchMovesTheSmallStepTimesWheelLines) {
  AddNumberedPages(3);
  preview.Connect(&report);
  PanelSize(600, 500);
  preview.WheelLines = 3;
  const auto wheel = [&](int delta) {
    QWheelEvent e(QPointF(10, 10), preview.DrawPanel()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(preview.DrawPanel(), &e);
  };
  const int start = preview.VScrollBar()->value();
  wheel(-120);  // one notch down
  // Qt reports 120 per notch; one notch is 3 lines of 10 pixels, 30 in total.
  EXPECT_EQ(preview.VScrollBar()->value(), start + 30);
  wheel(240);  // two notches up
  // Two notches go back 60 from start + 30, which ends at start - 30 or at 0, where the bar stops.
  EXPECT_EQ(preview.VScrollBar()->value(), std::max(0, start - 30));
}

TEST_F(PreviewMouseTest, ClickToZoomSwitchesBetweenOnePageAndFullSize) {
  AddNumberedPages(2);
  preview.Connect(&report);
  PanelSize(600, 500);
  preview.SetAutoScale(true);
  TRMDrawPanel* panel = preview.DrawPanel();
  panel->grab();  // painting records the pages' left and right edges
  const QPoint p = At(0, 400, 600);
  QMouseEvent move(QEvent::MouseMove, QPointF(p), panel->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(panel, &move);
  QTest::mouseClick(panel, Qt::LeftButton, {}, p);
  EXPECT_EQ(preview.ZoomMode, 2);
  // The zoom has changed the layout, so the panel is painted again before PageLeft is read; the
  // old edge would put the point in the wrong place.
  panel->grab();
  const QPoint q(panel->PageLeft + 5, 20);
  QMouseEvent move2(QEvent::MouseMove, QPointF(q), panel->mapToGlobal(QPointF(q)), Qt::NoButton, Qt::NoButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(panel, &move2);
  QTest::mouseClick(panel, Qt::LeftButton, {}, q);
  EXPECT_EQ(preview.ZoomMode, 0);
  EXPECT_DOUBLE_EQ(preview.Zoom, 1.0);
  // A double click edits nothing in click-to-zoom mode.
  QTest::mouseDClick(panel, Qt::LeftButton, {}, QPoint(panel->PageLeft + 5, 20));
  EXPECT_FALSE(panel->IgnoreMouseDown);
}

}  // namespace
