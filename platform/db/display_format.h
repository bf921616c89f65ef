#pragma once
// Number and date patterns of the host framework, shared by the fields'
// DisplayFormat/EditFormat and Jet's Format() function.
#include <QDateTime>
#include <QString>

namespace endo::db {

// Number patterns: "0" a digit always shown, "#" a digit shown when
// significant, "." the decimal point, "," thousands grouping anywhere in the
// integer part, 'text' or "text" literal text, other characters as they
// are; up to three sections "positive;negative;zero" (a negative value in
// its own section is shown without its sign). An empty pattern gives the
// shortest text of the value.
QString FormatFloat(const QString& pattern, double value);

// Date patterns: yyyy/yy, m/mm (month, or minutes right after an hour),
// d/dd, h/hh, n/nn, s/ss; "text" or 'text' literal; other characters as
// they are.
QString FormatDateTime(const QString& pattern, const QDateTime& value);

}  // namespace endo::db
