// What grids, editors and reports read from fields: fields that outlive
// close and open, calculated and lookup fields, display and edit formats,
// validation, and the comparisons of Locate and Filter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db_fixture.h"
#include "platform/base/expression_nesting.h"
#include "platform/db/display_format.h"

using ::testing::HasSubstr;

namespace {

// A filter and the IDs of the rows it keeps, in order.
struct FilterCase {
  const char* filter;
  // Joined by single spaces as ExpectFilters joins Ids(); an empty string means that no row is
  // kept.
  const char* ids;
};

class FieldsTest : public FourExamsFixture {
 protected:
  // Needs q open. Filtered stays true between cases, so from the second one on the new text
  // replaces a filter already in force, and the last filter remains active after the return.
  void ExpectFilters(std::initializer_list<FilterCase> cases) {
    for (const FilterCase& c : cases) {
      q.SetFilter(QString::fromUtf8(c.filter));
      q.SetFiltered(true);
      EXPECT_EQ(Ids().join(' '), QString::fromUtf8(c.ids)) << c.filter;
    }
  }
  QStringList Ids() {
    QStringList ids;
    // Walks the visible rows with the data set's own cursor, so the caller's position is lost and
    // q ends at Eof.
    for (q.First(); !q.Eof(); q.Next()) ids << q.FieldByName("ID")->AsString();
    return ids;
  }
  // Runs f and returns the message of the EDatabaseError or EConvertError it raises.
  template <class F>
  std::string ErrorOf(F f) {
    // A call that raises nothing yields "no error", so a single comparison checks both that
    // something was raised and what it said.
    try {
      f();
    } catch (const Exception& e) {
      return e.what();
    }
    return "no error";
  }
};

// Counts layout changes a grid would hear.
class LayoutLink : public TDataLink {
 public:
  int layouts = 0;

