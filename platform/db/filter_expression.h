#pragma once
// Filter expressions of data sets, as data sets filter: comparisons of
// fields with constants joined by AND, OR, NOT and brackets, e.g.
// "nb='sjxm'", "xb = '男' and (nl > 30 or kb = 'A*')", "name is null",
// "xm like '张%'", "Jcrq >= #2024-01-06#".
//  - Field names and text values compare without regard to case.
//  - A text constant ending in "*" matches by prefix unless
//    foNoPartialCompare is set.
//  - LIKE takes "*" or "%" for any run of characters, "?" or "_" for one.
//  - A number compared with a text field matches only texts that are that
//    number: a name never equals 0.
//  - A date field compares with #date# or with a text that is a date.
//  - A Null field satisfies no comparison but "<>" (and IS NULL).
// The text is parsed once; evaluating a record does no parsing.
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
