// Edit-action tests, selection tracking while dragging outside the data
// area, incremental search in the current column and saved row positions.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTimerEvent>
#include <QToolTip>

#include "grid/core/db_grid.h"
#include "platform/base/scoped_value.h"

namespace {
constexpr int kTrackingBase = 200;  // ms between tracking steps at the data area's edge
// The farther the mouse is past the edge, the faster the selection follows:
// so many ms less per pixel, for a column selection and for the others.
constexpr int kColumnTrackingMsPerPixel = 10;
// With the base of 200 ms the interval reaches 0 at 20 pixels for a column selection and at 14 for
// the others (200 - 15 * 14 = -10, raised to 0 by TrackSelection).
constexpr int kTrackingMsPerPixel = 15;

// Disables a data set's controls for a scope; they are enabled again also
// when an exception passes, with the grid's search kept alive meanwhile.
class SearchWalk {
 public:
  SearchWalk(TDataSet* ds, bool& keepAlive) : ds_(ds), keepAlive_(keepAlive) { ds_->DisableControls(); }
  ~SearchWalk() {
    // Declared before the call so that it is destroyed after it: the flag stays set for as long as
    // EnableControls runs.
    endo::ScopedValue alive(keepAlive_, true);
    ds_->EnableControls();
  }
  // A copy would enable the controls a second time for one disabling.
  SearchWalk(const SearchWalk&) = delete;
  SearchWalk& operator=(const SearchWalk&) = delete;

 private:
  TDataSet* ds_;
  bool& keepAlive_;
};
// Makes the link's active record a buffer row while a hint reads it.
class ActiveRecordScopeForHint {
 public:
  // saved_ is read in the initializer list, before the body moves the active record. row counts
  // buffer rows from 0, without the title rows.
  ActiveRecordScopeForHint(TGridDataLinkEh& link, int row) : link_(link), saved_(link.ActiveRecord()) {
    link_.SetActiveRecord(row);
  }
  ~ActiveRecordScopeForHint() { link_.SetActiveRecord(saved_); }
  ActiveRecordScopeForHint(const ActiveRecordScopeForHint&) = delete;
  ActiveRecordScopeForHint& operator=(const ActiveRecordScopeForHint&) = delete;

 private:
  TGridDataLinkEh& link_;
  int saved_;
};

}  // namespace

bool TCustomDBGridEh::CanCopySelection() { return dataLink_->Active() && selection_->Kind() != gstNon; }

bool TCustomDBGridEh::CanPasteSelection() {
  if (!dataLink_->Active() || readOnly_) return false;
  TDataSet* ds = dataLink_->DataSet();
  if (!ds->CanModify()) return false;
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  if (!mime || !(mime->hasFormat("application/x-VCLDBIF") || mime->hasText())) return false;
  // A record being inserted may be filled by a paste without the update right; in the other states
  // alopUpdateEh is needed.
  return ds->State() == dsInsert || (allowedOperations_ & alopUpdateEh);
}

bool TCustomDBGridEh::CanDeleteSelection() {
  if (!dataLink_->Active() || readOnly_) return false;
  TDataSet* ds = dataLink_->DataSet();
  if (ds->IsEmpty() || !ds->CanModify()) return false;
  // Whole records need the delete right, a rectangle or columns the update right. With nothing
  // selected the answer is no.
  switch (selection_->Kind()) {
    case gstRecordBookmarks:
    case gstAll:
      return allowedOperations_ & alopDeleteEh;
    case gstRectangle:
    case gstColumns:
      return allowedOperations_ & alopUpdateEh;
    default:
      return false;
  }
}

bool TCustomDBGridEh::CanCutSelection() { return CanCopySelection() && CanDeleteSelection(); }

bool TCustomDBGridEh::CanSelectAll() {
  return dataLink_->Active() && !dataLink_->DataSet()->IsEmpty() && (allowedSelections_ & (1 << gstAll));
}

// --- tool tips ----------------------------------------------------------------------

TToolTipsWindow::TToolTipsWindow() : QLabel(nullptr, Qt::ToolTip) {
  setMargin(1);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, endo::ColorToQColor(clInfoBk));
  setPalette(pal);
}

