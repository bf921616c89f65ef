#pragma once
// Preparation of a workstation program folder: the folders of the file store,
// the database data/data.mdb built from the schema and default rows, the
// data-link file and the default ini files. Nothing that exists is replaced,
// but for examination report templates this program shipped that were never
// changed there (saved unchanged in the designer counts as never changed).
#include <QByteArray>
#include <QString>
#include <QStringList>

class TADOConnection;

namespace endo::setup {

// The database password every connection string of the program carries.
inline constexpr const char* kDatabasePassword = "50720461983571620493";
// The user of a new database (every right).
inline constexpr const char* kDefaultUser = "admin";
inline constexpr const char* kDefaultPassword = "123";
// Thumbnail slots written to table Pic.
inline constexpr int kPicSlots = 500;

// Folder of the checked-in resources (schema.sql, defaults.sql, program/).
QString DefaultResourcesFolder();

struct PrepareResult {
  QStringList created;   // paths made, relative to the program folder
  QStringList kept;      // paths that existed and were left alone
  QStringList replaced;  // earlier shipped files, unchanged, given the current ones
};

// Prepares programFolder from resourcesFolder. Throws Exception on failure;
// every file appears whole or not at all (a database that could not be built
// leaves nothing behind).
PrepareResult PrepareProgramFolder(const QString& programFolder, const QString& resourcesFolder);

// The SHA-256 sum (hex) of what the report reads from a template's bytes:
// the same for a template and that template opened and saved unchanged in
// the designer, which lays the bands across the page anew. Listed beside
// the sum of the file for every template an earlier version shipped
// (resources/Print/superseded.sha256). Empty for bytes that are not a
// template the report reads.
QByteArray TemplateContentSum(const QByteArray& bytes);

// Splits a script into statements (each ends with ';' at the end of a line;
// "--" comment lines are dropped).
QStringList SplitScript(const QString& script);

// Builds a new database file from Jet statements (run through the database
// layer) and protects it with `password` (none when empty). Throws when the
// file exists already.
void CreateDatabase(const QString& file, const QStringList& statements, const QString& password);

// The statements of resources/schema.sql: every table of the examination
// database, in the database layer's Jet dialect.
QStringList SchemaStatements(const QString& resourcesFolder = DefaultResourcesFolder());

// Creates the examination tables on an open connection. With withRights
// false the user table lacks other1..other14, like a database from before
// those rights existed.
void CreateExaminationTables(TADOConnection& connection, bool withRights = true);

// Connection string of the data-link file for a database under the folder.
QString DataLinkConnectionString();

}  // namespace endo::setup
