/*
 * Checks how Jet SQL is turned into SQLite SQL, first as text and then by its results. The plain
 * tests call TranslateJet and compare its statements, parameters and baseTable, so no database
 * takes part. The JetStatements tests send Jet text through queries, a data set, a table and
 * Scalar to a real connection. Their expected counts and sums rest on the three exams and the few
 * other rows that SetUp inserts, so a change to those rows changes the numbers in the tests.
 */
#include "platform/db/jet_dialect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db_fixture.h"

using endo::db::TranslateJet;

// The whole output text is compared, so spacing and letter case outside the rewritten tokens must
// survive. Several pairs show one word in two roles: index is quoted as a column but stays bare in
// "create index", and mod becomes % between operands but stays a table name in "from mod" and
// "mod.Name".
TEST(JetDialect, RewritesTokensOfTheJetDialect) {
  struct Case {
    // Date literals become padded year-month-day text, because only then does comparing text order
    // them as dates: 2024-1-5 turns into 2024-01-05. A time of 00:00:00 is dropped, so a date with
    // midnight equals the plain date. Whatever stands inside a quoted string stays as it is, even
    // #, & and brackets.
    const char* jet;
    // SQLite's || gives null as soon as one side is null, while Jet's & treats null as empty text;
    // hence the ifnull around each operand. In a chain of two & the middle operand is wrapped
    // twice.
    const char* sqlite;
  } cases[] = {
      {"select max(index) from data", "select max(\"index\") from data"},
      {"select * from data order by Index DESC", "select * from data order by \"Index\" DESC"},
      {"create index ix on data (ID)", "create index ix on data (ID)"},
      {"delete * from image1", "delete from image1"},
      {"select * from data where Jcrq=#2024-01-05#", "select * from data where Jcrq='2024-01-05'"},
      {"select * from t where d<=#2024-1-5 08:30:00#", "select * from t where d<='2024-01-05 08:30:00'"},
      {"select * from t where d=#2024-01-05 00:00:00#", "select * from t where d='2024-01-05'"},
      {"select * from t where d=#1/5/2024#", "select * from t where d='2024-01-05'"},
      {"select kb as 患者科别,sum(ysk) as 应收金额 from data",
       "select kb as \"患者科别\",sum(ysk) as \"应收金额\" from data"},
      {"select [bl-titil], [rep titil] from [system]", "select \"bl-titil\", \"rep titil\" from \"system\""},
      {"select xm & '-' & ID from data",
       "select ifnull((xm),'') || ifnull((ifnull(('-'),'')),'') || ifnull((ID),'') from data"},
      {"select * from t where a = True or b = false", "select * from t where a = -1 or b = 0"},
      {"select 7 mod 3, x Mod 2 from t", "select 7 % 3, x % 2 from t"},
      {"select * from mod where mod.Name = 'a'", "select * from mod where mod.Name = 'a'"},
      {"select Left(name, 2), Format(d, 'yyyy') from t", "select jet_left(name, 2), jet_format(d, 'yyyy') from t"},
      {"select * from other where (nb=:Name)and(name=:name2)", "select * from other where (nb=:name)and(name=:name2)"},
      {"select 'it''s #1# & [x]' from t", "select 'it''s #1# & [x]' from t"},
  };
  for (const Case& c : cases) {
    const auto st = TranslateJet(QString::fromUtf8(c.jet));
    // Stops the test here on a wrong count, since the next line reads element 0.
    ASSERT_EQ(st.statements.size(), 1u) << c.jet;
    EXPECT_EQ(st.statements[0], c.sqlite) << c.jet;
  }
}

