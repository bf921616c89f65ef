/*
 * Sorts each QVariant into one of five kinds and picks the arithmetic, comparison or text form
 * from the kinds of the operands. Add, Sub, Mul and Compare first settle Null, then try an exact
 * path for two integers (Add and Compare also for two texts), and otherwise turn both sides into
 * doubles through DoubleOf. Dates travel that road as day counts from DateToDays, and date results
 * come back through DaysToDate. No state is kept between calls.
 */
#include "report/expr/rm_variant.h"

#include <cmath>
#include <limits>

namespace endo::report {
namespace {

enum Kind { kNull, kInt, kReal, kText, kDate };

const QDate kEpoch(1899, 12, 30);

// The type id without a call into the library (values are classified on
// every operator of every evaluation).
inline int TypeIdOf(const QVariant& v) { return v.data_ptr().type().id(); }

Kind KindOf(const QVariant& v) {
  const int id = TypeIdOf(v);
  if (id == QMetaType::UnknownType) return kNull;
  // A null QString is still text ('' in the language); only an invalid or a
  // database Null is Null.
  if (id == QMetaType::QString) return kText;
  switch (id) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
      return v.data_ptr().is_null ? kNull : kInt;  // plain values: null only when made without one
    case QMetaType::Double:
    case QMetaType::Float:
      return v.data_ptr().is_null ? kNull : kReal;
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
      return v.data_ptr().is_null ? kNull : kDate;
    default:
      return v.isNull() ? kNull : kText;
  }
}

qint64 IntOf(const QVariant& v) {
  switch (TypeIdOf(v)) {
    case QMetaType::LongLong:
      return *static_cast<const qint64*>(v.constData());
    case QMetaType::Int:
      return *static_cast<const int*>(v.constData());
    case QMetaType::Bool:
      return *static_cast<const bool*>(v.constData()) ? -1 : 0;
    default:
      return v.toLongLong();
  }
}

double RealOf(const QVariant& v) {
  if (TypeIdOf(v) == QMetaType::Double) return *static_cast<const double*>(v.constData());
  return v.toDouble();
}

// Avoids a copy for stored strings: the result then refers into v, otherwise to scratch, so both
// must outlive its use. Two operands need two scratch strings.
const QString& TextOf(const QVariant& v, QString& scratch) {
  if (TypeIdOf(v) == QMetaType::QString) return *static_cast<const QString*>(v.constData());
  scratch = v.toString();
  return scratch;
}

QDateTime DateOf(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::QDate:
      return QDateTime(v.toDate(), QTime(0, 0));
    case QMetaType::QTime:
      // A bare time is put on the epoch day, so it counts as zero days plus its fraction: 06:00
      // becomes 0.25.
      return QDateTime(kEpoch, v.toTime());
    default:
      return v.toDateTime();
  }
}

[[noreturn]] void CannotConvert(const char* from, const char* to) {
  throw EVariantError(std::string("Could not convert variant of type (") + from + ") into type (" + to + ")");
}

double TextToDouble(const QString& text) {
  bool ok = false;
  // Surrounding blanks are accepted, but empty text is no number and throws.
  const double d = text.trimmed().toDouble(&ok);
  if (!ok) CannotConvert("String", "Double");
  return d;
}

// Numeric kinds after converting texts: true when the result is an integer.

QVariant RealOrDate(double r, bool date) { return date ? QVariant(DaysToDate(r)) : QVariant(r); }

}  // namespace

bool IsNull(const QVariant& v) { return KindOf(v) == kNull; }
bool IsText(const QVariant& v) { return KindOf(v) == kText; }
bool IsDate(const QVariant& v) { return KindOf(v) == kDate; }
bool IsWholeNumber(const QVariant& v) { return KindOf(v) == kInt && v.typeId() != QMetaType::Bool; }

double DateToDays(const QDateTime& dt) {
  // For 1899-12-29 06:00 days is -1 and the fraction 0.25, which gives -1.25 and not -0.75.
  const double days = double(kEpoch.daysTo(dt.date()));
  const double frac = dt.time().isValid() ? dt.time().msecsSinceStartOfDay() / 86400000.0 : 0.0;
  // The fraction is the distance from midnight, also before 1899-12-30.
  return days >= 0 ? days + frac : days - frac;
}

