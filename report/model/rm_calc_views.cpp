/*
 * Implements two special memos: one that keeps a running aggregate over the records of a data
 * band, and one that spreads the digits of an amount over ruled cells. For the first, Accumulate
 * feeds CalcValue, and PrintToStream settles the value to show, records it for two-pass reports,
 * prints and resets on request. Values recorded in the first pass are found again through
 * RecordIndex. The second works at paint time: ComputeCells fixes the geometry, AmountCells or
 * TitleCells supply one text per cell, and DrawCells places them.
 */
#include "report/model/rm_calc_views.h"

#include <QAction>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <cmath>

#include "platform/base/scoped_value.h"
#include "platform/base/stream.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_designer.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_page.h"
#include "report/model/rm_report.h"
#include "report/model/rm_view_record.h"

using endo::report::ToText;
using endo::report::VariantToBool;
using endo::report::VariantToDouble;
using endo::report::VariantToInt;

namespace {

// Format word 558: a number with two decimals and "." that prints as
// many decimals as the value has.
constexpr quint32 kPlainNumberFormat = 0x22E;

// Null and empty text count as zero, so blank fields add nothing to an aggregate and a blank
// filter result reads as false.
double ValueAsNumber(const QVariant& v) {
  if (endo::report::IsNull(v)) return 0;
  if (endo::report::IsText(v) && ToText(v).isEmpty()) return 0;
  return VariantToDouble(v);
}

// Writes up to eight decimals without trailing zeros: 12.5 stays "12.5", and 100 goes from
// "100.00000000" through "100." to "100". The point stops the trimming, so zeros of the integer
// part survive. A tiny negative value that comes out as "-0" is shown as "0".
QString FloatText(double v) {
  QString s = QString::number(v, 'f', 8);
  while (s.endsWith(QLatin1Char('0'))) s.chop(1);
  if (s.endsWith(QLatin1Char('.'))) s.chop(1);
  return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

bool IsTwoPass() { return RMActiveReport && RMActiveReport->DoublePass != 0; }

}  // namespace

// --- calculated memo ---------------------------------------------------------------

TRMCalcMemoView::TRMCalcMemoView() {
  TypeCode = 5;
  BaseName = QStringLiteral("CalcMemo");
  // Takes three bits out of the flags the base constructor left. The casts keep the mask at 16
  // bits, as the complement is computed as an int.
  Flags &= quint16(~(quint16(flStretched) | quint16(flWordWrap) | quint16(flCalcNoVisible)));
  TRMVariables* constants = RMGetScriptConstants();
  // The position in this list is the value stored in CalcType and in the DBCalcType property, so
  // the order must not change. Each new memo sets the same six script constants again.
  const char* names[] = {"rmdcSum", "rmdcCount", "rmdcAvg", "rmdcMax", "rmdcMin", "rmdcUser"};
  for (int i = 0; i < 6; ++i) constants->SetVariable(QString::fromLatin1(names[i]), qint64(i));
}

// Prefers the recorded value at RecordIndex and falls back to the running one. In the first pass
// RecordValue leaves the index just past the last record, so the running value is returned.
// Recorded text that is not a number also falls back.
double TRMCalcMemoView::CurrentValue() const {
  if (RecordIndex >= 0 && RecordIndex < RecordedValues.size()) {
    bool ok = false;
    const double v = RecordedValues[RecordIndex].toDouble(&ok);
    if (ok) return v;
  }
  return CalcValue;
}

// Adds one record of the named band to the aggregate. The tests run from band name through
// empty-value mode and visibility to the filter, and the expression is evaluated last, so skipped
// records cost no evaluation. Started tells whether CalcValue already belongs to this run; while
// it is false the first value replaces the old one.
void TRMCalcMemoView::Accumulate(const QString& BandName, bool BandVisible) {
  if (BandName != DataBand) return;
  // In this mode nothing is evaluated, but the aggregate still starts at 0, so a total left from
  // before is not shown.
  if (RMEmptyValuesFlag) {
    if (!Started) {
      Started = true;
      CalcValue = 0;
    }
    return;
  }
  if (!BandVisible && !CalcNoVisible()) return;
  if (!Filter.trimmed().isEmpty()) {
    const QVariant f = RMGlobalParser()->Evaluate(Filter);
    // A filter result of zero, null or empty text leaves the record out.
    if (ValueAsNumber(f) == 0) return;
  }
  double v = 0;
  // Counting needs no value, so no expression is evaluated for it.
  if (CalcType != rmdcCount) {
    QString expression = Expression;
    // Without an explicit expression the first memo line supplies it: its bracketed text, or the
    // whole line when there is none.
    if (expression.isEmpty() && !Memo.isEmpty()) {
      int start = 0, stop = -1;
      expression = RMGetBracketedText(Memo.front(), start, stop);
      if (start < 0 || expression.isEmpty()) expression = Memo.front();
    }
    if (!expression.isEmpty()) v = ValueAsNumber(RMGlobalParser()->Evaluate(expression));
  }
  switch (CalcType) {
    case rmdcSum:
      CalcValue = Started ? CalcValue + v : v;
      break;
    case rmdcCount:
      CalcValue = Started ? CalcValue + 1 : 1;
      break;
    // The average keeps its own sum and count, since the mean alone cannot be continued. Values 4,
    // 8 and 6 show 4, then 6, then 18 / 3 = 6. In this switch Count advances here alone; rmdcCount
    // counts in CalcValue.
    case rmdcAvg:
      if (!Started) {
        AvgSum = v;
        Count = 1;
      } else {
        AvgSum += v;
        ++Count;
      }
      CalcValue = AvgSum / Count;
      break;
    case rmdcMax:
      // The first value is taken unconditionally. For -5 and -2 the maximum is -2; comparing with
      // a leftover 0 would have kept 0.
      if (!Started || v > CalcValue) CalcValue = v;
      break;
    case rmdcMin:
      if (!Started || v < CalcValue) CalcValue = v;
      break;
    case rmdcUser: {
      // Makes this memo the current object while its two expressions run. The start value is
      // stored in CalcValue before the aggregate expression is evaluated, so that expression can
      // build on it.
      const endo::ScopedValue object(RMCurrentObject, this);
      if (!Started) CalcValue = ValueAsNumber(RMGlobalParser()->Evaluate(IntalizeValue));
      CalcValue = ValueAsNumber(RMGlobalParser()->Evaluate(AggregateValue));
      break;
    }
    default:
      break;
  }
  // Set last, because the branches above use it to recognise the first value.
  Started = true;
}

// Keeps printed values of the first pass for the second; a one-pass report records nothing. With
// printed values 10, 25 and 40, a normal memo records all three, while a TotalCalc memo has one
// slot that is overwritten and ends as 40.
void TRMCalcMemoView::RecordValue() {
  if (!IsTwoPass()) return;
  if (TotalCalc()) {
    if (!RMFirstPassFlag) return;
    if (RecordIndex == 0) {
      RecordedValues.append(FloatText(CalcValue));
      // An index of 1 marks the single slot as used, so later calls overwrite it instead of
      // appending.
      RecordIndex = 1;
    } else if (!RecordedValues.isEmpty()) {
      RecordedValues[0] = FloatText(CalcValue);
    }
    return;
  }
  if (RMFirstPassFlag) RecordedValues.append(FloatText(CalcValue));
  // Advances in both passes, so that the nth print of the second pass meets the nth recorded
  // value.
  ++RecordIndex;
}

// Settles the value first and puts it in CalcValue and RMValue, so that the memo's text and
// anything reading RMValue agree while the base class prints. The reset comes last; any earlier it
// would clear the total before it was printed.
void TRMCalcMemoView::PrintToStream(TStream& Stream) {
  const double x = CurrentValue();
  CalcValue = x;
  RMValue = x;
  // In the first pass of a two-pass report, a memo on a band type that records at the end of its
  // section does not record when it prints.
  const bool atSectionEnd = ParentBand && RMRecordsAtSectionEnd(ParentBand->Type);
  if (!IsTwoPass() || !RMFirstPassFlag || !atSectionEnd) RecordValue();
  TRMMemoView::PrintToStream(Stream);
  if (ResetAfterPrint) Reset();
}

// Hidden zeros give an empty text, so the brackets in the memo vanish without a trace. The plain
// number format bypasses RMFormatValue and shows the decimals the value has.
QString TRMCalcMemoView::FormattedValue(quint32 FormatWord, const QString& FormatText) const {
  if (CalcValue == 0 && HideZeros()) return {};
  if (FormatWord == kPlainNumberFormat) return FloatText(CalcValue);
  return RMFormatValue(CalcValue, FormatWord, FormatText);
}

// Works on the first memo line and replaces each filled pair of brackets with the aggregate. The
// text in the brackets is not evaluated here, as Accumulate has done that; just its format suffix
// is used. With a value that formats as 12.5, "Sum [x] kg" becomes "Sum 12.5 kg".
void TRMCalcMemoView::ExpandExpressions() {
  PrintedMemo.clear();
  QString line = Memo.isEmpty() ? QString() : Memo.front();
  bool bracket = false;
  int i = int(line.indexOf(QLatin1Char('[')));
  while (i >= 0 && i < line.size()) {
    int stop = RMMatchingBracket(line, i);
    // A bracket that is never closed is taken to run to the end of the line.
    if (stop < 0) stop = int(line.size()) - 1;
    QString expression = line.mid(i + 1, stop - i - 1);
    line.remove(i, stop - i + 1);
    QString value;
    if (!expression.trimmed().isEmpty()) {
      bracket = true;
      QString formatStr;
      quint32 format = 0;
      {
        const endo::ScopedValue object(RMCurrentObject, this);
        RMParseFormatSuffix(expression, formatStr, format);
      }
      value = FormattedValue(format, formatStr);
      line.insert(i, value);
    }
    // The search goes on behind the inserted value, so a bracket inside it is not expanded again.
    // Empty brackets are removed and insert nothing.
    i = int(line.indexOf(QLatin1Char('['), i + value.size()));
  }
  // A count or user aggregate can do without brackets, in which case its value goes to the end of
  // the line: "Rows: " with a count that formats as 7 prints "Rows: 7".
  if ((line.isEmpty() || !bracket) && (CalcType == rmdcCount || CalcType == rmdcUser))
    line += FormattedValue(Format, FormatStr);
  PrintedMemo.append(line);
}

// Takes out four properties of the plain memo and adds those of the aggregate. DBCalcType carries
// the actual kind of calculation, while CalcType is an entry that opens the editor.
void TRMCalcMemoView::RegisterProps() {
  TRMMemoView::RegisterProps();
  for (const char* name : {"Stretched", "Wordwrap", "AutoWidth", "SaveValue"}) DeleteProp(QString::fromLatin1(name));
  AddEnumProp(QStringLiteral("DBCalcType"), QStringLiteral("rmdcSum;rmdcCount;rmdcAvg;rmdcMax;rmdcMin;rmdcUser"), {},
              {0, 1, 2, 3, 4, 5});
  AddProp(QStringLiteral("DataBand"), rmpkEnum);
  if (TRMPropRec* rec = FindPropRec(QStringLiteral("DataBand"))) {
    rec->EnumNames = std::make_unique<QStringList>();
    TRMPage* page = RMActiveDesigner ? RMActiveDesigner->CurrentPage() : nullptr;
    if (page && RMDocumentMode == 0) {
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TRMView* v = page->Object(i);
        // The cast keeps the low byte of LineKind, which is the band type as GetBandType returns
        // it.
        if (v->TypeCode == 2 && RMIsDataBand(quint8(v->LineKind))) rec->EnumNames->append(v->Name);
      }
    }
  }
  AddProp(QStringLiteral("CalcType"), rmpkEditor, RMHookEditor(RMCalcMemoEditorHook));
  for (const char* name : {"ResetAfterPrint", "TotalCalc", "CalcNoVisible"})
    AddProp(QString::fromLatin1(name), rmpkBoolean);
  AddProp(QStringLiteral("Filter"), rmpkText);
  AddProp(QStringLiteral("Count"), 0);
  AddProp(QStringLiteral("IntalizeValue"), rmpkText);
  AddProp(QStringLiteral("AggregateValue"), rmpkText);
}

