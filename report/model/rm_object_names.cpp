#include "report/model/rm_object_names.h"

#include <QStringList>
#include <charconv>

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
  qsizetype objects = 0;
  for (int p = 0; p < pages->GetCount(); ++p) objects += pages->GetPage(p)->ObjectCount();
  // Room for the report's names and as many again (a paste doubles a page).
  upperNames_.reserve(2 * objects);
  foldedObjectNames_.reserve(2 * objects);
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
  // Digits have no case: the upper-cased base serves every candidate. The
  // candidates are written into one buffer: a paste onto a page of many
  // objects of one kind tries as many numbers.
  QString candidate = View.BaseName.toUpper();
  const qsizetype baseLength = candidate.size();
  candidate.reserve(baseLength + 12);
  for (; n <= kMaxUniqueNameNumber; ++n) {
    char digits[12];
    const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    candidate.resize(baseLength);
    candidate.append(QLatin1StringView(digits, end - digits));
    if (!upperNames_.contains(candidate)) {
      View.SetPropValue(QStringLiteral("Name"), View.BaseName + QString::number(n));
      return;
    }
  }
}

}  // namespace endo::report
