// The designer's pickers: a data field, an expression, the field window and
// the dictionary command.
#include <QAction>
#include <QApplication>
#include <QCheckBox>

#include "platform/core/modal.h"
#include "report/designer/rm_designer_form.h"
#include "report/designer/rm_dict_form.h"
#include "report/designer/rm_expr_builder.h"
#include "report/designer/rm_fields_form.h"

QString TRMDesignerForm::InsertDBField() {
  TRMFieldsForm form;
  form.chkUseTableName->setChecked(UseTableName);
  const int result = endo::ShowModal(&form);
  UseTableName = form.chkUseTableName->isChecked();
  if (result != QDialog::Accepted || form.SelectedField.isEmpty()) return QString();
  return QLatin1Char('[') + form.SelectedField + QLatin1Char(']');
}

void TRMDesignerForm::ShowInsFieldsWindow() {
  if (InsFieldsWindow) {
    InsFieldsWindow->Expand();
  } else {
    InsFieldsWindow = new TRMInsFieldsForm(this);
  }
  InsFieldsWindow->show();
  InsFieldsWindow->raise();
  InsFieldsWindow->activateWindow();
  InsFieldsWindow->FieldsLB->setFocus();
}

QString TRMDesignerForm::InsertExpression() {
  QString expression;
  if (!EditExpression(QString(), expression) || expression.isEmpty()) return QString();
  // One bracketed part stays as it is; anything else is wrapped.
  if (expression.startsWith(QLatin1Char('[')) && expression.endsWith(QLatin1Char(']')) &&
      expression.indexOf(QLatin1Char('['), 1) < 0)
    return expression;
  return QLatin1Char('[') + expression + QLatin1Char(']');
}

void TRMDesignerForm::ConnectEditorCommands() {
  connect(HlB1, &QAction::triggered, this, [this] { EditHighlight(nullptr); });
  connect(padVarList, &QAction::triggered, this, &TRMDesignerForm::padVarListClick);
}

void TRMDesignerForm::padVarListClick() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TRMDictForm form;
  form.Report = Report();
  form.FormShow();
  QApplication::restoreOverrideCursor();
  if (endo::ShowModal(&form) != QDialog::Accepted) return;
  if (InsFieldsWindow) InsFieldsWindow->RefreshLists();
  SetModified(true);
}
