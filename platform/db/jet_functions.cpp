// Jet functions, Unicode case-insensitive comparison and exact SUM for
// SQLite connections.
#include <sqlite3.h>

#include <QDate>
#include <QDateTime>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/base/codepage.h"
#include "platform/db/date_values.h"
#include "platform/db/display_format.h"
#include "platform/db/jet_dialect.h"

namespace endo::db {
namespace {

// Folds one code point for comparison only. ASCII takes the short path by adding 32 ('A' 65
// becomes 'a' 97); the rest goes through Qt's case folding, one character to one character.
// CompareNoCase and LikeMatch both use it, so "=" and LIKE agree on which letters are equal.
char32_t Fold(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return QChar::toCaseFolded(uint(c));
}

// Collation callback: the lengths are passed in because SQLite does not promise a terminating NUL.
// The order is that of the folded code points, not of a language's alphabet. Indexes on NOCASE
// columns are stored in this order, so a change here or in Fold requires existing indexes to be
// rebuilt.
int CompareNoCase(void*, int n1, const void* s1, int n2, const void* s2) {
  const std::string_view t1(static_cast<const char*>(s1), size_t(n1)), t2(static_cast<const char*>(s2), size_t(n2));
  std::size_t p1 = 0, p2 = 0;
  while (p1 < t1.size() && p2 < t2.size()) {
    const char32_t a = Fold(codepage::NextUtf8(t1, p1)), b = Fold(codepage::NextUtf8(t2, p2));
    if (a != b) return a < b ? -1 : 1;
  }
  // All shared characters were equal, so the text with characters left is the greater one: "ab"
  // sorts before "ABC".
  if (p1 < t1.size()) return 1;
  if (p2 < t2.size()) return -1;
  return 0;
}

// LIKE: "%" any run, "_" one character, "[abc]", "[a-z]", "[!x]" character
// lists, optional escape character; case folded over all of Unicode.
bool LikeMatch(const char32_t* p, const char32_t* pe, const char32_t* s, const char32_t* se, char32_t esc) {
  while (p < pe) {
    char32_t c = *p;
    // The escape is tested first so that an escaped "%", "_" or "[" is compared as plain text. An
    // escape character at the very end of the pattern has nothing to protect and is treated like
    // any other character.
    if (esc && c == esc && p + 1 < pe) {
      if (s >= se || Fold(*s) != Fold(p[1])) return false;
      p += 2;
      ++s;
      continue;
    }
    if (c == '%') {
      while (p < pe && *p == '%') ++p;
      // A trailing "%" accepts whatever is left, even nothing, without looking at it.
      if (p == pe) return true;
      // Tries the rest of the pattern at each later position. With "a%c" against "abcc" the rest
      // "c" fails at "bcc", fails at "cc" because a "c" is left over, and matches at the last "c".
      for (const char32_t* t = s; t <= se; ++t)
        if (LikeMatch(p, pe, t, se, esc)) return true;
      return false;
    }
    // Each remaining kind of pattern element needs a character; this check also makes the reads of
    // *s below valid.
    if (s >= se) return false;
    if (c == '_') {
      ++p;
      ++s;
      continue;
    }
    if (c == '[') {
      const char32_t* q = p + 1;
      bool negate = q < pe && *q == '!';
      if (negate) ++q;
      const char32_t* close = q;
      if (close < pe && *close == ']') ++close;  // "[]]" lists a ']'
      while (close < pe && *close != ']') ++close;
      // Without a closing bracket the "[" is no list, and control falls through to the plain
      // comparison below, so "[ab" matches the text "[ab".
      if (close < pe) {
        bool in = false;
        const char32_t sc = Fold(*s);
        for (const char32_t* r = q; r < close; ++r) {
          // A range needs a character on both sides of the "-" inside the list: in "[a-]" both "a"
          // and "-" stand for themselves. Skipping two here, plus the loop's own step, moves past
          // all three characters.
          if (r + 2 < close && r[1] == '-') {
            if (sc >= Fold(r[0]) && sc <= Fold(r[2])) in = true;
            r += 2;
          } else if (Fold(*r) == sc) {
            in = true;
          }
        }
        // Covers both list forms: "[abc]" fails when the character was not found, "[!abc]" fails
        // when it was.
        if (in == negate) return false;
        p = close + 1;
        ++s;
        continue;
      }
    }
    if (Fold(c) != Fold(*s)) return false;
    ++p;
    ++s;
  }
  // The pattern is used up, so the match holds only if the text is too; "ab" does not match "abc".
  return s == se;
}

// Decodes to whole code points, so that "_" and the list members in LikeMatch stand for one
// character even outside the 16-bit range. NULL gives an empty string. The text is fetched before
// its byte count because fetching may convert the value, and the count must belong to the
// converted form.
std::u32string Utf32(sqlite3_value* v) {
  const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  std::u32string out;
  if (!p) return out;
  const std::string_view text(p, size_t(sqlite3_value_bytes(v)));
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) out.push_back(codepage::NextUtf8(text, pos));
  return out;
}

// SQLite turns "x LIKE y" into like(y, x), which is why the pattern comes first. A NULL on either
// side gives NULL, neither true nor false. A NULL or empty escape decodes to no characters and so
// ends in the error below.
void LikeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // like(pattern, value [, escape])
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  char32_t esc = 0;
  if (argc == 3) {
    std::u32string e = Utf32(argv[2]);
    if (e.size() != 1) {
      sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
      return;
    }
    esc = e[0];
  }
  const std::u32string pat = Utf32(argv[0]), val = Utf32(argv[1]);
  sqlite3_result_int(ctx, LikeMatch(pat.data(), pat.data() + pat.size(), val.data(), val.data() + val.size(), esc));
}

