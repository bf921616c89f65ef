#include "platform/db/column_types.h"

#include <vector>

namespace endo::db {

namespace {

enum class Match { Prefix, Contains };

// A declared type (upper case) that starts with or contains `text`.
struct DeclaredPattern {
  const char* text;
  Match match;
};

// One kind of column. Rows are in the order a declared type is tried: the
// first row with a matching pattern gives the field type.
struct ColumnTypeRow {
  TFieldType field;
  // What the dialect writes for `jetNames` ("" when no Jet name writes this
  // kind); "%1" takes the "(n)" suffix as written, or `defaultArgs` when the
  // name has none. Without "%1" a suffix is dropped.
  const char* declared;
  const char* defaultArgs;
  std::vector<const char*> jetNames;  // lower case
  // Names that mean this kind only when written without a size.
  std::vector<const char*> jetNamesWithoutSize;
  std::vector<DeclaredPattern> patterns;
};

constexpr Match P = Match::Prefix;
constexpr Match C = Match::Contains;

const std::vector<ColumnTypeRow>& Rows() {
  static const std::vector<ColumnTypeRow> rows = {
      {ftAutoInc,
       "INTEGER PRIMARY KEY AUTOINCREMENT",
       "",
       {"counter", "autoincrement", "identity"},
       {},
       {{"COUNTER", C}, {"AUTOINC", C}}},
      // Through the Jet OLE DB provider a TEXT column written without a size
      // is a Memo; with a size it is text of that many characters.
      {ftMemo,
       "LONGTEXT COLLATE NOCASE",
       "",
       {"memo", "longtext", "longchar", "note", "ntext"},
       {"text"},
       {{"MEMO", C}, {"LONGTEXT", C}, {"CLOB", C}, {"NOTE", C}, {"LONGCHAR", P}}},
      {ftWideString,
       "VARCHAR%1 COLLATE NOCASE",
       "(255)",
       {"text", "char", "varchar", "nvarchar", "nchar", "string", "alphanumeric", "character"},
       {},
       {{"CHAR", C}, {"TEXT", C}, {"STRING", P}}},
      {ftWideString, "VARCHAR(38)", "", {"guid", "uniqueidentifier"}, {}, {{"GUID", P}}},
      {ftBoolean,
       kYesNoDeclaredType,
       "",
       {"bit", "yesno", "logical", "logical1", "boolean"},
       {},
       {{"BIT", P}, {"BOOL", P}, {"YESNO", P}, {"LOGICAL", P}}},
      {ftCurrency, "CURRENCY", "", {"currency", "money"}, {}, {{"CURRENCY", P}, {"MONEY", P}}},
      {ftCurrency, "DECIMAL%1", "", {"decimal", "dec"}, {}, {{"DECIMAL", P}, {"NUMERIC", P}}},
      {ftDateTime, "DATETIME", "", {"datetime", "date", "time", "timestamp"}, {}, {{"DATETIME", P}, {"TIMESTAMP", P}}},
      {ftDate, "", "", {}, {}, {{"DATE", P}}},
      {ftTime, "", "", {}, {}, {{"TIME", P}}},
      {ftLargeint, "", "", {}, {}, {{"BIGINT", P}, {"INT8", P}}},
      {ftSmallint, "SMALLINT", "", {"short", "smallint", "integer2"}, {}, {{"SMALLINT", P}, {"SHORT", P}}},
      {ftSmallint, "TINYINT", "", {"byte", "tinyint", "integer1"}, {}, {{"TINYINT", P}, {"BYTE", P}}},
      {ftInteger, "INTEGER", "", {"long", "integer", "int", "integer4"}, {}, {{"INT", C}, {"LONG", P}}},
      {ftFloat, "FLOAT", "", {"single", "real", "float4", "ieeesingle"}, {}, {{"REAL", C}, {"FLOA", C}, {"SINGLE", P}}},
      {ftFloat, "DOUBLE", "", {"double", "float", "float8", "number", "numeric", "ieeedouble"}, {}, {{"DOUB", C}}},
      {ftBlob,
       "BLOB",
       "",
       {"oleobject", "longbinary", "general", "image", "binary", "varbinary", "blob"},
       {},
       {{"BLOB", C}, {"BINARY", C}, {"OLE", C}, {"IMAGE", P}}},
  };
  return rows;
}

bool Names(const std::vector<const char*>& names, const QString& name) {
  for (const char* n : names)
    if (name == QLatin1String(n)) return true;
  return false;
}

bool Matches(const DeclaredPattern& p, const QString& declared) {
  return p.match == Match::Prefix ? declared.startsWith(QLatin1String(p.text))
                                  : declared.contains(QLatin1String(p.text));
}

// The size of "VARCHAR(20)" or "DECIMAL(10,2)": the first number in brackets.
int SizeArgument(const QString& declared) {
  const int open = int(declared.indexOf('(')), close = int(declared.indexOf(')'));
  if (open > 0 && close > open) return declared.mid(open + 1, close - open - 1).section(',', 0, 0).trimmed().toInt();
  return 0;
}

}  // namespace

QString JetDeclaredType(const QString& jetType, const QString& args, bool* counter) {
  const QString name = jetType.toLower();
  *counter = false;
  for (const ColumnTypeRow& row : Rows()) {
    // A row naming a name only without a size comes before the row naming it
    // with one.
    if (!Names(row.jetNames, name) && !(args.isEmpty() && Names(row.jetNamesWithoutSize, name))) continue;
    *counter = row.field == ftAutoInc;
    const QString declared = QString::fromLatin1(row.declared);
    if (!declared.contains(QLatin1String("%1"))) return declared;
    return declared.arg(args.isEmpty() ? QString::fromLatin1(row.defaultArgs) : args);
  }
  return jetType + args;  // unknown: SQLite decides
}

TFieldType FieldTypeForDeclared(const QString& declared, int* size) {
  const QString t = declared.toUpper();
  *size = 0;
  for (const ColumnTypeRow& row : Rows()) {
    for (const DeclaredPattern& p : row.patterns) {
      if (!Matches(p, t)) continue;
      if (row.field == ftWideString) {
        *size = SizeArgument(t);
        if (*size <= 0) *size = 255;
      }
      return row.field;
    }
  }
  *size = 255;
  return ftWideString;
}

}  // namespace endo::db
