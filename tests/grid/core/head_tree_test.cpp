// The tree of multi-level titles: grouping of captions, widths, heights,
// the failures of ranges that cross a group's border, and the word helpers.
#include "grid/core/head_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/grid/core/grid_fixture.h"

using ::testing::HasSubstr;

namespace {

// The tree below a node as text: "A(B C) D" lists groups with their children.
QString Shape(const THeadTreeNode* node) {
  QStringList parts;
  const THeadTreeNode* c = node->FirstChild;
  if (!c) return QString();
  do {
    parts << (c->FirstChild ? c->Text + "(" + Shape(c) + ")" : c->Text);
    c = c->NextSibling;
  } while (c != node->FirstChild);
  return parts.join(' ');
}

std::vector<THeadTreeNode::LeafSpec> Specs(const QStringList& captions, int width = 50) {
  std::vector<THeadTreeNode::LeafSpec> v;
  for (const QString& c : captions) v.push_back({c, width, 0, nullptr});
  return v;
}

TEST(HeadTree, CaptionsGroupByTheirLeadingWords) {
  struct Case {
    QStringList captions;
    const char* shape;
  } cases[] = {
      {{"A|B", "A|C", "D"}, "A(B C) D"},
      {{"A|X|1", "A|X|2", "A|Y|3"}, "A(X(1 2) Y(3))"},
      {{"A|B"}, "A(B)"},
      {{"A", "B", "C"}, "A B C"},
      {{"A|B", "A|C|D"}, "A(B C(D))"},
      {{"|A|B", "A|C"}, "A(B )"},  // the joined caption loses as many characters as the first
      {{"P|Q", "R|S", "P|T"}, "P(Q) R(S) P(T)"},
  };
  for (const Case& c : cases) {
    THeadTreeNode root("Root", 10, 0);
    root.BuildFromLeaves(Specs(c.captions), 40, 1);
    EXPECT_EQ(Shape(&root), QString(c.shape)) << c.captions.join(',').toStdString();
  }
}

TEST(HeadTree, GroupWidthsAddLinesAndHiddenColumns) {
  struct Case {
    int hiddenWidth, lineWidth, groupWidth;
  } cases[] = {
      {-1, 1, 50 + 1 + (-1) + 1 + 30},  // a hidden column behind a line adds -1 and its line
      {0, 0, 50 + 0 + 30},
  };
  for (const Case& c : cases) {
    THeadTreeNode root("Root", 10, 0);
    std::vector<THeadTreeNode::LeafSpec> specs = {
        {"G|a", 50, 0, nullptr}, {"G|b", c.hiddenWidth, 0, nullptr}, {"G|c", 30, 0, nullptr}};
    std::vector<THeadTreeNode*> leaves = root.BuildFromLeaves(specs, 40, c.lineWidth);
    ASSERT_EQ(leaves.size(), 3u);
    THeadTreeNode* group = leaves[0]->Parent;
    EXPECT_EQ(group->Text, "G");
    EXPECT_EQ(group->Width, c.groupWidth);
    EXPECT_EQ(leaves[0]->Height, 20);  // the group took 20 from each leaf
    EXPECT_EQ(group->Parent, &root);
  }
}

TEST(HeadTree, RangesThatCrossAGroupFailAndNodesMustBeInTheTree) {
  THeadTreeNode root("Root", 10, 0);
  try {
    root.BuildFromLeaves(Specs({"A|X|1", "A|Y|2", "Y|3"}), 40, 1);
    ADD_FAILURE() << "no failure";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "ATo not in level");
  }
  THeadTreeNode other("Other", 10, 0);
  THeadTreeNode* a = root.AppendChild(&root, "a", 10, 10);
  try {
    root.InsertAfter(&other, "x", 1, 1);
    ADD_FAILURE() << "no failure";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Node not in Tree");
  }
  try {
    root.GroupRange(&other, a, 20, "g");
    ADD_FAILURE() << "no failure";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Node not in Tree");
  }
  // To before From in the ring.
  THeadTreeNode* b = root.InsertAfter(a, "b", 10, 10);
  try {
    root.GroupRange(b, a, 20, "g");
    ADD_FAILURE() << "no failure";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "ATo not in level");
  }
}

