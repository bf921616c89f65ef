#pragma once
// Filter expressions of data sets: comparisons of fields with constants
// joined by AND/OR/NOT and parentheses, e.g. "nb='sjxm'",
// "xb = '男' and (nl > 30 or kb = 'A*')", "name is null". A text constant
// ending in "*" matches by prefix unless foNoPartialCompare is set.
#include <QString>
#include <memory>

#include "platform/db/db_types.h"

class TDataSet;

namespace endo::db {

class FilterExpression {
 public:
  // Throws EDatabaseError for a malformed expression or an unknown field.
  FilterExpression(TDataSet* dataSet, const QString& text, TFilterOptions options);
  ~FilterExpression();
  bool Evaluate() const;  // for the data set's active record

  struct Node;

 private:
  std::unique_ptr<Node> root_;
};

}  // namespace endo::db
