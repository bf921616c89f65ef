/*
 * Keeps the grid's single selection and its painting in step, and holds the shared cursor, font,
 * size and shortcut values. One kind is current at a time, and each kind other than the whole grid
 * has its own store: a bookmark list, a cell rectangle or a column list. The selecting methods
 * first clear a selection of another kind, then change their own store, and most then set the kind
 * through SwitchKind, which also shows or hides the cell editor. Painting code can ask
 * IsDataCellSelected, which looks in the store of the current kind.
 */
#include "grid/core/selection.h"

#include <QApplication>
#include <QBitmap>
#include <QStyle>
#include <algorithm>

#include "grid/core/db_grid.h"
#include "grid/editors/short_cuts.h"

// Stands outside any namespace because Q_INIT_RESOURCE cannot be used inside one.
static void InitGridResources() { Q_INIT_RESOURCE(grid_resources); }

namespace {

// Hot spots of the grid's arrow cursors, at the arrow tips (pixels of the
// 16 x 16 bitmaps): the bottom of the down arrow; the pointed end of the
// right arrow, mirrored for the left one.
constexpr int kDownArrowTipY = 12;
constexpr int kRightArrowTipX = 11;
constexpr int kSideArrowTipY = 7;

// A pause in typing this long ends an incremental search: long enough for
// a person looking for the next character, short enough that a new search
// starts afresh.
constexpr int kIncSearchTimeoutMs = 1500;

}  // namespace

// --- resources and unit values -------------------------------------------------

QPixmap LoadGridBitmap(const QString& name) {
  // The static initialiser registers the resources once, before the first pixmap is looked up.
  static const bool once = (InitGridResources(), true);
  (void)once;
  return QPixmap(":/grid/" + name);
}

QCursor LoadGridCursor(const QString& name) {
  QPixmap p = LoadGridBitmap(name);
  if (p.isNull()) throw EOutOfResources("Cannot load cursor resource");
  // The arrow tips are the hot spots: the bottom of the down arrow, the
  // pointed end of the side arrows.
  if (name == "DOWNCUREH") return QCursor(p, p.width() / 2, kDownArrowTipY);
  // The left arrow mirrors the right one: in a bitmap 16 pixels wide its tip is at x = 16 - 1 - 11
  // = 4. A name other than the two tested here also gets the mirrored spot.
  if (name == "RIGHTCUREH") return QCursor(p, kRightArrowTipX, kSideArrowTipY);
  return QCursor(p, p.width() - 1 - kRightArrowTipX, kSideArrowTipY);
}

const TDBGridEhUnitValues& GridUnitValues() {
  // Built by the first call, which needs a running QApplication for the pixmaps and the style. If
  // a cursor fails to load, the exception leaves the static unset and the next call tries again.
  static const TDBGridEhUnitValues values = [] {
    TDBGridEhUnitValues v{};
    v.ColumnSelectCursor = LoadGridCursor("DOWNCUREH");
    v.RowSelectCursor = LoadGridCursor("RIGHTCUREH");
    v.RowSelectCursorRTL = LoadGridCursor("LEFTCUREH");
    // Static, because the returned values keep a pointer to it after the lambda has ended.
    static TFont sortIndexFont;
    sortIndexFont.SetName("Arial");
    // The height is negated and one pixel short of the sort marker's: a marker 10 pixels high
    // gives -9.
    sortIndexFont.SetHeight(1 - LoadGridBitmap("DBSMDOWNEH").height());
    v.SortIndexFont = &sortIndexFont;
    QStyle* style = QApplication::style();
    v.CheckBoxCellWidth = style->pixelMetric(QStyle::PM_IndicatorWidth);
    v.CheckBoxCellHeight = style->pixelMetric(QStyle::PM_IndicatorHeight);
    using namespace endo::keys;
    v.IncSearchShortCut = kCtrlFlag | 'F';
    v.IncSearchNextShortCut = kCtrlFlag | VK_RETURN;
    v.IncSearchPriorShortCut = kShiftFlag | kCtrlFlag | VK_RETURN;
    v.IncSearchTimeout = kIncSearchTimeoutMs;
    v.IncSearchColor = clYellow;
    v.IncSearchFontColor = clBlack;
    return v;
  }();
  return values;
}

