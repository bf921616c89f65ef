// Report data sets: user data sets driven by events and data sets over a
// query of the database layer, with their ranges.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "platform/db/ado.h"
#include "platform/db/database_file.h"
#include "report/model/rm_dataset.h"

namespace {

// A user data set has no data of its own; the count alone ends it. With a count of 3, Eof is false
// after First and after two moves, and true after the third.
TEST(UserDatasetTest, CountedRangeAndEvents) {
  TRMUserDataset ds;
  ds.SetRangeEnd(reCount);
  ds.SetRangeEndCount(3);
  int firsts = 0, nexts = 0;
  ds.OnFirst = [&](QObject* sender) {
    EXPECT_EQ(sender, &ds);
    ++firsts;
  };
  ds.OnNext = [&](QObject*) { ++nexts; };
  ds.Init();
  ds.First();
  // Takes one reading after First and one after each move, so three records give four values.
  std::vector<bool> eofs = {ds.Eof()};
  for (int i = 0; i < 3; ++i) {
    ds.Next();
    eofs.push_back(ds.Eof());
  }
  ds.Exit();
  EXPECT_EQ(eofs, (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(firsts, 1);
  EXPECT_EQ(nexts, 2);  // not for the move that reaches the count
}

TEST(UserDatasetTest, CheckEofEventDecides) {
  TRMUserDataset ds;  // reLast: the data set never ends by itself
  // The event sees the record index and sets the end flag itself. Indexes 0 and 1 are rows and
  // index 2 ends the loop, which makes two rows.
  ds.OnCheckEOF = [&](QObject*, bool& eof) { eof = ds.RecordIndex >= 2; };
  ds.First();
  int rows = 0;
  // The limit of 10 keeps the test from hanging if the event were ignored, since this range has no
  // end of its own.
  while (!ds.Eof() && rows < 10) {
    ++rows;
    ds.Next();
  }
  EXPECT_EQ(rows, 2);
  ds.Prior();
  EXPECT_EQ(ds.RecordIndex, 1);
}

// Offers a table of five records, P1 to P5, and a query that is still closed after SetUp. The
// query is declared after the connection, so it is destroyed first; the unique_ptr also lets a
// test destroy it early.
class DbDatasetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    endo::db::CreateDatabaseFile(dir.filePath("report.db"));
    // The connection string names a bare file, which is looked up in this folder. It must be set
    // before Open.
    conn.SetBaseFolder(dir.path());
    conn.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=report.db");
    conn.Open();
    conn.Execute("create table exam (id integer primary key, name text)");
    for (int i = 1; i <= 5; ++i) conn.Execute(QString("insert into exam (id, name) values (%1, 'P%1')").arg(i));
    query = std::make_unique<TADOQuery>();
    query->SetConnection(&conn);
    query->SQL()->SetText("select * from exam order by id");
  }

  // Walks the report data set as the page generator does.
  QStringList Walk(TRMDBDataSet& rds) {
    QStringList names;
    // Init comes first because it opens the query if needed and notes the current record, which
    // some ranges start from, stop at or return to. Exit must follow to finish the run.
    rds.Init();
    rds.First();
    while (!rds.Eof() && names.size() < 20) {
      // Reads from the query itself, which works because the report data set moves the query's own
      // cursor.
      names.append(query->FieldByName("name")->AsString());
      rds.Next();
    }
    rds.Exit();
    return names;
  }

  QTemporaryDir dir;
  TADOConnection conn;
  std::unique_ptr<TADOQuery> query;
};

// Every case starts on P3, so a range bound to the current record differs visibly from one bound
// to the first or last. Only the full range leaves the cursor at the end, on P5; the others finish
// on P3.
TEST_F(DbDatasetTest, RangesOverAQuery) {
  const struct {
    TRangeBegin begin;
    TRangeEnd end;
    int count;
    QStringList rows;
    const char* afterExit;
  } cases[] = {
      {rbFirst, reLast, 0, {"P1", "P2", "P3", "P4", "P5"}, "P5"},
      {rbCurrent, reLast, 0, {"P3", "P4", "P5"}, "P3"},   // back to the record of Init
      {rbFirst, reCurrent, 0, {"P1", "P2", "P3"}, "P3"},  // that record is printed
      {rbCurrent, reCurrent, 0, {"P3"}, "P3"},
      {rbFirst, reCount, 2, {"P1", "P2"}, "P3"},
  };
  for (const auto& c : cases) {
    // The query stays open between cases with its cursor wherever the last one left it, so First
    // and two moves set up P3 again.
    query->Open();
    query->First();
    query->Next();
    query->Next();  // current record: P3
    TRMDBDataSet rds;
    rds.SetDataSet(query.get());
    rds.SetRangeBegin(c.begin);
    rds.SetRangeEnd(c.end);
    rds.SetRangeEndCount(c.count);
    EXPECT_EQ(Walk(rds), c.rows) << int(c.begin) << "/" << int(c.end);
    EXPECT_EQ(query->FieldByName("name")->AsString(), c.afterExit) << int(c.begin) << "/" << int(c.end);
    EXPECT_TRUE(rds.Bookmark.isEmpty());
  }
}

TEST_F(DbDatasetTest, OpensAndClosesTheDataSetAsAsked) {
  TRMDBDataSet rds;
  rds.SetDataSet(query.get());
  QStringList events;
  // Notes the query's state at the moment of the event, which shows that OnOpen comes after the
  // opening.
  rds.OnOpen = [&](QObject*) { events.append(query->Active() ? "open:active" : "open:inactive"); };
  rds.OnClose = [&](QObject*) { events.append("close"); };
  EXPECT_EQ(Walk(rds).size(), 5);  // Init opened the closed query
  EXPECT_TRUE(query->Active());    // CloseDataSource is off by default
  rds.SetCloseDataSource(true);
  // The query is still active from the first walk, yet OnOpen is raised again. This time Exit
  // closes the query as well.
  Walk(rds);
  EXPECT_FALSE(query->Active());
  EXPECT_EQ(events, (QStringList{"open:active", "close", "open:active", "close"}));

  rds.SetOpenDataSource(false);
  rds.Init();  // the closed query stays closed
  EXPECT_FALSE(query->Active());
  EXPECT_THROW(rds.First(), EDatabaseError);  // and its own error reaches the report
}

TEST_F(DbDatasetTest, DataSourceAndDataSetReplaceEachOther) {
  TDataSource source;
  source.SetDataSet(query.get());
  TRMDBDataSet rds;
  // The name is needed for the error message at the end, which tells the user which data set could
  // not be opened.
  rds.setObjectName("RMDBDataSet1");
  rds.SetDataSet(query.get());
  rds.SetDataSource(&source);
  // DataSet() returns only a reference set directly, while GetDataSet() also finds the one behind
  // the data source. Setting either kind clears the other.
  EXPECT_EQ(rds.DataSet(), nullptr);
  EXPECT_EQ(rds.GetDataSet(), query.get());
  EXPECT_EQ(Walk(rds).size(), 5);
  rds.SetDataSet(query.get());
  EXPECT_EQ(rds.DataSource(), nullptr);

  // The referenced data set goes away: the reference is cleared.
  query.reset();
  EXPECT_EQ(rds.DataSet(), nullptr);
  try {
    rds.Init();
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Unable to open dataset RMDBDataSet1");
  }
}

// Covers a null field, which counts as no blob, and memo text with CR LF line ends, which is split
// without leaving a CR on the lines. Two bookmarks taken separately on one record compare as
// equal.
TEST_F(DbDatasetTest, FieldHelpers) {
  conn.Execute("create table blobs (id integer primary key, memo memo, pic longbinary)");
  conn.Execute("insert into blobs (id, memo) values (1, 'line 1\r\nline 2')");
  TADOQuery q;
  q.SetConnection(&conn);
  q.SQL()->SetText("select * from blobs");
  q.Open();
  QStringList names;
  RMGetFieldNames(&q, names);
  EXPECT_EQ(names, (QStringList{"id", "memo", "pic"}));
  EXPECT_FALSE(RMIsBlobField(q.FieldByName("id")));
  EXPECT_FALSE(RMIsBlobField(nullptr));
  ASSERT_TRUE(RMIsBlobField(q.FieldByName("memo")));
  QStringList lines;
  RMAssignBlobField(q.FieldByName("memo"), lines);
  EXPECT_EQ(lines, (QStringList{"line 1", "line 2"}));
  EXPECT_TRUE(RMBookmarksEqual(&q, q.GetBookmark(), q.GetBookmark()));
}

}  // namespace
