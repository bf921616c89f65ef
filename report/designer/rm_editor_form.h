#pragma once
// TRMEditorForm: the designer's text editor. The upper pane holds a report
// object's text (lines with bracketed fields), the lower pane a script; OK
// is accepted only once the script compiles, with the caret put on the
// error otherwise. The designer keeps one instance for every text and
// script edit.
#include <QStringList>

#include "report/model/rm_designer.h"

class QLabel;
class QPlainTextEdit;
class QSplitter;
class QToolButton;
class TRMView;

class TRMEditorForm : public TRMObjEditorForm {
  Q_OBJECT
 public:
  explicit TRMEditorForm(QWidget* Parent = nullptr);
  ~TRMEditorForm() override;

  // Edits the view's lines and before-print script; the modal result.
  int ShowEditor(TRMView* View) override;
  // Edits one script list alone; the modal result.
  int EditScript(QStringList& Lines);

  QToolButton *btnInsExpr, *btnInsDBField, *btnCut, *btnCopy, *btnPaste, *BtnWordWrap, *btnOK, *btnCancel;
  QWidget* MemoPanel;
  QPlainTextEdit* M1;
  QSplitter* Splitter;
  QWidget* ScriptPanel;
  QLabel* ErrorPanel;
  QPlainTextEdit* ScriptMemo;
  // The memo that last had the focus.
  QPlainTextEdit* ActiveMemo() const { return activeMemo_; }

  // The registry section of the font settings: "Form\" + the class name of
  // the active designer window.
  static QString FontSection();
  // The caret offset (in characters, one per line break) of a compiler
  // error "Line L/C: message" in Lines: the nearest place inside the text
  // when L or C lies outside it, the start without a "/".
  static int ErrorCaretOffset(const QStringList& Lines, const QString& Error);
  // The script skeleton shown for an empty script.
  static QStringList ScriptSkeleton();
  // Stores the script memo's lines into Script: the untouched skeleton
  // counts as an empty script.
  static void StoreScript(const QStringList& MemoLines, QStringList& Script);

  void btnOKClick();
  void InsertIntoActiveMemo(const QString& Text);

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  void ApplyWordWrap();
  void PrepareScript(const QStringList& Script);
  void SetActiveMemo(QPlainTextEdit* Memo);
  QPlainTextEdit* activeMemo_;
  int splitterPos_;
};

// The text of a plain-text edit as lines (no lines for an empty text).
QStringList RMEditLines(const QPlainTextEdit* Edit);
