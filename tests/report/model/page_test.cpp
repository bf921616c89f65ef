// The template page: defaults, paper through the report printer, margins,
// names, scripts and its script properties.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include "report/model/rm_report.h"
#include "tests/report/model/report_object_fixture.h"
#include "tests/report/support/fake_print_queues.h"

using ::testing::HasSubstr;

namespace {

// Checks how a template page takes its paper from the current printer or print queue, turns
// margins into pixel positions, and handles object lookup, script properties and page scripts.
// SetUp resets the printer before adding the page, because a page takes its paper when it is
// added. Tests that need another queue therefore install it first and add a fresh page. Printer,
// active report, document mode and error state are globals that outlive the fixture, so TearDown
// puts them back. Hooks and the generating report are not among them, and the test that sets those
// clears them itself.
class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RMSetPrinter(nullptr);
    RMActiveReport = &report;
    page = report.Pages()->Add();
  }
  void TearDown() override {
    // The report is a member of the fixture and dies with it, so the global pointer must be
    // cleared here or the next user would follow a dangling one.
    RMActiveReport = nullptr;
    RMDocumentMode = 0;
    RMErrorFlag = false;
    RMErrorMessage.clear();
    RMSetPrinter(nullptr);
  }
  // Ownership moves to the page; the returned pointer is borrowed. The cast relies on AddObject
  // handing back the same object it was given.
  TestView* Add(const QString& name, int left, int top) {
    auto v = std::make_unique<TestView>();
    v->Name = name;
    v->SetBounds(left, top, 10, 10);
    return static_cast<TestView*>(page->AddObject(std::move(v)));
  }
  TRMReport report;
  TRMPage* page = nullptr;
};

TEST_F(PageTest, DefaultsOfANewPage) {
  EXPECT_EQ(page->Margins, QMargins(38, 38, 38, 38));
  EXPECT_EQ(page->Columns, 1);
  EXPECT_TRUE(page->Visible);
  EXPECT_EQ(page->Type, ptReport);
  // These are the page's own form bounds, separate from the paper. The script property "Width"
  // reads the paper's 794 pixels on a report page and this 380 once the type is 1.
  EXPECT_EQ(QList<int>({page->Left, page->Top, page->Width, page->Height}), QList<int>({220, 180, 380, 300}));
  EXPECT_EQ(page->Caption, "Form");
  EXPECT_EQ(page->Color, qint32(clBtnFace));
  EXPECT_EQ(page->Position, 4);
  EXPECT_EQ(page->BorderStyle, 3);
  EXPECT_EQ(page->BackGroundWidth, -1);
  // The virtual printer's A4, portrait, default bin.
  EXPECT_EQ(page->Size, 9);
  EXPECT_EQ(page->PaperWidth, 2100);
  EXPECT_EQ(page->PaperHeight, 2970);
  EXPECT_EQ(page->Bin, 0xFFFF);
  // Paper is held in tenths of a millimetre and laid out at 96 pixels to the inch: 2100 gives 210
  // / 25.4 * 96 = 793.7, rounded to 794, and 2970 gives 1122.5, rounded to 1123.
  EXPECT_EQ(page->PageInfo.PageWidth, 794);
  EXPECT_EQ(page->PageInfo.PageHeight, 1123);
  EXPECT_EQ(page->PageInfo.OffsetX, 18);
  EXPECT_EQ(page->PageInfo.PrintableWidth, 794 - 36);
}

TEST_F(PageTest, MarginsMoveObjectsOnlyThroughSetMargins) {
  TestView* memo = Add("Memo1", 100, 50);
  // The left margin grows from 38 to 50, so the object moves by the difference, 100 + 12 = 112.
  // The top margin stays at 38 and so does the object's top.
  page->SetMargins(QMargins(50, 38, 38, 38));
  EXPECT_EQ(memo->Left, 112);
  EXPECT_EQ(memo->Top, 50);
  page->SetPropValue("LeftMargin", 80);
  EXPECT_EQ(page->Margins.left(), 80);
  EXPECT_EQ(memo->Left, 112);
}

