/*
 * Turns a database grid on a form into report objects: title cells, one row of data cells bound to
 * fields, and footer cells with totals or text. GenerateView sets the starting point, and the
 * titles, the data row and the footer rows are then laid out from left to right with shared cursor
 * members such as x_, page_ and pageIndex_. When a column no longer fits, the row goes on with the
 * next page and repeats the fixed columns there. Titles come first because they create the pages
 * which the later rows revisit. The cells go into the form report's lists, from which its bands
 * are filled later.
 */
#include "report/grid_print/rm_grid_report.h"

#include "grid/core/columns.h"
#include "grid/core/db_grid.h"
#include "grid/core/grid_data_link.h"
#include "grid/core/head_tree.h"
#include "platform/db/data_set.h"
#include "report/model/rm_calc_views.h"
#include "report/model/rm_dataset.h"
#include "report/model/rm_views.h"

namespace {

constexpr float kDoubleFrameWidth = 2.0f;
constexpr quint8 kCheckMark = 1;  // csCheck
constexpr quint8 kMasterDataBand = 5;

// Lines need both the report option and the grid's own column lines; with either one off the cells
// are printed without a frame.
bool GridLines(const TRMFormReport* Report, const TCustomDBGridEh* Grid) {
  return Report->Option(rmgoGridLines) && (Grid->Options() & dgColLines);
}

}  // namespace

// The title row, the data row and the footer rows all take their columns from here, so they run
// through the same widths and break at the same places.
std::vector<TColumnEh*> TRMPrintEHGrid::VisibleColumns() const {
  std::vector<TColumnEh*> columns;
  for (int i = 0; i < grid_->Columns().Count(); ++i)
    if (grid_->Columns().Items(i)->Visible()) columns.push_back(grid_->Columns().Items(i));
  return columns;
}

// GridFixedCols counts positions among all columns, hidden ones included: with 2 fixed columns and
// the first one hidden, a single column is repeated.
std::vector<TColumnEh*> TRMPrintEHGrid::FixedColumns() const {
  std::vector<TColumnEh*> columns;
  for (int i = 0; i < grid_->Columns().Count() && i < fr_->GridFixedCols; ++i)
    if (grid_->Columns().Items(i)->Visible()) columns.push_back(grid_->Columns().Items(i));
  return columns;
}

// The view is created on the current page_, so any page break must come first. The list it joins
// decides the band it will end up in.
TRMMemoView* TRMPrintEHGrid::NewText(std::vector<TRMView*>& List) {
  auto* memo = static_cast<TRMMemoView*>(fr_->CreateObject(page_, 0));
  List.push_back(memo);
  return memo;
}

void TRMPrintEHGrid::CommonSettings(TRMView* Cell, const TFont* Font, TAlignment Alignment) {
  Cell->SetPropValue(QStringLiteral("FrameTyp"), GridLines(fr_, grid_) ? 15 : 0);
  if (auto* memo = dynamic_cast<TRMMemoView*>(Cell)) {
    if (Font) fr_->AssignFont(memo, Font->Font(), Font->Color());
    memo->SetLayout(1);
    // Maps the grid's alignment to the memo's codes: right is 1, centred is 2, anything else is 0
    // for left.
    memo->SetAlignment(Alignment == taRightJustify ? 1 : Alignment == taCenter ? 2 : 0);
  }
}

