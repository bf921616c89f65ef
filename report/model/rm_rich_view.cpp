#include "report/model/rm_rich_view.h"

#include <QAction>
#include <QFont>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <algorithm>

#include "platform/base/scoped_value.h"
#include "platform/db/fields.h"
#include "platform/richtext/rich_layout.h"
#include "platform/richtext/rtf.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_designer.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_page.h"
#include "report/model/rm_registries.h"
#include "report/model/rm_report.h"
#include "report/model/rm_rich_form.h"
#include "report/model/rm_view_record.h"
#include "report/print/rm_printer.h"

using endo::richtext::RichTextLayout;

namespace {

// The resolution text is laid out at when the printer reports none.
constexpr int kFallbackPrinterDpi = 600;

void SetDefaultLook(QTextDocument& Doc) {
  QFont font(QStringLiteral("宋体"), 11);
  Doc.setDefaultFont(font);
  Doc.setDocumentMargin(0);
}

void RunScript(const QStringList& Script) {
  if (!Script.isEmpty()) RMGlobalInterpreter()->RunScript(Script);
}

// The work document: replaced, not refilled, so that no layout of an older
// text is updated on the way. A split keeps the expanded text it cuts its
// pages from (laid out by the height calculation) after the work document
// moved on.
std::shared_ptr<QTextDocument>& WorkDocument() {
  // Lives for the process, like the engine's hidden form.
  static std::shared_ptr<QTextDocument>* work = [] {
    auto* slot = new std::shared_ptr<QTextDocument>(std::make_shared<QTextDocument>());
    SetDefaultLook(**slot);
    return slot;
  }();
  return *work;
}

// A copy of Source as the new work document.
QTextDocument& LoadWork(const QTextDocument& Source) {
  std::shared_ptr<QTextDocument> copy(Source.clone());
  copy->setDocumentMargin(0);
  copy->setDefaultFont(Source.defaultFont());
  WorkDocument() = std::move(copy);
  return *WorkDocument();
}

// The characters From to To of Doc as a document of their own; the first
// block keeps the paragraph format of the block From lies in.
std::unique_ptr<QTextDocument> CopyRange(QTextDocument& Doc, int From, int To) {
  auto part = std::make_unique<QTextDocument>();
  part->setDocumentMargin(0);
  part->setDefaultFont(Doc.defaultFont());
  if (To > From) {
    QTextCursor range(&Doc);
    range.setPosition(From);
    range.setPosition(To, QTextCursor::KeepAnchor);
    QTextCursor into(part.get());
    into.insertFragment(range.selection());
  }
  QTextCursor first(part.get());
  first.setBlockFormat(Doc.findBlock(From).blockFormat());
  return part;
}

QString ExpressionValue(const QString& Expression) {
  return RMActiveReport ? RMActiveReport->GetExpressionText(Expression) : QString();
}

// The active report's text for each of Expressions, in order.
QStringList ExpressionValues(const QStringList& Expressions) {
  QStringList values;
  for (const QString& expression : Expressions) values << ExpressionValue(expression);
  return values;
}

// Replaces each "[...]" of Editor by ValueOf(its expression), in the
// character format of its "[". A value is not searched again.
template <class Value>
void ReplaceBracketed(QTextDocument& Editor, Value&& ValueOf) {
  QTextCursor cursor(&Editor);
  cursor.beginEditBlock();
  QString text = Editor.toRawText();
  int i = int(text.indexOf(QLatin1Char('[')));
  while (i >= 0 && i < text.size()) {
    int stop = RMMatchingBracket(text, i);
    if (stop < 0) stop = int(text.size()) - 1;
    const QString value = ValueOf(text.mid(i + 1, stop - i - 1));
    // The value takes the format of the "[" it replaces.
    QTextCursor at(&Editor);
    at.setPosition(i + 1);
    const QTextCharFormat format = at.charFormat();
    at.setPosition(i);
    at.setPosition(stop + 1, QTextCursor::KeepAnchor);
    at.insertText(value, format);
    text = Editor.toRawText();
    i = int(text.indexOf(QLatin1Char('['), i + value.size()));
  }
  cursor.endEditBlock();
}

// The expressions ReplaceBracketed meets in Text, in order: as no value is
// searched again, they are those of the text before any replacement.
QStringList BracketedExpressions(const QString& Text) {
  QStringList expressions;
  int i = int(Text.indexOf(QLatin1Char('[')));
  while (i >= 0 && i < Text.size()) {
    int stop = RMMatchingBracket(Text, i);
    if (stop < 0) stop = int(Text.size()) - 1;
    expressions << Text.mid(i + 1, stop - i - 1);
    i = int(Text.indexOf(QLatin1Char('['), stop + 1));
  }
  return expressions;
}

bool RightToLeft(QChar c) {
  switch (c.direction()) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirRLI:
      return true;
    default:
      return false;
  }
}

