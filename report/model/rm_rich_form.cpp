/*
 * Provides a modal rich text editor with menus, two toolbars, a ruler and a status bar, and
 * installs it as the editor of rich text views. Formatting runs in a circle: a control builds a
 * character format holding just the properties it changes and merges it into the selection, and
 * SelectionChanged reads the format at the cursor back into the controls. The flag updating_
 * breaks that circle, so that showing a format does not apply it. The editor works on a copy of
 * the text, which replaces the original only when the dialog ends with result 1.
 */
#include "report/model/rm_rich_form.h"

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontDialog>
#include <QLabel>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextList>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/core/atomic_file_qt.h"
#include "platform/core/color.h"
#include "platform/core/file_dialog.h"
#include "platform/richtext/rtf.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_controls.h"
#include "report/model/rm_designer.h"
#include "report/model/rm_rich_view.h"

namespace {

// The editor's text keeps this many pixels from its left and right edges.
constexpr int kEditorSideMargin = 6;

// The caption of a string-table id, or Fallback while the table lacks it.
QString Caption(int Id, const char* Fallback) {
  const QString text = RMLocalizedString(Id);
  // Read as UTF-8 because some fallbacks, such as x² and x₂, are not ASCII.
  return text.isEmpty() ? QString::fromUtf8(Fallback) : text;
}

// The editor control, with its formatting rectangle inset from the sides.
class InsetTextEdit : public QTextEdit {
 public:
  explicit InsetTextEdit(QWidget* Parent) : QTextEdit(Parent) {
    // The inset belongs to the widget and not to the document, so it is not saved with the text.
    setViewportMargins(kEditorSideMargin, 0, kEditorSideMargin, 0);
  }
};

}  // namespace

