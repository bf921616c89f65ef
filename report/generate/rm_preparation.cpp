// From a template to prepared pages and to paper: preparation (one pass,
// two passes, per master record, composite reports), the hand-over to the
// preview and the print dialog, and printing of prepared pages through the
// report printer, each page on its own paper.
#include <QDateTime>
#include <QFileInfo>
#include <QPainter>
#include <QScopeGuard>
#include <algorithm>

#include "platform/base/atomic_file.h"
#include "platform/base/scoped_value.h"
#include "platform/core/message_box.h"
#include "report/expr/rm_utils.h"
#include "report/generate/rm_composite_report.h"
#include "report/generate/rm_runtime_bands.h"
#include "report/model/rm_dataset.h"
#include "report/model/rm_designer.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_functions.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_page.h"
#include "report/model/rm_report.h"
#include "report/print/rm_export_filter.h"
#include "report/print/rm_printer_list.h"

std::function<void(TRMReport* Report, const QString& Caption)> TRMReport::ShowPreviewHook;
std::function<bool(TRMReport* Report, TRMReport::TRMPrintChoices& Choices)> TRMReport::PrintDialogHook;
std::function<void(TRMReport* Report, const std::function<void()>& Job)> TRMReport::ProgressHook;

// The jobs write to locals of their callers, which read them on return, so a ProgressHook must
// finish the job before it comes back. With OnProgress set the job runs directly.
void TRMReport::RunProgressJob(const std::function<void()>& Job) {
  if (ProgressHook && ShowProgress && !OnProgress)
    ProgressHook(this, Job);
  else
    Job();
}

namespace {

QString WithTitle(int Id, const QString& Title) {
  QString text = RMLocalizedString(Id);
  if (!Title.isEmpty()) text += QStringLiteral(" - ") + Title;
  return text;
}

// Wires the engine to the report being generated.
void BindEngine(TRMReport* Report) {
  // Called by BeginRun and again by DoPrepareReport for each report, because the parser and the
  // owner must be those of the member now being generated.
  Report->BindParser();
  RMActiveReportOwner = Report->parent();
  TRMStdFunctionLibrary::AggregateHandler = RMAggregateFunction;
  TRMPage::PrintBandByName = [](TRMPage* Page, const QString& Name) { Page->PrintBandNamed(Name); };
}

// Frees the run-time bands of every page, also after a failed pass (they
// point at the template's objects, which are read back afterwards).
void FinishAll(TRMReport* Report) {
  // FinishGeneration does nothing while the first-pass flag is set, so the flag is lowered for the
  // clean-up and then put back.
  const bool first = RMFirstPassFlag;
  RMFirstPassFlag = false;
  for (int type : {int(ptReport), int(ptDialog)})
    for (int i = 0; i < Report->Pages()->GetCount(); ++i) {
      TRMPage* p = Report->Pages()->GetPage(i);
      if (p->Type == type) p->FinishGeneration();
    }
  RMFirstPassFlag = first;
}

}  // namespace

void TRMReport::DoProgress(int n) {
  if (OnProgress) {
    OnProgress(n);
    return;
  }
  if (!ShowProgress) return;
  ProgressText = progressBase_ + QStringLiteral("  ") + QString::number(n);
  // The page total is known only after a first pass, so it is added only in the final pass of two.
  // On page 3 of 12 the text ends with 3, the localized word and 12.
  TRMReport* current = RMGeneratingReport ? RMGeneratingReport : this;
  if (current->DoublePassRequested && current->FinalPass && current->DoublePass != 0)
    ProgressText += QLatin1Char(' ') + RMLocalizedString(47199) + QLatin1Char(' ') + QString::number(RMTotalPages);
  if (RMProgressText) RMProgressText(ProgressText);
}

void TRMReport::InstallPreparation() { preparation_ = &TRMReport::PreparePages; }