// --- exact SUM -----------------------------------------------------------------
// Sums integers exactly; REAL values with at most four decimals (currency) are
// added as ten-thousandths so that 0.1 + 0.2 gives exactly 0.3. Other REAL
// values fall back to a compensated floating-point sum.
struct SumState {
  // SQLite hands out this state as zeroed memory and no constructor runs, so every field must have
  // zero or false as its starting value.
  qint64 scaled = 0;  // ten-thousandths
  double other = 0, comp = 0;
  bool any = false, real = false, inexact = false, overflow = false;
};

// Runs once per row. NULL rows are skipped without setting `any`, so they do not turn an empty sum
// into 0. Integers and currency-like reals share the `scaled` total; only the remaining reals go
// to the floating-point total. One real value is enough to make the final result real.
void SumStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto* s = static_cast<SumState*>(sqlite3_aggregate_context(ctx, sizeof(SumState)));
  if (!s) return;
  // The numeric type is asked for so that text such as '12' counts as the integer 12; text that is
  // no number stays text and takes the real path.
  const int type = sqlite3_value_numeric_type(argv[0]);
  if (type == SQLITE_NULL) return;
  s->any = true;
  double d = sqlite3_value_double(argv[0]);
  if (type != SQLITE_INTEGER) s->real = true;
  if (type == SQLITE_INTEGER) {
    qint64 prod = 0;
    // Integers are scaled by 10000 too, to share one total with the currency values: 5 is added as
    // 50000. This leaves about 9.2e14 as the largest whole sum before the overflow flag is set.
    if (__builtin_mul_overflow(sqlite3_value_int64(argv[0]), qint64(10000), &prod) ||
        __builtin_add_overflow(s->scaled, prod, &s->scaled))
      s->overflow = true;
    return;
  }
  const double x = d * 10000.0;
  const double r = std::nearbyint(x);
  // 0.1 gives x = 1000 and is added exactly, while 1/3 gives 3333.33, a third away from the
  // nearest whole number, and goes to the other branch. The 9e15 bound stays below 2^53, up to
  // which a double holds every whole number.
  if (std::fabs(x - r) <= 1e-6 * std::max(1.0, std::fabs(x)) && std::fabs(r) < 9e15) {
    if (__builtin_add_overflow(s->scaled, qint64(r), &s->scaled)) s->overflow = true;
  } else {
    s->inexact = true;
    // `comp` holds the rounding error of the previous addition, which is taken off the next value
    // before it is added.
    const double y = d - s->comp;  // Kahan
    const double t = s->other + y;
    s->comp = (t - s->other) - y;
    s->other = t;
  }
}

