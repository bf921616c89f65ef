// Keyboard, mouse, wheel and scroll-bar input of the grid, the in-place
// editor's hooks, and record and column moves with their selections.
#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

#include "grid/core/db_grid.h"
#include "grid/core/inplace_edit.h"
#include "platform/base/scoped_value.h"
#include "platform/core/message_box.h"

namespace {

// Runs one of the edit actions the exchange library gave; nothing without it.
void RunClipboardCommand(void (*command)(TCustomDBGridEh*, bool), TCustomDBGridEh* grid) {
  if (command) command(grid, false);
}

constexpr int kTitleDragStart = 3;    // pixels a title press moves before the column moves
constexpr int kSizingZone = 3;        // pixels each side of a column edge that size it
constexpr int kColumnSelectEdge = 7;  // bottom pixels of a title that select the column
constexpr int kTrackingStart = 60;    // first interval of the selection tracking timer (ms)

// The values of key fields named "a;b": one value for one name, else a list.
QVariant KeyFieldValues(TDataSet* ds, const QString& names) {
  QVariantList values;
  for (const QString& n : names.split(';', Qt::SkipEmptyParts)) values << ds->FieldByName(n.trimmed())->Value();
  // A single key comes back bare, so that GetEditText can compare it directly with the value of
  // the special row.
  return values.size() == 1 ? values[0] : QVariant(values);
}

// Holds the grid's update lock for a scope, released also when an exception
// passes.
class UpdateLock {
 public:
  // Locks have to nest: Tab holds one while MoveRecords, reached through DataKeyDown, takes its
  // own.
  explicit UpdateLock(TCustomDBGridEh* g) : g_(g) { g_->LockUpdates(); }
  ~UpdateLock() { g_->UnlockUpdates(); }
  UpdateLock(const UpdateLock&) = delete;
  UpdateLock& operator=(const UpdateLock&) = delete;

 private:
  TCustomDBGridEh* g_;
};
}  // namespace

// Each type but gstNon needs dgMultiSelect and its own bit in allowedSelections_. Rectangles and
// columns also need dgRowSelect to be off, since there the whole row is the unit.
bool TCustomDBGridEh::SelectionTypeAllowed(TDBGridEhSelectionType type) const {
  if (type == gstNon) return true;
  if (!(options_ & dgMultiSelect) || !(allowedSelections_ & (1 << type))) return false;
  if (type == gstRecordBookmarks || type == gstAll) return true;
  return !(options_ & dgRowSelect);
}

// Shared by the grids of the program. Static storage starts as zeros, so a command nobody has set
// is null and RunClipboardCommand does nothing.
TCustomDBGridEh::TClipboardCommands TCustomDBGridEh::ClipboardCommands;

// Without dghClearSelection the selections stay, but extending_ ends in either case, so the next
// extending move takes a new anchor.
void TCustomDBGridEh::ClearSelections() {
  if ((options_ & dgMultiSelect) && (optionsEh_ & dghClearSelection)) selectedRows_->Clear();
  extending_ = false;
  if (selection_->Kind() != gstNon && (optionsEh_ & dghClearSelection)) {
    selection_->ClearSelection();
    InvalidateGrid();
  }
}

bool TCustomDBGridEh::TakeFocus() {
  if (focusPolicy() == Qt::NoFocus) return true;
  setFocus(Qt::MouseFocusReason);
  // Focus in the editor counts as the grid's own, and so does a state where no widget has it.
  // False means that another widget kept the focus; mousePressEvent then drops the press.
  return hasFocus() || (editor_ && editor_->hasFocus()) || QApplication::focusWidget() == nullptr;
}

// distance is signed, in records. With toEnd only its sign counts. Row mode, which dgRowSelect
// forces, goes record by record and marks on the way; otherwise the data set jumps and the
// selection is a rectangle between the two ends.
void TCustomDBGridEh::MoveRecords(bool select, int distance, bool rowMode, bool toEnd) {
  if (!dataLink_->Active()) return;
  TDataSet* ds = dataLink_->DataSet();
  if (rowMode || (options_ & dgRowSelect)) {
    const bool canSelect = select && SelectionTypeAllowed(gstRecordBookmarks);
    UpdateLock lock(this);
    while (distance != 0) {
      const int dir = distance > 0 ? 1 : -1;
      bool adds = false;
      if (options_ & dgMultiSelect) {
        if (canSelect) {
          if (!extending_) {
            // The first extending step makes the record it leaves the anchor. Its former mark is
            // kept, because in toggle mode the records passed get the opposite of it.
            anchor_ = ds->GetBookmark();
            anchorSelected_ = selectedRows_->IsCurrentRowSelected();
            selectedRows_->SetCurrentRowSelected(toggleMode_ ? !anchorSelected_ : true);
            extending_ = true;
            adds = true;
          } else {
            // Tells whether the move goes back towards the anchor. With the anchor at record 5 and
            // the current one at 8, a step up gives c > 0 and dir < 0: record 8 loses its mark and
            // 7 keeps the one it has. Away from the anchor, the record reached is marked after the
            // move.
            const int c = ds->CompareBookmarks(ds->GetBookmark(), anchor_);
            if ((dir > 0 && c < 0) || (dir < 0 && c > 0)) {
              selectedRows_->SetCurrentRowSelected(toggleMode_ ? anchorSelected_ : false);
            } else {
              adds = true;
            }
          }
        } else {
          ClearSelections();
        }
      }
      // At the end of the data nothing moves. With toEnd this is what ends the loop, as distance
      // is then never reduced.
      if (ds->MoveBy(dir) == 0) break;
      if (adds) selectedRows_->SetCurrentRowSelected(toggleMode_ ? !anchorSelected_ : true);
      if (!toEnd) distance -= dir;
    }
  } else {
    const bool canSelect = select && SelectionTypeAllowed(gstRectangle);
    if (!canSelect) {
      if (toEnd)
        distance > 0 ? ds->Last() : ds->First();
      else
        ds->MoveBy(distance);
    } else {
      UpdateLock lock(this);
      // The fixed corner must be set while the data set is still on the old record; the call after
      // the move drags the other corner.
      if (selection_->Kind() != gstRectangle) selection_->Rect().SelectCell(selectedIndex_, ds->GetBookmark(), false);
      if (toEnd)
        distance > 0 ? ds->Last() : ds->First();
      else
        ds->MoveBy(distance);
      selection_->Rect().SelectCell(selectedIndex_, ds->GetBookmark(), true);
      InvalidateGrid();
    }
  }
  if (updateLock_ == 0) viewport()->update();
}

// gridCol counts the indicator columns too. A direction of 1 or -1 steps over columns without
// width that way; 0 takes the column as given, as Tab and the mouse press do, which have chosen it
// already.
void TCustomDBGridEh::MoveToColumn(int gridCol, int direction, bool select) {
  // Includes the active test, so ds is never null where select is still true below.
  select = select && !(options_ & dgRowSelect) && SelectionTypeAllowed(gstRectangle) && dataLink_->Active();
  TDataSet* ds = dataLink_->Active() ? dataLink_->DataSet() : nullptr;
  if (select && selection_->Kind() != gstRectangle)
    selection_->Rect().SelectCell(selectedIndex_, ds->GetBookmark(), false);
  // The pending text belongs to the column being left, so it is written before selectedIndex_
  // changes.
  if (dataLink_->Active()) dataLink_->UpdateRecord();
  // The inner max keeps the upper bound from falling below the lower one when there are no
  // columns, which std::clamp does not allow.
  gridCol = std::clamp(gridCol, indicatorOffset_, std::max(indicatorOffset_, ColCount() - 1));
  if (direction != 0) {
    while (gridCol >= indicatorOffset_ && gridCol < ColCount() && ColWidths(gridCol) < 1) gridCol += direction;
    // No column with a width lies that way, so the current one stays.
    if (gridCol < indicatorOffset_ || gridCol >= ColCount()) return;
  }
  if (gridCol != Col()) {
    // A handler may move the column itself. That inner call skips OnColExit because of the flag,
    // and the outer one gives up when it sees that Col() has changed.
    if (!inColExit_) {
      const int before = Col();
      endo::ScopedValue exiting(inColExit_, true);
      if (OnColExit) OnColExit(this);
      if (Col() != before) return;
    }
    if (!(options_ & dgAlwaysShowEditor)) HideEditor();
    if (!(options_ & dgRowSelect)) SetCurrentCell(gridCol, row_);
    const TColumnCellKindEh kind = columns_->Count() ? columns_->Items(selectedIndex_)->CellKind() : cckCommonEh;
    if (kind != cckCheckboxesEh && kind != cckKeyImageListEh && (options_ & dgAlwaysShowEditor)) ShowEditor();
    // The column's input-method setting: disabled columns take no composed text.
    if (columns_->Count())
      setAttribute(Qt::WA_InputMethodEnabled, columns_->Items(selectedIndex_)->ImeMode() != imDisable);
    if (OnColEnter) OnColEnter(this);
  }
  if (select) {
    selection_->Rect().SelectCell(selectedIndex_, ds->GetBookmark(), true);
    InvalidateGrid();
  }
  // The search text belongs to the column it was typed in, so a column move ends the search.
  if (incSearchActive_) StopIncSearch();
}