// SQLite adds one column per ALTER TABLE, so a Jet list of columns has to become one statement per
// column, in the order written. Text and memo columns also receive a collation that ignores case,
// and the size in Text(20) is kept as VARCHAR(20).
TEST(JetDialect, SplitsAlterTableWithSeveralColumnsAndMapsTypes) {
  const auto st = TranslateJet(
      "Alter Table Username Add other1 Bit Null,other2 Currency Null, other3 Text(20), other4 Memo, other5 Counter");
  ASSERT_EQ(st.statements.size(), 5u);
  EXPECT_EQ(st.statements[0], "ALTER TABLE Username ADD COLUMN other1 BOOLEAN Null");
  EXPECT_EQ(st.statements[1], "ALTER TABLE Username ADD COLUMN other2 CURRENCY Null");
  EXPECT_EQ(st.statements[2], "ALTER TABLE Username ADD COLUMN other3 VARCHAR(20) COLLATE NOCASE");
  EXPECT_EQ(st.statements[3], "ALTER TABLE Username ADD COLUMN other4 LONGTEXT COLLATE NOCASE");
}

// Names are folded to lower case and listed at their first use: :Name, :other, :NAME gives name,
// other. One value then serves both places where the name appears.
TEST(JetDialect, CollectsParametersOnceInOrder) {
  const auto st = TranslateJet("select * from t where a=:Name or b=:other or c=:NAME");
  EXPECT_EQ(st.parameters, QStringList({"name", "other"}));
}

// A base table is named only where a result row stands for one stored row. Joins, aggregates,
// grouping and distinct break that link and give an empty name.
TEST(JetDialect, FindsTheBaseTableOnlyForSingleTableSelects) {
  struct Case {
    const char* sql;
    const char* table;
  } cases[] = {
      {"select * from data where ID=:name", "data"},
      {"select * from image1 where PROTOKOL=:name order by RESIM_NO ASC", "image1"},
      {"select * from [system]", "system"},
      {"select * from data,system where ID=:name", ""},
      {"select max(index) from data", ""},
      {"select count(*) from image1", ""},
      {"select kb, sum(ysk) from data group by kb", ""},
      {"select distinct kb from data", ""},
  };
  // A null and an empty QString compare equal, so either counts as no base table.
  for (const Case& c : cases) EXPECT_EQ(TranslateJet(c.sql).baseTable, QString(c.table)) << c.sql;
}

// The three texts hold a month 13, a string that is never closed and a date without its second #.
// The exception has to come from the translation itself, as no connection is involved.
TEST(JetDialect, RejectsMalformedLiterals) {
  for (const char* bad :
       {"select * from t where d=#2024-13-45#", "select 'open from t", "select * from t where d=#2024"})
    EXPECT_THROW(TranslateJet(bad), EDatabaseError) << bad;
}

// In Jet a special character is made literal by putting it in brackets, so % becomes [%], _
// becomes [_] and [ becomes [[], while ordinary characters pass unchanged.
TEST(JetDialect, EscapesLikeSpecialCharactersOfUserText) {
  EXPECT_EQ(endo::db::EscapeLikeText("50%_a[b"), "50[%][_]a[[]b");
}

// The statements the workstation writes, run against its schema.
class JetStatements : public DbFixture {
 protected:
  // The base class goes first, because AddExam and conn are used straight after it. The amounts
  // 10.5, 0.1 and 0.2 add up to 10.8, and the exams fall into two departments and two days.
  void SetUp() override {
    DbFixture::SetUp();
    AddExam("20240105-1", "张三", "男", "2024-01-05", "内科", "10.5");
    AddExam("20240105-2", "李四", "女", "2024-01-05", "外科", "0.1");
    AddExam("20240106-3", "Wang", "男", "2024-01-06", "内科", "0.2");
    // Both pictures belong to the first exam, so selecting or deleting by that number must touch
    // exactly two rows.
    conn.Execute(
        "insert into image1 (PROTOKOL, TARIH, CENE_NO, DIS_NO) values ('20240105-1', #2024-01-05 09:00:00#, 0, 0)");
    conn.Execute(
        "insert into image1 (PROTOKOL, TARIH, CENE_NO, DIS_NO) values ('20240105-1', #2024-01-05 09:01:00#, 5, 0)");
    // Stored in a letter case that differs from the values some tests search for, such as SJXM and
    // dr a, so these lookups succeed only if case is ignored.
    conn.Execute("insert into other (nb, name) values ('sjxm', 'Dr A'), ('kb', '内科')");
    conn.Execute("insert into modGroup (Name) values ('Gastritis')");
    conn.Execute("insert into [system] (hospital, [pic-titil]) values ('H', 'T')");
    conn.Execute("insert into username ([user], pass) values ('admin', 'Secret')");
  }
};