// A size of 0 asks for the existing state without creating one, so a group with no rows yields a
// null pointer and, like a group of only NULLs, the result NULL.
void SumFinal(sqlite3_context* ctx) {
  auto* s = static_cast<SumState*>(sqlite3_aggregate_context(ctx, 0));
  if (!s || !s->any) {
    sqlite3_result_null(ctx);
    return;
  }
  // Checked before the totals are used, because after an overflow `scaled` holds a wrapped value.
  if (s->overflow) {
    sqlite3_result_error(ctx, "integer overflow", -1);
    return;
  }
  if (!s->real) {
    // With integers alone `scaled` is a multiple of 10000, so this division leaves no remainder
    // and the result keeps the integer type.
    sqlite3_result_int64(ctx, s->scaled / 10000);
    return;
  }
  // 0.1 + 0.2 arrives here as 1000 + 2000 = 3000, and one division gives the double nearest to
  // 0.3.
  sqlite3_result_double(ctx, double(s->scaled) / 10000.0 + s->other);
}

// --- Jet functions --------------------------------------------------------------

QString Arg(sqlite3_value* v) {
  auto p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return p ? QString::fromUtf8(p, sqlite3_value_bytes(v)) : QString();
}
// SQLITE_TRANSIENT makes SQLite copy the bytes at once; they belong to the local array `b`, which
// is gone after the return.
void ResultText(sqlite3_context* ctx, const QString& s) {
  const QByteArray b = s.toUtf8();
  sqlite3_result_text(ctx, b.constData(), int(b.size()), SQLITE_TRANSIENT);
}
// Date arguments: the stored forms, and ISO text with a "T".
constexpr std::string_view kArgumentDatePatterns[] = {"yyyy-M-d H:m:s", "yyyy-M-d",         "yyyy-M-d H:m",
                                                      "yyyy-M-dTH:m:s", "yyyy-M-dTH:m:s.z", "yyyy-M-d H:m:s.z"};

// Text that fits none of the patterns gives an invalid QDateTime, which callers must test before
// using its parts.
QDateTime ArgDate(sqlite3_value* v) { return ParseDateText(Arg(v), kArgumentDatePatterns); }
// Called before arguments are read, since Arg turns NULL into an empty text that could no longer
// be told from a real one.
bool AnyNull(int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
  return false;
}

using Fn = void (*)(sqlite3_context*, int, sqlite3_value**);

// The part is a template argument because SQLite passes no selector: each SQL name in the table
// below gets its own function pointer, such as DatePart<1> for month.
template <int Part>
void DatePart(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const QDateTime d = ArgDate(argv[0]);
  if (!d.isValid()) return sqlite3_result_error(ctx, "Data type mismatch in criteria expression.", -1);
  int v = 0;
  switch (Part) {
    case 0:
      v = d.date().year();
      break;
    case 1:
      v = d.date().month();
      break;
    case 2:
      v = d.date().day();
      break;
    case 3:
      v = d.time().hour();
      break;
    case 4:
      v = d.time().minute();
      break;
    case 5:
      v = d.time().second();
      break;
    case 6:
      // Qt numbers Monday 1 to Sunday 7; the remainder makes Sunday 0, so the results run from
      // Sunday 1 through Monday 2 to Saturday 7.
      v = d.date().dayOfWeek() % 7 + 1;
      break;  // Sunday = 1
  }
  sqlite3_result_int(ctx, v);
}

void NowFn(sqlite3_context* ctx, int, sqlite3_value**) {
  ResultText(ctx,
             DateTimeStorageText(QDateTime::currentDateTime().addMSecs(-QDateTime::currentDateTime().time().msec())));
}
// Drops the time of day: "2024-03-05 14:30:00" gives "2024-03-05", the same text as a stored
// midnight value, so the two compare equal.
void DateValueFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const QDateTime d = ArgDate(argv[0]);
  if (!d.isValid()) return sqlite3_result_error(ctx, "Data type mismatch in criteria expression.", -1);
  ResultText(ctx, d.date().toString(QStringLiteral("yyyy-MM-dd")));
}
// Brings the accepted spellings into the one stored form, so that the result can be compared as
// text with date columns.
void CDateFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const QDateTime d = ArgDate(argv[0]);
  if (!d.isValid()) return sqlite3_result_error(ctx, "Data type mismatch in criteria expression.", -1);
  ResultText(ctx, DateTimeStorageText(d));
}

