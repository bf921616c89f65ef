/*
 * Keeps a key value in step between two data sets: the one being edited and the list the key is
 * picked from. The two links turn data set notifications into ResolveDataFields,
 * ResolveListFields, DataRecordChanged and ListDataChanged. A pick or a search key ends in
 * ChooseKeyValue, which writes the bound fields; the stored key then follows when the data link
 * reports the change. When the bound field is a lookup field, it dictates the list source and key
 * field, so the data side has to be resolved before the list side.
 */
#include "grid/editors/lookup_control.h"

#include <QElapsedTimer>
#include <QKeyEvent>

#include "grid/editors/short_cuts.h"
#include "platform/base/scoped_value.h"
#include "platform/core/color.h"
#include "platform/db/db_types.h"

// --- data links ----------------------------------------------------------------

void TLookupCtrlDataLinkEh::ActiveChanged() { control_->ResolveDataFields(); }
void TLookupCtrlDataLinkEh::LayoutChanged() { control_->ResolveDataFields(); }
void TLookupCtrlDataLinkEh::RecordChanged(TField* field) { control_->DataRecordChanged(field); }

// Reacts only when the requested field is the first bound one and the control accepts focus;
// otherwise the caller's pointer stays as it was.
void TLookupCtrlDataLinkEh::FocusControl(TField** field) {
  if (!field || !*field) return;
  const TFieldsArrEh& fields = control_->DataFields();
  if (!fields.empty() && fields.front() == *field && control_->focusPolicy() != Qt::NoFocus) {
    *field = nullptr;
    control_->setFocus();
  }
}

void TLookupCtrlListLinkEh::ActiveChanged() { control_->ResolveListFields(); }
void TLookupCtrlListLinkEh::LayoutChanged() { control_->ResolveListFields(); }
void TLookupCtrlListLinkEh::DataSetChanged() { control_->ListDataChanged(); }

// --- the control -------------------------------------------------------------------

qint64 TDBLookupControlEh::LastSearchTick = 0;

qint64 TDBLookupControlEh::TickCount() {
  // The first call returns about 20000 while LastSearchTick is 0, well over the pause of 2000.
  static QElapsedTimer clock;
  if (!clock.isValid()) clock.start();
  // Starts well past the search pause so that the first key never
  // continues a search.
  return clock.elapsed() + 10 * kSearchPause;
}

TDBLookupControlEh::TDBLookupControlEh(QWidget* parent)
    : QWidget(parent),
      dataLink_(std::make_unique<TLookupCtrlDataLinkEh>(this)),
      listLink_(std::make_unique<TLookupCtrlListLinkEh>(this)),
      lookupSource_(std::make_unique<TDataSource>()),
      specRow_(std::make_unique<TSpecRowEh>()) {
  // Qt no longer erases the background with this attribute, so painting has to cover the whole
  // widget.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  specRow_->OwnerColor = [this] { return endo::QColorToColor(palette().color(QPalette::Base)); };
  specRow_->OnChanged = [this](TSpecRowEh*) { SpecRowChanged(); };
}

TDBLookupControlEh::~TDBLookupControlEh() {
  // The links go first so that no notification reaches a half-destroyed
  // control.
  specRow_->OnChanged = nullptr;
  dataLink_->SetDataSource(nullptr);
  listLink_->SetDataSource(nullptr);
}

void TDBLookupControlEh::SetDataField(const QString& v) {
  if (v == dataField_) return;
  dataField_ = v;
  ResolveDataFields();
}

void TDBLookupControlEh::SetDataSource(TDataSource* v) {
  if (v == dataLink_->DataSource()) return;
  dataLink_->SetDataSource(v);
  ResolveDataFields();
}

// In lookup mode the key field and list source come from the bound lookup field, so this setter
// and SetListSource refuse to change them.
void TDBLookupControlEh::SetKeyField(const QString& v) {
  if (lookupMode_) throw EDatabaseError(QStringLiteral("Property already defined by lookup field"));
  if (v == keyField_) return;
  keyField_ = v;
  ResolveListFields();
}

void TDBLookupControlEh::SetListField(const QString& v) {
  if (v == listField_) return;
  listField_ = v;
  ResolveListFields();
}

