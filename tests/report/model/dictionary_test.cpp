// The report's data dictionary: its stream and file, the old layout and the
// older blank convention, alias look-ups, list queries and resolving names
// to variables and data fields.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include "platform/db/ado.h"
#include "platform/db/database_file.h"
#include "report/expr/rm_variant.h"
#include "report/model/rm_dictionary.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_view_record.h"
#include "tests/report/model/report_object_fixture.h"
#include "tests/report/model/report_query_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// A file that cannot be opened gives an empty array, so callers check the size or compare the
// contents.
QByteArray ReadFile(const QString& name) {
  QFile f(name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A leading blank marks a category, and the variables after it belong to it until the next
// category; so X belongs to Other. An empty alias, as for Query1.flag, hides that field from the
// field list.
void Fill(TRMDataDictionary& d) {
  d.Variables.SetVariable(" 病人", "");
  d.Variables.SetVariable("姓名", "Query1.\"name\"");
  d.Variables.SetVariable("Total", "1+2");
  d.Variables.SetVariable(" Other", "");
  d.Variables.SetVariable("X", "3");
  d.FieldAliases.SetVariable("Query1", "病例");
  d.FieldAliases.SetVariable("Query1.name", "病人姓名");
  d.FieldAliases.SetVariable("Query1.flag", "");
  d.DataSourceAliases.SetVariable("RMDBDataSet1", "主数据");
}

// Lists name=value in stored order, leading blanks included, so a comparison also notices entries
// that changed places or lost their category mark.
QStringList Names(const TRMVariables& v) {
  QStringList list;
  for (int i = 0; i < v.Count(); ++i) list << v.GetName(i) + "=" + endo::report::ToText(v.GetValue(i));
  return list;
}

TEST(DictionaryTest, FileStartsWithVersionAndReadsBackUnchanged) {
  QTemporaryDir dir;
  TRMDataDictionary d;
  Fill(d);
  // The name has no extension, and .rmd is added when saving and when loading. A name that already
  // has it, as again.rmd below, is used as it is.
  d.SaveToFile(dir.filePath("dict"));
  const QByteArray bytes = ReadFile(dir.filePath("dict.rmd"));
  ASSERT_GE(bytes.size(), 6);
  // The file begins with the stream version 40 as four bytes, lowest first, followed by a 16-bit
  // 1. The length is given because the literal contains zero bytes.
  EXPECT_EQ(bytes.left(6), QByteArray("\x28\0\0\0\x01\0", 6));

  TRMDataDictionary back;
  back.LoadFromFile(dir.filePath("dict"));
  EXPECT_EQ(back.StreamVersion, 40);
  EXPECT_EQ(Names(back.Variables), Names(d.Variables));
  EXPECT_EQ(Names(back.FieldAliases), Names(d.FieldAliases));
  EXPECT_EQ(Names(back.DataSourceAliases), Names(d.DataSourceAliases));

  // Saved again, the same bytes.
  back.SaveToFile(dir.filePath("again.rmd"));
  EXPECT_EQ(ReadFile(dir.filePath("again.rmd")), bytes);
}

TEST(DictionaryTest, DamagedFileRaisesAndChangesNothing) {
  QTemporaryDir dir;
  TRMDataDictionary d;
  Fill(d);
  d.SaveToFile(dir.filePath("good.rmd"));
  const QByteArray good = ReadFile(dir.filePath("good.rmd"));
  // Truncated at every byte, and a count far past the end.
  QList<QByteArray> damaged;
  // Covers every cut from the empty file to one byte short of the whole, so the intact file is not
  // among them.
  for (int n = 0; n < good.size(); ++n) damaged << good.left(n);
  // Announces 2147483647 variables with nothing behind the count. Reading must stop at the end of
  // the data with the same error as a cut file.
  damaged << Bytes().i(40).w(1).i(0x7FFFFFFF).data;
  for (const QByteArray& bytes : damaged) {
    QFile f(dir.filePath("bad.rmd"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    TRMDataDictionary target;
    // The entry is there before loading and must survive the error, so a loader may replace the
    // dictionary's contents only after reading everything.
    target.Variables.SetVariable("Kept", "1");
    EXPECT_THROW(target.LoadFromFile(dir.filePath("bad.rmd")), EReadError) << bytes.size();
    EXPECT_THAT(Names(target.Variables), ElementsAre("Kept=1"));
  }
  TRMDataDictionary target;
  try {
    target.LoadFromFile(dir.filePath("missing"));
    ADD_FAILURE() << "no error";
  } catch (const EFOpenError& e) {
    EXPECT_THAT(e.what(), HasSubstr("missing.rmd"));
  }
}

TEST(DictionaryTest, OlderBlankConventionIsTurnedRound) {
  TRMDataDictionary d;
  // The bytes below lack the version number that starts a file, so the version is set by hand
  // before loading the bare stream.
  d.StreamVersion = 40;
  const QByteArray bytes =
      Bytes().w(1).i(3).s("Patient").s("").s(" Name").s("Query1.\"name\"").s(" Age").s("").i(0).i(0).data;
  auto s = StreamOf(bytes);
  d.LoadFromStream(*s);
  // In the stream the category has no blank and its variables have one. Loading swaps this, so "
  // Name" becomes "Name" and "Patient" becomes " Patient". The look-up of "patient" further down
  // ignores case.
  EXPECT_THAT(Names(d.Variables), ElementsAre(" Patient=", "Name=Query1.\"name\"", "Age="));
  QStringList list;
  d.GetCategoryList(list);
  EXPECT_THAT(list, ElementsAre("Patient"));
  d.GetVariableList("patient", list);
  EXPECT_THAT(list, ElementsAre("Name", "Age"));
}

TEST(DictionaryTest, ListQueries) {
  TRMDataDictionary d;
  Fill(d);
  QStringList list;
  d.GetCategoryList(list);
  EXPECT_THAT(list, ElementsAre("病人", "Other"));
  d.GetVariableList("病人", list);
  EXPECT_THAT(list, ElementsAre("姓名", "Total"));
  d.GetVariableList("Other", list);
  EXPECT_THAT(list, ElementsAre("X"));
  // An unknown category empties the list, so the X of the previous query does not remain.
  d.GetVariableList("None", list);
  EXPECT_TRUE(list.isEmpty());
}

TEST(DictionaryTest, OldLayoutKeepsLongNames) {
  const QString longName = QString(" ") + QString(200, 'n');
  // In this layout a string is one length byte followed by Latin-1 text, so it can hold at most
  // 255 characters. The name of 200 fits.
  auto shortString = [](Bytes& b, const QString& t) { b.b(int(t.size())).raw(t.toLatin1()); };
  Bytes b;
  b.i(3);
  b.b(1).i(0);  // a field
  shortString(b, "Query1");
  shortString(b, "name");
  shortString(b, longName.mid(1));
  b.b(2).i(1);  // own text
  shortString(b, "");
  shortString(b, "1+1");
  shortString(b, "Two");
  b.b(2).i(8);  // special variable
  shortString(b, "");
  shortString(b, "");
  shortString(b, "Pages");
  // The separate name list gives order and grouping: the entry without a blank is the category,
  // and the others match the records above once their blank is removed.
  b.m({"Patient", longName, " Two", " Pages"});
  TRMDataDictionary d;
  d.StreamVersion = -1;
  endo::report::ScopedStreamVersion version(40);
  auto s = StreamOf(b.data);
  d.LoadFromStream(*s);
  // A field record becomes a quoted field reference and an own text is taken over as it is.
  // Special variable 8 becomes TotalPages, the entry at index 8 of RMSysVarNames.
  EXPECT_THAT(Names(d.Variables),
              ElementsAre(" Patient=", longName.mid(1) + "=Query1.\"name\"", "Two=1+1", "Pages=TotalPages"));
  EXPECT_EQ(d.FieldAliases.Count(), 0);
}

TEST(DictionaryTest, Aliases) {
  TRMDataDictionary d;
  Fill(d);
  // A name that has no alias, or an empty one, comes back unchanged, so callers can pass any name
  // without checking first. GetAliasName looks in both the field and the data source aliases.
  const struct {
    const char* call;
    QString got, want;
  } cases[] = {
      {"AliasToRealName known", d.AliasToRealName("病人姓名"), "Query1.name"},
      {"AliasToRealName any case", d.AliasToRealName("病例"), "Query1"},
      {"AliasToRealName unknown", d.AliasToRealName("Nobody"), "Nobody"},
      {"AliasToFieldName", d.AliasToFieldName("病人姓名"), "name"},
      {"AliasToFieldName plain", d.AliasToFieldName("plain"), "plain"},
      {"AliasToDataSourceName", d.AliasToDataSourceName("主数据"), "RMDBDataSet1"},
      {"GetAliasName field", d.GetAliasName("Query1.name"), "病人姓名"},
      {"GetAliasName empty alias", d.GetAliasName("Query1.flag"), "Query1.flag"},
      {"GetAliasName data source", d.GetAliasName("RMDBDataSet1"), "主数据"},
      {"GetAliasName none", d.GetAliasName("Query2"), "Query2"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.call;
}

TEST(DictionaryTest, DisabledDatasets) {
  TRMDataDictionary d;
  // A mask with an asterisk respects case, so Temp* stops TempQuery but not tempQuery. A plain
  // name does not, so "hidden" also stops Hidden.
  d.DisabledDatasets = {"Temp*", "hidden"};
  const struct {
    const char* name;
    bool allowed;
  } cases[] = {{"TempQuery", false}, {"tempQuery", true}, {"Hidden", false}, {"Query1", true}};
  for (const auto& c : cases) EXPECT_EQ(d.IsDataSetAllowed(c.name), c.allowed) << c.name;
}

class DictionaryFieldTest : public ReportQueryFixture {
 protected:
  void SetUp() override {
    SetUpQuery("create table t (id integer primary key, name text, flag bit)",
               "insert into t (id, name) values (1, 'Zhang')");
    Fill(dict);
    // The parser is shared by the whole program, so its handler is kept here and put back in
    // TearDown. The replacement captures this fixture and must not outlive it.
    saved = RMGlobalParser()->OnValue;
    // Lets expressions use the dictionary's variables. While RMInDictionary is set, an unknown
    // name yields its own text as the value.
    RMGlobalParser()->OnValue = [this](const QString& name, QVariant& value) {
      if (dict.IsVariable(name))
        value = dict.GetValue(name);
      else if (RMInDictionary)
        value = name;
    };
  }
  void TearDown() override {
    ReportQueryFixture::TearDown();
    RMGlobalParser()->OnValue = saved;
  }
  TRMDataDictionary dict;
  TGetPValueEvent saved;
};

TEST_F(DictionaryFieldTest, NamesResolveToFieldsAndAreCached) {
  query->Open();
  // Data-set alias and field alias stand for the data set and field.
  EXPECT_TRUE(dict.IsVariable("病例.病人姓名"));
  // IsVariable has just resolved the name, and the cache now holds the query and the real field
  // name in place of the two aliases.
  const auto* item = dict.FindCache("病例.病人姓名");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->DataSet, query);
  EXPECT_EQ(item->FieldName, "name");
  EXPECT_EQ(dict.GetValue("病例.病人姓名").toString(), "Zhang");
  // A variable bound to a field, and one holding an expression.
  EXPECT_TRUE(dict.IsVariable("姓名"));
  EXPECT_EQ(dict.GetValue("姓名").toString(), "Zhang");
  EXPECT_EQ(endo::report::ToDouble(dict.GetValue("Total")), 3);
  // An unknown field is no error: it is not a variable, and its value is null.
  EXPECT_FALSE(dict.IsVariable("Query1.nothing"));
  EXPECT_TRUE(dict.GetValue("Query1.nothing").isNull());
}

TEST_F(DictionaryFieldTest, ListsShowAliasesAndDropHiddenFields) {
  query->Open();
  QStringList list;
  dict.GetFieldList("病例", list);
  // id has no alias and appears under its own name, name appears under its alias, and flag is
  // dropped because its alias is empty.
  EXPECT_THAT(list, ElementsAre("id", "病人姓名"));
  dict.GetDataSetList(list);
  EXPECT_THAT(list, ElementsAre("病例"));
}

// The designer's field pickers over a form's query that has not run yet, with
// and without a report owner (a designer opened on its own has none).
TEST_F(DictionaryFieldTest, AFormsClosedQueryListsItsColumnsWithOrWithoutAnOwner) {
  ASSERT_FALSE(query->Active());
  for (QObject* owner : {static_cast<QObject*>(&form), static_cast<QObject*>(nullptr)}) {
    SCOPED_TRACE(owner ? "owner" : "no owner");
    RMActiveReportOwner = owner;
    QStringList list;
    dict.GetFieldList("PrintForm.Query1", list);
    // The aliases are stored for "Query1", not for the name with the form in front. The real names
    // therefore appear, including flag, and listing them must leave the query closed.
    EXPECT_THAT(list, ElementsAre("id", "name", "flag"));
    EXPECT_FALSE(query->Active());
  }
}

TEST_F(DictionaryFieldTest, VariableLeadingBackToItselfNamesIt) {
  // A needs B and B needs A again, while Self refers to itself directly. The error must quote the
  // name that was asked for.
  dict.Variables.SetVariable("A", "B + 1");
  dict.Variables.SetVariable("B", "A + 1");
  dict.Variables.SetVariable("Self", "Self");
  for (const char* name : {"A", "Self"}) {
    try {
      dict.GetValue(name);
      ADD_FAILURE() << name;
    } catch (const EDictionaryCycle& e) {
      EXPECT_THAT(e.what(), HasSubstr(std::string("\"") + name + "\"")) << name;
    }
    // The flag has to be cleared even when an exception leaves GetValue; otherwise the handler
    // from SetUp would go on returning unknown names as values.
    EXPECT_FALSE(RMInDictionary);
  }
}

}  // namespace