// Every program this library is part of prepares its reports here: the
// library's link options make the linker keep this object.
extern "C" const bool endo_report_generate_registered;
extern "C" const bool endo_report_generate_registered = [] {
  TRMReport::InstallPreparation();
  return true;
}();

void TRMReport::BeginRun(bool AlignObjects) {
  PrintVisibleOnlyNow = false;
  SelectPrinter(PrinterName);
  RMDocumentMode = 1;
  RMPrepareDateTime = QDateTime::currentDateTime();
  if (AlignObjects) PrepareAlignedObjects();
  RMCurrentPage = nullptr;
  RMCurrentBand = nullptr;
  // This stays the report that receives the pages for the whole run, while DoPrepareReport points
  // RMActiveReport at a member.
  RMGeneratingReport = this;
  RMActiveReport = this;
  // RunPass and BuildPages change DoublePass while they work, so the request is kept apart from
  // it.
  DoublePassRequested = DoublePass != 0;
  RMEmptyValuesFlag = false;
  RMGeneration() = TRMGenerationState();
  BindEngine(this);
}

// Common end of a single and a composite run. An error is shown and discards the pages, a
// cancelled dialog discards them silently, and both give False. The global flags are reset last,
// so that the next run starts without them.
bool TRMReport::EndRun(bool Result, bool Error, const QString& Message) {
  RMActiveReport = this;
  FinalPass = false;
  if (Result && RMGeneration().DialogCancelled) Result = false;
  if (Error) {
    ShowError(Message);
    emfPages_->Clear();
    Result = false;
  } else if (RMGeneration().DialogCancelled) {
    emfPages_->Clear();
  }
  RMErrorFlag = false;
  RMFirstPassFlag = false;
  RMCurrentBand = nullptr;
  return Result;
}

bool TRMReport::PreparePages() {
  BeginRun(true);

  // Preparation changes the template, so it is saved before the temporary objects are removed and
  // read back after the pass.
  TMemoryStream snapshot;
  SaveToStream(snapshot);
  RemoveTemporaryObjects();
  bool result = false;
  try {
    if (OnBeginDoc) OnBeginDoc();
    RunProgressJob([&] { result = BuildPages(); });
    if (OnEndDoc) OnEndDoc();
  } catch (const std::exception& e) {
    // A handler or the generation failed: reported as any evaluation error.
    FinishAll(this);
    RMBuildEvalErrorMessage(e);
  }
  // Both are copied before the template is read back, so that nothing done while loading can
  // change what EndRun reports.
  const bool error = RMErrorFlag;
  const QString message = RMErrorMessage;
  // The template is read back whatever happened above.
  snapshot.SetPosition(0);
  LoadFromStream(snapshot);
  return EndRun(result, error, message);
}

bool TRMCompositeReport::PrepareReport() {
  BeginRun(false);
  // One snapshot for each member, at the same index as in Reports. The restore loop relies on this
  // match.
  std::vector<std::unique_ptr<TMemoryStream>> snapshots;
  for (TRMReport* member : Reports) {
    snapshots.push_back(std::make_unique<TMemoryStream>());
    member->SaveToStream(*snapshots.back());
    member->RemoveTemporaryObjects();
    if (member->OnBeginDoc) member->OnBeginDoc();
  }
  bool result = false;
  try {
    if (OnBeginDoc) OnBeginDoc();
    RunProgressJob([&] { result = BuildPages(); });
    if (OnEndDoc) OnEndDoc();
  } catch (const std::exception& e) {
    for (TRMReport* member : Reports) FinishAll(member);
    RMBuildEvalErrorMessage(e);
  }
  const bool error = RMErrorFlag;
  const QString message = RMErrorMessage;
  for (size_t i = 0; i < Reports.size(); ++i) {
    snapshots[i]->SetPosition(0);
    // The member's handler still sees the template as the run left it, because reading back comes
    // after it.
    if (Reports[i]->OnEndDoc) Reports[i]->OnEndDoc();
    Reports[i]->LoadFromStream(*snapshots[i]);
  }
  return EndRun(result, error, message);
}

