/*
 * Keeps the grid in step with its data set and remembers which records are selected. The link maps
 * grid positions to field indexes, hands data set notifications on to the grid, and tracks in
 * modified_ whether the in-place editor holds text not yet written. The bookmark list stays in
 * data set order, so a lookup is a binary search whose last answer is cached. Code that alters the
 * list in use calls Changed() to drop that cache, and then lets the grid's selection fall back if
 * nothing is left.
 */
#include "grid/core/grid_data_link.h"

#include <algorithm>

#include "grid/core/db_grid.h"
#include "platform/base/scoped_value.h"

bool TGridDataLinkEh::AddMapping(const QString& fieldName) {
  if (fieldCount_ >= kMaxMapSize) throw EInvalidGridOperation("Grid requested to display more than 256 columns");
  TDataSet* ds = DataSet();
  TField* f = nullptr;
  if (ds) f = sparseMap_ ? ds->FindField(fieldName) : ds->FieldByName(fieldName);
  // Capacity goes from 8 to 16 to 32 and so on, with unused entries set to -1. The doubling is
  // done in long long, so it cannot overflow before the clamp cuts it to kMaxMapSize.
  if (int(fieldMap_.size()) == fieldCount_) {
    long long size = fieldMap_.empty() ? 8 : 2LL * fieldMap_.size();
    size = std::clamp<long long>(size, fieldCount_ + 1, kMaxMapSize);
    fieldMap_.resize(size, -1);
  }
  int position = -1;
  if (f) {
    const std::vector<TField*>& fields = ds->Fields();
    auto it = std::find(fields.begin(), fields.end(), f);
    if (it != fields.end()) position = int(it - fields.begin());
  }
  // A name without a matching field still takes an entry, -1, so later mappings keep their
  // positions; Fields() answers null for it.
  fieldMap_[fieldCount_++] = position;
  return true;
}

void TGridDataLinkEh::ClearMapping() {
  fieldMap_.clear();
  fieldMap_.shrink_to_fit();
  fieldCount_ = 0;
}

TField* TGridDataLinkEh::Fields(int i) const {
  if (i < 0 || i >= fieldCount_ || fieldMap_[i] < 0) return nullptr;
  TDataSet* ds = DataSet();
  if (!ds || fieldMap_[i] >= ds->FieldCount()) return nullptr;
  return ds->Fields()[fieldMap_[i]];
}

bool TGridDataLinkEh::DefaultFields() const {
  TDataSet* ds = DataSet();
  if (!ds) return true;
  bool result = ds->DefaultFields();
  if (sparseMap_)
    for (int i = 0; i < fieldCount_; ++i)
      if (fieldMap_[i] < 0) result = false;
  return result;
}

void TGridDataLinkEh::Reset() {
  // Unwritten editor text is dropped first, and the record's own edit is cancelled only by a
  // further call, since RecordChanged clears modified_.
  if (modified_)
    RecordChanged(nullptr);
  else if (DataSet())
    DataSet()->Cancel();
}

void TGridDataLinkEh::ActiveChanged() {
  grid_->HandleLinkActive(Active());
  modified_ = false;
}

void TGridDataLinkEh::DataSetChanged() {
  grid_->RefreshFromData();
  modified_ = false;
}

void TGridDataLinkEh::DataSetScrolled(int distance) { grid_->ScrollData(distance); }

void TGridDataLinkEh::EditingChanged() { grid_->EditingChanged(); }

void TGridDataLinkEh::FocusControl(TField** field) { grid_->FocusControl(field); }

void TGridDataLinkEh::LayoutChanged() {
  grid_->DataLinkLayoutChanged();
  TDataLink::LayoutChanged();
}

void TGridDataLinkEh::RecordChanged(TField* field) {
  grid_->RecordValueChanged(field);
  modified_ = false;
}

