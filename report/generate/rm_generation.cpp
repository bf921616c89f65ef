// Generation of one template page: its run-time bands made and freed around
// a pass, the page start, the data loops over master, detail and sub-detail
// data with their groups, blank rows and page conditions, and the page end.
#include <QDialog>
#include <QScopeGuard>
#include <algorithm>
#include <limits>

#include "platform/base/scoped_value.h"
#include "platform/core/message_box.h"
#include "report/generate/rm_runtime_bands.h"
#include "report/model/rm_band_view.h"
#include "report/model/rm_calc_views.h"
#include "report/model/rm_dataset.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_page.h"
#include "report/model/rm_report.h"
#include "report/model/rm_views.h"

namespace {

// In a composite run RMGeneratingReport stays the composite while RMActiveReport moves from member
// to member, so the pages and the Terminated flag are taken from the composite.
TRMReport* CurrentReport() { return RMGeneratingReport ? RMGeneratingReport : RMActiveReport; }
bool Stopped() {
  TRMReport* r = CurrentReport();
  return r && r->Terminated;
}
// True in the second pass of a two-pass run. PrepareGeneration then returns at once, because
// FinishGeneration left the bands of the first pass in place.
bool TwoPassFinal() {
  TRMReport* r = RMActiveReport;
  return r && r->DoublePassRequested && !RMFirstPassFlag;
}
bool TwoPassFirst() { return RMFirstPassFlag; }

const quint8 kDataType[4] = {0, btMasterData, btDetailData, btSubDetailData};
// Blank rows a sub-report page records at the most: recording has no page
// bottom to stop it, and no page holds more rows than this.
constexpr int kMaxRecordedBlankRows = 10000;
const quint8 kFooterType[4] = {0, btMasterFooter, btDetailFooter, btSubDetailFooter};

// Evaluates a compiled condition; an empty one is False.
bool Condition(const QString& Text) {
  if (Text.isEmpty()) return false;
  const QVariant v = RMGlobalParser()->Evaluate(Text);
  // A number is True when it is not 0, also when it comes as text: "0" gives False, "abc" gives
  // True, an empty string gives False.
  if (v.typeId() == QMetaType::Bool) return v.toBool();
  bool ok = false;
  const double d = v.toDouble(&ok);
  return ok ? d != 0 : !v.toString().isEmpty();
}

// A data source that raises while opened or read is a generation error that
// names it.
template <class F>
auto Guarded(TRMDataset* Source, F&& Step) {
  try {
    return Step();
  } catch (const Exception& e) {
    const QString name = Source->objectName().isEmpty() ? QStringLiteral("?") : Source->objectName();
    throw Exception("Data source \"" + name.toStdString() + "\": " + e.what());
  }
}

}  // namespace

std::function<int(QWidget* Form)> TRMPage::ShowDialogForm = [](QWidget* Form) {
  auto* dialog = qobject_cast<QDialog*>(Form);
  return dialog ? dialog->exec() : 1;
};

bool TRMPage::IsBandUsed(const TRMBand* Band) const {
  if (!Band) return false;
  // The btNone band counts as used without a View, as long as it holds objects.
  return Band->View != nullptr || (Band->Type == btNone && !Band->Objects.empty());
}

void TRMPage::PrepareGeneration() {
  if (TwoPassFinal()) return;
  if (Type == ptReport) {
    RunTimeBands.clear();
    // Each band type gets an entry, used or not: later code reads fields such as
    // Bands[btColumnFooter]->Height without a null test and asks IsBandUsed where the difference
    // matters.
    for (int t = 0; t < kBandTypeCount; ++t) Bands[size_t(t)] = NewBand(quint8(t));
    Prepared = true;
    BuildBandTree();
    CurrentNo = 1;
    CrossColumnNo = 1;
  } else {
    RMCurrentPage = this;
    auto form = std::make_unique<QDialog>();
    form->setWindowTitle(Caption);
    form->setGeometry(Left, Top, Width, Height);
    Prepared = true;
    bool visual = false;
    for (int i = 0; i < ObjectCount(); ++i) {
      TRMView* v = Object(i);
      if (auto* nv = dynamic_cast<TRMNonVisualControl*>(v)) {
        if (RMActiveReport && RMActiveReport->OnCustomizeObject && nv->Component)
          RMActiveReport->OnCustomizeObject(nv->Component);
      } else if (auto* c = dynamic_cast<TRMControl*>(v)) {
        c->PlaceOnForm(form.get());
        visual = true;
      }
    }
    DialogForm = std::move(form);
    // Cleared before the script runs, because a script that sets a result here answers the dialog
    // itself and the form is then not shown.
    RMDialogModalResult = 0;
    if (visual && Visible) {
      RunScriptSafe();
      const int result = RMDialogModalResult != 0 ? RMDialogModalResult : ShowDialogForm(DialogForm.get());
      // The flag ends the dialog loop in DoPrepareReport, which then generates no report pages,
      // and EndRun turns the result into False.
      if (result == mrCancel || result == QDialog::Rejected) RMGeneration().DialogCancelled = true;
    } else {
      RunScriptSafe();
    }
  }
}

