/*
 * Prints report pages to system print queues and to PDF files. The chosen printer entry gives the
 * papers and trays, a device mode records paper, orientation and tray, and from these a printer
 * context with resolution and borders is built on demand. Pages for either output are painted into
 * one temporary PDF, which is renamed to its target or submitted to the queue when the document
 * ends. A document runs BeginDoc, then NewPage and EndPage for each page, then EndDoc or Abort.
 * Settings changed between pages wait for the next NewPage, because the open PDF has to survive
 * the change.
 */
#include "report/print/rm_printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>

#include "platform/core/failure_words.h"
#include "platform/core/message_box.h"
#include "report/expr/rm_library.h"
#include "report/expr/rm_utils.h"

using endo::report::PrinterKind;

namespace {

// How far a queue may measure a paper's side from the size asked for, in
// tenths of a millimetre: its driver gives sizes in whole points (a point is
// 3.5 tenths), so A4 measures 209.9 mm and 100 mm measures 99.8 mm.
constexpr qint64 kPaperMeasureTolerance = 2;
// Resolution of the PDF written by the virtual and the PDF printer.
constexpr int kFileDpi = 600;
// Their unprintable border: 5 mm, as the 18 design pixels of the layout.
constexpr int kFileOffsetTenths = 50;
// A user-defined paper of no size yet prints as A4.
constexpr qint32 kFallbackWidth = 2100, kFallbackHeight = 2970;
// Scale factors from printer pixels to design pixels, per inch of the
// printer, as the report library has always used them.
constexpr double kDesignFactorX = 90.99804305283757;
constexpr double kDesignFactorY = 91.6256157635468;

// Halves go to the even neighbour under the default rounding mode (2.5 gives 2, 3.5 gives 4),
// while TenthsToDots rounds halves away from zero.
qint32 Round(double v) { return qint32(std::nearbyint(v)); }
qint32 TenthsToDesign(qint32 Tenths) { return Round(RMConvertFromUnits(1, Tenths)); }
// At 600 dpi the 50 tenths of a border give 118 dots (118.11), and an A4 width of 2100 tenths
// gives 4961 (4960.6).
int TenthsToDots(qint32 Tenths, int Dpi) { return int(std::lround(Tenths * double(Dpi) / 254.0)); }

// How long a job handed to a queue may go without printing before the user
// is told it waits there: a reachable printer takes a short report within a
// second or two; a queue whose printer does not answer keeps retrying.
constexpr int kJobWaitNoticeMs = 5000;

// Both texts go in with one arg() call, so a "%2" inside a queue name is not taken for a
// placeholder.
QString WaitingNotice(const QString& Queue, const QString& Why) {
  return QStringLiteral("打印任务已送到打印队列“%1”，但还没有打印，正在队列中等待：%2").arg(Queue, Why);
}

// Why a job is still in its queue: the queue's own reason, else the job's
// state and state reasons (by keyword), else that its printer does not
// answer (what the server then says of it is English text).
QString JobWaitReason(const endo::report::QueueStatus& Queue, const endo::report::JobStatus& Job) {
  if (const QString why = endo::report::QueueWaitReason(Queue); !why.isEmpty()) return why;
  static const QHash<QString, QString> words{
      {QStringLiteral("printer-stopped"), QStringLiteral("打印机已停止")},
      {QStringLiteral("job-hold-until-specified"), QStringLiteral("打印任务被设为暂缓打印")},
      {QStringLiteral("cups-held-for-authentication"), QStringLiteral("打印任务等待身份验证")},
      {QStringLiteral("job-held-for-authentication"), QStringLiteral("打印任务等待身份验证")},
      {QStringLiteral("resources-are-not-ready"), QStringLiteral("打印机所需的资源尚未就绪")},
  };
  QStringList reasons;
  // Unknown keywords are skipped. Two keywords share the same words, so the contains() test keeps
  // the sentence from repeating itself.
  for (const QString& reason : Job.StateReasons)
    if (const QString w = words.value(reason); !w.isEmpty() && !reasons.contains(w)) reasons << w;
  if (!reasons.isEmpty()) return reasons.join(QStringLiteral("，"));
  // The bare state is used only when no keyword was recognised, since a keyword says more.
  if (Job.State == QLatin1String("held")) return QStringLiteral("打印任务被挂起");
  if (Job.State == QLatin1String("stopped")) return QStringLiteral("打印任务已停止");
  return QStringLiteral("打印机没有响应");
}

// A null entry counts as no file printer, so callers need not test for it first.
bool IsFilePrinter(const TRMPrinterInfo* Info) {
  return Info && (Info->Kind == PrinterKind::Virtual || Info->Kind == PrinterKind::Pdf);
}

// A file name made of a document title: no folder separators or control
// characters, never empty.
QString FileNameOfTitle(const QString& Title) {
  QString name;
  // Replacement comes before trimming: a tab or line break at either end becomes "_" and stays,
  // while plain blanks there are cut off.
  for (QChar c : Title) name += (c.category() == QChar::Other_Control || c == QLatin1Char('/')) ? QLatin1Char('_') : c;
  name = name.trimmed();
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) name = RMLocalizedString(47209);
  return name;
}

// The first name of "<base>.pdf", "<base> (2).pdf", ... that does not exist.
QString FreeFileName(const QString& Folder, const QString& Base) {
  // With "Report.pdf" and "Report (2).pdf" present the result is "Report (3).pdf". The name is
  // free only at this moment; nothing reserves it, and the rename in FinishDocument fails if it
  // was taken meanwhile.
  const QDir dir(Folder);
  QString path = dir.filePath(Base + QStringLiteral(".pdf"));
  for (int n = 2; QFileInfo::exists(path); ++n) path = dir.filePath(QStringLiteral("%1 (%2).pdf").arg(Base).arg(n));
  return path;
}

