/*
 * Passes a tool window's moves, resizes and key presses to optional callbacks; without OnKeyDown,
 * keys go to QWidget, and without OnResize nothing is reported.
 */
#include "report/designer/rm_page_form.h"

#include <QCloseEvent>

TRMPageForm::TRMPageForm(QWidget* Owner) : QWidget(Owner, Qt::Tool) { setObjectName(QStringLiteral("RMPageForm")); }

void TRMPageForm::closeEvent(QCloseEvent* Event) { Event->ignore(); }

void TRMPageForm::moveEvent(QMoveEvent*) {
  if (OnResize) OnResize();
}

void TRMPageForm::resizeEvent(QResizeEvent*) {
  if (OnResize) OnResize();
}

void TRMPageForm::keyPressEvent(QKeyEvent* Event) {
  if (OnKeyDown)
    OnKeyDown(Event);
  else
    QWidget::keyPressEvent(Event);
}
