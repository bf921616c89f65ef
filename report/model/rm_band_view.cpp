/*
 * Implements a report band as a template object: the properties it offers, the fields and flag
 * bits behind them, its context menu, its stream record and its picture in the designer. The band
 * type in the low byte of LineKind steers nearly all of this through the type tables below. While
 * a report is generated and ParentBand is set, position and size properties go to that running
 * band and leave the template alone. Draw overwrites the band's place with the width or height of
 * the page and keeps the former values in across_, which SaveToStream and LoadFromStream consult
 * so that painting does not change the saved record.
 */
#include "report/model/rm_band_view.h"

#include <QAction>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "platform/base/scoped_value.h"
#include "platform/base/stream.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_dataset.h"
#include "report/model/rm_designer.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_page.h"
#include "report/model/rm_view_record.h"

using endo::report::ToText;
using endo::report::VariantToBool;
using endo::report::VariantToInt;

bool TRMBandView::ShowBandTitles = true;

namespace {

// The title tab lies outside the band's rectangle, above a horizontal band and to the left of a
// cross band. Draw and GetClipRegion must use the same height, or part of the tab would fall
// outside the region.
constexpr int kTitleTabHeight = 18;
constexpr int kMinTitleWidth = 100;
constexpr TColor kBandFrameColor = 0xFF8080;
// Columns drawn further out than this are off any paper.
constexpr qint64 kMaxColumnX = 100000;

// The band types that offer a choice, in the inspector and the context menu
// alike.
constexpr quint8 kStretchableTypes[] = {btReportTitle,  btReportSummary,   btPageHeader,    btMasterHeader,
                                        btMasterData,   btMasterFooter,    btDetailHeader,  btDetailData,
                                        btDetailFooter, btSubDetailHeader, btSubDetailData, btSubDetailFooter,
                                        btGroupHeader,  btGroupFooter,     btCrossHeader,   btChild};
constexpr quint8 kNewPageTypes[] = {btReportTitle,  btReportSummary, btMasterData,      btMasterFooter, btDetailData,
                                    btDetailFooter, btSubDetailData, btSubDetailFooter, btGroupHeader};
constexpr quint8 kSubsetTypes[] = {btMasterData, btDetailData};
constexpr quint8 kBreakableTypes[] = {
    btReportTitle,  btReportSummary,   btMasterHeader,  btMasterData,      btMasterFooter, btDetailHeader, btDetailData,
    btDetailFooter, btSubDetailHeader, btSubDetailData, btSubDetailFooter, btGroupHeader,  btGroupFooter,  btChild};
constexpr quint8 kPageEdgeTypes[] = {btPageHeader, btPageFooter};
// A table of one entry, so that the context menu can treat the page footer like the longer type
// lists.
constexpr quint8 kPageFooterType[] = {btPageFooter};
constexpr quint8 kRepeatingHeaderTypes[] = {btMasterHeader, btDetailHeader, btSubDetailHeader, btGroupHeader,
                                            btCrossHeader};
constexpr quint8 kPageOrColumnHeaderTypes[] = {btPageHeader, btColumnHeader};
constexpr quint8 kDataTypes[] = {btMasterData, btDetailData, btSubDetailData};
// Every band type but the page footer: the bands a child band may follow.
constexpr auto kChildOwnerTypes = [] {
  // The loop runs up to and including btNone and leaves one type out, so with types numbered from
  // zero it fills exactly btNone entries. As this is evaluated at compile time, a write past the
  // array would not compile.
  std::array<quint8, btNone> types{};
  size_t n = 0;
  for (int t = btReportTitle; t <= btNone; ++t)
    if (t != btPageFooter) types[n++] = quint8(t);
  return types;
}();

bool In(quint8 type, std::span<const quint8> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// The localized string 47483 decides between the two fonts: "1" gives the Chinese face at 9
// points, anything else Arial at 8. TitleWidth measures with this font and Draw paints with it, so
// the tab fits its caption.
QFont TitleFont() {
  QFont f(RMLocalizedString(47483) == QLatin1String("1") ? QStringLiteral("宋体") : QStringLiteral("Arial"));
  f.setPointSize(RMLocalizedString(47483) == QLatin1String("1") ? 9 : 8);
  return f;
}

// A type beyond the name list gives an empty caption instead of an index past its end; TitleWidth
// then falls back to the minimum width.
QString BandCaption(quint8 type) {
  const QStringList& names = RMGlobals().BandTypeNames;
  return type < names.size() ? names[type] : QString();
}

// Pairs a property name with the one flag bit it stands for. Names are in upper case because
// SetPropValue and GetPropValue convert the requested name before comparing. REPEATHEADER1 is
// handled apart, since setting it can change two bits.
struct FlagProp {
  const char* name;
  quint16 flag;
};
constexpr FlagProp kFlagProps[] = {
    {"FORMNEWPAGE", flBandFormNewPage},
    {"PRINTIFSUBSETEMPTY", flBandPrintIfSubsetEmpty},
    {"BREAKED", flBandBreaked},
    {"ONFIRSTPAGE", flBandOnFirstPage},
    {"ONLASTPAGE", flBandOnLastPage},
    {"REPEATHEADER", flBandRepeatHeader},
    {"PRINTCHILDIFINVISIBLE", flBandPrintChildIfInvisible},
    {"PRINTCOLFIRST", flBandPrintColFirst},
    {"AUTOAPPENDBLANK", flBandAutoAppendBlank},
};

// Collects the names of the other bands on the designer's current page whose type passes match,
// for the drop-down lists in RegisterProps. The band itself is left out, so it is not offered as
// its own child or master. Outside document mode 0, or without a designer page, the list is empty.
QStringList BandNames(const TRMView* self, bool (*match)(quint8)) {
  QStringList names;
  if (RMDocumentMode != 0 || !RMActiveDesigner || !RMActiveDesigner->CurrentPage()) return names;
  TRMPage* page = RMActiveDesigner->CurrentPage();
  for (int i = 0; i < page->ObjectCount(); ++i) {
    auto* b = dynamic_cast<TRMBandView*>(page->Object(i));
    if (b && b != self && match(b->GetBandType())) names.append(b->Name);
  }
  return names;
}

}  // namespace

TRMBandView::TRMBandView() {
  // Type code 2 marks a band; the calculated memo looks for it when it lists the data bands of a
  // page.
  TypeCode = 2;
  BaseName = QStringLiteral("Band");
  // Assigned rather than added, so flag bits set by the base constructor do not survive.
  Flags = flBandOnFirstPage | flBandOnLastPage | flBandPrintColFirst;
  Format = 0;
  SetBandType(btReportTitle);
}

// Measures on the shared bitmap instead of a painter, so GetClipRegion can ask for the width
// without a canvas. The two branches meet at 92: a caption of 91 or 92 pixels gives 100, one of 93
// gives 101.
int TRMBandView::TitleWidth() const {
  QFont f = TitleFont();
  const QFontMetricsF fm(f, &RMGlobals().MeasuringBitmap);
  const int w = int(std::lround(fm.horizontalAdvance(BandCaption(GetBandType()))));
  return w >= 92 ? w + 8 : kMinTitleWidth;
}

// Builds the property list for the current band type, which is why PropListKey includes the type
// number. The base list must come first, as Memo is then taken out of it. The name lists for
// ChildBand and Master are snapshots of the page at the time of this call.
void TRMBandView::RegisterProps() {
  TRMView::RegisterProps();
  DeleteProp(QStringLiteral("Memo"));
  const quint8 t = GetBandType();
  // Adds an enum property whose choices are names instead of fixed constants. The record is looked
  // up by name right after it was added, so both calls must use the same name.
  auto enumOfNames = [this](const QString& name, const QStringList& names) {
    const int i = AddProp(name, rmpkEnum);
    TRMPropRec* rec = FindPropRec(name);
    (void)i;
    rec->EnumNames = std::make_unique<QStringList>(names);
  };
  if (t != btPageFooter) {
    enumOfNames(QStringLiteral("ChildBand"), BandNames(this, [](quint8 b) { return b == btChild; }));
    AddProp(QStringLiteral("PrintChildIfInvisible"), rmpkBoolean);
  }
  if (In(t, kStretchableTypes)) AddProp(QStringLiteral("Stretched"), rmpkBoolean);
  if (In(t, kNewPageTypes)) AddProp(QStringLiteral("FormNewPage"), rmpkBoolean);
  if (In(t, kSubsetTypes)) AddProp(QStringLiteral("PrintIfSubsetEmpty"), rmpkBoolean);
  if (In(t, kBreakableTypes)) AddProp(QStringLiteral("Breaked"), rmpkBoolean);
  if (In(t, kPageEdgeTypes)) AddProp(QStringLiteral("OnFirstPage"), rmpkBoolean);
  if (t == btPageFooter) AddProp(QStringLiteral("OnLastPage"), rmpkBoolean);
  // This table and the one tested for RepeatHeader1 below share no type, so a band gets that
  // property at most once.
  if (In(t, kRepeatingHeaderTypes)) {
    AddProp(QStringLiteral("RepeatHeader"), rmpkBoolean);
    AddProp(QStringLiteral("RepeatHeader1"), rmpkBoolean);
  }
  if (In(t, kPageOrColumnHeaderTypes)) AddProp(QStringLiteral("RepeatHeader1"), rmpkBoolean);
  if (t == btCrossData) AddProp(QStringLiteral("DataSource"), rmpkEditor);
  if (RMIsDataBand(t)) {
    AddProp(QStringLiteral("Columns"), rmpkInteger);
    AddProp(QStringLiteral("ColumnWidth"), rmpkPageUnits);
    AddProp(QStringLiteral("ColumnGap"), rmpkPageUnits);
    AddProp(QStringLiteral("DataSource"), rmpkEditor);
    AddProp(QStringLiteral("LinesPerPage"), rmpkInteger);
    AddProp(QStringLiteral("PrintColFirst"), rmpkBoolean);
    // The numbers are what RangeBegin and RangeEnd store: choosing rbCurrent puts 1 into
    // RangeBegin. The header's initial values 2 and 3 are the default entries of the two lists.
    AddEnumProp(QStringLiteral("RangeBegin"), QStringLiteral("rbFirst;rbCurrent;rbDefault"), {}, {0, 1, 2});
    AddEnumProp(QStringLiteral("RangeEnd"), QStringLiteral("reLast;reCurrent;reCount;reDefault"), {}, {0, 1, 2, 3});
    AddProp(QStringLiteral("RangeEndCount"), rmpkInteger);
    AddProp(QStringLiteral("PrintIfEmpty"), rmpkBoolean);
    AddProp(QStringLiteral("NewPageCondition"), rmpkEditor + rmpkSingleSelection);
    AddProp(QStringLiteral("RowNo"), 0);
    AddProp(QStringLiteral("RowCount"), 0);
  }
  if (t == btGroupHeader) {
    AddProp(QStringLiteral("Condition"), rmpkText);
    enumOfNames(QStringLiteral("Master"), BandNames(this, [](quint8 b) { return RMIsDataBand(b); }));
    AddProp(QStringLiteral("GroupsPerPage"), rmpkInteger);
  }
  AddProp(QStringLiteral("EOF"), 0);
  if (RMIsDataBand(t)) AddProp(QStringLiteral("AutoAppendBlank"), rmpkBoolean);
  AddProp(QStringLiteral("OnBeforePrint"), rmpkEditor + rmpkSingleSelection, RMHookEditor(RMScriptEditorHook));
  AddProp(QStringLiteral("OnAfterPrint"), rmpkEditor + rmpkSingleSelection, RMHookEditor(RMAfterPrintScriptEditorHook));
}

// Takes property names in any case. During generation TOP, HEIGHT and WIDTH change the running
// band and return at once, so the template keeps its own layout. Otherwise the base class sees the
// value first, then the flag table is tried, then the band's own fields; an unknown name is
// ignored here.
void TRMBandView::SetPropValue(const QString& PropName, const QVariant& Value) {
  const QString name = PropName.toUpper();
  const bool generating = RMGeneratingReport && ParentBand;
  if (generating &&
      (name == QLatin1String("TOP") || name == QLatin1String("HEIGHT") || name == QLatin1String("WIDTH"))) {
    const qint32 v = qint32(VariantToInt(Value));
    if (name == QLatin1String("TOP")) ParentBand->Y = v;
    if (name == QLatin1String("HEIGHT")) ParentBand->Height = v;
    if (name == QLatin1String("WIDTH")) ParentBand->Width = v;
    return;
  }
  TRMView::SetPropValue(PropName, Value);
  // Stops changes to the band's own fields when modification is restricted. It stands after the
  // base call and after the generation branch, so neither of those depends on it.
  if (Restrictions & rmrtDontModify) return;
  for (const FlagProp& f : kFlagProps) {
    if (name == QLatin1String(f.name)) {
      SetFlag(f.flag, VariantToBool(Value));
      return;
    }
  }
  if (name == QLatin1String("CHILDBAND")) {
    ChildBand = ToText(Value);
  } else if (name == QLatin1String("MASTER")) {
    Master = ToText(Value);
  } else if (name == QLatin1String("REPEATHEADER1")) {
    const bool on = VariantToBool(Value);
    // On a group header this sets 0x0800 alone, because RepeatHeader is a separate property there.
    // On a page header it sets 0x0800 and 0x0040 together.
    SetFlag(flBandRepeatHeader1, on);
    // Page and column headers repeat with it.
    if (In(GetBandType(), kPageOrColumnHeaderTypes)) SetFlag(flBandRepeatHeader, on);
  } else if (name == QLatin1String("PRINTIFEMPTY")) {
    SetFlag(flBandPrintIfEmpty, VariantToBool(Value));
  } else if (name == QLatin1String("CONDITION") || name == QLatin1String("DATASOURCE")) {
    // Both names share FormatStr, so setting one changes what the other returns.
    FormatStr = ToText(Value);
  } else if (name == QLatin1String("COLUMNS")) {
    const qint64 v = VariantToInt(Value);
    // Zero and negative counts leave the old value in place, and larger ones stop at 99. The limit
    // is applied before narrowing to 32 bits: 4294967297 becomes 99, where a plain cast would have
    // made it 1.
    if (v > 0) SetColumns(qint32(std::min<qint64>(v, 99)));
  } else if (name == QLatin1String("COLUMNGAP")) {
    ColumnGap = qint32(VariantToInt(Value));
  } else if (name == QLatin1String("COLUMNWIDTH")) {
    ColumnWidth = qint32(VariantToInt(Value));
  } else if (name == QLatin1String("NEWCOLUMNAFTER")) {
    NewColumnAfter = qint32(VariantToInt(Value));
  } else if (name == QLatin1String("LINESPERPAGE") || name == QLatin1String("GROUPSPERPAGE")) {
    // One field serves both names: lines per page on a data band, groups per page on a group
    // header.
    LinesPerPage = quint16(VariantToInt(Value));
  } else if (name == QLatin1String("RANGEBEGIN")) {
    RangeBegin = quint8(VariantToInt(Value));
  } else if (name == QLatin1String("RANGEEND")) {
    RangeEnd = quint8(VariantToInt(Value));
  } else if (name == QLatin1String("RANGEENDCOUNT")) {
    RangeEndCount = qint32(VariantToInt(Value));
  } else if (name == QLatin1String("NEWPAGECONDITION")) {
    // The new-page condition has no field of its own and is kept in Tag.
    Tag = ToText(Value);
  }
}

// Looks first at the running band during generation, then at the base class, and last at the
// band's own fields. Any value the base returns that is not null wins over the branches below it.
QVariant TRMBandView::GetPropValue(const QString& PropName) {
  const QString name = PropName.toUpper();
  if (RMGeneratingReport && ParentBand) {
    if (name == QLatin1String("TOP")) return qint64(ParentBand->Y);
    if (name == QLatin1String("HEIGHT")) return qint64(ParentBand->Height);
    if (name == QLatin1String("WIDTH")) return qint64(ParentBand->Width);
  }
  QVariant result = TRMView::GetPropValue(PropName);
  if (!endo::report::IsNull(result)) return result;
  for (const FlagProp& f : kFlagProps)
    if (name == QLatin1String(f.name)) return bool(Flags & f.flag);
  if (name == QLatin1String("CHILDBAND")) return ChildBand;
  if (name == QLatin1String("MASTER")) return Master;
  if (name == QLatin1String("EOF")) {
    // Answers from the data set of the running band; with no band or data set attached the result
    // is null, not false.
    if (ParentBand && ParentBand->DataSet) return ParentBand->DataSet->Eof();
    return {};
  }
  if (name == QLatin1String("CONDITION") || name == QLatin1String("DATASOURCE")) return FormatStr;
  if (name == QLatin1String("COLUMNS")) return qint64(Columns);
  if (name == QLatin1String("COLUMNGAP")) return qint64(ColumnGap);
  if (name == QLatin1String("COLUMNWIDTH")) return qint64(ColumnWidth);
  if (name == QLatin1String("NEWCOLUMNAFTER")) return qint64(NewColumnAfter);
  if (name == QLatin1String("LINESPERPAGE") || name == QLatin1String("GROUPSPERPAGE")) return qint64(LinesPerPage);
  if (name == QLatin1String("RANGEBEGIN")) return qint64(RangeBegin);
  if (name == QLatin1String("RANGEEND")) return qint64(RangeEnd);
  if (name == QLatin1String("RANGEENDCOUNT")) return qint64(RangeEndCount);
  if (name == QLatin1String("REPEATHEADER1")) return bool(Flags & flBandRepeatHeader1);
  if (name == QLatin1String("PRINTIFEMPTY")) return bool(Flags & flBandPrintIfEmpty);
  // The line counters are read from the running band during generation. At other times these two
  // names fall through to the null result at the end.
  if (RMGeneratingReport && ParentBand) {
    if (name == QLatin1String("ROWNO")) return qint64(ParentBand->LineThroughNo);
    if (name == QLatin1String("ROWCOUNT")) return qint64(ParentBand->LineNo);
  }
  if (name == QLatin1String("NEWPAGECONDITION")) return Tag;
  return {};
}

// Lets scripts move the data set of the running band. Unlike property names, the method name is
// compared as given, so it must arrive in upper case. The result is that of the base call, whether
// or not the data set moved.
QVariant TRMBandView::DoMethod(const QString& MethodName, const QVariant& Par1, const QVariant& Par2,
                               const QVariant& Par3) {
  QVariant result = TRMView::DoMethod(MethodName, Par1, Par2, Par3);
  if (ParentBand && ParentBand->DataSet) {
    if (MethodName == QLatin1String("NEXT"))
      ParentBand->DataSet->Next();
    else if (MethodName == QLatin1String("PRIOR"))
      ParentBand->DataSet->Prior();
    else if (MethodName == QLatin1String("FIRST"))
      ParentBand->DataSet->First();
  }
  return result;
}

// --- record ------------------------------------------------------------------------

void TRMBandView::SaveToStream(TStream& Stream) {
  // LoadFromStream takes this as the last digit of its version number, so it is set before the
  // base record is written.
  SubVersion2 = 0;
  const bool cross = RMIsCrossBand(GetBandType());
  qint32& start = cross ? Top : Left;
  qint32& length = cross ? Height : Width;
  // True while the band still holds exactly what Draw gave it. Suppose it held left 40 and width
  // 300 and was painted on paper 794 wide: it now shows 0 and 794 but is saved as 40 and 300. If
  // the width is then set to 500, the test fails and 0 and 500 are saved.
  const bool asLaid =
      across_.laid && across_.cross == cross && start == across_.laidStart && length == across_.laidLength;
  {
    // The held values stand in for the laid ones just for this block, while the base class writes
    // its part of the record.
    const endo::ScopedValue keptStart(start, asLaid ? across_.heldStart : start);
    const endo::ScopedValue keptLength(length, asLaid ? across_.heldLength : length);
    TRMView::SaveToStream(Stream);
  }
  // The order and width of these fields must stay in step with the reads in LoadFromStream.
  RMWriteString(Stream, ChildBand);
  RMWriteInt32(Stream, ColumnGap);
  RMWriteInt32(Stream, Columns);
  RMWriteInt32(Stream, ColumnWidth);
  RMWriteString(Stream, Master);
  RMWriteWord(Stream, LinesPerPage);
  RMWriteByte(Stream, RangeBegin);
  RMWriteByte(Stream, RangeEnd);
  RMWriteInt32(Stream, RangeEndCount);
}

// Reads the base record, settles the band's place across the page, then reads the band's fields
// into locals. The locals are assigned after the last read, so a read that throws leaves fields
// such as ChildBand and Columns as they were.
void TRMBandView::LoadFromStream(TStream& Stream) {
  TRMView::LoadFromStream(Stream);
  // A laid band given its own record back (the designer's undo) stays laid
  // as the designer showed it; other values read are the band's own.
  const bool cross = RMIsCrossBand(GetBandType());
  qint32& start = cross ? Top : Left;
  qint32& length = cross ? Height : Width;
  if (across_.laid && across_.cross == cross && start == across_.heldStart && length == across_.heldLength) {
    start = across_.laidStart;
    length = across_.laidLength;
  } else {
    across_ = {};
  }
  // The tables of band types hold 23 entries: anything else is damage.
  if (GetBandType() >= kBandTypeCount || (LineKind & 0xFF) > 0x7F)
    throw EReadError("Damaged report stream: band type " + std::to_string(LineKind & 0xFF) + " (at most 22)");
  const int v = RMStreamVersion;
  // Packs the version into one number for the tests below: stream version 37 with sub-versions 0
  // and 1 gives 3701.
  const int c = v * 100 + SubVersion1 * 10 + SubVersion2;
  // The locals start with the present values, so a field that an older record lacks keeps what the
  // band already has.
  QString child = ChildBand, master = Master;
  qint32 gap = ColumnGap, columns = Columns, width = ColumnWidth, rangeCount = RangeEndCount;
  quint16 lines = LinesPerPage;
  quint8 rangeBegin = RangeBegin, rangeEnd = RangeEnd;
  if (v >= 24) {
    child = RMReadString(Stream);
    gap = RMReadInt32(Stream);
    columns = RMReadInt32(Stream);
    width = RMReadInt32(Stream);
  }
  if (v >= 29) master = RMReadString(Stream);
  if (c > 3600) lines = RMReadWord(Stream);
  if (c > 3701) {
    rangeBegin = RMReadByte(Stream);
    rangeEnd = RMReadByte(Stream);
    rangeCount = RMReadInt32(Stream);
  }
  ChildBand = child;
  ColumnGap = gap;
  // Goes through SetColumns so that a record cannot bring in more than 99 columns.
  SetColumns(columns);
  ColumnWidth = width;
  Master = master;
  LinesPerPage = lines;
  RangeBegin = rangeBegin;
  RangeEnd = rangeEnd;
  RangeEndCount = rangeCount;
  if (c < 3700) Flags |= flBandPrintColFirst;
  // Moves three flag bits of older records to their present places: 0x1000 to 0x100, 0x2000 to
  // 0x200 and 0x4000 to 0x400. Flags of 0x1030 become 0x0130. Without this an old 0x1000 would be
  // read as flBandPrintIfEmpty.
  if (c < 3701) {
    quint16 f = Flags & quint16(~(0x1000 | 0x2000 | 0x4000));
    if (Flags & 0x1000) f |= 0x100;
    if (Flags & 0x2000) f |= 0x200;
    if (Flags & 0x4000) f |= 0x400;
    Flags = f;
  }
  // Has to follow the bit move above, because an old 0x2000 has just become the 0x200 tested here.
  // The bit is cleared in both cases, so it does not remain as a flag.
  if (GetBandType() == btPageFooter) {
    // Old column footers were page footers with bit $200.
    if (Flags & 0x200) SetBandType(btColumnFooter);
    Flags &= quint16(~0x200);
  }
}

// --- drawing -----------------------------------------------------------------------

QRect TRMBandView::BandRect() const { return QRect(Left, Top, Width, Height); }

// Lays the band across the page, then paints the hatch, the frame, dotted column outlines and the
// caption. This is more than painting: it changes Left and Width, or Top and Height for a cross
// band. Without a page the band is painted where it stands.
void TRMBandView::Draw(QPainter* ACanvas) {
  Canvas = ACanvas;
  if (!Canvas) return;
  const quint8 type = GetBandType();
  TRMPage* page = RMActiveDesigner ? RMActiveDesigner->CurrentPage() : RMCurrentPage;
  if (page) {
    // A page without a positive size leaves the band its own extent.
    const int paperW = page->PageInfo.PageWidth > 0 ? page->PageInfo.PageWidth : Width;
    const int paperH = page->PageInfo.PageHeight > 0 ? page->PageInfo.PageHeight : Height;
    const bool cross = RMIsCrossBand(type);
    qint32& start = cross ? Top : Left;
    qint32& length = cross ? Height : Width;
    // Values set since the last laying (or never laid) are the band's own.
    if (!across_.laid || across_.cross != cross || start != across_.laidStart || length != across_.laidLength) {
      across_.heldStart = start;
      across_.heldLength = length;
    }
    start = 0;
    length = cross ? paperH : paperW;
    // Notes what was laid next to what was held. On the next paint the values still match, so 0
    // and the paper width are not mistaken for the band's own.
    across_ = {true, cross, across_.heldStart, across_.heldLength, start, length};
  }
  QPainter* p = Canvas;
  p->save();
  const QRect r = BandRect();
  // Combines the hatch bitwise with the pixels already there, so a page background shows through
  // it. The normal mode is set again before the frame and text are drawn.
  if (page && !page->BackGround.Empty()) p->setCompositionMode(QPainter::RasterOp_SourceAndDestination);
  p->fillRect(r, QBrush(RMHatchBitmap()));
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  p->setPen(QPen(endo::ColorToQColor(kBandFrameColor), 1));
  p->setBrush(Qt::NoBrush);
  p->drawRect(QRect(r.left(), r.top(), r.width(), r.height()));
  p->setFont(TitleFont());
  p->setPen(Qt::black);
  if (RMIsDataBand(type) && Columns > 1 && page) {
    p->setPen(QPen(Qt::black, 1, Qt::DotLine));
    for (int i = 0; i < Columns; ++i) {
      // Columns start at the left margin and step by width plus gap: margin 50, width 200 and gap
      // 20 give 50, 270 and 490. The sum is made in 64 bits and checked before it is cast to int,
      // so huge values end the loop instead of overflowing.
      const qint64 x = page->LeftMarginX() + qint64(i) * (qint64(ColumnWidth) + ColumnGap);
      if (x < -kMaxColumnX || x > kMaxColumnX || ColumnWidth < 0 || ColumnWidth > kMaxColumnX) break;
      p->drawRect(QRect(int(x), Top, ColumnWidth, Height));
    }
    p->setPen(Qt::black);
  }
  const int b = TitleWidth();
  const QString caption = BandCaption(type);
  const QFontMetricsF fm(p->font(), p->device());
  if (ShowBandTitles) {
    if (!RMIsCrossBand(type)) {
      const QRect tab(Left, Top - kTitleTabHeight, b, kTitleTabHeight);
      p->fillRect(tab, endo::ColorToQColor(clBtnFace));
      p->setPen(endo::ColorToQColor(clBtnHighlight));
      p->drawLine(tab.topLeft(), tab.bottomLeft());
      p->drawLine(tab.topLeft(), tab.topRight());
      p->setPen(endo::ColorToQColor(clBtnShadow));
      p->drawLine(tab.topRight(), tab.bottomRight());
      p->setPen(Qt::black);
      p->drawText(QPointF(Left + 4, Top - 17 + fm.ascent()), caption);
    } else {
      const QRect tab(Left - kTitleTabHeight, Top, kTitleTabHeight, b);
      p->fillRect(tab, endo::ColorToQColor(clBtnFace));
      p->setPen(endo::ColorToQColor(clBtnShadow));
      p->drawRect(tab.adjusted(0, 0, -1, -1));
      p->setPen(Qt::black);
      // The caption of a cross band reads upwards, so its origin is the lower end of the text. For
      // a caption 60 pixels wide it starts at Top + 64 and ends at Top + 4. The move must come
      // before the rotation, which turns the axes.
      p->translate(Left - 15, Top + fm.horizontalAdvance(caption) + 4);
      p->rotate(-90);
      p->drawText(QPointF(0, fm.ascent()), caption);
    }
  } else {
    // Without tabs the caption stands inside the band and is clipped to it, so a low band does not
    // write over its neighbours.
    p->setClipRect(r, Qt::IntersectClip);
    if (!RMIsCrossBand(type)) {
      p->drawText(QPointF(Left + 4, Top + 2 + fm.ascent()), caption);
    } else {
      p->translate(Left + 2, Top + 94);
      p->rotate(-90);
      p->drawText(QPointF(0, fm.ascent()), caption);
    }
  }
  p->restore();
}

// Joins the band's rectangle with its title tab, using the same tab geometry as Draw. Extended
// widens the band part by 10 pixels on each side and leaves the tab as it is. With titles off
// there is no tab, and the base class answers.
QRegion TRMBandView::GetClipRegion(bool Extended) {
  if (!ShowBandTitles) return TRMView::GetClipRegion(Extended);
  QRect r = BandRect();
  if (Extended) r.adjust(-10, -10, 10, 10);
  const int b = TitleWidth();
  const QRect tab = RMIsCrossBand(GetBandType()) ? QRect(Left - kTitleTabHeight, Top, kTitleTabHeight, b)
                                                 : QRect(Left, Top - kTitleTabHeight, b, kTitleTabHeight);
  return QRegion(r).united(tab);
}

// Adds the base items for stretchable types, just a separator for a page footer, and then one
// checkable item for each flag that suits the band type.
void TRMBandView::AddPopupMenuItems(QMenu* Menu) {
  const quint8 t = GetBandType();
  if (In(t, kStretchableTypes))
    TRMView::AddPopupMenuItems(Menu);
  else if (t == btPageFooter)
    Menu->addSeparator();
  struct Item {
    int id;
    quint16 flag;
    // Decides the reach of a click: true changes the selected bands of the page, false changes
    // this band alone.
    bool allSelected;
    std::span<const quint8> types;
  };
  const Item items[] = {
      {47194, flBandFormNewPage, true, kNewPageTypes},
      {47195, flBandPrintIfSubsetEmpty, true, kSubsetTypes},
      {47196, flBandBreaked, true, kBreakableTypes},
      {47231, flBandOnFirstPage, false, kPageEdgeTypes},
      {47232, flBandOnLastPage, false, kPageFooterType},
      {47233, flBandRepeatHeader, false, kRepeatingHeaderTypes},
      {47440, flBandPrintChildIfInvisible, false, kChildOwnerTypes},
      {47443, flBandAutoAppendBlank, false, kDataTypes},
  };
  for (const Item& it : items) {
    if (!In(t, it.types)) continue;
    QAction* a = Menu->addAction(RMLocalizedString(it.id));
    a->setCheckable(true);
    a->setChecked(Flags & it.flag);
    const quint16 flag = it.flag;
    const bool all = it.allSelected;
    // The new state is given to each selected band, so bands that differed before end up equal.
    // The lambda holds this, so the band must outlive the menu action. BeforeChange and
    // AfterChange must enclose the change for the designer to see it as one step.
    QObject::connect(a, &QAction::triggered, a, [this, flag, all](bool checked) {
      TRMReportDesigner* designer = RMActiveDesigner;
      if (designer) designer->BeforeChange();
      if (all && designer && designer->CurrentPage()) {
        TRMPage* page = designer->CurrentPage();
        for (int i = 0; i < page->ObjectCount(); ++i)
          if (auto* b = dynamic_cast<TRMBandView*>(page->Object(i)); b && b->Selected) b->SetFlagBit(flag, checked);
      } else {
        SetFlagBit(flag, checked);
      }
      if (designer) designer->AfterChange();
    });
  }
}
