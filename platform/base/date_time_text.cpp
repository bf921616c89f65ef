/*
 * Turns date and time text into checked parts, and parts into a signed millisecond count and back
 * to storage text. Parse trims the text and hands it to MatchPattern once per pattern until one
 * fits; both text widths share these templates. CompactDateTime and ExpandDateTime go through the
 * day-number functions, which do the calendar arithmetic with integers alone. CompactDateTime does
 * not check its parts, so they should come from a successful parse or already be valid.
 */
#include "platform/base/date_time_text.h"

namespace endo {
namespace {

constexpr int64_t kMsPerDay = 86'400'000;

template <class Char>
bool IsBlank(Char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

template <class Char>
bool IsDigit(Char c) {
  return c >= '0' && c <= '9';
}

// Reads between minDigits and maxDigits digits at text[pos].
template <class Char>
bool ReadNumber(std::basic_string_view<Char> text, size_t& pos, int minDigits, int maxDigits, int* value) {
  // Reading is greedy and never backs up: with "yyyyMd", the text "2024111" gives month 11 and day
  // 1. On failure pos may already have moved, which is harmless because MatchPattern then gives up
  // the whole pattern.
  int n = 0, v = 0;
  while (n < maxDigits && pos < text.size() && IsDigit(text[pos])) {
    v = v * 10 + int(text[pos] - '0');
    ++pos;
    ++n;
  }
  if (n < minDigits) return false;
  *value = v;
  return true;
}

template <class Char>
bool MatchPattern(std::basic_string_view<Char> text, std::string_view pattern, DateTimeParts* out) {
  // Fields collect in a local copy, so a pattern that fails half-way leaves nothing in *out for
  // the next one.
  DateTimeParts p;
  size_t ti = 0, pi = 0;
  while (pi < pattern.size()) {
    const char c = pattern[pi];
    // A run of equal pattern characters is one field: "yyyy-MM" is handled as "yyyy", "-" and
    // "MM".
    size_t run = 1;
    while (pi + run < pattern.size() && pattern[pi + run] == c) ++run;
    int v = 0;
    switch (c) {
      case 'y':
        if (run >= 4) {
          if (!ReadNumber(text, ti, 1, 4, &v)) return false;
          p.year = v;
        } else {
          if (!ReadNumber(text, ti, 2, 2, &v)) return false;
          p.year = 1900 + v;
        }
        p.hasDate = true;
        break;
      case 'M':
        if (!ReadNumber(text, ti, 1, 2, &v)) return false;
        p.month = v;
        p.hasDate = true;
        break;
      case 'd':
        if (!ReadNumber(text, ti, 1, 2, &v)) return false;
        p.day = v;
        p.hasDate = true;
        break;
      case 'H':
      case 'h':
        if (!ReadNumber(text, ti, 1, 2, &v)) return false;
        p.hour = v;
        p.hasTime = true;
        break;
      case 'm':
        if (!ReadNumber(text, ti, 1, 2, &v)) return false;
        p.minute = v;
        p.hasTime = true;
        break;
      case 's':
        if (!ReadNumber(text, ti, 1, 2, &v)) return false;
        p.second = v;
        p.hasTime = true;
        break;
      case 'z': {
        const size_t start = ti;
        if (!ReadNumber(text, ti, 1, 3, &v)) return false;
        // The digits are a decimal fraction, so the count read matters: "05" is scaled once to 50
        // ms, while "005" stays 5 ms.
        for (size_t k = ti - start; k < 3; ++k) v *= 10;  // ".5" is 500 ms
        p.msec = v;
        p.hasTime = true;
        break;
      }
      case ' ':
        if (ti >= text.size() || !IsBlank(text[ti])) return false;
        while (ti < text.size() && IsBlank(text[ti])) ++ti;
        break;
      default:
        // Literals are matched one for one, so "--" in a pattern needs two dashes in the text.
        for (size_t k = 0; k < run; ++k) {
          if (ti >= text.size() || text[ti] != Char(c)) return false;
          ++ti;
        }
        break;
    }
    pi += run;
  }
  if (ti != text.size()) return false;
  // Parts the pattern lacks are still 0 here, so a date pattern without a year, month or day never
  // matches.
  if (p.hasDate && !IsValidDate(p.year, p.month, p.day)) return false;
  if (p.hour > 23 || p.minute > 59 || p.second > 59) return false;
  if (!p.hasDate) {
    p.year = 1899;
    p.month = 12;
    p.day = 30;
  }
  *out = p;
  return true;
}

template <class Char>
bool Parse(std::basic_string_view<Char> text, DatePatterns patterns, DateTimeParts* out) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  if (text.empty()) return false;
  for (std::string_view pattern : patterns)
    if (MatchPattern(text, pattern, out)) return true;
  return false;
}

}  // namespace

bool ParseDateTimeText(std::string_view text, DatePatterns patterns, DateTimeParts* out) {
  return Parse(text, patterns, out);
}

bool ParseDateTimeText(std::u16string_view text, DatePatterns patterns, DateTimeParts* out) {
  return Parse(text, patterns, out);
}

bool IsValidDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Civil-calendar conversions after the well-known era algorithm (400-year
// cycles of 146,097 days, years starting in March).
int64_t DaysFromCivil(int year, int month, int day) {
  // January and February count as months of the year before, which puts the leap day at the very
  // end of the shifted year.
  const int64_t y = int64_t(year) - (month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the shifted year, 0 for March 1. The term (153 * m + 2) / 5 is the number of days
  // before month m counted from March: 31 for April, 61 for May.
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day number of 1970-01-01 counted from 0000-03-01. For that date era is 4, yoe
  // 369 and doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t days, int* year, int* month, int* day) {
  days += 719468;
  // Division truncates toward zero, so negative values are shifted first to round down: day -1
  // falls in era -1, not era 0.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  // The corrections take out the leap days gathered so far, so that dividing by 365 does not run
  // into the next year early.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = int(doy - (153 * mp + 2) / 5 + 1);
  const int m = int(mp < 10 ? mp + 3 : mp - 9);
  *year = int(yoe + era * 400 + (m <= 2 ? 1 : 0));
  *month = m;
  *day = d;
}

int64_t CompactDateTime(const DateTimeParts& p) {
  const int64_t ms = ((int64_t(p.hour) * 60 + p.minute) * 60 + p.second) * 1000 + p.msec;
  return DaysFromCivil(p.year, p.month, p.day) * kMsPerDay + ms;
}

DateTimeParts ExpandDateTime(int64_t compact) {
  int64_t days = compact / kMsPerDay;
  int64_t ms = compact % kMsPerDay;
  // Before 1970 the remainder is negative. 1899-12-30 06:00 is -2209140000000, which divides to
  // day -25568 and -64800000 ms; the adjustment makes that day -25569 and 21600000 ms.
  if (ms < 0) {
    ms += kMsPerDay;
    --days;
  }
  DateTimeParts p;
  CivilFromDays(days, &p.year, &p.month, &p.day);
  p.hour = int(ms / 3'600'000);
  p.minute = int(ms / 60'000 % 60);
  p.second = int(ms / 1000 % 60);
  p.msec = int(ms % 1000);
  p.hasDate = p.hasTime = true;
  return p;
}

// Writes no terminating zero, so callers must use the returned length, 10 or 19. Milliseconds are
// not written but do count for the midnight test: 500 ms after midnight gives the long form ending
// in "00:00:00".
size_t WriteStorageText(int64_t compact, char* buf) {
  const DateTimeParts p = ExpandDateTime(compact);
  auto two = [&](size_t at, int v) {
    buf[at] = char('0' + v / 10 % 10);
    buf[at + 1] = char('0' + v % 10);
  };
  two(0, p.year / 100);
  two(2, p.year % 100);
  buf[4] = '-';
  two(5, p.month);
  buf[7] = '-';
  two(8, p.day);
  if (p.hour == 0 && p.minute == 0 && p.second == 0 && p.msec == 0) return 10;
  buf[10] = ' ';
  two(11, p.hour);
  buf[13] = ':';
  two(14, p.minute);
  buf[16] = ':';
  two(17, p.second);
  return 19;
}

void AppendStorageText(int64_t compact, std::string& out) {
  char buf[20];
  out.append(buf, WriteStorageText(compact, buf));
}

}  // namespace endo
