/*
 * Translates between masked date or time text and values by means of a picture such as DD/MM/YYYY,
 * whose runs of letters say where each part stands. Text and picture must match character by
 * character, because parts are found by position and not by separators. ExtractPictureField reads
 * one run, the part extractors and validity checks build on it, and TextToDateValue and
 * TextToTimeValue turn the result into a value, repairing it if asked. FormatByPicture goes the
 * other way, and StepPicturePart changes one part in place. Positions handed between functions
 * count from 1.
 */
#include "grid/editors/date_text.h"

#include <QDate>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/base/exception.h"
#include "platform/core/format_settings.h"

namespace {

using endo::formats::DateSeparator;
using endo::formats::ShortDateFormat;
using endo::formats::TimeSeparator;

constexpr int kTwoDigitYearWindow = 60;  // years before the current one a two-digit year may name
constexpr int kMaxFieldDigits = 20;      // characters one part may take from the text
constexpr int kMonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const QDate kSerialDayZero(1899, 12, 30);

bool IsSeparator(QChar c) { return c == '/' || c == ':' || c == DateSeparator() || c == TimeSeparator(); }

bool IsPartLetter(QChar c) {
  const QChar u = c.toUpper();
  return u == 'D' || u == 'H' || u == 'M' || u == 'N' || u == 'S' || u == 'Y';
}

// Pads on the left and keeps the last digits, so the result has exactly width characters: 5 in
// width 2 gives 05, and 2024 gives 24.
QString Padded(int value, int width) { return QString::number(value).rightJustified(width, '0').right(width); }

// The number written in the run of letter, -1 when the run is absent or not
// a number.
int ReadPart(const QString& picture, const QString& text, QChar letter) {
  int value = -1;
  ExtractPictureField(picture, text, letter, -1, -1, value, 1);
  return value;
}

// Writes value into text at the run of letter (1-based start, length).
void WritePart(QString& text, int start, int len, int value) { text.replace(start - 1, len, Padded(value, len)); }

// Gives the 1-based start of the first run, or 0 when the letter is absent.
int RunStart(const QString& picture, QChar letter) {
  const QString upper = picture.toUpper();
  return int(upper.indexOf(letter)) + 1;
}

// start must lie within the picture; it is used as an index without a check.
int RunLength(const QString& picture, int start) {
  const QString upper = picture.toUpper();
  const QChar letter = upper[start - 1];
  int len = 0;
  while (start - 1 + len < upper.size() && upper[start - 1 + len] == letter) ++len;
  return len;
}

// Steps by one and wraps at the ends. A value outside the range enters at the near end: with 1 to
// 12, 12 going up gives 1, and 0 gives 1 going up and 12 going down.
int Wrap(int value, bool up, int low, int high) {
  if (up) return value >= high || value < low ? low : value + 1;
  return value <= low || value > high ? high : value - 1;
}

}  // namespace

// The first date letter decides: M/d/yyyy gives 0, dd.MM.yyyy gives 1 and yyyy-MM-dd gives 2. A
// format without such letters counts as day first.
int DateOrderOf(const QString& format) {
  for (QChar c : format) {
    switch (c.toUpper().unicode()) {
      case 'D':
        return 1;
      case 'M':
        return 0;
      case 'Y':
        return 2;
      default:
        break;
    }
  }
  return 1;
}

// The slashes are placeholders; FormatByPicture replaces them with the current date separator.
QString DatePicture(bool fourDigitYear) {
  switch (DateOrderOf(ShortDateFormat())) {
    case 0:
      return fourDigitYear ? "MM/DD/YYYY" : "MM/DD/YY";
    case 2:
      return fourDigitYear ? "YYYY/MM/DD" : "YY/MM/DD";
    default:
      return fourDigitYear ? "DD/MM/YYYY" : "DD/MM/YY";
  }
}

QString TimePicture() { return "HH:NN:SS"; }

QString DateEditMask(QChar blankChar, bool fourDigitYear) {
  QString mask;
  // With two-digit years all three orders have the same shape, so the order matters only for four
  // digits. The parts must stay as wide as in DatePicture, or positions would no longer match.
  if (!fourDigitYear)
    mask = "!99/99/99;1;";
  else if (DateOrderOf(ShortDateFormat()) == 2)
    mask = "!9999/99/99;1;";
  else
    mask = "!99/99/9999;1;";
  return mask + blankChar;
}

