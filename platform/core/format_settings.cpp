/*
 * Turns dates, times and numbers into text, and text into dates, by format strings with their own
 * pattern letters. One shared Settings object, filled from the system locale on first use, holds
 * the date and time formats and separators; the setters change it for every later call. For
 * output, a format is translated into Qt's letters and QLocale does the writing, while StrToDate
 * reads the short date format only for the order of the parts. Numbers take another path: a double
 * becomes decimal digits, the digits are rounded as text, and the integer and fraction parts are
 * then laid out by a fixed count of decimals or by a pattern.
 */
#include "platform/core/format_settings.h"

#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "platform/base/exception.h"

namespace endo::formats {

namespace {

// Both formats are kept in this module's letters, with '/' and ':' standing for the separators.
// The real separators are put in at translation, so changing one needs no change to the format.
struct Settings {
  QString shortDate;
  QString longTime;
  QChar dateSeparator;
  QChar timeSeparator;
  bool update = true;
};

// A Qt locale format in the pattern letters of this module, with the first
// separator found among `separators` replaced by `placeholder` ('/' or ':').
// Returns the separator found (or `fallback`).
QChar FromQtFormat(const QString& qt, const QString& separators, QChar placeholder, QChar fallback, QString* out) {
  // The separator is found before the conversion because only this one character becomes the
  // placeholder: "yyyy-MM-dd" gives "yyyy/mm/dd" and returns '-'.
  QChar separator = fallback;
  for (QChar c : qt) {
    if (separators.contains(c)) {
      separator = c;
      break;
    }
  }
  QString result;
  for (int i = 0; i < qt.size();) {
    const QChar c = qt[i];
    int run = 1;
    while (i + run < qt.size() && qt[i + run] == c) ++run;
    if (c == QLatin1Char('\'')) {
      // Quoted text (a doubled quote is one quote character).
      int end = i + 1;
      QString text;
      while (end < qt.size()) {
        if (qt[end] == QLatin1Char('\'')) {
          if (end + 1 < qt.size() && qt[end + 1] == QLatin1Char('\'')) {
            text += QLatin1Char('\'');
            end += 2;
            continue;
          }
          break;
        }
        text += qt[end++];
      }
      if (!text.isEmpty()) result += QLatin1Char('"') + text + QLatin1Char('"');
      // Steps past the closing quote; without one, end is already the size and the loop ends.
      i = end + 1;
      continue;
    }
    switch (c.unicode()) {
      case 'y':
        result += QString(run <= 2 ? 2 : 4, QLatin1Char('y'));
        break;
      // Qt writes months as M and minutes as m; here months are m and minutes n, so both letters
      // change.
      case 'M':
        result += QString(run, QLatin1Char('m'));
        break;
      case 'd':
        result += QString(run, QLatin1Char('d'));
        break;
      case 'H':
      case 'h':
        result += QString(std::min(run, 2), QLatin1Char('h'));
        break;
      case 'm':
        result += QString(std::min(run, 2), QLatin1Char('n'));
        break;
      case 's':
        result += QString(std::min(run, 2), QLatin1Char('s'));
        break;
      case 'z':
        result += QString(run == 1 ? 1 : 3, QLatin1Char('z'));
        break;
      case 'A':
      case 'a':
        // Qt's two-letter marker becomes "ampm", so "h:mm AP" gives "h:nn ampm". The index moves
        // by hand, since run counts only the first letter.
        if (i + 1 < qt.size() && (qt[i + 1] == QLatin1Char('P') || qt[i + 1] == QLatin1Char('p'))) {
          result += QStringLiteral("ampm");
          i += 2;
          continue;
        }
        result += QString(run, c);
        break;
      // The space before a dropped time zone is removed by the trim at the end: "HH:mm:ss t"
      // becomes "hh:nn:ss".
      case 't':
        break;  // time zone: not part of these formats
      default:
        if (c == separator)
          result += QString(run, placeholder);
        else if (c.isLetter())
          result += QLatin1Char('"') + QString(run, c) + QLatin1Char('"');
        else
          result += QString(run, c);
    }
    i += run;
  }
  *out = result.trimmed();
  return separator;
}

// Replaces both formats and both separators but leaves the update flag as it was. The fallbacks
// keep the formats from being empty when the locale gives nothing usable.
void LoadFromSystem(Settings& s) {
  const QLocale locale = QLocale::system();
  s.dateSeparator = FromQtFormat(locale.dateFormat(QLocale::ShortFormat), QStringLiteral("/-.年"), QLatin1Char('/'),
                                 QLatin1Char('/'), &s.shortDate);
  s.timeSeparator = FromQtFormat(locale.timeFormat(QLocale::LongFormat), QStringLiteral(":.时"), QLatin1Char(':'),
                                 QLatin1Char(':'), &s.longTime);
  if (s.shortDate.isEmpty()) s.shortDate = QStringLiteral("yyyy/mm/dd");
  if (s.longTime.isEmpty()) s.longTime = QStringLiteral("hh:nn:ss");
}

// The function-local static delays reading the system locale until the first call. The reference
// lets the setters and SystemSettingsChanged alter the one shared object.
Settings& Current() {
  static Settings settings = [] {
    Settings s;
    LoadFromSystem(s);
    return s;
  }();
  return settings;
}

// Qt format text under construction: runs of literal text are joined and
// quoted once, since two quoted runs side by side would read as a quote.
struct QtFormat {
  QString text;
  QString pending;
  void Literal(const QString& literal) { pending += literal; }
  // Pending literal text is written before the code, which keeps the two in the order they were
  // added.
  QtFormat& operator+=(const QString& code) {
    Flush();
    text += code;
    return *this;
  }
  // Also has to run after the last piece, or trailing literal text would be lost. A quote inside
  // the text is doubled, as Qt expects: o'clock becomes 'o''clock'.
  void Flush() {
    if (pending.isEmpty()) return;
    QString quoted = pending;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    text += QLatin1Char('\'') + quoted + QLatin1Char('\'');
    pending.clear();
  }
};

bool HasAmPm(const QString& format) {
  const QString lower = format.toLower();
  return lower.contains(QStringLiteral("am/pm")) || lower.contains(QStringLiteral("a/p")) ||
         lower.contains(QStringLiteral("ampm"));
}

// Translates a format into Qt's letters. `midnight` drops the time part of
// "c" (the date-time format shows no time at exactly midnight).
void Translate(const QString& format, bool midnight, int depth, QtFormat* out, QChar dateSeparator) {
  const Settings& s = Current();
  // Must be known before the loop, because the marker usually comes after the hour it affects.
  // Each nested format is checked for itself.
  const bool twelveHour = HasAmPm(format);
  // Set by an hour and kept across separators and literal text, so that "mm" in "hh:mm" means
  // minutes, while "mm" in "yyyy/mm/dd" means the month.
  bool afterHour = false;
  auto literal = [out](const QString& text) { out->Literal(text); };
  auto nested = [&](const QString& inner) {
    // The stored formats may themselves hold "c", "ddddd" or "t". The depth limit keeps a format
    // that refers to itself from recursing forever; a reference below the second nested level adds
    // nothing.
    if (depth < 2) Translate(inner, midnight, depth + 1, out, dateSeparator);
  };
  for (int i = 0; i < format.size();) {
    const QChar c = format[i];
    const QChar lower = c.toLower();
    // Upper and lower case count as one run, so "YyYy" is a four-letter year.
    int run = 1;
    while (i + run < format.size() && format[i + run].toLower() == lower) ++run;
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      // Text in quotes is copied without its quotes; when the closing one is absent, the rest of
      // the format is literal.
      const int end = format.indexOf(c, i + 1);
      literal(format.mid(i + 1, (end < 0 ? format.size() : end) - i - 1));
      i = end < 0 ? format.size() : end + 1;
      continue;
    }
    switch (lower.unicode()) {
      case 'c':
        nested(s.shortDate);
        if (!midnight) {
          literal(QStringLiteral(" "));
          nested(s.longTime);
        }
        // Only one letter is used up, so a second "c" would write the date and time again.
        run = 1;
        afterHour = false;
        break;
      case 'd':
        if (run >= 5)
          nested(s.shortDate);
        else
          *out += QString(run, QLatin1Char('d'));
        // Five or six letters are one short date; a seventh starts a new run and is read as a
        // plain day.
        run = std::min(run, 6);
        afterHour = false;
        break;
      // Qt has only the two-digit and four-digit forms, so one letter widens to "yy" and three to
      // "yyyy".
      case 'y':
        *out += run <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
        afterHour = false;
        break;
      case 'm':
        if (afterHour)
          *out += run == 1 ? QStringLiteral("m") : QStringLiteral("mm");
        else
          *out += QString(std::min(run, 4), QLatin1Char('M'));
        afterHour = false;
        break;
      case 'n':
        *out += run == 1 ? QStringLiteral("m") : QStringLiteral("mm");
        afterHour = false;
        break;
      // Qt's H is the 24-hour clock whatever else the format holds, while its h follows the am/pm
      // marker.
      case 'h':
        *out += QString(std::min(run, 2), twelveHour ? QLatin1Char('h') : QLatin1Char('H'));
        afterHour = true;
        break;
      case 's':
        *out += run == 1 ? QStringLiteral("s") : QStringLiteral("ss");
        afterHour = false;
        break;
      case 'z':
        *out += run == 1 ? QStringLiteral("z") : QStringLiteral("zzz");
        afterHour = false;
        break;
      // One letter is the short form, hours and minutes; two are the long time format. A third
      // letter starts over.
      case 't':
        if (run >= 2)
          nested(s.longTime);
        else
          nested(QStringLiteral("hh:nn"));
        run = std::min(run, 2);
        afterHour = false;
        break;
      case 'a': {
        // The longer markers are looked for in the text itself, because run covers only equal
        // letters. The run is then set to the marker's length so the loop steps over all of it.
        const QString rest = format.mid(i).toLower();
        if (rest.startsWith(QStringLiteral("am/pm"))) {
          *out += format[i].isUpper() ? QStringLiteral("AP") : QStringLiteral("ap");
          run = 5;
        } else if (rest.startsWith(QStringLiteral("a/p"))) {
          *out += format[i].isUpper() ? QStringLiteral("AP") : QStringLiteral("ap");
          run = 3;
        } else if (rest.startsWith(QStringLiteral("ampm"))) {
          *out += QStringLiteral("AP");
          run = 4;
        } else {
          // Quoted as literal text, so that Qt does not take the letter for an am/pm marker.
          literal(format.mid(i, run));
        }
        break;
      }
      // The separator goes in as a literal: with '-' set, "yyyy/mm" becomes yyyy'-'MM, and Qt
      // copies the '-' unchanged.
      case '/':
        literal(QString(run, dateSeparator));
        break;
      case ':':
        literal(QString(run, s.timeSeparator));
        break;
      default:
        // Letters without a meaning here are quoted too, or Qt could read them as codes of its
        // own.
        literal(format.mid(i, run));
    }
    i += run;
  }
}

QString TranslateFormat(const QString& format, bool midnight, QChar dateSeparator) {
  QtFormat qt;
  Translate(format, midnight, 0, &qt, dateSeparator);
  // Writes out literal text that ends the format, which no later code would flush.
  qt.Flush();
  return qt.text;
}

QString TranslateFormat(const QString& format, bool midnight) {
  return TranslateFormat(format, midnight, Current().dateSeparator);
}

[[noreturn]] void InvalidDate(const QString& text) {
  throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(text).toStdString());
}

}  // namespace

