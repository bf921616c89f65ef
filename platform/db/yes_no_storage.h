#pragma once
// Jet stores a Yes/No (Bit) column as 0 or -1: whatever non-zero number a
// statement writes becomes -1, so `where flag = True` finds every true row.
// SQLite stores what it is given, so the layer keeps the rule with two
// triggers per table that has such columns (declared BOOLEAN by the dialect).
#include <sqlite3.h>

#include <string>

namespace endo::db {

// Creates or refreshes the triggers of every table with Yes/No columns and
// turns stored true values other than -1 into -1. Run after opening a
// writable database and after each statement that changes the schema.
void EnsureYesNoStorage(sqlite3* db);

// Removes the triggers, which would keep a column from being dropped or
// renamed; a statement that changes the schema runs between this and
// EnsureYesNoStorage.
void DropYesNoTriggers(sqlite3* db);

// True for a statement that creates, alters or drops something.
bool ChangesSchema(const std::string& sql);

}  // namespace endo::db