void TCustomDBGridEh::Tab(bool goForward) {
  ClearSelections();
  if (columns_->Count() == 0) return;
  UpdateLock lock(this);
  const int start = Col();
  int c = start;
  TDataSet* ds = dataLink_->Active() ? dataLink_->DataSet() : nullptr;
  // Walks cell by cell to the next column that can be edited, going on to the next or previous
  // record at the row's ends. Hidden, read-only, calculated and unbound columns are passed over.
  for (;;) {
    c += goForward ? 1 : -1;
    if (c >= ColCount()) {
      if (!ds) return;
      // Goes through the Down key so that its rules hold here too, including the new record
      // appended after the last one.
      DataKeyDown(Qt::Key_Down, Qt::NoModifier, QString());
      // No further record and none appended: the column stays where it was.
      if (ds->Eof() && ds->State() != dsInsert) return;
      c = indicatorOffset_;
    } else if (c < indicatorOffset_) {
      if (!ds) return;
      DataKeyDown(Qt::Key_Up, Qt::NoModifier, QString());
      if (ds->Bof()) return;
      c = ColCount() - 1;
    }
    // Once around without finding another column; this also keeps the loop from running forever.
    if (c == start) return;
    TColumnEh* col = columns_->Items(c - indicatorOffset_);
    TField* f = col->Field();
    if (col->Visible() && !col->ReadOnly() && f && f->FieldKind() != fkCalculated && !f->ReadOnly()) break;
  }
  MoveToColumn(c, 0, false);
}

// Returns true only after a deletion has been carried out. Ctrl+Delete comes here when no
// selection of the grid takes it.
bool TCustomDBGridEh::DeleteRecordsConfirmed() {
  if (!dataLink_->Active()) return false;
  TDataSet* ds = dataLink_->DataSet();
  if (readOnly_ || ds->IsEmpty() || !ds->CanModify() || !(allowedOperations_ & alopDeleteEh)) return false;
  // No marked records means the current one is deleted, otherwise the marked ones. The question
  // uses the plural from 2 on.
  const int count = selectedRows_->Count();
  if (options_ & dgConfirmDelete) {
    const QString question = QString::fromUtf8(count > 1 ? kDeleteRecordsQuestion : kDeleteRecordQuestion);
    // Asked as the program's navigators ask: caption "确认", 是 and 否,
    // 否 the default; only 是 deletes.
    bool ok = ConfirmDelete
                  ? ConfirmDelete(question)
                  : endo::MessageDlgCaptioned(question, mtConfirmation, mbYes | mbNo, {}, mbNo, this) == mrYes;
    if (!ok) return false;
  }
  if (count == 0)
    ds->Delete();
  else
    selectedRows_->Delete();
  return true;
}

void TCustomDBGridEh::CycleCheckValue(bool backward) {
  if (columns_->Count() == 0) return;
  TColumnEh* c = columns_->Items(selectedIndex_);
  c->StepValue(backward ? -1 : 1);
}

// Tests the key in a fixed order: Ctrl+F, the keys of a running search, Ctrl combinations, plain
// keys, and last the typed text. Tab calls it with made-up Up and Down keys and no text.
void TCustomDBGridEh::DataKeyDown(int key, Qt::KeyboardModifiers mods, const QString& text) {
  const bool shift = mods & Qt::ShiftModifier, ctrl = mods & Qt::ControlModifier;
  // In toggle mode an extending move gives records the opposite of the anchor's former mark
  // instead of marking them outright.
  toggleMode_ = ctrl || !(optionsEh_ & dghClearSelection);
  // Swapped before any test, so that the code below can take Left as towards the first column in
  // both layouts... in screen terms the keys then follow the mirrored grid.
  if (layoutDirection() == Qt::RightToLeft) {
    if (key == Qt::Key_Left)
      key = Qt::Key_Right;
    else if (key == Qt::Key_Right)
      key = Qt::Key_Left;
  }
  if (!dataLink_->Active()) return;
  TDataSet* ds = dataLink_->DataSet();
  const bool multi = options_ & dgMultiSelect;
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  if (ctrl && key == Qt::Key_F && (optionsEh_ & dghIncSearch)) {
    // An empty text only opens the search. The timeout of -1 starts no timer, so a search opened
    // this way has no time limit.
    IncSearch(QString(), -1, 0);
    return;
  }
  if (incSearchActive_) {
    if (!mods && (enter || key == Qt::Key_Escape || key == Qt::Key_F2)) {
      StopIncSearch();
      return;
    }
    if (!mods && key == Qt::Key_Backspace) {
      // A shorter text still fits the record found, so there is no new search; the row is
      // repainted and the timer restarted.
      incSearchText_.chop(1);
      InvalidateRow(row_);
      StartIncSearchTimer();
      return;
    }
    if (ctrl && enter) {
      // The search text stays as it is; only the walk goes on, backward with Shift.
      IncSearch(QString(), incSearchTimerInterval_, shift ? 2 : 1);
      return;
    }
  }
  const int visibleRows = VisibleDataRowCount();
  if (ctrl) {
    switch (key) {
      case Qt::Key_PageUp:
      case Qt::Key_Up:
        if (!shift) ClearSelections();
        // Goes to the first row in view: with buffer row 4 active the distance is -4.
        MoveRecords(shift && multi, -dataLink_->ActiveRecord(), true, false);
        return;
      case Qt::Key_PageDown:
      case Qt::Key_Down:
        if (!shift) ClearSelections();
        // Goes to the last row in view: with 10 buffer records and row 4 active the distance is 10
        // - 4 - 1 = 5, which ends at row 9.
        MoveRecords(shift && multi, dataLink_->RecordCount() - dataLink_->ActiveRecord() - 1, true, false);
        return;
      case Qt::Key_End:
      case Qt::Key_Home:
        if (shift && multi) {
          MoveRecords(true, key == Qt::Key_End ? 1 : -1, true, true);
        } else {
          ClearSelections();
          key == Qt::Key_End ? ds->Last() : ds->First();
        }
        return;
      case Qt::Key_Left:
        // The direction points inward, so if the outermost column has no width the next one with a
        // width is taken.
        MoveToColumn(indicatorOffset_, 1, false);
        return;
      case Qt::Key_Right:
        MoveToColumn(ColCount() - 1, -1, false);
        return;
      case Qt::Key_Delete:
        // A selection goes to the clipboard library's command, even if that then may not delete;
        // the record question is for the case without a selection.
        if ((editActions_ & geaDeleteEh) && selection_->Kind() != gstNon) {
          if (CanDeleteSelection()) RunClipboardCommand(ClipboardCommands.Delete, this);
        } else {
          DeleteRecordsConfirmed();
        }
        return;
      case Qt::Key_A:
        if (CanSelectAll() && multi) {
          selection_->SelectWholeGrid();
          InvalidateGrid();
        }
        return;
      case Qt::Key_V:
        // During a search the clipboard text lengthens the search text instead of being pasted
        // into cells.
        if (incSearchActive_)
          IncSearch(QApplication::clipboard()->text(), incSearchTimerInterval_, 0);
        else if ((editActions_ & geaPasteEh) && CanPasteSelection())
          RunClipboardCommand(ClipboardCommands.Paste, this);
        return;
      case Qt::Key_Insert:
      case Qt::Key_C:
        if ((editActions_ & geaCopyEh) && CanCopySelection()) RunClipboardCommand(ClipboardCommands.Copy, this);
        return;
      case Qt::Key_X:
        if ((editActions_ & geaCutEh) && CanCutSelection()) RunClipboardCommand(ClipboardCommands.Cut, this);
        return;
      default:
        // Other Ctrl combinations end here, so they never arrive at TypedText as characters.
        return;
    }
  }
  switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      if (!(mods & Qt::AltModifier)) Tab(key == Qt::Key_Tab && !shift);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (optionsEh_ & dghEnterAsTab) Tab(!shift);
      return;
    case Qt::Key_Escape:
      dataLink_->Reset();
      ClearSelections();
      if (!(options_ & dgAlwaysShowEditor)) HideEditor();
      // Escape breaks off a running drag or sizing. EndMouseTracking applies no new size and moves
      // no column.
      if (ownMouseState_ != kOwnMouseIdle || hostSizing_ || hostMoving_) EndMouseTracking();
      return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
      const int d = key == Qt::Key_PageUp ? -visibleRows : visibleRows;
      if (shift && multi) {
        MoveRecords(true, d, false, false);
      } else {
        ClearSelections();
        ds->MoveBy(d);
      }
      return;
    }
    case Qt::Key_End:
    case Qt::Key_Home: {
      const bool end = key == Qt::Key_End;
      // Home and End go along the row when there are several columns to go to. With one column or
      // in row selection they go to the first or last record instead.
      if (columns_->Count() > 1 && !(options_ & dgRowSelect)) {
        if (!(shift && multi)) ClearSelections();
        MoveToColumn(end ? ColCount() - 1 : indicatorOffset_, end ? -1 : 1, shift && multi);
      } else if (shift && multi) {
        MoveRecords(true, end ? 1 : -1, true, true);
      } else {
        ClearSelections();
        end ? ds->Last() : ds->First();
      }
      return;
    }
    case Qt::Key_Left:
    case Qt::Key_Right: {
      const int dir = key == Qt::Key_Left ? -1 : 1;
      if (options_ & dgRowSelect) {
        // In row selection there is no current cell to move, so the arrows scroll the view by one
        // column.
        if (dir < 0 && leftCol_ > fixedCols_) SetLeftCol(leftCol_ - 1);
        if (dir > 0 && leftCol_ < horizontalScrollBar()->maximum()) SetLeftCol(leftCol_ + 1);
      } else if (shift && multi) {
        MoveToColumn(Col() + dir, dir, true);
      } else {
        ClearSelections();
        MoveToColumn(Col() + dir, dir, false);
      }
      return;
    }
    case Qt::Key_Up:
      // An untouched new record at the end is cancelled by Up, and that replaces the move.
      if (ds->State() == dsInsert && !ds->Modified() && !dataLink_->Modified() && ds->RecNo() >= ds->RecordCount()) {
        ds->Cancel();
        return;
      }
      // Without Shift the move runs in row mode, which clears the old selection. With Shift it
      // extends a rectangle, or marks records when dgRowSelect is set.
      MoveRecords(shift, -1, !shift, false);
      return;
    case Qt::Key_Down:
      if (ds->State() == dsInsert && !ds->Modified() && !dataLink_->Modified()) {
        // Down on an untouched new record cancels it unless it is the last. On the last one
        // nothing happens, so holding the key does not pile up empty records.
        if (ds->RecNo() < ds->RecordCount()) ds->Cancel();
        return;
      }
      MoveRecords(shift, 1, !shift, false);
      // Eof after the move means there was no record below. The new one is appended only if
      // editing is on and alopAppendEh allows it.
      if (ds->Eof() && ds->CanModify() && !readOnly_ && (options_ & dgEditing) && (allowedOperations_ & alopAppendEh))
        ds->Append();
      return;
    case Qt::Key_Insert:
      if (shift) {
        if (incSearchActive_)
          IncSearch(QApplication::clipboard()->text(), incSearchTimerInterval_, 0);
        else if ((editActions_ & geaPasteEh) && CanPasteSelection())
          RunClipboardCommand(ClipboardCommands.Paste, this);
        return;
      }
      if (ds->CanModify() && !readOnly_ && (options_ & dgEditing)) {
        ClearSelections();
        // Inserting is preferred; a grid that may only append puts the new record at the end.
        if (allowedOperations_ & alopInsertEh)
          ds->Insert();
        else if (allowedOperations_ & alopAppendEh)
          ds->Append();
      }
      return;
    case Qt::Key_F2:
      ShowEditor();
      return;
    case Qt::Key_Delete:
    case Qt::Key_Space: {
      if (key == Qt::Key_Delete && shift) {
        if ((editActions_ & geaCutEh) && CanCutSelection()) RunClipboardCommand(ClipboardCommands.Cut, this);
        return;
      }
      // Only check box and image list columns treat these keys specially. Elsewhere Space goes on
      // to TypedText like any other character.
      if (columns_->Count() == 0 || (options_ & dgRowSelect)) break;
      TColumnEh* c = columns_->Items(selectedIndex_);
      const TColumnCellKindEh kind = c->CellKind();
      if (kind != cckCheckboxesEh && kind != cckKeyImageListEh) break;
      if (key == Qt::Key_Space) {
        CycleCheckValue(shift);
        return;
      }
      // Delete empties the value, which a required field does not permit.
      if (c->Field() && !c->Field()->Required() && c->CanModifyValue(true))
        c->UpdateDataValue(QString(), QVariant(), false);
      return;
    }
    default:
      break;
  }
  TypedText(text);
}