// Whether the lines of Doc from From on (a line start) break as in a
// layout of the text from From alone, which is how a page's part is
// measured: at a paragraph's start always; inside a paragraph unless its
// first line is indented or right-to-left text makes its order depend on
// where it starts. Tables are measured on their own.
bool LinesAsLaidOutAlone(QTextDocument& Doc, int From) {
  if (!Doc.rootFrame()->childFrames().isEmpty()) return false;
  const QTextBlock block = Doc.findBlock(From);
  if (From == block.position()) return true;
  if (block.blockFormat().textIndent() != 0) return false;
  const QString text = block.text();
  return std::none_of(text.begin(), text.end(), RightToLeft);
}

}  // namespace

struct TRMRichView::SplitText {
  // Receives the changes of the object's text: any change ends this layout.
  QObject watch;
  const QTextDocument* source = nullptr;
  bool sourceChanged = false;
  QFont font;
  QStringList expressions;  // of the object's text, in order
  // What the text was expanded with.
  bool expanded = false, emptied = false;
  QStringList values;
  // The expanded text (a work document), laid out once for all pages.
  std::shared_ptr<QTextDocument> text;
};

std::function<bool(QTextDocument& Text)> TRMRichView::RichEditor;

TRMRichView::TRMRichView() : RichEdit(std::make_unique<QTextDocument>()) {
  TypeCode = 10;
  BaseName = QStringLiteral("Rich");
  SetDefaultLook(*RichEdit);
}

TRMRichView::~TRMRichView() = default;

QTextDocument& TRMRichView::WorkEditor() { return *WorkDocument(); }

QPaintDevice* TRMRichView::LayoutTarget() {
  TRMPrinter* printer = RMGetPrinter();
  if (printer) {
    TRMPrinterDC* dc = printer->GetPrinterDC();
    if (dc && dc->Writer) return dc->Writer.get();
    if (printer->DpiY > 0) return endo::richtext::MeasuringDevice(printer->DpiY);
  }
  return endo::richtext::MeasuringDevice(kFallbackPrinterDpi);
}

void TRMRichView::CopyRich(QTextDocument& Dest, const QTextDocument& Source) {
  // The copy goes through RTF, as the control's lines do; protection is a
  // notion our documents do not have.
  endo::richtext::ReadRtf(Dest, endo::richtext::WriteRtf(Source));
  Dest.setDefaultFont(Source.defaultFont());
}

void TRMRichView::ExpandRich(QTextDocument& Editor) {
  if (RMEmptyValuesFlag) {
    Editor.clear();
    return;
  }
  ReplaceBracketed(Editor, ExpressionValue);
}

void TRMRichView::RegisterProps() {
  TRMView::RegisterProps();
  AddProp(QStringLiteral("GapX"), rmpkInteger);
  AddProp(QStringLiteral("GapY"), rmpkInteger);
  AddProp(QStringLiteral("Lines"), rmpkEditor + rmpkSingleSelection, [](TRMObject* Sender) {
    if (auto* view = dynamic_cast<TRMRichView*>(Sender)) view->ShowEditor();
  });
  AddProp(QStringLiteral("Stretched"), rmpkBoolean);
  AddProp(QStringLiteral("TextOnly"), rmpkBoolean);
  AddProp(QStringLiteral("DataField"), rmpkEditor + rmpkSingleSelection, RMHookEditor(RMDataFieldEditorHook));
  AddProp(QStringLiteral("OnBeforePrint"), rmpkEditor + rmpkSingleSelection, RMHookEditor(RMScriptEditorHook));
  AddProp(QStringLiteral("OnAfterPrint"), rmpkEditor + rmpkSingleSelection, RMHookEditor(RMAfterPrintScriptEditorHook));
}

