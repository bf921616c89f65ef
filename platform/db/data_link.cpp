/*
 * Carries events from a data set through its data source to the attached links, which turn them
 * into virtual callbacks for controls. State events go out just when the state differs from the
 * last one sent; other events need an enabled source with a data set. Each link also keeps a
 * window of bufferCount_ records from first_ on, moved so that it holds the current record. Source
 * and link hold plain pointers to each other, so each destructor detaches itself from the other
 * side.
 */
#include <algorithm>

#include "platform/base/scoped_value.h"
#include "platform/db/data_set.h"

// --- TDataSource ----------------------------------------------------------------

TDataSource::TDataSource(QObject* owner) : QObject(owner) {}

TDataSource::~TDataSource() {
  OnDataChange = nullptr;  // no events from a data source being destroyed
  OnStateChange = nullptr;
  OnUpdateData = nullptr;
  SetDataSet(nullptr);
  // The pointers are cleared directly rather than through SetDataSource, which would edit links_
  // for each link and could call ActiveChanged in the middle of the destructor.
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->dataSource_ = nullptr;
}

void TDataSource::SetDataSet(TDataSet* v) {
  if (v == dataSet_) return;
  if (dataSet_) {
    auto& list = dataSet_->dataSources_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // The links let go of the old data set (its fields) before they see
    // the new one, also when both are open.
    dataSet_ = nullptr;
    NotifyLinks(deUpdateState, 0);
  }
  dataSet_ = v;
  if (dataSet_) dataSet_->dataSources_.push_back(this);
  NotifyLinks(deUpdateState, 0);
  if (dataSet_ && dataSet_->Active()) NotifyLinks(deDataSetChange, 0);
}

// Runs from the data set's destructor while that walks dataSources_, so the source must not take
// itself out of that list here.
void TDataSource::DataSetGone() {
  dataSet_ = nullptr;
  NotifyLinks(deUpdateState, 0);
}

void TDataSource::SetEnabled(bool v) {
  enabled_ = v;
  NotifyLinks(deUpdateState, 0);
}

void TDataSource::Edit() {
  if (autoEdit_ && dataSet_ && dataSet_->State() == dsBrowse) dataSet_->Edit();
}

void TDataSource::NotifyLinks(TDataEvent event, qintptr info) {
  if (event == deUpdateState) {
    const TDataSetState s = State();
    if (s == lastState_) return;
    // Stored before the calls, so a nested state event for the same state stops at the test above.
    // The loop walks a copy because a callback may attach or detach links.
    lastState_ = s;
    for (TDataLink* link : std::vector<TDataLink*>(links_)) link->DataEvent(event, info);
    if (OnStateChange) OnStateChange(this);
    return;
  }
  if (!enabled_ || !dataSet_) return;
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->DataEvent(event, info);
  switch (event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      // For deFieldChange info is the changed TField as an integer; the other events report no
      // single field and pass null.
      if (OnDataChange) OnDataChange(this, event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default:
      break;
  }
}

// --- TDataLink ----------------------------------------------------------------------

TDataLink::TDataLink() = default;

TDataLink::~TDataLink() { SetDataSource(nullptr); }

void TDataLink::SetDataSource(TDataSource* v) {
  if (v == dataSource_) return;
  if (dataSource_) {
    auto& list = dataSource_->links_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  dataSource_ = v;
  if (dataSource_) dataSource_->links_.push_back(this);
  first_ = 0;
  UpdateWindow();
  // Compared with the remembered flag, so a move from one active source to another gives no
  // ActiveChanged.
  if (Active() != wasActive_) {
    wasActive_ = Active();
    ActiveChanged();
  }
}

TDataSet* TDataLink::DataSet() const { return dataSource_ ? dataSource_->DataSet() : nullptr; }

bool TDataLink::Active() const {
  return dataSource_ && dataSource_->Enabled() && dataSource_->DataSet() && dataSource_->DataSet()->Active();
}

bool TDataLink::Editing() const {
  const TDataSetState s = dataSource_ ? dataSource_->State() : dsInactive;
  return s == dsEdit || s == dsInsert;
}

bool TDataLink::Edit() {
  if (!readOnly_ && dataSource_) dataSource_->Edit();
  return Editing();
}

void TDataLink::UpdateRecord() {
  // While a control writes its text into the field, the deFieldChange this causes must not come
  // back to the same link; DataEvent tests updating_ for that.
  endo::ScopedValue updating(updating_, true);
  UpdateData();
}

void TDataLink::SetBufferCount(int v) {
  bufferCount_ = std::max(1, v);
  UpdateWindow();
}

// Moves the window by the least amount that shows the current record and returns the shift. With
// bufferCount_ 5, first_ 0, 8 records and current index 7, first_ becomes 7 - 5 + 1 = 3 and 3 is
// returned. When the records fit the window, first_ is 0.
int TDataLink::UpdateWindow() {
  TDataSet* ds = Active() ? DataSet() : nullptr;
  const int old = first_;
  if (!ds) {
    first_ = 0;
    return 0;
  }
  const int count = ds->RecordCount();
  const int cur = std::max(0, ds->CurrentIndex());
  if (cur < first_) first_ = cur;
  if (cur >= first_ + bufferCount_) first_ = cur - bufferCount_ + 1;
  first_ = std::max(0, std::min(first_, count - bufferCount_));
  return first_ - old;
}

int TDataLink::ActiveRecord() const {
  TDataSet* ds = Active() ? DataSet() : nullptr;
  return ds ? std::max(0, ds->ActiveRecordIndex() - first_) : 0;
}

// Takes a row within the window, so the data set reads another record without moving its cursor.
void TDataLink::SetActiveRecord(int v) {
  if (TDataSet* ds = Active() ? DataSet() : nullptr) ds->SetActiveRecordIndex(first_ + v);
}

int TDataLink::RecordCount() const {
  TDataSet* ds = Active() ? DataSet() : nullptr;
  return ds ? std::clamp(ds->RecordCount() - first_, 0, bufferCount_) : 0;
}

void TDataLink::DataEvent(TDataEvent event, qintptr info) {
  switch (event) {
    case deUpdateState: {
      if (Active() != wasActive_) {
        wasActive_ = Active();
        first_ = 0;
        UpdateWindow();
        ActiveChanged();
      }
      if (Editing() != wasEditing_) {
        wasEditing_ = Editing();
        EditingChanged();
      }
      break;
    }
    case deFieldChange:
      if (!updating_) RecordChanged(reinterpret_cast<TField*>(info));
      break;
    case deRecordChange:
      RecordChanged(nullptr);
      break;
    case deDataSetChange:
      UpdateWindow();
      DataSetChanged();
      break;
    case deDataSetScroll:
      DataSetScrolled(UpdateWindow());
      break;
    case deLayoutChange:
      UpdateWindow();
      LayoutChanged();
      break;
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    default:
      break;
  }
}

int TDataLink::MoveBy(int distance) {
  TDataSet* ds = Active() ? DataSet() : nullptr;
  return ds ? ds->MoveBy(distance) : 0;
}

bool TDataLink::Eof() const {
  TDataSet* ds = Active() ? DataSet() : nullptr;
  return ds && ds->Eof();
}

bool TDataLink::Bof() const {
  TDataSet* ds = Active() ? DataSet() : nullptr;
  return ds && ds->Bof();
}