// Decides whether typed characters feed the search or open the editor. Key presses and committed
// input-method text both end up here.
void TCustomDBGridEh::TypedText(const QString& text) {
  // Keys such as Enter or Escape carry control characters below the space; those are not text.
  if (text.isEmpty() || text[0] < QChar(' ')) return;
  // Three cases lead to a search: one is running already, the column cannot be edited, or
  // searching is preferred and no editor is open.
  const bool incSearch =
      incSearchActive_ || ((optionsEh_ & dghIncSearch) && !CanEditModifyQuiet()) ||
      ((optionsEh_ & dghPreferIncSearch) && !(options_ & dgAlwaysShowEditor) && !InplaceEditorVisible());
  if (incSearch && (optionsEh_ & (dghIncSearch | dghPreferIncSearch))) {
    IncSearch(text, incSearchActive_ ? incSearchTimerInterval_ : GridUnitValues().IncSearchTimeout, 0);
    return;
  }
  if ((options_ & dgEditing) && CanEditShow() && CanEditModify()) {
    ShowEditor();
    if (InplaceEditorVisible()) {
      // The typed text replaces the cell's content. setText does not make a QLineEdit report an
      // edit by the user, so EditorTextEdited is called by hand to record it.
      editor_->setText(text);
      EditorTextEdited(text);
    }
  }
}

bool TCustomDBGridEh::CanEditModifyQuiet() {
  // Whether the current column could be edited, without starting an edit.
  if (columns_->Count() == 0 || !dataLink_->Active()) return false;
  TColumnEh* c = columns_->Items(selectedIndex_);
  return (options_ & dgEditing) && c->CellKind() != cckCheckboxesEh && c->CanModifyValue(false);
}

void TCustomDBGridEh::keyPressEvent(QKeyEvent* e) {
  int key = e->key();
  if (OnKeyDown) OnKeyDown(this, key, e->modifiers());
  // A key that is 0 after the handler has run goes no further.
  if (key == 0) return;
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // Enter writes the pending edit before the key is acted on, as it may move to another column.
    if (!(options_ & dgAlwaysShowEditor) && dataLink_->Active()) dataLink_->UpdateRecord();
  }
  DataKeyDown(key, e->modifiers(), e->text());
  e->accept();
}

void TCustomDBGridEh::keyReleaseEvent(QKeyEvent* e) {
  // Ctrl+clicks on several titles build up one sort order. OnSortMarkingChanged waits for the
  // release of Ctrl, so it comes once for the whole series.
  if (ctrlTitleClick_ && e->key() == Qt::Key_Control) {
    ctrlTitleClick_ = false;
    if ((optionsEh_ & dghAutoSortMarking) && OnSortMarkingChanged) OnSortMarkingChanged(this);
  }
  QAbstractScrollArea::keyReleaseEvent(e);
}

void TCustomDBGridEh::inputMethodEvent(QInputMethodEvent* e) {
  // Committed text arrives as whole characters: it is typed text.
  if (!e->commitString().isEmpty()) TypedText(e->commitString());
  e->accept();
}

// --- mouse --------------------------------------------------------------------

bool TCustomDBGridEh::IsOverSizingZone(int x, int y, int& col) const {
  col = -1;
  if (!(options_ & dgColumnResize) || y < 0 || y >= RowTop(titleOffset_) || titleOffset_ == 0) return false;
  for (int c = indicatorOffset_; c < ColCount(); ++c) {
    const QRect r = CellRect(c, 0);
    if (r.isEmpty()) continue;
    const int edge = r.left() + r.width();
    // Looks on after a hit, so where several edges lie within the zone the rightmost wins and a
    // very narrow column can still be widened. With an edge at 100 the zone is 97 to 103.
    if (std::abs(x - edge) <= kSizingZone) col = c;
  }
  return col >= 0;
}

bool TCustomDBGridEh::IsOverRowSizingZone(int x, int y, int& row) const {
  row = -1;
  if (!rowSizingAllowed_ || indicatorOffset_ == 0) return false;
  int indicators = 0;
  // Rows can be sized only over the indicator columns; this is the width those take with their
  // lines.
  for (int c = 0; c < indicatorOffset_; ++c) indicators += ColWidths(c) + gridLineWidth_;
  if (x < 0 || x >= indicators) return false;
  // The footer band and its separator keep their heights.
  const int lastDataRow = RowCount() - 1 - (footerRowCount_ > 0 ? footerRowCount_ + 1 : 0);
  // With 20 rows and 2 footer rows the last row tested is 16, just above the separator at 17.
  for (int r = titleOffset_; r <= lastDataRow; ++r) {
    const QRect cell = CellRect(0, r);
    if (cell.isEmpty()) continue;
    if (std::abs(y - (cell.top() + cell.height())) <= kSizingZone) row = r;
  }
  return row >= 0;
}

void TCustomDBGridEh::RowHeightsChanged() {
  // Runs once for each finished drag: mouseReleaseEvent sets the flag after it has stored the new
  // height.
  if (!rowSizingDone_) return;
  rowSizingDone_ = false;
  for (int r = titleOffset_; r < RowCount(); ++r) {
    // The first row that differs from the default height is taken as the one the user has dragged.
    if (rowHeights_[r] == defaultRowHeight_) continue;
    // Every row takes the height the user gave one of them.
    rowLines_ = 0;
    rowHeight_ = rowHeights_[r];
    RequestLayout();
    UpdateVerticalScrollBar();
    break;
  }
}

bool TCustomDBGridEh::IsOverFrozenSizing(int x, int y) const {
  int state = 0, index = -1, pos = 0, offset = 0;
  // While a drag of the grid's own is under way the zone is not reported again.
  if (ownMouseState_ != kOwnMouseIdle) return false;
  FrozenSizingHitTest(x, y, state, index, pos, offset);
  return state == kOwnColumnSizing;
}

