#pragma once
// The texts of the designer's dialogs: the library's string-table text, or
// the dialog's own English text where the table has none.
#include <QString>

#include "report/expr/rm_library.h"

inline QString RMTextOr(int Id, const char* Fallback) {
  const QString text = RMLocalizedString(Id);
  return text.isEmpty() ? QString::fromUtf8(Fallback) : text;
}
