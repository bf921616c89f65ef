/*
 * Prints one report band, from binding its data source to writing its objects into the page
 * stream. PrintBand runs the scripts and makes breaks, measures through TotalHeight and then calls
 * PlaceBand, which hands the work to OutputObjects, OutputSplit or OutputCrossRow. They share the
 * page's CurY and XOffset, its LastBand and the global page counter, so each step must leave these
 * right for the next band. Aggregates are accumulated after a band is placed and reset once the
 * band showing them has printed.
 */
#include "report/generate/rm_runtime_bands.h"

#include <QScopeGuard>
#include <algorithm>

#include "platform/base/scoped_value.h"
#include "report/expr/rm_utils.h"
#include "report/expr/rm_variables.h"
#include "report/model/rm_band_view.h"
#include "report/model/rm_calc_views.h"
#include "report/model/rm_dataset.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_page.h"
#include "report/model/rm_report.h"
#include "report/model/rm_views.h"

namespace {

// The report being generated wins over the active one. The result can be null, so callers test it.
TRMReport* CurrentReport() { return RMGeneratingReport ? RMGeneratingReport : RMActiveReport; }
bool Stopped() {
  TRMReport* r = CurrentReport();
  return r && r->Terminated;
}
// The last pass of a report generated twice: objects show what the first
// pass recorded.
bool FinalOfTwoPasses() {
  TRMReport* r = CurrentReport();
  return r && r->DoublePassRequested && !RMFirstPassFlag;
}
// Character code 1 separates the fields of an aggregate key. Examples below write it as a bar.
constexpr QChar kKeySeparator(1);

// Keys end with the kind, the expression, the flag and an empty field.
int AggregateKindOf(const QStringList& fields) {
  // Fields are counted from the end because the front varies: a key may or may not start with a
  // column number. "Band|K|Expr|1|" splits into five fields, and index 5 - 4 = 1 gives K. Zero
  // means the key holds no aggregate.
  if (fields.size() < 4) return 0;
  const QString& kind = fields[fields.size() - 4];
  return kind.size() == 1 ? kind.at(0).unicode() : 0;
}

// When not stretched, bands of these types keep their own Y, skip the space check in PlaceBand and
// leave the page's CurY where it was.
bool IsFixedType(quint8 t) { return t == btPageFooter || t == btOverlay || t == btNone; }

}  // namespace

// One state object, built on the first call and shared by all callers.
TRMGenerationState& RMGeneration() {
  static TRMGenerationState state;
  return state;
}

// A script error is handed to RMBuildEvalErrorMessage here, so callers need no handler of their
// own.
void TRMBand::RunScriptOf(const QStringList& Code) {
  if (Code.isEmpty()) return;
  try {
    RMGlobalInterpreter()->RunScript(Code);
  } catch (const Exception& e) {
    RMBuildEvalErrorMessage(e);
  }
}

// --- data sources ----------------------------------------------------------------------

namespace {

// A data source named by a data-source text: "1".."9..." makes a counting
// one (Owned set); a name a report data set. A missing or failing one is a
// generation error naming it.
TRMDataset* DataSourceOf(const QString& Text, bool& Owned) {
  Owned = false;
  const QString name = Text.trimmed();
  if (name.isEmpty()) return nullptr;
  try {
    TRMDataset* result = RMFindDataSet(name, Owned);
    // Thrown inside the try so that a missing source gets the same prefix naming it as one that
    // failed to open.
    if (!result) throw EClassNotFound("Missing " + name.toStdString());
    return result;
  } catch (const Exception& e) {
    throw Exception("Data source \"" + name.toStdString() + "\": " + e.what());
  }
}

}  // namespace

void TRMBand::SetDataSource(const QString& Text) {
  // For a group header the text is an expression, not a source. ResetAggregates evaluates it to
  // get the group's value.
  if (Type == btGroupHeader) {
    GroupCondition = Text.trimmed();
    return;
  }
  if (!Text.contains(QLatin1Char(';'))) DataSet = DataSourceOf(Text, OwnsDataSource);
  // In a simple report a master band that got no source of its own falls back on the report's data
  // set. The report keeps that one, so the band must not count as its owner.
  if (!DataSet && Type == btMasterData && RMActiveReport && RMActiveReport->ReportType == rtSimple &&
      RMActiveReport->Dataset()) {
    DataSet = RMActiveReport->Dataset();
    OwnsDataSource = false;
    DataSet->Init();
  }
  if (!DataSet) return;
  // The data set's own range is saved before the view's settings below overwrite it.
  SavedRangeBegin = DataSet->RangeBegin();
  SavedRangeEnd = DataSet->RangeEnd();
  SavedRangeEndCount = DataSet->RangeEndCount();
  if (View) {
    // Begin values 0 and 1 and end values 0 to 2 override the data set's range; larger ones mean
    // the view leaves it alone. The count applies only when it is positive.
    if (View->RangeBegin < 2) DataSet->SetRangeBegin(TRangeBegin(View->RangeBegin));
    if (View->RangeEnd < 3) {
      DataSet->SetRangeEnd(TRangeEnd(View->RangeEnd));
      if (View->RangeEndCount > 0) DataSet->SetRangeEndCount(View->RangeEndCount);
    }
  }
}

