/*
 * Builds a ready-placed tool button as a child of the given owner, which deletes it with itself.
 */
#include "app/form_controls.h"

#include <QToolButton>

namespace endo::app {

QToolButton* MakeToolButton(QWidget* owner, const char* name, const QString& caption, QRect at) {
  auto* button = new QToolButton(owner);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(caption);
  button->setGeometry(at);
  return button;
}

}  // namespace endo::app