void TDBLookupControlEh::SetListFieldIndex(int v) {
  if (v == listFieldIndex_) return;
  listFieldIndex_ = v;
  ResolveListFields();
}

void TDBLookupControlEh::SetListSource(TDataSource* v) {
  if (lookupMode_) throw EDatabaseError(QStringLiteral("Property already defined by lookup field"));
  // Stored even when the link already has this source, because ResolveDataFields hands it back to
  // the link on leaving lookup mode.
  ownListSource_ = v;
  if (v == listLink_->DataSource()) return;
  listLink_->SetDataSource(v);
  ResolveListFields();
}

void TDBLookupControlEh::SetKeyValue(const QVariant& v) { SetKeyValueInternal(v); }

void TDBLookupControlEh::SetKeyValueInternal(const QVariant& v) {
  // VarEquals takes 5 and "5" as equal, so the type is compared as well; a change of type alone is
  // still stored and passed on to AfterKeyValueChange.
  if (VarEquals(keyValue_, v) && keyValue_.typeId() == v.typeId()) return;
  keyValue_ = v;
  AfterKeyValueChange();
}

// Refuses a list that is the edited data set itself or a detail of the bound data source. In the
// first case a Locate in the list would move the very record being edited. Runs before either side
// resolves its fields, and passes while one of the links is inactive.
void TDBLookupControlEh::CheckNotCircular() {
  TDataSet* list = listLink_->Active() ? listLink_->DataSet() : nullptr;
  TDataSource* data = dataLink_->DataSource();
  if (list && data && (data->DataSet() == list || list->MasterSource() == data))
    throw EDatabaseError(QStringLiteral("Circular datalinks are not allowed"));
}

// Rebuilds the data side from dataField_. For a plain field, masterFields_ equals dataFields_. For
// a lookup field CityName with the key field CityId, dataFields_ holds CityName while
// masterFields_ holds CityId, which is the field that gets read and written.
void TDBLookupControlEh::ResolveDataFields() {
  masterFieldNames_.clear();
  dataFields_.clear();
  masterFields_.clear();
  TDataSet* ds = dataLink_->Active() ? dataLink_->DataSet() : nullptr;
  if (ds && !dataField_.isEmpty()) {
    CheckNotCircular();
    GetFieldsArray(ds, this, dataField_, dataFields_);
    if (dataFields_.size() == 1 && dataFields_[0]->FieldKind() == fkLookup)
      GetFieldsArray(ds, this, dataFields_[0]->KeyFields(), masterFields_);
    else
      masterFields_ = dataFields_;
    // Built from the fields found, so the names keep the order of masterFields_ and, for a lookup
    // field, name its keys instead of the field itself.
    QStringList names;
    for (TField* f : masterFields_) names << f->FieldName();
    masterFieldNames_ = names.join(';');
  }
  const bool lookup = dataFields_.size() == 1 && dataFields_[0]->FieldKind() == fkLookup;
  if (lookup) {
    TField* f = dataFields_[0];
    lookupMode_ = true;
    lookupSource_->SetDataSet(f->LookupDataSet());
    // Set before the link changes its source, since the link's notifications run
    // ResolveListFields, which reads keyField_.
    keyField_ = f->LookupKeyFields();
    if (listLink_->DataSource() != lookupSource_.get()) listLink_->SetDataSource(lookupSource_.get());
    ResolveListFields();
  } else if (lookupMode_) {
    // Cleared before the source changes: ResolveListFields reads dataFields_[0] in lookup mode,
    // and dataFields_ may be empty by now.
    lookupMode_ = false;
    listLink_->SetDataSource(ownListSource_);
    // This was the lookup field's key, not the user's. With it empty, ResolveListFields leaves the
    // list inactive until a KeyField is set.
    keyField_.clear();
    lookupSource_->SetDataSet(nullptr);
    masterFields_ = dataFields_;
    ResolveListFields();
  }
  // Reads the value again from the new fields; with nothing bound this empties the key value.
  DataRecordChanged(nullptr);
}