// Creates the editor before the menus, whose actions connect straight to its slots, and fills the
// controls before their signals are connected. The last call brings all controls in line with the
// empty document.
TRMRichForm::TRMRichForm(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("Rich Edit "));
  setObjectName(QStringLiteral("RMRichForm"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* menu = new QMenuBar(this);
  layout->setMenuBar(menu);
  auto* tools = new QToolBar(this);
  auto* format = new QToolBar(this);
  layout->addWidget(tools);
  layout->addWidget(format);
  Ruler = new TRMRuler(this);
  layout->addWidget(Ruler);
  Editor = new InsetTextEdit(this);
  Editor->setAcceptRichText(true);
  // Text whose format names no family or size is shown in this font, and SelectionChanged falls
  // back to it for the font boxes.
  Editor->document()->setDefaultFont(QFont(QStringLiteral("宋体"), 11));
  layout->addWidget(Editor, 1);
  auto* status = new QStatusBar(this);
  StatusPosition = new QLabel(status);
  StatusModified = new QLabel(status);
  status->addWidget(StatusPosition, 1);
  status->addWidget(StatusModified);
  layout->addWidget(status);

  QMenu* file = menu->addMenu(Caption(45154, "File"));
  QAction* fileNew = file->addAction(Caption(45155, "New"), this, &TRMRichForm::FileNew);
  fileNew->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  QAction* fileOpen = file->addAction(Caption(45156, "Open..."), this, &TRMRichForm::FileOpen);
  fileOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  QAction* fileSave = file->addAction(Caption(45188, "Save as..."), this, &TRMRichForm::FileSaveAs);
  file->addSeparator();
  // Result 2 stands for leaving without taking the text over, as with Cancel on the toolbar; only
  // 1 takes it over.
  QAction* fileExit = file->addAction(Caption(45574, "Exit"), this, [this] { done(2); });
  fileExit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
  QMenu* edit = menu->addMenu(Caption(45163, "Edit"));
  ActUndo = edit->addAction(Caption(45164, "Undo"), Editor, &QTextEdit::undo);
  ActUndo->setShortcut(QKeySequence::Undo);
  edit->addSeparator();
  ActCut = edit->addAction(Caption(45166, "Cut"), Editor, &QTextEdit::cut);
  ActCut->setShortcut(QKeySequence::Cut);
  ActCopy = edit->addAction(Caption(45167, "Copy"), Editor, &QTextEdit::copy);
  ActCopy->setShortcut(QKeySequence::Copy);
  QAction* paste = edit->addAction(Caption(45168, "Paste"), Editor, &QTextEdit::paste);
  paste->setShortcut(QKeySequence::Paste);
  edit->addSeparator();
  QAction* font = edit->addAction(Caption(45576, "Font..."), this, &TRMRichForm::EditFont);
  QAction* field = edit->addAction(Caption(45575, "Insert field..."), this, &TRMRichForm::InsertField);

  // The toolbar shows the same action objects as the menus, so enabling or disabling one acts in
  // both places.
  tools->addAction(fileOpen);
  tools->addAction(fileSave);
  tools->addAction(Caption(45159, "Print"), this, &TRMRichForm::FilePrint);
  tools->addSeparator();
  tools->addAction(ActUndo);
  tools->addAction(ActCut);
  tools->addAction(ActCopy);
  tools->addAction(paste);
  tools->addSeparator();
  tools->addAction(font);
  tools->addAction(field);
  tools->addSeparator();
  tools->addAction(Caption(45573, "OK"), this, [this] { done(1); });
  tools->addAction(Caption(45574, "Cancel"), this, [this] { done(2); });

  Ruler->RichEdit = Editor;
  // An indent moved on the ruler is marked as a change here, which also refreshes the status bar
  // when the flag was clear before.
  Ruler->OnIndentChanged = [this](QTextEdit*) { Editor->document()->setModified(true); };
  FontName = new TRMFontComboBox(format);
  FontName->setFixedWidth(150);
  format->addWidget(FontName);
  FontSize = new QComboBox(format);
  FontSize->setFixedWidth(59);
  FontSize->setEditable(true);
  FontSize->setMaxVisibleItems(12);
  QStringList sizes;
  RMFillFontSizeList(sizes);
  // Adding the first sizes changes the current text of the box; its signal is connected further
  // down, so filling the list formats nothing.
  FontSize->addItems(sizes);
  format->addWidget(FontSize);
  ColorButton = new TRMColorPickerButton(format);
  ColorButton->SetColorType(rmptFont);
  ColorButton->setFixedSize(36, 22);
  format->addWidget(ColorButton);
  // Each call appends a button to the format bar, so the order of the calls is the order on
  // screen.
  auto check = [&](int Id, const char* Fallback) {
    QAction* a = format->addAction(Caption(Id, Fallback));
    a->setCheckable(true);
    return a;
  };
  ActBold = check(45564, "B");
  ActItalic = check(45565, "I");
  ActUnderline = check(45569, "U");
  format->addSeparator();
  ActAlignLeft = check(45566, "Left");
  ActAlignCenter = check(45567, "Center");
  ActAlignRight = check(45568, "Right");
  format->addSeparator();
  ActBullets = check(45570, "Bullets");
  ActSuperscript = check(45580, "x²");
  ActSubscript = check(45581, "x₂");

  // Connected to triggered, which comes from the user, and not to toggled, which setChecked would
  // also raise; SelectionChanged can therefore set the buttons without formatting text.
  connect(ActBold, &QAction::triggered, this, &TRMRichForm::ApplyStyle);
  connect(ActItalic, &QAction::triggered, this, &TRMRichForm::ApplyStyle);
  connect(ActUnderline, &QAction::triggered, this, &TRMRichForm::ApplyStyle);
  // The three alignment buttons are in no exclusive group. A click on the one already checked
  // unchecks it, and the refresh at the end of SetAlignment checks it again.
  connect(ActAlignLeft, &QAction::triggered, this, [this] { SetAlignment(Qt::AlignLeft); });
  connect(ActAlignCenter, &QAction::triggered, this, [this] { SetAlignment(Qt::AlignHCenter); });
  connect(ActAlignRight, &QAction::triggered, this, [this] { SetAlignment(Qt::AlignRight); });
  connect(ActBullets, &QAction::triggered, this, &TRMRichForm::ToggleBullets);
  connect(ActSuperscript, &QAction::triggered, this, [this](bool On) { SetVerticalAlignment(true, On); });
  connect(ActSubscript, &QAction::triggered, this, [this](bool On) { SetVerticalAlignment(false, On); });
  FontName->OnFontChange = [this](QObject*) {
    // Names set by SelectionChanged while it shows the format at the cursor must not be written
    // back into the text.
    if (updating_ || FontName->FontName().isEmpty()) return;
    QTextCharFormat f;
    f.setFontFamilies({FontName->FontName()});
    MergeFormat(f);
  };
  // The box is editable and signals at each keystroke, so typing 12 passes through 1 first. A text
  // that gives no positive size is ignored.
  connect(FontSize, &QComboBox::currentTextChanged, this, [this] {
    if (updating_) return;
    const int points = RMGetFontSizeValue(FontSize);
    if (points <= 0) return;
    QTextCharFormat f;
    f.setFontPointSize(points);
    MergeFormat(f);
  });
  ColorButton->OnColorChange = [this](QObject*) {
    if (updating_) return;
    QTextCharFormat f;
    f.setForeground(endo::ColorToQColor(ColorButton->CurrentColor()));
    MergeFormat(f);
  };
  connect(Editor, &QTextEdit::cursorPositionChanged, this, &TRMRichForm::SelectionChanged);
  connect(Editor, &QTextEdit::selectionChanged, this, &TRMRichForm::SelectionChanged);
  connect(Editor, &QTextEdit::undoAvailable, ActUndo, &QAction::setEnabled);
  connect(Editor, &QTextEdit::copyAvailable, ActCut, &QAction::setEnabled);
  connect(Editor, &QTextEdit::copyAvailable, ActCopy, &QAction::setEnabled);
  connect(Editor->document(), &QTextDocument::modificationChanged, this, &TRMRichForm::SelectionChanged);
  // The editor signals only changes of availability, so the state at the start, with nothing to
  // undo or copy, is set by hand.
  ActUndo->setEnabled(false);
  ActCut->setEnabled(false);
  ActCopy->setEnabled(false);
  resize(600, 400);
  SelectionChanged();
}

QString TRMRichForm::OpenFilter() {
  return RMLocalizedString(47218) + QStringLiteral("(*.rtf)") + QStringLiteral(";;") + RMLocalizedString(47212) +
         QStringLiteral("(*.txt)");
}

// FileSaveAs looks for "*.txt" in the chosen entry to recognise plain text, so that pattern has to
// stay in the second part.
QString TRMRichForm::SaveFilter() {
  return RMLocalizedString(47218) + QStringLiteral(" (*.rtf);;") + RMLocalizedString(47212) +
         QStringLiteral(" (*.txt)");
}

// A file that cannot be opened raises before the document is touched, so the text being edited
// stays.
void TRMRichForm::LoadFile(const QString& FileName) {
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EFOpenError("Cannot open " + FileName.toStdString() + ": " + file.errorString().toStdString());
  endo::richtext::ReadRtf(*Editor->document(), file.readAll());
  // Reading fills the document and counts as a change, so the flag is cleared afterwards. The flag
  // signals only when its value changes, hence the direct refresh below.
  Editor->document()->setModified(false);
  DocumentTitle = QFileInfo(FileName).fileName();
  SelectionChanged();
}

void TRMRichForm::SaveFile(const QString& FileName, bool AsText) {
  // The name decides as well as the filter: "notes.TXT" is written as plain text even when the RTF
  // entry was chosen.
  const bool text = AsText || FileName.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive);
  endo::WriteFileAtomically(FileName, text ? endo::richtext::WritePlainText(*Editor->document())
                                           : endo::richtext::WriteRtf(*Editor->document()));
  // Reached only after the write succeeded; if it raises, the document still counts as modified.
  Editor->document()->setModified(false);
}

