/*
 * Builds the tree of title cells from column captions split at the delimiter. BuildFromColumns
 * turns each column into a leaf description; BuildFromLeaves hangs the leaves below the root and
 * then calls GroupRange until no caption has a second word, each call putting a group node between
 * a run of leaves and their former parent. Ring links and parent pointers must agree after each
 * step, since Contains, PriorSibling and ForEachNode walk the ring until it comes back round.
 * Freeing the root's children frees the whole tree.
 */
#include "grid/core/head_tree.h"

#include "grid/core/db_grid.h"

namespace {
constexpr int kGroupLevelHeight = 20;  // height taken from the leaves by each new group
constexpr int kSortMarkerIndent = 16;  // room of a sort marker image

[[noreturn]] void NotInTree() { throw Exception("Node not in Tree"); }
}  // namespace

THeadTreeNode::~THeadTreeNode() {
  if (!Parent) FreeChildren();
}

void THeadTreeNode::FreeChildren() {
  THeadTreeNode* child = FirstChild;
  if (!child) return;
  // Break the ring first so that the walk ends.
  THeadTreeNode* last = child->PriorSibling();
  last->NextSibling = nullptr;
  while (child) {
    THeadTreeNode* next = child->NextSibling;
    child->FreeChildren();
    delete child;
    child = next;
  }
  FirstChild = nullptr;
}

THeadTreeNode* THeadTreeNode::PriorSibling() const {
  // The ring has no back links, so this walks all the way round; a node alone returns itself.
  const THeadTreeNode* n = this;
  while (n->NextSibling != this) n = n->NextSibling;
  return const_cast<THeadTreeNode*>(n);
}

bool THeadTreeNode::Contains(const THeadTreeNode* node) const {
  const THeadTreeNode* n = this;
  do {
    if (n == node) return true;
    if (n->FirstChild && n->FirstChild->Contains(node)) return true;
    n = n->NextSibling;
  } while (n != this);
  return false;
}

THeadTreeNode* THeadTreeNode::InsertAfter(THeadTreeNode* after, const QString& text, int width, int height) {
  if (!Contains(after)) NotInTree();
  // The constructor takes height before width, the reverse of this method's order.
  auto* node = new THeadTreeNode(text, height, width);
  node->Parent = after->Parent;
  node->NextSibling = after->NextSibling;
  after->NextSibling = node;
  return node;
}

THeadTreeNode* THeadTreeNode::AppendChild(THeadTreeNode* parent, const QString& text, int width, int height) {
  if (!Contains(parent)) NotInTree();
  auto* node = new THeadTreeNode(text, height, width);
  node->Parent = parent;
  if (!parent->FirstChild) {
    parent->FirstChild = node;
  } else {
    THeadTreeNode* last = parent->FirstChild->PriorSibling();
    node->NextSibling = parent->FirstChild;
    last->NextSibling = node;
  }
  return node;
}

void THeadTreeNode::GroupRange(THeadTreeNode* from, THeadTreeNode* to, int height, const QString& text) {
  if (!Contains(from)) NotInTree();
  // To must be From or follow it before the ring wraps to the first child.
  THeadTreeNode* first = from->Parent ? from->Parent->FirstChild : from;
  THeadTreeNode* n = from;
  // Nothing is relinked until the range is proven. With children A, B, C, a range from B to A
  // steps to C and then to A, the first child, and raises.
  while (n != to) {
    n = n->NextSibling;
    if (n == first || n == from) throw Exception("ATo not in level");
  }
  THeadTreeNode* before = from->PriorSibling();
  auto* group = new THeadTreeNode(text, height, 0);
  group->LineWidth = to->LineWidth;
  group->Parent = to->Parent;
  group->NextSibling = to->NextSibling;
  to->NextSibling = group;
  // When the range was the whole ring, "before" is To and the group closes
  // its own ring of one.
  if (before == to) before = group;
  before->NextSibling = group;
  group->FirstChild = from;
  // Must come before the loop below, which makes the group From's parent.
  if (from->Parent && from->Parent->FirstChild == from) from->Parent->FirstChild = group;
  int sum = 0;
  for (THeadTreeNode* c = from;; c = c->NextSibling) {
    // The nodes give up the height the group takes, so both together stay as high as before. Each
    // width counts with its line and the last line is taken off afterwards: widths 50 and 60 with
    // lines of 1 give 51 + 61 - 1 = 111.
    c->Height -= height;
    c->Parent = group;
    sum += c->Width + group->LineWidth;
    if (c == to) break;
  }
  to->NextSibling = from;
  group->Width = group->LineWidth >= 1 ? sum - group->LineWidth : sum;
}

