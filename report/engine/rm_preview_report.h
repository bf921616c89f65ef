#pragma once
// The report's side of previewing and printing its prepared pages: the print
// job under the progress window, the print dialog in front of it, editing a
// prepared page in the designer, and the runner of the library's modal
// dialogs (replaced in tests, so that no test waits on a dialog).
#include <QString>
#include <functional>

class QDialog;
class QWidget;
class TRMPrintForm;
class TRMReport;

// Prints the report's prepared pages through the report printer. PageText
// as RMParsePageText reads it (EConvertError before anything is printed);
// PrintAllIndex 1 prints odd page numbers only, 2 even ones; Collate: all
// pages per copy, else all copies per page; copies below 1 count as 1. Runs
// under the progress window unless the report has its own progress event or
// ShowProgress is off; a cancelled job aborts the document.
void RMPrintPreparedReport(TRMReport& Report, const QString& PageText, int Copies, int PrintAllIndex, bool Collate);
// What the print dialog chose.
struct TRMPrintChoice {
  QString PageText;
  int Copies = 1;
  int PrintAllIndex = 0;
  bool Collate = true;
};
// The print dialog over the report's prepared pages, filled from the
// report's defaults and shown unless ShowPrintDialog is off; CurrentPage 0
// offers no current page. On OK the overprint flag, the scale paper and the
// percentage go to the report. False when cancelled; EConvertError for a
// copies text that is not a whole number.
bool RMAskPrintChoice(TRMReport& Report, QWidget* Parent, int CurrentPage, TRMPrintChoice& Choice);
// Opens the registered designer on prepared page Index and stores the
// edited page back (nothing without a designer).
void RMEditPreparedPage(TRMReport& Report, int Index);
// Page numbers the progress window shows while a job runs.
void RMProgressStep(TRMReport& Report, int N);

// Runs a modal dialog of the library and returns its result.
int RMExecDialog(QDialog& Dialog);
using TRMDialogRunner = std::function<int(QDialog& Dialog)>;
// Replaces how dialogs run (empty: exec()); returns the previous runner.
TRMDialogRunner RMSetDialogRunner(TRMDialogRunner Runner);
