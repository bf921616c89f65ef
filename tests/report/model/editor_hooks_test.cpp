// Report objects reach the designer's editors through the engine's editor
// hooks: their inspector rows, their ShowEditor and their context items.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "report/model/rm_band_view.h"
#include "report/model/rm_calc_views.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_page.h"
#include "report/model/rm_report.h"
#include "report/model/rm_views.h"
#include "tests/report/model/report_object_fixture.h"

namespace {

// Records which hook ran with which object.
struct HookLog {
  // Each entry pairs the address of the hook variable that ran with the object it was given, in
  // the order of the calls.
  std::vector<std::pair<const TRMEditorHook*, TRMObject*>> calls;
};

// Points at the running fixture's log without owning it. The recorders read it at the moment they
// run, so it has to be set before a hook fires, not before the hook is installed.
HookLog* log_ = nullptr;

// Gives each hook a recorder that captures the address of its own hook variable, so the log can
// tell the hooks apart although their recorders share one body.
void InstallAll() {
  for (TRMEditorHook* hook :
       {&RMMemoTextEditorHook, &RMScriptEditorHook, &RMAfterPrintScriptEditorHook, &RMPictureEditorHook,
        &RMBackPictureEditorHook, &RMTagEditorHook, &RMRestrictionsEditorHook, &RMHighlightEditorHook,
        &RMDataFieldEditorHook, &RMBandEditorHook, &RMCrossBandEditorHook, &RMCalcMemoEditorHook, &RMFontEditorHook,
        &RMFrameEditorHook})
    *hook = [hook](TRMObject* o) { log_->calls.emplace_back(hook, o); };
}

// The list has to name the same hooks as InstallAll. A hook missing here would keep its recorder
// after the test and write through a null log_.
void EmptyAll() {
  for (TRMEditorHook* hook :
       {&RMMemoTextEditorHook, &RMScriptEditorHook, &RMAfterPrintScriptEditorHook, &RMPictureEditorHook,
        &RMBackPictureEditorHook, &RMTagEditorHook, &RMRestrictionsEditorHook, &RMHighlightEditorHook,
        &RMDataFieldEditorHook, &RMBandEditorHook, &RMCrossBandEditorHook, &RMCalcMemoEditorHook, &RMFontEditorHook,
        &RMFrameEditorHook})
    *hook = nullptr;
}

class EditorHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = &log;
    InstallAll();
  }
  // The hooks are emptied before log_ is cleared, so at no point is a recorder installed while
  // log_ is null.
  void TearDown() override {
    EmptyAll();
    log_ = nullptr;
  }
  HookLog log;
};

TEST_F(EditorHooks, InspectorRowsCallTheHookTheirPropertyNames) {
  TRMReport report;
  TRMPage* page = report.Pages()->Add();
  TRMMemoView memo;
  TRMPictureView picture;
  TRMCalcMemoView calc;
  TRMBandView band;
  // One inspector row: the object that has it, the property's name and the hook its Editor has to
  // run. Memo and band share the hook for OnBeforePrint, while OnAfterPrint has one of its own.
  struct Case {
    TRMObject* object;
    const char* property;
    const TRMEditorHook* hook;
  } cases[] = {
      {&memo, "Memo", &RMMemoTextEditorHook},
      {&memo, "Tag", &RMTagEditorHook},
      {&memo, "Restrictions", &RMRestrictionsEditorHook},
      {&memo, "Font", &RMFontEditorHook},
      {&memo, "Highlight", &RMHighlightEditorHook},
      {&memo, "OnBeforePrint", &RMScriptEditorHook},
      {&memo, "OnAfterPrint", &RMAfterPrintScriptEditorHook},
      {&picture, "Picture", &RMPictureEditorHook},
      {&picture, "DataField", &RMDataFieldEditorHook},
      {&picture, "OnAfterPrint", &RMAfterPrintScriptEditorHook},
      {&calc, "CalcType", &RMCalcMemoEditorHook},
      {&band, "OnBeforePrint", &RMScriptEditorHook},
      {page, "BackGround", &RMBackPictureEditorHook},
  };
  for (const Case& c : cases) {
    // The log is emptied for each case, so a size of 1 means that this row ran exactly one hook.
    log.calls.clear();
    c.object->RegisterProps();
    TRMPropRec* rec = c.object->FindPropRec(QString::fromLatin1(c.property));
    ASSERT_TRUE(rec) << c.property;
    ASSERT_TRUE(rec->Editor) << c.property;
    rec->Editor(c.object);
    ASSERT_EQ(log.calls.size(), 1u) << c.property;
    EXPECT_EQ(log.calls[0].first, c.hook) << c.property;
    EXPECT_EQ(log.calls[0].second, c.object) << c.property;
  }
  // Rows registered before a designer installs its hooks still reach it.
  EmptyAll();
  // The rows are registered while the hooks are empty and the recorders come afterwards. The call
  // is logged only if Editor reads the hook variable when it runs; a copy taken in RegisterProps
  // would still be empty.
  memo.RegisterProps();
  InstallAll();
  log.calls.clear();
  memo.FindPropRec(QStringLiteral("Font"))->Editor(&memo);
  EXPECT_EQ(log.calls.size(), 1u);
}