TEST_F(JetStatements, SelectStatementsReturnTheExpectedRows) {
  struct Case {
    const char* sql;
    const char* param;   // value of :name, if any
    const char* param2;  // value of :name2, if any
    // The counts follow from SetUp. The join with system gives 1 because one exam meets the single
    // system row; grouping by kb gives 2 departments; and the exams up to 2024-01-05 form 1 group,
    // as both share that day.
    int rows;
  } cases[] = {
      {"select * from data", nullptr, nullptr, 3},
      {"select * from data where ID=:name", "20240105-2", nullptr, 1},
      {"select * from data where Jcrq=:name order by Index DESC", "2024-01-05", nullptr, 2},
      {"select * from data,system where ID=:name", "20240106-3", nullptr, 1},
      {"select * from image1 where PROTOKOL=:name order by RESIM_NO ASC", "20240105-1", nullptr, 2},
      {"select * from modgroup where name like '%GAS%'", nullptr, nullptr, 1},
      {"select * from other where (nb=:name)and(name=:name2)", "SJXM", "dr a", 1},
      {"select * from other where nb=:name", "kb", nullptr, 1},
      {"select * from username where user=:name", "ADMIN", nullptr, 1},
      {"select * from system", nullptr, nullptr, 1},
      {"select kb as 患者科别,sum(ysk) as 应收金额,sum(sjk) as 实收金额 from data  group by kb ", nullptr, nullptr, 2},
      {"select jcrq as 检查日期,sum(ysk) as 应收金额,sum(sjk) as 实收金额 from data where jcrq<=#2024-01-05#  group by "
       "jcrq ",
       nullptr, nullptr, 1},
      {"select jcys as 检查医师,sum(ysk) as 应收金额,sum(sjk) as 实收金额 from data where jcrq>=#2024-01-05# and "
       "jcrq<=#2024-01-06#  group by jcys ",
       nullptr, nullptr, 1},
      {"select * from data where  jcrq>=#2024-01-06#  order by index DESC", nullptr, nullptr, 1},
      {"SELECT * FROM data WHERE (xm like '%张%')AND(xb='男') ORDER BY Index DESC", nullptr, nullptr, 1},
      {"SELECT * FROM data WHERE (xm like '%wang%')AND(Jcrq=#2024-01-06#)AND(kb='内科') ORDER BY Index DESC", nullptr,
       nullptr, 1},
      {"SELECT * FROM data WHERE (ID='20240105-1')OR(xb='女')", nullptr, nullptr, 2},
      {"select * from data order by Index desc", nullptr, nullptr, 3},
      {"select * from data where ID=:name or xm=:NAME", "张三", nullptr, 1},  // one parameter used twice
  };
  for (const Case& c : cases) {
    // A new query for each case keeps text and parameter values of one case out of the next.
    TADOQuery q;
    q.SetConnection(&conn);
    q.SQL()->SetText(QString::fromUtf8(c.sql));
    // Parameters are named by the statement, so the text is set before they are looked up, and
    // they get their values before Open runs it.
    if (c.param) q.Parameters()->ParamByName("name")->SetValue(QString::fromUtf8(c.param));
    if (c.param2) q.Parameters()->ParamByName("name2")->SetValue(QString::fromUtf8(c.param2));
    q.Open();
    EXPECT_EQ(q.RecordCount(), c.rows) << c.sql;
  }
}

