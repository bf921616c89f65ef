#include "platform/core/menu_key_guard.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>

namespace {

// Index of a key that chooses a menu item, or -1.
int ActivationKeyIndex(int key) {
  switch (key) {
    case Qt::Key_Return:
      return 0;
    case Qt::Key_Enter:
      return 1;
    case Qt::Key_Space:
      return 2;
    default:
      return -1;
  }
}

}  // namespace

namespace endo {

MenuKeyGuard::MenuKeyGuard() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

MenuKeyGuard::~MenuKeyGuard() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool MenuKeyGuard::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  const auto* key = static_cast<const QKeyEvent*>(event);
  const int index = ActivationKeyIndex(key->key());
  if (index < 0) return false;
  // Every key event passes here, whichever widget has the focus: the
  // releases are seen also while no menu is open.
  if (type == QEvent::KeyRelease) {
    lastRelease_[size_t(index)] = key->timestamp();
    return false;
  }
  if (!qobject_cast<const QMenu*>(watched)) return false;
  const bool repeat = key->isAutoRepeat() || (key->timestamp() != 0 && key->timestamp() == lastRelease_[size_t(index)]);
  if (!repeat) return false;
  event->accept();
  return true;
}

}  // namespace endo
