/*
 * Exercises a data set on a live connection: cursor movement, edits, filters, bookmarks,
 * master-detail, events and value conversion. DataSetTest opens q on the four records E1 to E4
 * before its tests, which then move or change that cursor. Where a write matters, the table is
 * read back through Scalar, a second query or a reopened table, so a value held only in the buffer
 * would be noticed. Tests about controls attach a link to a TDataSource over q and compare the
 * notifications in exact order. The currency cases stand alone and need no database.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "db_fixture.h"

namespace {

// Records what a control bound through a data link is told.
class RecordingLink : public TDataLink {
 public:
  // One entry for each notification, in the order of arrival. Tests clear it after the set-up so
  // that only the step under test is compared.
  QStringList log;
  QString pendingText;  // written to field "xm" on UpdateData
  // Stays set once a test has raised it; UpdateData does not lower it, so each later call would
  // write pendingText again.
  bool writePending = false;

 protected:
  void ActiveChanged() override { log << QStringLiteral("active:%1").arg(Active()); }
  void DataSetChanged() override { log << "changed"; }
  void DataSetScrolled(int distance) override { log << QStringLiteral("scrolled:%1").arg(distance); }
  // A null field means that no single field is named; it is logged as "-".
  void RecordChanged(TField* field) override { log << "record:" + (field ? field->FieldName() : QString("-")); }
  void EditingChanged() override { log << QStringLiteral("editing:%1").arg(Editing()); }
  // Stands in for an edit box whose text has not yet reached the field: the write happens inside
  // the call, while the data set is still in edit state.
  void UpdateData() override {
    log << "update";
    if (writePending) DataSet()->FieldByName("xm")->SetAsString(pendingText);
  }
};

}  // namespace

// Tests start with q open, in browse state and on record 1.
class DataSetTest : public FourExamsFixture {
 protected:
  void SetUp() override {
    FourExamsFixture::SetUp();
    q.Open();
  }
  // Walks the whole data set and leaves it at Eof on its last record. Callers that need another
  // position must set it afterwards.
  QStringList Ids(TDataSet& ds) {
    QStringList ids;
    for (ds.First(); !ds.Eof(); ds.Next()) ids << ds.FieldByName("ID")->AsString();
    return ids;
  }
};

TEST_F(DataSetTest, NavigatesAStaticCursor) {
  EXPECT_EQ(q.State(), dsBrowse);
  EXPECT_EQ(q.RecordCount(), 4);
  EXPECT_TRUE(q.Bof());
  EXPECT_EQ(q.RecNo(), 1);
  EXPECT_EQ(Ids(q), QStringList({"E1", "E2", "E3", "E4"}));
  // Ids has run to the end: Eof is set, yet the cursor still rests on record 4 rather than behind
  // it.
  EXPECT_TRUE(q.Eof());
  EXPECT_EQ(q.RecNo(), 4);
  q.Next();  // at the end: stays on the last record
  EXPECT_EQ(q.RecNo(), 4);
  // MoveBy returns the distance really covered. From record 4 the full -2 is possible and leads to
  // record 2; from there -5 finds only one record to cross, returns -1 and sets Bof.
  EXPECT_EQ(q.MoveBy(-2), -2);
  // Field names match whatever their case: "id" finds "ID".
  EXPECT_EQ(q.FieldByName("id")->AsString(), "E2");
  EXPECT_EQ(q.MoveBy(-5), -1);
  EXPECT_TRUE(q.Bof());
  q.SetRecNo(3);
  EXPECT_EQ(q.FieldByName("ID")->AsString(), "E3");
  q.Last();
  EXPECT_TRUE(q.Eof());
  // Stepping back from the last record also has to clear Eof, or a loop testing it would stop at
  // record 3.
  q.Prior();
  EXPECT_EQ(q.RecNo(), 3);
  EXPECT_FALSE(q.Eof());
  EXPECT_THROW(q.FieldByName("nosuch"), EDatabaseError);
  // Repeats the call because EXPECT_THROW checks only the type, while the message text matters
  // here.
  try {
    q.FieldByName("nosuch");
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'nosuch' not found");
  }
  // FindField is the variant for optional fields: it answers null where FieldByName throws.
  EXPECT_EQ(q.FindField("nosuch"), nullptr);
  q.Close();
  EXPECT_EQ(q.State(), dsInactive);
  EXPECT_EQ(q.RecordCount(), 0);
}

TEST_F(DataSetTest, FieldTypesAndNullReads) {
  struct Case {
    const char* field;
    TFieldType type;
  } cases[] = {{"Index", ftAutoInc}, {"ID", ftWideString}, {"Jcrq", ftDateTime},
               {"Ysk", ftCurrency},  {"Brzs", ftMemo},     {"xb", ftWideString}};
  for (const Case& c : cases) EXPECT_EQ(q.FieldByName(c.field)->DataType(), c.type) << c.field;
  EXPECT_EQ(q.FieldByName("xb")->Size(), 2);

  // Each typed read of a Null must give a neutral value and not throw: empty text, 0, false or an
  // invalid date. Only IsNull and an invalid Value tell Null from a real zero.
  TField* brzs = q.FieldByName("Brzs");  // never written: Null
  EXPECT_TRUE(brzs->IsNull());
  EXPECT_EQ(brzs->AsString(), "");
  EXPECT_EQ(brzs->AsInteger(), 0);
  EXPECT_FALSE(brzs->AsBoolean());
  EXPECT_FALSE(q.FieldByName("Sjk")->AsDateTime().isValid());
  EXPECT_EQ(q.FieldByName("Sjk")->AsCurrency().value, 0);
  EXPECT_FALSE(q.FieldByName("Sjk")->Value().isValid());

  EXPECT_EQ(q.FieldByName("Jcrq")->AsDateTime(), QDateTime(QDate(2024, 1, 5), QTime(0, 0)));
  // A time of midnight is left out of the text; a field with another time shows both parts.
  EXPECT_EQ(q.FieldByName("Jcrq")->AsString(), "2024-01-05");
  // The raw value counts ten-thousandths: 10.5 * 10000 = 105000.
  EXPECT_EQ(q.FieldByName("Ysk")->AsCurrency(), TCurrency::FromRaw(105000));
  // DisplayText pads to two decimals for the screen, while AsString gives the shortest form.
  EXPECT_EQ(q.FieldByName("Ysk")->DisplayText(), "10.50");
  EXPECT_EQ(q.FieldByName("Ysk")->AsString(), "10.5");
}

// Follows the way a picture is stored: post a row, read the number the database gave it, then edit
// the same row to put that number into the file name.
TEST_F(DataSetTest, InsertPostGivesTheAutonumberOnTheSameDataSet) {
  TADOQuery img;
  img.SetConnection(&conn);
  img.SQL()->SetText("select * from image1 where PROTOKOL=:name order by RESIM_NO ASC");
  img.Parameters()->ParamByName("name")->SetValue("E1");
  img.Open();
  for (int n = 1; n <= 2; ++n) {
    img.Insert();
    EXPECT_EQ(img.State(), dsInsert);
    img.FieldByName("PROTOKOL")->SetAsString("E1");
    // The seconds carry n, so the second row can be recognised by its time 09:30:02 further down.
    img.FieldByName("TARIH")->SetAsDateTime(QDateTime(QDate(2024, 1, 5), QTime(9, 30, n)));
    img.FieldByName("CENE_NO")->SetAsInteger(0);
    img.FieldByName("DIS_NO")->SetAsInteger(0);
    img.Post();
    // Read straight after Post without a Refresh. Without the new number at this point the file
    // name below could not be formed.
    const int no = img.FieldByName("RESIM_NO")->AsInteger();
    EXPECT_EQ(no, n);
    img.Edit();
    img.FieldByName("PicData")->SetAsString(QStringLiteral("E1-%1.jpg").arg(no));
    img.FieldByName("IS_KALITE_SINIFI")->SetAsString("12");
    img.Post();
  }
  // A separate query sees only what reached the table, not what img keeps in its buffer.
  TADOQuery check;
  check.SetConnection(&conn);
  check.SQL()->SetText("select * from image1 order by RESIM_NO");
  check.Open();
  ASSERT_EQ(check.RecordCount(), 2);
  check.Last();
  EXPECT_EQ(check.FieldByName("PicData")->AsString(), "E1-2.jpg");
  // Written as the text "12" and read as a number; the field converts in both directions.
  EXPECT_EQ(check.FieldByName("IS_KALITE_SINIFI")->AsInteger(), 12);
  EXPECT_EQ(check.FieldByName("TARIH")->AsString(), "2024-01-05 09:30:02");
}

TEST_F(DataSetTest, EditCancelAndDeleteWriteThroughToTheTable) {
  q.SetRecNo(2);
  q.Edit();
  q.FieldByName("xm")->SetAsString("改名");
  EXPECT_TRUE(q.Modified());
  q.Cancel();
  EXPECT_EQ(q.FieldByName("xm")->AsString(), "李四");
  q.Edit();
  q.FieldByName("xm")->SetAsString("改名");
  // 0.0001 is the smallest step a currency can hold. The count below compares it inside SQL, so a
  // value rounded on its way to the table would not be found.
  q.FieldByName("Ysk")->SetAsString("0.0001");
  q.Post();
  EXPECT_EQ(Scalar("select xm from data where ID='E2'").toString(), "改名");
  EXPECT_EQ(Scalar("select count(*) from data where ysk=0.0001").toInt(), 1);

  q.Insert();  // before record 2, then cancelled: nothing stored
  q.FieldByName("ID")->SetAsString("X");
  q.Cancel();
  EXPECT_EQ(q.RecordCount(), 4);
  EXPECT_EQ(Scalar("select count(*) from data").toInt(), 4);

  q.SetRecNo(1);
  // After a delete the cursor keeps its position, and the next record moves up into it: record 1
  // is now E2.
  q.Delete();
  EXPECT_EQ(q.RecordCount(), 3);
  EXPECT_EQ(q.FieldByName("ID")->AsString(), "E2");
  EXPECT_EQ(Scalar("select count(*) from data where ID='E1'").toInt(), 0);

  // Writing outside edit state and editing a join are refused.
  EXPECT_THROW(q.FieldByName("xm")->SetAsString("x"), EDatabaseError);
  TADOQuery join;
  join.SetConnection(&conn);
  join.SQL()->SetText("select * from data,system");
  // The join is a plain product, so it needs a row in system to give any result: the 3 remaining
  // exams times 1 row make 3 records.
  conn.Execute("insert into [system] (hospital) values ('H')");
  join.Open();
  EXPECT_EQ(join.RecordCount(), 3);
  EXPECT_THROW(join.Edit(), EDatabaseError);
  EXPECT_THROW(join.Delete(), EDatabaseError);
  // Both tables have a "tel": each field is named after its table.
  EXPECT_EQ(join.FieldByName("data.Tel")->FieldName(), "data.Tel");
  EXPECT_EQ(join.FieldByName("system.tel")->FieldName(), "system.tel");
  // The bare name would be ambiguous, so it finds nothing instead of picking one of the two.
  EXPECT_EQ(join.FindField("tel"), nullptr);
}

// A post the database refuses goes to OnPostError: failing on, ending
// silently, or trying again with what the handler changed.
TEST_F(DataSetTest, APostTheDatabaseRefusesGoesToItsHandler) {
  // The check constraint makes the database itself refuse 'bad', so the error arises during Post
  // and not in the field assignment.
  conn.Execute("create table checked (id integer primary key, v text check (v <> 'bad'))");
  conn.Execute("insert into checked (id, v) values (1, 'old')");
  TADOQuery t;
  t.SetConnection(&conn);
  t.SQL()->SetText("select * from checked");
  t.Open();
  struct Case {
    const char* name;
    bool handled;
    TDataAction action;
    bool aborts;     // EAbort instead of the database's error
    QString stored;  // v afterwards
  } const cases[] = {
      {"no handler", false, daFail, false, "old"},
      {"fail", true, daFail, false, "old"},
      {"abort", true, daAbort, true, "old"},
      {"retry with another value", true, daRetry, false, "good"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    // The same data set serves each case, so the handler of the previous one has to be removed
    // first.
    t.OnPostError = nullptr;
    if (c.handled)
      t.OnPostError = [&](TDataSet* ds, const std::exception&, TDataAction& action) {
        // Counting shows that a retry which succeeds does not call the handler a second time.
        ++calls;
        action = c.action;
        // The handler must change the value before asking for another try, as the same 'bad' would
        // be refused again.
        if (c.action == daRetry) ds->FieldByName("v")->SetAsString("good");
      };
    t.Edit();
    t.FieldByName("v")->SetAsString("bad");
    bool aborted = false, failed = false;
    try {
      t.Post();
    } catch (const EAbort&) {
      aborted = true;
    } catch (const EDatabaseError&) {
      failed = true;
    }
    EXPECT_EQ(aborted, c.aborts);
    // The database's own error comes through exactly when the action is daFail, with or without a
    // handler: true for the first two cases, false for abort and retry.
    EXPECT_EQ(failed, !c.aborts && c.action != daRetry);
    EXPECT_EQ(calls, c.handled ? 1 : 0);
    EXPECT_EQ(Scalar("select v from checked").toString(), c.stored);
    // A refused record stays in edit state with its typed value.
    EXPECT_EQ(t.State(), c.action == daRetry ? dsBrowse : dsEdit);
    t.Cancel();
    // Puts the stored value back to 'old' behind the data set's back, so the Refresh that follows
    // is needed before the next case edits the row.
    conn.Execute("update checked set v = 'old'");
    t.Refresh();
  }
}

// Two kinds of refusal: writing to the autonumber raises a database error, while text that cannot
// become a date or an amount raises a conversion error. In each case the old value has to stay.
TEST_F(DataSetTest, AValueThatDoesNotConvertIsRefusedAndNothingChanges) {
  q.Edit();
  EXPECT_THROW(q.FieldByName("Index")->SetAsInteger(7), EDatabaseError);  // autonumber
  EXPECT_THROW(q.FieldByName("Jcrq")->SetAsString("not a date"), EConvertError);
  // Five decimals do not fit the four a currency keeps; the text is refused and not rounded.
  EXPECT_THROW(q.FieldByName("Ysk")->SetAsString("1.00001"), EConvertError);
  q.Cancel();
  EXPECT_EQ(q.FieldByName("Jcrq")->AsString(), "2024-01-05");
}

TEST_F(DataSetTest, LocateAndLookup) {
  EXPECT_TRUE(q.Locate("ID", "E3"));
  EXPECT_EQ(q.RecNo(), 3);
  // Without loCaseInsensitive "e3" is not "E3", and a failed Locate leaves the cursor where it
  // was.
  EXPECT_FALSE(q.Locate("ID", "e3"));
  EXPECT_EQ(q.RecNo(), 3);
  EXPECT_TRUE(q.Locate("id", "e4", loCaseInsensitive));
  EXPECT_EQ(q.RecNo(), 4);
  // Several columns are separated by ";" and take a list with one value for each. The search finds
  // record 1 although the cursor stood on 4, so it does not merely look forward.
  EXPECT_TRUE(q.Locate("xb;Kb", QVariantList{"男", "内科"}, 0));
  EXPECT_EQ(q.RecNo(), 1);
  // loPartialKey accepts a value that only begins with the key: "wa" finds Wang in E3 once case is
  // ignored too.
  EXPECT_TRUE(q.Locate("xm", "wa", loPartialKey | loCaseInsensitive));
  EXPECT_EQ(q.FieldByName("ID")->AsString(), "E3");
  // A plain date matches a date-time field whose time is midnight.
  EXPECT_TRUE(q.Locate("Jcrq", QDate(2024, 1, 7)));
  EXPECT_EQ(q.RecNo(), 4);
  // A null variant looks for a field that is Null, and record 1 is the first with no Brzs.
  EXPECT_TRUE(q.Locate("Brzs", QVariant()));
  // Lookup reads a value from another record without going there; RecNo is still 1 afterwards.
  EXPECT_EQ(q.Lookup("ID", "E2", "xm"), QVariant("李四"));
  EXPECT_EQ(q.RecNo(), 1);
}

TEST_F(DataSetTest, FilterExpressionsAndEvent) {
  // Each case pairs an expression with the records it lets through. A trailing * matches any
  // ending, so 'l*' finds E4 when case is ignored; under foNoPartialCompare the star is an
  // ordinary character and 'L*' matches nothing.
  struct Case {
    const char* filter;
    TFilterOptions options;
    QStringList ids;
  } cases[] = {
      {"xb='男'", 0, {"E1", "E3"}},
      {"xb = '女' and kb <> '外科'", 0, {"E4"}},
      {"(kb='内科' or kb='眼科') and not xm='Wang'", 0, {"E1", "E4"}},
      {"xm = 'l*'", foCaseInsensitive, {"E4"}},
      {"xm = 'L*'", foNoPartialCompare, {}},
      {"Ysk > 0.15", 0, {"E1", "E3"}},
      {"Brzs is null and [ID] >= 'E3'", 0, {"E3", "E4"}},
  };
  for (const Case& c : cases) {
    // From the second case on, filtering is still switched on from the one before, so new options
    // and a new text must take effect without switching it off in between.
    q.SetFilterOptions(c.options);
    q.SetFilter(QString::fromUtf8(c.filter));
    q.SetFiltered(true);
    EXPECT_EQ(Ids(q), c.ids) << c.filter;
    // RecordCount counts the accepted records only, not the rows of the table.
    EXPECT_EQ(q.RecordCount(), c.ids.size()) << c.filter;
  }
  // With the text cleared, the event alone decides which records stay.
  q.SetFilter("");
  q.OnFilterRecord = [](TDataSet* ds, bool& accept) { accept = ds->FieldByName("ID")->AsString() != "E2"; };
  q.SetFiltered(true);
  EXPECT_EQ(Ids(q), QStringList({"E1", "E3", "E4"}));
  q.SetFiltered(false);
  EXPECT_EQ(q.RecordCount(), 4);
  // A malformed filter is refused and leaves the records unfiltered.
  for (const char* bad : {"nosuch = 1", "xb = ", "(xb = '男'", "xb = 'open"}) {
    // Filtering is off here, so a bad text can be set without an error; it is examined only when
    // SetFiltered(true) follows.
    q.SetFilter(bad);
    EXPECT_THROW(q.SetFiltered(true), EDatabaseError) << bad;
    EXPECT_FALSE(q.Filtered());
    // The event from above is still assigned and would hide E2, so a count of 4 shows that no
    // filtering at all is left on.
    EXPECT_EQ(q.RecordCount(), 4);
  }
}

TEST_F(DataSetTest, BookmarksSurviveFilteringAndDeletion) {
  q.SetRecNo(3);
  const TBookmark b3 = q.GetBookmark();
  q.SetRecNo(2);
  const TBookmark b2 = q.GetBookmark();
  // Bookmarks compare by the order of their records, giving -1, 0 or 1; an empty bookmark sorts
  // before a real one.
  EXPECT_EQ(q.CompareBookmarks(b2, b3), -1);
  EXPECT_EQ(q.CompareBookmarks(b3, b2), 1);
  EXPECT_EQ(q.CompareBookmarks(b3, b3), 0);
  EXPECT_EQ(q.CompareBookmarks(TBookmark(), b3), -1);
  q.SetFilter("xb='男'");
  q.SetFiltered(true);
  // E2 is hidden by the filter, so its bookmark is invalid for now. It is not lost: once the
  // filter is off, GotoBookmark(b2) works again.
  EXPECT_FALSE(q.BookmarkValid(b2));
  q.GotoBookmark(b3);
  EXPECT_EQ(q.FieldByName("ID")->AsString(), "E3");
  // Going to a record that is not there raises an error, so callers have to ask BookmarkValid
  // first.
  EXPECT_THROW(q.GotoBookmark(b2), EDatabaseError);
  q.SetFiltered(false);
  q.GotoBookmark(b2);
  q.Delete();
  EXPECT_FALSE(q.BookmarkValid(b2));
  q.GotoBookmark(b3);
  // With E2 deleted, E3 has moved from record 3 to 2 and its bookmark still finds it: a bookmark
  // names the record, not its position.
  EXPECT_EQ(q.RecNo(), 2);
}

// A control drawing its rows reads each buffered record through the link's
// active record; the bookmark names that record, so the control can tell
// whether the row it draws is selected.
TEST_F(DataSetTest, BookmarkNamesTheRecordALinkMadeActive) {
  TDataSource src;
  src.SetDataSet(&q);
  TDataLink link;
  link.SetDataSource(&src);
  // Four buffered rows cover the whole data set, so buffer row r holds record r + 1.
  link.SetBufferCount(4);
  std::vector<TBookmark> marks;
  // marks[i] belongs to the record E(i+1); the checks below rely on this order.
  for (q.First(); !q.Eof(); q.Next()) marks.push_back(q.GetBookmark());
  q.SetRecNo(2);
  // Kept so that the link can be set back afterwards, because field reads and bookmarks follow its
  // active record.
  const int current = link.ActiveRecord();
  struct Case {
    int activeRecord;
    const char* id;
  } cases[] = {{0, "E1"}, {2, "E3"}, {3, "E4"}, {1, "E2"}};
  for (const Case& c : cases) {
    link.SetActiveRecord(c.activeRecord);
    ASSERT_EQ(q.FieldByName("ID")->AsString(), c.id);
    const TBookmark b = q.GetBookmark();
    EXPECT_EQ(q.CompareBookmarks(b, marks[size_t(c.activeRecord)]), 0) << c.id;
    // The bookmarks must also be equal as values, not only to CompareBookmarks, for code that
    // keeps them in a list and searches it.
    EXPECT_EQ(b, marks[size_t(c.activeRecord)]) << c.id;
  }
  link.SetActiveRecord(current);
  EXPECT_EQ(q.GetBookmark(), marks[1]);

  // While a record is inserted it has no bookmark, but the rows around it
  // keep theirs.
  q.Insert();
  // The buffer row now taken by the new record, which the loop has to skip.
  const int inserted = link.ActiveRecord();
  EXPECT_TRUE(q.GetBookmark().isEmpty());
  int checked = 0;
  for (int r = 0; r < link.RecordCount(); ++r) {
    if (r == inserted) continue;
    link.SetActiveRecord(r);
    // Turns the ID back into an index: "E3" gives 3 and then 2, the place of its bookmark in
    // marks. A text without a number would give -1, which the next line stops before it is cast to
    // an unsigned index.
    const int index = q.FieldByName("ID")->AsString().mid(1).toInt() - 1;
    ASSERT_GE(index, 0) << r;
    EXPECT_EQ(q.GetBookmark(), marks[size_t(index)]) << r;
    ++checked;
  }
  // Makes sure the loop compared something; without this it would also pass with no rows around
  // the new one.
  EXPECT_GT(checked, 0);
  // Returns to the inserted row before Cancel, so that the data set is not left reading a
  // neighbour.
  link.SetActiveRecord(inserted);
  q.Cancel();
}

TEST_F(DataSetTest, MasterDetailFollowsTheMasterRecord) {
  conn.Execute("insert into image1 (PROTOKOL, CENE_NO) values ('E1', 1), ('E1', 2), ('E3', 3)");
  TDataSource master;
  TADOTable detail;
  OpenPictureDetail(master, detail);
  // The steps go from two rows to none, to one, and back to record 1, so leftovers from an earlier
  // master record would show in the count.
  struct Step {
    int masterRecNo;
    int details;
  } steps[] = {{1, 2}, {2, 0}, {3, 1}, {1, 2}};
  for (const Step& s : steps) {
    q.SetRecNo(s.masterRecNo);
    EXPECT_EQ(detail.RecordCount(), s.details) << s.masterRecNo;
    for (detail.First(); !detail.Eof(); detail.Next())
      EXPECT_EQ(detail.FieldByName("PROTOKOL")->AsString(), q.FieldByName("ID")->AsString());
  }
  q.Close();
  // A closed master has no key to offer, so the detail must show no rows instead of keeping the
  // last ones.
  EXPECT_EQ(detail.RecordCount(), 0);
}

TEST_F(DataSetTest, DataLinksSeeStateScrollAndFieldChanges) {
  TDataSource src;
  src.SetDataSet(&q);
  QStringList sourceLog;
  src.OnStateChange = [&](TDataSource* s) { sourceLog << QStringLiteral("state:%1").arg(s->State()); };
  src.OnDataChange = [&](TDataSource*, TField* f) { sourceLog << "data:" + (f ? f->FieldName() : QString("-")); };
  RecordingLink link;
  link.SetDataSource(&src);
  link.SetBufferCount(2);
  EXPECT_EQ(link.RecordCount(), 2);
  q.Next();
  q.Next();  // record 3: the window of two moves by one
  // Records 2 and 3 are now in the window. Both numbers count from 0: the window starts at index
  // 1, and the current record is its second row.
  EXPECT_EQ(link.FirstRecord(), 1);
  EXPECT_EQ(link.ActiveRecord(), 1);
  // Makes the fields read E2 without moving the cursor, which stays on record 3.
  link.SetActiveRecord(0);
  EXPECT_EQ(q.FieldByName("ID")->AsString(), "E2");
  // Row 0 + 1 leads back to row 1, the current record. Setting the same row again on the next line
  // must change nothing.
  link.SetActiveRecord(link.ActiveRecord() + 1);
  link.SetActiveRecord(1);
  EXPECT_EQ(q.FieldByName("ID")->AsString(), "E3");

  link.log.clear();
  sourceLog.clear();
  // The link itself asks for edit state, as a control does when the user starts typing.
  EXPECT_TRUE(link.Edit());
  q.FieldByName("xm")->SetAsString("A");
  // The control now holds "B" while the field has "A". Post must collect the pending text before
  // it writes, or "A" would be stored.
  link.pendingText = "B";
  link.writePending = true;
  q.Post();
  // The link hears of xm once, for "A". Its own write of "B" during "update" is not reported back
  // to it, so a control is not asked to reload in the middle of handing over its text.
  EXPECT_EQ(link.log, QStringList({"editing:1", "record:-", "record:xm", "update", "editing:0", "changed"}));
  // The source does report both writes, hence data:xm twice. state:2 comes with the edit and
  // state:1 with the return to browsing after the post.
  EXPECT_EQ(sourceLog, QStringList({"state:2", "data:-", "data:xm", "data:xm", "state:1", "data:-"}));
  EXPECT_EQ(Scalar("select xm from data where ID='E3'").toString(), "B");  // the control's pending edit was posted

  link.log.clear();
  q.Close();
  EXPECT_EQ(link.log, QStringList({"active:0"}));
  q.Open();
  // Closing sends only active:0. Opening again first tells the link that it is active and then
  // that there is data to show.
  EXPECT_EQ(link.log, QStringList({"active:0", "active:1", "changed"}));
}

TEST_F(DataSetTest, DisableControlsSendsOneChangeAtTheEnd) {
  TDataSource src;
  src.SetDataSet(&q);
  RecordingLink link;
  link.SetDataSource(&src);
  link.log.clear();
  // Disabled twice on purpose: the calls nest, and only the EnableControls that matches the first
  // one wakes the controls again.
  q.DisableControls();
  q.DisableControls();
  EXPECT_TRUE(q.ControlsDisabled());
  // The empty loop only produces scrolling, which the link must not hear about.
  for (q.First(); !q.Eof(); q.Next()) {
  }
  q.EnableControls();
  EXPECT_TRUE(link.log.isEmpty());
  q.EnableControls();
  EXPECT_FALSE(q.ControlsDisabled());
  // The whole scan arrives as a single "changed" and not as one scroll for each step.
  EXPECT_EQ(link.log, QStringList({"changed"}));
  link.log.clear();
  q.Prior();
  EXPECT_EQ(link.log, QStringList({"scrolled:-1"}));  // a one-record window follows the cursor
}

TEST_F(DataSetTest, EventsRunInOrderAndNewRecordPresetsFields) {
  QStringList events;
  // Builds a handler that logs the given name. The name is captured by value, as the parameter is
  // gone once log returns; events is captured by reference because it outlives the handlers.
  auto log = [&](const char* name) { return [&events, name](TDataSet*) { events << name; }; };
  q.BeforeInsert = log("BeforeInsert");
  q.AfterInsert = log("AfterInsert");
  q.BeforePost = log("BeforePost");
  q.AfterPost = log("AfterPost");
  q.BeforeScroll = log("BeforeScroll");
  q.AfterScroll = log("AfterScroll");
  q.OnNewRecord = [&](TDataSet* ds) {
    events << "OnNewRecord";
    ds->FieldByName("xb")->SetAsString("男");
  };
  q.Append();
  EXPECT_FALSE(q.Modified());  // preset values alone do not make a change
  q.FieldByName("ID")->SetAsString("E5");
  q.Post();
  // The new row counts as a scroll, so the scroll events enclose OnNewRecord and AfterInsert.
  // Posting adds none, since the cursor stays on the record.
  EXPECT_EQ(events, QStringList({"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll",
                                 "BeforePost", "AfterPost"}));
  EXPECT_EQ(Scalar("select xb from data where ID='E5'").toString(), "男");
  EXPECT_EQ(q.RecNo(), 5);
  // A Refresh reads the rows again but must keep the cursor on the record just added.
  q.Refresh();
  EXPECT_EQ(q.FieldByName("ID")->AsString(), "E5");
}

TEST(CurrencyTest, ParsesFormatsAndAddsExactly) {
  struct Case {
    const char* text;
    bool ok;
    // The amount in ten-thousandths: "1,234.50" loses its separator and becomes 1234.5 * 10000 =
    // 12345000.
    qint64 raw;
    // The text ToString gives back, without trailing zeros or separators; it stays empty for
    // refused input, where it is not checked.
    const char* shortest;
  } cases[] = {{"0.1", true, 1000, "0.1"},
               {"-3.5", true, -35000, "-3.5"},
               {"1,234.50", true, 12345000, "1234.5"},
               {"0.0001", true, 1, "0.0001"},
               {"12", true, 120000, "12"},
               {"1.23450", true, 12345, "1.2345"},
               {"1.00001", false, 0, ""},
               {"abc", false, 0, ""},
               {"", false, 0, ""},
               {"-", false, 0, ""},
               // The ends of the range; one ten-thousandth more does not fit.
               {"922337203685477.5807", true, std::numeric_limits<qint64>::max(), "922337203685477.5807"},
               {"-922337203685477.5807", true, -std::numeric_limits<qint64>::max(), "-922337203685477.5807"},
               {"922337203685477.5808", false, 0, ""},
               {"922337203685478", false, 0, ""}};
  for (const Case& c : cases) {
    TCurrency v;
    EXPECT_EQ(TCurrency::TryParse(c.text, &v), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(v.value, c.raw) << c.text;
    EXPECT_EQ(v.ToString(), c.shortest) << c.text;
  }
  TCurrency a, b;
  TCurrency::TryParse("0.1", &a);
  TCurrency::TryParse("0.2", &b);
  // 1000 + 2000 is exactly 3000; the same sum in double would not be exactly 0.3.
  EXPECT_EQ((a + b).value, 3000);
  // -0.0005 rounds to zero and must lose its minus sign. The next line has -0.005, a half, which
  // rounds away from zero to -0.01.
  EXPECT_EQ(TCurrency::FromRaw(-5).Format(2), "0.00");
  EXPECT_EQ(TCurrency::FromRaw(-50).Format(2), "-0.01");
  // 12.3456 rounds up to 12.35.
  EXPECT_EQ(TCurrency::FromRaw(123456).Format(2), "12.35");
  // Numbers past the range give its ends instead of wrapping around.
  EXPECT_EQ(TCurrency::FromInt(Q_INT64_C(1000000000000000)), TCurrency::Max());
  // 10^15 * 10^4 = 10^19 is beyond the roughly 9.22 * 10^18 of a 64-bit integer, so the result
  // stops at the end of the range.
  EXPECT_EQ(TCurrency::FromInt(Q_INT64_C(-1000000000000000)), TCurrency::Min());
  EXPECT_EQ(TCurrency::FromInt(-7).value, -70000);
  EXPECT_EQ(TCurrency::FromDouble(1e300), TCurrency::Max());
  EXPECT_EQ(TCurrency::FromDouble(-1e300), TCurrency::Min());
  // NaN is neither large nor small, so it gives the default value and neither end of the range.
  EXPECT_EQ(TCurrency::FromDouble(std::nan("")), TCurrency());
}

TEST_F(DataSetTest, ValuesOfEveryColumnTypeSurviveAPostAndAReopen) {
  // The length 12 is passed because the bytes contain zeros, at which a plain C string would end.
  QByteArray jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01", 12);
  // With 3012 bytes, most of them zero, a blob that is cut at a zero byte or shortened would not
  // compare equal.
  jpeg.append(QByteArray(3000, '\0'));
  TADOTable mod;
  mod.SetConnection(&conn);
  mod.SetTableName("MOD");
  mod.Open();
  mod.Append();
  mod.FieldByName("GroupID")->SetAsInteger(7);
  mod.FieldByName("Date")->SetAsDateTime(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58)));
  mod.FieldByName("Name")->SetValue(QStringLiteral("慢性胃炎"));
  mod.FieldByName("Text")->SetAsString(QString(5000, QChar(0x80C3)));  // long memo
  mod.FieldByName("Pic")->SetAsBytes(jpeg);
  mod.Post();
  // Closing and opening again makes the checks read from the database and not from the buffer that
  // was just posted.
  mod.Close();
  mod.Open();
  ASSERT_EQ(mod.RecordCount(), 1);
  EXPECT_EQ(mod.FieldByName("groupid")->AsInteger(), 7);
  EXPECT_EQ(mod.FieldByName("Date")->AsDateTime(), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58)));
  EXPECT_EQ(mod.FieldByName("Name")->Value(), QVariant(QStringLiteral("慢性胃炎")));
  EXPECT_EQ(mod.FieldByName("Text")->DataType(), ftMemo);
  EXPECT_EQ(mod.FieldByName("Text")->AsString(), QString(5000, QChar(0x80C3)));
  EXPECT_EQ(mod.FieldByName("Pic")->DataType(), ftBlob);
  EXPECT_EQ(mod.FieldByName("Pic")->AsBytes(), jpeg);
  // Never assigned, so it must come back as Null and not as empty text.
  EXPECT_TRUE(mod.FieldByName("wb")->IsNull());

  TADOTable users;
  users.SetConnection(&conn);
  users.SetTableName("username");
  users.Open();
  users.Append();
  users.FieldByName("user")->SetAsString("u");
  users.FieldByName("print")->SetAsBoolean(true);
  // A boolean field also accepts the word as text and has to store it as false.
  users.FieldByName("mod")->SetAsString("False");
  users.Post();
  EXPECT_EQ(Scalar("select print from username").toInt(), 1);  // true is stored as 1
  conn.Execute("update username set [system] = -1");           // as Jet writes true
  users.Refresh();
  // Any stored number but zero has to read as true, or flags written as -1 would seem to be off.
  EXPECT_TRUE(users.FieldByName("system")->AsBoolean());
  EXPECT_FALSE(users.FieldByName("mod")->AsBoolean());
  // An unset boolean stays Null in the table, distinct from a stored false.
  EXPECT_TRUE(users.FieldByName("data")->IsNull());
  EXPECT_EQ(users.FieldByName("userID")->DataType(), ftAutoInc);
}

// A field picker lists a closed query's columns without running it: the
// statement is only prepared (its parameter stays unbound, no row is read).
TEST_F(DataSetTest, AClosedQueryNamesTheColumnsItsStatementWouldGive) {
  struct Case {
    const char* sql;
    QStringList names;
    bool some = false;  // names must be among the columns, not all of them
  } cases[] = {
      {"select ID, xm as Name from data where ID = :name", {"ID", "Name"}},
      {"select * from data, system where data.ID = :name and 1 = 0", {"ID", "xm"}, true},
      {"select nothing from nowhere", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    TADOQuery query;
    query.SetConnection(&conn);
    query.SQL()->SetText(QString::fromUtf8(c.sql));
    QStringList fields, columns;
    // Contrast with the call below: GetFieldNames answers from the fields that exist, none while
    // closed, whereas GetColumnNames asks the database about the statement.
    query.GetFieldNames(fields);
    EXPECT_TRUE(fields.isEmpty());  // the field list itself stays as the data set has it
    query.GetColumnNames(columns);
    EXPECT_FALSE(query.Active());
    if (c.some) {
      for (const QString& name : c.names) EXPECT_TRUE(columns.contains(name)) << name.toStdString();
    } else {
      // Names and order must match. For a statement that cannot be prepared, or an empty one, the
      // answer is an empty list and no exception.
      EXPECT_EQ(columns, c.names);
    }
  }
  // Open, the fields answer; without a connection nothing is named.
  q.Open();
  QStringList open;
  q.GetColumnNames(open);
  EXPECT_TRUE(open.contains("xm"));
  // Without a connection there is nobody to prepare the statement, so even a valid one gives an
  // empty list.
  TADOQuery loose;
  loose.SQL()->SetText("select ID from data");
  QStringList none;
  loose.GetColumnNames(none);
  EXPECT_TRUE(none.isEmpty());
}
