#pragma once
// Static-cursor data sets, data sources and data links.
//
// A data set keeps all rows of its result in memory (see record_buffer.h);
// navigation, Locate, Filter, bookmarks and master-detail ranges work on
// those rows. Post/Delete are written through to the database by the
// subclass (TADOQuery, TADOTable, TADODataSet in ado.h).
//
// Controls attach to a data set through a TDataSource and a TDataLink. A link
// keeps a window of BufferCount records around the current one (a grid sets
// BufferCount to its visible row count); SetActiveRecord(i) makes the fields
// read record i of that window until it is set back.
#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/db/db_types.h"
#include "platform/db/fields.h"
#include "platform/db/live_slots.h"
#include "platform/db/record_buffer.h"

class TDataSet;
class TDataSource;
class TDataLink;

using TBookmark = QByteArray;  // empty means none
using TDataSetNotifyEvent = std::function<void(TDataSet* dataSet)>;
enum TDataAction { daFail, daAbort, daRetry };

// What a listener of a data set hears (see TDataSet::AddListener).
enum TDataSetNotification {
  dnBeforeOpen,
  dnAfterOpen,
  dnBeforeClose,
  dnAfterClose,
  dnBeforeInsert,
  dnAfterInsert,
  dnBeforeEdit,
  dnAfterEdit,
  dnBeforePost,
  dnAfterPost,
  dnBeforeCancel,
  dnAfterCancel,
  dnBeforeDelete,
  dnAfterDelete,
  dnBeforeScroll,
  dnAfterScroll,
  dnBeforeRefresh,
  dnAfterRefresh
};
using TDataSetListener = std::function<void(TDataSet* dataSet, TDataSetNotification what)>;

namespace endo::db {
class FilterExpression;
struct ColumnInfo {
  QString name;         // result column name (deduplicated)
  QString declType;     // declared type of the origin column or expression
  QString originTable;  // empty for expressions
  QString originName;
  bool autoInc = false;
  bool primaryKey = false;
  bool notNull = false;
  // Storage class of the values: for a declared column the first row's, for
  // an expression the widest over all rows (Text > Blob > Real > Integer).
  DbCell::Kind firstKind = DbCell::Null;
  // Field type of the column, decided once per opening.
  TFieldType type = ftUnknown;
  int size = 0;
};
}  // namespace endo::db

class TDataSet : public QObject {
  Q_OBJECT
 public:
  explicit TDataSet(QObject* owner = nullptr);
  ~TDataSet() override;

  // --- opening -------------------------------------------------------------
  void Open();
  void Close();
  bool Active() const { return state_ != dsInactive; }
  void SetActive(bool v) { v ? Open() : Close(); }
  TDataSetState State() const { return state_; }
  void Refresh();  // re-reads the rows, keeps the position by bookmark
  void Requery() { Refresh(); }

  // --- navigation ----------------------------------------------------------
  void First();
  void Last();
  void Next();
  void Prior();
  int MoveBy(int distance);  // returns the distance moved
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  bool IsEmpty() const { return RecordCount() == 0; }
  int RecordCount() const;  // visible records (after filter/range)
  int RecNo() const;        // 1-based (the new record's place while inserting), 0 when empty
  void SetRecNo(int recNo);

