// ArrangeInspector: the inspector and the field window stacked along the
// design area when the inspector stands over the field window's columns.
#include <QScreen>
#include <QScrollArea>

#include "designer_fixture.h"
#include "report/designer/rm_fields_form.h"
#include "report/designer/rm_insp_form.h"

namespace {

class ArrangeInspectorTest : public DesignerTest {
 public:
  void SetUp() override {
    DesignerTest::SetUp();
    AddPage();
    Open();
    avail = form->screen()->availableGeometry();
    form->setMinimumSize(0, 0);
    // The designer well inside the screen, so that the column is the scroll
    // box's own.
    form->setGeometry(avail.left() + 20, avail.top() + 20, avail.width() - 40, avail.height() - 40);
    QApplication::processEvents();
    form->ShowInsFieldsWindow();
    fields = InsFieldsWindow.data();
    ASSERT_TRUE(fields);
    inspector = form->Inspector;
    inspector->ShowInspector();
  }
  void TearDown() override {
    delete InsFieldsWindow.data();
    DesignerTest::TearDown();
  }
  // One pixel above the scroll box, two pixels shorter, cut to the screen.
  void Column(int& Top, int& Bottom) const {
    const int top = form->ScrollBox1->mapToGlobal(QPoint(0, 0)).y() - 1;
    Top = std::max(top, avail.top());
    Bottom = std::min(top + form->ScrollBox1->height() - 2, avail.bottom() + 1);
  }
  QRect avail;
  TRMInsFieldsForm* fields = nullptr;
  TRMInspForm* inspector = nullptr;
};

TEST_F(ArrangeInspectorTest, StacksBothAlongTheDesignAreaWhenTheyShareColumns) {
  struct Case {
    const char* name;
    QRect inspector, list;
    bool arranged, inspectorAbove;
  };
  // Positions from the screen's corner; the field window is 120 high.
  const Case cases[] = {
      {"inspector above, same left", {40, 30, 184, 200}, {40, 300, 200, 120}, true, true},
      {"inspector below", {60, 300, 184, 150}, {40, 30, 200, 120}, true, false},
      {"only the inspector's right edge over the list", {10, 30, 184, 150}, {180, 250, 200, 120}, true, true},
      {"only its left edge over the list", {230, 260, 184, 150}, {40, 40, 200, 120}, true, false},
      {"beside the list", {300, 30, 184, 150}, {40, 250, 200, 120}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inspector->setGeometry(c.inspector.translated(avail.topLeft()));
    fields->setGeometry(c.list.translated(avail.topLeft()));
    const QRect inspectorBefore = inspector->geometry(), listBefore = fields->geometry();
    form->ArrangeInspector();
    const QRect i = inspector->geometry(), l = fields->geometry();
    EXPECT_EQ(i.left(), inspectorBefore.left());
    EXPECT_EQ(i.width(), inspectorBefore.width());
    EXPECT_EQ(l.left(), listBefore.left());
    EXPECT_EQ(l.width(), listBefore.width());
    EXPECT_EQ(l.height(), listBefore.height());
    if (!c.arranged) {
      EXPECT_EQ(i, inspectorBefore);
      EXPECT_EQ(l, listBefore);
      continue;
    }
    int top = 0, bottom = 0;
    Column(top, bottom);
    // The field window stands in the column with its title bar and border.
    const QRect framed = fields->frameGeometry();
    const QRect& upper = c.inspectorAbove ? i : framed;
    const QRect& lower = c.inspectorAbove ? framed : i;
    EXPECT_EQ(upper.top(), top);
    EXPECT_EQ(lower.top(), upper.bottom() + 1);
    EXPECT_EQ(lower.bottom() + 1, bottom);
  }
}

TEST_F(ArrangeInspectorTest, NothingMovesWithoutAFieldWindowOrAVisibleInspector) {
  inspector->setGeometry(avail.left() + 40, avail.top() + 30, 184, 200);
  fields->setGeometry(avail.left() + 40, avail.top() + 300, 200, 120);
  const QRect inspectorBefore = inspector->geometry(), listBefore = fields->geometry();
  inspector->hide();
  form->ArrangeInspector();
  EXPECT_EQ(inspector->geometry(), inspectorBefore);
  EXPECT_EQ(fields->geometry(), listBefore);
  inspector->show();
  delete InsFieldsWindow.data();
  form->ArrangeInspector();
  EXPECT_EQ(inspector->geometry(), inspectorBefore);
}

// The inspector asks for the arrangement when it rolls up or down; rolled up
// it keeps to its caption.
TEST_F(ArrangeInspectorTest, RollingTheInspectorUpOrDownArrangesBoth) {
  inspector->setGeometry(avail.left() + 40, avail.top() + 30, 184, 200);
  fields->setGeometry(avail.left() + 40, avail.top() + 300, 200, 120);
  int top = 0, bottom = 0;
  Column(top, bottom);
  inspector->ToggleCollapsed();
  EXPECT_EQ(inspector->height(), inspector->CaptionStrip->height());
  EXPECT_EQ(inspector->geometry().top(), top);
  EXPECT_EQ(fields->frameGeometry().bottom() + 1, bottom);
  EXPECT_EQ(fields->height(), 120);
  inspector->ToggleCollapsed();
  EXPECT_EQ(inspector->geometry().top(), top);
  EXPECT_EQ(inspector->geometry().bottom() + 1, fields->frameGeometry().top());
}

// A designer reaching past the screen's bottom, or a field window taller
// than the column: both windows stay on the screen, one above the other.
TEST_F(ArrangeInspectorTest, BothStayOnTheScreen) {
  struct Case {
    const char* name;
    int designerTop, listHeight;
  };
  const Case cases[] = {
      {"designer below the screen's bottom", 0, 120},
      {"designer above the screen's top", -1, 120},
      {"field window taller than the column", 0, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int designerTop = c.designerTop >= 0 ? avail.bottom() - 250 : avail.top() - 300;
    form->setGeometry(avail.left() + 20, designerTop, avail.width() - 40, 600);
    QApplication::processEvents();
    inspector->setGeometry(avail.left() + 40, avail.top() + 10, 184, 200);
    fields->setGeometry(avail.left() + 40, avail.top() + 300, 200, c.listHeight);
    form->ArrangeInspector();
    const QRect i = inspector->geometry(), l = fields->geometry();
    EXPECT_TRUE(avail.contains(i)) << i.y() << " " << i.height();
    EXPECT_TRUE(avail.contains(l)) << l.y() << " " << l.height();
    EXPECT_LE(i.bottom(), l.top());
  }
}

}  // namespace