TEST_F(PageTest, MarginLines) {
  struct Case {
    const char* name;
    QMargins margins;
    bool generating;
    int left, top, right, bottom;
  };
  const Case cases[] = {
      {"stored margins", QMargins(38, 40, 30, 20), false, 38, 40, 794 - 30, 1123 - 20},
      {"zero margins use the 18-pixel offset", QMargins(0, 0, 0, 0), false, 18, 18, 794 - 18, 1123 - 18},
      {"generating: the page footer is left out", QMargins(38, 40, 30, 20), true, 38, 40, 794 - 30, 1123 - 20 - 40},
  };
  for (const Case& c : cases) {
    page->SetMargins(c.margins);
    // The footer height is set in the cases that are not generating too, which shows that it
    // leaves their bottom line alone. While generating, the line is 1123 - 20 - 40 = 1063.
    page->PageFooterHeight = 40;
    RMDocumentMode = c.generating ? 1 : 0;
    EXPECT_EQ(QList<int>({page->LeftMarginX(), page->TopMarginY(), page->RightMarginX(), page->BottomMarginY()}),
              QList<int>({c.left, c.top, c.right, c.bottom}))
        << c.name;
    // The property and the margin line can differ: with zero margins outside generation the
    // property gives the stored 0 while LeftMarginX gives 18.
    EXPECT_EQ(page->GetPropValue("LEFTMARGIN"), qint64(c.generating ? c.left : c.margins.left())) << c.name;
  }
}

TEST_F(PageTest, PaperChoicesAndTheRefusedPaperFallback) {
  // The upright sides are given with orientation 1, and the page stores them swapped. Bin -1 is
  // kept as its low 16 bits, 0xFFFF, the value a new page has.
  page->ChangePaper(9, 2100, 2970, 1, -1);
  EXPECT_EQ(QList<int>({page->PaperWidth, page->PaperHeight, page->Orientation, page->Bin}),
            QList<int>({2970, 2100, 1, 0xFFFF}));
  page->ChangePaper(256, 1000, 2000, 0, 3);
  EXPECT_EQ(QList<int>({page->Size, page->PaperWidth, page->PaperHeight, page->Bin}), QList<int>({256, 1000, 2000, 3}));
  EXPECT_EQ(page->PageInfo.PageWidth, 378);

  // A printer that refuses every paper but the user-defined size.
  struct Refusing : TRMPrinter {
    void SetPrinterInfo(qint32 Size, qint32 Width, qint32 Height, quint8 O, qint32 B, bool Force) override {
      if (Size != kCustomPaperSize) throw EPrinterError("paper refused");
      TRMPrinter::SetPrinterInfo(Size, Width, Height, O, B, Force);
    }
  };
  RMSetPrinter(std::make_unique<Refusing>());
  // The refused size 8 becomes the user-defined 256 with the requested sides kept, so the layout
  // survives. The requested bin 2 is dropped for the default 0xFFFF.
  page->ChangePaper(8, 2970, 4200, 0, 2);
  EXPECT_EQ(QList<int>({page->Size, page->PaperWidth, page->PaperHeight, page->Bin}),
            QList<int>({256, 2970, 4200, 0xFFFF}));
}

// A queue's driver measures A4 as 595 points, 209.9 mm: a page given the
// table's A4 keeps it, so a template read and saved stores what it held.
TEST_F(PageTest, APaperTheQueueMeasuresATenthApartKeepsTheSizeGiven) {
  endo::report::QueueDetails details;
  details.Papers = {endo::report::QueuePaper{"A4", 9, 2099, 2970, "A4"}};
  const endo::report::test::DefaultQueue queue("Laser", details);
  const struct {
    const char* name;
    qint32 width, height;
    quint8 orientation;
    qint32 expectedWidth, expectedHeight;
  } cases[] = {
      {"the table's A4", 2100, 2970, 0, 2100, 2970},
      {"the driver's A4", 2099, 2970, 0, 2099, 2970},
      {"the table's A4 turned", 2970, 2100, 1, 2970, 2100},
      {"a size the paper does not have: the queue's", 2000, 2970, 0, 2099, 2970},
  };
  // Width 2100 is one tenth from the queue's 2099 and is kept as given, also when turned. Width
  // 2000 is 99 tenths away, so the queue's own measure replaces it.
  for (const auto& c : cases) {
    page->ChangePaper(9, c.width, c.height, c.orientation, kDefaultBin);
    EXPECT_EQ(QList<int>({page->PaperWidth, page->PaperHeight, page->Orientation}),
              QList<int>({c.expectedWidth, c.expectedHeight, c.orientation}))
        << c.name;
  }
}

