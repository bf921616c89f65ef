// Layout of the grid: the column set and field map, metrics, auto-fit,
// multi-title heights, row arrangement around the footer band, the current
// row, the scroll bars, and the repaint requests of data changes.
#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMetaObject>
#include <QScrollBar>
#include <QStyle>
#include <cmath>

#include "grid/core/db_grid.h"
#include "grid/core/inplace_edit.h"
#include "platform/base/scoped_value.h"

namespace {
constexpr int kIndicatorWidth = 11;  // pixels of the indicator column
constexpr int kTitleTextMargin = 4;  // added to a title font's text height

// The product is taken in double, so it cannot overflow int before the division. Halves round away
// from zero: 7 * 3 / 2 is 10.5 and gives 11. A zero divisor yields 0, which AutoFitColumns meets
// when no column is left to share the width.
int MulDivRound(int a, int b, int c) {
  if (c == 0) return 0;
  return int(std::lround(double(a) * b / c));
}
}  // namespace

// Ends with ComputeMetrics, so font_, titleFont_ and columns_ must exist before this runs.
void TCustomDBGridEh::InitControl() {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, true);
  // Qt no longer clears the background before a paint, so painting has to cover each exposed pixel
  // itself.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent, true);
  viewport()->setMouseTracking(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // actionTriggered comes from user actions and not from setValue, so UpdateVerticalScrollBar can
  // move the slider without starting a scroll. The release of the slider is passed on as
  // SliderNoAction.
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &TCustomDBGridEh::VertScrollAction);
  connect(verticalScrollBar(), &QScrollBar::sliderReleased, this,
          [this] { VertScrollAction(QAbstractSlider::SliderNoAction); });
  // valueChanged also fires for setValue calls from code, which is why SetLeftCol and
  // UpdateHorizontalScrollRange block the bar's signals.
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &TCustomDBGridEh::HorzScrollChanged);
  editor_ = new TDBGridInplaceEdit(this, viewport());
  editor_->hide();
  editor_->setFrame(false);
  editor_->installEventFilter(this);
  connect(editor_, &QLineEdit::textEdited, this, &TCustomDBGridEh::EditorTextEdited);
  canvas_.Font.Assign(*font_);
  ComputeMetrics();
}

// --- geometry -------------------------------------------------------------

int TCustomDBGridEh::ClientWidth() const { return viewport()->width(); }
int TCustomDBGridEh::ClientHeight() const { return viewport()->height(); }

// Keeps at least one row and pulls row_ back inside when the grid shrinks. Added rows start at the
// default height; nothing is repainted here.
void TCustomDBGridEh::SetRowCount(int v) {
  v = std::max(v, 1);
  if (v == RowCount()) return;
  rowHeights_.resize(v, defaultRowHeight_);
  if (row_ >= v) row_ = v - 1;
}

// Writing past the last column grows the grid, and the columns in between get the default width.
// SetRowHeights, by contrast, ignores rows that don't exist.
void TCustomDBGridEh::SetColWidths(int col, int width) {
  if (col < 0) return;
  if (col >= ColCount()) colWidths_.resize(col + 1, defaultColWidth_);
  colWidths_[col] = width;
}

void TCustomDBGridEh::SetRowHeights(int row, int height) {
  if (row < 0 || row >= RowCount()) return;
  rowHeights_[row] = height;
}

int TCustomDBGridEh::GridHeight() const {
  int h = 0;
  for (int r = 0; r < RowCount(); ++r) h += rowHeights_[r] + LineH();
  return h;
}

// Returns -1 for a column that is out of range or scrolled away. With one fixed column and
// leftCol_ 3, column 2 gives -1, while column 4 starts after columns 0 and 3. A negative width
// takes neither pixels nor a line; a zero width still takes its line.
int TCustomDBGridEh::ColumnLeft(int col) const {
  if (col < 0 || col >= ColCount()) return -1;
  int x = 0;
  if (col < fixedCols_) {
    for (int c = 0; c < col; ++c) x += std::max(colWidths_[c], 0) + (colWidths_[c] < 0 ? 0 : LineV());
    return x;
  }
  if (col < leftCol_) return -1;
  for (int c = 0; c < fixedCols_; ++c) x += std::max(colWidths_[c], 0) + (colWidths_[c] < 0 ? 0 : LineV());
  for (int c = leftCol_; c < col; ++c) x += std::max(colWidths_[c], 0) + (colWidths_[c] < 0 ? 0 : LineV());
  return x;
}

int TCustomDBGridEh::RowTop(int row) const {
  if (row < 0 || row >= RowCount()) return -1;
  int y = 0;
  for (int r = 0; r < row; ++r) y += rowHeights_[r] + LineH();
  return y;
}