void TGridDataLinkEh::UpdateData() {
  {
    endo::ScopedValue updating(inUpdateData_, true);
    if (modified_) grid_->WriteEditText();
  }
  // Not reached when WriteEditText throws, so the text stays marked as pending.
  modified_ = false;
}

// --- TBookmarkListEh ---------------------------------------------------------

TBookmarkListEh::~TBookmarkListEh() { list_.clear(); }

void TBookmarkListEh::Clear() {
  if (list_.empty()) return;
  list_.clear();
  Changed();
  grid_->Selection().DropIfEmpty();
  grid_->InvalidateGrid();
}

TBookmark TBookmarkListEh::CurrentRow() const {
  if (!linkActive_) throw EInvalidGridOperation("Cannot perform this operation on a closed dataset");
  return grid_->DataLink().DataSet()->GetBookmark();
}

int TBookmarkListEh::Compare(const TBookmark& a, const TBookmark& b) const {
  return grid_->DataLink().DataSet()->CompareBookmarks(a, b);
}

const TBookmark& TBookmarkListEh::Items(int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return list_[index];
}

// Index receives the place of the item or, when it is absent, the place where inserting it keeps
// the order. An equal entry sets lo to mid with hi already at mid - 1, which ends the loop: in a
// list of three with the item second, mid is 1, hi becomes 0, lo becomes 1, and index is 1.
bool TBookmarkListEh::Find(const TBookmark& item, int& index) {
  if (cacheIndex_ >= 0 && item == cache_) {
    index = cacheIndex_;
    return cacheFind_;
  }
  ++searches_;
  TDataSet* ds = grid_->DataLink().DataSet();
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = int((unsigned(lo) + unsigned(hi)) >> 1);
    int c = ds->CompareBookmarks(list_[mid], item);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        lo = mid;
      }
    }
  }
  index = lo;
  cache_ = item;
  cacheIndex_ = index;
  cacheFind_ = found;
  return found;
}

bool TBookmarkListEh::IsCurrentRowSelected() {
  int index;
  return Find(CurrentRow(), index);
}

void TBookmarkListEh::SetCurrentRowSelected(bool value) {
  TBookmark b = CurrentRow();
  int index;
  if (Find(b, index) == value) return;
  if (value)
    list_.insert(list_.begin() + index, b);
  else
    list_.erase(list_.begin() + index);
  // The cache still holds the answer from before the change; without this the next Find for the
  // same row would return it.
  Changed();
  grid_->InvalidateRow(grid_->DataLink().ActiveRecord() + grid_->TitleOffset());
  TDBGridEhSelection& sel = grid_->Selection();
  if (sel.Kind() != gstRecordBookmarks && !list_.empty()) {
    sel.ClearSelection();  // clears the rectangle or columns in force
    sel.SwitchKind(gstRecordBookmarks);
  }
  sel.DropIfEmpty();
}

void TBookmarkListEh::SetLinkActive(bool value) {
  list_.clear();
  Changed();
  grid_->Selection().DropIfEmpty();
  linkActive_ = value;
}

void TBookmarkListEh::Delete() {
  TDataSet* ds = grid_->DataLink().DataSet();
  if (!ds) return;
  // Bookmarks of records deleted by other means name nothing any more; they
  // go first so that no other record is positioned on and deleted.
  for (int i = Count() - 1; i >= 0; --i)
    if (!ds->BookmarkValid(list_[i])) list_.erase(list_.begin() + i);
  Changed();
  ds->DisableControls();
  struct Enable {
    TDataSet* ds;
    ~Enable() { ds->EnableControls(); }
  } enable{ds};
  for (int i = Count() - 1; i >= 0; --i) {
    ds->GotoBookmark(list_[i]);
    ds->Delete();
    // Dropped as soon as its record is gone, so an exception on a later record leaves just the
    // bookmarks still to be deleted. Going backwards keeps the lower indexes valid.
    list_.erase(list_.begin() + i);
    Changed();
  }
  grid_->Selection().DropIfEmpty();
}