// Called before a cell is placed; on true, page_ and x_ already point to the next page. The row's
// Kind tells which cells to repeat there, and FooterRow matters for footers alone.
bool TRMPrintEHGrid::BreakIfNeeded(int W, Row Kind, int FooterRow) {
  const bool fit = fr_->ScaleMode.ScaleMode == rmsmFit && fr_->ScaleMode.FitPageWidth;
  // The first cell of a page never breaks, so a column wider than the page prints anyway instead
  // of adding pages without end. With 700 printable, x_ at 650 and a width of 60, 711 is too wide
  // and breaks; at half scale it stays.
  if (fit || cellsOnPage_ == 0 || fr_->ScaleWidth(x_ + W + 1) <= fr_->PrintableWidth) return false;
  if (DoubleFrame && lastCell_) lastCell_->RightLine.Width = kDoubleFrameWidth;
  // Records the right edge of the page being left, so it must run before x_ and pageIndex_ change.
  fr_->ContentWidths[pageIndex_] = QString::number(x_);
  x_ = startX_;
  if (Kind == Row::Title) {
    // A title row always opens a new page.
    fr_->AddPage();
    fr_->ContentWidths.append(QStringLiteral("0"));
    pageIndex_ = fr_->GetReport()->Pages()->GetCount() - 1;
    page_ = fr_->GetReport()->Pages()->GetPage(pageIndex_);
  } else {
    // Data and footer rows reuse the pages made by the titles. When the grid prints no titles,
    // PageAt adds the missing page.
    page_ = fr_->PageAt(++pageIndex_);
  }
  cellsOnPage_ = 0;
  firstCell_ = true;
  // The counters are reset first, so the first repeated cell gets the left border. The repeated
  // cells are placed without a break test.
  for (TColumnEh* column : FixedColumns()) {
    if (Kind == Row::Title) TitleCell(column);
    if (Kind == Row::Data) DataCell(column);
    if (Kind == Row::Footer) FooterCell(column, FooterRow, footerTop_);
  }
  return true;
}

void TRMPrintEHGrid::TitleCell(TColumnEh* Column) {
  TColumnTitleEh& title = Column->Title();
  TRMMemoView* cell = NewText(fr_->HeaderObjects);
  // The added 1 must agree with BreakIfNeeded and with the total in GenerateView, or the columns
  // would drift from the measured width.
  const int w = Column->Width() + 1;
  cell->SetBounds(x_, y_, w, grid_->RowHeights(0) + 4);
  CommonSettings(cell, &title.Font(), title.Alignment());
  cell->SetWordWrap(true);
  cell->LineSpacing = 0;
  cell->SetVertical(title.Orientation() == tohVertical);
  cell->Memo = QStringList{title.Caption()};
  if (DoubleFrame) {
    cell->TopLine.Width = kDoubleFrameWidth;
    if (firstCell_) cell->LeftLine.Width = kDoubleFrameWidth;
  }
  firstCell_ = false;
  ++cellsOnPage_;
  lastCell_ = cell;
  x_ += w;
}

void TRMPrintEHGrid::TitleRow() {
  y_ = startY_;
  for (TColumnEh* column : VisibleColumns()) {
    BreakIfNeeded(column->Width(), Row::Title, 0);
    TitleCell(column);
  }
  EndRow();
}

void TRMPrintEHGrid::EndRow() {
  if (DoubleFrame && lastCell_) lastCell_->RightLine.Width = kDoubleFrameWidth;
  // With a single page the width set in GenerateView stands, as it also allows for the space
  // beside the grid.
  if (fr_->GetReport()->Pages()->GetCount() > 1) fr_->ContentWidths[pageIndex_] = QString::number(x_);
}

// Lays out multi-level titles by walking the grid's title tree from its root. All tree state is
// reset here, as the walk and its page breaks carry it from node to node.
void TRMPrintEHGrid::TitleTree() {
  y_ = startY_;
  depth_ = 0;
  rightLimit_ = kNoLimit;
  leftmostX_ = startX_;
  lastX_ = startX_;
  lastNode_ = nullptr;
  groupStack_.clear();
  PlaceChildren(&grid_->HeadTree(), 0);
  if (!DoubleFrame || !lastCell_) return;
  lastCell_->RightLine.Width = kDoubleFrameWidth;
  const int right = lastCell_->Left + lastCell_->Width;
  // Cells that end at the right edge were created last, so going back from the end until another
  // edge turns up finds the whole stack of titles in the last column.
  for (int i = page_->ObjectCount() - 1; i >= 0; --i) {
    TRMView* v = page_->Object(i);
    if (v->Left + v->Width != right) break;
    v->RightLine.Width = kDoubleFrameWidth;
  }
}

