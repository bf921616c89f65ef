#include "platform/core/menu_key_guard.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>

namespace endo {

bool IsRepeatedMenuActivation(const QObject* receiver, const QEvent* event) {
  if (!receiver || !event || event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<const QKeyEvent*>(event);
  if (!key->isAutoRepeat()) return false;
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      break;
    default:
      return false;
  }
  return qobject_cast<const QMenu*>(receiver) != nullptr;
}

MenuKeyGuard::MenuKeyGuard() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

MenuKeyGuard::~MenuKeyGuard() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool MenuKeyGuard::eventFilter(QObject* watched, QEvent* event) {
  if (!IsRepeatedMenuActivation(watched, event)) return false;
  event->accept();
  return true;
}

}  // namespace endo