void TRMBand::SetCrossDataSource(const QString& Text) {
  // The first source found stays; later calls change nothing.
  if (CrossDataSource) return;
  CrossDataSource = DataSourceOf(Text, OwnsCrossDataSource);
}

// --- printing ------------------------------------------------------------------------------

bool TRMBand::PrintBand() {
  // The result is true when the band did not fit in the space left, or when SubReportsDone was
  // cleared while it was being placed.
  bool result = false;
  RMCurrentObject = View;
  RMCurrentBand = this;
  // A negative value marks the height as not calculated yet; PlaceBand then uses Height instead.
  CalculatedHeight = -1;
  // Zeroed before the event and the script run and read after them, so only breaks requested in
  // between are carried out.
  ForcedPages = 0;
  ForcedColumns = 0;
  if (RMActiveReport && RMActiveReport->OnBeginBand) RMActiveReport->OnBeginBand(this);
  TRMPage* page = Page;
  // The previous band stopped part way through its columns. Go back to its first column and step
  // below its row, or this band would print beside it. Nested prints skip this because they belong
  // to the band around them.
  if (!page->NestedPrint && page->LastBand && page->LastBand != this && page->IsBandUsed(page->LastBand) &&
      page->LastBand->ColIndex > 1) {
    page->XOffset = page->LastBand->FirstColX;
    page->CurY += page->LastBand->Height;
  }
  RestoreY = false;
  // SkipScripts holds for one print only. It is cleared before the band prints, so the local copy
  // is what keeps the after-print script from running too.
  const bool skipped = SkipScripts;
  if (!SkipScripts) RunScriptOf(BeforePrintScript);
  SkipScripts = false;
  const qint32 saved = page->CurY;
  if (Stopped()) return result;
  for (int i = 0; i < ForcedPages; ++i) {
    // Moving to the last column first leaves StartNewColumn no further column on this page, so
    // each round makes a page break rather than a column break.
    page->ColumnIndex = page->Columns - 1;
    page->StartNewColumn(this);
  }
  for (int i = 0; i < ForcedColumns; ++i) page->StartNewColumn(this);
  if (RestoreY) page->CurY = saved;
  if (Visible) {
    if (Type == btColumnHeader) page->ColumnStartY = page->CurY;
    if (Type == btPageFooter) Y = page->CurBottomY;
    if (page->IsBandUsed(this)) {
      CalculatedHeight = Height;
      if (Type != btPageFooter && Type != btOverlay && Type != btColumnFooter && Type != btNone) {
        // The whole run or child chain is measured, so bands that belong together move to the next
        // page together.
        const qint32 h = TotalHeight();
        if (page->CurY + h > page->CurBottomY && !Breaked) {
          result = true;
          // Inside a sub-report the band is not placed at all; the caller learns from the result
          // that there was no room.
          if (page->IsSubReport) return result;
          // The height 10000 is no measurement. It is there to make the space test fail, so that
          // CheckSpace breaks.
          CheckSpace(0, 10000, false);
        }
      }
      SubReportsDone = true;
      // Bands that follow without a data set share this band's record and are placed with it. With
      // A (data set), B and C (none) and D (data set), A, B and C print here and D starts its own
      // run. TotalHeight walks the same run, and the two loops must stay alike.
      if (IsDataBand() && Next && !Next->DataSet && DataSet) {
        for (TRMBand* b = this; b && (b == this || !b->DataSet); b = b->Next) b->PlaceBand();
      } else {
        PlaceBand();
        if (Child) {
          {
            // Cleared, not restored: the end of a nested print ends nesting.
            page->NestedPrint = true;
            const auto endNested = qScopeGuard([page] { page->NestedPrint = false; });
            Child->PrintBand();
          }
          RMCurrentBand = this;
        }
        if (Type != btMasterData && Type != btDetailData && Type != btSubDetailData && Type != btGroupHeader &&
            Visible && FormNewPage)
          page->StartNewPage();
      }
      if (!SubReportsDone) result = true;
    }
  } else {
    if (PrintChildIfInvisible && Child) Child->PrintBand();
    // A hidden band still reports its record, since some aggregates are registered to count
    // invisible rows.
    if (IsDataBand()) UpdateAggregates();
  }
  if (!skipped) RunScriptOf(AfterPrintScript);
  // A repeated band leaves the totals alone. A page footer resets them only when it prints on the
  // last page so far, for example at page counter 2 with 3 pages; on an earlier page the totals
  // are still needed.
  if (!Repeating) {
    TRMReport* current = CurrentReport();
    if (Type == btPageFooter) {
      if (current && current->EMFPages()->GetCount() == RMPageCounter + 1) ResetAggregates();
    } else {
      ResetAggregates();
    }
  }
  if (RMActiveReport && RMActiveReport->OnEndBand) RMActiveReport->OnEndBand(this);
  return result;
}

qint32 TRMBand::TotalHeight() {
  if (IsDataBand() && Next && !Next->DataSet && DataSet) {
    qint32 sum = 0;
    for (TRMBand* b = this; b && (b == this || !b->DataSet); b = b->Next) sum += b->StretchedHeight();
    return sum;
  }
  // Without a child the height is the band's own. With children the visible bands of the chain are
  // added up, each stretched or fixed by its own setting.
  if (!Child) {
    CalculatedHeight = Height;
    return Stretched ? StretchedHeight() : Height;
  }
  qint32 sum = 0;
  for (TRMBand* b = this; b; b = b->Child) {
    if (!b->Visible) continue;
    sum += b->Stretched ? b->StretchedHeight() : b->Height;
  }
  return sum;
}

