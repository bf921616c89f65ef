// Data-set behaviour that forms, grids and reports rely on beyond plain
// navigation: filters set before opening, inserts that are cancelled or fail,
// master-detail editing, bookmarks across a refresh, result types of
// expressions and statements that hide a second statement.
#include <gtest/gtest.h>

#include "db_fixture.h"
#include "platform/db/jet_dialect.h"

using DataSetSemantics = FourExamsFixture;

// Opens and closes twice: a filter used up by the first Open would let all four rows through in
// pass 1.
TEST_F(DataSetSemantics, AFilterSetBeforeOpeningAppliesAndSurvivesReopening) {
  q.SetFilter("xb='女'");
  q.SetFiltered(true);
  for (int pass = 0; pass < 2; ++pass) {
    q.Open();
    EXPECT_EQ(q.RecordCount(), 2) << pass;
    for (q.First(); !q.Eof(); q.Next()) EXPECT_EQ(q.FieldByName("xb")->AsString(), "女");
    q.Close();
  }
  // A malformed filter is reported when the data set opens, not ignored.
  q.SetFilter("xb=");
  EXPECT_THROW(q.Open(), EDatabaseError);
  // The failed Open must leave the data set closed, not active on unfiltered rows.
  EXPECT_FALSE(q.Active());
}

// Covers both cases of Cancel: on an empty result Bof and Eof must both be true again, and on four
// rows the cursor must return to record 2, wherever the new row stood.
TEST_F(DataSetSemantics, ACancelledInsertLeavesTheCursorAsBefore) {
  q.SQL()->SetText("select * from data where ID='none'");
  q.Open();
  for (int append = 0; append < 2; ++append) {
    append ? q.Append() : q.Insert();
    q.FieldByName("ID")->SetAsString("X");
    q.Cancel();
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_TRUE(q.Eof()) << append;
    EXPECT_TRUE(q.Bof()) << append;
  }
  q.Close();
  q.SQL()->SetText("select * from data order by Index");
  q.Open();
  for (int append = 0; append < 2; ++append) {
    q.SetRecNo(2);
    append ? q.Append() : q.Insert();
    // Append places the new row behind the last of the four, so RecNo reads 5. Insert places it
    // before the current record and takes over its number, 2.
    EXPECT_EQ(q.RecNo(), append ? 5 : 2);
    q.Cancel();
    EXPECT_EQ(q.RecordCount(), 4);
    EXPECT_EQ(q.RecNo(), 2) << append;
    EXPECT_EQ(q.FieldByName("ID")->AsString(), "E2") << append;
    EXPECT_FALSE(q.Eof());
  }
}

// The state change has to reach the source before OnNewRecord runs. The handler's assignment to xm
// then shows up as the second entry; in the other order a listener would hear of a field change
// while still believing it is browsing.
TEST_F(DataSetSemantics, InsertAnnouncesItsStateFirstAndUndoesAFailingNewRecord) {
  q.Open();
  q.SetRecNo(2);
  TDataSource src;
  src.SetDataSet(&q);
  QStringList log;
  src.OnStateChange = [&](TDataSource* s) { log << QStringLiteral("state:%1").arg(s->State()); };
  src.OnDataChange = [&](TDataSource*, TField* f) { log << "data:" + (f ? f->FieldName() : QString("-")); };
  q.OnNewRecord = [](TDataSet* ds) { ds->FieldByName("xm")->SetAsString("new"); };
  q.Insert();
  ASSERT_GE(log.size(), 2);
  EXPECT_EQ(log[0], QStringLiteral("state:%1").arg(dsInsert));
  EXPECT_EQ(log[1], "data:xm");
  q.Cancel();

  // The handler throws halfway through Insert. The half-made row must vanish, leaving four records
  // with the cursor on E2, and the source must be back in browse state too.
  q.OnNewRecord = [](TDataSet*) { throw EDatabaseError(QStringLiteral("no")); };
  EXPECT_THROW(q.Insert(), EDatabaseError);
  EXPECT_EQ(q.State(), dsBrowse);
  EXPECT_EQ(q.RecordCount(), 4);
  EXPECT_EQ(q.FieldByName("ID")->AsString(), "E2");
  EXPECT_EQ(src.State(), dsBrowse);
}