QString ShortDateFormat() { return Current().shortDate; }
void SetShortDateFormat(const QString& format) { Current().shortDate = format; }
QString LongTimeFormat() { return Current().longTime; }
void SetLongTimeFormat(const QString& format) { Current().longTime = format; }
QChar DateSeparator() { return Current().dateSeparator; }
void SetDateSeparator(QChar separator) { Current().dateSeparator = separator; }
QChar TimeSeparator() { return Current().timeSeparator; }
void SetTimeSeparator(QChar separator) { Current().timeSeparator = separator; }

bool UpdateFormatSettings() { return Current().update; }
void SetUpdateFormatSettings(bool update) { Current().update = update; }

// Formats and separators set by the program are overwritten here, unless
// SetUpdateFormatSettings(false) was called before.
void SystemSettingsChanged() {
  if (Current().update) LoadFromSystem(Current());
}

// No value is known here, so "c" keeps its time part.
QString ToQtFormat(const QString& format) { return TranslateFormat(format, false); }

QString FormatDateTime(const QString& format, const QDateTime& value) {
  // Only 00:00:00.000 counts as midnight. An invalid time does not, so it is translated like any
  // other value.
  const bool midnight = value.time().isValid() && value.time() == QTime(0, 0);
  return QLocale::system().toString(value, TranslateFormat(format, midnight));
}