void TRMPage::FinishGeneration() {
  // The final pass prints with the bands of the first one, so nothing may be freed between the
  // two. FinishAll lowers the flag for a moment to get past this test.
  if (RMFirstPassFlag) return;
  if (Prepared) {
    if (Type == ptDialog) {
      Clear();
      DialogForm.reset();
    } else {
      // The template objects outlive the run-time bands, so their links are cut before the bands
      // go.
      for (int i = 0; i < ObjectCount(); ++i) Object(i)->ParentBand = nullptr;
      Bands.fill(nullptr);
      RunTimeBands.clear();
      Waiting.clear();
      LastBand = nullptr;
      PendingSubReportBand = nullptr;
      Actions.clear();
      PageFooterHeight = 0;
    }
  }
  Prepared = false;
}

// --- the waiting list ----------------------------------------------------------------------

void TRMPage::AddWaiting(TRMBand* Band) {
  if (Band) Waiting.push_back(Band);
}

// Prints the queued bands in order. RunDataLevel queues group headers, the header and the data
// band instead of printing them, so that a row whose details turn out empty can still be
// withdrawn.
void TRMPage::FlushWaiting() {
  // Bands printed while flushing may add to the list: take it first.
  std::vector<TRMBand*> bands;
  bands.swap(Waiting);
  for (TRMBand* b : bands)
    if (IsBandUsed(b)) PrintBand(b);
}

// --- one template page -----------------------------------------------------------------------