void TRMCalcMemoView::SetPropValue(const QString& PropName, const QVariant& Value) {
  TRMMemoView::SetPropValue(PropName, Value);
  const QString name = PropName.toUpper();
  if (name == QLatin1String("RESETAFTERPRINT")) {
    // Resetting after each print and totalling over the report exclude each other. A request to
    // reset is dropped while TotalCalc is on, and switching TotalCalc on clears an earlier reset.
    ResetAfterPrint = VariantToBool(Value) && !TotalCalc();
  } else if (name == QLatin1String("DBCALCTYPE")) {
    CalcType = quint8(VariantToInt(Value));
  } else if (name == QLatin1String("DATABAND")) {
    DataBand = ToText(Value);
  } else if (name == QLatin1String("FILTER")) {
    Filter = ToText(Value);
  } else if (name == QLatin1String("CALCVALUE")) {
    // A script can replace the result while a report is generated, but not during its first pass,
    // where the values are still being gathered.
    if (RMGeneratingReport && !RMFirstPassFlag) CalcValue = VariantToDouble(Value);
  } else if (name == QLatin1String("TOTALCALC")) {
    const bool on = VariantToBool(Value);
    SetFlag(flTotalCalc, on);
    if (on) ResetAfterPrint = false;
  } else if (name == QLatin1String("CALCNOVISIBLE")) {
    SetFlag(flCalcNoVisible, VariantToBool(Value));
  } else if (name == QLatin1String("INTALIZEVALUE")) {
    IntalizeValue = ToText(Value);
  } else if (name == QLatin1String("AGGREGATEVALUE")) {
    AggregateValue = ToText(Value);
  }
}

