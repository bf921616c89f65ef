#pragma once
// How Locate and Filter compare a field with a constant, as Jet does: a
// number equals a text only when the text is that number.
#include "platform/db/fields.h"

namespace endo::db {

inline bool IsDateField(const TField* f) {
  return f->DataType() == ftDate || f->DataType() == ftTime || f->DataType() == ftDateTime;
}

inline bool IsNumericField(const TField* f) {
  switch (f->DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftBoolean:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
    case ftLargeint:
      return true;
    default:
      return false;
  }
}

// The field's value as a number for comparing with a numeric constant;
// false for a Null and for a text that is not a number.
inline bool FieldNumber(const TField* f, double* out) {
  if (f->IsNull()) return false;
  if (IsNumericField(f) || IsDateField(f)) {
    *out = f->AsFloat();
    return true;
  }
  bool ok = false;
  *out = f->AsString().trimmed().toDouble(&ok);
  return ok;
}

}  // namespace endo::db
