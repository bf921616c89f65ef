// The designer's text and script editor: the script skeleton and its
// storing rule, the caret on a compile error, the font settings, word wrap
// and the restrictions that make a pane read-only.
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QToolButton>

#include "designer_fixture.h"
#include "platform/core/key_store.h"
#include "platform/core/modal.h"
#include "report/designer/rm_editor_form.h"
#include "report/expr/rm_library.h"
#include "report/model/rm_globals.h"

namespace {

// Drives the text and script editor the way a user would, through its modal run. The fixture first
// points the key store at a temporary folder, so settings that a form writes stay with the test. A
// test then puts a memo on a page, opens the designer and installs a ScopedModalHandler, whose
// OnShow acts on the dialog and answers with its result. After ShowEditor returns, the checks
// compare the memo's stored text and scripts with what was typed. The caret arithmetic is checked
// on its own, without a window.
class EditorFormTest : public DesignerTest {
 public:
  void SetUp() override {
    ASSERT_TRUE(keys.isValid());
    // Set before the base class sets up and reset after it tears down, so that settings touched in
    // between stay in this folder. The folder itself is deleted later, when the fixture's member
    // is destroyed.
    endo::SetKeyStoreFolder(keys.path());
    DesignerTest::SetUp();
  }
  void TearDown() override {
    DesignerTest::TearDown();
    endo::SetKeyStoreFolder(QString());
  }
  TRegistryIniFile Ini() { return TRegistryIniFile(RMRegistryKey()); }
  QTemporaryDir keys;
};

// Presses OK (which compiles the script) and answers with the dialog's result.
int PressOK(QDialog* d) {
  auto* f = static_cast<TRMEditorForm*>(d);
  f->btnOK->click();
  // A dialog still on screen after the click answers Rejected, so a test that expects Accepted
  // fails instead of taking a stale result.
  return f->isVisible() ? QDialog::Rejected : f->result();
}

// The skeleton is begin, a line of two blanks, and end. Text that differs from it only in blanks
// counts as no script, so it even empties a script stored before; other text is stored line by
// line as typed.
TEST_F(EditorFormTest, AnEmptyScriptShowsTheSkeletonAndStaysEmptyWhileTheSkeletonIsUntouched) {
  struct Case {
    const char* name;
    QStringList stored;  // the object's script before
    QString typed;       // the script memo's text at OK (null: as shown)
    QStringList expected;
  } cases[] = {
      {"skeleton untouched", {}, QString(), {}},
      {"skeleton with blanks", {}, QStringLiteral("begin \n\n end "), {}},
      {"a script is stored unchanged", {}, QStringLiteral("begin\nx := 1;\nend"), {"begin", "x := 1;", "end"}},
      {"a stored script is shown and kept", {"begin", "x := 2;", "end"}, QString(), {"begin", "x := 2;", "end"}},
      {"the skeleton clears a script", {"begin", "x := 2;", "end"}, QStringLiteral("begin\n  \nend"), {}},
  };
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 10, 10, 40, 20);
  Open();
  for (const Case& c : cases) {
    // The cases share one memo, and each OK writes to it, so the script is set afresh before every
    // run.
    m->BeforePrintScript = c.stored;
    TRMEditorForm f;
    endo::ScopedModalHandler modal;
    modal.OnShow = [&](QDialog* d) {
      if (c.stored.isEmpty())
        EXPECT_EQ(RMEditLines(f.ScriptMemo), (QStringList{"begin", "  ", "end"})) << c.name;
      else
        EXPECT_EQ(RMEditLines(f.ScriptMemo), c.stored) << c.name;
      if (!c.typed.isNull()) f.ScriptMemo->setPlainText(c.typed);
      return PressOK(d);
    };
    EXPECT_EQ(f.ShowEditor(m), QDialog::Accepted) << c.name;
    EXPECT_EQ(m->BeforePrintScript, c.expected) << c.name;
  }
}

