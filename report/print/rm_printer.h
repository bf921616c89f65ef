#pragma once
// The report printer: one object per process that holds the printer chosen
// from the report library's printer list, its device mode (paper,
// orientation, tray, copies), its page metrics and, while a document is
// open, the PDF it draws into. A print queue receives that PDF when the
// document ends; the virtual and the PDF printer keep it as a file.
// Paper lengths are tenths of a millimetre; design pixels are 96 per inch.
#include <QFont>
#include <QMargins>
#include <QPoint>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/color.h"
#include "report/print/rm_printer_list.h"

class QObject;
class QPainter;
class QPdfWriter;
class TRMPrinterCanvas;

// Twelve 32-bit values: printer pixels and 96-dpi design pixels.
struct TRMPageMetrics {
  qint32 PrinterPageWidth = 0, PrinterPageHeight = 0;
  qint32 PageWidth = 0, PageHeight = 0;
  qint32 PrinterOffsetX = 0, PrinterOffsetY = 0;
  qint32 OffsetX = 0, OffsetY = 0;
  qint32 PrinterPrintableWidth = 0, PrinterPrintableHeight = 0;
  qint32 PrintableWidth = 0, PrintableHeight = 0;
};

constexpr int kVirtualPrinterOffset = 18;  // 5 mm at 96 dpi

// Bits of TRMDevMode::dmFields.
constexpr quint32 DM_ORIENTATION = 0x00000001;
constexpr quint32 DM_PAPERSIZE = 0x00000002;
constexpr quint32 DM_PAPERLENGTH = 0x00000004;
constexpr quint32 DM_PAPERWIDTH = 0x00000008;
constexpr quint32 DM_COPIES = 0x00000100;
constexpr quint32 DM_DEFAULTSOURCE = 0x00000200;
constexpr quint32 DM_FORMNAME = 0x00010000;

// The device-mode fields the report printer reads and sets.
struct TRMDevMode {
  quint32 dmFields = 0;
  qint32 dmOrientation = 1;  // 1 portrait, 2 landscape
  qint32 dmPaperSize = 9;
  qint32 dmPaperLength = 0, dmPaperWidth = 0;  // portrait sense
  qint32 dmCopies = 1;
  qint32 dmDefaultSource = kDefaultBin;
  QString dmFormName;
  bool operator==(const TRMDevMode&) const = default;
};

// One paper of the selected printer (the page property "Size" lists them).
struct TRMPaper {
  qint32 Code;
  QString Name;
  qint32 Width, Height;
};

// The drawing surface of the printer: an information context (metrics only)
// when idle, a PDF writer while a document is open.
struct TRMPrinterDC {
  int DpiX = 0, DpiY = 0;
  int PhysicalWidth = 0, PhysicalHeight = 0;
  int OffsetLeft = 0, OffsetTop = 0;
  int HorzRes = 0, VertRes = 0;
  bool Color = true;
  std::unique_ptr<QPdfWriter> Writer;
  std::unique_ptr<QPainter> Painter;
  ~TRMPrinterDC();
};

class TRMCustomPrinter {
 public:
  TRMCustomPrinter();
  virtual ~TRMCustomPrinter();
  TRMCustomPrinter(const TRMCustomPrinter&) = delete;
  TRMCustomPrinter& operator=(const TRMCustomPrinter&) = delete;

  quint8 Aborted = 0;
  quint8 IsColor = 1;
  TRMPrinterInfo* Info = nullptr;  // not owned
  qint32 DefaultBin = kDefaultBin;
  QString Title;     // the document name of the job
  QString FileName;  // output file; empty for the printer itself
  // The file the last document was written to; empty when it went to a
  // queue, was dropped or is still open.
  QString LastOutputFile;
  qint32 PageNumber = 0;
  quint8 Printing = 0;
  QString PrinterHandle;  // the open queue; empty when not open
  qint32 PrinterIndex = 0;
  quint8 DevModeChanged = 0;
  quint8 PageStarted = 0;
  qint32 OffsetLeft = 0, OffsetTop = 0, OffsetRight = 0, OffsetBottom = 0;
  qint32 DpiX = 0, DpiY = 0;
  qint32 PhysicalWidth = 0, PhysicalHeight = 0;
  qint32 VertRes = 0, HorzRes = 0;
  qint32 DefaultPaperWidth = 0, DefaultPaperHeight = 0;
  qint32 PaperSize = 9;
  quint8 Orientation = 0;  // 0 portrait, 1 landscape
  qint32 Bin = kDefaultBin;
  qint32 DefaultPaperSize = 9;
  // The user form last recorded by SetCustomForm (thousandths of a mm).
  QString CustomFormName;
  qint32 CustomFormWidth = 0, CustomFormHeight = 0;

  // Opens the document (EPrinterError when its output cannot be opened;
  // the printer then stays idle).
  void BeginDoc();
  // Ends the document: a file is renamed into place, a queue receives the
  // job (EPrinterError when it refuses; the printer is idle either way).
  void EndDoc();
  // Drops the document; nothing is left behind.
  void Abort();
  // What the user is to know of the jobs handed to queues since the last
  // call, one line each: a job that waits in its queue instead of printing,
  // and why (the queue asked right after the job was handed over).
  QStringList TakeQueueNotices();
  // A job the queue took without a reason to hold it is asked after again
  // kJobWaitNoticeMs later (on the GUI thread's event loop); when it has not
  // printed by then, its notice, with the reason the server gives or else
  // that the printer does not answer, goes here. Unset: a warning box.
  std::function<void(const QString& Notice)> OnQueueNotice;
  void NewPage();
  void EndPage();