// The given separator also reaches a short date nested through "c" or "ddddd"; the time separator
// still comes from the shared settings.
QString FormatDateTime(const QString& format, const QDateTime& value, QChar dateSeparator) {
  const bool midnight = value.time().isValid() && value.time() == QTime(0, 0);
  return QLocale::system().toString(value, TranslateFormat(format, midnight, dateSeparator));
}

QString DateToStr(const QDate& date) {
  // Passing true for midnight keeps a "c" inside the short date format from adding a time to a
  // plain date.
  return QLocale::system().toString(date, TranslateFormat(ShortDateFormat(), true));
}

QString TimeToStr(const QTime& time) {
  return QLocale::system().toString(time, TranslateFormat(LongTimeFormat(), false));
}

// Gives the short date, then a space and the long time unless the time is exactly midnight.
QString DateTimeToStr(const QDateTime& value) { return FormatDateTime(QStringLiteral("c"), value); }

// Throws EConvertError for text that is not a date. With "yyyy/mm/dd" the order is "ymd", so
// "2024/3/15" reads as 15 March 2024.
QDate StrToDate(const QString& text) {
  // Order of year, month and day as the short date format writes them.
  QString order;
  const QString format = ShortDateFormat().toLower();
  for (int i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      const int end = format.indexOf(c, i + 1);
      if (end < 0) break;
      // Jumps to the closing quote, so letters in quoted text do not count as date parts.
      i = end;
    } else if ((c == QLatin1Char('y') || c == QLatin1Char('m') || c == QLatin1Char('d')) && !order.contains(c)) {
      order += c;
    }
  }
  // A format that lacks one of the three parts gives no usable order, so month, day, year is
  // assumed.
  if (order.size() != 3) order = QStringLiteral("mdy");

  const QStringList parts = text.trimmed().split(DateSeparator());
  if (parts.size() != 2 && parts.size() != 3) InvalidDate(text);
  // Two parts carry no year and keep the current one: under "ymd", "3/15" is 15 March of this
  // year.
  if (parts.size() == 2) order.remove(QLatin1Char('y'));
  int year = QDate::currentDate().year(), month = 0, day = 0;
  for (int i = 0; i < parts.size(); ++i) {
    const QString part = parts[i].trimmed();
    if (part.isEmpty() || part.size() > 4) InvalidDate(text);
    for (QChar c : part)
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) InvalidDate(text);
    // The part holds one to four ASCII digits by now, so the conversion can neither fail nor
    // overflow.
    const int value = part.toInt();
    switch (order[i].unicode()) {
      case 'y':
        // One or two digits fall in the current century: in a year 20xx, "98" means 2098, not
        // 1998.
        year = part.size() <= 2 ? QDate::currentDate().year() / 100 * 100 + value : value;
        break;
      case 'm':
        month = value;
        break;
      default:
        day = value;
        break;
    }
  }
  // The ranges are left to QDate, which finds a month of 13 or a 30 February invalid.
  const QDate date(year, month, day);
  if (year < 1 || !date.isValid()) InvalidDate(text);
  return date;
}

