/*
 * Turns the text lines of a report object into printed, exported or painted text. Template lines
 * in Memo are expanded into PrintedMemo, wrapped by WrapText into one list shared by all memos,
 * copied back, and then counted, exported or painted by DrawText. WrapText and DrawText run
 * between BeginDraw and EndDraw, and DrawText needs the text height that WrapText leaves in a
 * global. CalcHeight may run ahead of PrintToStream; PrintPass then tells the latter that scripts
 * and expansion are done. A line-end mark inside the text tells later steps that it is already
 * wrapped.
 */
#include "report/model/rm_memo_view.h"

#include <QAction>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "platform/base/scoped_value.h"
#include "platform/base/stream.h"
#include "platform/db/fields.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_controls.h"
#include "report/model/rm_designer.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_page.h"
#include "report/model/rm_report.h"
#include "report/model/rm_view_record.h"

using endo::report::ToText;
using endo::report::VariantToBool;
using endo::report::VariantToInt;

// When set, this hook takes the exported lines in place of the active report.
TRMExportLineHook RMExportLine;
// Height of the text wrapped last, in unscaled design pixels and without the spacing below its
// last line. DrawText needs it for middle and bottom layout.
int RMLastTextHeight = 0;

// One list serves all memos and WrapText clears it first, so callers copy it into PrintedMemo
// before another object wraps.
QStringList& RMWrappedLines() {
  static QStringList lines;
  return lines;
}

// The hook receives the whole text rectangle and the frame bits; the report gets a rectangle of
// the same size moved to the line's start, and no frame bits. With neither present the line is
// dropped.
void RMExportLineText(const QRect& TextRect, int X, TRMView* View, int FrameBits, const QString& Text, int Y) {
  if (RMExportLine) {
    RMExportLine(TextRect, X, View, FrameBits, Text, Y);
  } else if (RMActiveReport) {
    RMActiveReport->ExportText(QRect(X, Y, TextRect.width(), TextRect.height()), View, Text);
  }
}

namespace {

// Rounding of the drawing rules: to the nearest integer, halves to even.
// Values from a damaged record stay inside the int range (NaN reads as 0).
int Rnd(double x) {
  // NaN is caught first because clamp lets it through and converting it to int is undefined. In
  // the default rounding mode 2.5 gives 2 and 3.5 gives 4.
  if (std::isnan(x)) return 0;
  return int(std::nearbyint(std::clamp(x, -1e9, 1e9)));
}

// The limit of a billion lies well inside the int range, so a moderate offset can still be added
// to the result without overflow.
int HeldToInt(qint64 x) { return int(std::clamp<qint64>(x, -1000000000, 1000000000)); }

// Pixel heights past this are damage, not fonts; layout keeps to it.
constexpr int kMaxFontPixels = 4000;
constexpr double kDesignDpi = 96.0;
constexpr double kPointsPerInch = 72.0;

// Ends a line in wrapped text. Finding it anywhere in the joined lines is the test for text that
// must not be wrapped again.
const QChar kMark(kRMLineEndMark);

QPaintDevice* MeasuringDevice() {
  QImage& image = RMGlobals().MeasuringBitmap;
  // Design resolution: 96 dots per inch.
  if (image.dotsPerMeterX() != 3780) {
    // 96 dots per inch is 96 / 0.0254 = 3779.5 dots per metre, rounded to 3780.
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
  }
  return &image;
}

// Text widths as the sum of the characters' advances, each measured once
// per font and resolution: wrapping asks for the width of every growing
// line, and shaping each of those anew would cost far more than the layout
// itself.
class AdvanceCache {
 public:
  // Holds the advances of one font at one resolution; a change of either discards them all.
  // Characters are measured singly, so kerning between neighbours does not count.
  int Width(const QFont& font, QPaintDevice* device, const QString& text) {
    const int dpi = device->logicalDpiY();
    if (!metrics_ || !(font == font_) || dpi != dpi_) {
      font_ = font;
      dpi_ = dpi;
      metrics_ = std::make_unique<QFontMetricsF>(font, device);
      std::fill(advances_.begin(), advances_.end(), -1.0f);
    }
    double w = 0;
    for (QChar c : text) {
      // Half of a surrogate pair has no width of its own, so the sum so far is dropped and the
      // whole text is measured in one go.
      if (c.isSurrogate()) return Rnd(metrics_->horizontalAdvance(text));
      // The table has 65536 entries, one for each 16-bit code, so the index needs no range check.
      // A negative entry means not measured yet.
      float& a = advances_[c.unicode()];
      if (a < 0) a = float(metrics_->horizontalAdvance(QString(c)));
      w += a;
    }
    return Rnd(w);
  }

 private:
  QFont font_;
  int dpi_ = 0;
  std::unique_ptr<QFontMetricsF> metrics_;
  std::vector<float> advances_ = std::vector<float>(0x10000, -1.0f);
};

// The cache is shared by all memos and has no lock, so layout must stay on one thread. Wrapping
// uses the design font and drawing the canvas font; where these differ, going from one to the
// other refills the cache.
int TextWidth(const QFont& font, QPaintDevice* device, const QString& text) {
  static AdvanceCache cache;
  return cache.Width(font, device, text);
}

QString WithoutMark(QString line) {
  if (line.endsWith(kMark)) line.chop(1);
  return line;
}

// Used to compare two versions of the text and to search it for the line-end mark.
QString JoinedText(const QStringList& lines) { return lines.join(QStringLiteral("\r\n")); }

}  // namespace

// --- object ----------------------------------------------------------------------

TRMMemoView::TRMMemoView() {
  TypeCode = 0;
  BaseName = QStringLiteral("Memo");
  Font.setFamily(QStringLiteral("Arial"));
  // Goes through the setter so that FontSize and the size inside Font start out in step.
  SetFontSize(10);
  FontCharset = quint16(RMGlobals().DefaultCharset);
  Flags &= quint16(~flStretched);
  Flags |= flHideZeros;
}