// --- TDBGridEhSelection --------------------------------------------------------

TBookmarkListEh& TDBGridEhSelection::RecordBookmarks() const { return grid_->SelectedRows(); }

// Changes the kind and the editor but leaves the stores alone, so a caller leaving another kind
// must run ClearSelection first. The editor comes up only when nothing is selected and the grid's
// options ask for it at all times.
void TDBGridEhSelection::SwitchKind(TDBGridEhSelectionType value) {
  if (kind_ == value) return;
  kind_ = value;
  if (value == gstNon && (grid_->Options() & dgAlwaysShowEditor))
    grid_->ShowEditor();
  else
    grid_->HideEditor();
}

void TDBGridEhSelection::ClearSelection() {
  // The destructor runs after the switch below, so the stores are cleared while kind_ still has
  // its old value. It also resets the kind when clearing throws.
  struct Reset {
    TDBGridEhSelection* s;
    ~Reset() {
      s->kind_ = gstNon;
      if (s->grid_->Options() & dgAlwaysShowEditor) s->grid_->ShowEditor();
    }
  } reset{this};
  switch (kind_) {
    case gstRecordBookmarks:
      grid_->SelectedRows().Clear();
      break;
    case gstRectangle:
      rect_.ClearCells();
      break;
    case gstColumns:
      cols_.Clear();
      break;
    case gstAll:
      // This kind has no store to empty; only the painted highlight must go.
      grid_->InvalidateGrid();
      break;
    // The stores stay as they are, so the anchor of a single cell picked by SelectCell survives
    // and can still be extended.
    case gstNon:
      break;
  }
}

void TDBGridEhSelection::SelectWholeGrid() {
  if (kind_ == gstAll) return;
  if (kind_ != gstNon) ClearSelection();
  kind_ = gstAll;
  grid_->InvalidateGrid();
}

void TDBGridEhSelection::DropIfEmpty() {
  // A rectangle or the whole grid is not tested: only the two list kinds can become empty by
  // losing members.
  if ((kind_ == gstRecordBookmarks && grid_->SelectedRows().Count() == 0) ||
      (kind_ == gstColumns && cols_.Count() == 0)) {
    kind_ = gstNon;
    grid_->InvalidateGrid();
  }
}

void TDBGridEhSelection::DataLinkActiveChanged(bool value) {
  grid_->SelectedRows().SetLinkActive(value);
  ClearSelection();
}

bool TDBGridEhSelection::IsDataCellSelected(int dataCol, const TBookmark& bookmark) const {
  switch (kind_) {
    // A selected record covers its whole row, so dataCol is not looked at.
    case gstRecordBookmarks: {
      int index;
      return grid_->SelectedRows().Find(bookmark, index);
    }
    case gstRectangle:
      // A negative column is answered before CellSelected runs, which would throw without active
      // data.
      return dataCol >= 0 && rect_.CellSelected(dataCol, bookmark);
    case gstColumns:
      return dataCol >= 0 && dataCol < grid_->Columns().Count() && cols_.IndexOf(grid_->Columns().Items(dataCol)) >= 0;
    case gstAll:
      return true;
    case gstNon:
      break;
  }
  return false;
}

// --- TDBGridEhSelectionCols ----------------------------------------------------

void TDBGridEhSelectionCols::InsertSorted(TColumnEh* column) {
  // Keeps the list in ascending grid order: with columns 1 and 4 listed, 3 goes in before 4.
  // Duplicates are not checked here, so callers first make sure the column is absent.
  int idx = column->Index();
  for (int i = 0; i < Count(); ++i)
    if (items_[i]->Index() > idx) {
      Insert(i, column);
      return;
    }
  Add(column);
}

void TDBGridEhSelectionCols::Clear() {
  // Repaints before the list is emptied, since the list tells which columns to repaint. The
  // indicator offset turns a data column index into a grid column index.
  for (TColumnEh* c : items_) grid_->InvalidateGridColumn(c->Index() + grid_->IndicatorOffset());
  items_.clear();
  anchor_ = nullptr;
}

