/*
 * Keeps a result set in memory and runs cursor, editing, filtering, lookups and master-detail over
 * it. Rows live in rows_; view_ lists the row numbers of the visible ones and cur_ is a slot in
 * view_. A deletion leaves a marked slot, so record positions and slots are converted by SlotOf
 * and PositionOf. Fields read through ActiveRow, which chooses between a row under calculation or
 * test, the edit buffer and the stored row. Moves first settle a pending edit through
 * CheckBrowseMode. Changes reach controls by DataEvent, handlers and listeners by Notify.
 */
#include "platform/db/data_set.h"

#include <QDate>
#include <algorithm>
#include <cstring>

#include "platform/base/scoped_value.h"
#include "platform/db/column_types.h"
#include "platform/db/data_set_refusal.h"
#include "platform/db/date_values.h"
#include "platform/db/filter_expression.h"
#include "platform/db/value_compare.h"

using endo::db::ColumnInfo;
using endo::db::DbCell;
using endo::db::DbRow;

namespace {

// Autonumber wins over the declared type. A column without a declared type, such as an expression,
// is judged by the kind of its first value; a kind other than integer, real or blob gives text of
// 255 characters.
TFieldType TypeForColumn(const ColumnInfo& c, int* size) {
  *size = 0;
  if (c.autoInc) return ftAutoInc;
  if (c.declType.isEmpty()) {
    switch (c.firstKind) {
      case DbCell::Integer:
        return ftInteger;  // Jet's Long
      case DbCell::Real:
        return ftFloat;
      case DbCell::Blob:
        return ftBlob;
      default:
        *size = 255;
        return ftWideString;
    }
  }
  return endo::db::FieldTypeForDeclared(c.declType, size);
}

// Just the text field keeps `size`. A type without a case of its own becomes a wide string field
// and is marked ftWideString, whatever was asked for.
std::unique_ptr<TField> MakeField(TDataSet* ds, const QString& name, TFieldType type, int size) {
  switch (type) {
    case ftAutoInc:
      return std::make_unique<TAutoIncField>(ds, name, type, 0);
    case ftSmallint:
      return std::make_unique<TSmallintField>(ds, name, type, 0);
    case ftInteger:
      return std::make_unique<TIntegerField>(ds, name, type, 0);
    case ftLargeint:
      return std::make_unique<TLargeintField>(ds, name, type, 0);
    case ftBoolean:
      return std::make_unique<TBooleanField>(ds, name, type, 0);
    case ftFloat:
      return std::make_unique<TFloatField>(ds, name, type, 0);
    case ftCurrency:
      return std::make_unique<TCurrencyField>(ds, name, type, 0);
    case ftDate:
      return std::make_unique<TDateField>(ds, name, type, 0);
    case ftDateTime:
    case ftTime:
      return std::make_unique<TDateTimeField>(ds, name, type, 0);
    case ftMemo:
      return std::make_unique<TMemoField>(ds, name, type, 0);
    case ftBlob:
      return std::make_unique<TBlobField>(ds, name, type, 0);
    default:
      return std::make_unique<TWideStringField>(ds, name, ftWideString, size);
  }
}

// A view slot whose record was deleted.
constexpr int kDeletedSlot = -1;
// Deleted slots are dropped once they outnumber the live ones and this many:
// the copy then costs no more per deletion than the deletions themselves.
constexpr int kMinSlotsToCompact = 1024;

// "Id; Name" gives "Id" and "Name": spaces around a name are dropped, and so is the empty part
// after a trailing semicolon.
QStringList SplitNames(const QString& names) {
  QStringList out;
  for (const QString& n : names.split(';', Qt::SkipEmptyParts)) out << n.trimmed();
  return out;
}

// Funnels the master's events into one callback, which decides itself whether the detail must
// change. A record change without a field is passed over: it comes when the master enters edit
// mode, and no value has changed yet. A change of one field does count, so the detail follows a
// key while it is being edited.
class MasterDataLink : public TDataLink {
 public:
  explicit MasterDataLink(std::function<void()> changed) : changed_(std::move(changed)) {}

 protected:
  void ActiveChanged() override { changed_(); }
  void DataSetChanged() override { changed_(); }
  void DataSetScrolled(int) override { changed_(); }
  void RecordChanged(TField* field) override {
    if (field) changed_();
  }

 private:
  std::function<void()> changed_;
};

}  // namespace

// --- TDataSet -----------------------------------------------------------------

TDataSet::TDataSet(QObject* owner) : QObject(owner) {}

TDataSet::~TDataSet() {
  for (TDataSource* ds : dataSources_) ds->DataSetGone();
  masterLink_.reset();
}

