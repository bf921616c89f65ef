// The page-setup dialog with its sketch, the print dialog with printer
// status, page ranges and scaling, and the progress window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include "platform/core/message_box.h"
#include "report/model/rm_controls.h"
#include "report/model/rm_report.h"
#include "report/preview/rm_page_setup_form.h"
#include "report/preview/rm_print_form.h"
#include "report/preview/rm_progress_form.h"
#include "tests/report/support/fake_print_queues.h"

using endo::report::QueuePaper;
using endo::report::QueueStatus;
using endo::report::RMSetPrintQueues;
using endo::report::test::FakePrintQueues;
using ::testing::HasSubstr;

namespace {

// Printers "A" (A4, Letter; 75 dots of 300 dpi = 6.35 mm unprintable) and "B".
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto queues = std::make_unique<FakePrintQueues>();
    FakePrintQueues::Queue& a = queues->Add("A");
    a.Details.Papers = {QueuePaper{"A4", 9, 2100, 2970, "A4"}, QueuePaper{"Letter", 1, 2159, 2794, "Letter"}};
    a.Details.AcceptsCustomSize = true;
    a.MarginDots = 75;
    FakePrintQueues::Queue& b = queues->Add("B");
    b.Details.Papers = {QueuePaper{"A5", 11, 1480, 2100, "A5"}};
    queues->Default = "A";
    // The raw pointer is taken before the ownership moves into the global setting; it stays valid
    // until TearDown replaces the queues.
    fake = queues.get();
    RMSetPrintQueues(std::move(queues));
    RMSetPrinter(nullptr);
  }
  // An empty set of queues replaces A and B, because both settings outlive the test.
  void TearDown() override {
    RMSetPrintQueues(std::make_unique<FakePrintQueues>());
    RMSetPrinter(nullptr);
  }
  FakePrintQueues* fake = nullptr;
};

// --- page setup ------------------------------------------------------------------

class PageSetupTest : public DialogTest {
 protected:
  // Sizes are in tenths of a millimetre and margins in millimetres. The setting is filled first,
  // since FormShow brings it into the controls.
  void Show(qint32 width, qint32 height, quint8 orientation) {
    TRMPageSetting& s = *form.PageSetting();
    s.Orientation = orientation;
    s.PaperWidth = width;
    s.PaperHeight = height;
    s.SetMarginValue(0, 10);
    s.SetMarginValue(1, 10);
    s.SetMarginValue(2, 10);
    s.SetMarginValue(3, 10);
    form.FormShow();
  }
  void ChoosePaper(int index) {
    form.cmbPaperNames->setCurrentIndex(index);
    form.cmbPaperNamesChange();
  }
  // The last entry is the user-defined size; the papers of the printer come before it.
  int LastPaper() { return form.cmbPaperNames->count() - 1; }
  TRMPageSetting& setting() { return *form.PageSetting(); }
  // Built together with the fixture and so before SetUp puts printers A and B in place; what
  // depends on them has to be read in FormShow or later.
  TRMPageSetupForm form;
};

TEST_F(PageSetupTest, ALandscapeA4PageFindsThePortraitA4Entry) {
  // The list holds A4 as 2100 x 2970. With orientation 1 the page is matched with its sides
  // swapped, which gives code 9. A paper from the list locks the width field.
  Show(2970, 2100, 1);
  EXPECT_EQ(setting().PaperSize, 9);
  EXPECT_EQ(form.cmbPaperNames->currentText(), "A4");
  EXPECT_TRUE(form.rdbLandscape->isChecked());
  EXPECT_FALSE(form.edtPaperWidth->isEnabled());
  EXPECT_EQ(form.cmbPrinterNames->currentText(), "默认打印机");
}

TEST_F(PageSetupTest, PaperChoiceSetsTheSizeInTheOrientation) {
  struct Case {
    const char* name;
    quint8 orientation;
    QString width, height;
  };
  const Case cases[] = {{"portrait", 0, "21", "29.7"}, {"landscape", 1, "29.7", "21"}};
  for (const Case& c : cases) {
    // 1000 x 1000 fits no paper, so each round starts from the user-defined entry and the choice
    // of A4 really changes something.
    Show(1000, 1000, c.orientation);
    EXPECT_EQ(form.cmbPaperNames->currentIndex(), LastPaper()) << c.name;
    EXPECT_TRUE(form.edtPaperWidth->isEnabled()) << c.name;  // the user-defined size
    ChoosePaper(0);
    EXPECT_FALSE(form.edtPaperWidth->isEnabled()) << c.name;
    EXPECT_EQ(form.edtPaperWidth->text(), c.width) << c.name;
    EXPECT_EQ(form.edtPaperHeight->text(), c.height) << c.name;
  }
  // Switching the orientation swaps the size and redraws the sketch.
  const QImage before = form.PageImage()->Bitmap();
  form.rdbPortrait->setChecked(true);
  form.rdbPortraitClick();
  EXPECT_EQ(form.edtPaperWidth->text(), "21");
  EXPECT_EQ(form.edtPaperHeight->text(), "29.7");
  EXPECT_NE(form.PageImage()->Bitmap(), before);
}

