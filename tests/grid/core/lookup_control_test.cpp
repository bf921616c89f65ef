// Lookup controls: the shared multi-field helpers, the special row, the
// lookup list box (geometry, choosing, search, keys, timer scrolling) on
// its own and bound to a field, the size grip and the drop-down list.
#include "grid/editors/lookup_control.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>

#include "grid/editors/date_edit.h"
#include "grid/editors/popup_data_list.h"
#include "grid/editors/size_grip.h"
#include "tests/grid/core/grid_fixture.h"
#include "tests/support/grid_fixtures.h"

using ::testing::HasSubstr;

namespace {

// Checks the parts of a lookup list from the inside out: splitting and comparing values, the
// special row, the list box with its keys, search, mouse and painting, and last the grip and
// placement of the drop-down form. The fixture further down supplies a small table of codes and
// labels as the list side; tests that bind the box to a field also open the main data set. The box
// holds a key value, and its selected text, highlighted row and bound field all follow from that
// key.
TEST(LookupHelpers, SplitCellsTextReadsPartsAndQuotes) {
  struct Case {
    const char* name;
    QString text;
    QStringList cells;
  } cases[] = {
      {"leading semicolon", ";None;", {"", "None"}},
      {"blank after ; stays", "a; b", {"a", " b"}},
      {"quoted ;", "\"x;y\";z", {"x;y", "z"}},
      {"doubled quote", "\"say \"\"hi\"\"\";2", {"say \"hi\"", "2"}},
      {"unterminated quote ends at the end", "\"abc;def", {"abc;def"}},
      {"control characters skipped", "\t\na;\r\nb\n", {"a", "b"}},
      {"empty part between", "a;;b", {"a", "", "b"}},
      {"empty text", "", {}},
      {"Chinese", "男;女", {"男", "女"}},
  };
  for (const Case& c : cases) {
    // The old content shows that the call replaces the list instead of adding to it; for an empty
    // text the result is an empty list, not one empty cell. A semicolon at the very end opens no
    // further cell, so ";None;" gives two.
    QStringList cells{"stale"};
    SplitCellsText(cells, c.text);
    EXPECT_EQ(cells, c.cells) << c.name;
  }
}

TEST(LookupHelpers, VarEqualsComparesListsAndNull) {
  struct Case {
    const char* name;
    QVariant a, b;
    bool equal;
  } cases[] = {
      {"same int", 10, 10, true},
      {"int and its text", 10, QString("10"), true},
      {"int and other text", 10, QString("x"), false},
      {"null and null", QVariant(), QVariant(), true},
      {"null and 0", QVariant(), 0, false},
      {"null and empty text", QVariant(), QString(), false},
      {"list and value", QVariantList{1}, 1, false},
      {"lists equal", QVariantList{1, "a"}, QVariantList{1, "a"}, true},
      {"lists differ in length", QVariantList{1, "a"}, QVariantList{1}, false},
      {"lists differ in an element", QVariantList{1, "a"}, QVariantList{1, "b"}, false},
  };
  // A number equals its own text, but null equals neither 0 nor an empty text, and a list of one
  // element does not equal that element by itself.
  for (const Case& c : cases) EXPECT_EQ(VarEquals(c.a, c.b), c.equal) << c.name;
}

// The inherited q and src serve as the data side and kinds as the list side. SetUp leaves q
// closed, so a test that needs a record adds it and opens q itself.
class LookupTest : public GridFixture {
 protected:
  void SetUp() override {
    GridFixture::SetUp();
    endo::test::CreateKindTable(conn, "kinds", "(1, 'Abc'), (2, 'Abd'), (3, 'Bcd')");
    kinds.SetConnection(&conn);
    kinds.SetTableName("kinds");
    kinds.Open();
    kindsSource.SetDataSet(&kinds);
  }

  // A list box over kinds, showing label, keyed by code, holding its own value.
  void Unbound(TDBLookupListBoxEh& box) {
    box.SetListSource(&kindsSource);
    box.SetKeyField("code");
    box.SetListField("label");
  }

