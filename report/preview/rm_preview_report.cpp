#include "report/preview/rm_preview_report.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QSpinBox>

#include "platform/base/scoped_value.h"
#include "report/model/rm_globals.h"
#include "report/preview/rm_preview.h"
#include "report/preview/rm_preview_form.h"
#include "report/preview/rm_print_form.h"
#include "report/preview/rm_progress_form.h"

namespace {

TRMDialogRunner& DialogRunner() {
  static TRMDialogRunner runner;
  return runner;
}

// The report's pages in its own preview control, else in a preview window.
void ShowPreview(TRMReport* Report, const QString& Caption) {
  if (TRMPreview* own = Report->Preview()) {
    own->Connect(Report);
    return;
  }
  auto* form = new TRMPreviewForm(nullptr);
  // The window goes with the report.
  QPointer<TRMPreviewForm> guard(form);
  QObject::connect(Report, &QObject::destroyed, form, [guard] {
    if (guard) guard->deleteLater();
  });
  form->Preview()->OnPageSetup = Report->OnPageSetup;
  form->Preview()->InitialDir = Report->PreviewInitialDir;
  form->setWindowTitle(Caption);
  form->ShowPreview(Report);
  // A modal window has been closed when ShowPreview returns.
  if (guard && !guard->isVisible() && !guard->testAttribute(Qt::WA_DeleteOnClose)) delete guard.data();
}

// Runs a job of the report under the progress window: the report's progress
// texts go to its first line, the "PROGRESS" texts of scripts to its second.
void RunUnderProgress(TRMReport* Report, const std::function<void()>& Job) {
  TRMProgressForm* form = RMGetProgressForm();
  if (form->isVisible()) {  // a job inside a job: the window is up already
    Job();
    return;
  }
  form->setWindowTitle(RMLocalizedString(47203) + (Report->Title.isEmpty() ? QString() : " - " + Report->Title));
  form->Label1->clear();
  const endo::ScopedValue text(RMProgressText);
  const endo::ScopedValue start(form->OnStart, [Report, &Job](TRMProgressForm* Form) {
    RMProgressText = [Report, Form](const QString& Text) {
      if (Text == Report->ProgressText)
        Form->Label1->setText(Text);
      else
        Form->Label2->setText(Text);
      QCoreApplication::processEvents();  // Cancel is pressed here
    };
    Job();
    Form->accept();
  });
  form->Execute(Report);
}

}  // namespace

int RMExecDialog(QDialog& Dialog) { return DialogRunner() ? DialogRunner()(Dialog) : Dialog.exec(); }

TRMDialogRunner RMSetDialogRunner(TRMDialogRunner Runner) {
  TRMDialogRunner previous = std::move(DialogRunner());
  DialogRunner() = std::move(Runner);
  return previous;
}

bool RMAskPrintChoices(TRMReport& Report, QWidget* Parent, int CurrentPage, TRMReport::TRMPrintChoices& Choices) {
  TRMPrintForm dialog(Parent);
  dialog.UpDown1->setValue(Choices.Copies);
  dialog.chkCollate->setChecked(Choices.Collate);
  dialog.chkTaoda->setChecked(Report.Taoda);
  if (CurrentPage <= 0) dialog.rbdPrintCurPage->setEnabled(false);
  if (Report.ShowPrintDialog && RMExecDialog(dialog) != QDialog::Accepted) return false;
  Choices.Copies = dialog.Copies();
  Report.Taoda = dialog.chkTaoda->isChecked() ? 1 : 0;
  qint32 width = 0, height = 0, code = -1;
  dialog.GetScalePaper(width, height, code);
  Choices.TargetPaper = code;
  Report.TargetPaperWidth = width;
  Report.TargetPaperHeight = height;
  Choices.Scale = dialog.GetScalePercent();
  Choices.PageNumbers = dialog.PageText(CurrentPage);
  Choices.Parity = std::max(0, dialog.cmbPrintAll->currentIndex());
  Choices.Collate = dialog.chkCollate->isChecked();
  return true;
}

void RMInstallPreviewHooks() {
  if (!TRMReport::ShowPreviewHook) TRMReport::ShowPreviewHook = ShowPreview;
  if (!TRMReport::PrintDialogHook)
    TRMReport::PrintDialogHook = [](TRMReport* Report, TRMReport::TRMPrintChoices& Choices) {
      return RMAskPrintChoices(*Report, nullptr, 0, Choices);
    };
  if (!TRMReport::ProgressHook) TRMReport::ProgressHook = RunUnderProgress;
}

// Every report made in a program this library is part of gets the preview's
// hooks: the library's link options make the linker keep this object.
extern "C" const bool endo_report_preview_registered;
extern "C" const bool endo_report_preview_registered = [] {
  TRMReport::InstallDefaultHooks = RMInstallPreviewHooks;
  return true;
}();