TEST_F(JetStatements, ScalarStatementsAndStatistics) {
  EXPECT_EQ(Scalar("select max(index) from data").toInt(), 3);
  // Here mod is a table name and must not be taken for the operator. SetUp puts no row into it.
  EXPECT_EQ(Scalar("select count(*) from mod").toInt(), 0);
  TADOQuery q;
  q.SetConnection(&conn);
  q.SQL()->SetText("select count(*) from image1 where protokol=:name");
  q.Parameters()->ParamByName("name")->SetValue("20240105-1");
  q.Open();
  EXPECT_EQ(q.Fields()[0]->AsInteger(), 2);

  // Sums of currency are exact: 0.1 + 0.2 is 0.3, not 0.30000000000000004.
  TADODataSet stats;
  stats.SetConnection(&conn);
  // The condition lets all three exams through, two by sex and 李四 by department. Although xb is
  // not grouped, its value is definite, because within each department the exams have the same
  // sex.
  stats.SetCommandText("select xb as 性别,sum(ysk) as 应收金额 from data where xb<>'女' or kb='外科' group by kb ");
  stats.Open();
  ASSERT_EQ(stats.RecordCount(), 2);
  // Locate also moves to the row found, so the next line reads the sum of that group, 0.1. Without
  // it the value would come from whichever group is first.
  ASSERT_TRUE(stats.Locate("性别", "女"));
  EXPECT_EQ(stats.FieldByName("应收金额")->AsFloat(), 0.1);
  EXPECT_EQ(Scalar("select sum(ysk) from data where ysk < 1").toDouble(), 0.3);
  EXPECT_EQ(Scalar("select sum(ysk) from data").toDouble(), 10.8);
}

// The cases share one database and depend on their order. Deleting one exam leaves 2 for "delete *
// from data", and the pictures removed by the second case leave 0 for the last one.
TEST_F(JetStatements, CommandsAffectTheExpectedRows) {
  struct Case {
    const char* sql;
    const char* param;
    int affected;
  } cases[] = {
      {"Update Username set other1=1,other2=1,other3=1,other4=1,other5=1,other6=1,other7=1,other8=1,other9=1,"
       "other10=1,other11=1,other12=1,other13=1,other14=1",
       nullptr, 1},
      {"delete from image1 where Protokol=:name", "20240105-1", 2},
      {"delete from data where ID=:name", "20240105-2", 1},
      {"delete * from data", nullptr, 2},
      {"delete * from image1", nullptr, 0},
  };
  for (const Case& c : cases) {
    TADOQuery q;
    q.SetConnection(&conn);
    q.SQL()->Add(c.sql);
    if (c.param) q.Parameters()->ParamByName("name")->SetValue(c.param);
    EXPECT_EQ(q.ExecSQL(), c.affected) << c.sql;
  }
  EXPECT_EQ(Scalar("select count(*) from data").toInt(), 0);
  // An empty table gives a null maximum, read as 0.
  TADOQuery q;
  q.SetConnection(&conn);
  q.SQL()->SetText("select max(index) from data");
  q.Open();
  // An aggregate without grouping returns one row even when the table is empty, so field 0 exists
  // and holds null.
  EXPECT_TRUE(q.Fields()[0]->IsNull());
  EXPECT_EQ(q.Fields()[0]->AsInteger(), 0);
}

