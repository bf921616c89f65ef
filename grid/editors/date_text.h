#pragma once
// Date and time text of the date edit: the picture and edit mask built from
// the process-wide short date format, reading the parts of a masked text
// ("2024-05-06", "  /02/70"), completing and stepping them.
//
// A picture spells the text's layout with D, M, Y (date) or H, N, S (time)
// and "/" or ":" where the separators stand ("YYYY/MM/DD", "HH:NN:SS").
// Positions in Pos are 1-based, as the edit's caret plus one.
// Date values are QDate, time values QDateTime on the serial day 0,
// 30 December 1899 (both read back with QVariant::toDateTime). No function here raises except where it says so.
#include <QDateTime>
#include <QString>
#include <QVariant>

enum TDateTimeKindEh { dtkDateEh, dtkTimeEh };

// 0 month-day-year, 1 day-month-year, 2 year-month-day (by the first D, M
// or Y of the format; none gives day-month-year).
int DateOrderOf(const QString& format);
QString DatePicture(bool fourDigitYear);
QString TimePicture();
QString DateEditMask(QChar blankChar, bool fourDigitYear);
QString TimeEditMask(QChar blankChar);

// The first run of at least minRun copies of letter in picture, read from
// text: default when text is shorter than picture or there is no run,
// emptyValue when the run holds only blanks, -1 when it is not a number.
void ExtractPictureField(const QString& picture, const QString& text, QChar letter, int defaultValue, int emptyValue,
                         int& value, int minRun);
// Two-digit years fall into the 100 years from 60 before to 39 after the
// current year; years >= 100 stay.
int ExpandTwoDigitYear(int year);
// 0 for a month outside 1..12.
int MonthLength(int year, int month);
bool IsValidDateParts(int year, int month, int day);
bool IsValidTimeParts(int hour, int minute, int second);
bool ExtractDateParts(const QString& picture, const QString& text, int& day, int& year, int& month);
bool ExtractTimeParts(const QString& picture, const QString& text, int& hour, int& second, int& minute);
// Parts < 1 take today's; the month is cut to 12, the year to 9999, the day
// to the month's length. False only when the result is today's date.
bool FillDateParts(int& year, int& month, int& day);
// False when all parts are valid; otherwise clamps them and returns true.
bool ClampTimeParts(int& hour, int& minute, int& second);
// Serial date: days since 30 December 1899; serial time: fraction of a day.
bool TryMakeDate(int year, int month, int day, double& value);
bool TryMakeTime(int hour, int minute, int second, int msec, double& value);
QDateTime SerialToDateTime(double serial);
double DateTimeToSerial(const QDateTime& value);

// Value is a QDate or Null (blank or, without raising, invalid text).
// Raises EConvertError "Invalid argument to date encode" with raiseOnError.
// With fillMissing, missing parts come from today and text is rewritten.
void TextToDateValue(const QString& picture, QString& text, bool fourDigitYear, QVariant& value, bool raiseOnError,
                     bool fillMissing);
// The same for times ("Invalid argument to time encode"); clampParts cuts
// parts out of range and rewrites text as "HH:NN:SS".
void TextToTimeValue(const QString& picture, QString& text, bool clampParts, QVariant& value, bool raiseOnError);

// The text of a value by a picture ("/" and ":" as the current separators).
QString FormatByPicture(const QString& picture, const QDateTime& value);

// Moves pos past a separator and to the start of the part there; len is
// that part's length. Pos outside the picture is cut to its length.
void FindPicturePart(const QString& picture, int& pos, int& len);
// Steps the part at pos up or down with wrap-around and leaves pos and len
// on it. A stepped date never names a day that does not exist: when the
// text holds a year and a month, a day wraps at the month's length and a
// month or year step cuts the day (2024-01-31, month up: 2024-02-29).
void StepPicturePart(const QString& text, const QString& picture, bool up, QString& newText, int& len, int& pos);
