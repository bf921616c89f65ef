#pragma once
// The print dialog: printer with its status, copies, collation, page range,
// odd or even pages, overprinting and scaling.
#include <QDialog>

#include "report/print/rm_printer_list.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TRMUpDown;

// The printer state bits the dialog names (a spooler's status word).
enum TRMPrinterStatusBit : quint32 {
  kPrinterPaused = 0x1,
  kPrinterError = 0x2,
  kPrinterPendingDeletion = 0x4,
  kPrinterPaperJam = 0x8,
  kPrinterPaperOut = 0x10,
  kPrinterManualFeed = 0x20,
  kPrinterPaperProblem = 0x40,
  kPrinterOffline = 0x80,
  kPrinterIoActive = 0x100,
  kPrinterBusy = 0x200,
  kPrinterPrinting = 0x400,
  kPrinterOutputBinFull = 0x800,
  kPrinterNotAvailable = 0x1000,
  kPrinterWaiting = 0x2000,
  kPrinterProcessing = 0x4000,
  kPrinterInitializing = 0x8000,
  kPrinterWarmingUp = 0x10000,
  kPrinterTonerLow = 0x20000,
  kPrinterNoToner = 0x40000,
  kPrinterPagePunt = 0x80000,
  kPrinterUserIntervention = 0x100000,
  kPrinterOutOfMemory = 0x200000,
  kPrinterDoorOpen = 0x400000,
};

// The status word of a queue from its state and state reasons.
quint32 RMPrinterStatusBits(const endo::report::QueueStatus& Status);
// What lblStatus shows: the name of a single status bit (a combination keeps
// the base text "打印"/"空闲"), then, with queued jobs, ":" and the count.
QString RMPrinterStatusText(quint32 Status, int Jobs);

class TRMPrintForm : public QDialog {
  Q_OBJECT
 public:
  explicit TRMPrintForm(QWidget* Parent = nullptr);

  qint32 OldPrinterIndex = 0;

  // The whole number in edtScale, at least 1; 100 when it is not a number.
  int GetScalePercent() const;
  // Code -1 without scaling; else the chosen paper of the chosen printer.
  void GetScalePaper(qint32& Width, qint32& Height, qint32& Code) const;
  // edtCopies as a whole number; EConvertError when it is not one.
  int Copies() const;
  // Empty for all pages, the current page number, or the range typed.
  QString PageText(int CurrentPage) const;
  // The printer-list entry of a combo item.
  static int PrinterListIndex(int Item) { return Item >= 1 ? Item + 1 : 0; }

  // Selects the combo's printer and reads its status and papers (what
  // showing the dialog and choosing another printer do).
  void PrinterChanged();
  void ScaleUpDownClick(bool Up);

  QGroupBox *GroupBox1, *GroupBox2, *GroupBox3, *GroupBox4;
  QComboBox* cmbPrinters;
  QPushButton* btnPrinterProp;
  QCheckBox* chkTaoda;
  QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9, *lblScale;
  QLabel *lblStatus, *lblType, *lblPosition, *lblCommon;
  QLineEdit* edtCopies;
  QSpinBox* UpDown1;
  QCheckBox* chkCollate;
  QLabel* imgCollate;
  QRadioButton *rdbPrintAll, *rbdPrintCurPage, *rbdPrintPapges;
  QLineEdit* edtPages;
  QComboBox* cmbPrintAll;
  QComboBox* cmbScalePapers;
  QLineEdit* edtScale;
  TRMUpDown* ScaleUpDown;
  QPushButton *btnOK, *btnCancel;

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void ShowStatus();
  void UpdateCollatePicture();
};