// FontSize keeps the number as given, even 0 or less, because the record and the layout use it.
// QFont accepts only positive sizes, so its copy is held to at least 1.
void TRMMemoView::SetFontSize(qint32 Points) {
  FontSize = Points;
  Font.setPointSize(std::clamp(Points, 1, kMaxFontPixels));
}

// Converts points to pixels at design resolution: 10 points are 13.33 pixels, so 13. A size of 0
// gives 0 and a negative size stays negative, so callers must expect a line step that is not
// positive.
int TRMMemoView::FontPixelHeight() const {
  return std::clamp(Rnd(double(FontSize) * kDesignDpi / kPointsPerInch), -kMaxFontPixels, kMaxFontPixels);
}

// May be negative, which moves lines closer together. The limit keeps sums with the font height
// inside the int range.
int TRMMemoView::Spacing() const { return std::clamp(LineSpacing, -kMaxFontPixels, kMaxFontPixels); }

// The font used for wrapping. It ignores zoom and printer resolution, so line breaks come out the
// same on screen and on paper.
QFont TRMMemoView::DesignFont() const {
  QFont f = Font;
  f.setPixelSize(std::max(1, FontPixelHeight()));
  f.setLetterSpacing(QFont::AbsoluteSpacing, CharSpacing);
  return f;
}

// Adjust packs three settings: bits 1 and 2 hold the alignment (0 left, 1 right, 2 centred, 3
// justified), bit 4 vertical text, bits 8 and 16 the layout. Only the two alignment bits change
// here, and a protected object ignores the call.
void TRMMemoView::SetAlignment(int Value) {
  if (Restrictions & rmrtDontModify) return;
  Adjust = (Adjust & ~3) + (Value & 3);
}
// Takes the vertical bit off again: an Adjust of 6, vertical and centred, reads as 2.
int TRMMemoView::GetAlignment() const {
  const int a = Adjust & 7;
  return (a & 4) ? a - 4 : a;
}
// 0 is top, 1 middle and 2 bottom (left, middle and right for vertical text). Other values leave
// the layout as it was.
void TRMMemoView::SetLayout(int Value) {
  if (Restrictions & rmrtDontModify) return;
  if (Value == 0)
    Adjust &= ~0x18;
  else if (Value == 1)
    Adjust = (Adjust & ~0x18) | 8;
  else if (Value == 2)
    Adjust = (Adjust & ~0x18) | 16;
}
// A record with both layout bits set reads as 0, like one with neither.
int TRMMemoView::GetLayout() const {
  const int l = Adjust & 0x18;
  return l == 8 ? 1 : l == 16 ? 2 : 0;
}
void TRMMemoView::SetVertical(bool Value) {
  if (Restrictions & rmrtDontModify) return;
  Adjust = Value ? (Adjust | 4) : (Adjust & ~4);
}

void TRMMemoView::RegisterProps() {
  TRMView::RegisterProps();
  for (const char* name : {"Font.Name", "Font.Size", "Font.Style", "Font.Color"}) AddProp(QString::fromLatin1(name), 0);
  AddProp(QStringLiteral("Font"), rmpkEditor, RMHookEditor(RMFontEditorHook));
  AddProp(QStringLiteral("Alignment"), 0);
  AddProp(QStringLiteral("Layout"), 0);
  AddProp(QStringLiteral("DisplayFormat"), rmpkEditor);
  AddProp(QStringLiteral("Highlight"), rmpkEditor, RMHookEditor(RMHighlightEditorHook));
  for (const char* name : {"LineSpacing", "CharSpacing", "Gapx", "Gapy"})
    AddProp(QString::fromLatin1(name), rmpkInteger);
  for (const char* name : {"Stretched", "Wordwrap", "AutoWidth", "TextOnly", "Suppress", "HideZeros"})
    AddProp(QString::fromLatin1(name), rmpkBoolean);
  AddProp(QStringLiteral("Lines.Count"), 0);
  AddProp(QStringLiteral("Lines1.Count"), 0);
  for (const char* name : {"Underlines", "RTLReading", "WordBreak"}) AddProp(QString::fromLatin1(name), rmpkBoolean);
  AddProp(QStringLiteral("CalcValue"), 0);
  AddProp(QStringLiteral("OnBeforePrint"), rmpkEditor + rmpkSingleSelection, RMHookEditor(RMScriptEditorHook));
  AddProp(QStringLiteral("OnAfterPrint"), rmpkEditor + rmpkSingleSelection, RMHookEditor(RMAfterPrintScriptEditorHook));
}

// The base class sees the value first, then the names of this class are compared without regard to
// case. Protection is checked here for fields assigned directly; SetAlignment and SetLayout check
// it themselves. A name that matches nothing is ignored.
void TRMMemoView::SetPropValue(const QString& PropName, const QVariant& Value) {
  TRMView::SetPropValue(PropName, Value);
  const QString name = PropName.toUpper();
  // Must come before the general FONT. test: SetFontProp receives only Font and FontColor, so it
  // could not update FontSize.
  if (name == QLatin1String("FONT.SIZE")) {
    if (!(Restrictions & rmrtDontModify)) SetFontSize(qint32(VariantToInt(Value)));
    return;
  }
  if (name.startsWith(QLatin1String("FONT."))) {
    if (!(Restrictions & rmrtDontModify)) SetFontProp(Font, FontColor, name, Value);
    return;
  }
  if (name == QLatin1String("ALIGNMENT")) {
    SetAlignment(int(VariantToInt(Value)));
  } else if (name == QLatin1String("LINESPACING")) {
    if (!(Restrictions & rmrtDontModify)) LineSpacing = qint32(VariantToInt(Value));
  } else if (name == QLatin1String("CHARSPACING")) {
    if (!(Restrictions & rmrtDontModify)) CharSpacing = qint32(VariantToInt(Value));
  } else if (name == QLatin1String("WORDWRAP")) {
    SetWordWrap(VariantToBool(Value));
  } else if (name == QLatin1String("AUTOWIDTH")) {
    SetAutoWidth(VariantToBool(Value));
  } else if (name == QLatin1String("TEXTONLY")) {
    SetTextOnly(VariantToBool(Value));
  } else if (name == QLatin1String("SUPPRESS")) {
    SetSuppress(VariantToBool(Value));
  } else if (name == QLatin1String("HIDEZEROS")) {
    SetHideZeros(VariantToBool(Value));
  } else if (name == QLatin1String("UNDERLINES")) {
    SetUnderlines(VariantToBool(Value));
  } else if (name == QLatin1String("WORDBREAK")) {
    SetWordBreak(VariantToBool(Value));
  } else if (name == QLatin1String("RTLREADING")) {
    // The one flag scripts may change on a protected object.
    Flags = VariantToBool(Value) ? quint16(Flags | flRTLReading) : quint16(Flags & ~flRTLReading);
  } else if (name == QLatin1String("LAYOUT")) {
    SetLayout(int(VariantToInt(Value)));
  }
}

