#pragma once
// The capture windows start their preview each time they are activated. Their
// own message boxes and file dialogs take the activation away and give it
// back on closing; that return is no activation ("是" to the recording
// window's playback question, or a clip chosen in its open dialog, must not
// be closed again by a restarted preview). A window asks its questions
// through Ask, shows its dialogs through Own and passes its events through
// Event.
#include <QString>

#include "platform/base/scoped_value.h"
#include "platform/core/message_box.h"

class QEvent;
class QWidget;

namespace endo::app {

class OwnBoxActivation {
 public:
  // MessageDlg over `window`, marked as the window's own box.
  int Ask(QWidget* window, const QString& text, TMsgDlgType type, TMsgDlgButtons buttons);
  // Shows a modal window of the window's own (`show` returns its result).
  template <class Show>
  int Own(Show&& show) {
    const endo::ScopedValue inBox(inOwnBox_, true);
    return show();
  }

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