TEST_F(PageSetupTest, EditsGiveBackTheStoredValues) {
  // A user-defined width of 2159 and a margin of 6.85 mm survive the
  // dialog's read-back unchanged.
  Show(2159, 2801, 0);
  // The field shows centimetres with two decimals, which cannot hold 0.685. Leaving the field
  // untouched must therefore keep the stored number, not the rounded one read back from the text.
  setting().MarginLeft = 6.85;
  form.UpdateControls();
  EXPECT_EQ(form.edtPaperWidth->text(), "21.59");
  form.edtMarginTopExit();
  form.edtPaperWidthExit(form.edtPaperWidth);
  EXPECT_EQ(setting().PaperWidth, 2159);
  EXPECT_EQ(setting().MarginLeft, 6.85);
  // A width typed in centimetres is stored in tenths of a millimetre.
  form.edtPaperWidth->setText("20,5");
  form.edtPaperWidthExit(form.edtPaperWidth);
  EXPECT_EQ(setting().PaperWidth, 2050);
  form.edtPaperWidth->setText("abc");
  form.edtPaperWidthExit(form.edtPaperWidth);
  EXPECT_EQ(setting().PaperWidth, 2050);
  EXPECT_EQ(form.edtPaperWidth->text(), "20.5");
}

TEST_F(PageSetupTest, MarginEditsKeepPositiveValuesAndStopAtABadText) {
  Show(2100, 2970, 0);
  form.edtMarginLeft->setText("0");  // not above 0: kept
  // 1.5 cm are 15 mm. Leaving the fields also writes them anew, so the refused 0 shows as 1 again.
  form.edtMarginTop->setText("1.5");
  form.edtMarginTopExit();
  EXPECT_EQ(setting().MarginLeft, 10);
  EXPECT_EQ(setting().MarginTop, 15);
  EXPECT_EQ(form.edtMarginLeft->text(), "1");

  form.edtMarginLeft->setText("2");
  form.edtMarginTop->setText("x");
  // One handler reads the margins in turn and stops at the first bad text: on the left 2 cm are
  // stored as 20, the right margin stays at 10, and the bad text stays in its field.
  form.edtMarginRight->setText("3");
  form.edtMarginTopExit();
  EXPECT_EQ(setting().MarginLeft, 20);   // before the bad text: stored
  EXPECT_EQ(setting().MarginRight, 10);  // after it: not read
  EXPECT_EQ(form.edtMarginTop->text(), "x");
}

TEST_F(PageSetupTest, UpDownButtonsStepMillimetresAndColumns) {
  Show(2100, 2970, 0);
  // The first argument picks the field: 4 the left margin, 2 the top, 6 the columns, 0 the width.
  // Ten steps of 1 mm from 10 would reach 0, but the margin stops at 1 mm, shown as 0.1 cm.
  for (int i = 0; i < 10; ++i) form.UpDownClick(4, false);  // left margin down
  EXPECT_EQ(setting().MarginLeft, 1);
  EXPECT_EQ(form.edtMarginLeft->text(), "0.1");
  form.UpDownClick(2, true);  // top margin up
  EXPECT_EQ(setting().MarginTop, 11);
  form.UpDownClick(6, false);  // columns cannot fall below 1
  EXPECT_EQ(setting().ColumnCount, 1);
  // The user-defined entry comes first, as a listed paper fixes its width; then 2100 + 100 = 2200.
  ChoosePaper(LastPaper());
  form.UpDownClick(0, true);  // width up by 1 cm
  EXPECT_EQ(setting().PaperWidth, 2200);
}