void TRMRichView::SetPropValue(const QString& PropName, const QVariant& Value) {
  TRMView::SetPropValue(PropName, Value);
  // TextOnly is set whatever the restrictions say.
  if (PropName.toUpper() == QLatin1String("TEXTONLY")) {
    if (endo::report::VariantToBool(Value))
      Flags |= flTextOnly;
    else
      Flags &= ~flTextOnly;
  }
}

QVariant TRMRichView::GetPropValue(const QString& PropName) {
  QVariant result = TRMView::GetPropValue(PropName);
  if (!endo::report::IsNull(result)) return result;
  if (PropName.toUpper() == QLatin1String("TEXTONLY")) return TextOnly();
  return {};
}

void TRMRichView::LoadFromBlobField(TField* Field) {
  if (RMEmptyValuesFlag || !Field) return;
  endo::richtext::ReadRtf(*RichEdit, Field->AsBytes());
}

void TRMRichView::ShowEditor() {
  if (!RichEditor) return;
  QTextDocument copy;
  CopyRich(copy, *RichEdit);
  if (!RichEditor(copy)) return;
  if (RMActiveDesigner) RMActiveDesigner->BeforeChange();
  CopyRich(*RichEdit, copy);
  if (RMActiveDesigner) RMActiveDesigner->AfterChange();
}

void TRMRichView::AddPopupMenuItems(QMenu* Menu) {
  TRMView::AddPopupMenuItems(Menu);
  QAction* item = Menu->addAction(RMLocalizedString(47433));
  item->setCheckable(true);
  item->setChecked(TextOnly());
  QObject::connect(item, &QAction::triggered, item, [](bool checked) {
    TRMReportDesigner* designer = RMActiveDesigner;
    if (!designer) return;
    designer->BeforeChange();
    if (TRMPage* page = designer->CurrentPage()) {
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TRMView* v = page->Object(i);
        if (!v->Selected) continue;
        if (checked)
          v->Flags |= flTextOnly;
        else
          v->Flags &= ~flTextOnly;
      }
    }
    designer->AfterChange();
  });
}

// --- record ----------------------------------------------------------------------

void TRMRichView::SaveToStream(TStream& Stream) {
  SubVersion2 = 0;
  TRMView::SaveToStream(Stream);
  const QTextDocument& source = SaveWork ? WorkEditor() : *RichEdit;
  const bool hasText = !source.isEmpty();
  RMWriteByte(Stream, hasText ? 1 : 0);
  const int64_t placeholder = Stream.Position();
  RMWriteInt32(Stream, 0);
  if (hasText) {
    const QByteArray rtf = endo::richtext::WriteRtf(source);
    Stream.WriteBuffer(rtf.constData(), rtf.size());
  }
  const int64_t end = Stream.Position();
  if (end > std::numeric_limits<qint32>::max())
    throw EWriteError("Rich text object " + Name.toStdString() + " ends beyond a 32-bit stream position");
  Stream.SetPosition(placeholder);
  RMWriteInt32(Stream, qint32(end));
  Stream.Seek(0, soEnd);
}

void TRMRichView::LoadFromStream(TStream& Stream) {
  TRMView::LoadFromStream(Stream);
  const bool hasText = RMReadByte(Stream) == 1;
  const qint32 end = RMReadInt32(Stream);
  const int64_t start = Stream.Position();
  if (end < start || end > Stream.Size())
    throw EReadError("Rich text object " + Name.toStdString() + ": its end position " + std::to_string(end) +
                     " lies outside the record (" + std::to_string(start) + " to " + std::to_string(Stream.Size()) +
                     ")");
  if (hasText) {
    QByteArray rtf(qsizetype(end - start), '\0');
    Stream.ReadBuffer(rtf.data(), rtf.size());
    try {
      endo::richtext::ReadRtf(*RichEdit, rtf);
    } catch (const endo::richtext::ERtfError& e) {
      throw EReadError("Rich text object " + Name.toStdString() + ": " + e.what());
    }
  } else {
    RichEdit->clear();
  }
  Stream.SetPosition(end);
}