  TADOTable kinds;
  TDataSource kindsSource;
};

TEST_F(LookupTest, FieldHelpersNameTheMissingField) {
  AddRow(1, "r1", false, 10);
  q.Open();
  TFieldsArrEh fields;
  GetFieldsArray(&q, nullptr, "id; name", fields);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[1]->FieldName(), "name");
  try {
    // The first name exists and only the second fails, so an array filled while searching would
    // end with one field. It must still hold the two from the call before.
    GetFieldsArray(&q, nullptr, "id;nosuch", fields);
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'nosuch' not found");
  }
  EXPECT_EQ(fields.size(), 2u) << "a failed lookup leaves the array alone";

  q.Edit();
  SetDataSetFieldValues(&q, "name;n", QVariantList{"x", 5});
  EXPECT_EQ(q.FieldByName("name")->AsString(), "x");
  EXPECT_EQ(q.FieldByName("n")->AsInteger(), 5);
  // A single null in place of a list clears every named field.
  SetDataSetFieldValues(&q, "name;n", QVariant());
  EXPECT_TRUE(q.FieldByName("name")->IsNull());
  EXPECT_TRUE(q.FieldByName("n")->IsNull());
  EXPECT_EQ(DataSetFieldValues(&kinds, "code;label"), QVariant(QVariantList{1, "Abc"}));
}

TEST(SpecRow, CellsAreSplitAndAssignKeepsTheShortCut) {
  TSpecRowEh row, copy;
  int changes = 0;
  copy.OnChanged = [&](TSpecRowEh*) { ++changes; };
  row.SetCellsText("\"(none)\";\"a;b\"");
  row.SetValue(-1);
  row.SetVisible(true);
  // Differs from the short cut that copy starts with, so the last check can tell whether Assign
  // carried it over.
  row.SetShortCut(0x4000 + 'N');
  EXPECT_EQ(row.CellText(0), "(none)");
  EXPECT_EQ(row.CellText(1), "a;b");
  // A cell past the last one reads as empty and is no error.
  EXPECT_EQ(row.CellText(2), "");
  copy.Assign(row);
  EXPECT_EQ(changes, 1) << "one notification for the whole copy";
  EXPECT_EQ(copy.CellText(1), "a;b");
  EXPECT_EQ(copy.Value(), -1);
  EXPECT_TRUE(copy.Visible());
  EXPECT_EQ(copy.ShortCut(), 32768 + 46) << "the short cut is not copied";
}

TEST_F(LookupTest, ListBoxHeightFollowsRowsTitlesAndSpecialRow) {
  TDBLookupListBoxEh box;
  Unbound(box);
  box.SetShowTitles(true);
  box.SpecRow().SetVisible(true);
  box.SetRowCount(7);
  const int th = box.TextHeight();
  // Seven rows although the table has three records: the box alone keeps the count it was given.
  // The title takes one pixel more than a text row.
  EXPECT_EQ(box.height(), 7 * th + th + 1 + box.SpecRowTextHeight() + box.BorderHeight());
  EXPECT_EQ(box.TitleHeight(), th + 1);
  // The row count is held between 1 and 100.
  box.SetRowCount(150);
  EXPECT_EQ(box.RowCount(), 100);
  box.SetRowCount(0);
  EXPECT_EQ(box.RowCount(), 1);
  // A height between rows snaps to whole rows.
  box.SpecRow().SetVisible(false);
  box.SetShowTitles(false);
  // With a text height of 16 this asks for 48 + 8 pixels of rows. The half row is dropped, which
  // leaves 3 rows and 48.
  box.ApplyBounds(box.width(), box.BorderHeight() + 3 * th + th / 2);
  EXPECT_EQ(box.RowCount(), 3);
  EXPECT_EQ(box.height(), box.BorderHeight() + 3 * th);
  EXPECT_EQ(box.ListLink().BufferCount(), 3);
}

