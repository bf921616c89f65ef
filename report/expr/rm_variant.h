#pragma once
// Values of report expressions: QVariant with the arithmetic and comparison
// rules the report language relies on. Numbers are qint64 or double; texts
// QString; dates QDateTime (QDate and QTime are accepted too); Null is an
// invalid or null QVariant. Booleans count as -1 (true) and 0 (false) in
// arithmetic.
//
// Dates take part in arithmetic as days since 1899-12-30 (the fraction is the
// time of day): date + number and date - number give a date, date - date a
// number of days.
#include <QDateTime>
#include <QString>
#include <QVariant>

#include "platform/base/exception.h"

// An operation that cannot combine its operands (text that is no number, ...).
class EVariantError : public Exception {
 public:
  using Exception::Exception;
};
// Integer division (MOD) by zero.
class EDivByZero : public Exception {
 public:
  using Exception::Exception;
};

namespace endo::report {

bool IsNull(const QVariant& v);
bool IsText(const QVariant& v);
bool IsDate(const QVariant& v);
// An integer value (not a Boolean, whose text is "True" or "False").
bool IsWholeNumber(const QVariant& v);

// Text of a value: Null gives empty text; reals in the shortest form of up
// to 15 significant digits; dates "yyyy-MM-dd" plus " hh:mm:ss" unless at
// midnight (the process-wide formats of the workstation).
QString ToText(const QVariant& v);
// Number of a value; texts are converted (EVariantError when they are none).
double ToDouble(const QVariant& v);

double DateToDays(const QDateTime& dt);
QDateTime DaysToDate(double days);

QVariant Add(const QVariant& a, const QVariant& b);
QVariant Sub(const QVariant& a, const QVariant& b);
QVariant Mul(const QVariant& a, const QVariant& b);
QVariant Div(const QVariant& a, const QVariant& b);  // real; 0 when b equals 0
QVariant Mod(const QVariant& a, const QVariant& b);  // integers; EDivByZero
QVariant Neg(const QVariant& a);
// -1, 0 or 1. Null equals Null and is below every other value.
int Compare(const QVariant& a, const QVariant& b);
bool Equal(const QVariant& a, const QVariant& b);

}  // namespace endo::report
