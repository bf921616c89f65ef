/*
 * Builds the grid, applies its property setters and keeps columns, fields and layout in step.
 * Setters store a value and then ask for a repaint or, when sizes are affected, for a layout
 * through RequestLayout. Layout work is counted: nested LockLayout calls merge, and the outermost
 * UnlockLayout runs RebuildLayout once. DefaultColumnSet matches the columns to the mapped fields,
 * while FieldGone and ColumnGone drop pointers to objects that are going away.
 */
#include "grid/core/db_grid.h"

#include <QFontMetrics>

namespace {
// Keeps the grid's data-link layout flag for one call, restored also when an
// exception passes.
class ScopedFlag {
 public:
  // saved_ copies the old value before the body overwrites it. Nested use therefore restores the
  // outer value and not simply false.
  ScopedFlag(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
  ~ScopedFlag() { flag_ = saved_; }
  ScopedFlag(const ScopedFlag&) = delete;
  ScopedFlag& operator=(const ScopedFlag&) = delete;

 private:
  bool& flag_;
  bool saved_;
};
}  // namespace

TCustomDBGridEh::TCustomDBGridEh(QWidget* parent) : QAbstractScrollArea(parent) {
  font_ = std::make_unique<TFont>();
  titleFont_ = std::make_unique<TFont>();
  footerFont_ = std::make_unique<TFont>();
  titleFont_->OnChange = [this](TFont*) {
    if (options_ & dgTitles) RequestLayout();
  };
  footerFont_->OnChange = [this](TFont*) {
    if (footerRowCount_ > 0) RequestLayout();
  };
  // The callback uses columns_, which is created further down, so font_ must not change before
  // then.
  font_->OnChange = [this](TFont*) {
    // Columns and titles with unassigned fonts follow the grid font.
    LockLayout();
    for (int i = 0; i < columns_->Count(); ++i) {
      TColumnEh* c = columns_->Items(i);
      // The result is dropped on purpose: reading the font is what brings an unassigned one up to
      // date with the grid font.
      c->Font();
      c->Title().RefreshDefaultFont();
    }
    UnlockLayout();
  };
  dataLink_ = std::make_unique<TGridDataLinkEh>(this);
  columnDefValues_ = std::make_unique<TColumnDefValuesEh>(this);
  // A call from the constructor runs this class's version, even when the object is a derived grid.
  columns_ = CreateColumns();
  selectedRows_ = std::make_unique<TBookmarkListEh>(this);
  selection_ = std::make_unique<TDBGridEhSelection>(this);
  horzScrollBar_ = std::make_unique<TDBGridEhScrollBar>(this, sbHorizontal);
  vertScrollBar_ = std::make_unique<TDBGridEhScrollBar>(this, sbVertical);
  sumList_ = std::make_unique<TDBGridEhSumList>();
  sumList_->IsLoading = [this] { return loading_; };
  sumList_->SumListChanged = [this](TDBSumListProducer*) { InvalidateFooter(); };
  sumList_->OnRecalcAll = [this](TDBSumListProducer* s) {
    if (OnSumListRecalcAll) OnSumListRecalcAll(s);
  };
  InitControl();
}

TCustomDBGridEh::~TCustomDBGridEh() {
  // The editor goes while the grid it reports to is whole, and tells it
  // nothing while it goes.
  if (editor_) {
    editor_->removeEventFilter(this);
    disconnect(editor_, nullptr, this, nullptr);
    delete editor_.data();
  }
  // The columns go first so that their removal finds the lists still there.
  sumList_->SetDataSet(nullptr);
  dataLink_->SetDataSource(nullptr);
  columns_.reset();
}

std::unique_ptr<TDBGridColumnsEh> TCustomDBGridEh::CreateColumns() { return std::make_unique<TDBGridColumnsEh>(this); }

int TCustomDBGridEh::CanvasTextWidth(const TFont& font, const QString& text) const {
  return QFontMetrics(font.Font()).horizontalAdvance(text);
}

int TCustomDBGridEh::CanvasAverageCharWidth(const TFont& font) const {
  return QFontMetrics(font.Font()).averageCharWidth();
}

// Turning it on saves each width as the base, and turning it off restores it: a column of 120
// stretched to 200 returns to 120. While loading, the base already held is kept.
void TCustomDBGridEh::SetAutoFitColWidths(bool v) {
  if (autoFitColWidths_ == v) return;
  autoFitColWidths_ = v;
  for (int i = 0; i < columns_->Count(); ++i) {
    TColumnEh* c = columns_->Items(i);
    if (v) {
      if (!loading_) c->SetAutoFitBaseWidth(c->Width());
    } else {
      c->SetWidth(c->AutoFitBaseWidth());
    }
  }
  RequestLayout();
}

void TCustomDBGridEh::SetColor(TColor v) {
  if (StoreChanged(color_, v)) InvalidateGrid();
}

void TCustomDBGridEh::SetFixedColor(TColor v) {
  if (StoreChanged(fixedColor_, v)) InvalidateGrid();
}

void TCustomDBGridEh::SetTitleFontColor(TColor v) {
  if (titleFont_->Color() == v) return;
  titleFont_->SetColor(v);  // titles without a font of their own follow
  InvalidateGrid();
}

void TCustomDBGridEh::SetFooterColor(TColor v) {
  if (StoreChanged(footerColor_, v) && footerRowCount_ > 0) InvalidateFooter();
}

void TCustomDBGridEh::SetFlat(bool v) {
  if (!StoreChanged(flat_, v)) return;
  setFrameShape(flat_ ? QFrame::Box : QFrame::StyledPanel);
  RequestLayout();
}

void TCustomDBGridEh::SetReadOnly(bool v) {
  if (!StoreChanged(readOnly_, v)) return;
  if (readOnly_) HideEditor();
  InvalidateGrid();
}

void TCustomDBGridEh::SetDrawMemoText(bool v) {
  drawMemoText_ = v;
  InvalidateGrid();
}

void TCustomDBGridEh::SetAllowedSelections(TDBGridEhAllowedSelections v) {
  if (!StoreChanged(allowedSelections_, v)) return;
  // Kind is a bit position in the allowed set, so a kind of value 2 is tested with 1 << 2 = 4. A
  // selection of a kind no longer allowed is cleared.
  if (selection_->Kind() != gstNon && !(v & (1 << selection_->Kind()))) selection_->ClearSelection();
}

void TCustomDBGridEh::SetMinAutoFitWidth(int v) {
  if (StoreChanged(minAutoFitWidth_, v)) RequestLayout();
}

void TCustomDBGridEh::SetRowHeight(int v) {
  // Negative input becomes 0 before the comparison, so passing -5 to a grid already at 0 causes no
  // layout.
  if (StoreChanged(rowHeight_, std::max(0, v))) RequestLayout();
}

void TCustomDBGridEh::SetRowLines(int v) {
  if (StoreChanged(rowLines_, std::max(0, v))) RequestLayout();
}

void TCustomDBGridEh::SetTitleHeight(int v) {
  if (StoreChanged(titleHeight_, v)) RequestLayout();
}

void TCustomDBGridEh::SetTitleLines(int v) {
  if (StoreChanged(titleLines_, v)) RequestLayout();
}

void TCustomDBGridEh::SetTitleImages(TImageList* v) {
  titleImages_ = v;
  RequestLayout();
}

void TCustomDBGridEh::SetVTitleMargin(int v) {
  if (StoreChanged(vTitleMargin_, v)) RequestLayout();
}

void TCustomDBGridEh::SetFooterRowCount(int v) {
  // Negative counts are ignored here, not raised to 0 as in SetRowHeight.
  if (v < 0 || v == footerRowCount_) return;
  footerRowCount_ = v;
  RequestLayout();
}

void TCustomDBGridEh::SetFrozenCols(int v) {
  if (v < 0 || v == frozenCols_) return;
  frozenCols_ = v;
  RequestLayout();
}

void TCustomDBGridEh::SetOptions(TDBGridOptions v) {
  // Row selection excludes editing. The bits go before the comparison, so adding dgEditing to a
  // grid that has dgRowSelect counts as no change.
  if (v & dgRowSelect) v &= ~(dgEditing | dgAlwaysShowEditor);
  if (v == options_) return;
  // XOR leaves the bits that differ, so only a switched layout option causes a rebuild below.
  TDBGridOptions changed = v ^ options_;
  if ((options_ & dgMultiSelect) && !(v & dgMultiSelect)) selection_->ClearSelection();
  options_ = v;
  constexpr TDBGridOptions kLayoutOptions = dgEditing | dgAlwaysShowEditor | dgTitles | dgIndicator | dgColLines |
                                            dgRowLines | dgRowSelect | dgAlwaysShowSelection;
  if (changed & kLayoutOptions) RequestLayout();
}

void TCustomDBGridEh::SetOptionsEh(TDBGridEhOptions v) {
  if ((optionsEh_ & dghMultiSortMarking) && !(v & dghMultiSortMarking)) {
    // Only the first sort-marked column keeps its marker; the others are
    // unmarked while multi marking still holds, so the first keeps index 1.
    std::vector<TColumnEh*> others(sortMarkedColumns_.List().begin() + std::min(1, sortMarkedColumns_.Count()),
                                   sortMarkedColumns_.List().end());
    // Walks a copy, which stays valid if unmarking changes the grid's list. With three marked
    // columns it holds the last two; entries may be null where a sort index was skipped.
    for (TColumnEh* c : others)
      if (c) c->Title().SetSortMarker(smNoneEh);
  }
  if (optionsEh_ == v) return;
  optionsEh_ = v;
  RequestLayout();
}

void TCustomDBGridEh::SetUseMultiTitle(bool v) {
  useMultiTitle_ = v;
  RequestLayout();
}

void TCustomDBGridEh::SetDataSource(TDataSource* v) {
  if (v == dataLink_->DataSource()) return;
  selection_->ClearSelection();
  // Cuts the old data set's connections to the grid. Otherwise its later destruction would clear
  // the fields of columns that by then belong to the new one.
  if (TDataSet* old = dataLink_->DataSet()) disconnect(old, nullptr, this, nullptr);
  dataLink_->SetDataSource(v);
  if (TDataSet* ds = dataLink_->DataSet()) {
    // Fields die with their data set: no column may keep one.
    connect(ds, &QObject::destroyed, this, [this] {
      // QObject emits destroyed from its base destructor, when the data set part is already gone,
      // so this handler must not use the data set.
      FieldGone(nullptr);
      sumList_->ForgetDataSet();
    });
  }
  HandleLinkActive(dataLink_->Active());
  sumList_->SetDataSet(dataLink_->DataSet());
}

TField* TCustomDBGridEh::CurrentField() {
  if (selectedIndex_ < 0 || selectedIndex_ >= columns_->Count()) return nullptr;
  return columns_->Items(selectedIndex_)->Field();
}

bool TCustomDBGridEh::CanEditCurrentRecord() {
  if (!dataLink_->Active()) return false;
  // A record being inserted may be edited even where updates are not allowed.
  return (allowedOperations_ & alopUpdateEh) || dataLink_->DataSet()->State() == dsInsert;
}

int TCustomDBGridEh::GridColumnWidth(int dataCol) const {
  return dataCol >= 0 && dataCol < int(gridColWidths_.size()) ? gridColWidths_[dataCol] : 0;
}

void TCustomDBGridEh::SetGridColumnWidth(int dataCol, int width) {
  if (dataCol < 0) return;
  // Skipped columns get width 0: setting column 3 in an empty list makes four entries, the first
  // three zero.
  if (dataCol >= int(gridColWidths_.size())) gridColWidths_.resize(dataCol + 1, 0);
  gridColWidths_[dataCol] = width;
}

void TCustomDBGridEh::EndLoading() {
  loading_ = false;
  RebuildSortMarkedColumns();
  if (sortMarkedColumns_.Count() > 0 && OnSortMarkingChanged) OnSortMarkingChanged(this);
  RequestLayout();
}

void TCustomDBGridEh::RebuildSortMarkedColumns() {
  sortMarkedColumns_.Clear();
  std::vector<TColumnEh*> list;
  for (int i = 0; i < columns_->Count(); ++i) {
    TColumnEh* c = columns_->Items(i);
    int si = c->Title().SortIndex();
    if (si <= 0) continue;
    // Places columns by their 1-based index: A with 3 and B with 1 give B, null, A. If two columns
    // share an index, the later one takes the slot.
    if (int(list.size()) < si) list.resize(si, nullptr);
    list[si - 1] = c;
  }
  for (TColumnEh* c : list) sortMarkedColumns_.Add(c);
}

// Pair each call with one UnlockLayout or DiscardLayoutLock. Only the outermost call opens the
// update of the columns.
void TCustomDBGridEh::LockLayout() {
  LockUpdates();
  if (layoutLock_ == 0) columns_->BeginUpdate();
  ++layoutLock_;
}

void TCustomDBGridEh::UnlockLayout() {
  if (layoutLock_ == 0) return;
  // Runs after RebuildLayout, also when that throws. The count stays at 1 until EndUpdate is done,
  // so layout requests made during either return at once and do not recurse.
  struct Release {
    TCustomDBGridEh* g;
    ~Release() {
      if (g->layoutLock_ == 1) g->columns_->EndUpdate();
      --g->layoutLock_;
      g->UnlockUpdates();
    }
  } release{this};
  if (layoutLock_ == 1) RebuildLayout();
}

// Releases a lock like UnlockLayout but without the rebuild.
void TCustomDBGridEh::DiscardLayoutLock() {
  if (layoutLock_ == 0) return;
  if (layoutLock_ == 1) columns_->EndUpdate();
  --layoutLock_;
  UnlockUpdates();
}

// True means the caller now holds a lock and has to release it; false means nothing was taken.
bool TCustomDBGridEh::TryLockLayout() {
  if (layoutLock_ != 0 || updateLock_ != 0) return false;
  LockLayout();
  return true;
}

void TCustomDBGridEh::RequestLayout() {
  // Under a layout lock nothing needs noting, as the outermost UnlockLayout rebuilds anyway.
  if (layoutLock_ != 0 || updateLock_ != 0) return;
  LockLayout();
  UnlockLayout();
}

// Needs a data set: ds is used unchecked for default columns, so DefaultColumnSet calls this only
// while the link is active.
void TCustomDBGridEh::BuildFieldMap() {
  TDataSet* ds = dataLink_->DataSet();
  if (columns_->IsCustomized()) {
    dataLink_->SetSparseMap(true);
    for (int i = 0; i < columns_->Count(); ++i) dataLink_->AddMapping(columns_->Items(i)->FieldName());
  } else {
    dataLink_->SetSparseMap(false);
    for (TField* f : ds->Fields())
      if (f->Visible()) dataLink_->AddMapping(f->FieldName());
  }
}

void TCustomDBGridEh::DefaultColumnSet() {
  TDBGridColumnsEh& cols = *columns_;
  // A stored column after a default one: the default columns go.
  bool seenDefault = false, mixed = false;
  for (int i = 0; i < cols.Count(); ++i) {
    if (!cols.Items(i)->Stored())
      seenDefault = true;
    else if (seenDefault)
      mixed = true;
  }
  // Deletes from the end so that the indexes still to visit do not shift.
  if (mixed)
    for (int i = cols.Count() - 1; i >= 0; --i)
      if (!cols.Items(i)->Stored()) cols.Delete(i);
  dataLink_->ClearMapping();
  if (dataLink_->Active()) BuildFieldMap();
  if (cols.IsCustomized()) {
    for (int i = 0; i < cols.Count(); ++i) cols.Items(i)->SetField(nullptr);
    return;
  }
  TDataSet* ds = dataLink_->DataSet();
  if (dataLink_->Active() || (ds && !ds->DefaultFields())) {
    for (int i = cols.Count() - 1; i >= 0; --i) {
      TField* f = cols.Items(i)->Field();
      // A column without a field never counts as mapped and is deleted too.
      bool mapped = false;
      for (int k = 0; f && k < dataLink_->FieldCount(); ++k)
        if (dataLink_->Fields(k) == f) mapped = true;
      if (!mapped) cols.Delete(i);
    }
  } else {
    cols.Clear();
  }
  // With no fields and no columns, n is 1 and the grid gets one column without a field.
  int n = std::max(dataLink_->FieldCount(), cols.Count() == 0 ? 1 : 0);
  for (int i = 0; i < n; ++i) {
    TField* f = dataLink_->Fields(i);
    // The search starts at i because earlier columns are already in place. For fields A, B, C and
    // columns B, C, a column for A is added and moved to 0, and the others then match where they
    // stand.
    TColumnEh* taken = nullptr;
    if (f)
      for (int k = i; k < cols.Count(); ++k)
        if (cols.Items(k)->Field() == f) {
          taken = cols.Items(k);
          break;
        }
    if (!taken) {
      taken = cols.AddDefault();
      if (f) taken->SetField(f);
    }
    taken->SetIndex(i);
  }
}

void TCustomDBGridEh::EditingChanged() {
  // Turns a record number into a grid row: record 3 with an offset of 1 is row 4.
  if (options_ & dgIndicator) InvalidateRow(dataLink_->ActiveRecord() + titleOffset_);
}

void TCustomDBGridEh::FocusControl(TField** field) {
  if (!*field) return;
  for (int i = 0; i < columns_->Count(); ++i)
    if (columns_->Items(i)->Field() == *field) {
      selectedIndex_ = i;
      break;
    }
  // Holds only if a column shows the field. Nulling the caller's pointer then tells it the request
  // was met; otherwise it stays set.
  if (CurrentField() == *field) {
    *field = nullptr;
    ShowEditor();
  }
}

void TCustomDBGridEh::DataLinkLayoutChanged() {
  ScopedFlag flag(inDataLinkLayoutChange_, true);
  RequestLayout();
}

void TCustomDBGridEh::FieldGone(TField* field) {
  // columns_ is tested because the destructor resets it, and a unique_ptr is already null while
  // its old object is being destroyed.
  for (int i = 0; columns_ && i < columns_->Count(); ++i) {
    TColumnEh* c = columns_->Items(i);
    if (!field || c->field_ == field) c->field_ = nullptr;
  }
  dataLink_->ClearMapping();
}

void TCustomDBGridEh::ColumnGone(TColumnEh* column) {
  sortMarkedColumns_.Remove(column);
  visibleColumns_.Remove(column);
  // The constructor creates columns_ before selection_, so a column may go while there is no
  // selection yet.
  if (selection_) selection_->Columns().ColumnGone(column);
}