// Finds the lowest bottom among the stretched objects, but at least the band's Height: with Height
// 20, an object at Top 5 that needs 40 gives 45. All also takes in objects that belong to cross
// bands, and sets their print pass back to 0 for the next column's measurement.
qint32 TRMBand::MaxObjectBottom(bool All) {
  RMCurrentBand = this;
  qint32 result = Height;
  for (TRMView* v : Objects) {
    auto* s = dynamic_cast<TRMStretcheable*>(v);
    if (!s || !s->Stretched()) continue;
    if (!All && v->ParentBand != this) continue;
    result = std::max(result, v->Top + s->CalcHeight());
    if (All) s->PrintPass = 0;
  }
  return result;
}

// A band with cross cells is as high as its tallest column, so the cross source is walked from
// start to end and the cells measured for each record. This leaves the source at its end;
// OutputCrossRow rewinds it before printing.
qint32 TRMBand::StretchedHeight() {
  qint32 result = Height;
  if (HasCrossObjects() && Type != btPageFooter) {
    Page->CrossColumnNo = 1;
    if (RMActiveReport) RMActiveReport->DoBeginColumn(this);
    TRMBand* cross = Page->Bands[btCrossData];
    TRMDataset* source = cross && cross->DataSet ? cross->DataSet : CrossDataSource;
    if (cross && Page->IsBandUsed(cross) && source) {
      source->First();
      while (!source->Eof() && !Stopped()) {
        qint32 w = cross->Width;
        if (RMActiveReport) RMActiveReport->DoPrintColumn(Page->CrossColumnNo, w);
        const qint32 h = MaxObjectBottom(true);
        CalculatedHeight = h;
        ++Page->CrossColumnNo;
        source->Next();
        result = std::max(result, h);
      }
    }
  } else {
    result = MaxObjectBottom(false);
  }
  CalculatedHeight = result;
  return result;
}

void TRMBand::PlaceBand() {
  TRMPage* page = Page;
  if (!page->IsBandUsed(this)) return;
  // A new run of this band starts here. ColStartY keeps its top, to which CheckSpace returns when
  // it opens the next column.
  if (!page->NestedPrint && page->LastBand != this) {
    ColStartY = page->CurY;
    TRMBand* last = page->LastBand;
    // The previous band filled its columns downwards and ended in a later, possibly shorter one.
    // Printing goes on from SavedColumnY, the bottom noted when its last full column was left.
    if (last && last->View && last->View->Columns > 1 && last->View->NewColumnAfter == 1 &&
        !last->View->GetFlagBit(flBandPrintColFirst) && last->ColIndex > 1)
      page->CurY = page->SavedColumnY;
  }
  const bool fixed = IsFixedType(Type);
  // Y is changed while printing and put back at the end, so the band's designed position survives.
  const qint32 oldY = Y;
  if (!fixed) Y = page->CurY;
  // Heights before stretching, put back after the print.
  std::vector<qint32> heights;
  heights.reserve(Objects.size());
  for (TRMView* v : Objects) heights.push_back(v->Height);
  bool subReports = false;
  if (Stretched) {
    const qint32 a = CalculatedHeight < 0 ? Height : CalculatedHeight;
    // When the band has grown, its own stretched objects reach down to the new bottom: with a
    // height of 45, an object at Top 5 becomes 40 high. The saved heights undo this after the
    // print.
    if (Height < a) {
      for (TRMView* v : Objects) {
        auto* s = dynamic_cast<TRMStretcheable*>(v);
        if (s && s->Stretched() && v->Height > 0 && v->ParentBand == this) v->Height = a - v->Top;
      }
    }
    SplitHeight = a;
    if (!Breaked) CheckSpace(Y, a, false);
    // CheckSpace may have moved to another column or page, so Y is read again before anything
    // prints.
    Y = page->CurY;
    if (Breaked) {
      OutputSplit();
    } else {
      subReports = OutputObjects();
      if (HasCrossObjects()) OutputCrossRow();
    }
    for (size_t i = 0; i < Objects.size() && i < heights.size(); ++i) Objects[i]->Height = heights[i];
    // CurY moves on here only for a plain print. OutputSplit has already advanced it, and
    // sub-reports leave it below what they printed.
    if (!subReports && !Breaked) page->CurY += a;
  } else {
    if (!fixed) {
      if (!Breaked) CheckSpace(Y, Height, false);
      Y = page->CurY;
    }
    if (Breaked && !fixed) {
      SplitHeight = CalculatedHeight < 0 ? Height : CalculatedHeight;
      OutputSplit();
    } else {
      subReports = OutputObjects();
      if (HasCrossObjects()) OutputCrossRow();
      if (!fixed && !subReports) page->CurY += Height;
    }
  }
  // Must run before LastBand is updated, since the old value tells whether this is the first print
  // of a new run.
  if (page->LastBand != this) ColIndex = 1;
  if (!page->NestedPrint) page->LastBand = this;
  if (View && View->Columns > 1 && View->NewColumnAfter == 1) {
    const qint32 step = View->ColumnWidth + View->ColumnGap;
    // Columns filled across: each record steps right and CurY goes back up by the height just
    // added. With 3 columns, a step of 110 and FirstColX 50, the offset goes 50, 160, 270 and then
    // back to 50, where CurY stays below the row.
    if (View->GetFlagBit(flBandPrintColFirst)) {
      if (ColIndex == 1) FirstColX = page->XOffset;
      ++ColIndex;
      if (ColIndex > View->Columns) {
        page->XOffset = FirstColX;
        ColIndex = 1;
      } else {
        page->XOffset = step * (ColIndex - 1) + FirstColX;
        RepeatColumnHeaders();
        page->CurY -= CalculatedHeight < 0 ? Height : CalculatedHeight;
      }
    } else if (ColIndex == 1) {
      // Columns filled downwards only need their left edge noted here; CheckSpace makes the move
      // to the next column.
      FirstColX = page->XOffset;
    }
  }
  Y = oldY;
  if (IsDataBand()) UpdateAggregates();
}