// Places the children before the cell of their group. The siblings form a ring, so the loop ends
// on reaching the first child again. A Limit of 0 means no limit, and a positive one applies anew
// on every level.
void TRMPrintEHGrid::PlaceChildren(THeadTreeNode* Node, int Limit) {
  THeadTreeNode* child = Node->FirstChild;
  if (!child) return;
  int visited = 0;
  do {
    THeadTreeNode* next = child->NextSibling;
    if (child->FirstChild) {
      // The children sit below their group, so y_ moves down by its height and back up once they
      // are placed.
      y_ += child->Height;
      ++depth_;
      groupStack_.push_back(x_);
      PlaceChildren(child, Limit);
      --depth_;
      // The group's own cell spans its children, from where it started.
      y_ -= child->Height;
      // Returns to where the group began: a group of width 201 starting at 10 over two columns of
      // 100 ends at 212, and 212 - 202 is 10 again. After a page break the result can lie left of
      // the page's first cell, which NodeCell handles.
      x_ -= child->Width + 1;
      if (!groupStack_.empty()) groupStack_.pop_back();
    }
    if (child->Width > 0) NodeCell(child);
    ++visited;
    if (Limit > 0 && visited >= Limit) break;
    child = next;
  } while (child != Node->FirstChild);
}

// A leaf takes font, alignment and direction from its column, while a group uses the grid's title
// font, centred. The bounds are left to the caller.
TRMMemoView* TRMPrintEHGrid::NewNodeCell(THeadTreeNode* Node) {
  TRMMemoView* cell = NewText(fr_->HeaderObjects);
  if (Node->Column) {
    TColumnTitleEh& title = Node->Column->Title();
    CommonSettings(cell, &title.Font(), title.Alignment());
    cell->SetVertical(title.Orientation() == tohVertical);
  } else {
    CommonSettings(cell, &grid_->TitleFont(), taCenter);
  }
  cell->SetWordWrap(true);
  cell->LineSpacing = 0;
  cell->Memo = QStringList{Node->Text};
  return cell;
}

bool TRMPrintEHGrid::BreakTreeIfNeeded(THeadTreeNode* Node) {
  const bool fit = fr_->ScaleMode.ScaleMode == rmsmFit && fr_->ScaleMode.FitPageWidth;
  // placingFixed_ stops the repeated fixed titles from breaking the page again, since they come
  // back here through PlaceChildren and NodeCell.
  if (placingFixed_ || fit || cellsOnPage_ == 0 || fr_->ScaleWidth(x_ + Node->Width + 1) <= fr_->PrintableWidth)
    return false;
  rightLimit_ = x_;
  if (DoubleFrame && lastCell_) lastCell_->RightLine.Width = kDoubleFrameWidth;
  if (lastNode_ && lastNode_->Parent == Node->Parent) {
    // The groups still open are closed on this page, cut at the right limit.
    const int savedY = y_;
    int entry = int(groupStack_.size()) - 1;
    // Climbs from the inner group outwards, stopping before the root, and takes each start from
    // the top of groupStack_ downwards. A group that began at 10 with the limit at 400 is closed
    // with a width of 390.
    for (THeadTreeNode* group = Node->Parent; group && group->Parent; group = group->Parent) {
      y_ -= group->Height;
      x_ = entry >= 0 ? groupStack_[size_t(entry--)] : lastX_;
      TRMMemoView* cell = NewNodeCell(group);
      const int left = std::max(x_, leftmostX_);
      cell->SetBounds(left, y_, std::max(0, rightLimit_ - left), group->Height);
      if (DoubleFrame) cell->RightLine.Width = kDoubleFrameWidth;
    }
    y_ = savedY;
  }
  // The width used on this page reaches the right limit.
  fr_->ContentWidths[pageIndex_] = QString::number(rightLimit_);
  rightLimit_ = kNoLimit;
  fr_->AddPage();
  fr_->ContentWidths.append(QStringLiteral("0"));
  pageIndex_ = fr_->GetReport()->Pages()->GetCount() - 1;
  page_ = fr_->GetReport()->Pages()->GetPage(pageIndex_);
  x_ = leftmostX_ = startX_;
  // Groups still open carry on at the left edge of the new page, so their next part must be
  // measured from there.
  for (int& start : groupStack_) start = startX_;
  firstCell_ = true;
  cellsOnPage_ = 0;
  if (fr_->GridFixedCols > 0) {
    // Placing the fixed titles runs the same walk from the top, so the state of the interrupted
    // walk is saved and put back afterwards.
    const int savedY = y_, savedDepth = depth_;
    THeadTreeNode* savedLast = lastNode_;
    const std::vector<int> savedStack = groupStack_;
    y_ = startY_;
    depth_ = 0;
    groupStack_.clear();
    placingFixed_ = true;
    PlaceChildren(&grid_->HeadTree(), fr_->GridFixedCols);
    placingFixed_ = false;
    groupStack_ = savedStack;
    // The open groups now start to the right of the repeated fixed titles and do not cover them.
    for (int& start : groupStack_) start = x_;
    y_ = savedY;
    depth_ = savedDepth;
    lastNode_ = savedLast;
    leftmostX_ = x_;
  }
  return true;
}