// Gives an empty rectangle for cells that start outside the client area, and a zero-width one for
// hidden columns. A cell that is partly visible comes back at full size, not clipped.
QRect TCustomDBGridEh::CellRect(int col, int row) const {
  const int x = ColumnLeft(col), y = RowTop(row);
  if (x < 0 || y < 0) return QRect();
  const int w = std::max(colWidths_[col], 0);
  if (x >= ClientWidth() || y >= ClientHeight()) return QRect();
  return QRect(x, y, w, rowHeights_[row]);
}

// A coordinate that hits nothing is -1. The line after a cell belongs to that cell: with widths 11
// and 50 and a line of 1, x 0 to 11 is column 0 and 12 to 62 is column 1. Columns without a
// positive width cannot be hit.
QPoint TCustomDBGridEh::MouseCoord(int x, int y) const {
  int col = -1, row = -1;
  int pos = 0;
  auto colStep = [this](int c) { return std::max(colWidths_[c], 0) + (colWidths_[c] < 0 ? 0 : LineV()); };
  for (int c = 0; c < fixedCols_ && c < ColCount(); ++c) {
    if (x >= pos && x < pos + colStep(c) && colWidths_[c] > 0) col = c;
    pos += colStep(c);
  }
  // Scrollable columns are searched only if no fixed column was hit; pos carries on from the end
  // of the fixed ones.
  for (int c = leftCol_; col < 0 && c < ColCount() && pos <= x; ++c) {
    if (x >= pos && x < pos + colStep(c) && colWidths_[c] > 0) col = c;
    pos += colStep(c);
  }
  pos = 0;
  for (int r = 0; r < RowCount() && pos <= y; ++r) {
    if (y >= pos && y < pos + rowHeights_[r] + LineH()) row = r;
    pos += rowHeights_[r] + LineH();
  }
  return QPoint(col, row);
}

// Counts the scrollable columns that fit completely, reporting at least 1 so that a column wider
// than the client area still counts as a page.
int TCustomDBGridEh::VisibleColCount() const {
  int x = 0;
  for (int c = 0; c < fixedCols_ && c < ColCount(); ++c) x += std::max(colWidths_[c], 0) + LineV();
  int n = 0;
  for (int c = leftCol_; c < ColCount(); ++c) {
    x += std::max(colWidths_[c], 0) + LineV();
    // The closing line of the last column may fall outside: with 100 pixels and a line of 1, a sum
    // of 101 still fits.
    if (x > ClientWidth() + LineV()) break;
    ++n;
  }
  return std::max(n, 1);
}

int TCustomDBGridEh::VisibleRowCount() const {
  int y = 0;
  for (int r = 0; r < fixedRows_ && r < RowCount(); ++r) y += rowHeights_[r] + LineH();
  int n = 0;
  for (int r = fixedRows_; r < RowCount(); ++r) {
    y += rowHeights_[r] + LineH();
    if (y > ClientHeight() + LineH()) break;
    ++n;
  }
  return n;
}

// The footer band takes its own rows plus one separator row, so 10 visible rows with 2 footer rows
// leave 7 for data.
int TCustomDBGridEh::VisibleDataRowCount() const {
  int n = VisibleRowCount();
  if (footerRowCount_ > 0) n = std::max(1, n - (footerRowCount_ + 1));
  return n;
}

int TCustomDBGridEh::DataRowCount() const {
  int n = RowCount() - titleOffset_;
  if (footerRowCount_ > 0) n -= footerRowCount_ + 1;
  return n;
}

// Bounds the data cells on screen, without titles, indicator and footer band. The left edge is the
// first frozen column if there is one, otherwise leftCol_.
QRect TCustomDBGridEh::DataAreaRect() const {
  const int firstCol = indicatorOffset_;
  const int lastRow = titleOffset_ + std::max(DataRowCount(), 1) - 1;
  QRect a = CellRect(std::max(firstCol, std::min(leftCol_, ColCount() - 1)), titleOffset_);
  if (firstCol < fixedCols_) a = CellRect(firstCol, titleOffset_);
  int right = 0;
  // Searches backwards for the last column that has a visible cell, since columns at the end may
  // be hidden or beyond the client edge.
  for (int c = ColCount() - 1; c >= 0; --c) {
    QRect r = CellRect(c, titleOffset_);
    if (!r.isEmpty()) {
      right = r.right();
      break;
    }
  }
  // The bottom comes from RowTop and not CellRect, because CellRect would be empty for a last row
  // that starts below the client area.
  int bottom = RowTop(lastRow) + RowHeights(lastRow) - 1;
  return QRect(QPoint(a.left(), a.top()),
               QPoint(std::min(right, ClientWidth() - 1), std::min(bottom, ClientHeight() - 1)));
}

