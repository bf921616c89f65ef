#pragma once
// The report library's own list of printers: two fixed entries (the system
// default printer and the virtual printer, whose papers are a built-in table
// of standard sizes), one entry per print queue, and the PDF printer last.
// Each entry's paper and bin lists are kept as the queue reports them,
// normalised and completed with five program-defined papers and a
// user-defined size. All paper lengths are tenths of a millimetre.
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "platform/base/exception.h"

// A printer or paper the print system cannot use.
class EPrinterError : public Exception {
 public:
  using Exception::Exception;
};

// One row of a paper table: the paper code (the conventional Windows paper
// number), the name and the portrait size.
struct TPaperInfo {
  qint32 Code;
  QString Name;
  qint32 Width, Height;
};

constexpr qint32 kCustomPaperSize = 256;  // user-defined size
// The longest side a paper may have, in tenths of a millimetre (10 m, a roll
// longer than any printer feeds); sizes stay far from the int range.
constexpr qint32 kMaxPaperLength = 100000;
constexpr qint32 kDefaultBin = 0xFFFF;  // the bin the driver chooses

// The 67 rows of the built-in table (codes 1-47, 50-68, 256).
const std::vector<TPaperInfo>& RMStandardPapers();
// The five program-defined papers (codes 800-804).
const std::vector<TPaperInfo>& RMProgramPapers();
// Fills the names of both tables from the string table again.
void RMLoadPaperNames();

namespace endo::report {

// A paper of a print queue as the print system reports it.
struct QueuePaper {
  QString Name;
  qint32 Code = 0;               // 0 when the paper has no conventional number
  qint32 Width = 0, Height = 0;  // tenths of a millimetre, portrait sense
  QString Key;                   // the media name the queue takes
};

// An input tray of a print queue.
struct QueueBin {
  QString Name;
  QString Keyword;  // the queue's own name of the tray
};

// What the report printer needs to know of one queue.
struct QueueDetails {
  std::vector<QueuePaper> Papers;
  std::vector<QueueBin> Bins;
  bool AcceptsCustomSize = false;
  bool Color = true;
  QString DefaultPaperKey;  // the media name the queue chooses by itself
};

// The page of a queue for one paper and orientation, in device pixels.
struct QueueLayout {
  int Dpi = 0;
  int PhysicalWidth = 0, PhysicalHeight = 0;
  int OffsetLeft = 0, OffsetTop = 0;
  int PrintableWidth = 0, PrintableHeight = 0;
};

// State of a queue as the print dialog shows it.
struct QueueStatus {
  QString State;
  QStringList StateReasons;
  bool AcceptingJobs = true;  // false: the queue refuses every new job
  int ActiveJobs = 0;
  QString Model, DeviceUri, Description;
};

// State of one job handed to a queue.
struct JobStatus {
  // Still in its queue (pending, held, printing or stopped); false once it
  // has printed, was cancelled or aborted, or is unknown to the server.
  bool Active = false;
  QString State;             // "pending", "held", "processing", "stopped"
  QStringList StateReasons;  // the job's state-reason keywords
};

// The print system behind the printer list: CUPS on a real machine, a fake in
// tests. Nothing here raises except Submit.
class PrintQueues {
 public:
  virtual ~PrintQueues() = default;
  // Installed queues in the order the list shows them.
  virtual QStringList Names() = 0;
  // The system default queue; empty when there is none.
  virtual QString DefaultName() = 0;
  virtual QueueDetails Details(const QString& Queue) = 0;
  // The page layout of a paper (tenths of a millimetre, portrait sense).
  virtual QueueLayout Layout(const QString& Queue, qint32 Width, qint32 Height, bool Landscape) = 0;
  virtual QueueStatus Status(const QString& Queue) = 0;
  // The state of the job Submit returned; a print system that does not
  // follow its jobs knows none.
  virtual JobStatus JobState(const QString& Queue, int JobId) {
    Q_UNUSED(Queue);
    Q_UNUSED(JobId);
    return {};
  }
  // Hands a finished PDF file to the queue as one job; returns the job id.
  // EPrinterError with the print system's reason when the job is refused.
  virtual int Submit(const QString& Queue, const QString& PdfFile, const QString& Title,
                     const QList<QPair<QString, QString>>& Options) = 0;
};

// Why a job handed to a queue in this state waits there instead of
// printing, in the user's words, told by the queue's state and its state
// reasons (never by the server's English message): "打印机已停止（打印队列
// 已暂停）" for a stopped queue, "打印机离线" for one whose printer cannot be
// reached. Empty when nothing holds the job.
QString QueueWaitReason(const QueueStatus& Status);

// The print system in use (CUPS unless replaced).
PrintQueues& RMPrintQueues();
// Replaces the print system (tests); nullptr restores CUPS. The printer list
// and the report printer are built again on their next use.
void RMSetPrintQueues(std::unique_ptr<PrintQueues> Queues);
std::unique_ptr<PrintQueues> MakeCupsQueues();

// The kind of a printer-list entry.
enum class PrinterKind { Default, Virtual, Queue, Pdf };

}  // namespace endo::report