QVariant TRMCalcMemoView::GetPropValue(const QString& PropName) {
  const QString name = PropName.toUpper();
  // Answered before the base class is asked, so the caller gets the recorded value where there is
  // one.
  if (name == QLatin1String("CALCVALUE")) return CurrentValue();
  QVariant result = TRMMemoView::GetPropValue(PropName);
  if (!endo::report::IsNull(result)) return result;
  if (name == QLatin1String("FILTER")) return Filter;
  // A fixed caption for the editor entry; the calculation kind itself is returned under
  // DBCALCTYPE.
  if (name == QLatin1String("CALCTYPE")) return QStringLiteral("(CalcType)");
  if (name == QLatin1String("RESETAFTERPRINT")) return ResetAfterPrint;
  if (name == QLatin1String("DBCALCTYPE")) return qint64(CalcType);
  if (name == QLatin1String("DATABAND")) return DataBand;
  if (name == QLatin1String("TOTALCALC")) return TotalCalc();
  if (name == QLatin1String("CALCNOVISIBLE")) return CalcNoVisible();
  if (name == QLatin1String("COUNT")) return qint64(Count);
  if (name == QLatin1String("INTALIZEVALUE")) return IntalizeValue;
  if (name == QLatin1String("AGGREGATEVALUE")) return AggregateValue;
  return {};
}

