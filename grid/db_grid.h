/*
 * Keeps a data grid's properties, columns, selection and locks in a widget that can run without
 * painting: the base versions of the repaint and editor hooks count calls, flip a flag or do
 * nothing. Data events come in through the data-link callbacks and go out as invalidation calls
 * that a subclass can override. Several setters merely store a value, which is read later, for
 * instance by the edit-action tests. Layouts and repaints have separate lock counters and loading
 * has a flag of its own, so releasing one does not release the others.
 */
#pragma once
// TCustomDBGridEh: the data grid as its model sees it. It holds the grid's
// properties and defaults, columns, data link, selected rows, selection and
// layout locks; the layout pass keeps the column set and the field map in
// line. Drawing, input and the editor come with the control on top of this.
#include <QWidget>
#include <memory>

#include "grid/columns.h"
#include "grid/grid_data_link.h"
#include "grid/selection.h"

// Each value is one bit, so a set is an int joined with | and tested with &, as StopIncSearch does
// for dgAlwaysShowEditor. The next free bit is 1 << 13.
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
// The bits add up to 1 + 4 + 8 + 16 + 32 + 64 + 128 + 1024 + 2048 = 3325. dgAlwaysShowEditor,
// dgRowSelect, dgAlwaysShowSelection and dgMultiSelect stay off until set.
constexpr TDBGridOptions kDefaultGridOptions = dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines |
                                               dgRowLines | dgTabs | dgConfirmDelete | dgCancelOnExit;

// These bits overlap those of TDBGridOption (dghFixed3D and dgEditing are both 1), and both set
// types are plain ints. The compiler therefore accepts a set handed to the wrong setter; keep the
// two apart by hand.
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

// Pasting outside an insert, and deleting the contents of a rectangle or of columns, ask for
// alopUpdateEh; deleting whole records asks for alopDeleteEh. The grid starts with all four, which
// is 15.
enum TDBGridEhAllowedOperation { alopInsertEh = 1, alopUpdateEh = 2, alopDeleteEh = 4, alopAppendEh = 8 };
using TDBGridEhAllowedOperations = int;

class TCustomDBGridEh : public QWidget {
  Q_OBJECT
 public:
  explicit TCustomDBGridEh(QWidget* parent = nullptr);
  ~TCustomDBGridEh() override;

  // --- properties the model reads -----------------------------------------
  TDBGridEhAllowedOperations AllowedOperations() const { return allowedOperations_; }
  void SetAllowedOperations(TDBGridEhAllowedOperations v) { allowedOperations_ = v; }
  TDBGridEhAllowedSelections AllowedSelections() const { return allowedSelections_; }
  // The mask is indexed by selection kind: CanSelectAll tests the bit 1 << gstAll. Storing a
  // narrower mask does not drop a selection already made.
  void SetAllowedSelections(TDBGridEhAllowedSelections v) { allowedSelections_ = v; }
  bool AutoFitColWidths() const { return autoFitColWidths_; }
  void SetAutoFitColWidths(bool v);
  TColor Color() const { return color_; }
  void SetColor(TColor v);
  TColumnDefValuesEh& ColumnDefValues() { return *columnDefValues_; }
  TDBGridColumnsEh& Columns() { return *columns_; }
  TDataSource* DataSource() const { return dataLink_->DataSource(); }
  void SetDataSource(TDataSource* v);
  int DefaultColWidth() const { return defaultColWidth_; }
  // Only stores the width. No layout or repaint follows, so a caller who wants it shown at once
  // asks for the layout itself.
  void SetDefaultColWidth(int v) { defaultColWidth_ = v; }
  bool DrawMemoText() const { return drawMemoText_; }
  void SetDrawMemoText(bool v) { drawMemoText_ = v; }
  TColor FixedColor() const { return fixedColor_; }
  void SetFixedColor(TColor v);
  bool Flat() const { return flat_; }
  void SetFlat(bool v) { flat_ = v; }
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
  // While set, the paste and delete tests fail whatever AllowedOperations says; copying is
  // unaffected. The setter does not close an editor that is already shown.
  void SetReadOnly(bool v) { readOnly_ = v; }
  TFont& TitleFont() { return *titleFont_; }
  bool UseMultiTitle() const { return useMultiTitle_; }
  void SetUseMultiTitle(bool v);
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
  // Takes an index into Columns(), not a grid column, and stores it without a range check or a
  // repaint.
  void SetSelectedIndex(int v) { selectedIndex_ = v; }
  TField* CurrentField();
  bool InDataLinkLayoutChange() const { return inDataLinkLayoutChange_; }
  bool CanEditCurrentRecord();
  // Grid column width the layout gave a column (-1: hidden behind a line).
  int GridColumnWidth(int dataCol) const;
  void SetGridColumnWidth(int dataCol, int width);