void TRMPrintEHGrid::NodeCell(THeadTreeNode* Node) {
  // Must run before the cell is created, because a break changes page_ and x_.
  BreakTreeIfNeeded(Node);
  TRMMemoView* cell = NewNodeCell(Node);
  if (firstCell_) {
    leftmostX_ = x_;
    firstCell_ = false;
  }
  // The group began on an earlier page, so just its part on this one is drawn. With x_ at -50,
  // leftmostX_ at 10 and a width of 200 the cell is 141 wide and ends at 151, the same right edge
  // as uncut.
  if (x_ < leftmostX_)
    cell->SetBounds(leftmostX_, y_, Node->Width + x_ - leftmostX_ + 1, Node->Height);
  else if (x_ + Node->Width + 1 > rightLimit_)
    cell->SetBounds(x_, y_, rightLimit_ - x_, Node->Height);
  else
    cell->SetBounds(x_, y_, Node->Width + 1, Node->Height);
  if (DoubleFrame) {
    if (depth_ == 0) cell->TopLine.Width = kDoubleFrameWidth;
    if (x_ <= leftmostX_) cell->LeftLine.Width = kDoubleFrameWidth;
  }
  ++cellsOnPage_;
  lastCell_ = cell;
  // Kept before x_ moves on, as the start to fall back on when a break closes more groups than
  // groupStack_ holds.
  lastX_ = x_;
  lastNode_ = Node;
  x_ += Node->Width + 1;
}

