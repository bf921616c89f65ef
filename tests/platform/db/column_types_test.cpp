/*
 * Checks how column types are mapped in two steps: a Jet type name to the declared type in SQL,
 * and a declared type to the field type and size a data set reports. One table of cases serves
 * both a comparison of the translated text and a round trip through a real table, so a failure in
 * the round trip alone points past the translation. The last test hands declared types straight to
 * the second step, without a database.
 */
#include "platform/db/column_types.h"

#include <gtest/gtest.h>

#include "db_fixture.h"
#include "platform/db/jet_dialect.h"

namespace {

struct JetTypeCase {
  const char* jet;       // as written in a table definition
  const char* declared;  // what the dialect writes
  TFieldType field;      // what a data set makes of the column
  // The n of VARCHAR(n) for ftWideString and 0 for the other field types here; Decimal(10,2)
  // expects 0 as well.
  int size;
};

// Every Jet type name, through a real table and back as a field.
const JetTypeCase kJetTypes[] = {
    {"Counter", "INTEGER PRIMARY KEY AUTOINCREMENT", ftAutoInc, 0},
    {"Memo", "LONGTEXT COLLATE NOCASE", ftMemo, 0},
    {"LongText", "LONGTEXT COLLATE NOCASE", ftMemo, 0},
    {"LongChar", "LONGTEXT COLLATE NOCASE", ftMemo, 0},
    {"Note", "LONGTEXT COLLATE NOCASE", ftMemo, 0},
    {"NText", "LONGTEXT COLLATE NOCASE", ftMemo, 0},
    {"Text", "LONGTEXT COLLATE NOCASE", ftMemo, 0},  // without a size, Jet's Memo
    {"Text(20)", "VARCHAR(20) COLLATE NOCASE", ftWideString, 20},
    {"Char", "VARCHAR(255) COLLATE NOCASE", ftWideString, 255},
    {"VarChar(8)", "VARCHAR(8) COLLATE NOCASE", ftWideString, 8},
    {"NVarChar", "VARCHAR(255) COLLATE NOCASE", ftWideString, 255},
    {"String(3)", "VARCHAR(3) COLLATE NOCASE", ftWideString, 3},
    {"Alphanumeric", "VARCHAR(255) COLLATE NOCASE", ftWideString, 255},
    {"Guid", "VARCHAR(38)", ftWideString, 38},
    {"Bit", "BOOLEAN", ftBoolean, 0},
    {"YesNo", "BOOLEAN", ftBoolean, 0},
    {"Logical", "BOOLEAN", ftBoolean, 0},
    {"Currency", "CURRENCY", ftCurrency, 0},
    {"Money", "CURRENCY", ftCurrency, 0},
    {"Decimal(10,2)", "DECIMAL(10,2)", ftCurrency, 0},
    {"DateTime", "DATETIME", ftDateTime, 0},
    {"Date", "DATETIME", ftDateTime, 0},
    {"Time", "DATETIME", ftDateTime, 0},
    {"Long", "INTEGER", ftInteger, 0},
    {"Int", "INTEGER", ftInteger, 0},
    {"Short", "SMALLINT", ftSmallint, 0},
    {"Byte", "TINYINT", ftSmallint, 0},
    {"Single", "FLOAT", ftFloat, 0},
    {"Real", "FLOAT", ftFloat, 0},
    {"Double", "DOUBLE", ftFloat, 0},
    {"Float", "DOUBLE", ftFloat, 0},
    {"Numeric", "DOUBLE", ftFloat, 0},
    {"OleObject", "BLOB", ftBlob, 0},
    {"LongBinary", "BLOB", ftBlob, 0},
    {"Image", "BLOB", ftBlob, 0},
};

TEST(ColumnTypes, EveryJetTypeIsWrittenAsItsDeclaredType) {
  for (const JetTypeCase& c : kJetTypes) {
    const auto st = endo::db::TranslateJet(QStringLiteral("ALTER TABLE t ADD c %1").arg(c.jet));
    ASSERT_EQ(st.statements.size(), 1u) << c.jet;
    EXPECT_EQ(st.statements[0], "ALTER TABLE t ADD COLUMN c " + std::string(c.declared)) << c.jet;
  }
}

// googletest does not let TEST and TEST_F share a suite name, so the database test needs one
// beside ColumnTypes.
class ColumnTypesDbTest : public DbFixture {};

TEST_F(ColumnTypesDbTest, EveryJetTypeReadsBackAsItsFieldType) {
  QString columns;
  for (size_t i = 0; i < std::size(kJetTypes); ++i)
    columns += QStringLiteral("%1c%2 %3").arg(i == 0 ? "" : ", ").arg(i).arg(kJetTypes[i].jet);
  // SQLite allows one primary key in a table and Counter becomes one, so a second row of that kind
  // in kJetTypes would make this statement fail.
  conn.Execute(QStringLiteral("CREATE TABLE every_type (%1)").arg(columns));
  TADOQuery q;
  q.SetConnection(&conn);
  q.SQL()->SetText("select * from every_type");
  // The table has no rows, so type and size can come only from the declared columns.
  q.Open();
  for (size_t i = 0; i < std::size(kJetTypes); ++i) {
    TField* f = q.FieldByName(QStringLiteral("c%1").arg(i));
    EXPECT_EQ(f->DataType(), kJetTypes[i].field) << kJetTypes[i].jet;
    EXPECT_EQ(f->Size(), kJetTypes[i].size) << kJetTypes[i].jet;
  }
}

// Declared types other programs write, read by the same table.
TEST(ColumnTypes, DeclaredTypesOfOtherProgramsReadAsFieldTypes) {
  // The same word can read differently here than in Jet: a declared text is a string of 255, while
  // Jet's Text is written as LONGTEXT and read as a memo.
  struct Case {
    const char* declared;
    TFieldType field;
    int size;
  } cases[] = {
      {"nvarchar(40)", ftWideString, 40},
      {"CLOB", ftMemo, 0},
      {"text", ftWideString, 255},
      {"bool", ftBoolean, 0},
      {"NUMERIC(8,2)", ftCurrency, 0},
      {"date", ftDate, 0},
      {"time", ftTime, 0},
      {"timestamp", ftDateTime, 0},
      {"bigint", ftLargeint, 0},
      {"int8", ftLargeint, 0},
      {"mediumint", ftInteger, 0},
      {"double precision", ftFloat, 0},
      {"varbinary", ftBlob, 0},
      {"geometry", ftWideString, 255},
  };
  for (const Case& c : cases) {
    // No case expects -1, so a size that is not filled in fails the check.
    int size = -1;
    EXPECT_EQ(endo::db::FieldTypeForDeclared(c.declared, &size), c.field) << c.declared;
    EXPECT_EQ(size, c.size) << c.declared;
  }
}

}  // namespace
