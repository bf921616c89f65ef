/*
 * Holds a report's template pages and the operations around them: creating and clearing the
 * template, choosing the printer, opening the designer and passing print and export events to the
 * host. The page list owns its pages through unique_ptr, apart from pages lent to it by
 * AddUnowned. Designing and printing share process-wide state (active report, active designer,
 * current page, the one printer), so methods that set it for a while put it back through scope
 * guards, even after an exception. Generation itself is reached through a member pointer that
 * stays null until it is installed.
 */
#include "report/model/rm_report.h"

#include <QImage>
#include <QPainter>
#include <QScopeGuard>
#include <algorithm>

#include "platform/base/scoped_value.h"
#include "platform/core/message_box.h"
#include "platform/db/data_set.h"
#include "report/model/rm_dataset.h"
#include "report/model/rm_designer.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_globals.h"
#include "report/print/rm_export_filter.h"

TRMPage* TRMPages::GetPage(int Index) const {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  return pages_[size_t(Index)].get();
}

// Starts from the size the printer reports and replaces it only when the listed size of the same
// paper code counts as the same paper, so a real difference in size is kept.
TRMPage* TRMPages::Add() {
  TRMPrinter* printer = RMGetPrinter();
  qint32 width = printer->GetPaperWidth(), height = printer->GetPaperHeight();
  // A paper of the printer's list takes the size the list gives it when the printer measures it in
  // whole points (a queue's A4 is 595 points, 209.9 mm): the page is stored as the A4 it is named.
  if (const TRMPrinterInfo* info = printer->Info; info && printer->PaperSize != kCustomPaperSize) {
    const int p = info->PaperIndex(printer->PaperSize);
    // The entry found is checked against the code again, so the size of another paper is never
    // taken over.
    if (info->PaperCode(p) == printer->PaperSize) {
      const bool turned = printer->Orientation != 0;
      // The list gives upright sizes while a turned printer reports them swapped, so an entry of
      // 2100 by 2970 is compared as 2970 by 2100.
      const qint32 listedWidth = turned ? info->PaperHeight(p) : info->PaperWidth(p);
      const qint32 listedHeight = turned ? info->PaperWidth(p) : info->PaperHeight(p);
      if (listedWidth > 0 && listedHeight > 0 && printer->IsSamePaper(listedWidth, listedHeight)) {
        width = listedWidth;
        height = listedHeight;
      }
    }
  }
  pages_.push_back(std::make_unique<TRMPage>(printer->PaperSize, width, height, 0, kDefaultBin));
  return pages_.back().get();
}

void TRMPages::Delete(int Index) {
  if (Index >= 0 && Index < GetCount()) pages_.erase(pages_.begin() + Index);
}

void TRMPages::Move(int FromIndex, int ToIndex) {
  if (FromIndex < 0 || FromIndex >= GetCount() || ToIndex < 0 || ToIndex >= GetCount()) return;
  // ToIndex is the page's place after the move: with pages A, B, C, moving 0 to 2 first leaves B,
  // C and then inserts A at the end, giving B, C, A.
  auto page = std::move(pages_[size_t(FromIndex)]);
  pages_.erase(pages_.begin() + FromIndex);
  pages_.insert(pages_.begin() + ToIndex, std::move(page));
}

// The page sits in a unique_ptr like an owned one, so Clear, Delete or the destructor would free
// it. ReleaseUnowned has to run before any of them.
void TRMPages::AddUnowned(TRMPage* Page) {
  pages_.emplace_back(Page);
  unowned_.push_back(Page);
}

void TRMPages::ReleaseUnowned() {
  // Lent pages are released from their pointers first; the clear that follows then frees just the
  // pages the list owns.
  for (auto& p : pages_)
    if (std::find(unowned_.begin(), unowned_.end(), p.get()) != unowned_.end()) (void)p.release();
  pages_.clear();
  unowned_.clear();
}

void (*TRMReport::InstallDefaultHooks)() = nullptr;
bool (TRMReport::*TRMReport::preparation_)() = nullptr;

bool TRMReport::PrepareReport() { return preparation_ && (this->*preparation_)(); }

