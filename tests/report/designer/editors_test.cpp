// The designer's object editors as report objects reach them through the
// engine's editor hooks.
#include "designer_fixture.h"
#include "report/designer/rm_designer_component.h"

namespace {

class EditorsTest : public DesignerTest {
 public:
  void TearDown() override {
    TRMDesignerForm::TextEditorDialog = nullptr;
    TRMDesignerForm::RestrictionsDialog = savedRestrictions;
    TRMDesignerForm::FontDialog = savedFont;
    DesignerTest::TearDown();
  }
  std::function<bool(QFont&)> savedFont = TRMDesignerForm::FontDialog;
  std::function<bool(quint16&)> savedRestrictions = TRMDesignerForm::RestrictionsDialog;
};

TEST_F(EditorsTest, HooksLeadToTheOpenWindowAndAreEmptiedWhenItCloses) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 10, 10, 40, 20);
  int outerCalls = 0;
  RMMemoTextEditorHook = [&outerCalls](TRMObject*) { ++outerCalls; };  // an outer designer's
  Open();
  TRMDesignerForm::TextEditorDialog = [](QStringList& lines) {
    lines = QStringList{"检查所见"};
    return true;
  };
  m->ShowEditor();
  EXPECT_EQ(m->Memo, QStringList{"检查所见"});
  EXPECT_EQ(outerCalls, 0);
  page->EditScript();
  EXPECT_EQ(page->Script, QStringList{"检查所见"});
  form.reset();
  RMMemoTextEditorHook(m);  // the outer designer's editor is back
  EXPECT_EQ(outerCalls, 1);
  RMMemoTextEditorHook = nullptr;
  Open();
  form.reset();
  EXPECT_FALSE(RMMemoTextEditorHook);
  EXPECT_FALSE(RMFontEditorHook);
  m->ShowEditor();  // no window: nothing
}

TEST_F(EditorsTest, RestrictionsGoToEverySelectedObjectUnlessRefused) {
  TRMPage* page = AddPage();
  TRMMemoView* a = Add(page, 10, 10, 40, 20);
  TRMMemoView* b = Add(page, 10, 40, 40, 20);
  Open();
  a->Selected = b->Selected = true;
  SelectionCount = 2;
  TRMDesignerForm::RestrictionsDialog = [](quint16& bits) {
    bits = rmrDontMove | rmrDontDelete;
    return true;
  };
  RMRestrictionsEditorHook(a);
  EXPECT_EQ(a->Restrictions, rmrDontMove | rmrDontDelete);
  EXPECT_EQ(b->Restrictions, rmrDontMove | rmrDontDelete);
  // With the component's CanEditRestrictions off, or for an object with a
  // linked object, nothing happens.
  a->Restrictions = b->Restrictions = 0;
  {
    TRMDesigner component(nullptr);
    component.CanEditRestrictions = false;
    RMRestrictionsEditorHook(a);
    EXPECT_EQ(a->Restrictions, 0);
  }
  a->Flags |= flLinked;
  a->LinkName = QStringLiteral("Other");
  RMRestrictionsEditorHook(a);
  EXPECT_EQ(a->Restrictions, 0);
}

TEST_F(EditorsTest, TheFontDialogChangesOnlyWhatItChangedOnEverySelectedMemo) {
  TRMPage* page = AddPage();
  TRMMemoView* a = Add(page, 10, 10, 40, 20);
  TRMMemoView* b = Add(page, 10, 40, 40, 20);
  a->Font.setFamily(QStringLiteral("宋体"));
  b->Font.setFamily(QStringLiteral("Arial"));
  b->Font.setItalic(true);
  Open();
  a->Selected = b->Selected = true;
  SelectionCount = 2;
  TRMDesignerForm::FontDialog = [](QFont& f) {
    f.setBold(true);
    return true;
  };
  RMFontEditorHook(nullptr);  // the last selected memo is b
  EXPECT_TRUE(a->Font.bold());
  EXPECT_TRUE(b->Font.bold());
  EXPECT_EQ(a->Font.family(), "宋体");  // the name was not changed in the dialog
  EXPECT_FALSE(a->Font.italic());
  EXPECT_EQ(form->UndoList.size(), 1u);
}

}  // namespace
