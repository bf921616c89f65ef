#pragma once
// Creation of a new, empty database file. The layer itself opens existing
// databases only; set-up tools and test fixtures make new ones here.
#include <QString>

namespace endo::db {

// Creates a new, empty SQLite database file (fails when the file exists).
void CreateDatabaseFile(const QString& fileName);

}  // namespace endo::db