// Tells whether AHeight units fit at AY. The result is true when a break was made or, with
// NoBreak, when one is needed. It is false when there is room, when the band's next column gives
// room, or when the page has only just begun. Callers must read CurY again afterwards.
bool TRMBand::CheckSpace(qint32 AY, qint32 AHeight, bool NoBreak) {
  if (Type == btColumnFooter) return false;
  TRMPage* page = Page;
  bool limit = false;
  // A row limit can force a break even with room left. With 10 lines and 3 columns, filling across
  // breaks once RowNo passes 30, filling downwards once it passes 10.
  if (LinesPerPage != 0 && View && View->NewColumnAfter == 1) {
    if (View->GetFlagBit(flBandPrintColFirst))
      limit = qint32(LinesPerPage) * View->Columns < RowNo;
    else
      limit = RowNo > LinesPerPage;
  }
  // Room for the column footer is kept free. With the bottom at 1000 and a footer of 50, a band of
  // 40 at 900 fits (990), while one of 60 does not (1010).
  TRMBand* footer = page->Bands[btColumnFooter];
  const qint32 footerHeight = footer && page->IsBandUsed(footer) ? footer->Height : 0;
  if (!limit && AY + footerHeight + AHeight <= page->CurBottomY) return false;
  if (View && View->Columns > 1 && View->NewColumnAfter == 1 && !View->GetFlagBit(flBandPrintColFirst)) {
    // The band goes on in its next column on the same page, even when NoBreak is set. SavedColumnY
    // must take the bottom of the full column before CurY jumps back to the top.
    if (ColIndex < View->Columns) {
      ++ColIndex;
      page->XOffset = (View->ColumnWidth + View->ColumnGap) * (ColIndex - 1) + FirstColX;
      RepeatDataHeaders();
      page->SavedColumnY = page->CurY;
      page->CurY = ColStartY;
      RowNo = 1;
      return false;
    }
    ColIndex = 1;
  }
  // A band that does not fit even a page (or column) just begun prints
  // there, cut at the page's end, instead of breaking page after page (a
  // split only asks, and goes on splitting onto new pages).
  if (!limit && !NoBreak && !Splitting && page->AtFreshStart()) return false;
  if (!NoBreak) {
    // RowNo counts from the new column or page, or the row limit would call for another break at
    // once.
    RowNo = 1;
    page->StartNewColumn(this);
  }
  return true;
}

// Prints a copy of the header at the current column offset, level with the original. CurY is
// restored afterwards, so the copy takes no vertical space from the data. Nothing is repeated once
// the header's ColIndex has reached this band's column count.
void TRMBand::RepeatHeaderInColumn(TRMBand* Band) {
  if (!Band || !View) return;
  if (!(Band->RepeatHeader() && (Band->Flags & flBandRepeatHeader1) && Band->ColIndex < View->Columns)) return;
  TRMPage* page = Page;
  {
    const endo::ScopedValue y(page->CurY, Band->ColStartY);
    page->NestedPrint = true;
    const auto endNested = qScopeGuard([page] { page->NestedPrint = false; });
    page->PrintBand(Band);
  }
  ++Band->ColIndex;
  // Printing the header made it the current band, so this band is set again.
  RMCurrentBand = this;
}

void TRMBand::RepeatDataHeaders() {
  RepeatHeaderInColumn(Header);
  for (TRMBand* g = FirstGroup; g; g = g->NextGroup) RepeatHeaderInColumn(g);
}

void TRMBand::RepeatColumnHeaders() {
  RepeatHeaderInColumn(Page->Bands[btPageHeader]);
  RepeatHeaderInColumn(Page->Bands[btColumnHeader]);
  RepeatDataHeaders();
}

