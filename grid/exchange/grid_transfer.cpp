/*
 * Helps code that walks or changes the data set behind a grid to leave the controls, the row
 * position and the database in order, also when an exception passes. Two free functions find the
 * data set and the field to write. Two scope objects clean up in their destructors unless Finish,
 * Commit or Rollback has ended them first; standard exceptions from that cleanup are swallowed, so
 * the caller sees the first failure.
 */
#include "grid/exchange/grid_transfer.h"

#include "platform/db/ado.h"

namespace endo::grid {

TDataSet* GridDataSet(TCustomDBGridEh* grid) {
  TDataSource* source = grid ? grid->DataSource() : nullptr;
  return source ? source->DataSet() : nullptr;
}

TField* EditTarget(TColumnEh* column) {
  if (!column || !column->CanModifyValue(false)) return nullptr;
  TField* field = column->Field();
  if (!field) return nullptr;
  if (field->FieldKind() == fkLookup) {
    if (field->KeyFields().isEmpty() || !field->DataSet()) return nullptr;
    field = field->DataSet()->FindField(field->KeyFields());
    if (!field) return nullptr;
  }
  TDataSet* ds = field->DataSet();
  if (!ds || !ds->CanModify()) return nullptr;
  if (ds->State() != dsEdit && ds->State() != dsInsert) ds->Edit();
  return ds->State() == dsEdit || ds->State() == dsInsert ? field : nullptr;
}

GridWalkScope::GridWalkScope(TCustomDBGridEh* grid, TDataSet* dataSet, bool savePosition)
    : grid_(grid), dataSet_(dataSet), saved_(savePosition), restore_(savePosition) {
  current_ = dataSet_->GetBookmark();
  recNo_ = dataSet_->RecNo();
  dataSet_->DisableControls();
  if (saved_) {
    // A constructor that throws gets no destructor call, so the controls disabled above are
    // enabled here.
    try {
      grid_->SaveRowPosition();
    } catch (...) {
      dataSet_->EnableControls();
      throw;
    }
  }
}

void GridWalkScope::Finish() {
  if (done_) return;
  // Set before the restore: if that throws, the controls are enabled here and the destructor must
  // not enable them a second time.
  done_ = true;
  try {
    if (restore_) grid_->RestoreRowPosition();
  } catch (...) {
    dataSet_->EnableControls();
    throw;
  }
  dataSet_->EnableControls();
}

GridWalkScope::~GridWalkScope() {
  if (done_) return;
  // Only reached while another exception passes: a failure to restore the
  // position must not replace it.
  try {
    if (saved_) {
      grid_->RestoreRowPosition();
      // When the bookmark is gone the record number is used: with 12 saved and 9 records left,
      // record 9 is chosen.
      if (dataSet_->BookmarkValid(current_))
        dataSet_->GotoBookmark(current_);
      else if (recNo_ > 0 && dataSet_->State() == dsBrowse)
        dataSet_->SetRecNo(std::min(recNo_, dataSet_->RecordCount()));
    }
  } catch (const std::exception&) {
  }
  dataSet_->EnableControls();
}

GridDataUnit::GridDataUnit(TDataSet* dataSet) : dataSet_(dataSet) {
  auto* ado = qobject_cast<TCustomADODataSet*>(dataSet);
  connection_ = ado ? ado->Connection() : nullptr;
  if (connection_ && connection_->Connected()) {
    connection_->BeginTrans();
    open_ = true;
  }
}

void GridDataUnit::Commit() {
  if (!open_) return;
  open_ = false;
  connection_->CommitTrans();
}

void GridDataUnit::Rollback() {
  const bool wasOpen = open_;
  open_ = false;
  if (dataSet_->State() == dsEdit || dataSet_->State() == dsInsert) dataSet_->Cancel();
  // Without a transaction only the unposted edit is dropped; nothing is rolled back or read again.
  if (!wasOpen) return;
  connection_->RollbackTrans();
  dataSet_->Refresh();
}

GridDataUnit::~GridDataUnit() {
  if (!open_) return;
  // Left by an exception: what was written goes, and the first failure is
  // the one the caller sees.
  try {
    Rollback();
  } catch (const std::exception&) {
  }
}

}  // namespace endo::grid
