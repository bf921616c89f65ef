#pragma once
// Keeps the program's record of where each of its windows stands in step
// with the screen.
//
// A window manager takes a new window into a frame of its own and then puts
// the frame where the window asked to be. The program learns its window's
// place from the notices the window system sends and, for a notice the
// window system itself sent, asks the server where the window is when it
// handles the notice. A program busy when its window is shown may handle
// the notice of its own placement between the two steps of the manager,
// and then records the window at the frame's first place (the screen's
// origin) while the window shows where it asked to be; the manager sends
// no later notice, as the window did not move inside its frame. Every
// popup the window then opens (a list, a menu, a tip) appears that far
// away, and a drag starts from the wrong place.
#include <QPoint>

class QWindow;

namespace endo {

// Where the window system shows the client area of a top-level `window`,
// asked of the server now. False when it cannot tell (not an X11 display,
// no native window yet).
bool ShownWindowPosition(const QWindow* window, QPoint* at);

// From now on, each time a top-level window of the program is exposed after
// being shown, its recorded place is compared with the server's and put
// right. Nothing is done where the window system cannot tell (offscreen,
// Wayland). Safe to call more than once.
void KeepWindowPlacesInStep();

}  // namespace endo