QDateTime DaysToDate(double days) {
  const double whole = std::trunc(days);
  const double frac = std::fabs(days - whole);
  qint64 ms = qint64(std::llround(frac * 86400000.0));
  qint64 d = qint64(whole);
  // Rounding can reach a full day, which is no valid QTime. For 2.9999999999 whole is 2 and ms
  // rounds to 86400000, so the result is day 3 at midnight.
  if (ms >= 86400000) {
    ms -= 86400000;
    d += days >= 0 ? 1 : -1;
  }
  return QDateTime(kEpoch.addDays(d), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

QString ToText(const QVariant& v) {
  switch (KindOf(v)) {
    case kNull:
      return QString();
    case kInt:
      return v.typeId() == QMetaType::Bool ? (v.toBool() ? QStringLiteral("True") : QStringLiteral("False"))
                                           : QString::number(v.toLongLong());
    case kReal: {
      const double d = RealOf(v);
      // Covers negative zero too, which would otherwise print as "-0".
      if (d == 0) return QStringLiteral("0");
      // Fifteen digits hide binary noise, so 0.1 + 0.2 prints as 0.3. 1e20 comes as "1e+20" and
      // leaves as "1E20"; the second replace serves negative exponents.
      return QString::number(d, 'g', 15)
          .replace(QLatin1String("e+"), QLatin1String("E"))
          .replace(QLatin1Char('e'), QLatin1Char('E'));
    }
    case kDate: {
      const QDateTime dt = DateOf(v);
      if (dt.time() == QTime(0, 0) || !dt.time().isValid()) return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
      if (dt.date() == kEpoch) return dt.time().toString(QStringLiteral("hh:mm:ss"));
      return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    case kText:
      return v.toString();
  }
  return QString();
}

namespace {
double DoubleOf(const QVariant& v, Kind kind) {
  switch (kind) {
    case kNull:
      CannotConvert("Null", "Double");
    case kInt:
      return double(IntOf(v));
    case kReal:
      return RealOf(v);
    case kDate:
      return DateToDays(DateOf(v));
    case kText: {
      QString scratch;
      return TextToDouble(TextOf(v, scratch));
    }
  }
  return 0;
}
}  // namespace

double ToDouble(const QVariant& v) { return DoubleOf(v, KindOf(v)); }

QVariant Add(const QVariant& a, const QVariant& b) {
  const Kind ka = KindOf(a), kb = KindOf(b);
  if (ka == kNull || kb == kNull) return QVariant();
  if (ka == kText && kb == kText) {
    QString sa, sb;
    return TextOf(a, sa) + TextOf(b, sb);
  }
  if (ka == kInt && kb == kInt) {
    qint64 r;
    // When the sum does not fit in 64 bits, control drops to the real addition below: the largest
    // qint64 plus 1 gives about 9.22e18. There a text beside a number is converted as well, so "2"
    // + 3 is the real 5.
    if (!__builtin_add_overflow(IntOf(a), IntOf(b), &r)) return r;
  }
  return RealOrDate(DoubleOf(a, ka) + DoubleOf(b, kb), ka == kDate || kb == kDate);
}

QVariant Sub(const QVariant& a, const QVariant& b) {
  const Kind ka = KindOf(a), kb = KindOf(b);
  if (ka == kNull || kb == kNull) return QVariant();
  if (ka == kInt && kb == kInt) {
    qint64 r;
    if (!__builtin_sub_overflow(IntOf(a), IntOf(b), &r)) return r;
  }
  // Exactly one date keeps the result a date; with two dates the result is a plain number, so
  // 1900-01-02 minus 1900-01-01 is 1.
  return RealOrDate(DoubleOf(a, ka) - DoubleOf(b, kb), (ka == kDate) != (kb == kDate));
}

QVariant Mul(const QVariant& a, const QVariant& b) {
  const Kind ka = KindOf(a), kb = KindOf(b);
  if (ka == kNull || kb == kNull) return QVariant();
  if (ka == kInt && kb == kInt) {
    qint64 r;
    if (!__builtin_mul_overflow(IntOf(a), IntOf(b), &r)) return r;
  }
  return DoubleOf(a, ka) * DoubleOf(b, kb);
}

QVariant Div(const QVariant& a, const QVariant& b) {
  const Kind ka = KindOf(a), kb = KindOf(b);
  if (ka == kNull || kb == kNull) return QVariant();
  // Integers are divided as reals, so 7 / 2 is 3.5.
  const double x = DoubleOf(a, ka), y = DoubleOf(b, kb);
  if (y == 0) return 0.0;
  return x / y;
}

QVariant Mod(const QVariant& a, const QVariant& b) {
  if (IsNull(a) || IsNull(b)) return QVariant();
  auto toInt = [](const QVariant& v) -> qint64 {
    if (KindOf(v) == kInt) return IntOf(v);
    // Rounds in the current floating-point mode, by default half to even: 2.5 becomes 2 and 3.5
    // becomes 4.
    const double d = std::nearbyint(ToDouble(v));
    // Written as a negated test so that NaN fails it too; casting such a value to qint64 would be
    // undefined.
    if (!(std::fabs(d) < 9.2e18)) throw EVariantError("Invalid variant operation");
    return qint64(d);
  };
  const qint64 x = toInt(a), y = toInt(b);
  if (y == 0) throw EDivByZero("Division by zero");
  if (y == -1) return qint64(0);  // avoids the overflow of INT64_MIN % -1
  // The sign follows the dividend: -7 MOD 3 is -1.
  return x % y;
}

QVariant Neg(const QVariant& a) {
  switch (KindOf(a)) {
    case kNull:
      return QVariant();
    case kInt: {
      const qint64 x = IntOf(a);
      if (x != std::numeric_limits<qint64>::min()) return -x;
      // The smallest qint64 has no positive counterpart, so its negation is given as a real.
      return -double(x);
    }
    case kDate:
      return DaysToDate(-DateToDays(DateOf(a)));
    default:
      return -ToDouble(a);
  }
}

int Compare(const QVariant& a, const QVariant& b) {
  const Kind ka = KindOf(a), kb = KindOf(b);
  if (ka == kNull || kb == kNull) return ka == kb ? 0 : (ka == kNull ? -1 : 1);
  if (ka == kText && kb == kText) {
    QString sa, sb;
    const int c = TextOf(a, sa).compare(TextOf(b, sb));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // Compared as integers because doubles cannot tell 9007199254740993 from 9007199254740992.
  if (ka == kInt && kb == kInt) {
    const qint64 x = IntOf(a), y = IntOf(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // A text against a number or date is compared by value, so "10" is above 9, and text that is no
  // number throws EVariantError.
  const double x = DoubleOf(a, ka), y = DoubleOf(b, kb);
  return x < y ? -1 : (x > y ? 1 : 0);
}

bool Equal(const QVariant& a, const QVariant& b) { return Compare(a, b) == 0; }

}  // namespace endo::report