// Sets the label's font, colour and text as well as measuring them, so the window is ready to be
// shown afterwards. A maxWidth of 0 means one unwrapped line.
QRect TToolTipsWindow::CalcHintRect(int maxWidth, const QString& hint, const TFont& font) {
  setFont(font.Font());
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, endo::ColorToQColor(clInfoText));
  setPalette(pal);
  setWordWrap(maxWidth > 0);
  setText(hint);
  const QFontMetrics fm(font.Font());
  const int flags = maxWidth > 0 ? Qt::TextWordWrap : 0;
  QRect r = fm.boundingRect(QRect(0, 0, maxWidth > 0 ? maxWidth : 1 << 16, 1 << 16), flags, hint);
  // Text of 100 by 15 pixels with a margin of 1 gives a window of 106 by 19.
  return QRect(0, 0, r.width() + 2 * margin() + 4, r.height() + 2 * margin() + 2);
}

// Reads the field through the link's active record, so the caller must have set that to the hinted
// row first.
QString TCustomDBGridEh::HintText(TColumnEh* column) {
  TField* f = column->Field();
  switch (column->CellKind()) {
    case cckKeyImageListEh: {
      const int i = f ? column->KeyList().indexOf(f->Text()) : -1;
      return column->HasPickList() && i >= 0 && i < column->PickList().size() ? column->PickList()[i] : QString();
    }
    case cckCheckboxesEh: {
      const int i = int(column->CheckboxState());
      return column->HasPickList() && i < column->PickList().size() ? column->PickList()[i] : QString();
    }
    default:
      return f ? column->CellDisplayText() : QString();
  }
}

// The result says whether the request was dealt with, not whether a hint is seen: a tip left out
// because the text fits also returns true.
bool TCustomDBGridEh::ShowCellHint(const QPoint& pos, const QPoint& globalPos, Qt::KeyboardModifiers mods) {
  const QPoint cell = MouseCoord(pos.x(), pos.y());
  const int dataCol = cell.x() - indicatorOffset_;
  if (dataCol < 0 || dataCol >= columns_->Count() || cell.y() < 0) return false;
  TColumnEh* column = columns_->Items(dataCol);
  const bool titleRow = titleOffset_ > 0 && cell.y() == titleOffset_ - 1;
  // With 20 rows and 2 footer rows the separator is row 17, so data rows end at 16; without a
  // footer the limit is the row count itself.
  const int sepRow = footerRowCount_ > 0 ? RowCount() - footerRowCount_ - 1 : RowCount();
  const bool dataRow = cell.y() >= titleOffset_ && cell.y() < sepRow;
  if (titleRow && !column->Title().Hint().isEmpty()) {
    // The short part of a hint is the part before the bar.
    QToolTip::showText(globalPos, column->Title().Hint().section('|', 0, 0), viewport(), CellRect(cell.x(), cell.y()));
    return true;
  }
  const bool considered =
      ((titleRow && column->Title().ToolTips()) || (dataRow && dataLink_->Active() && column->ToolTips())) &&
      !captured_ && !(mods & Qt::ControlModifier);
  if (!considered) return false;
  QRect r = CellRect(cell.x(), cell.y());
  int rightEdge = r.left() + column->Width();
  QString text;
  TAlignment alignment = taLeftJustify;
  bool wordWrap = false;
  bool always = false;
  if (titleRow) {
    text = column->Title().Caption();
    if (THeadTreeNode* leaf = useMultiTitle_ ? LeafOf(dataCol) : nullptr) {
      text = leaf->Text;
      // The column's own part of a multi-title is its lowest leaf->Height pixels: with the bottom
      // at 59 and a height of 20 it starts at 40. The mouse above that is over a group title,
      // which gets no hint here.
      r.setTop(r.bottom() - leaf->Height + 1);
      if (pos.y() < r.top()) return false;
    }
    wordWrap = useMultiTitle_ || titleHeight_ != 0 || titleLines_ != 0;
    alignment = column->Title().Alignment();
    toolTipFont_.Assign(column->Title().Font());
  } else {
    {
      ActiveRecordScopeForHint scope(*dataLink_, cell.y() - titleOffset_);
      text = HintText(column);
    }
    const TColumnCellKindEh kind = column->CellKind();
    // These texts come from the pick list and not from the cell's display text, so whether they
    // would fit says nothing; they are shown whenever they are not empty.
    always = kind == cckKeyImageListEh || kind == cckCheckboxesEh;
    alignment = always ? taLeftJustify : column->Alignment();
    wordWrap = column->WordWrap() && wordWrapAllowed_;
    if (column->AlwaysShowEditButton()) {
      rightEdge = r.left() + column->Width() - column->EditButtonsWidth();
      r.setRight(std::min(r.right(), rightEdge - 1));
      if (r.right() < pos.x()) text.clear();
    }
    toolTipFont_.Assign(column->Font());
  }
  const int margin = wordWrap ? 2 : 0;
  const QFontMetrics fm(toolTipFont_.Font());
  const int boxWidth = r.width() - margin - 2;
  const QRect measured =
      fm.boundingRect(QRect(0, 0, std::max(boxWidth, 1), 1 << 16), wordWrap ? Qt::TextWordWrap : 0, text);
  const bool cut = measured.width() > boxWidth || measured.height() > r.height() - TextMargin() + 1;
  // Right-aligned text can fit by its width and still be cut, when the visible part of the cell
  // ends before the column does.
  const bool cutRight = alignment == taRightJustify && r.left() + r.width() < rightEdge - 2;
  if (text.isEmpty() || !(always || cut || cutRight)) {
    // A cell that offers tips but whose text fits shows no hint at all.
    QToolTip::hideText();
    if (toolTips_) toolTips_->hide();
    return true;
  }
  if (!toolTips_) toolTips_ = std::make_unique<TToolTipsWindow>();
  const QRect need = toolTips_->CalcHintRect(wordWrap ? r.width() - 4 : 0, text, toolTipFont_);
  const int f = flat_ ? 2 : 1;
  const int w = fm.horizontalAdvance(text);
  QPoint at(r.left() - 1, r.top() - f);
  if (alignment == taRightJustify) at = QPoint(rightEdge + 1 - w - 7, r.top() - f);
  // Text 120 wide in a cell from 100 to 200 gives 87; the window, 126 wide, then ends at 213 and
  // is centred on 150 like the cell.
  if (alignment == taCenter) at = QPoint(rightEdge + 1 - w - 6 + w / 2 - (rightEdge - r.left() - 4) / 2, r.top() - f);
  toolTips_->setGeometry(QRect(viewport()->mapToGlobal(at), need.size()));
  toolTips_->show();
  return true;
}