void TDataSet::CheckActive() const {
  if (state_ == dsInactive)
    throw EDataSetRefused(drClosed, QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void TDataSet::CheckInactive() const {
  if (state_ != dsInactive) throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
}

// The state stays inactive until the rows are read, the fields bound and the filter parsed, so a
// failure in these steps leaves the data set closed with no rows. Listeners hear of the opening
// after the cursor stands on the first visible record.
void TDataSet::Open() {
  if (Active()) return;
  Notify(dnBeforeOpen, BeforeOpen);
  columns_.clear();
  rows_.clear();
  try {
    InternalOpen(columns_, rows_);
    NameColumns(columns_);
  } catch (...) {
    columns_.clear();
    rows_.clear();
    throw;
  }
  BindFields();
  for (DbRow& r : rows_) {
    // Serials identify records for bookmarks. The counter is not reset here, so rows of a new
    // opening do not take over serials of the last one; 0 is kept for deleted rows.
    r.serial = nextSerial_++;
    PrepareRow(r);
  }
  // A filter set while closed (or kept from an earlier opening) applies now;
  // a malformed one fails the opening.
  filterExpr_.reset();
  if (filtered_ && !filter_.trimmed().isEmpty()) {
    try {
      filterExpr_ = std::make_unique<endo::db::FilterExpression>(this, filter_, filterOptions_);
    } catch (...) {
      columns_.clear();
      rows_.clear();
      InternalClose();
      throw;
    }
  }
  state_ = dsBrowse;
  modified_ = false;
  // Calculated values come before the view is built, because a filter may test them.
  if (HasCalcFields())
    for (DbRow& r : rows_) CalculateFields(r);
  RebuildView(0);
  cur_ = view_.empty() ? -1 : 0;
  bof_ = true;
  eof_ = view_.empty();
  DataEvent(deUpdateState);
  DataEvent(deDataSetChange);
  Notify(dnAfterOpen, AfterOpen);
  Notify(dnAfterScroll, AfterScroll);
}

// Links hear of the closed state while the rows still exist, and the rows are dropped after that.
// A pending edit is not posted: whoever closes must post first to keep it.
void TDataSet::Close() {
  if (!Active()) return;
  Notify(dnBeforeClose, BeforeClose);
  InternalClose();
  state_ = dsInactive;
  modified_ = false;
  DataEvent(deUpdateState);
  rows_.clear();
  rows_.shrink_to_fit();
  view_.clear();
  deletedSlots_ = 0;
  cur_ = -1;
  overrideIndex_ = -1;
  eof_ = bof_ = true;
  filterExpr_.reset();
  Notify(dnAfterClose, AfterClose);
}

void TDataSet::NameColumns(std::vector<ColumnInfo>& columns) const {
  // Columns sharing a name are named after their tables, as the join of
  // data and system gives data.Tel and system.tel; others that still clash
  // (expressions) are numbered.
  std::vector<QString> qualified(columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    bool shared = false;
    for (size_t j = 0; j < columns.size() && !shared; ++j)
      shared = j != i && columns[j].name.compare(columns[i].name, Qt::CaseInsensitive) == 0;
    if (shared && !columns[i].originTable.isEmpty()) qualified[i] = columns[i].originTable + '.' + columns[i].name;
  }
  // Names change after the whole list has been examined. Renaming the first of two equal columns
  // at once would hide the clash from the second, which would then keep its bare name.
  for (size_t i = 0; i < columns.size(); ++i)
    if (!qualified[i].isEmpty()) columns[i].name = qualified[i];
  for (size_t i = 0; i < columns.size(); ++i) {
    const QString base = columns[i].name;
    auto taken = [&](const QString& n) {
      for (size_t j = 0; j < i; ++j)
        if (columns[j].name.compare(n, Qt::CaseInsensitive) == 0) return true;
      return false;
    };
    // Two expressions both called Total, with no table to name them after, become Total and
    // Total_1. The loop goes on until the name is free among the earlier columns, which are
    // already final.
    for (int n = 1; taken(columns[i].name); ++n) columns[i].name = base + QStringLiteral("_%1").arg(n);
  }
  for (ColumnInfo& c : columns) c.type = TypeForColumn(c, &c.size);
}

TField* TDataSet::CreateField(TFieldType type, const QString& name, TFieldKind kind, int size) {
  CheckInactive();
  for (const auto& f : fields_)
    if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
      throw EDatabaseError(QStringLiteral("Duplicate field name '%1'").arg(name));
  if (kind == fkData && !declaredData_) {
    // The first declared data field replaces the fields made from columns.
    std::erase_if(fields_, [](const std::unique_ptr<TField>& f) { return f->FieldKind() == fkData; });
    fieldList_.clear();
    declaredData_ = true;
  }
  std::unique_ptr<TField> f = MakeField(this, name, type, size);
  f->fieldKind_ = kind;
  TField* raw = f.get();
  fields_.push_back(std::move(f));
  // Without declared data fields, the fields made from columns stay out of the list until the next
  // opening binds them again.
  fieldList_.clear();
  for (const auto& g : fields_)
    if (g->FieldKind() != fkData || declaredData_) fieldList_.push_back(g.get());
  for (size_t i = 0; i < fieldList_.size(); ++i) fieldList_[i]->index_ = int(i);
  return raw;
}

void TDataSet::ClearFields() {
  CheckInactive();
  fieldList_.clear();
  fields_.clear();
  declaredData_ = false;
  calcCount_ = 0;
}

// Pairs fields with columns by name, ignoring case, and gives each field the cell it reads. A
// column goes to one field at most, and a data field without a column keeps cell -1. Fields made
// in an earlier opening are matched again rather than made anew, so pointers to them stay good.
// With declared fields the list follows their order and extra columns get no field; otherwise it
// follows the columns.
void TDataSet::BindFields() {
  const int columnCount = int(columns_.size());
  std::vector<TField*> data(size_t(columnCount), nullptr);
  for (const auto& f : fields_) {
    if (f->FieldKind() != fkData) continue;
    f->cell_ = -1;
    for (int c = 0; c < columnCount; ++c)
      if (!data[size_t(c)] && columns_[size_t(c)].name.compare(f->FieldName(), Qt::CaseInsensitive) == 0) {
        data[size_t(c)] = f.get();
        f->cell_ = c;
        break;
      }
  }
  std::vector<TField*> list;
  if (declaredData_) {
    for (const auto& f : fields_)
      if (f->FieldKind() == fkData) list.push_back(f.get());
  } else {
    for (int c = 0; c < columnCount; ++c) {
      const ColumnInfo& ci = columns_[size_t(c)];
      TField* f = data[size_t(c)];
      if (!f) {
        std::unique_ptr<TField> made = MakeField(this, ci.name, ci.type, ci.size);
        // The storage fills an autonumber, so its field is read-only and not required; otherwise
        // Post would refuse a new record whose number is still empty.
        made->required_ = ci.notNull && !ci.autoInc;
        made->readOnly_ = ci.autoInc;
        made->cell_ = c;
        f = made.get();
        fields_.push_back(std::move(made));
      }
      list.push_back(f);
    }
  }
  for (TField* f : list)
    if (f->cell_ >= 0) {
      f->originTable_ = columns_[size_t(f->cell_)].originTable;
      f->originName_ = columns_[size_t(f->cell_)].originName;
    }
  calcCount_ = 0;
  for (const auto& f : fields_)
    if (f->FieldKind() != fkData) {
      // Other kinds of field take cells after the columns: with 5 columns, two calculated fields
      // get cells 5 and 6. CalculateFields relies on this split when it blanks everything from
      // columns_.size() on.
      f->cell_ = columnCount + calcCount_++;
      list.push_back(f.get());
    }
  fieldList_ = std::move(list);
  for (size_t i = 0; i < fieldList_.size(); ++i) fieldList_[i]->index_ = int(i);
  // Remembered by column, not by field, so PrepareRow decodes dates also where declared fields
  // leave the column out.
  dateColumns_.clear();
  for (int c = 0; c < columnCount; ++c) {
    const TFieldType t = columns_[size_t(c)].type;
    if (t == ftDate || t == ftDateTime || t == ftTime) dateColumns_.push_back(c);
  }
}

void TDataSet::PrepareRow(DbRow& row) {
  // Dates are decoded here, once per value, so that reading them costs no
  // more than reading a number.
  for (const int c : dateColumns_) {
    const DbCell& cell = row.cells[size_t(c)];
    // Nulls and values that are not text are left alone, and a text that does not decode as a date
    // keeps its text.
    if (cell.kind != DbCell::Text) continue;
    qint64 compact = 0;
    if (endo::db::DecodeStoredDate(std::string_view(row.Data(c), cell.size), &compact)) row.SetDateTime(c, compact);
  }
  // Rows arrive with column cells; the cells of calculated and lookup fields are added here, so
  // this must run before CalculateFields writes to them.
  if (int(row.cells.size()) < CellCount()) row.cells.resize(size_t(CellCount()));
}

// Blanks the calculated cells, fills the lookup fields and then calls OnCalcFields, so the handler
// can already use looked-up values. The test of calcRow_ stops a calculation started from within
// another one. Blanking first means that a lookup without a match, or a field the handler skips,
// ends up null instead of keeping an old value.
void TDataSet::CalculateFields(DbRow& row) {
  if (!HasCalcFields() || calcRow_) return;
  for (int c = int(columns_.size()); c < CellCount(); ++c) row.SetNull(c);
  // dsCalcFields for this record, and back also when a handler throws.
  endo::ScopedValue calcState(state_, dsCalcFields);
  endo::ScopedValue calcRow(calcRow_, &row);
  for (TField* f : fieldList_) {
    if (f->FieldKind() != fkLookup || !f->LookupDataSet() || !f->LookupDataSet()->Active()) continue;
    QVariantList keys;
    // FieldByName reads this row and not the cursor's, since calcRow_ is set and ActiveRow puts it
    // first.
    for (const QString& n : SplitNames(f->KeyFields())) keys << FieldByName(n)->Value();
    const QVariant v = f->LookupDataSet()->Lookup(f->LookupKeyFields(), keys.size() == 1 ? keys[0] : QVariant(keys),
                                                  f->LookupResultField());
    if (v.isValid() && !v.isNull()) f->AssignCell(v);
  }
  if (OnCalcFields) OnCalcFields(this);
}

// Runs a lookup backwards: the value chosen for the lookup field is searched in the lookup data
// set, and the keys found there are written to this record's key fields. Choosing "Rome" finds
// that record's key, say 7, and 7 goes into the key field. A null value clears the keys; a value
// not in the list throws before a key is touched.
void TDataSet::SetLookupValue(TField* field, const QVariant& value) {
  TDataSet* lookup = field->LookupDataSet();
  if (!lookup || !lookup->Active())
    throw EDatabaseError(QStringLiteral("Field '%1' has no open lookup data set").arg(field->FieldName()));
  const QStringList keyNames = SplitNames(field->KeyFields());
  QVariant keys = value.isValid() && !value.isNull()
                      ? lookup->Lookup(field->LookupResultField(), value, field->LookupKeyFields())
                      : QVariant();
  if (value.isValid() && !value.isNull() && !keys.isValid())
    throw EDatabaseError(
        QStringLiteral("'%1' is not in the list of field '%2'").arg(value.toString(), field->FieldName()));
  // A value without a match has thrown above, so this branch is reached for a null value.
  if (!keys.isValid()) {
    for (const QString& n : keyNames) FieldByName(n)->Clear();
    return;
  }
  // Lookup returns one result field as a bare value and several as a list; both are brought to a
  // list here.
  const QVariantList list = keyNames.size() == 1 ? QVariantList{keys} : keys.toList();
  for (int i = 0; i < keyNames.size() && i < list.size(); ++i) FieldByName(keyNames[i])->SetValue(list[i]);
}

int TDataSet::AddListener(TDataSetListener listener) {
  listeners_.emplace_back(nextListenerId_, std::move(listener));
  return nextListenerId_++;
}

void TDataSet::RemoveListener(int id) {
  std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

// The event handler runs before the listeners, and an exception from it keeps them from hearing.
// The copy keeps the loop valid when the list changes; a listener removed during the round is
// still called in it.
void TDataSet::Notify(TDataSetNotification what, const TDataSetNotifyEvent& handler) {
  if (handler) handler(this);
  if (listeners_.empty()) return;
  const auto copy = listeners_;  // a listener may leave while hearing
  for (const auto& l : copy) l.second(this, what);
}

TField* TDataSet::FindField(const QString& name) const {
  for (TField* f : fieldList_)
    if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0) return f;
  return nullptr;
}

TField* TDataSet::FieldByName(const QString& name) const {
  TField* f = FindField(name);
  if (!f) throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
  return f;
}

// Numbers start at 1: fieldNo 1 is the first field, while 0 or a number above the count gives
// null.
TField* TDataSet::FieldByNumber(int fieldNo) const {
  return fieldNo >= 1 && fieldNo <= FieldCount() ? fieldList_[size_t(fieldNo - 1)] : nullptr;
}

// Names are resolved and the values counted before the first write, so an unknown name or a wrong
// count changes no field. A null value clears the named fields, however many there are.
void TDataSet::SetFieldValues(const QString& names, const QVariant& value) {
  const QStringList list = SplitNames(names);
  std::vector<TField*> fields;
  for (const QString& n : list) fields.push_back(FieldByName(n));
  if (!value.isValid() || value.isNull()) {
    for (TField* f : fields) f->Clear();
    return;
  }
  QVariantList values;
  if (value.typeId() == QMetaType::QVariantList)
    values = value.toList();
  else
    values << value;
  if (values.size() != qsizetype(fields.size()))
    throw EDatabaseError(QStringLiteral("%1 fields but %2 values").arg(fields.size()).arg(values.size()));
  for (size_t i = 0; i < fields.size(); ++i) fields[i]->SetValue(values[qsizetype(i)]);
}

void TDataSet::GetFieldNames(QStringList& list) const {
  list.clear();
  for (TField* f : fieldList_) list << f->FieldName();
}

void TDataSet::GetColumnNames(QStringList& list) const {
  GetFieldNames(list);
  // With no fields in the list, as before a first opening, the names are asked of the storage
  // instead.
  if (fieldList_.empty()) InternalDescribe(list);
}

// --- rows and view ---------------------------------------------------------------

const DbRow* TDataSet::ActiveRow() const {
  // The order matters. A row being calculated comes first, then a row under test by a filter or
  // search, and just then the cursor or its override. Both row pointers let the ordinary field
  // getters read a row that is not current.
  if (calcRow_) return calcRow_;
  if (evalRow_) return evalRow_;
  if (state_ == dsInactive) return nullptr;
  const int idx = overrideIndex_ >= 0 ? overrideIndex_ : cur_;
  if (idx < 0 || idx >= int(view_.size()) || view_[size_t(idx)] == kDeletedSlot) return nullptr;
  // The edit buffer stands in for the current slot alone, so a grid painting other rows during an
  // edit reads their stored values.
  if ((state_ == dsEdit || state_ == dsInsert) && idx == cur_) return &editRow_;
  return &rows_[size_t(view_[size_t(idx)])];
}

DbRow* TDataSet::EditRow() {
  // Calculation handlers write to the row being calculated, which needs no edit mode; other writes
  // go to the edit buffer.
  if (state_ == dsCalcFields && calcRow_) return calcRow_;
  if (state_ == dsInactive) CheckActive();
  if (state_ != dsEdit && state_ != dsInsert)
    throw EDataSetRefused(drNotEditing, QStringLiteral("Dataset not in edit or insert mode"));
  return &editRow_;
}

void TDataSet::SetFieldModified(TField* field) {
  // editModified_ has one flag for each column, so a calculated field, whose cell lies beyond the
  // columns, sets none.
  if (field->cell_ < int(editModified_.size())) editModified_[size_t(field->cell_)] = true;
  modified_ = true;
  // Recalculation comes before OnChange and the event, so handlers and controls already see the
  // dependent values. Just data fields start it.
  if (autoCalcFields_ && field->FieldKind() == fkData) CalculateFields(editRow_);
  if (field->OnChange) field->OnChange(field);
  DataEvent(deFieldChange, reinterpret_cast<qintptr>(field));
}

// Reads a value of another record by setting the override for the length of the call; the cursor
// stays and no scroll event goes out. A negative index leaves the override unset and so reads the
// current record.
QVariant TDataSet::ValueAt(int recordIndex, int fieldIndex) const {
  endo::ScopedValue record(overrideIndex_, SlotOf(recordIndex));
  return fieldList_.at(size_t(fieldIndex))->Value();
}

void TDataSet::SetActiveRecordIndex(int recordIndex) {
  const int slot = SlotOf(recordIndex);
  // Choosing the current record clears the override instead of storing its slot, so reading
  // follows the cursor when it moves later.
  overrideIndex_ = slot == cur_ ? -1 : slot;
}

int TDataSet::ActiveRecordIndex() const { return PositionOf(overrideIndex_ >= 0 ? overrideIndex_ : cur_); }

int TDataSet::CurrentIndex() const { return PositionOf(cur_); }

// Turns a position among the live records into a slot of view_. With 5 slots and slot 1 deleted,
// position 1 is slot 2, and position 4 is past the end and gives 5. Without deleted slots the two
// numbers are equal and liveSlots_ is not consulted, as it is not kept up then.
int TDataSet::SlotOf(int position) const {
  if (position < 0) return position;
  if (position >= RecordCount()) return int(view_.size());  // past the end: names no record
  return deletedSlots_ ? liveSlots_.Select(position) : position;
}

// The inverse of SlotOf: Rank counts the live slots before this one. A deleted slot therefore
// gives the position of the live record after it, which Delete uses to choose the next current
// record.
int TDataSet::PositionOf(int slot) const {
  if (slot < 0) return slot;
  if (slot >= int(view_.size())) return RecordCount() + (slot - int(view_.size()));
  return deletedSlots_ ? liveSlots_.Rank(slot) : slot;
}

void TDataSet::RemoveSlot(int slot) {
  // liveSlots_ is first needed at the first deletion, so it is set up here while the slots are
  // still all live.
  if (deletedSlots_ == 0) liveSlots_.Reset(int(view_.size()));
  const int row = view_[size_t(slot)];
  // Valid maps are corrected in place, so a run of deletions does not rebuild them each time. The
  // serial must be read before the row is blanked below.
  if (!mapsDirty_) {
    serialToRow_.erase(rows_[size_t(row)].serial);
    rowToView_[size_t(row)] = -1;
  }
  rows_[size_t(row)] = DbRow();  // serial 0: deleted; its memory goes now
  view_[size_t(slot)] = kDeletedSlot;
  ++deletedSlots_;
  liveSlots_.Remove(slot);
}

void TDataSet::CompactView() {
  if (deletedSlots_ == 0) return;
  // Rows keep their order; a slot's new number is the count of live slots
  // before it.
  std::vector<int> newRow(rows_.size(), -1);
  size_t kept = 0;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].serial == 0) continue;
    newRow[i] = int(kept);
    if (kept != i) rows_[kept] = std::move(rows_[i]);
    ++kept;
  }
  rows_.resize(kept);
  const int slotCount = int(view_.size());
  const auto newSlot = [&](int slot) { return slot < 0 ? slot : liveSlots_.Rank(std::min(slot, slotCount)); };
  // These must be converted while liveSlots_ still describes the old view_. With slots 1 and 3 of
  // 5 deleted, cur_ 4 becomes 2; a negative value, meaning none, stays as it is.
  cur_ = newSlot(cur_);
  overrideIndex_ = newSlot(overrideIndex_);
  insertAt_ = newSlot(insertAt_);
  std::erase(view_, kDeletedSlot);
  // Row numbers changed as well when rows_ closed its gaps. Rows hidden by a filter were kept and
  // renumbered too, though no slot names them.
  for (int& v : view_) v = newRow[size_t(v)];
  deletedSlots_ = 0;
  mapsDirty_ = true;
}