// In a two-pass run this function is entered twice. The first call sets the first-pass flag, and
// RunPass then calls it again with DoublePass 0 for the final pass. Each call starts with no pages
// and counter 0, so the pages of the first pass serve only for counting and for totals.
bool TRMReport::BuildPages() {
  Terminated = false;
  RMGeneration().Append = false;
  RMFirstPassFlag = false;
  FinalPass = true;
  RMPageCounter = 0;
  EMFPages()->Clear();
  ProgressCaption = WithTitle(47203, Title);
  if (DoublePass != 0) {
    RMFirstPassFlag = true;
    FinalPass = false;
    progressBase_ = RMLocalizedString(47204);
    RunPass();
    return true;
  }
  // Without a progress window the pass runs directly.
  progressBase_ = RMLocalizedString(47205);
  // RunPass set DoublePass to 0 to reach this branch. It is raised again here so that DoProgress
  // recognizes the final pass of two and shows the page total.
  DoublePass = DoublePassRequested ? 0xFFFF : 0;
  // A single pass cannot know the total in advance, so no number from an earlier run may remain.
  if (!DoublePassRequested) RMTotalPages = 0;
  RunPass();
  return true;
}

// The final pass ends after DoPrepareReport. The first one stores its page count and then starts
// the final pass through BuildPages: 7 pages make RMTotalPages 7, the pages are cleared, and the
// report is generated again. If the user stopped the first pass, its pages are dropped.
void TRMReport::RunPass() {
  DoPrepareReport();
  if (FinalPass) return;
  RMTotalPages = EMFPages()->GetCount();
  DoublePass = 0;
  if (Terminated) {
    EMFPages()->Clear();
  } else {
    BuildPages();
  }
  // Restored so that the next run of this report asks for two passes again.
  DoublePass = 0xFFFF;
}