QString TimeEditMask(QChar blankChar) { return QString("!99:99:99;1;") + blankChar; }

// Keeps three outcomes apart: defaultValue when the picture lacks the run or the text is shorter
// than the picture, emptyValue when the run is blank in the text, and -1 when it holds something
// other than a number or one too large for int.
void ExtractPictureField(const QString& picture, const QString& text, QChar letter, int defaultValue, int emptyValue,
                         int& value, int minRun) {
  value = defaultValue;
  // This also keeps text[i] within the text in the digit loop below.
  if (text.size() < picture.size()) return;
  const QChar want = letter.toUpper();
  const int length = int(picture.size());
  const QChar* pic = picture.constData();
  auto is = [&](int i) { return pic[i] == want || pic[i].toUpper() == want; };
  int start = -1;
  for (int i = 0; i < length && start < 0;) {
    if (!is(i)) {
      ++i;
      continue;
    }
    int run = 0;
    while (i + run < length && is(i + run)) ++run;
    if (run >= std::max(minRun, 1))
      start = i;
    else
      i += run;
  }
  if (start < 0) return;
  // Digits of the run, blanks skipped; anything else is no number.
  qint64 n = 0;
  int taken = 0;
  bool number = true;
  for (int i = start; i < length && is(i) && taken < kMaxFieldDigits; ++i) {
    const QChar c = text[i];
    // Blanks are skipped wherever they stand, so a half-filled day reads as 5 whether the digit is
    // on the left or the right.
    if (c == ' ') continue;
    ++taken;
    if (c < '0' || c > '9') {
      number = false;
      continue;
    }
    // Adding stops once n has passed the int range, so the 64-bit sum cannot overflow; the last
    // test then turns the part into -1.
    if (n <= std::numeric_limits<int>::max()) n = n * 10 + (c.unicode() - '0');
  }
  if (taken == 0) {
    value = emptyValue;
    return;
  }
  value = number && n <= std::numeric_limits<int>::max() ? int(n) : -1;
}

// Puts a year below 100 into the hundred years that begin at the pivot. If the current year is
// 2025, the pivot is 1965: 65 becomes 1965, while 64 first becomes 1964, lies before the pivot and
// ends as 2064.
int ExpandTwoDigitYear(int year) {
  if (year >= 100) return year;
  const int pivot = QDate::currentDate().year() - kTwoDigitYearWindow;
  year += (pivot / 100) * 100;
  if (year < pivot) year += 100;
  return year;
}

// An impossible month has length 0, so no day can be valid in it.
int MonthLength(int year, int month) {
  if (month < 1 || month > 12) return 0;
  return kMonthLengths[month - 1] + (month == 2 && QDate::isLeapYear(year) && year > 0 ? 1 : 0);
}

bool IsValidDateParts(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= MonthLength(year, month);
}

