#pragma once
// A window that shows no text on the window system.
//
// A window without a title has an empty caption where the window system
// lists it (a task bar, a window switcher). The X11 platform plugin never
// leaves a window's name empty: it names a window without a title after the
// program. A window that is to show no text has its name emptied on the
// server again each time the plugin has set it.
#include <QString>

class QWidget;
class QWindow;

namespace endo {

// From now on, whenever the top-level `window` has no title, the window
// system holds no text for it either. Nothing is done where the window
// system is not X11. Safe to call more than once.
void ShowNoWindowText(QWidget* window);

// The name the window system holds for the top-level `window`, asked of the
// server now. False when it cannot tell (not an X11 display, no native
// window yet).
bool ShownWindowText(const QWindow* window, QString* text);

}  // namespace endo