void TCustomDBGridEh::SetLeftCol(int v) {
  // The inner max keeps the upper bound from dropping below fixedCols_, as std::clamp requires
  // ordered bounds.
  v = std::clamp(v, fixedCols_, std::max(fixedCols_, ColCount() - 1));
  if (v == leftCol_) return;
  const bool atEdge = leftCol_ == fixedCols_;
  leftCol_ = v;
  if (atEdge != (leftCol_ == fixedCols_)) InvalidateGrid();
  {
    // The bar follows leftCol_ here; with its signal blocked it does not call back through
    // HorzScrollChanged.
    QSignalBlocker block(horizontalScrollBar());
    horizontalScrollBar()->setValue(leftCol_);
  }
  PlaceEditor();
  viewport()->update();
}

void TCustomDBGridEh::HorzScrollChanged(int value) { SetLeftCol(value); }

// Column and row are checked separately, so an invalid one is ignored while the other still takes
// effect. Each old position is invalidated before the member changes, because Col() and row_ point
// to the new cell afterwards.
void TCustomDBGridEh::SetCurrentCell(int col, int row) {
  bool changed = false;
  if (col >= indicatorOffset_ && col < ColCount() && col - indicatorOffset_ != selectedIndex_) {
    InvalidateCell(Col(), row_);
    selectedIndex_ = col - indicatorOffset_;
    changed = true;
  }
  if (row != row_ && row >= 0 && row < RowCount()) {
    InvalidateRow(row_);
    row_ = row;
    changed = true;
  }
  if (!changed) return;
  InvalidateCell(Col(), row_);
  // Bring a scrolled-away column into view.
  const int c = Col();
  // Fixed columns never scroll. A column to the left becomes the first scrollable one; for a
  // column to the right the view moves one column at a time until its right edge fits, or until it
  // is itself the first, which ends the loop for a column wider than the grid.
  if (c >= fixedCols_) {
    if (c < leftCol_) {
      SetLeftCol(c);
    } else {
      while (leftCol_ < c && ColumnLeft(c) + std::max(colWidths_[c], 0) > ClientWidth()) SetLeftCol(leftCol_ + 1);
    }
  }
}

// Null for an index outside leafTable_, which includes each index while multi-titles are off,
// since RebuildLayout then clears the table.
THeadTreeNode* TCustomDBGridEh::LeafOf(int columnIndex) const {
  return columnIndex >= 0 && columnIndex < int(leafTable_.size()) ? leafTable_[columnIndex] : nullptr;
}

// --- repaint requests -------------------------------------------------------

void TCustomDBGridEh::InvalidateGrid() {
  ++repaints_;
  viewport()->update();
}

// Repaints the strip from the top of the grid to the bottom of the client area. The counter rises
// even if the column is scrolled away and nothing needs painting.
void TCustomDBGridEh::InvalidateGridColumn(int gridCol) {
  ++repaints_;
  QRect r = CellRect(gridCol, 0);
  if (r.isEmpty()) return;
  viewport()->update(QRect(r.left(), 0, r.width() + LineV(), ClientHeight()));
}

void TCustomDBGridEh::InvalidateRow(int gridRow) {
  ++repaints_;
  const int y = RowTop(gridRow);
  if (y < 0) return;
  viewport()->update(QRect(0, y, ClientWidth(), RowHeights(gridRow) + LineH()));
}

void TCustomDBGridEh::InvalidateCell(int col, int row) {
  QRect r = CellRect(col, row);
  // One extra pixel on each side takes in the grid lines around the cell.
  if (!r.isEmpty()) viewport()->update(r.adjusted(-1, -1, 1, 1));
}

// Footer rows are the last rows of the grid, so they are counted from the end; the separator above
// them is left out.
void TCustomDBGridEh::InvalidateFooter() {
  ++repaints_;
  for (int i = 0; i < footerRowCount_; ++i) InvalidateRow(RowCount() - 1 - i);
}

// --- layout -------------------------------------------------------------------

void TCustomDBGridEh::ChangeScale(int multiplier, int divisor, bool fontsScaledWhileLoading) {
  // Scales fonts, column widths and the control's size under one layout lock, so the layout is
  // redone once at the end and not after each change.
  if (multiplier == divisor || divisor == 0) return;
  auto scaleFont = [&](TFont& f) { f.SetSize(std::max(1, MulDivRound(f.Size(), multiplier, divisor))); };
  // During loading, fonts and column widths scale only if the caller asks for it; the default
  // column width and the control's size scale either way.
  const bool fonts = !loading_ || fontsScaledWhileLoading;
  LockLayout();
  try {
    if (fonts) {
      // Each font keeps its own proportion to the others.
      scaleFont(*titleFont_);
      scaleFont(*footerFont_);
      TCollectionUpdate batch(*columns_);
      int before = 0;
      for (int i = 0; i < columns_->Count(); ++i) {
        TColumnEh* c = columns_->Items(i);
        if (c->IsFontStored()) scaleFont(c->Font());
        if (c->Title().IsFontStored()) scaleFont(c->Title().Font());
        if (c->Footer().IsFontStored()) scaleFont(c->Footer().Font());
        for (int k = 0; k < c->Footers().Count(); ++k)
          if (c->Footers().Items(k)->IsFontStored()) scaleFont(c->Footers().Items(k)->Font());
        // Widths scale as running sums, so rounding never adds up along a row.
        const int through = before + c->Width();
        // Three widths of 33 scaled by 3/2 become 50, 49 and 50, a total of 149 for the exact
        // 148.5. Rounding each alone would give 150. Both sums use unscaled widths, so through
        // must be read before SetWidth.
        c->SetWidth(MulDivRound(through, multiplier, divisor) - MulDivRound(before, multiplier, divisor));
        before = through;
      }
    }
    // What the grid as a control scales: its own font, default column width
    // and size.
    if (fonts) scaleFont(*font_);
    defaultColWidth_ = MulDivRound(defaultColWidth_, multiplier, divisor);
    resize(MulDivRound(width(), multiplier, divisor), MulDivRound(height(), multiplier, divisor));
  } catch (...) {
    DiscardLayoutLock();  // released without a layout pass; the failure goes on
    throw;
  }
  UnlockLayout();
}

