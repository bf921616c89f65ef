/*
 * Keeps a report's pages and does what its objects ask for while printing: finding an object by
 * name, loading blob fields, firing the hooks and evaluating expressions. Pages live in a vector,
 * so deleting one frees it and moves the later ones down an index. The active and the generating
 * report are global pointers, which the destructor lets go of.
 */
#include "report/engine/rm_report.h"

#include "platform/db/data_set.h"
#include "report/engine/rm_dataset.h"
#include "report/engine/rm_engine_helpers.h"

TRMPage* TRMPages::GetPage(int Index) const {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  return pages_[size_t(Index)].get();
}

TRMPage* TRMPages::Add() {
  TRMCustomPrinter* printer = RMGetPrinter();
  pages_.push_back(std::make_unique<TRMPage>(printer->PaperSize, printer->GetPaperWidth(), printer->GetPaperHeight(),
                                             0, kDefaultBin));
  return pages_.back().get();
}

void TRMPages::Delete(int Index) {
  if (Index >= 0 && Index < GetCount()) pages_.erase(pages_.begin() + Index);
}

TRMReport::TRMReport(QObject* Owner) : QObject(Owner) {}

TRMReport::~TRMReport() {
  // Each pointer is cleared only when it points here, so destroying one report leaves another that
  // is active or generating in place.
  if (RMActiveReport == this) RMActiveReport = nullptr;
  if (RMGeneratingReport == this) RMGeneratingReport = nullptr;
}

TRMView* TRMReport::FindObject(const QString& ObjectName) const {
  for (int i = 0; i < pages_.GetCount(); ++i)
    if (TRMView* v = pages_.GetPage(i)->FindObject(ObjectName)) return v;
  return nullptr;
}

void TRMReport::DoBeforePrint(QStringList& Memo, TRMView* View) {
  if (View->DataSet && !View->DataFieldName.isEmpty()) {
    TField* field = View->DataSet->FindField(View->DataFieldName);
    if (field && RMIsBlobField(field)) View->LoadFromBlobField(field);
  }
  if (OnBeforePrint) OnBeforePrint(Memo, View);
}

void TRMReport::ExportObject(TRMView* View) {
  if (OnExportObject) OnExportObject(View, View->Left, View->Top);
}

QString TRMReport::GetExpressionText(const QString& Expression) {
  return endo::report::ToText(RMGlobalParser()->Evaluate(Expression));
}
