/*
 * Lets the user choose a data set, fields of it and layout options, and finds the name under which
 * a report refers to a data set. FillDataSets loads the combo from the active report's dictionary
 * and calls DatasetCBChange, which also runs when the user picks another entry; it resolves the
 * entry to a component and lists its fields. Without an active dictionary or report owner the
 * field list stays empty. Nothing is inserted here: the caller reads the widgets and DataSet after
 * OK.
 */
#include "report/designer/rm_insert_fields_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/db/data_set.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_control_utils.h"
#include "report/model/rm_controls.h"
#include "report/model/rm_dataset.h"
#include "report/model/rm_dictionary.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_report.h"

namespace {

// Null without an active report, so callers test it before use.
TRMDataDictionary* ActiveDictionary() { return RMActiveReport ? RMActiveReport->Dictionary() : nullptr; }

// The data set a TRMDBDataSet reads, without raising when it reads none.
const TDataSet* ReadDataSet(const TRMDBDataSet* Source) {
  // A data source takes precedence even when it has no data set: the result is then null and the
  // component's own DataSet() is not asked.
  if (Source->DataSource()) return Source->DataSource()->DataSet();
  return Source->DataSet();
}

}  // namespace

QString RMFindDBDataSetName(const TDataSet* DataSet) {
  // Without this test a null DataSet would match the first named source that reads nothing.
  if (!DataSet) return QString();
  for (QObject* container : RMFormsAndDataModules()) {
    for (auto* source : container->findChildren<TRMDBDataSet*>()) {
      // A source without a name is passed over because a report could not refer to it.
      if (source->objectName().isEmpty() || ReadDataSet(source) != DataSet) continue;
      QObject* owner = source->parent();
      if (owner == RMActiveReportOwner || !owner) return source->objectName();
      // The prefix is the direct parent's name: DB1 inside Form1 becomes "Form1.DB1". As
      // findChildren searches at all depths, that parent need not be the container.
      return owner->objectName() + u'.' + source->objectName();
    }
  }
  return QString();
}

// Leaves the combo empty; FillDataSets has to be called before the dialog is of use.
TRMInsertFieldsForm::TRMInsertFieldsForm(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(RMLocalizedString(45630));
  setFont(RMDialogFont());
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(RMLocalizedString(45631), this));
  DatasetCB = new QComboBox(this);
  top->addWidget(DatasetCB, 1);
  layout->addLayout(top);
  FieldsL = new QListWidget(this);
  FieldsL->setSelectionMode(QAbstractItemView::ExtendedSelection);
  layout->addWidget(FieldsL);
  auto* group = new QGroupBox(RMLocalizedString(45632), this);
  auto* g = new QHBoxLayout(group);
  HorzRB = new QRadioButton(RMLocalizedString(45633), group);
  VertRB = new QRadioButton(RMLocalizedString(45634), group);
  HorzRB->setChecked(true);
  g->addWidget(HorzRB);
  g->addWidget(VertRB);
  layout->addWidget(group);
  HeaderCB = new QCheckBox(RMLocalizedString(45635), this);
  BandCB = new QCheckBox(RMLocalizedString(45636), this);
  HeaderCB->setChecked(true);
  BandCB->setChecked(true);
  layout->addWidget(HeaderCB);
  layout->addWidget(BandCB);
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* ok = new QPushButton(RMLocalizedString(47000), this);
  auto* cancel = new QPushButton(RMLocalizedString(47001), this);
  ok->setDefault(true);
  row->addWidget(ok);
  row->addWidget(cancel);
  layout->addLayout(row);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(DatasetCB, &QComboBox::currentIndexChanged, this, &TRMInsertFieldsForm::DatasetCBChange);
}

void TRMInsertFieldsForm::FillDataSets() {
  QStringList names;
  if (TRMDataDictionary* dict = ActiveDictionary()) dict->GetDataSetList(names);
  // clear and addItems change the current index, and each change would reload the fields. The
  // signals are held back and DatasetCBChange is called once at the end, which also empties the
  // field list when there are no names.
  const QSignalBlocker block(DatasetCB);
  DatasetCB->clear();
  DatasetCB->addItems(names);
  DatasetCB->setCurrentIndex(names.isEmpty() ? -1 : 0);
  DatasetCBChange();
}

void TRMInsertFieldsForm::DatasetCBChange() {
  FieldsL->clear();
  // Reset before the early return, so that a data set of the previous choice does not remain.
  DataSet = nullptr;
  TRMDataDictionary* dict = ActiveDictionary();
  const QString text = DatasetCB->currentText();
  if (!dict || text.isEmpty() || !RMActiveReportOwner) return;
  try {
    // The cast gives null for a component that is no data set, and a failed lookup ends the same
    // way. The fields are still listed from the dictionary in both cases, so the caller has to
    // check DataSet separately.
    DataSet = qobject_cast<TDataSet*>(RMFindComponentByPath(RMActiveReportOwner, dict->AliasToRealName(text)));
  } catch (const EClassNotFound&) {
    DataSet = nullptr;
  }
  QStringList fields;
  dict->GetFieldList(text, fields);
  FieldsL->addItems(fields);
}
