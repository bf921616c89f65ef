// The designer's pickers: a data field, an expression, the field window and
// the dictionary command.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QScreen>
#include <algorithm>

#include "platform/core/key_store.h"
#include "platform/core/modal.h"
#include "report/designer/rm_designer_form.h"
#include "report/designer/rm_dict_form.h"
#include "report/designer/rm_expr_builder.h"
#include "report/designer/rm_fields_form.h"
#include "report/designer/rm_insp_form.h"
#include "report/expr/rm_utils.h"

// The pickers turn a user's choice into text for the caller or a change to the report. Field names
// and expressions come back in square brackets, and a cancelled or empty choice comes back as an
// empty string. The field window works differently: it is created on first use as a child of the
// designer, kept in InsFieldsWindow and shown again later. An accepted dictionary dialog refreshes
// that window if it exists, then marks the report modified.
QString TRMDesignerForm::InsertDBField() {
  TRMFieldsForm form;
  form.chkUseTableName->setChecked(UseTableName);
  const int result = endo::ShowModal(&form);
  // Read back before the result is tested, so the check box state is kept even when the dialog is
  // cancelled.
  UseTableName = form.chkUseTableName->isChecked();
  if (result != QDialog::Accepted || form.SelectedField.isEmpty()) return QString();
  return QLatin1Char('[') + form.SelectedField + QLatin1Char(']');
}

bool TRMDesignerForm::FieldsWindowOpen() const {
  // A show that is still pending already counts as open.
  if (fieldsShowPending_) return true;
  for (const TRMInsFieldsForm* w : findChildren<TRMInsFieldsForm*>(QString(), Qt::FindDirectChildrenOnly))
    if (!w->isHidden()) return true;
  return false;
}

void TRMDesignerForm::ShowInsFieldsWindow(bool Activate) {
  if (InsFieldsWindow) {
    InsFieldsWindow->Expand();
  } else {
    InsFieldsWindow = new TRMInsFieldsForm(this);
    // A window never placed before goes under the inspector, in the
    // column ArrangeInspector keeps, rather than over the menus and
    // toolbars at the screen's corner.
    const TRegistryIniFile ini(RMRegistryKey());
    if (!ini.ValueExists(QStringLiteral("Form\\TRMInsFieldsForm"), QStringLiteral("XPosition")) && Inspector) {
      const QRect inspector = Inspector->geometry();
      // QRect::bottom() is the last row inside the rectangle, so an inspector with top 100 and
      // height 400 has bottom 499 and the window starts at 508, leaving 8 free rows.
      QRect place(inspector.left(), inspector.bottom() + 1 + 8, InsFieldsWindow->width(), InsFieldsWindow->height());
      if (const QScreen* s = screen()) {
        const QRect avail = s->availableGeometry();
        // The inner max keeps the upper bound from falling below the lower one when the window is
        // wider than the screen, which std::clamp does not allow.
        place.moveLeft(
            std::clamp(place.left(), avail.left(), std::max(avail.left(), avail.right() + 1 - place.width())));
        place.moveTop(std::clamp(place.top(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - place.height())));
      }
      InsFieldsWindow->setGeometry(place);
    }
  }
  InsFieldsWindow->show();
  InsFieldsWindow->raise();
  if (!Activate) return;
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
  // "[A] + [B]" also starts and ends with brackets, but its second "[" at index 6 sends it here,
  // giving "[[A] + [B]]".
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
  // Restored before ShowModal, so the wait cursor covers only the preparation.
  QApplication::restoreOverrideCursor();
  if (endo::ShowModal(&form) != QDialog::Accepted) return;
  if (InsFieldsWindow) InsFieldsWindow->RefreshLists();
  SetModified(true);
}
