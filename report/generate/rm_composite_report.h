#pragma once
// TRMCompositeReport: a report made of member reports, prepared one after the
// other into one set of pages.
#include <vector>

#include "report/model/rm_report.h"

class TRMCompositeReport : public TRMReport {
  Q_OBJECT
 public:
  explicit TRMCompositeReport(QObject* Owner = nullptr) : TRMReport(Owner) {}
  // The member reports in order (not owned).
  std::vector<TRMReport*> Reports;
  bool PrepareReport() override;
};