bool TCustomDBGridEh::DesignHitTest(int x, int y) const {
  int col = -1, row = -1;
  const bool hit = IsOverSizingZone(x, y, col) || IsOverRowSizingZone(x, y, row) || IsOverFrozenSizing(x, y);
  if (hit && !columns_->IsCustomized() && (!dataLink_->Active() || dataLink_->DefaultFields())) return false;
  return hit;
}

// Finds an edge of the frozen columns, or the window's edge where a frozen column runs past it.
// pos is the edge and offset the way from the mouse to it; the state stays kOwnMouseIdle when
// nothing is hit.
void TCustomDBGridEh::FrozenSizingHitTest(int x, int y, int& state, int& index, int& pos, int& offset) const {
  state = kOwnMouseIdle;
  index = -1;
  if (!(options_ & dgColumnResize) || y < 0 || y >= RowTop(titleOffset_)) return;
  int total = 0;
  for (int c = 0; c < indicatorOffset_; ++c) total += ColWidths(c) + gridLineWidth_;
  const int d = gridLineWidth_ > 6 ? 0 : (7 - gridLineWidth_) / 2;
  const int zone = std::max(gridLineWidth_, 7);
  for (int c = indicatorOffset_; c < fixedCols_; ++c) {
    total += std::max(ColWidths(c), 0);
    // This column's edge lies outside the window, so the window's edge stands in for it below.
    if (ClientWidth() < total) {
      index = c;
      break;
    }
    if (x >= total - d && x <= total - d + zone) {
      state = kOwnColumnSizing;
      pos = total;
      offset = total - x;
      index = c;
      return;
    }
    total += gridLineWidth_;
  }
  if (ClientWidth() < total && x >= ClientWidth() - d && x <= ClientWidth()) {
    state = kOwnColumnSizing;
    pos = ClientWidth();
    offset = ClientWidth() - x;
  }
}

void TCustomDBGridEh::DrawSizingLine() {
  // Drawing it twice erases it: the line is shown or hidden in turn and
  // painted over the cells by the next paint.
  sizingLineShown_ = !sizingLineShown_;
  // Repaints three pixels around the present position. To move the line, call this before and
  // after changing sizingPos_, so that both the old and the new strip are painted.
  if (rowSizing_)
    viewport()->update(QRect(0, sizingPos_ - 1, ClientWidth(), 3));
  else
    viewport()->update(QRect(sizingPos_ - 1, 0, 3, ClientHeight()));
}

// Ends any press or drag without applying it. It resets pressedCol_, pressedDown_,
// sizingLineShown_ and the drag flags, so callers must copy what they need first; sizingPos_,
// sizingIndex_ and the move columns keep their values.
void TCustomDBGridEh::EndMouseTracking() {
  if (sizingLineShown_) DrawSizingLine();
  StopTrackingTimer();
  recordDrag_ = false;
  if (pressedDown_) InvalidateRow(0);
  pressedDown_ = false;
  pressedCol_ = -1;
  cellDrag_ = false;
  captured_ = false;
  ownMouseState_ = kOwnMouseIdle;
  hostSizing_ = false;
  rowSizing_ = false;
  if (hostMoving_) {
    hostMoving_ = false;
    viewport()->update();
  }
}

void TCustomDBGridEh::TrackTitlePress(int x, int y) {
  const QPoint cell = MouseCoord(x, y);
  // The title looks pressed only while the mouse is over the cell where the press began, and comes
  // up again when it leaves.
  bool down = viewport()->rect().contains(x, y) && cell.y() == 0 && cell.x() == pressedCol_;
  if (down && useMultiTitle_) {
    if (THeadTreeNode* leaf = LeafOf(pressedCol_ - indicatorOffset_)) {
      const QRect r = CellRect(pressedCol_, 0);
      // In a multi-title the lowest leaf->Height pixels are the column's button; the group titles
      // above do not count.
      down = y >= r.top() + r.height() - leaf->Height + 1;
    }
  }
  if (down != pressedDown_) {
    pressedDown_ = down;
    InvalidateRow(0);
  }
}

// enabled comes in with the title's own setting and a handler may change it. A grid column outside
// the list has no button.
void TCustomDBGridEh::CheckTitleButton(int aCol, bool& enabled) {
  const int index = GridToColumnIndex(aCol);
  if (index < 0 || index >= columns_->Count()) {
    enabled = false;
    return;
  }
  if (OnCheckButton) OnCheckButton(this, aCol, columns_->Items(index), enabled);
}

// The order of the tests decides who gets the press: sizing edges first, then the column selection
// strip, title buttons, the corner cell and last the data cells. The earlier ones return, so
// OnMouseDown is called only for a press that comes through to the end.
void TCustomDBGridEh::mousePressEvent(QMouseEvent* e) {
  const int x = int(e->position().x()), y = int(e->position().y());
  const Qt::KeyboardModifiers mods = e->modifiers();
  const bool shift = mods & Qt::ShiftModifier, ctrl = mods & Qt::ControlModifier;
  checkDownCell_ = QPoint(-1, -1);
  pressPoint_ = lastMouse_ = QPoint(x, y);
  lastButtons_ = e->buttons();
  // Another widget kept the focus, for instance because its input was refused, so the press must
  // not change anything here.
  if (!TakeFocus()) return;
  const bool left = e->button() == Qt::LeftButton;
  // Own sizing of frozen columns and of the last column at the window edge.
  int state = 0, index = -1, pos = 0, offset = 0;
  if (left) FrozenSizingHitTest(x, y, state, index, pos, offset);
  int sizeCol = -1;
  if (left && state == kOwnColumnSizing) {
    ownMouseState_ = kOwnColumnSizing;
    sizingIndex_ = index;
    sizingPos_ = pos;
    // The distance from the mouse to the edge is kept so that the line does not jump: an edge at
    // 100 pressed at 98 gives 2, and with the mouse at 120 the line is at 122.
    sizingOffset_ = offset;
    captured_ = true;
    if (!(optionsEh_ & dghTraceColSizing)) DrawSizingLine();
    return;
  }
  int sizeRow = -1;
  if (left && IsOverRowSizingZone(x, y, sizeRow)) {
    // A pending edit is written before the layout changes under the editor.
    if (dataLink_->Active()) dataLink_->UpdateRecord();
    rowSizing_ = true;
    sizingIndex_ = sizeRow;
    const QRect r = CellRect(0, sizeRow);
    sizingOffset_ = r.top() + r.height() - y;
    sizingPos_ = y + sizingOffset_;
    captured_ = true;
    DrawSizingLine();
    return;
  }
  if (left && IsOverSizingZone(x, y, sizeCol)) {
    if (dataLink_->Active()) dataLink_->UpdateRecord();
    hostSizing_ = true;
    sizingIndex_ = sizeCol;
    const QRect r = CellRect(sizeCol, 0);
    sizingOffset_ = r.left() + r.width() - x;
    sizingPos_ = x + sizingOffset_;
    captured_ = true;
    if (!(optionsEh_ & dghTraceColSizing)) DrawSizingLine();
    return;
  }
  const QPoint cell = MouseCoord(x, y);
  const int dataCol = cell.x() - indicatorOffset_;
  // The lower edge of a title selects the column.
  if (left && cell.y() == 0 && titleOffset_ && dataCol >= 0 && dataCol < columns_->Count() &&
      SelectionTypeAllowed(gstColumns) && dataLink_->Active()) {
    const QRect r = CellRect(cell.x(), 0);
    // For a title from 0 to 24 the strip starts at 17. Above it the press is an ordinary title
    // press.
    if (y >= r.top() + r.height() - kColumnSelectEdge) {
      TColumnEh* c = columns_->Items(dataCol);
      ownMouseState_ = kColumnSelectDrag;
      captured_ = true;
      StartTrackingTimer(kTrackingStart);
      if (shift)
        selection_->Columns().ExtendToColumn(c);
      else if (ctrl)
        selection_->Columns().ToggleColumn(c);
      else
        selection_->Columns().SelectColumn(c, false);
      InvalidateGrid();
      return;
    }
  }
  if (cell.y() >= 0 && cell.y() < titleOffset_ && dataCol >= 0 && dataCol < columns_->Count()) {
    TColumnEh* c = columns_->Items(dataCol);
    bool inGroup = false;
    if (useMultiTitle_)
      if (THeadTreeNode* leaf = LeafOf(dataCol)) {
        const QRect r = CellRect(cell.x(), 0);
        inGroup = y < r.top() + r.height() - leaf->Height + 1;
      }
    if (!inGroup && left) {
      bool button = c->Title().TitleButton();
      CheckTitleButton(cell.x(), button);
      // Set also when the title is no button, because a press on it can still turn into a column
      // move or a title click.
      captured_ = true;
      pressedCol_ = cell.x();
      pressedDown_ = button;
      if (button) InvalidateRow(0);
      return;
    }
  }
  if (cell.y() == 0 && cell.x() == 0 && indicatorOffset_ && titleOffset_ && (options_ & dgMultiSelect) &&
      dataLink_->Active() && SelectionTypeAllowed(gstAll)) {
    // The corner cell works as a switch: it clears whatever is selected, or else selects the whole
    // grid.
    if (selection_->Kind() != gstNon)
      selection_->ClearSelection();
    else
      selection_->SelectWholeGrid();
    InvalidateGrid();
    return;
  }
  const int sepRow = footerRowCount_ > 0 ? RowCount() - footerRowCount_ - 1 : RowCount();
  if (dataLink_->Active() && cell.y() >= titleOffset_ && cell.y() < sepRow) {
    // Held to the end of the block, so the moves and selection changes of one press are painted
    // together.
    UpdateLock lock(this);
    dataLink_->UpdateRecord();
    HideEditor();
    // Remembered before the move: a press on the cell that was current already is what opens the
    // editor below.
    const int oldCol = Col(), oldRow = row_;
    const bool indicator = cell.x() >= 0 && cell.x() < indicatorOffset_;
    const bool rowSelect = (options_ & dgRowSelect) || indicator;
    TDataSet* ds = dataLink_->DataSet();
    const int rowDiff = cell.y() - row_;
    const bool extendRows = shift && (options_ & dgMultiSelect) && rowSelect;
    // When rows are extended, MoveRecords does the moving further down, because it has to mark
    // each record on its way.
    if (rowDiff != 0 && !extendRows) ds->MoveBy(rowDiff);
    if (dataCol >= 0 && dataCol < columns_->Count()) MoveToColumn(cell.x(), 0, false);
    captured_ = true;
    cellDrag_ = true;
    if (!ctrl && !shift && (optionsEh_ & dghClearSelection) && !rowSelect) ClearSelections();
    if (dataCol >= 0 && SelectionTypeAllowed(gstRectangle) && left && !ds->IsEmpty() && !rowSelect) {
      if (shift) {
        if (selection_->Kind() != gstRectangle)
          selection_->Rect().SelectCell(oldCol - indicatorOffset_, ds->GetBookmark(), false);
        selection_->Rect().SelectCell(dataCol, ds->GetBookmark(), true);
      } else {
        // A plain press sets the fixed corner at the pressed cell; the drag then extends the
        // rectangle from there.
        selection_->Rect().SelectCell(dataCol, ds->GetBookmark(), false);
      }
      ownMouseState_ = kRectangleSelectDrag;
      InvalidateGrid();
    }
    if (SelectionTypeAllowed(gstRecordBookmarks) && rowSelect) {
      extending_ = false;
      if (extendRows && rowDiff != 0) {
        extending_ = true;
        toggleMode_ = true;
        MoveRecords(true, rowDiff, true, false);
      } else if (left && (ctrl || !(optionsEh_ & dghClearSelection))) {
        selectedRows_->SetCurrentRowSelected(!selectedRows_->IsCurrentRowSelected());
      } else if (left) {
        if (optionsEh_ & dghClearSelection) ClearSelections();
        selectedRows_->SetCurrentRowSelected(true);
      }
      recordDrag_ = true;
      anchor_ = ds->GetBookmark();
      // Holds the opposite of the row's present mark, as if the press had not changed it. A drag
      // in toggle mode marks with !anchorSelected_, so the rows it passes get the mark the pressed
      // row has now.
      anchorSelected_ = !selectedRows_->IsCurrentRowSelected();
      toggleMode_ = ctrl || !(optionsEh_ & dghClearSelection);
      extending_ = true;
      ownMouseState_ = kRecordSelectDrag;
    }
    if (left && ((cell.x() == oldCol && cell.y() == oldRow) || (options_ & dgAlwaysShowEditor)) && !indicator)
      ShowEditor();
    if (dataCol >= 0 && dataCol < columns_->Count()) {
      const TColumnCellKindEh kind = columns_->Items(dataCol)->CellKind();
      // Only noted here. The value changes in mouseReleaseEvent, and only if the button comes up
      // over the same cell.
      if (kind == cckCheckboxesEh || kind == cckKeyImageListEh) checkDownCell_ = cell;
    }
  }
  if (OnMouseDown) OnMouseDown(this, e->button(), mods, x, y);
}

