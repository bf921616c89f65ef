// Running footer totals: the walk, updates on edit, insert, post, delete and
// cancel, filters, external totals, bookmarks of unnumbered data sets, and
// the footer texts by field type.
#include "grid/core/sum_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/grid/core/grid_fixture.h"

using ::testing::HasSubstr;

namespace {

// Totals are held as integers in ten-thousandths, counts included: a sum of 3 is 30000 and a count
// of 2 is 20000. NotNullCount is a plain number.
class SumListTest : public GridFixture {
 protected:
  // Rows of (n, amount); an invalid QVariant is Null.
  void Rows(const std::vector<std::pair<QVariant, QVariant>>& rows) {
    int id = 1;
    for (const auto& [n, amount] : rows) {
      TADOQuery ins;
      ins.SetConnection(&conn);
      ins.SQL()->SetText("insert into t (id, name, n, amount) values (:id, :name, :n, :a)");
      ins.Parameters()->ParamByName("id")->SetValue(id);
      ins.Parameters()->ParamByName("name")->SetValue(QString("r%1").arg(id));
      ins.Parameters()->ParamByName("n")->SetValue(n);
      ins.Parameters()->ParamByName("a")->SetValue(amount);
      ins.ExecSQL();
      ++id;
    }
    q.Open();
  }
  // On a list already attached to a data set, setting the field recalculates, so this helper can
  // raise; the failing walk test relies on that.
  TDBSum* AddSum(TDBSumListProducer& list, TGroupOperation op, const QString& field) {
    TDBSum* s = list.SumCollection().Add();
    s->SetGroupOperation(op);
    s->SetFieldName(field);
    return s;
  }
};

// Nulls count for the records but not for the field. With n of 1, Null and 2, the sum is 3, the
// average 3 / 2 = 1.5 (15000), the count of all 3 and the count of n 2. The tenths case shows why
// the totals are integers: 0.1 + 0.2 gives exactly 3000.
TEST_F(SumListTest, WalkGivesSumsAveragesAndCounts) {
  struct Case {
    const char* name;
    std::vector<std::pair<QVariant, QVariant>> rows;
    qint64 sumN, avgN, countAll, countN, sumAmount;
    int notNull;
  } cases[] = {
      {"empty", {}, 0, 0, 0, 0, 0, 0},
      {"tenths", {{1, 0.1}, {2, 0.2}}, 30000, 15000, 20000, 20000, 3000, 2},
      {"null in the middle", {{1, 1.0}, {QVariant(), QVariant()}, {2, 2.5}}, 30000, 15000, 30000, 20000, 35000, 2},
  };
  for (const Case& c : cases) {
    q.Close();
    conn.Execute("delete from t");
    Rows(c.rows);
    TDBSumListProducer list;
    TDBSum* sumN = AddSum(list, goSum, "n");
    TDBSum* avgN = AddSum(list, goAvg, "n");
    TDBSum* countAll = AddSum(list, goCount, "");
    TDBSum* countN = AddSum(list, goCount, "n");
    TDBSum* sumAmount = AddSum(list, goSum, "amount");
    // Starting on the last record makes the RecNo check below meaningful, as the walk itself has
    // to bring the data set back to the first.
    q.Last();
    list.SetDataSet(&q);
    EXPECT_EQ(sumN->SumValue, c.sumN) << c.name;
    EXPECT_EQ(avgN->SumValue, c.avgN) << c.name;
    EXPECT_EQ(avgN->NotNullCount, c.notNull) << c.name;
    EXPECT_EQ(countAll->SumValue, c.countAll) << c.name;
    EXPECT_EQ(countN->SumValue, c.countN) << c.name;
    EXPECT_EQ(sumAmount->SumValue, c.sumAmount) << c.name;
    EXPECT_TRUE(q.IsEmpty() || q.RecNo() == 1) << c.name << ": a walk leaves the data set on its first record";
    EXPECT_FALSE(q.ControlsDisabled()) << c.name;
  }
}

// The numbers carry over from step to step. The average starts as (5 + 7) / 2 = 6, is 7 / 1 once
// the 5 is cleared, and (4 + 7) / 2 = 5.5 once the Null becomes 4.
TEST_F(SumListTest, EditsInsertsDeletesAndCancelsUpdateTheTotalsWithoutAWalk) {
  Rows({{5, 1.0}, {QVariant(), 2.0}, {7, 3.0}});
  TDBSumListProducer list;
  TDBSum* avg = AddSum(list, goAvg, "n");
  TDBSum* sum = AddSum(list, goSum, "amount");
  TDBSum* count = AddSum(list, goCount, "");
  TDBSum* countN = AddSum(list, goCount, "n");
  list.SetDataSet(&q);
  ASSERT_EQ(avg->NotNullCount, 2);
  ASSERT_EQ(avg->SumValue, 60000);

  // 5 -> Null lowers the average's count, Null -> 4 raises it.
  q.First();
  q.Edit();
  q.FieldByName("n")->Clear();
  q.Post();
  EXPECT_EQ(avg->NotNullCount, 1);
  EXPECT_EQ(avg->SumValue, 70000);
  EXPECT_EQ(countN->SumValue, 10000);
  q.Next();
  q.Edit();
  q.FieldByName("n")->SetAsInteger(4);
  q.Post();
  EXPECT_EQ(avg->NotNullCount, 2);
  EXPECT_EQ(avg->SumValue, 55000);
  EXPECT_EQ(countN->SumValue, 20000);

  // An append and post counts one more and stays on the new record (no walk).
  q.Append();
  q.FieldByName("name")->SetAsString("new");
  q.FieldByName("amount")->SetAsFloat(0.25);
  q.Post();
  EXPECT_EQ(count->SumValue, 40000);
  EXPECT_EQ(sum->SumValue, 62500);
  EXPECT_EQ(q.FieldByName("name")->AsString(), "new");

  // A cancelled insert changes nothing.
  q.Append();
  q.FieldByName("amount")->SetAsFloat(100);
  q.Cancel();
  EXPECT_EQ(count->SumValue, 40000);
  EXPECT_EQ(sum->SumValue, 62500);

  // Deleting takes the record's share away.
  q.Locate("id", 3);
  q.Delete();
  EXPECT_EQ(count->SumValue, 30000);
  EXPECT_EQ(sum->SumValue, 32500);
  EXPECT_EQ(avg->NotNullCount, 1);
  EXPECT_EQ(avg->SumValue, 40000);
}

// The scroll after each filter change is what brings the totals up to date: 2 + 3 = 5 after the
// first, then 3 alone. The second change leaves Filtered on and alters only the text.
TEST_F(SumListTest, FilterChangesRecalculateOnTheNextScroll) {
  Rows({{1, 1.0}, {2, 2.0}, {3, 3.0}});
  TDBSumListProducer list;
  TDBSum* sum = AddSum(list, goSum, "n");
  list.SetDataSet(&q);
  EXPECT_EQ(sum->SumValue, 60000);
  q.SetFilter("n > 1");
  q.SetFiltered(true);
  q.Last();
  EXPECT_EQ(sum->SumValue, 50000);
  q.SetFilter("n > 2");
  q.First();
  EXPECT_EQ(sum->SumValue, 30000);
}

// Rows another window added or deleted come in with a refresh, and so do
// the totals of the footer.
TEST_F(SumListTest, ARefreshRecalculatesTheTotals) {
  Rows({{1, 1.0}, {2, 2.0}});
  TDBSumListProducer list;
  TDBSum* count = AddSum(list, goCount, "");
  TDBSum* sum = AddSum(list, goSum, "n");
  list.SetDataSet(&q);
  EXPECT_EQ(count->SumValue, 20000);
  // Going through the connection bypasses the query, so none of its own insert or delete events
  // can update the totals; only the refresh can.
  conn.Execute("insert into t (id, name, n, amount) values (3, 'r3', 4, 1.0)");
  q.Refresh();
  EXPECT_EQ(count->SumValue, 30000);
  EXPECT_EQ(sum->SumValue, 70000);
  conn.Execute("delete from t");
  q.Refresh();
  EXPECT_EQ(count->SumValue, 0);
  EXPECT_EQ(sum->SumValue, 0);
}

// With external recalculation on, the list does no summing of its own. The total reads 0 while the
// handler only counts its calls, and 123 once a handler writes it.
TEST_F(SumListTest, ExternalTotalsComeOnlyFromTheHandler) {
  Rows({{1, 1.0}, {2, 2.0}});
  TDBSumListProducer list;
  TDBSum* sum = AddSum(list, goSum, "n");
  int calls = 0;
  list.OnRecalcAll = [&](TDBSumListProducer*) { ++calls; };
  list.SetDataSet(&q);
  list.SetExternalRecalc(true);
  EXPECT_EQ(sum->SumValue, 0);
  list.OnRecalcAll = [&](TDBSumListProducer*) { sum->SumValue = 123; };
  list.RecalcAll();
  EXPECT_EQ(sum->SumValue, 123);
  EXPECT_GE(calls, 1);
}

TEST_F(SumListTest, AFailingWalkRaisesAndLeavesTheControlsEnabled) {
  Rows({{1, 1.0}, {2, 2.0}});
  struct Case {
    const char* field;
    const char* message;
  } cases[] = {{"nosuch", "Field 'nosuch' not found"}, {"n", "scroll refused"}};
  for (const Case& c : cases) {
    TDBSumListProducer list;
    // The data set is attached before the sum is added, so that AddSum starts the walk and its
    // exception reaches the try block.
    list.SetDataSet(&q);
    // The application's handler refuses to leave a record in the middle of the walk.
    q.AfterScroll = [](TDataSet* ds) {
      if (ds->ControlsDisabled() && ds->RecNo() == 2) throw Exception("scroll refused");
    };
    int changes = 0;
    list.SumListChanged = [&](TDBSumListProducer*) { ++changes; };
    try {
      AddSum(list, goSum, c.field);
      ADD_FAILURE() << c.field;
    } catch (const std::exception& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
    // A walk that fails must still undo its state: controls enabled, no longer calculating, and
    // the change event sent so that listeners don't keep old totals.
    EXPECT_FALSE(q.ControlsDisabled()) << c.field;
    EXPECT_FALSE(list.Calculating()) << c.field;
    EXPECT_GE(changes, 1) << c.field;
  }
}

TEST_F(SumListTest, UnhookingKeepsHandlersSetWhileHooked) {
  Rows({{1, 1.0}});
  TDBSumListProducer list;
  TDBSum* sum = AddSum(list, goSum, "n");
  list.SetDataSet(&q);
  int posts = 0;
  // The handler is assigned after the list has hooked the data set. The first post must reach both
  // the handler and the list, and the second, after unhooking, must still reach the handler, which
  // makes two.
  q.AfterPost = [&](TDataSet*) { ++posts; };
  q.Edit();
  q.FieldByName("n")->SetAsInteger(3);
  q.Post();
  EXPECT_EQ(sum->SumValue, 30000);
  list.SetActive(false);
  EXPECT_FALSE(list.Hooked());
  q.Edit();
  q.FieldByName("n")->SetAsInteger(4);
  q.Post();
  EXPECT_EQ(posts, 2);
  EXPECT_EQ(sum->SumValue, 0);  // deactivated with clearing
}

// A data set without record numbers, as the producer sees it.
class UnnumberedSums : public TDBSumListProducer {
 protected:
  bool DataSetSequenced() const override { return false; }
};

TEST_F(SumListTest, UnnumberedDataSetsKeepBookmarksInOrder) {
  Rows({{1, 1.0}, {2, 2.0}, {3, 3.0}});
  UnnumberedSums list;
  // Set before the data set is attached, so that the first walk already collects the bookmarks.
  list.SetVirtualRecords(true);
  list.SetDataSet(&q);
  ASSERT_EQ(list.Bookmarks().size(), 3u);
  q.Locate("id", 3);
  // Indexes count from zero, so the third record is at 2.
  EXPECT_EQ(list.FindBookmarkIndex(q.GetBookmark()), 2);
  q.Append();
  q.Cancel();
  EXPECT_EQ(list.Bookmarks().size(), 3u);
  q.Append();
  q.FieldByName("name")->SetAsString("new");
  q.Post();
  ASSERT_EQ(list.Bookmarks().size(), 4u);
  EXPECT_EQ(list.FindBookmarkIndex(q.GetBookmark()), 3);
  q.Locate("id", 2);
  q.Delete();
  EXPECT_EQ(list.Bookmarks().size(), 3u);
  // Each bookmark must compare strictly below the next, which rules out duplicates as well as a
  // wrong order after the insert and the deletion.
  for (size_t i = 1; i < list.Bookmarks().size(); ++i)
    EXPECT_LT(q.CompareBookmarks(list.Bookmarks()[i - 1], list.Bookmarks()[i]), 0);
}

// The count footer on n shows 3 although one n is Null, as it counts records. The sum over amount
// skips the Null and shows 0.3.
TEST_F(SumListTest, FooterTextsFollowTheFieldType) {
  Rows({{1, 0.1}, {QVariant(), 0.2}, {2, QVariant()}});
  grid.LockLayout();
  grid.Columns().Clear();
  struct Spec {
    const char* field;
    TFooterValueType type;
    const char* text;
  } specs[] = {
      {"amount", fvtSum, "0.3"}, {"n", fvtAvg, "2"},          {"n", fvtSum, "3"},
      {"n", fvtCount, "3"},      {"name", fvtFieldValue, ""},
  };
  for (const Spec& s : specs) {
    TColumnEh* c = grid.Columns().Add();
    c->SetFieldName(s.field);
    c->Footer().SetValueType(s.type);
  }
  // Index 4 is the field value footer, which takes its field from the footer itself.
  grid.Columns().Items(4)->Footer().SetFieldName("name");
  grid.SetFooterRowCount(1);
  grid.UnlockLayout();
  grid.SetDataSource(&src);
  grid.SumList().SetActive(true);
  for (int i = 0; i < grid.Columns().Count(); ++i) {
    QString expected = specs[i].text;
    // This footer shows the current record, so the expected text is read from the data set when it
    // is compared.
    if (specs[i].type == fvtFieldValue) expected = q.FieldByName("name")->DisplayText();
    EXPECT_EQ(grid.FooterValueText(0, grid.Columns().Items(i)), expected) << specs[i].field;
  }
  // Average 1.5 of an integer field rounds to even: 2.
  TDBSum* avg = grid.SumList().SumCollection().GetSumByOpAndFName(goAvg, "N");
  ASSERT_NE(avg, nullptr);
  EXPECT_EQ(avg->SumValue, 15000);

  // A sum over a field the data set lacks raises when it is recalculated,
  // and its footer shows 0 without raising while it is drawn.
  TColumnEh* bad = grid.Columns().Add();
  bad->SetFieldName("nosuch");
  try {
    // The list is active, so setting the type recalculates at once and raises. The column stays in
    // the grid afterwards, which lets its footer be drawn below.
    bad->Footer().SetValueType(fvtSum);
    ADD_FAILURE() << "no failure";
  } catch (const std::exception& e) {
    EXPECT_THAT(e.what(), HasSubstr("Field 'nosuch' not found"));
  }
  EXPECT_EQ(grid.FooterValueText(0, bad), "0");
}

// A 64-bit total ends near 9.22e18, or about 922337203685477 in whole units. The third case stops
// just short of that with 9.223e18. In the first, the average (1.2e19 + 10000) / 3 =
// 4000000000000003333 is right only if the total beyond the range was kept exactly.
TEST_F(SumListTest, TotalsPastTheRangeShowAMarkNeverAWrappedAmount) {
  // 6e14 + 6e14 + 1 is 1.2e19 ten-thousandths: past the 64-bit range.
  struct Case {
    const char* name;
    std::vector<double> amounts;
    bool overflow;
    const char* sumText;
    qint64 average;  // of the amounts, in ten-thousandths
  } cases[] = {
      {"past the range", {6e14, 6e14, 1}, true, kFooterOverflowText, 4000000000000003333},
      {"past the range on the way, back at the end",
       {6e14, 6e14, -6e14},
       false,
       "600000000000000",
       2000000000000000000},
      {"near the end of the range", {9.2e14, 2.3e12}, false, "922300000000000", 4611500000000000000},
      {"negative past the range", {-6e14, -6e14, -6e14}, true, kFooterOverflowText, -6000000000000000000},
  };
  for (const Case& c : cases) {
    q.Close();
    conn.Execute("delete from t");
    std::vector<std::pair<QVariant, QVariant>> rows;
    // Only the amount is tested; n is the same in each row.
    for (double a : c.amounts) rows.push_back({1, a});
    Rows(rows);
    grid.LockLayout();
    grid.Columns().Clear();
    for (TFooterValueType type : {fvtSum, fvtAvg}) {
      TColumnEh* column = grid.Columns().Add();
      column->SetFieldName("amount");
      column->Footer().SetValueType(type);
    }
    grid.SetFooterRowCount(1);
    grid.UnlockLayout();
    grid.SetDataSource(&src);
    grid.SumList().SetActive(true);
    TDBSum* sum = grid.SumList().SumCollection().GetSumByOpAndFName(goSum, "amount");
    TDBSum* average = grid.SumList().SumCollection().GetSumByOpAndFName(goAvg, "amount");
    ASSERT_TRUE(sum && average) << c.name;
    EXPECT_EQ(sum->Overflow, c.overflow) << c.name;
    EXPECT_EQ(grid.FooterValueText(0, grid.Columns().Items(0)), QString::fromUtf8(c.sumText)) << c.name;
    // The average of totals past the range is exact and fits.
    EXPECT_FALSE(average->Overflow) << c.name;
    EXPECT_EQ(average->SumValue, c.average) << c.name;
    // Deactivate and detach before the next pass closes the query and clears the columns.
    grid.SumList().SetActive(false);
    grid.SetDataSource(nullptr);
  }

  // Edits and deletions bring an overflowed total back into the range,
  // exactly.
  q.Close();
  conn.Execute("delete from t");
  Rows({{1, 6e14}, {1, 6e14}, {1, 1}});
  TDBSumListProducer list;
  TDBSum* sum = AddSum(list, goSum, "amount");
  list.SetDataSet(&q);
  ASSERT_TRUE(sum->Overflow);
  q.First();
  q.Edit();
  // Takes one 6e14 out and puts 0.25 in: 6e14 + 1 + 0.25, which is 6000000000000012500 in
  // ten-thousandths.
  q.FieldByName("amount")->SetAsFloat(0.25);
  q.Post();
  EXPECT_FALSE(sum->Overflow);
  EXPECT_EQ(sum->SumValue, 6000000000000012500);
  q.Append();
  q.FieldByName("amount")->SetAsFloat(7e14);
  q.Post();
  EXPECT_TRUE(sum->Overflow);
  // The data set is still on the record just appended, so this removes the 7e14 and must restore
  // the earlier total to the last digit.
  q.Delete();
  EXPECT_FALSE(sum->Overflow);
  EXPECT_EQ(sum->SumValue, 6000000000000012500);
  // A value no total can hold leaves the total unknown until recalculated.
  q.Edit();
  q.FieldByName("amount")->SetAsFloat(1e300);
  q.Post();
  EXPECT_TRUE(sum->Overflow);
  q.Edit();
  // Puts back the 1 that this record held before. The update can't subtract the huge value
  // exactly, so the total stays marked until the walk adds up the records afresh and arrives at
  // the same sum as before.
  q.FieldByName("amount")->SetAsFloat(1);
  q.Post();
  EXPECT_TRUE(sum->Overflow);
  list.RecalcAll();
  EXPECT_FALSE(sum->Overflow);
  EXPECT_EQ(sum->SumValue, 6000000000000012500);
}

// A tie goes to the even neighbour in both directions, so 1.5 and 2.5 both give 2 and -1.5 gives
// -2. 2.4999 is no tie and goes to the nearest.
TEST(SumRounding, TiesGoToEven) {
  struct Case {
    long double v;
    qint64 r;
  } cases[] = {{0.5L, 0}, {1.5L, 2}, {2.5L, 2}, {-0.5L, 0}, {-1.5L, -2}, {2.4999L, 2}};
  for (const Case& c : cases) EXPECT_EQ(RoundTotal(c.v), c.r) << double(c.v);
}

}  // namespace
