#pragma once
// The preview window, the print dialog and the progress window as the report
// engine calls them (the report's preview, print-dialog and progress hooks),
// and the runner of the library's modal dialogs (replaced in tests, so that
// no test waits on a dialog).
#include <QString>
#include <functional>

#include "report/model/rm_report.h"

class QDialog;
class QWidget;

// Sets the report's preview, print-dialog and progress hooks to the preview
// window, the print dialog and the progress window (hooks already set stay).
void RMInstallPreviewHooks();

// The print dialog over the report's prepared pages, filled from Choices
// (copies and collation) and the report's overprint flag, shown unless
// ShowPrintDialog is off; CurrentPage 0 offers no current page. On OK the
// overprint flag and the scale paper go to the report and Choices gets the
// rest. False when cancelled; EConvertError for a copies text that is not a
// whole number.
bool RMAskPrintChoices(TRMReport& Report, QWidget* Parent, int CurrentPage, TRMReport::TRMPrintChoices& Choices);

// Runs a modal dialog of the library and returns its result.
int RMExecDialog(QDialog& Dialog);
using TRMDialogRunner = std::function<int(QDialog& Dialog)>;
// Replaces how dialogs run (empty: exec()); returns the previous runner.
TRMDialogRunner RMSetDialogRunner(TRMDialogRunner Runner);
