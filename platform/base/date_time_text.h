#pragma once
// The one reader of date and time texts in the system. Every caller passes
// the patterns it accepts, tried in order; the first that matches the whole
// text (blanks around it ignored) and gives a real calendar date and clock
// time wins.
//
// Pattern letters: yyyy (1 to 4 digits), yy (2 digits, 1900 + yy), M or MM
// (month), d or dd (day), H, HH, h or hh (hour 0..23), m or mm (minute),
// s or ss (second), z or zzz (milliseconds, 1 to 3 digits). A one- or
// two-letter field takes one or two digits. Any other character must appear
// as it is; a blank in the pattern takes one or more blanks.
//
// Also here: the compact form of a date and time, one signed 64-bit count of
// milliseconds, which the database layer keeps for each stored date so that a
// read never parses text.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace endo {

struct DateTimeParts {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, msec = 0;
  bool hasDate = false;  // the matching pattern had a date part
  bool hasTime = false;  // ... a time part
};

using DatePatterns = std::span<const std::string_view>;

// Parses UTF-8 or UTF-16 text; false (and out untouched) when no pattern fits.
bool ParseDateTimeText(std::string_view text, DatePatterns patterns, DateTimeParts* out);
bool ParseDateTimeText(std::u16string_view text, DatePatterns patterns, DateTimeParts* out);

// True for a real day of the proleptic Gregorian calendar (years 1..9999).
bool IsValidDate(int year, int month, int day);

// Days since 1970-01-01 (negative before it) and back.
int64_t DaysFromCivil(int year, int month, int day);
void CivilFromDays(int64_t days, int* year, int* month, int* day);

// Compact form: days since 1970-01-01 times 86,400,000 plus the milliseconds
// of the day. A text without a date part is a time on the host framework's
// day zero, 1899-12-30.
int64_t CompactDateTime(const DateTimeParts& parts);
DateTimeParts ExpandDateTime(int64_t compact);

// "yyyy-MM-dd hh:mm:ss", or "yyyy-MM-dd" for a value at midnight (the stored
// form of the database layer), appended to out.
void AppendStorageText(int64_t compact, std::string& out);
// The same into buf (at least 20 bytes); returns the length.
size_t WriteStorageText(int64_t compact, char* buf);

}  // namespace endo
