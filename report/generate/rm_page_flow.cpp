// The page flow of a generating page: which bands print, new pages and page
// columns, page and column headers and footers, repeated headers, totals of
// calculated memos for the last pass, and sub-reports (other pages printed
// inside a band, recorded first and replayed over page breaks).
#include <QScopeGuard>
#include <algorithm>
#include <limits>

#include "platform/base/scoped_value.h"
#include "report/generate/rm_runtime_bands.h"
#include "report/model/rm_band_view.h"
#include "report/model/rm_calc_views.h"
#include "report/model/rm_dataset.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_page.h"
#include "report/model/rm_report.h"
#include "report/model/rm_views.h"

namespace {

TRMReport* CurrentReport() { return RMGeneratingReport ? RMGeneratingReport : RMActiveReport; }
bool Stopped() {
  TRMReport* r = CurrentReport();
  return r && r->Terminated;
}

}  // namespace

// Gate for printing a band: a recording page notes the band for later, and otherwise
// DoBeforePrintBand may refuse it.
void TRMPage::PrintBand(TRMBand* Band) {
  if (!Band) return;
  if (CollectMode) {
    RecordAction(Band, TRMAction::akPrint);
    return;
  }
  if (!RMActiveReport || RMActiveReport->DoBeforePrintBand(Band)) Band->PrintBand();
}

void TRMPage::PrintBandNamed(const QString& BandName) {
  for (int t = 0; t < kBandTypeCount; ++t)
    for (TRMBand* b = Bands[size_t(t)]; b; b = b->Next)
      if (b->View && b->View->Name.compare(BandName, Qt::CaseInsensitive) == 0) {
        // The band is called directly, so DoBeforePrintBand is not asked. The first match ends the
        // search, and letter case does not count.
        b->PrintBand();
        return;
      }
}

// Value is 0 where the caller adds 1 before the next row is numbered, and 1 where counting starts
// at once. A null band is accepted because a group may have no footer.
void TRMPage::InitBandCounters(TRMBand* Band, qint32 Value) {
  if (!Band) return;
  Band->LineNo = Value;
  Band->RowNo = 1;
  for (TRMView* v : Band->Objects)
    if (auto* memo = dynamic_cast<TRMMemoView*>(v)) memo->LastText.clear();
}

// The empty-values flag is stored with the band, so that a blank row is blank again when
// ReplayActions prints it.
void TRMPage::RecordAction(TRMBand* Band, quint8 Kind) { Actions.push_back({Band, Kind, RMEmptyValuesFlag}); }

void TRMPage::StartNewPage() {
  TRMReport* current = CurrentReport();
  if (current) current->DoProgress(RMPageCounter + 1);
  // The footers belong to the page being left and must print before AddPage. PrintPageFooters also
  // leaves RMPageCounter at the page count, which is the index of the page added next, and returns
  // to the first column.
  if (!InSummary) PrintColumnFooter();
  PrintPageFooters(false);
  if (current) current->EMFPages()->AddPage(this);
  CurBottomY = BottomMarginY();
  RMGeneration().Append = false;
  // Bands printed while the page starts do not break it again.
  FreshY = std::numeric_limits<qint32>::max();
  PrintBand(Bands[btOverlay]);
  // Set after the overlay, so that the overlay takes no height from the page.
  CurY = TopMarginY();
  PrintBand(Bands[btPageHeader]);
  PrintBand(Bands[btColumnHeader]);
  FreshY = CurY;
  for (TRMBand* g = Bands[btGroupHeader]; g; g = g->Next) g->RowNo = 1;
}