bool TRMBand::OutputObjects() {
  for (size_t i = 0; i < Objects.size(); ++i) {
    TRMView* v = Objects[i];
    // Type code 3 marks a sub-report. The first visible one ends the object loop: FirstSubReport
    // records where it stands, and the true result tells PlaceBand not to add the band's height.
    if (v->TypeCode == 3 && v->Visible && v->ParentBand == this) {
      FirstSubReport = int(i);
      const qint32 a = Page->CurY, b = Height;
      const int counter = RMPageCounter;
      StartSubReports();
      RunSubReports();
      // Sub-reports shorter than the band still leave its full height free: from 200 with height
      // 80, an end at 250 becomes 280, while 300 stays. After a page change the old bottom means
      // nothing, so CurY is kept.
      if (RMPageCounter == counter && Page->CurY < a + b) Page->CurY = a + b;
      return true;
    }
    OutputObject(v);
    if (Stopped()) break;
  }
  return false;
}

// Skips objects that belong to another band; cross cells print through OutputCrossCell. The first
// pass normally runs scripts and records values without drawing, but a broken band is written even
// then.
void TRMBand::OutputObject(TRMView* Object) {
  if (Object->ParentBand != this) return;
  RMCurrentPage = Page;
  RMCurrentBand = this;
  TRMReport* current = CurrentReport();
  try {
    if (Breaked || !RMFirstPassFlag) {
      TRMEMFPage* target = current ? current->EMFPages()->GetPage(RMPageCounter) : nullptr;
      if (!target) return;
      // Position is changed to page coordinates only while the object is written: with XOffset
      // 160, a left margin of 50 and Left 10, it is stored at 120.
      const endo::ScopedValue left(Object->Left, Page->XOffset + Object->Left - Page->LeftMarginX());
      const endo::ScopedValue top(Object->Top, Object->Top + Y);
      target->Stream->Seek(0, soEnd);
      Object->PrintToStream(*target->Stream);
      if (RMActiveReport) RMActiveReport->DoAfterPrint(Object);
      auto* memo = dynamic_cast<TRMStretcheable*>(Object);
      // Pass 2 marks a piece of a split object. Pieces send no notification, so listeners do not
      // take each one for a whole object.
      if (!memo || memo->PrintPass < 2)
        for (TRMView* n : RMGlobals().NotifiedObjects) n->NotifyObjectPrinted(Object);
    } else {
      RMCurrentObject = Object;
      auto* memo = dynamic_cast<TRMMemoView*>(Object);
      if (!memo || memo->PrintPass == 0) RMGlobalInterpreter()->RunScript(Object->BeforePrintScript);
      if (auto* calc = dynamic_cast<TRMCalcMemoView*>(Object)) {
        if (calc->ResetAfterPrint) calc->Reset();
        if (!RMRecordsAtSectionEnd(Type)) calc->RecordValue();
      }
    }
  } catch (const Exception& e) {
    RMBuildEvalErrorMessage(e);
  }
}

