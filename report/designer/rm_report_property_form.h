#pragma once
// TRMReportProperty, the dialog that edits the five texts of a report's
// information record.
#include <QDialog>

#include "report/model/rm_report.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TRMReportProperty : public QDialog {
  Q_OBJECT
 public:
  explicit TRMReportProperty(QWidget* Parent = nullptr);

  // The texts edited: filled into the inputs when shown, copied back on OK.
  TRMReportInfo ReportInfo;

  QGroupBox* GroupBox1 = nullptr;
  QLabel *lblTitle = nullptr, *lblAuthor = nullptr, *lblCompany = nullptr, *lblCopyRight = nullptr,
         *lblComment = nullptr;
  QLineEdit *edtTitle = nullptr, *edtAuthor = nullptr, *edtCompany = nullptr, *edtCopyRight = nullptr;
  QPlainTextEdit* memComment = nullptr;
  QPushButton *btnOK = nullptr, *btnCancel = nullptr;

  void FormShow();

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  QString shownComment_;
};