void TRMPage::GeneratePage() {
  TRMReport* report = RMActiveReport;
  TRMReport* current = CurrentReport();
  TRMGenerationState& g = RMGeneration();
  TRMBand* master = Bands[btMasterData];
  if (master && master->DataSet) {
    TRMDataset* source = master->DataSet;
    const bool empty = Guarded(source, [&] {
      source->First();
      return source->Eof();
    });
    if (empty && report && !report->PrintIfEmpty) {
      // DoPrepareReport stepped the counter back so that this page could continue the previous
      // one. With nothing to print the step is undone: after three pages it went from 3 to 2 and
      // returns to 3.
      if (g.Append) ++RMPageCounter;
      return;
    }
  }
  if (!CollectMode) {
    RunScriptSafe();
    if (!Visible) return;
  }
  RMEmptyValuesFlag = false;
  InSummary = false;
  NewPageHappened = true;
  const bool manual = report && report->OnManualBuild;
  if (!CollectMode) {
    // The previous page ended exactly at its bottom, so there is nothing to continue on. The
    // counter moves to the page added below.
    if (g.Append && g.SavedEndY == g.SavedBottomY) {
      g.Append = false;
      if (current) RMPageCounter = current->EMFPages()->GetCount();
    }
    CurBottomY = BottomMarginY();
    ColumnIndex = 0;
    XOffset = LeftMarginX();
    const int counter = RMPageCounter;
    if (!g.Append) {
      if (current) current->EMFPages()->AddPage(this);
      CurY = TopMarginY();
      PrintBand(Bands[btOverlay]);
      PrintBand(Bands[btNone]);
    } else {
      CurY = g.SavedEndY;
    }
    FreshY = CurY;
    const qint32 start = CurY;
    if (!manual) {
      FreshY = std::numeric_limits<qint32>::max();
      PrintBand(Bands[btReportTitle]);
      FreshY = start;
    }
    // A changed counter means that printing the title began another page. StartNewPage has then
    // printed both headers already, and they must not come twice.
    if (RMPageCounter == counter) {
      TRMBand* header = Bands[btPageHeader];
      if (IsBandUsed(header) && header->OnFirstPage()) PrintBand(header);
      PrintBand(Bands[btColumnHeader]);
    }
    ColumnStartY = std::max(ColumnStartY, 0);
  }
  if (!manual) {
    // The deepest level with a used band. With master and detail bands it is 2: level 1 calls
    // RunDataLevel(2), and the detail level prints its rows without going deeper.
    levelLimit_ = 0;
    for (int level = 1; level <= 3; ++level)
      if (IsBandUsed(Bands[kDataType[level]])) levelLimit_ = level;
    if (levelLimit_ > 0) RunDataLevel(1);
  }
  if (!CollectMode) {
    if (!manual) {
      // While this is set, StartNewPage leaves out the column footer, which has just been printed,
      // and StartNewColumn does not repeat group headers.
      InSummary = true;
      PrintColumnFooter();
      {
        // The summary takes the room the column footer kept free.
        const endo::ScopedValue footerHeight(Bands[btColumnFooter]->Height, 0);
        PrintBand(Bands[btReportSummary]);
      }
      InSummary = false;
    } else {
      report->OnManualBuild(this);
    }
    // In a second or later column CurY says nothing about how far the earlier columns reach. The
    // bottom margin is saved instead, so a page appended to this one finds it full, provided
    // CurBottomY is still at that margin.
    g.SavedEndY = ColumnIndex > 0 ? BottomMarginY() : CurY;
    g.SavedBottomY = CurBottomY;
    ColumnIndex = 0;
    XOffset = LeftMarginX();
    // PrintPageFooters may move the counter or leave it alone. Setting it from the saved value
    // gives the same result both ways: a page with index 2 leaves 3.
    const int b = RMPageCounter;
    if (!manual) PrintPageFooters(true);
    if (report && report->OnEndPage) report->OnEndPage(RMPageCounter);
    if (current && current != report && current->OnEndPage) current->OnEndPage(RMPageCounter);
    RMPageCounter = b + 1;
  }
  LastBand = nullptr;
}

