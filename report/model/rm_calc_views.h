#pragma once
// Memos that compute what they print: TRMCalcMemoView aggregates an
// expression over the records of one data band (sum, count, average,
// maximum, minimum or a script-defined rule, with a filter, a reset rule
// and the two-pass total); TRMMoneyView prints an amount one digit per cell
// of a ruled row, or the row of place names above such a row.
#include "report/model/rm_memo_view.h"

enum TRMDBCalcType : quint8 { rmdcSum = 0, rmdcCount = 1, rmdcAvg = 2, rmdcMax = 3, rmdcMin = 4, rmdcUser = 5 };

// Flag bits of the calculated memo in TRMView::Flags.
enum TRMCalcMemoFlag : quint16 { flTotalCalc = 0x2000, flCalcNoVisible = 0x4000 };

class TRMCalcMemoView : public TRMMemoView {
 public:
  TRMCalcMemoView();
  QString ClassName() const override { return QStringLiteral("TRMCalcMemoView"); }

  qint32 RecordIndex = 0;
  QStringList RecordedValues;
  QString DataBand;
  bool ResetAfterPrint = true;
  quint8 CalcType = rmdcSum;
  QString Filter;
  double CalcValue = 0;
  bool Started = false;
  double AvgSum = 0;
  qint32 Count = 0;
  // The aggregated expression ("[" + the memo's first line + "]").
  QString Expression;
  QString IntalizeValue;
  QString AggregateValue;

  bool TotalCalc() const { return Flags & flTotalCalc; }
  bool CalcNoVisible() const { return Flags & flCalcNoVisible; }

  // One record of a data band: adds it to the aggregate. BandName and
  // BandVisible describe the band whose record arrived.
  void Accumulate(const QString& BandName, bool BandVisible);
  void Reset() { Started = false; }
  void RecordValue();
  double CurrentValue() const;
  void ResetRecording() {
    RecordedValues.clear();
    RecordIndex = 0;
  }

  void SetPropValue(const QString& Name, const QVariant& Value) override;
  QVariant GetPropValue(const QString& Name) override;
  QVariant DoMethod(const QString& MethodName, const QVariant& Par1, const QVariant& Par2,
                    const QVariant& Par3) override;
  void RegisterProps() override;
  void PrintToStream(TStream& Stream) override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;
  void AddPopupMenuItems(QMenu* Menu) override;
  void ExpandExpressions() override;

 private:
  QString FormattedValue(quint32 FormatWord, const QString& FormatText) const;
};

class TRMMoneyView : public TRMMemoView {
 public:
  TRMMoneyView();
  QString ClassName() const override { return QStringLiteral("TRMMoneyView"); }

  qint32 CellWidth = 0;
  qint32 CellOffset = 0;
  QStringList IntTitles;
  QStringList DecTitles;
  QString CurrencySymbol;
  bool IsTitle = false;
  qint32 GridLineWidth = 1;
  qint32 DigitalNumber = 12;
  qint32 DecimalNumber = 2;
  TColor DecimalSeparatorColor = clRed;
  TColor KilobitSeparatorColor = clBlack;
  TColor GridLineColor = clSilver;

  void SetPropValue(const QString& Name, const QVariant& Value) override;
  QVariant GetPropValue(const QString& Name) override;
  void RegisterProps() override;
  QString GetDesignCaption() override { return QStringLiteral("[MoneyView]"); }
  void Draw(QPainter* ACanvas) override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;

  // True when the cells can be laid out: at least one cell and a decimal
  // count within them.
  bool HasCells() const;
  // Recomputes CellWidth and CellOffset from the scaled width.
  void ComputeCells();
  // Left edge of cell k (0 at the left).
  int CellLeft(int k) const;
  // The text of each cell for the amount Text (empty cells are empty
  // strings; the currency symbol stands in its own cell).
  QStringList AmountCells(const QString& Text) const;
  QStringList TitleCells() const;

 private:
  void DrawGridLines();
  void DrawCells(const QStringList& Cells, const QString& Measure, bool MeasureAll);
};