void TRMPage::StartNewColumn(TRMBand* Band) {
  NewPageHappened = true;
  // With 3 columns, ColumnIndex goes from 0 to 1 to 2, and the next call begins a page.
  if (ColumnIndex < Columns - 1) {
    PrintColumnFooter();
    ++ColumnIndex;
    XOffset += ColumnWidth + ColumnGap;
    CurY = ColumnStartY;
    FreshY = std::numeric_limits<qint32>::max();
    PrintBand(Bands[btColumnHeader]);
    FreshY = CurY;
  } else {
    StartNewPage();
  }
  // Repeated headers must not break the column they open, so FreshY is raised while they print.
  // Afterwards it is set below them, and the first row under the headers still counts as standing
  // at the top.
  const qint32 fresh = FreshY;
  FreshY = std::numeric_limits<qint32>::max();
  // The loop stops at Band: a group header that caused the break prints itself next, so only the
  // groups before it are repeated.
  for (TRMBand* q = Bands[btGroupHeader]; q && q->View && q != Band; q = q->Next) {
    q->Repeating = true;
    q->RowNo = 1;
    if (q->RepeatHeader() && !InSummary) {
      q->ColIndex = 1;
      PrintBand(q);
    } else if (!q->RepeatHeader() && q->ColIndex > 1) {
      // A header that is not repeated still leaves its height free beside the earlier columns. A
      // negative CalculatedHeight means the design height is used: -1 with Height 40 moves CurY by
      // 40, while 55 moves it by 55.
      CurY += q->CalculatedHeight < 0 ? q->Height : q->CalculatedHeight;
    }
    q->Repeating = false;
  }
  if (Band && Band->IsDataBand() && Band->Header && Band->Header->RepeatHeader()) {
    Band->Header->ColIndex = 1;
    Band->Header->Repeating = true;
    PrintBand(Band->Header);
    Band->Header->Repeating = false;
  }
  FreshY = std::max(fresh, CurY);
  if (Band) RMCurrentBand = Band;
}

void TRMPage::PrintColumnFooter() {
  // The totals must be recorded before the column ends, because the header that shows them in the
  // final pass prints before its rows.
  StoreCalcTotals(Bands[btColumnHeader]);
  PrintBand(Bands[btColumnFooter]);
}

void TRMPage::PrintPageFooters(bool Final) {
  StoreCalcTotals(Bands[btPageHeader]);
  TRMBand* footer = Bands[btPageFooter];
  // At the end of a template page the footer prints only if it is wanted there: on the very first
  // page through OnFirstPage, on others through OnLastPage.
  if (Final && !(IsBandUsed(footer) && ((RMPageCounter == 0 && footer->OnFirstPage()) || footer->OnLastPage()))) return;
  ColumnIndex = 0;
  XOffset = LeftMarginX();
  TRMReport* current = CurrentReport();
  if (!current) return;
  const int count = current->EMFPages()->GetCount();
  if (!(RMPageCounter == 0 && !footer->OnFirstPage())) {
    // Covers the pages that have no footer yet. With counter 2 and 3 pages, the footer goes to
    // index 2 and the counter ends at 3.
    while (RMPageCounter < count) {
      if (RMActiveReport && RMActiveReport->OnEndPage) RMActiveReport->OnEndPage(RMPageCounter);
      if (current != RMActiveReport && current->OnEndPage) current->OnEndPage(RMPageCounter);
      PrintBand(footer);
      ++RMPageCounter;
    }
  }
  RMPageCounter = count;
}

// Works in the first pass only. With Chain the groups inside Band are stored too, since they end
// together with it.
void TRMPage::StoreCalcTotals(TRMBand* Band, bool Chain) {
  if (!Band || !RMFirstPassFlag) return;
  for (TRMBand* b = Band; b; b = Chain ? b->NextGroup : nullptr) {
    for (TRMView* v : b->Objects)
      if (auto* calc = dynamic_cast<TRMCalcMemoView*>(v)) calc->RecordValue();
    if (!Chain) break;
  }
}

// --- sub-reports -------------------------------------------------------------------------

void TRMBand::StartSubReports() {
  TRMReport* report = RMActiveReport;
  size_t index = 0;
  for (size_t i = size_t(FirstSubReport); i < Objects.size(); ++i, ++index) {
    auto* s = dynamic_cast<TRMSubReportView*>(Objects[i]);
    if (index >= SubReportDone.size()) SubReportDone.resize(index + 1, false);
    if (!s || !s->Visible || !report) continue;
    TRMPage* p = report->Pages()->GetPage(s->SubPage);
    if (!p) continue;
    // In this mode GeneratePage leaves out the page start and end and only fills Actions. The page
    // is then placed at the sub-report's position inside this band, ready for replay.
    p->CollectMode = true;
    p->GeneratePage();
    p->CurY = s->Top + Y;
    p->CurBottomY = Page->CurBottomY;
    p->XOffset = Page->XOffset + s->Left;
    p->SetMargins(Page->Margins);
    p->Columns = 1;
    p->ActionIndex = 0;
    // No position counts as the top of a page yet, so a band that does not fit moves to the next
    // page and is not cut.
    p->FreshY = std::numeric_limits<qint32>::min();
    SubReportDone[index] = false;
  }
  Page->PendingSubReportBand = nullptr;
}

