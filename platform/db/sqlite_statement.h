#pragma once
// Owned SQLite connections and statements whose failures are reported with
// SQLite's message.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QString>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/base/failure_code.h"
#include "platform/db/db_types.h"

namespace endo::db {

using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;
// A connection is closed on every way out; statements not yet finalized keep
// it open until they are.
using Database = std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)>;

// sqlite3_open_v2 with the handle owned also when the open fails (*rc says
// whether it did; the handle then carries the message).
inline Database OpenDatabase(const QString& path, int flags, int* rc) {
  sqlite3* db = nullptr;
  *rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
  return Database(db, &sqlite3_close_v2);
}

// The codes of the connection's last failure: SQLite's extended result code
// and, for a failure of the file itself, the errno of the system call (for
// any other failure SQLite's errno may be one of an earlier call).
inline endo::FailureCode LastFailure(sqlite3* db) {
  if (!db) return {0, SQLITE_NOMEM};
  const int code = sqlite3_extended_errcode(db);
  switch (code & 0xFF) {
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM: {
      int error = sqlite3_system_errno(db);
      // A journal that cannot be made on a read-only disk leaves the
      // "missing file" of SQLite's retry as the system's code: the folder
      // of the database, which is there, then says why.
      const char* file = sqlite3_db_filename(db, "main");
      if (error == ENOENT && file && *file) {
        const std::string folder = std::filesystem::path(file).parent_path().string();
        const char* dir = folder.empty() ? "." : folder.c_str();
        if (::faccessat(AT_FDCWD, dir, W_OK | X_OK, AT_EACCESS) != 0 && (errno == EROFS || errno == EACCES))
          error = errno;
      }
      return {error, code};
    }
    default:
      return {0, code};
  }
}

// The database layer's failure with its codes.
using ECodedDatabaseError = endo::Coded<EDatabaseError>;

// Throws EDatabaseError with sqlite3_errmsg (and the context) and the
// failure's codes.
[[noreturn]] inline void FailSqlite(sqlite3* db, const QString& context) {
  const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
  throw ECodedDatabaseError((context.isEmpty() ? msg : msg + QStringLiteral(" (") + context + ')').toStdString(),
                            LastFailure(db));
}

// The same for a write of the rows of `table`, which the failure names as
// what it concerns.
[[noreturn]] inline void FailSqliteOnTable(sqlite3* db, const QString& table) {
  const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
  throw ECodedDatabaseError((msg + QStringLiteral(" (") + table + ')').toStdString(), LastFailure(db),
                            (QStringLiteral("表 ") + table).toStdString());
}

inline Statement Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK || !st) {
    sqlite3_finalize(st);
    FailSqlite(db, QString::fromUtf8(sql));
  }
  return Statement(st, &sqlite3_finalize);
}

// The result of a sqlite3_bind_* call: throws EDatabaseError with
// sqlite3_errmsg (and the statement) unless it succeeded.
inline void CheckBind(sqlite3_stmt* st, int rc) {
  if (rc != SQLITE_OK) FailSqlite(sqlite3_db_handle(st), QString::fromUtf8(sqlite3_sql(st)));
}

// One step: true for a row, false when done; throws on an error.
inline bool Step(sqlite3* db, sqlite3_stmt* st, const QString& context) {
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  FailSqlite(db, context);
}

}  // namespace endo::db