QPageLayout PdfLayout(qint32 Width, qint32 Height, bool Landscape) {
  // The page is given in its own orientation; no margins, the painter is
  // moved to the printable area instead.
  const QSizeF mm = Landscape ? QSizeF(Height / 10.0, Width / 10.0) : QSizeF(Width / 10.0, Height / 10.0);
  // The orientation stays Portrait even for a landscape page, because the sides were already
  // swapped above: A4 landscape arrives as 297 x 210 mm, and Landscape here would turn it a second
  // time.
  return QPageLayout(QPageSize(mm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch), QPageLayout::Portrait,
                     QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

// This and the two functions below return the holder itself, so that callers can fill, replace or
// empty it.
std::unique_ptr<TRMPrinter>& GlobalPrinter() {
  static std::unique_ptr<TRMPrinter> printer;
  return printer;
}

std::unique_ptr<TRMPrinterList>& GlobalList() {
  static std::unique_ptr<TRMPrinterList> list;
  return list;
}

std::unique_ptr<endo::report::PrintQueues>& GlobalQueues() {
  static std::unique_ptr<endo::report::PrintQueues> queues;
  return queues;
}

// What RMGetPrinter does to a new printer: entry 0, the driver's paper.
void StartOnDefaultEntry(TRMPrinter& Printer) {
  // The order matters: the index sets Info, ReadDevMode needs Info to take the paper code from the
  // device mode, and the paper sizes depend on both. With an empty list Info stays null and the
  // sizes read 0.
  Printer.SetPrinterIndex(0);
  Printer.ReadDevMode();
  Printer.DefaultPaperSize = Printer.PaperSize;
  Printer.DefaultPaperWidth = Printer.GetPaperWidth();
  Printer.DefaultPaperHeight = Printer.GetPaperHeight();
}

}  // namespace

// --- globals ---------------------------------------------------------------------

namespace endo::report {

PrintQueues& RMPrintQueues() {
  // Made on first use, so queues set beforehand through RMSetPrintQueues take the place of the
  // CUPS ones.
  if (!GlobalQueues()) GlobalQueues() = MakeCupsQueues();
  return *GlobalQueues();
}

void RMSetPrintQueues(std::unique_ptr<PrintQueues> Queues) {
  // Dropping the printer and the list first makes the next request build them again with the new
  // queues. Passing null brings back the CUPS queues at the next use.
  RMFreePrinterList();
  GlobalQueues() = std::move(Queues);
}

}  // namespace endo::report

TRMPrinterList* RMGetPrinterList() {
  if (!GlobalList()) {
    // The list is stored before it is filled, so a nested call during BuildList gets this same
    // list. The pointer returned is valid until RMFreePrinterList.
    GlobalList() = std::make_unique<TRMPrinterList>();
    GlobalList()->BuildList();
    GlobalList()->FindDefaultPrinter();
  }
  return GlobalList().get();
}

void RMFreePrinterList() {
  // The printer points into the list's infos.
  GlobalPrinter().reset();
  GlobalList().reset();
}

TRMPrinter* RMGetPrinter() {
  if (!GlobalPrinter()) {
    // Stored only once it is set up, so an exception on the way leaves no half-prepared printer
    // behind.
    auto printer = std::make_unique<TRMPrinter>();
    StartOnDefaultEntry(*printer);
    GlobalPrinter() = std::move(printer);
  }
  return GlobalPrinter().get();
}

void RMSetPrinter(std::unique_ptr<TRMPrinter> Printer) {
  GlobalPrinter() = std::move(Printer);
  // A printer that already has an entry keeps its settings. Null just clears the holder, and
  // RMGetPrinter then makes a new printer.
  if (GlobalPrinter() && !GlobalPrinter()->Info) StartOnDefaultEntry(*GlobalPrinter());
}

// --- TRMCustomPrinter ----------------------------------------------------------------

TRMPrinterDC::~TRMPrinterDC() {
  // A painter has to end before the writer it paints on is destroyed; ending it here makes that
  // independent of the order of the members.
  if (Painter && Painter->isActive()) Painter->end();
}

TRMCustomPrinter::TRMCustomPrinter() = default;

TRMCustomPrinter::~TRMCustomPrinter() {
  // With Aborted set, FinishDocument deletes the temporary PDF and returns before the rename or
  // the submission, the steps that throw.
  if (Printing) {
    Aborted = 1;
    FinishDocument();
  }
}

QString TRMCustomPrinter::OutputFolder() {
  // The variable wins over the documents folder and is not created here; a folder that does not
  // exist shows up when StartDocument makes its temporary file.
  const QString fromEnvironment = qEnvironmentVariable("ENDO_PDF_DIR").trimmed();
  if (!fromEnvironment.isEmpty()) return fromEnvironment;
  // The user's documents folder, made when a fresh account has none yet;
  // else the home folder.
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return !documents.isEmpty() && QDir().mkpath(documents) ? documents : QDir::homePath();
}

QString TRMCustomPrinter::OutputFileName() const {
  // An explicit name wins for a queue as well and turns the job into a file. An empty result means
  // the job goes to the queue; StartDocument and FinishDocument both decide by that.
  if (!FileName.isEmpty()) return FileName;
  if (!IsFilePrinter(Info)) return QString();
  return FreeFileName(OutputFolder(), FileNameOfTitle(Title));
}

QString TRMCustomPrinter::GetPrinterHandle() {
  // The handle is simply the device name once it is known to exist. It is kept until
  // FreeResources; while it is empty the queue is looked up again at each call. Empty means no
  // device mode and no document.
  if (PrinterHandle.isEmpty() && Info && Info->IsValid) {
    if (IsFilePrinter(Info) || endo::report::RMPrintQueues().Names().contains(Info->Device))
      PrinterHandle = Info->Device;
  }
  return PrinterHandle;
}

TRMDevMode* TRMCustomPrinter::GetDevMode() {
  if (!devMode_ && !GetPrinterHandle().isEmpty()) {
    // The driver's defaults: the queue's own paper (else A4, else its first
    // paper), portrait, its own tray.
    auto mode = std::make_unique<TRMDevMode>();
    mode->dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE;
    mode->dmPaperSize = Info->DefaultPaperCode;
    // Papers from FirstExtraPaper on are not the driver's own and cannot serve as its default.
    const auto listed = [this](qint32 code) { return Info->PaperIndex(code) < Info->FirstExtraPaper; };
    if (!listed(mode->dmPaperSize)) mode->dmPaperSize = 9;
    if (!listed(mode->dmPaperSize) && Info->FirstExtraPaper > 0) mode->dmPaperSize = Info->PaperCode(0);
    devMode_ = std::move(mode);
    // Kept because ApplySettings falls back to this tray when a page asks for no particular one.
    DefaultBin = devMode_->dmDefaultSource;
  }
  return devMode_.get();
}

std::unique_ptr<TRMDevMode> TRMCustomPrinter::GetDevModeCopy() {
  // Callers change the copy and hand it back through SetDevMode. Changing the original directly
  // would leave the printer context at the old paper.
  TRMDevMode* mode = GetDevMode();
  return mode ? std::make_unique<TRMDevMode>(*mode) : nullptr;
}

void TRMCustomPrinter::SetDevMode(const TRMDevMode& Mode) {
  // During a document the context holds the open PDF and its painter, so it is only marked;
  // NewPage sees the mark and calls ResetPrinterDC. When idle it is dropped, and the next
  // GetPrinterDC lays out the new mode.
  if (Printing)
    DevModeChanged = 1;
  else
    dc_.reset();
  devMode_ = std::make_unique<TRMDevMode>(Mode);
}

// Gives the paper in tenths of a millimetre in portrait sense, with the orientation apart: A4
// landscape comes back as 2100 x 2970 with Landscape true. Callers swap the sides themselves or
// pass the flag on.
void TRMCustomPrinter::DevModePaper(qint32& Width, qint32& Height, bool& Landscape) {
  Width = Height = 0;
  Landscape = false;
  const TRMDevMode* mode = GetDevMode();
  if (Info && mode) {
    Landscape = mode->dmOrientation == 2;
    // The code is tested along with the field flags because ApplySettings leaves old size flags
    // set when a listed paper follows a user size.
    if ((mode->dmFields & DM_PAPERWIDTH) && (mode->dmFields & DM_PAPERLENGTH) &&
        mode->dmPaperSize == Info->CustomPaperCode) {
      Width = mode->dmPaperWidth;
      Height = mode->dmPaperLength;
    } else {
      const int p = Info->PaperIndex(mode->dmPaperSize);
      Width = Info->PaperWidth(p);
      Height = Info->PaperHeight(p);
    }
  }
  // One missing side replaces both, so a half-defined paper does not mix with A4 measures.
  if (Width <= 0 || Height <= 0) {
    Width = kFallbackWidth;
    Height = kFallbackHeight;
  }
}

// Returns the present context or builds one from the device mode, refreshing the metric fields
// with it. Null means the printer cannot be used; the metrics then read 0.
TRMPrinterDC* TRMCustomPrinter::GetPrinterDC() {
  if (dc_) return dc_.get();
  if (!Info || !Info->IsValid) {
    UpdateMetrics();  // no context: every metric reads 0
    return nullptr;
  }
  qint32 width = 0, height = 0;
  bool landscape = false;
  DevModePaper(width, height, landscape);
  auto dc = std::make_unique<TRMPrinterDC>();
  if (IsFilePrinter(Info)) {
    // A4 portrait gives 4961 x 7016 dots; less 118 on each side, 4725 x 6780 are printable.
    const int offset = TenthsToDots(kFileOffsetTenths, kFileDpi);
    dc->DpiX = dc->DpiY = kFileDpi;
    dc->PhysicalWidth = TenthsToDots(landscape ? height : width, kFileDpi);
    dc->PhysicalHeight = TenthsToDots(landscape ? width : height, kFileDpi);
    dc->OffsetLeft = dc->OffsetTop = offset;
    dc->HorzRes = dc->PhysicalWidth - 2 * offset;
    dc->VertRes = dc->PhysicalHeight - 2 * offset;
    dc->Color = true;
  } else {
    // The queue gets the portrait sizes and the flag; its answer is taken over as it is, without
    // swapping here.
    const endo::report::QueueLayout l = endo::report::RMPrintQueues().Layout(Info->Device, width, height, landscape);
    if (l.Dpi <= 0 || l.PhysicalWidth <= 0 || l.PhysicalHeight <= 0) {
      // The queue is gone or cannot lay out a page: not tried again.
      Info->IsValid = 0;
      UpdateMetrics();
      return nullptr;
    }
    dc->DpiX = dc->DpiY = l.Dpi;
    dc->PhysicalWidth = l.PhysicalWidth;
    dc->PhysicalHeight = l.PhysicalHeight;
    dc->OffsetLeft = l.OffsetLeft;
    dc->OffsetTop = l.OffsetTop;
    dc->HorzRes = l.PrintableWidth;
    dc->VertRes = l.PrintableHeight;
    dc->Color = Info->IsColor;
  }
  // The context is stored before the metrics are read from it, and the canvas comes last because
  // it reads VertRes and DpiY. Its own call of GetPrinterDC then finds this context and does not
  // build another.
  dc_ = std::move(dc);
  UpdateMetrics();
  if (canvas_) canvas_->Changed();
  return dc_.get();
}

void TRMCustomPrinter::UpdateMetrics() {
  const TRMPrinterDC* dc = dc_.get();
  OffsetLeft = dc ? dc->OffsetLeft : 0;
  OffsetTop = dc ? dc->OffsetTop : 0;
  // What is left beyond the printable area: for A4 at 600 dpi, 4961 - 118 - 4725 = 118.
  OffsetRight = dc ? dc->PhysicalWidth - dc->OffsetLeft - dc->HorzRes : 0;
  OffsetBottom = dc ? dc->PhysicalHeight - dc->OffsetTop - dc->VertRes : 0;
  DpiX = dc ? dc->DpiX : 0;
  DpiY = dc ? dc->DpiY : 0;
  PhysicalWidth = dc ? dc->PhysicalWidth : 0;
  PhysicalHeight = dc ? dc->PhysicalHeight : 0;
  VertRes = dc ? dc->VertRes : 0;
  HorzRes = dc ? dc->HorzRes : 0;
  // Without a context the printer counts as a colour printer, so text colours are not forced to
  // black.
  IsColor = !dc || dc->Color ? 1 : 0;
}

TRMPrinterCanvas* TRMCustomPrinter::GetCanvas() {
  if (!canvas_) canvas_ = std::make_unique<TRMPrinterCanvas>(*this);
  return canvas_.get();
}

void TRMCustomPrinter::SetPrinterIndex(int Index) {
  TRMPrinterList* list = RMGetPrinterList();
  if (Printing || Index < 0 || Index >= list->GetCount()) return;
  // Choosing the current entry again must keep its device mode and paper.
  if (Index == PrinterIndex && Info) return;
  dc_.reset();
  TRMPrinterInfo* info = list->GetPrinterInfo(Index);
  if (!info) return;
  PrinterIndex = Index;
  // The same entry at another index: only the index changes, handle and device mode stay.
  if (info == Info) return;
  qint32 width = 0, height = 0;
  // The old paper's size has to be read before Info changes, since its code may mean nothing to
  // the new printer.
  if (Info) {
    const int p = Info->PaperIndex(PaperSize);
    width = Info->PaperWidth(p);
    height = Info->PaperHeight(p);
  }
  // Handle and device mode belong to the old entry; kept, they would describe the wrong printer.
  FreeResources();
  Info = info;
  if (width > 0 && height > 0) {
    PaperSize = kCustomPaperSize;
    for (int i = 0; i < Info->PaperCount(); ++i) {
      // The first paper within a tenth of a millimetre on both sides wins, so 2099 x 2970 finds a
      // 2100 x 2970 entry. If none fits, the custom code set above stays.
      if (std::abs(Info->PaperWidth(i) - width) <= 1 && std::abs(Info->PaperHeight(i) - height) <= 1) {
        PaperSize = Info->PaperCode(i);
        break;
      }
    }
  }
}

// Tenths of a millimetre in the current orientation. File printers read the paper table; a queue
// is measured by its context, so 4961 dots at 600 dpi give 2100. The result is 0 without an entry
// or a context.
qint32 TRMCustomPrinter::GetPaperWidth() {
  if (!Info) return 0;
  if (Info->Kind != PrinterKind::Queue) {
    const int p = Info->PaperIndex(PaperSize);
    return Orientation == 0 ? Info->PaperWidth(p) : Info->PaperHeight(p);
  }
  GetPrinterDC();
  return DpiX > 0 ? Round(PhysicalWidth * 254.0 / DpiX) : 0;
}

qint32 TRMCustomPrinter::GetPaperHeight() {
  if (!Info) return 0;
  if (Info->Kind != PrinterKind::Queue) {
    const int p = Info->PaperIndex(PaperSize);
    return Orientation == 0 ? Info->PaperHeight(p) : Info->PaperWidth(p);
  }
  GetPrinterDC();
  return DpiY > 0 ? Round(PhysicalHeight * 254.0 / DpiY) : 0;
}

QMargins TRMCustomPrinter::GetPrinterOffsets() {
  if (!GetPrinterDC()) return QMargins();
  return QMargins(OffsetLeft, OffsetTop, OffsetRight, OffsetBottom);
}

QPoint TRMCustomPrinter::GetDpi() {
  // The screen resolution stands in, as DpiX and DpiY would be 0 and callers could not divide by
  // them.
  if (!GetPrinterDC()) return QPoint(RMScreenDpi, RMScreenDpi);
  return QPoint(DpiX, DpiY);
}

qint32 TRMCustomPrinter::GetPrintableWidth() {
  // Called for its side effect: it brings HorzRes up to date, or to 0 when there is no context.
  GetPrinterDC();
  return HorzRes;
}

qint32 TRMCustomPrinter::GetPrintableHeight() {
  GetPrinterDC();
  return VertRes;
}

bool TRMCustomPrinter::GetIsColor() {
  GetPrinterDC();
  return IsColor != 0;
}

void TRMCustomPrinter::SetCustomForm(const QString& Name, qint32 Width, qint32 Height) {
  CustomFormName = Name;
  CustomFormWidth = Width;
  CustomFormHeight = Height;
}

void TRMCustomPrinter::FreeResources() {
  // During a document the context holds the open PDF, which must not be dropped here.
  if (Printing) return;
  dc_.reset();
  devMode_.reset();
  PrinterHandle.clear();
}

// --- documents ------------------------------------------------------------------------

void TRMCustomPrinter::StartDocument() {
  // Cleared first, so that after a failed or aborted job the name of an earlier file is not taken
  // for its result.
  LastOutputFile.clear();
  if (!Info || !Info->IsValid || GetPrinterHandle().isEmpty())
    throw EPrinterError("打印机\"" + (Info ? Info->Device : QString()).toStdString() + "\"不可用");
  // Only a name given by the caller can be taken already; generated names are chosen free.
  if (!FileName.isEmpty() && QFileInfo::exists(FileName))
    throw EPrinterError("文件\"" + FileName.toStdString() + "\"已存在");
  targetFile_ = OutputFileName();
  // The PDF is written beside its target (renamed there at the end) or in
  // the temporary folder for a queue.
  const QString folder = targetFile_.isEmpty() ? QDir::tempPath() : QFileInfo(targetFile_).absolutePath();
  QByteArray spool = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".rmprint-XXXXXX.pdf")));
  // Replaces the six X and creates the file in one step, so two jobs cannot get the same name; 4
  // is the length of ".pdf". Only the name is used later, as the PDF writer opens the file itself.
  const int fd = ::mkostemps(spool.data(), 4, O_CLOEXEC);
  if (fd < 0) {
    // Told by the system's code: the folder's disk full, read-only, ...
    const int error = errno;
    // No target may stay behind from a document that did not start.
    targetFile_.clear();
    throw EPrinterError(endo::FailureText(QStringLiteral("写入打印输出"), endo::ReasonWords({error, 0}),
                                          QStringLiteral("文件夹 ") + QDir::toNativeSeparators(folder))
                            .toStdString());
  }
  ::close(fd);
  spoolFile_ = QFile::decodeName(spool);
}