// --- incremental search ---------------------------------------------------------

void TCustomDBGridEh::IncSearch(const QString& text, int timeout, int mode) {
  // Mode 0 tests the current record and then walks from the first one, mode 1 walks on from the
  // next record and mode 2 back from the previous one. text is added to what was typed before, so
  // a repeated search passes an empty one.
  if (!dataLink_->Active() || columns_->Count() == 0) return;
  TDataSet* ds = dataLink_->DataSet();
  TColumnEh* column = columns_->Items(selectedIndex_);
  QString s = incSearchText_ + text;
  const QString old = incSearchText_;
  bool found = false;
  if (!s.isEmpty()) {
    const int n = int(s.size());
    const QString wanted = s.toUpper();
    auto matches = [&](const QString& c) { return c.left(n).toUpper() == wanted; };
    const QString here = column->CellDisplayText();
    if (mode == 0 && matches(here)) {
      // Keeps the cell's own spelling: "ab" typed on a cell "Abc" becomes "Ab".
      s = here.left(n);
      found = true;
    } else {
      // Made before SaveRowPosition, which moves the data set itself, and destroyed after
      // RestoreRowPosition, so that the controls stay disabled for these moves too.
      SearchWalk walk(ds, incSearchKeepAlive_);
      SaveRowPosition();
      if (mode == 0)
        ds->First();
      else if (mode == 1)
        ds->Next();
      else
        ds->Prior();
      const bool backward = mode == 2;
      // After Next at the last record the data set is at its end already.
      bool ended = (mode == 1 && ds->Eof()) || (mode == 2 && ds->Bof());
      while (!ended) {
        const QString c = column->CellDisplayText();
        if (matches(c)) {
          s = c.left(n);
          found = true;
          break;
        }
        if (backward) {
          ds->Prior();
          ended = ds->Bof();
        } else {
          ds->Next();
          ended = ds->Eof();
        }
      }
      if (!found) RestoreRowPosition();
    }
  }
  HideEditor();
  incSearchActive_ = true;
  // Text that matches nothing is dropped: with "ab" found and "x" typed in vain, the search text
  // stays "ab".
  incSearchText_ = found ? s : old;
  InvalidateRow(row_);
  incSearchTimerInterval_ = timeout;
  StartIncSearchTimer();
}

