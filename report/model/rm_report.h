#pragma once
// TRMReport, the component through which everything of the report engine is
// reached: its template (pages with their objects, the data dictionary and
// the report information), the options stored with it, the events through
// which the host takes part in generation, loading and saving of template
// files (".rmf", ".rmt" and the "ReportForm" bytes), designing, printer
// selection and object look-up. TRMCompositeReport (rm_composite_report.h
// of the generation) runs member reports one after the other.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

#include "report/model/rm_dataset.h"
#include "report/model/rm_dictionary.h"
#include "report/model/rm_page.h"
#include "report/model/rm_prepared_pages.h"

class TRMReport;
class TRMDataset;
class TStream;

class TRMPages {
 public:
  explicit TRMPages(TRMReport* Report) : report_(Report) {}
  int GetCount() const { return int(pages_.size()); }
  // Nil outside 0..count-1.
  TRMPage* GetPage(int Index) const;
  // A new page on the report printer's current paper, portrait, default bin.
  TRMPage* Add();
  void Delete(int Index);
  void Move(int FromIndex, int ToIndex);
  void Clear() { pages_.clear(); }
  TRMReport* Report() const { return report_; }
  // The template body (see rm_template.cpp). Loading replaces the report's
  // template only when the whole body was read; EReadError otherwise.
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream);
  // Takes the pages of Other (the report stays this one's).
  void TakePages(TRMPages& Other) { pages_.swap(Other.pages_); }
  // Adds a page this list does not own (a prepared page being edited).
  void AddUnowned(TRMPage* Page);
  // Empties the list without freeing pages added by AddUnowned.
  void ReleaseUnowned();

 private:
  TRMReport* report_;
  std::vector<std::unique_ptr<TRMPage>> pages_;
  std::vector<TRMPage*> unowned_;
};

// Five texts stored in the template.
class TRMReportInfo {
 public:
  QString Title, Author, Company, CopyRight, Comment;
  void Assign(const TRMReportInfo& Source) { *this = Source; }
  void Clear() { *this = TRMReportInfo(); }
};

enum TRMPreviewZoom : quint8 { pzDefault = 0, pzPageWidth = 1, pzOnePage = 2, pzTwoPages = 3 };
enum TRMReportType : quint8 { rtSimple = 0, rtMultiple = 1 };
enum TRMPreviewButton : quint16 {
  pbZoom = 1,
  pbLoad = 2,
  pbSave = 4,
  pbPrint = 8,
  pbFind = 16,
  pbPageSetup = 32,
  pbExit = 64,
  pbDesign = 128,
};
using TRMPreviewButtons = quint16;

class TRMPreview;
class TRMExportFilter;

class TRMReport : public QObject {
  Q_OBJECT
 public:
  explicit TRMReport(QObject* Owner = nullptr);
  ~TRMReport() override;

  // --- published properties ------------------------------------------------
  QString DefaultDictionaryFile;
  QString PreviewInitialDir;
  TRMDataset* Dataset() const { return dataset_; }
  void SetDataset(TRMDataset* Value);
  qint32 DefaultCopies = 1;
  bool DefaultCollate = true;
  TRMPreviewZoom InitialZoom = pzDefault;
  bool MDIPreview = false;
  bool ModalPreview = true;
  bool ModifyPrepared = false;
  TRMPreview* Preview() const { return preview_; }
  void SetPreview(TRMPreview* Value);
  TRMPreviewButtons PreviewButtons = pbZoom | pbLoad | pbSave | pbPrint | pbFind | pbPageSetup | pbExit;
  bool PrintIfEmpty = true;
  TRMReportType ReportType = rtSimple;
  bool ShowProgress = true;
  bool StoreInDFM = false;
  QString Title;
  bool ShowPrintDialog = true;

  // --- events (each may be empty) --------------------------------------------
  std::function<void()> OnBeginDoc, OnEndDoc;
  std::function<void(int pgNo)> OnBeginPage;
  std::function<void(int pg)> OnEndPage;
  std::function<void(TRMBand*Band)> OnBeginBand, OnEndBand;
  std::function<void(const QString& ParName, QVariant& ParValue)> OnGetValue;
  std::function<void(QStringList& Memo, TRMView* View)> OnBeforePrint;
  std::function<void(TRMView* View)> OnAfterPrint;
  std::function<void(int n)> OnProgress;
  std::function<void(const QString& Name, const QVariant& p1, const QVariant& p2, const QVariant& p3, QVariant& Val)>
      OnUserFunction;
  std::function<void(TRMBand* Band)> OnBeginColumn;
  std::function<void(int ColNo, int& Width)> OnPrintColumn;
  std::function<void(TRMPage* Page)> OnManualBuild;
  std::function<void(TRMEMFPages* EMFPages, int aPageNo, TRMView* View)> OnObjectClick;
  std::function<void(TRMView* View, int& Cursor)> OnMouseOverObject;
  std::function<void()> OnPrintReport;
  std::function<void(TRMBand* Band, bool& PrintBand)> OnBeforePrintBand;
  std::function<void(QObject* Sender)> OnCustomizeObject;
  std::function<void()> OnAfterDialogs;
  std::function<void(TRMView* View, qint32 Left, qint32 Top)> OnExportObject;
  std::function<void(const QRect& Rect, TRMView* View, const QString& Text)> OnExportText;
  // After the preview's page setup, with the edited setting.
  std::function<void(TRMPageSetting& Setting)> OnPageSetup;