// Ends a document by any path: copies what it still needs, makes the printer idle, then discards,
// renames or submits the PDF. Errors are thrown after the reset, so the next BeginDoc starts from
// a clean state.
void TRMCustomPrinter::FinishDocument() {
  // The printer is idle from here on, whatever happens to the output.
  const QString spool = spoolFile_, target = targetFile_;
  const bool aborted = Aborted != 0;
  const bool havePages = PageNumber > 0;
  const QString queue = Info ? Info->Device : QString();
  const TRMDevMode mode = devMode_ ? *devMode_ : TRMDevMode();
  // Ending the painter completes the PDF, which has to happen before the file is renamed or
  // submitted.
  if (dc_ && dc_->Painter && dc_->Painter->isActive()) dc_->Painter->end();
  dc_.reset();
  spoolFile_.clear();
  targetFile_.clear();
  Printing = 0;
  PageStarted = 0;
  Aborted = 0;
  PageNumber = 0;
  if (spool.isEmpty()) return;
  // A document without a page leaves no file and sends no job.
  if (aborted || !havePages) {
    QFile::remove(spool);
    return;
  }
  if (!target.isEmpty()) {
    // rename() never replaces an existing file.
    if (!QFile::rename(spool, target)) {
      QFile::remove(spool);
      throw EPrinterError("无法写入文件\"" + target.toStdString() + "\"");
    }
    LastOutputFile = target;
    return;
  }
  QList<QPair<QString, QString>> options;
  // A user size goes by its measures: 2100 x 2970 becomes "Custom.210x297mm". Otherwise the
  // queue's own name for the paper is taken, and last the standard name for its Windows code, so 9
  // gives "A4".
  if ((mode.dmFields & DM_PAPERWIDTH) && mode.dmPaperSize == Info->CustomPaperCode) {
    options.append({QStringLiteral("media"),
                    QStringLiteral("Custom.%1x%2mm").arg(mode.dmPaperWidth / 10.0).arg(mode.dmPaperLength / 10.0)});
  } else if (const QString key = Info->MediaKeys.value(mode.dmPaperSize); !key.isEmpty()) {
    options.append({QStringLiteral("media"), key});
  } else if (const QPageSize size(QPageSize::id(mode.dmPaperSize)); size.isValid()) {
    options.append({QStringLiteral("media"), size.key()});
  }
  // The tray by its IPP name, as the queue listed it; the server turns it into
  // the driver's InputSlot choice where the queue has a driver.
  if ((mode.dmFields & DM_DEFAULTSOURCE) && Info->BinKeywords.contains(mode.dmDefaultSource))
    options.append({QStringLiteral("media-source"), Info->BinKeywords.value(mode.dmDefaultSource)});
  // Copies are left to the queue; the PDF holds the pages once.
  if (mode.dmCopies > 1) options.append({QStringLiteral("copies"), QString::number(mode.dmCopies)});
  int job = 0;
  try {
    job = endo::report::RMPrintQueues().Submit(queue, spool, Title, options);
  } catch (const Exception&) {
    // The temporary file goes on failure too, before the error is passed on.
    QFile::remove(spool);
    throw;
  }
  QFile::remove(spool);
  // A stopped queue, or one whose printer cannot be reached, takes the job
  // all the same and holds it: the user is told it waits, and why.
  if (const QString why = endo::report::QueueWaitReason(endo::report::RMPrintQueues().Status(queue)); !why.isEmpty()) {
    const QString notice = WaitingNotice(queue, why);
    // Several jobs held for the same reason give one notice, until TakeQueueNotices collects it.
    if (!queueNotices_.contains(notice)) queueNotices_ << notice;
  } else {
    // The queue says nothing holds the job, yet its printer may not answer
    // (a closed port, a hung backend): the queue only retries.
    WatchJob(queue, job);
  }
}