void TRMPage::RunDataLevel(int Level) {
  const quint8 d = kDataType[Level];
  for (TRMBand* B = Bands[d]; B && !Stopped(); B = B->Next) {
    if (!B->DataSet) continue;
    TRMDataset* source = B->DataSet;
    Guarded(source, [&] { source->First(); });
    B->RowNo = 1;
    if (CollectMode) {
      // Recording walks the data once to find the sequence of bands. ReplayActions rewinds the
      // source and steps through it again, and sets the line counters then.
      RecordAction(B, TRMAction::akFirst);
    } else {
      InitBandCounters(B, 1);
      B->LineThroughNo = 1;
    }
    for (TRMBand* grp = B->FirstGroup; grp; grp = grp->NextGroup) {
      grp->RowNo = 1;
      // Groups start at 0 because startGroups adds 1 before the header is queued.
      InitBandCounters(grp, 0);
      grp->LineThroughNo = 0;
    }
    if (Guarded(source, [&] { return source->Eof(); })) {
      // An empty source is passed over unless the band has both settings. With both, the loop
      // below runs with RMEmptyValuesFlag set.
      if (!(B->Flags & flBandPrintIfEmpty) || !B->AutoAppendBlank) continue;
      RMEmptyValuesFlag = true;
    }
    auto startGroups = [&](TRMBand* from) {
      // NextGroup leads inward, so a break restarts the group and those inside it. With groups A,
      // B and C, a break in B queues the headers of B and C.
      for (TRMBand* grp = from; grp; grp = grp->NextGroup) {
        ++grp->LineNo;
        ++grp->LineThroughNo;
        grp->ColIndex = 1;
        AddWaiting(grp);
      }
    };
    startGroups(B->FirstGroup);
    if (B->Header) {
      B->Header->ColIndex = 1;
      AddWaiting(B->Header);
    }
    if (B->Footer) B->Footer->ResetAggregates();
    bool done = false, armed = !CollectMode;
    bool brokeAtEnd = false;
    while (!done && !Stopped()) {
      AddWaiting(B);
      if (B->PrintIfSubsetEmpty) FlushWaiting();
      bool printed = true;
      if (Level < levelLimit_) {
        const bool suspended = RMEmptyValuesFlag;
        RMEmptyValuesFlag = false;
        RunDataLevel(Level + 1);
        RMEmptyValuesFlag = suspended;
        if (TwoPassFirst()) StoreCalcTotals(B);
        // Bands still waiting show that nothing below this row printed. Without PrintIfSubsetEmpty
        // the last entry is withdrawn: for an empty detail source, group header, header, master
        // becomes group header, header, and these wait for the next master row.
        if (!Waiting.empty()) {
          if (B->PrintIfSubsetEmpty) {
            FlushWaiting();
          } else {
            Waiting.pop_back();
            printed = false;
          }
        }
      } else {
        FlushWaiting();
      }
      // The source moves on before the groups are tested, so the conditions below see the next row
      // and are compared with the values of the group still open.
      Guarded(source, [&] { source->Next(); });
      const bool atEnd = Guarded(source, [&] { return source->Eof(); });
      bool broke = false;
      for (TRMBand* G = B->FirstGroup; G && !Stopped(); G = G->NextGroup) {
        bool breaks = atEnd || !G->GroupValue.isValid();
        if (!breaks) {
          QVariant value;
          try {
            value = G->GroupCondition.isEmpty() ? QVariant() : RMGlobalParser()->Evaluate(G->GroupCondition);
          } catch (const Exception& e) {
            RMBuildEvalErrorMessage(e);
            return;
          }
          breaks = value != G->GroupValue;
        }
        if (!breaks && G->LinesPerPage != 0 && G->RowNo > G->LinesPerPage) breaks = true;
        if (!breaks) continue;
        broke = true;
        brokeAtEnd = atEnd;
        // With LinesPerPage 2 this line takes RowNo from 1 to 2 and from 2 to 3. At 3 the test
        // above forces a break on the next row, and RowNo goes back to 1.
        G->RowNo = G->LinesPerPage != 0 && G->RowNo > G->LinesPerPage ? 1 : G->RowNo + 1;
        if (TwoPassFirst()) StoreCalcTotals(G, true);
        if (B->AutoAppendBlank) {
          // Room the blank rows must leave for what follows them: this group's footer, the level
          // footer and the footers of the inner groups. Heights of 30, 20 and 10 keep 60 free.
          qint32 h = G->Footer ? G->Footer->Height : 0;
          TRMBand* levelFooter = Bands[kFooterType[Level]];
          if (IsBandUsed(levelFooter)) h += levelFooter->Height;
          for (TRMBand* q = B->LastGroup; q && q != G; q = q->PrevGroup)
            if (q->Footer) h += q->Footer->Height;
          AppendBlankRows(B, true, h, RMEmptyValuesFlag);
        }
        B->RowNo = 1;
        // The footers belong to the group that ended, so the source steps back to its last row
        // while they print and moves forward again afterwards. At the end of the data no step is
        // needed.
        if (!atEnd) Guarded(source, [&] { source->Prior(); });
        // Groups close from the innermost outwards, ending with G itself.
        for (TRMBand* q = B->LastGroup; q && q != G; q = q->PrevGroup) {
          AddWaiting(q->Footer);
          InitBandCounters(q, 0);
          InitBandCounters(q->Footer, 0);
        }
        AddWaiting(G->Footer);
        FlushWaiting();
        if (!atEnd) {
          Guarded(source, [&] { source->Next(); });
          if (G->FormNewPage && G->Visible) StartNewPage();
          startGroups(G);
          // LineNo is 0 here because the end of this pass adds 1, which numbers the first row of
          // the new group 1.
          InitBandCounters(B, 0);
        }
        break;
      }
      if (!broke) {
        if (!atEnd) ++B->RowNo;
        bool newPage = false;
        try {
          // The source already stands on the next row, so the condition decides whether that row
          // begins a page.
          newPage = Condition(B->NewPageCondition);
        } catch (const Exception& e) {
          RMBuildEvalErrorMessage(e);
          return;
        }
        if (newPage) {
          if (B->AutoAppendBlank) AppendBlankRows(B, true, 0, RMEmptyValuesFlag);
          FlushWaiting();
          B->RowNo = 1;
          StartNewPage();
        }
      }
      if (CollectMode) {
        RecordAction(B, TRMAction::akNext);
      } else if (printed) {
        ++CurrentNo;
        ++B->LineThroughNo;
        ++B->LineNo;
        if (!atEnd && B->FormNewPage && B->Visible) StartNewPage();
      }
      done = atEnd;
      // After the last row, a footer that does not fit gets one more pass with empty values, so
      // that it does not stand alone on the next page. With CurY 950, a footer of 80 and a bottom
      // of 1000, 1030 is too low and the loop goes on. Clearing armed limits this to one pass.
      if (done && armed && B->AutoAppendBlank && IsBandUsed(B->Footer)) {
        armed = false;
        RMEmptyValuesFlag = true;
        done = CurY + B->Footer->Height <= CurBottomY;
      }
    }
    RMEmptyValuesFlag = false;
    // Bands left in the queue mean that no row printed last, so the footer is left out as well and
    // the last entry is withdrawn.
    if (!Waiting.empty()) {
      Waiting.pop_back();
    } else {
      // A group break at the end of the data has already added its blank rows, so they are not
      // added again here.
      if ((!brokeAtEnd || !B->FirstGroup) && B->AutoAppendBlank) {
        qint32 h = B->Footer ? B->Footer->Height : 0;
        if (!B->Next && IsBandUsed(Bands[btReportSummary])) h += Bands[btReportSummary]->Height;
        AppendBlankRows(B, false, h, false);
      }
      if ((B->Type == btDetailData || B->Type == btSubDetailData) && B->Header) StoreCalcTotals(B->Header);
      PrintBand(B->Footer);
    }
  }
}

