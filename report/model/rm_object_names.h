#pragma once
// The names the objects of a report already carry, gathered once, so that
// many new objects in a row (a paste) are checked and named without walking
// every page for each of them.
#include <QHash>
#include <QSet>
#include <QString>

class TRMReport;
class TRMView;

namespace endo::report {

class ObjectNameSet {
 public:
  // The names of every object of Report's pages and their sub-names; empty
  // for no report.
  explicit ObjectNameSet(TRMReport* Report);

  // True when an object carries Name, without regard to case (the report's
  // FindObject rule: object names only, no sub-names).
  bool HasObjectNamed(const QString& Name) const;
  // Adds View's name and sub-names; call it once View is on a page.
  void Add(TRMView& View);
  // View's BaseName + the smallest n in 1..10000 that no name of the set
  // takes (upper-cased), set through SetPropValue; the name is kept when all
  // are taken. View is not added.
  void GiveUniqueName(TRMView& View);

 private:
  QSet<QString> upperNames_;
  QSet<QString> foldedObjectNames_;
  // Per base name, the number below which every candidate is taken; the
  // set only grows, so the search resumes there.
  QHash<QString, int> firstFree_;
};

}  // namespace endo::report