// The method name is compared as given, so RESET must arrive in upper case. The base call runs
// first and supplies the result.
QVariant TRMCalcMemoView::DoMethod(const QString& MethodName, const QVariant& Par1, const QVariant& Par2,
                                   const QVariant& Par3) {
  QVariant result = TRMMemoView::DoMethod(MethodName, Par1, Par2, Par3);
  if (MethodName == QLatin1String("RESET")) Reset();
  return result;
}

void TRMCalcMemoView::AddPopupMenuItems(QMenu* Menu) {
  TRMMemoView::AddPopupMenuItems(Menu);
  Menu->addSeparator();
  QAction* editor = Menu->addAction(RMLocalizedString(47356));
  QObject::connect(editor, &QAction::triggered, editor, [] {
    // The hook is tested at the click, not when the menu is built, so a missing editor makes the
    // item do nothing.
    if (RMCalcMemoEditorHook) RMCalcMemoEditorHook(nullptr);
  });
  QAction* a = Menu->addAction(RMLocalizedString(47357));
  a->setCheckable(true);
  a->setChecked(ResetAfterPrint);
  QObject::connect(a, &QAction::triggered, a, [] {
    TRMReportDesigner* designer = RMActiveDesigner;
    if (!designer) return;
    designer->BeforeChange();
    if (TRMPage* page = designer->CurrentPage())
      for (int i = 0; i < page->ObjectCount(); ++i)
        if (auto* m = dynamic_cast<TRMCalcMemoView*>(page->Object(i)); m && m->Selected)
          m->ResetAfterPrint = !m->ResetAfterPrint;
    designer->AfterChange();
  });
}