void TRMPrintEHGrid::DataCell(TColumnEh* Column) {
  TDataSet* dataSet = grid_->DataSource()->DataSet();
  const QString fieldName = Column->FieldName();
  TRMView* cell = nullptr;
  if (Column->Checkboxes()) {
    auto* check = static_cast<TRMCheckBoxView*>(fr_->CreateObject(page_, 10, QStringLiteral("TRMCheckBoxView")));
    fr_->DataObjects.push_back(check);
    check->CheckStyle = kCheckMark;
    check->SetPropValue(QStringLiteral("FrameTyp"), GridLines(fr_, grid_) ? 15 : 0);
    cell = check;
  } else {
    // An unknown field (an empty name too) stops the build with the data
    // set's error naming it.
    TField* field = dataSet->FieldByName(fieldName);
    TRMMemoView* memo = NewText(fr_->DataObjects);
    CommonSettings(memo, &Column->Font(), Column->Alignment());
    memo->SetStretched(fr_->Option(rmgoStretch));
    memo->SetWordWrap(fr_->Option(rmgoWordWrap));
    TRMFormReport::AssignFormat(memo, field);
    cell = memo;
  }
  const int w = Column->Width() + 1;
  // The top is 0 because the cell's place is counted within its row; AddBands adds the top of the
  // master band.
  cell->SetBounds(x_, 0, w, grid_->DefaultRowHeight() + 4);
  if (!fieldName.isEmpty()) cell->Memo = QStringList{TRMFormReport::FieldReference(dataSet, fieldName)};
  x_ += w;
  // Runs when the bounds and the text are set, so the handler can change them. The line below
  // reads the bounds afterwards and follows a moved or resized cell.
  if (fr_->OnAfterCreateGridObjectEvent) fr_->OnAfterCreateGridObjectEvent(grid_, fieldName, cell);
  if (DoubleFrame) {
    if (firstCell_) cell->LeftLine.Width = kDoubleFrameWidth;
    // The data row repeats per record, so the closing line under the table cannot belong to it. It
    // goes into the column footer, placed at the grid's bottom so that it lands at the top of that
    // band.
    TRMMemoView* line = NewText(fr_->ColumnFooterObjects);
    line->SetBounds(cell->Left, fr_->GridTop + fr_->GridHeight, cell->Width, 2);
    line->SetPropValue(QStringLiteral("FrameTyp"), 0);
    line->TopLine.Visible = true;
    line->TopLine.Width = kDoubleFrameWidth;
    line->GapX = line->GapY = 0;
    line->SetStretched(fr_->Option(rmgoStretch));
  }
  firstCell_ = false;
  ++cellsOnPage_;
  lastCell_ = cell;
}

// Starts again on the first page and follows the titles from page to page. lastCell_ is cleared so
// that EndRow cannot touch a title cell when no column is visible.
void TRMPrintEHGrid::DataRow() {
  x_ = startX_;
  pageIndex_ = 0;
  page_ = fr_->PageAt(0);
  cellsOnPage_ = 0;
  firstCell_ = true;
  lastCell_ = nullptr;
  for (TColumnEh* column : VisibleColumns()) {
    BreakIfNeeded(column->Width(), Row::Data, 0);
    DataCell(column);
  }
  EndRow();
}

void TRMPrintEHGrid::FooterCell(TColumnEh* Column, int FooterRow, int Top) {
  TDataSet* dataSet = grid_->DataSource()->DataSet();
  TColumnFooterEh* footer = nullptr;
  // Rows first use the column's list of footers, then its single footer, then nothing. With two in
  // the list, rows 0 and 1 come from it, row 2 is the single footer and row 3 an empty cell that
  // keeps the columns aligned.
  if (FooterRow < Column->Footers().Count())
    footer = Column->Footers().Items(FooterRow);
  else if (FooterRow == Column->Footers().Count())
    footer = &Column->Footer();
  TRMMemoView* cell = nullptr;
  const TFooterValueType type = footer ? footer->ValueType() : fvtNon;
  if (type == fvtSum || type == fvtAvg || type == fvtCount) {
    // An average prints the calculated average, as the grid shows it.
    auto* total = static_cast<TRMCalcMemoView*>(fr_->CreateObject(page_, 5));
    fr_->SummaryObjects.push_back(total);
    total->ResetAfterPrint = true;
    total->CalcType = type == fvtSum ? rmdcSum : type == fvtAvg ? rmdcAvg : rmdcCount;
    // A count needs no field. For a sum or an average the field gives both the value to add up and
    // the number format.
    if (type != fvtCount && !footer->FieldName().isEmpty()) {
      TField* field = dataSet->FieldByName(footer->FieldName());
      total->Memo = QStringList{TRMFormReport::FieldReference(dataSet, footer->FieldName())};
      TRMFormReport::AssignFormat(total, field);
    }
    cell = total;
  } else {
    cell = NewText(fr_->SummaryObjects);
    if (footer) cell->Memo = QStringList{footer->Value()};
  }
  const int w = Column->Width() + 1;
  cell->SetBounds(x_, Top, w, grid_->DefaultRowHeight() + 4);
  if (footer)
    CommonSettings(cell, &footer->Font(), footer->Alignment());
  else
    CommonSettings(cell, &Column->Font(), Column->Alignment());
  x_ += w;
  firstCell_ = false;
  ++cellsOnPage_;
  lastCell_ = cell;
}

