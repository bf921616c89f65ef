#pragma once
// The data grid printed as a table inside a form report: a title row (or a
// tree of multi-level titles), a data row printed once per record and the
// footer rows, continued over further pages when the columns are wider
// than the page, with the leading GridFixedCols columns repeated.
#include <QObject>
#include <QPointer>
#include <vector>

#include "report/grid_print/rm_form_report.h"

class TColumnEh;
class TCustomDBGridEh;
class THeadTreeNode;
class TFont;

class TRMPrintEHGrid : public TRMFormReportObject {
 public:
  bool DoubleFrame = false;
  void GenerateView(TRMFormReport* aFormReport, TRMPage* aPage, QWidget* aControl, TRMView*& aView) override;

 private:
  enum class Row { Title, Data, Footer };
  std::vector<TColumnEh*> VisibleColumns() const;
  std::vector<TColumnEh*> FixedColumns() const;
  TRMMemoView* NewText(std::vector<TRMView*>& List);
  void CommonSettings(TRMView* Cell, const TFont* Font, TAlignment Alignment);
  // True (after moving to the next page and repeating the fixed columns)
  // when a cell of width W does not fit at x.
  bool BreakIfNeeded(int W, Row Kind, int FooterRow);
  void TitleRow();
  void TitleCell(TColumnEh* Column);
  void TitleTree();
  void PlaceChildren(THeadTreeNode* Node, int Limit);
  void NodeCell(THeadTreeNode* Node);
  bool BreakTreeIfNeeded(THeadTreeNode* Node);
  TRMMemoView* NewNodeCell(THeadTreeNode* Node);
  void DataRow();
  void DataCell(TColumnEh* Column);
  void FooterRows();
  void FooterCell(TColumnEh* Column, int Row, int Top);
  void EndRow();

  TRMFormReport* fr_ = nullptr;
  TCustomDBGridEh* grid_ = nullptr;
  TRMPage* page_ = nullptr;
  int pageIndex_ = 0;
  int x_ = 0, y_ = 0, startX_ = 0, startY_ = 0;
  int cellsOnPage_ = 0;
  bool firstCell_ = true;
  TRMView* lastCell_ = nullptr;
  int footerTop_ = 0;
  // Title tree state.
  std::vector<int> groupStack_;
  int depth_ = 0;
  int rightLimit_ = kNoLimit;
  int leftmostX_ = 0;
  int lastX_ = 0;
  THeadTreeNode* lastNode_ = nullptr;
  bool placingFixed_ = false;
  static constexpr int kNoLimit = 9999999;
};

// The component that makes the grid printable by form reports.
class TRMPrintGridEh : public QObject {
  Q_OBJECT
 public:
  explicit TRMPrintGridEh(QObject* Owner = nullptr);
};

// The standard print classes, in registration order, once.
void RMRegisterStandardPrintClasses();
