#pragma once
// The tree of multi-level titles: captions such as "Patient|Name" and
// "Patient|Age" share one group cell "Patient" above their own cells.
// Siblings form a ring (the last child's NextSibling is the first child; a
// node alone links to itself).
#include <QString>
#include <functional>
#include <vector>

class TColumnEh;
class TCustomDBGridEh;

class THeadTreeNode {
 public:
  THeadTreeNode() = default;
  THeadTreeNode(const QString& text, int height, int width) : Height(height), Text(text), Width(width) {}
  // A node without parent frees its whole subtree.
  ~THeadTreeNode();
  THeadTreeNode(const THeadTreeNode&) = delete;
  THeadTreeNode& operator=(const THeadTreeNode&) = delete;

  THeadTreeNode* FirstChild = nullptr;
  TColumnEh* Column = nullptr;
  int Height = 0;
  THeadTreeNode* Parent = nullptr;
  THeadTreeNode* NextSibling = this;
  QString Text;
  int LineWidth = 0;  // 1 when the grid draws column lines
  int Width = 0;
  int Indent = 0;  // room kept for a sort marker at the right of the caption

  // Raise "Node not in Tree" when the node is not in this tree.
  THeadTreeNode* InsertAfter(THeadTreeNode* after, const QString& text, int width, int height);
  THeadTreeNode* AppendChild(THeadTreeNode* node, const QString& text, int width, int height);
  void FreeChildren();
  // This node, a node of its sibling ring, or one below any of them.
  bool Contains(const THeadTreeNode* node) const;
  // A new group node above the siblings From..To ("ATo not in level" when To
  // is not From or a later sibling of it).
  void GroupRange(THeadTreeNode* from, THeadTreeNode* to, int height, const QString& text);
  // Every node below this one, in sibling order, each before its children.
  void ForEachNode(const std::function<void(TCustomDBGridEh*, THeadTreeNode*)>& proc, TCustomDBGridEh* grid);
  // Rebuilds the tree below this (root) node from the grid's columns.
  void BuildFromColumns(TCustomDBGridEh* grid);
  // Rebuilds the tree below this (root) node from leaf descriptions, in
  // column order; returns the leaves in that order.
  struct LeafSpec {
    QString Caption;
    int Width = 0;
    int Indent = 0;
    TColumnEh* Column = nullptr;
  };
  std::vector<THeadTreeNode*> BuildFromLeaves(const std::vector<LeafSpec>& leaves, int height, int lineWidth);
  // The sibling before this one in the ring.
  THeadTreeNode* PriorSibling() const;
};

// Words of a caption are the runs between "|" characters; the position is
// 1-based, 0 when there are fewer words. Text is Unicode here, so a
// double-byte character is one character and never a delimiter.
int FindWordStart(int n, const QString& text, const QString& delimiters);
QString GetWord(int n, const QString& text, const QString& delimiters);
QString GetWordAt(int n, const QString& text, const QString& delimiters, int& position);

constexpr char kTitleDelimiter[] = "|";