TEST_F(PageSetupTest, SketchDrawsNothingWithoutASize) {
  form.PageImage()->resize(150, 240);
  struct Case {
    const char* name;
    qint32 width, height;
    bool drawn;
  };
  const Case cases[] = {{"A4", 2100, 2970, true},
                        {"height 0", 2100, 0, false},
                        {"negative width", -5, 2970, false},
                        {"far too wide", 2000000, 1, false}};
  for (const Case& c : cases) {
    setting().PaperWidth = c.width;
    setting().PaperHeight = c.height;
    form.PageImage()->UpdateSketch();
    const QImage img = form.PageImage()->Bitmap();
    const QRgb face = img.pixel(0, 0);
    bool drawn = false;
    for (int y = 0; y < img.height() && !drawn; ++y)
      for (int x = 0; x < img.width() && !drawn; ++x) drawn = img.pixel(x, y) != face;
    EXPECT_EQ(drawn, c.drawn) << c.name;
  }
}

TEST_F(PageSetupTest, MarginsInsideTheUnprintableAreaAreMovedOnlyOnYes) {
  struct Case {
    const char* name;
    int answer;
    double expectedLeft;
  };
  // 75 dots at 300 dpi are 75 / 300 x 25.4 = 6.35 mm; a corrected margin ends half a millimetre
  // further in, at 6.85. On no, the 5 mm stay.
  const Case cases[] = {{"yes", IDYES, 6.85}, {"no", IDNO, 5}};
  for (const Case& c : cases) {
    TRMPageSetupForm dialog;
    TRMPageSetting& s = *dialog.PageSetting();
    s.PaperWidth = 2100;
    s.PaperHeight = 2970;
    for (int i = 0; i < 4; ++i) s.SetMarginValue(i, 10);
    s.SetMarginValue(0, 5);
    dialog.FormShow();
    dialog.cmbPrinterNames->setCurrentIndex(RMGetPrinterList()->IndexOf("A"));
    // The limits come from the chosen printer, so A has to be taken over before the query.
    dialog.PrinterChanged();
    endo::ScopedMessageHandler messages(c.answer);
    dialog.FormCloseQuery();
    ASSERT_EQ(messages.Messages().size(), 1u) << c.name;
    EXPECT_EQ(messages.Messages()[0].text, "有一处或多处页边距设置了页面的可打印区域之外，是否自动调整页边距？");
    EXPECT_EQ(messages.Messages()[0].caption, "警告");
    EXPECT_NEAR(s.MarginLeft, c.expectedLeft, 1e-4) << c.name;
    EXPECT_EQ(s.MarginTop, 10) << c.name;
  }
}

// --- print dialog --------------------------------------------------------------------

TEST_F(DialogTest, PrintDialogListsPrintersWithoutTheVirtualOne) {
  TRMPrintForm form;
  QStringList items;
  for (int i = 0; i < form.cmbPrinters->count(); ++i) items << form.cmbPrinters->itemText(i);
  EXPECT_EQ(items, (QStringList{"默认打印机", "A", "B", "PDF"}));
  form.cmbPrinters->setCurrentIndex(2);
  form.PrinterChanged();
  // One more than the entry in the box: the printer list also holds a virtual printer that the box
  // leaves out, so entry 2, B, is printer 3.
  EXPECT_EQ(RMGetPrinter()->PrinterIndex, 3);
  EXPECT_EQ(form.cmbScalePapers->itemText(0), "无缩放");
  EXPECT_EQ(form.cmbScalePapers->itemText(1), "A5");
  // Cancelling brings the printer of before back.
  form.reject();
  EXPECT_EQ(RMGetPrinter()->PrinterIndex, 0);
}

TEST_F(DialogTest, PrintDialogShowsTheQueueStatus) {
  QueueStatus paused;
  paused.State = "stopped";
  paused.StateReasons = {"paused"};
  paused.ActiveJobs = 2;
  paused.Model = "Laser 9";
  paused.DeviceUri = "ipp://host/a";
  paused.Description = "Corridor";
  // The fake answers with this for A; B has no entry and so plays the queue that cannot be asked.
  fake->Statuses["A"] = paused;
  TRMPrintForm form;
  form.cmbPrinters->setCurrentIndex(1);
  form.PrinterChanged();
  EXPECT_EQ(form.lblStatus->text(), "暂停:有2篇文档正在等待打印");
  EXPECT_EQ(form.lblType->text(), "Laser 9");
  EXPECT_EQ(form.lblPosition->text(), "ipp://host/a");
  EXPECT_EQ(form.lblCommon->text(), "Corridor");
  // A queue that cannot be asked leaves the labels empty.
  form.cmbPrinters->setCurrentIndex(2);
  form.PrinterChanged();
  EXPECT_TRUE(form.lblStatus->text().isEmpty());
}