void TRMBand::RunSubReports() {
  TRMReport* report = RMActiveReport;
  if (!report) return;
  auto pageOf = [report](TRMView* v) {
    auto* s = dynamic_cast<TRMSubReportView*>(v);
    return s ? report->Pages()->GetPage(s->SubPage) : nullptr;
  };
  while (!Stopped()) {
    if (!SubReportsDone) {
      // After a page break the unfinished sub-reports continue at the top of the new page. FreshY
      // equals CurY there, so a band too tall even for that page is printed cut.
      for (size_t i = size_t(FirstSubReport); i < Objects.size(); ++i)
        if (TRMPage* p = pageOf(Objects[i])) {
          p->CurY = Page->CurY;
          p->CurBottomY = Page->CurBottomY;
          p->FreshY = p->CurY;
        }
    }
    SubReportsDone = true;
    SubReportBottom = Page->CurY;
    size_t index = 0;
    for (size_t i = size_t(FirstSubReport); i < Objects.size(); ++i, ++index) {
      if (index >= SubReportDone.size()) SubReportDone.resize(index + 1, true);
      TRMPage* p = pageOf(Objects[i]);
      if (!p || !Objects[i]->Visible || SubReportDone[index]) continue;
      if (p->ReplayActions()) {
        SubReportsDone = false;
      } else {
        SubReportDone[index] = true;
        // Sub-reports may stand side by side, and the band ends below the longest: ends at 400 and
        // 650 give 650.
        SubReportBottom = std::max(SubReportBottom, p->CurY);
      }
    }
    if (SubReportsDone) break;
    // A sub-report inside another cannot start a page. The band is left pending, the outer
    // ReplayActions returns True, and the outermost band begins the page.
    if (Page->IsSubReport) {
      Page->PendingSubReportBand = this;
      return;
    }
    if (RMCurrentBand) RMCurrentBand->SkipScripts = true;
    const qint32 fresh = Page->FreshY;
    Page->StartNewPage();
    // A sub-report that could not place anything on a page just begun
    // would break pages without end.
    if (fresh == Page->CurY && Page->CurY == Page->FreshY) {
      bool progress = false;
      for (size_t i = size_t(FirstSubReport); i < Objects.size(); ++i)
        if (TRMPage* p = pageOf(Objects[i]); p && p->ActionIndex < qint32(p->Actions.size())) progress = true;
      if (!progress) break;
    }
  }
  for (size_t i = size_t(FirstSubReport); i < Objects.size(); ++i)
    if (TRMPage* p = pageOf(Objects[i])) p->ClearActions();
  Page->CurY = SubReportBottom;
  Page->PendingSubReportBand = nullptr;
}

// Prints the recorded bands from ActionIndex on. True means that the page is full: the index stays
// on the current action, and the next call resumes with it.
bool TRMPage::ReplayActions() {
  // A band that could not print on an empty column is printed anyway, so
  // every replay moves on.
  while (ActionIndex < qint32(Actions.size())) {
    if (Stopped()) return false;
    const TRMAction action = Actions[size_t(ActionIndex)];
    TRMBand* band = action.Band;
    switch (action.Kind) {
      case TRMAction::akFirst:
        if (band->DataSet) band->DataSet->First();
        InitBandCounters(band, 1);
        break;
      case TRMAction::akNext:
        if (band->DataSet) band->DataSet->Next();
        ++CurrentNo;
        ++band->LineThroughNo;
        ++band->LineNo;
        break;
      default: {
        RMEmptyValuesFlag = action.Suspended;
        const auto reset = qScopeGuard([] { RMEmptyValuesFlag = false; });
        // The band itself is already printed, and only the rest of its sub-reports is due.
        if (PendingSubReportBand == band) {
          band->RunSubReports();
          if (PendingSubReportBand) return true;
        } else {
          const qint32 startY = CurY;
          const bool fresh = startY <= FreshY;
          const bool full = [&] {
            // The page is still in recording mode, and printing would otherwise add to Actions
            // instead of reaching the page.
            const endo::ScopedValue collect(CollectMode, false);
            return band->PrintBand();
          }();
          if (full) {
            if (fresh && CurY == startY && !PendingSubReportBand) {
              // No room even at the top: print it here, cut at the end.
              const endo::ScopedValue sub(IsSubReport, false);
              // Half of the largest value leaves room for adding heights without overflow.
              const endo::ScopedValue bottom(CurBottomY, std::numeric_limits<qint32>::max() / 2);
              band->SkipScripts = true;
              band->PrintBand();
            } else {
              if (band->Type == btDetailData || band->Type == btSubDetailData) StoreCalcTotals(band->Header);
              return true;
            }
          }
        }
        break;
      }
    }
    ++ActionIndex;
  }
  return false;
}
