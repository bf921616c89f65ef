/*
 * Keeps an ordered list that owns its items and reports changes through two virtual calls: Notify
 * for an item entering or leaving, Update for a changed list or item. Items store no position but
 * search the list for themselves, so an index stays right after moves. A raised update count holds
 * back Update from items, while Notify still comes for each one.
 */
#include "grid/editors/collection.h"

#include <algorithm>

void ListIndexError(int index) { throw EListError("List index out of bounds (" + std::to_string(index) + ")"); }

int TCollectionItem::Index() const {
  if (!collection_) return -1;
  for (int i = 0; i < collection_->Count(); ++i)
    if (collection_->items_[i].get() == this) return i;
  return -1;
}

void TCollectionItem::SetIndex(int value) {
  int cur = Index();
  if (cur < 0 || value == cur) return;
  if (value < 0) value = 0;
  if (value >= collection_->Count()) value = collection_->Count() - 1;
  collection_->MoveItem(cur, value);
  Changed(true);
}

void TCollectionItem::Assign(const TCollectionItem&) {
  throw EConvertError("Cannot assign a collection item of another kind");
}

QString TCollectionItem::DisplayName() const { return QString("Item%1").arg(Index()); }

void TCollectionItem::Changed(bool allItems) {
  // An item still being built by the factory is not in the list, so its setters raise no Update.
  if (collection_ && collection_->updateCount_ == 0 && Index() >= 0) collection_->Update(allItems ? nullptr : this);
}

TCollection::~TCollection() {
  // Items leave one by one so that Notify can drop references to them.
  while (!items_.empty()) {
    Notify(items_.back().get(), false);
    items_.pop_back();
  }
}

TCollectionItem* TCollection::Item(int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return items_[index].get();
}

TCollectionItem* TCollection::AddItem() {
  std::unique_ptr<TCollectionItem> item = factory_(this);
  TCollectionItem* raw = item.get();
  items_.push_back(std::move(item));
  Notify(raw, true);
  Changed();
  return raw;
}

void TCollection::Delete(int index) {
  if (index < 0 || index >= Count()) ListIndexError(index);
  // Must come before the erase, which destroys the item.
  Notify(items_[index].get(), false);
  items_.erase(items_.begin() + index);
  Changed();
}

void TCollection::Clear() {
  if (items_.empty()) return;
  BeginUpdate();
  while (!items_.empty()) {
    Notify(items_.back().get(), false);
    items_.pop_back();
  }
  EndUpdate();
}

void TCollection::EndUpdate() {
  if (updateCount_ > 0) --updateCount_;
  Changed();
}

void TCollection::Assign(const TCollection& source) {
  // Without this test, Clear would empty the source before it is copied.
  if (&source == this) return;
  TCollectionUpdate bracket(*this);
  Clear();
  for (int i = 0; i < source.Count(); ++i) AddItem()->Assign(*source.Item(i));
}

void TCollection::MoveItem(int from, int to) {
  std::unique_ptr<TCollectionItem> item = std::move(items_[from]);
  items_.erase(items_.begin() + from);
  // The target counts places after the removal: moving 0 to 2 in A, B, C leaves B, C and then
  // gives B, C, A.
  items_.insert(items_.begin() + to, std::move(item));
}
