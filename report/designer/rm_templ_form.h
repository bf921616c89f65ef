#pragma once
// The designer's template dialogs: TRMTemplForm, the "New report" dialog
// (a blank report, the template files of the template folder, the report
// wizards), and TRMTemplNewForm, which collects the description and the
// preview picture of a template being saved. The wizard registry lives
// here too.
#include <QDialog>
#include <QListWidgetItem>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "report/model/rm_view_record.h"

class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

// A report wizard: builds its report into the active report.
class TRMReportWizard {
 public:
  virtual ~TRMReportWizard() = default;
  virtual void DoCreateReport() = 0;
};

// A registered wizard: its caption and how to make one.
struct TRMWizardClass {
  QString Caption;
  std::function<std::unique_ptr<TRMReportWizard>()> Create;
  explicit operator bool() const { return bool(Create); }
};

// The wizard registry. Nothing in this program registers a wizard.
std::vector<TRMWizardClass>& RMWizardList();

// A line of the template list; FileName is empty for the blank report.
class TTemplObject : public QListWidgetItem {
 public:
  TTemplObject(const QString& Caption, const QString& AFileName) : QListWidgetItem(Caption), FileName(AFileName) {}
  QString FileName;
};

class TRMTemplForm : public QDialog {
  Q_OBJECT
 public:
  explicit TRMTemplForm(QWidget* Parent = nullptr);

  // The choice: Kind 1 a template (TemplateName, empty for the blank
  // report), 2 a wizard.
  int Kind = 1;
  QString TemplateName;
  TRMWizardClass Wizard;

  QTabWidget* PageControl1 = nullptr;
  QWidget *TabSheet1 = nullptr, *TabSheet2 = nullptr;
  QListWidget *lsvTempl = nullptr, *lsvWizard = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QLabel* Image1 = nullptr;
  QPushButton *btnOK = nullptr, *btnCancel = nullptr;

  // Lists the blank report and the template folder's ".rmt" files.
  void FormShow();
  void lsvTemplClick();
  void lsvWizardClick();

 protected:
  void showEvent(QShowEvent* Event) override;
};

class TRMTemplNewForm : public QDialog {
  Q_OBJECT
 public:
  explicit TRMTemplNewForm(QWidget* Parent = nullptr);

  QPlainTextEdit* Memo1 = nullptr;
  QLabel* Label1 = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QLabel* Image1 = nullptr;
  QPushButton *btnOpenBMPFile = nullptr, *btnOK = nullptr, *btnCancel = nullptr;
  // The preview picture chosen with "Browse...".
  TRMPicture Picture;

  QStringList Description() const;
  // Reads a bitmap file into the picture; false (with a message) when the
  // file is no picture.
  bool LoadPicture(const QString& FileName);
  void btnOpenBMPFileClick();

 protected:
  void showEvent(QShowEvent* Event) override;
};