TEST(HeadTree, RingsAndVisitOrder) {
  THeadTreeNode root("Root", 10, 0);
  THeadTreeNode* a = root.AppendChild(&root, "a", 10, 10);
  EXPECT_EQ(a->NextSibling, a);
  THeadTreeNode* c = root.AppendChild(&root, "c", 10, 10);
  root.InsertAfter(a, "b", 10, 10);
  root.GroupRange(a, c, 4, "g");  // the whole ring: the group is alone
  THeadTreeNode* g = root.FirstChild;
  EXPECT_EQ(g->NextSibling, g);
  EXPECT_EQ(c->NextSibling, a);
  EXPECT_EQ(a->Height, 6);
  QStringList order;
  root.ForEachNode([&](TCustomDBGridEh*, THeadTreeNode* n) { order << n->Text; }, nullptr);
  EXPECT_EQ(order.join(','), "g,a,b,c");
  EXPECT_TRUE(root.Contains(c));
  EXPECT_FALSE(a->Contains(g));
}

TEST(HeadTree, WordHelpers) {
  struct Case {
    const char* text;
    int n;
    int position;
    const char* word;
  } cases[] = {
      {"A|B|C", 1, 1, "A"}, {"A|B|C", 3, 5, "C"}, {"A|B|C", 4, 0, ""}, {"||AB||C|", 2, 7, "C"}, {"", 1, 0, ""},
  };
  for (const Case& c : cases) {
    int position = -1;
    EXPECT_EQ(GetWordAt(c.n, c.text, "|", position), c.word) << c.text << " " << c.n;
    EXPECT_EQ(position, c.position) << c.text << " " << c.n;
  }
  // A double-byte character whose trail byte is the delimiter's code stays
  // one character: "丶" is 0xD8 0x7C in the code page.
  const QString text = QString::fromUtf8("\xE4\xB8\xB6|X");
  EXPECT_EQ(GetWord(1, text, "|"), QString::fromUtf8("\xE4\xB8\xB6"));
  EXPECT_EQ(GetWord(2, text, "|"), "X");
}

class HeadTreeGridTest : public GridFixture {};

TEST_F(HeadTreeGridTest, TitleHeightComesFromTheTreeAndLeavesReachTheBottom) {
  OpenWithRows(3);
  grid.resize(400, 200);
  grid.LockLayout();
  grid.Columns().Clear();
  for (const char* caption : {"Patient|Name", "Patient|Age", "Id", ""}) {
    TColumnEh* c = grid.Columns().Add();
    c->SetFieldName("name");
    c->Title().SetCaption(caption);
    c->SetWidth(80);
  }
  grid.SetUseMultiTitle(true);
  grid.UnlockLayout();
  THeadTreeNode& root = grid.HeadTree();
  EXPECT_EQ(Shape(&root), "Patient(Name Age) Id ");
  // One text line per level plus the margin: the root is two levels high,
  // a leaf under the group one level, the leaf beside it the whole height.
  THeadTreeNode* name = grid.LeafOf(0);
  THeadTreeNode* id = grid.LeafOf(2);
  THeadTreeNode* empty = grid.LeafOf(3);
  EXPECT_EQ(id->Height, root.Height);
  EXPECT_EQ(name->Parent->Height + name->Height, root.Height);
  EXPECT_EQ(empty->Height, root.Height);              // an empty caption measures as one space
  EXPECT_EQ(grid.TitleRowHeight(), root.Height - 1);  // with 3D fixed cells
  EXPECT_GT(name->Height, grid.VTitleMargin());
}

TEST_F(HeadTreeGridTest, CaptionsThatDoNotNestEndTheLayoutAndReleaseTheLocks) {
  OpenWithRows(3);
  grid.SetUseMultiTitle(true);
  grid.LockLayout();
  grid.Columns().Clear();
  for (const char* caption : {"A|X|1", "A|Y|2", "Y|3"}) grid.Columns().Add()->Title().SetCaption(caption);
  try {
    grid.UnlockLayout();
    ADD_FAILURE() << "no failure";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "ATo not in level");
  }
  EXPECT_EQ(grid.LayoutLock(), 0);
  EXPECT_EQ(grid.Columns().UpdateCount(), 0);
  EXPECT_EQ(grid.LeafOf(0), nullptr);
  // A good caption lays out again.
  grid.Columns().Items(2)->Title().SetCaption("Z");
  EXPECT_EQ(grid.LeafOf(2)->Text, "Z");
}

}  // namespace