TEST_F(LookupTest, KeyValueSelectsTheRecordOrTheSpecialRow) {
  TDBLookupListBoxEh box;
  Unbound(box);
  ASSERT_TRUE(box.ListActive());
  EXPECT_EQ(box.ListFieldRef()->FieldName(), "label");
  box.SetKeyValue(2);
  EXPECT_EQ(box.SelectedText(), "Abd");
  box.SetKeyValue(99);
  EXPECT_EQ(box.SelectedText(), "") << "a key not in the list names nothing";

  box.SpecRow().SetCellsText("(other)");
  box.SpecRow().SetValue(-1);
  box.SpecRow().SetVisible(true);
  // The row's own value is -1, yet it is selected for 98 as well. Each step uses another missing
  // key, so each call is a real change of value.
  box.SetKeyValue(98);
  EXPECT_TRUE(box.SpecRow().Selected) << "the special row stands for every value not in the list";
  EXPECT_EQ(box.SelectedText(), "(other)");
  box.SpecRow().SetShowIfNotInKeyList(false);
  box.SetKeyValue(97);
  EXPECT_FALSE(box.SpecRow().Selected);
  box.SetKeyValue(3);
  EXPECT_FALSE(box.SpecRow().Selected);
  EXPECT_EQ(box.SelectedText(), "Bcd");
}

TEST_F(LookupTest, TypedTextSearchesWithinTwoSeconds) {
  TDBLookupListBoxEh box;
  Unbound(box);
  struct Step {
    QChar c;
    qint64 at;
    const char* search;
    QVariant key;
  } steps[] = {
      {'a', 100000, "a", 1},      {'B', 101000, "aB", 1},
      {'d', 102000, "aBd", 2},    {'b', 104001, "b", 3},  // a pause of more than 2000 ms starts again
      {'z', 104500, "bz", 3},                             // nothing begins with it: the value stays, the text grows
      {QChar(27), 104600, "", 3},
  };
  for (const Step& s : steps) {
    // The pause is measured from the key before: 102000 to 104001 is 2001 ms and starts over.
    // Matching ignores case while the text keeps what was typed, as in "aBd". QChar(27) clears the
    // text and leaves the key.
    box.HandleSearchKey(s.c, s.at);
    EXPECT_EQ(box.SearchText(), s.search) << s.at;
    EXPECT_EQ(box.KeyValue(), s.key) << s.at;
  }
  box.SetReadOnly(true);
  // The time is far past the last key, so a working search would start afresh with "a" and go to
  // key 1.
  box.HandleSearchKey('a', 200000);
  EXPECT_EQ(box.KeyValue(), 3) << "a read-only list does not search";
}

TEST_F(LookupTest, KeysMoveTheValueAndReachTheSpecialRow) {
  TDBLookupListBoxEh box;
  Unbound(box);
  box.SpecRow().SetCellsText("(none)");
  box.SpecRow().SetVisible(true);
  // Keeps the special row from standing in for missing keys, so that it can be reached by the Up
  // key alone. Its value was not set and counts as null.
  box.SpecRow().SetShowIfNotInKeyList(false);
  box.SetKeyValue(1);
  struct Step {
    int key;
    QVariant value;
    bool spec;
  } steps[] = {
      {Qt::Key_Down, 2, false},     {Qt::Key_End, 3, false},        {Qt::Key_Down, 3, false},
      {Qt::Key_Home, 1, false},     {Qt::Key_Up, QVariant(), true},  // above the first record: the special row
      {Qt::Key_Down, 1, false},                                      // and down again from it to the first
      {Qt::Key_PageDown, 3, false},
  };
  // Each key starts from the value the last one left: Down at the last record stays on 3, and
  // PageDown from 1 stops at 3.
  for (const Step& s : steps) {
    box.ListKeyDown(s.key, Qt::NoModifier);
    EXPECT_TRUE(VarEquals(box.KeyValue(), s.value)) << s.key << " " << box.KeyValue().toString().toStdString();
    EXPECT_EQ(box.SpecRow().Selected, s.spec) << s.key;
  }
}

