// The band tree of a page about to generate: run-time bands per band object,
// chained by type in Y order, with the printable objects that lie in them,
// headers, footers, groups, child bands and cross data sources; binding of
// objects to data fields; registration of aggregates; calculated memos.
#include <QScopeGuard>
#include <algorithm>

#include "platform/db/data_set.h"
#include "report/expr/rm_utils.h"
#include "report/expr/rm_variables.h"
#include "report/generate/rm_runtime_bands.h"
#include "report/model/rm_band_view.h"
#include "report/model/rm_calc_views.h"
#include "report/model/rm_dataset.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_field_paths.h"
#include "report/model/rm_functions.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_page.h"
#include "report/model/rm_report.h"
#include "report/model/rm_views.h"

namespace {

const QStringList& AggregateNames() {
  static const QStringList names{"AVG", "COUNT", "MAX", "MIN", "SUM"};
  return names;
}

// Compiles a script in place; a syntax error stops the report with the
// object's name.
void CompileInPlace(QStringList& Lines, const QString& Owner) {
  if (Lines.isEmpty()) return;
  QStringList errors;
  RMGlobalInterpreter()->CompileScript(Lines, Lines, errors);
  if (!errors.isEmpty())
    throw EScriptError(QStringLiteral("%1: %2").arg(Owner, errors.join(QLatin1Char('\n'))).toStdString());
}

bool IsSubReportObject(const TRMView* v) { return v->TypeCode == 3; }

// Copies what a run-time band takes from its view.
void TakeView(TRMBand* b, TRMBandView* view, bool horizontal) {
  b->View = view;
  b->MemoLines = view->Memo;
  b->BeforePrintScript = view->BeforePrintScript;
  b->AfterPrintScript = view->AfterPrintScript;
  b->Flags = view->Flags;
  b->Visible = view->Visible;
  b->Name = view->Name;
  if (horizontal) {
    b->Y = view->Top;
    b->Height = view->Height;
  } else {
    b->Left = view->Left;
    b->Width = view->Width;
  }
  view->ParentBand = b;
}

// Stands between the parts of an aggregate key so that they cannot run together, as "A" + "BC" and
// "AB" + "C" would.
const QString kSeparator(QChar(1));

}  // namespace

TRMBand* TRMPage::NewBand(quint8 BandType) {
  // The page owns the band. The vector may move its unique_ptrs as it grows, but the bands stay
  // put, so raw pointers to them remain valid.
  RunTimeBands.push_back(std::make_unique<TRMBand>(BandType, this));
  return RunTimeBands.back().get();
}

