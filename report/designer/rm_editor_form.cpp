// The designer's text and script editor.
#include "report/designer/rm_editor_form.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/core/key_store.h"
#include "platform/core/modal.h"
#include "report/designer/rm_designer_state.h"
#include "report/expr/rm_library.h"
#include "report/model/rm_control_utils.h"
#include "report/model/rm_controls.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_view.h"

namespace {

constexpr int kErrorPanelHeight = 17;
constexpr int kDefaultFontSize = 10;
// Holds the word-wrap switch alone; the fonts are read from the section that FontSection() names.
const QString kEditorSection = QStringLiteral("Form\\TRMEditorForm");

QToolButton* MakeButton(QWidget* Parent, QLayout* Layout, const char* Name, const QString& Text) {
  auto* b = new QToolButton(Parent);
  b->setObjectName(QString::fromLatin1(Name));
  b->setText(Text);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  b->setAutoRaise(true);
  Layout->addWidget(b);
  return b;
}

// A stored font size: anything but a whole number above 0 reads as 10.
int ReadFontSize(const TRegistryIniFile& Ini, const QString& Section, const QString& Ident) {
  // The default covers a missing entry; the check below also turns 0 and negative numbers into 10,
  // because QFont::setPointSize needs a size above 0.
  const int size = Ini.ReadInteger(Section, Ident, kDefaultFontSize);
  return size > 0 ? size : kDefaultFontSize;
}

QFont MakeFont(const QString& Name, int Size) {
  QFont f(Name);
  f.setPointSize(Size);
  return f;
}

}  // namespace

QStringList RMEditLines(const QPlainTextEdit* Edit) {
  const QString text = Edit->toPlainText();
  // Splitting an empty string would give one empty line, so an emptied memo would be stored as a
  // one-line text instead of no text. Soft wraps are not part of toPlainText, so word wrap does
  // not add lines; a text ending in a line break does give a last empty line.
  if (text.isEmpty()) return {};
  return text.split(QLatin1Char('\n'));
}