// SQLite on its own folds only ASCII letters, so matching Ä with ä or Ω with ω shows that
// comparison and LIKE are replaced by ones that know Unicode. The condition nb='x' keeps the rows
// of SetUp out of the counts.
TEST_F(JetStatements, TextComparesWithoutRegardToCaseAcrossUnicode) {
  conn.Execute("insert into other (nb, name) values ('x', 'ÄRZTIN Ωmega'), ('x', '胃镜50%')");
  struct Case {
    // A bracketed character stands for itself and a bare _ for any one character: '%5_[%]' finds
    // 胃镜50% because _ takes the 0 and [%] the percent sign, while '%[_]%' finds nothing, as no
    // name holds an underscore.
    const char* where;
    int rows;
  } cases[] = {
      {"name = 'ärztin ωMEGA'", 1},     {"name like '%rztin%'", 1}, {"name like 'ä%'", 1},
      {"name like '_rztin%'", 1},       {"name like '胃镜%'", 1},   {"name like '%50[%]'", 1},
      {"name like '%0[%]%'", 1},        {"name like '%[_]%'", 0},   {"name like '%5_[%]'", 1},
      {"name like '%x' escape '!'", 0}, {"name = '胃镜50%'", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        Scalar(QStringLiteral("select count(*) from other where nb='x' and ") + QString::fromUtf8(c.where)).toInt(),
        c.rows)
        << c.where;
  }
  // A parameterised partial search with user text that holds LIKE's special characters.
  TADOQuery q;
  q.SetConnection(&conn);
  q.SQL()->SetText("select * from other where name like :p");
  // Only the user's part is escaped, giving %50[%]%; the outer percent signs remain wildcards.
  q.Parameters()->ParamByName("p")->SetValue("%" + endo::db::EscapeLikeText("50%") + "%");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 1);
  q.Close();
  // The escaped pattern is %5[_]%, which matches no row. Unescaped, the underscore would match the
  // 0 of 50% and wrongly find one.
  q.Parameters()->ParamByName("p")->SetValue("%" + endo::db::EscapeLikeText("5_") + "%");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 0);
}

// Positions count from 1, so Mid('abcdef', 2, 3) starts at b. InStr ignores case, and Len counts
// characters, giving 2 for two Chinese characters rather than their 6 bytes in UTF-8. In Format,
// nn stands for minutes and mm for the month.
TEST_F(JetStatements, JetFunctionsEvaluate) {
  struct Case {
    const char* expr;
    const char* expected;
  } cases[] = {
      {"Year(#2024-03-07 10:20:30#)", "2024"},
      {"Month(#2024-03-07#)", "3"},
      {"Day(#2024-03-07#)", "7"},
      {"Format(#2024-03-07 10:20:30#, 'yyyy-mm-dd')", "2024-03-07"},
      {"Format(#2024-03-07 10:20:30#, 'hh:nn:ss')", "10:20:30"},
      {"Format(1234.5, '#,##0.00')", "1,234.50"},
      {"Left('abcdef', 2)", "ab"},
      {"Right('abcdef', 2)", "ef"},
      {"Mid('abcdef', 2, 3)", "bcd"},
      {"Len('胃镜')", "2"},
      {"UCase('abc')", "ABC"},
      {"IIf(1 > 2, 'yes', 'no')", "no"},
      {"Nz(NULL, 'none')", "none"},
      {"Val('12.5kg')", "12.5"},
      {"CInt('3')", "3"},
      {"InStr('abcabc', 'C')", "3"},
      {"DateValue('2024-03-07 10:00:00')", "2024-03-07"},
      {"Trim('  x  ') & '|'", "x|"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Scalar(QStringLiteral("select ") + c.expr).toString(), QString::fromUtf8(c.expected)) << c.expr;
  }
  const QDateTime now = TField::TextToDateTime(Scalar("select Now()").toString());
  // The two clocks are read one after the other, so a difference of up to a minute either way is
  // accepted.
  EXPECT_LE(std::abs(now.secsTo(QDateTime::currentDateTime())), 60);
}