// A null from the base class means that it has no value for the name, and only then is the name
// looked up here. An unknown name returns an invalid variant.
QVariant TRMMemoView::GetPropValue(const QString& PropName) {
  QVariant result = TRMView::GetPropValue(PropName);
  if (!endo::report::IsNull(result)) return result;
  const QString name = PropName.toUpper();
  if (name == QLatin1String("FONT.SIZE")) return qint64(FontSize);
  if (name.startsWith(QLatin1String("FONT."))) return GetFontProp(Font, FontColor, name);
  if (name == QLatin1String("ALIGNMENT")) return qint64(GetAlignment());
  if (name == QLatin1String("LINESPACING")) return qint64(LineSpacing);
  if (name == QLatin1String("CHARSPACING")) return qint64(CharSpacing);
  if (name == QLatin1String("WORDWRAP")) return WordWrap();
  if (name == QLatin1String("AUTOWIDTH")) return AutoWidth();
  if (name == QLatin1String("TEXTONLY")) return TextOnly();
  if (name == QLatin1String("SUPPRESS")) return Suppress();
  if (name == QLatin1String("HIDEZEROS")) return HideZeros();
  if (name == QLatin1String("UNDERLINES")) return Underlines();
  if (name == QLatin1String("RTLREADING")) return RTLReading();
  if (name == QLatin1String("WORDBREAK")) return WordBreak();
  if (name == QLatin1String("LINES.COUNT")) return qint64(Memo.size());
  // Counts the lines as they stand at that moment: expanded, wrapped, or what is left for the next
  // page, depending on the step reached.
  if (name == QLatin1String("LINES1.COUNT")) return qint64(PrintedMemo.size());
  if (name == QLatin1String("LAYOUT")) return qint64(GetLayout());
  if (name == QLatin1String("CALCVALUE")) {
    // An empty first line reads as 0, unless an expression really gave an
    // empty value (a zero hidden by HideZeros still reads as 0).
    if (PrintedMemo.isEmpty() || PrintedMemo.front().isEmpty()) return ValueFlag ? QVariant(QString()) : qint64(0);
    return PrintedMemo.front();
  }
  return {};
}

QVariant TRMMemoView::DoMethod(const QString& MethodName, const QVariant& Par1, const QVariant& Par2,
                               const QVariant& Par3) {
  QVariant result = TRMView::DoMethod(MethodName, Par1, Par2, Par3);
  // List methods act on the template lines in Memo, not on the expanded ones, and are tried only
  // when the base class gave no result.
  if (endo::report::IsNull(result)) DoListMethod(Memo, MethodName, Par1, Par2, Par3, QStringLiteral("LINES"), result);
  return result;
}

// Replaces the expanded lines with the field's text; a null field empties them. While empty values
// are being printed, or without a field, PrintedMemo stays untouched.
void TRMMemoView::LoadFromBlobField(TField* Field) {
  if (RMEmptyValuesFlag || !Field) return;
  PrintedMemo = Field->IsNull() ? QStringList() : endo::report::TextToLines(ToText(Field->Value()));
}

// Writes to its parameters only when the dialog is accepted, so a caller can pass its current
// values and keep them on cancel. As a replaceable function, it can be exchanged or emptied.
std::function<bool(quint32&, QString&)> TRMMemoView::FormatDialog = [](quint32& Format, QString& FormatStr) {
  TRMFmtForm dialog;
  dialog.Format = Format;
  dialog.FormatStr = FormatStr;
  if (dialog.exec() != QDialog::Accepted) return false;
  Format = dialog.Format;
  FormatStr = dialog.FormatStr;
  return true;
};

void TRMMemoView::ShowEditor() {
  if (RMMemoTextEditorHook) RMMemoTextEditorHook(this);
}

// --- record ----------------------------------------------------------------------

void TRMMemoView::SaveToStream(TStream& Stream) {
  SubVersion2 = recordRevision2_;
  TRMView::SaveToStream(Stream);
  // These fields must go out in exactly the order LoadFromStream reads them, since the record has
  // no names or tags to find them by.
  TRMRecordPacker p;
  p.String(Font.family());
  p.Int32(FontSize);
  TFontStyles styles = 0;
  if (Font.bold()) styles |= fsBold;
  if (Font.italic()) styles |= fsItalic;
  if (Font.underline()) styles |= fsUnderline;
  if (Font.strikeOut()) styles |= fsStrikeOut;
  p.Word(RMFontStylesToStyleByte(styles));
  p.Color(FontColor);
  p.Int32(Adjust);
  p.Word(FontCharset);
  // Prepared records leave the highlight out because ApplyHighlight has already put its result
  // into the font and colours. Reader and writer must agree on PreparedMode, or the fields after
  // this point shift.
  if (!PreparedMode) {
    p.Word(Highlight.FontStyle);
    p.Color(Highlight.FontColor);
    p.Color(Highlight.FillColor);
    p.String(HighlightCondition);
  }
  p.Int32(CharSpacing);
  p.Int32(LineSpacing);
  p.WriteTo(Stream);
}