TRMEditorForm::TRMEditorForm(QWidget* Parent) : TRMObjEditorForm(Parent) {
  setObjectName(QStringLiteral("RMEditorForm"));
  setWindowTitle(QStringLiteral("Text editor"));
  resize(432, 448);
  QFont dialogFont = RMDialogFont();
  setFont(dialogFont);

  auto* top = new QWidget(this);
  auto* bar = new QHBoxLayout(top);
  bar->setContentsMargins(2, 2, 2, 2);
  btnInsExpr = MakeButton(top, bar, "btnInsExpr", QStringLiteral("Expression"));
  btnInsDBField = MakeButton(top, bar, "btnInsDBField", QStringLiteral("Field"));
  btnCut = MakeButton(top, bar, "btnCut", QStringLiteral("Cut"));
  btnCopy = MakeButton(top, bar, "btnCopy", QStringLiteral("Copy"));
  btnPaste = MakeButton(top, bar, "btnPaste", QStringLiteral("Paste"));
  BtnWordWrap = MakeButton(top, bar, "BtnWordWrap", QStringLiteral("Word wrap"));
  BtnWordWrap->setCheckable(true);
  bar->addStretch();
  btnOK = MakeButton(top, bar, "btnOK", QStringLiteral("OK"));
  btnCancel = MakeButton(top, bar, "btnCancel", QStringLiteral("Cancel"));

  Splitter = new QSplitter(Qt::Vertical, this);
  Splitter->setObjectName(QStringLiteral("Splitter"));
  MemoPanel = new QWidget(Splitter);
  MemoPanel->setObjectName(QStringLiteral("MemoPanel"));
  auto* memoLayout = new QVBoxLayout(MemoPanel);
  memoLayout->setContentsMargins(0, 0, 0, 0);
  M1 = new QPlainTextEdit(MemoPanel);
  M1->setObjectName(QStringLiteral("M1"));
  M1->setLineWrapMode(QPlainTextEdit::NoWrap);
  memoLayout->addWidget(M1);

  ScriptPanel = new QWidget(Splitter);
  ScriptPanel->setObjectName(QStringLiteral("ScriptPanel"));
  auto* scriptLayout = new QVBoxLayout(ScriptPanel);
  scriptLayout->setContentsMargins(0, 0, 0, 0);
  scriptLayout->setSpacing(0);
  ErrorPanel = new QLabel(ScriptPanel);
  ErrorPanel->setObjectName(QStringLiteral("ErrorPanel"));
  ErrorPanel->setFixedHeight(kErrorPanelHeight);
  ErrorPanel->setAutoFillBackground(true);
  ErrorPanel->setStyleSheet(QStringLiteral("background-color: maroon; color: white;"));
  ErrorPanel->hide();
  scriptLayout->addWidget(ErrorPanel);
  ScriptMemo = new QPlainTextEdit(ScriptPanel);
  ScriptMemo->setObjectName(QStringLiteral("ScriptMemo"));
  ScriptMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  ScriptMemo->setTabChangesFocus(false);
  ScriptMemo->setFont(MakeFont(QStringLiteral("Courier New"), kDefaultFontSize));
  scriptLayout->addWidget(ScriptMemo);
  // Index 0 is MemoPanel, the first widget given to the splitter: dragging the handle cannot fold
  // it away.
  Splitter->setCollapsible(0, false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(top);
  layout->addWidget(Splitter, 1);

  // The Cut, Copy and Paste handlers use this pointer without a null test, so it has to name a
  // memo before they are connected.
  activeMemo_ = M1;
  // The memo pane's height, kept between showings. It starts at half the window, 224 of the 448
  // set above, and ShowEditor replaces it with what the user leaves.
  splitterPos_ = height() / 2;

  RMSetLocalizedStrProp(this, QStringLiteral("windowTitle"), 45060);
  RMSetLocalizedStrProp(btnInsExpr, QStringLiteral("toolTip"), 45061);
  RMSetLocalizedStrProp(btnInsDBField, QStringLiteral("toolTip"), 45062);
  RMSetLocalizedStrProp(btnCut, QStringLiteral("toolTip"), 45091);
  RMSetLocalizedStrProp(btnCopy, QStringLiteral("toolTip"), 45092);
  RMSetLocalizedStrProp(btnPaste, QStringLiteral("toolTip"), 45093);
  RMSetLocalizedStrProp(BtnWordWrap, QStringLiteral("toolTip"), 45063);
  RMSetLocalizedStrProp(btnInsExpr, QStringLiteral("text"), 45701);
  RMSetLocalizedStrProp(btnInsDBField, QStringLiteral("text"), 45065);
  // The buttons show words, not glyphs: the texts of their hints.
  RMSetLocalizedStrProp(btnCut, QStringLiteral("text"), 45091);
  RMSetLocalizedStrProp(btnCopy, QStringLiteral("text"), 45092);
  RMSetLocalizedStrProp(btnPaste, QStringLiteral("text"), 45093);
  RMSetLocalizedStrProp(BtnWordWrap, QStringLiteral("text"), 45063);
  RMSetLocalizedStrProp(btnOK, QStringLiteral("text"), 47000);
  RMSetLocalizedStrProp(btnCancel, QStringLiteral("text"), 47001);

  // Restored before toggled is connected, so ApplyWordWrap does not run here; ShowEditor and
  // EditScript call it themselves before showing the form.
  BtnWordWrap->setChecked(TRegistryIniFile(RMRegistryKey()).ReadBool(kEditorSection, QStringLiteral("WordWrap"), true));

  // One filter serves both memos: it follows the focus for activeMemo_ and handles Insert and
  // Escape.
  for (QPlainTextEdit* memo : {M1, ScriptMemo}) memo->installEventFilter(this);
  connect(btnOK, &QToolButton::clicked, this, &TRMEditorForm::btnOKClick);
  connect(btnCancel, &QToolButton::clicked, this, &QDialog::reject);
  connect(btnCut, &QToolButton::clicked, this, [this] { activeMemo_->cut(); });
  connect(btnCopy, &QToolButton::clicked, this, [this] { activeMemo_->copy(); });
  connect(btnPaste, &QToolButton::clicked, this, [this] { activeMemo_->paste(); });
  connect(BtnWordWrap, &QToolButton::toggled, this, &TRMEditorForm::ApplyWordWrap);
  connect(btnInsDBField, &QToolButton::clicked, this, [this] {
    if (RMActiveDesigner) InsertIntoActiveMemo(RMActiveDesigner->InsertDBField());
  });
  connect(btnInsExpr, &QToolButton::clicked, this, [this] {
    if (RMActiveDesigner) InsertIntoActiveMemo(RMActiveDesigner->InsertExpression());
  });
}

TRMEditorForm::~TRMEditorForm() {
  // The wrap state is written once, when the form goes, and read back by the next form's
  // constructor. The button still exists here, since child widgets are deleted later, in the
  // QWidget destructor.
  TRegistryIniFile(RMRegistryKey()).WriteBool(kEditorSection, QStringLiteral("WordWrap"), BtnWordWrap->isChecked());
}

QString TRMEditorForm::FontSection() {
  // metaObject() is virtual, so the name is that of the designer's actual class, and different
  // designer classes keep separate font settings. With no active designer the section is
  // "Form\TRMDesignerForm".
  const char* name = RMActiveDesigner ? RMActiveDesigner->metaObject()->className() : "TRMDesignerForm";
  return QStringLiteral("Form\\") + QString::fromLatin1(name);
}

QStringList TRMEditorForm::ScriptSkeleton() {
  return {QStringLiteral("begin"), QStringLiteral("  "), QStringLiteral("end")};
}

void TRMEditorForm::StoreScript(const QStringList& MemoLines, QStringList& Script) {
  // Spaces around the words are ignored but their case counts: "begin", "", " end" is stored as an
  // empty script, while "BEGIN" or a fourth line makes it a script to keep. PrepareScript does the
  // reverse and shows the skeleton for an empty list.
  const bool skeleton = MemoLines.size() == 3 && MemoLines[0].trimmed() == QLatin1String("begin") &&
                        MemoLines[1].trimmed().isEmpty() && MemoLines[2].trimmed() == QLatin1String("end");
  if (skeleton) {
    Script.clear();
    return;
  }
  Script = MemoLines;
}

int TRMEditorForm::ErrorCaretOffset(const QStringList& Lines, const QString& Error) {
  const int slash = Error.indexOf(QLatin1Char('/'));
  if (slash < 0 || Lines.isEmpty()) return 0;
  const int colon = Error.indexOf(QLatin1Char(':'), slash);
  bool okLine = false, okColumn = false;
  // The number starts at index 5, just after "Line ".
  int line = Error.mid(5, slash - 5).trimmed().toInt(&okLine);
  int column = Error.mid(slash + 1, colon < 0 ? -1 : colon - slash - 1).trimmed().toInt(&okColumn);
  if (!okLine) line = 1;
  if (!okColumn) column = 1;
  line = std::clamp(line, 1, int(Lines.size()));
  column = std::clamp(column, 1, int(Lines[line - 1].size()) + 1);
  int offset = 0;
  // The extra 1 is the line break, which QTextCursor counts as one position too.
  for (int i = 0; i < line - 1; ++i) offset += int(Lines[i].size()) + 1;
  return offset + column - 1;
}

void TRMEditorForm::ApplyWordWrap() {
  // The button governs M1; ScriptMemo stays unwrapped as the constructor set it, and EditScript
  // relies on that when it moves the caret down a line.
  M1->setLineWrapMode(BtnWordWrap->isChecked() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

// Shared by ShowEditor and EditScript. The font is read again at each call, so changed settings
// take effect the next time the form is shown.
void TRMEditorForm::PrepareScript(const QStringList& Script) {
  ScriptMemo->setPlainText((Script.isEmpty() ? ScriptSkeleton() : Script).join(QLatin1Char('\n')));
  const TRegistryIniFile ini(RMRegistryKey());
  const QString section = FontSection();
  ScriptMemo->setFont(MakeFont(ini.ReadString(section, QStringLiteral("ScriptFontName"), QStringLiteral("Courier New")),
                               ReadFontSize(ini, section, QStringLiteral("ScriptFontSize"))));
}

void TRMEditorForm::SetActiveMemo(QPlainTextEdit* Memo) { activeMemo_ = Memo; }

int TRMEditorForm::ShowEditor(TRMView* View) {
  // EditScript hides this panel and the handle, and the same form serves both kinds of edit, so
  // they have to be brought back here.
  MemoPanel->show();
  Splitter->handle(1)->show();
  ScriptPanel->show();
  // The splitter's own height is not laid out before the first show: the
  // panes share the window's height, the splitter scaling them once it is.
  const int total = std::max(Splitter->height(), height() - Splitter->y());
  // The remembered height may exceed a window made smaller since. With a total of 400 and a
  // position of 224 the panes get 224 and 174, 2 being left for the handle; the script pane gets
  // at least 1.
  const int memoHeight = std::clamp(splitterPos_, 0, total);
  Splitter->setSizes({memoHeight, std::max(1, total - memoHeight - 2)});
  ErrorPanel->hide();
  ApplyWordWrap();

  M1->setPlainText(View->Memo.join(QLatin1Char('\n')));
  PrepareScript(View->BeforePrintScript);

  const TRegistryIniFile ini(RMRegistryKey());
  const QString section = FontSection();
  QFont memoFont = MakeFont(ini.ReadString(section, QStringLiteral("TextFontName"), QStringLiteral("Arial")),
                            ReadFontSize(ini, section, QStringLiteral("TextFontSize")));
  // A memo view is shown in its own font family but at size 10, not at its own size, unless
  // UseDefaultFont is off. Other views use the stored text font.
  auto* memoView = dynamic_cast<TRMMemoView*>(View);
  if (memoView && ini.ReadBool(section, QStringLiteral("UseDefaultFont"), true))
    memoFont = MakeFont(memoView->Font.family(), kDefaultFontSize);
  M1->setFont(memoFont);

  // Set on each call, on or off, because the previous view's restrictions would otherwise stay on
  // the reused memos.
  M1->setReadOnly(View->Restrictions & rmrDontEditMemo);
  ScriptMemo->setReadOnly(View->Restrictions & rmrDontEditScript);

  SetActiveMemo(M1);
  M1->moveCursor(QTextCursor::Start);
  M1->ensureCursorVisible();
  const int result = endo::ShowModal(this);
  // Read whether or not the edit was accepted, so the next ShowEditor opens with the pane height
  // the user left.
  splitterPos_ = Splitter->sizes().value(0, splitterPos_);
  if (result != QDialog::Accepted) return result;
  // Called while the view still holds its old text and script; the writes to the view have to come
  // after it.
  if (RMActiveDesigner) RMActiveDesigner->BeforeChange();
  M1->setLineWrapMode(QPlainTextEdit::NoWrap);
  View->Memo = RMEditLines(M1);
  StoreScript(RMEditLines(ScriptMemo), View->BeforePrintScript);
  return result;
}

int TRMEditorForm::EditScript(QStringList& Lines) {
  // The height has to be taken before the panel is hidden below. When the panel is not visible and
  // its size is 0, the earlier height stays for the next ShowEditor.
  if (MemoPanel->isVisible() || Splitter->sizes().value(0) > 0) splitterPos_ = Splitter->sizes().value(0, splitterPos_);
  ErrorPanel->hide();
  ApplyWordWrap();
  PrepareScript(Lines);
  MemoPanel->hide();
  Splitter->handle(1)->hide();
  ScriptPanel->show();
  SetActiveMemo(ScriptMemo);
  ScriptMemo->moveCursor(QTextCursor::Start);
  const QStringList shown = RMEditLines(ScriptMemo);
  // When the script opens with "begin" in any case, the caret starts on the line below it, inside
  // the block; for the skeleton that is the blank middle line. Other scripts start at the top.
  if (!shown.isEmpty() && shown[0].trimmed().compare(QLatin1String("begin"), Qt::CaseInsensitive) == 0) {
    ScriptMemo->moveCursor(QTextCursor::Down);
    ScriptMemo->moveCursor(QTextCursor::StartOfLine);
  }
  const int result = endo::ShowModal(this);
  if (result != QDialog::Accepted) return result;
  if (RMActiveDesigner) RMActiveDesigner->BeforeChange();
  // Reached on OK alone, so a cancelled edit leaves the caller's list as it was.
  StoreScript(RMEditLines(ScriptMemo), Lines);
  return result;
}

// The compile decides whether the modal loop ends: without errors accept() lets ShowEditor or
// EditScript store the texts, otherwise the form stays open. The compiled code is dropped; just
// the error list matters.
void TRMEditorForm::btnOKClick() {
  const QStringList source = RMEditLines(ScriptMemo);
  QStringList code, errors;
  RMGlobalInterpreter()->CompileScript(source, code, errors);
  if (errors.isEmpty()) {
    accept();
    return;
  }
  const QString error = errors.first();
  ErrorPanel->setText(QLatin1Char(' ') + error);
  ErrorPanel->show();
  ScriptMemo->setFocus();
  // Set directly as well, since the FocusIn event that would do it through eventFilter need not
  // come at once.
  SetActiveMemo(ScriptMemo);
  QTextCursor cursor = ScriptMemo->textCursor();
  // The offset is worked out on the same lines that were compiled and are still in the memo, so it
  // is a valid cursor position.
  cursor.setPosition(ErrorCaretOffset(source, error));
  ScriptMemo->setTextCursor(cursor);
  ScriptMemo->ensureCursorVisible();
}

void TRMEditorForm::InsertIntoActiveMemo(const QString& Text) {
  // Empty text inserts nothing, yet the focus still returns to the memo. Other text replaces the
  // memo's selection.
  if (!Text.isEmpty()) activeMemo_->insertPlainText(Text);
  activeMemo_->setFocus();
}

bool TRMEditorForm::eventFilter(QObject* Watched, QEvent* Event) {
  auto* memo = qobject_cast<QPlainTextEdit*>(Watched);
  if (memo && Event->type() == QEvent::FocusIn) SetActiveMemo(memo);
  if (memo && Event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(Event);
    // A key press may change the script, so the message shown for the last compile is taken away.
    ErrorPanel->hide();
    // Insert with Ctrl or Shift is passed on, which keeps the memo's own copy and paste keys
    // working.
    if (key->key() == Qt::Key_Insert && key->modifiers() == Qt::NoModifier) {
      SetActiveMemo(memo);
      if (RMActiveDesigner) InsertIntoActiveMemo(RMActiveDesigner->InsertDBField());
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      reject();
      // Returning true ends the event here, so the dialog's own Escape handling does not reject a
      // second time.
      return true;
    }
  }
  return TRMObjEditorForm::eventFilter(Watched, Event);
}

void TRMEditorForm::resizeEvent(QResizeEvent* Event) {
  ErrorPanel->hide();
  TRMObjEditorForm::resizeEvent(Event);
}

// The panel's own show state picks the memo: ShowEditor leaves MemoPanel shown and M1 gets the
// focus, EditScript hides it and ScriptMemo does.
void TRMEditorForm::showEvent(QShowEvent* Event) {
  TRMObjEditorForm::showEvent(Event);
  (MemoPanel->isVisibleTo(this) ? M1 : ScriptMemo)->setFocus();
}