// --- layout ------------------------------------------------------------------------

double TRMRichView::TextAreaWidth() const {
  return Width - 2.0 * GapX - FrameWidthAllowance(RightLine.Width, LeftLine.Width);
}

double TRMRichView::TextAreaHeight() const {
  return Height - 2.0 * GapY - FrameHeightAllowance(BottomLine.Width, TopLine.Width);
}

int TRMRichView::FormatRange(bool Render, bool ForceProgress) {
  QTextDocument& source = Render ? *RichEdit : WorkEditor();
  EndPos = StartPos;
  if (Render) {
    // Between BeginDraw and EndDraw the bounds and gaps are scaled to the
    // canvas; the text is laid out at the design size and drawn scaled.
    const QRectF rect(DrawRect.left() + GapX, DrawRect.top() + GapY, DrawRect.width() - 2.0 * GapX,
                      DrawRect.height() - 2.0 * GapY);
    if (!Canvas || rect.width() <= 0 || rect.height() <= 0 || ScaleX <= 0 || ScaleY <= 0) return EndPos;
    RichTextLayout layout(source, LayoutTarget());
    layout.SetWidth(SavedWidth - 2.0 * SavedGapX - FrameWidthAllowance(SavedLineWidths[2], SavedLineWidths[0]));
    EndPos = layout.EndPosition(StartPos, rect.height() / ScaleY);
    Canvas->save();
    if (FillColor == clNone) Canvas->setBackgroundMode(Qt::TransparentMode);
    Canvas->setClipRect(rect, Qt::IntersectClip);
    Canvas->translate(rect.topLeft());
    Canvas->scale(ScaleX, ScaleY);
    layout.Draw(*Canvas, StartPos, QRectF(0, 0, rect.width() / ScaleX, rect.height() / ScaleY));
    Canvas->restore();
    return EndPos;
  }
  RichTextLayout layout(source, LayoutTarget());
  layout.SetWidth(TextAreaWidth());
  EndPos = layout.EndPosition(StartPos, TextAreaHeight(), ForceProgress);
  return EndPos;
}

int TRMRichView::TextHeight() {
  RichTextLayout layout(WorkEditor(), LayoutTarget());
  layout.SetWidth(TextAreaWidth());
  return layout.FittingHeight(StartPos);
}

void TRMRichView::Draw(QPainter* ACanvas) {
  PrepareForCanvas(ACanvas);
  BeginDraw();
  DrawBackground();
  StartPos = 0;
  if (DrawRect.width() > 0 && DrawRect.height() > 0) FormatRange(true);
  DrawFrame();
  EndDraw();
}

// --- printing ------------------------------------------------------------------------

void TRMRichView::BeforePrintStep() {
  PrintedMemo = Memo;
  if (RMActiveReport) RMActiveReport->DoBeforePrint(PrintedMemo, this);
}

void TRMRichView::PrintToStream(TStream& Stream) {
  PrepareForCanvas(nullptr);
  BeforePrintStep();
  RunScript(BeforePrintScript);
  if (!Visible) return;
  const endo::ScopedValue tag(Tag);
  if (Tag.contains(QLatin1Char('['))) ExpandTag(Tag);
  if (PrintPass == 2) {
    StartPos = EndPos;
    CutSplitPart();
  } else {
    QTextDocument& work = LoadWork(*RichEdit);
    if (!TextOnly()) ExpandRich(work);
  }
  RMWriteByte(Stream, TypeCode);
  RMWriteString(Stream, ClassName());
  const endo::ScopedValue saveWork(SaveWork, true);
  const endo::ScopedValue prepared(PreparedMode, true);
  SaveToStream(Stream);
  RunScript(AfterPrintScript);
}