// --- numbers -------------------------------------------------------------------

namespace {

// |value| as decimal digits: value = 0.d1 d2 ... * 10^exponent, the digits
// without trailing zeros ("" for zero).
struct Decimal {
  bool negative = false;
  std::string digits;
  // 1234.5 is "12345" with exponent 4; 0.05 is "5" with exponent -1. A positive exponent is the
  // number of integer digits.
  int exponent = 0;
};

// Seventeen significant digits are enough to tell any two doubles apart; more would only show
// binary noise.
constexpr int kMaxPrecision = 17;

// The value must be finite, since the text of an infinity has no exponent to find; callers test
// this first. Limiting the precision also hides binary error: 2.675 is stored slightly too low,
// but at 15 digits it reads "2675", so rounding to two decimals gives 2.68.
Decimal ToDecimal(double value, int precision) {
  Decimal d;
  d.negative = std::signbit(value);
  precision = std::clamp(precision, 1, kMaxPrecision);
  char buffer[64];
  const auto res =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, precision - 1);
  const std::string_view text(buffer, size_t(res.ptr - buffer));
  const size_t e = text.find('e');
  for (size_t i = 0; i < e; ++i)
    if (text[i] != '.') d.digits += text[i];
  int exponent = 0;
  // from_chars does not accept a leading '+', so that sign is skipped while a '-' is kept.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  // Scientific text has one digit before the point, this form has none, hence the one added:
  // 1.2345e+03 gets exponent 4.
  d.exponent = exponent + 1;
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.exponent = 0;
  return d;
}

