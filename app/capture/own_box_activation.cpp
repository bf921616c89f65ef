/*
 * Tells a true activation from the return from an own box: a deactivation while such a box is open
 * sets returningFromOwnBox_, and the next activation uses that flag up and does not count.
 */
#include "app/capture/own_box_activation.h"

#include <QEvent>

#include "platform/base/scoped_value.h"

namespace endo::app {

int OwnBoxActivation::Ask(QWidget* window, const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  const endo::ScopedValue inBox(inOwnBox_, true);
  return MessageDlg(text, type, buttons, window);
}

void OwnBoxActivation::Before(const QEvent* event) {
  if (event->type() == QEvent::WindowDeactivate && inOwnBox_) returningFromOwnBox_ = true;
}

bool OwnBoxActivation::IsActivation(const QEvent* event) {
  if (event->type() != QEvent::WindowActivate) return false;
  if (!returningFromOwnBox_) return true;
  returningFromOwnBox_ = false;
  return false;
}

}  // namespace endo::app