void TCustomDBGridEh::mouseDoubleClickEvent(QMouseEvent* e) {
  const int x = int(e->position().x()), y = int(e->position().y());
  if (OnDblClick) OnDblClick(this);
  const QPoint cell = MouseCoord(x, y);
  const int dataCol = cell.x() - indicatorOffset_;
  const int sepRow = footerRowCount_ > 0 ? RowCount() - footerRowCount_ - 1 : RowCount();
  if (e->button() == Qt::LeftButton && dataLink_->Active() && dataCol >= 0 && dataCol < columns_->Count() &&
      cell.y() >= titleOffset_ && cell.y() < sepRow) {
    TColumnEh* c = columns_->Items(dataCol);
    const TColumnCellKindEh kind = c->CellKind();
    // Such columns change their value on a double click; the others do so on the release of a
    // single click. Shift goes backward.
    if ((kind == cckCheckboxesEh || kind == cckKeyImageListEh) && c->DblClickNextVal())
      c->StepValue((e->modifiers() & Qt::ShiftModifier) ? -1 : 1);
  }
  // Qt sends a double click in place of the second press, so the handler for presses is called
  // from here as well.
  if (OnMouseDown) OnMouseDown(this, e->button(), e->modifiers(), x, y);
}

void TCustomDBGridEh::mouseMoveEvent(QMouseEvent* e) {
  const int x = int(e->position().x()), y = int(e->position().y());
  lastMouse_ = QPoint(x, y);
  lastButtons_ = e->buttons();
  if (!captured_) {
    // Cursor: sizing zones, record selection over the indicator, column
    // selection over the lower edge of a title.
    int state = 0, index = -1, pos = 0, offset = 0, col = -1;
    FrozenSizingHitTest(x, y, state, index, pos, offset);
    const QPoint cell = MouseCoord(x, y);
    int row = -1;
    // The zones are tested before the selection areas, as in mousePressEvent, so that the cursor
    // shows what a press would do.
    if (state == kOwnColumnSizing || IsOverSizingZone(x, y, col)) {
      viewport()->setCursor(Qt::SplitHCursor);
    } else if (IsOverRowSizingZone(x, y, row)) {
      viewport()->setCursor(Qt::SplitVCursor);
    } else if ((options_ & dgMultiSelect) && dataLink_->Active() && cell.x() == 0 && indicatorOffset_ &&
               cell.y() >= titleOffset_ && !dataLink_->DataSet()->IsEmpty() &&
               SelectionTypeAllowed(gstRecordBookmarks)) {
      viewport()->setCursor(layoutDirection() == Qt::RightToLeft ? GridUnitValues().RowSelectCursorRTL
                                                                 : GridUnitValues().RowSelectCursor);
    } else if ((options_ & dgMultiSelect) && dataLink_->Active() && cell.y() == 0 && titleOffset_ &&
               cell.x() >= indicatorOffset_ && SelectionTypeAllowed(gstColumns) &&
               y >= CellRect(cell.x(), 0).bottom() - kColumnSelectEdge) {
      viewport()->setCursor(GridUnitValues().ColumnSelectCursor);
    } else {
      viewport()->unsetCursor();
    }
    return;
  }
  if (rowSizing_) {
    DrawSizingLine();
    sizingPos_ = y + sizingOffset_;
    DrawSizingLine();
    return;
  }
  if (hostSizing_ || ownMouseState_ == kOwnColumnSizing) {
    if (!(optionsEh_ & dghTraceColSizing)) {
      // The dotted line follows the mouse; the width changes on release.
      DrawSizingLine();
      sizingPos_ = x + sizingOffset_;
      DrawSizingLine();
      return;
    }
    const int col = sizingIndex_;
    const QRect r = CellRect(col, 0);
    if (col >= 0 && !r.isEmpty()) {
      // With the cell starting at 50, an offset of 2 and the mouse at 120 the width becomes 72. It
      // never falls below 1.
      const int w = std::max(x + sizingOffset_ - r.left(), 1);
      if (w != ColWidths(col)) {
        colWidths_[col] = w;
        ColWidthsChanged();
      }
    }
    return;
  }
  if (pressedCol_ >= 0) {
    // A press turns into a column move at the fourth pixel sideways. From then on it is no button
    // press any more.
    if (std::abs(x - pressPoint_.x()) > kTitleDragStart && (options_ & dgColumnResize) && !hostMoving_) {
      pressedDown_ = false;
      InvalidateRow(0);
      hostMoving_ = true;
      moveFromCol_ = pressedCol_;
    }
    if (hostMoving_) {
      // The mouse is held inside the window, so a drag past either side aims at the outermost
      // visible column.
      const QPoint cell = MouseCoord(std::clamp(x, 0, ClientWidth() - 1), 0);
      moveToCol_ = cell.x() >= indicatorOffset_ ? cell.x() : indicatorOffset_;
      viewport()->update();
      return;
    }
    TrackTitlePress(x, y);
    return;
  }
  if (ownMouseState_ == kColumnSelectDrag) {
    const QRect area = DataAreaRect();
    if (x >= area.left() && x <= area.right()) {
      const QPoint cell = MouseCoord(x, 0);
      if (cell.x() >= indicatorOffset_)
        selection_->Columns().ExtendToColumn(columns_->Items(cell.x() - indicatorOffset_));
      InvalidateGrid();
    } else {
      // An interval of 0 brings the first tick at once; TrackSelection then sets the pace by the
      // distance from the edge.
      StartTrackingTimer(0);
    }
    return;
  }
  if (recordDrag_ || cellDrag_ || ownMouseState_ == kRectangleSelectDrag) {
    const QRect area = DataAreaRect();
    const QPoint p(std::clamp(x, 0, ClientWidth() - 1), std::clamp(y, 0, ClientHeight() - 1));
    const QPoint cell = MouseCoord(p.x(), p.y());
    // Moves by the difference between the mouse's row and the current one. Only a rectangle drag
    // leaves row mode, so the other drags mark records.
    if (p.y() >= area.top() && p.y() <= area.bottom() && cell.y() >= titleOffset_ && cell.y() != row_)
      MoveRecords(e->buttons() & Qt::LeftButton, cell.y() - row_, ownMouseState_ != kRectangleSelectDrag, false);
    if (cellDrag_ && p.x() >= area.left() && p.x() <= area.right() && cell.x() >= indicatorOffset_ &&
        cell.x() != Col() && !(options_ & dgRowSelect)) {
      MoveToColumn(cell.x(), cell.x() > Col() ? 1 : -1, ownMouseState_ == kRectangleSelectDrag);
    }
    // Tests the real mouse position, not the clamped one, which can never lie outside the window.
    if (!area.contains(x, y)) StartTrackingTimer(0);
  }
}