// The field order must match LoadFromStream. The filter is trimmed, so one made of blanks is
// stored as no filter.
void TRMCalcMemoView::SaveToStream(TStream& Stream) {
  TRMMemoView::SaveToStream(Stream);
  TRMRecordPacker p;
  p.Boolean(ResetAfterPrint);
  p.Byte(CalcType);
  p.String(DataBand);
  p.String(Filter.trimmed());
  p.String(IntalizeValue);
  p.String(AggregateValue);
  p.WriteTo(Stream);
}

void TRMCalcMemoView::LoadFromStream(TStream& Stream) {
  TRMMemoView::LoadFromStream(Stream);
  const int c = RMStreamVersion * 100 + SubVersion1 * 10 + SubVersion2;
  const bool reset = RMReadBoolean(Stream);
  const quint8 type = RMReadByte(Stream);
  const QString band = RMReadString(Stream);
  // The filter starts empty, so a record too old to hold one clears it. The two user expressions
  // start with their present values and keep them when the record lacks them.
  QString filter, init = IntalizeValue, aggregate = AggregateValue;
  if (c > 3420) filter = RMReadString(Stream);
  if (c > 4000) {
    init = RMReadString(Stream);
    aggregate = RMReadString(Stream);
  }
  ResetAfterPrint = reset;
  CalcType = type;
  DataBand = band;
  Filter = filter;
  IntalizeValue = init;
  AggregateValue = aggregate;
  // Records up to 3800 get the flag that counts invisible bands too. It is added after the base
  // class has read Flags, which would otherwise overwrite it.
  if (c <= 3800) Flags |= flCalcNoVisible;
}

// --- money view --------------------------------------------------------------------

TRMMoneyView::TRMMoneyView() {
  TypeCode = 7;
  BaseName = QStringLiteral("MoneyMemo");
  recordRevision2_ = 0;
  // Listed from the ones place leftwards, so entry 0 belongs to the last integer cell; DecTitles
  // runs from the tenths rightwards. TitleCells relies on both directions.
  IntTitles = QStringList{QStringLiteral("元"), QStringLiteral("十"), QStringLiteral("百"), QStringLiteral("千"),
                          QStringLiteral("万"), QStringLiteral("十"), QStringLiteral("百"), QStringLiteral("千"),
                          QStringLiteral("亿"), QStringLiteral("十"), QStringLiteral("百"), QStringLiteral("千"),
                          QStringLiteral("万"), QStringLiteral("兆"), QStringLiteral("十")};
  DecTitles = QStringList{QStringLiteral("角"), QStringLiteral("分"), QStringLiteral("厘"), QStringLiteral("毫"),
                          QStringLiteral("微")};
  CurrencySymbol = QStringLiteral("￥");
}

void TRMMoneyView::RegisterProps() {
  TRMMemoView::RegisterProps();
  AddProp(QStringLiteral("IsTitle"), rmpkBoolean);
  AddProp(QStringLiteral("CurrencySymbol"), rmpkText);
  for (const char* name : {"DigitalNumber", "DecimalNumber", "GridLineWidth"})
    AddProp(QString::fromLatin1(name), rmpkInteger);
  for (const char* name : {"GridLineColor", "KilobitSeparatorColor", "DecimalSeparatorColor"})
    AddProp(QString::fromLatin1(name), rmpkColor);
}