void TRMReport::DoPrepareReport() {
  if (auto* composite = dynamic_cast<TRMCompositeReport*>(this)) {
    TRMGenerationState& g = RMGeneration();
    CanRebuild = true;
    RMPageCounter = 0;
    TRMDataset* source = Dataset();
    if (source) {
      source->Init();
      source->First();
    }
    // Without a data source the members are generated once. With one they are generated for each
    // record, and at least once even if the source is empty.
    do {
      for (size_t i = 0; i < composite->Reports.size(); ++i) {
        TRMReport* member = composite->Reports[i];
        TMemoryStream snapshot;
        // A member is generated again for the next record, so its template is saved before and
        // read back after each turn.
        if (source) member->SaveToStream(snapshot);
        g.NextMemberContinues = false;
        if (i + 1 < composite->Reports.size()) {
          TRMReport* next = composite->Reports[i + 1];
          // The next member may continue on the last page only if its first page asks for it and
          // has the same orientation and paper. The comparison uses the last prepared page or,
          // while there is none, the last template page of this member.
          if (next->Pages()->GetCount() > 0 && next->Pages()->GetPage(0)->PrintToPrevPage) {
            g.NextMemberContinues = true;
            TRMPage* first = next->Pages()->GetPage(0);
            const TRMEMFPage* last = EMFPages()->GetPage(EMFPages()->GetCount() - 1);
            const TRMPage* lastTemplate =
                member->Pages()->GetCount() > 0 ? member->Pages()->GetPage(member->Pages()->GetCount() - 1) : nullptr;
            if (last) {
              if (last->Orientation != first->Orientation || last->PaperSize != quint16(first->Size))
                g.NextMemberContinues = false;
            } else if (lastTemplate &&
                       (lastTemplate->Orientation != first->Orientation || lastTemplate->Size != first->Size)) {
              g.NextMemberContinues = false;
            }
          }
        }
        // The pass tests read this from RMActiveReport, which will be the member, so it must carry
        // the composite's setting.
        member->DoublePassRequested = DoublePassRequested;
        member->DoPrepareReport();
        if (source) {
          snapshot.SetPosition(0);
          member->LoadFromStream(snapshot);
        }
        // Passed on only now, because the member clears Append while it generates its own pages.
        g.Append = g.NextMemberContinues;
        g.NextMemberContinues = false;
        if (Terminated) break;
      }
      if (source) source->Next();
    } while (!Terminated && source && !source->Eof());
    if (source) source->Exit();
    return;
  }

  // For a member this is the composite, so the pages of all members go into one set.
  TRMReport* current = RMGeneratingReport ? RMGeneratingReport : this;
  TRMGenerationState& g = RMGeneration();
  CanRebuild = true;
  RMDocumentMode = 1;
  RMActiveReport = this;
  Dictionary()->ClearCache();
  BindEngine(this);
  RMErrorFlag = false;
  // A report of type rtMultiple is generated as a whole for each record of its data set.
  const bool master = Dataset() && ReportType == rtMultiple;
  const bool finalOfTwo = DoublePassRequested && !RMFirstPassFlag;
  try {
    if (master) {
      Dataset()->Init();
      Dataset()->First();
    }
    // The final pass keeps what the first one found: the dialogs are not shown again, and their
    // result still holds.
    if (!finalOfTwo) {
      RMGlobals().NotifiedObjects.clear();
      for (int i = 0; i < Pages()->GetCount(); ++i) Pages()->GetPage(i)->IsSubReport = false;
      g.DialogCancelled = false;
    }
    for (int i = 0; i < Pages()->GetCount(); ++i) Pages()->GetPage(i)->ParentPage = nullptr;
    // Dialog pages come before the bands of any report page are made. A cancelled dialog ends the
    // loop, and no further dialog appears.
    for (int i = 0; i < Pages()->GetCount() && !g.DialogCancelled; ++i)
      if (Pages()->GetPage(i)->Type == ptDialog) Pages()->GetPage(i)->PrepareGeneration();
    if (!g.DialogCancelled) {
      if (!finalOfTwo && OnAfterDialogs) OnAfterDialogs();
      const int count = Pages()->GetCount();
      // Each step is finished for all report pages before the next begins: first the bands, then
      // the data fields, then the calculated memos. An error flag stops the sequence.
      for (int i = 0; i < count && !RMErrorFlag; ++i)
        if (Pages()->GetPage(i)->Type == ptReport) Pages()->GetPage(i)->PrepareGeneration();
      for (int i = 0; i < count && !RMErrorFlag; ++i)
        if (Pages()->GetPage(i)->Type == ptReport) Pages()->GetPage(i)->ResolveDataFields();
      for (int i = 0; i < count && !RMErrorFlag; ++i)
        if (Pages()->GetPage(i)->Type == ptReport) Pages()->GetPage(i)->PrepareCalcMemos();
      while (!RMErrorFlag) {
        DoProgress(RMPageCounter + 1);
        for (int j = 0; j < count; ++j) {
          TRMPage* page = Pages()->GetPage(j);
          current->EMFPages()->AddBkPicture(page->BackGroundLeft, page->BackGroundTop, page->BackGroundWidth,
                                            page->BackGroundHeight, page->BackGround);
          CurrentPage = page;
          RMCurrentPage = page;
          page->PageNumber = j + 1;
          // GeneratePage runs the script of a visible page itself. A hidden page gets its script
          // here, which may make it visible before the test below.
          if (!page->Visible) page->RunScriptSafe();
          // Pages used as sub-reports are left out, as their content is printed by the band that
          // holds them.
          if (!page->IsSubReport && page->Type == ptReport && page->Visible) {
            page->CollectMode = false;
            page->GeneratePage();
            g.Append = false;
            bool continues;
            if (j == count - 1)
              continues = g.NextMemberContinues && (!master || Dataset()->Eof());
            else
              continues = Pages()->GetPage(j + 1)->PrintToPrevPage;
            // The counter normally stands one past the last page. Stepping back from 4 to 3 makes
            // the next template page continue on the page with index 3, with Append telling
            // GeneratePage not to add a page.
            if (continues) {
              --RMPageCounter;
              g.Append = true;
            } else {
              RMPageCounter = current->EMFPages()->GetCount();
              DoProgress(RMPageCounter);
            }
          }
          if (current->Terminated) break;
        }
        DoProgress(RMPageCounter);
        if (master) Dataset()->Next();
        // Without a master data set the loop body runs once.
        if (current->Terminated || !master || Dataset()->Eof()) break;
      }
    }
  } catch (...) {
    // The bands are freed before the exception goes on, because the caller reads the template back
    // after catching it.
    FinishAll(this);
    if (master) Dataset()->Exit();
    throw;
  }
  for (int type : {int(ptReport), int(ptDialog)})
    for (int i = 0; i < Pages()->GetCount(); ++i)
      if (Pages()->GetPage(i)->Type == type) Pages()->GetPage(i)->FinishGeneration();
  if (master) Dataset()->Exit();
}