// Derives row height, edit button size and title height from the fonts. ArrangeRows divides by the
// row height found here, so RebuildLayout calls this first.
void TCustomDBGridEh::ComputeMetrics() {
  QFontMetrics fm(font_->Font());
  const int extra = (flat_ ? 1 : 3) + ((options_ & dgRowLines) ? gridLineWidth_ : 0);
  const int h = fm.boundingRect("Wg").height();
  // An explicit height is pixels plus text lines: 4 pixels and 2 lines of 15 give 34. Without
  // either setting, one line of text plus extra is used.
  int height = (rowHeight_ > 0 || rowLines_ > 0) ? rowHeight_ + fm.height() * rowLines_ : h + extra;
  if ((optionsEh_ & dghFitRowHeightToText) && h > 0) {
    // Rounds the height to whole text lines. With h 12, extra 4 and height 35, the 31 pixels hold
    // 2 lines with 7 over; 7 is more than half a line, so the row gets 3 lines, 40 pixels. A row
    // too low for one line is raised to one.
    const int q = (height - extra) / h, m = (height - extra) % h;
    height = (m > h / 2 || q == 0) ? (q + 1) * h + extra : q * h + extra;
    rowLines_ = (height - extra) / h;
    rowHeight_ = extra;
  }
  // At least 1, so the row step that ArrangeRows divides by cannot be zero.
  defaultRowHeight_ = std::max(height, 1);
  editButtonWidth_ = flat_ ? FlatButtonWidth() + 1 : SystemVScrollWidth();
  // The button is square in tall rows and otherwise fills the row. At width 16 the limit is 24: a
  // row of 25 gets a button 16 high, a row of 24 one of 24.
  editButtonHeight_ = defaultRowHeight_ > MulDivRound(editButtonWidth_, 3, 2) ? editButtonWidth_ : defaultRowHeight_;
  wordWrapAllowed_ = fm.height() + fm.leading() + 4 < defaultRowHeight_;
  if (options_ & dgTitles) {
    // The tallest column title font decides the height; the grid's title font serves only when
    // there are no columns.
    int th = 0;
    for (int i = 0; i < columns_->Count(); ++i)
      th = std::max(
          th, QFontMetrics(columns_->Items(i)->Title().Font().Font()).boundingRect("Wg").height() + kTitleTextMargin);
    if (columns_->Count() == 0) th = QFontMetrics(titleFont_->Font()).boundingRect("Wg").height() + kTitleTextMargin;
    titleRowHeight_ = th;
    // Explicit title settings replace the measured height. Two lines of 15 with no leading, no
    // extra pixels and row lines on give 30 + 2 + 1 = 33.
    if (titleHeight_ != 0 || titleLines_ != 0) {
      QFontMetrics tm(titleFont_->Font());
      for (int i = 0; i < columns_->Count(); ++i) {
        QFontMetrics cm(columns_->Items(i)->Title().Font().Font());
        if (cm.height() > tm.height()) tm = cm;
      }
      titleRowHeight_ = titleLines_ * tm.height() + tm.leading() + 2 + titleHeight_ + ((options_ & dgRowLines) ? 1 : 0);
    }
  }
}

// Copies the column widths into the grid's own array, shifted by one when there is an indicator.
// Must run again after column widths change, as RebuildLayout does after auto-fit.
void TCustomDBGridEh::ApplyColumnAttributes() {
  const int n = columns_->Count();
  colWidths_.resize(n + indicatorOffset_, defaultColWidth_);
  if (indicatorOffset_) colWidths_[0] = kIndicatorWidth;
  gridColWidths_.assign(n, 0);
  for (int i = 0; i < n; ++i) {
    TColumnEh* c = columns_->Items(i);
    // With column lines on, a hidden column gets -1, which ColumnLeft and MouseCoord read as no
    // width and no line. A 0 would still leave its line on screen.
    int w = c->Visible() ? c->Width() : ((options_ & dgColLines) ? -1 : 0);
    colWidths_[i + indicatorOffset_] = w;
    gridColWidths_[i] = w;
  }
}