TEST_F(LookupTest, TrackingBelowTheListScrollsByTimer) {
  // Brings the table to 30 records, well past the 5 rows shown, so there is something to scroll
  // to. Closing and opening again reads them in.
  for (int i = 4; i <= 30; ++i) conn.Execute(QString("insert into kinds values (%1, 'k%1')").arg(i));
  kinds.Close();
  kinds.Open();
  TDBLookupListBoxEh box;
  Unbound(box);
  box.SetRowCount(5);
  box.SetPopupMode(true);  // takes the press without the focus
  const int h = box.ClientHeight();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 5), QPointF(10, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&box, &press);
  ASSERT_TRUE(box.Tracking());
  EXPECT_EQ(box.KeyValue(), 1);
  struct Case {
    int y, interval;
    bool timer;
  } cases[] = {{h + 9, 50, true}, {h + 14, 0, true}, {h + 40, 0, true}, {h / 2, 0, false}};
  // The interval shrinks by 15 ms for each pixel outside. h + 9 is the tenth pixel past the last
  // inside one, so 200 - 150 = 50; h + 14 would give 200 - 225 and is held at 0. A point inside
  // the list stops the timer.
  for (const Case& c : cases) {
    box.TrackMouse(c.y);
    EXPECT_EQ(box.TimerActive(), c.timer) << c.y - h;
    if (c.timer) {
      EXPECT_EQ(box.TimerInterval(), c.interval) << c.y - h;
    }
  }
  // The last case stopped the timer, so tracking goes below the list again. The tick is called by
  // hand, and the value is read first because tracking alone may already have moved it.
  box.TrackMouse(h + 14);
  const QVariant before = box.KeyValue();
  box.ScrollTimerTick();
  EXPECT_EQ(box.KeyValue().toInt(), before.toInt() + 1) << "one record per tick";
  box.StopTracking();
  EXPECT_FALSE(box.TimerActive());

  // Above the list at its start, a visible special row is chosen.
  box.SpecRow().SetCellsText("(none)");
  box.SpecRow().SetShowIfNotInKeyList(false);
  box.SpecRow().SetVisible(true);
  box.SetKeyValue(1);
  // The special row now lies above the records, so the press must land below it to hit the first
  // record.
  const QPointF onFirst(10, 1 + box.SpecRowHeight() + 3);
  QMouseEvent pressFirst(QEvent::MouseButtonPress, onFirst, onFirst, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&box, &pressFirst);
  EXPECT_EQ(box.KeyValue(), 1);
  EXPECT_FALSE(box.SpecRow().Selected);
  box.TrackMouse(-5);
  EXPECT_EQ(box.TimerInterval(), 200 - 15 * 5);
  // The list is at its first record and cannot scroll up any more, so the tick goes on to the
  // special row.
  box.ScrollTimerTick();
  EXPECT_TRUE(box.SpecRow().Selected);
  EXPECT_EQ(box.SelectedText(), "(none)");
  box.StopTracking();
}

TEST_F(LookupTest, ScrollBarFollowsTheListAndMovesItWithoutChoosing) {
  for (int i = 4; i <= 30; ++i) conn.Execute(QString("insert into kinds values (%1, 'k%1')").arg(i));
  kinds.Close();
  kinds.Open();
  TDBLookupListBoxEh box;
  Unbound(box);
  box.SetRowCount(5);
  box.SetKeyValue(12);
  QScrollBar* bar = box.ScrollBar();
  // The range runs over record positions from 0, so 30 records end at 29 and key 12 stands at 11.
  // The page size is not taken off the maximum.
  EXPECT_EQ(bar->maximum(), 29);
  EXPECT_EQ(bar->pageStep(), 5);
  EXPECT_EQ(bar->value(), 11) << "the current record's position";
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(kinds.RecNo(), 30);
  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  EXPECT_LT(kinds.RecNo(), 30);
  // The bar moved the current record of kinds, which is separate from the key the box holds.
  EXPECT_EQ(box.KeyValue(), 12) << "scrolling does not choose";
  EXPECT_EQ(box.SearchText(), "");
}