// Tests one row against the master's current record, then the filter expression, then
// OnFilterRecord, stopping at the first refusal. evalRow_ makes the fields read this row. Detail
// and master values are compared as text without regard to case, and a null on either side does
// not match. A master that is closed or empty hides the row.
bool TDataSet::RecordVisible(int rowIndex) {
  endo::ScopedValue<const DbRow*> row(evalRow_, &rows_[size_t(rowIndex)]);
  bool accept = true;
  if (masterSource_ && !masterFields_.isEmpty()) {
    TDataSet* master = masterSource_->DataSet();
    if (!master || !master->Active() || master->IsEmpty()) {
      accept = false;
    } else {
      const QStringList mf = SplitNames(masterFields_);
      QStringList df = SplitNames(indexFieldNames_);
      // With fewer detail names than master names, the master's names are used on both sides, so
      // df[i] below stays in range.
      if (df.size() < mf.size()) df = mf;
      for (int i = 0; i < mf.size() && accept; ++i) {
        TField* m = master->FieldByName(mf[i]);
        TField* d = FieldByName(df[i]);
        bool mNull = true;
        QString mv;
        {
          // Cleared while the master is read, so a master field that reads back from this data set
          // does not get the row under test.
          endo::ScopedValue<const DbRow*> masterRow(evalRow_, nullptr);
          mNull = m->IsNull();
          mv = m->AsString();
        }
        accept = !mNull && !d->IsNull() && d->AsString().compare(mv, Qt::CaseInsensitive) == 0;
      }
    }
  }
  if (accept && filtered_) {
    if (filterExpr_) accept = filterExpr_->Evaluate();
    if (accept && OnFilterRecord) OnFilterRecord(this, accept);
  }
  return accept;
}