void TRMCustomPrinter::WatchJob(const QString& Queue, int JobId) {
  // The timer is tied to this object, which goes with the printer; Qt then drops the pending call,
  // so the captured this is not used after its end. Queue and job are captured by value, as the
  // printer may have changed to another queue meanwhile.
  if (!jobWatch_) jobWatch_ = std::make_unique<QObject>();
  QTimer::singleShot(kJobWaitNoticeMs, jobWatch_.get(), [this, Queue, JobId] {
    endo::report::PrintQueues& queues = endo::report::RMPrintQueues();
    const endo::report::JobStatus job = queues.JobState(Queue, JobId);
    // A job no longer active needs no notice.
    if (!job.Active) return;
    const QString notice = WaitingNotice(Queue, JobWaitReason(queues.Status(Queue), job));
    if (OnQueueNotice)
      OnQueueNotice(notice);
    else
      MessageDlg(notice, mtWarning, mbOK);
  });
}

// Hands the notices over and empties the list, so each is shown once.
QStringList TRMCustomPrinter::TakeQueueNotices() { return std::exchange(queueNotices_, {}); }

void TRMCustomPrinter::BeginDoc() {
  if (Printing) return;
  StartDocument();  // raises before anything changes
  // Has to come before ResetPrinterDC, which does nothing unless a document is running.
  Printing = 1;
  Aborted = 0;
  PageNumber = 0;
  PageStarted = 0;
  // A context built while idle has no PDF writer, and the layout is asked for afresh.
  dc_.reset();
  ResetPrinterDC();
  // ResetPrinterDC reports failure only by leaving no context. The temporary file and the state
  // are cleared by hand before the error is thrown.
  if (!dc_) {
    QFile::remove(spoolFile_);
    spoolFile_.clear();
    targetFile_.clear();
    Printing = 0;
    throw EPrinterError("打印机\"" + Info->Device.toStdString() + "\"无法打印");
  }
}