void TRMRichForm::FileNew() {
  DocumentTitle = QStringLiteral("Untitled");
  Editor->document()->setModified(true);
}

void TRMRichForm::FileOpen() {
  const QString name = endo::GetOpenFileName(this, QString(), QCoreApplication::applicationDirPath(), OpenFilter());
  if (!name.isEmpty()) LoadFile(name);
}

void TRMRichForm::FileSaveAs() {
  QString filter;
  const QString name =
      endo::GetSaveFileName(this, QString(), QCoreApplication::applicationDirPath(), SaveFilter(), &filter);
  // An empty name means the dialog was cancelled, and nothing is written.
  if (!name.isEmpty()) SaveFile(name, filter.contains(QLatin1String("*.txt")));
}

void TRMRichForm::FilePrint() {
  QPrinter printer;
  printer.setDocName(DocumentTitle);
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() == QDialog::Accepted) Editor->document()->print(&printer);
}

void TRMRichForm::EditFont() {
  bool ok = false;
  const QFont font = QFontDialog::getFont(&ok, Editor->currentFont(), this);
  if (!ok) return;
  QTextCharFormat f;
  // Takes over every property of the font, so a selection with mixed families and sizes becomes
  // uniform.
  f.setFont(font);
  MergeFormat(f);
}

// The expression comes from the designer's own dialog, so without an active designer nothing
// happens. Inserted text replaces the selection, if there is one.
void TRMRichForm::InsertField() {
  if (!RMActiveDesigner) return;
  const QString text = RMActiveDesigner->InsertExpression();
  if (!text.isEmpty()) Editor->textCursor().insertText(text);
}

void TRMRichForm::MergeFormat(const QTextCharFormat& Format) {
  // Without a selection the format becomes the one typing continues with.
  Editor->mergeCurrentCharFormat(Format);
}

// Writes all three styles from the buttons together. With Bold checked and Italic unchecked, the
// whole selection becomes bold and upright.
void TRMRichForm::ApplyStyle() {
  if (updating_) return;
  QTextCharFormat f;
  f.setFontWeight(ActBold->isChecked() ? QFont::Bold : QFont::Normal);
  f.setFontItalic(ActItalic->isChecked());
  f.setFontUnderline(ActUnderline->isChecked());
  MergeFormat(f);
}