void TDBGridEhSelectionCols::SelectColumn(TColumnEh* column, bool extend) {
  TDBGridEhSelection& sel = grid_->Selection();
  if (sel.Kind() != gstColumns) sel.ClearSelection();
  if (!extend) Clear();
  if (IndexOf(column) < 0) InsertSorted(column);
  // Must follow Clear, which drops the anchor. Anchor and sweep end coincide, so a later
  // ExtendToColumn starts a new sweep here.
  anchor_ = sweepEnd_ = column;
  sel.SwitchKind(gstColumns);
  swept_.Clear();
}

void TDBGridEhSelectionCols::ToggleColumn(TColumnEh* column) {
  TDBGridEhSelection& sel = grid_->Selection();
  if (sel.Kind() != gstColumns) sel.ClearSelection();
  // The column becomes the anchor even when it was just removed. A following ExtendToColumn then
  // deselects the columns it sweeps over instead of selecting them.
  if (!Remove(column)) InsertSorted(column);
  grid_->InvalidateGridColumn(column->Index() + grid_->IndicatorOffset());
  anchor_ = sweepEnd_ = column;
  sel.SwitchKind(Count() > 0 ? gstColumns : gstNon);
  swept_.Clear();
}

// Moves the end of a sweep from its last column e to c while the anchor a stays, and visits only
// the stretch between them. Columns the sweep newly reaches take the anchor's state, and those it
// withdraws from get their earlier state back. Without an anchor it acts as SelectColumn.
void TDBGridEhSelectionCols::ExtendToColumn(TColumnEh* column) {
  TDBGridEhSelection& sel = grid_->Selection();
  if (sel.Kind() != gstColumns) sel.ClearSelection();
  if (!anchor_) {
    SelectColumn(column, true);
    anchor_ = column;
  } else {
    TDBGridColumnsEh& cols = grid_->Columns();
    const int a = anchor_->Index();
    const int e = sweepEnd_ ? sweepEnd_->Index() : a;
    const int c = column->Index();
    int s = a, t = c, d = c < a ? -1 : 1, pivot = -1;
    bool undo = false;
    if (a < e) {
      if (c > e) {
        s = e, t = c, d = 1;
      } else if (c < e) {
        // The sweep shrinks. With a = 2, e = 5 and c = 3, columns 5 and 4 are undone and 3 stays.
        // With c = 0 the walk undoes 5, 4 and 3, then from the pivot 2 on extends over 1 and 0.
        s = e, d = -1, undo = true;
        if (c < a) {
          t = c, pivot = a;
        } else {
          t = c + 1;
        }
      } else {
        s = t = c;
      }
    } else if (e < a) {
      if (c < e) {
        s = e, t = c, d = -1;
      } else if (c > e) {
        s = e, d = 1, undo = true;
        if (c > a) {
          t = c, pivot = a;
        } else {
          t = c - 1;
        }
      } else {
        s = t = c;
      }
    }
    // Read once before the loop; the loop leaves the anchor's own state unchanged, so the answer
    // holds throughout.
    const bool anchorSelected = IndexOf(anchor_) >= 0;
    const int offset = grid_->IndicatorOffset();
    // The end test is at the bottom, so both s and t are visited; t must lie in direction d from
    // s.
    for (int i = s;; i += d) {
      if (i == pivot) undo = false;
      TColumnEh* ci = cols.Items(i);
      bool selected = IndexOf(ci) >= 0;
      if (!undo) {
        if (anchorSelected && !selected && ci->Visible()) {
          InsertSorted(ci);
          grid_->InvalidateGridColumn(i + offset);
          // swept_ holds just the columns this sweep changed, so withdrawing spares those that
          // were already selected before it.
          swept_.Add(ci);
        } else if (!anchorSelected && selected && i != a) {
          Remove(ci);
          grid_->InvalidateGridColumn(i + offset);
          swept_.Add(ci);
        }
      } else if (anchorSelected && selected && i != a) {
        if (swept_.Remove(ci)) Remove(ci);
        grid_->InvalidateGridColumn(i + offset);
      } else if (!anchorSelected && !selected && ci->Visible()) {
        if (swept_.Remove(ci)) InsertSorted(ci);
        grid_->InvalidateGridColumn(i + offset);
      }
      if (i == t) break;
    }
  }
  sweepEnd_ = column;
  sel.SwitchKind(Count() > 0 ? gstColumns : gstNon);
}