// The PDF printer is always ready and its place is the folder its files go
// to: $ENDO_PDF_DIR, else the folder of a file name given to the printer.
TEST_F(DialogTest, PrintDialogShowsWhereThePdfPrinterWrites) {
  QTemporaryDir out;
  qputenv("ENDO_PDF_DIR", out.path().toUtf8());
  // The guard runs on each way out of the test, so neither the variable nor the file name reaches
  // later tests.
  const auto unset = qScopeGuard([] {
    qunsetenv("ENDO_PDF_DIR");
    RMGetPrinter()->FileName.clear();
  });
  TRMPrintForm form;
  form.cmbPrinters->setCurrentIndex(form.cmbPrinters->count() - 1);
  form.PrinterChanged();
  EXPECT_EQ(form.lblStatus->text(), "空闲");
  EXPECT_EQ(form.lblType->text(), "PDF");
  EXPECT_EQ(form.lblPosition->text(), QDir::toNativeSeparators(out.path()));

  QTemporaryDir other;
  // The variable is still set, so this shows that a file name given to the printer decides the
  // folder when both are there.
  RMGetPrinter()->FileName = other.filePath("befund.pdf");
  form.PrinterChanged();
  EXPECT_EQ(form.lblPosition->text(), QDir::toNativeSeparators(other.path()));
}

TEST(PrinterStatus, TextsFromStatesAndJobs) {
  struct Case {
    const char* name;
    QString state;
    QStringList reasons;
    int jobs;
    QString expected;
    bool accepting = true;
  };
  // A queue that refuses jobs is reported as such even when it is also stopped. Reasons count with
  // or without an ending such as -error or -report. One known reason replaces the idle text, two
  // at once do not.
  const Case cases[] = {
      {"idle", "idle", {}, 0, "空闲"},
      {"refusing jobs", "idle", {}, 0, "不可用", false},
      {"refusing jobs while stopped", "stopped", {"paused"}, 0, "不可用", false},
      {"printing with jobs", "processing", {}, 1, "打印:有1篇文档正在等待打印"},
      {"paper out", "idle", {"media-empty-error"}, 0, "缺纸"},
      {"jam", "idle", {"media-jam"}, 0, "纸张堵塞"},
      {"toner low", "idle", {"toner-low-report"}, 0, "墨粉不足"},
      {"door open", "idle", {"door-open-error"}, 0, "机盖打开"},
      {"two bits keep the base text", "idle", {"media-jam", "toner-low"}, 0, "空闲"},
      {"unknown reason", "idle", {"something-else"}, 0, "空闲"},
  };
  for (const Case& c : cases) {
    QueueStatus s;
    s.State = c.state;
    s.StateReasons = c.reasons;
    s.AcceptingJobs = c.accepting;
    EXPECT_EQ(RMPrinterStatusText(RMPrinterStatusBits(s), c.jobs), c.expected) << c.name;
  }
}

TEST(PageText, NamesThePagesToPrint) {
  struct Case {
    const char* name;
    QString text;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"empty: all", "", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}, {"open range to the end", "3-", {3, 4, 5, 6, 7, 8, 9, 10}},
      {"reversed range prints nothing", "5-3", {}},        {"blanks removed", " 1, 2", {1, 2}},
      {"list and range", "1,3,5-7", {1, 3, 5, 6, 7}},
  };
  // The second argument is the number of pages: "3-" runs to 10. A range whose start lies after
  // its end is empty and no error.
  for (const Case& c : cases) EXPECT_EQ(TRMReport::ParsePageNumbers(c.text, 10), c.expected) << c.name;
  // Each has a piece that is no number: nothing before the dash in -5, nothing between the commas
  // in 1,,2. A missing end is allowed, a wrong one is not.
  for (const char* bad : {"-5", "a", "1,,2", "2-x"}) {
    try {
      TRMReport::ParsePageNumbers(bad, 10);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_THAT(e.what(), HasSubstr("is not a valid integer value")) << bad;
    }
  }
}

