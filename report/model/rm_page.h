#pragma once
// TRMPage: one page of a report template: its paper and margins, its objects
// in z-order, its script and background picture, and, for a dialog page,
// the window it becomes. Also the least of the run-time band (TRMBand) that
// the objects read while a page generates.
#include <QMargins>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "report/model/rm_band.h"
#include "report/model/rm_view.h"
#include "report/model/rm_view_record.h"
#include "report/print/rm_printer.h"

class TRMCalcMemoView;
class TRMDataset;
class TStream;

enum TRMPageType : quint8 { ptReport = 0, ptDialog = 1 };
constexpr int kBandTypeCount = 23;
constexpr int kDefaultMargin = 38;  // 10 mm at 96 dpi

class TRMPage : public TRMObject {
 public:
  TRMPage(qint32 ASize, qint32 AWidth, qint32 AHeight, quint8 AOrientation, qint32 ABin);
  ~TRMPage() override;
  QString ClassName() const override { return QStringLiteral("TRMPage"); }

  QMargins Margins;  // left, top, right, bottom in 96-dpi pixels; 0 = printer offset
  TRMPicture BackGround;
  QString Name;
  qint32 Size = 0;
  qint32 PaperWidth = 0, PaperHeight = 0;  // tenths of a millimetre
  quint8 Orientation = 0;
  qint32 Bin = kDefaultBin;
  bool PrintToPrevPage = false;
  TRMPageMetrics PageInfo;
  qint32 Columns = 1;
  qint32 ColumnWidth = 0;
  qint32 ColumnGap = 0;
  quint8 Type = ptReport;
  bool AutoHCenter = false;
  quint8 BorderStyle = 3;  // bsDialog
  QString Caption = QStringLiteral("Form");
  qint32 Color = clBtnFace;
  qint32 Left = 220, Top = 180, Width = 380, Height = 300;
  quint8 Position = 4;  // poScreenCenter
  QStringList Script;
  bool Visible = true;
  qint32 BackGroundLeft = 0, BackGroundTop = 0;
  qint32 BackGroundWidth = -1, BackGroundHeight = -1;
  qint32 PageNumber = 0;
  // The first run-time band of each type while the page generates.
  std::array<TRMBand*, kBandTypeCount> Bands{};
  // Set while generating when the page footer is used: its height.
  qint32 PageFooterHeight = 0;
  // Generation state scripts read: the vertical position, the bottom limit,
  // the cross-table column and the record number.
  qint32 CurY = 0, CurBottomY = 0;
  qint32 CrossColumnNo = 0, CurrentNo = 0;

  // --- run-time state of a generation (rm_generation.cpp, rm_page_flow.cpp) ---
  bool Prepared = false;
  // Printed only inside a sub-report object of ParentPage.
  bool IsSubReport = false;
  TRMPage* ParentPage = nullptr;
  std::vector<TRMCalcMemoView*> CalcMemos;
  qint32 XOffset = 0;
  qint32 ColumnIndex = 0;
  qint32 ColumnStartY = 0;
  qint32 SavedColumnY = 0;
  TRMBand* LastBand = nullptr;
  bool NestedPrint = false;
  bool NewPageHappened = false;
  bool InSummary = false;
  bool CollectMode = false;
  // The deepest data level the page uses (1..3; 0 none).
  int levelLimit_ = 0;
  // CurY where the page (or column) began below its headers: a band that
  // does not fit there prints there, cut at the end, instead of breaking
  // page after page.
  qint32 FreshY = 0;
  bool AtFreshStart() const { return CurY <= FreshY; }
  std::vector<TRMAction> Actions;
  qint32 ActionIndex = 0;
  TRMBand* PendingSubReportBand = nullptr;
  // Every run-time band of the page (the chains link into them).
  std::vector<std::unique_ptr<TRMBand>> RunTimeBands;
  // The dialog page's window while the report generates.
  std::unique_ptr<QWidget> DialogForm;