// A queue without a driver names no papers: a new page is still A4, which
// the page's Size property lists by name.
// Whatever the resolution the queue lays pages out in, the page is stored
// as the table's A4: at 72 dpi (whole points, as CUPS lays out a queue
// without a driver) the queue measures it 2099 tenths wide.
TEST_F(PageTest, ANewPageOnARawQueueIsA4) {
  // At 72 dpi 210 mm is 595.3 points, cut to 595, which converts back to 2099 tenths. The page
  // must still store 2100.
  for (const int dpi : {72, 300, 600}) {
    SCOPED_TRACE(dpi);
    auto queues = std::make_unique<endo::report::test::FakePrintQueues>();
    queues->Add("Raw").Dpi = dpi;
    queues->Default = "Raw";
    endo::report::RMSetPrintQueues(std::move(queues));
    TRMPage* fresh = report.Pages()->Add();
    EXPECT_EQ(QList<int>({fresh->Size, fresh->PaperWidth, fresh->PaperHeight}), QList<int>({9, 2100, 2970}));
  }
  const endo::report::test::DefaultQueue queue("Raw");
  TRMPage* fresh = report.Pages()->Add();
  EXPECT_EQ(QList<int>({fresh->Size, fresh->PaperWidth, fresh->PaperHeight}), QList<int>({9, 2100, 2970}));
  EXPECT_EQ(fresh->PageInfo.PageWidth, 794);
  fresh->RegisterProps();
  const TRMPropRec* size = fresh->FindPropRec("Size");
  // EnumValues and EnumNames run in parallel, so the position of code 9 in one picks its name in
  // the other. The assertion stops the test before a missing code would index with -1.
  const int a4 = int(size->EnumValues.toList().indexOf(QVariant(qint64(9))));
  ASSERT_GE(a4, 0);
  EXPECT_EQ(size->EnumNames->at(a4), "A4 210 x 297 mm");
}

TEST_F(PageTest, VirtualPrinterPaperList) {
  const std::vector<TRMPaper>& papers = RMGetPrinter()->Papers();
  ASSERT_EQ(papers.size(), 72u);
  EXPECT_EQ(papers[8].Name, "A4 210 x 297 mm");
  EXPECT_EQ(papers[46].Code, 47);
  // Codes 48 and 49 are absent, so from here on a paper's index is no longer its code minus one
  // and a code has to go through PaperIndex.
  EXPECT_EQ(papers[47].Code, 50);
  EXPECT_EQ(papers[66].Name, QStringLiteral("16开(18.4 x 26 厘米)"));
  EXPECT_EQ(papers[70].Name, QStringLiteral("窄行连续纸"));
  EXPECT_EQ(papers[71].Name, QStringLiteral("自定义大小"));
  EXPECT_EQ(papers[71].Code, 256);
  EXPECT_EQ(RMGetPrinter()->PaperIndex(48), 71) << "an unknown code falls back to the user-defined entry";
  page->RegisterProps();
  EXPECT_EQ(page->FindPropRec("Size")->EnumNames->size(), 72);
  EXPECT_EQ(page->FindPropRec("size")->EnumValues.toList().at(8), qint64(9));
}

TEST_F(PageTest, NamesAndObjectLookups) {
  page->Name = QStringLiteral("Page1");
  report.Pages()->Add()->Name = QStringLiteral("Page3");
  TRMPage* third = report.Pages()->Add();
  // Page1 and Page3 are taken, so the lowest free number is 2, although this is the third page.
  third->CreateUniqueName();
  EXPECT_EQ(third->Name, "Page2");
  EXPECT_EQ(report.Pages()->GetPage(3), nullptr);

  TestView* memo = Add("Memo1", 0, 0);
  memo->ObjectID = 77;
  EXPECT_EQ(page->FindObject("MEMO1"), memo);
  EXPECT_EQ(page->FindObject("Memo2"), nullptr);
  EXPECT_EQ(page->IndexOfID(77), 0);
  EXPECT_EQ(page->IndexOfID(78), -1);
  EXPECT_EQ(report.FindObject("memo1"), memo);
  page->Delete(0);
  EXPECT_EQ(page->ObjectCount(), 0);
}

