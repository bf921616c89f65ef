#pragma once
// Menus choose an item only on a fresh key press. The window system repeats a
// key that is held down, and a drop-down opened by the mouse while Return is
// still down (or stuck) gets those repeats: the first highlights its first
// enabled item, the next runs it ("全选" in the report designer's edit menu,
// then "剪切"). The guard, an application-wide event filter, drops the
// repeated presses of the keys that activate menu items before any menu sees
// them; a fresh press and the repeats of every other key (arrows, letters)
// are left alone.
//
// A repeat is a press marked auto-repeated, or a press stamped with the same
// time as the release of that key just before it: the X server sends each
// repeat as a release and a press of one time stamp, and Qt marks them only
// when the press is already queued as it reads the release, which a busy
// program often misses. No hand releases and presses a key in the same
// millisecond.
#include <QObject>
#include <array>

class QEvent;

namespace endo {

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

 private:
  // Time stamp of the last release of Return, Enter and Space (0: none seen).
  std::array<quint64, 3> lastRelease_{};
};

}  // namespace endo
