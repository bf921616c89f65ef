#pragma once
// The report printer as pages see it: the paper it is set to, its paper
// list and the page metrics. Until real printers are listed, the printer is
// the virtual one: its papers are the built-in table of standard sizes
// (tenths of a millimetre, portrait sense), then the five program-defined
// papers and the user-defined size, and its metrics are the paper in
// 96-dpi pixels with 5 mm (18-pixel) unprintable offsets.
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "platform/base/exception.h"

// A paper the printer cannot take.
class EPrinterError : public Exception {
 public:
  using Exception::Exception;
};

// Twelve 32-bit values: printer pixels and 96-dpi design pixels.
struct TRMPageMetrics {
  qint32 PrinterPageWidth = 0, PrinterPageHeight = 0;
  qint32 PageWidth = 0, PageHeight = 0;
  qint32 PrinterOffsetX = 0, PrinterOffsetY = 0;
  qint32 OffsetX = 0, OffsetY = 0;
  qint32 PrinterPrintableWidth = 0, PrinterPrintableHeight = 0;
  qint32 PrintableWidth = 0, PrintableHeight = 0;
};

struct TPaperInfo {
  qint32 Code;
  int NameId;  // string-table id of the name
  qint32 Width, Height;
};

constexpr qint32 kCustomPaperSize = 256;  // user-defined size
constexpr qint32 kDefaultBin = 0xFFFF;
constexpr int kVirtualPrinterOffset = 18;  // 5 mm at 96 dpi

// The 67 rows of the built-in table (codes 1-47, 50-68, 256).
const std::vector<TPaperInfo>& RMStandardPapers();
// The five program-defined papers (codes 800-804).
const std::vector<TPaperInfo>& RMProgramPapers();

// One paper of a printer's list.
struct TRMPaper {
  qint32 Code;
  QString Name;
  qint32 Width, Height;
};

class TRMCustomPrinter {
 public:
  virtual ~TRMCustomPrinter() = default;

  qint32 PaperSize = 9;
  quint8 Orientation = 0;  // 0 portrait, 1 landscape
  qint32 Bin = kDefaultBin;

  // Selects a paper (EPrinterError when the printer refuses it); unless
  // Force, nothing happens when the settings are already the same.
  virtual void SetPrinterInfo(qint32 Size, qint32 Width, qint32 Height, quint8 AOrientation, qint32 ABin,
                              bool Force) = 0;
  virtual void FillPageMetrics(TRMPageMetrics& Metrics) = 0;
  // Tenths of a millimetre as the page sees them (swapped in landscape).
  virtual qint32 GetPaperWidth() = 0;
  virtual qint32 GetPaperHeight() = 0;
  virtual const std::vector<TRMPaper>& Papers() = 0;
  // Position of Code in Papers(), else the last (user-defined) entry.
  int PaperIndex(qint32 Code);

  // Index in the printer list of the printer in use (0 the default one).
  int PrinterIndex() const { return printerIndex_; }
  // Switches to the printer at Index of the printer list; EPrinterError
  // when that printer cannot be opened.
  virtual void SetPrinterIndex(int Index);

 private:
  int printerIndex_ = 0;
};

// The printers a report can choose: "Default Printer", "Virtual Printer",
// then the installed printers (none until the print layer lists them).
class TRMPrinterList {
 public:
  QStringList Names{QStringLiteral("Default Printer"), QStringLiteral("Virtual Printer")};
  int GetCount() const { return int(Names.size()); }
  // -1 when absent (exact name).
  int IndexOf(const QString& Name) const { return int(Names.indexOf(Name)); }
  QString Name(int Index) const { return Index >= 0 && Index < GetCount() ? Names[Index] : QString(); }
};
TRMPrinterList* RMGetPrinterList();

// The printer used while no printer is installed.
class TRMVirtualPrinter : public TRMCustomPrinter {
 public:
  TRMVirtualPrinter();
  void SetPrinterInfo(qint32 Size, qint32 Width, qint32 Height, quint8 AOrientation, qint32 ABin, bool Force) override;
  void FillPageMetrics(TRMPageMetrics& Metrics) override;
  qint32 GetPaperWidth() override;
  qint32 GetPaperHeight() override;
  const std::vector<TRMPaper>& Papers() override { return papers_; }

 private:
  std::vector<TRMPaper> papers_;
};

// The report printer of the process (the virtual printer unless one was set).
TRMCustomPrinter* RMGetPrinter();
// Replaces the report printer (tests, and the printer layer when it lands);
// nil restores the virtual printer.
void RMSetPrinter(std::unique_ptr<TRMCustomPrinter> Printer);