void TDBLookupControlEh::DataRecordChanged(TField* field) {
  // A change to a field outside the key cannot alter the value; null stands for all fields and
  // passes.
  if (field && std::find(masterFields_.begin(), masterFields_.end(), field) == masterFields_.end()) return;
  if (masterFields_.empty() || !dataLink_->Active()) {
    SetKeyValueInternal(QVariant());
    return;
  }
  QVariantList values;
  for (TField* f : masterFields_) values << f->Value();
  // One field gives its plain value, such as 7; several give a list in field order, such as (7,
  // "A"). CurrentListKey builds the same shape, which lets VarEquals compare the two.
  SetKeyValueInternal(values.size() == 1 ? values[0] : QVariant(values));
}

void TDBLookupControlEh::ResolveListFields() {
  // Stays false until every field has been found, so an exception on the way leaves the list
  // inactive.
  listActive_ = false;
  listFieldRef_ = nullptr;
  listFields_.clear();
  keyFields_.clear();
  TDataSet* ds = listLink_->Active() ? listLink_->DataSet() : nullptr;
  if (ds && !keyField_.isEmpty()) {
    CheckNotCircular();
    GetFieldsArray(ds, this, keyField_, keyFields_);
    try {
      GetFieldsByNames(&listFields_, ds, nullptr, listField_);
    } catch (const EDatabaseError&) {
      // Names found before the failing one are already in the vector, so it is emptied before the
      // error goes on.
      listFields_.clear();
      throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(listField_));
    }
    if (lookupMode_) {
      listFieldRef_ = ds->FieldByName(dataFields_[0]->LookupResultField());
      // The lookup field's result is shown even when ListField does not name it; it then goes
      // first.
      if (std::find(listFields_.begin(), listFields_.end(), listFieldRef_) == listFields_.end())
        listFields_.insert(listFields_.begin(), listFieldRef_);
    } else {
      if (listFields_.empty()) listFields_ = keyFields_;
      // An index outside the list falls back to the first field: 3 with two list fields gives 0.
      const int i = listFieldIndex_ >= 0 && listFieldIndex_ < int(listFields_.size()) ? listFieldIndex_ : 0;
      listFieldRef_ = listFields_[size_t(i)];
    }
    listActive_ = true;
  }
}

// Without a data source the value lives in the control and can be changed freely. With a source,
// at least one field must be bound and all of them must be modifiable.
bool TDBLookupControlEh::ValueModifiable() {
  if (!listActive_ || readOnly_) return false;
  if (!dataLink_->DataSource()) return true;
  return !masterFields_.empty() &&
         std::all_of(masterFields_.begin(), masterFields_.end(), [](TField* f) { return f->CanModify(); });
}

int TDBLookupControlEh::BorderHeight() const { return 0; }
int TDBLookupControlEh::TextHeight() const { return std::max(fontMetrics().height(), 1); }

int TDBLookupControlEh::SpecRowTextHeight() const {
  // The special row's own font while it has one, else the control's.
  return std::max(specRow_->FontAssigned() ? QFontMetrics(specRow_->Font().Font()).height() : TextHeight(), 1);
}

QVariant TDBLookupControlEh::CurrentListKey() const {
  if (keyFields_.empty()) return QVariant();
  if (keyFields_.size() == 1) return keyFields_[0]->Value();
  QVariantList values;
  for (TField* f : keyFields_) values << f->Value();
  return values;
}

// Moves the list to the matching record when it succeeds. A Null or empty string key counts as not
// found without a search, and so does a search that throws.
bool TDBLookupControlEh::FindKeyInList() {
  TDataSet* ds = ListDataSet();
  if (!ds || keyValue_.isNull() || !keyValue_.isValid()) return false;
  if (keyValue_.typeId() == QMetaType::QString && keyValue_.toString().isEmpty()) return false;
  try {
    return ds->Locate(keyField_, keyValue_, 0);
  } catch (const Exception&) {
    return false;
  }
}

void TDBLookupControlEh::AfterKeyValueChange() {
  TSpecRowEh& spec = *specRow_;
  if (!spec.Visible()) {
    spec.Selected = false;
    return;
  }
  spec.Selected = VarEquals(keyValue_, spec.Value());
  // Skipped while SelectCurrent runs: that key was read from the list's current record, so looking
  // it up again is needless.
  if (!spec.Selected && !selectingInternally_ && spec.ShowIfNotInKeyList()) {
    // The special row stands for every value that is not in the list.
    if (!FindKeyInList()) spec.Selected = true;
  }
}