void TRMCustomPrinter::ResetPrinterDC() {
  if (!Printing) return;
  DevModeChanged = 0;
  if (canvas_) canvas_->Release();
  // Declared in this order so that on an early return the painter goes before the writer it paints
  // on.
  std::unique_ptr<QPdfWriter> writer;
  std::unique_ptr<QPainter> painter;
  // Taken out before the context goes, because its destructor would end the painter and with it
  // the PDF. The new context continues the same file.
  if (dc_) {
    writer = std::move(dc_->Writer);
    painter = std::move(dc_->Painter);
  }
  dc_.reset();
  if (!GetPrinterDC()) return;
  qint32 width = 0, height = 0;
  bool landscape = false;
  DevModePaper(width, height, landscape);
  if (!writer) {
    writer = std::make_unique<QPdfWriter>(spoolFile_);
    writer->setTitle(Title);
  }
  // Takes effect for the next page when a page is already drawn.
  writer->setResolution(dc_->DpiX);
  writer->setPageLayout(PdfLayout(width, height, landscape));
  dc_->Writer = std::move(writer);
  dc_->Painter = painter ? std::move(painter) : std::make_unique<QPainter>();
  // The call inside GetPrinterDC came before the painter was attached, so font and pen are set
  // again here.
  if (canvas_) canvas_->Changed();
}