void TCustomDBGridEh::mouseReleaseEvent(QMouseEvent* e) {
  const int x = int(e->position().x()), y = int(e->position().y());
  const QPoint cell = MouseCoord(x, y);
  if (rowSizing_) {
    const int row = sizingIndex_;
    const bool applies = sizingLineShown_;
    EndMouseTracking();
    const QRect r = CellRect(0, row);
    // The line must have been shown, and the new height must be at least 2 pixels.
    if (applies && !r.isEmpty() && sizingPos_ - r.top() > 1) {
      rowHeights_[size_t(row)] = sizingPos_ - r.top();
      rowSizingDone_ = true;
      RowHeightsChanged();
    }
    return;
  }
  if (hostSizing_ || ownMouseState_ == kOwnColumnSizing) {
    const int col = sizingIndex_;
    // With dghTraceColSizing no line is drawn and the width has been set during the move already,
    // so nothing is applied here.
    const bool applies = sizingLineShown_;
    EndMouseTracking();
    const QRect r = CellRect(col, 0);
    if (applies && col >= 0 && !r.isEmpty() && sizingPos_ - r.left() > 1) {
      colWidths_[col] = sizingPos_ - r.left();
      ColWidthsChanged();
    }
    return;
  }
  if (hostMoving_) {
    const int from = moveFromCol_, to = moveToCol_;
    EndMouseTracking();
    if (from >= 0 && to >= 0 && from != to) MoveColumn(from, to);
    return;
  }
  ownMouseState_ = kOwnMouseIdle;
  extending_ = false;
  if (pressedCol_ >= 0) {
    // Copied because EndMouseTracking resets both.
    const int col = pressedCol_;
    const bool down = pressedDown_;
    EndMouseTracking();
    if (down && cell.y() == 0 && cell.x() == col) {
      TColumnEh* c = columns_->Items(col - indicatorOffset_);
      if (OnTitleBtnClick) OnTitleBtnClick(this, col - indicatorOffset_, c);
      // Kept for keyReleaseEvent, which reports the new sort order when Ctrl comes up; a click
      // without Ctrl reports it right below.
      ctrlTitleClick_ = e->modifiers() & Qt::ControlModifier;
      if (optionsEh_ & dghAutoSortMarking) {
        c->Title().ToggleSortMarker(ctrlTitleClick_ && (optionsEh_ & dghMultiSortMarking));
        RebuildSortMarkedColumns();
        InvalidateRow(0);
        if (!ctrlTitleClick_ && OnSortMarkingChanged) OnSortMarkingChanged(this);
      }
    }
    if (e->button() == Qt::LeftButton && cell.y() == 0 && cell.x() == col && OnTitleClick)
      OnTitleClick(columns_->Items(col - indicatorOffset_));
    return;
  }
  // Read before EndMouseTracking clears the two flags.
  const bool wasDrag = recordDrag_ || cellDrag_;
  EndMouseTracking();
  if (e->button() == Qt::RightButton && cell.x() >= indicatorOffset_ && cell.x() < ColCount() && cell.y() >= 0) {
    // A column's own menu opens where the mouse was released.
    if (QMenu* menu = columns_->Items(cell.x() - indicatorOffset_)->PopupMenu()) {
      menu->popup(viewport()->mapToGlobal(QPoint(x, y)));
      return;
    }
  }
  if (e->button() == Qt::LeftButton && cell.x() >= indicatorOffset_ && cell.x() < ColCount()) {
    const int sepRow = footerRowCount_ > 0 ? RowCount() - footerRowCount_ - 1 : RowCount();
    if (cell.y() >= titleOffset_ && cell.y() < sepRow && OnCellClick && columns_->Count())
      OnCellClick(columns_->Items(selectedIndex_));
  }
  // Steps the value only if press and release hit the same cell. The x test excludes the mark (-1,
  // -1) for no cell.
  if (wasDrag && checkDownCell_ == cell && checkDownCell_.x() >= 0 && e->button() == Qt::LeftButton) {
    TColumnEh* c = columns_->Items(cell.x() - indicatorOffset_);
    if (!c->DblClickNextVal()) c->StepValue((e->modifiers() & Qt::ShiftModifier) ? -1 : 1);
  }
  checkDownCell_ = QPoint(-1, -1);
}

void TCustomDBGridEh::MoveColumn(int fromCol, int toCol) {
  const int from = GridToColumnIndex(fromCol), to = GridToColumnIndex(toCol);
  if (from < 0 || to < 0 || from >= columns_->Count() || to >= columns_->Count()) return;
  // Compared before SetIndex, since afterwards from is the place of another column. A current
  // column that is moved stays current at its new index.
  const bool current = from == selectedIndex_;
  LockLayout();
  columns_->Items(from)->SetIndex(to);
  UnlockLayout();
  if (current) selectedIndex_ = to;
  if (OnColumnMoved) OnColumnMoved(this, from, to);
}

void TCustomDBGridEh::ColWidthsChanged() {
  // If the layout lock cannot be had, the new widths are not passed on to the columns and the grid
  // is only repainted.
  if ((dataLink_->Active() || columns_->IsCustomized()) && TryLockLayout()) {
    struct Unlock {
      TCustomDBGridEh* g;
      ~Unlock() { g->UnlockLayout(); }
    } unlock{this};
    for (int c = indicatorOffset_; c < ColCount(); ++c) {
      TColumnEh* col = columns_->Items(c - indicatorOffset_);
      if (!col->Visible()) continue;
      const int w = col->ClampWidth(colWidths_[c]);
      // The width the column accepts is written back, so that the grid and the column agree after
      // a drag past its limits.
      colWidths_[c] = w;
      if (!autoFitColWidths_) {
        col->SetWidth(w);
      } else if (w != col->Width()) {
        const int old = std::max(col->Width(), 1);
        // An auto-fitted column keeps a base width that is scaled with the change: a base of 80
        // with the width going from 100 to 150 becomes 120. old is at least 1, so the division
        // holds for a column without width.
        if (col->AutoFitColWidth())
          col->SetAutoFitBaseWidth(std::max(1, col->AutoFitBaseWidth() * w / old));
        else
          col->SetWidth(w);
      }
    }
  } else {
    viewport()->update();
  }
  PlaceEditor();
  if (OnColWidthsChanged) OnColWidthsChanged(this);
}

void TCustomDBGridEh::wheelEvent(QWheelEvent* e) {
  if (dataLink_->Active()) {
    // One wheel step is 120 units. A delta of 240 gives 2 steps, and turning up moves back in the
    // data; a delta below 120 gives 0 and moves nothing.
    const int steps = e->angleDelta().y() / QWheelEvent::DefaultDeltasPerStep;
    if (steps != 0) dataLink_->DataSet()->MoveBy(-steps);
  }
  e->accept();
}