// --- showing and printing ---------------------------------------------------------------

void TRMReport::ShowReport() {
  PrintVisibleOnlyNow = false;
  PrepareReport();
  ShowPreparedReport();
}

void TRMReport::ShowPreparedReport() {
  RMActiveReport = this;
  RMGeneratingReport = this;
  RMDocumentMode = 1;
  RMCurrentBand = nullptr;
  if (EMFPages()->GetCount() == 0) return;
  // The preview window takes over from here.
  if (ShowPreviewHook) ShowPreviewHook(this, WithTitle(47207, Title));
}

void TRMReport::PrintReport() {
  // No preview is attached while the report is prepared and printed, and the old value returns
  // afterwards.
  const endo::ScopedValue preview(preview_, nullptr);
  PrintVisibleOnlyNow = false;
  PrepareReport();
  if (EMFPages()->GetCount() > 0) PrintPreparedReportDlg();
}

void TRMReport::PrintPreparedReportDlg() {
  PrintScale = 100;
  PrintVisibleOnlyNow = false;
  if (RMGetPrinterList()->GetCount() <= 2) return;
  TRMPrintChoices choices;
  choices.Copies = DefaultCopies;
  choices.Collate = DefaultCollate;
  choices.PrintVisible = PrintVisibleOnly != 0;
  // A negative value means no target paper, so each page prints on its own. If the dialog is
  // switched off, the defaults set here are used as they are.
  TargetPaper = -1;
  if (ShowPrintDialog) {
    // The print dialog takes over from here; without one nothing prints.
    if (!PrintDialogHook || !PrintDialogHook(this, choices)) return;
  }
  PrintScale = choices.Scale;
  PrintVisibleOnlyNow = choices.PrintVisible;
  TargetPaper = choices.TargetPaper;
  PrintPreparedReport(choices.PageNumbers, choices.Copies, choices.Parity, choices.Collate);
}

// Turns a page list into page numbers. With 10 pages, "1, 3-5, 8-" gives 1, 3, 4, 5, 8, 9 and 10,
// and an empty text gives all pages. A reversed range such as "5-3" gives nothing. An empty item,
// as in "2,,4", or a missing start, as in "-3", raises EConvertError.
std::vector<int> TRMReport::ParsePageNumbers(const QString& Text, int PageCount) {
  QString text = Text;
  text.remove(QLatin1Char(' '));
  std::vector<int> pages;
  if (text.isEmpty()) {
    for (int i = 1; i <= PageCount; ++i) pages.push_back(i);
    return pages;
  }
  // An open range at the end runs to the last page: with 10 pages, "8-" becomes "8-10".
  if (text.endsWith(QLatin1Char('-'))) text += QString::number(PageCount);
  auto number = [](const QString& t) {
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    if (!ok) throw EConvertError("'" + t.toStdString() + "' is not a valid integer value");
    return v;
  };
  for (const QString& item : text.split(QLatin1Char(','))) {
    const int dash = int(item.indexOf(QLatin1Char('-')));
    qint64 a = 0, b = 0;
    if (dash < 0) {
      a = b = number(item);
    } else {
      a = number(item.left(dash));
      b = number(item.mid(dash + 1));
    }
    // Only pages that exist can print: a range is held to the page count.
    a = std::max<qint64>(a, 1);
    b = std::min<qint64>(b, PageCount);
    for (qint64 n = a; n <= b; ++n) pages.push_back(int(n));
  }
  return pages;
}