  TRMPrinterDC* GetPrinterDC();
  TRMPrinterCanvas* GetCanvas();
  // The queue of the selected printer, opened on demand.
  QString GetPrinterHandle();
  // The printer's own device mode (nullptr when there is none).
  TRMDevMode* GetDevMode();
  std::unique_ptr<TRMDevMode> GetDevModeCopy();
  void SetDevMode(const TRMDevMode& Mode);

  // Switches to the printer at Index of the printer list (ignored while
  // printing and for an index outside the list).
  virtual void SetPrinterIndex(int Index);

  qint32 GetPaperWidth();
  qint32 GetPaperHeight();
  QMargins GetPrinterOffsets();
  QPoint GetDpi();
  qint32 GetPrintableWidth();
  qint32 GetPrintableHeight();
  bool GetIsColor();

  // Records the user form of a size (no user forms exist on this system).
  void SetCustomForm(const QString& Name, qint32 Width, qint32 Height);
  void FreeResources();

  // The file a document begun now would be written to (empty for a queue
  // without FileName).
  QString OutputFileName() const;
  // The folder of PDF output without FileName: $ENDO_PDF_DIR, else the
  // user's documents folder.
  static QString OutputFolder();

 protected:
  // The paper of the device mode, portrait sense, and its orientation.
  void DevModePaper(qint32& Width, qint32& Height, bool& Landscape);

 private:
  void ResetPrinterDC();
  void UpdateMetrics();
  void StartDocument();
  void FinishDocument();
  void WatchJob(const QString& Queue, int JobId);

  std::unique_ptr<TRMPrinterCanvas> canvas_;
  std::unique_ptr<TRMPrinterDC> dc_;
  std::unique_ptr<TRMDevMode> devMode_;
  QString spoolFile_;   // the PDF being written
  QString targetFile_;  // where it goes at EndDoc (empty: to the queue)
  QStringList queueNotices_;
  // The context of the pending job checks; they end with the printer.
  std::unique_ptr<QObject> jobWatch_;
};

class TRMPrinter : public TRMCustomPrinter {
 public:
  TRMPrinter();

  qint32 Copies = 1;

  void ReadDevMode();
  void FillPageMetrics(TRMPageMetrics& Metrics);
  // Chooses the paper (Width and Height as seen on the page). Unless Force,
  // nothing happens when the settings are already the same.
  virtual void SetPrinterInfo(qint32 Size, qint32 Width, qint32 Height, quint8 AOrientation, qint32 ABin, bool Force);
  bool IsSameSettings(qint32 Width, qint32 Height, qint32 ABin, quint8 AOrientation);
  // Whether the paper measures Width x Height (as seen on the page), give or
  // take what a driver rounds to whole points.
  bool IsSamePaper(qint32 Width, qint32 Height);
  // Changes the paper of the open document from its next page on (a PDF
  // takes each page's own size); outside a document as SetPrinterInfo.
  void SetPagePaper(qint32 Size, qint32 Width, qint32 Height, quint8 AOrientation, qint32 ABin);
  void ApplySettings(qint32 Width, qint32 Height);
  // The queue's page dialog; true when the user accepted it.
  bool PropertiesDialog();

  // The papers of the selected printer.
  std::vector<TRMPaper> Papers();
  // Position of Code in the paper list, else the last (user-defined) entry.
  int PaperIndex(qint32 Code);
};

// The canvas of the printer: draws on the open page of the printer's PDF.
// Fonts follow the printer's resolution; on a printer without colour every
// text colour but black and white prints black.
class TRMPrinterCanvas {
 public:
  explicit TRMPrinterCanvas(TRMCustomPrinter& Printer) : printer_(Printer) {}

  QFont Font{QStringLiteral("宋体"), 9};
  int FontPixelsPerInch = 96;
  TColor FontColor = clBlack;

  // The painter of the open document; nullptr when idle.
  QPainter* Painter();
  // Applies the font rules after the font, its colour or the printer changed.
  void Changed();
  // The colour text is printed in.
  TColor TextColor();
  // Drops the pen, brush and font selected on the page.
  void Release();

 private:
  TRMCustomPrinter& printer_;
};

// Settings the page-setup dialog edits.
class TRMPageSetting {
 public:
  qint16 PaperSize = 0;
  qint32 PaperWidth = 0, PaperHeight = 0;
  quint8 Orientation = 0;
  qint32 Bin = 0;
  quint8 Taoda = 0;
  double MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;
  quint8 PrintToPrevPage = 0, PrintToDefault = 0, UnlimitedHeight = 0, DoublePass = 0;
  qint32 ColumnCount = 0;
  double ColumnGap = 0;
  QString PrinterName;
  quint8 PrintBackColor = 0;

  // Index 0-3 the left, top, right and bottom margin, 4 the column gap;
  // values not above 0 are ignored.
  void SetMarginValue(int Index, double Value);
  void SetColumnCount(qint32 Value);
  void SetOrientation(quint8 Value);
};

// The report printer of the process, created on first use at list entry 0.
TRMPrinter* RMGetPrinter();
// Replaces the report printer (tests); nullptr makes the next RMGetPrinter
// create a fresh one.
void RMSetPrinter(std::unique_ptr<TRMPrinter> Printer);
