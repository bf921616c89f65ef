#pragma once
// The data link of a control that shows one field of the current record (a
// picture view, a memo). It finds the field by name whenever the data set
// opens or changes its layout, tells the control when the record or that
// field changes (OnDataChange, which also forgets the control's pending
// change), and when the record is posted asks the control for the field's
// new value (OnUpdateData), only if the control marked its value modified.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "platform/db/data_set.h"
#include "platform/db/fields.h"

class TFieldDataLink : public TDataLink {
 public:
  // control: the control the link serves; its object name prefixes the
  // error of a missing field.
  explicit TFieldDataLink(QObject* control = nullptr) : control_(control) {}

  QObject* Control() const { return control_.data(); }
  QString FieldName() const { return fieldName_; }
  // Throws EDatabaseError "Field 'x' not found" when the open data set has
  // no such field.
  void SetFieldName(const QString& v);
  void SetDataSource(TDataSource* v);
  // The field, or nullptr while the data set is closed or no name is set.
  TField* Field() const { return field_; }

  // A read-only link never writes its field; changing it while the data set
  // edits changes at once whether the link edits.
  void SetReadOnly(bool v);
  // The field may be written through this link.
  bool CanModify() const;
  // Puts the data set into edit state (as the data source allows) when the
  // field may be written; whether the link edits now.
  bool Edit();
  // The data set edits and the field may be written.
  bool Editing() const { return editing_; }
  bool Modified() const { return modified_; }
  // The control's value differs from the field's: OnUpdateData runs at the
  // next UpdateRecord (Post).
  void SetModified() { modified_ = true; }
  // Shows the field's value again (OnDataChange) and drops the change.
  void Reset();

  std::function<void(TFieldDataLink*)> OnDataChange;
  std::function<void(TFieldDataLink*)> OnEditingChange;
  std::function<void(TFieldDataLink*)> OnUpdateData;
  std::function<void(TFieldDataLink*)> OnActiveChange;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void UpdateData() override;

 private:
  void UpdateField();
  void SetEditing(bool v);

  QPointer<QObject> control_;
  QString fieldName_;
  TField* field_ = nullptr;
  bool editing_ = false;
  bool modified_ = false;
};