void TRMReport::PrintPreparedReport(const QString& PageNumbers, int Copies, int Parity, bool Collate) {
  RMActiveReport = this;
  RMGeneratingReport = this;
  Terminated = false;
  PrintPageNumbers = PageNumbers;
  PrintCopies = Copies;
  PrintParity = Parity;
  PrintCollate = Collate;
  // What the print dialog chose about invisible objects holds for this print.
  const auto visibleOnce = qScopeGuard([this] { PrintVisibleOnlyNow = false; });
  const endo::ScopedValue over(OnMouseOverObject, nullptr);
  progressBase_ = RMLocalizedString(47208);
  ProgressCaption = WithTitle(47203, Title);
  TRMPrinter* printer = RMGetPrinter();
  // The notices are taken once to discard them, so that the message below shows only those of this
  // print.
  printer->TakeQueueNotices();  // of jobs before this print
  RunProgressJob([this] { DoPrintReport(); });
  if (const QStringList notices = printer->TakeQueueNotices(); !notices.isEmpty())
    MessageDlg(notices.join(QLatin1Char('\n')), mtWarning, mbOK);
}

void TRMReport::DoPrintReport() {
  const int count = EMFPages()->GetCount();
  const std::vector<int> list = ParsePageNumbers(PrintPageNumbers, count);
  // Marks replace the list, so pages print in ascending order and once per copy: "5,2,2" prints 2
  // and then 5.
  std::vector<bool> wanted(size_t(count), false);
  for (int n : list)
    if (n >= 1 && n <= count) wanted[size_t(n - 1)] = true;
  const int copies = std::max(1, PrintCopies);
  ScaleToPaper = TargetPaper >= 0;
  TRMPrinter* printer = RMGetPrinter();
  if (count == 0) return;
  const TRMEMFPage* first = EMFPages()->GetPage(0);
  // The document opens with the paper of the first prepared page, even if that page is not
  // selected. PrintOnePage changes the paper where a page differs.
  if (ScaleToPaper)
    printer->SetPrinterInfo(TargetPaper, TargetPaperWidth, TargetPaperHeight, first->Orientation, first->Bin, false);
  else
    printer->SetPrinterInfo(first->PaperSize, first->PaperWidth, first->PaperHeight, first->Orientation, first->Bin,
                            false);
  QString title = Title;
  // The title is taken from the report, then from the file name without its extension, then from a
  // default text.
  if (title.isEmpty()) title = QFileInfo(FileName).completeBaseName();
  if (title.isEmpty()) title = RMLocalizedString(47209);
  printer->Title = title;
  if (OnPrintReport) OnPrintReport();
  printer->BeginDoc();
  bool firstPage = true;
  try {
    // Two copies of pages 1 to 3 come out as 1 2 3 1 2 3 when collated and as 1 1 2 2 3 3
    // otherwise.
    if (PrintCollate) {
      for (int c = 0; c < copies && !Terminated; ++c)
        for (int i = 0; i < count && !Terminated; ++i)
          if (wanted[size_t(i)]) PrintOnePage(i, firstPage);
    } else {
      for (int i = 0; i < count && !Terminated; ++i)
        if (wanted[size_t(i)])
          for (int c = 0; c < copies && !Terminated; ++c) PrintOnePage(i, firstPage);
    }
  } catch (...) {
    printer->Abort();
    throw;
  }
  // A print that the user stopped is aborted in the same way as a failed one and is not closed as
  // a finished document.
  if (Terminated)
    printer->Abort();
  else
    printer->EndDoc();
}