void TRMRichForm::SetAlignment(Qt::Alignment Align) {
  Editor->setAlignment(Align);
  // A change of alignment moves neither cursor nor selection, so no signal would refresh the
  // buttons.
  SelectionChanged();
}

void TRMRichForm::ToggleBullets(bool On) {
  QTextCursor c = Editor->textCursor();
  if (On) {
    QTextListFormat lf;
    lf.setStyle(QTextListFormat::ListDisc);
    // Qt lists start with an indent of 1; 0 keeps the bullet at the level of the surrounding text.
    lf.setIndent(0);
    c.createList(lf);
  } else if (QTextList* list = c.currentList()) {
    list->remove(c.block());
    // Read after the removal, so the format no longer refers to the list; a copy taken earlier
    // would put the paragraph back into it. The indent is cleared because removal can leave the
    // list's own indent on the paragraph.
    QTextBlockFormat bf = c.blockFormat();
    bf.setIndent(0);
    c.setBlockFormat(bf);
  }
}

// Superscript and subscript are values of one property, so setting one replaces the other, and the
// refresh then unchecks the other button. Switching either off gives normal text.
void TRMRichForm::SetVerticalAlignment(bool Super, bool On) {
  QTextCharFormat f;
  f.setVerticalAlignment(!On     ? QTextCharFormat::AlignNormal
                         : Super ? QTextCharFormat::AlignSuperScript
                                 : QTextCharFormat::AlignSubScript);
  MergeFormat(f);
  SelectionChanged();
}

// Reads the format at the cursor into every control. Changes made to the controls here can signal
// back, so updating_ is set first and cleared last, and the handlers return while it is set.
void TRMRichForm::SelectionChanged() {
  if (updating_) return;
  updating_ = true;
  const QTextCharFormat f = Editor->currentCharFormat();
  // Semi-bold text already counts as bold here, while ApplyStyle writes full bold or normal.
  ActBold->setChecked(f.fontWeight() >= QFont::DemiBold);
  ActItalic->setChecked(f.fontItalic());
  ActUnderline->setChecked(f.fontUnderline());
  ActSuperscript->setChecked(f.verticalAlignment() == QTextCharFormat::AlignSuperScript);
  ActSubscript->setChecked(f.verticalAlignment() == QTextCharFormat::AlignSubScript);
  const QTextCursor c = Editor->textCursor();
  ActBullets->setChecked(c.currentList() != nullptr);
  const Qt::Alignment a = Editor->alignment() & Qt::AlignHorizontal_Mask;
  // Left is whatever is neither centred nor right, so justified text shows as left too.
  ActAlignLeft->setChecked(!(a & (Qt::AlignHCenter | Qt::AlignRight)));
  ActAlignCenter->setChecked(a & Qt::AlignHCenter);
  ActAlignRight->setChecked(a & Qt::AlignRight);
  // A format without a size of its own reports 0, and the document's font then supplies it.
  // Fractions are cut off for display: 10.5 points shows as 10.
  const double points = f.fontPointSize() > 0 ? f.fontPointSize() : Editor->document()->defaultFont().pointSizeF();
  RMSetFontSizeText(FontSize, int(points));
  const QStringList families = f.fontFamilies().toStringList();
  FontName->SetFontName(families.value(0, Editor->document()->defaultFont().family()));
  // Text without a colour of its own has no brush; the button then keeps the colour it showed
  // last.
  if (f.foreground().style() != Qt::NoBrush) ColorButton->SetCurrentColor(endo::QColorToColor(f.foreground().color()));
  Ruler->UpdateIndents();
  const QString format =
      Caption(45578, "Line") + QStringLiteral(": %1   ") + Caption(45579, "Col") + QStringLiteral(": %2");
  // Both numbers count from 0 in Qt, so the start of the document shows as 1 and 1, padded to
  // three places. The line is the paragraph's number; wrapped lines are not counted.
  StatusPosition->setText(format.arg(c.blockNumber() + 1, 3).arg(c.positionInBlock() + 1, 3));
  StatusModified->setText(Editor->document()->isModified() ? QStringLiteral("Modified") : QString());
  updating_ = false;
}

// Sets the hook through which rich text views open this editor; it answers true only when the text
// was taken over.
void RMInstallRichEditor() {
  TRMRichView::RichEditor = [](QTextDocument& Text) {
    TRMRichForm form;
    TRMRichView::CopyRich(*form.Editor->document(), Text);
    // Copying the text in counts as a change, so the flag is cleared before the user sees the
    // form.
    form.Editor->document()->setModified(false);
    // Any result other than 1, closing the window included, leaves the caller's text as it was.
    if (form.exec() != 1) return false;
    TRMRichView::CopyRich(Text, *form.Editor->document());
    return true;
  };
}
