// Columns: defaults from field, grid and ColumnDefValues, assigned flags,
// width limits, the default column set and sort marking.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/grid/core/grid_fixture.h"

using ::testing::HasSubstr;

namespace {

// The tests work on two sorts of columns: default ones, which the grid makes from the dataset's
// fields and which pass caption, alignment and width on to the field, and stored ones, which keep
// assigned values with a flag for each. Customise switches a grid from the first sort to the
// second. Setters are then checked by three traces: the assigned flag, whether the value would be
// stored, and the grid's repaint count. The later tests follow sort markers and selections, which
// the grid keeps in lists of column pointers that must stay in step with the collection.
class ColumnsTest : public GridFixture {
 protected:
  // Returns the first column whose name matches exactly, or null. Tests look a column up again
  // after changing a field or the grid instead of relying on an old pointer.
  TColumnEh* Col(const char* field) {
    for (int i = 0; i < grid.Columns().Count(); ++i)
      if (grid.Columns().Items(i)->FieldName() == field) return grid.Columns().Items(i);
    return nullptr;
  }
  // Stored columns for the given fields, in order.
  void Customise(std::initializer_list<const char*> fields) {
    // The first Add also removes the default columns, so the grid ends up with just these fields,
    // and Items indexes follow the order of the arguments.
    for (const char* f : fields) grid.Columns().Add()->SetFieldName(f);
  }
};

TEST(ColumnDefaults, ColumnOutsideAGridReadsTheFixedDefaults) {
  // Without a grid there is neither a field nor a grid setting to inherit from, so the getters
  // answer with constants. The caption falls back to the field name as soon as there is one.
  TDBGridColumnsEh cols(nullptr);
  TColumnEh* c = cols.Add();
  EXPECT_EQ(c->Grid(), nullptr);
  EXPECT_EQ(c->Width(), 64);
  EXPECT_EQ(c->Color(), clWindow);
  EXPECT_EQ(c->Title().Color(), clBtnFace);
  EXPECT_FALSE(c->ReadOnly());
  EXPECT_FALSE(c->WordWrap());
  EXPECT_EQ(c->Alignment(), taLeftJustify);
  EXPECT_EQ(c->ImeMode(), imDontCare);
  EXPECT_EQ(c->DropDownRows(), 7);
  EXPECT_EQ(c->NotInKeyListIndex(), -1);
  EXPECT_EQ(c->Increment(), 1.0);
  EXPECT_TRUE(c->Stored());
  EXPECT_TRUE(c->Visible());
  EXPECT_EQ(c->Title().Caption(), "");
  c->SetFieldName("name");
  EXPECT_EQ(c->Title().Caption(), "name");
  // An index outside the collection is the collection index error.
  try {
    cols.Items(3);
    ADD_FAILURE();
  } catch (const EListError& e) {
    EXPECT_THAT(e.what(), HasSubstr("List index out of bounds (3)"));
  }
}

TEST_F(ColumnsTest, DefaultColumnsFollowTheirFieldsAndTheGrid) {
  OpenWithRows(3);
  ASSERT_EQ(grid.Columns().Count(), 6);
  EXPECT_FALSE(grid.Columns().IsCustomized());
  TColumnEh* name = Col("name");
  TColumnEh* flag = Col("flag");
  TColumnEh* n = Col("n");
  ASSERT_TRUE(name && flag && n);
  EXPECT_TRUE(name->WordWrap());
  EXPECT_FALSE(n->WordWrap());
  EXPECT_TRUE(flag->Checkboxes());
  EXPECT_FALSE(name->Checkboxes());
  EXPECT_EQ(n->Alignment(), taRightJustify);
  EXPECT_EQ(name->Title().Caption(), "name");
  // The caption is read through from the field and not copied when the column is made, so a later
  // label change shows at once. Colours and the read-only state follow the grid in the same way.
  q.FieldByName("name")->SetDisplayLabel("姓名");
  EXPECT_EQ(Col("name")->Title().Caption(), "姓名");
  grid.SetColor(clAqua);
  EXPECT_EQ(Col("name")->Color(), clAqua);
  grid.SetFixedColor(clSilver);
  EXPECT_EQ(Col("name")->Title().Color(), clSilver);
  grid.SetReadOnly(true);
  EXPECT_TRUE(Col("name")->ReadOnly());
  grid.ColumnDefValues().SetEndEllipsis(true);
  EXPECT_TRUE(Col("n")->EndEllipsis());
  // Default width: "0" width times the field's display width plus 4.
  int zero = grid.CanvasTextWidth(Col("n")->Font(), "0");
  EXPECT_EQ(Col("n")->Width(), zero * q.FieldByName("n")->DisplayWidth() + 4);

  // Hiding a field drops its default column.
  q.FieldByName("note")->SetVisible(false);
  // One of the six fields is now hidden, so five columns remain.
  EXPECT_EQ(grid.Columns().Count(), 5);
  EXPECT_EQ(Col("note"), nullptr);
}

TEST_F(ColumnsTest, SettersFlagAndReportAsTheirKindSays) {
  OpenWithRows(1);
  Customise({"name", "n"});
  ASSERT_TRUE(grid.Columns().IsCustomized());
  ASSERT_EQ(grid.Columns().Count(), 2);
  TColumnEh* c = grid.Columns().Items(0);
  struct Case {
    const char* name;
    std::function<void()> set;
    TColumnEhAssignedValue flag;
    bool flagged;
    bool reported;
  } cases[] = {
      {"Color to its default", [&] { c->SetColor(grid.Color()); }, caColor, true, true},
      {"ImeMode to its default", [&] { c->SetImeMode(grid.ImeMode()); }, caImeMode, false, true},
      {"ImeMode changed", [&] { c->SetImeMode(imOpen); }, caImeMode, true, true},
      {"ToolTips (quiet)", [&] { c->SetToolTips(false); }, caToolTips, true, false},
      {"AutoDropDown (quiet)", [&] { c->SetAutoDropDown(true); }, caAutoDropDown, true, false},
      {"WordWrap to its default", [&] { c->SetWordWrap(true); }, caWordWrap, false, true},
      {"Checkboxes to its default", [&] { c->SetCheckboxes(false); }, caCheckboxes, true, true},
      {"Title caption", [&] { c->Title().SetCaption("x"); }, caTitleCaption, true, true},
      {"Title tool tips (quiet)", [&] { c->Title().SetToolTips(true); }, caTitleToolTips, true, false},
  };
  // The cases share one column and run in order, so ImeMode is set to its default while its flag
  // is still clear. Color and Checkboxes are flagged even when given their default, whereas
  // ImeMode and WordWrap are not. A quiet setter sets its flag without a repaint.
  for (const Case& k : cases) {
    int before = grid.RepaintCount();
    k.set();
    EXPECT_EQ(c->IsAssigned(k.flag), k.flagged) << k.name;
    // Only an increase counts, since a setter may repaint more than once.
    EXPECT_EQ(grid.RepaintCount() > before, k.reported) << k.name;
  }
  EXPECT_TRUE(c->IsAssigned(caColor));
  EXPECT_FALSE(c->IsColorStored());  // flagged, but equal to the default
  struct Stored {
    const char* name;
    std::function<void()> set;
    TColumnEhAssignedValue flag;
    bool stored;
  } stored[] = {
      {"Color equal to default", [&] { c->SetColor(grid.Color()); }, caColor, false},
      {"ToolTips equal to default", [&] { c->SetToolTips(false); }, caToolTips, false},
      {"ToolTips different", [&] { c->SetToolTips(true); }, caToolTips, true},
      {"Checkboxes equal to default", [&] { c->SetCheckboxes(false); }, caCheckboxes, true},
      {"Title caption equal to the field's", [&] { c->Title().SetCaption("name"); }, caTitleCaption, false},
      {"Title caption different", [&] { c->Title().SetCaption("姓名"); }, caTitleCaption, true},
      {"Title alignment different", [&] { c->Title().SetAlignment(taCenter); }, caTitleAlignment, true},
      {"Width equal to default", [&] { c->SetWidth(c->DefaultWidth()); }, caWidth, false},
      {"Width different", [&] { c->SetWidth(c->DefaultWidth() + 7); }, caWidth, true},
      {"never assigned", [] {}, caDropDownSizing, false},
  };
  // Being stored takes more than being assigned: a colour, tool tip setting, title caption or
  // width must also differ from its default, so DefaultWidth() is not stored but DefaultWidth() +
  // 7 is. Checkboxes is the exception in this table and is stored even when equal to its default.
  for (const Stored& k : stored) {
    k.set();
    EXPECT_EQ(c->IsStored(k.flag), k.stored) << k.name;
  }
  c->RestoreDefaults();
  c->SetColor(grid.Color());
  c->Title().SetCaption("x");
  c->SetColor(clRed);
  EXPECT_TRUE(c->IsColorStored());
  EXPECT_TRUE(c->IsFontStored() == false);
  // The font is changed through the reference that the column hands out. The column must notice
  // this by itself, as no setter of its own is called.
  c->Font().SetColor(clRed);
  EXPECT_TRUE(c->IsFontStored());

  // Assigning copies assigned values and restores the rest.
  TColumnEh* d = grid.Columns().Items(1);
  // A tag that the source lacks shows that Assign also resets what the source never set: 5 becomes
  // 0.
  d->SetTag(5);
  d->Assign(*c);
  EXPECT_EQ(d->FieldName(), "name");
  EXPECT_EQ(d->Color(), clRed);
  EXPECT_EQ(d->Title().Caption(), "x");
  EXPECT_EQ(d->Font().Color(), clRed);
  EXPECT_EQ(d->Tag(), 0);
  c->RestoreDefaults();
  // The flags form one bit set, so 0 means that none is left. The field name is not among the
  // restored values, which is why the caption returns to "name".
  EXPECT_EQ(c->AssignedValues(), 0u);
  EXPECT_EQ(c->Color(), grid.Color());
  EXPECT_EQ(c->Title().Caption(), "name");
}

TEST_F(ColumnsTest, TitleCaptionOfADefaultColumnIsTheFieldsLabel) {
  OpenWithRows(1);
  TColumnEh* name = Col("name");
  // On a default column the title and column setters write to the field instead, and the column's
  // own flag stays clear. The same holds for the alignment below.
  name->Title().SetCaption("病人");
  EXPECT_EQ(q.FieldByName("name")->DisplayLabel(), "病人");
  EXPECT_FALSE(Col("name")->IsAssigned(caTitleCaption));
  Col("n")->SetAlignment(taCenter);
  EXPECT_EQ(q.FieldByName("n")->Alignment(), taCenter);
  EXPECT_FALSE(Col("n")->IsAssigned(caAlignment));
  Col("n")->SetWidth(100);
  int zero = grid.CanvasTextWidth(Col("n")->Font(), "0");
  int average = grid.CanvasAverageCharWidth(Col("n")->Font());
  // The pixel width is turned into a whole number of characters. With a digit width and an average
  // width of 8 each, (100 + 4 - 3) / 8 gives 12, which the default width formula turns back into
  // 12 * 8 + 4 = 100. Other fonts may lose a few pixels to the integer division.
  EXPECT_EQ(q.FieldByName("n")->DisplayWidth(), (100 + average / 2 - 3) / zero);
}

TEST_F(ColumnsTest, WidthLimits) {
  TColumnEh* c = grid.Columns().Add();
  struct Case {
    int min, max, set, width;
  } cases[] = {{0, 0, 100, 100}, {50, 40, 100, 50}, {0, 80, 100, 80}, {30, 0, 10, 30}, {0, 0, -1, 30}};
  // Zero means no limit. In the second case the limits cross: ClampWidth(100) alone yields the
  // maximum 40, yet Width reads the minimum 50. The last case builds on the one before it: -1 is
  // not taken as a width, so the 30 set there remains, although a change is still reported.
  for (const Case& k : cases) {
    c->SetMinWidth(k.min);
    c->SetMaxWidth(k.max);
    int before = grid.RepaintCount();
    c->SetWidth(k.set);
    EXPECT_EQ(c->Width(), k.width) << k.min << " " << k.max << " " << k.set;
    EXPECT_GT(grid.RepaintCount(), before) << "every SetWidth reports a change";
    EXPECT_EQ(c->ClampWidth(k.set), k.min > 0 && k.set < k.min ? k.min : (k.max > 0 && k.set > k.max ? k.max : k.set));
  }
}

// A canvas whose font has no width for "0".
class ZeroWidthGrid : public TDBGridEh {
 public:
  int CanvasTextWidth(const TFont&, const QString&) const override { return 0; }
};

TEST_F(ColumnsTest, SettingWidthWithAFontWithoutDigitWidthKeepsTheDisplayWidth) {
  OpenWithRows(1);
  ZeroWidthGrid zero;
  zero.SetDataSource(&src);
  TColumnEh* n = nullptr;
  // Col searches the fixture's grid, so the column of this other grid has to be found here.
  for (int i = 0; i < zero.Columns().Count(); ++i)
    if (zero.Columns().Items(i)->FieldName() == "n") n = zero.Columns().Items(i);
  ASSERT_NE(n, nullptr);
  int before = q.FieldByName("n")->DisplayWidth();
  // Turning 120 pixels into characters would divide by the width of "0", which is 0 here. The
  // setter has to leave the field's display width alone.
  n->SetWidth(120);
  EXPECT_EQ(q.FieldByName("n")->DisplayWidth(), before);
  zero.SetDataSource(nullptr);
}

TEST_F(ColumnsTest, StoredColumnsReplaceDefaultColumnsAndBindLazily) {
  OpenWithRows(1);
  ASSERT_FALSE(grid.Columns().IsCustomized());
  TColumnEh* c = grid.Columns().Add();
  // The field is found without regard to case.
  c->SetFieldName("NAME");
  // The stored column after default ones removes them.
  ASSERT_EQ(grid.Columns().Count(), 1);
  EXPECT_TRUE(grid.Columns().IsCustomized());
  EXPECT_EQ(c->Field(), q.FieldByName("name"));
  EXPECT_EQ(c->FieldName(), "name");  // the field's own spelling
  // A name without a field gives a null Field, and the getters must answer with neutral values
  // instead of reading through it.
  TColumnEh* missing = grid.Columns().Add();
  missing->SetFieldName("nosuch");
  EXPECT_EQ(missing->Field(), nullptr);
  EXPECT_EQ(missing->CellDisplayText(), "");
  EXPECT_EQ(missing->CheckboxState(), cbUnchecked);
  EXPECT_FALSE(missing->CanModifyValue(false));
  EXPECT_EQ(missing->Title().Caption(), "nosuch");
}

TEST_F(ColumnsTest, SortMarking) {
  OpenWithRows(1);
  Customise({"id", "name", "n"});
  TColumnEh* a = grid.Columns().Items(0);
  TColumnEh* b = grid.Columns().Items(1);
  TColumnEh* c = grid.Columns().Items(2);
  auto state = [&] {
    QString s;
    // Each column adds two digits, its marker (0 none, 1 down, 2 up) and its sort index. The first
    // letters of the marked columns follow in list order, so "00 21 00 n" means that only b is
    // marked, upwards and first. As "name" and "n" share a letter, Items(0) is checked as well
    // where the order matters.
    for (TColumnEh* x : {a, b, c}) s += QString("%1%2 ").arg(x->Title().SortMarker()).arg(x->Title().SortIndex());
    for (TColumnEh* x : grid.SortMarkedColumns().List()) s += x->FieldName().left(1);
    return s;
  };
  // Single marking.
  a->Title().SetSortMarker(smDownEh);
  // Without multi marking, marking b takes the marker away from a.
  b->Title().SetSortMarker(smUpEh);
  EXPECT_EQ(state(), "00 21 00 n");
  b->Title().SetSortMarker(smNoneEh);
  EXPECT_EQ(state(), "00 00 00 ");

  grid.SetOptionsEh(grid.OptionsEh() | dghMultiSortMarking);
  a->Title().SetSortMarker(smDownEh);
  b->Title().SetSortMarker(smDownEh);
  c->Title().SetSortMarker(smUpEh);
  EXPECT_EQ(state(), "11 12 23 inn");
  // Removing the first marker closes the gap: b moves from 2 to 1 and c from 3 to 2.
  a->Title().SetSortMarker(smNoneEh);
  EXPECT_EQ(state(), "00 11 22 nn");
  EXPECT_EQ(grid.SortMarkedColumns().Items(0), b);
  // An index can only be traded with the column that holds it, so b receives the 2 that c gives
  // up. An index without a holder changes nothing.
  c->Title().SetSortIndex(1);  // swaps with b
  EXPECT_EQ(state(), "00 12 21 nn");
  EXPECT_EQ(grid.SortMarkedColumns().Items(0), c);
  c->Title().SetSortIndex(5);  // nobody holds 5
  EXPECT_EQ(state(), "00 12 21 nn");
  a->Title().SetSortIndex(2);  // a has no marker
  EXPECT_EQ(a->Title().SortIndex(), 0);

  // Turning multi marking off keeps the first marked column only.
  grid.SetOptionsEh(grid.OptionsEh() & ~dghMultiSortMarking);
  EXPECT_EQ(grid.SortMarkedColumns().Count(), 1);
  // After the swap c heads the list, so b is the one that loses its marker.
  EXPECT_EQ(b->Title().SortMarker(), smNoneEh);
}

TEST_F(ColumnsTest, TitleClicksCycleTheMarker) {
  OpenWithRows(1);
  Customise({"id", "name"});
  struct Case {
    bool keepOthers;
    TSortMarkerEh expect[3];
  } cases[] = {{false, {smDownEh, smUpEh, smDownEh}}, {true, {smDownEh, smUpEh, smNoneEh}}};
  // When the other markers are not kept, clicks alternate between down and up and never return to
  // none. When they are kept, the third click takes the column out of the sort.
  for (const Case& k : cases) {
    grid.SetOptionsEh(k.keepOthers ? grid.OptionsEh() | dghMultiSortMarking : grid.OptionsEh() & ~dghMultiSortMarking);
    TColumnTitleEh& t = grid.Columns().Items(0)->Title();
    // The case before leaves a marker behind, and the expected sequence starts from none.
    t.SetSortMarker(smNoneEh);
    for (TSortMarkerEh e : k.expect) {
      t.ToggleSortMarker(k.keepOthers);
      EXPECT_EQ(t.SortMarker(), e) << k.keepOthers;
    }
  }
}

TEST_F(ColumnsTest, SortMarkerAreaWidth) {
  OpenWithRows(1);
  Customise({"id", "name"});
  TColumnEh* a = grid.Columns().Items(0);
  EXPECT_EQ(a->Title().SortMarkerAreaWidth(), 0);
  a->Title().SetSortMarker(smDownEh);
  struct Case {
    int width, area;
  } cases[] = {{100, 16}, {20, 16}, {19, 2}, {6, 2}, {5, 0}};
  // The area shrinks in steps as the column narrows. The pairs 20 and 19, and 6 and 5, lie on
  // either side of the borders where it drops from 16 to 2 and from 2 to 0.
  for (const Case& k : cases) {
    a->SetWidth(k.width);
    EXPECT_EQ(a->Title().SortMarkerAreaWidth(), k.area) << k.width;
  }
  grid.SetOptionsEh(grid.OptionsEh() | dghMultiSortMarking);
  // With two columns marked, the area must also hold the sort index. Column a was marked first, so
  // its index is 1 and the area grows by the width of that digit.
  grid.Columns().Items(1)->Title().SetSortMarker(smUpEh);
  a->SetWidth(100);
  int digits = QFontMetrics(GridUnitValues().SortIndexFont->Font()).horizontalAdvance("1");
  EXPECT_EQ(a->Title().SortMarkerAreaWidth(), 16 + digits);
}

TEST_F(ColumnsTest, ADeletedColumnLeavesEveryListAtOnce) {
  OpenWithRows(1);
  Customise({"id", "name", "n", "amount"});
  grid.SetOptionsEh(grid.OptionsEh() | dghMultiSortMarking);
  TDBGridColumnsEh& cols = grid.Columns();
  cols.Items(1)->Title().SetSortMarker(smDownEh);
  cols.Items(2)->Title().SetSortMarker(smDownEh);
  TDBGridEhSelectionCols& sel = grid.Selection().Columns();
  sel.SelectColumn(cols.Items(1), false);
  // The sweep runs from the anchor at index 1 to index 3, which selects three columns.
  sel.ExtendToColumn(cols.Items(3));
  ASSERT_EQ(sel.Count(), 3);
  // After the deletion this pointer serves only for comparison and must not be followed.
  TColumnEh* gone = cols.Items(1);
  cols.Delete(1);
  EXPECT_EQ(grid.SortMarkedColumns().IndexOf(gone), -1);
  EXPECT_EQ(grid.SortMarkedColumns().Count(), 1);
  EXPECT_EQ(sel.IndexOf(gone), -1);
  EXPECT_EQ(sel.AnchorColumn(), nullptr);
  EXPECT_EQ(sel.SweptColumns().IndexOf(gone), -1);
  // The deletion moved the later columns down by one, so index 2 is now "amount", the column on
  // which the sweep ended.
  TColumnEh* end = cols.Items(2);
  cols.Delete(2);
  EXPECT_EQ(sel.SweepEndColumn(), nullptr);
  EXPECT_EQ(sel.IndexOf(end), -1);
  // Extending again starts afresh instead of reading freed columns.
  sel.ExtendToColumn(cols.Items(0));
  EXPECT_EQ(grid.Selection().Kind(), gstColumns);
}

TEST_F(ColumnsTest, EditButtonsWidth) {
  OpenWithRows(1);
  Customise({"name"});
  TColumnEh* c = grid.Columns().Items(0);
  const int sys = SystemVScrollWidth(), flat = FlatButtonWidth();
  struct Case {
    bool flat;
    TColumnButtonStyleEh style;
    int buttons;     // visible edit buttons of default width
    int fixedWidth;  // one more visible button of this width (0: none)
    int expect;
  } cases[] = {
      {false, cbsNone, 0, 0, 0},
      {false, cbsEllipsis, 0, 0, sys},
      {true, cbsEllipsis, 0, 0, flat + 1},
      {false, cbsNone, 2, 0, 2 * sys},
      {true, cbsUpDown, 1, 9, flat + 1 + flat + 1 + 9 + 1},
  };
  // In a flat grid each visible button takes one pixel more than its own width. The last case adds
  // up the style's button, one default button and one of width 9: (flat + 1) + (flat + 1) + (9 +
  // 1).
  for (const Case& k : cases) {
    grid.SetFlat(k.flat);
    c->SetButtonStyle(k.style);
    // The buttons of the case before would otherwise be counted again.
    c->EditButtons().Clear();
    for (int i = 0; i < k.buttons; ++i) c->EditButtons().Add();
    if (k.fixedWidth) c->EditButtons().Add()->SetWidth(k.fixedWidth);
    // A hidden button must add nothing to the width.
    c->EditButtons().Add()->SetVisible(false);
    EXPECT_EQ(c->EditButtonsWidth(), k.expect) << k.flat << " " << k.style;
  }
}

}  // namespace