TEST_F(EditorFormTest, TheErrorPositionGivesTheCaretInsideTheText) {
  const QStringList lines{"begin", "  x := 1;", "  y := ;", "end"};
  struct Case {
    const char* error;
    int offset;
  } cases[] = {
      {"Line 3/5: Expression expected", 6 + 10 + 4},
      {"Line 1/1: x", 0},
      {"Line 9/2: beyond the last line", 6 + 10 + 9 + 1},
      {"Line 2/40: beyond the line's end", 6 + 9},
      {"Line 0/0: before the start", 0},
      {"no position at all", 0},
      {"Line x/y: not numbers", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TRMEditorForm::ErrorCaretOffset(lines, QString::fromLatin1(c.error)), c.offset) << c.error;
}

TEST_F(EditorFormTest, ACompileErrorKeepsTheDialogOpenWithTheCaretOnTheError) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 10, 10, 40, 20);
  Open();
  const QStringList bad{"begin", "  x := 1;", "  y := ((1;", "end"};
  QStringList code, errors;
  // Compiles the same text directly to learn the message and column to expect, so the test does
  // not fix the compiler's wording.
  RMGlobalInterpreter()->CompileScript(bad, code, errors);
  ASSERT_EQ(errors.size(), 1);
  ASSERT_TRUE(errors[0].startsWith(QStringLiteral("Line 3/"))) << errors[0].toStdString();
  const int column = errors[0].section(QLatin1Char('/'), 1).section(QLatin1Char(':'), 0, 0).toInt();
  TRMEditorForm f;
  endo::ScopedModalHandler modal;
  modal.OnShow = [&](QDialog* d) {
    f.ScriptMemo->setPlainText(bad.join(QLatin1Char('\n')));
    f.btnOK->click();
    EXPECT_EQ(f.result(), 0);
    EXPECT_FALSE(f.ErrorPanel->isHidden());
    EXPECT_EQ(f.ErrorPanel->text(), QLatin1Char(' ') + errors[0]);
    const QTextCursor caret = f.ScriptMemo->textCursor();
    EXPECT_EQ(caret.blockNumber(), 2);
    EXPECT_EQ(caret.positionInBlock(), column - 1);
    EXPECT_EQ(f.ActiveMemo(), f.ScriptMemo);
    // Fixed, OK closes.
    f.ScriptMemo->setPlainText(QStringLiteral("begin\n  y := 1;\nend"));
    return PressOK(d);
  };
  EXPECT_EQ(f.ShowEditor(m), QDialog::Accepted);
  EXPECT_EQ(m->BeforePrintScript, (QStringList{"begin", "  y := 1;", "end"}));
}

TEST_F(EditorFormTest, FontsComeFromTheSettingsAndUseDefaultFontTakesTheMemosFontAtTen) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 10, 10, 40, 20);
  // Differs from the stored Courier New, so the family shown tells which source the pane took.
  m->Font.setFamily(QStringLiteral("宋体"));
  Open();
  const QString section = TRMEditorForm::FontSection();
  EXPECT_EQ(section, QStringLiteral("Form\\TRMDesignerForm"));
  struct Case {
    const char* name;
    bool useDefault;
    QVariant textSize;  // null: nothing stored
    QString family;
    int size;
  } cases[] = {
      {"use default font", true, 14, QStringLiteral("宋体"), 10},
      {"stored font", false, 14, QStringLiteral("Courier New"), 14},
      {"nothing stored", false, QVariant(), QStringLiteral("Courier New"), 10},
      {"size 0", false, 0, QStringLiteral("Courier New"), 10},
      {"negative size", false, -3, QStringLiteral("Courier New"), 10},
      {"size no number", false, QStringLiteral("12.5"), QStringLiteral("Courier New"), 10},
  };
  for (const Case& c : cases) {
    TRegistryIniFile ini = Ini();
    // Removes what the previous case wrote; otherwise "nothing stored" would still find a size.
    ini.EraseSection(section);
    ini.WriteBool(section, QStringLiteral("UseDefaultFont"), c.useDefault);
    ini.WriteString(section, QStringLiteral("TextFontName"), QStringLiteral("Courier New"));
    // The variant's type decides how the size is written. An invalid variant matches neither test
    // and leaves the key absent.
    if (c.textSize.metaType().id() == QMetaType::Int)
      ini.WriteInteger(section, QStringLiteral("TextFontSize"), c.textSize.toInt());
    if (c.textSize.metaType().id() == QMetaType::QString)
      ini.WriteString(section, QStringLiteral("TextFontSize"), c.textSize.toString());
    // The same in all cases, to show that UseDefaultFont and a bad text size leave the script pane
    // alone.
    ini.WriteString(section, QStringLiteral("ScriptFontName"), QStringLiteral("Arial"));
    ini.WriteInteger(section, QStringLiteral("ScriptFontSize"), 12);
    TRMEditorForm f;
    endo::ScopedModalHandler modal(QDialog::Rejected);
    f.ShowEditor(m);
    EXPECT_EQ(f.M1->font().family(), c.family) << c.name;
    EXPECT_EQ(f.M1->font().pointSize(), c.size) << c.name;
    EXPECT_EQ(f.ScriptMemo->font().family(), QStringLiteral("Arial")) << c.name;
    EXPECT_EQ(f.ScriptMemo->font().pointSize(), 12) << c.name;
  }
}