// Puts the cursor on the record with serial keepSerial, or on the first visible one when
// keepSerial is 0 or that record is not visible. It sends no events and leaves bof_ and eof_
// alone; callers set those and notify.
void TDataSet::RebuildView(quint64 keepSerial) {
  // The view is made anew from the rows: the rows of deleted records go
  // (after a Refresh there are none, the rows being new).
  if (deletedSlots_ > 0) {
    std::erase_if(rows_, [](const DbRow& r) { return r.serial == 0; });
    deletedSlots_ = 0;
  }
  view_.clear();
  view_.reserve(rows_.size());
  const bool all = !filtered_ && !(masterSource_ && !masterFields_.isEmpty());
  // A field of a master may read this data set's rows; master fields are read
  // from the master, so evaluating rows here is safe.
  for (int i = 0; i < int(rows_.size()); ++i)
    if (all || RecordVisible(i)) view_.push_back(i);
  // Must be set before IndexOfSerial runs below, or the old maps would give a slot of the previous
  // view.
  mapsDirty_ = true;
  cur_ = view_.empty() ? -1 : 0;
  if (keepSerial) {
    const int pos = IndexOfSerial(keepSerial);
    if (pos >= 0) cur_ = pos;
  }
  overrideIndex_ = -1;
}

// Returns a slot, not a position, and -1 for an unknown serial as well as for a record that a
// filter or master hides. The maps are built on the first search after a change, so a series of
// changes costs one rebuild.
int TDataSet::IndexOfSerial(quint64 serial) const {
  if (mapsDirty_) {
    serialToRow_.clear();
    serialToRow_.reserve(rows_.size());
    for (int i = 0; i < int(rows_.size()); ++i)
      if (rows_[size_t(i)].serial != 0) serialToRow_[rows_[size_t(i)].serial] = i;
    rowToView_.assign(rows_.size(), -1);
    for (int v = 0; v < int(view_.size()); ++v)
      if (view_[size_t(v)] != kDeletedSlot) rowToView_[size_t(view_[size_t(v)])] = v;
    mapsDirty_ = false;
  }
  const auto it = serialToRow_.find(serial);
  if (it == serialToRow_.end()) return -1;
  return rowToView_[size_t(it->second)];
}

