/*
 * Takes a report's prepared pages to the printer, a preview window or the designer. Printing runs
 * in two steps: RMAskPrintChoice turns the dialog into a TRMPrintChoice plus paper settings on the
 * report, then RMPrintPreparedReport expands page text and copies into one flat list of page
 * numbers that PrintPages walks. Report.Terminated is the shared stop signal: cleared before the
 * job, tested before each page, and used at the end to choose between aborting and finishing the
 * document. The print dialog and the designer run through RMExecDialog, so a runner set beforehand
 * replaces them.
 */
#include "report/engine/rm_preview_report.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QSpinBox>

#include "report/engine/rm_designer.h"
#include "report/engine/rm_engine_helpers.h"
#include "report/engine/rm_globals.h"
#include "report/engine/rm_preview.h"
#include "report/engine/rm_preview_form.h"
#include "report/engine/rm_print_form.h"
#include "report/engine/rm_printer.h"
#include "report/engine/rm_progress_form.h"
#include "report/engine/rm_report.h"

namespace {

TRMDialogRunner& DialogRunner() {
  static TRMDialogRunner runner;
  return runner;
}

QString TitleSuffix(const TRMReport& Report) {
  return Report.Title.isEmpty() ? QString() : QStringLiteral(" - ") + Report.Title;
}

// The print loop over the pages in the order of the job.
void PrintPages(TRMReport& Report, const std::vector<int>& Order) {
  TRMEMFPages& pages = *Report.EMFPages();
  TRMPrinter* printer = RMGetPrinter();
  printer->Title = !Report.Title.isEmpty()      ? Report.Title
                   : !Report.FileName.isEmpty() ? QFileInfo(Report.FileName).fileName()
                                                : RMLocalizedString(47209);
  // A negative TargetPaper means no scaling: each page then asks for its own paper instead of the
  // one chosen for the whole job.
  const bool scaled = Report.TargetPaper >= 0;
  const auto paperOf = [&](const TRMEMFPage& p, qint32& Size, qint32& Width, qint32& Height) {
    Size = scaled ? Report.TargetPaper : p.PaperSize;
    Width = scaled ? Report.TargetPaperWidth : p.PaperWidth;
    Height = scaled ? Report.TargetPaperHeight : p.PaperHeight;
  };
  RMDocumentMode = 1;
  int printed = 0;
  for (int number : Order) {
    if (Report.Terminated) break;
    // Order holds page numbers counted from 1, while GetPage and Draw take an index counted from
    // 0.
    const TRMEMFPage* page = pages.GetPage(number - 1);
    if (!page) continue;
    qint32 size, width, height;
    paperOf(*page, size, width, height);
    // The document opens at the first page that exists. A page needing other paper, bin or
    // orientation closes it and starts a new one, because the printer is set up only between
    // documents; otherwise just the previous page is ended.
    if (!printer->Printing) {
      printer->SetPrinterInfo(size, width, height, page->Orientation, page->Bin, true);
      printer->BeginDoc();
    } else if (!printer->IsSameSettings(width, height, page->Bin, page->Orientation)) {
      printer->EndDoc();
      printer->SetPrinterInfo(size, width, height, page->Orientation, page->Bin, true);
      printer->BeginDoc();
    } else {
      printer->EndPage();
    }
    printer->NewPage();
    TRMPageMetrics m;
    printer->FillPageMetrics(m);
    QPainter* canvas = printer->GetCanvas()->Painter();
    // The negative origin puts the paper's corner outside the printable area: with an offset of
    // 100 pixels the page starts at -100, so its content keeps its distance from the paper edge.
    const QRect target(-m.PrinterOffsetX, -m.PrinterOffsetY, m.PrinterPageWidth, m.PrinterPageHeight);
    if (canvas) {
      if (!Report.Taoda) {
        if (const TRMBkPicture* bk = pages.GetBkPicture(page->BkIndex);
            bk && !bk->Picture.Empty() && page->PageInfo.PageWidth > 0) {
          // Scales the background from page pixels to printer pixels: a target 2400 wide over a
          // page 800 wide gives 3, so a picture at Left 10 lands 30 pixels from the paper's left
          // edge.
          const double sx = double(target.width()) / page->PageInfo.PageWidth;
          const double sy = double(target.height()) / std::max(1, page->PageInfo.PageHeight);
          RMDrawGraphic(
              canvas,
              QRect(target.left() + int(std::lround(bk->Left * sx)), target.top() + int(std::lround(bk->Top * sy)),
                    int(std::lround(bk->Width * sx)), int(std::lround(bk->Height * sy))),
              bk->Picture.Image(), true);
        }
      }
      TRMEMFPage* writable = pages.GetPage(number - 1);
      // Visible is forced on for this one draw and then put back, so printing does not change the
      // page's own setting.
      const quint8 visible = writable->Visible;
      writable->Visible = 1;
      pages.Draw(number - 1, canvas, target);
      writable->Visible = visible;
      pages.Draw(number - 1, nullptr, QRect());
    }
    RMProgressStep(Report, ++printed);
  }
  if (Report.Terminated)
    printer->Abort();
  else
    printer->EndDoc();
}

}  // namespace

