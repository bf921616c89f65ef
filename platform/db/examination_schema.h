#pragma once
// Creation of an empty examination database: the workstation itself never
// creates tables, but tools that build the shipped database and test
// fixtures need one with exactly the tables and columns the program expects.
#include <QString>

class TADOConnection;

namespace endo::db {

// Creates a new, empty SQLite database file (fails when the file exists).
void CreateDatabaseFile(const QString& fileName);

// Creates the tables data, image1, system, username, other, modGroup, MOD and
// Pic through the Jet dialect. With withRights false the user table lacks the
// fourteen columns other1..other14 (a database from before they existed).
void CreateExaminationTables(TADOConnection& connection, bool withRights = true);

}  // namespace endo::db