TRMReport::TRMReport(QObject* Owner)
    : QObject(Owner),
      pages_(std::make_unique<TRMPages>(this)),
      emfPages_(std::make_unique<TRMEMFPages>(this)),
      dictionary_(std::make_unique<TRMDataDictionary>()) {
  FileName = RMLocalizedString(47209);
  TRMVariables* constants = RMGetScriptConstants();
  constants->SetVariable(QStringLiteral("poPortrait"), 0);
  constants->SetVariable(QStringLiteral("poLandscape"), 1);
  if (InstallDefaultHooks) InstallDefaultHooks();
}

// The globals may still point to this report, and later code would follow them into freed memory.
TRMReport::~TRMReport() {
  if (RMActiveReport == this) RMActiveReport = nullptr;
  if (RMGeneratingReport == this) RMGeneratingReport = nullptr;
}

// After the swap the parameter holds the former pages, which go to the caller. Null is replaced by
// an empty set first, so emfPages_ is not left null.
std::unique_ptr<TRMEMFPages> TRMReport::ExchangeEMFPages(std::unique_ptr<TRMEMFPages> Pages) {
  if (!Pages) Pages = std::make_unique<TRMEMFPages>(this);
  std::swap(Pages, emfPages_);
  return Pages;
}

void TRMReport::SetDataset(TRMDataset* Value) { dataset_ = Value; }
void TRMReport::SetPreview(TRMPreview* Value) { preview_ = Value; }

// dataset_ is a QPointer and becomes null by itself when its object is destroyed; preview_ is a
// plain pointer and depends on this call.
void TRMReport::Notification(QObject* Component) {
  if (Component && Component == dataset_.data()) dataset_ = nullptr;
  if (Component && static_cast<void*>(Component) == static_cast<void*>(preview_)) preview_ = nullptr;
}

void TRMReport::Clear() {
  pages_->Clear();
  dictionary_->Clear();
  ReportInfo.Clear();
  DoublePass = 0;
}

void TRMReport::NewReport() {
  Clear();
  PrintBackColor = 1;
  PrintVisibleOnly = 0;
  FileName = RMLocalizedString(47209);
  // No default dictionary, or one that cannot be read, leaves the new
  // report with an empty dictionary.
  if (!DefaultDictionaryFile.isEmpty()) {
    try {
      dictionary_->LoadFromFile(DefaultDictionaryFile);
    } catch (const EStreamError&) {
      // A failed load may have filled part of the dictionary, so it is emptied again. Exceptions
      // other than stream errors go on to the caller.
      dictionary_->Clear();
    }
  }
}

void TRMReport::SelectPrinter(const QString& Name) {
  if (PrintToDefault == 0) {
    // An empty name or one the list does not know selects the default printer.
    const int index = std::max(0, RMGetPrinterList()->IndexOfName(Name));
    try {
      RMGetPrinter()->SetPrinterIndex(index);
    } catch (const Exception&) {
      RMGetPrinter()->SetPrinterIndex(0);
    }
  }
  // The name is kept even when another printer was selected in its place, so the report still asks
  // for its own printer where that exists.
  PrinterName = Name;
}

// The printer is changed before the pages, since each page then passes its own stored paper to
// ChangePaper under the new printer. If any step raises, the same steps run again with OldIndex,
// which also brings back the pages already changed.
bool TRMReport::TryChangePrinter(int OldIndex, int NewIndex) {
  auto apply = [this](int index) {
    RMGetPrinter()->SetPrinterIndex(index);
    PrinterName = RMGetPrinterList()->StoredName(index);
    RMGetPrinter()->PaperSize = -1;
    for (int i = 0; i < pages_->GetCount(); ++i) {
      TRMPage* p = pages_->GetPage(i);
      p->ChangePaper(p->Size, p->PaperWidth, p->PaperHeight, p->Orientation, p->Bin);
    }
  };
  try {
    apply(NewIndex);
    return true;
  } catch (const Exception&) {
    ShowError(RMLocalizedString(47210));
    apply(OldIndex);
    return false;
  }
}

void TRMReport::MakeActive() {
  RMActiveReport = this;
  // The designer's lists name the data sets relative to this owner; left
  // over from another report (or from none before the first preparation),
  // the same data set would be named "Form.Name" in one session and "Name"
  // in the next.
  RMActiveReportOwner = parent();
}

