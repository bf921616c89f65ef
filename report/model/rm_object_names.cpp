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
  // Digits have no case: the upper-cased base serves every candidate.
  const QString upperBase = View.BaseName.toUpper();
  for (; n <= kMaxUniqueNameNumber; ++n) {
    if (!upperNames_.contains(upperBase + QString::number(n))) {
      View.SetPropValue(QStringLiteral("Name"), View.BaseName + QString::number(n));
      return;
    }
  }
}

}  // namespace endo::report
