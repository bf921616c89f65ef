#include "report/model/rm_object_names.h"

#include <QStringList>

#include "report/model/rm_page.h"
#include "report/model/rm_report.h"
#include "report/model/rm_view.h"

namespace endo::report {

namespace {

constexpr int kMaxUniqueNameNumber = 10000;

}  // namespace

ObjectNameSet::ObjectNameSet(TRMReport* Report) {
  if (!Report) return;
  TRMPages* pages = Report->Pages();
  for (int p = 0; p < pages->GetCount(); ++p) {
    TRMPage* page = pages->GetPage(p);
    for (int i = 0; i < page->ObjectCount(); ++i) Add(*page->Object(i));
  }
}

bool ObjectNameSet::HasObjectNamed(const QString& Name) const {
  return foldedObjectNames_.contains(Name.toCaseFolded());
}

void ObjectNameSet::Add(TRMView& View) {
  upperNames_.insert(View.Name.toUpper());
  foldedObjectNames_.insert(View.Name.toCaseFolded());
  QStringList sub;
  View.AddSubNames(sub);
  for (const QString& s : sub) upperNames_.insert(s.toUpper());
}

void ObjectNameSet::GiveUniqueName(TRMView& View) {
  int& n = firstFree_[View.BaseName];
  if (n < 1) n = 1;
  for (; n <= kMaxUniqueNameNumber; ++n) {
    const QString candidate = View.BaseName + QString::number(n);
    if (!upperNames_.contains(candidate.toUpper())) {
      View.SetPropValue(QStringLiteral("Name"), candidate);
      return;
    }
  }
}

}  // namespace endo::report
