#pragma once
// TRMBand, a band while a page generates: one per band object of the page
// plus one empty band per band type, linked into the page's band tree
// (chains of one type by Y, headers, footers, groups, child band). The page
// owns its run-time bands; what a band does while pages generate (printing
// with its events and scripts, room checks and page or column breaks,
// stretching, splitting, band columns, cross-table cells, the accumulators of
// the aggregate functions) is the generation's, in rm_runtime_bands.cpp and
// rm_page_flow.cpp.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

class TRMPage;
class TRMBandView;
class TRMDataset;
class TRMVariables;
class TRMView;

// Band types.
enum TRMBandType : quint8 {
  btReportTitle = 0,
  btReportSummary = 1,
  btPageHeader = 2,
  btPageFooter = 3,
  btMasterHeader = 4,
  btMasterData = 5,
  btMasterFooter = 6,
  btDetailHeader = 7,
  btDetailData = 8,
  btDetailFooter = 9,
  btSubDetailHeader = 10,
  btSubDetailData = 11,
  btSubDetailFooter = 12,
  btOverlay = 13,
  btColumnHeader = 14,
  btColumnFooter = 15,
  btGroupHeader = 16,
  btGroupFooter = 17,
  btCrossHeader = 18,
  btCrossData = 19,
  btCrossFooter = 20,
  btChild = 21,
  btNone = 22,
};

// Master, detail and sub-detail data bands.
constexpr bool RMIsDataBand(quint8 Type) {
  return Type == btMasterData || Type == btDetailData || Type == btSubDetailData;
}
// The cross bands, printed across the page beside each row.
constexpr bool RMIsCrossBand(quint8 Type) { return Type >= btCrossHeader && Type <= btCrossFooter; }
// Bands that open a section (titles, headers, the master and detail data
// bands): in the first of two passes a calculated memo on one of them
// records its value when its section ends (the page, column, group or
// records it heads), not when it prints.
constexpr bool RMRecordsAtSectionEnd(quint8 Type) {
  switch (Type) {
    case btReportTitle:
    case btPageHeader:
    case btMasterHeader:
    case btMasterData:
    case btDetailHeader:
    case btDetailData:
    case btSubDetailHeader:
    case btColumnHeader:
    case btGroupHeader:
      return true;
    default:
      return false;
  }
}

// Codes of the aggregate kinds in accumulator keys.
enum TRMAggregateKind : int { akSum = 11, akMin = 12, akMax = 13, akAvg = 14, akCount = 15 };

class TRMBand {
 public:
  explicit TRMBand(quint8 ABandType = btReportTitle, TRMPage* APage = nullptr);
  ~TRMBand();
  TRMBand(const TRMBand&) = delete;
  TRMBand& operator=(const TRMBand&) = delete;

  TRMPage* Page = nullptr;
  TRMBandView* View = nullptr;
  quint16 Flags = 0;
  TRMBand *Next = nullptr, *Prev = nullptr;
  TRMBand *NextGroup = nullptr, *PrevGroup = nullptr;
  TRMBand *FirstGroup = nullptr, *LastGroup = nullptr;
  TRMBand* Child = nullptr;
  TRMBand* CrossRowBand = nullptr;
  qint32 FirstSubReport = 0;
  qint32 SubReportBottom = 0;
  bool SubReportsDone = true;
  // One per sub-report object from FirstSubReport on (grows as needed).
  std::vector<bool> SubReportDone;
  qint32 LineNo = 1, LineThroughNo = 1;
  QVariant GroupValue;
  TRMBand *Header = nullptr, *Footer = nullptr;
  TRMBand* DataBand = nullptr;
  TRMBand* LastOfChain = nullptr;
  qint32 RecordCount = 0;
  std::unique_ptr<TRMVariables> Aggregates;
  bool Repeating = false;
  qint32 CalculatedHeight = -1;
  qint32 ColIndex = 1;
  qint32 FirstColX = 0;
  qint32 ColStartY = 0;
  bool RestoreY = false;
  qint32 ForcedPages = 0, ForcedColumns = 0;
  qint32 MaxCrossRecords = 0;
  qint32 RowNo = 0;
  quint8 SavedRangeBegin = 0, SavedRangeEnd = 0;
  qint32 SavedRangeEndCount = 0;
  bool SkipScripts = false;
  bool Breaked = false;
  QString NewPageCondition;
  QString Name;
  qint32 Left = 0, Y = 0, Width = 0, Height = 0;
  qint32 SplitHeight = 0;
  // Set while OutputSplit runs: a breaking band splits even on a page just
  // begun, and each slice moves on to a new page.
  bool Splitting = false;
  quint8 Type = 0;  // the band type
  bool PrintIfSubsetEmpty = false, FormNewPage = false, Stretched = false, PrintChildIfInvisible = false,
       AutoAppendBlank = false;
  quint16 LinesPerPage = 0;
  bool Visible = true;
  // Own objects, then cross cells, then sub-report objects (not owned).
  std::vector<TRMView*> Objects;
  QStringList MemoLines, BeforePrintScript, AfterPrintScript;
  // The band's data source (DataSource); owned when the band made it.
  TRMDataset* DataSet = nullptr;
  bool OwnsDataSource = false;
  TRMDataset* CrossDataSource = nullptr;
  bool OwnsCrossDataSource = false;
  QString GroupCondition;

  bool OnFirstPage() const { return Flags & 0x10; }
  bool OnLastPage() const { return Flags & 0x20; }
  bool RepeatHeader() const { return Flags & 0x40; }
  bool IsDataBand() const { return RMIsDataBand(Type); }

  void SetDataSource(const QString& Text);
  void ReleaseDataSource();
  // Binds the cross data source from a data-source text (same rules).
  void SetCrossDataSource(const QString& Text);

  bool PrintBand();
  void PlaceBand();
  qint32 TotalHeight();
  qint32 StretchedHeight();
  bool CheckSpace(qint32 AY, qint32 AHeight, bool NoBreak);
  bool OutputObjects();
  void OutputObject(TRMView* Object);
  void OutputSplit();
  bool HasCrossObjects() const;
  void OutputCrossRow();

  void UpdateAggregates();
  void ResetAggregates();
  QVariant GetAggregate(const QString& Key);
  void SetAggregate(const QString& Key, const QVariant& Value);

  // Aggregate registration over the band's scripts and memos.
  void PrepareAggregates();
  // Sub-reports of the band (page flow).
  void StartSubReports();
  void RunSubReports();

 private:
  qint32 MaxObjectBottom(bool All);
  void AccumulateAggregates();
  void RepeatHeaderInColumn(TRMBand* Band);
  void RepeatDataHeaders();
  void RepeatColumnHeaders();
  void OutputCrossCell(TRMBand* Cross, qint32 X);
  bool CheckCrossOverflow(qint32& X, qint32 W, TRMBand* CrossHeader);
  void RunScriptOf(const QStringList& Code);

  // An accumulator key taken apart: kind, expression, invisible flag.
  struct ParsedAggregate {
    int kind = 0;
    QString expression;
    bool invisibleCounts = false;
  };
  std::vector<ParsedAggregate> parsedAggregates_;
};

// One recorded step of a sub-report page.
struct TRMAction {
  enum Kind : quint8 { akPrint = 0, akFirst = 1, akNext = 2 };
  TRMBand* Band = nullptr;
  quint8 Kind = akPrint;
  bool Suspended = false;
};