 protected:
  void LayoutChanged() override { ++layouts; }
};

TEST_F(FieldsTest, FieldsSurviveCloseOpenAndRefreshWithTheirDisplayProperties) {
  q.Open();
  TField* xm = q.FieldByName("xm");
  TField* jcrq = q.FieldByName("Jcrq");
  xm->SetDisplayLabel("姓名");
  xm->SetDisplayWidth(12);
  xm->SetVisible(false);
  xm->OnGetText = [](TField* f, QString& text, bool) { text = "<" + f->AsString() + ">"; };
  // The second pass shows that the properties last through repeated closing, not just the first
  // one. xm is used while q is closed, so Close must not free the field objects.
  for (int pass = 0; pass < 2; ++pass) {
    q.Close();
    EXPECT_TRUE(xm->IsNull());  // closed: no record
    q.Open();
    q.Refresh();
    ASSERT_EQ(q.FieldByName("xm"), xm) << pass;
    EXPECT_EQ(xm->DisplayLabel(), "姓名");
    EXPECT_EQ(xm->DisplayWidth(), 12);
    EXPECT_FALSE(xm->Visible());
    EXPECT_EQ(xm->DisplayText(), "<张三>");
  }

  // A result without the column: the field leaves Fields(), reads Null and
  // refuses writes; it comes back with the column.
  q.Close();
  q.SQL()->SetText("select ID, xm from data order by Index");
  q.Open();
  EXPECT_EQ(q.FieldCount(), 2);
  EXPECT_EQ(q.FieldByName("xm"), xm);
  EXPECT_EQ(q.FindField("Jcrq"), nullptr);
  EXPECT_FALSE(jcrq->Bound());
  EXPECT_TRUE(jcrq->IsNull());
  // The record is put into edit state first, so the refusal below can come only from the missing
  // column and not from browsing.
  q.Edit();
  EXPECT_EQ(ErrorOf([&] { jcrq->SetAsString("2024-02-01"); }), "Field 'Jcrq' is not in the result");
  q.Cancel();
  q.Close();
  q.SQL()->SetText("select * from data order by Index");
  q.Open();
  EXPECT_EQ(q.FieldByName("Jcrq"), jcrq);
  EXPECT_EQ(jcrq->AsString(), "2024-01-05");
  // The two-column select listed ID first; with all columns back it stands at position 1 again, so
  // returning fields are sorted in by column and not appended.
  EXPECT_EQ(q.Fields()[1]->FieldName(), "ID");  // column order again
}

TEST_F(FieldsTest, ARefreshThatChangesTheLayoutBindsTheNewColumns) {
  TADOTable other;
  other.SetConnection(&conn);
  other.SetTableName("other");
  conn.Execute("insert into other (nb, name) values ('a', 'b')");
  other.Open();
  TDataSource source;
  source.SetDataSet(&other);
  LayoutLink link;
  link.SetDataSource(&source);
  TField* nb = other.FieldByName("nb");
  // The column is added and filled by commands on the connection, behind the open table's back, so
  // only Refresh can bring it in.
  conn.Execute("ALTER TABLE other ADD extra TEXT(5)");
  conn.Execute("update other set extra = 'x'");
  other.Refresh();
  // The counter has run since the link was attached, so attaching to an open table must not count
  // as a layout change and the refresh must count exactly once.
  EXPECT_EQ(link.layouts, 1);
  ASSERT_NE(other.FindField("extra"), nullptr);
  EXPECT_EQ(other.FieldByName("extra")->AsString(), "x");
  EXPECT_EQ(other.FieldByName("nb"), nb);
  EXPECT_EQ(nb->AsString(), "a");
}

TEST_F(FieldsTest, DeclaredFieldsAreTheOnlyFieldsAndKeepTheirOrder) {
  // Declared in an order that differs from the table's, with one name that has no column, to show
  // that declaration and not the result decides the list.
  q.CreateField(ftWideString, "xm");
  TField* missing = q.CreateField(ftInteger, "gone");
  q.CreateField(ftWideString, "ID");
  EXPECT_FALSE(q.DefaultFields());
  // Field names are compared without regard to case, so XM collides with xm.
  EXPECT_EQ(ErrorOf([&] { q.CreateField(ftInteger, "XM"); }), "Duplicate field name 'XM'");
  q.Open();
  ASSERT_EQ(q.FieldCount(), 3);
  EXPECT_EQ(q.Fields()[0]->AsString(), "张三");
  EXPECT_EQ(q.Fields()[2]->AsString(), "E1");
  // A declared field without a column keeps its place, here position 1, and reads Null instead of
  // making Open fail.
  EXPECT_TRUE(missing->IsNull());
  EXPECT_EQ(ErrorOf([&] { q.CreateField(ftInteger, "more"); }), "Cannot perform this operation on an open dataset");
}

TEST_F(FieldsTest, CalculatedAndLookupFieldsFollowTheRecord) {
  conn.Execute("insert into other (nb, name) values ('内科', 'Internal'), ('外科', 'Surgery')");
  TADOTable depts;
  depts.SetConnection(&conn);
  depts.SetTableName("other");
  depts.Open();
  // label is created before dept although its handler reads dept, so lookup values must be filled
  // in before OnCalcFields runs, whatever the order of creation.
  TField* label = q.CreateField(ftWideString, "label", fkCalculated, 40);
  TField* dept = q.CreateField(ftWideString, "dept", fkLookup, 50);
  // The record's Kb is searched in nb of depts, and name of the row found becomes the value: E1
  // has 内科, which gives Internal.
  dept->SetKeyFields("Kb");
  dept->SetLookupDataSet(&depts);
  dept->SetLookupKeyFields("nb");
  dept->SetLookupResultField("name");
  int calls = 0;
  q.OnCalcFields = [&](TDataSet* ds) {
    ++calls;
    EXPECT_EQ(ds->State(), dsCalcFields);
    ds->FieldByName("label")->SetAsString(ds->FieldByName("xm")->AsString() + "/" +
                                          ds->FieldByName("dept")->AsString());
  };
  q.Open();
  EXPECT_TRUE(q.DefaultFields());  // the data fields still come from the columns
  // One calculation for each of the four records when the data set opens.
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(label->AsString(), "张三/Internal");
  q.Next();
  EXPECT_EQ(dept->AsString(), "Surgery");
  q.Last();
  EXPECT_TRUE(dept->IsNull());  // 眼科 is not in the list
  EXPECT_EQ(label->AsString(), "Li/");

  // Editing recalculates; writing the lookup field sets its key.
  q.First();
  q.Edit();
  dept->SetAsString("Surgery");
  // The write runs the lookup backwards: Surgery is found in name, and that row's nb, 外科, is
  // stored in Kb. The lookup field has no column of its own, so Kb is what Post saves.
  EXPECT_EQ(q.FieldByName("Kb")->AsString(), "外科");
  EXPECT_EQ(label->AsString(), "张三/Surgery");
  EXPECT_EQ(ErrorOf([&] { dept->SetAsString("Dentistry"); }), "'Dentistry' is not in the list of field 'dept'");
  q.Post();
  EXPECT_EQ(label->AsString(), "张三/Surgery");
  EXPECT_EQ(Scalar("select Kb from data where ID='E1'").toString(), "外科");

  // Only calculated fields may be written while calculating.
  q.OnCalcFields = [](TDataSet* ds) { ds->FieldByName("xm")->SetAsString("x"); };
  // Refresh recalculates the records, so an error raised in the handler comes out of Refresh.
  EXPECT_EQ(ErrorOf([&] { q.Refresh(); }), "Field 'xm' cannot be modified");
}

TEST(DisplayFormatTest, FormatsNumbersAndDatesAsPatternsSay) {
  // Sections split by semicolons serve positive, negative and zero values. A negative section
  // brings its own sign, so -2.5 under "0.00;(0.00)" gives (2.50), while a single section gets a
  // minus in front. A 0 forces a digit and a # does not, hence 007 but .5.
  struct Case {
    const char* pattern;
    double value;
    const char* text;
  } numbers[] = {
      {"0.00", 195.6, "195.60"},
      {"#,##0.00", 1234567.5, "1,234,567.50"},
      {"#.##", 0.5, ".5"},
      {"000", 7, "007"},
      {"0.00;(0.00)", -2.5, "(2.50)"},
      {"0.0", -2.54, "-2.5"},
      {"0.00;-0.00;'zero'", 0, "zero"},
      {"'¥'0.00", 3, "¥3.00"},
      {"", 0.1, "0.1"},
  };
  for (const Case& c : numbers)
    EXPECT_EQ(endo::db::FormatFloat(QString::fromUtf8(c.pattern), c.value), QString::fromUtf8(c.text)) << c.pattern;
  const QDateTime d(QDate(2024, 3, 7), QTime(9, 5, 30));
  // The meaning of mm depends on its place: after hh it is minutes, 05 here, and elsewhere the
  // month, 03. nn is minutes, and quoted text is copied as it stands.
  struct DateCase {
    const char* pattern;
    const char* text;
  } dates[] = {
      {"yyyy-mm-dd", "2024-03-07"},
      {"yyyy年m月d日", "2024年3月7日"},
      {"hh:mm:ss", "09:05:30"},
      {"yy/mm/dd hh:nn", "24/03/07 09:05"},
      {"'d' d", "d 7"},
  };
  for (const DateCase& c : dates)
    EXPECT_EQ(endo::db::FormatDateTime(QString::fromUtf8(c.pattern), d), QString::fromUtf8(c.text)) << c.pattern;
}

TEST_F(FieldsTest, DisplayAndEditFormatsPrecisionAndAlignment) {
  q.SQL()->SetText("select Index, Ysk, Jcrq, xm, Ysk / 3 as third from data order by Index");
  q.Open();
  // The casts check which field class each column gets: the stored amount is a currency field,
  // while the computed Ysk / 3 is a float field.
  auto* ysk = dynamic_cast<TCurrencyField*>(q.FieldByName("Ysk"));
  auto* index = dynamic_cast<TNumericField*>(q.FieldByName("Index"));
  auto* jcrq = dynamic_cast<TDateTimeField*>(q.FieldByName("Jcrq"));
  auto* third = dynamic_cast<TFloatField*>(q.FieldByName("third"));
  ASSERT_TRUE(ysk && index && jcrq && third);
  EXPECT_EQ(ysk->DisplayText(), "10.50");  // currency: two decimals
  EXPECT_EQ(ysk->AsString(), "10.5");
  // The raw value counts ten-thousandths, so 10.5 is 105000.
  EXPECT_EQ(ysk->AsCurrency(), TCurrency::FromRaw(105000));
  ysk->SetDisplayFormat("#,##0.000");
  ysk->SetEditFormat("0.0");
  EXPECT_EQ(ysk->DisplayText(), "10.500");
  EXPECT_EQ(ysk->Text(), "10.5");
  index->SetDisplayFormat("000");
  EXPECT_EQ(index->DisplayText(), "001");
  EXPECT_EQ(index->Text(), "001");  // no edit format: the display format
  jcrq->SetDisplayFormat("yyyy年mm月dd日");
  EXPECT_EQ(jcrq->DisplayText(), "2024年01月05日");
  // Unlike the number above, a date does not borrow its display format for editing and stays in
  // the plain year-month-day form.
  EXPECT_EQ(jcrq->Text(), "2024-01-05");
  EXPECT_EQ(third->DisplayText(), "3.5");
  q.Next();
  EXPECT_EQ(third->DisplayText(), "0.0333333333333333");
  // Precision counts significant digits, not decimals: 0.1 / 3 with four of them is 0.03333. The
  // currency flag set next takes over with two fixed decimals.
  third->SetPrecision(4);
  EXPECT_EQ(third->DisplayText(), "0.03333");
  third->SetCurrency(true);
  EXPECT_EQ(third->DisplayText(), "0.03");

  EXPECT_EQ(ysk->Alignment(), taRightJustify);
  EXPECT_EQ(q.FieldByName("xm")->Alignment(), taLeftJustify);
  ysk->SetAlignment(taCenter);
  EXPECT_EQ(ysk->Alignment(), taCenter);

  struct CharCase {
    const char* field;
    char c;
    bool valid;
  } chars[] = {
      {"Index", '7', true}, {"Index", '-', true}, {"Index", '.', false}, {"Index", 'a', false}, {"Ysk", '.', true},
      {"Ysk", 'x', false},  {"Jcrq", '-', true},  {"Jcrq", ':', true},   {"Jcrq", 'q', false},  {"xm", 'q', true},
  };
  // Characters are judged one by one by field type: the integer takes a digit and a minus but no
  // decimal point, the amount takes the point, the date takes its separators and text takes
  // letters.
  for (const CharCase& c : chars)
    EXPECT_EQ(q.FieldByName(c.field)->IsValidChar(QChar::fromLatin1(c.c)), c.valid) << c.field << " " << c.c;
  q.FieldByName("xm")->SetEditMask("!>LL;0;_");
  EXPECT_EQ(q.FieldByName("xm")->EditMask(), "!>LL;0;_");
}

TEST_F(FieldsTest, TextGoesThroughOnSetTextAndOnValidateCanRefuseBeforeStoring) {
  q.Open();
  TField* xm = q.FieldByName("xm");
  // SetText hands the raw text to this handler, which stores through SetAsString. That call must
  // not lead back to OnSetText, or the two would recurse; it does go through OnValidate, so the
  // check sees the trimmed upper-case text.
  xm->OnSetText = [](TField* f, const QString& text) { f->SetAsString(text.trimmed().toUpper()); };
  QString seen;
  xm->OnValidate = [&](TField* f) {
    // During validation the field reads as the pending value. Throwing drops it, and the earlier
    // value shows again.
    seen = f->AsString();
    if (seen == "BAD") throw EDatabaseError(QStringLiteral("not a name"));
  };
  q.Edit();
  xm->SetText("  wang ");
  EXPECT_EQ(xm->AsString(), "WANG");
  EXPECT_EQ(seen, "WANG");
  EXPECT_EQ(ErrorOf([&] { xm->SetText("bad"); }), "not a name");
  EXPECT_EQ(seen, "BAD");             // the handler saw the new value
  EXPECT_EQ(xm->AsString(), "WANG");  // and refusing kept the old one
  q.Post();
  EXPECT_EQ(Scalar("select xm from data where ID='E1'").toString(), "WANG");
}

TEST_F(FieldsTest, ARequiredFieldMustHaveAValue) {
  q.Open();
  q.FieldByName("xm")->SetRequired(true);
  q.Append();
  q.FieldByName("ID")->SetAsString("E9");
  EXPECT_EQ(ErrorOf([&] { q.Post(); }), "Field 'xm' must have a value");
  // A refused Post leaves the new record in insert state with its ID kept, so filling in xm and
  // posting again is enough.
  EXPECT_EQ(q.State(), dsInsert);
  q.FieldByName("xm")->SetAsString("新");
  q.Post();
  EXPECT_EQ(Scalar("select count(*) from data").toInt(), 5);
}

TEST_F(FieldsTest, LocateAndFilterCompareNumbersWithTextsAsJetDoes) {
  q.Open();
  // Record numbers start at 1, so this is E2. It is the only row given an nl, so a hit on nl below
  // can only be E2.
  q.SetRecNo(2);
  q.Edit();
  q.FieldByName("nl")->SetAsString("30");
  q.Post();
  struct Case {
    const char* fields;
    // Several fields take a list matched by position. A Null value finds a Null field, so Tel
    // gives the first row. Amounts compare exactly: raw 1000 is 0.1 and finds E2, while raw 1001
    // is 0.1001 and finds nothing.
    QVariant value;
    TLocateOptions options;
    const char* found;  // ID, or "" for none
  } locates[] = {
      {"xm", 0, 0, ""},  // a name is not the number 0
      {"nl", 30, 0, "E2"},
      {"nl", 30.0, 0, "E2"},
      {"nl", "30", 0, "E2"},
      {"Index", "3", 0, "E3"},
      {"Ysk", 0.1, 0, "E2"},
      {"xm", "wang", 0, ""},
      {"xm", "wang", loCaseInsensitive, "E3"},
      {"xm", "W", loPartialKey, "E3"},
      {"ID;xb", QVariantList{"E4", QString::fromUtf8("女")}, 0, "E4"},
      {"Tel", QVariant(), 0, "E1"},
      {"Ysk", QVariant::fromValue(TCurrency::FromRaw(1000)), 0, "E2"},
      {"Ysk", QVariant::fromValue(TCurrency::FromRaw(1001)), 0, ""},
      {"nl", QVariant::fromValue(TCurrency::FromInt(30)), 0, "E2"},
      {"xm", QVariant::fromValue(TCurrency()), 0, ""},
  };
  for (const Case& c : locates) {
    // Each search starts from the same record, so a case cannot depend on where the previous one
    // ended.
    q.First();
    const bool found = q.Locate(c.fields, c.value, c.options);
    EXPECT_EQ(found ? q.FieldByName("ID")->AsString() : QString(), QString::fromUtf8(c.found)) << c.fields;
  }
  EXPECT_EQ(q.Lookup("nl", 30, "xm").toString(), "李四");
  // A lookup without a match returns an invalid QVariant.
  EXPECT_FALSE(q.Lookup("xm", 0, "ID").isValid());

  // Comparing a name with a number is unequal, not an error, so <> keeps every row. Rows whose nl
  // is Null drop out of nl > 20. In the last filter E2 (0.1) and E4 (0) fail the amount, although
  // E4 has the right department.
  ExpectFilters({
      {"xm = 0", ""},
      {"xm <> 0", "E1 E2 E3 E4"},
      {"nl = 30", "E2"},
      {"nl > 20", "E2"},
      {"nl = '30'", "E2"},
      {"Index = 2", "E2"},
      {"Index <> 2", "E1 E3 E4"},
      {"ysk > 0.15 and (xb = '男' or kb = '眼科')", "E1 E3"},
  });
}

TEST_F(FieldsTest, ACurrencyValueIsExactAndConvertsAsJetConvertsCurrency) {
  // 0.1 + 0.2 is not 0.3 in doubles; in ten-thousandths it is.
  q.SQL()->SetText("select sum(Ysk) as s from data where Ysk < 1");
  q.Open();
  // E1 with 10.5 is excluded, which leaves 0.1, 0.2 and 0: raw 1000 + 2000 + 0 = 3000. The sum
  // must arrive as TCurrency, since a double on the way would lose the exactness.
  const QVariant sum = q.FieldByName("s")->Value();
  ASSERT_EQ(sum.metaType(), QMetaType::fromType<TCurrency>());
  EXPECT_EQ(sum.value<TCurrency>(), TCurrency::FromRaw(3000));
  EXPECT_EQ(sum, QVariant::fromValue(TCurrency::FromRaw(3000)));
  q.Close();

  struct Case {
    const char* amount;
    double asDouble;
    const char* asText;
    // Only exact halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, but -2.5001 is past
    // the half and gives -3. The boolean looks at the unrounded amount, so 0.0001 is true although
    // it rounds to 0.
    qlonglong asLong;  // half to even
    bool asBool;
  } cases[] = {
      {"195.6", 195.6, "195.6", 196, true},
      {"2.5", 2.5, "2.5", 2, true},
      {"3.5", 3.5, "3.5", 4, true},
      {"-2.5", -2.5, "-2.5", -2, true},
      {"-2.5001", -2.5001, "-2.5001", -3, true},
      {"0.0001", 0.0001, "0.0001", 0, true},
      {"0", 0, "0", 0, false},
  };
  q.SQL()->SetText("select * from data order by Index");
  q.Open();
  TField* ysk = q.FieldByName("Ysk");
  for (const Case& c : cases) {
    q.Edit();
    ysk->SetAsString(QString::fromUtf8(c.amount));
    q.Post();
    const QVariant v = ysk->Value();
    TCurrency expected;
    ASSERT_TRUE(TCurrency::TryParse(QString::fromUtf8(c.amount), &expected));
    EXPECT_EQ(v.value<TCurrency>(), expected) << c.amount;
    EXPECT_EQ(v.toDouble(), c.asDouble) << c.amount;
    EXPECT_EQ(v.toString(), QString::fromUtf8(c.asText)) << c.amount;
    EXPECT_EQ(v.toLongLong(), c.asLong) << c.amount;
    EXPECT_EQ(v.toInt(), int(c.asLong)) << c.amount;
    EXPECT_EQ(v.toBool(), c.asBool) << c.amount;
  }

  // A value copied into another record, and bound as a parameter, stays the amount.
  q.Edit();
  ysk->SetAsString("1234567.8901");
  q.Post();
  // Taken from E1 before the move, so the variant must hold the amount itself and not follow the
  // field to E2.
  const QVariant amount = ysk->Value();
  q.Next();
  q.Edit();
  ysk->SetValue(amount);
  q.Post();
  EXPECT_EQ(ysk->AsCurrency(), TCurrency::FromRaw(12345678901));
  TADOQuery byAmount;
  byAmount.SetConnection(&conn);
  byAmount.SQL()->SetText("select ID from data where Ysk = :a order by Index");
  byAmount.Parameters()->ParamByName("a")->SetValue(amount);
  byAmount.Open();
  // E1 and E2 now hold the same amount, and the bound parameter must match both exactly; a rounded
  // value would miss them.
  EXPECT_EQ(byAmount.RecordCount(), 2);
  EXPECT_EQ(byAmount.FieldByName("ID")->AsString(), "E1");
}

TEST_F(FieldsTest, FilterStringsKeepTheRowsDataSetsKeep) {
  q.Open();
  // Slashed dates are read month first: #1/6/2024# is 6 January, which leaves E4 alone, whereas 1
  // June would leave nothing. Both wildcard styles work, * and % for a run, ? and _ for one
  // character, and = null acts like is null.
  ExpectFilters({
      {"XM = 'wang'", "E3"},  // field names and texts without regard to case
      {"xm = 'WANG'", "E3"},
      {"xm <> 'wang'", "E1 E2 E4"},
      {"ID = 'e2'", "E2"},
      {"kb = '内*'", "E1 E3"},  // a trailing * is a prefix
      {"xm like 'l*'", "E4"},
      {"xm like '%I'", "E4"},
      {"xm like 'W?ng'", "E3"},
      {"xm like 'W_ng'", "E3"},
      {"xm like '张%'", "E1"},
      {"xm not like '张%'", "E2 E3 E4"},
      {"not (xm like '张%' or xm like '李%')", "E3 E4"},
      {"tel is null", "E1 E2 E3 E4"},
      {"tel is not null", ""},
      {"tel = null", "E1 E2 E3 E4"},
      {"tel = 'x'", ""},
      {"Jcrq = #2024-01-05#", "E1 E2"},
      {"Jcrq >= '2024-01-06'", "E3 E4"},
      {"Jcrq > #1/6/2024#", "E4"},
      {"[Jcrq] < #2024-01-06# and xb = '女'", "E2"},
  });
  struct Bad {
    const char* filter;
    const char* message;
  } bad[] = {
      {"nosuch = 1", "Field 'nosuch' not found"},
      {"xm like", "Filter expression incorrectly terminated: xm like"},
      {"Jcrq = #2024-13-01#", "Filter expression incorrectly terminated: Jcrq = #2024-13-01#"},
      {"(xm = 'a'", "Filter expression incorrectly terminated: (xm = 'a'"},
  };
  for (const Bad& b : bad) {
    // Filtering is switched off before the text changes, so a bad filter is accepted as text and
    // the error comes only when filtering is switched on.
    q.SetFiltered(false);
    q.SetFilter(QString::fromUtf8(b.filter));
    EXPECT_EQ(ErrorOf([&] { q.SetFiltered(true); }), b.message) << b.filter;
  }
}

TEST_F(FieldsTest, FilterNestingIsLimitedAndLongFiltersStayFlat) {
  q.Open();
  // Brackets and NOT nest as deep as report expressions do; one level more
  // is refused by position, far more too (it used to exhaust the stack).
  struct Nesting {
    const char* open;
    const char* close;
    int levels;  // nesting levels one repetition adds
    bool turns;  // each repetition negates
  } nestings[] = {{"(", ")", 1, false}, {"not ", "", 1, true}, {"( not ", ")", 2, true}};
  for (const Nesting& n : nestings) {
    // The number of repetitions that just fit. For "not " the next one starts at 4 * deepest + 1,
    // counting from 1, which is the position the message must name. The formula needs the limit to
    // be a multiple of levels, or the first half of "( not " would still fit.
    const int deepest = endo::kMaxExpressionNesting / n.levels;
    for (int repeat : {deepest, deepest + 1, 5000}) {
      QString text;
      for (int i = 0; i < repeat; ++i) text += QString::fromLatin1(n.open);
      text += "xm = 'Li'";
      for (int i = 0; i < repeat; ++i) text += QString::fromLatin1(n.close);
      q.SetFiltered(false);
      q.SetFilter(text);
      const std::string error = ErrorOf([&] { q.SetFiltered(true); });
      if (repeat <= deepest) {
        EXPECT_EQ(error, "no error") << n.open << repeat;
        // An odd number of negations turns xm = 'Li' around, so E4 gives way to the other three;
        // an even number cancels out.
        const bool turned = n.turns && repeat % 2 == 1;
        EXPECT_EQ(Ids().join(' '), turned ? "E1 E2 E3" : "E4") << n.open << repeat;
      } else {
        // The first bracket or NOT past the limit is named.
        const int at = int(qstrlen(n.open)) * deepest + 1;
        EXPECT_EQ(error, "Filter expression nesting too deep at position " + std::to_string(at)) << n.open << repeat;
      }
    }
  }
  // A chain of 100,000 comparisons nests no deeper than one, and a LIKE
  // pattern of many runs is matched without recursion or backtracking
  // blow-up.
  QString chain = "xm = 'nobody'";
  for (int i = 0; i < 100000; ++i) chain += i % 2 ? " or xm = 'nobody'" : " and xm <> 'x'";
  // No row is named nobody, so every earlier alternative is false and the last one alone decides.
  // The bytes behind qPrintable live until the end of this full expression, which covers the whole
  // call; keeping the pointer in a variable would not work.
  ExpectFilters({{qPrintable(chain + " or ID = 'E2'"), "E2"}});
  QString runs = "xm like '";
  for (int i = 0; i < 5000; ++i) runs += "%a";
  // No name has 5000 letters a, so the long pattern must fail, and fail quickly. Each _ stands for
  // exactly one character, so '__' keeps 张三, 李四 and Li but not Wang.
  ExpectFilters({{qPrintable(runs + "b'"), ""},
                 {"xm like '%a%n%'", "E3"},
                 {"xm like 'W%%g'", "E3"},
                 {"xm like '%'", "E1 E2 E3 E4"},
                 {"xm like '_'", ""},
                 {"xm like '__'", "E1 E2 E4"},
                 {"xm like '?a*'", "E3"}});
}

TEST_F(FieldsTest, DataLinksMoveAndListenersHearEveryEvent) {
  q.Open();
  TDataSource source;
  source.SetDataSet(&q);
  TDataLink link;
  link.SetDataSource(&source);
  EXPECT_TRUE(link.Bof());
  EXPECT_EQ(link.MoveBy(2), 2);
  EXPECT_EQ(q.RecNo(), 3);
  // MoveBy returns the distance really covered: from record 3 only one step is left, and the
  // attempt to go further sets Eof. Going back 9 from record 4 likewise covers just -3.
  EXPECT_EQ(link.MoveBy(5), 1);
  EXPECT_TRUE(link.Eof());
  EXPECT_EQ(link.MoveBy(-9), -3);
  EXPECT_TRUE(link.Bof());

  QStringList heard;
  int handlerCalls = 0;
  q.AfterPost = [&](TDataSet*) { ++handlerCalls; };
  const int id = q.AddListener([&](TDataSet*, TDataSetNotification n) {
    if (n == dnAfterPost) heard << "post";
    if (n == dnAfterScroll) heard << "scroll";
  });
  q.Next();
  q.Edit();
  q.FieldByName("xm")->SetAsString("x");
  q.Post();
  // The listener writes to a local list while q belongs to the fixture and lives longer, so it is
  // removed by its id here. The Next that follows goes unheard, which is why only one scroll is
  // recorded.
  q.RemoveListener(id);
  q.Next();
  EXPECT_EQ(heard.join(' '), "scroll post");
  EXPECT_EQ(handlerCalls, 1);  // the application's handler still runs
}

}  // namespace