void TRMCustomPrinter::NewPage() {
  // A second call without EndPage in between adds no page.
  if (!Printing || PageStarted) return;
  PageStarted = 1;
  // Paper changes are applied here, before the page is opened, since the writer uses a new layout
  // only from its next page on.
  if (DevModeChanged) ResetPrinterDC();
  if (!dc_ || !dc_->Writer) return;
  QPainter& painter = *dc_->Painter;
  // Starting the painter opens the first page by itself; newPage() there would leave a blank one.
  if (!painter.isActive()) {
    if (!painter.begin(dc_->Writer.get())) {
      // The spool file is ours: the user is told what failed, not its name.
      Abort();
      throw EPrinterError("无法写入打印输出");
    }
  } else {
    dc_->Writer->newPage();
  }
  // Counted only once the page is really open; FinishDocument discards a document whose count is
  // 0.
  ++PageNumber;
  // Printer coordinates start at the printable area, as on a printer.
  painter.resetTransform();
  // The transform is reset first, otherwise the border would add up from page to page: 118 dots,
  // then 236.
  painter.translate(dc_->OffsetLeft, dc_->OffsetTop);
  if (canvas_) canvas_->Release();
}

void TRMCustomPrinter::EndPage() {
  // Only the state changes; the PDF page is closed by the next newPage() or by the end of the
  // painter.
  if (Printing && PageStarted) PageStarted = 0;
}

void TRMCustomPrinter::EndDoc() {
  if (!Printing) return;
  EndPage();
  FinishDocument();
}

void TRMCustomPrinter::Abort() {
  if (!Printing) return;
  // Set before EndDoc, because FinishDocument reads the flag and clears it again.
  Aborted = 1;
  EndDoc();
}

// --- TRMPrinter --------------------------------------------------------------------

TRMPrinter::TRMPrinter() {
  // 9 is the Windows code of A4.
  PaperSize = 9;
  Copies = 1;
  RMLoadPaperNames();
}

void TRMPrinter::ReadDevMode() {
  std::unique_ptr<TRMDevMode> mode = GetDevModeCopy();
  // Without a device mode the present settings stay as they are.
  if (!mode) return;
  PaperSize = mode->dmPaperSize;
  Bin = mode->dmDefaultSource;
  // The device mode counts 1 for portrait and 2 for landscape; Orientation uses 0 and 1.
  Orientation = mode->dmOrientation != 1 ? 1 : 0;
}

void TRMPrinter::FillPageMetrics(TRMPageMetrics& Metrics) {
  if (!Info || Info->Kind != PrinterKind::Queue) {
    // The layout of the paper table with 5 mm borders; the file printers
    // also give their printer pixels, which the print loop draws with.
    Metrics.PageWidth = TenthsToDesign(GetPaperWidth());
    Metrics.PageHeight = TenthsToDesign(GetPaperHeight());
    Metrics.OffsetX = kVirtualPrinterOffset;
    Metrics.OffsetY = kVirtualPrinterOffset;
    Metrics.PrintableWidth = Metrics.PageWidth - 2 * Metrics.OffsetX;
    Metrics.PrintableHeight = Metrics.PageHeight - 2 * Metrics.OffsetY;
    // Without a context the printer pixel fields keep what the caller had in them.
    if (GetPrinterDC()) {
      Metrics.PrinterPageWidth = PhysicalWidth;
      Metrics.PrinterPageHeight = PhysicalHeight;
      Metrics.PrinterOffsetX = OffsetLeft;
      Metrics.PrinterOffsetY = OffsetTop;
      Metrics.PrinterPrintableWidth = HorzRes;
      Metrics.PrinterPrintableHeight = VertRes;
    }
    return;
  }
  GetPrinterDC();
  // At 600 dpi the factor is about 0.1517, so a border of 118 dots becomes 18 design pixels and a
  // width of 4725 becomes 717. Without a resolution the plain factor avoids a division by zero.
  const double fx = DpiX >= 1 ? kDesignFactorX / DpiX : kDesignFactorX;
  const double fy = DpiY >= 1 ? kDesignFactorY / DpiY : kDesignFactorY;
  Metrics.PrinterPageWidth = PhysicalWidth;
  Metrics.PrinterPageHeight = PhysicalHeight;
  Metrics.PrinterOffsetX = OffsetLeft;
  Metrics.PrinterOffsetY = OffsetTop;
  Metrics.PrinterPrintableWidth = HorzRes;
  Metrics.PrinterPrintableHeight = VertRes;
  Metrics.OffsetX = Round(OffsetLeft * fx);
  Metrics.OffsetY = Round(OffsetTop * fy);
  Metrics.PrintableWidth = Round(HorzRes * fx);
  Metrics.PrintableHeight = Round(VertRes * fy);
  Metrics.PageWidth = TenthsToDesign(GetPaperWidth());
  Metrics.PageHeight = TenthsToDesign(GetPaperHeight());
}