bool IsValidTimeParts(int hour, int minute, int second) {
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

// Mind the order of the results: day, year, month, unlike the year, month, day of the functions
// around it. All are int references, so a mix-up would compile. Blank parts come back as -1 and
// make the result false, but the parts are set either way.
bool ExtractDateParts(const QString& picture, const QString& text, int& day, int& year, int& month) {
  ExtractPictureField(picture, text, 'M', 0, -1, month, 1);
  ExtractPictureField(picture, text, 'D', 1, -1, day, 1);
  // Today is asked for only when the picture has no year.
  constexpr int kNoYear = std::numeric_limits<int>::min();
  ExtractPictureField(picture, text, 'Y', kNoYear, -1, year, 1);
  if (year == kNoYear) year = QDate::currentDate().year();
  if (year > 0) year = ExpandTwoDigitYear(year);
  return IsValidDateParts(year, month, day);
}

// Here the second comes before the minute, unlike in IsValidTimeParts and ClampTimeParts.
bool ExtractTimeParts(const QString& picture, const QString& text, int& hour, int& second, int& minute) {
  ExtractPictureField(picture, text, 'H', 0, -1, hour, 1);
  ExtractPictureField(picture, text, 'N', 0, -1, minute, 1);
  ExtractPictureField(picture, text, 'S', 0, -1, second, 1);
  return IsValidTimeParts(hour, minute, second);
}

bool FillDateParts(int& year, int& month, int& day) {
  const QDate today = QDate::currentDate();
  if (day < 1) day = today.day();
  if (month < 1) month = today.month();
  if (year < 1) year = today.year();
  // Month and year are limited before the day, whose limit depends on both. If today is 20 May
  // 2024, a text with day 31, month 02 and a blank year gets the year 2024 and then day 29.
  month = std::min(month, 12);
  year = std::min(year, 9999);
  day = std::min(day, MonthLength(year, month));
  return QDate(year, month, day) != today;
}

// Blank parts arrive as -1 and become 0, so 25, -1, 70 turns into 23:00:59. The result is false
// when nothing had to change.
bool ClampTimeParts(int& hour, int& minute, int& second) {
  if (IsValidTimeParts(hour, minute, second)) return false;
  hour = std::clamp(hour, 0, 23);
  minute = std::clamp(minute, 0, 59);
  second = std::clamp(second, 0, 59);
  return true;
}

// The serial counts days from 1899-12-30, so 1900-01-01 gives 2. On false, value is left
// untouched.
bool TryMakeDate(int year, int month, int day, double& value) {
  if (!IsValidDateParts(year, month, day)) return false;
  value = double(kSerialDayZero.daysTo(QDate(year, month, day)));
  return true;
}

bool TryMakeTime(int hour, int minute, int second, int msec, double& value) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
    return false;
  // A time is a fraction of the day's 86400000 milliseconds; 18:00 gives 0.75.
  value = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / 86400000.0;
  return true;
}

QDateTime SerialToDateTime(double serial) {
  // floor keeps the fraction positive for dates before day zero as well: -1.25 splits into day -2
  // and 0.75, which is 1899-12-28 18:00, and DateTimeToSerial gives -1.25 back. A fraction that
  // rounds up to a full day carries over through addMSecs.
  const double days = std::floor(serial);
  const qint64 msec = qint64(std::llround((serial - days) * 86400000.0));
  return QDateTime(kSerialDayZero.addDays(qint64(days)), QTime(0, 0)).addMSecs(msec);
}

double DateTimeToSerial(const QDateTime& value) {
  return double(kSerialDayZero.daysTo(value.date())) + value.time().msecsSinceStartOfDay() / 86400000.0;
}

void TextToDateValue(const QString& picture, QString& text, bool fourDigitYear, QVariant& value, bool raiseOnError,
                     bool fillMissing) {
  value = QVariant();
  if (text.isEmpty()) return;
  int day = 0, year = 0, month = 0;
  ExtractDateParts(picture, text, day, year, month);
  // A text whose parts are all blank means no date: value stays null and nothing is raised, even
  // with raiseOnError.
  if (day < 0 && year < 0 && month < 0) return;
  if (fillMissing && FillDateParts(year, month, day))
    text = FormatByPicture(DatePicture(fourDigitYear), QDateTime(QDate(year, month, day), QTime(0, 0)));
  double serial = 0;
  // The serial itself is not used; the call serves as the validity test.
  if (TryMakeDate(year, month, day, serial)) {
    value = QDate(year, month, day);
  } else if (raiseOnError) {
    throw EConvertError("Invalid argument to date encode");
  }
}

void TextToTimeValue(const QString& picture, QString& text, bool clampParts, QVariant& value, bool raiseOnError) {
  value = QVariant();
  if (text.isEmpty()) return;
  int hour = 0, second = 0, minute = 0;
  ExtractTimeParts(picture, text, hour, second, minute);
  if (hour < 0 && minute < 0 && second < 0) return;
  // Without clamping, one blank part is enough to fail the test below, since it is still -1. With
  // clamping, an hour of 14 and two blanks become 14:00:00.
  if (clampParts && ClampTimeParts(hour, minute, second))
    text = FormatByPicture(TimePicture(), QDateTime(kSerialDayZero, QTime(hour, minute, second)));
  double serial = 0;
  if (TryMakeTime(hour, minute, second, 0, serial)) {
    value = QDateTime(kSerialDayZero, QTime(hour, minute, second));
  } else if (raiseOnError) {
    throw EConvertError("Invalid argument to time encode");
  }
}

