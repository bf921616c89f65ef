/*
 * Keeps a control's field pointer and edit flags in step with its data set. Changes of source,
 * name, layout or active state lead to UpdateField, which finds the field again, works out whether
 * the link edits and has the control show the value. Control input flows back through UpdateData.
 */
#include "platform/db/field_data_link.h"

void TFieldDataLink::SetDataSource(TDataSource* v) {
  // A data source freed under the link leaves it without a source but still
  // holding the field: setting none then lets the field go.
  if (v == DataSource() && (v || !field_)) return;
  const bool wasActive = TDataLink::Active();
  TDataLink::SetDataSource(v);
  if (TDataLink::Active() == wasActive) UpdateField();  // otherwise ActiveChanged did it
}

void TFieldDataLink::SetFieldName(const QString& v) {
  if (v == fieldName_) return;
  fieldName_ = v;
  UpdateField();
}

void TFieldDataLink::UpdateField() {
  TField* field = nullptr;
  if (TDataLink::Active() && !fieldName_.isEmpty()) {
    field = DataSet()->FindField(fieldName_);
    if (!field) {
      // Cleared before the throw, so that no pointer from an earlier layout stays behind.
      field_ = nullptr;
      const QString who =
          control_ && !control_->objectName().isEmpty() ? control_->objectName() + QStringLiteral(": ") : QString();
      throw EDatabaseError(who + QStringLiteral("Field '%1' not found").arg(fieldName_));
    }
  }
  field_ = field;
  // CanModify reads field_, so the new field must be set first.
  SetEditing(TDataLink::Editing() && CanModify());
  Reset();
}

void TFieldDataLink::SetReadOnly(bool v) {
  TDataLink::SetReadOnly(v);
  SetEditing(TDataLink::Editing() && CanModify());
}

bool TFieldDataLink::CanModify() const { return !ReadOnly() && field_ && field_->CanModify(); }

bool TFieldDataLink::Edit() {
  if (CanModify()) TDataLink::Edit();
  return editing_;
}

void TFieldDataLink::Reset() {
  if (OnDataChange) OnDataChange(this);
  // Cleared after the callback, so a control that marks itself modified while showing the value
  // leaves no false change.
  modified_ = false;
}

void TFieldDataLink::SetEditing(bool v) {
  if (editing_ == v) return;
  editing_ = v;
  modified_ = false;
  if (OnEditingChange) OnEditingChange(this);
}

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange(this);
}

void TFieldDataLink::EditingChanged() { SetEditing(TDataLink::Editing() && CanModify()); }

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::RecordChanged(TField* field) {
  // A null field means that the whole record changed.
  if (field && field != field_) return;
  Reset();
}

void TFieldDataLink::UpdateData() {
  // When the handler throws, the mark stays and the next post asks again.
  if (modified_ && field_ && OnUpdateData) OnUpdateData(this);
  modified_ = false;
}
