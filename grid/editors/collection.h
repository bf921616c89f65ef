#pragma once
// Owned collections of persistent items (columns, footers, edit buttons) in
// the host framework's manner: an item reports its change to the collection,
// which hears it in Update unless an update bracket is open; closing the last
// bracket reports one change of all items.
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "platform/base/exception.h"

class TCollection;

class TCollectionItem {
 public:
  // The item knows its collection from construction on; it joins the list
  // when the collection's Add has finished constructing it.
  explicit TCollectionItem(TCollection* collection) : collection_(collection) {}
  virtual ~TCollectionItem() = default;
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;

  TCollection* Collection() const { return collection_; }
  int Index() const;  // -1 while not (yet) in the list
  virtual void SetIndex(int value);
  // Copies another item's settings; the base refuses every source.
  virtual void Assign(const TCollectionItem& source);
  virtual QString DisplayName() const;

 protected:
  // Reports a change of this item (or of all items) to the collection.
  void Changed(bool allItems);

 private:
  TCollection* collection_;
};

class TCollection {
 public:
  using Factory = std::function<std::unique_ptr<TCollectionItem>(TCollection*)>;
  explicit TCollection(Factory factory) : factory_(std::move(factory)) {}
  virtual ~TCollection();
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  int Count() const { return int(items_.size()); }
  // Raises EListError "List index out of bounds (i)" outside 0..Count-1.
  TCollectionItem* Item(int index) const;
  TCollectionItem* AddItem();
  void Delete(int index);
  void Clear();
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }
  // Copies the items of another collection (same item kinds).
  virtual void Assign(const TCollection& source);

  // A change of one item, or of all items (item empty).
  virtual void Update(TCollectionItem* item) {}

 protected:
  friend class TCollectionItem;
  // An item joined (added) or is about to leave (not added) the list.
  virtual void Notify(TCollectionItem* item, bool added) {}
  void Changed() {
    if (updateCount_ == 0) Update(nullptr);
  }
  void MoveItem(int from, int to);

 private:
  Factory factory_;
  std::vector<std::unique_ptr<TCollectionItem>> items_;
  int updateCount_ = 0;
};

// Holds a collection's update bracket, closed also when an exception passes.
class TCollectionUpdate {
 public:
  explicit TCollectionUpdate(TCollection& c) : c_(c) { c_.BeginUpdate(); }
  ~TCollectionUpdate() { c_.EndUpdate(); }
  TCollectionUpdate(const TCollectionUpdate&) = delete;
  TCollectionUpdate& operator=(const TCollectionUpdate&) = delete;

 private:
  TCollection& c_;
};

// Stores value when it differs; true when it did (setters then notify).
template <class T>
bool StoreChanged(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}

// The host's text of an index outside a list.
[[noreturn]] void ListIndexError(int index);