TEST_F(LookupTest, PaintingHighlightsTheChosenRowOrTheSpecialRow) {
  TDBLookupListBoxEh box;
  Unbound(box);
  box.SetShowTitles(true);
  box.SpecRow().SetCellsText("(none)");
  box.SpecRow().SetValue(-1);
  box.SpecRow().SetVisible(true);
  // One row more than there are records, which leaves row 3 empty for the last check.
  box.SetRowCount(4);
  box.resize(150, box.height());
  const QColor highlight = box.palette().color(QPalette::Highlight);
  const int th = box.TextHeight();
  // Client y of the middle of the special row and of record rows 0..2, at
  // the right end of the row where no text is drawn.
  auto rowColor = [&](int y) {
    const QImage image = box.grab().toImage();
    return QColor(image.pixel(box.ClientRect().right() - 3, box.ClientRect().top() + y));
  };
  const int spec = box.TitleHeight() + box.SpecRowHeight() / 2;
  // Titles and special row come first, so key 2, the second record, is found at row 1.
  auto record = [&](int row) { return box.TitleHeight() + box.SpecRowHeight() + row * th + th / 2; };
  box.SetKeyValue(2);
  EXPECT_EQ(rowColor(record(1)), highlight);
  EXPECT_NE(rowColor(record(0)), highlight);
  EXPECT_NE(rowColor(spec), highlight);
  box.SetKeyValue(-1);
  EXPECT_EQ(rowColor(spec), highlight);
  EXPECT_NE(rowColor(record(1)), highlight);
  EXPECT_NE(rowColor(record(3)), highlight) << "rows past the records are empty";
}

TEST_F(LookupTest, BoundListWritesTheKeyIntoItsField) {
  AddRow(1, "r1", false, 2);
  q.Open();
  TDBLookupListBoxEh box;
  Unbound(box);
  box.SetDataSource(&src);
  box.SetDataField("n");
  EXPECT_EQ(box.MasterFieldNames(), "n");
  EXPECT_EQ(box.KeyValue(), 2);
  EXPECT_EQ(box.SelectedText(), "Abd");
  // The key goes into the field at once, without a post. That is why Cancel can take it back, and
  // the box then returns to 2.
  box.ListKeyDown(Qt::Key_Down, Qt::NoModifier);
  EXPECT_EQ(q.FieldByName("n")->AsInteger(), 3);
  EXPECT_EQ(box.KeyValue(), 3);
  q.Cancel();
  EXPECT_EQ(box.KeyValue(), 2) << "the value follows the record";

  struct Case {
    const char* name;
    std::function<void()> act;
    const char* message;
  } cases[] = {
      {"missing data field", [&] { box.SetDataField("nosuch"); }, "Field 'nosuch' not found"},
      {"missing list field", [&] { box.SetListField("nothere"); }, "Field 'nothere' not found"},
  };
  // Each action has to throw; reaching the next line is the failure.
  for (const Case& c : cases) {
    try {
      c.act();
      ADD_FAILURE() << c.name;
    } catch (const EDatabaseError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.name;
    }
  }
  TDBLookupListBoxEh circular;
  circular.SetDataSource(&src);
  circular.SetDataField("n");
  circular.SetListSource(&src);
  try {
    // List and data side share one source. The calls before this stand outside the try because the
    // error is expected only when the key field completes the link.
    circular.SetKeyField("id");
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Circular datalinks are not allowed");
  }
}

TEST_F(LookupTest, ALookupFieldSetsTheListSide) {
  endo::test::AddKindLookup(q, &kinds, "n");
  AddRow(1, "r1", false, 3);
  q.Open();
  TDBLookupListBoxEh box;
  box.SetDataSource(&src);
  // No list source, key field or list field is set here: the lookup field brings all of them,
  // which is also why setting the key field afterwards is refused.
  box.SetDataField("kind");
  EXPECT_TRUE(box.LookupMode());
  EXPECT_EQ(box.KeyField(), "code");
  EXPECT_EQ(box.MasterFieldNames(), "n");
  EXPECT_EQ(box.SelectedText(), "Bcd");
  try {
    box.SetKeyField("label");
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Property already defined by lookup field");
  }
  // Moving to an ordinary field drops what the lookup field brought, so the key field is empty
  // again.
  box.SetDataField("n");
  EXPECT_FALSE(box.LookupMode());
  EXPECT_EQ(box.KeyField(), "");
}