int TDataSet::RecordCount() const { return Active() ? int(view_.size()) - deletedSlots_ : 0; }

int TDataSet::RecNo() const { return Active() && cur_ >= 0 ? PositionOf(cur_) + 1 : 0; }

// --- navigation ------------------------------------------------------------------

void TDataSet::DoScroll(int newSlot) {
  // Handlers run while the old record is still current, and an exception from one of them leaves
  // the cursor where it was.
  Notify(dnBeforeScroll, BeforeScroll);
  cur_ = newSlot;
  overrideIndex_ = -1;
  DataEvent(deDataSetScroll);
  Notify(dnAfterScroll, AfterScroll);
}

void TDataSet::First() {
  CheckBrowseMode();
  // Counted after CheckBrowseMode, which can drop an untouched insert and so change the number of
  // records.
  const int count = RecordCount();
  if (count > 0 && cur_ != SlotOf(0)) DoScroll(SlotOf(0));
  bof_ = true;
  eof_ = count == 0;
}

void TDataSet::Last() {
  CheckBrowseMode();
  const int count = RecordCount();
  if (count > 0 && cur_ != SlotOf(count - 1)) DoScroll(SlotOf(count - 1));
  eof_ = true;
  bof_ = count == 0;
}

void TDataSet::Next() {
  CheckBrowseMode();
  const int position = PositionOf(cur_);
  if (position + 1 < RecordCount()) {
    DoScroll(SlotOf(position + 1));
    bof_ = eof_ = false;
  } else {
    // On the last record the cursor stays and just eof_ is set, so a loop of Next until Eof visits
    // the last record before it ends.
    eof_ = true;
  }
}

void TDataSet::Prior() {
  CheckBrowseMode();
  const int position = PositionOf(cur_);
  if (position > 0) {
    DoScroll(SlotOf(position - 1));
    bof_ = eof_ = false;
  } else {
    bof_ = true;
  }
}

// Moves as far as the records allow and returns the distance covered. At position 7 of 10 records,
// a distance of 5 is cut to target 9: it returns 2 and sets eof_, because fewer records were
// passed than asked for. The flag is set before the scroll, so scroll handlers see it.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  const int count = RecordCount();
  if (count == 0) {
    bof_ = eof_ = true;
    return 0;
  }
  const int position = PositionOf(cur_);
  const int target = std::clamp(position + distance, 0, count - 1);
  const int moved = target - position;
  bof_ = distance < 0 && moved != distance;
  eof_ = distance > 0 && moved != distance;
  if (moved != 0) DoScroll(SlotOf(target));
  if (moved != 0 && moved == distance) bof_ = eof_ = false;
  return moved;
}

void TDataSet::SetRecNo(int recNo) {
  CheckActive();
  const int count = RecordCount();
  if (count == 0) return;
  // Record numbers start at 1 and are held within the count: 0 goes to the first record, a number
  // too large to the last.
  const int target = SlotOf(std::clamp(recNo - 1, 0, count - 1));
  CheckBrowseMode();
  if (target != cur_) DoScroll(target);
  bof_ = eof_ = false;
}

// --- editing -----------------------------------------------------------------------

void TDataSet::BeginInsert(bool append) {
  CheckActive();
  if (!CanModify()) throw EDataSetRefused(drReadOnly, QStringLiteral("Cannot modify a read-only dataset"));
  CheckBrowseMode();
  Notify(dnBeforeInsert, BeforeInsert);
  Notify(dnBeforeScroll, BeforeScroll);
  CompactView();  // the new record takes a slot among the others
  // Taken after CompactView, because cur_ may have been renumbered there. DropInsertedRow uses it
  // to return to this record; serial 0 means there was none.
  beforeInsert_ = {cur_ >= 0 ? rows_[size_t(view_[size_t(cur_)])].serial : 0, bof_, eof_};
  editRow_ = DbRow();
  editRow_.cells.assign(size_t(CellCount()), DbCell());
  editModified_.assign(columns_.size(), false);
  // The new record takes a blank place in the rows until it is posted or
  // cancelled, so controls show it where it will stay.
  DbRow placeholder;
  placeholder.cells.assign(size_t(CellCount()), DbCell());
  placeholder.serial = nextSerial_++;
  editRow_.serial = placeholder.serial;
  rows_.push_back(std::move(placeholder));
  // With 5 records and the cursor on slot 2, Insert takes slot 2 and pushes that record to slot 3,
  // while Append takes slot 5. The row itself goes to the end of rows_ in both cases.
  insertAt_ = append || cur_ < 0 ? int(view_.size()) : cur_;
  view_.insert(view_.begin() + insertAt_, int(rows_.size()) - 1);
  mapsDirty_ = true;
  cur_ = insertAt_;
  overrideIndex_ = -1;
  state_ = dsInsert;
  modified_ = false;
  bof_ = eof_ = false;
  DataEvent(deUpdateState);
  try {
    // A detail record belongs to the master's current record from the start.
    if (masterSource_ && !masterFields_.isEmpty() && masterSource_->DataSet() && masterSource_->DataSet()->Active() &&
        !masterSource_->DataSet()->IsEmpty()) {
      TDataSet* master = masterSource_->DataSet();
      const QStringList mf = SplitNames(masterFields_);
      QStringList df = SplitNames(indexFieldNames_);
      if (df.size() < mf.size()) df = mf;
      for (int i = 0; i < mf.size(); ++i) {
        TField* m = master->FindField(mf[i]);
        TField* d = FindField(df[i]);
        // A name that is missing on either side is skipped here, and so is a read-only detail
        // field.
        if (m && d && !d->ReadOnly()) d->SetValue(m->Value());
      }
    }
    if (OnNewRecord) OnNewRecord(this);
    CalculateFields(editRow_);
  } catch (...) {
    // When a default or a handler throws, the placeholder is taken out and the state goes back to
    // browse, so the failed insert leaves no blank record behind.
    DropInsertedRow();
    state_ = dsBrowse;
    modified_ = false;
    DataEvent(deUpdateState);
    DataEvent(deDataSetChange);
    throw;
  }
  // Keys from the master and values set by OnNewRecord do not count as typing. Without this reset,
  // CheckBrowseMode would post a new record the user never touched instead of cancelling it.
  modified_ = false;
  DataEvent(deDataSetChange);
  Notify(dnAfterInsert, AfterInsert);
  Notify(dnAfterScroll, AfterScroll);
}