void TCustomDBGridEh::VertScrollAction(int action) {
  if (!dataLink_->Active()) return;
  TDataSet* ds = dataLink_->DataSet();
  QScrollBar* bar = verticalScrollBar();
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      // Aims one record above the buffer's first row, so that the view scrolls and not just the
      // current row moves: with row 3 active the distance is -4.
      ds->MoveBy(-(dataLink_->ActiveRecord() + 1));
      break;
    case QAbstractSlider::SliderSingleStepAdd:
      // Aims one record below the buffer's last row: with 10 records and row 3 active the distance
      // is 7.
      ds->MoveBy(dataLink_->RecordCount() - dataLink_->ActiveRecord());
      break;
    case QAbstractSlider::SliderPageStepSub:
      ds->MoveBy(-VisibleDataRowCount());
      break;
    case QAbstractSlider::SliderPageStepAdd:
      ds->MoveBy(VisibleDataRowCount());
      break;
    case QAbstractSlider::SliderToMinimum:
      ds->First();
      break;
    case QAbstractSlider::SliderToMaximum:
      ds->Last();
      break;
    case QAbstractSlider::SliderMove:
      if (vertScrollBar_->Tracking()) {
        ds->MoveBy(bar->sliderPosition() - sumList_->RecNo());
        // With tracking the data set has followed the thumb already, so the release that comes
        // afterwards must not move it again.
        ignoreNextThumbPosition_ = true;
      }
      return;
    case QAbstractSlider::SliderNoAction: {  // thumb released
      if (ignoreNextThumbPosition_) {
        ignoreNextThumbPosition_ = false;
        break;
      }
      const int pos = bar->sliderPosition();
      // Without record numbers the thumb only has the positions 0 to 4: the first record, a page
      // back, the middle where nothing moves, a page on and the last record.
      if (!sumList_->IsSequenced()) {
        if (pos == 0)
          ds->First();
        else if (pos == 1)
          ds->MoveBy(-VisibleDataRowCount());
        else if (pos == 3)
          ds->MoveBy(VisibleDataRowCount());
        else if (pos == 4)
          ds->Last();
      } else if (pos >= sumList_->RecordCount()) {
        ds->Last();
      } else if (pos <= 1) {
        ds->First();
      } else {
        sumList_->SetRecNo(pos);
      }
      break;
    }
    default:
      return;
  }
  // Clears the remembered scroll bar state before the update, so that no old value matches and the
  // bar is set anew.
  std::fill(lastVScroll_, lastVScroll_ + 4, -1);
  UpdateVerticalScrollBar();
  // The slider position may have run ahead of the bar's value through the user's action. Setting
  // it back leaves the thumb where the data set is.
  bar->setSliderPosition(bar->value());
}

void TCustomDBGridEh::focusInEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusInEvent(e);
  if (options_ & dgRowSelect) InvalidateRow(row_);
  InvalidateCell(Col(), row_);
}

void TCustomDBGridEh::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  if (options_ & dgRowSelect) InvalidateRow(row_);
  InvalidateCell(Col(), row_);
  // Focus that goes to the grid's own editor, or to a widget inside it, does not leave the grid,
  // so nothing is written yet.
  if (editor_ && (QApplication::focusWidget() == editor_ || editor_->isAncestorOf(QApplication::focusWidget()))) return;
  if (!dataLink_->Active()) return;
  TDataSet* ds = dataLink_->DataSet();
  try {
    // With dgCancelOnExit an untouched new record is dropped on leaving; anything else pending is
    // written.
    if ((options_ & dgCancelOnExit) && ds->State() == dsInsert && !ds->Modified() && !dataLink_->Modified())
      ds->Cancel();
    else
      dataLink_->UpdateRecord();
  } catch (...) {
    // The user stays on the failing record.
    setFocus();
    throw;
  }
}

bool TCustomDBGridEh::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* h = static_cast<QHelpEvent*>(e);
    // The event's position counts from the grid's corner, while ShowCellHint expects viewport
    // coordinates.
    if (ShowCellHint(viewport()->mapFrom(this, h->pos()), h->globalPos(), QApplication::keyboardModifiers()))
      return true;
  }
  return QAbstractScrollArea::event(e);
}

bool TCustomDBGridEh::focusNextPrevChild(bool next) {
  // Returning false keeps Qt from moving the focus, so Tab arrives at keyPressEvent as a key.
  if (options_ & dgTabs) return false;
  return QAbstractScrollArea::focusNextPrevChild(next);
}

bool TCustomDBGridEh::viewportEvent(QEvent* e) { return QAbstractScrollArea::viewportEvent(e); }

// --- the in-place editor ----------------------------------------------------------

bool TCustomDBGridEh::InplaceEditorVisible() const { return editor_ && editor_->isVisible(); }

// Says whether an editor may be open at the current cell at all; whether its text may change is up
// to CanEditModify. A selection that the next move would clear, or a running search, keeps it
// closed.
bool TCustomDBGridEh::CanEditShow() {
  // A read-only grid opens no editor: there is nothing to be typed into it.
  if (readOnly_ || layoutLock_ != 0 || !(options_ & dgEditing) || (options_ & dgRowSelect) || columns_->Count() == 0)
    return false;
  const TColumnCellKindEh kind = columns_->Items(selectedIndex_)->CellKind();
  if (kind == cckKeyImageListEh || kind == cckCheckboxesEh) return false;
  if (selection_->Kind() != gstNon && (optionsEh_ & dghClearSelection)) return false;
  return !incSearchActive_;
}

bool TCustomDBGridEh::CanEditModify() {
  if (columns_->Count() == 0 || incSearchActive_) return false;
  if (columns_->Items(selectedIndex_)->CellKind() == cckCheckboxesEh) return false;
  return CanModifyCurrentField();
}

bool TCustomDBGridEh::CanModifyCurrentField() {
  if (readOnly_ || !dataLink_->Active() || dataLink_->ReadOnly() || columns_->Count() == 0) return false;
  // Passes true, where CanEditModifyQuiet passes false to leave the record alone. Call this one
  // when an edit is really meant.
  return columns_->Items(selectedIndex_)->CanModifyValue(true);
}

bool TCustomDBGridEh::CanEditAcceptKey(QChar key) {
  if (!dataLink_->Active() || columns_->Count() == 0) return false;
  TColumnEh* c = columns_->Items(selectedIndex_);
  if (!c->Field()) return false;
  // With a key list the user types the text shown for a key, so the field's own character rules do
  // not apply.
  if (c->HasKeyList() && !c->KeyList().isEmpty()) return true;
  return c->Field()->IsValidChar(key);
}

// Besides returning the text it sets editText_ and editKeyValue_, which WriteEditText relies on
// later. The arguments are not used; the cell is the current column at the active record.
QString TCustomDBGridEh::GetEditText(int, int) {
  if (!dataLink_->Active() || columns_->Count() == 0) return QString();
  TColumnEh* c = columns_->Items(selectedIndex_);
  TField* f = c->Field();
  if (!f) return QString();
  QString text;
  if (c->HasKeyList() && !c->KeyList().isEmpty()) {
    // Turns the stored key into its shown text: the key's place in the key list picks the entry of
    // the pick list. An unknown key gives an empty text.
    const int i = c->KeyList().indexOf(f->Text());
    text = i >= 0 && c->HasPickList() && i < c->PickList().size() ? c->PickList()[i] : QString();
  } else if (drawMemoText_ && f->DataType() == ftMemo) {
    text = f->AsString();
    // Line ends are first brought to "\n", so that an existing "\r\n" is not doubled: "a\r\nb\rc"
    // becomes "a\r\nb\r\nc".
    text.replace("\r\n", "\n").replace('\r', '\n').replace('\n', "\r\n");
  } else {
    text = f->Text();
  }
  editKeyValue_ = QVariant();
  if (f->FieldKind() == fkLookup && !f->KeyFields().isEmpty() && f->DataSet()) {
    editKeyValue_ = KeyFieldValues(f->DataSet(), f->KeyFields());
    const TSpecRowEh& spec = c->DropDownSpecRow();
    if (spec.Visible()) {
      // Null is compared separately, because QVariant can find a null string equal to an empty
      // one.
      const bool isSpecValue = editKeyValue_ == spec.Value() && editKeyValue_.isNull() == spec.Value().isNull();
      TDataSet* lookup = f->LookupDataSet();
      // A lookup of the key by itself that returns an invalid value means that the list has no
      // such record.
      const bool notInList = spec.ShowIfNotInKeyList() && lookup && lookup->Active() &&
                             !lookup->Lookup(f->LookupKeyFields(), editKeyValue_, f->LookupKeyFields()).isValid();
      if (isSpecValue || notInList) {
        editKeyValue_ = spec.Value();
        text = spec.CellText(0);
      }
    }
  }
  editText_ = text;
  return text;
}

QString TCustomDBGridEh::GetEditMask(int, int) {
  if (!dataLink_->Active() || columns_->Count() == 0) return QString();
  TColumnEh* c = columns_->Items(selectedIndex_);
  // A mask describes the field's value, not the list text that stands for it.
  if (!c->Field() || (c->HasKeyList() && !c->KeyList().isEmpty())) return QString();
  return c->Field()->EditMask();
}

// Returns 0 for no limit, which ShowEditor replaces by kLineEditMaxLength. Only string fields have
// one.
int TCustomDBGridEh::GetEditLimit() {
  if (!dataLink_->Active() || columns_->Count() == 0) return 0;
  TColumnEh* c = columns_->Items(selectedIndex_);
  TField* f = c->Field();
  if (!f || (c->HasKeyList() && !c->KeyList().isEmpty())) return 0;
  return f->DataType() == ftString || f->DataType() == ftWideString ? f->Size() : 0;
}

