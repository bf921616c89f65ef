/*
 * Runs a report job under a modal progress window. Execute points the engine's progress text at
 * Label2, queues Start and enters the modal loop, from inside which Start calls the job. That loop
 * cannot return before the job does, so a cancel only sets Report->Terminated and closes the
 * window, and the job has to notice the flag itself. The previous progress text hook is back in
 * place before Execute returns or rethrows.
 */
#include "report/preview/rm_progress_form.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "report/model/rm_controls.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_report.h"
#include "report/print/rm_printer.h"

TRMProgressForm::TRMProgressForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("TRMPROGRESSFORM"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFont(RMDialogFont());
  setFixedSize(260, 100);
  Label1 = new QLabel(QStringLiteral("1"), this);
  Label1->setGeometry(8, 8, 244, 20);
  Label1->setAlignment(Qt::AlignCenter);
  Label2 = new QLabel(this);
  Label2->setGeometry(8, 32, 244, 20);
  Label2->setAlignment(Qt::AlignCenter);
  btnCancel = new QPushButton(RMLocalizedString(47001), this);
  btnCancel->setGeometry(92, 64, 75, 25);
  connect(btnCancel, &QPushButton::clicked, this, &TRMProgressForm::reject);
}

int TRMProgressForm::Execute(TRMReport* AReport) {
  Report = AReport;
  Label2->clear();
  error_ = nullptr;
  const auto previousText = RMProgressText;
  RMProgressText = [this](const QString& Text) { Label2->setText(Text); };
  // The job starts once the modal loop runs.
  QMetaObject::invokeMethod(this, &TRMProgressForm::Start, Qt::QueuedConnection);
  const int result = exec();
  RMProgressText = previousText;
  if (error_) {
    std::exception_ptr e = error_;
    error_ = nullptr;
    std::rethrow_exception(e);
  }
  return result;
}

void TRMProgressForm::Start() {
  // Nothing when the window was closed before the job could start.
  if (!OnStart || !isVisible()) return;
  // An exception must not pass through Qt's event loop, so it is caught here and travels to
  // Execute in error_.
  try {
    OnStart(this);
  } catch (...) {
    // Handed to Execute's caller once the window is closed; an open
    // document of the job is dropped.
    error_ = std::current_exception();
    TRMPrinter* printer = RMGetPrinter();
    if (printer->Printing) printer->Abort();
    done(QDialog::Rejected);
  }
}

void TRMProgressForm::ShowStep(int N) { Label1->setText(FirstCaption + QStringLiteral("  ") + QString::number(N)); }

void TRMProgressForm::reject() {
  if (Report) Report->Terminated = true;
  QDialog::reject();
}

TRMProgressForm* RMGetProgressForm() {
  // Held by pointer, so that no widget destructor runs at process exit, when the QApplication may
  // already be gone.
  static TRMProgressForm* form = new TRMProgressForm;
  return form;
}