TEST_F(PageTest, ScriptPropertiesAndMethods) {
  EXPECT_EQ(page->GetPropValue("Width"), qint64(794));
  page->SetPropValue("Size", 256);
  page->SetPropValue("Width", 378);
  // The new width is in pixels and reaches the paper through this call: 378 * 254 / 96 = 1000.1,
  // stored as 1000 tenths.
  page->DoMethod("CHANGEPAPER", {}, {}, {});
  EXPECT_EQ(page->PaperWidth, 1000);
  page->SetPropValue("TYPE", 1);
  // Setting the paper width to 378 left the form width untouched, so the default 380 shows again.
  EXPECT_EQ(page->GetPropValue("width"), qint64(380));
  page->SetPropValue("Caption", "Ask");
  EXPECT_EQ(page->GetPropValue("CAPTION"), "Ask");
  EXPECT_EQ(page->GetPropValue("Unknown"), QVariant());
  page->RegisterProps();
  EXPECT_NE(page->FindPropRec("OnActivate"), nullptr);
  EXPECT_EQ(page->FindPropRec("Size"), nullptr);

  // The background picture from a file, its size at the file's resolution.
  QTemporaryDir dir;
  QImage image(192, 96, QImage::Format_RGB32);
  image.fill(Qt::green);
  image.setDotsPerMeterX(192 * 39);  // 192 dpi as the resolution helper reads it
  image.setDotsPerMeterY(96 * 39);
  const QString file = dir.filePath("back.bmp");
  ASSERT_TRUE(image.save(file, "BMP"));
  page->SetPropValue("TYPE", 0);
  page->DoMethod("LOADFROMFILE", "'" + file + "'", {}, {});
  EXPECT_EQ(page->BackGround.GraphicKind(), TRMPicture::pkBitmap);
  // 192 pixels at 192 dpi make one inch, which is 96 layout pixels. The height, 96 pixels at 96
  // dpi, is one inch as well.
  EXPECT_EQ(page->BackGroundWidth, 96);
  EXPECT_EQ(page->BackGroundHeight, 96);
  // A file that is not there empties the picture loaded before instead of leaving it in place.
  page->DoMethod("LOADFROMFILE", "'" + dir.filePath("none.bmp") + "'", {}, {});
  EXPECT_TRUE(page->BackGround.Empty());
}

TEST_F(PageTest, ScriptsRunAndErrorsStopTheReport) {
  RMGlobalVariables()->SetVariable("PAGERAN", 0);
  page->RunScript({"begin PAGERAN := 5 end"});
  EXPECT_EQ(RMGlobalVariables()->GetVariable("PAGERAN"), 5);
  page->Script = QStringList{"begin PAGERAN := 1 mod 0 end"};
  // RunScriptSafe records the failure in the error flag and message instead of throwing, and the
  // report named here is the one it terminates.
  RMGeneratingReport = &report;
  page->RunScriptSafe();
  RMGeneratingReport = nullptr;
  EXPECT_TRUE(RMErrorFlag);
  EXPECT_TRUE(report.Terminated);
  EXPECT_THAT(RMErrorMessage.toStdString(), HasSubstr("计算时发生错误"));
  page->Script = QStringList{"begin PAGERAN := end"};
  // The flag is still set from the division error; without this reset the next check would pass
  // whatever the script did.
  RMErrorFlag = false;
  page->RunScriptSafe();
  EXPECT_TRUE(RMErrorFlag) << "a script that does not compile is an error too";
  RMScriptEditorHook = [](TRMObject* o) { static_cast<TRMPage*>(o)->Script = QStringList{"begin end"}; };
  page->EditScript();
  RMScriptEditorHook = nullptr;
  EXPECT_EQ(page->Script, QStringList{"begin end"});
}

}  // namespace