TEST_F(DataSetSemantics, DeleteScrollsWithItsEventsInOrder) {
  q.Open();
  QStringList log;
  q.BeforeDelete = [&](TDataSet*) { log << "beforeDelete"; };
  q.BeforeScroll = [&](TDataSet*) { log << "beforeScroll"; };
  q.AfterDelete = [&](TDataSet*) { log << "afterDelete"; };
  q.AfterScroll = [&](TDataSet*) { log << "afterScroll"; };
  // Removing the current row moves the cursor to another one, so the scroll events interleave with
  // the delete events: each Before event comes ahead of both After events.
  q.Delete();
  EXPECT_EQ(log, QStringList({"beforeDelete", "beforeScroll", "afterDelete", "afterScroll"}));
}

TEST_F(DataSetSemantics, DetailRowsTakeTheMasterKeyAndKeepTheirEditsWhenTheMasterMoves) {
  conn.Execute("insert into image1 (PROTOKOL, CENE_NO) values ('E1', 1), ('E2', 2)");
  q.Open();
  TDataSource master;
  TADOTable detail;
  OpenPictureDetail(master, detail);
  ASSERT_EQ(detail.RecordCount(), 1);

  detail.Append();
  // Nothing here assigns PROTOKOL; Append fills it from the master's current record, E1.
  EXPECT_EQ(detail.FieldByName("PROTOKOL")->AsString(), "E1");
  detail.FieldByName("CENE_NO")->SetAsInteger(7);
  detail.Post();
  // Leaving E1 and returning makes the detail select its rows again, so the 2 below are the
  // original row and the one posted with CENE_NO 7.
  q.Next();
  q.Prior();
  EXPECT_EQ(detail.RecordCount(), 2);  // the new row still belongs to E1

  // A pending edit of a detail row is posted, not dropped, when the master scrolls.
  detail.Edit();
  detail.FieldByName("CENE_NO")->SetAsInteger(9);
  q.Next();
  EXPECT_EQ(detail.State(), dsBrowse);
  // Counts in the table itself, since the detail has already moved on to the single row of E2.
  EXPECT_EQ(Scalar("select count(*) from image1 where PROTOKOL='E1' and CENE_NO=9").toInt(), 1);
  EXPECT_EQ(detail.RecordCount(), 1);
  EXPECT_EQ(detail.FieldByName("PROTOKOL")->AsString(), "E2");
}

TEST_F(DataSetSemantics, BookmarksStayValidAcrossARefresh) {
  q.Open();
  q.SetRecNo(3);
  const TBookmark b3 = q.GetBookmark();
  q.SetRecNo(2);
  const TBookmark b2 = q.GetBookmark();
  // One row goes and one comes, so the count stays at 4. Only the bookmarks can tell whether
  // records are recognised by identity or merely by position.
  conn.Execute("delete from data where ID='E2'");
  conn.Execute("insert into data (ID) values ('E5')");
  // Moves the cursor off E2, whose row is already gone from the table, before the rows are read
  // again.
  q.First();
  q.Refresh();
  EXPECT_EQ(q.RecordCount(), 4);
  EXPECT_TRUE(q.BookmarkValid(b3));
  EXPECT_FALSE(q.BookmarkValid(b2));
  q.GotoBookmark(b3);
  EXPECT_EQ(q.FieldByName("ID")->AsString(), "E3");
  // An empty bookmark goes nowhere, as in the host framework.
  q.GotoBookmark(TBookmark());
  EXPECT_EQ(q.FieldByName("ID")->AsString(), "E3");
}

TEST_F(DataSetSemantics, ExpressionColumnsTakeTheirTypeFromEveryRow) {
  // The first sum is a whole number, the later ones are not.
  q.SQL()->SetText("select kb, sum(ysk) as s from data group by kb order by 2");
  q.Open();
  ASSERT_EQ(q.RecordCount(), 3);
  // Ascending, because the query orders by its second column. A type taken from the first row
  // alone would be integer, and 0.1 would then be read as 0.
  const double expected[] = {0, 0.1, 10.7};
  for (double e : expected) {
    EXPECT_DOUBLE_EQ(q.FieldByName("s")->Value().toDouble(), e);
    EXPECT_DOUBLE_EQ(q.FieldByName("s")->AsFloat(), e);
    q.Next();
  }
}

