#pragma once
// Scopes shared by the grid's exporters, importers and clipboard commands:
// a walk over the grid's data set with its controls disabled and the grid's
// row position kept, and one database transaction around a change.
#include "grid/core/db_grid.h"

class TADOConnection;

namespace endo::grid {

// The data set behind the grid, or nullptr.
TDataSet* GridDataSet(TCustomDBGridEh* grid);

// The field a column's value goes to (a lookup column's key field), with
// its data set put into edit mode; nullptr when the column may not take a
// value now.
TField* EditTarget(TColumnEh* column);

// Disables the data set's controls and (when savePosition) saves the grid's
// row position. Finish restores the position and enables the controls; when
// an exception leaves the scope first, the destructor does the same as far
// as it can, since the first failure is the one the caller must see.
class GridWalkScope {
 public:
  GridWalkScope(TCustomDBGridEh* grid, TDataSet* dataSet, bool savePosition);
  ~GridWalkScope();
  GridWalkScope(const GridWalkScope&) = delete;
  GridWalkScope& operator=(const GridWalkScope&) = delete;
  void Finish();
  // Finish does not restore the position (records were deleted or added);
  // a failure still does.
  void KeepPosition() { restore_ = false; }

 private:
  TCustomDBGridEh* grid_;
  TDataSet* dataSet_;
  bool saved_;    // the grid's row position was saved
  bool restore_;  // and is restored by Finish
  bool done_ = false;
  // The current record, for a failure after which the stored records were
  // read again: records deleted and brought back have new bookmarks, so
  // the record number finds the place.
  TBookmark current_;
  int recNo_ = 0;
};

// One transaction on the connection of an SQL data set (other data sets
// write without one). Rollback cancels the record being edited, rolls the
// transaction back and reads the stored records again, so that the grid
// shows what is stored. A scope left without Commit rolls back.
class GridDataUnit {
 public:
  explicit GridDataUnit(TDataSet* dataSet);
  ~GridDataUnit();
  GridDataUnit(const GridDataUnit&) = delete;
  GridDataUnit& operator=(const GridDataUnit&) = delete;
  void Commit();
  void Rollback();

 private:
  TDataSet* dataSet_;
  TADOConnection* connection_ = nullptr;
  bool open_ = false;
};

}  // namespace endo::grid
