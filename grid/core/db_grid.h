#pragma once
// TCustomDBGridEh: the data grid control. It holds the grid's properties and
// defaults, columns, data link, selected rows, selection and layout locks,
// and its own cell geometry (column widths, row heights, fixed columns and
// rows, left column, current cell): rows are the title rows, then one row
// per record of the data link's buffer (the records that fit), then the
// separator and footer rows. Moving through the data set moves the buffer;
// only the horizontal position is the grid's own. Layout, drawing, input and
// the edit actions live in db_grid_layout.cpp, db_grid_paint.cpp,
// db_grid_input.cpp and db_grid_actions.cpp.
#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <memory>
#include <set>

#include "grid/core/columns.h"
#include "grid/core/grid_data_link.h"
#include "grid/core/head_tree.h"
#include "grid/core/selection.h"
#include "grid/core/sum_list.h"

class QPainter;

enum TDBGridOption {
  dgEditing = 1 << 0,
  dgAlwaysShowEditor = 1 << 1,
  dgTitles = 1 << 2,
  dgIndicator = 1 << 3,
  dgColumnResize = 1 << 4,
  dgColLines = 1 << 5,
  dgRowLines = 1 << 6,
  dgTabs = 1 << 7,
  dgRowSelect = 1 << 8,
  dgAlwaysShowSelection = 1 << 9,
  dgConfirmDelete = 1 << 10,
  dgCancelOnExit = 1 << 11,
  dgMultiSelect = 1 << 12
};
using TDBGridOptions = int;
constexpr TDBGridOptions kDefaultGridOptions = dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines |
                                               dgRowLines | dgTabs | dgConfirmDelete | dgCancelOnExit;

enum TDBGridEhOption {
  dghFixed3D = 1 << 0,
  dghFrozen3D = 1 << 1,
  dghFooter3D = 1 << 2,
  dghData3D = 1 << 3,
  dghResizeWholeRightPart = 1 << 4,
  dghHighlightFocus = 1 << 5,
  dghClearSelection = 1 << 6,
  dghFitRowHeightToText = 1 << 7,
  dghAutoSortMarking = 1 << 8,
  dghMultiSortMarking = 1 << 9,
  dghEnterAsTab = 1 << 10,
  dghTraceColSizing = 1 << 11,
  dghIncSearch = 1 << 12,
  dghPreferIncSearch = 1 << 13,
  dghRowHighlight = 1 << 14
};
using TDBGridEhOptions = int;

enum TDBGridEhEditAction { geaCutEh = 1, geaCopyEh = 2, geaPasteEh = 4, geaDeleteEh = 8, geaSelectAllEh = 16 };
using TDBGridEhEditActions = int;

// The brush, pen and font a drawing event sees, over the grid's painter.
struct TCanvas {
  QPainter* Painter = nullptr;
  TColor BrushColor = clWindow;
  TColor PenColor = clBlack;
  TFont Font;
};

// One axis of the grid's layout (widths across, heights down).
struct TGridAxisLayoutEh {
  int EffectiveLineWidth = 0;
  int FixedBoundary = 0;
  int FrozenExtent = 0;
  int GridBoundary = 0;
  int GridExtent = 0;
  int LastFullVisibleCell = 0;
  int FullVisBoundary = 0;
  int FooterExtent = 0;
  int FixedCellCount = 0;
  int FirstGridCell = 0;
  int GridCellCount = 0;
  std::function<int(int)> GetExtent;
};
struct TGridLayoutInfoEh {
  TGridAxisLayoutEh Horz, Vert;
};

enum TDBGridEhAllowedOperation { alopInsertEh = 1, alopUpdateEh = 2, alopDeleteEh = 4, alopAppendEh = 8 };
using TDBGridEhAllowedOperations = int;