// Shares the free client width among the auto-fit columns in proportion to their base widths,
// respecting each column's width limits.
void TCustomDBGridEh::AutoFitColumns() {
  std::vector<TColumnEh*> visible;
  for (int i = 0; i < columns_->Count(); ++i)
    if (columns_->Items(i)->Visible()) visible.push_back(columns_->Items(i));
  std::vector<bool> marked(visible.size(), false);
  int avail = 0, sum = 0;
  // A column stopped by its limit is marked and counts as fixed in the next pass, so the others
  // share what remains. With 300 pixels, three equal bases and one column limited to 60, the first
  // pass tries 100 each and the second gives the other two 120. Each repeat marks at least one
  // more column, so the number of passes is bounded.
  for (size_t pass = 0; pass <= visible.size(); ++pass) {
    int fixed = 0, base = 0;
    for (size_t k = 0; k < visible.size(); ++k) {
      if (!visible[k]->AutoFitColWidth() || marked[k])
        fixed += visible[k]->Width();
      else
        base += visible[k]->AutoFitBaseWidth();
    }
    avail = std::max(std::max(ClientWidth(), minAutoFitWidth_) - fixed, 0);
    if (options_ & dgIndicator) avail -= kIndicatorWidth;
    // One line per visible column, and below one more for the indicator's own line.
    if (options_ & dgColLines) avail -= int(visible.size());
    if ((options_ & dgIndicator) && (options_ & dgColLines)) avail -= 1;
    bool again = false;
    sum = 0;
    for (size_t k = 0; k < visible.size(); ++k) {
      TColumnEh* c = visible[k];
      if (!c->AutoFitColWidth() || marked[k]) continue;
      const int w = MulDivRound(c->AutoFitBaseWidth(), avail, base);
      const int clamped = c->ClampWidth(w);
      if (clamped != w) {
        marked[k] = true;
        again = true;
      }
      c->width_ = clamped;
      c->assigned_ |= CaBit(caWidth);
      if (!marked[k]) sum += clamped;
    }
    if (!again) break;
  }
  // Rounding can miss the target: three equal shares of 100 are 33 each, 99 in total, so the last
  // unmarked auto-fit column takes the missing pixel and becomes 34.
  if (sum != avail) {
    for (size_t k = visible.size(); k-- > 0;) {
      TColumnEh* c = visible[k];
      if (!c->AutoFitColWidth() || marked[k]) continue;
      c->width_ = std::max(c->width_ + avail - sum, 0);
      break;
    }
  }
}

