#pragma once
// Rewriting of the Jet SQL dialect into SQLite, token by token:
//  - date literals #yyyy-mm-dd#, #yyyy-mm-dd hh:mm:ss#, #m/d/yyyy# (or
//    #d/m/yyyy# when the first number cannot be a month) become ISO text
//    literals in the stored form of fields.h (midnight: date only);
//  - "delete * from t" becomes "delete from t"; "select top n ..." gets LIMIT n;
//  - ALTER TABLE t ADD c1 type, c2 type ... becomes one ALTER TABLE per column;
//  - Jet column types (Bit, Currency, Memo, Text(n), Long, Counter, ...) map to
//    declared types the field layer recognises, through the one table of
//    column_types.h; text columns get COLLATE NOCASE; Text without a size is
//    a Memo, as the Jet OLE DB provider makes it;
//  - [bracketed names], non-ASCII names and the name "index" are quoted;
//  - True/False become -1/0 (Jet's True), "a Mod b" becomes "a % b";
//  - "a & b" joins texts with Null read as empty text; "/" divides as reals
//    (7 / 2 is 3.5); "a \ b" divides the rounded integers, dropping the rest;
//  - Jet functions whose names clash with SQLite's are renamed to the jet_*
//    functions of RegisterJetFunctions;
//  - parameters ":Name" become ":name" (names compare without regard to case).
// Text comparison: the NOCASE collation and LIKE are replaced by versions
// that fold the case of all of Unicode. LIKE takes "%" and "_" and, as Jet
// does, "[...]" character lists, so "[%]" matches a literal percent sign.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

struct sqlite3;

namespace endo::db {

struct JetStatement {
  std::vector<std::string> statements;  // SQLite statements (UTF-8), run in order
  QStringList parameters;               // parameter names, lower case, first use order
  bool isSelect = false;
  // For a SELECT over one table (no grouping, no aggregates): the same
  // statement with the table's rowid as its first column, and that table.
  std::string rowidSelect;
  QString baseTable;
  // A select's result columns as written: aggregates of one column are
  // named (sum(Ysk) gives aggregate "sum", column "Ysk"); a star item
  // stands for columns not counted here.
  struct SelectItem {
    bool star = false;
    QString aggregate, table, column;
  };
  std::vector<SelectItem> selectItems;
  QStringList fromTables;
};

// Throws EDatabaseError on an empty text, an unterminated literal or a
// malformed date.
JetStatement TranslateJet(const QString& jetSql);

// Puts LIKE's special characters of user text in brackets ("50%" -> "50[%]").
QString EscapeLikeText(const QString& text);

// User text as a Jet text literal: quoted, inner quotes doubled
// ("O'Brien" -> "'O''Brien'"), so it cannot end the literal early.
QString JetStringLiteral(const QString& text);

// The stored text of a date/time ("yyyy-MM-dd hh:mm:ss", midnight "yyyy-MM-dd").
QString DateTimeStorageText(const QDateTime& v);

// Registers the Jet functions, the Unicode NOCASE collation, LIKE and an
// exact SUM on a connection.
void RegisterJetFunctions(sqlite3* db);

}  // namespace endo::db