// The lower bound of 0 matters: QString::left returns the whole string for a negative count.
// RightFn guards against the same thing.
void LeftFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  ResultText(ctx, Arg(argv[0]).left(qMax(0, sqlite3_value_int(argv[1]))));
}
void RightFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  ResultText(ctx, Arg(argv[0]).right(qMax(0, sqlite3_value_int(argv[1]))));
}
// Positions count from 1: Mid("abcdef", 2, 3) is "bcd". A start below 1 is read as 1, and a
// negative length as 0, since QString::mid takes a length of -1 to mean the rest of the text.
void MidFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const QString s = Arg(argv[0]);
  const int start = qMax(1, sqlite3_value_int(argv[1]));
  ResultText(ctx, argc > 2 ? s.mid(start - 1, qMax(0, sqlite3_value_int(argv[2]))) : s.mid(start - 1));
}
// Counts UTF-16 units, as do LeftFn, RightFn and MidFn, so lengths and positions fit together; a
// character outside the 16-bit range counts as two.
void LenFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  sqlite3_result_int(ctx, int(Arg(argv[0]).size()));
}
void UCaseFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  ResultText(ctx, Arg(argv[0]).toUpper());
}
void LCaseFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  ResultText(ctx, Arg(argv[0]).toLower());
}
void InStrFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // InStr([start,] text, find)
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  int start = 1, a = 0;
  // With three arguments the start comes first and shifts the other two by one, which `a` accounts
  // for.
  if (argc == 3) {
    start = qMax(1, sqlite3_value_int(argv[0]));
    a = 1;
  }
  // indexOf gives -1 when nothing is found, so adding 1 yields both the 1-based position and the 0
  // for "not found". The position counts from the start of the text, not from `start`: InStr(3,
  // "abcabc", "a") is 4.
  sqlite3_result_int(ctx, int(Arg(argv[a]).indexOf(Arg(argv[a + 1]), start - 1, Qt::CaseInsensitive) + 1));
}
// A NULL condition counts as false; any nonzero number, Jet's -1 included, is true. SQLite
// evaluates both value arguments before the call, so an error in the branch not chosen still fails
// the statement.
void IIfFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const bool cond = sqlite3_value_type(argv[0]) != SQLITE_NULL && sqlite3_value_double(argv[0]) != 0.0;
  sqlite3_result_value(ctx, cond ? argv[1] : argv[2]);
}
// The value passes through with its own type. A NULL becomes the second argument or, without one,
// the integer 0.
void NzFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_NULL) return sqlite3_result_value(ctx, argv[0]);
  if (argc > 1) return sqlite3_result_value(ctx, argv[1]);
  sqlite3_result_int(ctx, 0);
}
void ValFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // Leading number of the text, blanks ignored; 0 when none.
  QString s = Arg(argv[0]);
  s.remove(' ');
  int n = 0;
  if (n < s.size() && (s[n] == '-' || s[n] == '+')) ++n;
  while (n < s.size() && (s[n].isDigit() || s[n] == '.')) ++n;
  bool ok = false;
  const double d = s.left(n).toDouble(&ok);
  // Whole numbers are returned as integers: Val("12 34abc") is the integer 1234, while "12.5"
  // stays real. The bound keeps the conversion to qint64 in range.
  if (ok && d == std::floor(d) && std::fabs(d) < 9e15)
    sqlite3_result_int64(ctx, qint64(d));
  else
    sqlite3_result_double(ctx, ok ? d : 0.0);
}
void CStrFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  // Fifteen significant digits hide binary rounding noise: the double sum 0.1 + 0.2 becomes "0.3",
  // and 2.0 becomes "2", where SQLite's own text would be "2.0".
  if (sqlite3_value_type(argv[0]) == SQLITE_FLOAT)
    return ResultText(ctx, QString::number(sqlite3_value_double(argv[0]), 'g', 15));
  ResultText(ctx, Arg(argv[0]));
}
void CIntFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  // Banker's rounding, as Jet's CInt/CLng.
  sqlite3_result_int64(ctx, qint64(std::nearbyint(sqlite3_value_double(argv[0]))));
}
void CDblFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, sqlite3_value_double(argv[0]));
}
// Rounds down, so Int(-2.5) is -3, whereas FixFn cuts toward zero and gives -2; they agree for
// positive numbers.
void IntFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  sqlite3_result_int64(ctx, qint64(std::floor(sqlite3_value_double(argv[0]))));
}
void FixFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  sqlite3_result_int64(ctx, qint64(std::trunc(sqlite3_value_double(argv[0]))));
}
// Keeps the place of the sign: 12.5 gives " 12.5" and -3 gives "-3".
void StrFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const double d = sqlite3_value_double(argv[0]);
  ResultText(ctx, (d >= 0 ? QStringLiteral(" ") : QString()) + QString::number(d, 'g', 15));
}
// Returns -1 for true because TranslateJet rewrites True to -1, so "IsNull(x) = True" compares
// equal.
void IsNullFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_result_int(ctx, sqlite3_value_type(argv[0]) == SQLITE_NULL ? -1 : 0);
}