// Reads everything into locals before assigning, so a read that throws leaves the fields set below
// unchanged; those of the base class are loaded by then.
void TRMMemoView::LoadFromStream(TStream& Stream) {
  TRMView::LoadFromStream(Stream);
  const int v = RMStreamVersion;
  const QString family = RMReadStringByVersion(Stream);
  const qint32 size = RMReadInt32(Stream);
  const quint16 style = RMReadWord(Stream);
  const TColor color = RMReadColor(Stream);
  const qint32 adjust = RMReadInt32(Stream);
  quint16 charset = RMReadWord(Stream);
  // The stored word is still read for these versions, to keep the stream position right, but its
  // value is replaced.
  if (v < 23) charset = quint16(RMGlobals().DefaultCharset);
  TRMHighlight highlight = Highlight;
  QString condition = HighlightCondition;
  if (!PreparedMode) {
    highlight.FontStyle = RMReadWord(Stream);
    highlight.FontColor = RMReadColor(Stream);
    highlight.FillColor = RMReadColor(Stream);
    condition = RMReadStringByVersion(Stream);
  } else if (v < 29) {
    RMReadByte(Stream);
  }
  qint32 charSpacing = CharSpacing, lineSpacing = LineSpacing;
  // Records before version 24 end without the spacings, and the object keeps the ones it has.
  if (v >= 24) {
    charSpacing = RMReadInt32(Stream);
    lineSpacing = RMReadInt32(Stream);
  }
  Font.setFamily(family);
  SetFontSize(size);
  const TFontStyles s = RMStyleByteToFontStyles(quint8(style));
  Font.setBold(s & fsBold);
  Font.setItalic(s & fsItalic);
  Font.setUnderline(s & fsUnderline);
  Font.setStrikeOut(s & fsStrikeOut);
  FontColor = color;
  Adjust = adjust;
  FontCharset = charset;
  Highlight = highlight;
  HighlightCondition = condition;
  CharSpacing = charSpacing;
  LineSpacing = lineSpacing;
  if (v == 21) Flags |= flWordWrap;
  // Older templates counted the format kinds from another base; prepared
  // records carry no format to convert.
  if (!PreparedMode) {
    // A format of 1 becomes 4 when read from version 31 and 3 when read from version 32; from
    // version 33 on it is taken as stored.
    if (v < 32)
      Format += 3;
    else if (v == 32)
      Format += 2;
  }
}

// --- context menu ----------------------------------------------------------------

namespace {

// Applies one change to the selected memos of the current page, between the designer's
// BeforeChange and AfterChange. Selected objects of other types are passed over, and without a
// designer nothing happens.
template <class Apply>
void ForSelectedMemos(Apply apply) {
  TRMReportDesigner* designer = RMActiveDesigner;
  if (!designer) return;
  designer->BeforeChange();
  if (TRMPage* page = designer->CurrentPage()) {
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TRMView* v = page->Object(i);
      if (!v->Selected) continue;
      if (auto* memo = dynamic_cast<TRMMemoView*>(v)) apply(memo);
    }
  }
  designer->AfterChange();
}

}  // namespace

void TRMMemoView::AddPopupMenuItems(QMenu* Menu) {
  QAction* format = Menu->addAction(RMLocalizedString(47191));
  // The handler keeps a pointer to this object, so the object must outlive the menu. The action is
  // also the connection's context, so the connection ends with it.
  QObject::connect(format, &QAction::triggered, format, [this] {
    TRMReportDesigner* designer = RMActiveDesigner;
    if (!designer || !FormatDialog) return;
    designer->BeforeChange();
    quint32 value = Format;
    QString text = FormatStr;
    if (!FormatDialog(value, text)) return;
    if (TRMPage* page = designer->CurrentPage())
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TRMView* v = page->Object(i);
        // Format belongs to the base view, so selected objects of any type take it, not just
        // memos. Protected ones are skipped.
        if (!v->Selected || (v->Restrictions & rmrtDontModify)) continue;
        v->Format = value;
        v->FormatStr = text;
      }
  });
  QAction* font = Menu->addAction(RMLocalizedString(47334));
  QObject::connect(font, &QAction::triggered, font, [] {
    if (RMFontEditorHook) RMFontEditorHook(nullptr);
  });
  QAction* clear = Menu->addAction(RMLocalizedString(47347));
  QObject::connect(clear, &QAction::triggered, clear, [] {
    ForSelectedMemos([](TRMMemoView* m) {
      if (m->Restrictions & 4) return;
      m->Memo.clear();
      m->BeforePrintScript.clear();
      m->AfterPrintScript.clear();
    });
  });
  TRMView::AddPopupMenuItems(Menu);
  struct Item {
    int id;
    quint16 flag;
  };
  // The check marks show the state of this object, but a click gives the same new state to all
  // selected memos. If this one wraps and the item is clicked, wrapping goes off everywhere in the
  // selection; the others are not toggled one by one.
  for (const Item& it : {Item{47192, flWordWrap}, Item{47335, flAutoWidth}, Item{47433, flTextOnly},
                         Item{47434, flSuppress}, Item{47438, flHideZeros}, Item{47441, flUnderlines}}) {
    QAction* a = Menu->addAction(RMLocalizedString(it.id));
    a->setCheckable(true);
    a->setChecked(Flags & it.flag);
    // Copied because the list being looped over no longer exists when the action fires.
    const quint16 flag = it.flag;
    QObject::connect(a, &QAction::triggered, a, [flag](bool checked) {
      ForSelectedMemos([flag, checked](TRMMemoView* m) { m->SetFlagBit(flag, checked); });
    });
  }
}

// --- expansion and printing ------------------------------------------------------------

void TRMMemoView::RunScript(const QStringList& Script) {
  if (!Script.isEmpty()) RMGlobalInterpreter()->RunScript(Script);
}

namespace {

bool HasLineBreak(const QString& Text) {
  for (const QChar c : Text)
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) return true;
  return false;
}

}  // namespace