  void PrepareGeneration();
  void FinishGeneration();
  void GeneratePage();
  void RunDataLevel(int Level);
  void AppendBlankRows(TRMBand* Band, bool Always, qint32 ExtraHeight, bool RestoreSuspended);
  bool IsBandUsed(const TRMBand* Band) const;
  // Band tree and data binding (rm_band_tree.cpp).
  void BuildBandTree();
  void ResolveDataFields();
  void PrepareCalcMemos();
  // Page flow (rm_page_flow.cpp).
  void PrintBand(TRMBand* Band);
  void PrintBandNamed(const QString& BandName);
  void InitBandCounters(TRMBand* Band, qint32 Value);
  void StartNewPage();
  void StartNewColumn(TRMBand* Band);
  void PrintPageFooters(bool Final);
  void PrintColumnFooter();
  // Calculated memos among the band's objects record their values (first
  // pass of two); with Chain the groups after Band too.
  void StoreCalcTotals(TRMBand* Band, bool Chain = false);
  void RecordAction(TRMBand* Band, quint8 Kind);
  bool ReplayActions();
  void ClearActions() { Actions.clear(); }
  // A run-time band of the type, owned by the page.
  TRMBand* NewBand(quint8 BandType);
  // Bands ready to print at the next flush (grows as deep nesting needs).
  std::vector<TRMBand*> Waiting;
  void AddWaiting(TRMBand* Band);
  void FlushWaiting();
  // Shows a dialog page's window modally and returns its modal result
  // (replaceable in tests).
  static std::function<int(QWidget* Form)> ShowDialogForm;
  // Prints the band of that name at the current position (set by
  // generation; SHOWBAND does nothing while it is empty).
  static std::function<void(TRMPage* Page, const QString& BandName)> PrintBandByName;

  // The objects, owned, in z-order.
  int ObjectCount() const { return int(objects_.size()); }
  TRMView* Object(int Index) const { return objects_.at(size_t(Index)).get(); }
  TRMView* AddObject(std::unique_ptr<TRMView> View);
  void Clear();
  void Delete(int Index);
  // Moves the object at From to the place To in the list (the designer's
  // band order); nothing for an index outside the list.
  void MoveObject(int From, int To);
  int IndexOfID(qint32 ID) const;
  TRMView* FindObject(const QString& ObjectName) const;

  void ChangePaper(qint32 ASize, qint32 AWidth, qint32 AHeight, quint8 AOrientation, qint32 ABin);
  qint32 TopMarginY() const;
  qint32 BottomMarginY() const;
  qint32 LeftMarginX() const;
  qint32 RightMarginX() const;
  // Moves every object by the change of the left and top margins.
  void SetMargins(const QMargins& NewMargins);
  // A copy of the graphic (an empty one clears it); the background size
  // follows from the graphic's resolution.
  void SetBackPicture(const TRMPicture& Graphic);
  // "Page" + the smallest n in 1..10000 no page of the active report has.
  void CreateUniqueName();
  // Compiles Lines and runs them with no current view.
  void RunScript(const QStringList& Lines);
  // RunScript on the page's script; an error is reported as an evaluation
  // error, which stops the report.
  void RunScriptSafe();
  // The designer's script editor on the page's script (when one is set).
  void EditScript();
  static std::function<void(QStringList& Lines)> ScriptEditor;

  // The page record of a template under RMStreamVersion and the combined
  // version (version x 100 + sub-versions); reading applies the paper to the
  // report printer. EReadError on a damaged record.
  void LoadFromStream(TStream& Stream, int CombinedVersion);
  void SaveToStream(TStream& Stream);

  void SetPropValue(const QString& PropName, const QVariant& Value) override;
  QVariant GetPropValue(const QString& PropName) override;
  QVariant DoMethod(const QString& MethodName, const QVariant& Par1, const QVariant& Par2,
                    const QVariant& Par3) override;
  void RegisterProps() override;

 private:
  std::vector<std::unique_ptr<TRMView>> objects_;
};