void TRMReport::PrintOnePage(int Index, bool& FirstPage) {
  const int number = Index + 1;
  // Parity 1 keeps the odd pages and 2 the even ones, counted from 1. Other values keep all pages.
  if ((PrintParity == 1 && number % 2 == 0) || (PrintParity == 2 && number % 2 == 1)) return;
  TRMEMFPage* page = EMFPages()->GetPage(Index);
  if (!page) return;
  TRMPrinter* printer = RMGetPrinter();
  const qint32 width = ScaleToPaper ? TargetPaperWidth : page->PaperWidth;
  const qint32 height = ScaleToPaper ? TargetPaperHeight : page->PaperHeight;
  const qint32 size = ScaleToPaper ? TargetPaper : page->PaperSize;
  if (!printer->IsSameSettings(width, height, page->Bin, page->Orientation)) {
    // The printer takes each page's paper: a file takes it from its next
    // page on, a queue gets a job of its own.
    if (printer->Info && printer->Info->Kind == endo::report::PrinterKind::Queue) {
      printer->EndDoc();
      printer->SetPrinterInfo(size, width, height, page->Orientation, page->Bin, false);
      printer->BeginDoc();
      FirstPage = true;
    } else {
      printer->EndPage();
      printer->SetPagePaper(size, width, height, page->Orientation, page->Bin);
    }
  } else if (!FirstPage) {
    printer->EndPage();
  }
  FirstPage = false;
  printer->NewPage();
  QPainter* canvas = printer->GetCanvas()->Painter();
  if (!canvas) return;
  TRMPageMetrics metrics = page->PageInfo;
  printer->FillPageMetrics(metrics);
  // With a target paper the page keeps its own measures, since the printer's describe another
  // sheet.
  if (!ScaleToPaper) page->PageInfo = metrics;
  const qint32 pw = metrics.PrinterPageWidth, ph = metrics.PrinterPageHeight;
  const qint32 ox = metrics.PrinterOffsetX, oy = metrics.PrinterOffsetY;
  page->Visible = 1;
  if (!PrintVisibleOnlyNow && !Taoda) {
    if (const TRMBkPicture* bk = EMFPages()->GetBkPicture(page->BkIndex);
        bk && !bk->Picture.Empty() && page->PageInfo.PageWidth > 0 && page->PageInfo.PageHeight > 0) {
      // The background is scaled from page units to printer units and then moved by the
      // unprintable margin. With pw 2400 and PageWidth 800 the factor is 3, so a Left of 100
      // becomes 300, and an offset of 50 makes it 250.
      const double fx = double(pw) / page->PageInfo.PageWidth, fy = double(ph) / page->PageInfo.PageHeight;
      const QRect r(qRound(bk->Left * fx) - ox, qRound(bk->Top * fy) - oy, qRound(bk->Width * fx),
                    qRound(bk->Height * fy));
      RMDrawGraphic(canvas, r, bk->Picture.Image(), true);
    }
  }
  // Printer coordinates start at the printable area; the page covers the paper
  // (with a target paper, the page's own paper is stretched onto it).
  EMFPages()->Draw(Index, canvas, QRect(QPoint(-ox, -oy), QPoint(pw - ox - 1, ph - oy - 1)));
  page->Visible = 0;
  EMFPages()->Draw(Index, canvas, QRect());
  DoProgress(number);
}

// --- export ---------------------------------------------------------------------------------