void TCustomDBGridEh::StopIncSearch() {
  StopIncSearchTimer();
  incSearchActive_ = false;
  incSearchText_.clear();
  InvalidateRow(row_);
  // Must follow the clearing of incSearchActive_, because CanEditShow refuses an editor while a
  // search runs.
  if (options_ & dgAlwaysShowEditor) ShowEditor();
}

void TCustomDBGridEh::StartIncSearchTimer() {
  // Starting a running timer restarts it, so each typed character gives the search its full time
  // again. An interval of -1 starts none.
  if (incSearchTimerInterval_ > -1) incSearchTimer_.start(incSearchTimerInterval_, this);
}

void TCustomDBGridEh::StopIncSearchTimer() { incSearchTimer_.stop(); }

void TCustomDBGridEh::SaveRowPosition() {
  TDataSet* ds = dataLink_->DataSet();
  const int a = dataLink_->ActiveRecord(), n = dataLink_->RecordCount();
  // Leads to the middle of the buffer: with 10 records and row 7 active the offset is 7 - 5 + 1 =
  // 3, so the bookmark is taken on row 4. The way back, 3, is what gets saved, from the distance
  // MoveBy really went.
  const int offset = a - n / 2 + (n + 1) % 2;
  const int moved = ds->MoveBy(-offset);
  savedPositionBookmark_ = ds->GetBookmark();
  ds->MoveBy(-moved);
  savedPositionOffset_ = -moved;
}

void TCustomDBGridEh::RestoreRowPosition() {
  TDataSet* ds = dataLink_->DataSet();
  if (ds->BookmarkValid(savedPositionBookmark_)) ds->GotoBookmark(savedPositionBookmark_);
  // The offset counts from the bookmarked record, so this move has to come second.
  ds->MoveBy(savedPositionOffset_);
}

// --- selection tracking -----------------------------------------------------------

void TCustomDBGridEh::StartTrackingTimer(int interval) {
  if (!trackingTimer_.isActive()) {
    trackingTimer_.start(interval, this);
  } else if (interval != trackingInterval_) {
    // A start puts off the next tick, so an interval equal to the recorded one leaves the running
    // timer alone.
    trackingTimer_.start(interval, this);
    trackingInterval_ = interval;
  }
}

void TCustomDBGridEh::StopTrackingTimer() {
  if (!trackingTimer_.isActive()) return;
  trackingTimer_.stop();
  // No interval asked for by TrackSelection is negative, so -1 matches none of them.
  trackingInterval_ = -1;
}