int RMExecDialog(QDialog& Dialog) { return DialogRunner() ? DialogRunner()(Dialog) : Dialog.exec(); }

TRMDialogRunner RMSetDialogRunner(TRMDialogRunner Runner) {
  // The runner is moved out before the new one goes in, so the caller can hand the returned value
  // back later to restore it.
  TRMDialogRunner previous = std::move(DialogRunner());
  DialogRunner() = std::move(Runner);
  return previous;
}

void RMProgressStep(TRMReport& Report, int N) {
  if (Report.OnProgress) {
    Report.OnProgress(N);
  } else if (Report.ShowProgress) {
    RMGetProgressForm()->ShowStep(N);
    // Printing runs in this same thread, so without this call the progress window could neither
    // repaint nor react to clicks until the job ends.
    QCoreApplication::processEvents();
  }
}

void RMPrintPreparedReport(TRMReport& Report, const QString& PageText, int Copies, int PrintAllIndex, bool Collate) {
  TRMEMFPages& pages = *Report.EMFPages();
  std::vector<int> chosen;
  for (int n : RMParsePageText(PageText, pages.GetCount())) {  // raises before anything is printed
    // The filter looks at the page number, not its place in the selection: of pages 2 to 5, odd
    // printing keeps 3 and 5.
    if (PrintAllIndex == 1 && n % 2 == 0) continue;
    if (PrintAllIndex == 2 && n % 2 != 0) continue;
    chosen.push_back(n);
  }
  Copies = std::max(1, Copies);
  std::vector<int> order;
  // Pages 1 and 2 in two copies become 1, 2, 1, 2 when collated and 1, 1, 2, 2 otherwise.
  if (Collate) {
    for (int c = 0; c < Copies; ++c) order.insert(order.end(), chosen.begin(), chosen.end());
  } else {
    for (int n : chosen) order.insert(order.end(), size_t(Copies), n);
  }
  if (order.empty()) return;
  // A stop left over from an earlier job would end the loop before its first page.
  Report.Terminated = false;
  RMActiveReport = &Report;
  if (Report.OnProgress || !Report.ShowProgress) {
    PrintPages(Report, order);
    return;
  }
  TRMProgressForm* form = RMGetProgressForm();
  form->setWindowTitle(RMLocalizedString(47203) + TitleSuffix(Report));
  form->FirstCaption = RMLocalizedString(47208);
  form->Label1->setText(form->FirstCaption + QStringLiteral("  1"));
  // The handler refers to the local order, so it must not outlive this call; OnStart is therefore
  // cleared as soon as Execute returns.
  form->OnStart = [&Report, &order](TRMProgressForm* Form) {
    PrintPages(Report, order);
    Form->accept();
  };
  const int result = form->Execute(&Report);
  form->OnStart = nullptr;
  // Covers a window closed without being accepted while a document is still open on the printer.
  if (result != QDialog::Accepted && RMGetPrinter()->Printing) RMGetPrinter()->Abort();
}

