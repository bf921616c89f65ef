// Deleting records one by one from a large static cursor: after every
// deletion the record count, the current record, record numbers, bookmarks
// and the record window of a link match a plain list that had the same
// records removed, in every order a grid deletes in.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <algorithm>
#include <functional>
#include <vector>

#include "db_fixture.h"

namespace {

constexpr int kRecords = 3000;  // enough deletions for the deleted slots to be dropped on the way

class DataSetDeleteTest : public DbFixture {
 public:
  void SetUp() override {
    DbFixture::SetUp();
    // Thousands of one-record deletions, each its own commit: no waiting
    // for the disk, which the test is not about.
    conn.Execute("pragma synchronous = off");
    conn.Execute("create table t (id integer primary key, n integer)");
    q.SetConnection(&conn);
    q.SQL()->SetText("select * from t order by id");
    Reload();
  }
  // kRecords records 1, 2, ... stored and read afresh.
  void Reload() {
    q.Close();
    conn.Execute("delete from t");
    conn.Execute(QStringLiteral("with recursive k(i) as (select 1 union all select i + 1 from k where i < %1) "
                                "insert into t (id, n) select i, i * 10 from k")
                     .arg(kRecords));
    q.Open();
    model.clear();
    for (int i = 1; i <= kRecords; ++i) model.push_back(i);
  }
  int Current() { return q.FieldByName("id")->AsInteger(); }
  // Deletes the current record and checks the data set against the model.
  void DeleteCurrent(const char* order) {
    const int position = q.RecNo() - 1;
    ASSERT_EQ(model[size_t(position)], Current()) << order;
    q.Delete();
    model.erase(model.begin() + position);
    ASSERT_EQ(q.RecordCount(), int(model.size())) << order;
    if (model.empty()) {
      EXPECT_EQ(q.RecNo(), 0) << order;
      EXPECT_TRUE(q.Eof() && q.Bof()) << order;
      return;
    }
    // The record after the deleted one, or the last one, is current.
    const int now = std::min(position, int(model.size()) - 1);
    ASSERT_EQ(q.RecNo(), now + 1) << order;
    ASSERT_EQ(Current(), model[size_t(now)]) << order;
  }
  // Everything that counts positions, at once; the current record stays.
  void ExpectMatchesModel(const char* order) {
    const TBookmark current = q.GetBookmark();
    ExpectPositions(order);
    q.GotoBookmark(current);
  }
  void ExpectPositions(const char* order) {
    QList<int> ids;
    for (q.First(); !q.Eof(); q.Next()) ids << q.FieldByName("id")->AsInteger();
    EXPECT_EQ(ids, QList<int>(model.begin(), model.end())) << order;
    if (model.empty()) return;
    const int field = q.FieldByName("id")->Index();
    for (size_t i : {size_t(0), model.size() / 2, model.size() - 1}) {
      EXPECT_EQ(q.ValueAt(int(i), field).toInt(), model[i]) << order;
      q.SetRecNo(int(i) + 1);
      EXPECT_EQ(Current(), model[i]) << order;
    }
    q.First();
    EXPECT_EQ(q.MoveBy(int(model.size()) + 5), int(model.size()) - 1) << order;
    EXPECT_EQ(Current(), model.back()) << order;
    // A link's window of the last records reads them in order.
    TDataSource source;
    source.SetDataSet(&q);
    TDataLink link;
    link.SetBufferCount(3);
    link.SetDataSource(&source);
    for (int r = 0; r < link.RecordCount(); ++r) {
      link.SetActiveRecord(r);
      EXPECT_EQ(Current(), model[model.size() - size_t(link.RecordCount()) + size_t(r)]) << order;
    }
    q.SetActiveRecordIndex(-1);
  }
  TADOQuery q;
  std::vector<int> model;
};

TEST_F(DataSetDeleteTest, EveryOrderKeepsPositionsAndBookmarks) {
  struct Order {
    const char* name;
    // Moves to the next record to delete; false when done.
    std::function<bool(DataSetDeleteTest&, int step)> next;
  };
  std::vector<TBookmark> marks;
  QRandomGenerator random(49);
  const Order orders[] = {
      {"from the first",
       [](DataSetDeleteTest& t, int) {
         t.q.First();
         return !t.q.IsEmpty();
       }},
      {"from the last",
       [](DataSetDeleteTest& t, int) {
         t.q.Last();
         return !t.q.IsEmpty();
       }},
      {"the current one from the middle on, as the grid's delete key",
       [](DataSetDeleteTest& t, int step) {
         if (step == 0) t.q.SetRecNo(kRecords / 2);
         return step < kRecords * 2 / 3;
       }},
      {"by bookmark, every other one backwards",
       [&](DataSetDeleteTest& t, int step) {
         if (step == 0) {
           marks.clear();
           for (t.q.First(); !t.q.Eof(); t.q.MoveBy(2)) marks.push_back(t.q.GetBookmark());
         }
         if (step >= int(marks.size())) return false;
         const TBookmark& mark = marks[marks.size() - 1 - size_t(step)];
         EXPECT_TRUE(t.q.BookmarkValid(mark));
         t.q.GotoBookmark(mark);
         return true;
       }},
      {"at random places",
       [&](DataSetDeleteTest& t, int) {
         if (t.q.IsEmpty()) return false;
         t.q.SetRecNo(int(random.bounded(t.q.RecordCount())) + 1);
         return true;
       }},
  };
  for (const Order& order : orders) {
    Reload();
    q.First();
    const TBookmark firstMark = q.GetBookmark();
    const int firstId = Current();
    q.Last();
    const TBookmark lastMark = q.GetBookmark();
    const int lastId = Current();
    for (int step = 0; order.next(*this, step); ++step) {
      ASSERT_NO_FATAL_FAILURE(DeleteCurrent(order.name));
      if (step % 331 == 0) ExpectMatchesModel(order.name);
    }
    ExpectMatchesModel(order.name);
    // A deleted record's bookmark names nothing; a kept one still names it.
    for (const auto& [mark, id] : {std::pair{firstMark, firstId}, std::pair{lastMark, lastId}}) {
      const bool kept = std::find(model.begin(), model.end(), id) != model.end();
      EXPECT_EQ(q.BookmarkValid(mark), kept) << order.name << " " << id;
      if (kept) {
        q.GotoBookmark(mark);
        EXPECT_EQ(Current(), id) << order.name;
      }
    }
    EXPECT_EQ(Scalar("select count(*) from t").toInt(), int(model.size())) << order.name;
  }
}

TEST_F(DataSetDeleteTest, InsertAndCancelAfterManyDeletions) {
  q.SetRecNo(10);
  for (int i = 0; i < 500; ++i) ASSERT_NO_FATAL_FAILURE(DeleteCurrent("middle"));
  // The new record takes its place before the current one; cancelling
  // brings the current record back.
  const int before = Current();
  q.Insert();
  EXPECT_EQ(q.RecNo(), 10);
  EXPECT_EQ(q.RecordCount(), int(model.size()) + 1);
  q.Cancel();
  EXPECT_EQ(Current(), before);
  EXPECT_EQ(q.RecNo(), 10);
  q.Insert();
  q.FieldByName("n")->SetAsInteger(1000000);
  q.Post();
  model.insert(model.begin() + 9, Current());  // the next id, kRecords + 1
  ExpectMatchesModel("after an insert");
  for (int i = 0; i < 700; ++i) ASSERT_NO_FATAL_FAILURE(DeleteCurrent("after an insert"));
  // Filtering and refreshing start from the records that are left.
  q.SetFilter("n > 20000");
  q.SetFiltered(true);
  const auto above = std::count_if(model.begin(), model.end(), [](int id) { return id > 2000; });
  EXPECT_EQ(q.RecordCount(), int(above));
  q.SetFiltered(false);
  q.Refresh();
  std::sort(model.begin(), model.end());  // read again in id order
  ExpectMatchesModel("after a refresh");
}

}  // namespace
