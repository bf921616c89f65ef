// The inspector's rows after a change: filled once for a run of changes
// when the event loop is next idle, and before anything reads, paints or
// takes input on them; the inspected object is named at once.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <functional>

#include "designer_fixture.h"
#include "report/designer/rm_insp_form.h"

namespace {

class InspectorRefillTest : public DesignerTest {
 public:
  // Two memos whose Left differ, both selected, the rows filled; refills
  // from here on are counted.
  void OpenWithTwoSelected() {
    page = AddPage();
    a = Add(page, 10, 10, 40, 20, "A");
    b = Add(page, 30, 60, 40, 20, "B");
    Open();
    Select({a, b});
    insp = form->Inspector;
    insp->EnsureRows();
    ASSERT_EQ(StoredText("Left"), QString());  // the two differ
    std::function<bool()> refill = insp->OnRefill;
    insp->OnRefill = [this, refill] {
      ++refills;
      return refill();
    };
  }
  void Select(std::initializer_list<TRMView*> views) {
    Surface()->UnselectAll();
    for (TRMView* v : views) v->Selected = true;
    SelectionCount = int(views.size());
    SelectionAnchor = views.size() ? *views.begin() : nullptr;
    form->RefreshInspectorAndStatus();
  }
  // The row's text as stored, without filling stale rows first.
  QString StoredText(const QString& name) const {
    for (const auto& [rowName, prop] : insp->Properties)
      if (rowName == name) return prop->ValueText;
    return QStringLiteral("<absent>");
  }

  TRMPage* page = nullptr;
  TRMMemoView* a = nullptr;
  TRMMemoView* b = nullptr;
  TRMInspForm* insp = nullptr;
  int refills = 0;
};

TEST_F(InspectorRefillTest, ARunOfChangesFillsTheRowsOnceWhenTheEventLoopIsNextIdle) {
  OpenWithTwoSelected();
  form->btnAlignLeftClick();  // both at Left 10
  form->btnAlignTopClick();   // both at Top 10
  form->AfterChange();
  EXPECT_EQ(refills, 0);
  EXPECT_TRUE(insp->RowsStale());
  QApplication::processEvents();
  EXPECT_EQ(refills, 1);
  EXPECT_FALSE(insp->RowsStale());
  EXPECT_EQ(StoredText("Left"), QStringLiteral("10"));
  EXPECT_EQ(StoredText("Top"), QStringLiteral("10"));
  QApplication::processEvents();
  EXPECT_EQ(refills, 1);
}

TEST_F(InspectorRefillTest, EveryReaderOfTheRowsFillsThemFirst) {
  struct Case {
    const char* reader;
    std::function<void(TRMInspForm&)> read;
  } cases[] = {
      {"row functions", [](TRMInspForm& i) { (void)i.RowCount(); }},
      {"current property", [](TRMInspForm& i) { (void)i.CurrentProperty(); }},
      {"grid paint", [](TRMInspForm& i) { i.PaintBox1->repaint(); }},
      {"object combo paint", [](TRMInspForm& i) { i.CB1->repaint(); }},
      {"key in the edit", [](TRMInspForm& i) { QTest::keyClick(i.Edit1, Qt::Key_Down); }},
      {"click on the grid",
       [](TRMInspForm& i) {
         QTest::mouseClick(i.PaintBox1, Qt::LeftButton, {}, {20, 3});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reader);
    OpenWithTwoSelected();
    form->btnAlignLeftClick();
    ASSERT_EQ(refills, 0);
    c.read(*insp);
    EXPECT_EQ(refills, 1);
    EXPECT_EQ(StoredText("Left"), QStringLiteral("10"));
    form.reset();
    report = std::make_unique<TRMReport>();
    RMActiveReport = report.get();
    refills = 0;
  }
}

TEST_F(InspectorRefillTest, TheInspectedObjectIsNamedAtOnceAndNeverAFreedOne) {
  OpenWithTwoSelected();
  Select({a});
  EXPECT_TRUE(insp->RowsStale());
  EXPECT_EQ(insp->CurrentObject, a);
  EXPECT_EQ(insp->ObjectName, QStringLiteral("A"));
  form->padpopDeleteClick();
  EXPECT_EQ(insp->CurrentObject, page);
  EXPECT_EQ(insp->ObjectName, QStringLiteral("Page1"));
  Select({b});
  form->btnUndoClick();  // a comes back, nothing selected
  EXPECT_EQ(insp->CurrentObject, page);
  EXPECT_EQ(refills, 0);
  EXPECT_GT(insp->RowCount(), 0);  // the page's rows
  EXPECT_EQ(refills, 1);
}

}  // namespace
