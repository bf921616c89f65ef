#include "platform/db/database_file.h"

#include <sqlite3.h>

#include <QFileInfo>

#include "platform/db/db_types.h"
#include "platform/db/sqlite_statement.h"

namespace endo::db {

void CreateDatabaseFile(const QString& fileName) {
  if (QFileInfo::exists(fileName)) throw EDatabaseError(QStringLiteral("The file '%1' already exists.").arg(fileName));
  int rc = SQLITE_OK;
  Database db = OpenDatabase(fileName, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &rc);
  // An empty file is not yet a database: write the header by creating the schema table.
  const bool ok =
      rc == SQLITE_OK && sqlite3_exec(db.get(), "PRAGMA user_version = 1", nullptr, nullptr, nullptr) == SQLITE_OK;
  // The failure carries its codes (a full disk, a read-only folder), so that
  // the user is told why.
  const endo::FailureCode code = ok ? endo::FailureCode{} : LastFailure(db.get());
  db.reset();
  if (!ok)
    throw ECodedDatabaseError(QStringLiteral("Cannot create the database '%1'.").arg(fileName).toStdString(), code);
}

}  // namespace endo::db