// One template line may become several printed ones when a value contains line breaks, while an
// empty line stays as an empty line and keeps its height. With TextOnly, brackets are left
// unexpanded but line breaks still split the text.
void TRMMemoView::ExpandLines() {
  PrintedMemo.clear();
  for (const QString& line : Memo) {
    QString text = line;
    if (!text.isEmpty() && !TextOnly()) ExpandTag(text);
    if (text.isEmpty())
      PrintedMemo.append(QString());
    else if (HasLineBreak(text))
      PrintedMemo.append(endo::report::TextToLines(text));
    else
      PrintedMemo.append(std::move(text));  // what TextToLines gives, without a list of its own
  }
}

void TRMMemoView::ExpandExpressions() {
  PrintedMemo.clear();
  // A data band printed with empty values gets no lines at all; objects on other bands are still
  // expanded.
  if (RMEmptyValuesFlag && ParentBand && RMIsDataBand(ParentBand->Type)) return;
  ExpandLines();
}

// Any value but zero switches the highlight on. If the value cannot be read as a number, any text
// but an empty one does. The object's own font and colours are overwritten, so callers must save
// them first and restore them afterwards.
void TRMMemoView::ApplyHighlight() {
  if (HighlightCondition.isEmpty() || RMEmptyValuesFlag) return;
  QVariant value;
  try {
    value = RMGlobalParser()->Evaluate(HighlightCondition);
  } catch (const Exception& e) {
    // The message is built here, then the error goes on to the caller, whose scoped values restore
    // the object.
    RMBuildEvalErrorMessage(e);
    throw;
  }
  bool isZero = false;
  try {
    isZero = endo::report::VariantToDouble(value) == 0;
  } catch (const Exception&) {
    isZero = ToText(value).isEmpty();
  }
  if (isZero) return;
  const TFontStyles s = RMStyleByteToFontStyles(quint8(Highlight.FontStyle));
  Font.setBold(s & fsBold);
  Font.setItalic(s & fsItalic);
  Font.setUnderline(s & fsUnderline);
  Font.setStrikeOut(s & fsStrikeOut);
  FontColor = Highlight.FontColor;
  FillColor = Highlight.FillColor;
}

// Writes the object as a prepared record. In pass 0 the before-print script and the expansion run
// here; in pass 1, left by CalcHeight, and pass 2 the lines in PrintedMemo are used as they are.
// Pass 2 writes the lines that fit and keeps the rest. The pass falls back to 0 at the end, so it
// must be set to 2 again for each further part.
void TRMMemoView::PrintToStream(TStream& Stream) {
  ApplyBandAlign(nullptr);
  Measuring = true;
  if (PrintPass == 0) RunScript(BeforePrintScript);
  bool expand = PrintPass != 1 && PrintPass != 2;
  if (PrintPass == 0 && RMActiveReport && RMActiveReport->OnBeforePrint) {
    PrintedMemo = Memo;
    const QString before = JoinedText(PrintedMemo);
    RMActiveReport->DoBeforePrint(PrintedMemo, this);
    // Text changed by the report's handler is final. Only lines it left alone are expanded.
    expand = JoinedText(PrintedMemo) == before;
  }
  if (expand) ExpandExpressions();
  if (!Visible) {
    if (PrintPass == 0) RunScript(AfterPrintScript);
    PrintPass = 0;
    Measuring = false;
    return;
  }
  {
    // The pass ends and the object is as designed again before its
    // after-print script runs, and on an error.
    const auto passDone = qScopeGuard([this] {
      PrintPass = 0;
      Measuring = false;
    });
    // These three undo ApplyHighlight once the record is written; otherwise the highlight of one
    // row would carry over to the next.
    const endo::ScopedValue font(Font);
    const endo::ScopedValue fontColor(FontColor);
    const endo::ScopedValue fillColor(FillColor);
    ApplyHighlight();
    QStringList kept;
    if (PrintPass == 2) {
      // The lines the height calculation wrapped (or the page before left)
      // carry their line-end marks and are not wrapped again.
      PreWrapped = JoinedText(PrintedMemo).contains(kMark);
      BeginDraw();
      WrapText();
      PrintedMemo = RMWrappedLines();
      // Measuring is on, so this paints nothing and only sets LinesDone to the number of lines
      // that fit.
      DrawText();
      EndDraw();
      // With 10 wrapped lines of which 6 fit, the record gets the first 6, and the last 4 return
      // to PrintedMemo after writing, ready for the next part.
      kept = PrintedMemo;
      while (PrintedMemo.size() > LinesDone) PrintedMemo.removeLast();
      // A part cut from the middle of a paragraph may hold no mark, and Draw would then wrap it
      // again. The extra line supplies one; Draw removes it when other lines are present.
      if (!JoinedText(PrintedMemo).contains(kMark)) PrintedMemo.append(QString(kMark));
    }
    const endo::ScopedValue tag(Tag);
    const endo::ScopedValue bandAlign(BandAlign);
    const endo::ScopedValue top(Top);
    const endo::ScopedValue width(Width);
    if (Tag.contains(QLatin1Char('['))) {
      // The tag is expanded with format 0, so the object's own display format does not apply to
      // it.
      const endo::ScopedValue format(Format, 0u);
      ExpandTag(Tag);
    }
    // As wide as a cross band, the object prints with no alignment of its own.
    if (PlaceInCurrentBand()) BandAlign = baNone;
    bool suppressed = false;
    // Compares with the last text that was printed, not with the last row. The values A, A, A, B
    // print as A, blank, blank, B, because LastText stays unchanged while text is suppressed.
    if (Suppress() && JoinedText(PrintedMemo) == LastText) {
      PrintedMemo.clear();
      suppressed = true;
    }
    {
      // Selects the short record in SaveToStream for this one write; the object itself remains a
      // template object.
      const endo::ScopedValue prepared(PreparedMode, true);
      RMWriteViewWithType(Stream, *this);
    }
    if (Suppress() && !suppressed) LastText = JoinedText(PrintedMemo);
    if (PrintPass == 2) PrintedMemo = kept.mid(LinesDone);
  }
  RunScript(AfterPrintScript);
}

