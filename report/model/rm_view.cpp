/*
 * Gives report objects their properties by name and prints a view into an output stream.
 * RegisterProps fills the list of property records, while reading and writing a value by name goes
 * through GetPropValue and SetPropValue, which do not consult that list. Printing runs in a fixed
 * order: event and script, visibility test, tag expansion, placement in the band, record, closing
 * script. The steps share globals for the current object, band and active report, so these must be
 * set before printing. Copying a view goes through its stream record.
 */
#include "report/model/rm_view.h"

#include <QAction>
#include <QHash>
#include <QLocale>
#include <QMenu>
#include <array>

#include "platform/base/scoped_value.h"
#include "platform/base/stream.h"
#include "report/expr/rm_identity_cache.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_designer.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_object_names.h"
#include "report/model/rm_page.h"
#include "report/model/rm_report.h"
#include "report/model/rm_view_record.h"

using endo::report::ToText;
using endo::report::VariantToBool;
using endo::report::VariantToDouble;
using endo::report::VariantToInt;

namespace {

[[noreturn]] void ListIndexError(qint64 index) {
  throw ERangeError("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

// --- TRMObject -------------------------------------------------------------------

void TRMObject::ClearProps() { props_.clear(); }

// Each record is allocated separately, so a pointer from FindPropRec stays valid while more
// properties are added. Names are not checked for duplicates; a lookup finds the first.
int TRMObject::AddProp(const QString& Name, quint16 PropKind, TRMPropEditor Editor) {
  auto rec = std::make_unique<TRMPropRec>();
  rec->Name = Name;
  rec->PropKind = PropKind;
  rec->Editor = std::move(Editor);
  props_.push_back(std::move(rec));
  return int(props_.size()) - 1;
}

// Names and values are paired by position, so both lists need the same order and length. An empty
// list, or one that begins with a null, leaves EnumValues unset.
int TRMObject::AddEnumProp(const QString& Name, const QString& NamesText, TRMPropEditor Editor,
                           const QVariantList& Values) {
  const int index = AddProp(Name, rmpkEnum, std::move(Editor));
  TRMPropRec& rec = *props_.back();
  rec.EnumNames = std::make_unique<QStringList>();
  RMSplitSemicolons(NamesText, *rec.EnumNames);
  if (!Values.isEmpty() && !endo::report::IsNull(Values.front())) rec.EnumValues = Values;
  return index;
}

// Removes the first record with this name, ignoring case; an unknown name changes nothing.
void TRMObject::DeleteProp(const QString& Name) {
  for (auto it = props_.begin(); it != props_.end(); ++it) {
    if ((*it)->Name.compare(Name, Qt::CaseInsensitive) == 0) {
      props_.erase(it);
      return;
    }
  }
}

TRMPropRec* TRMObject::FindPropRec(const QString& Name) const {
  for (const auto& rec : props_)
    if (rec->Name.compare(Name, Qt::CaseInsensitive) == 0) return rec.get();
  return nullptr;
}

// Names are compared exactly, so PropName has to arrive in upper case. A name that is none of the
// four leaves the font and color alone.
void TRMObject::SetFontProp(QFont& Font, TColor& FontColor, const QString& PropName, const QVariant& Value) {
  if (PropName == QLatin1String("FONT.NAME")) {
    Font.setFamily(ToText(Value));
  } else if (PropName == QLatin1String("FONT.SIZE")) {
    Font.setPointSize(int(VariantToInt(Value)));
  } else if (PropName == QLatin1String("FONT.STYLE")) {
    // The style byte has its own bit layout and is converted on the way in; GetFontProp converts
    // it back, so both directions must change together.
    const TFontStyles s = RMStyleByteToFontStyles(quint8(VariantToInt(Value)));
    Font.setBold(s & fsBold);
    Font.setItalic(s & fsItalic);
    Font.setUnderline(s & fsUnderline);
    Font.setStrikeOut(s & fsStrikeOut);
  } else if (PropName == QLatin1String("FONT.COLOR")) {
    FontColor = TColor(VariantToInt(Value));
  }
}

QVariant TRMObject::GetFontProp(const QFont& Font, TColor FontColor, const QString& PropName) {
  if (PropName == QLatin1String("FONT.NAME")) return Font.family();
  // Qt returns -1 here for a font whose size was set in pixels.
  if (PropName == QLatin1String("FONT.SIZE")) return qint64(Font.pointSize());
  if (PropName == QLatin1String("FONT.STYLE")) {
    TFontStyles s = 0;
    if (Font.bold()) s |= fsBold;
    if (Font.italic()) s |= fsItalic;
    if (Font.underline()) s |= fsUnderline;
    if (Font.strikeOut()) s |= fsStrikeOut;
    return qint64(RMFontStylesToStyleByte(s));
  }
  if (PropName == QLatin1String("FONT.COLOR")) return qint64(FontColor);
  return {};
}

// MethodName must be in upper case and ListName must match its prefix, as in "MEMO.ADD". Result is
// written only by the index read and by INDEXOF, so it keeps its value for any other call.
void TRMObject::DoListMethod(QStringList& List, const QString& MethodName, const QVariant& Par1, const QVariant& Par2,
                             const QVariant& Par3, const QString& ListName, QVariant& Result) {
  auto line = [&List](const QVariant& index) -> QString& {
    const qint64 i = VariantToInt(index);
    if (i < 0 || i >= List.size()) ListIndexError(i);
    return List[int(i)];
  };
  // The arguments of ADD, DELETE and INDEXOF arrive as expression text and are evaluated here;
  // those of the index properties are used as plain values.
  auto evaluate = [](const QVariant& expression) { return RMGlobalParser()->Evaluate(ToText(expression)); };
  if (MethodName == QLatin1String("SETINDEXPROPERTY")) {
    if (ToText(Par1) == ListName) line(Par2) = ToText(Par3);
  } else if (MethodName == QLatin1String("GETINDEXPROPERTY")) {
    if (ToText(Par1) == ListName) Result = line(Par2);
  } else if (MethodName == ListName + QLatin1String(".ADD")) {
    List.append(ToText(evaluate(Par1)));
  } else if (MethodName == ListName + QLatin1String(".CLEAR")) {
    List.clear();
  } else if (MethodName == ListName + QLatin1String(".DELETE")) {
    // Evaluated once and kept, so the index checked is the index removed even if the expression
    // gives another value next time.
    const QVariant index = evaluate(Par1);
    line(index);  // range check
    List.removeAt(int(VariantToInt(index)));
  } else if (MethodName == ListName + QLatin1String(".INDEXOF")) {
    // The result is -1 when no line equals the text.
    Result = qint64(List.indexOf(ToText(evaluate(Par1))));
  }
}

// --- TRMView -------------------------------------------------------------------------

quint32 RMDefaultFormat() {
  const QString point = QLocale::system().decimalPoint();
  const quint8 separator = point.isEmpty() ? quint8('.') : quint8(point.at(0).unicode() & 0xFF);
  // The low byte holds the decimal separator and the bits above it the number 2. With a point (46)
  // this gives 512 + 46 = 558.
  return (2u << 8) | separator;
}

TRMView::TRMView() {
  Format = RMDefaultFormat();
  BaseName = QStringLiteral("View");
  Flags = flPrintFrame | flPrintVisible;
}

TRMView::~TRMView() {
  // The global must not keep pointing to a destroyed view.
  if (RMCurrentObject == this) RMCurrentObject = nullptr;
}

void TRMView::SetFlag(quint16 Mask, bool On) {
  // With this restriction set, the call is ignored without any error.
  if (Restrictions & rmrtDontModify) return;
  Flags &= quint16(~Mask);
  if (On) Flags |= Mask;
}

void TRMView::RegisterProps() {
  // Starting from an empty list lets this run again without doubling the records.
  ClearProps();
  AddProp(QStringLiteral("Name"), rmpkText + rmpkSingleSelection);
  AddProp(QStringLiteral("Left"), rmpkPageUnits);
  AddProp(QStringLiteral("Top"), rmpkPageUnits);
  AddProp(QStringLiteral("Height"), rmpkPageUnits);
  AddProp(QStringLiteral("Width"), rmpkPageUnits);
  AddProp(QStringLiteral("Flags"), 0);
  AddProp(QStringLiteral("IsPrinting"), 0);
  // Band and subreport views get none of the frame, fill, tag and alignment properties that
  // follow.
  const QString cls = ClassName();
  if (cls != QLatin1String("TRMBandView") && cls != QLatin1String("TRMSubReportView")) {
    AddProp(QStringLiteral("FrameTyp"), rmpkInteger);
    AddProp(QStringLiteral("FrameWidth"), rmpkPageUnits + rmpkFloat);
    AddProp(QStringLiteral("FrameColor"), rmpkColor);
    // The values are not consecutive: the sixth name, psDouble, stands for 7. Without the list of
    // values, positions would be taken for styles. BandAlign below has a similar gap after 5.
    AddEnumProp(QStringLiteral("FrameStyle"), QStringLiteral("psSolid;psDash;psDot;psDashDot;psDashDotDot;psDouble"),
                {}, {0, 1, 2, 3, 4, 7});
    AddProp(QStringLiteral("FillColor"), rmpkColor);
    AddProp(QStringLiteral("Tag"), rmpkEditor + rmpkSingleSelection, RMHookEditor(RMTagEditorHook));
    AddEnumProp(QStringLiteral("BandAlign"),
                QStringLiteral("baNone;baLeft;baRight;baCenter;baWidth;baBottom;baClient;baHeight;baRest"), {},
                {0, 1, 2, 3, 4, 5, 7, 8, 9});
    AddProp(QStringLiteral("PrintFrame"), rmpkBoolean);
    AddProp(QStringLiteral("PrintVisible"), rmpkBoolean);
  }
  AddProp(QStringLiteral("Visible"), rmpkBoolean);
  AddProp(QStringLiteral("Memo"), rmpkEditor + rmpkSingleSelection, RMHookEditor(RMMemoTextEditorHook));
  AddProp(QStringLiteral("Memo.Count"), 0);
  AddProp(QStringLiteral("Restrictions"), rmpkEditor, RMHookEditor(RMRestrictionsEditorHook));
}

void TRMView::SetPropValue(const QString& PropName, const QVariant& Value) {
  // Names match in any case, and an unknown name is ignored.
  const QString name = PropName.toUpper();
  auto lines = [this]() { return std::array<TRMFrameLine*, 4>{&LeftLine, &TopLine, &RightLine, &BottomLine}; };
  if (name == QLatin1String("NAME")) {
    Name = ToText(Value);
  } else if (name == QLatin1String("LEFT")) {
    Left = qint32(VariantToInt(Value));
  } else if (name == QLatin1String("TOP")) {
    Top = qint32(VariantToInt(Value));
  } else if (name == QLatin1String("WIDTH")) {
    Width = qint32(VariantToInt(Value));
  } else if (name == QLatin1String("HEIGHT")) {
    Height = qint32(VariantToInt(Value));
  } else if (name == QLatin1String("FLAGS")) {
    Flags = quint16(VariantToInt(Value));
  } else if (name == QLatin1String("FRAMETYP")) {
    // One bit for each side: 1 right, 2 bottom, 4 left, 8 top. The value 5 shows the left and
    // right lines and hides the other two. GetPropValue builds the same sum.
    const qint64 sides = VariantToInt(Value);
    RightLine.Visible = sides & 1;
    BottomLine.Visible = sides & 2;
    LeftLine.Visible = sides & 4;
    TopLine.Visible = sides & 8;
  } else if (name == QLatin1String("FRAMEWIDTH")) {
    const float width = float(VariantToDouble(Value));
    for (TRMFrameLine* line : lines()) line->Width = width;
  } else if (name == QLatin1String("FRAMECOLOR")) {
    const TColor color = TColor(VariantToInt(Value));
    for (TRMFrameLine* line : lines()) line->Color = color;
  } else if (name == QLatin1String("FRAMESTYLE")) {
    const quint8 style = quint8(VariantToInt(Value));
    for (TRMFrameLine* line : lines()) line->Style = style;
  } else if (name == QLatin1String("FILLCOLOR")) {
    FillColor = TColor(VariantToInt(Value));
  } else if (name == QLatin1String("VISIBLE")) {
    Visible = VariantToBool(Value);
  } else if (name == QLatin1String("MEMO") || name == QLatin1String("DATAFIELD")) {
    // Both names replace the whole memo, while reading DATAFIELD gives just the first line.
    Memo = endo::report::TextToLines(ToText(Value));
  } else if (name == QLatin1String("GAPX")) {
    GapX = qint32(VariantToInt(Value));
  } else if (name == QLatin1String("GAPY")) {
    GapY = qint32(VariantToInt(Value));
  } else if (name == QLatin1String("STRETCHED")) {
    SetStretched(VariantToBool(Value));
  } else if (name == QLatin1String("BANDALIGN")) {
    BandAlign = quint8(VariantToInt(Value));
  } else if (name == QLatin1String("TAG")) {
    Tag = ToText(Value);
  } else if (name == QLatin1String("PRINTFRAME")) {
    SetPrintFrame(VariantToBool(Value));
  } else if (name == QLatin1String("PRINTVISIBLE")) {
    SetPrintVisible(VariantToBool(Value));
  }
}

QVariant TRMView::GetPropValue(const QString& PropName) {
  const QString name = PropName.toUpper();
  if (name == QLatin1String("NAME")) return Name;
  if (name == QLatin1String("LEFT")) return qint64(Left);
  if (name == QLatin1String("TOP")) return qint64(Top);
  if (name == QLatin1String("WIDTH")) return qint64(Width);
  if (name == QLatin1String("HEIGHT")) return qint64(Height);
  if (name == QLatin1String("FLAGS")) return qint64(Flags);
  if (name == QLatin1String("FRAMETYP"))
    return qint64(8 * TopLine.Visible + 4 * LeftLine.Visible + 2 * BottomLine.Visible + RightLine.Visible);
  // Width, color and style are set on all four lines together but read from the top one, so lines
  // that differ are reported by the top line's value.
  if (name == QLatin1String("FRAMEWIDTH")) return double(TopLine.Width);
  if (name == QLatin1String("FRAMECOLOR")) return qint64(TopLine.Color);
  if (name == QLatin1String("FRAMESTYLE")) return qint64(TopLine.Style);
  if (name == QLatin1String("FILLCOLOR")) return qint64(FillColor);
  if (name == QLatin1String("VISIBLE")) return Visible;
  if (name == QLatin1String("MEMO")) return Memo.join(QStringLiteral("\r\n"));
  if (name == QLatin1String("GAPX")) return qint64(GapX);
  if (name == QLatin1String("GAPY")) return qint64(GapY);
  if (name == QLatin1String("STRETCHED")) return Stretched();
  if (name == QLatin1String("DATAFIELD")) return Memo.isEmpty() ? QString() : Memo.front();
  if (name == QLatin1String("BANDALIGN")) return qint64(BandAlign);
  if (name == QLatin1String("MEMO.COUNT")) return qint64(Memo.size());
  if (name == QLatin1String("TAG")) return Tag;
  if (name == QLatin1String("PRINTFRAME")) return PrintFrame();
  if (name == QLatin1String("PRINTVISIBLE")) return PrintVisible();
  if (name == QLatin1String("ISPRINTING")) return IsPrinting;
  return {};
}

QVariant TRMView::DoMethod(const QString& MethodName, const QVariant& Par1, const QVariant& Par2,
                           const QVariant& Par3) {
  QVariant result = TRMObject::DoMethod(MethodName, Par1, Par2, Par3);
  // The memo methods are tried only when the base class gave no result.
  if (endo::report::IsNull(result)) DoListMethod(Memo, MethodName, Par1, Par2, Par3, QStringLiteral("MEMO"), result);
  // Goes through the virtual setter, so a class that overrides SetPropValue takes part in hiding
  // and showing.
  if (MethodName == QLatin1String("HIDE"))
    SetPropValue(QStringLiteral("Visible"), false);
  else if (MethodName == QLatin1String("SHOW"))
    SetPropValue(QStringLiteral("Visible"), true);
  return result;
}

void TRMView::SetBounds(qint32 ALeft, qint32 ATop, qint32 AWidth, qint32 AHeight) {
  Left = ALeft;
  Top = ATop;
  Width = AWidth;
  Height = AHeight;
}

void TRMView::PrepareForCanvas(QPainter* ACanvas) {
  Canvas = ACanvas;
  RMCurrentObject = this;
}

// Copies by writing the source's record to memory and reading it here, so apart from the three
// fields set directly, a field missing from the record is not copied.
void TRMView::Assign(TRMView& Source) {
  Name = Source.Name;
  TypeCode = Source.TypeCode;
  Selected = Source.Selected;
  // The record is written and read at version 40; the version of a stream
  // being read around the copy stays as it was.
  endo::report::ScopedStreamVersion version(40);
  TMemoryStream stream;
  // Cleared on both sides, so that the record is written and read in the same mode. The source
  // keeps it cleared afterwards.
  Source.PreparedMode = false;
  Source.SaveToStream(stream);
  stream.SetPosition(0);
  PreparedMode = false;
  LoadFromStream(stream);
}

void TRMView::CreateUniqueName() {
  endo::report::ObjectNameSet names(RMActiveReport);
  names.GiveUniqueName(*this);
}

// Tests just the top left corner of this view, with the band's edges counted as inside. Where
// bands overlap, the last one on the page wins; without a designer or page the result is null.
TRMView* TRMView::FindBandUnder() {
  TRMPage* page = RMActiveDesigner ? RMActiveDesigner->CurrentPage() : nullptr;
  if (!page) return nullptr;
  TRMView* found = nullptr;
  for (int i = 0; i < page->ObjectCount(); ++i) {
    TRMView* v = page->Object(i);
    if (v->TypeCode == 2 && Left >= v->Left && Left <= v->Left + v->Width && Top >= v->Top && Top <= v->Top + v->Height)
      found = v;
  }
  return found;
}

namespace {

// A text with bracketed expressions, taken apart: the text before each
// expression, the expressions, and the text after the last one. A value put
// in place of an expression is never searched for brackets, so the pieces
// depend on the text alone.
struct TRMTagPieces {
  QStringList texts;
  QStringList expressions;
};

// Yields one more text than expressions, which ExpandTag relies on: "No [A] of [B]!" gives the
// texts "No ", " of " and "!" and the expressions "A" and "B".
TRMTagPieces SplitTag(const QString& Text) {
  TRMTagPieces pieces;
  int from = 0;
  int i = int(Text.indexOf(QLatin1Char('[')));
  while (i >= 0) {
    int stop = RMMatchingBracket(Text, i);
    if (stop < 0) stop = int(Text.size()) - 1;
    pieces.texts.append(Text.mid(from, i - from));
    pieces.expressions.append(Text.mid(i + 1, stop - i - 1));
    from = stop + 1;
    // When an expression closes the text, the search stops here and the last text piece is empty.
    i = from < Text.size() ? int(Text.indexOf(QLatin1Char('['), from)) : -1;
  }
  pieces.texts.append(Text.mid(from));
  return pieces;
}

// Memo lines come back unchanged on every record: each is taken apart once.
constexpr qsizetype kMaxCachedTags = 1024;

}  // namespace

void TRMView::ExpandTag(QString& Text) {
  if (!Text.contains(QLatin1Char('['))) return;
  thread_local QHash<QString, TRMTagPieces> cache;
  thread_local TRMIdentityCache<TRMTagPieces> recent;
  // The identity cache is asked first; the hash by content is searched only when that has no
  // entry.
  const TRMTagPieces* found = recent.Find(Text);
  if (!found) {
    auto it = cache.constFind(Text);
    if (it == cache.constEnd()) {
      // A full cache is emptied as a whole, which limits memory without tracking the age of
      // entries. Dropped texts are simply taken apart again.
      if (cache.size() >= kMaxCachedTags) cache.clear();
      it = cache.insert(Text, SplitTag(Text));
    }
    found = &recent.Put(Text, it.value());
  }
  // The pieces are copied: an expression may expand another text meanwhile.
  const TRMTagPieces pieces = *found;
  // Texts and values are joined in turn. Without an active report the expressions add nothing, so
  // "No [A]!" becomes "No !".
  QString result = pieces.texts[0];
  for (qsizetype k = 0; k < pieces.expressions.size(); ++k) {
    if (RMActiveReport) result += RMActiveReport->GetExpressionText(pieces.expressions[k]);
    result += pieces.texts[k + 1];
  }
  Text = std::move(result);
}

void TRMView::ExportData() {
  if (RMActiveReport) RMActiveReport->ExportObject(this);
}

void TRMView::AddPopupMenuItems(QMenu* Menu) {
  Menu->addSeparator();
  QAction* item = Menu->addAction(RMLocalizedString(47190));
  item->setCheckable(true);
  item->setChecked(Stretched());
  // The handler looks up the designer when the item is clicked and changes every selected object
  // on its page, not just the view that built the menu. With the item as context, the connection
  // ends when the item is deleted.
  QObject::connect(item, &QAction::triggered, item, [](bool checked) {
    TRMReportDesigner* designer = RMActiveDesigner;
    if (!designer) return;
    designer->BeforeChange();
    if (TRMPage* page = designer->CurrentPage()) {
      for (int i = 0; i < page->ObjectCount(); ++i)
        if (page->Object(i)->Selected) page->Object(i)->SetStretched(checked);
    }
    designer->AfterChange();
  });
}

void TRMView::PrintToStream(TStream& Stream) {
  // Makes this the current object before the report event and the scripts run.
  PrepareForCanvas(Canvas);
  // The event receives a copy, so the memo itself stays ready for the next record.
  PrintedMemo = Memo;
  if (RMActiveReport) RMActiveReport->DoBeforePrint(PrintedMemo, this);
  RMGlobalInterpreter()->RunScript(BeforePrintScript);
  // Tested only now because the event or the script may have hidden the view. A hidden view writes
  // no record, and its closing script does not run.
  if (!Visible) return;

  // Restores the tag on leaving, so the next print expands the original expressions again. Until
  // then the record and the closing script see the expanded tag.
  const endo::ScopedValue tag(Tag);
  if (Tag.contains(QLatin1Char('['))) ExpandTag(Tag);

  // May change Top or Width, so it has to come before the record is written.
  PlaceInCurrentBand();
  RMWriteViewWithType(Stream, *this);
  RMGlobalInterpreter()->RunScript(AfterPrintScript);
}

// The result is true only when the width was taken from the band; a changed Top still returns
// false. Without a current band nothing moves.
bool TRMView::PlaceInCurrentBand() {
  const TRMBand* band = RMCurrentBand;
  if (!band) return false;
  switch (BandAlign) {
    case baBottom:
      // Puts the lower edge on the band's lower edge: with Y 100, a band height of 50 and a view
      // height of 20, Top becomes 130.
      Top = band->Y + band->Height - Height;
      return false;
    case baTop:
      Top = band->Y;
      return false;
    case baWidth:
      // Bands that are not cross bands leave the width alone here.
      if (!RMIsCrossBand(band->Type)) return false;
      Width = band->Width;
      return true;
    default:
      return false;
  }
}
