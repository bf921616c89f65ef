#pragma once
// The process-wide date and time formats, with the host framework's names.
// Formats use the framework's pattern letters: y year, m month (minutes when
// it follows an hour), d day, h hour, n minutes, s seconds, z milliseconds,
// am/pm, a/p, ampm; '/' stands for DateSeparator and ':' for TimeSeparator;
// text between single or double quotes is copied; any other character is
// copied as it is. So "yyyy-mm-dd" and "hh:mm:ss" read as ISO date and
// 24-hour time.
//
// The values start from the system's locale. The main window sets the ones
// the workstation uses and switches UpdateFormatSettings off, so that a
// later change of the system's settings does not replace them.
// GUI thread only.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

namespace endo::formats {

QString ShortDateFormat();
void SetShortDateFormat(const QString& format);
QString LongTimeFormat();
void SetLongTimeFormat(const QString& format);
QChar DateSeparator();
void SetDateSeparator(QChar separator);
QChar TimeSeparator();
void SetTimeSeparator(QChar separator);

// Whether SystemSettingsChanged replaces the four values (default true).
bool UpdateFormatSettings();
void SetUpdateFormatSettings(bool update);
// To be called when the system's locale settings change: reloads the four
// values from the system locale unless UpdateFormatSettings is false.
void SystemSettingsChanged();

// The value formatted by a format of the pattern letters above. "c" is the
// short date, then a blank and the long time unless the time is exactly
// midnight; "ddddd" the short date; "tt" the long time.
QString FormatDateTime(const QString& format, const QDateTime& value);
// The same with its own date separator for '/', leaving DateSeparator alone.
QString FormatDateTime(const QString& format, const QDateTime& value, QChar dateSeparator);
// The same format as a Qt date-time format (with the separators resolved),
// for Qt controls that show dates.
QString ToQtFormat(const QString& format);

QString DateToStr(const QDate& date);           // ShortDateFormat
QString TimeToStr(const QTime& time);           // LongTimeFormat
QString DateTimeToStr(const QDateTime& value);  // "c"
// Reads a date written in the order of ShortDateFormat (year, month and day
// numbers split by DateSeparator; blanks around the text are allowed; a
// missing year is the current one; a two-digit year is in the current
// century). Throws EConvertError when the text is no valid date.
QDate StrToDate(const QString& text);

// --- numbers -------------------------------------------------------------------
// Numbers are first rounded to `precision` significant digits (15 for the
// fixed and number styles and the patterns), then to the decimals shown,
// halves away from zero.

// A value by a pattern: "0" a digit always shown, "#" a digit shown when it
// counts, "." the place of the decimal separator, "," anywhere before it
// groups thousands, text in single or double quotes and other characters
// are copied; up to three sections separated by ";" for positive, negative
// and zero values. "##0.##" of 1234.5 is "1234.5", "0.00" of 2 is "2.00".
QString FormatFloat(const QString& pattern, double value, QChar decimalSeparator = QLatin1Char('.'),
                    QChar thousandSeparator = QLatin1Char(','));
// Fixed style: exactly `decimals` decimals ("1234.50").
QString FormatFixed(double value, int precision, int decimals, QChar decimalSeparator = QLatin1Char('.'));
// Number style: fixed with the integer digits grouped by thousands
// ("1,234.50").
QString FormatNumber(double value, int precision, int decimals, QChar decimalSeparator = QLatin1Char('.'),
                     QChar thousandSeparator = QLatin1Char(','));

}  // namespace endo::formats