// Allows 0.2 mm on each side: 998 passes for 1000, 997 does not. The difference is taken in 64
// bits so extreme sizes cannot overflow it.
bool TRMPrinter::IsSamePaper(qint32 Width, qint32 Height) {
  return std::abs(qint64(GetPaperWidth()) - Width) <= kPaperMeasureTolerance &&
         std::abs(qint64(GetPaperHeight()) - Height) <= kPaperMeasureTolerance;
}

// Stricter than IsSamePaper, with 0.1 mm on each side. A requested tray whose low word is 0xFFFF
// matches whichever tray is set. The paper code is not compared.
bool TRMPrinter::IsSameSettings(qint32 Width, qint32 Height, qint32 ABin, quint8 AOrientation) {
  return AOrientation == Orientation && (ABin == Bin || (ABin & 0xFFFF) == 0xFFFF) &&
         std::abs(qint64(GetPaperWidth()) - Width) <= 1 && std::abs(qint64(GetPaperHeight()) - Height) <= 1;
}

void TRMPrinter::SetPrinterInfo(qint32 Size, qint32 Width, qint32 Height, quint8 AOrientation, qint32 ABin,
                                bool Force) {
  if (Printing) return;
  // The general custom code is replaced by the code of the table's last entry, where ApplySettings
  // puts the user's size.
  if (Size == kCustomPaperSize && Info) Size = Info->LastPaperCode();
  if (!Force && IsSameSettings(Width, Height, ABin, AOrientation)) return;
  // ApplySettings reads these three fields, so they are set before it is called.
  PaperSize = Size;
  Orientation = AOrientation;
  Bin = ABin;
  ApplySettings(Width, Height);
}

// Sets the paper for the next page. Outside a document it is the same as SetPrinterInfo without
// force; within one, the page being drawn keeps its layout.
void TRMPrinter::SetPagePaper(qint32 Size, qint32 Width, qint32 Height, quint8 AOrientation, qint32 ABin) {
  if (!Printing) {
    SetPrinterInfo(Size, Width, Height, AOrientation, ABin, false);
    return;
  }
  if (Size == kCustomPaperSize && Info) Size = Info->LastPaperCode();
  if (IsSameSettings(Width, Height, ABin, AOrientation)) return;
  PaperSize = Size;
  Orientation = AOrientation;
  Bin = ABin;
  ApplySettings(Width, Height);
  DevModeChanged = 1;
}

// Carries PaperSize, Orientation, Bin and Copies into the device mode. Width and Height are in the
// page's orientation, while the paper table and the device mode keep portrait sense, so landscape
// swaps them: 2970 x 2100 is stored as 2100 x 2970.
void TRMPrinter::ApplySettings(qint32 Width, qint32 Height) {
  if (!Info) return;
  Width = std::clamp(Width, 0, kMaxPaperLength);
  Height = std::clamp(Height, 0, kMaxPaperLength);
  const bool landscape = Orientation != 0;
  const int p = Info->PaperIndex(PaperSize);
  if (Info->Kind != PrinterKind::Queue) {
    if (PaperSize == kCustomPaperSize) {
      const int last = Info->PaperCount() - 1;
      Info->SetPaperWidth(last, landscape ? Height : Width);
      Info->SetPaperHeight(last, landscape ? Width : Height);
    }
    // The file printers draw with their device mode: it follows the page.
    if (std::unique_ptr<TRMDevMode> mode = GetDevModeCopy()) {
      mode->dmPaperSize = PaperSize;
      mode->dmOrientation = landscape ? 2 : 1;
      SetDevMode(*mode);
    }
    return;
  }
  std::unique_ptr<TRMDevMode> mode = GetDevModeCopy();
  if (!mode) return;
  bool userSize = false;
  qint32 w = 0, h = 0;  // portrait sense
  // Papers from FirstExtraPaper on are sent as a user size. The last entry takes the size passed
  // in, the others the size in the table.
  if (p >= Info->FirstExtraPaper) {
    userSize = true;
    if (p == Info->PaperCount() - 1) {
      w = landscape ? Height : Width;
      h = landscape ? Width : Height;
    } else {
      w = Info->PaperWidth(p);
      h = Info->PaperHeight(p);
    }
    // Tenths become thousandths of a millimetre: 2100 gives 210000.
    SetCustomForm(QStringLiteral("Custom"), w * 100, h * 100);
    mode->dmFormName = QStringLiteral("Custom");
  }
  // Flags are only added to the copied mode, not cleared, so readers of the size fields must also
  // check the paper code.
  mode->dmFields |= DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES;
  mode->dmPaperSize = PaperSize;
  if (userSize) {
    mode->dmPaperSize = Info->CustomPaperCode;
    mode->dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
    mode->dmPaperWidth = w;
    mode->dmPaperLength = h;
  }
  mode->dmOrientation = landscape ? 2 : 1;
  mode->dmCopies = Copies < 1 ? 1 : Copies;
  // A tray the printer does not list leaves the device mode's tray as it was. A low word of 0xFFFF
  // asks for the printer's default tray.
  if (Info->BinCodes.contains(QString::number(Bin))) {
    mode->dmDefaultSource = (Bin & 0xFFFF) == 0xFFFF ? DefaultBin : Bin;
    mode->dmFields |= DM_DEFAULTSOURCE;
  }
  SetDevMode(*mode);
}

