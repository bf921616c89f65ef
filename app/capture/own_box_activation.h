#pragma once
// The capture windows start their preview each time they are activated. Their
// own message boxes take the activation away and give it back on closing;
// that return is no activation ("是" to the recording window's playback
// question must not restart the preview). A window asks its questions
// through Ask and passes its events through Event.
#include <QString>

#include "platform/core/message_box.h"

class QEvent;
class QWidget;

namespace endo::app {

class OwnBoxActivation {
 public:
  // MessageDlg over `window`, marked as the window's own box.
  int Ask(QWidget* window, const QString& text, TMsgDlgType type, TMsgDlgButtons buttons);

  // Runs the window's base handling of `event` (`base`, which returns its
  // result) and then `activate` when the event is an activation that is no
  // return from one of the window's own boxes.
  template <class Base, class Activate>
  bool Event(QEvent* event, Base&& base, Activate&& activate) {
    Before(event);
    const bool result = base();
    if (IsActivation(event)) activate();
    return result;
  }

 private:
  void Before(const QEvent* event);
  bool IsActivation(const QEvent* event);

  bool inOwnBox_ = false;
  bool returningFromOwnBox_ = false;
};

}  // namespace endo::app
