// What cells show, check-box states over key lists, the write path with
// OnUpdateData, and stepping values.
#include <gtest/gtest.h>

#include "tests/grid/core/grid_fixture.h"

namespace {

// The tests fill the fixture's dataset, bind the grid to it and add stored columns by hand, then
// read or write cell values through the column. A column works on the dataset's current record, so
// Locate picks the row that a check is about, and edits are dropped with Cancel before the next
// part starts. Tables of cases run in order over shared objects, so what one row of a table leaves
// behind can reach the next unless the loop resets it.
class CellsTest : public GridFixture {
 protected:
  TColumnEh* Column(const char* field) {
    TColumnEh* c = grid.Columns().Add();
    c->SetFieldName(field);
    return c;
  }
  void Edit() {
    if (q.State() != dsEdit) q.Edit();
  }
};

TEST_F(CellsTest, CellKindFirstMatchWins) {
  OpenWithRows(1);
  TImageList images(3);
  const QStringList items{"a", "b"};
  struct Case {
    const char* name;
    const char* field;
    bool checkboxes, picks, keys, emptyPickList, imageList;
    TColumnCellKindEh kind;
  } cases[] = {
      {"check boxes beat lists", "name", true, true, false, false, false, cckCheckboxesEh},
      {"Boolean field", "flag", false, false, false, false, false, cckCheckboxesEh},
      {"pick list", "name", false, true, false, false, false, cckPickListEh},
      {"both lists and images", "name", false, true, true, false, true, cckKeyImageListEh},
      {"key list and pick list", "name", false, true, true, false, false, cckKeyPickListEh},
      {"key list and empty pick list", "name", false, false, true, true, false, cckKeyPickListEh},
      {"key list alone", "name", false, false, true, false, false, cckCommonEh},
      {"plain", "n", false, false, false, false, false, cckCommonEh},
  };
  // The table sets out the precedence: check boxes beat a pick list, an image list beside a key
  // list beats the pick texts, and a key list counts only when it has a partner. Alone it leaves
  // the cell common.
  for (const Case& k : cases) {
    TColumnEh* c = Column(k.field);
    if (k.checkboxes) c->SetCheckboxes(true);
    if (k.picks) c->SetPickList(&items);
    // Merely reading PickList creates an empty list on the column. That is enough to turn a key
    // list column from cckCommonEh into cckKeyPickListEh, as the two neighbouring cases show.
    if (k.emptyPickList) c->PickList();
    if (k.keys) c->SetKeyList(&items);
    if (k.imageList) c->SetImageList(&images);
    EXPECT_EQ(c->CellKind(), k.kind) << k.name;
  }
}

TEST_F(CellsTest, KeyListTextsAndImages) {
  AddRow(1, "B", false, 1);
  AddRow(2, "z", false, 2);
  AddRow(3, QVariant(), false, 3);
  q.Open();
  grid.SetDataSource(&src);
  TColumnEh* c = Column("name");
  const QStringList keys{"a", "b"}, picks{"甲", "乙", "其他"};
  c->SetKeyList(&keys);
  c->SetPickList(&picks);
  struct Case {
    int id;
    int notInKeyList;
    const char* text;
  } cases[] = {{1, -1, "乙"}, {2, -1, ""}, {2, 2, "其他"}, {2, 7, ""}, {3, 0, "甲"}};
  // The position of the value among the keys selects the pick text. "B" finds key "b" at 1
  // whatever its case, giving the second text. "z" is no key, so the fallback index decides: -1
  // shows nothing, 2 the third text, and 7 lies past the three picks and shows nothing. Null
  // counts as not found too, so index 0 gives the first text.
  for (const Case& k : cases) {
    q.Locate("id", k.id);
    c->SetNotInKeyListIndex(k.notInKeyList);
    EXPECT_EQ(c->CellDisplayText(), QString::fromUtf8(k.text)) << k.id << " " << k.notInKeyList;
  }
  TImageList images(2);
  // Once images are set the cell shows an image instead of a text, so the display text becomes
  // empty although "B" still has a pick.
  c->SetImageList(&images);
  c->SetNotInKeyListIndex(-1);
  q.Locate("id", 1);
  EXPECT_EQ(c->KeyImageIndex(), 1);
  EXPECT_EQ(c->CellDisplayText(), "");
  q.Locate("id", 2);
  EXPECT_EQ(c->KeyImageIndex(), -1);
  // The fallback index serves images as well: the unknown "z" moves from no image (-1) to image 0.
  c->SetNotInKeyListIndex(0);
  EXPECT_EQ(c->KeyImageIndex(), 0);
  EXPECT_EQ(Column("n")->KeyImageIndex(), -1);
}

TEST_F(CellsTest, CheckBoxesOverAKeyList) {
  AddRow(1, "y", false, 1);
  AddRow(2, "N", false, 2);
  AddRow(3, "x", false, 3);
  AddRow(4, QVariant(), false, 4);
  q.Open();
  grid.SetDataSource(&src);
  TColumnEh* c = Column("name");
  // The first entry stands for checked and the second for unchecked, with alternatives split by
  // semicolons and compared without regard to case. So "y" is checked and "N" unchecked, while "x"
  // and null match neither and are grayed.
  const QStringList keys{"1;Y", "0;N"};
  c->SetKeyList(&keys);
  c->SetCheckboxes(true);
  struct Case {
    int id;
    TCheckBoxState state;
  } cases[] = {{1, cbChecked}, {2, cbUnchecked}, {3, cbGrayed}, {4, cbGrayed}};
  for (const Case& k : cases) {
    q.Locate("id", k.id);
    EXPECT_EQ(c->CheckboxState(), k.state) << k.id;
  }
  q.Locate("id", 3);
  Edit();
  // A write stores the first alternative of the entry, "1" and not "Y". Grayed has no entry and is
  // stored as null.
  c->SetCheckboxState(cbChecked);
  EXPECT_EQ(q.FieldByName("name")->AsString(), "1");
  c->SetCheckboxState(cbUnchecked);
  EXPECT_EQ(q.FieldByName("name")->AsString(), "0");
  c->SetCheckboxState(cbGrayed);
  EXPECT_TRUE(q.FieldByName("name")->IsNull());
  // A key list of one entry has no unchecked value.
  const QStringList one{"1;Y"};
  c->SetKeyList(&one);
  c->SetCheckboxState(cbUnchecked);
  EXPECT_EQ(q.FieldByName("name")->AsString(), "");
  q.Cancel();

  TColumnEh* flag = Column("flag");
  q.Locate("id", 1);
  EXPECT_EQ(flag->CheckboxState(), cbUnchecked);
  // The Cancel above left edit mode, so StepValue has to enter it by itself. A Boolean is toggled,
  // which is why a second step in the same direction brings the old value back.
  flag->StepValue(1);
  EXPECT_TRUE(q.FieldByName("flag")->AsBoolean());
  EXPECT_EQ(flag->CheckboxState(), cbChecked);
  flag->StepValue(1);
  EXPECT_EQ(flag->CheckboxState(), cbUnchecked);
  q.Cancel();
}

TEST_F(CellsTest, UpdateDataGoesThroughOnUpdateData) {
  OpenWithRows(1);
  TColumnEh* c = Column("name");
  Edit();
  struct Case {
    const char* name;
    bool handle;
    const char* replace;
    const char* stored;
  } cases[] = {
      {"plain", false, nullptr, "new"}, {"handled", true, nullptr, "r1"}, {"changed", false, "other", "other"}};
  for (const Case& k : cases) {
    // Starting again from "r1" shows the handled case at work: the field keeps "r1" because the
    // handler has taken over the write. With useText left true the changed text is stored, not the
    // QVariant.
    q.FieldByName("name")->SetAsString("r1");
    c->OnUpdateData = [&](TColumnEh* sender, QString& text, QVariant&, bool& useText, bool& handled) {
      EXPECT_EQ(sender, c);
      EXPECT_TRUE(useText);
      handled = k.handle;
      if (k.replace) text = k.replace;
    };
    c->UpdateDataValue("new", QVariant("new"), true);
    EXPECT_EQ(q.FieldByName("name")->AsString(), k.stored) << k.name;
  }
  q.Cancel();
}

TEST_F(CellsTest, SteppingValues) {
  AddRow(1, "b", false, QVariant());
  q.Open();
  grid.SetDataSource(&src);
  TColumnEh* n = Column("n");
  for (double dir : {1.0, -1.0}) {
    Edit();
    // From null the first step lands on 0 in either direction, and only the second one moves by
    // the increment, to 1 or -1.
    q.FieldByName("n")->Clear();
    n->StepValue(dir);
    EXPECT_EQ(q.FieldByName("n")->Value(), QVariant(0)) << dir;
    n->StepValue(dir);
    EXPECT_EQ(q.FieldByName("n")->AsInteger(), int(dir)) << dir;
    q.Cancel();
  }

  TColumnEh* name = Column("name");
  const QStringList picks{"a", "b", "c"};
  name->SetPickList(&picks);
  int updates = 0;
  name->OnUpdateData = [&](TColumnEh*, QString&, QVariant&, bool& useText, bool&) {
    ++updates;
    EXPECT_TRUE(useText);
  };
  struct Case {
    const char* from;
    double dir;
    const char* to;
    int updates;
  } cases[] = {{"b", 1, "c", 1},  {"c", 1, "a", 0},  {"x", 1, "a", 0},
               {"a", -1, "c", 0}, {"c", -1, "b", 1}, {"A", 1, "b", 1}};
  // A step to a neighbour, such as "b" to "c", raises OnUpdateData once. Wrapping from "c" to "a",
  // or starting from the unknown "x", stores the pick without raising it. "A" is found as "a" and
  // so steps to "b".
  for (const Case& k : cases) {
    Edit();
    q.FieldByName("name")->SetAsString(k.from);
    updates = 0;
    name->StepValue(k.dir);
    EXPECT_EQ(q.FieldByName("name")->AsString(), k.to) << k.from << " " << k.dir;
    EXPECT_EQ(updates, k.updates) << k.from << " " << k.dir;
    q.Cancel();
  }

  // A read-only grid steps nothing.
  grid.SetReadOnly(true);
  n->StepValue(1);
  EXPECT_TRUE(q.FieldByName("n")->IsNull());
  EXPECT_EQ(q.State(), dsBrowse);
}

TEST_F(CellsTest, CanModifyValueAndFillCellParams) {
  OpenWithRows(1);
  TColumnEh* c = Column("name");
  // With false the call only asks; with true it also puts the dataset into edit mode and marks the
  // link as modified.
  EXPECT_TRUE(c->CanModifyValue(false));
  EXPECT_EQ(q.State(), dsBrowse);
  EXPECT_TRUE(c->CanModifyValue(true));
  EXPECT_EQ(q.State(), dsEdit);
  EXPECT_TRUE(grid.DataLink().Modified());
  q.Cancel();
  TColumnEh* note = Column("note");
  EXPECT_FALSE(note->CanModifyValue(false));  // a memo needs DrawMemoText
  grid.SetDrawMemoText(true);
  EXPECT_TRUE(note->CanModifyValue(false));
  // With only inserting allowed, the existing record is closed to edits, but a record being
  // inserted stays editable.
  grid.SetAllowedOperations(alopInsertEh);
  EXPECT_FALSE(c->CanModifyValue(false));
  EXPECT_FALSE(grid.CanEditCurrentRecord());
  q.Insert();
  EXPECT_TRUE(grid.CanEditCurrentRecord());
  q.Cancel();

  c->SetColor(clAqua);
  TColCellParamsEh p;
  // A value other than the expected -1 proves that FillCellParams overwrites Row.
  p.Row = 5;
  c->FillCellParams(&p);
  EXPECT_EQ(p.Row, -1);
  EXPECT_EQ(p.Text, "r1");
  EXPECT_EQ(p.Background, clAqua);
  // The addresses are compared: the parameters point at the column's own font, so they must not be
  // used after the column is gone.
  EXPECT_EQ(p.Font, &c->Font());
  EXPECT_EQ(p.ImageIndex, -1);
  EXPECT_FALSE(p.ReadOnly);
}

}  // namespace