TEST(SizeGrip, CornersFollowTheSideTheListOpenedOn) {
  struct Case {
    TGripCornerEh from;
    TGripSideEh side;
    TGripCornerEh to;
  } cases[] = {
      {gcBottomRightEh, gsLeftEh, gcBottomLeftEh},  {gcTopRightEh, gsLeftEh, gcTopLeftEh},
      {gcBottomLeftEh, gsRightEh, gcBottomRightEh}, {gcBottomRightEh, gsTopEh, gcTopRightEh},
      {gcBottomLeftEh, gsTopEh, gcTopLeftEh},       {gcTopLeftEh, gsBottomEh, gcBottomLeftEh},
      {gcBottomLeftEh, gsLeftEh, gcBottomLeftEh},  // already on that side
  };
  // A side changes one direction of the corner and keeps the other: gsLeftEh turns bottom right
  // into bottom left, gsTopEh turns it into top right.
  for (const Case& c : cases) EXPECT_EQ(GripCornerOnSide(c.from, c.side), c.to) << c.from << " " << c.side;
}

TEST(SizeGrip, DraggingKeepsTheOppositeEdgesAndTheWorkArea) {
  QWidget host(nullptr, Qt::Tool | Qt::FramelessWindowHint);
  host.setGeometry(100, 300, 120, 80);
  TSizeGripEh grip(&host);
  int resized = 0;
  grip.OnHostResized = [&](TSizeGripEh*) { ++resized; };
  const QRect work(0, 0, 800, 600);

  // Opened upwards: the grip at the top enlarges upwards, the bottom stays.
  grip.SetCorner(gcTopRightEh);
  // The drag starts on the host's top right corner, 100 + 120 = 220 across. Going 30 right and 50
  // up gives a width of 150 and a height of 130, with the top at 250.
  grip.StartDrag(QPoint(220, 300));
  grip.DragTo(QPoint(250, 250), work);
  EXPECT_EQ(host.geometry(), QRect(100, 250, 150, 130));
  EXPECT_EQ(resized, 1);
  EXPECT_EQ(grip.pos(), QPoint(150 - grip.width(), 0)) << "the grip stays in its corner";
  // Never past the work area's top or right edge.
  grip.DragTo(QPoint(2000, -500), work);
  EXPECT_EQ(host.geometry().top(), 0);
  // QRect counts the last pixel inside, so a bottom edge kept at 300 + 80 reads 379, and the right
  // edge of an area 800 wide reads 799.
  EXPECT_EQ(host.geometry().bottom(), 379);
  EXPECT_EQ(host.geometry().right(), 799);

  // Bottom-left: the right edge stays, the left edge stops at the area.
  host.setGeometry(100, 100, 120, 80);
  grip.SetCorner(gcBottomLeftEh);
  grip.StartDrag(QPoint(100, 180));
  // 400 to the left would put the left edge at -300. It stops at 0, and as the right edge stays at
  // 220 the width becomes 220; 20 down makes the height 100.
  grip.DragTo(QPoint(-300, 200), work);
  EXPECT_EQ(host.geometry(), QRect(0, 100, 220, 100));
  // Never below the grip's own size.
  grip.DragTo(QPoint(600, 0), work);
  EXPECT_GE(host.width(), grip.width());
  EXPECT_GE(host.height(), grip.height());
}

