#pragma once
// Owned SQLite statements whose failures are reported with SQLite's message.
#include <sqlite3.h>

#include <QString>
#include <memory>

#include "platform/db/db_types.h"

namespace endo::db {

using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

// Throws EDatabaseError with sqlite3_errmsg (and the context) on failure.
[[noreturn]] inline void FailSqlite(sqlite3* db, const QString& context) {
  const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
  throw EDatabaseError(context.isEmpty() ? msg : msg + QStringLiteral(" (") + context + ')');
}

inline Statement Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK || !st) {
    sqlite3_finalize(st);
    FailSqlite(db, QString::fromUtf8(sql));
  }
  return Statement(st, &sqlite3_finalize);
}

// One step: true for a row, false when done; throws on an error.
inline bool Step(sqlite3* db, sqlite3_stmt* st, const QString& context) {
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  FailSqlite(db, context);
}

}  // namespace endo::db