// Expects cur_ on the inserted slot. Removing the row moves later rows down by one, hence the
// correction of the numbers in view_.
void TDataSet::DropInsertedRow() {
  CompactView();
  const int row = view_[size_t(cur_)];
  view_.erase(view_.begin() + cur_);
  rows_.erase(rows_.begin() + row);
  for (int& v : view_)
    if (v > row) --v;
  mapsDirty_ = true;
  // Back to the record (and end flags) current before the insert.
  const int pos = beforeInsert_.serial ? IndexOfSerial(beforeInsert_.serial) : -1;
  // When the earlier record cannot be found, the cursor stays at this slot or goes to the last
  // one; in an empty view the result is -1.
  cur_ = pos >= 0 ? pos : std::min(cur_, int(view_.size()) - 1);
  bof_ = view_.empty() || (pos >= 0 && beforeInsert_.bof);
  eof_ = view_.empty() || (pos >= 0 && beforeInsert_.eof);
  overrideIndex_ = -1;
}

void TDataSet::Insert() { BeginInsert(false); }
void TDataSet::Append() { BeginInsert(true); }

void TDataSet::Edit() {
  CheckActive();
  if (state_ == dsEdit || state_ == dsInsert) return;
  // Editing an empty data set starts a new record, since there is none to change.
  if (RecordCount() == 0) {
    Insert();
    return;
  }
  if (!CanModify()) throw EDataSetRefused(drReadOnly, QStringLiteral("Cannot modify a read-only dataset"));
  Notify(dnBeforeEdit, BeforeEdit);
  // Edits go to a copy. The stored row stays as it was until Post replaces it, so Cancel has
  // nothing to restore.
  editRow_ = rows_[size_t(view_[size_t(cur_)])];
  editModified_.assign(columns_.size(), false);
  overrideIndex_ = -1;
  state_ = dsEdit;
  modified_ = false;
  DataEvent(deUpdateState);
  DataEvent(deRecordChange);
  Notify(dnAfterEdit, AfterEdit);
}

// Asks the links to write what their controls hold into the fields. Post does this first, so that
// text not yet handed over is checked and saved with the rest.
void TDataSet::UpdateRecord() {
  if (state_ != dsEdit && state_ != dsInsert)
    throw EDataSetRefused(drNotEditing, QStringLiteral("Dataset not in edit or insert mode"));
  DataEvent(deUpdateRecord);
}

// Outside edit and insert mode this does nothing. A missing value, a handler or the storage can
// throw before the stored row is replaced; the record then stays in edit state with its values,
// ready to be corrected or cancelled.
void TDataSet::Post() {
  CheckActive();
  if (state_ != dsEdit && state_ != dsInsert) return;
  UpdateRecord();
  Notify(dnBeforePost, BeforePost);
  // A new record needs a value in each bound required field. An edited one is refused just for a
  // column changed to null in this edit, so a record that already held a null there can still be
  // saved.
  for (TField* f : fieldList_)
    if (f->Required() && f->FieldKind() == fkData && f->Bound() && editRow_.IsNull(f->cell_) &&
        !(state_ == dsEdit && !editModified_[size_t(f->cell_)]))
      throw EDataSetRefused(drRequired, QStringLiteral("Field '%1' must have a value").arg(f->FieldName()),
                            f->FieldName());
  const bool inserting = state_ == dsInsert;
  for (;;) {
    try {
      InternalPost(editRow_, editModified_, inserting);  // throws: the record stays in edit state
      break;
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& e) {
      if (!OnPostError) throw;
      TDataAction action = daFail;
      // The handler chooses: daRetry runs InternalPost again with the edit buffer, daAbort
      // replaces the error by EAbort, and otherwise the error goes on to the caller. EAbort itself
      // passes above without asking the handler.
      OnPostError(this, e, action);
      if (action == daRetry) continue;
      if (action == daAbort) throw EAbort(e.what());
      throw;
    }
  }
  PrepareRow(editRow_);
  CalculateFields(editRow_);
  editRow_.Compact();
  DbRow& target = rows_[size_t(view_[size_t(cur_)])];
  // The stored row keeps its serial, so bookmarks and the serial maps still find it. The view is
  // not rebuilt here: a record that no longer meets the filter stays visible until the next
  // rebuild.
  const quint64 serial = target.serial;
  target = editRow_;
  target.serial = serial;
  state_ = dsBrowse;
  modified_ = false;
  DataEvent(deUpdateState);
  DataEvent(deDataSetChange);
  Notify(dnAfterPost, AfterPost);
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  Notify(dnBeforeCancel, BeforeCancel);
  // Must run while cur_ still names the inserted slot. A cancelled edit just leaves the edit
  // buffer unused.
  if (state_ == dsInsert) DropInsertedRow();
  state_ = dsBrowse;
  modified_ = false;
  DataEvent(deUpdateState);
  DataEvent(deDataSetChange);
  Notify(dnAfterCancel, AfterCancel);
}

void TDataSet::Delete() {
  CheckActive();
  // A record being inserted is not in the storage yet, so deleting it means cancelling the insert.
  if (state_ == dsInsert) {
    Cancel();
    return;
  }
  if (RecordCount() == 0)
    throw EDataSetRefused(drEmpty, QStringLiteral("Cannot perform this operation on an empty dataset"));
  if (!CanModify()) throw EDataSetRefused(drReadOnly, QStringLiteral("Cannot modify a read-only dataset"));
  DataEvent(deCheckBrowseMode);
  Notify(dnBeforeDelete, BeforeDelete);
  Notify(dnBeforeScroll, BeforeScroll);
  const int slot = cur_;
  // The storage deletes first; if it throws, the row, the view and the cursor are still as they
  // were.
  InternalDelete(rows_[size_t(view_[size_t(slot)])]);
  state_ = dsBrowse;
  overrideIndex_ = -1;
  RemoveSlot(slot);
  // The record after the deleted one is current, or the last one.
  const int count = RecordCount();
  // PositionOf the deleted slot is the position of the record after it. Deleting slot 2 of 5 gives
  // position 2, now slot 3; deleting slot 4 gives position 4, cut to 3, the last record.
  cur_ = count > 0 ? SlotOf(std::min(PositionOf(slot), count - 1)) : -1;
  // 1024 deleted slots beside 1000 live records are compacted; beside 5000 they wait. CompactView
  // renumbers cur_, so it may follow the choice of the current record.
  if (deletedSlots_ >= kMinSlotsToCompact && deletedSlots_ > count) CompactView();
  eof_ = count == 0;
  bof_ = count == 0;
  DataEvent(deUpdateState);
  DataEvent(deDataSetChange);
  Notify(dnAfterDelete, AfterDelete);
  Notify(dnAfterScroll, AfterScroll);
}