  // --- owned objects and state -----------------------------------------------
  quint8 PrintBackColor = 1;
  TRMReportInfo ReportInfo;
  TRMPages* Pages() { return pages_.get(); }
  const TRMPages* Pages() const { return pages_.get(); }
  TRMEMFPages* EMFPages() { return emfPages_.get(); }
  // Puts Pages in place of the prepared pages and hands back those (the
  // preview takes the prepared pages over and returns them).
  std::unique_ptr<TRMEMFPages> ExchangeEMFPages(std::unique_ptr<TRMEMFPages> Pages);
  TRMDataDictionary* Dictionary() { return dictionary_.get(); }
  TRMPage* CurrentPage = nullptr;
  bool DoublePassRequested = false;
  QString PrinterName;
  quint8 StreamSubVersion1 = 0, StreamSubVersion2 = 0;
  bool CanRebuild = false;
  bool Terminated = false;
  quint16 PrintToDefault = 0;  // 0 or 0xFFFF
  quint16 DoublePass = 0;      // 0 or 0xFFFF
  bool FinalPass = false;
  QString FileName;
  quint8 PrintVisibleOnly = 0;
  // Print scaling: pages stretched onto another paper, the scale in percent
  // and the paper the print dialog chose (-1 none).
  bool ScaleToPaper = false;
  qint32 PrintScale = 100;
  qint32 TargetPaper = -1;
  qint32 TargetPaperWidth = 0, TargetPaperHeight = 0;
  // Set for the running print job: only objects with PrintVisible print.
  bool PrintVisibleOnlyNow = false;
  // Print for pre-printed forms: the print loop leaves background pictures out.
  quint8 Taoda = 0;
  // The designer's flags: Modified while the template has unsaved changes
  // made in a designer window; ChangedInDesigner when a change was made in
  // the full designer (the designer clears both when its window opens).
  bool Modified = false;
  bool ChangedInDesigner = false;