void TDBLookupControlEh::ListDataChanged() { update(); }

// Incremental search on the list field, for text fields that hold data or are calculated
// internally. Typing "b" and then "e" within 2000 ms locates "b", then "be"; after a longer pause
// the "e" starts a new search. Each hit becomes the chosen value at once, hence the
// ValueModifiable test.
void TDBLookupControlEh::HandleSearchKey(QChar key, qint64 nowMs) {
  TField* f = listFieldRef_;
  if (!f || !(f->FieldKind() == fkData || f->FieldKind() == fkInternalCalc)) return;
  const TFieldType t = f->DataType();
  if (!(t == ftString || t == ftWideString || t == ftFixedChar || t == ftMemo)) return;
  if (key == endo::keys::kBackspaceChar || key == endo::keys::kEscapeChar) {
    searchText_.clear();
    return;
  }
  if (key < QChar(' ') || !ValueModifiable()) return;
  if (nowMs - LastSearchTick > kSearchPause) searchText_.clear();
  LastSearchTick = nowMs;
  if (searchText_.size() > kMaxSearchLength) return;
  const QString candidate = searchText_ + key;
  try {
    TDataSet* ds = ListDataSet();
    if (ds && ds->Locate(f->FieldName(), QVariant(candidate), loCaseInsensitive | loPartialKey))
      ChooseKeyValue(CurrentListKey());
  } catch (const Exception&) {
    // A failed search only grows the search text.
  }
  // Kept even without a match, so after a failed "bx" the next key extends that text instead of
  // starting over.
  searchText_ = candidate;
}

// An unbound control stores the value itself. A bound one writes the fields only if the data set
// enters edit mode; keyValue_ is not touched here but set by DataRecordChanged.
void TDBLookupControlEh::ChooseKeyValue(const QVariant& value) {
  if (masterFields_.empty()) {
    SetKeyValueInternal(value);
  } else if (dataLink_->Edit()) {
    SetDataSetFieldValues(dataLink_->DataSet(), masterFieldNames_, value);
  }
  update();
  if (OnClick) OnClick(this);
}

void TDBLookupControlEh::SelectCurrent() {
  const QVariant key = CurrentListKey();
  // With the special row selected, an equal key is still chosen, because the user is moving from
  // that row to a record.
  if (VarEquals(key, keyValue_) && !specRow_->Selected) return;
  endo::ScopedValue selecting(selectingInternally_, true);
  ChooseKeyValue(key);
}

void TDBLookupControlEh::SelectSpecRow() {
  if (!VarEquals(keyValue_, specRow_->Value())) ChooseKeyValue(specRow_->Value());
  specRow_->Selected = true;
  // Works out Selected again from the key now held, which may differ from the special value if the
  // write was refused.
  AfterKeyValueChange();
}

void TDBLookupControlEh::SpecRowChanged() { update(); }

void TDBLookupControlEh::keyPressEvent(QKeyEvent* e) {
  const QString t = e->text();
  if (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Escape) searchText_.clear();
  // One key event can carry several characters; each is searched in turn.
  for (QChar c : t)
    if (c >= QChar(' ')) HandleSearchKey(c, TickCount());
  // Printable text is consumed here; other keys go to QWidget, which by default lets them travel
  // on to the parent.
  if (t.isEmpty() || t[0] < QChar(' ')) QWidget::keyPressEvent(e);
}

void TDBLookupControlEh::focusInEvent(QFocusEvent* e) {
  hasFocus_ = true;
  // Text typed before the control lost focus must not continue into a new search.
  searchText_.clear();
  QWidget::focusInEvent(e);
  update();
}

void TDBLookupControlEh::focusOutEvent(QFocusEvent* e) {
  hasFocus_ = false;
  QWidget::focusOutEvent(e);
  update();
}

void TDBLookupControlEh::changeEvent(QEvent* e) { QWidget::changeEvent(e); }