  // --- fields --------------------------------------------------------------
  // Fields outlive Close and Open. Without declared data fields, the first
  // Open makes one field per column; later openings and a Refresh bind the
  // same field objects again to the columns of the same name (without
  // regard to case) and make fields for new columns. A field whose column is
  // missing from a result leaves Fields() but stays alive, reads Null and
  // refuses writes ("Field 'x' is not in the result"); it comes back, with
  // its settings, when a later result has the column again. With declared
  // data fields (CreateField of fkData) only those are in Fields(), in the
  // order declared; a declared field without a column stays in Fields() and
  // reads Null. Calculated and lookup fields follow the data fields.
  // Where two tables of a join share a column name, the fields are named
  // "table.column" after each column's table (data.Tel, system.tel).
  const std::vector<TField*>& Fields() const { return fieldList_; }
  int FieldCount() const { return int(fieldList_.size()); }
  TField* FieldByName(const QString& name) const;  // throws EDatabaseError
  TField* FindField(const QString& name) const;    // case-insensitive, nullptr if none
  TField* FieldByNumber(int fieldNo) const;        // 1-based
  void GetFieldNames(QStringList& list) const;
  // The field names, or for a closed data set without fields of its own the
  // columns its statement would give, read without running it (a field
  // picker lists them before any run).
  void GetColumnNames(QStringList& list) const;
  QVariant FieldValues(const QString& name) const { return FieldByName(name)->Value(); }
  // Assigns several fields at once: names separated by ";", value a
  // QVariantList with one value per name (a single value for one name);
  // a null value clears every named field.
  void SetFieldValues(const QString& names, const QVariant& value);
  // Declares a field while the data set is closed: a data field (its column
  // found by name at each Open), a calculated field (set in OnCalcFields) or
  // a lookup field (set KeyFields, LookupDataSet, LookupKeyFields and
  // LookupResultField). Throws when open or when the name is taken. The
  // first declared data field destroys the fields made from columns, so
  // declare fields before anything holds one.
  TField* CreateField(TFieldType type, const QString& name, TFieldKind kind = fkData, int size = 0);
  // Destroys every field (closed data sets only).
  void ClearFields();
  // True while the data fields are made from the result's columns.
  bool DefaultFields() const { return !declaredData_; }