// Prints a band that may run over several pages, page by page. Object tops count from the start of
// the current page's part, so an object begun earlier has a negative top. Tops and heights are
// restored on both ways out.
void TRMBand::OutputSplit() {
  TRMPage* page = Page;
  // While this is set, CheckSpace gives its plain answer even on a fresh page, and the loop below
  // decides when to stop.
  const endo::ScopedValue splitting(Splitting, true);
  struct Saved {
    qint32 top, height;
    bool toPrint;
  };
  std::vector<Saved> saved;
  saved.reserve(Objects.size());
  for (TRMView* v : Objects) {
    saved.push_back({v->Top, v->Height, true});
    if (auto* s = dynamic_cast<TRMStretcheable*>(v)) {
      s->SplitPrinted = 0;
      // Pieces print from the expanded, wrapped lines (a stretched band
      // has them from its height calculation already).
      if (s->PrintPass == 0 && v->ParentBand == this) s->CalcHeight();
    }
  }
  auto restoreAll = [&] {
    for (size_t i = 0; i < Objects.size(); ++i) {
      Objects[i]->Top = saved[i].top;
      Objects[i]->Height = saved[i].height;
    }
  };
  // With NoBreak this only asks. If the band fits after all, it prints whole.
  if (!CheckSpace(Y, SplitHeight, true)) {
    OutputObjects();
    restoreAll();
    page->CurY += SplitHeight;
    return;
  }
  TRMBand* footer = page->Bands[btColumnFooter];
  const qint32 footerHeight = footer && page->IsBandUsed(footer) ? footer->Height : 0;
  qint32 a = 0;
  bool afterBreak = false;
  while (!Stopped()) {
    // Height usable on this page, less the column footer and 2 spare units: bottom 1000, footer 50
    // and Y 800 leave 148.
    const qint32 free = page->CurBottomY - footerHeight - Y - 2;
    a = 0;
    bool first = true, progress = false;
    qint32 m = 0, f = 0;
    for (size_t i = 0; i < Objects.size(); ++i) {
      if (!saved[i].toPrint) continue;
      TRMView* v = Objects[i];
      auto* s = dynamic_cast<TRMStretcheable*>(v);
      const qint32 t = v->Top, h = v->Height;
      if (t >= 0 && t < free) {
        // An object that ends on this page prints whole. A stretchable one that runs past the end
        // prints a part: with 148 free, Top 100 and Height 200, the part is 49, and the object
        // goes on at Top -48 on the next page.
        if (t + h < free) {
          OutputObject(v);
          saved[i].toPrint = false;
          a = std::max(a, t + h);
          progress = true;
        } else if (s) {
          // The part counts as printed even when no line fits in it: the
          // objects below move down by the whole height the object took.
          const qint32 part = free - t + 1;
          s->SplitPrinted += part;
          if (s->MinLineHeight() < part) {
            v->Height = part;
            s->PrintPass = 2;
            OutputObject(v);
            v->Height = h;
            progress = true;
          }
        } else {
          // An object that cannot be cut is moved to the page's end. The shift after the loop
          // takes off the same amount, so it starts at the top of the next page.
          v->Top = free;
        }
      } else if (t < 0 && t + h >= 0 && s) {
        if (t + h < free) {
          v->Height = t + h;
          v->Top = 0;
          // The last piece is sized by the text still left, not by the remaining design height.
          // The largest overflow of the stretched objects is worked out once per pass, so pieces
          // ending on the same page share it.
          if (first) {
            m = 0;
            for (TRMView* o : Objects)
              if (auto* os = dynamic_cast<TRMStretcheable*>(o); os && os->Stretched())
                m = std::max(m, os->OverflowHeight());
            f = v->FrameHeightAllowance(v->BottomLine.Width, v->TopLine.Width);
            first = false;
          }
          const qint32 e = m + 2 * v->GapY + f;
          v->Height = e + 1;
          s->SplitPrinted += e;
          s->PrintPass = 2;
          OutputObject(v);
          v->Top = t;
          v->Height = h;
          // Cutting can make an object taller in total than it was. Unprinted objects that start
          // below it and within its width move down by the difference: 209 printed against 200
          // planned shifts them by 9.
          const qint32 grow = s->SplitPrinted - saved[i].height;
          for (size_t k = 0; k < Objects.size(); ++k) {
            TRMView* o = Objects[k];
            if (o == v || !saved[k].toPrint) continue;
            if (o->Top > t + h && o->Left >= v->Left && o->Left <= v->Left + v->Width) o->Top += grow;
          }
          saved[i].toPrint = false;
          a = std::max(a, e + 1);
          progress = true;
        } else {
          // A middle piece: the object began earlier and does not end here, so it fills the page's
          // free height from the top.
          v->Top = 0;
          v->Height = free;
          s->SplitPrinted += free;
          s->PrintPass = 2;
          OutputObject(v);
          v->Top = t;
          v->Height = h;
          progress = true;
        }
      }
    }
    bool remaining = false;
    for (size_t i = 0; i < Objects.size(); ++i) {
      if (!saved[i].toPrint) continue;
      // Turns the tops into positions on the next page, before Y is read again there.
      Objects[i]->Top -= free;
      remaining = true;
    }
    if (!remaining) break;
    // A pass on a page just begun that printed nothing would repeat on every
    // page: what remains prints here whole, cut at the page's end.
    if (!progress && afterBreak) {
      for (size_t i = 0; i < Objects.size(); ++i) {
        if (!saved[i].toPrint) continue;
        Objects[i]->Top = std::max<qint32>(0, Objects[i]->Top);
        if (auto* s = dynamic_cast<TRMStretcheable*>(Objects[i])) s->PrintPass = 0;
        OutputObject(Objects[i]);
        saved[i].toPrint = false;
        a = std::max(a, std::min(free, Objects[i]->Top + Objects[i]->Height));
      }
      break;
    }
    RowNo = 1;
    page->StartNewColumn(this);
    afterBreak = true;
    Y = page->CurY;
  }
  // Only the height used in the final pass counts, since earlier passes filled pages already left
  // behind.
  SplitHeight = a;
  restoreAll();
  page->CurY += SplitHeight;
}

// --- cross tables ----------------------------------------------------------------------

bool TRMBand::HasCrossObjects() const {
  // Objects of other bands that are not sub-reports are cells shared with a cross band.
  for (const TRMView* v : Objects)
    if (v->ParentBand != this && v->TypeCode != 3) return true;
  return false;
}

// Prints the objects found in both bands, which are the cells where this row meets the cross band.
// The cross band borrows the row's line numbers, and CrossRowBand points back at the row so that
// ResetAggregates can find whose totals to clear.
void TRMBand::OutputCrossCell(TRMBand* Cross, qint32 X) {
  RMCurrentBand = Cross;
  Cross->LineThroughNo = LineThroughNo;
  Cross->LineNo = LineNo;
  if (Cross->Type == btCrossData) Cross->CrossRowBand = this;
  TRMReport* current = CurrentReport();
  try {
    for (TRMView* v : Cross->Objects) {
      if (std::find(Objects.begin(), Objects.end(), v) == Objects.end()) continue;
      if (RMFirstPassFlag) {
        RMCurrentObject = v;
        RMGlobalInterpreter()->RunScript(v->BeforePrintScript);
        continue;
      }
      TRMEMFPage* target = current ? current->EMFPages()->GetPage(RMPageCounter) : nullptr;
      if (!target) continue;
      const endo::ScopedValue left(v->Left, v->Left + X);
      const endo::ScopedValue top(v->Top, v->Top + Y);
      target->Stream->Seek(0, soEnd);
      v->PrintToStream(*target->Stream);
    }
  } catch (const Exception& e) {
    RMBuildEvalErrorMessage(e);
  }
  RMCurrentBand = this;
}