// Returns the height the text needs, or 0 for a hidden object or one without lines. As a side
// effect PrintedMemo holds the wrapped lines and PrintPass is 1, so PrintToStream does not expand
// them or run the before-print script a second time.
int TRMMemoView::CalcHeight() {
  PrintPass = 1;
  ApplyBandAlign(nullptr);
  RunScript(BeforePrintScript);
  if (!Visible) return 0;
  PrintedMemo = Memo;
  const QString before = JoinedText(PrintedMemo);
  if (RMActiveReport) RMActiveReport->DoBeforePrint(PrintedMemo, this);
  if (JoinedText(PrintedMemo) == before) ExpandExpressions();
  int result = 0;
  {
    const endo::ScopedValue font(Font);
    const endo::ScopedValue fontColor(FontColor);
    const endo::ScopedValue fillColor(FillColor);
    ApplyHighlight();
    BeginDraw();
    if (!PrintedMemo.isEmpty()) {
      PreWrapped = JoinedText(PrintedMemo).contains(kMark);
      WrapText();
      PrintedMemo = RMWrappedLines();
      result = RMLastTextHeight + 2 * GapY + FrameHeightAllowance(BottomLine.Width, TopLine.Width);
    }
    EndDraw();
  }
  RunScript(AfterPrintScript);
  return result;
}

// Room for one line with the gap on one side. It also sets LineStep, which OverflowHeight relies
// on.
int TRMMemoView::MinLineHeight() {
  LineStep = Spacing() + FontPixelHeight();
  return Spacing() + GapY + FontPixelHeight();
}

// The part of the height that no whole line can use: gaps, frame and the remainder. With Height
// 50, a frame of 2, GapY 1 and a step of 15, the base is 4 and 46 % 15 leaves 1, so the result is
// 5.
int TRMMemoView::SlackHeight() {
  LineStep = Spacing() + FontPixelHeight();
  const int frame = Rnd(double(TopLine.Width) + BottomLine.Width);
  const int base = 2 * GapY + frame;
  // A step of 0 or less (font size 0, negative spacing) holds no line.
  if (LineStep <= 0) return base;
  return base + (Height - frame - 2 * GapY) % LineStep;
}

// Height of the lines now in PrintedMemo, which after a partial print are those left over.
// LineStep must have been set before by WrapText, MinLineHeight or SlackHeight.
int TRMMemoView::OverflowHeight() { return int(PrintedMemo.size()) * LineStep; }

// --- layout and drawing ------------------------------------------------------------

void TRMMemoView::WrapText() {
  // Works in unscaled design pixels and needs DrawRect, so BeginDraw must have run. The result
  // goes to the shared list, the total height and LineStep.
  const QFont font = DesignFont();
  QPaintDevice* device = MeasuringDevice();
  QStringList& wrapped = RMWrappedLines();
  wrapped.clear();
  const int step = Spacing() + FontPixelHeight();
  const bool vertical = Vertical();
  // Vertical text runs along the object's height, so that is the room a line has.
  const int available = vertical ? DrawRect.height() - 2 * GapY : DrawRect.width() - 2 * GapX;
  int total = 0;
  if (RMDocumentMode == 0 && !vertical && PrintedMemo.size() == 1 && PrintedMemo.front().startsWith(QLatin1Char('[')) &&
      TextWidth(font, device, PrintedMemo.front()) > available) {
    // The designer shows a long expression on one line.
    wrapped.append(PrintedMemo.front());
    total = step;
  } else if (PreWrapped) {
    // Taken over without checking widths: a second wrapping could break the lines elsewhere and
    // upset the split between pages.
    wrapped = PrintedMemo;
    total = int(wrapped.size()) * step;
  } else if (WordWrap()) {
    total = RMWrapLines(
        PrintedMemo, wrapped, [&](const QString& s) { return TextWidth(font, device, s); }, available, step,
        WordBreak());
  } else {
    // Lines get the mark even without wrapping, so that later steps see the text as laid out.
    for (const QString& line : PrintedMemo) wrapped.append(line + kMark);
    total = int(wrapped.size()) * step;
  }
  // No spacing follows the last line: three lines with a step of 15 and a spacing of 2 are 43
  // high. Without lines the result would be minus the spacing, which is why CalcHeight and Draw
  // skip empty text.
  RMLastTextHeight = total - Spacing();
  LineStep = step;
}

void TRMMemoView::PrepareFont() {
  canvasFont_ = Font;
  const double pixels = std::clamp(FontSize, -kMaxFontPixels, kMaxFontPixels) * kDesignDpi / kPointsPerInch;
  // A printer font is set in points and scales with the device's resolution; on other canvases it
  // is set in pixels and follows ScaleY.
  if (IsPrinting) {
    canvasFont_.setPointSize(std::clamp(FontSize, 1, kMaxFontPixels));
  } else {
    // At scale 1 the height is rounded, at other scales cut off: 10 points give 13 at scale 1 and,
    // from 16.67, 16 at scale 1.25.
    const int h = ScaleY == 1.0 ? Rnd(pixels) : Rnd(std::trunc(pixels * ScaleY));
    canvasFont_.setPixelSize(std::clamp(h, 1, kMaxFontPixels));
  }
  canvasFont_.setLetterSpacing(QFont::AbsoluteSpacing, Rnd(CharSpacing * ScaleX));
}