bool TRMPrinter::PropertiesDialog() {
  QWidget* owner = QApplication::activeWindow();
  std::unique_ptr<TRMDevMode> mode = GetDevModeCopy();
  // The dialog needs an active window as its parent; without one it counts as cancelled.
  if (!owner || !mode || !Info) return false;
  QPrinter printer(QPrinter::HighResolution);
  if (Info->Kind == PrinterKind::Queue)
    printer.setPrinterName(Info->Device);
  else
    printer.setOutputFormat(QPrinter::PdfFormat);
  qint32 width = 0, height = 0;
  bool landscape = false;
  DevModePaper(width, height, landscape);
  // The fuzzy match lets a paper measured at 209.9 mm show up as A4 in the dialog.
  printer.setPageSize(
      QPageSize(QSizeF(width / 10.0, height / 10.0), QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch));
  printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  QPageSetupDialog dialog(&printer, owner);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QPageSize size = printer.pageLayout().pageSize();
  const QSizeF mm = size.size(QPageSize::Millimeter);
  const qint32 code = size.windowsId();
  // A standard code is taken only if this printer lists it; otherwise the chosen size is stored as
  // a user size in tenths, so 210 mm becomes 2100.
  if (code > 0 && code != kCustomPaperSize && Info->PaperCodes.contains(QString::number(code))) {
    mode->dmPaperSize = code;
  } else {
    mode->dmPaperSize = Info->CustomPaperCode;
    mode->dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
    mode->dmPaperWidth = Round(mm.width() * 10);
    mode->dmPaperLength = Round(mm.height() * 10);
  }
  mode->dmOrientation = printer.pageLayout().orientation() == QPageLayout::Landscape ? 2 : 1;
  // Only the device mode changes here; PaperSize, Bin and Orientation follow when ReadDevMode is
  // called.
  SetDevMode(*mode);
  return true;
}

std::vector<TRMPaper> TRMPrinter::Papers() {
  std::vector<TRMPaper> papers;
  if (!Info) return papers;
  for (int i = 0; i < Info->PaperCount(); ++i)
    papers.push_back(
        TRMPaper{Info->PaperCode(i), Info->PaperNames.value(i), Info->PaperWidth(i), Info->PaperHeight(i)});
  return papers;
}

int TRMPrinter::PaperIndex(qint32 Code) { return Info ? Info->PaperIndex(Code) : -1; }

// --- TRMPrinterCanvas -------------------------------------------------------------------

QPainter* TRMPrinterCanvas::Painter() {
  // Testing Printing first keeps a canvas used while idle from building a context. The result is
  // null until the first NewPage has started the painter, so callers test it.
  TRMPrinterDC* dc = printer_.Printing ? printer_.GetPrinterDC() : nullptr;
  return dc && dc->Painter && dc->Painter->isActive() ? dc->Painter.get() : nullptr;
}

TColor TRMPrinterCanvas::TextColor() {
  const TColor rgb = ColorToRGB(FontColor);
  // Without colour, other colours become black instead of a faint grey, while white stays for text
  // on dark ground. The comparison uses the resolved RGB value, but the original colour is
  // returned.
  if (!printer_.GetIsColor() && rgb != clBlack && rgb != clWhite) return clBlack;
  return FontColor;
}

void TRMPrinterCanvas::Changed() {
  const int resolution = printer_.VertRes > 0 ? printer_.DpiY : 0;
  if (resolution > 0 && resolution != FontPixelsPerInch) {
    // A font set in pixels has no point size, so it is converted with the old resolution, before
    // that is replaced: 20 pixels at 96 per inch are 15 points.
    const double points = Font.pointSizeF() > 0 ? Font.pointSizeF() : Font.pixelSize() * 72.0 / FontPixelsPerInch;
    FontPixelsPerInch = resolution;
    Font.setPointSizeF(points);
  }
  if (QPainter* p = Painter()) {
    p->setFont(Font);
    p->setPen(endo::ColorToQColor(TextColor()));
  }
}

// Puts plain drawing settings back at the start of a page and before the context is exchanged; the
// painter itself keeps running.
void TRMPrinterCanvas::Release() {
  if (QPainter* p = Painter()) {
    p->setPen(Qt::black);
    p->setBrush(Qt::NoBrush);
    p->setFont(Font);
  }
}

// --- TRMPageSetting ---------------------------------------------------------------------

void TRMPageSetting::SetMarginValue(int Index, double Value) {
  // Zero and negative values are ignored and the former margin stays, so a margin cannot be set to
  // 0 here.
  if (Value <= 0) return;
  switch (Index) {
    case 0:
      MarginLeft = Value;
      break;
    case 1:
      MarginTop = Value;
      break;
    case 2:
      MarginRight = Value;
      break;
    case 3:
      MarginBottom = Value;
      break;
    case 4:
      ColumnGap = Value;
      break;
    default:
      break;
  }
}

void TRMPageSetting::SetColumnCount(qint32 Value) {
  // Values below 1 are ignored, which keeps the count usable as a divisor.
  if (Value >= 1) ColumnCount = Value;
}

void TRMPageSetting::SetOrientation(quint8 Value) {
  // The sides swap only on a real change; setting the same orientation twice would otherwise turn
  // 2970 x 2100 back to 2100 x 2970.
  if (Value == Orientation) return;
  Orientation = Value;
  std::swap(PaperWidth, PaperHeight);
}