void TRMPage::AppendBlankRows(TRMBand* Band, bool Always, qint32 ExtraHeight, bool RestoreSuspended) {
  if (!Band->DataSet) return;
  if (!Always && !Band->DataSet->Eof()) return;
  if (!Band->Visible) return;
  // Rows of no height would fill the page without end.
  if (Band->Height <= 0) return;
  // While this is set, RunSubReports reports a needed page break through PendingSubReportBand and
  // does not start a page itself.
  const endo::ScopedValue sub(IsSubReport, true);
  RMEmptyValuesFlag = true;
  const auto endBlank = qScopeGuard([RestoreSuspended] { RMEmptyValuesFlag = RestoreSuspended; });
  // Free height needed before another row may print. With ExtraHeight 60, a row of 20 and a column
  // footer of 30 it is 110.
  qint32 h = ExtraHeight + Band->Height;
  TRMBand* columnFooter = Bands[btColumnFooter];
  if (IsBandUsed(columnFooter)) h += columnFooter->Height;
  const qint32 n = Band->LinesPerPage;
  // LinesPerPage 0 sets no limit. With 10 lines and 3 columns, column-first printing goes on while
  // RowNo is below 30. Otherwise RowNo 10 still allows a row in column 2, to fill the line, but
  // not in column 3.
  auto mayAdd = [&] {
    bool ok;
    if (n == 0)
      ok = true;
    else if (!Band->View)
      ok = Band->RowNo < n;
    else if (Band->View->GetFlagBit(flBandPrintColFirst))
      ok = Band->RowNo < n * Band->View->Columns;
    else if (Band->ColIndex < Band->View->Columns)
      ok = Band->RowNo <= n;
    else
      ok = Band->RowNo < n;
    // Recording does not move CurY, so the free height means nothing here and only a fixed number
    // of lines can end the rows.
    if (CollectMode) return ok && n > 0;
    return ok && CurBottomY - CurY >= h;
  };
  int rows = 0;
  while (!RMErrorFlag && !Stopped() && mayAdd()) {
    if (n != 0) ++Band->RowNo;
    const qint32 before = CurY;
    const int counter = RMPageCounter;
    PrintBand(Band);
    // A row that took no room (or a recorded one) could repeat forever.
    if (!CollectMode && CurY <= before && RMPageCounter == counter) break;
    if (CollectMode && ++rows > kMaxRecordedBlankRows) break;
  }
}
