// The grid's field map and its list of selected records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/grid/core/grid_fixture.h"

using ::testing::HasSubstr;

namespace {

// The tests drive the link between grid and dataset from both ends: columns are added and the
// field map is read back, or the dataset is moved and the current record is selected or
// deselected. Selected records are kept as bookmarks, so reading them means moving the dataset,
// and SelectedIds restores the position afterwards. Closing the dataset ends the selection, and
// row operations on a closed one throw.
class DataLinkTest : public GridFixture {
 protected:
  TBookmark BookmarkOf(int id) {
    q.Locate("id", id);
    return q.GetBookmark();
  }
  QList<int> SelectedIds() {
    QList<int> ids;
    TBookmark here = q.GetBookmark();
    for (int i = 0; i < grid.SelectedRows().Count(); ++i) {
      q.GotoBookmark(grid.SelectedRows().Items(i));
      ids << q.FieldByName("id")->AsInteger();
    }
    q.GotoBookmark(here);
    return ids;
  }
};

TEST_F(DataLinkTest, FieldMapGrowsByDoublingAndMapsMissingFieldsToNone) {
  OpenWithRows(1);
  TGridDataLinkEh& link = grid.DataLink();
  EXPECT_EQ(link.FieldCount(), 6);
  EXPECT_EQ(link.FieldMapSize(), 8);
  EXPECT_FALSE(link.SparseMap());
  EXPECT_EQ(link.Fields(-1), nullptr);
  EXPECT_EQ(link.Fields(link.FieldCount()), nullptr);
  EXPECT_EQ(link.Fields(1), q.FieldByName("name"));
  EXPECT_TRUE(link.DefaultFields());

  struct Case {
    int columns, size;
  } cases[] = {{1, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}};
  // The map starts at 8 entries and doubles only when it overflows: 8 columns still fit, 9 need
  // 16, and 17 need 32.
  for (const Case& c : cases) {
    grid.Columns().Clear();
    grid.LockLayout();
    for (int i = 0; i < c.columns; ++i) grid.Columns().Add()->SetFieldName(i == 2 ? "nosuch" : "n");
    grid.UnlockLayout();
    EXPECT_EQ(link.FieldCount(), c.columns) << c.columns;
    EXPECT_EQ(link.FieldMapSize(), c.size) << c.columns;
    // This holds even for a single column, where no name is missing, so a sparse map does not
    // depend on an unmapped entry.
    EXPECT_TRUE(link.SparseMap());
  }
  EXPECT_EQ(link.FieldMapEntry(2), -1);
  EXPECT_EQ(link.Fields(2), nullptr);
  EXPECT_EQ(link.Fields(0), q.FieldByName("n"));
  EXPECT_FALSE(link.DefaultFields());
}

TEST_F(DataLinkTest, SelectedRowsStayInBookmarkOrder) {
  OpenWithRows(10);
  TBookmarkListEh& rows = grid.SelectedRows();
  // The second 5 must not add a duplicate, and the order of selecting does not matter.
  for (int id : {5, 2, 9, 5}) {
    q.Locate("id", id);
    rows.SetCurrentRowSelected(true);
  }
  EXPECT_EQ(SelectedIds(), QList<int>({2, 5, 9}));
  EXPECT_EQ(grid.Selection().Kind(), gstRecordBookmarks);

  // Deselecting a record that is not selected changes and repaints nothing.
  q.Locate("id", 3);
  int repaints = grid.RepaintCount();
  rows.SetCurrentRowSelected(false);
  EXPECT_EQ(grid.RepaintCount(), repaints);
  EXPECT_FALSE(rows.IsCurrentRowSelected());
  q.Locate("id", 9);
  EXPECT_TRUE(rows.IsCurrentRowSelected());

  // The same bookmark twice is one search; a change voids the cache.
  int searches = rows.SearchCount();
  int index = -1;
  EXPECT_TRUE(rows.Find(BookmarkOf(5), index));
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(rows.Find(BookmarkOf(5), index));
  EXPECT_EQ(rows.SearchCount(), searches + 1);
  q.Locate("id", 5);
  rows.SetCurrentRowSelected(false);
  // With 5 gone the list holds 2 and 9, so its place is again index 1, between them.
  EXPECT_FALSE(rows.Find(BookmarkOf(5), index));
  EXPECT_EQ(index, 1);  // where it would go
  EXPECT_EQ(SelectedIds(), QList<int>({2, 9}));

  for (int id : {2, 9}) {
    q.Locate("id", id);
    rows.SetCurrentRowSelected(false);
  }
  // Deselecting the last record also resets the kind of selection.
  EXPECT_EQ(grid.Selection().Kind(), gstNon);
}

TEST_F(DataLinkTest, ClosedDataSetRefusesRowSelection) {
  OpenWithRows(2);
  q.Close();
  for (auto op : {std::function<void()>([&] { grid.SelectedRows().CurrentRow(); }),
                  std::function<void()>([&] { grid.SelectedRows().IsCurrentRowSelected(); }),
                  std::function<void()>([&] { grid.SelectedRows().SetCurrentRowSelected(true); })}) {
    try {
      // An operation that returns instead of throwing reaches the failure below.
      op();
      ADD_FAILURE();
    } catch (const EInvalidGridOperation& e) {
      EXPECT_STREQ(e.what(), "Cannot perform this operation on a closed dataset");
    }
  }
}

TEST_F(DataLinkTest, DeleteRemovesOnlySelectedRecordsEvenAfterOthersWent) {
  OpenWithRows(5);
  for (int id : {2, 4}) {
    q.Locate("id", id);
    grid.SelectedRows().SetCurrentRowSelected(true);
  }
  // Record 4 is deleted by other means; its bookmark names nothing now.
  q.Locate("id", 4);
  q.Delete();
  // The stale bookmark of record 4 has to be skipped. Deleting whatever record is current in its
  // place would cost one of 1, 3 and 5.
  grid.SelectedRows().Delete();
  QList<int> left;
  for (q.First(); !q.Eof(); q.Next()) left << q.FieldByName("id")->AsInteger();
  EXPECT_EQ(left, QList<int>({1, 3, 5}));
  EXPECT_EQ(grid.SelectedRows().Count(), 0);
  EXPECT_EQ(grid.Selection().Kind(), gstNon);
}

TEST_F(DataLinkTest, LinkStateReachesTheGridAndClearsSelections) {
  OpenWithRows(3);
  q.Locate("id", 2);
  grid.SelectedRows().SetCurrentRowSelected(true);
  // Sets the flag by hand, so that the check after closing proves it was cleared.
  grid.DataLink().SetModified();
  q.Close();
  EXPECT_FALSE(grid.SelectedRows().LinkActive());
  EXPECT_EQ(grid.SelectedRows().Count(), 0);
  EXPECT_FALSE(grid.DataLink().Modified());
  q.Open();
  EXPECT_TRUE(grid.SelectedRows().LinkActive());
  EXPECT_EQ(grid.Columns().Count(), 6);
}

}  // namespace
