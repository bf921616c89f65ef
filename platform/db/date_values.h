#pragma once
// Dates of the database layer between their three forms: the stored ISO
// text, the compact number kept in a record (platform/base/date_time_text.h)
// and QDateTime (local time).
#include <QDateTime>
#include <QString>
#include <string_view>

#include "platform/base/date_time_text.h"

namespace endo::db {

// Texts a date field takes (stored values and typed input).
extern const std::string_view kFieldDatePatterns[9];

// Parses text with the given patterns; invalid when none fits.
QDateTime ParseDateText(const QString& text, DatePatterns patterns);
// Stored UTF-8 text of a date column to the compact form.
bool DecodeStoredDate(std::string_view utf8, qint64* compact);

// Local date and time. On a day without a daylight-saving change the value
// carries the day's offset from UTC as a fixed offset (the same date, time
// and instant as a local QDateTime, which compares equal to it), because
// asking the C library for the offset of every value costs microseconds.
QDateTime DateTimeFromCompact(qint64 compact);
qint64 CompactFromDateTime(const QDateTime& v);  // v must be valid

}  // namespace endo::db