void THeadTreeNode::ForEachNode(const std::function<void(TCustomDBGridEh*, THeadTreeNode*)>& proc,
                                TCustomDBGridEh* grid) {
  THeadTreeNode* child = FirstChild;
  if (!child) return;
  do {
    proc(grid, child);
    child->ForEachNode(proc, grid);
    child = child->NextSibling;
  } while (child != FirstChild);
}

void THeadTreeNode::BuildFromColumns(TCustomDBGridEh* grid) {
  TDBGridColumnsEh& cols = grid->Columns();
  const bool colLines = grid->Options() & dgColLines;
  std::vector<LeafSpec> specs;
  for (int i = 0; i < cols.Count(); ++i) {
    TColumnEh* c = cols.Items(i);
    specs.push_back({c->Title().Caption(), c->Visible() ? c->Width() : (colLines ? -1 : 0),
                     c->Title().SortMarker() != smNoneEh ? kSortMarkerIndent : 0, c});
  }
  // No entry may point into the old tree while the new one is built.
  grid->SetLeafTable({});
  grid->SetLeafTable(BuildFromLeaves(specs, grid->TitleRowHeight(), colLines ? 1 : 0));
}

std::vector<THeadTreeNode*> THeadTreeNode::BuildFromLeaves(const std::vector<LeafSpec>& specs, int height,
                                                           int lineWidth) {
  FreeChildren();
  std::vector<THeadTreeNode*> leaves;
  for (const LeafSpec& s : specs) {
    THeadTreeNode* leaf = AppendChild(this, s.Caption, s.Width, height);
    leaf->Column = s.Column;
    leaf->Indent = s.Indent;
    leaf->LineWidth = lineWidth;
    leaves.push_back(leaf);
  }
  const QString delims = kTitleDelimiter;
  for (bool changed = true; changed;) {
    changed = false;
    // The search starts over after each grouping, as the shortened captions may hold further
    // levels: "A|B|C" and "A|B|D" are grouped under A, become "B|C" and "B|D", and are then
    // grouped under B inside A. It ends because each grouping shortens at least one caption.
    for (size_t s = 0; s < leaves.size() && !changed; ++s) {
      const int second = FindWordStart(2, leaves[s]->Text, delims);
      if (second == 0) continue;
      const QString prefix = GetWord(1, leaves[s]->Text, delims);
      size_t last = s;
      while (last + 1 < leaves.size() && GetWord(1, leaves[last + 1]->Text, delims) == prefix) ++last;
      // second is 1-based: for "Patient|Name" it is 9, so 8 characters go and "Name" remains.
      for (size_t k = s; k <= last; ++k) leaves[k]->Text.remove(0, second - 1);
      GroupRange(leaves[s], leaves[last], kGroupLevelHeight, prefix);
      changed = true;
    }
  }
  return leaves;
}

// Runs of delimiters count as one, so there are no empty words: in "A||B" the second word starts
// at 4.
int FindWordStart(int n, const QString& text, const QString& delimiters) {
  int count = 0;
  int i = 0;
  const int len = int(text.size());
  while (i < len) {
    while (i < len && delimiters.contains(text[i])) ++i;
    if (i >= len) break;
    if (++count == n) return i + 1;
    while (i < len && !delimiters.contains(text[i])) ++i;
  }
  return 0;
}

QString GetWordAt(int n, const QString& text, const QString& delimiters, int& position) {
  position = FindWordStart(n, text, delimiters);
  if (position == 0) return QString();
  int end = position - 1;
  while (end < text.size() && !delimiters.contains(text[end])) ++end;
  return text.mid(position - 1, end - position + 1);
}

QString GetWord(int n, const QString& text, const QString& delimiters) {
  int position = 0;
  return GetWordAt(n, text, delimiters, position);
}