void TCustomDBGridEh::TrackSelection() {
  const QRect r = DataAreaRect();
  // A timer tick carries no mouse position; the press and move handlers keep the last one here.
  const QPoint p = lastMouse_;
  if (ownMouseState_ == kColumnSelectDrag) {
    if (columns_->Count() == 0) return;
    if (p.x() > r.right()) {
      if (VisibleColCount() + leftCol_ < ColCount()) {
        SetLeftCol(leftCol_ + 1);
        // Worked out after the scroll, with the new leftCol_. The clamp below keeps a target past
        // the last column inside the list.
        const int target = VisibleColCount() + leftCol_ + fixedCols_ < ColCount() ? VisibleColCount() + leftCol_ + 1
                                                                                  : VisibleColCount() + leftCol_ - 1;
        const int index = std::clamp(GridToColumnIndex(target), 0, columns_->Count() - 1);
        selection_->Columns().ExtendToColumn(columns_->Items(index));
      } else {
        const int index = std::clamp(GridToColumnIndex(VisibleColCount() + leftCol_ - 1), 0, columns_->Count() - 1);
        selection_->Columns().ExtendToColumn(columns_->Items(index));
      }
      StartTrackingTimer(std::max(0, kTrackingBase - kColumnTrackingMsPerPixel * (p.x() - r.right())));
      InvalidateGrid();
    } else if (p.x() < r.left()) {
      if (leftCol_ > fixedCols_) {
        SetLeftCol(leftCol_ - 1);
        const int target = leftCol_ > fixedCols_ ? leftCol_ - 1 : leftCol_;
        selection_->Columns().ExtendToColumn(
            columns_->Items(std::clamp(GridToColumnIndex(target), 0, columns_->Count() - 1)));
      } else {
        selection_->Columns().ExtendToColumn(
            columns_->Items(std::clamp(GridToColumnIndex(leftCol_), 0, columns_->Count() - 1)));
      }
      StartTrackingTimer(std::max(0, kTrackingBase - kColumnTrackingMsPerPixel * (r.left() - p.x())));
      InvalidateGrid();
    }
    return;
  }
  int dirY = 0, d = 0, dirX = 0, dx = 0;
  if (p.y() < r.top()) {
    dirY = -1;
    d = r.top() - p.y();
  } else if (p.y() >= r.bottom() + 1) {
    dirY = 1;
    // Counts from 1: with the area's bottom at 99, a mouse at 100 is one pixel outside.
    d = p.y() - (r.bottom() + 1) + 1;
  }
  if (p.x() < r.left()) {
    dirX = -1;
    dx = r.left() - p.x();
  } else if (p.x() >= r.right() + 1) {
    dirX = 1;
    dx = p.x() - (r.right() + 1);
  }
  d = std::max(d, dx);
  // Records per tick grow with the distance: 5 pixels give 0, 13 give 2, and from 48 on it is 8.
  const int step = std::min(8, d / 6);
  if (dirY == 0 && dirX == 0) {
    StopTrackingTimer();
    return;
  }
  {
    LockUpdates();
    // Releases the lock also when a move throws, and before the repaint test below the block.
    struct Unlock {
      TCustomDBGridEh* g;
      ~Unlock() { g->UnlockUpdates(); }
    } unlock{this};
    const bool rectDrag = ownMouseState_ == kRectangleSelectDrag;
    // A rectangle drag moves the data set further down instead, where the selection's corner is
    // set after the move.
    if (dirY != 0 && !rectDrag) MoveRecords(lastButtons_ & Qt::LeftButton, dirY * step, true, false);
    if (dirX != 0 && cellDrag_) {
      if ((dirX < 0 && leftCol_ > fixedCols_) || (dirX > 0 && VisibleColCount() + leftCol_ < ColCount()))
        SetLeftCol(leftCol_ + dirX);
    }
    if (!recordDrag_ && dirX != 0) MoveToColumn(Col() + dirX, dirX > 0 ? 1 : -1, false);
    if (rectDrag && dataLink_->Active()) {
      dataLink_->DataSet()->MoveBy(dirY * step);
      // At the leftmost scroll position the rectangle reaches to the first column; otherwise it
      // follows the current one.
      const int col = dirX < 0 && leftCol_ == fixedCols_ ? 0 : selectedIndex_;
      selection_->Rect().SelectCell(col, dataLink_->DataSet()->GetBookmark(), true);
    }
  }
  if (updateLock_ == 0) viewport()->update();
  StartTrackingTimer(std::max(0, kTrackingBase - kTrackingMsPerPixel * d));
}

void TCustomDBGridEh::timerEvent(QTimerEvent* e) {
  // A tick that comes after the drag has ended finds none of these states and stops the timer
  // itself.
  if (e->timerId() == trackingTimer_.timerId()) {
    if (recordDrag_ || cellDrag_ || ownMouseState_ == kColumnSelectDrag || ownMouseState_ == kRectangleSelectDrag)
      TrackSelection();
    else
      StopTrackingTimer();
    return;
  }
  if (e->timerId() == incSearchTimer_.timerId()) {
    StopIncSearch();
    return;
  }
  QAbstractScrollArea::timerEvent(e);
}
