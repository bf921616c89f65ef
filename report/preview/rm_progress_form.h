#pragma once
// The progress window under which the engine prepares, exports and prints a
// report: the job runs once the window shows, Cancel asks the engine to stop.
#include <QDialog>
#include <exception>
#include <functional>

class QLabel;
class QPushButton;
class TRMReport;

class TRMProgressForm : public QDialog {
  Q_OBJECT
 public:
  explicit TRMProgressForm(QWidget* Parent = nullptr);

  QLabel *Label1, *Label2;
  QPushButton* btnCancel;
  TRMReport* Report = nullptr;
  // The job; it ends by setting the modal result OK (accept()).
  std::function<void(TRMProgressForm* Form)> OnStart;
  // Put before the page number in Label1.
  QString FirstCaption;

  // Runs the window modally with the job started once it shows. Returns the
  // modal result (QDialog::Rejected when cancelled). A job that raises
  // closes the window, aborts the printer's open document and the error
  // reaches the caller.
  int Execute(TRMReport* AReport);
  // Label1 = prefix, two blanks and N.
  void ShowStep(int N);

 protected:
  void reject() override;

 private:
  void Start();
  std::exception_ptr error_;
};

// The progress window of the process, created on first use.
TRMProgressForm* RMGetProgressForm();