TEST_F(EditorHooks, ShowEditorAndThePageScriptGoThroughTheHooks) {
  TRMReport report;
  TRMPage* page = report.Pages()->Add();
  TRMMemoView memo;
  TRMPictureView picture;
  memo.ShowEditor();
  picture.ShowEditor();
  page->EditScript();
  ASSERT_EQ(log.calls.size(), 3u);
  // The casts give make_pair the exact element types of the log entry, so that the two pairs
  // compare as one type.
  EXPECT_EQ(log.calls[0],
            std::make_pair(static_cast<const TRMEditorHook*>(&RMMemoTextEditorHook), static_cast<TRMObject*>(&memo)));
  EXPECT_EQ(log.calls[1].first, &RMPictureEditorHook);
  EXPECT_EQ(log.calls[2],
            std::make_pair(static_cast<const TRMEditorHook*>(&RMScriptEditorHook), static_cast<TRMObject*>(page)));
  EmptyAll();
  memo.ShowEditor();  // no designer: nothing
  EXPECT_EQ(log.calls.size(), 3u);
}

// Finds an item by the localized caption of its string id. Gives null if no item has it, so a
// caller that uses the result directly relies on the item being there.
QAction* ItemOf(QMenu& menu, int id) {
  for (QAction* a : menu.actions())
    if (a->text() == RMLocalizedString(id)) return a;
  return nullptr;
}

TEST_F(EditorHooks, ContextItemsOpenTheFormatFontAndCalculationEditors) {
  TRMReport report;
  TRMPage* page = report.Pages()->Add();
  TestDesigner designer;
  designer.Page = page;
  RMActiveDesigner = &designer;
  auto* a = static_cast<TRMMemoView*>(page->AddObject(std::make_unique<TRMMemoView>()));
  auto* b = static_cast<TRMMemoView*>(page->AddObject(std::make_unique<TRMMemoView>()));
  auto* fixed = static_cast<TRMMemoView*>(page->AddObject(std::make_unique<TRMMemoView>()));
  auto* other = static_cast<TRMMemoView*>(page->AddObject(std::make_unique<TRMMemoView>()));
  // Three memos are selected and other is not. Only a and b may change: fixed is held back by its
  // restrictions, other by not being selected.
  a->Selected = b->Selected = fixed->Selected = true;
  fixed->Restrictions = rmrtDontModify;
  const quint32 fixedFormat = fixed->Format;
  const auto savedDialog = TRMMemoView::FormatDialog;
  // Acts as a user who presses OK: it fills both arguments and returns true. The dialog is a
  // static member shared by the memos, hence the saved value put back at the end.
  TRMMemoView::FormatDialog = [](quint32& format, QString& text) {
    format = 0x01020304;
    text = QStringLiteral("#,##0.00");
    return true;
  };
  QMenu menu;
  // The menu is built from a alone, yet its format item has to work on the whole selection, and
  // before has to count 1 for two changed memos.
  a->AddPopupMenuItems(&menu);
  ASSERT_TRUE(ItemOf(menu, 47191));
  ItemOf(menu, 47191)->trigger();
  EXPECT_EQ(designer.before, 1);
  for (TRMMemoView* m : {a, b}) {
    EXPECT_EQ(m->Format, 0x01020304u);
    EXPECT_EQ(m->FormatStr, "#,##0.00");
  }
  EXPECT_EQ(fixed->Format, fixedFormat);  // may not be modified
  EXPECT_TRUE(other->FormatStr.isEmpty());
  // Cancel: nothing changes.
  TRMMemoView::FormatDialog = [](quint32&, QString&) { return false; };
  // A value unlike the one the first dialog wrote, so a write after the cancelled dialog would
  // show.
  b->FormatStr = QStringLiteral("kept");
  ItemOf(menu, 47191)->trigger();
  EXPECT_EQ(b->FormatStr, "kept");
  TRMMemoView::FormatDialog = [](quint32&, QString&) {
    ADD_FAILURE() << "the format dialog opened";
    return false;
  };
  ItemOf(menu, 47334)->trigger();
  // The format runs above left the log empty, since they go through FormatDialog. The font item is
  // therefore the first call recorded.
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0].first, &RMFontEditorHook);
  TRMCalcMemoView calc;
  QMenu calcMenu;
  calc.AddPopupMenuItems(&calcMenu);
  ASSERT_TRUE(ItemOf(calcMenu, 47356));
  ItemOf(calcMenu, 47356)->trigger();
  ASSERT_EQ(log.calls.size(), 2u);
  EXPECT_EQ(log.calls[1].first, &RMCalcMemoEditorHook);
  TRMMemoView::FormatDialog = savedDialog;
  RMActiveDesigner = nullptr;
}