TEST_F(JetStatements, JetExpressionRulesGiveJetsResults) {
  struct Case {
    const char* expr;
    // DateAdd stops at the last day of a shorter month: January 31 plus one month is February 29
    // in 2024. DateDiff counts the boundaries crossed, not the time elapsed, so 10:59 to 11:00 is
    // 1 hour and December 31 to January 1 is 1 year.
    const char* expected;
  } cases[] = {
      {"'a' & Null & 'b'", "ab"},
      {"'n' & 1 + 2", "n3"},  // & binds after arithmetic
      {"7 / 2", "3.5"},
      {"6 / 4 * 2", "3"},
      {"7 \\ 2", "3"},
      {"-7 \\ 2", "-3"},
      {"7.6 \\ 2", "4"},        // operands rounded first
      {"1 + 7 \\ 2 * 3", "2"},  // * before \, \ before +
      {"100 \\ 10 \\ 3", "3"},  // left to right
      {"7 Mod 3", "1"},
      {"True", "-1"},
      {"DateAdd('d', 3, #2024-02-27#)", "2024-03-01"},
      {"DateAdd('m', 1, #2024-01-31#)", "2024-02-29"},
      {"DateAdd('yyyy', -1, #2024-02-29#)", "2023-02-28"},
      {"DateAdd('h', 2, #2024-03-07 23:00:00#)", "2024-03-08 01:00:00"},
      {"DateAdd('ww', 1, #2024-03-07#)", "2024-03-14"},
      {"DateDiff('d', #2024-01-01#, #2024-03-01#)", "60"},
      {"DateDiff('m', #2024-01-31#, #2024-02-01#)", "1"},
      {"DateDiff('yyyy', #2023-12-31#, #2024-01-01#)", "1"},
      {"DateDiff('h', #2024-01-01 10:59:00#, #2024-01-01 11:00:00#)", "1"},
      {"DateDiff('ww', #2024-03-09#, #2024-03-10#)", "1"},  // Saturday to Sunday
      {"DatePart('q', #2024-05-01#)", "2"},
      {"DatePart('w', #2024-03-10#)", "1"},  // Sunday
      {"DatePart('y', #2024-02-01#)", "32"},
      {"#25/12/2024#", "2024-12-25"},  // day first: 25 cannot be a month
      {"#12/11/2024#", "2024-12-11"},  // month first when it can be
  };
  for (const Case& c : cases)
    EXPECT_EQ(Scalar(QStringLiteral("select ") + c.expr).toString(), QString::fromUtf8(c.expected)) << c.expr;

  // These must raise Jet's errors. SQLite itself answers a division by zero with null, so that
  // message can only come from the layer above it.
  struct Bad {
    const char* expr;
    const char* message;
  } bad[] = {
      {"DateAdd('x', 1, #2024-01-01#)", "Invalid procedure call or argument"},
      {"DateDiff('d', 'soon', #2024-01-01#)", "Data type mismatch in criteria expression."},
      {"5 \\ 0", "Division by zero"},
      {"#31/31/2024#", "Syntax error in date in query expression '#31/31/2024#'."},
  };
  for (const Bad& b : bad) {
    try {
      Scalar(QStringLiteral("select ") + b.expr);
      // Reached only when the expression was evaluated without an exception.
      ADD_FAILURE() << b.expr;
    } catch (const EDatabaseError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(b.message)) << b.expr;
    }
  }
}

// The value is written through a field and then read back both by the field and by SQL. All of
// them must agree on -1, because True in a statement is translated to -1 and would miss a row
// stored as 1.
TEST_F(JetStatements, TrueIsMinusOneInStatementsAndFields) {
  TADOTable users;
  users.SetConnection(&conn);
  users.SetTableName("username");
  users.Open();
  users.Edit();
  users.FieldByName("other1")->SetAsBoolean(true);
  // Edit opens the row for changes and Post writes them; the statements below can see the new
  // value only after that.
  users.Post();
  EXPECT_EQ(users.FieldByName("other1")->AsInteger(), -1);
  EXPECT_EQ(Scalar("select count(*) from username where other1=True and other1=-1").toInt(), 1);
  // Adding 0 turns the column into a numeric expression, so the number itself is checked rather
  // than a Yes/No reading of it.
  EXPECT_EQ(Scalar("select other1 + 0 from username").toInt(), -1);
  EXPECT_EQ(Scalar("select count(*) from username where other2=True").toInt(), 0);
}

