// The designer's pickers: a data field, an expression, the field window and
// the dictionary command.
#include <QApplication>

#include "report/designer/rm_designer_form.h"
#include "report/designer/rm_expr_builder.h"

QString TRMDesignerForm::InsertDBField() { return QString(); }

QString TRMDesignerForm::InsertExpression() {
  QString expression;
  if (!EditExpression(QString(), expression) || expression.isEmpty()) return QString();
  // One bracketed part stays as it is; anything else is wrapped.
  if (expression.startsWith(QLatin1Char('[')) && expression.endsWith(QLatin1Char(']')) &&
      expression.indexOf(QLatin1Char('['), 1) < 0)
    return expression;
  return QLatin1Char('[') + expression + QLatin1Char(']');
}