// Every item of every object's context menu has its caption; "清除内容"
// empties text and scripts of the selected memos the restrictions allow.
TEST_F(EditorHooks, ContextMenusCaptionEveryItem) {
  TRMReport report;
  TRMPage* page = report.Pages()->Add();
  TestDesigner designer;
  designer.Page = page;
  RMActiveDesigner = &designer;
  std::vector<TRMView*> views;
  auto* memo = static_cast<TRMMemoView*>(page->AddObject(std::make_unique<TRMMemoView>()));
  views.push_back(memo);
  views.push_back(page->AddObject(std::make_unique<TRMPictureView>()));
  views.push_back(page->AddObject(std::make_unique<TRMCalcMemoView>()));
  for (quint8 type = 0; type <= 22; ++type) {
    auto band = std::make_unique<TRMBandView>();
    band->SetBandType(type);
    views.push_back(page->AddObject(std::move(band)));
  }
  for (TRMView* v : views) {
    QMenu menu;
    v->AddPopupMenuItems(&menu);
    for (QAction* a : menu.actions()) {
      if (a->isSeparator()) continue;
      EXPECT_FALSE(a->text().isEmpty()) << v->ClassName().toStdString() << " type " << int(v->LineKind);
    }
  }
  QMenu menu;
  memo->AddPopupMenuItems(&menu);
  QStringList captions;
  for (QAction* a : menu.actions()) captions << a->text();
  for (const char* caption : {"清除内容", "自动折行", "自动大小", "只能是文本", "压缩重复值", "隐藏零值", "下划线"})
    EXPECT_TRUE(captions.contains(QString::fromUtf8(caption))) << caption;

  auto* fixed = static_cast<TRMMemoView*>(page->AddObject(std::make_unique<TRMMemoView>()));
  for (TRMMemoView* m : {memo, fixed}) {
    // Both memos are selected and filled after the menu was built, so the clearing item has to
    // work from the state at the moment it is triggered.
    m->Selected = true;
    m->Memo = QStringList{QStringLiteral("[Name]")};
    m->BeforePrintScript = QStringList{QStringLiteral("a := 1;")};
    m->AfterPrintScript = QStringList{QStringLiteral("b := 2;")};
  }
  fixed->Restrictions = 4;  // may not be cleared
  for (QAction* a : menu.actions())
    if (a->text() == QStringLiteral("清除内容")) a->trigger();
  EXPECT_TRUE(memo->Memo.isEmpty());
  EXPECT_TRUE(memo->BeforePrintScript.isEmpty());
  EXPECT_TRUE(memo->AfterPrintScript.isEmpty());
  EXPECT_EQ(fixed->Memo, QStringList{QStringLiteral("[Name]")});
  RMActiveDesigner = nullptr;
}

}  // namespace
