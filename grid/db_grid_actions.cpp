// Edit-action tests, selection tracking while dragging outside the data
// area, incremental search in the current column and saved row positions.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTimerEvent>

#include "grid/db_grid.h"

namespace {
constexpr int kTrackingBase = 200;  // ms between tracking steps at the data area's edge

// Disables a data set's controls for a scope; they are enabled again also
// when an exception passes, with the grid's search kept alive meanwhile.
class SearchWalk {
 public:
  SearchWalk(TDataSet* ds, bool& keepAlive) : ds_(ds), keepAlive_(keepAlive) { ds_->DisableControls(); }
  ~SearchWalk() {
    // The flag is up only around EnableControls, which may deliver held-back notifications to the
    // grid, and not during the walk itself. It is then set to false, not to its former value, so
    // walks sharing a flag must not nest.
    keepAlive_ = true;
    ds_->EnableControls();
    keepAlive_ = false;
  }
  SearchWalk(const SearchWalk&) = delete;
  SearchWalk& operator=(const SearchWalk&) = delete;

 private:
  TDataSet* ds_;
  bool& keepAlive_;
};
}  // namespace

bool TCustomDBGridEh::CanCopySelection() { return dataLink_->Active() && selection_->Kind() != gstNon; }

bool TCustomDBGridEh::CanPasteSelection() {
  // The active test comes first because the data set is used right after it without a null check.
  if (!dataLink_->Active() || readOnly_) return false;
  TDataSet* ds = dataLink_->DataSet();
  if (!ds->CanModify()) return false;
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  if (!mime || !(mime->hasFormat("application/x-VCLDBIF") || mime->hasText())) return false;
  // In an insert the paste fills a record that is already being added, so the update right is not
  // asked for. With only alopInsertEh allowed, pasting works in dsInsert and is refused in other
  // states.
  return ds->State() == dsInsert || (allowedOperations_ & alopUpdateEh);
}

