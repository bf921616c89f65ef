#pragma once
// The page-setup dialog: printer, paper, orientation, paper source, margins,
// columns and page options of a report page, edited in a TRMPageSetting that
// the caller fills before and reads after. Lengths are shown in centimetres;
// the setting keeps paper sizes in tenths of a millimetre and margins and the
// column gap in millimetres. TRMPageImage is the sketch of the page.
#include <QDialog>
#include <QImage>
#include <QWidget>
#include <array>
#include <memory>

#include "report/print/rm_printer.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QTabWidget;
class TRMPageSetupForm;
class TRMUpDown;

class TRMPageImage : public QWidget {
  Q_OBJECT
 public:
  explicit TRMPageImage(TRMPageSetupForm* Form, QWidget* Parent);
  // Draws the sketch of the form's setting into the bitmap.
  void UpdateSketch();
  const QImage& Bitmap() const { return bitmap_; }

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  TRMPageSetupForm* form_;
  QImage bitmap_;
};

class TRMPageSetupForm : public QDialog {
  Q_OBJECT
 public:
  explicit TRMPageSetupForm(QWidget* Parent = nullptr);
  ~TRMPageSetupForm() override;

  TRMPageSetting* PageSetting() { return &setting_; }
  TRMPrinterInfo* PrinterInfo() const { return printerInfo_; }
  TRMPageImage* PageImage() const { return pageImage_; }

  // Lists the printers and papers (what showing the dialog does).
  void FormShow();
  void PrinterChanged();
  void UpdateControls();

  // The edit handlers, public for the callers and tests that drive them.
  void edtMarginTopExit();
  void edtPaperWidthExit(QLineEdit* Edit);
  void cmbPaperNamesChange();
  void rdbPortraitClick();
  void UpDownClick(int Index, bool Up);
  // The closing checks of an accepted dialog.
  void FormCloseQuery();

  QTabWidget* PageControl1;
  QWidget *TabSheet1, *TabSheet2, *TabSheet3, *TabSheet4;
  QLabel *lblPrinterName, *lblPaperSize, *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8,
      *lblPaperTray;
  QComboBox *cmbPrinterNames, *cmbPaperNames;
  QLineEdit *edtPaperWidth, *edtPaperHeight, *edtMarginTop, *edtMarginLeft, *edtMarginRight, *edtMarginBottom,
      *edtColumns, *edtColumnSpace;
  QGroupBox *GroupBox1, *GroupBox2, *GroupBox5, *grbPreview;
  QRadioButton *rdbPortrait, *rdbLandscape;
  QLabel *imgPortrait, *imgLandScape;
  QCheckBox *chkUnlimitedHeight, *chkPrintToPrevPage, *chkPrintToDefault, *chkDoublePass, *chkTaoda, *chkPrintBackColor;
  QListWidget* lstBinNames;
  QPushButton *btnOK, *btnCancel;
  // Paper width, paper height, top, bottom, left, right margin, columns, gap.
  std::array<TRMUpDown*, 8> UpDowns{};

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  bool CancelActive() const;
  TRMPageSetting setting_;
  TRMPrinterInfo* printerInfo_ = nullptr;
  TRMPageImage* pageImage_ = nullptr;
  bool busy_ = false;
};

// The page-setup dialog that exists now (none when closed).
TRMPageSetupForm* RMPageSetupForm();
// A length as the dialog's edits show it: as many digits as give the value
// back when read.
QString RMFormatSetupNumber(double Value);