void TDBGridEhSelectionCols::Revalidate() {
  TDBGridColumnsEh& cols = grid_->Columns();
  // Runs backwards so that erasing does not shift entries still to be checked. Pointers are only
  // compared here; Index() is called in the sort, after absent columns have gone.
  for (int i = Count() - 1; i >= 0; --i) {
    bool present = false;
    for (int k = 0; k < cols.Count() && !present; ++k) present = cols.Items(k) == items_[i];
    if (!present) items_.erase(items_.begin() + i);
  }
  std::stable_sort(items_.begin(), items_.end(), [](TColumnEh* x, TColumnEh* y) { return x->Index() < y->Index(); });
}

void TDBGridEhSelectionCols::ColumnGone(TColumnEh* column) {
  Remove(column);
  swept_.Remove(column);
  if (anchor_ == column) anchor_ = nullptr;
  if (sweepEnd_ == column) sweepEnd_ = nullptr;
  // Comes last, because it judges by the count left after the removal.
  grid_->Selection().DropIfEmpty();
}

// --- TDBGridEhSelectionRect ----------------------------------------------------

void TDBGridEhSelectionRect::ClearCells() {
  // A default cell has column -1, which SelectCell reads as having no anchor.
  anchor_ = TDBCell();
  far_ = TDBCell();
  grid_->InvalidateGrid();
}

bool TDBGridEhSelectionRect::IsDataReady() const {
  TDataSource* src = grid_->DataSource();
  return src && src->DataSet() && grid_->DataLink().Active();
}

void TDBGridEhSelectionRect::CheckReady(const char* message) const {
  if (!IsDataReady()) throw EInvalidGridOperation(message);
}

namespace {
// Shared by the four bound getters, so it names GetBottomRow whichever of them throws.
constexpr const char* kBoundsError = "Error in TDBGridEhSelectionRect.GetBottomRow";
}

TBookmark TDBGridEhSelectionRect::GetBottomRow() const {
  CheckReady(kBoundsError);
  return grid_->DataLink().DataSet()->CompareBookmarks(anchor_.Bookmark, far_.Bookmark) < 0 ? far_.Bookmark
                                                                                            : anchor_.Bookmark;
}

TBookmark TDBGridEhSelectionRect::TopBookmark() const {
  CheckReady(kBoundsError);
  return grid_->DataLink().DataSet()->CompareBookmarks(anchor_.Bookmark, far_.Bookmark) <= 0 ? anchor_.Bookmark
                                                                                             : far_.Bookmark;
}

int TDBGridEhSelectionRect::LeftColumn() const {
  CheckReady(kBoundsError);
  // The far cell may lie on either side of the anchor, so the bounds are worked out on each call.
  return std::min(anchor_.Col, far_.Col);
}

int TDBGridEhSelectionRect::RightColumn() const {
  CheckReady(kBoundsError);
  return std::max(anchor_.Col, far_.Col);
}

bool TDBGridEhSelectionRect::CellSelected(int dataCol, const TBookmark& bookmark) const {
  CheckReady("Error in function TDBGridEhSelectionRect.CellSelected");
  TDataSet* ds = grid_->DataLink().DataSet();
  // Rows are compared in the data set's order; the top and bottom rows and the edge columns belong
  // to the rectangle.
  if (ds->CompareBookmarks(TopBookmark(), bookmark) > 0) return false;
  if (ds->CompareBookmarks(GetBottomRow(), bookmark) < 0) return false;
  if (dataCol > RightColumn()) return false;
  return dataCol >= LeftColumn();
}