  // --- editing -------------------------------------------------------------
  void Insert();
  void Append();
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  void CheckBrowseMode();  // posts a modified record, cancels an untouched insert
  bool Modified() const { return modified_; }
  virtual bool CanModify() const { return Active() && CanUpdate(); }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v) { readOnly_ = v; }
  void UpdateRecord();  // asks the links to write their pending edits

  // --- searching and filtering ----------------------------------------------
  bool Locate(const QString& keyFields, const QVariant& keyValues, TLocateOptions options = 0);
  bool Locate(const QString& keyFields, const QVariantList& keyValues, TLocateOptions options);
  QVariant Lookup(const QString& keyFields, const QVariant& keyValues, const QString& resultFields);
  QString Filter() const { return filter_; }
  void SetFilter(const QString& v);
  bool Filtered() const { return filtered_; }
  void SetFiltered(bool v);
  TFilterOptions FilterOptions() const { return filterOptions_; }
  void SetFilterOptions(TFilterOptions v);

  // --- bookmarks -----------------------------------------------------------
  // Names the record the fields read now: the record a link made active with
  // SetActiveRecord while it is set, otherwise the current record; none for
  // the record being inserted.
  TBookmark GetBookmark() const;
  void GotoBookmark(const TBookmark& bookmark);  // throws when not valid; empty: stays
  bool BookmarkValid(const TBookmark& bookmark) const;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) const;  // -1, 0, 1
  void FreeBookmark(TBookmark&) {}

  // --- controls ------------------------------------------------------------
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ > 0; }

  // --- master-detail -------------------------------------------------------
  // The detail shows the rows whose IndexFieldNames (or, without them, the
  // fields named like the master fields) equal the master's MasterFields.
  TDataSource* MasterSource() const { return masterSource_; }
  void SetMasterSource(TDataSource* v);
  QString MasterFields() const { return masterFields_; }
  void SetMasterFields(const QString& v);
  QString IndexFieldNames() const { return indexFieldNames_; }
  void SetIndexFieldNames(const QString& v);

  // --- events --------------------------------------------------------------
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnNewRecord;
  // Called when the database refuses a posted record (a full disk, a locked
  // file): daFail lets the error go on, daAbort ends the post silently
  // (EAbort) after the handler told the user, daRetry tries once more. The
  // record stays in edit state unless a retry stores it.
  std::function<void(TDataSet* dataSet, const std::exception& e, TDataAction& action)> OnPostError;
  // Fills calculated fields of each record (the data set is in state
  // dsCalcFields; only calculated and lookup fields may be written).
  TDataSetNotifyEvent OnCalcFields;
  // Recalculates while a record is edited, after each field change.
  bool AutoCalcFields() const { return autoCalcFields_; }
  void SetAutoCalcFields(bool v) { autoCalcFields_ = v; }
  // Listeners hear every Before/After event after the handler above; a
  // footer's sums join here and leave the application's handlers alone.
  int AddListener(TDataSetListener listener);  // returns an id for RemoveListener
  void RemoveListener(int id);
  std::function<void(TDataSet* dataSet, bool& accept)> OnFilterRecord;

  // --- access used by fields, links and controls ---------------------------
  // Record a field reads now: the edit buffer while editing, the record of a
  // link's SetActiveRecord while one is set, otherwise the current record.
  const endo::db::DbRow* ActiveRow() const;
  endo::db::DbRow* EditRow();            // throws unless editing
  void SetFieldModified(TField* field);  // records the change and notifies
  // Writing a lookup field sets its key fields from the lookup record whose
  // result field holds the value.
  void SetLookupValue(TField* field, const QVariant& value);
  // Reads a value of any visible record without moving (0-based position).
  QVariant ValueAt(int recordIndex, int fieldIndex) const;
  // Makes the fields read visible record recordIndex (-1 to stop).
  void SetActiveRecordIndex(int recordIndex);
  int ActiveRecordIndex() const;  // 0-based position of the record the fields read
  int CurrentIndex() const;       // 0-based position, -1 when empty
  void DataEvent(TDataEvent event, qintptr info = 0);

 protected:
  // Reads the result: fills the column descriptions and the rows.
  virtual void InternalOpen(std::vector<endo::db::ColumnInfo>& columns, std::vector<endo::db::DbRow>& rows) = 0;
  // The names of the columns a closed data set would have, read without
  // fetching a row; empty when that cannot be told.
  virtual void InternalDescribe(QStringList& names) const { names.clear(); }
  virtual void InternalClose() {}
  // Writes an inserted or edited record; may update row (rowid, autonumber).
  virtual void InternalPost(endo::db::DbRow& row, const std::vector<bool>& modified, bool inserting) = 0;
  virtual void InternalDelete(const endo::db::DbRow& row) = 0;
  virtual bool CanUpdate() const { return false; }
  virtual void MasterChanged();
  void CheckActive() const;
  void CheckInactive() const;

  std::vector<endo::db::ColumnInfo> columns_;

 private:
  friend class TDataSource;
  friend class TField;
  void NameColumns(std::vector<endo::db::ColumnInfo>& columns) const;
  void BindFields();
  void PrepareRow(endo::db::DbRow& row);  // decodes dates, makes room for calculated fields
  void CalculateFields(endo::db::DbRow& row);
  bool HasCalcFields() const { return calcCount_ > 0; }
  int CellCount() const { return int(columns_.size()) + calcCount_; }
  void Notify(TDataSetNotification what, const TDataSetNotifyEvent& handler);
  void RebuildView(quint64 keepSerial);
  bool RecordVisible(int rowIndex);
  void DoScroll(int newSlot);
  // Slots and positions: see view_.
  int SlotOf(int position) const;
  int PositionOf(int slot) const;
  void RemoveSlot(int slot);  // the record of the slot is gone
  void CompactView();         // drops the slots and rows of deleted records
  int IndexOfSerial(quint64 serial) const;
  TBookmark MakeBookmark(quint64 serial) const;
  quint64 SerialOf(const TBookmark& b) const;
  bool MatchValues(int rowIndex, const std::vector<TField*>& fields, const QVariantList& values,
                   TLocateOptions options) const;
  void BeginInsert(bool append);
  void DropInsertedRow();  // removes the record being inserted

  TDataSetState state_ = dsInactive;
  std::vector<std::unique_ptr<TField>> fields_;  // every field ever made, until ClearFields
  std::vector<TField*> fieldList_;               // the fields of the current layout
  bool declaredData_ = false;
  bool autoCalcFields_ = true;
  int calcCount_ = 0;
  std::vector<int> dateColumns_;        // columns whose texts are decoded as dates
  endo::db::DbRow* calcRow_ = nullptr;  // record being calculated
  TDataSetState stateBeforeCalc_ = dsInactive;
  std::vector<std::pair<int, TDataSetListener>> listeners_;
  int nextListenerId_ = 1;
  // The rows read, in result order; a deleted record's row stays as an
  // empty row (serial 0) until the view is compacted.
  std::vector<endo::db::DbRow> rows_;
  // The visible records in order, one slot each: an index into rows_, or
  // kDeletedSlot where a record was deleted. Deleting a record moves no
  // other slot, so it costs the same whatever the record count; positions
  // (RecNo, MoveBy, the links' windows) count live slots through
  // liveSlots_ while deleted ones exist, and the slots of deleted records
  // are dropped when they outnumber the rest or before an insert.
  std::vector<int> view_;
  int deletedSlots_ = 0;
  endo::db::LiveSlots liveSlots_;  // kept while deletedSlots_ > 0
  quint64 nextSerial_ = 1;
  int cur_ = -1;                                      // slot of the current record
  mutable int overrideIndex_ = -1;                    // slot of SetActiveRecordIndex
  mutable const endo::db::DbRow* evalRow_ = nullptr;  // row under test by filter/Locate
  mutable bool mapsDirty_ = true;
  mutable std::unordered_map<quint64, int> serialToRow_;
  mutable std::vector<int> rowToView_;
  QString lastMasterKey_;
  bool masterKeyValid_ = false;
  bool eof_ = true, bof_ = true;
  endo::db::DbRow editRow_;
  std::vector<bool> editModified_;
  int insertAt_ = 0;  // slot of the record being inserted
  struct {
    quint64 serial = 0;  // record current before the insert (0: none)
    bool bof = true, eof = true;
  } beforeInsert_;
  bool modified_ = false;
  bool readOnly_ = false;
  int disableCount_ = 0;
  bool pendingChange_ = false;
  TDataSetState disabledState_ = dsInactive;
  QString filter_;
  bool filtered_ = false;
  TFilterOptions filterOptions_ = 0;
  std::unique_ptr<endo::db::FilterExpression> filterExpr_;
  TDataSource* masterSource_ = nullptr;
  std::unique_ptr<TDataLink> masterLink_;
  QString masterFields_, indexFieldNames_;
  std::vector<TDataSource*> dataSources_;
};