void TRMMoneyView::SetPropValue(const QString& PropName, const QVariant& Value) {
  TRMMemoView::SetPropValue(PropName, Value);
  const QString name = PropName.toUpper();
  if (name == QLatin1String("ISTITLE"))
    IsTitle = VariantToBool(Value);
  else if (name == QLatin1String("CURRENCYSYMBOL"))
    CurrencySymbol = ToText(Value);
  else if (name == QLatin1String("DIGITALNUMBER"))
    DigitalNumber = qint32(VariantToInt(Value));
  else if (name == QLatin1String("DECIMALNUMBER"))
    DecimalNumber = qint32(VariantToInt(Value));
  else if (name == QLatin1String("GRIDLINEWIDTH"))
    GridLineWidth = qint32(VariantToInt(Value));
  else if (name == QLatin1String("GRIDLINECOLOR"))
    GridLineColor = TColor(VariantToInt(Value));
  else if (name == QLatin1String("KILOBITSEPARATORCOLOR"))
    KilobitSeparatorColor = TColor(VariantToInt(Value));
  else if (name == QLatin1String("DECIMALSEPARATORCOLOR"))
    DecimalSeparatorColor = TColor(VariantToInt(Value));
}

// A value from the base class that is not null wins; the names below are reached when it has none.
QVariant TRMMoneyView::GetPropValue(const QString& PropName) {
  QVariant result = TRMMemoView::GetPropValue(PropName);
  if (!endo::report::IsNull(result)) return result;
  const QString name = PropName.toUpper();
  if (name == QLatin1String("ISTITLE")) return IsTitle;
  if (name == QLatin1String("CURRENCYSYMBOL")) return CurrencySymbol;
  if (name == QLatin1String("DIGITALNUMBER")) return qint64(DigitalNumber);
  if (name == QLatin1String("DECIMALNUMBER")) return qint64(DecimalNumber);
  if (name == QLatin1String("GRIDLINEWIDTH")) return qint64(GridLineWidth);
  if (name == QLatin1String("GRIDLINECOLOR")) return qint64(GridLineColor);
  if (name == QLatin1String("KILOBITSEPARATORCOLOR")) return qint64(KilobitSeparatorColor);
  if (name == QLatin1String("DECIMALSEPARATORCOLOR")) return qint64(DecimalSeparatorColor);
  return {};
}

// Writes the eight fields in the fixed order in which LoadFromStream reads them, colours first.
void TRMMoneyView::SaveToStream(TStream& Stream) {
  TRMMemoView::SaveToStream(Stream);
  RMWriteColor(Stream, DecimalSeparatorColor);
  RMWriteColor(Stream, KilobitSeparatorColor);
  RMWriteColor(Stream, GridLineColor);
  RMWriteBoolean(Stream, IsTitle);
  RMWriteInt32(Stream, GridLineWidth);
  RMWriteInt32(Stream, DigitalNumber);
  RMWriteInt32(Stream, DecimalNumber);
  RMWriteString(Stream, CurrencySymbol);
}

// These eight fields have no version tests, so adding or moving one changes the layout for
// existing records too. They are read into locals first, so a read that throws leaves the view's
// own fields unchanged.
void TRMMoneyView::LoadFromStream(TStream& Stream) {
  TRMMemoView::LoadFromStream(Stream);
  const TColor dec = RMReadColor(Stream);
  const TColor kilo = RMReadColor(Stream);
  const TColor grid = RMReadColor(Stream);
  const bool title = RMReadBoolean(Stream);
  const qint32 lineWidth = RMReadInt32(Stream);
  const qint32 digits = RMReadInt32(Stream);
  const qint32 decimals = RMReadInt32(Stream);
  const QString symbol = RMReadString(Stream);
  DecimalSeparatorColor = dec;
  KilobitSeparatorColor = kilo;
  GridLineColor = grid;
  IsTitle = title;
  GridLineWidth = lineWidth;
  DigitalNumber = digits;
  DecimalNumber = decimals;
  CurrencySymbol = symbol;
}

namespace {

// Cells past this many are damage; no form has more than a few dozen.
constexpr int kMaxMoneyCells = 1000;

}  // namespace

// Checks the numbers that the cell code divides by, multiplies and loops over. At least one cell
// rules out division by zero, and the upper limits keep the summed width of the lines well within
// an int. A form made of decimals alone is allowed.
bool TRMMoneyView::HasCells() const {
  return DigitalNumber >= 1 && DigitalNumber <= kMaxMoneyCells && DecimalNumber >= 0 &&
         DecimalNumber <= DigitalNumber && GridLineWidth >= 0 && GridLineWidth <= kMaxMoneyCells;
}

