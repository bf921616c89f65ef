#pragma once
// The grid's data link (field map, notifications to the grid, the editor's
// pending change) and its list of selected records in bookmark order.
#include <QByteArray>
#include <deque>

#include "platform/base/exception.h"
#include "platform/db/data_set.h"

class TCustomDBGridEh;

// Grid operations refused in the current state.
class EInvalidGridOperation : public Exception {
 public:
  using Exception::Exception;
};

class TGridDataLinkEh : public TDataLink {
 public:
  // Entries the field map may hold.
  static constexpr int kMaxMapSize = 0x0FFFFFFF;

  explicit TGridDataLinkEh(TCustomDBGridEh* grid) : grid_(grid) {}
  ~TGridDataLinkEh() override { ClearMapping(); }

  bool AddMapping(const QString& fieldName);
  void ClearMapping();
  TField* Fields(int i) const;
  int FieldCount() const { return fieldCount_; }
  int FieldMapSize() const { return int(fieldMap_.size()); }
  int FieldMapEntry(int i) const { return fieldMap_[i]; }
  bool DefaultFields() const;
  bool SparseMap() const { return sparseMap_; }
  void SetSparseMap(bool v) { sparseMap_ = v; }
  bool Modified() const { return modified_; }
  void SetModified() { modified_ = true; }
  bool InUpdateData() const { return inUpdateData_; }
  void Reset();

 protected:
  void ActiveChanged() override;
  void DataSetChanged() override;
  void DataSetScrolled(int distance) override;
  void EditingChanged() override;
  void FocusControl(TField** field) override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void UpdateData() override;

 private:
  int fieldCount_ = 0;
  std::vector<int> fieldMap_;  // its size is the map's capacity
  TCustomDBGridEh* grid_;
  bool modified_ = false;
  bool inUpdateData_ = false;
  bool sparseMap_ = false;
};

class TBookmarkListEh {
 public:
  explicit TBookmarkListEh(TCustomDBGridEh* grid) : grid_(grid) {}
  ~TBookmarkListEh();
  TBookmarkListEh(const TBookmarkListEh&) = delete;
  TBookmarkListEh& operator=(const TBookmarkListEh&) = delete;

  void Clear();
  TBookmark CurrentRow() const;  // raises on a closed data set
  bool Find(const TBookmark& item, int& index);
  bool IsCurrentRowSelected();
  void SetCurrentRowSelected(bool value);
  int Count() const { return int(list_.size()); }
  const TBookmark& Items(int index) const;
  void SetLinkActive(bool value);
  bool LinkActive() const { return linkActive_; }
  void Delete();
  int Compare(const TBookmark& a, const TBookmark& b) const;
  // How many binary searches Find has run (the cache saves the others).
  int SearchCount() const { return searches_; }

 private:
  void Changed() {
    cache_.clear();
    cacheIndex_ = -1;
  }
  TBookmark cache_;
  bool cacheFind_ = false;
  int cacheIndex_ = -1;
  TCustomDBGridEh* grid_;
  bool linkActive_ = false;
  // A deque: selecting records from the last to the first inserts at the front.
  std::deque<TBookmark> list_;
  int searches_ = 0;
};