namespace {

// Pixel height of the canvas font on the device (0 for a size of 0 or less).
int CanvasFontHeight(const TRMMemoView& m, QPaintDevice* device) {
  // Follows the same rules as PrepareFont, so the two must be changed together. Unlike QFont it
  // can return 0 or less, which tells DrawText to paint nothing.
  const double size = std::clamp(m.FontSize, -kMaxFontPixels, kMaxFontPixels);
  const double pixels = size * kDesignDpi / kPointsPerInch;
  int h;
  if (m.IsPrinting)
    h = Rnd(size * device->logicalDpiY() / kPointsPerInch);
  else
    h = m.ScaleY == 1.0 ? Rnd(pixels) : Rnd(std::trunc(pixels * m.ScaleY));
  return std::clamp(h, -kMaxFontPixels, kMaxFontPixels);
}

// Draws text with its cell's top-left at (x, y); extra pixels are spread
// over the blanks when Extra > 0.
void OutputLine(QPainter* p, const QFontMetricsF& fm, double x, double y, const QString& text, int extra, bool rtl) {
  // Drawing at a point places the baseline there, so the ascent is added to get from the top of
  // the cell to it.
  const double baseline = y + fm.ascent();
  const int blanks = int(text.count(QLatin1Char(' ')));
  if (extra > 0 && blanks > 0) {
    // Word by word, each blank widened by its share of the extra pixels.
    const int share = extra / blanks, rest = extra % blanks;
    int blank = 0;
    double pos = x;
    QString word;
    for (QChar c : text) {
      if (c == QLatin1Char(' ')) {
        p->drawText(QPointF(pos, baseline), word);
        pos += fm.horizontalAdvance(word + c) + share + (blank < rest ? 1 : 0);
        ++blank;
        word.clear();
      } else {
        word += c;
      }
    }
    p->drawText(QPointF(pos, baseline), word);
    return;
  }
  if (rtl) {
    const double w = fm.horizontalAdvance(text);
    // The line starts at X in either reading order: AlignLeft alone would
    // mean the right edge of the box for right-to-left text.
    p->drawText(QRectF(x, y, w + 1, fm.height()),
                Qt::AlignAbsolute | Qt::AlignLeft | Qt::AlignTop | Qt::TextForceRightToLeft, text);
  } else {
    p->drawText(QPointF(x, baseline), text);
  }
}

}  // namespace

// Walks the lines of PrintedMemo in one of three modes: while measuring it only counts them, while
// exporting it hands them on, and otherwise it paints them. LinesDone tells the caller how many
// were handled. WrapText must have run for this object just before, because its text height is
// used here.
void TRMMemoView::DrawText() {
  // No page is a hundred million pixels large: a damaged record with bounds
  // or gaps beyond that lays out no line (its sums would leave the int range).
  constexpr qint64 kMaxExtent = 100000000;
  for (qint64 v : {qint64(DrawRect.left()), qint64(DrawRect.top()), qint64(DrawRect.width()), qint64(DrawRect.height()),
                   qint64(GapX), qint64(GapY), qint64(Top)})
    if (std::abs(v) > kMaxExtent) {
      LinesDone = 0;
      return;
    }
  PrepareFont();
  QPaintDevice* device = Canvas ? Canvas->device() : MeasuringDevice();
  const QFontMetricsF fm(canvasFont_, device);
  const int fontH = CanvasFontHeight(*this, device);
  // The text area lies slightly inside DrawRect: a left of 10 and a width of 100 give edges at 11
  // and 108.
  const int rl = DrawRect.left() + 1, rt = DrawRect.top();
  const int rr = DrawRect.left() + DrawRect.width() - 2, rb = DrawRect.top() + DrawRect.height() - 1;
  const QRect R(rl, rt, rr - rl, rb - rt);
  // WrapText measured without zoom, so its height is scaled here.
  const int TH = Rnd(RMLastTextHeight * ScaleY);
  const int layout = GetLayout();
  const int align = Adjust & 3;
  // The canvas font is never smaller than one pixel, so a font size of 0 must be stopped by the
  // height test.
  const bool output = Canvas && !Exporting && !Measuring && fontH > 0;
  if (output) {
    Canvas->save();
    Canvas->setFont(canvasFont_);
    Canvas->setPen(endo::ColorToQColor(FontColor));
    // Intersecting keeps a clip already set on the canvas, such as the area being repainted.
    Canvas->setClipRect(R, Qt::IntersectClip);
  }
  const int count = int(PrintedMemo.size());
  // Divides the object's frame among its lines: 8 is top, 4 left, 2 bottom, 1 right. With all
  // sides visible, three lines get 13, 5 and 7, and a single line gets 15.
  auto frameBits = [&](int i) {
    int bits = 8 * TopLine.Visible + 4 * LeftLine.Visible + 2 * BottomLine.Visible + 1 * RightLine.Visible;
    if (count > 1) {
      if (i == 0) bits &= ~2;
      if (i == count - 1) bits &= ~8;
      if (i > 0 && i < count - 1) bits &= ~10;
    }
    return bits;
  };
  LinesDone = 0;
  if (!Vertical()) {
    int y = layout == 0 ? rt + GapY : layout == 1 ? rt + (rb - rt - TH) / 2 : rb - TH - GapY;
    // With middle or bottom layout a text too long for the object would start above it, and too
    // many lines would seem to fit. Counting therefore starts at the top.
    if (Measuring && layout != 0) y = Top;
    const int step = Rnd(Spacing() * ScaleY) + fontH;
    for (int i = 0; i < count; ++i) {
      // Stops before a line that would pass the bottom edge. Starting at 1 with a step of 15 and
      // the edge at 50, lines at 1, 16 and 31 fit; the next would end at 61, so LinesDone is 3.
      if (Measuring && y + step > rb) break;
      const QString line = WithoutMark(PrintedMemo[i]);
      const int W = TextWidth(canvasFont_, device, line);
      // In 64 bits: a damaged record may carry bounds and gaps near the int range.
      qint64 left = qint64(rl) + GapX;
      if (align == 1)
        left = qint64(rr) - W - GapX;
      else if (align == 2)
        left = rl + (qint64(rr) - rl - W - 2 * qint64(GapX)) / 2;
      const int x = HeldToInt(left);
      if (Exporting) {
        RMExportLineText(R, x, this, frameBits(i), line, y);
      } else if (output) {
        // Width left over in justified text. For a line that is too wide this is negative, and
        // OutputLine draws it unstretched.
        const int extra = align == 3 ? HeldToInt(qint64(rr) - rl - W - 2 * qint64(GapX)) : 0;
        OutputLine(Canvas, fm, x, y, line, extra, RTLReading());
      }
      ++LinesDone;
      y += step;
    }
  } else {
    // Lines of vertical text stand side by side from left to right, so the layout picks the
    // starting column and the alignment below works along the height.
    int x = layout == 0 ? rl + GapX : layout == 1 ? rl + (rr - rl - TH) / 2 : rr - TH - GapX;
    const int step = Rnd(Spacing() * ScaleX) + fontH;
    for (int i = 0; i < count; ++i) {
      const QString line = WithoutMark(PrintedMemo[i]);
      const int W = TextWidth(canvasFont_, device, line);
      // The text reads upwards, so a left-aligned line starts near the bottom edge and a
      // right-aligned one starts its own width below the top.
      qint64 top = qint64(rb) - GapY;
      if (align == 1)
        top = qint64(rt) + GapY + W;
      else if (align == 2)
        top = rb - (qint64(rb) - rt - W - 2 * qint64(GapY)) / 2;
      else if (align == 3)
        top = qint64(Top) + (qint64(rb) - rt - 2 * qint64(GapY));
      const int y = HeldToInt(top);
      if (Exporting) {
        RMExportLineText(R, x, this, 0, line, y);
      } else if (output) {
        Canvas->save();
        // The origin moves to the line's start before turning, so the line can be drawn at (0, 0)
        // and runs upwards from there.
        Canvas->translate(x, y);
        Canvas->rotate(-90);
        const int extra = align == 3 ? HeldToInt(qint64(rb) - rt - 2 * qint64(GapY) - W) : 0;
        OutputLine(Canvas, fm, 0, 0, line, extra, RTLReading());
        Canvas->restore();
      }
      ++LinesDone;
      x += step;
    }
  }
  if (output) Canvas->restore();
}

