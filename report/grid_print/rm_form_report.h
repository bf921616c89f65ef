#pragma once
// Reports built at run time from a window: TRMCustomGridReport holds the
// options, page layout, captions and events, the internal report and data
// set; TRMFormReport walks a control's children, lets a print class make
// report objects for each (rm_print_controls.cpp, rm_grid_report.cpp),
// sorts them into bands, scales and places them on the page, and previews,
// prints or designs the result.
//
// Units: positions and sizes of generated objects are 96-dpi pixels;
// TRMPageLayout's Width and Height are tenths of a millimetre.
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "platform/db/fields.h"
#include "report/model/rm_report.h"

class TDataSet;
class TDataSource;
class TFont;
class TRMDBDataSet;
class TRMFormReport;
class TRMMemoView;
class TRMRichView;

enum TRMGridReportOption : quint16 {
  rmgoUseColor = 1 << 0,
  rmgoStretch = 1 << 1,
  rmgoWordWrap = 1 << 2,
  rmgoGridLines = 1 << 3,
  rmgoSelectedRecordsOnly = 1 << 4,
  rmgoAppendBlank = 1 << 5,
  rmgoGridNumber = 1 << 6,
  rmgoDrawBorder = 1 << 7,
  rmgoDoubleFrame = 1 << 8,
  rmgoRebuildAfterPageChanged = 1 << 9,
  rmgoDisableControls = 1 << 10,
};
using TRMGridReportOptions = quint16;

enum TRMFRScaleMode : quint8 { rmsmAdjust = 0, rmsmFit = 1 };

// R(x): to the nearest integer, ties to even.
int RMRoundEven(double X);

class TRMPageLayout {
 public:
  quint16 pgSize = 9;
  qint32 LeftMargin = 38, TopMargin = 38, RightMargin = 38, BottomMargin = 38;
  qint32 Columns = 0;
  qint32 ColumnSpace = 0;
  qint32 Width = 2100, Height = 2970;
  quint8 pgOr = 0;  // 0 portrait, 1 landscape
  qint32 pgBin = 0;
  bool PrintToDefault = true;
  QString PrinterName;  // string 47007 on creation
  bool DoublePass = false;
  bool PrintBackColor = false;

  TRMPageLayout();
  // Every field but PrintBackColor.
  void Assign(const TRMPageLayout& Source);
};

class TRMPageHeaderFooter {
 public:
  // One RTF document as text lines.
  QStringList Caption;
  int Height() const { return height_; }
  // Negative values are ignored; 0 makes the caption object as high as its text.
  void SetHeight(int Value) {
    if (Value >= 0) height_ = Value;
  }
  void Assign(const TRMPageHeaderFooter& Source) {
    Caption = Source.Caption;
    height_ = Source.height_;
  }
  // Appends a paragraph of Text in Font (style, name, size) with Alignment
  // (0 left, 1 right, 2 centred).
  void Add(const QString& Text, const QFont& Font, int Alignment);
  // Loads the caption as the object's rich text.
  void LoadInto(TRMRichView& View) const;

 private:
  int height_ = 0;
};

// Joins two RTF texts into one document (see the .cpp for the rule).
QString RMJoinRtf(const QString& First, const QString& Second);

struct TRMGridNumOptions {
  QString Text = QStringLiteral("No");
  int Number() const { return number_; }
  void SetNumber(int Value) {
    if (Value >= 0) number_ = Value;
  }

 private:
  int number_ = 7;
};

struct TRMScaleOptions {
  bool CenterOnPageH = false, CenterOnPageV = false;
  bool FitPageWidth = false, FitPageHeight = false;
  TRMFRScaleMode ScaleMode = rmsmAdjust;
  int ScaleFactor = 100;  // percent
};

struct TRMMasterDataBandOptions {
  int LinesPerPage = 0;
  int Columns = 1;
  int ColumnWidth = 200;
  int ColumnGap = 20;
  bool NewPageAfter = false;
};

struct TRMGridFontOptions {
  bool UseMaualFont = false;
  QFont Font;
};

class TRMGroupItem {
 public:
  QString GroupFieldName;
  bool FormNewPage = false;
};

class TRMGroupItems {
 public:
  explicit TRMGroupItems(QObject* Owner) : owner_(Owner) {}
  QObject* GetOwner() const { return owner_; }
  TRMGroupItem& Add() {
    items_.push_back(std::make_unique<TRMGroupItem>());
    return *items_.back();
  }
  int Count() const { return int(items_.size()); }
  TRMGroupItem& Items(int Index) const { return *items_.at(size_t(Index)); }
  void Clear() { items_.clear(); }

 private:
  QObject* owner_;
  std::vector<std::unique_ptr<TRMGroupItem>> items_;
};