  // --- loading (a form being built in code) --------------------------------
  bool Loading() const { return loading_; }
  // This is a flag and not a counter, so two calls in a row count as one.
  void BeginLoading() { loading_ = true; }
  void EndLoading();  // runs what loading deferred

  // --- layout --------------------------------------------------------------
  void LockLayout();
  void UnlockLayout();
  void DiscardLayoutLock();
  bool TryLockLayout();
  // Locks nest by count and each needs its own UnlockUpdates. TrackSelection pairs them with a
  // scope guard, so that an exception cannot leave the count raised.
  void LockUpdates() { ++updateLock_; }
  void UnlockUpdates() {
    // The test stops a surplus unlock from taking the count to -1, where the next lock would only
    // bring it back to 0 and hold nothing off. Reaching 0 does not repaint; the caller does that
    // afterwards.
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
  virtual void InvalidateGrid() { ++repaints_; }
  // Takes a grid column, which is counted differently from an index in Columns();
  // GridToColumnIndex converts the one to the other.
  virtual void InvalidateGridColumn(int gridCol) { ++repaints_; }
  virtual void InvalidateRow(int gridRow) { ++repaints_; }
  virtual void InvalidateFooter() { ++repaints_; }
  // An override that does not call this version must keep editorShown_ itself, because EditorShown
  // and EditorVisible both report that flag.
  virtual void ShowEditor() { editorShown_ = true; }
  virtual void HideEditor() { editorShown_ = false; }
  virtual void RefreshEditor() {}
  bool EditorShown() const { return editorShown_; }
  int RepaintCount() const { return repaints_; }
  int LayoutCount() const { return layouts_; }

  // --- data-link callbacks -------------------------------------------------
  virtual void HandleLinkActive(bool value);
  virtual void RefreshFromData() { InvalidateGrid(); }
  virtual void ScrollData(int distance) {}
  // Adding the title rows turns the link's record index into a grid row: active record 3 with
  // titleOffset_ 1 repaints row 4. The field is not looked at, so the whole row is redrawn.
  virtual void RecordValueChanged(TField* field) { InvalidateRow(dataLink_->ActiveRecord() + titleOffset_); }
  virtual void WriteEditText() {}
  void EditingChanged();
  void FocusControl(TField** field);
  void DataLinkLayoutChanged();
  // The editor's text and the current edit key value.
  QString EditText() const { return editText_; }
  void SetEditText(const QString& v) { editText_ = v; }
  bool EditorVisible() const { return editorShown_; }

  // A field is going away: unbind it from every column.
  void FieldGone(TField* field);
  // A column leaves the collection: no list keeps it.
  void ColumnGone(TColumnEh* column);

  // Empty until someone sets it, and calling an empty std::function throws, so test it before the
  // call.
  std::function<void(TCustomDBGridEh*)> OnSortMarkingChanged;

 protected:
  virtual std::unique_ptr<TDBGridColumnsEh> CreateColumns();

 private:
  void DefaultColumnSet();
  std::unique_ptr<TFont> font_, titleFont_, footerFont_;
  // Members are destroyed in reverse order of declaration. Unless they are reset earlier, the
  // columns, selected rows and selection go while the link still exists; keep this order when
  // adding members.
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
  // The number of grid rows ahead of the first record, added to a record index to get its row. It
  // starts at 1, in line with default options that include dgTitles.
  int titleOffset_ = 1;
  // Starts at 0 even though a new grid may have no columns, so check the column count before using
  // it as an index, as IncSearch does.
  int selectedIndex_ = 0;
  bool inDataLinkLayoutChange_ = false;
  bool loading_ = false;
  int layoutLock_ = 0;
  // Above zero, TrackSelection leaves out its viewport update.
  int updateLock_ = 0;
  bool editorShown_ = false;
  int repaints_ = 0;
  int layouts_ = 0;
  QString editText_;
};

// Adds no behaviour, only a meta-object of its own, by which Qt's casts and class names tell it
// from the base.
class TDBGridEh : public TCustomDBGridEh {
  Q_OBJECT
 public:
  using TCustomDBGridEh::TCustomDBGridEh;
};