// Moves a row that is too wide on to a further page, resetting X to the left margin. That page may
// exist already from an earlier row, so one is added only when the counter runs past the page
// count.
bool TRMBand::CheckCrossOverflow(qint32& X, qint32 W, TRMBand* CrossHeader) {
  TRMPage* page = Page;
  if (X + W <= page->RightMarginX()) return false;
  X = page->LeftMarginX();
  ++RMPageCounter;
  TRMReport* current = CurrentReport();
  if (current && RMPageCounter >= current->EMFPages()->GetCount()) {
    current->EMFPages()->AddPage(page);
    {
      // Printing the overlay and header moves CurY. It is put back so that the row goes on at the
      // same height as on the page to its left.
      const endo::ScopedValue y(page->CurY);
      page->PrintBand(page->Bands[btOverlay]);
      page->CurY = page->TopMarginY();
      TRMBand* header = page->Bands[btPageHeader];
      if (header && (RMPageCounter > 0 || header->OnFirstPage())) page->PrintBand(header);
    }
    current->DoProgress(RMPageCounter);
  }
  if (CrossHeader && page->IsBandUsed(CrossHeader) && CrossHeader->RepeatHeader()) {
    OutputCrossCell(CrossHeader, page->LeftMarginX() - CrossHeader->Left);
    X = page->LeftMarginX() + CrossHeader->Width;
  }
  return true;
}

// Prints the row's cross header, one cell group per cross record, and the cross footer. Wide rows
// raise the page counter, which is reset at the end so that the next row starts on the leftmost
// page again.
void TRMBand::OutputCrossRow() {
  TRMPage* page = Page;
  const int p0 = RMPageCounter;
  if (Type != btPageFooter) {
    page->CrossColumnNo = 1;
    if (RMActiveReport) RMActiveReport->DoBeginColumn(this);
  }
  qint32 x = 0;
  TRMBand* header = page->Bands[btCrossHeader];
  TRMBand* data = page->Bands[btCrossData];
  TRMBand* footer = page->Bands[btCrossFooter];
  // Cells keep their left within their cross band; a cell prints at x + it.
  if (header && page->IsBandUsed(header)) {
    RunScriptOf(header->BeforePrintScript);
    OutputCrossCell(header, header->Left);
    x = header->Left + header->Width;
  }
  if (data && page->IsBandUsed(data)) {
    if (x == 0) x = data->Left;
    TRMDataset* source = data->DataSet ? data->DataSet : CrossDataSource;
    std::unique_ptr<TRMDataset> counting;
    // With the master data used up, its footer needs one cell for each column printed above. A
    // counting source runs for MaxCrossRecords steps, the largest number of columns seen in a row
    // so far.
    if (Type == btMasterFooter && DataSet && DataSet->Eof()) {
      counting = std::make_unique<TRMUserDataset>();
      counting->SetRangeEnd(reCount);
      counting->SetRangeEndCount(data->MaxCrossRecords);
      source = counting.get();
    }
    if (source) {
      source->First();
      int records = 0;
      while (!source->Eof() && !Stopped()) {
        RMCurrentObject = data->View;
        // This is a copy, so the width used for the overflow test and the step to the next cell
        // can differ from the band's own without changing it.
        qint32 w = data->Width;
        if (RMActiveReport) RMActiveReport->DoPrintColumn(page->CrossColumnNo, w);
        RunScriptOf(data->BeforePrintScript);
        CheckCrossOverflow(x, w, header);
        OutputCrossCell(data, x);
        // Must come before the column number and the source move on, since the totals use the
        // current column's keys and the current record.
        data->UpdateAggregates();
        if (IsDataBand()) UpdateAggregates();
        x += w;
        ++page->CrossColumnNo;
        ++records;
        source->Next();
      }
      data->MaxCrossRecords = std::max(data->MaxCrossRecords, records);
    }
  }
  if (footer && page->IsBandUsed(footer)) {
    if (x == 0) x = footer->Left;
    RunScriptOf(footer->BeforePrintScript);
    CheckCrossOverflow(x, footer->Width, header);
    OutputCrossCell(footer, x);
    footer->ResetAggregates();
  }
  RMPageCounter = p0;
  RMCurrentBand = this;
}

// --- aggregates ------------------------------------------------------------------------

void TRMBand::UpdateAggregates() {
  if (!RMEmptyValuesFlag) AccumulateAggregates();
  if (FinalOfTwoPasses()) return;
  const endo::ScopedValue band(RMCurrentBand, this);
  for (TRMCalcMemoView* calc : Page->CalcMemos) {
    try {
      calc->Accumulate(Name, Visible);
    } catch (const Exception& e) {
      RMBuildEvalErrorMessage(e);
    }
  }
}