void TRMPage::BuildBandTree() {
  // The steps depend on their order: columns are assigned before rows, rows before the pairing by
  // Y, and child bands and groups need the band pointers that TakeView sets. Left and Top are
  // rewritten in place from page to band coordinates, so a second run over the same objects would
  // start from shifted values. Bands[t] exists even for a type the page lacks; a null View marks
  // it unused.
  RMCurrentPage = this;
  TRMReport* report = RMActiveReport;
  // 1. Centring of all objects on the paper.
  if (AutoHCenter && ObjectCount() > 0) {
    qint32 l = 999999, r = 0;
    for (int i = 0; i < ObjectCount(); ++i) {
      l = std::min(l, Object(i)->Left);
      r = std::max(r, Object(i)->Left + Object(i)->Width);
    }
    // Needs the final l and r, hence the second loop. With PageWidth 2100 and objects from 100 to
    // 1100, the block starts at (2100 - 1000) / 2 = 550, so an object at 300 moves to 750.
    for (int i = 0; i < ObjectCount(); ++i) Object(i)->Left = Object(i)->Left - l + (PageInfo.PageWidth - (r - l)) / 2;
  }
  CalcMemos.clear();
  // The parent's memos come first and this page's are added behind them, so the parent page has to
  // be built before.
  if (ParentPage) CalcMemos = ParentPage->CalcMemos;

  // 2. Every object.
  std::vector<bool> unplaced(size_t(ObjectCount()), false);
  for (int i = 0; i < ObjectCount(); ++i) {
    TRMView* v = Object(i);
    v->PreparedMode = true;
    if (auto* calc = dynamic_cast<TRMCalcMemoView*>(v)) CalcMemos.push_back(calc);
    if (v->WantsPageNotifications()) RMGlobals().NotifiedObjects.push_back(v);
    // Objects of type code 2 are left out of the placement below. For the rest the flag stays true
    // until a horizontal band takes them.
    unplaced[size_t(i)] = v->TypeCode != 2;
    v->ParentBand = nullptr;
    CompileInPlace(v->BeforePrintScript, v->Name);
    CompileInPlace(v->AfterPrintScript, v->Name);
    if (auto* sub = dynamic_cast<TRMSubReportView*>(v); sub && report) {
      TRMPage* shown = report->Pages()->GetPage(sub->SubPage);
      bool above = shown == this;
      // Climbs the pages that led here, since a page shown inside itself would nest without end.
      // If page 1 shows page 2, a sub-report on page 2 that shows page 1 is caught through
      // ParentPage.
      for (TRMPage* p = ParentPage; p && !above; p = p->ParentPage) above = p == shown;
      if (!shown || above || shown->Type != ptReport)
        throw Exception(QStringLiteral("Sub-report %1 shows page %2, %3")
                            .arg(v->Name)
                            .arg(sub->SubPage + 1)
                            .arg(!shown ? QStringLiteral("which does not exist")
                                        : QStringLiteral("its own page or a page above it"))
                            .toStdString());
      // Both must be set before the shown page builds its own tree: IsSubReport keeps FormNewPage
      // and Breaked off there, and ParentPage feeds the check above.
      shown->IsSubReport = true;
      shown->ParentPage = this;
    }
  }
  auto bandViewsOf = [this](quint8 type) {
    std::vector<TRMBandView*> list;
    for (int i = 0; i < ObjectCount(); ++i)
      if (auto* bv = dynamic_cast<TRMBandView*>(Object(i)); bv && bv->GetBandType() == type) list.push_back(bv);
    return list;
  };

  // 3. Cross bands.
  for (quint8 t : {quint8(btCrossHeader), quint8(btCrossData), quint8(btCrossFooter)}) {
    for (TRMBandView* view : bandViewsOf(t)) {
      TRMBand* b = Bands[t];
      TakeView(b, view, false);
      // A FormatStr with a semicolon is not one source but a list per band, read in step 8 once
      // the horizontal bands exist.
      b->SetDataSource(view->FormatStr.contains(QLatin1Char(';')) ? QString() : view->FormatStr);
      CompileInPlace(b->BeforePrintScript, b->Name);
      CompileInPlace(b->AfterPrintScript, b->Name);
    }
  }
  for (quint8 t : {quint8(btCrossHeader), quint8(btCrossData), quint8(btCrossFooter)}) {
    TRMBand* b = Bands[t];
    if (!b->View) continue;
    for (int i = 0; i < ObjectCount(); ++i) {
      TRMView* v = Object(i);
      if (!unplaced[size_t(i)] || v->ParentBand) continue;
      // The object must lie wholly within the column: with Left 200 and Width 100, one from 210 to
      // 290 fits and gets Left 10. Its unplaced flag stays true, because it still needs a row from
      // a horizontal band.
      if (v->Left >= b->Left && b->Left + b->Width >= v->Left + v->Width) {
        v->Left -= b->Left;
        v->ParentBand = b;
        b->Objects.push_back(v);
      }
    }
  }

  // 4. Horizontal bands.
  for (quint8 t = 0; t <= btChild; ++t) {
    if (t == btCrossHeader || t == btCrossData || t == btCrossFooter) continue;
    std::vector<TRMBand*> chain;
    for (TRMBandView* view : bandViewsOf(t)) {
      TRMBand* b = chain.empty() ? Bands[t] : NewBand(t);
      TakeView(b, view, true);
      CompileInPlace(b->BeforePrintScript, b->Name);
      CompileInPlace(b->AfterPrintScript, b->Name);
      b->ColIndex = 1;
      b->SetDataSource(view->FormatStr);
      b->Stretched = view->GetFlagBit(flBandStretched);
      b->PrintIfSubsetEmpty = view->GetFlagBit(flBandPrintIfSubsetEmpty);
      b->PrintChildIfInvisible = view->GetFlagBit(flBandPrintChildIfInvisible);
      b->AutoAppendBlank = view->GetFlagBit(flBandAutoAppendBlank);
      b->LinesPerPage = view->LinesPerPage;
      b->NewPageCondition = view->Tag.trimmed();
      if (view->Columns < 1) view->Columns = 1;
      b->FormNewPage = !IsSubReport && view->GetFlagBit(flBandFormNewPage);
      b->Breaked = !IsSubReport && view->GetFlagBit(flBandBreaked);
      const qint32 top = b->Y, bottom = b->Y + b->Height;
      // Plain objects must fit with their full height. With top 100 and Height 50, an object at
      // 110 of height 30 gets Top 10, while one of height 45 ends at 155 and is left for another
      // band or the "None" band.
      for (int i = 0; i < ObjectCount(); ++i) {
        TRMView* v = Object(i);
        if (!unplaced[size_t(i)] || v->ParentBand || IsSubReportObject(v)) continue;
        if (v->Top >= top && v->Top + v->Height <= bottom) {
          v->ParentBand = b;
          v->Top -= top;
          unplaced[size_t(i)] = false;
          b->Objects.push_back(v);
        }
      }
      // Cross cells keep their column band as ParentBand and only gain a row here, so they stand
      // in the Objects of both bands. Just their top edge has to lie in this one.
      for (int i = 0; i < ObjectCount(); ++i) {
        TRMView* v = Object(i);
        if (!unplaced[size_t(i)] || !v->ParentBand) continue;
        const quint8 pt = v->ParentBand->Type;
        if (pt < btCrossHeader || pt > btCrossFooter) continue;
        if (v->Top >= top && v->Top <= bottom) {
          v->Top -= top;
          unplaced[size_t(i)] = false;
          b->Objects.push_back(v);
        }
      }
      // Sub-reports too are placed by their top edge alone, so one taller than the band still
      // belongs to it.
      for (int i = 0; i < ObjectCount(); ++i) {
        TRMView* v = Object(i);
        if (!unplaced[size_t(i)] || v->ParentBand || !IsSubReportObject(v)) continue;
        if (v->Top >= top && v->Top <= bottom) {
          v->ParentBand = b;
          v->Top -= top;
          unplaced[size_t(i)] = false;
          b->Objects.push_back(v);
        }
      }
      chain.push_back(b);
    }
    // Bands of equal Y keep the order of their objects.
    std::stable_sort(chain.begin(), chain.end(), [](const TRMBand* a, const TRMBand* b) { return a->Y < b->Y; });
    // The topmost band becomes the head in Bands[t], which need not be the one that was there
    // before. The pairing below relies on Next running from top to bottom.
    if (!chain.empty()) {
      Bands[t] = chain.front();
      for (size_t k = 0; k < chain.size(); ++k) {
        chain[k]->Prev = k > 0 ? chain[k - 1] : nullptr;
        chain[k]->Next = k + 1 < chain.size() ? chain[k + 1] : nullptr;
      }
      chain.front()->LastOfChain = chain.back();
    }
  }

  // 5. Objects in no band print where they stand with the "None" band.
  TRMBand* none = Bands[btNone];
  none->Y = 0;
  for (int i = 0; i < ObjectCount(); ++i) {
    TRMView* v = Object(i);
    if (!unplaced[size_t(i)] || (v->ParentBand && v->ParentBand->Type != btNone)) continue;
    if (v->ParentBand) continue;  // cross cells outside horizontal bands
    v->ParentBand = none;
    none->Objects.push_back(v);
  }

  // 6. Headers and footers of the three data levels.
  static const quint8 levels[3][3] = {{4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  for (const auto& level : levels) {
    for (TRMBand* h = Bands[level[0]]; h && h->View; h = h->Next) {
      for (TRMBand* d = Bands[level[1]]; d && d->View; d = d->Next) {
        // A header takes the first data band below its lower edge. With headers at 0 and 200, 20
        // high, and data at 50 and 250, they pair in that order. If that band already has a
        // header, the search still ends and the later header stays unpaired.
        if (d->Y > h->Y + h->Height) {
          if (!d->Header) {
            d->Header = h;
            h->DataBand = d;
          }
          break;
        }
      }
    }
    for (TRMBand* f = Bands[level[2]]; f && f->View; f = f->Next) {
      TRMBand* chosen = nullptr;
      for (TRMBand* d = Bands[level[1]]; d && d->View; d = d->Next) {
        // A footer takes the last data band that ends at or above its top. With data at 50 to 80
        // and 250 to 280, a footer at 100 stops at the second and takes Prev, the first. A footer
        // above all data gets null and stays unpaired.
        if (d->Y + d->Height > f->Y) {
          chosen = d->Prev;
          break;
        }
        chosen = d;
      }
      if (chosen && !chosen->Footer) {
        chosen->Footer = f;
        f->DataBand = chosen;
      }
    }
  }

  // 7. Group headers and footers pair innermost first.
  {
    std::vector<TRMBand*> headers, footers;
    for (TRMBand* b = Bands[btGroupHeader]; b && b->View; b = b->Next) headers.push_back(b);
    for (TRMBand* b = Bands[btGroupFooter]; b && b->View; b = b->Next) footers.push_back(b);
    // With headers G1, G2 and footers F1, F2 from top to bottom, G2 gets F1 and G1 gets F2. When
    // footers are fewer, the topmost headers go without.
    for (size_t k = 0; k < headers.size() && k < footers.size(); ++k)
      headers[headers.size() - 1 - k]->Footer = footers[k];
  }

  // 8. Cross data sources named per band ("Band=Source;...").
  TRMBand* crossData = Bands[btCrossData];
  if (IsBandUsed(crossData) && crossData->View && crossData->View->FormatStr.contains(QLatin1Char(';'))) {
    QString text = crossData->View->FormatStr;
    while (true) {
      const int eq = int(text.indexOf(QLatin1Char('='))), semi = int(text.indexOf(QLatin1Char(';')));
      // Ends the list at the first piece that lacks its equals sign or closing semicolon, so the
      // last entry needs one too: "A=X;B=Y" sets only A.
      if (eq < 0 || semi < 0 || semi < eq) break;
      const QString bandName = text.left(eq).trimmed(), source = text.mid(eq + 1, semi - eq - 1).trimmed();
      text = text.mid(semi + 1);
      for (quint8 t = btMasterHeader; t <= btChild; ++t)
        for (TRMBand* b = Bands[t]; b && b->View; b = b->Next)
          if (b->Name.compare(bandName, Qt::CaseInsensitive) == 0) b->SetCrossDataSource(source);
    }
  }

  // 9. Child bands; a chain of children that comes back to a band of it
  // would print without end.
  for (quint8 t = 0; t <= btChild; ++t) {
    for (TRMBand* b = Bands[t]; b && b->View; b = b->Next) {
      if (b->View->ChildBand.isEmpty()) continue;
      TRMView* target = FindObject(b->View->ChildBand);
      if (!target) continue;
      b->Child = target->ParentBand;
    }
  }
  for (quint8 t = 0; t <= btChild; ++t) {
    for (TRMBand* b = Bands[t]; b && b->View; b = b->Next) {
      // Runs after the Child links of all types are set, since a loop may pass through several.
      // For A to B to A, seen holds A and B when A turns up again. A repeated band throws, so the
      // walk itself ends.
      std::vector<TRMBand*> seen{b};
      for (TRMBand* c = b->Child; c; c = c->Child) {
        if (std::find(seen.begin(), seen.end(), c) != seen.end())
          throw Exception(QStringLiteral("Child band \"%2\" of %1 leads back to a band it follows")
                              .arg(b->Name, b->View->ChildBand)
                              .toStdString());
        seen.push_back(c);
      }
    }
  }

  // 10. Groups of data bands.
  if (IsBandUsed(Bands[btMasterData]) && Bands[btMasterData]->View) {
    const QString defaultMaster = Bands[btMasterData]->View->Name;
    for (TRMBand* g = Bands[btGroupHeader]; g && g->View; g = g->Next) {
      const QString master = g->View->Master.isEmpty() ? defaultMaster : g->View->Master;
      auto* bandView = dynamic_cast<TRMBandView*>(FindObject(master));
      if (!bandView || !bandView->ParentBand) continue;
      TRMBand* d = bandView->ParentBand;
      // Appends g to the band's doubly linked group list, so LastGroup is read before it moves on.
      // Headers are walked by Y, so the list runs from the topmost group down.
      g->PrevGroup = d->LastGroup;
      if (d->LastGroup)
        d->LastGroup->NextGroup = g;
      else
        d->FirstGroup = g;
      d->LastGroup = g;
    }
  }

  // 11. Page columns.
  if (Columns < 1) Columns = 1;
  // Gaps lie only between columns: 1000 between the margins with 2 columns and a gap of 20 gives
  // (1000 - 20) / 2 = 490.
  ColumnWidth = (RightMarginX() - LeftMarginX() - (Columns - 1) * ColumnGap) / Columns;
  TRMBand* footer = Bands[btPageFooter];
  PageFooterHeight = IsBandUsed(footer) ? footer->Height : 0;
}

// --- data fields and aggregates ------------------------------------------------------

void TRMPage::ResolveDataFields() {
  TRMReport* report = RMActiveReport;
  // In the final pass of a two-pass report the bindings and aggregate entries are left as they
  // stand.
  if (report && report->DoublePassRequested && !RMFirstPassFlag) return;
  RMCurrentPage = this;
  for (int i = 0; i < ObjectCount(); ++i) {
    TRMView* v = Object(i);
    v->DataSet = nullptr;
    v->DataFieldName.clear();
    QString text = v->Memo.join(QStringLiteral("\r\n"));
    auto* memo = dynamic_cast<TRMMemoView*>(v);
    if (text.size() <= 2 || !text.startsWith(QLatin1Char('[')) || (memo && memo->TextOnly())) continue;
    // Drops what follows the last bracket: "[Orders.Name] pcs" gives the name Orders.Name.
    text = text.left(text.lastIndexOf(QLatin1Char(']')) + 1);
    const QString name = text.mid(1, text.size() - 2);
    RMCurrentBand = v->ParentBand;
    if (report && report->Dictionary()->IsVariable(name)) {
      if (const auto* item = report->Dictionary()->FindCache(name)) {
        v->DataSet = item->DataSet;
        v->DataFieldName = item->FieldName;
      }
      // A dictionary variable wins over a field of the same name, even when it has no cached field
      // to bind.
      continue;
    }
    TDataSet* dataSet = RMCurrentDBDataSet();
    QString field;
    RMSplitFieldPath(name, dataSet, field);
    if (dataSet && !field.isEmpty()) {
      v->DataSet = dataSet;
      v->DataFieldName = field;
    }
  }
  RMCurrentBand = nullptr;

  // Aggregates, registered on the data bands that feed them.
  RMAggregatePreparing = true;
  // Resets both on every exit, also for an exception the handler below does not catch; left on,
  // the flag would make RMAggregateFunction register totals instead of returning them.
  const auto clear = qScopeGuard([] {
    RMAggregatePreparing = false;
    RMGeneration().AggregateBand = nullptr;
  });
  // The bands whose aggregates each data level feeds: page and column
  // footers, the footers of its level and those above, group footers and the
  // report summary.
  static const std::vector<quint8> shownIn[3] = {
      {btPageFooter, btColumnFooter, btMasterFooter, btGroupFooter, btReportSummary},
      {btPageFooter, btColumnFooter, btMasterFooter, btDetailFooter, btGroupFooter, btReportSummary},
      {btPageFooter, btColumnFooter, btMasterFooter, btDetailFooter, btSubDetailFooter, btGroupFooter,
       btReportSummary}};
  auto prepareType = [this](quint8 type) {
    TRMBand* first = Bands[type];
    for (TRMBand* b = first; b; b = b->Child) b->PrepareAggregates();
    if (first)
      for (TRMBand* b = first->Next; b; b = b->Next) b->PrepareAggregates();
  };
  try {
    static const quint8 dataTypes[3] = {btMasterData, btDetailData, btSubDetailData};
    for (int level = 0; level < 3; ++level) {
      for (TRMBand* d = Bands[dataTypes[level]]; d && d->View; d = d->Next) {
        // The first data band is used in any case; a further one without a data set ends the walk.
        if (d != Bands[dataTypes[level]] && !d->DataSet) break;
        RMGeneration().AggregateBand = d;
        for (quint8 type : shownIn[level]) prepareType(type);
      }
    }
    if (IsBandUsed(Bands[btCrossData])) {
      RMGeneration().AggregateBand = Bands[btCrossData];
      prepareType(btCrossFooter);
    }
  } catch (const Exception& e) {
    RMBuildEvalErrorMessage(e);
  }
}

void TRMBand::PrepareAggregates() {
  RMCurrentBand = this;
  RMCurrentObject = View;
  QStringList calls;
  const TRMVariables* variables = RMActiveReport ? &RMActiveReport->Dictionary()->Variables : nullptr;
  RMGlobalInterpreter()->CollectFunctionCalls(BeforePrintScript, AggregateNames(), variables, calls);
  TAggregateFunctionsSplitter splitter(&calls);
  for (TRMView* v : Objects) {
    // Cross cells stand in this list too but belong to their column band, so their calls are not
    // taken here.
    if (v->ParentBand != this) continue;
    if (dynamic_cast<TRMMemoView*>(v) && !dynamic_cast<TRMCalcMemoView*>(v)) splitter.SplitMemo(v->Memo);
    RMGlobalInterpreter()->CollectFunctionCalls(v->BeforePrintScript, AggregateNames(), variables, calls);
  }
  for (const QString& call : calls) {
    RMCurrentBand = this;
    // Evaluated for its side effect: with RMAggregatePreparing on, RMAggregateFunction creates the
    // entry for RMCurrentBand, and the result is not used.
    RMGlobalParser()->Evaluate(call);
  }
}

void TRMPage::PrepareCalcMemos() {
  TRMReport* report = RMActiveReport;
  const bool finalOfTwo = report && report->DoublePassRequested && !RMFirstPassFlag;
  for (TRMCalcMemoView* calc : CalcMemos) {
    if (finalOfTwo) {
      calc->RecordIndex = 0;
      continue;
    }
    calc->ResetRecording();
    calc->Reset();
    calc->Expression.clear();
    if (calc->Memo.isEmpty()) continue;
    const QString line = calc->Memo.front();
    int start = 0;
    while (start < line.size()) {
      int stop = -1;
      // Takes the first bracketed part that is not blank: "[ ] [Qty * Price]" gives "[Qty *
      // Price]".
      QString inner = RMGetBracketedText(line, start, stop);
      if (start < 0 || start >= line.size()) break;
      if (!inner.trimmed().isEmpty()) {
        QString format;
        quint32 word = 0;
        RMParseFormatSuffix(inner, format, word);
        calc->Expression = QLatin1Char('[') + inner + QLatin1Char(']');
        break;
      }
      // Without this a stop of -1 would set start to 0 and the same text would be scanned again
      // without end.
      if (stop < 0) break;
      start = stop + 1;
    }
  }
}

// --- aggregate functions -----------------------------------------------------------------

void RMAggregateFunction(int Code, const QString& Expression, const QString& BandName, const QString& Flag,
                         QVariant& Val) {
  // Works in two modes. While preparing, it creates an entry on the data band and returns no
  // value; later it reads that entry into Val. Where it returns early, Val is left untouched.
  TRMBand* current = RMCurrentBand;
  if (!current) return;
  auto keyOf = [&](const QString& prefix) {
    // Both modes must build the same key, or reading misses the entry.
    return prefix + kSeparator + QChar(Code) + kSeparator + Expression + kSeparator + Flag + kSeparator;
  };
  if (RMAggregatePreparing) {
    TRMBand* data = RMGeneration().AggregateBand;
    if (!data) return;
    QString name = BandName.trimmed();
    if (name.isEmpty()) {
      // Without a band name the footer's type decides which level feeds it. A btMasterFooter is
      // also evaluated for detail bands, but there btMasterData does not match and nothing is
      // registered. Types not listed, such as btColumnFooter, match no data band and need an
      // explicit name.
      quint8 type = btNone;
      switch (current->Type) {
        case btReportSummary:
        case btPageFooter:
        case btMasterFooter:
        case btGroupFooter:
          type = btMasterData;
          break;
        case btDetailFooter:
          type = btDetailData;
          break;
        case btSubDetailFooter:
          type = btSubDetailData;
          break;
        case btCrossFooter:
          type = btCrossData;
          break;
        default:
          break;
      }
      if (data->Type != type) return;
      name = data->Name;
    }
    if (name.compare(data->Name, Qt::CaseInsensitive) != 0) return;
    QString prefix = current->Name;
    // Rows with cross objects have a column number at the head of the key; registration uses 0.
    if (current->Type != btCrossFooter && current->HasCrossObjects())
      prefix = QStringLiteral("0") + kSeparator + prefix;
    const QString key = keyOf(prefix);
    // An entry already there keeps its value. Minimum and maximum begin as Null, since a start of
    // 0 would pass for the minimum of 5 and 8.
    if (data->Aggregates->IndexOf(key) < 0)
      data->SetAggregate(key, Code == akMin || Code == akMax ? QVariant() : QVariant(0));
    // Remembers on the footer which data band holds its totals; reading depends on it.
    current->CrossRowBand = data;
    return;
  }
  if (!current->CrossRowBand) return;
  TRMBand* b = current;
  QString prefix = current->Name;
  // In a cross cell the current band is the column, whose CrossRowBand is the row, and that row's
  // own CrossRowBand is the data band with the totals. In column 3 of a row named Footer1 the key
  // starts with 3 and Footer1.
  if (current->Type == btCrossData) {
    b = current->CrossRowBand;
    prefix = QString::number(current->Page->CrossColumnNo) + kSeparator + b->Name;
  }
  if (!b || !b->CrossRowBand) return;
  Val = b->CrossRowBand->GetAggregate(keyOf(prefix));
}