// Format(value, pattern): date patterns with y/m/d/h/n/s ("yyyy-mm-dd",
// "hh:nn:ss"), number patterns "0.00", "#,##0.00"; without a pattern the
// value's text.
void FormatFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const QString pattern = argc > 1 ? Arg(argv[1]) : QString();
  const int type = sqlite3_value_type(argv[0]);
  if (pattern.isEmpty())
    return ResultText(ctx,
                      type == SQLITE_FLOAT ? QString::number(sqlite3_value_double(argv[0]), 'g', 15) : Arg(argv[0]));
  const QString lp = pattern.toLower();
  // Dates are stored as text, so only a text value can take the date path, and only when the
  // pattern has a date letter. Text that is no date comes back unchanged; everything else is
  // formatted as a number.
  if (type == SQLITE_TEXT && (lp.contains('y') || lp.contains('d') || lp.contains('m') || lp.contains('h') ||
                              lp.contains('n') || lp.contains('s'))) {
    const QDateTime d = ArgDate(argv[0]);
    return ResultText(ctx, d.isValid() ? FormatDateTime(pattern, d) : Arg(argv[0]));
  }
  ResultText(ctx, FormatFloat(pattern, sqlite3_value_double(argv[0])));
}

// a \ b: both rounded to integers (ties to even), the quotient truncated.
void IntDivFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const qint64 a = qint64(std::nearbyint(sqlite3_value_double(argv[0])));
  const qint64 b = qint64(std::nearbyint(sqlite3_value_double(argv[1])));
  if (b == 0) return sqlite3_result_error(ctx, "Division by zero", -1);
  sqlite3_result_int64(ctx, a / b);
}

// Interval codes of DateAdd, DateDiff and DatePart.
enum class Interval { Year, Quarter, Month, DayOfYear, Day, Weekday, Week, Hour, Minute, Second, Bad };

// Compares the whole code, ignoring case and outer blanks, since "y" and "yyyy" or "w" and "ww"
// mean different intervals. Unknown codes give Bad, which the callers must reject before their
// switch, because their default branches stand for a real interval.
Interval ArgInterval(sqlite3_value* v) {
  static const struct {
    const char* code;
    Interval interval;
  } kCodes[] = {{"yyyy", Interval::Year}, {"q", Interval::Quarter}, {"m", Interval::Month}, {"y", Interval::DayOfYear},
                {"d", Interval::Day},     {"w", Interval::Weekday}, {"ww", Interval::Week}, {"h", Interval::Hour},
                {"n", Interval::Minute},  {"s", Interval::Second}};
  const QString code = Arg(v).trimmed().toLower();
  for (const auto& c : kCodes)
    if (code == QLatin1String(c.code)) return c.interval;
  return Interval::Bad;
}

void ResultDate(sqlite3_context* ctx, const QDateTime& d) { ResultText(ctx, DateTimeStorageText(d)); }

void DateAddFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const Interval in = ArgInterval(argv[0]);
  // A fractional count is cut toward zero: 1.9 adds 1 and -1.9 takes away 1.
  const qint64 n = qint64(std::trunc(sqlite3_value_double(argv[1])));
  const QDateTime d = ArgDate(argv[2]);
  if (in == Interval::Bad) return sqlite3_result_error(ctx, "Invalid procedure call or argument", -1);
  if (!d.isValid()) return sqlite3_result_error(ctx, "Data type mismatch in criteria expression.", -1);
  switch (in) {
    case Interval::Year:
      return ResultDate(ctx, d.addYears(int(n)));
    case Interval::Quarter:
      return ResultDate(ctx, d.addMonths(int(n * 3)));
    case Interval::Month:
      // Qt falls back to the last day when the target month is shorter: 2024-01-31 plus one month
      // is 2024-02-29. The year and quarter steps behave alike.
      return ResultDate(ctx, d.addMonths(int(n)));
    case Interval::Week:
      return ResultDate(ctx, d.addDays(n * 7));
    case Interval::Hour:
      return ResultDate(ctx, d.addSecs(n * 3600));
    case Interval::Minute:
      return ResultDate(ctx, d.addSecs(n * 60));
    case Interval::Second:
      return ResultDate(ctx, d.addSecs(n));
    default:
      return ResultDate(ctx, d.addDays(n));  // y, d, w: days
  }
}

// Sunday of the week of d (weeks start on Sunday, as Jet's default).
qint64 WeekStart(const QDate& d) { return d.toJulianDay() - d.dayOfWeek() % 7; }

void DateDiffFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(3, argv)) return sqlite3_result_null(ctx);
  const Interval in = ArgInterval(argv[0]);
  const QDateTime a = ArgDate(argv[1]), b = ArgDate(argv[2]);
  if (in == Interval::Bad) return sqlite3_result_error(ctx, "Invalid procedure call or argument", -1);
  if (!a.isValid() || !b.isValid()) return sqlite3_result_error(ctx, "Data type mismatch in criteria expression.", -1);
  (void)argc;
  const QDate da = a.date(), db = b.date();
  // Jet counts the interval boundaries crossed between the two values.
  auto secondsOf = [](const QDateTime& d) {
    // Built from the date and clock time as written, without a time zone, so daylight saving
    // changes do not alter the differences. Each day starts at a multiple of 86400, which puts
    // hour and minute boundaries at multiples of 3600 and 60.
    return d.date().toJulianDay() * 86400 + d.time().msecsSinceStartOfDay() / 1000;
  };
  qint64 v = 0;
  switch (in) {
    case Interval::Year:
      // The day plays no part: 2023-12-31 to 2024-01-01 is one year. The result is negative when
      // the second date is the earlier one.
      v = db.year() - da.year();
      break;
    case Interval::Quarter:
      v = (db.year() * 4 + (db.month() - 1) / 3) - (da.year() * 4 + (da.month() - 1) / 3);
      break;
    case Interval::Month:
      v = (db.year() * 12 + db.month()) - (da.year() * 12 + da.month());
      break;
    case Interval::Weekday:
      // Counts full spans of seven days, unlike the calendar weeks of the next case: Friday
      // 2024-03-01 to Monday 2024-03-04 gives 3 / 7 = 0 here but 1 there, as a Sunday lies
      // between.
      v = (db.toJulianDay() - da.toJulianDay()) / 7;
      break;
    case Interval::Week:
      v = (WeekStart(db) - WeekStart(da)) / 7;
      break;
    case Interval::Hour:
      // Each side is divided before subtracting, which counts boundaries and not elapsed time:
      // 10:59 to 11:01 is one hour.
      v = secondsOf(b) / 3600 - secondsOf(a) / 3600;
      break;
    case Interval::Minute:
      v = secondsOf(b) / 60 - secondsOf(a) / 60;
      break;
    case Interval::Second:
      v = secondsOf(b) - secondsOf(a);
      break;
    default:
      v = db.toJulianDay() - da.toJulianDay();
      break;  // d, y
  }
  sqlite3_result_int64(ctx, v);
}

void DatePartFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const Interval in = ArgInterval(argv[0]);
  const QDateTime d = ArgDate(argv[1]);
  if (in == Interval::Bad) return sqlite3_result_error(ctx, "Invalid procedure call or argument", -1);
  if (!d.isValid()) return sqlite3_result_error(ctx, "Data type mismatch in criteria expression.", -1);
  const QDate day = d.date();
  int v = 0;
  switch (in) {
    case Interval::Year:
      v = day.year();
      break;
    case Interval::Quarter:
      v = (day.month() - 1) / 3 + 1;
      break;
    case Interval::Month:
      v = day.month();
      break;
    case Interval::DayOfYear:
      v = day.dayOfYear();
      break;
    case Interval::Day:
      v = day.day();
      break;
    case Interval::Weekday:
      v = day.dayOfWeek() % 7 + 1;
      break;  // Sunday = 1
    case Interval::Week:
      // Week 1 is the one holding January 1, however short. In 2024 it starts on Sunday
      // 2023-12-31, so January 7 is 7 / 7 + 1 = week 2.
      v = int((WeekStart(day) - WeekStart(QDate(day.year(), 1, 1))) / 7 + 1);
      break;
    case Interval::Hour:
      v = d.time().hour();
      break;
    case Interval::Minute:
      v = d.time().minute();
      break;
    default:
      v = d.time().second();
      break;
  }
  sqlite3_result_int(ctx, v);
}

// `args` is the exact number of arguments SQLite will accept, so a function with an optional
// argument has one entry per count.
struct FnDef {
  const char* name;
  int args;
  Fn fn;
};

}  // namespace

// SQLite keeps functions and collations per connection, so this has to run on each one before
// statements that use them. The names NOCASE, like and sum replace the built-in versions there.
void RegisterJetFunctions(sqlite3* db) {
  sqlite3_create_collation(db, "NOCASE", SQLITE_UTF8, nullptr, CompareNoCase);
  // Deterministic means the same arguments give the same result, which lets SQLite evaluate a call
  // with constant arguments once per statement. A function that reads the clock or other outside
  // state must not get this flag.
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  sqlite3_create_function(db, "like", 2, flags, nullptr, LikeFunction, nullptr, nullptr);
  sqlite3_create_function(db, "like", 3, flags, nullptr, LikeFunction, nullptr, nullptr);
  sqlite3_create_function(db, "sum", 1, flags, nullptr, nullptr, SumStep, SumFinal);
  static const FnDef defs[] = {
      {"year", 1, DatePart<0>},
      {"month", 1, DatePart<1>},
      {"day", 1, DatePart<2>},
      {"hour", 1, DatePart<3>},
      {"minute", 1, DatePart<4>},
      {"second", 1, DatePart<5>},
      {"weekday", 1, DatePart<6>},
      {"datevalue", 1, DateValueFn},
      {"cdate", 1, CDateFn},
      {"jet_left", 2, LeftFn},
      {"jet_right", 2, RightFn},
      {"mid", 2, MidFn},
      {"mid", 3, MidFn},
      {"len", 1, LenFn},
      {"ucase", 1, UCaseFn},
      {"lcase", 1, LCaseFn},
      {"jet_instr", 2, InStrFn},
      {"jet_instr", 3, InStrFn},
      {"iif", 3, IIfFn},
      {"nz", 1, NzFn},
      {"nz", 2, NzFn},
      {"val", 1, ValFn},
      {"cstr", 1, CStrFn},
      {"cint", 1, CIntFn},
      {"clng", 1, CIntFn},
      {"cdbl", 1, CDblFn},
      {"csng", 1, CDblFn},
      {"ccur", 1, CDblFn},
      {"jet_int", 1, IntFn},
      {"fix", 1, FixFn},
      {"jet_str", 1, StrFn},
      {"isnull", 1, IsNullFn},
      {"jet_format", 1, FormatFn},
      {"jet_format", 2, FormatFn},
      {"jet_idiv", 2, IntDivFn},
      {"dateadd", 3, DateAddFn},
      {"datediff", 3, DateDiffFn},
      {"datediff", 4, DateDiffFn},
      {"datepart", 2, DatePartFn},
  };
  for (const FnDef& d : defs) sqlite3_create_function(db, d.name, d.args, flags, nullptr, d.fn, nullptr, nullptr);
  // Registered apart from the table because its result changes with time, so it must go without
  // the deterministic flag.
  sqlite3_create_function(db, "now", 0, SQLITE_UTF8, nullptr, NowFn, nullptr, nullptr);
}

}  // namespace endo::db
