#include "platform/core/format_settings.h"

#include <QLocale>
#include <QStringList>

#include "platform/base/exception.h"

namespace endo::formats {

namespace {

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
QChar FromQtFormat(const QString& qt, const QString& separators, QChar placeholder, QChar fallback,
                   QString* out) {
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
      i = end + 1;
      continue;
    }
    switch (c.unicode()) {
      case 'y': result += QString(run <= 2 ? 2 : 4, QLatin1Char('y')); break;
      case 'M': result += QString(run, QLatin1Char('m')); break;
      case 'd': result += QString(run, QLatin1Char('d')); break;
      case 'H':
      case 'h': result += QString(std::min(run, 2), QLatin1Char('h')); break;
      case 'm': result += QString(std::min(run, 2), QLatin1Char('n')); break;
      case 's': result += QString(std::min(run, 2), QLatin1Char('s')); break;
      case 'z': result += QString(run == 1 ? 1 : 3, QLatin1Char('z')); break;
      case 'A':
      case 'a':
        if (i + 1 < qt.size() && (qt[i + 1] == QLatin1Char('P') || qt[i + 1] == QLatin1Char('p'))) {
          result += QStringLiteral("ampm");
          i += 2;
          continue;
        }
        result += QString(run, c);
        break;
      case 't': break;  // time zone: not part of these formats
      default:
        if (c == separator) result += QString(run, placeholder);
        else if (c.isLetter()) result += QLatin1Char('"') + QString(run, c) + QLatin1Char('"');
        else result += QString(run, c);
    }
    i += run;
  }
  *out = result.trimmed();
  return separator;
}

void LoadFromSystem(Settings& s) {
  const QLocale locale = QLocale::system();
  s.dateSeparator = FromQtFormat(locale.dateFormat(QLocale::ShortFormat), QStringLiteral("/-.年"), QLatin1Char('/'),
                                 QLatin1Char('/'), &s.shortDate);
  s.timeSeparator = FromQtFormat(locale.timeFormat(QLocale::LongFormat), QStringLiteral(":.时"), QLatin1Char(':'),
                                 QLatin1Char(':'), &s.longTime);
  if (s.shortDate.isEmpty()) s.shortDate = QStringLiteral("yyyy/mm/dd");
  if (s.longTime.isEmpty()) s.longTime = QStringLiteral("hh:nn:ss");
}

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
  QtFormat& operator+=(const QString& code) {
    Flush();
    text += code;
    return *this;
  }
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
void Translate(const QString& format, bool midnight, int depth, QtFormat* out) {
  const Settings& s = Current();
  const bool twelveHour = HasAmPm(format);
  bool afterHour = false;
  auto literal = [out](const QString& text) { out->Literal(text); };
  auto nested = [&](const QString& inner) {
    if (depth < 2) Translate(inner, midnight, depth + 1, out);
  };
  for (int i = 0; i < format.size();) {
    const QChar c = format[i];
    const QChar lower = c.toLower();
    int run = 1;
    while (i + run < format.size() && format[i + run].toLower() == lower) ++run;
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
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
        run = 1;
        afterHour = false;
        break;
      case 'd':
        if (run >= 5) nested(s.shortDate);
        else *out += QString(run, QLatin1Char('d'));
        run = std::min(run, 6);
        afterHour = false;
        break;
      case 'y':
        *out += run <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
        afterHour = false;
        break;
      case 'm':
        if (afterHour) *out += run == 1 ? QStringLiteral("m") : QStringLiteral("mm");
        else *out += QString(std::min(run, 4), QLatin1Char('M'));
        afterHour = false;
        break;
      case 'n':
        *out += run == 1 ? QStringLiteral("m") : QStringLiteral("mm");
        afterHour = false;
        break;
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
      case 't':
        if (run >= 2) nested(s.longTime);
        else nested(QStringLiteral("hh:nn"));
        run = std::min(run, 2);
        afterHour = false;
        break;
      case 'a': {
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
          literal(format.mid(i, run));
        }
        break;
      }
      case '/':
        literal(QString(run, s.dateSeparator));
        break;
      case ':':
        literal(QString(run, s.timeSeparator));
        break;
      default:
        literal(format.mid(i, run));
    }
    i += run;
  }
}

QString TranslateFormat(const QString& format, bool midnight) {
  QtFormat qt;
  Translate(format, midnight, 0, &qt);
  qt.Flush();
  return qt.text;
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

void SystemSettingsChanged() {
  if (Current().update) LoadFromSystem(Current());
}

QString ToQtFormat(const QString& format) { return TranslateFormat(format, false); }

QString FormatDateTime(const QString& format, const QDateTime& value) {
  const bool midnight = value.time().isValid() && value.time() == QTime(0, 0);
  return QLocale::system().toString(value, TranslateFormat(format, midnight));
}

QString DateToStr(const QDate& date) {
  return QLocale::system().toString(date, TranslateFormat(ShortDateFormat(), true));
}

QString TimeToStr(const QTime& time) {
  return QLocale::system().toString(time, TranslateFormat(LongTimeFormat(), false));
}

QString DateTimeToStr(const QDateTime& value) { return FormatDateTime(QStringLiteral("c"), value); }

QDate StrToDate(const QString& text) {
  // Order of year, month and day as the short date format writes them.
  QString order;
  const QString format = ShortDateFormat().toLower();
  for (int i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      const int end = format.indexOf(c, i + 1);
      if (end < 0) break;
      i = end;
    } else if ((c == QLatin1Char('y') || c == QLatin1Char('m') || c == QLatin1Char('d')) && !order.contains(c)) {
      order += c;
    }
  }
  if (order.size() != 3) order = QStringLiteral("mdy");

  const QStringList parts = text.trimmed().split(DateSeparator());
  if (parts.size() != 2 && parts.size() != 3) InvalidDate(text);
  if (parts.size() == 2) order.remove(QLatin1Char('y'));
  int year = QDate::currentDate().year(), month = 0, day = 0;
  for (int i = 0; i < parts.size(); ++i) {
    const QString part = parts[i].trimmed();
    if (part.isEmpty() || part.size() > 4) InvalidDate(text);
    for (QChar c : part)
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) InvalidDate(text);
    const int value = part.toInt();
    switch (order[i].unicode()) {
      case 'y': year = part.size() <= 2 ? QDate::currentDate().year() / 100 * 100 + value : value; break;
      case 'm': month = value; break;
      default: day = value; break;
    }
  }
  const QDate date(year, month, day);
  if (year < 1 || !date.isValid()) InvalidDate(text);
  return date;
}

}  // namespace endo::formats