void TDBGridEhSelectionRect::SelectCell(int dataCol, const TBookmark& bookmark, bool extend) {
  TDBGridEhSelection& sel = grid_->Selection();
  if (sel.Kind() != gstRectangle) sel.ClearSelection();
  if (anchor_.Col == -1 || !extend) anchor_ = TDBCell{dataCol, bookmark};
  far_ = TDBCell{dataCol, bookmark};
  // One cell alone counts as no selection, but anchor_ and far_ keep it. Picking column 2 and then
  // extending to column 4 thus gives a rectangle over columns 2 to 4.
  if (anchor_.Col == far_.Col && anchor_.Bookmark == far_.Bookmark) {
    if (sel.Kind() == gstRectangle) sel.SwitchKind(gstNon);
  } else {
    sel.SwitchKind(gstRectangle);
  }
  // The control repaints the changed strips of the old and new boxes.
  grid_->InvalidateGrid();
}

std::array<TRectEh, 4> ChangedStrips(const TRectEh& o, const TRectEh& n) {
  std::array<TRectEh, 4> out{};
  TRectEh i{std::max(o.Left, n.Left), std::max(o.Top, n.Top), std::min(o.Right, n.Right), std::min(o.Bottom, n.Bottom)};
  // Boxes that merely share an edge count as apart, and both are returned whole.
  if (i.Left >= i.Right || i.Top >= i.Bottom) {
    out[0] = o;
    out[1] = n;
    return out;
  }
  TRectEh u{std::min(o.Left, n.Left), std::min(o.Top, n.Top), std::max(o.Right, n.Right), std::max(o.Bottom, n.Bottom)};
  auto inside = [](const TRectEh& r, int x, int y) {
    return x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
  };
  auto covered = [&](int x, int y) { return inside(o, x, y) || inside(n, x, y); };
  struct Probe {
    int x1, y1, x2, y2, x3, y3;
  };
  // Three points on each side of the union, in the order left, top, right, bottom. Each side owns
  // one corner, going round, so the strips do not overlap there.
  const Probe probes[4] = {{u.Left, u.Top, u.Left, i.Top, u.Left, i.Bottom},
                           {i.Left, u.Top, i.Right, u.Top, u.Right, u.Top},
                           {u.Right, i.Top, u.Right, i.Bottom, u.Right, u.Bottom},
                           {u.Left, u.Bottom, i.Left, u.Bottom, i.Right, u.Bottom}};
  for (int k = 0; k < 4; ++k) {
    const Probe& p = probes[k];
    TRectEh r;
    // Keeps the stretch of the side that the boxes cover. For {0,0,4,4} and {2,2,6,6} the top side
    // runs from x = 2 to 4, because its corner at x = 6 lies in neither box.
    if (covered(p.x1, p.y1)) {
      r = covered(p.x3, p.y3) ? TRectEh{p.x1, p.y1, p.x3, p.y3} : TRectEh{p.x1, p.y1, p.x2, p.y2};
    } else if (covered(p.x2, p.y2)) {
      r = TRectEh{p.x2, p.y2, p.x3, p.y3};
    } else {
      continue;
    }
    switch (k) {
      case 0:
        // Widens the line found on the side into a strip reaching the intersection. In the example
        // above the left strip becomes {0,0,2,4}.
        r.Right = i.Left;
        break;
      case 1:
        r.Bottom = i.Top;
        break;
      case 2:
        r.Left = i.Right;
        break;
      case 3:
        r.Top = i.Bottom;
        break;
    }
    out[k] = r;
  }
  return out;
}

// --- TDBGridEhScrollBar --------------------------------------------------------

void TDBGridEhScrollBar::SetVisible(bool v) {
  if (visible_ == v) return;
  visible_ = v;
  if (grid_) grid_->RequestLayout();
}

void TDBGridEhScrollBar::Assign(const TDBGridEhScrollBar& source) {
  // Goes through the setter so that a change requests a new layout; the grid and the kind stay the
  // target's own.
  SetVisible(source.visible_);
  tracking_ = source.tracking_;
}