// Each run is written exactly as wide as it is, so the result is as long as the picture, which the
// position-based parsing relies on. With a dot as date separator, DD/MM/YY turns 2024-03-05 into
// 05.03.24.
QString FormatByPicture(const QString& picture, const QDateTime& value) {
  const QString upper = picture.toUpper();
  QString out;
  for (int i = 0; i < upper.size();) {
    const QChar c = upper[i];
    if (!IsPartLetter(c)) {
      out += c == '/' ? DateSeparator() : c == ':' ? TimeSeparator() : picture[i];
      ++i;
      continue;
    }
    const int len = RunLength(picture, i + 1);
    int n = 0;
    switch (c.unicode()) {
      case 'Y':
        n = len >= 3 ? value.date().year() : value.date().year() % 100;
        break;
      case 'M':
        n = value.date().month();
        break;
      case 'D':
        n = value.date().day();
        break;
      case 'H':
        n = value.time().hour();
        break;
      case 'N':
        n = value.time().minute();
        break;
      default:
        n = value.time().second();
        break;
    }
    out += Padded(n, len);
    i += len;
  }
  return out;
}

// Moves pos from anywhere inside a part to its start and sets len; a separator counts as belonging
// to the part after it. In DD/MM/YYYY, 5 gives position 4 and length 2, while 6 gives position 7
// and length 4. A len of 0 means there is no part there, which callers must test.
void FindPicturePart(const QString& picture, int& pos, int& len) {
  len = 0;
  if (picture.isEmpty()) return;
  pos = std::clamp(pos, 1, int(picture.size()));
  if (IsSeparator(picture[pos - 1])) {
    if (pos >= picture.size()) return;
    ++pos;
  }
  const QChar c = picture[pos - 1].toUpper();
  if (!IsPartLetter(c)) return;
  // This finds the letter's first run, so a picture may use each letter in one run only.
  pos = RunStart(picture, c);
  len = RunLength(picture, pos);
}

// len comes before pos here, the reverse of FindPicturePart. pos goes in as any position in the
// part and comes out as its start. Without a part, newText is the unchanged text.
void StepPicturePart(const QString& text, const QString& picture, bool up, QString& newText, int& len, int& pos) {
  newText = text;
  FindPicturePart(picture, pos, len);
  if (len == 0) return;
  // A short text is padded so that the part to be written lies within it.
  if (newText.size() < picture.size()) newText = newText.leftJustified(picture.size(), ' ');
  const QChar letter = picture[pos - 1].toUpper();
  bool ok = false;
  int n = newText.mid(pos - 1, len).trimmed().toInt(&ok);
  // A blank part counts as 0, so a blank day becomes 1 going up and the month's last day going
  // down.
  if (!ok) n = 0;

  // The month's length where the text names a year and a month.
  const bool isDate = picture.toUpper().contains('D') && picture.toUpper().contains('M');
  auto monthLength = [&](const QString& t) {
    if (!isDate) return 31;
    const int month = ReadPart(picture, t, 'M');
    int year = ReadPart(picture, t, 'Y');
    if (year > 0) year = ExpandTwoDigitYear(year);
    const int length = year >= 1 && year <= 9999 ? MonthLength(year, month) : 0;
    // 31 stands in while year or month is blank or impossible, so the day can be stepped before
    // the rest is typed.
    return length > 0 ? length : 31;
  };

  switch (letter.unicode()) {
    case 'D':
      n = Wrap(n, up, 1, monthLength(newText));
      break;
    case 'M':
      n = Wrap(n, up, 1, 12);
      break;
    case 'Y':
      n = Wrap(n, up, 1, len >= 3 ? 9999 : 99);
      break;
    case 'H':
      n = Wrap(n, up, 0, 23);
      break;
    default:
      n = Wrap(n, up, 0, 59);
      break;
  }
  WritePart(newText, pos, len, n);
  if (isDate && (letter == 'M' || letter == 'Y')) {
    const int dayStart = RunStart(picture, 'D');
    const int day = ReadPart(picture, newText, 'D');
    const int limit = monthLength(newText);
    // Stepping the month or year can leave a day the new month lacks: 31/01/2024 stepped up to
    // February ends as 29/02/2024. A blank day reads as -1 and is left alone.
    if (day > limit) WritePart(newText, dayStart, RunLength(picture, dayStart), limit);
  }
}
