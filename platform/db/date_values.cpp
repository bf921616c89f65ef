#include "platform/db/date_values.h"

#include <climits>
#include <unordered_map>

namespace endo::db {

const std::string_view kFieldDatePatterns[9] = {"yyyy-M-d H:m:s",   "yyyy-M-d",         "yyyy-M-d H:m",
                                                "yyyy/M/d H:m:s",   "yyyy/M/d",         "yyyy-M-dTH:m:s",
                                                "yyyy-M-d H:m:s.z", "yyyy-M-dTH:m:s.z", "H:m:s"};

QDateTime ParseDateText(const QString& text, DatePatterns patterns) {
  DateTimeParts p;
  if (!ParseDateTimeText(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())),
                         patterns, &p))
    return QDateTime();
  return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second, p.msec));
}

bool DecodeStoredDate(std::string_view utf8, qint64* compact) {
  DateTimeParts p;
  if (!ParseDateTimeText(utf8, kFieldDatePatterns, &p)) return false;
  *compact = CompactDateTime(p);
  return true;
}

namespace {

// Local-time offsets of recent days. Making a local QDateTime asks the C
// library for the offset every time, which costs microseconds; a day whose
// offset is the same at its start and its end (no daylight-saving change)
// takes it from here instead. kNoCache marks a day with a change.
constexpr int kNoCache = INT_MIN;
constexpr size_t kMaxCachedDays = 4096;  // a few years of examinations

int LocalOffsetOfDay(qint64 day) {
  thread_local std::unordered_map<qint64, int> offsets;
  const auto it = offsets.find(day);
  if (it != offsets.end()) return it->second;
  if (offsets.size() >= kMaxCachedDays) offsets.clear();
  const QDate date = QDate::fromJulianDay(day);
  const int start = QDateTime(date, QTime(0, 0)).offsetFromUtc();
  const int end = QDateTime(date, QTime(23, 59, 59, 999)).offsetFromUtc();
  const int offset = start == end ? start : kNoCache;
  offsets.emplace(day, offset);
  return offset;
}

}  // namespace

QDateTime DateTimeFromCompact(qint64 compact) {
  const DateTimeParts p = ExpandDateTime(compact);
  const QDate date(p.year, p.month, p.day);
  const QTime time(p.hour, p.minute, p.second, p.msec);
  const int offset = LocalOffsetOfDay(date.toJulianDay());
  if (offset == kNoCache) return QDateTime(date, time);
  // The same date, time and instant as the local value, with the day's
  // offset given instead of looked up.
  return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

qint64 CompactFromDateTime(const QDateTime& v) {
  const QDate d = v.date();
  const QTime t = v.time();
  DateTimeParts p;
  p.year = d.year();
  p.month = d.month();
  p.day = d.day();
  p.hour = t.hour();
  p.minute = t.minute();
  p.second = t.second();
  p.msec = t.msec();
  return CompactDateTime(p);
}

}  // namespace endo::db