// Rounds to `decimals` digits after the point, halves away from zero.
void RoundTo(Decimal& d, int decimals) {
  // The number of leading digits that survive. If it reaches past the stored digits, there is
  // nothing to round.
  const int keep = d.exponent + decimals;
  if (keep >= int(d.digits.size())) return;
  // The first digit lies beyond the place that decides the rounding, so the value becomes zero:
  // 0.04 to no decimals.
  if (keep < 0) {
    d.digits.clear();
    d.exponent = 0;
    return;
  }
  const bool up = d.digits[size_t(keep)] >= '5';
  d.digits.resize(size_t(keep));
  if (up) {
    // The carry runs left over nines. 9.99 to one decimal keeps "99", which turns to "00" and
    // gains a leading 1 with the exponent raised, giving 10. With no digits kept, 0.6 to no
    // decimals becomes 1 the same way.
    int i = keep - 1;
    while (i >= 0 && d.digits[size_t(i)] == '9') d.digits[size_t(i--)] = '0';
    if (i < 0) {
      d.digits.insert(d.digits.begin(), '1');
      ++d.exponent;
    } else {
      ++d.digits[size_t(i)];
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.exponent = 0;
}

// Integer and fraction digits of a rounded decimal; the fraction has at
// least minDecimals digits, the integer part at least minInt.
void Split(const Decimal& d, int minInt, int minDecimals, std::string& intPart, std::string& fraction) {
  intPart.clear();
  fraction.clear();
  const int n = int(d.digits.size());
  // Trailing zeros were stripped from the digits and are put back here: "12" with exponent 4 is
  // 1200.
  for (int i = 0; i < d.exponent; ++i) intPart += i < n ? d.digits[size_t(i)] : '0';
  // A negative exponent means zeros right after the point, which the inner loop adds: "5" with
  // exponent -1 gives the fraction "05".
  for (int i = std::max(d.exponent, 0); i < n; ++i) {
    while (int(fraction.size()) < i - d.exponent) fraction += '0';
    fraction += d.digits[size_t(i)];
  }
  while (int(fraction.size()) < minDecimals) fraction += '0';
  while (int(intPart.size()) < minInt) intPart.insert(intPart.begin(), '0');
}

void AppendGrouped(QString& out, const std::string& intPart, QChar thousandSeparator) {
  const int n = int(intPart.size());
  for (int i = 0; i < n; ++i) {
    // A separator goes in where the digits left are a multiple of three: 1234567 is cut before 2
    // and before 5.
    if (i > 0 && (n - i) % 3 == 0) out += thousandSeparator;
    out += QLatin1Char(intPart[size_t(i)]);
  }
}

QString FixedText(double value, int precision, int decimals, QChar decimalSeparator, QChar thousandSeparator,
                  bool grouped) {
  if (!std::isfinite(value)) return QString::number(value);
  decimals = std::clamp(decimals, 0, 18);
  Decimal d = ToDecimal(value, precision);
  RoundTo(d, decimals);
  std::string intPart, fraction;
  // At least one integer digit is asked for, so 0.5 with two decimals reads "0.50" and not ".50".
  Split(d, 1, decimals, intPart, fraction);
  QString out;
  out.reserve(int(intPart.size() + fraction.size()) + 8);
  // The sign is dropped when rounding leaves nothing: -0.004 with two decimals is "0.00".
  if (d.negative && !d.digits.empty()) out += QLatin1Char('-');
  if (grouped)
    AppendGrouped(out, intPart, thousandSeparator);
  else
    out += QLatin1String(intPart.data(), qsizetype(intPart.size()));
  if (decimals > 0) {
    out += decimalSeparator;
    out += QLatin1String(fraction.data(), qsizetype(fraction.size()));
  }
  return out;
}

// One section of a number pattern, read once.
struct NumberPattern {
  QString prefix, suffix;  // literal text around the digit placeholders
  int minInt = 0;          // "0" placeholders before the decimal point
  int minDecimals = 0;     // up to the last "0" after it
  int maxDecimals = 0;     // every placeholder after it
  bool grouped = false;
};

// Passes from prefix to digits to suffix and does not go back: once other text ends the digits,
// later placeholders are plain text. "#,##0.00" gives grouping, one required integer digit and
// exactly two decimals; "0.0##" gives one to three decimals.
NumberPattern ReadPattern(const QString& section) {
  NumberPattern p;
  bool inDigits = false, afterDigits = false, afterPoint = false;
  int intZeros = 0;
  bool seenIntZero = false;
  for (int i = 0; i < section.size(); ++i) {
    const QChar c = section[i];
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      const int end = int(section.indexOf(c, i + 1));
      const QString text = section.mid(i + 1, (end < 0 ? section.size() : end) - i - 1);
      (inDigits || afterDigits ? p.suffix : p.prefix) += text;
      // Quoted text also ends the digit run, so placeholders after it belong to the suffix.
      if (inDigits) {
        afterDigits = true;
        inDigits = false;
      }
      i = end < 0 ? int(section.size()) : end;
      continue;
    }
    const bool placeholder = c == QLatin1Char('0') || c == QLatin1Char('#');
    // A comma counts as grouping only inside the digits; before them it is ordinary prefix text.
    if (!afterDigits && (placeholder || c == QLatin1Char('.') || (c == QLatin1Char(',') && inDigits))) {
      inDigits = true;
      if (c == QLatin1Char('.')) {
        afterPoint = true;
      } else if (c == QLatin1Char(',')) {
        if (!afterPoint) p.grouped = true;
      } else if (afterPoint) {
        ++p.maxDecimals;
        if (c == QLatin1Char('0')) p.minDecimals = p.maxDecimals;
      } else if (c == QLatin1Char('0') || seenIntZero) {
        // Every integer placeholder after the first "0" is a required digit, even a "#": "0#" asks
        // for two.
        seenIntZero = true;
        ++intZeros;
      }
      continue;
    }
    if (inDigits) {
      inDigits = false;
      afterDigits = true;
    }
    (afterDigits ? p.suffix : p.prefix) += c;
  }
  p.minInt = intZeros;
  return p;
}

QString ApplyPattern(const NumberPattern& p, double magnitude, bool negativeSign, QChar decimalSeparator,
                     QChar thousandSeparator) {
  Decimal d = ToDecimal(magnitude, 15);
  RoundTo(d, p.maxDecimals);
  std::string intPart, fraction;
  // Without a "0" before the point, a value below 1 has no integer digits: "#.##" writes 0.5 as
  // ".5".
  Split(d, p.minInt, p.minDecimals, intPart, fraction);
  if (intPart == "0" && p.minInt == 0) intPart.clear();
  // Decimals beyond the last "0" show only while they count.
  while (int(fraction.size()) > p.minDecimals && fraction.back() == '0') fraction.pop_back();
  QString out = p.prefix;
  // The minus goes before the prefix, so -5 with "$0" is "-$5"; a value rounded to zero gets none.
  if (negativeSign && !d.digits.empty()) out.prepend(QLatin1Char('-'));
  if (p.grouped)
    AppendGrouped(out, intPart, thousandSeparator);
  else
    out += QLatin1String(intPart.data(), qsizetype(intPart.size()));
  if (!fraction.empty()) {
    out += decimalSeparator;
    out += QLatin1String(fraction.data(), qsizetype(fraction.size()));
  }
  return out + p.suffix;
}

}  // namespace