class TDataSource : public QObject {
  Q_OBJECT
 public:
  explicit TDataSource(QObject* owner = nullptr);
  ~TDataSource() override;

  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* v);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  bool AutoEdit() const { return autoEdit_; }
  void SetAutoEdit(bool v) { autoEdit_ = v; }
  TDataSetState State() const { return dataSet_ && enabled_ ? dataSet_->State() : dsInactive; }
  void Edit();  // puts the data set into edit state when AutoEdit allows it

  std::function<void(TDataSource* sender, TField* field)> OnDataChange;
  std::function<void(TDataSource* sender)> OnStateChange;
  std::function<void(TDataSource* sender)> OnUpdateData;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void NotifyLinks(TDataEvent event, qintptr info);
  void DataSetGone();

  TDataSet* dataSet_ = nullptr;
  bool enabled_ = true;
  bool autoEdit_ = true;
  TDataSetState lastState_ = dsInactive;
  std::vector<TDataLink*> links_;
};

class TDataLink {
 public:
  TDataLink();
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* v);
  TDataSet* DataSet() const;
  bool Active() const;  // a data set is attached, enabled and open
  bool Editing() const;
  bool Edit();  // asks the data set to edit; returns Editing()
  void UpdateRecord();
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v) { readOnly_ = v; }

  // Navigation as the grid's scrolling and the reports' data loops use it
  // (false/0 without an active data set).
  int MoveBy(int distance);
  bool Eof() const;
  bool Bof() const;

  // Record window for controls that show several rows at once.
  int BufferCount() const { return bufferCount_; }
  void SetBufferCount(int v);
  int ActiveRecord() const;                   // position of the current record in the window
  void SetActiveRecord(int v);                // fields read window record v until reset
  int RecordCount() const;                    // records in the window (<= BufferCount)
  int FirstRecord() const { return first_; }  // 0-based record index of window row 0

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int distance) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* field) {}
  virtual void UpdateData() {}
  virtual void FocusControl(TField** field) {}

 private:
  friend class TDataSource;
  void DataEvent(TDataEvent event, qintptr info);
  int UpdateWindow();  // returns how far the window moved

  TDataSource* dataSource_ = nullptr;
  int bufferCount_ = 1;
  int first_ = 0;
  bool readOnly_ = false;
  bool wasActive_ = false;
  bool wasEditing_ = false;
  bool updating_ = false;
};