// Leaves edit mode before the cursor moves or the view changes: a modified record is posted, an
// untouched one cancelled. When the post fails, the exception stops the caller's move as well.
void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode);
  if (state_ == dsEdit || state_ == dsInsert) {
    // Comes before the test of modified_, since text still in a control sets that flag just when
    // it reaches its field.
    UpdateRecord();
    if (modified_)
      Post();
    else
      Cancel();
  }
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  Notify(dnBeforeRefresh, BeforeRefresh);
  const int oldRecNo = RecNo();
  const qint64 rowid = cur_ >= 0 ? rows_[size_t(view_[size_t(cur_)])].rowid : 0;
  std::vector<ColumnInfo> cols;
  std::vector<DbRow> rows;
  // Read into local lists, so a failing query leaves the present rows in use. InternalOpen runs
  // here with no InternalClose before it and must allow that.
  InternalOpen(cols, rows);
  NameColumns(cols);
  bool sameLayout = cols.size() == columns_.size();
  for (size_t i = 0; sameLayout && i < cols.size(); ++i)
    sameLayout = cols[i].name.compare(columns_[i].name, Qt::CaseInsensitive) == 0 && cols[i].type == columns_[i].type;
  // Records still there keep their identity, so bookmarks taken before the
  // refresh (a grid's selected rows, a report's start record) stay valid.
  std::unordered_map<qint64, quint64> serialOfRowid;
  for (const DbRow& r : rows_)
    if (r.rowid) serialOfRowid.emplace(r.rowid, r.serial);
  rows_ = std::move(rows);
  for (DbRow& r : rows_) {
    // Rows are matched by rowid. A row without one (0) cannot be recognised and gets a new serial,
    // so bookmarks to it end here.
    const auto it = r.rowid ? serialOfRowid.find(r.rowid) : serialOfRowid.end();
    r.serial = it != serialOfRowid.end() ? it->second : nextSerial_++;
  }
  // Binding comes before PrepareRow, which needs the new date columns and cell count.
  if (!sameLayout) {
    columns_ = std::move(cols);
    BindFields();
  }
  for (DbRow& r : rows_) PrepareRow(r);
  if (HasCalcFields())
    for (DbRow& r : rows_) CalculateFields(r);
  quint64 keep = 0;
  if (rowid)
    for (const DbRow& r : rows_)
      if (r.rowid == rowid) {
        keep = r.serial;
        break;
      }
  RebuildView(keep);
  // If the current record is gone, the cursor keeps its record number as far as it can: number 5,
  // with 3 records left, goes to slot 2. The rebuilt view has no deleted slots, so position and
  // slot are equal here.
  if (!keep && !view_.empty()) cur_ = std::clamp(oldRecNo - 1, 0, int(view_.size()) - 1);
  bof_ = cur_ <= 0;
  eof_ = view_.empty();
  DataEvent(sameLayout ? deDataSetChange : deLayoutChange);
  Notify(dnAfterRefresh, AfterRefresh);
}

// --- locate and filter ---------------------------------------------------------------

bool TDataSet::MatchValues(int rowIndex, const std::vector<TField*>& fields, const QVariantList& values,
                           TLocateOptions options) const {
  // Points the fields at this row for the comparison. The type of the searched value decides how
  // it is compared, and a null matches just a null field.
  evalRow_ = &rows_[size_t(rowIndex)];
  bool match = true;
  for (size_t i = 0; i < fields.size() && match; ++i) {
    TField* f = fields[i];
    const QVariant& v = values[qsizetype(i)];
    if (!v.isValid() || v.isNull()) {
      match = f->IsNull();
    } else if (f->IsNull()) {
      match = false;
    } else if (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate) {
      match = f->AsDateTime() == v.toDateTime();
    } else if (v.metaType() == QMetaType::fromType<TCurrency>()) {
      // Exact against numbers; a text matches only when it is the amount.
      TCurrency amount;
      if (endo::db::IsNumericField(f))
        match = f->AsCurrency() == v.value<TCurrency>();
      else
        match =
            !endo::db::IsDateField(f) && TCurrency::TryParse(f->AsString(), &amount) && amount == v.value<TCurrency>();
    } else if (v.typeId() == QMetaType::Bool) {
      match = f->DataType() == ftBoolean ? f->AsBoolean() == v.toBool() : false;
      double n = 0;
      // Jet keeps True as -1, so against a numeric field true matches -1 and false matches 0.
      if (f->DataType() != ftBoolean && endo::db::FieldNumber(f, &n)) match = n == (v.toBool() ? -1 : 0);
    } else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double ||
               v.typeId() == QMetaType::UInt) {
      double n = 0;  // a text that is not a number never equals a number
      match = endo::db::FieldNumber(f, &n) && n == v.toDouble();
    } else {
      const QString fs = f->AsString(), vs = v.toString();
      // The options count for this text comparison alone: with loPartialKey "Ann" finds "Anna",
      // with loCaseInsensitive also "ANNA".
      const Qt::CaseSensitivity cs = (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
      match = (options & loPartialKey) ? fs.startsWith(vs, cs) : fs.compare(vs, cs) == 0;
    }
  }
  evalRow_ = nullptr;
  return match;
}

bool TDataSet::Locate(const QString& keyFields, const QVariant& keyValues, TLocateOptions options) {
  QVariantList values;
  if (keyValues.typeId() == QMetaType::QVariantList)
    values = keyValues.toList();
  else
    values << keyValues;
  return Locate(keyFields, values, options);
}

// Searches the visible records from the first one, not from the cursor, and stops at the first
// match. Without a match the cursor and the end flags stay as they are.
bool TDataSet::Locate(const QString& keyFields, const QVariantList& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  std::vector<TField*> fields;
  for (const QString& n : SplitNames(keyFields)) fields.push_back(FieldByName(n));
  if (int(fields.size()) != keyValues.size())
    throw EDatabaseError(QStringLiteral("Locate: %1 fields but %2 values").arg(fields.size()).arg(keyValues.size()));
  for (int v = 0; v < int(view_.size()); ++v) {
    if (view_[size_t(v)] != kDeletedSlot && MatchValues(view_[size_t(v)], fields, keyValues, options)) {
      if (v != cur_) DoScroll(v);
      bof_ = eof_ = false;
      return true;
    }
  }
  return false;
}

// Finds a record as Locate does, but reads the result through evalRow_, so the cursor stays and no
// scroll event goes out. A pending edit is still settled first. No match, or a wrong number of
// values, gives an invalid QVariant instead of an exception. One result field comes back as a bare
// value, several as a list.
QVariant TDataSet::Lookup(const QString& keyFields, const QVariant& keyValues, const QString& resultFields) {
  CheckBrowseMode();
  std::vector<TField*> fields;
  for (const QString& n : SplitNames(keyFields)) fields.push_back(FieldByName(n));
  QVariantList values;
  if (keyValues.typeId() == QMetaType::QVariantList)
    values = keyValues.toList();
  else
    values << keyValues;
  if (int(fields.size()) != values.size()) return QVariant();
  for (int v = 0; v < int(view_.size()); ++v) {
    if (view_[size_t(v)] == kDeletedSlot || !MatchValues(view_[size_t(v)], fields, values, 0)) continue;
    endo::ScopedValue<const DbRow*> row(evalRow_, &rows_[size_t(view_[size_t(v)])]);
    QVariantList out;
    for (const QString& n : SplitNames(resultFields)) out << FieldByName(n)->Value();
    return out.size() == 1 ? out[0] : QVariant(out);
  }
  return QVariant();
}