// The pattern holds up to three sections split by ";": for positive, negative and zero values. An
// empty or absent second or third section falls back to the first.
QString FormatFloat(const QString& pattern, double value, QChar decimalSeparator, QChar thousandSeparator) {
  if (!std::isfinite(value)) return QString::number(value);
  QStringList sections;
  // ";" inside quotes belongs to the text.
  QString current;
  QChar quote;
  for (QChar c : pattern) {
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
    } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      quote = c;
    } else if (c == QLatin1Char(';')) {
      sections.append(current);
      current.clear();
      continue;
    }
    // The quotes stay in the section, because ReadPattern needs them to recognise literal text.
    current += c;
  }
  sections.append(current);
  const NumberPattern positive = ReadPattern(sections[0]);
  // Zero is judged after rounding by the first section: with "0.00;-0.00;nil", 0.001 is written as
  // "nil".
  Decimal rounded = ToDecimal(value, 15);
  RoundTo(rounded, positive.maxDecimals);
  if (rounded.digits.empty() && sections.size() > 2 && !sections[2].isEmpty())
    return ApplyPattern(ReadPattern(sections[2]), 0, false, decimalSeparator, thousandSeparator);
  // The negative section writes its own sign, so it gets the magnitude: -5 with "0;(0)" is "(5)".
  if (value < 0 && sections.size() > 1 && !sections[1].isEmpty())
    return ApplyPattern(ReadPattern(sections[1]), -value, false, decimalSeparator, thousandSeparator);
  return ApplyPattern(positive, std::fabs(value), value < 0, decimalSeparator, thousandSeparator);
}

QString FormatFixed(double value, int precision, int decimals, QChar decimalSeparator) {
  // The thousand separator is left null because nothing reads it when grouping is off.
  return FixedText(value, precision, decimals, decimalSeparator, QChar(), false);
}

// With precision 15 and two decimals, 1234567.891 is written as "1,234,567.89" when the separators
// are '.' and ','.
QString FormatNumber(double value, int precision, int decimals, QChar decimalSeparator, QChar thousandSeparator) {
  return FixedText(value, precision, decimals, decimalSeparator, thousandSeparator, true);
}

}  // namespace endo::formats
