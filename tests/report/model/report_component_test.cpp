// The report component: new reports and their dictionary, printer selection,
// designing through the registered designer class, event dispatch and
// temporary objects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QWidget>

#include "platform/core/message_box.h"
#include "report/model/rm_designer.h"
#include "report/model/rm_report.h"
#include "tests/report/model/report_object_fixture.h"
#include "tests/report/support/fake_print_queues.h"

using ::testing::ElementsAre;

namespace {

// The report printer, with a list entry whose printer cannot be opened.
class BrokenPrinter : public TRMPrinter {
 public:
  // Throws before the base class is called, so the selected index is still the old one when the
  // caller handles the error.
  void SetPrinterIndex(int Index) override {
    if (Index == 2) throw EPrinterError("cannot open");
    TRMPrinter::SetPrinterIndex(Index);
  }
};

// Gives the tests a printer list of four entries: 0 the default, 1 the virtual printer, 2 Broken,
// which cannot be opened, and 3 Laser.
class ReportComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto queues = std::make_unique<endo::report::test::FakePrintQueues>();
    queues->Add("Broken");
    queues->Add("Laser");
    endo::report::RMSetPrintQueues(std::move(queues));
    RMSetPrinter(std::make_unique<BrokenPrinter>());
  }
  void TearDown() override {
    // The queues are global, so the ones with Broken and Laser are replaced by a fresh set.
    endo::report::RMSetPrintQueues(std::make_unique<endo::report::test::FakePrintQueues>());
    // The designer factories in these tests capture locals by reference and must not stay
    // registered after the test body has returned. The active designer can likewise point to a
    // local object.
    RMDesignerClass = nullptr;
    RMActiveDesigner = nullptr;
    RMActiveReport = nullptr;
  }
  TRMReport report;
};

TEST_F(ReportComponentTest, NewReportWithAndWithoutDefaultDictionary) {
  QTemporaryDir dir;
  TRMDataDictionary d;
  d.Variables.SetVariable(" 病人", "");
  d.SaveToFile(dir.filePath("default.rmd"));
  const struct {
    const char* name;
    QString file;
    int variables;
  } cases[] = {
      {"none", "", 0},
      {"missing", dir.filePath("missing.rmd"), 0},
      {"named without extension", dir.filePath("default"), 1},
  };
  for (const auto& c : cases) {
    TRMReport r;
    r.Pages()->Add();
    // The report is made dirty first: a page, a variable and two flags. A count of 0 then proves
    // that Old was removed, and in the last case the 1 comes from the dictionary file.
    r.Dictionary()->Variables.SetVariable("Old", "1");
    r.PrintVisibleOnly = 1;
    r.DoublePass = 0xFFFF;
    // The last case passes the path without its extension and still has to find default.rmd; a
    // file that does not exist leaves the dictionary empty without failing.
    r.DefaultDictionaryFile = c.file;
    r.NewReport();
    EXPECT_EQ(r.Pages()->GetCount(), 0) << c.name;
    EXPECT_EQ(r.Dictionary()->Variables.Count(), c.variables) << c.name;
    EXPECT_EQ(r.FileName, "未命名") << c.name;
    EXPECT_EQ(r.PrintVisibleOnly, 0) << c.name;
    EXPECT_EQ(r.DoublePass, 0) << c.name;
    // Usable: a page can be added and the report saved.
    r.Pages()->Add();
    TMemoryStream s;
    r.SaveToStream(s);
    EXPECT_GT(s.Size(), 4) << c.name;
  }
}

TEST_F(ReportComponentTest, SelectPrinter) {
  // Unknown, empty and unopenable names fall back to entry 0. The virtual printer is found by its
  // displayed name as well as by its stored one.
  const struct {
    const char* name;
    quint16 printToDefault;
    int expectedIndex;
  } cases[] = {
      {"Laser", 0, 3}, {"虚拟打印机", 0, 1}, {"Virtual Printer", 0, 1}, {"Not installed", 0, 0},
      {"", 0, 0},      {"Broken", 0, 0},     {"Laser", 0xFFFF, 1},
  };
  for (const auto& c : cases) {
    // Starting from 1 makes a fallback to 0 visible as a change. It also explains the last case:
    // with PrintToDefault set, Laser is not selected and the index stays 1.
    RMGetPrinter()->SetPrinterIndex(1);
    report.PrintToDefault = c.printToDefault;
    report.SelectPrinter(c.name);
    EXPECT_EQ(RMGetPrinter()->PrinterIndex, c.expectedIndex) << c.name;
    // The requested name is kept even when another entry was selected in its place.
    EXPECT_EQ(report.PrinterName, c.name) << c.name;
  }
}