void TDataSet::SetFilter(const QString& v) {
  filter_ = v;
  if (Active() && filtered_) SetFiltered(true);
}

void TDataSet::SetFilterOptions(TFilterOptions v) {
  filterOptions_ = v;
  if (Active() && filtered_) SetFiltered(true);
}

void TDataSet::SetFiltered(bool v) {
  // While closed just the wish is stored; Open parses the filter and applies it.
  if (!Active()) {
    filtered_ = v;
    return;
  }
  CheckBrowseMode();
  std::unique_ptr<endo::db::FilterExpression> expr;
  if (v && !filter_.trimmed().isEmpty())  // a malformed filter throws here and changes nothing
    expr = std::make_unique<endo::db::FilterExpression>(this, filter_, filterOptions_);
  filtered_ = v;
  filterExpr_ = std::move(expr);
  // The cursor goes to the first record that passes, not back to the one that was current.
  RebuildView(0);
  bof_ = true;
  eof_ = view_.empty();
  DataEvent(deDataSetChange);
  Notify(dnAfterScroll, AfterScroll);
}

// --- bookmarks -------------------------------------------------------------------------

TBookmark TDataSet::MakeBookmark(quint64 serial) const {
  // A bookmark is the raw bytes of the serial, so it has a meaning for this object in this run and
  // is not fit for storing.
  return QByteArray(reinterpret_cast<const char*>(&serial), sizeof serial);
}

quint64 TDataSet::SerialOf(const TBookmark& b) const {
  quint64 s = 0;
  // Bytes of another length give serial 0, which names no record.
  if (b.size() == sizeof s) std::memcpy(&s, b.constData(), sizeof s);
  return s;
}

TBookmark TDataSet::GetBookmark() const {
  if (!Active()) return TBookmark();
  const int idx = overrideIndex_ >= 0 ? overrideIndex_ : cur_;
  if (idx < 0 || idx >= int(view_.size()) || view_[size_t(idx)] == kDeletedSlot) return TBookmark();
  // The record being inserted has no place of its own until it is posted.
  if (state_ == dsInsert && idx == cur_) return TBookmark();
  return MakeBookmark(rows_[size_t(view_[size_t(idx)])].serial);
}

// A record that exists but is hidden by the filter or the master counts as not valid, as
// IndexOfSerial finds no slot for it.
bool TDataSet::BookmarkValid(const TBookmark& bookmark) const {
  const quint64 s = SerialOf(bookmark);
  return Active() && s && IndexOfSerial(s) >= 0;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.isEmpty()) return;  // no bookmark: stay, as the host framework does
  CheckBrowseMode();
  const quint64 s = SerialOf(bookmark);
  const int pos = s ? IndexOfSerial(s) : -1;
  if (pos < 0) throw EDatabaseError(QStringLiteral("Record not found"));
  if (pos != cur_) DoScroll(pos);
  bof_ = eof_ = false;
}

// Orders bookmarks by place in the view when both records are visible, else by serial, which
// follows the order in which rows were given one. An empty bookmark comes before a filled one, and
// two empty ones are equal.
int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
  const quint64 sa = SerialOf(a), sb = SerialOf(b);
  if (!sa || !sb) return sa == sb ? 0 : (sa ? 1 : -1);
  const int pa = IndexOfSerial(sa), pb = IndexOfSerial(sb);
  if (pa >= 0 && pb >= 0) return pa < pb ? -1 : pa > pb ? 1 : 0;
  return sa < sb ? -1 : sa > sb ? 1 : 0;
}

// --- controls and notifications ------------------------------------------------------------

void TDataSet::DisableControls() {
  // Calls nest, and the outermost one remembers the state, so EnableControls can tell whether it
  // differs at the end.
  if (disableCount_ == 0) {
    disabledState_ = state_;
    pendingChange_ = false;
  }
  ++disableCount_;
}

void TDataSet::EnableControls() {
  if (disableCount_ == 0) return;
  if (--disableCount_ > 0) return;
  if (state_ != disabledState_) DataEvent(deUpdateState);
  // The events held back are replaced by one: a loop of 100 Next calls between the pair refreshes
  // the controls once. A data set closed meanwhile sends just the state event.
  if (state_ != dsInactive && (pendingChange_ || state_ != disabledState_)) DataEvent(deDataSetChange);
  pendingChange_ = false;
}

void TDataSet::DataEvent(TDataEvent event, qintptr info) {
  // These two pass even while controls are disabled, because Post and CheckBrowseMode need the
  // text still held in controls; without it that typing would be lost.
  if (disableCount_ > 0 && event != deUpdateRecord && event != deCheckBrowseMode) {
    pendingChange_ = true;
    return;
  }
  const std::vector<TDataSource*> sources = dataSources_;
  for (TDataSource* ds : sources) ds->NotifyLinks(event, info);
}

// --- master-detail ----------------------------------------------------------------------

void TDataSet::SetMasterSource(TDataSource* v) {
  if (v && v->DataSet() == this) throw EDatabaseError(QStringLiteral("Circular datalinks are not allowed"));
  masterSource_ = v;
  // Cleared before the link is attached, since attaching to an open master can call MasterChanged
  // at once and an equal old key would stop it.
  masterKeyValid_ = false;
  if (!v) {
    masterLink_.reset();
  } else {
    masterLink_ = std::make_unique<MasterDataLink>([this] {
      if (Active()) MasterChanged();
    });
    masterLink_->SetDataSource(v);
  }
  // If the link has already brought the detail up to date, the key is valid and this returns
  // early. It does the work when the master is closed or has been removed.
  if (Active()) MasterChanged();
}

void TDataSet::SetMasterFields(const QString& v) {
  masterFields_ = v;
  masterKeyValid_ = false;
  if (Active()) MasterChanged();
}

void TDataSet::SetIndexFieldNames(const QString& v) {
  indexFieldNames_ = v;
  masterKeyValid_ = false;
  if (Active() && masterSource_) MasterChanged();
}

void TDataSet::MasterChanged() {
  // A pending detail edit is posted (an untouched insert dropped) before the
  // detail follows the master, so moving the master loses no typing.
  if (state_ == dsEdit || state_ == dsInsert) CheckBrowseMode();
  QString key;
  if (masterSource_ && masterSource_->DataSet() && masterSource_->DataSet()->Active())
    for (const QString& n : SplitNames(masterFields_))
      if (TField* f = masterSource_->DataSet()->FindField(n)) key += f->AsString() + QChar(0);
  // Changes in the master that leave the key alone, such as an edit of another field, keep the
  // detail's view and cursor. The flag is needed because an empty key can be a real one.
  if (key == lastMasterKey_ && masterKeyValid_) return;
  lastMasterKey_ = key;
  masterKeyValid_ = true;
  RebuildView(0);
  bof_ = true;
  eof_ = view_.empty();
  DataEvent(deDataSetChange);
  Notify(dnAfterScroll, AfterScroll);
}