TEST_F(EditorFormTest, WordWrapAddsNoLineBreaksAndIsRemembered) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 10, 10, 40, 20);
  Open();
  // One line of 300 characters, five repeated 60 times. Wrapping it on screen must not split it in
  // the memo.
  const QString longLine = QString(QStringLiteral("检查所见 ")).repeated(60);
  m->Memo = QStringList{longLine, QStringLiteral("[Query1.\"Name\"]")};
  {
    TRMEditorForm f;
    EXPECT_TRUE(f.BtnWordWrap->isChecked());  // the default
    endo::ScopedModalHandler modal;
    modal.OnShow = [&](QDialog* d) {
      f.show();
      EXPECT_EQ(f.M1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
      f.BtnWordWrap->click();
      EXPECT_EQ(f.M1->lineWrapMode(), QPlainTextEdit::NoWrap);
      f.BtnWordWrap->click();
      return PressOK(d);
    };
    EXPECT_EQ(f.ShowEditor(m), QDialog::Accepted);
    EXPECT_EQ(m->Memo, (QStringList{longLine, QStringLiteral("[Query1.\"Name\"]")}));
    // The two clicks above ended with wrapping on, so this is the change to be remembered. The
    // form is destroyed at the end of the block, before the setting is read.
    f.BtnWordWrap->setChecked(false);
  }
  // The default passed is true, so a setting that was never written would fail here.
  EXPECT_FALSE(Ini().ReadBool(QStringLiteral("Form\\TRMEditorForm"), QStringLiteral("WordWrap"), true));
  TRMEditorForm again;
  EXPECT_FALSE(again.BtnWordWrap->isChecked());
}

TEST_F(EditorFormTest, RestrictionsMakeAPaneReadOnlyAndCancelStoresNothing) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 10, 10, 40, 20);
  m->Memo = QStringList{"a"};
  Open();
  // The first value restricts nothing and serves as the control for the other two.
  for (quint16 bits : {quint16(0), quint16(rmrDontEditMemo), quint16(rmrDontEditScript)}) {
    m->Restrictions = bits;
    TRMEditorForm f;
    endo::ScopedModalHandler modal;
    modal.OnShow = [&](QDialog*) {
      EXPECT_EQ(f.M1->isReadOnly(), bool(bits & rmrDontEditMemo));
      EXPECT_EQ(f.ScriptMemo->isReadOnly(), bool(bits & rmrDontEditScript));
      EXPECT_EQ(f.M1->toPlainText(), QStringLiteral("a"));  // a read-only pane still shows its text
      // Being read-only stops the user's typing but not this call, so there is a change for Cancel
      // to drop in every case.
      f.M1->setPlainText(QStringLiteral("changed"));
      f.btnCancel->click();
      return f.result();
    };
    EXPECT_EQ(f.ShowEditor(m), QDialog::Rejected);
    EXPECT_EQ(m->Memo, QStringList{"a"});
  }
}

TEST_F(EditorFormTest, TheDesignersHooksOpenTheEditorOnTextsAndScripts) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 10, 10, 40, 20);
  TRMDesignerForm* d = Open();
  endo::ScopedModalHandler modal;
  modal.OnShow = [&](QDialog* dialog) {
    auto* f = static_cast<TRMEditorForm*>(dialog);
    // One handler serves three runs, and the memo panel tells them apart. isVisibleTo answers even
    // while the window itself is not shown yet.
    if (f->MemoPanel->isVisibleTo(f)) {
      // Both panes have room when the window opens.
      f->show();
      EXPECT_GT(f->M1->height(), 20);
      EXPECT_GT(f->ScriptMemo->height(), 20);
      f->M1->setPlainText(QStringLiteral("[Query1.\"Name\"]\n检查所见"));
    }
    // A script edit alone puts the caret at the start of the second line.
    if (!f->MemoPanel->isVisibleTo(f)) {
      EXPECT_EQ(f->ScriptMemo->textCursor().blockNumber(), 1);
      EXPECT_EQ(f->ActiveMemo(), f->ScriptMemo);
      f->ScriptMemo->setPlainText(QStringLiteral("begin\n  PageNo := 1;\nend"));
    }
    return PressOK(dialog);
  };
  m->ShowEditor();
  EXPECT_EQ(m->Memo, (QStringList{"[Query1.\"Name\"]", "检查所见"}));
  page->EditScript();
  EXPECT_EQ(page->Script, (QStringList{"begin", "  PageNo := 1;", "end"}));
  RMAfterPrintScriptEditorHook(m);
  EXPECT_EQ(m->AfterPrintScript, (QStringList{"begin", "  PageNo := 1;", "end"}));
  ASSERT_NE(d->MemoEditorForm, nullptr);
  EXPECT_EQ(modal.Shown().size(), 3u);
  for (QDialog* shown : modal.Shown()) EXPECT_EQ(shown, d->MemoEditorForm);  // one window, kept
}

}  // namespace
