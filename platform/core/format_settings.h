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

}  // namespace endo::formats