bool TCustomDBGridEh::CanDeleteSelection() {
  if (!dataLink_->Active() || readOnly_) return false;
  TDataSet* ds = dataLink_->DataSet();
  if (ds->IsEmpty() || !ds->CanModify()) return false;
  switch (selection_->Kind()) {
    case gstRecordBookmarks:
    case gstAll:
      return allowedOperations_ & alopDeleteEh;
    // Clearing cells changes records without removing them, so this needs the update right and not
    // the delete right.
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

// --- incremental search ---------------------------------------------------------

void TCustomDBGridEh::IncSearch(const QString& text, int timeout, int mode) {
  if (!dataLink_->Active() || columns_->Count() == 0) return;
  TDataSet* ds = dataLink_->DataSet();
  TColumnEh* column = columns_->Items(selectedIndex_);
  QString s = incSearchText_ + text;
  // Kept for a search that fails: with "ab" held and "x" typed, no match for "abx" leaves "ab" as
  // the search text.
  const QString old = incSearchText_;
  bool found = false;
  if (!s.isEmpty()) {
    const int n = int(s.size());
    const QString wanted = s.toUpper();
    // Compares beginnings without regard to case: for "ab", n is 2 and "Abc" gives "Ab", then
    // "AB", which matches.
    auto matches = [&](const QString& c) { return c.left(n).toUpper() == wanted; };
    const QString here = column->CellDisplayText();
    // Only mode 0 may stay on the current record. Modes 1 and 2 look for another match and would
    // never get away from this one.
    if (mode == 0 && matches(here)) {
      // The text takes over the cell's own letter case, so "ab" found in "Abc" becomes "Ab".
      s = here.left(n);
      found = true;
    } else {
      // Declared before the position is saved, because saving moves the cursor too. The controls
      // come back at the end of this block, after any restore.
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
      // Each record is tested before the next move, so the one reached by First, Next or Prior is
      // not skipped. Eof turns true only when Next fails to move on, so the last record is tested
      // as well.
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
  // From here on the steps run after a failed search too: the search stays active and its timer
  // starts anew.
  HideEditor();
  incSearchActive_ = true;
  incSearchText_ = found ? s : old;
  InvalidateRow(row_);
  incSearchTimerInterval_ = timeout;
  StartIncSearchTimer();
}

void TCustomDBGridEh::StopIncSearch() {
  // A QBasicTimer keeps firing until stopped, so the timeout that leads here must also end the
  // timer.
  StopIncSearchTimer();
  incSearchActive_ = false;
  incSearchText_.clear();
  InvalidateRow(row_);
  if (options_ & dgAlwaysShowEditor) ShowEditor();
}

void TCustomDBGridEh::StartIncSearchTimer() {
  // A negative interval starts no timer, and 0 fires as soon as the event loop gets to it.
  if (incSearchTimerInterval_ > -1) incSearchTimer_.start(incSearchTimerInterval_, this);
}

void TCustomDBGridEh::StopIncSearchTimer() { incSearchTimer_.stop(); }

void TCustomDBGridEh::SaveRowPosition() {
  TDataSet* ds = dataLink_->DataSet();
  const int a = dataLink_->ActiveRecord(), n = dataLink_->RecordCount();
  // Aims at the middle row of the window. With 10 rows and record 7 active, 7 - 5 + 1 = 3 leads
  // back to row 4; with 9 rows, 7 - 4 + 0 = 3 leads there too.
  const int offset = a - n / 2 + (n + 1) % 2;
  // MoveBy returns the distance really covered. If only one record lies before the current one, -3
  // gives -1, and the way back must be 1, not 3.
  const int moved = ds->MoveBy(-offset);
  savedPositionBookmark_ = ds->GetBookmark();
  ds->MoveBy(-moved);
  savedPositionOffset_ = -moved;
}

void TCustomDBGridEh::RestoreRowPosition() {
  TDataSet* ds = dataLink_->DataSet();
  if (ds->BookmarkValid(savedPositionBookmark_)) ds->GotoBookmark(savedPositionBookmark_);
  ds->MoveBy(savedPositionOffset_);
}

// --- selection tracking -----------------------------------------------------------

void TCustomDBGridEh::StartTrackingTimer(int interval) {
  if (!trackingTimer_.isActive()) {
    trackingTimer_.start(interval, this);
  } else if (interval != trackingInterval_) {
    // A restart begins the wait anew, so once an interval is recorded, calls with the same value
    // leave the timer alone and do not put off the next step.
    trackingTimer_.start(interval, this);
    trackingInterval_ = interval;
  }
}

void TCustomDBGridEh::StopTrackingTimer() {
  if (!trackingTimer_.isActive()) return;
  trackingTimer_.stop();
  trackingInterval_ = -1;
}

void TCustomDBGridEh::TrackSelection() {
  const QRect r = DataAreaRect();
  const QPoint p = lastMouse_;
  if (ownMouseState_ == 2) {
    if (p.x() > r.right()) {
      if (VisibleColCount() + leftCol_ < ColCount()) {
        SetLeftCol(leftCol_ + 1);
        // Uses leftCol_ after the scroll. With 5 visible columns, leftCol_ 3 and one fixed column,
        // 9 is below a ColCount of 12, so the target is 5 + 3 + 1 = 9; with ColCount 9 it is the
        // last visible one, 7.
        const int target = VisibleColCount() + leftCol_ + fixedCols_ < ColCount() ? VisibleColCount() + leftCol_ + 1
                                                                                  : VisibleColCount() + leftCol_ - 1;
        const int index = std::clamp(GridToColumnIndex(target), 0, columns_->Count() - 1);
        selection_->Columns().ExtendToColumn(columns_->Items(index));
      } else {
        const int index = std::clamp(GridToColumnIndex(VisibleColCount() + leftCol_ - 1), 0, columns_->Count() - 1);
        selection_->Columns().ExtendToColumn(columns_->Items(index));
      }
      // The delay shrinks with distance: 10 pixels out waits 100 ms, 20 or more waits 0.
      StartTrackingTimer(std::max(0, kTrackingBase - 10 * (p.x() - r.right())));
      InvalidateGrid();
    } else if (p.x() < r.left()) {
      // Fixed columns do not scroll, so leftCol_ equal to fixedCols_ means the grid is already at
      // its left end.
      if (leftCol_ > fixedCols_) {
        SetLeftCol(leftCol_ - 1);
        const int target = leftCol_ > fixedCols_ ? leftCol_ - 1 : leftCol_;
        selection_->Columns().ExtendToColumn(
            columns_->Items(std::clamp(GridToColumnIndex(target), 0, columns_->Count() - 1)));
      } else {
        selection_->Columns().ExtendToColumn(
            columns_->Items(std::clamp(GridToColumnIndex(leftCol_), 0, columns_->Count() - 1)));
      }
      StartTrackingTimer(std::max(0, kTrackingBase - 10 * (r.left() - p.x())));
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
    // QRect::bottom is the last row inside, so the first pixel below gives 1, just as the first
    // one above the top does.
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
  // Integer division: under 6 pixels the step is 0, 6 to 11 gives 1, and from 48 on it stays at 8.
  const int step = std::min(8, d / 6);
  if (dirY == 0 && dirX == 0) {
    StopTrackingTimer();
    return;
  }
  {
    LockUpdates();
    struct Unlock {
      TCustomDBGridEh* g;
      ~Unlock() { g->UnlockUpdates(); }
    } unlock{this};
    const bool rectDrag = ownMouseState_ == 3;
    // A rectangle drag moves the data set itself further down; doing it here as well would move it
    // twice.
    if (dirY != 0 && !rectDrag) MoveRecords(lastButtons_ & Qt::LeftButton, dirY * step, true, false);
    if (dirX != 0 && cellDrag_) {
      if ((dirX < 0 && leftCol_ > fixedCols_) || (dirX > 0 && VisibleColCount() + leftCol_ < ColCount()))
        SetLeftCol(leftCol_ + dirX);
    }
    if (!recordDrag_ && dirX != 0) MoveToColumn(Col() + dirX, dirX > 0 ? 1 : -1, false);
    if (rectDrag && dataLink_->Active()) {
      dataLink_->DataSet()->MoveBy(dirY * step);
      // Read after MoveToColumn. Dragging left with the grid fully scrolled left takes the
      // rectangle to the first column.
      const int col = dirX < 0 && leftCol_ == fixedCols_ ? 0 : selectedIndex_;
      selection_->Rect().SelectCell(col, dataLink_->DataSet()->GetBookmark(), true);
    }
  }
  // The guard has released its lock by now, so a count still above zero belongs to an outer
  // caller.
  if (updateLock_ == 0) viewport()->update();
  StartTrackingTimer(std::max(0, kTrackingBase - 15 * d));
}

void TCustomDBGridEh::timerEvent(QTimerEvent* e) {
  if (e->timerId() == trackingTimer_.timerId()) {
    // When no drag is left, the next tick stops the timer.
    if (recordDrag_ || cellDrag_ || ownMouseState_ == 2 || ownMouseState_ == 3)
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