// Shares the width left after the lines between the cells. Width 200 with 10 cells and lines of 1
// pixel leaves 191: cells of 19 and a remainder of 1. It must run before CellLeft is used.
void TRMMoneyView::ComputeCells() {
  if (!HasCells()) {
    CellWidth = CellOffset = 0;
    return;
  }
  const int c = Width - (DigitalNumber - 1) * GridLineWidth;
  CellWidth = c / DigitalNumber;
  CellOffset = c % DigitalNumber;
}

// The remainder goes in front of the first cell, so the last one ends at the right edge. In the
// example of ComputeCells, cell 9 starts at 1 + 9 * 20 = 181 and ends at 200.
int TRMMoneyView::CellLeft(int k) const { return Left + CellOffset + k * (CellWidth + GridLineWidth); }

// Turns an amount into one text per cell, aligned to the right with the currency symbol directly
// in front. With 8 cells and 2 decimals, "123.456" is rounded to 123.46; its five digits fill
// cells 3 to 7 and the symbol goes into cell 2. Blank text gives blank cells, and a minus sign
// takes a cell like a digit.
QStringList TRMMoneyView::AmountCells(const QString& Text) const {
  QStringList cells;
  if (!HasCells()) return cells;
  for (int i = 0; i < DigitalNumber; ++i) cells.append(QString());
  QString t = Text.trimmed();
  if (t.isEmpty()) return cells;
  // The digits of the integer part and exactly DecimalNumber decimals;
  // extra decimals are rounded away.
  QString intPart = t, decPart;
  const int point = int(t.indexOf(QLatin1Char('.')));
  if (point >= 0) {
    intPart = t.left(point);
    decPart = t.mid(point + 1);
  }
  // Converts to a number just when there are too many decimals; otherwise the digits are used as
  // written and lose no precision. Rounding can carry, as 9.999 becomes 10.00, so the integer part
  // is taken anew. Text that is no number, or one from 1e15 up, has its decimals cut off instead.
  if (decPart.size() > DecimalNumber) {
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (ok && std::isfinite(v) && std::fabs(v) < 1e15) {
      const QString rounded = QString::number(RMRoundTo(DecimalNumber, v), 'f', DecimalNumber);
      const int p = int(rounded.indexOf(QLatin1Char('.')));
      intPart = p >= 0 ? rounded.left(p) : rounded;
      decPart = p >= 0 ? rounded.mid(p + 1) : QString();
    } else {
      decPart = decPart.left(DecimalNumber);
    }
  }
  while (decPart.size() < DecimalNumber) decPart += QLatin1Char('0');
  QString digits = intPart + decPart;
  const int intCells = DigitalNumber - DecimalNumber;
  const bool symbol = !CurrencySymbol.isEmpty();
  // With a symbol one cell must stay free, so 8 cells hold at most 7 digits, or 8 without one. A
  // longer amount in 8 cells with 2 decimals and a symbol shows 5 + 2 stars rather than a
  // shortened and misleading number.
  if (symbol ? digits.size() >= DigitalNumber : digits.size() > DigitalNumber) {
    // Too long for the cells: stars, one cell kept for the symbol.
    digits = QString(symbol ? intCells - 1 : intCells, QLatin1Char('*')) + QString(DecimalNumber, QLatin1Char('*'));
  }
  const int n = int(digits.size());
  const int first = DigitalNumber - n;
  for (int i = 0; i < n; ++i) cells[first + i] = digits[i];
  if (symbol && first - 1 >= 0) cells[first - 1] = CurrencySymbol;
  return cells;
}