// Rules lines over the object's full height at the spacing of the text, however many lines of text
// there are. Colour and width come from the top frame line.
void TRMMemoView::DrawUnderlines() {
  if (!Canvas) return;
  const int fontH = CanvasFontHeight(*this, Canvas->device());
  const int step = Rnd(Spacing() * ScaleY) + fontH;
  // A step of 0 or less (font size 0, negative spacing) rules no lines.
  if (step <= 0) return;
  Canvas->save();
  QPen pen(endo::ColorToQColor(TopLine.Color), std::max(0, Rnd(TopLine.Width)));
  Canvas->setPen(pen);
  // Only the rules the canvas shows are drawn: a damaged record may make
  // the object millions of lines high.
  QRectF shown;
  if (Canvas->hasClipping())
    shown = Canvas->clipBoundingRect();
  else if (Canvas->device())
    shown = Canvas->transform().inverted().mapRect(QRectF(0, 0, Canvas->device()->width(), Canvas->device()->height()));
  const qint64 base = qint64(Top) + GapY + Rnd(2 * ScaleY) + fontH;
  // One rule for each whole step of the height: 100 with a step of 15 gives rules 0 to 5.
  qint64 first = 0, last = Height / step - 1;
  if (!shown.isNull()) {
    // Rounding outwards at both ends keeps rules that are only partly inside the visible area.
    first = std::max<qint64>(first, qint64(std::floor((shown.top() - base) / step)));
    last = std::min<qint64>(last, qint64(std::ceil((shown.bottom() - base) / step)));
  }
  for (qint64 i = first; i <= last; ++i) {
    const int y = int(base + step * i);
    Canvas->drawLine(Left, y, Left + Width - 1, y);
  }
  Canvas->restore();
}

// Width the unwrapped template lines need, in design units, with gaps, frame and one spare pixel.
// One character spacing comes off because none is needed after the last character.
int TRMMemoView::MeasureWidth() {
  PrepareFont();
  const QFontMetricsF fm(canvasFont_, MeasuringDevice());
  double widest = 0;
  QStringList lines = Memo;
  // The marks are not printed, so they must not add to the width.
  for (QString& line : lines) line.remove(kMark);
  for (const QString& line : lines) widest = std::max(widest, fm.horizontalAdvance(line));
  // In floating point: a damaged record may carry gaps near the int range.
  return Rnd(widest / ScaleX + 2.0 * GapX + LeftLine.Width / 2 + RightLine.Width / 2 + 1.0 - double(CharSpacing));
}

// Paints or exports the object from Memo as it stands, without expanding anything. An automatic
// width or height is stored in the object and is not put back afterwards.
void TRMMemoView::Draw(QPainter* ACanvas) {
  if (AutoWidth() && !Memo.isEmpty() && RMDocumentMode == 1) {
    const int w = MeasureWidth();
    if (Vertical()) {
      Height = w;
    } else {
      // True for right-aligned and justified text, which keep their right edge: Left 100 and Width
      // 80 with a needed width of 50 give Left 130. This must come before Width is overwritten.
      if (Adjust & 1)
        Left = qint32(std::clamp<qint64>(qint64(Left) + Width - w, std::numeric_limits<qint32>::min(),
                                         std::numeric_limits<qint32>::max()));
      Width = w;
    }
  }
  ApplyBandAlign(ACanvas);
  Measuring = false;
  PrintedMemo = Memo;
  if (!PrintedMemo.isEmpty()) {
    // Looks for the mark before the next line removes a trailing one, since that may be the only
    // sign that the text is already wrapped.
    PreWrapped = JoinedText(PrintedMemo).contains(kMark);
    if (PrintedMemo.size() > 1 && PrintedMemo.back() == QString(kMark)) PrintedMemo.removeLast();
    const double sx = ScaleX, sy = ScaleY;
    // Wrapping is done at scale 1, so line breaks do not move with the zoom. The real scale is
    // back before the second BeginDraw, which prepares the actual drawing.
    ScaleX = ScaleY = 1.0;
    BeginDraw();
    WrapText();
    EndDraw();
    ScaleX = sx;
    ScaleY = sy;
    PrintedMemo = RMWrappedLines();
  }
  BeginDraw();
  // An export takes just the text from here; background, frame and rules are not drawn.
  if (!Exporting) {
    DrawBackground();
    DrawFrame();
    if (Underlines()) DrawUnderlines();
  }
  if (!PrintedMemo.isEmpty()) DrawText();
  EndDraw();
}

void TRMMemoView::ExportData() {
  TRMView::ExportData();
  // With this flag set and no canvas, Draw runs the normal layout and DrawText passes the lines to
  // RMExportLineText.
  Exporting = true;
  Draw(nullptr);
  Exporting = false;
}
