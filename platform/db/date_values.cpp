#include "platform/db/date_values.h"

namespace endo::db {

const std::string_view kFieldDatePatterns[9] = {
    "yyyy-M-d H:m:s", "yyyy-M-d", "yyyy-M-d H:m", "yyyy/M/d H:m:s", "yyyy/M/d",
    "yyyy-M-dTH:m:s", "yyyy-M-d H:m:s.z", "yyyy-M-dTH:m:s.z", "H:m:s"};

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

QDateTime DateTimeFromCompact(qint64 compact) {
  const DateTimeParts p = ExpandDateTime(compact);
  return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second, p.msec));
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