// Names the place of each cell, counting outwards from the decimal point. Five cells with 2
// decimals give 百, 十, 元, 角 and 分. Forms with 20 or more cells, or more than 5 decimals, get no
// titles at all.
QStringList TRMMoneyView::TitleCells() const {
  QStringList cells;
  if (!HasCells() || DigitalNumber >= 20 || DecimalNumber > 5) return cells;
  const int n = DigitalNumber - DecimalNumber;
  for (int g = 0; g < DigitalNumber; ++g) {
    const int intIndex = n - 1 - g, decIndex = g - n;
    // Places beyond the title lists stay empty.
    if (g < n)
      cells.append(intIndex < IntTitles.size() ? IntTitles[intIndex] : QString());
    else
      cells.append(decIndex < DecTitles.size() ? DecTitles[decIndex] : QString());
  }
  return cells;
}

void TRMMoneyView::DrawGridLines() {
  if (!Canvas || !HasCells()) return;
  Canvas->save();
  for (int i = 1; i < DigitalNumber; ++i) {
    const int x = CellLeft(i) - GridLineWidth;
    TColor color = GridLineColor;
    if (i == DigitalNumber - DecimalNumber)
      color = DecimalSeparatorColor;
    else if ((DigitalNumber - DecimalNumber - i) % 3 == 0)
      color = KilobitSeparatorColor;
    if (GridLineWidth <= 0) continue;
    // A pen of GridLineWidth pixels covering x .. x + width - 1.
    Canvas->fillRect(QRect(x, Top, GridLineWidth, Height), endo::ColorToQColor(color));
  }
  Canvas->restore();
}

// Draws each text clipped to its cell and offset by half the free space. Digits share the width of
// one measure text, so they line up whatever their own widths are. MeasureAll is set for titles,
// which have no currency symbol to look for.
void TRMMoneyView::DrawCells(const QStringList& Cells, const QString& Measure, bool MeasureAll) {
  if (!Canvas) return;
  PrepareFont();
  Canvas->save();
  Canvas->setFont(canvasFont_);
  Canvas->setPen(endo::ColorToQColor(FontColor));
  const QFontMetricsF fm(canvasFont_, Canvas->device());
  int symbolCell = -1;
  if (!MeasureAll && !CurrencySymbol.isEmpty())
    for (int k = 0; k < Cells.size() && symbolCell < 0; ++k)
      if (!Cells[k].isEmpty()) symbolCell = k;
  for (int k = 0; k < Cells.size(); ++k) {
    const QString& text = Cells[k];
    if (text.isEmpty()) continue;
    // Titles are centred by the first title, digits and stars by "0", the
    // currency symbol (the first filled cell of an amount) by its own size.
    const QString measure = k == symbolCell || Measure.isEmpty() ? text : Measure;
    // A cell of 19 pixels and a measure of 7 give an offset of 6. If the measure is wider than the
    // cell, the offset is negative and the clip cuts the text.
    const int dx = (CellWidth - int(std::lround(fm.horizontalAdvance(measure)))) / 2;
    const int dy = (Height - int(std::lround(fm.height()))) / 2 + 1;
    const QRect cell(CellLeft(k), Top, CellWidth, Height);
    // Saved and restored for each cell because the clip is intersected: without it the second cell
    // would meet the clip of the first and show nothing.
    Canvas->save();
    Canvas->setClipRect(cell, Qt::IntersectClip);
    Canvas->drawText(QPointF(cell.left() + dx, Top + dy + fm.ascent()), text);
    Canvas->restore();
  }
  Canvas->restore();
}

// Paints the form from the memo text as it stands. ComputeCells comes before the grid and the
// cells, as both take their positions from it. Background and frame are left out during an export.
void TRMMoneyView::Draw(QPainter* ACanvas) {
  ApplyBandAlign(ACanvas);
  Measuring = false;
  PrintedMemo = Memo;
  BeginDraw();
  ComputeCells();
  if (!Exporting) {
    DrawBackground();
    DrawFrame();
  }
  DrawGridLines();
  if (IsTitle) {
    DrawCells(TitleCells(), IntTitles.isEmpty() ? QString() : IntTitles.front(), true);
  } else {
    // The lines are joined without a separator, so "12" and "34" on two lines read as 1234.
    const QString text = PrintedMemo.join(QString()).trimmed();
    if (!text.isEmpty()) DrawCells(AmountCells(text), QStringLiteral("0"), false);
  }
  DrawGridLines();
  EndDraw();
}
