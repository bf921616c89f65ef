// What the grid writes back from its editor for lookup and list columns, and
// the key it reads for a lookup cell.
#include <gmock/gmock.h>

#include <QApplication>

#include "tests/grid/core/grid_fixture.h"
#include "tests/support/grid_fixtures.h"

using ::testing::HasSubstr;

namespace {

// Keeps a null key apart from an empty text ("null" against "") and lets keys of different variant
// types compare by their text, 10 with "10".
QString Shown(const QVariant& v) { return v.isNull() ? QStringLiteral("null") : v.toString(); }

class EditTextTest : public GridFixture {
 protected:
  // The base class goes first because conn and q, used here, are its members. kinds must be open
  // before the lookup field over n is added, so that "Alpha" and "Beta" can be found for codes 10
  // and 20.
  void SetUp() override {
    GridFixture::SetUp();
    endo::test::CreateKindTable(conn, "kinds", "(10, 'Alpha'), (20, 'Beta')");
    kinds.SetConnection(&conn);
    kinds.SetTableName("kinds");
    kinds.Open();
    kind = endo::test::AddKindLookup(q, &kinds, "n");
  }

  // One row whose n is the given key, a grid whose only column shows "kind".
  TColumnEh* OpenOn(const QVariant& key) {
    // The row goes in before q opens, so callers must have emptied t and closed q. The column is
    // built anew on each call, so a handler or special row set for one case does not reach the
    // next.
    AddRow(1, "r1", false, key);
    q.Open();
    grid.SetDataSource(&src);
    grid.LockLayout();
    grid.Columns().Clear();
    TColumnEh* c = grid.Columns().Add();
    c->SetFieldName("kind");
    grid.UnlockLayout();
    grid.SetSelectedIndex(0);
    return c;
  }

  // Opens the editor's text as the grid does, then writes the typed text.
  void Write(const QString& typed) {
    // Reading the cell first gives the editor its starting text and key; the two offsets address
    // the first data cell. Only then does the typed text replace it.
    grid.GetEditText(grid.IndicatorOffset(), grid.TitleOffset());
    grid.SetEditText(typed);
    grid.WriteEditText();
  }