int TRMReport::DesignReport() {
  MakeActive();
  SelectPrinter(PrinterName);
  TRMPreview* savedPreview = preview_;
  int result = 2;
  if (RMDesignerClass) {
    std::unique_ptr<TRMReportDesigner> designer(RMDesignerClass(true));
    RMActiveDesigner = designer.get();
    designer->DesignerFromPreview = 0;
    // Declared after the designer, the guard runs before the designer is destroyed, so
    // RMActiveDesigner never points to a dead window.
    const auto restore = qScopeGuard([this, savedPreview] {
      RMActiveDesigner = nullptr;
      preview_ = savedPreview;
    });
    result = designer->exec();
  }
  return result;
}

bool TRMReport::DesignFromPreview() {
  if (!RMDesignerClass) return false;
  TRMReportDesigner* outer = RMActiveDesigner;
  // The outer designer lets go of its page while the inner one may change or delete template
  // pages; the guard gives it the first page afterwards.
  if (outer) outer->Page = nullptr;
  bool prepared = false;
  std::unique_ptr<TRMReportDesigner> designer(RMDesignerClass(true));
  const auto restore = qScopeGuard([this, outer] {
    RMActiveDesigner = outer;
    if (outer) outer->Page = pages_->GetPage(0);
  });
  RMActiveDesigner = designer.get();
  designer->DesignerFromPreview = 1;
  MakeActive();
  designer->exec();
  if (designer->GetModified()) {
    PrepareReport();
    prepared = true;
  }
  return prepared;
}

TRMView* TRMReport::FindObject(const QString& ObjectName) const {
  for (int i = 0; i < pages_->GetCount(); ++i)
    if (TRMView* v = pages_->GetPage(i)->FindObject(ObjectName)) return v;
  return nullptr;
}

// Draws each aligned object once onto the measuring bitmap, where the picture itself is not used.
// RMCurrentPage follows the loop and gets its former value back at the end.
void TRMReport::PrepareAlignedObjects() {
  QPainter painter(&RMGlobals().MeasuringBitmap);
  const endo::ScopedValue current(RMCurrentPage);
  for (int i = 0; i < pages_->GetCount(); ++i) {
    TRMPage* page = pages_->GetPage(i);
    RMCurrentPage = page;
    for (int k = 0; k < page->ObjectCount(); ++k) {
      TRMView* v = page->Object(k);
      if (v->BandAlign != baNone) {
        v->PrepareForCanvas(&painter);
        v->Draw(&painter);
      }
    }
  }
}

void TRMReport::RemoveTemporaryObjects() {
  for (int i = 0; i < pages_->GetCount(); ++i) {
    TRMPage* page = pages_->GetPage(i);
    // Runs backwards because a deletion moves later objects down: with temporary objects at 1 and
    // 2, deleting 1 first would put the other at 1 and the loop would pass it by.
    for (int k = page->ObjectCount() - 1; k >= 0; --k)
      if (page->Object(k)->Temporary) page->Delete(k);
  }
}

// The blob is loaded before the event, so the handler finds the view already filled and has the
// last word on it.
void TRMReport::DoBeforePrint(QStringList& Memo, TRMView* View) {
  if (View->DataSet && !View->DataFieldName.isEmpty()) {
    TField* field = View->DataSet->FindField(View->DataFieldName);
    if (field && RMIsBlobField(field)) View->LoadFromBlobField(field);
  }
  if (OnBeforePrint) OnBeforePrint(Memo, View);
}

void TRMReport::DoAfterPrint(TRMView* View) {
  if (OnAfterPrint) OnAfterPrint(View);
}

void TRMReport::DoBeginColumn(TRMBand* Band) {
  if (OnBeginColumn) OnBeginColumn(Band);
}

void TRMReport::DoPrintColumn(int ColNo, int& Width) {
  if (OnPrintColumn) OnPrintColumn(ColNo, Width);
}

bool TRMReport::DoBeforePrintBand(TRMBand* Band) {
  // Starts as true, so a band prints unless a handler clears the flag.
  bool print = true;
  if (OnBeforePrintBand) OnBeforePrintBand(Band, print);
  return print;
}

// The running filter gets the object before the host's event does; either may be absent.
void TRMReport::ExportObject(TRMView* View) {
  if (ExportFilter) ExportFilter->OnData(View->Left, View->Top, View);
  if (OnExportObject) OnExportObject(View, View->Left, View->Top);
}

void TRMReport::ExportText(const QRect& Rect, TRMView* View, const QString& Text) {
  if (ExportFilter) ExportFilter->OnText(Rect, View, Text);
  if (OnExportText) OnExportText(Rect, View, Text);
}