// One entry of the printer list with its papers and bins. The six lists are
// kept index-parallel; numbers are held as decimal text.
class TRMPrinterInfo {
 public:
  TRMPrinterInfo(const QString& ADriver, const QString& ADevice, const QString& APort,
                 endo::report::PrinterKind AKind = endo::report::PrinterKind::Queue);

  QString Driver, Device, Port;
  quint8 IsValid = 1;
  quint8 PapersLoaded = 0;
  qint32 FirstExtraPaper = 0;
  qint32 CustomPaperCode = kCustomPaperSize;
  QStringList PaperNames, BinNames, BinCodes, PaperWidths, PaperHeights, PaperCodes;

  endo::report::PrinterKind Kind;
  bool IsColor = true;
  bool AcceptsCustomSize = false;
  qint32 DefaultPaperCode = 9;         // the paper the queue chooses by itself
  QHash<qint32, QString> MediaKeys;    // paper code -> the queue's media name
  QHash<qint32, QString> BinKeywords;  // bin code -> the queue's tray name

  int PaperCount() const { return int(PaperCodes.size()); }
  // 0 for a position outside the lists.
  qint32 PaperWidth(int Index) const;
  qint32 PaperHeight(int Index) const;
  qint32 PaperCode(int Index) const;
  void SetPaperWidth(int Index, qint32 Value);
  void SetPaperHeight(int Index, qint32 Value);
  // 0 beyond the bin list.
  qint32 BinCode(int Index) const;
  // Position of Code in PaperCodes, else the last (user-defined) entry.
  int PaperIndex(qint32 Code) const;
  // Position of Code in BinCodes, else 0.
  int BinIndex(qint32 Code) const;
  // Code of the last paper; 256 when the list is empty.
  qint32 LastPaperCode() const;

  // Fills the lists once: the built-in table when Standard, else the queue's.
  void LoadPaperInfo(bool Standard);
  void NormalisePaperList();
  void NormaliseBinList();
  // Fills the lists from a queue's papers and bins as the print system
  // reported them (codes of papers without a number are given from 1000 up,
  // bins from 257 up); a queue that names no papers gets the built-in table.
  void FillFromQueue(const endo::report::QueueDetails& Details);
  // The built-in paper table, the user-defined entry last.
  void FillStandardPapers();
};

class TRMPrinterList {
 public:
  TRMPrinterList() = default;
  TRMPrinterList(const TRMPrinterList&) = delete;
  TRMPrinterList& operator=(const TRMPrinterList&) = delete;

  // Index of the system default printer; the PDF printer when the print
  // system names none.
  qint32 DefaultIndex = 1;

  int GetCount() const { return int(names_.size()); }
  // The info of an entry, index 0 resolved to DefaultIndex; its lists are
  // filled on first access. nullptr outside the list.
  TRMPrinterInfo* GetPrinterInfo(int Index);
  void BuildList();
  void FindDefaultPrinter();
  void FreeInfos();

  // -1 when absent (exact name).
  int IndexOf(const QString& Name) const { return int(names_.indexOf(Name)); }
  // The name the list shows (the two fixed entries in the program's
  // language); empty outside the list.
  QString Name(int Index) const { return Index >= 0 && Index < GetCount() ? names_[Index] : QString(); }
  // The name report files store: "Default Printer" and "Virtual Printer" for
  // the two fixed entries, whatever the list shows for them; the shown name
  // otherwise.
  QString StoredName(int Index) const;
  // Index of a stored or shown name; -1 when the list has no such entry.
  int IndexOfName(const QString& Name) const;
  const QStringList& Names() const { return names_; }
  // The entry "PDF", always the last.
  int PdfIndex() const { return GetCount() - 1; }

 private:
  QStringList names_;
  std::vector<std::unique_ptr<TRMPrinterInfo>> infos_;
};

// The printer list of the process, built on first use.
TRMPrinterList* RMGetPrinterList();
// Drops the list (and the report printer, which points into it); both are
// built again on their next use.
void RMFreePrinterList();
