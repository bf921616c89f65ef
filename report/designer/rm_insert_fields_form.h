#pragma once
// TRMInsertFieldsForm, the dialog of the designer tool "Insert DB fields":
// a data set, the fields to insert, horizontal or vertical, with titles and
// with bands. TRMDesignerForm::InsertDBFields lays the memos out.
#include <QDialog>
#include <QPointer>
#include <QString>

#include "platform/db/data_set.h"

class QCheckBox;
class QComboBox;
class QListWidget;
class QRadioButton;

// The name under which the report refers to the TRMDBDataSet that reads
// DataSet: the first one found in the open forms and data modules, by its
// plain name when it belongs to the report's owner, else "Owner.Name";
// empty when none reads it.
QString RMFindDBDataSetName(const TDataSet* DataSet);

class TRMInsertFieldsForm : public QDialog {
  Q_OBJECT
 public:
  explicit TRMInsertFieldsForm(QWidget* Parent = nullptr);
  // Lists the dictionary's data sets and selects the first.
  void FillDataSets();

  QComboBox* DatasetCB = nullptr;
  QListWidget* FieldsL = nullptr;
  QRadioButton *HorzRB = nullptr, *VertRB = nullptr;
  QCheckBox *HeaderCB = nullptr, *BandCB = nullptr;
  // The component of the chosen data set; null when it is gone (also when
  // it goes while the dialog is open).
  QPointer<TDataSet> DataSet;

 private:
  void DatasetCBChange();
};