TEST_F(ReportComponentTest, TryChangePrinter) {
  report.Pages()->Add();
  // Collects message boxes while in scope, so the error can be checked without a dialog waiting
  // for the user.
  endo::ScopedMessageHandler boxes;
  EXPECT_TRUE(report.TryChangePrinter(0, 3));
  EXPECT_EQ(report.PrinterName, "Laser");
  EXPECT_TRUE(boxes.Texts().isEmpty());
  // Entry 2 cannot be opened, so the printer ends at 3, the first argument. The user gets one
  // message, and the printer name and paper stay as they were.
  EXPECT_FALSE(report.TryChangePrinter(3, 2));
  EXPECT_EQ(RMGetPrinter()->PrinterIndex, 3);
  EXPECT_EQ(report.PrinterName, "Laser");
  ASSERT_EQ(boxes.Messages().size(), 1u);
  EXPECT_EQ(boxes.Messages()[0].text, "所选打印机错误");
  EXPECT_EQ(boxes.Messages()[0].caption, "错误");
  EXPECT_EQ(report.Pages()->GetPage(0)->PaperWidth, 2100);
}

TEST_F(ReportComponentTest, DesignerContract) {
  // Without a registered class nothing is shown.
  EXPECT_EQ(report.DesignReport(), 2);
  EXPECT_FALSE(report.DesignFromPreview());

  std::vector<TestDesigner*> made;
  std::vector<bool> modes;
  RMDesignerClass = [&](bool fullMode) {
    auto* d = new TestDesigner(fullMode);
    // DesignReport passes this answer on, so 1 can be told from the 2 returned when no designer
    // class is registered.
    d->ModalAnswer = 1;
    // Runs while the designer is open, the one time both globals have to be set; after
    // DesignReport returns, no designer is active.
    d->OnShow = [&](TestDesigner* self) {
      EXPECT_EQ(RMActiveDesigner, self);
      EXPECT_EQ(RMActiveReport, &report);
    };
    made.push_back(d);
    modes.push_back(fullMode);
    return d;
  };
  EXPECT_EQ(report.DesignReport(), 1);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(RMActiveDesigner, nullptr);

  // From a preview opened by an outer designer: the outer one gets its page
  // back (the report's first page) and is active again.
  TRMPage* first = report.Pages()->Add();
  TestDesigner outer;
  // Cleared so that the check at the end can tell whether the page was really handed back.
  outer.Page = nullptr;
  RMActiveDesigner = &outer;
  RMDesignerClass = [&](bool fullMode) {
    auto* d = new TestDesigner(fullMode);
    d->OnShow = [&](TestDesigner* self) {
      EXPECT_EQ(self->DesignerFromPreview, 1);
      EXPECT_EQ(self->FullMode, 1);
      EXPECT_EQ(RMActiveDesigner, self);
      // Marks the template as changed, and DesignFromPreview is then expected to return true.
      self->Modified = true;
    };
    return d;
  };
  EXPECT_TRUE(report.DesignFromPreview());
  EXPECT_EQ(RMActiveDesigner, &outer);
  // Preparing read the template back: its first page is a new object.
  ASSERT_NE(first, nullptr);
  // Compared with the report's current first page, not with the pointer taken before designing,
  // which no longer refers to it.
  EXPECT_EQ(outer.Page, report.Pages()->GetPage(0));
}

TEST_F(ReportComponentTest, ObjectEditorBaseAccepts) {
  TRMObjEditorForm editor;
  TestView view;
  EXPECT_EQ(editor.ShowEditor(&view), 1);
}

TEST_F(ReportComponentTest, EventDispatchAndTemporaryObjects) {
  TRMBand band;
  // Without a handler the band prints; a handler can veto it by clearing the flag it gets by
  // reference.
  EXPECT_TRUE(report.DoBeforePrintBand(&band));
  report.OnBeforePrintBand = [](TRMBand*, bool& print) { print = false; };
  EXPECT_FALSE(report.DoBeforePrintBand(&band));
  int width = 10;
  // The width is passed by reference, so column 5 turns 10 into 15 in the caller's variable.
  report.OnPrintColumn = [](int colNo, int& w) { w += colNo; };
  report.DoPrintColumn(5, width);
  EXPECT_EQ(width, 15);

  TRMPage* page = report.Pages()->Add();
  // Temporary objects stand between and after the permanent ones, so a removal loop that skips an
  // element or misses the last would show. The remaining objects keep their order.
  for (const char* name : {"A", "Tmp1", "B", "Tmp2"}) {
    auto v = std::make_unique<TestView>();
    v->Name = name;
    v->Temporary = QString(name).startsWith("Tmp");
    page->AddObject(std::move(v));
  }
  report.RemoveTemporaryObjects();
  ASSERT_EQ(page->ObjectCount(), 2);
  EXPECT_EQ(page->Object(0)->Name, "A");
  EXPECT_EQ(page->Object(1)->Name, "B");
}

}  // namespace

namespace {

TEST(EngineGlobalsTest, SharedObjects) {
  TRMGlobals& g = RMGlobals();
  QWidget* form = g.DialogForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->objectName(), "RMDialogForm");
  // A 10x10 form at -100 ends at -90, left of and above the screen origin.
  EXPECT_EQ(form->geometry(), QRect(-100, -100, 10, 10));
  EXPECT_FALSE(form->isVisible());
  // A second call must return the same widget, so the form is created once and shared.
  EXPECT_EQ(g.DialogForm(), form);
  EXPECT_EQ(g.MeasuringBitmap.size(), QSize(8, 8));
  EXPECT_EQ(RMLocalizedString(47345), "不支持的rmf格式");
  EXPECT_EQ(RMLocalizedString(47439), "符号没定义");
}

}  // namespace