TEST_F(DataSetSemantics, TextAfterTheEndOfAStatementIsRefused) {
  const char* refused[] = {
      "delete from image1; drop table data",
      "select * from data where xm='x'; delete from data",
      "update data set xm='a';delete from data;",
  };
  for (const char* sql : refused) {
    // Each text is tried on both routes, directly on the connection and through a query, as both
    // must refuse it.
    EXPECT_THROW(conn.Execute(sql), EDatabaseError) << sql;
    TADOQuery other;
    other.SetConnection(&conn);
    other.SQL()->SetText(sql);
    // The select goes through Open and the others through ExecSQL. The void cast gives both
    // branches of the conditional the same type.
    EXPECT_THROW(QString(sql).startsWith("select") ? other.Open() : void(other.ExecSQL()), EDatabaseError) << sql;
  }
  // All four rows are still there, so neither part of a refused text has deleted anything from
  // data.
  EXPECT_EQ(Scalar("select count(*) from data").toInt(), 4);
  // A closing ";" and a ";" inside a text stay allowed.
  EXPECT_EQ(Scalar("select count(*) from data where xm<>'a;b';").toInt(), 4);
}

TEST(FieldDates, ReadsTheDateFormsTheWorkstationWrites) {
  struct Case {
    const char* text;
    const char* iso;  // expected value as yyyy-MM-ddThh:mm:ss, empty when not a date
  } cases[] = {
      {"2024-01-05", "2024-01-05T00:00:00"},
      {"2024-1-5", "2024-01-05T00:00:00"},
      {" 2024-01-05 ", "2024-01-05T00:00:00"},
      {"2024-01-05 09:30:15", "2024-01-05T09:30:15"},
      {"2024-01-05 9:30", "2024-01-05T09:30:00"},
      {"2024/01/05", "2024-01-05T00:00:00"},
      {"2024-01-05T09:30:15", "2024-01-05T09:30:15"},
      {"    -  -  ", ""},
      {"2024-02-30", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    const QDateTime d = TField::TextToDateTime(QString::fromUtf8(c.text));
    // An invalid date turns into a null QString, which compares equal to the empty text in the
    // table, so one comparison serves valid and invalid forms alike.
    EXPECT_EQ(d.isValid() ? d.toString("yyyy-MM-ddThh:mm:ss") : QString(), QString::fromUtf8(c.iso)) << c.text;
  }
}

TEST_F(DataSetSemantics, SeveralFieldsAreAssignedAtOnce) {
  q.Open();
  q.Edit();
  q.SetFieldValues("xm;xb", QVariantList{QStringLiteral("赵六"), QStringLiteral("女")});
  EXPECT_EQ(q.FieldByName("xm")->AsString(), "赵六");
  EXPECT_EQ(q.FieldByName("xb")->AsString(), "女");
  // Two names need a list of values; a single text is refused. A null variant, as in the next
  // call, is the exception and clears each named field.
  EXPECT_THROW(q.SetFieldValues("xm;xb", QStringLiteral("x")), EDatabaseError);
  q.SetFieldValues("xm;xb", QVariant());
  EXPECT_TRUE(q.FieldByName("xm")->IsNull());
  EXPECT_TRUE(q.FieldByName("xb")->IsNull());
  q.Cancel();
  EXPECT_TRUE(q.DefaultFields());
}

TEST_F(DataSetSemantics, UserTextQuotedAsALiteralStaysText) {
  // The doubled quote stores a single one, so E4 holds O'Brien; x, a name with both a quote and a
  // semicolon.
  conn.Execute("update data set xm='O''Brien; x' where ID='E4'");
  struct Case {
    const char* typed;
    int rows;
  } cases[] = {{"O'Brien", 1}, {"'; delete from data; --", 0}, {"'", 1}, {"张", 1}};
  for (const Case& c : cases) {
    const QString text = QString::fromUtf8(c.typed);
    // Only the typed text is escaped, before the outer % signs are added, so these two still act
    // as wildcards. Quoting comes last and covers the whole pattern.
    const QString sql = "select count(*) from data where xm like " +
                        endo::db::JetStringLiteral("%" + endo::db::EscapeLikeText(text) + "%");
    EXPECT_EQ(Scalar(sql).toInt(), c.rows) << c.typed;
  }
  EXPECT_EQ(Scalar("select count(*) from data").toInt(), 4);
}