TEST_F(LookupTest, PopupListRaisesTinySizesAndTellsUserSelections) {
  QWidget owner;
  TPopupDataListEh list(&owner);
  Unbound(list);
  // A size set this way is raised to at least the scroll bar's width and does not count as the
  // user's; the plain resize on the shown list further down does.
  list.SetSizeByProgram(QSize(2, 2));
  EXPECT_GE(list.width(), SystemVScrollWidth());
  EXPECT_GE(list.height(), SystemVScrollWidth());
  EXPECT_FALSE(list.WasResized);
  list.show();
  list.resize(200, 200);
  QApplication::processEvents();
  EXPECT_TRUE(list.WasResized) << "a size the user gave";
  int byUser = 0;
  list.OnListSelectByUser = [&](QObject*) { ++byUser; };
  list.SetKeyValue(1);
  EXPECT_EQ(byUser, 0) << "the program's choice is not the user's";
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  // The key press goes through the event path, so the choice counts as the user's, unlike
  // SetKeyValue just before.
  QApplication::sendEvent(&list, &down);
  EXPECT_EQ(list.KeyValue(), 2);
  EXPECT_EQ(byUser, 1);
  list.SetGripSide(gsTopEh);
  EXPECT_EQ(list.SizeGrip()->Corner(), gcTopRightEh);
}

TEST(DropDownPoint, PopupsOpenWhereTheyFitAndTheirGripFollows) {
  QWidget owner;
  TPopupDataListEh popup(&owner);
  const QRect work(0, 0, 800, 600);
  struct Case {
    const char* name;
    QRect work, control;
    QSize size;
    TAlignment align;
    QPoint pos;
    QSize after;
    TGripCornerEh grip;
  } cases[] = {
      {"room below", work, {100, 100, 80, 20}, {200, 200}, taLeftJustify, {100, 120}, {200, 200}, gcBottomRightEh},
      {"200 pixels near the bottom: above",
       work,
       {100, 500, 80, 20},
       {200, 200},
       taLeftJustify,
       {100, 300},
       {200, 200},
       gcTopRightEh},
      {"150 above, 100 below: above, cut to 150",
       {0, 0, 800, 270},
       {100, 150, 80, 20},
       {200, 200},
       taLeftJustify,
       {100, 0},
       {200, 150},
       gcTopRightEh},
      {"right-aligned and wider: right edges meet",
       work,
       {300, 100, 80, 20},
       {200, 100},
       taRightJustify,
       {180, 120},
       {200, 100},
       gcBottomLeftEh},
      {"centred", work, {300, 100, 80, 20}, {200, 100}, taCenter, {240, 120}, {200, 100}, gcBottomRightEh},
      {"past the left edge of a work area not at 0",
       {50, 0, 750, 600},
       {60, 100, 80, 20},
       {200, 100},
       taRightJustify,
       {50, 120},
       {200, 100},
       gcBottomRightEh},
  };
  for (const Case& c : cases) {
    // One popup serves all cases and the placement changes its corner, so each case starts again
    // from bottom right.
    popup.SizeGrip()->SetCorner(gcBottomRightEh);
    popup.SetSizeByProgram(c.size);
    popup.resize(c.size);  // the list box would snap the height to rows
    // Returns only the position; a new size and corner are set on the popup itself. Right-aligned,
    // 300 + 80 - 200 gives 180; centred, 340 - 100 gives 240. At 60 + 80 - 200 = -60 the list
    // moves to the area's edge at 50, and the grip goes back to the right.
    const QPoint pos = GetDropDownPoint(c.control, &popup, c.align, c.work);
    EXPECT_EQ(pos, c.pos) << c.name;
    EXPECT_EQ(popup.width(), c.after.width()) << c.name;
    EXPECT_LE(popup.height(), c.after.height()) << c.name;
    // A cut height may lose part of a row on top, but less than one full row.
    EXPECT_GT(popup.height(), c.after.height() - popup.TextHeight()) << c.name << ": cut to whole rows at most";
    EXPECT_EQ(popup.SizeGrip()->Corner(), c.grip) << c.name;
    EXPECT_TRUE(c.work.contains(QRect(pos, popup.size()))) << c.name;
  }
}

}  // namespace