  TADOTable kinds;
  TField* kind = nullptr;
};

TEST_F(EditTextTest, ALookupCellWritesTheKeyOfItsText) {
  struct Case {
    const char* name;
    const char* typed;
    bool addOnNotInList;  // the event adds the text to the lookup data set and asks to recheck
    bool refused;
    QVariant n;  // the key written
    const char* shown;
    int events;
  } cases[] = {
      {"text unchanged", "Alpha", false, false, 10, "Alpha", 0},
      {"another record's text", "Beta", false, false, 20, "Beta", 0},
      {"another text in other case", "bETA", false, false, 20, "Beta", 0},
      {"empty text clears the key", "", false, false, QVariant(), "", 0},
      {"new text added by the event", "Gamma", true, false, 30, "Gamma", 1},
      {"new text the event leaves out", "Gamma", false, true, QVariant(), "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    conn.Execute("delete from t");
    // The event may have added Gamma under code 30. Without this delete the last case would find
    // it in the list and not be refused. Reopening kinds makes it read the table again.
    conn.Execute("delete from kinds where code = 30");
    kinds.Close();
    kinds.Open();
    q.Close();
    TColumnEh* column = OpenOn(10);
    QStringList asked;
    column->OnNotInList = [&](TColumnEh*, const QString& text, bool& recheck) {
      asked << text;
      if (!c.addOnNotInList) return;
      kinds.Append();
      kinds.FieldByName("code")->SetAsInteger(30);
      kinds.FieldByName("label")->SetAsString(text);
      kinds.Post();
      // Asks the grid to look the text up once more, now that the record exists. When the handler
      // returns early, recheck stays as it came and the write is refused.
      recheck = true;
    };
    if (c.refused) {
      try {
        Write(c.typed);
        // Reached only if the write did not throw, which it must for a text without a record.
        ADD_FAILURE() << "a text naming no lookup record was written";
      } catch (const EDatabaseError& e) {
        EXPECT_THAT(e.what(), HasSubstr("'Gamma' is not in the list of field 'kind'"));
      }
    } else {
      Write(c.typed);
      // Even the unchanged text puts the record into Edit.
      EXPECT_EQ(q.State(), dsEdit);
      EXPECT_EQ(Shown(q.FieldByName("n")->Value()), Shown(c.n));
      EXPECT_EQ(kind->Text(), c.shown);
    }
    EXPECT_EQ(asked.size(), c.events);
    EXPECT_EQ(asked, c.events ? QStringList{c.typed} : QStringList());
    // Drops the pending edit, so the next case can empty the table and close q with nothing left
    // to post.
    q.Cancel();
  }
}

TEST_F(EditTextTest, ALookupCellReadsItsKeyAndTheSpecialRow) {
  struct Case {
    const char* name;
    QVariant n;
    // Matters only for a key missing from kinds: with 99 it decides between "(none)" with key -1
    // and an empty text that keeps key 99.
    bool showIfNotInList;
    const char* text;
    QVariant key;
  } cases[] = {
      {"key in the list", 20, false, "Beta", 20},
      {"the special row's value", -1, false, "(none)", -1},
      {"key not in the list, special row shown for it", 99, true, "(none)", -1},
      {"key not in the list, special row not shown for it", 99, false, "", 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    conn.Execute("delete from t");
    q.Close();
    TColumnEh* column = OpenOn(c.n);
    column->DropDownSpecRow().SetCellsText("(none)");
    column->DropDownSpecRow().SetValue(-1);
    column->DropDownSpecRow().SetShowIfNotInKeyList(c.showIfNotInList);
    column->DropDownSpecRow().SetVisible(true);
    EXPECT_EQ(grid.GetEditText(grid.IndicatorOffset(), grid.TitleOffset()), c.text);
    EXPECT_EQ(Shown(grid.EditKeyValue()), Shown(c.key));
    // Writing the special row's text back keeps its value.
    grid.WriteEditText();
    // Reading 99 as the special row means writing back turns it into -1. Where the special row is
    // not shown, the untouched empty text keeps 99, while emptying "Alpha" in the test above
    // clears the key.
    EXPECT_EQ(Shown(q.FieldByName("n")->Value()), Shown(c.key));
    q.Cancel();
  }
}

// Keys and picks pair up by position and texts match without regard to case: "TWO" fits both "two"
// and "Two", and the first of them, at index 1, gives key 2. A text that matches nothing writes
// null and raises the event, without the exception a lookup column throws.
TEST_F(EditTextTest, AKeyListCellWritesTheFirstKeyOfItsText) {
  AddRow(1, "r1", false, 1);
  q.Open();
  grid.SetDataSource(&src);
  grid.LockLayout();
  grid.Columns().Clear();
  TColumnEh* c = grid.Columns().Add();
  c->SetFieldName("n");
  grid.UnlockLayout();
  grid.SetSelectedIndex(0);
  const QStringList keys = {"1", "2", "3"};
  const QStringList picks = {"one", "two", "Two"};
  c->SetKeyList(&keys);
  c->SetPickList(&picks);
  QStringList asked;
  c->OnNotInList = [&](TColumnEh*, const QString& text, bool&) { asked << text; };
  struct Case {
    const char* typed;
    QVariant n;
  } cases[] = {{"TWO", 2}, {"one", 1}, {"", QVariant()}, {"four", QVariant()}};
  q.Edit();  // the editor puts the record into Edit before it writes
  for (const Case& k : cases) {
    grid.SetEditText(k.typed);
    grid.WriteEditText();
    EXPECT_EQ(Shown(q.FieldByName("n")->Value()), Shown(k.n)) << k.typed;
    EXPECT_EQ(Shown(grid.EditKeyValue()), Shown(k.n)) << k.typed;
  }
  // The empty text also writes null, but it is a cleared cell and not an unknown text, so it
  // raises no event.
  EXPECT_EQ(asked, QStringList({"four"}));
}

}  // namespace