TEST_F(DialogTest, ScaleAndCopiesAsTheCallerReadsThem) {
  TRMPrintForm form;
  struct Case {
    const char* text;
    int percent;
  };
  // Numbers below 1 become 1, a text that is no number becomes 100. The caller gets a usable
  // percentage either way and no exception, unlike Copies below.
  const Case cases[] = {{"150", 150}, {"0", 1}, {"-20", 1}, {"abc", 100}, {"", 100}};
  for (const Case& c : cases) {
    form.edtScale->setText(c.text);
    EXPECT_EQ(form.GetScalePercent(), c.percent) << c.text;
  }
  form.edtScale->setText("1");
  form.ScaleUpDownClick(false);
  EXPECT_EQ(form.edtScale->text(), "1");
  form.ScaleUpDownClick(true);
  EXPECT_EQ(form.edtScale->text(), "2");
  form.edtScale->setText("x");
  form.ScaleUpDownClick(true);
  EXPECT_EQ(form.edtScale->text(), "100");

  qint32 w = 0, h = 0, code = 0;
  form.PrinterChanged();
  form.GetScalePaper(w, h, code);
  // Entry 0 means no scaling and is reported as -1; the papers follow from entry 1, so 1 is A4 of
  // the default printer A.
  EXPECT_EQ(code, -1);
  form.cmbScalePapers->setCurrentIndex(1);
  form.GetScalePaper(w, h, code);
  EXPECT_EQ(code, 9);
  EXPECT_EQ(w, 2100);
  EXPECT_EQ(h, 2970);

  form.UpDown1->setValue(3);
  EXPECT_EQ(form.Copies(), 3);
  form.edtCopies->setText("drei");
  try {
    form.Copies();
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_THAT(e.what(), HasSubstr("'drei' is not a valid integer value"));
  }
  form.rbdPrintPapges->setChecked(true);
  form.edtPages->setText("2-4");
  // The argument is the current page and counts just for that choice: the typed range is returned
  // as it stands, and printing everything gives the empty text that ParsePageNumbers reads as all
  // pages.
  EXPECT_EQ(form.PageText(7), "2-4");
  form.rbdPrintCurPage->setChecked(true);
  EXPECT_EQ(form.PageText(7), "7");
  form.rdbPrintAll->setChecked(true);
  EXPECT_EQ(form.PageText(7), "");
}

// --- progress window -------------------------------------------------------------------

TEST(ProgressForm, RunsTheJobOnceShownAndReturnsItsResult) {
  TRMReport report;
  TRMProgressForm form;
  form.FirstCaption = "正在打印页:";
  std::vector<bool> visibleDuringJob;
  // Runs inside Execute with the window already visible; accept closes the window and becomes the
  // result that Execute returns.
  form.OnStart = [&](TRMProgressForm* f) {
    visibleDuringJob.push_back(f->isVisible());
    f->ShowStep(3);
    f->accept();
  };
  EXPECT_EQ(form.Execute(&report), QDialog::Accepted);
  EXPECT_EQ(visibleDuringJob, std::vector<bool>{true});
  EXPECT_EQ(form.Label1->text(), "正在打印页:  3");
  EXPECT_FALSE(report.Terminated);
}

TEST(ProgressForm, CancelStopsTheReport) {
  TRMReport report;
  TRMProgressForm form;
  int steps = 0;
  form.OnStart = [&](TRMProgressForm* f) {
    // The job checks the report's flag between steps, as the engine does.
    for (; steps < 1000 && !report.Terminated; ++steps) {
      // The click in round 2 sets Terminated; the round still finishes and raises steps to 3,
      // where the loop stops. The limit of 1000 keeps a cancel without effect from hanging the
      // test.
      if (steps == 2) f->btnCancel->click();
      QCoreApplication::processEvents();
    }
    // A cancelled job must not accept, or the result would read as success.
    if (!report.Terminated) f->accept();
  };
  EXPECT_EQ(form.Execute(&report), QDialog::Rejected);
  EXPECT_TRUE(report.Terminated);
  EXPECT_EQ(steps, 3);
  EXPECT_FALSE(form.isVisible());
}

TEST(ProgressForm, AJobThatRaisesClosesTheWindowAndReachesTheCaller) {
  TRMReport report;
  TRMProgressForm form;
  // Qt does not support exceptions passing through its event loop, so Execute has to hold this one
  // back, close the window and raise it again for its caller.
  form.OnStart = [](TRMProgressForm*) { throw EConvertError("'x' is not a valid integer value"); };
  try {
    form.Execute(&report);
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
  }
  EXPECT_FALSE(form.isVisible());
  // The window is usable again afterwards.
  form.OnStart = [](TRMProgressForm* f) { f->accept(); };
  EXPECT_EQ(form.Execute(&report), QDialog::Accepted);
}

}  // namespace