  // --- operations --------------------------------------------------------------
  void Clear();
  void NewReport();
  // Reads a template (header and body). Bad data is reported in message boxes
  // and changes nothing; the result tells whether the template was read.
  bool LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream);
  // False, changing nothing, when the file does not exist or cannot be read.
  bool LoadFromFile(const QString& Name);
  // ".rmf" is added to a name without extension; written through a
  // temporary file renamed over the target.
  void SaveToFile(const QString& Name);
  // Templates with description and preview (".rmt").
  void SaveTemplate(QString& Name, const QStringList& Description, const TRMPicture& Picture);
  // Without Load only the description and picture are read; with it the
  // template body too. False when the file does not exist or is damaged
  // (the report keeps its template).
  bool LoadTemplate(const QString& Name, QStringList& Description, TRMPicture& Picture, bool Load);
  // What a report reads from the template Bytes: the template as written
  // again, with every band's extent across its page (left and width of a
  // horizontal band, top and height of a vertical one) written as 0. The
  // designer lays that extent anew whenever it draws a band and nothing
  // prints from it, so templates that differ only there read alike. Empty
  // for bytes that are not a template read whole (damaged, or holding an
  // object of a class not registered). Shows no message.
  static QByteArray TemplateContent(const QByteArray& Bytes);

  // The "ReportForm" bytes: int32 40, then, with StoreInDFM, int32 length
  // and the template stream.
  QByteArray WriteReportForm();
  // Keeps the template bytes for Loaded (with StoreInDFM). False for bytes
  // that are too short or whose length lies past their end.
  bool ReadReportForm(const QByteArray& Bytes);
  // After the properties were read: loads the kept template.
  void Loaded();

  void SelectPrinter(const QString& Name);
  bool TryChangePrinter(int OldIndex, int NewIndex);
  int DesignReport();
  bool DesignFromPreview();
  // --- preparation and printing (rm_preparation.cpp) ---------------------------
  // Generates the prepared pages from the template (once, twice for a
  // two-pass report, per master record, or per member of a composite
  // report); the template is left as it was. False when a dialog page was
  // cancelled, the run was stopped or an error was shown. The work is the
  // generation library's: without it in the program nothing is prepared.
  virtual bool PrepareReport();
  // Gives PrepareReport the generation's preparation; the generation library
  // calls it at start-up of every program it is part of.
  static void InstallPreparation();
  void ShowReport();
  // Hands the prepared pages to the preview (ShowPreviewHook) when any.
  void ShowPreparedReport();
  void PrintReport();
  // Hands the prepared pages to the print dialog (PrintDialogHook); without
  // one, prints with the defaults as when ShowPrintDialog is False.
  void PrintPreparedReportDlg();
  // Pages: "" all, else "1, 3-5, 7-"; Parity 0 all, 1 odd, 2 even.
  void PrintPreparedReport(const QString& PageNumbers, int Copies, int Parity, bool Collate);
  // Hands the prepared pages to Filter, which writes FileName (through a
  // temporary file renamed into place). The filter of a running export is
  // ExportFilter (nil otherwise).
  void ExportTo(TRMExportFilter* Filter, const QString& FileName);
  TRMExportFilter* ExportFilter = nullptr;
  // Edits one prepared page in the designer as if it were a template page.
  void EditPreparedReport(int PageIndex);
  // Progress step n: OnProgress, else the progress text.
  void DoProgress(int n);
  // The preview and the print dialog, supplied by the preview window. The
  // preview receives the report whose EMFPages it shows; the print dialog
  // answers false on Cancel, else fills the job's parameters.
  struct TRMPrintChoices {
    QString PageNumbers;
    int Copies = 1;
    int Parity = 0;
    bool Collate = true;
    int Scale = 100;
    bool PrintVisible = false;
    int TargetPaper = -1;
  };
  static std::function<void(TRMReport* Report, const QString& Caption)> ShowPreviewHook;
  static std::function<bool(TRMReport* Report, TRMPrintChoices& Choices)> PrintDialogHook;
  // Runs a preparation or print job; the progress window shows itself while
  // the job runs (unless the report has its own progress event or
  // ShowProgress is off). Without a hook the job runs directly.
  static std::function<void(TRMReport* Report, const std::function<void()>& Job)> ProgressHook;
  // Sets the three hooks above where they are empty; every new report calls
  // it. The preview library gives it when it is part of the program
  // (report/preview/rm_preview_report.cpp); without it, it stays empty.
  static void (*InstallDefaultHooks)();
  void RunProgressJob(const std::function<void()>& Job);
  // The parsed page list of a print job (1-based numbers in order); a
  // non-number raises EConvertError.
  static std::vector<int> ParsePageNumbers(const QString& Text, int PageCount);
  // Print job parameters of the running job.
  QString PrintPageNumbers;
  int PrintCopies = 1;
  int PrintParity = 0;
  bool PrintCollate = true;
  // The text of the progress window, shown by it when it exists.
  QString ProgressCaption, ProgressText;
  // The first object of that name on any page (any case), or nil.
  TRMView* FindObject(const QString& ObjectName) const;
  void PrepareAlignedObjects();
  void RemoveTemporaryObjects();

  // Event dispatch for generation and the views.
  void DoBeforePrint(QStringList& Memo, TRMView* View);
  void DoAfterPrint(TRMView* View);
  void DoBeginColumn(TRMBand* Band);
  void DoPrintColumn(int ColNo, int& Width);
  bool DoBeforePrintBand(TRMBand* Band);
  void ExportObject(TRMView* View);
  void ExportText(const QRect& Rect, TRMView* View, const QString& Text);

  // Variables and functions (rm_functions.cpp).
  void GetVariableValue(const QString& Name, QVariant& Value);
  void GetSpecialValue(const QString& Name, QVariant& Value);
  // The text of an expression (with an optional " #" display format) in the
  // current print context.
  virtual QString GetExpressionText(const QString& Expression);
  void DoFunction(const QString& Name, const QVariant& p1, const QVariant& p2, const QVariant& p3, QVariant& Val);
  void DoControlFunction(const QString& Name, const QVariant& p1, const QVariant& p2, const QVariant& p3,
                         QVariant& Val);
  // Binds the engine's parser and interpreter to this report.
  void BindParser();

 protected:
  // Removes references to a data source or preview panel that went away.
  void Notification(QObject* Component);

 private:
  friend class TRMPages;
  struct LoadState;
  // Reads header and body into State; raises on damage.
  void ReadTemplate(TStream& Stream, LoadState& State);
  void CommitTemplate(LoadState& State);
  // This report and its owner become the active ones, for the designer.
  void MakeActive();
  // One generation pass and the runs around it (rm_preparation.cpp).
  friend class TRMCompositeReport;
  static bool (TRMReport::*preparation_)();
  bool PreparePages();
  // The start and the end of every run of a report or composite report:
  // printer, engine state and parser bound before; the error shown, the
  // pages of a cancelled dialog dropped and the engine state cleared after.
  void BeginRun(bool AlignObjects);
  bool EndRun(bool Result, bool Error, const QString& Message);
  bool BuildPages();
  void RunPass();
  void DoPrepareReport();
  void DoPrintReport();
  void PrintOnePage(int Index, bool& FirstPage);
  void DoExport();
  // The base text of the progress label ("正在处理页:" ...).
  QString progressBase_;
  // Message box in the report's error style.
  static void ShowError(const QString& Text);

  std::unique_ptr<TRMPages> pages_;
  std::unique_ptr<TRMEMFPages> emfPages_;
  std::unique_ptr<TRMDataDictionary> dictionary_;
  QPointer<TRMDataset> dataset_;
  TRMPreview* preview_ = nullptr;
  std::unique_ptr<QByteArray> dfmTemplate_;
};