// Runs the complete layout in dependency order: column set and fixed columns, font metrics, column
// widths, header heights, rows, then current row and scroll range. Later steps read what earlier
// ones stored, so the order matters. Does nothing while loading.
void TCustomDBGridEh::RebuildLayout() {
  if (loading_) return;
  ++layouts_;
  // A rebuild still waiting in the event loop sees this flag cleared and returns without doing the
  // work twice.
  layoutQueued_ = false;
  DefaultColumnSet();
  indicatorOffset_ = (options_ & dgIndicator) ? 1 : 0;
  visibleColumns_.Clear();
  int hidden = 0;
  const int n = columns_->Count();
  for (int i = 0; i < n; ++i) {
    TColumnEh* c = columns_->Items(i);
    if (c->Visible()) {
      visibleColumns_.Add(c);
    } else if (i < frozenCols_ + hidden) {
      ++hidden;
    }
  }
  // Hidden columns directly after the frozen ones also count as fixed, so that scrolling starts at
  // a visible column. Both i and hidden grow, so a whole run of them is passed.
  for (int i = frozenCols_ + hidden; i < n && !columns_->Items(i)->Visible() && i < frozenCols_ + hidden + 1; ++i)
    ++hidden;
  if (visibleColumns_.Count() == 0 && hidden > 0) --hidden;
  const bool frozenApply = dataLink_->Active() || columns_->IsCustomized();
  colWidths_.resize(n + indicatorOffset_, defaultColWidth_);
  // The upper bound leaves at least one column outside the fixed range. Frozen columns wait until
  // there is active data or a customized column set.
  fixedCols_ = std::min(indicatorOffset_ + (frozenApply ? frozenCols_ : 0) + hidden, std::max(ColCount() - 1, 0));
  if (visibleColumns_.Count() == 0 && n > 0) fixedCols_ = ColCount() - 1;
  titleOffset_ = (options_ & dgTitles) ? 1 : 0;
  ComputeMetrics();
  setHorizontalScrollBarPolicy((!autoFitColWidths_ && horzScrollBar_->Visible()) ? Qt::ScrollBarAsNeeded
                                                                                 : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(vertScrollBar_->Visible() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  ApplyColumnAttributes();
  if (autoFitColWidths_) {
    // Auto-fit writes widths into the columns, so they have to be copied to the grid again before
    // headers and rows use them.
    AutoFitColumns();
    ApplyColumnAttributes();
  }
  if ((options_ & dgTitles) && useMultiTitle_) {
    canvas_.Font.Assign(*titleFont_);
    // The header tree comes after the widths, because title text wraps to the node widths. Its
    // measured height replaces the one from ComputeMetrics.
    headTree_.BuildFromColumns(this);
    titleRowHeight_ = MeasureHeaderLevel(&headTree_) - ((optionsEh_ & dghFixed3D) ? 1 : 3);
  } else {
    leafTable_.clear();
  }
  ApplyColumnAttributes();
  if (selectedIndex_ >= n) selectedIndex_ = std::max(n - 1, 0);
  if (selectedIndex_ + indicatorOffset_ < fixedCols_ && fixedCols_ > indicatorOffset_ + hidden) {
    // a frozen column may stay current
  }
  // The fixed range may have grown past the old left column.
  leftCol_ = std::clamp(leftCol_, fixedCols_, std::max(fixedCols_, ColCount() - 1));
  {
    const bool rowSelect = options_ & dgRowSelect;
    const int savedLeft = leftCol_;
    endo::ScopedValue noPaint(suppressPaint_, rowSelect);
    ArrangeRows();
    if (rowSelect) leftCol_ = savedLeft;
  }
  if (rowHeights_.size() > 0 && titleOffset_) rowHeights_[0] = titleRowHeight_;
  SyncCurrentRow();
  UpdateHorizontalScrollRange();
  InvalidateGrid();
  selection_->Columns().Revalidate();
}

// Measures one level of the header tree and returns its height including the levels below. If a
// group needs 17 pixels above leaves of 17, the level is 34: the group gets 17, and a plain column
// beside it fills 34.
int TCustomDBGridEh::MeasureHeaderLevel(THeadTreeNode* node) {
  THeadTreeNode* first = node->FirstChild;
  if (!first) return 0;
  struct Child {
    THeadTreeNode* node;
    int sub;
  };
  std::vector<Child> children;
  int result = 0;
  THeadTreeNode* c = first;
  // Siblings form a ring, so the walk ends on returning to the first one; the test has to come
  // after the step.
  do {
    const int sub = c->FirstChild ? MeasureHeaderLevel(c) : 0;
    const QFont& font = c->Column ? c->Column->Title().Font().Font() : titleFont_->Font();
    // An empty title is measured as a space, so it still takes the height of one line.
    const QString text = c->Text.isEmpty() ? QStringLiteral(" ") : c->Text;
    int t = 0;
    // Vertical text needs its length as height. A node without width contributes no text height in
    // either orientation.
    if (c->Column && c->Column->Title().Orientation() == tohVertical) {
      t = c->Width > 0 ? QFontMetrics(font).horizontalAdvance(text) + 6 : 0;
    } else {
      const int w = std::max(c->Width - c->Indent - 4, 1);
      const int h =
          c->Width > 0 ? QFontMetrics(font).boundingRect(QRect(0, 0, w, 0), Qt::TextWordWrap, text).height() : 0;
      t = h + vTitleMargin_;
    }
    result = std::max(result, sub + std::max(t, 0));
    children.push_back({c, sub});
    c = c->NextSibling;
  } while (c != first);
  // Heights can be set only after the tallest child is known. A group's own recursive call has
  // stored the height of its sublevel in Height; this replaces it with the part left for the
  // group's own title.
  for (const Child& ch : children) ch.node->Height = ch.node->FirstChild ? result - ch.sub : result;
  node->Height = result;
  return result;
}

// Decides how many records fit, sizes the data buffer to match and rebuilds the rows as title,
// data, separator and footer. Without records, one blank data row remains.
void TCustomDBGridEh::ArrangeRows() {
  const int oldRowCount = RowCount();
  fixedRows_ = titleOffset_;
  if (RowCount() <= titleOffset_) SetRowCount(titleOffset_ + 1);
  const int f = footerRowCount_;
  const int line = LineH();
  const int step = defaultRowHeight_ + line;
  const int titleH = titleOffset_ ? titleRowHeight_ + line : 0;
  const int clientH = ClientHeight();
  if (dataLink_->Active() && !dataLink_->DataSet()->IsEmpty()) {
    int fits;
    if (f == 0) {
      // Rows whose bottom line may fall just outside still count as shown.
      fits = (clientH + line - titleH) / step;
    } else {
      // With a client height of 200, title 21, step 20 and 2 footer rows, (200 - 21 - 40 - 1) / 20
      // gives 6 records.
      fits = (clientH - titleH - f * step - 1) / step;
    }
    dataLink_->SetBufferCount(std::max(fits, 1));
    // Read after the buffer is resized, since the data may hold fewer records than fit.
    const int records = std::max(dataLink_->RecordCount(), 1);
    rowHeights_.assign(titleOffset_ + records + (f > 0 ? f + 1 : 0), defaultRowHeight_);
    if (f > 0) {
      // The separator takes the remaining height and so pushes the footer to the bottom. In the
      // example above it is 200 - 21 - 160 - 1 = 18, and with its line of 1 the rows add up to
      // exactly 200.
      separatorHeight_ = std::max(clientH - titleH - (records + f) * step - 1, 0);
      rowHeights_[titleOffset_ + records] = separatorHeight_;
    }
    if (titleOffset_) rowHeights_[0] = titleRowHeight_;
    // Keeps the current row among the data rows, never on the title, separator or footer.
    row_ = std::clamp(row_, titleOffset_, titleOffset_ + records - 1);
    SyncCurrentRow();
  } else {
    rowHeights_.assign(titleOffset_ + 1 + (f > 0 ? f + 1 : 0), defaultRowHeight_);
    if (titleOffset_) rowHeights_[0] = titleRowHeight_;
    row_ = titleOffset_;
    if (f > 0) {
      separatorHeight_ = std::max(clientH - titleH - (1 + f) * step - 1, 0);
      rowHeights_[titleOffset_ + 1] = separatorHeight_;
    }
  }
  if (RowCount() != oldRowCount) InvalidateGrid();
}

// The bar counts columns, not pixels. Its signals are blocked because a changed range can change
// the value, which would otherwise move leftCol_.
void TCustomDBGridEh::UpdateHorizontalScrollRange() {
  QScrollBar* bar = horizontalScrollBar();
  QSignalBlocker block(bar);
  int maxLeft = ColCount() - 1;
  int fixedW = 0;
  for (int c = 0; c < fixedCols_ && c < ColCount(); ++c) fixedW += std::max(colWidths_[c], 0) + LineV();
  int w = fixedW;
  // Adds columns from the right until they no longer fit; the last one that did is the furthest
  // useful left column. With 200 pixels, 12 of them fixed, and columns 1 to 3 taking 90 each,
  // columns 2 and 3 fit, so the range ends at 2.
  for (int c = ColCount() - 1; c >= fixedCols_; --c) {
    w += std::max(colWidths_[c], 0) + LineV();
    if (w > ClientWidth() + LineV()) break;
    maxLeft = c;
  }
  maxLeft = std::max(maxLeft, fixedCols_);
  bar->setRange(fixedCols_, maxLeft);
  bar->setPageStep(std::max(VisibleColCount(), 1));
  bar->setValue(leftCol_);
}

// Moves row_ to the data link's active record. Incremental search ends here unless the caller or
// incSearchKeepAlive_ holds it.
void TCustomDBGridEh::SyncCurrentRow(bool keepIncSearch) {
  if (!keepIncSearch && !incSearchKeepAlive_ && incSearchActive_) StopIncSearch();
  if (!dataLink_->Active()) return;
  const int target = dataLink_->ActiveRecord() + titleOffset_;
  // The editor is hidden while row_ still names its old row, and both rows are repainted. If the
  // row stays the same, the editor is reloaded only when its text differs from the cell's.
  if (target != row_) {
    if (!(options_ & dgAlwaysShowEditor)) HideEditor();
    InvalidateRow(row_);
    row_ = std::clamp(target, 0, std::max(RowCount() - 1, 0));
    InvalidateRow(row_);
    RefreshEditor();
  } else if (InplaceEditorVisible() && CurrentField() && GetEditText(Col(), row_) != editor_->text()) {
    RefreshEditor();
  }
}

void TCustomDBGridEh::RefreshFromData() {
  // ScopedValue holds the flag for the whole refresh, so a call arriving from one of the steps
  // below returns at once.
  if (inRefresh_) return;
  endo::ScopedValue refreshing(inRefresh_, true);
  ArrangeRows();
  UpdateVerticalScrollBar();
  SyncCurrentRow();
  RefreshEditor();
  InvalidateGrid();
}

void TCustomDBGridEh::ScrollData(int distance) {
  const int oldRow = row_;
  // The active record would fall on or below the separator, so the rows are arranged again before
  // row_ follows it.
  if (dataLink_->ActiveRecord() + titleOffset_ >= RowCount() - (footerRowCount_ > 0 ? footerRowCount_ + 1 : 0))
    ArrangeRows();
  UpdateVerticalScrollBar();
  SyncCurrentRow(incSearchKeepAlive_);
  InvalidateRow(oldRow);
  InvalidateRow(row_);
  if (distance != 0) {
    // The editor is a widget over the cells and does not move with the scrolled rectangle, so it
    // is hidden first.
    const bool editorShown = InplaceEditorVisible();
    HideEditor();
    // After a jump of a full page or more, no painted row can be reused.
    if (std::abs(distance) >= VisibleDataRowCount()) {
      InvalidateGrid();
    } else {
      const int step = defaultRowHeight_ + LineH();
      const int top = RowTop(titleOffset_);
      int bottom = ClientHeight();
      if (footerRowCount_ > 0) bottom = RowTop(RowCount() - footerRowCount_ - 1);
      // Moving forward shifts the pixels up: distance 1 with a step of 20 scrolls by -20, and Qt
      // repaints the strip laid bare. The rectangle ends at the separator, so title and footer
      // stay in place.
      viewport()->scroll(0, -distance * step, QRect(0, top, ClientWidth(), bottom - top));
      if (options_ & dgIndicator) {
        // The shift carried the painted indicator along with its record, so the old and new
        // current rows need theirs redrawn.
        InvalidateCell(0, oldRow);
        InvalidateCell(0, row_);
      }
    }
    if (editorShown && (options_ & dgAlwaysShowEditor)) ShowEditor();
  }
  InvalidateFooter();
}

void TCustomDBGridEh::HandleLinkActive(bool value) {
  if (!value) HideEditor();
  selection_->DataLinkActiveChanged(value);
  // Without a data source the sum list gets null, so it does not keep working on a data set the
  // grid has left.
  sumList_->SetDataSet(DataSource() ? dataLink_->DataSet() : nullptr);
  RequestLayout();
  if (value && (options_ & dgAlwaysShowEditor)) ShowEditor();
  UpdateVerticalScrollBar();
}

// A null field stands for a change of the whole record set and repaints the grid. A single field
// repaints the current row, and only if some column shows it.
void TCustomDBGridEh::RecordValueChanged(TField* field) {
  bool shown = !field;
  for (int i = 0; i < columns_->Count() && !shown; ++i) shown = columns_->Items(i)->Field() == field;
  if (!field)
    InvalidateGrid();
  else if (shown)
    InvalidateRow(row_);
  // Compared with editText_ and not with the live text of the editor, so typing alone does not
  // cause a reload.
  if ((!field || CurrentField() == field) && InplaceEditorVisible() && GetEditText(Col(), row_) != editText_) {
    RefreshEditor();
    editor_->deselect();
  }
}

void TCustomDBGridEh::UpdateVerticalScrollBar() {
  if (!dataLink_->Active()) return;
  QScrollBar* bar = verticalScrollBar();
  int min, max, page, pos;
  const TDataSetState st = dataLink_->DataSet()->State();
  // Sequenced data uses record numbers from 1 to the record count. Otherwise the position is
  // unknown, and the bar has three resting places: 0 at the start, 4 at the end, 2 in between.
  if (sumList_->IsSequenced()) {
    page = VisibleDataRowCount();
    min = 1;
    max = std::max(sumList_->RecordCount(), 1);
    // In states other than browse and edit the slider keeps its place instead of following RecNo.
    pos = (st == dsBrowse || st == dsEdit) ? sumList_->RecNo() : bar->value();
  } else {
    min = 0;
    page = 0;
    max = 4;
    TDataSet* ds = dataLink_->DataSet();
    pos = ds->Bof() ? 0 : ds->Eof() ? 4 : 2;
  }
  if (!vertScrollBar_->Visible()) max = min;
  const int values[4] = {min, max, page, pos};
  // Called on each scroll and refresh, so the bar is left alone when none of the four values
  // changed.
  if (std::equal(values, values + 4, lastVScroll_)) return;
  std::copy(values, values + 4, lastVScroll_);
  QSignalBlocker block(bar);
  bar->setRange(min, max);
  bar->setPageStep(std::max(page, 1));
  bar->setValue(pos);
}

void TCustomDBGridEh::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  if (updateLock_ != 0) return;
  // Auto-fit widths depend on the client width, so they need a full layout. Fixed widths need just
  // the rows, the scroll ranges and the editor's position.
  if (autoFitColWidths_) {
    RequestLayout();
    RefreshEditor();
  } else {
    ArrangeRows();
    UpdateVerticalScrollBar();
    UpdateHorizontalScrollRange();
    PlaceEditor();
  }
  InvalidateGrid();
}

// Postpones a rebuild to the event loop and gives up the caller's layout lock without a layout
// pass. If the layout is still locked when the queued call runs, it queues itself again. With this
// as context, Qt drops the call if the grid is destroyed first.
void TCustomDBGridEh::DeferLayout() {
  if (!layoutQueued_) {
    layoutQueued_ = true;
    // One queued rebuild at a time; it runs from the event loop.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!layoutQueued_) return;
          layoutQueued_ = false;
          if (TryLockLayout())
            UnlockLayout();
          else
            DeferLayout();
        },
        Qt::QueuedConnection);
  }
  DiscardLayoutLock();
}