// SQLite declares no type for an aggregate, so type and display must be derived from the column
// inside it: sum, avg and max of a currency keep currency with two decimals, max of a date stays a
// date, and count is an integer.
TEST_F(JetStatements, AggregatesHaveJetsTypesAndTheColumnsDisplay) {
  // Makes the amounts 195.6, 0.1 and 0.2. They give a sum of 195.90, an average of 65.30, 195.80
  // for 内科 and 195.70 for 2024-01-05.
  conn.Execute("update data set Ysk = 195.6 where ID = '20240105-1'");
  struct Case {
    const char* sql;
    const char* field;
    TFieldType type;
    const char* display;
  } cases[] = {
      {"select sum(ysk) from data", nullptr, ftCurrency, "195.90"},
      {"select avg(Ysk) as a from data", "a", ftCurrency, "65.30"},
      {"select max([Ysk]) from data", nullptr, ftCurrency, "195.60"},
      {"select count(*) from data", nullptr, ftInteger, "3"},
      {"select max(index) from data", nullptr, ftInteger, "3"},
      {"select min(data.Index) as m from data", "m", ftInteger, "1"},
      {"select max(Jcrq) as d from data", "d", ftDateTime, "2024-01-06"},
      {"select count(*) * 2 as n from data", "n", ftInteger, "6"},
      // The statistics of the records browser.
      {"select kb as 患者科别,sum(ysk) as 应收金额,sum(sjk) as 实收金额 from data where jcrq>=#2024-01-01# and "
       "jcrq<=#2024-12-31#  group by kb ",
       "应收金额", ftCurrency, "195.80"},
      {"select jcrq as 检查日期,sum(ysk) as 应收金额,sum(sjk) as 实收金额 from data  group by jcrq ", "应收金额",
       ftCurrency, "195.70"},
      {"select jcys as 检查医师,sum(ysk) as 应收金额,sum(sjk) as 实收金额 from data  group by jcys ", "应收金额",
       ftCurrency, "195.90"},
  };
  for (const Case& c : cases) {
    TADOQuery q;
    q.SetConnection(&conn);
    q.SQL()->SetText(QString::fromUtf8(c.sql));
    q.Open();
    // Aggregates without an alias are read by position. In the grouped statements the value comes
    // from the first group, where Open leaves the query.
    TField* f = c.field ? q.FieldByName(QString::fromUtf8(c.field)) : q.Fields()[0];
    EXPECT_EQ(f->DataType(), c.type) << c.sql;
    EXPECT_EQ(f->DisplayText(), QString::fromUtf8(c.display)) << c.sql;
  }
}

// Blanks alone and a comment alone count as empty too. Both Open and ExecSQL must refuse such text
// instead of reporting success for a statement that does nothing.
TEST_F(JetStatements, AnEmptyStatementIsRefusedAsEmpty) {
  for (const char* text : {"", "   ", "-- nothing\n"}) {
    TADOQuery q;
    q.SetConnection(&conn);
    q.SQL()->SetText(text);
    try {
      q.Open();
      ADD_FAILURE() << text;
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), "The command text is empty.") << text;
    }
    EXPECT_THROW(q.ExecSQL(), EDatabaseError);
  }
}

// SQLite has no TOP and limits rows at the end of the statement, so the 2 must move behind the
// order clause. [!张李] matches one character outside the list and [张李] one inside it, so the two
// counts, 1 and 2, together cover the three exams.
TEST_F(JetStatements, TopLimitsTheRowsAndNegatedListsExclude) {
  TADOQuery q;
  q.SetConnection(&conn);
  q.SQL()->SetText("select top 2 * from data order by Index");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 2);
  EXPECT_EQ(Scalar("select count(*) from data where xm like '[!张李]%'").toInt(), 1);  // Wang only
  EXPECT_EQ(Scalar("select count(*) from data where xm like '[张李]%'").toInt(), 2);
}