class TRMCustomGridReport : public QObject {
  Q_OBJECT
 public:
  explicit TRMCustomGridReport(QObject* Owner = nullptr);
  ~TRMCustomGridReport() override;

  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* Value) { dataSet_ = Value; }
  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* Value) { dataSource_ = Value; }
  TRMGridReportOptions ReportOptions = rmgoStretch | rmgoWordWrap | rmgoGridLines;
  TRMPageLayout PageLayout;
  TRMPageHeaderFooter PageHeader, PageFooter, ColumnFooter;
  TRMScaleOptions ScaleMode;
  TRMMasterDataBandOptions MasterDataBandOptions;
  TRMGridNumOptions GridNumOptions;
  TRMGridFontOptions GridFontOptions;
  TRMPreviewZoom InitialZoom = pzDefault;
  TRMPreviewButtons PreviewButtons = pbZoom | pbLoad | pbSave | pbPrint | pbFind | pbPageSetup | pbExit;
  TRMPreview* Preview = nullptr;
  TRMReportType ReportType = rtSimple;
  bool ShowProgress = true;
  QString ReportTitle;
  bool ShowPrintDialog = true;
  bool ModifyPrepared = false;
  std::function<void()> OnBeginDoc, OnEndDoc;
  std::function<void(int pgNo)> OnBeginPage;
  std::function<void(int pg)> OnEndPage;
  std::function<void(TRMBand*Band)> OnBeginBand, OnEndBand;
  std::function<void(const QString& ParName, QVariant& ParValue)> OnGetValue;
  std::function<void(int n)> OnProgress;
  std::function<void(TRMBand* Band)> OnBeginColumn;
  std::function<void(int ColNo, int& Width)> OnPrintColumn;

  bool Option(TRMGridReportOption Bit) const { return ReportOptions & Bit; }

  // The single entry: 0 rebuild, 1 show, 2 print, 3 design. Nothing is
  // shown when BuildReport returns false; an exception of the build
  // propagates after the data set's controls were enabled again.
  void Run(int Mode);
  void ShowReport() { Run(1); }
  void Rebuild() { Run(0); }
  virtual bool BuildReport() { return false; }

  // The internal report and data set, children of the engine's hidden form
  // "RMDialogForm", made on first use.
  TRMReport* GetReport();
  TRMDBDataSet* GetDataSet();
  // Appends a page with the layout's paper, margins and orientation.
  void AddPage();
  void PageSetupChanged(const TRMPageSetting& Setting);
  void ApplyPageSetting(const TRMPageSetting& Setting);

  // Replaces what Run does with the built report (ShowReport, PrintReport
  // or DesignReport of the internal report for modes 1 to 3); for tests.
  static std::function<void(TRMReport* Report, int Mode)> ReportRunner;

  // Build state, read by the print classes.
  QStringList ContentWidths;
  int ContentHeight = 0;
  int PrintableWidth = 0, PrintableHeight = 0;
  int WalkOffsetX = 0, WalkOffsetY = 0;
  bool HasDataRows = false;

 protected:
  QPointer<TRMReport> report_;
  QPointer<TRMDBDataSet> dataSet2_;

 private:
  QPointer<TDataSet> dataSet_;
  QPointer<TDataSource> dataSource_;
  std::unique_ptr<TRMGroupItems> groups_;
  friend class TRMFormReport;
};

// The print class of one kind of control.
class TRMFormReportObject {
 public:
  TRMFormReportObject() = default;
  virtual ~TRMFormReportObject() = default;
  bool DisposeAfterUse = true;
  virtual void GenerateView(TRMFormReport* aFormReport, TRMPage* aPage, QWidget* aControl, TRMView*& aView) = 0;
};
using TRMFormReportObjectClass = std::function<std::unique_ptr<TRMFormReportObject>()>;

struct TRMAddInFormReportObjectInfo {
  // The class name a control must inherit (QObject::inherits).
  QByteArray ControlClass;
  TRMFormReportObjectClass PrintClass;
};

// The registry, in registration order; the standard entries are made on
// first use.
std::vector<TRMAddInFormReportObjectInfo>& RMFormReportPrintClasses();
void RMAddFormReportPrintClass(const QByteArray& ControlClass, TRMFormReportObjectClass PrintClass);
// The print class of a control: the last entry whose class it inherits.
const TRMAddInFormReportObjectInfo* RMFindFormReportPrintClass(const QWidget* Control);

class TRMFormReport : public TRMCustomGridReport {
  Q_OBJECT
 public:
  explicit TRMFormReport(QObject* Owner = nullptr);
  ~TRMFormReport() override;

  QWidget* PrintControl() const { return printControl_; }
  void SetPrintControl(QWidget* Value) { printControl_ = Value; }
  TRMGroupItems& Groups() { return *groups_; }
  int GridFixedCols = 0;
  std::function<void(TRMFormReport* aFormReport, TRMPage* aPage, QWidget* aControl,
                     TRMFormReportObjectClass& aPrintObjectClass, bool& OwnerDraw)>
      OnPrintObject;
  std::function<void(QWidget* aControl, TRMView* aView)> OnAfterCreateObject;
  std::function<void(QWidget* aControl, const QString& aFieldName, TRMView* aView)> OnAfterCreateGridObjectEvent;

  bool BuildReport() override;

  // Build state, used by the print classes.
  bool BindDataSet = true;
  bool GridPlaced = false;
  int GridTop = 0, GridHeight = 0;
  std::vector<TRMView*> HeaderObjects, DataObjects, PageFooterObjects, ColumnFooterObjects, SummaryObjects;
  std::vector<std::unique_ptr<TRMFormReportObject>> KeptPrintObjects;

  // Scales and positions View in a band of the page whose content is W wide.
  void PlaceObject(TRMView* View, int BandTop, int W);
  int ScaleWidth(int Width) const;
  // The text "[owner.dataset."field"]".
  static QString FieldReference(const TDataSet* DataSet, const QString& FieldName);
  // The control's font into a text object (keeping its own colour under
  // rmgoUseColor).
  void AssignFont(TRMMemoView* View, const QFont& Font, TColor Color) const;
  // The display format of a bound field (nothing for texts and blobs).
  static void AssignFormat(TRMView* View, TField* Field);
  // A new object of that kind on Page, named uniquely.
  TRMView* CreateObject(TRMPage* Page, quint8 TypeCode, const QString& ClassName = {});
  // The page of the internal report at Index, appending pages (and "0" to
  // ContentWidths) up to it.
  TRMPage* PageAt(int Index);

 private:
  void Walk(QWidget* Control, int OffsetX, int OffsetY);
  void AddBands();
  TRMView* AddCaptionObject(TRMPage* Page, const TRMPageHeaderFooter& Caption, int Top);

  QPointer<QWidget> printControl_;
};