void TRMReport::ExportTo(TRMExportFilter* Filter, const QString& FileName) {
  if (!Filter) return;
  RMDocumentMode = 1;
  ExportFilter = Filter;
  // The filter belongs to the caller, so the pointer is dropped on each way out, also after an
  // exception.
  const auto clear = qScopeGuard([this] { ExportFilter = nullptr; });
  Filter->FileName = FileName;
  bool proceed = true;
  // The handler can call off the export by setting proceed to False.
  if (Filter->OnBeforeExport) Filter->OnBeforeExport(FileName, proceed);
  if (!proceed || EMFPages()->GetCount() == 0 || !Filter->ShowModal()) return;
  // The filter writes into memory, and the file is written only after the job returns. An export
  // that fails with an exception leaves an existing file as it was.
  TMemoryStream bytes;
  Filter->OnBeginDoc(bytes);
  RMActiveReport = this;
  RMGeneratingReport = this;
  // Set from the prepared pages, because the last preparation may have left 0 or the total of
  // another report.
  RMTotalPages = EMFPages()->GetCount();
  progressBase_ = RMLocalizedString(47205);
  RunProgressJob([this] { DoExport(); });
  endo::WriteFileAtomically(FileName.toStdString(),
                            std::string_view(reinterpret_cast<const char*>(bytes.Memory()), size_t(bytes.Size())));
  if (Filter->OnAfterExport) Filter->OnAfterExport(FileName);
}

void TRMReport::DoExport() {
  for (int i = 0; i < EMFPages()->GetCount(); ++i) {
    ExportFilter->OnBeginPage();
    EMFPages()->ExportPage(i);
    DoProgress(i + 1);
    ExportFilter->OnEndPage();
  }
  ExportFilter->OnEndDoc();
}

// --- editing a prepared page ------------------------------------------------------------

void TRMReport::EditPreparedReport(int PageIndex) {
  if (!RMDesignerClass) return;
  TRMEMFPage* record = EMFPages()->GetPage(PageIndex);
  if (!record) return;
  TRMReportDesigner* outer = RMActiveDesigner;
  // The pages the outer designer may be showing are cleared below, so it must not keep a pointer
  // to one of them.
  if (outer) outer->Page = nullptr;
  std::unique_ptr<TRMReportDesigner> designer(RMDesignerClass(false));
  RMActiveDesigner = designer.get();
  designer->DesignerFromPreview = 0;
  TMemoryStream snapshot;
  SaveToStream(snapshot);
  // The template comes back as it was, whatever the designer did to it.
  const auto restore = qScopeGuard([this, outer, &snapshot] {
    // The edited page belongs to its record in EMFPages. It is released first, so that loading the
    // template does not free it. This block runs before the designer and the snapshot are
    // destroyed, as both were declared earlier.
    pages_->ReleaseUnowned();
    snapshot.SetPosition(0);
    LoadFromStream(snapshot);
    RMActiveDesigner = outer;
  });
  pages_->Clear();
  // Builds the page object of the record, which the designer then edits in place of the template.
  EMFPages()->BuildPage(PageIndex);
  TRMPage* page = record->Page.get();
  // The background is kept in a shared table under BkIndex, so it is copied to the page for the
  // designer to show.
  if (const TRMBkPicture* bk = EMFPages()->GetBkPicture(record->BkIndex)) {
    page->BackGround = bk->Picture;
    page->BackGroundLeft = bk->Left;
    page->BackGroundTop = bk->Top;
    page->BackGroundWidth = bk->Width;
    page->BackGroundHeight = bk->Height;
  }
  pages_->AddUnowned(page);
  RMActiveReport = this;
  designer->Page = page;
  designer->exec();
  // The question comes only after a change. Any answer but Yes leaves the stored page as it was.
  if (designer->GetModified() && endo::MessageBox(nullptr, RMLocalizedString(47306) + QLatin1Char('?'),
                                                  RMLocalizedString(47006), MB_YESNO | MB_ICONQUESTION) == IDYES) {
    EMFPages()->SavePage(PageIndex);
    // Generating the report again would lose the edited page.
    CanRebuild = false;
  }
}