void TRMBand::AccumulateAggregates() {
  TRMVariables& list = *Aggregates;
  const bool cross = HasCrossObjects();
  const QString column = QString::number(Page->CrossColumnNo);
  // Keys starting with column 0 are templates. In column 3 the key "0|Footer|..." gets a copy
  // "3|Footer|..." holding nothing yet. The count is fixed beforehand because the copies are added
  // to the same list.
  if (cross) {
    for (int i = 0, n = list.Count(); i < n; ++i) {
      const QString key = list.GetName(i);
      if (!key.startsWith(QLatin1String("0")) || key.size() < 2 || key[1] != kKeySeparator) continue;
      const QString copy = column + key.mid(1);
      if (list.IndexOf(copy) < 0) list.SetVariable(copy, QVariant());
    }
  }
  // The keys read once (registration only appends keys); a band with cross
  // cells picks the keys of the current column each time.
  auto parse = [](const QString& key, ParsedAggregate& p) {
    const QStringList fields = key.split(kKeySeparator);
    p.kind = AggregateKindOf(fields);
    if (p.kind == 0) return;
    p.expression = fields[fields.size() - 3];
    p.invisibleCounts = fields[fields.size() - 2].trimmed() == QLatin1String("1");
  };
  // The cache is rebuilt when the number of keys differs from what was parsed, which catches newly
  // registered ones.
  if (!cross && parsedAggregates_.size() != size_t(list.Count())) {
    parsedAggregates_.assign(size_t(list.Count()), ParsedAggregate());
    for (int i = 0; i < list.Count(); ++i) parse(list.GetName(i), parsedAggregates_[size_t(i)]);
  }
  QString lastExpression;
  QVariant lastValue;
  bool haveLast = false;
  for (int i = 0; i < list.Count(); ++i) {
    ParsedAggregate crossKey;
    if (cross) {
      const QString key = list.GetName(i);
      // The separator is part of the test so that column 1 does not pick up the keys of column 12.
      if (!key.startsWith(column + kKeySeparator)) continue;
      parse(key.mid(column.size() + 1), crossKey);
    }
    const ParsedAggregate& parsed = cross ? crossKey : parsedAggregates_[size_t(i)];
    const int kind = parsed.kind;
    if (kind == 0) continue;
    const QString& expression = parsed.expression;
    const bool invisibleCounts = parsed.invisibleCounts;
    QVariant value;
    if (kind != akCount) {
      // Neighbouring keys with the same expression, such as a sum and an average of one field,
      // share one evaluation. A count needs none.
      if (haveLast && expression == lastExpression) {
        value = lastValue;
      } else {
        try {
          value = RMGlobalParser()->Evaluate(expression);
        } catch (const Exception& e) {
          RMBuildEvalErrorMessage(e);
          return;
        }
        lastExpression = expression;
        lastValue = value;
        haveLast = true;
      }
    }
    if (!Visible && !invisibleCounts) continue;
    auto number = [](const QVariant& v) {
      if (v.isNull() || !v.isValid()) return 0.0;
      bool ok = false;
      const double d = v.toDouble(&ok);
      return ok ? d : 0.0;
    };
    const QVariant current = list.GetValue(i);
    // MIN and MAX hold nothing until the first value counts.
    const bool empty = current.isNull() || !current.isValid();
    const double x = number(value);
    switch (kind) {
      // An empty entry takes the first value as it is. Starting from 0 instead, a minimum over 5
      // and 8 would come out as 0.
      case akMin:
        list.SetValue(i, empty ? x : std::min(number(current), x));
        break;
      case akMax:
        list.SetValue(i, empty ? x : std::max(number(current), x));
        break;
      case akCount:
        list.SetValue(i, number(current) + 1);
        break;
      // Sums and averages both store the running total; GetAggregate does the division.
      default:
        list.SetValue(i, number(current) + x);
        break;
    }
  }
  ++RecordCount;
}

void TRMBand::ResetAggregates() {
  // A group header holds group values rather than totals. The conditions of this band and of those
  // linked after it are evaluated again on the current record.
  if (Type == btGroupHeader) {
    for (TRMBand* g = this; g; g = g->Next) {
      try {
        g->GroupValue = g->GroupCondition.isEmpty() ? QVariant() : RMGlobalParser()->Evaluate(g->GroupCondition);
      } catch (const Exception& e) {
        RMBuildEvalErrorMessage(e);
        return;
      }
    }
    return;
  }
  TRMBand* data = CrossRowBand;
  if (!data) return;
  TRMVariables& list = *data->Aggregates;
  for (int i = 0; i < list.Count(); ++i) {
    const QStringList fields = list.GetName(i).split(kKeySeparator);
    if (fields.size() < 3) continue;
    // Keys made for a cross column start with its number, which puts the band name second:
    // "3|Footer|..." against "Footer|...". Only keys registered for this band are reset.
    const bool digit = !fields[0].isEmpty() && fields[0].at(0).isDigit();
    const QString place = digit ? fields[1] : fields[0];
    if (place.compare(Name, Qt::CaseInsensitive) != 0) continue;
    const int kind = AggregateKindOf(fields);
    // Minimum and maximum go back to null, so the next value is taken as the first; the others
    // restart at 0.
    list.SetValue(i, kind == akMin || kind == akMax ? QVariant() : QVariant(0));
  }
  data->RecordCount = 0;
}

QVariant TRMBand::GetAggregate(const QString& Key) {
  // An unset entry reads as 0. An average divides the total by the record count, so 12 over 4
  // records gives 3, and no records give 0.
  const QVariant v = Aggregates->GetVariable(Key);
  const double x = v.isNull() || !v.isValid() ? 0.0 : v.toDouble();
  if (AggregateKindOf(Key.split(kKeySeparator)) == akAvg) return RecordCount == 0 ? 0.0 : x / RecordCount;
  return x;
}

void TRMBand::SetAggregate(const QString& Key, const QVariant& Value) { Aggregates->SetVariable(Key, Value); }