void TCustomDBGridEh::WriteEditText() {
  if (columns_->Count() == 0) return;
  TColumnEh* c = columns_->Items(selectedIndex_);
  TField* f = c->Field();
  // A copy, because a refresh of the editor during the handlers or the update would set editText_
  // anew.
  const QString text = editText_;
  switch (f ? c->CellKind() : cckCommonEh) {
    case cckPickListEh:
      // The handler is only told here; the text is written whatever it answers.
      if (c->OnNotInList && !c->PickList().contains(text, Qt::CaseInsensitive)) {
        bool recheck = false;
        c->OnNotInList(c, text, recheck);
      }
      c->UpdateDataValue(text, QVariant(), true);
      return;
    case cckKeyPickListEh: {
      int i = -1;
      // The first entry that matches without regard to case wins.
      for (int k = 0; k < c->PickList().size(); ++k)
        if (i < 0 && QString::compare(c->PickList()[k], text, Qt::CaseInsensitive) == 0) i = k;
      if (i < 0 && !text.isEmpty() && c->OnNotInList) {
        bool recheck = false;
        c->OnNotInList(c, text, recheck);
        // The handler may have added the entry meanwhile, so the list is searched once more if it
        // asks for that.
        if (recheck)
          for (int k = 0; k < c->PickList().size(); ++k)
            if (i < 0 && QString::compare(c->PickList()[k], text, Qt::CaseInsensitive) == 0) i = k;
      }
      // Keys and texts belong together by place: with the texts "Yes", "No" and the keys "Y", "N",
      // typing "no" gives 1 and so "N". Text without a key gives a null value.
      editKeyValue_ = i >= 0 && i < c->KeyList().size() ? QVariant(c->KeyList()[i]) : QVariant();
      c->UpdateDataValue(text, editKeyValue_, false);
      return;
    }
    case cckLookupFieldEh:
      if (!f->KeyFields().isEmpty()) {
        WriteLookupEditText(c, f, text);
        return;
      }
      c->UpdateDataValue(text, QVariant(), true);
      return;
    default:
      try {
        c->UpdateDataValue(text, QVariant(), true);
      } catch (const EConvertError& e) {
        // The user sees which cell refused the text, not only the text.
        if (!f) throw;
        throw EConvertError(std::string(e.what()) + " for field '" + f->FieldName().toStdString() + "'");
      }
  }
}

// Finds the key that belongs to the text and then writes it. A special row keeps its own value;
// otherwise the key from the opening of the editor, the lookup records and the OnNotInList handler
// are tried in that order.
void TCustomDBGridEh::WriteLookupEditText(TColumnEh* c, TField* f, const QString& text) {
  TDataSet* lookup = f->LookupDataSet();
  const bool lookupOpen = lookup && lookup->Active();
  const TSpecRowEh& spec = c->DropDownSpecRow();
  const bool specRow = spec.Visible() && editKeyValue_ == spec.Value() &&
                       editKeyValue_.isNull() == spec.Value().isNull() && text == spec.CellText(0);
  // The plain editor keeps the key it was opened with; a text typed over it
  // names another lookup record (or none), so the key follows the text.
  if (!specRow && !editKeyValue_.isNull() && lookupOpen &&
      QString::compare(lookup->Lookup(f->LookupKeyFields(), editKeyValue_, f->LookupResultField()).toString(), text,
                       Qt::CaseInsensitive) != 0)
    editKeyValue_ = QVariant();
  auto findText = [&] {
    // Locate moves the lookup data set to the record found, and the key is then read from there.
    if (!lookupOpen || !lookup->Locate(f->LookupResultField(), QVariant(text), loCaseInsensitive)) return false;
    editKeyValue_ = KeyFieldValues(lookup, f->LookupKeyFields());
    return true;
  };
  // The search runs inside the condition and sets the key when it succeeds, so the handler is
  // asked only after a failure. An empty text is not searched and leaves the key null.
  if (editKeyValue_.isNull() && !text.isEmpty() && !findText() && c->OnNotInList) {
    bool recheck = false;
    c->OnNotInList(c, text, recheck);
    if (recheck) findText();
  }
  TDataSet* ds = f->DataSet();
  bool keysModifiable = ds != nullptr;
  for (const QString& name : f->KeyFields().split(';', Qt::SkipEmptyParts)) {
    TField* key = ds ? ds->FindField(name.trimmed()) : nullptr;
    // A key of several fields is written as a whole or not at all: one field that is missing or
    // cannot be modified stops it.
    keysModifiable = keysModifiable && key && key->CanModify();
  }
  if (!keysModifiable) return;
  ds->Edit();
  c->UpdateDataValue(text, editKeyValue_, false);
  // A text that names no lookup record is refused by the field rather than
  // quietly clearing the key.
  if (!specRow && editKeyValue_.isNull() && !text.isEmpty()) f->SetText(text);
}

void TCustomDBGridEh::PlaceEditor() {
  if (!InplaceEditorVisible()) return;
  const QRect r = CellRect(Col(), row_);
  // The cell has been scrolled out of view. Hiding the widget directly leaves editorShown_ as it
  // is, unlike HideEditor.
  if (r.isEmpty()) {
    editor_->hide();
    return;
  }
  editor_->setGeometry(r);
}

void TCustomDBGridEh::ShowEditor() {
  editorShown_ = true;
  if (!editor_ || !dataLink_->Active() || !CanEditShow()) {
    // Refused: the flag falls back to what is really on the screen.
    editorShown_ = editor_ && editor_->isVisible();
    return;
  }
  TColumnEh* c = columns_->Items(selectedIndex_);
  {
    // Marks the text set here as the grid's own, so that EditorTextEdited does not take it for
    // typing and start an edit.
    endo::ScopedValue updating(updatingEditor_, true);
    editor_->setFont(c->Font().Font());
    editor_->setMaxLength(GetEditLimit() > 0 ? GetEditLimit() : kLineEditMaxLength);
    editor_->setText(GetEditText(Col(), row_));
    editor_->setAlignment(c->Alignment() == taRightJustify ? Qt::AlignRight
                          : c->Alignment() == taCenter     ? Qt::AlignHCenter
                                                           : Qt::AlignLeft);
  }
  // Must come before PlaceEditor, which does nothing for a hidden editor.
  editor_->show();
  PlaceEditor();
  if (auto* inplace = qobject_cast<TDBGridInplaceEdit*>(editor_)) inplace->UpdateContents();
  // The editor takes the focus only from the grid itself, never from another widget.
  if (hasFocus()) editor_->setFocus();
  editor_->selectAll();
}

void TCustomDBGridEh::HideEditor() {
  editorShown_ = false;
  if (!editor_ || !editor_->isVisible()) return;
  // Read before hiding, because Qt takes the focus from a widget that is hidden. Pending text is
  // not written here; callers that want it kept call UpdateRecord first.
  const bool focused = editor_->hasFocus();
  editor_->hide();
  if (focused) setFocus();
  InvalidateCell(Col(), row_);
}

// Reloads the text of an open editor for the current record. Unlike ShowEditor it leaves the focus
// and the selected text to the editor.
void TCustomDBGridEh::RefreshEditor() {
  if (!InplaceEditorVisible()) return;
  {
    endo::ScopedValue updating(updatingEditor_, true);
    editor_->setText(GetEditText(Col(), row_));
  }
  PlaceEditor();
  if (auto* inplace = qobject_cast<TDBGridInplaceEdit*>(editor_)) inplace->UpdateContents();
}

void TCustomDBGridEh::EditorTextEdited(const QString& text) {
  if (updatingEditor_) return;
  if (!CanEditModify()) {
    endo::ScopedValue updating(updatingEditor_, true);
    // The edit is not allowed, so the last accepted text is put back, with the flag up to keep
    // this from counting as typing.
    editor_->setText(editText_);
    return;
  }
  editText_ = text;
  // Only the text and the mark are kept for now; the field itself is not written here.
  dataLink_->SetModified();
}

// A key the editor hands on reaches the grid as a key pressed in the grid
// would: whoever watches the grid's keys (a window that answers some of them
// itself) sees it first, so a key gets the same answer wherever the focus is.
void TCustomDBGridEh::KeyFromEditor(const QKeyEvent& k) {
  QKeyEvent copy(k.type(), k.key(), k.modifiers(), k.text(), k.isAutoRepeat(), ushort(k.count()));
  // sendEvent returns after the event has been handled, so a copy on the stack lives long enough.
  QCoreApplication::sendEvent(this, &copy);
}

bool TCustomDBGridEh::eventFilter(QObject* watched, QEvent* e) {
  if (watched == editor_ && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // An open drop-down list takes the keys first.
    if (auto* inplace = qobject_cast<TDBGridInplaceEdit*>(editor_);
        inplace && inplace->WantsKey(k->key(), k->modifiers()))
      return QAbstractScrollArea::eventFilter(watched, e);
    switch (k->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // The text is written before the editor closes and before Tab moves on, while the column
        // it belongs to is still current.
        if (dataLink_->Active()) dataLink_->UpdateRecord();
        if (!(options_ & dgAlwaysShowEditor)) HideEditor();
        if (optionsEh_ & dghEnterAsTab) Tab(!(k->modifiers() & Qt::ShiftModifier));
        return true;
      case Qt::Key_Escape:
        // Reset comes first, so that the pending text is given up before the editor goes.
        dataLink_->Reset();
        if (!(options_ & dgAlwaysShowEditor)) HideEditor();
        return true;
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
        // These keys leave the cell, so its text is written before the grid moves. If that throws,
        // the key is not passed on.
        if (dataLink_->Active()) dataLink_->UpdateRecord();
        KeyFromEditor(*k);
        return true;
      case Qt::Key_Delete:
        // Ctrl+Delete is the grid's: it asks before it deletes the record,
        // and the cell keeps what the editor holds.
        if (!(k->modifiers() & Qt::ControlModifier)) break;
        KeyFromEditor(*k);
        return true;
      default:
        break;
    }
  }
  return QAbstractScrollArea::eventFilter(watched, e);
}