void TRMPrintEHGrid::FooterRows() {
  for (int r = 0; r < grid_->FooterRowCount(); ++r) {
    // Kept in a member so that BreakIfNeeded can repeat fixed cells at the same height. With a
    // default row height of 20, row 2 starts at 48.
    footerTop_ = r * (grid_->DefaultRowHeight() + 4);
    x_ = startX_;
    pageIndex_ = 0;
    page_ = fr_->PageAt(0);
    cellsOnPage_ = 0;
    firstCell_ = true;
    for (TColumnEh* column : VisibleColumns()) {
      BreakIfNeeded(column->Width(), Row::Footer, r);
      FooterCell(column, r, footerTop_);
    }
  }
}

// Leaves without creating anything when the control is no such grid or has no data set. aView is
// not set, so Walk does not raise OnAfterCreateObject for a grid.
void TRMPrintEHGrid::GenerateView(TRMFormReport* aFormReport, TRMPage* aPage, QWidget* aControl, TRMView*& aView) {
  fr_ = aFormReport;
  grid_ = qobject_cast<TCustomDBGridEh*>(aControl);
  if (!grid_ || !grid_->DataSource() || !grid_->DataSource()->DataSet()) return;
  // Only the first table of a form prints.
  if (fr_->GridPlaced) return;
  TRMReport* report = fr_->GetReport();
  if (fr_->Option(rmgoSelectedRecordsOnly) && grid_->SelectedRows().Count() > 0) {
    DisposeAfterUse = false;
    // The report calls this later, while printing, so it holds a guarded pointer: once the grid is
    // gone it does nothing and the band prints.
    QPointer<TCustomDBGridEh> grid = grid_;
    // Hides unselected data rows; titles and footers always print.
    report->OnBeforePrintBand = [grid](TRMBand* Band, bool& PrintBand) {
      if (!grid || !Band || Band->Type != kMasterDataBand) return;
      if (!grid->SelectedRows().IsCurrentRowSelected()) PrintBand = false;
    };
  }
  page_ = report->Pages()->GetPage(0);
  pageIndex_ = 0;
  fr_->GridPlaced = true;
  fr_->GridTop = fr_->WalkOffsetY + grid_->y();
  fr_->GridHeight = grid_->height();
  fr_->GetDataSet()->SetDataSource(grid_->DataSource());
  // The double frame is dropped when the grid has footer rows, because its closing line is drawn
  // right below the data.
  DoubleFrame = fr_->Option(rmgoDoubleFrame) && grid_->FooterRowCount() == 0;
  int total = 0;
  for (TColumnEh* column : VisibleColumns()) total += column->Width() + 1;
  // The left offset is counted twice so that the right side gets an equal margin: a grid at 20
  // with 300 of columns gives 340. Wider content around a nested grid keeps its own width.
  if (grid_ == fr_->PrintControl() || fr_->ContentWidths[0].toInt() < total)
    fr_->ContentWidths[0] = QString::number((fr_->WalkOffsetX + grid_->x()) * 2 + total);
  startX_ = grid_->x() + fr_->WalkOffsetX;
  startY_ = grid_->y() + fr_->WalkOffsetY;
  x_ = startX_;
  y_ = startY_;
  cellsOnPage_ = 0;
  firstCell_ = true;
  if (grid_->Options() & dgTitles) {
    if (grid_->UseMultiTitle())
      TitleTree();
    else
      TitleRow();
  }
  // Runs after the titles, so that the pages they opened exist and are reused in the same order.
  DataRow();
  FooterRows();
}

// Creating the component registers the print classes, which Walk needs to find one for a control.
TRMPrintGridEh::TRMPrintGridEh(QObject* Owner) : QObject(Owner) { RMRegisterStandardPrintClasses(); }
