#pragma once
// Menus choose an item only on a fresh key press. Qt repeats a key that is
// held down, and a drop-down opened by the mouse while Return is still down
// (or stuck) gets those repeats: the first highlights its first enabled item,
// the next runs it ("全选" in the report designer's edit menu, then "剪切").
// The guard, an application-wide event filter, drops the repeated presses of
// the keys that activate menu items before any menu sees them; a fresh press
// and the repeats of every other key (arrows, letters) are left alone.
#include <QObject>

class QEvent;

namespace endo {

// True for an auto-repeated Return, Enter or Space press sent to a QMenu.
bool IsRepeatedMenuActivation(const QObject* receiver, const QEvent* event);

// Installs itself as an event filter of the running application for its
// lifetime (the application's own one is made by GuiApplication).
class MenuKeyGuard : public QObject {
  Q_OBJECT

 public:
  MenuKeyGuard();
  ~MenuKeyGuard() override;
  MenuKeyGuard(const MenuKeyGuard&) = delete;
  MenuKeyGuard& operator=(const MenuKeyGuard&) = delete;

  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace endo
