#pragma once
// The grid's one selection: records, a rectangle of cells, columns or the
// whole grid; the scroll-bar options; the grid unit's process-wide values.
#include <QCursor>
#include <QRect>
#include <array>

#include "grid/core/columns.h"
#include "grid/core/grid_data_link.h"

enum TDBGridEhSelectionType : quint8 { gstNon, gstRecordBookmarks, gstRectangle, gstColumns, gstAll };
using TDBGridEhAllowedSelections = quint8;  // bits 1 << gstRecordBookmarks .. 1 << gstAll
constexpr TDBGridEhAllowedSelections kAllSelections =
    (1 << gstRecordBookmarks) | (1 << gstRectangle) | (1 << gstColumns) | (1 << gstAll);

class TDBGridEhSelectionCols : public TColumnsEhList {
 public:
  explicit TDBGridEhSelectionCols(TCustomDBGridEh* grid) : grid_(grid) {}
  TColumnEh* AnchorColumn() const { return anchor_; }
  TColumnEh* SweepEndColumn() const { return sweepEnd_; }
  const TColumnsEhList& SweptColumns() const { return swept_; }
  void InsertSorted(TColumnEh* column);
  void Clear() override;
  void SelectColumn(TColumnEh* column, bool extend);
  void ToggleColumn(TColumnEh* column);
  void ExtendToColumn(TColumnEh* column);
  void Revalidate();
  // A column leaves the grid: every reference to it goes.
  void ColumnGone(TColumnEh* column);

 private:
  TCustomDBGridEh* grid_;
  TColumnEh* anchor_ = nullptr;
  TColumnEh* sweepEnd_ = nullptr;
  TColumnsEhList swept_;
};

struct TDBCell {
  int Col = -1;
  TBookmark Bookmark;
};

class TDBGridEhSelectionRect {
 public:
  explicit TDBGridEhSelectionRect(TCustomDBGridEh* grid) : grid_(grid) {}
  const TDBCell& AnchorCell() const { return anchor_; }
  const TDBCell& FarCell() const { return far_; }
  void ClearCells();
  bool IsDataReady() const;
  TBookmark GetBottomRow() const;
  TBookmark TopBookmark() const;
  int LeftColumn() const;
  int RightColumn() const;
  bool CellSelected(int dataCol, const TBookmark& bookmark) const;
  void SelectCell(int dataCol, const TBookmark& bookmark, bool extend);

 private:
  void CheckReady(const char* message) const;
  TDBCell anchor_, far_;
  TCustomDBGridEh* grid_;
};

// A rectangle by its four edges, as the grid's box arithmetic uses them.
struct TRectEh {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TRectEh&) const = default;
};

// The parts of Old and New that changed: Old and New when apart, else up to
// four strips of their union outside the intersection (all zero when empty).
std::array<TRectEh, 4> ChangedStrips(const TRectEh& oldBox, const TRectEh& newBox);

class TDBGridEhSelection {
 public:
  explicit TDBGridEhSelection(TCustomDBGridEh* grid) : grid_(grid), cols_(grid), rect_(grid) {}
  TDBGridEhSelectionType Kind() const { return kind_; }
  TBookmarkListEh& RecordBookmarks() const;
  TDBGridEhSelectionCols& Columns() { return cols_; }
  TDBGridEhSelectionRect& Rect() { return rect_; }
  void SwitchKind(TDBGridEhSelectionType value);
  void ClearSelection();
  void SelectWholeGrid();
  void DropIfEmpty();
  void DataLinkActiveChanged(bool value);
  bool IsDataCellSelected(int dataCol, const TBookmark& bookmark) const;

 private:
  friend class TDBGridEhSelectionCols;
  TCustomDBGridEh* grid_;
  TDBGridEhSelectionCols cols_;
  TDBGridEhSelectionRect rect_;
  TDBGridEhSelectionType kind_ = gstNon;
};

enum TScrollBarKind { sbHorizontal, sbVertical };

class TDBGridEhScrollBar {
 public:
  TDBGridEhScrollBar(TCustomDBGridEh* grid, TScrollBarKind kind) : grid_(grid), kind_(kind) {}
  TScrollBarKind Kind() const { return kind_; }
  bool Tracking() const { return tracking_; }
  void SetTracking(bool v) { tracking_ = v; }
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  void Assign(const TDBGridEhScrollBar& source);

 private:
  TCustomDBGridEh* grid_;
  TScrollBarKind kind_;
  bool tracking_ = false;
  bool visible_ = true;
};

// The grid unit's process-wide values, made on first use.
struct TDBGridEhUnitValues {
  TFont* SortIndexFont;
  int CheckBoxCellWidth;
  int CheckBoxCellHeight;
  QCursor ColumnSelectCursor;
  QCursor RowSelectCursor;
  QCursor RowSelectCursorRTL;
  int IncSearchShortCut;
  int IncSearchNextShortCut;
  int IncSearchPriorShortCut;
  int IncSearchTimeout;  // milliseconds
  TColor IncSearchColor;
  TColor IncSearchFontColor;
};
const TDBGridEhUnitValues& GridUnitValues();
// A cursor of the grid's resources; raises EOutOfResources
// "Cannot load cursor resource" when it is missing.
QCursor LoadGridCursor(const QString& name);
QPixmap LoadGridBitmap(const QString& name);

class EOutOfResources : public Exception {
 public:
  using Exception::Exception;
};