bool RMAskPrintChoice(TRMReport& Report, QWidget* Parent, int CurrentPage, TRMPrintChoice& Choice) {
  TRMPrintForm dialog(Parent);
  dialog.UpDown1->setValue(Report.DefaultCopies);
  dialog.chkCollate->setChecked(Report.DefaultCollate);
  dialog.chkTaoda->setChecked(Report.Taoda);
  if (CurrentPage <= 0) dialog.rbdPrintCurPage->setEnabled(false);
  // Reset before the dialog runs, so a cancelled dialog leaves the report without a target paper
  // and at 100 percent.
  Report.TargetPaper = -1;
  Report.PrintScale = 100;
  // With ShowPrintDialog off the dialog is never run, but the choices below are still read from
  // its controls as filled above.
  if (Report.ShowPrintDialog && RMExecDialog(dialog) != QDialog::Accepted) return false;
  Choice.Copies = dialog.Copies();
  Report.Taoda = dialog.chkTaoda->isChecked() ? 1 : 0;
  qint32 width = 0, height = 0, code = -1;
  dialog.GetScalePaper(width, height, code);
  Report.TargetPaper = code;
  Report.TargetPaperWidth = width;
  Report.TargetPaperHeight = height;
  Report.ScaleToPaper = code >= 0;
  Report.PrintScale = dialog.GetScalePercent();
  Choice.PageText = dialog.PageText(CurrentPage);
  // A combo box without a selection reports -1, which becomes 0 and applies no odd or even filter.
  Choice.PrintAllIndex = std::max(0, dialog.cmbPrintAll->currentIndex());
  Choice.Collate = dialog.chkCollate->isChecked();
  return true;
}

void RMEditPreparedPage(TRMReport& Report, int Index) {
  if (!RMDesignerClass) return;
  TRMEMFPages& pages = *Report.EMFPages();
  TRMEMFPage* page = pages.GetPage(Index);
  if (!page) return;
  // Must come before page->Page is taken, since the designer works directly on that object;
  // SavePage then stores the edits, and only when the designer reports a change.
  pages.BuildPage(Index);
  std::unique_ptr<TRMReportDesigner> designer(RMDesignerClass(false));
  designer->Page = page->Page.get();
  RMActiveDesigner = designer.get();
  RMExecDialog(*designer);
  RMActiveDesigner = nullptr;
  if (designer->GetModified()) {
    pages.SavePage(Index);
    Report.PreparedFromTemplate = 0;
  }
}

void TRMReport::ShowPreparedReport() {
  if (EMFPages()->GetCount() == 0) return;
  if (Preview()) {
    Preview()->Connect(this);
    return;
  }
  auto* form = new TRMPreviewForm(nullptr);
  // The window goes with the report.
  QPointer<TRMPreviewForm> guard(form);
  connect(this, &QObject::destroyed, form, [guard] {
    if (guard) guard->deleteLater();
  });
  form->Preview()->OnPageSetup = OnPageSetup;
  form->Preview()->InitialDir = PreviewInitialDir;
  form->setWindowTitle(RMLocalizedString(47207) + TitleSuffix(*this));
  form->ShowPreview(this);
}

void TRMReport::PrintPreparedReportDlg() {
  if (EMFPages()->GetCount() == 0) return;
  // A connected preview that has pages does its own printing; otherwise the dialog opens with
  // current page 0, which disables that choice.
  if (Preview() && Preview()->GetPageCount()) {
    Preview()->Print();
    return;
  }
  TRMPrintChoice choice;
  if (!RMAskPrintChoice(*this, nullptr, 0, choice)) return;
  RMPrintPreparedReport(*this, choice.PageText, choice.Copies, choice.PrintAllIndex, choice.Collate);
}