TRMRichView::SplitText& TRMRichView::SplitState() {
  if (!splitText_ || splitText_->sourceChanged || splitText_->source != RichEdit.get() ||
      splitText_->font != RichEdit->defaultFont()) {
    splitText_ = std::make_unique<SplitText>();
    SplitText& split = *splitText_;
    split.source = RichEdit.get();
    split.font = RichEdit->defaultFont();
    QObject::connect(RichEdit.get(), &QTextDocument::contentsChanged, &split.watch,
                     [&split] { split.sourceChanged = true; });
    QObject::connect(RichEdit.get(), &QObject::destroyed, &split.watch, [&split] { split.sourceChanged = true; });
    split.expressions = BracketedExpressions(RichEdit->toRawText());
  }
  return *splitText_;
}

void TRMRichView::ExpandForSplit(SplitText& Split, bool Expand, bool Empty, QStringList Values) {
  QTextDocument& work = LoadWork(*RichEdit);
  if (Empty) {
    work.clear();
  } else if (Expand) {
    qsizetype next = 0;
    ReplaceBracketed(work, [&](const QString&) { return next < Values.size() ? Values[next++] : QString(); });
  }
  Split.text = WorkDocument();
  Split.expanded = Expand;
  Split.emptied = Empty;
  Split.values = std::move(Values);
}

void TRMRichView::CutSplitPart() {
  SplitText& split = SplitState();
  // The expressions are evaluated for every page, as an expansion of the
  // text would; the text is expanded and laid out again only when a value
  // differs from the one the text was expanded with.
  const bool expand = !TextOnly(), empty = expand && RMEmptyValuesFlag;
  QStringList values;
  if (expand && !empty) values = ExpressionValues(split.expressions);
  if (!split.text || split.expanded != expand || split.emptied != empty || split.values != values)
    ExpandForSplit(split, expand, empty, std::move(values));
  // The part for this page: what follows the printed characters, up to the
  // first line that does not fit. A line taller than the room left still
  // goes onto this page, clipped, so that every page advances.
  QTextDocument& text = *split.text;
  const int total = RichTextLayout(text, nullptr).TextEnd();
  const int from = std::min(PrintedPos, total);
  int end = from;
  if (LinesAsLaidOutAlone(text, from)) {
    RichTextLayout layout(text, LayoutTarget());
    layout.SetWidth(TextAreaWidth());
    end = layout.EndPosition(from, TextAreaHeight(), true);
  } else {
    std::unique_ptr<QTextDocument> rest = CopyRange(text, from, total);
    RichTextLayout layout(*rest, LayoutTarget());
    layout.SetWidth(TextAreaWidth());
    end = from + layout.EndPosition(0, TextAreaHeight(), true);
  }
  WorkDocument() = CopyRange(text, from, end);
  EndPos = end;
  PrintedPos = EndPos;
}

int TRMRichView::CalcHeight() {
  EndPos = 0;
  PrintedPos = 0;
  splitText_.reset();
  RunScript(BeforePrintScript);
  if (!Visible) return 0;
  BeforePrintStep();
  // The text is expanded as a split expands it, so that the split cuts its
  // pages from the layout the height is measured on.
  SplitText& split = SplitState();
  const bool expand = !TextOnly(), empty = expand && RMEmptyValuesFlag;
  QStringList values;
  if (expand && !empty) values = ExpressionValues(split.expressions);
  ExpandForSplit(split, expand, empty, std::move(values));
  RunScript(AfterPrintScript);
  StartPos = 0;
  return FrameHeightAllowance(BottomLine.Width, TopLine.Width) + TextHeight() + 2 * GapY;
}

int TRMRichView::OverflowHeight() {
  BeforePrintStep();
  QTextDocument& work = LoadWork(*RichEdit);
  if (!TextOnly()) ExpandRich(work);
  StartPos = EndPos;
  return TextHeight();
}

void RMRegisterRichView() {
  if (!TRMRichView::RichEditor) RMInstallRichEditor();
  for (int i = 0; i < RMAddInObjectCount(); ++i)
    if (RMGetAddInObject(i)->ClassRef.ClassName.compare(QLatin1String("TRMRichView"), Qt::CaseInsensitive) == 0) return;
  RMRegisterAddInObject({QStringLiteral("TRMRichView"), [] { return std::make_unique<TRMRichView>(); }},
                        QStringLiteral("RM_RichObject"), RMLocalizedString(47223),
                        [](QWidget* Parent) { return new TRMRichForm(Parent); });
}