// The window of the grid's tool tips: the cell's full text in the cell's
// font, placed over the cell.
class TToolTipsWindow : public QLabel {
  Q_OBJECT
 public:
  TToolTipsWindow();
  // The font of the tip becomes Font (in the info-text colour); returns the
  // size the hint needs, wrapped at MaxWidth when it is positive.
  QRect CalcHintRect(int maxWidth, const QString& hint, const TFont& font);
};

class TCustomDBGridEh : public QAbstractScrollArea {
  Q_OBJECT
  // Set by name by the skin of the window (the face colour while skinned).
  Q_PROPERTY(int FixedColor READ FixedColor WRITE SetFixedColor)
  // Set by name by the skin of the window too: the colour of the title
  // texts that follow TitleFont (the skin's text colour while skinned).
  Q_PROPERTY(int TitleFontColor READ TitleFontColor WRITE SetTitleFontColor)
 public:
  explicit TCustomDBGridEh(QWidget* parent = nullptr);
  ~TCustomDBGridEh() override;

  // --- properties the model reads -----------------------------------------
  TDBGridEhAllowedOperations AllowedOperations() const { return allowedOperations_; }
  void SetAllowedOperations(TDBGridEhAllowedOperations v) { allowedOperations_ = v; }
  TDBGridEhAllowedSelections AllowedSelections() const { return allowedSelections_; }
  void SetAllowedSelections(TDBGridEhAllowedSelections v);
  bool AutoFitColWidths() const { return autoFitColWidths_; }
  void SetAutoFitColWidths(bool v);
  TColor Color() const { return color_; }
  void SetColor(TColor v);
  TColumnDefValuesEh& ColumnDefValues() { return *columnDefValues_; }
  TDBGridColumnsEh& Columns() { return *columns_; }
  TDataSource* DataSource() const { return dataLink_->DataSource(); }
  void SetDataSource(TDataSource* v);
  int DefaultColWidth() const { return defaultColWidth_; }
  void SetDefaultColWidth(int v) { defaultColWidth_ = v; }
  bool DrawMemoText() const { return drawMemoText_; }
  void SetDrawMemoText(bool v);
  TColor FixedColor() const { return fixedColor_; }
  void SetFixedColor(TColor v);
  bool Flat() const { return flat_; }
  void SetFlat(bool v);
  TColor FooterColor() const { return footerColor_; }
  void SetFooterColor(TColor v);
  TFont& Font() { return *font_; }
  TFont& FooterFont() { return *footerFont_; }
  int FooterRowCount() const { return footerRowCount_; }
  void SetFooterRowCount(int v);
  int FrozenCols() const { return frozenCols_; }
  void SetFrozenCols(int v);
  TImeMode ImeMode() const { return imeMode_; }
  void SetImeMode(TImeMode v) { imeMode_ = v; }
  QString ImeName() const { return imeName_; }
  void SetImeName(const QString& v) { imeName_ = v; }
  TDBGridOptions Options() const { return options_; }
  void SetOptions(TDBGridOptions v);
  TDBGridEhOptions OptionsEh() const { return optionsEh_; }
  void SetOptionsEh(TDBGridEhOptions v);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v);
  TFont& TitleFont() { return *titleFont_; }
  TColor TitleFontColor() const { return titleFont_->Color(); }
  void SetTitleFontColor(TColor v);
  bool UseMultiTitle() const { return useMultiTitle_; }
  void SetUseMultiTitle(bool v);
  bool DefaultDrawing() const { return defaultDrawing_; }
  void SetDefaultDrawing(bool v) { defaultDrawing_ = v; }
  TDBGridEhEditActions EditActions() const { return editActions_; }
  void SetEditActions(TDBGridEhEditActions v) { editActions_ = v; }
  int MinAutoFitWidth() const { return minAutoFitWidth_; }
  void SetMinAutoFitWidth(int v);
  int RowHeight() const { return rowHeight_; }
  void SetRowHeight(int v);
  int RowLines() const { return rowLines_; }
  void SetRowLines(int v);
  bool RowSizingAllowed() const { return rowSizingAllowed_; }
  void SetRowSizingAllowed(bool v) { rowSizingAllowed_ = v; }
  int TitleHeight() const { return titleHeight_; }
  void SetTitleHeight(int v);
  int TitleLines() const { return titleLines_; }
  void SetTitleLines(int v);
  TImageList* TitleImages() const { return titleImages_; }
  void SetTitleImages(TImageList* v);
  int VTitleMargin() const { return vTitleMargin_; }
  void SetVTitleMargin(int v);
  TDBGridEhSumList& SumList() { return *sumList_; }
  TDBGridEhScrollBar& HorzScrollBar() { return *horzScrollBar_; }
  TDBGridEhScrollBar& VertScrollBar() { return *vertScrollBar_; }

  // --- state ---------------------------------------------------------------
  TGridDataLinkEh& DataLink() { return *dataLink_; }
  TBookmarkListEh& SelectedRows() { return *selectedRows_; }
  TDBGridEhSelection& Selection() { return *selection_; }
  TColumnsEhList& SortMarkedColumns() { return sortMarkedColumns_; }
  TColumnsEhList& VisibleColumns() { return visibleColumns_; }
  int IndicatorOffset() const { return indicatorOffset_; }
  int TitleOffset() const { return titleOffset_; }
  int SelectedIndex() const { return selectedIndex_; }  // current column index, -1 none
  void SetSelectedIndex(int v) { selectedIndex_ = v; }
  TField* CurrentField();
  bool InDataLinkLayoutChange() const { return inDataLinkLayoutChange_; }
  bool CanEditCurrentRecord();
  // Grid column width the layout gave a column (-1: hidden behind a line).
  int GridColumnWidth(int dataCol) const;
  void SetGridColumnWidth(int dataCol, int width);

  // --- host cell geometry ---------------------------------------------------
  int ColCount() const { return int(colWidths_.size()); }
  int RowCount() const { return int(rowHeights_.size()); }
  void SetRowCount(int v);
  int FixedCols() const { return fixedCols_; }
  int FixedRows() const { return fixedRows_; }
  int ColWidths(int col) const { return col >= 0 && col < ColCount() ? colWidths_[col] : 0; }
  void SetColWidths(int col, int width);
  int RowHeights(int row) const { return row >= 0 && row < RowCount() ? rowHeights_[row] : 0; }
  void SetRowHeights(int row, int height);
  int DefaultRowHeight() const { return defaultRowHeight_; }
  int TitleRowHeight() const { return titleRowHeight_; }
  int GridLineWidth() const { return gridLineWidth_; }
  int LeftCol() const { return leftCol_; }
  void SetLeftCol(int v);
  int TopRow() const { return fixedRows_; }
  int Col() const { return selectedIndex_ + indicatorOffset_; }
  int Row() const { return row_; }
  // Top of a grid row in viewport coordinates (-1 outside).
  int RowTop(int row) const;
  // Cell rectangle in viewport coordinates (empty when not shown).
  QRect CellRect(int col, int row) const;
  QRect CellRectOf(int col, int row) const { return CellRect(col, row); }
  // The cell under a viewport point (-1 parts outside).
  QPoint MouseCoord(int x, int y) const;
  int VisibleColCount() const;
  int VisibleRowCount() const;  // fully visible rows below the titles
  int VisibleDataRowCount() const;
  int DataRowCount() const;
  QRect DataAreaRect() const;
  int GridToColumnIndex(int gridCol) const { return gridCol - indicatorOffset_; }
  int ColumnToGridIndex(int index) const { return index + indicatorOffset_; }
  int CurrentColumnIndex() const { return selectedIndex_; }
  bool WordWrapAllowed() const { return wordWrapAllowed_; }
  int EditButtonWidth() const { return editButtonWidth_; }
  int EditButtonHeight() const { return editButtonHeight_; }
  int TextMargin() const { return flat_ ? 2 : 4; }

  // --- multi titles ---------------------------------------------------------
  THeadTreeNode& HeadTree() { return headTree_; }
  THeadTreeNode* LeafOf(int columnIndex) const;
  void SetLeafTable(const std::vector<THeadTreeNode*>& leaves) { leafTable_ = leaves; }
  int MeasureHeaderLevel(THeadTreeNode* node);

  // --- drawing --------------------------------------------------------------
  TCanvas& Canvas() { return canvas_; }
  void CalcGridLayoutInfo(TGridLayoutInfoEh& info) const;
  void DefaultDrawColumnCell(const QRect& rect, int dataCol, TColumnEh* column, TGridDrawState state);
  virtual bool IsCellHighlighted(int dataCol, int dataRow, TGridDrawState& state, const QString& text);
  void DrawCellText(const QRect& rect, int rightMargin, int leftMargin, bool endEllipsis, bool wordWrap,
                    Qt::Alignment layout, TAlignment alignment, const QString& text, int dy, int dx, bool fillRect);
  void DrawCellFrame(const QRect& rect, bool pressed1, bool pressed2, bool leftEdge, bool rightEdge);
  bool HasActiveFocus() const;
  virtual QString FooterValueText(int row, TColumnEh* column);
  // The grid row of the current record's indicator at the last paint.
  int IndicatorRow() const { return indicatorRow_; }
  // A failure while painting a cell is reported once per cell and kind.
  std::function<void(const QString& message)> OnPaintError;

  // --- input ----------------------------------------------------------------
  void MoveRecords(bool select, int distance, bool rowMode, bool toEnd);
  void MoveToColumn(int gridCol, int direction, bool select);
  void ClearSelections();
  bool SelectionTypeAllowed(TDBGridEhSelectionType type) const;
  void SelectColumnByRawIndex(int col);
  void Tab(bool goForward);
  bool TakeFocus();
  // What the grid's own mouse handling is doing (its values are stored as
  // they are numbered here).
  enum OwnMouse {
    kOwnMouseIdle = 0,
    kRecordSelectDrag = 1,
    kColumnSelectDrag = 2,
    kRectangleSelectDrag = 3,
    kOwnColumnSizing = 6,  // a column edge the host grid would not size
  };
  int OwnMouseState() const { return ownMouseState_; }
  int PressedTitleColumn() const { return pressedCol_; }
  bool TitlePressed() const { return pressedDown_; }
  // state becomes kOwnColumnSizing where a press would size a frozen column
  // (or the last column at the window's edge), else kOwnMouseIdle.
  void FrozenSizingHitTest(int x, int y, int& state, int& index, int& pos, int& offset) const;
  // True when the own mouse state is idle and the point starts sizing a
  // frozen column (or the last column at the window's edge).
  bool IsOverFrozenSizing(int x, int y) const;
  // Whether a form designer passes a mouse press at the point to the grid:
  // over the grid's sizing zones, never while default columns show default
  // fields or an inactive link.
  bool DesignHitTest(int x, int y) const;
  // Scales fonts and column widths by multiplier / divisor (a change of the
  // screen's scale); fontsScaledWhileLoading tells whether fonts take part
  // while the grid is being loaded.
  void ChangeScale(int multiplier, int divisor, bool fontsScaledWhileLoading = false);
  void UpdateVerticalScrollBar();

  // --- editing --------------------------------------------------------------
  bool CanEditShow();
  bool CanEditModify();
  bool CanModifyCurrentField();
  bool CanEditAcceptKey(QChar key);
  QString GetEditText(int col, int row);
  void SetEditText(int col, int row, const QString& text) { editText_ = text; }
  QString GetEditMask(int col, int row);
  int GetEditLimit();
  bool InplaceEditorVisible() const;
  QLineEdit* InplaceEditor() const { return editor_; }

  // --- edit actions -----------------------------------------------------------
  bool CanCopySelection();
  bool CanPasteSelection();
  bool CanDeleteSelection();
  bool CanCutSelection();
  bool CanSelectAll();
  // What the edit-action keys (Ctrl+C, Ctrl+X, Ctrl+V, Ctrl+Delete, Shift+
  // Insert, Shift+Delete) run on the selection. The grid's exchange library
  // gives them when it is part of the program (grid/exchange/
  // grid_clipboard.cpp); without it those keys do nothing.
  struct TClipboardCommands {
    void (*Copy)(TCustomDBGridEh* grid, bool whole) = nullptr;
    void (*Cut)(TCustomDBGridEh* grid, bool whole) = nullptr;
    void (*Paste)(TCustomDBGridEh* grid, bool whole) = nullptr;
    void (*Delete)(TCustomDBGridEh* grid, bool whole) = nullptr;
  };
  static TClipboardCommands ClipboardCommands;
  // Deletes the current record or the selected rows after asking, as
  // Ctrl+Delete does; answers whether anything was deleted.
  bool DeleteRecordsConfirmed();
  // The confirmation question (kDeleteRecordQuestion or
  // kDeleteRecordsQuestion); answers true for Yes. Unset, the question is
  // asked in the program's confirmation box ("确认", 是 and 否, 否 the
  // default).
  std::function<bool(const QString& question)> ConfirmDelete;
  // The questions before records are deleted: the current one (or one
  // selected), or two or more selected. The framework's resource strings,
  // in the user's language.
  static constexpr char kDeleteRecordQuestion[] = "确定删除当前记录吗？";
  static constexpr char kDeleteRecordsQuestion[] = "确定删除所有选中的记录吗？";

  // --- incremental search -------------------------------------------------------
  void IncSearch(const QString& text, int timeout, int mode);
  void StopIncSearch();
  bool IncSearchActive() const { return incSearchActive_; }
  QString IncSearchText() const { return incSearchText_; }
  int IncSearchTimerInterval() const { return incSearchTimerInterval_; }
  void SaveRowPosition();
  void RestoreRowPosition();

  // --- tool tips -----------------------------------------------------------------
  // What a tip shows for a data cell of Column (the current record).
  QString HintText(TColumnEh* column);
  // Answers a tool-tip query at a viewport point; true when the grid showed
  // its own tip or decided that none shows.
  bool ShowCellHint(const QPoint& pos, const QPoint& globalPos, Qt::KeyboardModifiers mods);
  TToolTipsWindow* ToolTipsWindow() const { return toolTips_.get(); }

  // --- selection tracking ------------------------------------------------------
  void StartTrackingTimer(int interval);
  void StopTrackingTimer();
  bool TrackingTimerActive() const { return trackingTimer_.isActive(); }
  int TrackingInterval() const { return trackingInterval_; }
  void TrackSelection();
  void SetLastMousePos(const QPoint& p) { lastMouse_ = p; }

  // --- loading (a form being built in code) --------------------------------
  bool Loading() const { return loading_; }
  void BeginLoading() { loading_ = true; }
  void EndLoading();  // runs what loading deferred

  // --- layout --------------------------------------------------------------
  void LockLayout();
  void UnlockLayout();
  void DiscardLayoutLock();
  bool TryLockLayout();
  void LockUpdates() { ++updateLock_; }
  void UnlockUpdates() {
    if (updateLock_ > 0) --updateLock_;
  }
  int LayoutLock() const { return layoutLock_; }
  virtual void RequestLayout();
  virtual void RebuildLayout();
  virtual void BuildFieldMap();
  // The sort-marked list from the titles' indexes (after loading).
  void RebuildSortMarkedColumns();

  // Text measures on the grid's canvas in a font (columns size by them).
  virtual int CanvasTextWidth(const TFont& font, const QString& text) const;
  virtual int CanvasAverageCharWidth(const TFont& font) const;

  // --- what the control fills in (counted so the model can be tested) -----
  virtual void InvalidateGrid();
  virtual void InvalidateGridColumn(int gridCol);
  virtual void InvalidateRow(int gridRow);
  virtual void InvalidateFooter();
  void InvalidateCell(int col, int row);
  virtual void ShowEditor();
  virtual void HideEditor();
  virtual void RefreshEditor();
  bool EditorShown() const { return editorShown_; }
  int RepaintCount() const { return repaints_; }
  int LayoutCount() const { return layouts_; }

  // --- data-link callbacks -------------------------------------------------
  virtual void HandleLinkActive(bool value);
  virtual void RefreshFromData();
  virtual void ScrollData(int distance);
  virtual void RecordValueChanged(TField* field);
  virtual void WriteEditText();
  void ArrangeRows();
  void SyncCurrentRow(bool keepIncSearch = false);
  void ApplyColumnAttributes();
  void DeferLayout();
  void EditingChanged();
  void FocusControl(TField** field);
  void DataLinkLayoutChanged();
  // The editor's text and the current edit key value.
  QString EditText() const { return editText_; }
  void SetEditText(const QString& v) { editText_ = v; }
  // The key the edit text stands for: a lookup field's key fields' value or
  // a key-list column's key; Null otherwise.
  QVariant EditKeyValue() const { return editKeyValue_; }
  void SetEditKeyValue(const QVariant& v) { editKeyValue_ = v; }
  bool EditorVisible() const { return editorShown_; }

  // A field is going away: unbind it from every column.
  void FieldGone(TField* field);
  // A column leaves the collection: no list keeps it.
  void ColumnGone(TColumnEh* column);

  std::function<void(TCustomDBGridEh*)> OnSortMarkingChanged;
  std::function<void(TColumnEh*)> OnCellClick;
  std::function<void(QObject*, int aCol, TColumnEh*, bool& enabled)> OnCheckButton;
  std::function<void(QObject*)> OnColEnter, OnColExit, OnColWidthsChanged, OnEditButtonClick, OnDblClick;
  std::function<void(QObject*, int fromIndex, int toIndex)> OnColumnMoved;
  std::function<void(QObject*, const QRect&, int dataCol, TColumnEh*, TGridDrawState)> OnDrawColumnCell;
  std::function<void(QObject*, const QRect&, TField*, TGridDrawState)> OnDrawDataCell;
  std::function<void(QObject*, int dataCol, int row, TColumnEh*, const QRect&, TGridDrawState)> OnDrawFooterCell;
  std::function<void(QObject*, TColumnEh*, TFont*, TColor&, TSortMarkerEh&, bool isDown)> OnGetBtnParams;
  std::function<void(QObject*, TColumnEh*, TFont*, TColor&, TGridDrawState)> OnGetCellParams;
  std::function<void(QObject*, int dataCol, int row, TColumnEh*, TFont*, TColor&, TAlignment&, TGridDrawState,
                     QString&)>
      OnGetFooterParams;
  std::function<void(TDBSumListProducer*)> OnSumListRecalcAll;
  std::function<void(QObject*, int aCol, TColumnEh*)> OnTitleBtnClick;
  std::function<void(TColumnEh*)> OnTitleClick;
  // Key (a Qt key code, 0 to swallow it) and modifiers, before the grid.
  std::function<void(QObject*, int& key, Qt::KeyboardModifiers)> OnKeyDown;
  std::function<void(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)> OnMouseDown;

 protected:
  virtual std::unique_ptr<TDBGridColumnsEh> CreateColumns();
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void timerEvent(QTimerEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;
  void scrollContentsBy(int, int) override {}
  // With dgTabs the grid keeps Tab for moving between its columns.
  bool focusNextPrevChild(bool next) override;
  bool event(QEvent* e) override;
  bool viewportEvent(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  virtual void DrawCell(int aCol, int aRow, const QRect& aRect, TGridDrawState aState);
  void GetFooterParams(int dataCol, int row, TColumnEh* column, TFont* font, TColor& background, TAlignment& alignment,
                       TGridDrawState state, QString& text);
  void GetCellParams(TColumnEh* column, TFont* font, TColor& background, TGridDrawState state);
  void CheckTitleButton(int aCol, bool& enabled);

 private:
  friend class TGridDataLinkEh;
  void InitControl();
  void KeyFromEditor(const QKeyEvent& k);
  void DefaultColumnSet();
  void ComputeMetrics();
  void UpdateHorizontalScrollRange();
  void AutoFitColumns();
  int ClientWidth() const;
  int ClientHeight() const;
  int GridHeight() const;  // sum of row heights and lines
  int LineH() const { return (options_ & dgRowLines) ? gridLineWidth_ : 0; }
  int LineV() const { return (options_ & dgColLines) ? gridLineWidth_ : 0; }
  int ColumnLeft(int col) const;  // x of a grid column's left edge, -1 when scrolled away
  int ColumnLeftEdge(int col) const { return ColumnLeft(col); }
  void SetCurrentCell(int col, int row);
  void DrawIndicatorCell(QPainter& p, int aRow, const QRect& rect, int dx);
  void DrawTitleCell(QPainter& p, int dataCol, const QRect& rect, QRect& textRect, int dx, int dy, bool& inverted,
                     bool& pressed);
  void DrawGroupCells(QPainter& p, int aCol, const QRect& cell, THeadTreeNode* leaf, bool inverted, bool fixed);
  void DrawDataCell(QPainter& p, int aCol, int aRow, int dataCol, int dataRow, const QRect& rect, TGridDrawState state,
                    int dx, int dy, bool& inverted);
  void DrawIncSearchText(QPainter& p, TColumnEh* column, const QRect& rect, int dx, int dy);
  void DrawLines(QPainter& p, const TGridLayoutInfoEh& info);
  void ReportPaintError(int col, int row, const QString& message);
  void ColWidthsChanged();
  void RowHeightsChanged();
  void WriteLookupEditText(TColumnEh* column, TField* field, const QString& text);
  void MoveColumn(int fromCol, int toCol);
  void DataKeyDown(int key, Qt::KeyboardModifiers mods, const QString& text);
  void TypedText(const QString& text);
  bool CanEditModifyQuiet();
  void CycleCheckValue(bool backward);
  void VertScrollAction(int action);
  void HorzScrollChanged(int value);
  void EditorTextEdited(const QString& text);
  void PlaceEditor();
  void StartIncSearchTimer();
  void StopIncSearchTimer();
  void EndMouseTracking();
  void TrackTitlePress(int x, int y);
  bool IsOverSizingZone(int x, int y, int& col) const;
  // Rows are sized only from the indicator column, at the lower edge of a
  // data row.
  bool IsOverRowSizingZone(int x, int y, int& row) const;
  void DrawSizingLine();

  std::vector<int> colWidths_{11, 64};
  std::vector<int> rowHeights_{18, 18};
  int fixedCols_ = 1, fixedRows_ = 1, leftCol_ = 1, row_ = 1;
  int gridLineWidth_ = 1;
  int defaultRowHeight_ = 18;
  int titleRowHeight_ = 18;
  int separatorHeight_ = 0;
  bool wordWrapAllowed_ = false;
  int editButtonWidth_ = 16, editButtonHeight_ = 16;
  bool defaultDrawing_ = true;
  TDBGridEhEditActions editActions_ = 0;
  int minAutoFitWidth_ = 0;
  int rowHeight_ = 0, rowLines_ = 0;
  bool rowSizingAllowed_ = false;
  int titleHeight_ = 0, titleLines_ = 0;
  TImageList* titleImages_ = nullptr;
  int vTitleMargin_ = 10;
  std::unique_ptr<TDBGridEhSumList> sumList_;
  THeadTreeNode headTree_{"Root", 10, 0};
  std::vector<THeadTreeNode*> leafTable_;
  TCanvas canvas_;
  int indicatorRow_ = -1;
  QPointer<QLineEdit> editor_;
  bool updatingEditor_ = false;
  bool inRefresh_ = false;
  bool layoutQueued_ = false;
  bool suppressPaint_ = false;
  std::set<std::pair<int, int>> reportedPaintErrors_;
  // input state
  OwnMouse ownMouseState_ = kOwnMouseIdle;
  int sizingIndex_ = -1, sizingPos_ = 0, sizingOffset_ = 0;
  bool sizingLineShown_ = false;
  bool hostSizing_ = false, hostMoving_ = false;
  bool rowSizing_ = false, rowSizingDone_ = false;
  int moveFromCol_ = -1, moveToCol_ = -1;
  QPoint pressPoint_, lastMouse_;
  Qt::MouseButtons lastButtons_;
  int pressedCol_ = -1;
  bool pressedDown_ = false;
  bool captured_ = false;
  bool recordDrag_ = false, cellDrag_ = false;
  bool extending_ = false, anchorSelected_ = false, toggleMode_ = false;
  TBookmark anchor_;
  bool ctrlTitleClick_ = false;
  QPoint checkDownCell_{-1, -1};
  bool inColExit_ = false;
  // incremental search
  bool incSearchActive_ = false;
  QString incSearchText_;
  int incSearchTimerInterval_ = -1;
  bool incSearchKeepAlive_ = false;
  QBasicTimer incSearchTimer_;
  TBookmark savedPositionBookmark_;
  int savedPositionOffset_ = 0;
  // selection tracking
  QBasicTimer trackingTimer_;
  std::unique_ptr<TToolTipsWindow> toolTips_;
  TFont toolTipFont_;
  int trackingInterval_ = -1;
  int lastVScroll_[4] = {-1, -1, -1, -1};
  bool ignoreNextThumbPosition_ = false;
  std::unique_ptr<TFont> font_, titleFont_, footerFont_;
  std::unique_ptr<TGridDataLinkEh> dataLink_;
  std::unique_ptr<TColumnDefValuesEh> columnDefValues_;
  std::unique_ptr<TDBGridColumnsEh> columns_;
  std::unique_ptr<TBookmarkListEh> selectedRows_;
  std::unique_ptr<TDBGridEhSelection> selection_;
  std::unique_ptr<TDBGridEhScrollBar> horzScrollBar_, vertScrollBar_;
  TColumnsEhList sortMarkedColumns_, visibleColumns_;
  std::vector<int> gridColWidths_;
  TDBGridEhAllowedOperations allowedOperations_ = alopInsertEh | alopUpdateEh | alopDeleteEh | alopAppendEh;
  TDBGridEhAllowedSelections allowedSelections_ = kAllSelections;
  bool autoFitColWidths_ = false;
  TColor color_ = clWindow;
  int defaultColWidth_ = 64;
  bool drawMemoText_ = false;
  TColor fixedColor_ = clBtnFace;
  bool flat_ = false;
  TColor footerColor_ = clWindow;
  int footerRowCount_ = 0;
  int frozenCols_ = 0;
  TImeMode imeMode_ = imDontCare;
  QString imeName_;
  TDBGridOptions options_ = kDefaultGridOptions;
  TDBGridEhOptions optionsEh_ = dghFixed3D | dghHighlightFocus | dghClearSelection;
  bool readOnly_ = false;
  bool useMultiTitle_ = false;
  int indicatorOffset_ = 1;
  int titleOffset_ = 1;
  int selectedIndex_ = 0;
  bool inDataLinkLayoutChange_ = false;
  bool loading_ = false;
  int layoutLock_ = 0;
  int updateLock_ = 0;
  bool editorShown_ = false;
  int repaints_ = 0;
  int layouts_ = 0;
  QString editText_;
  QVariant editKeyValue_;
};

class TDBGridEh : public TCustomDBGridEh {
  Q_OBJECT
 public:
  using TCustomDBGridEh::TCustomDBGridEh;
};
