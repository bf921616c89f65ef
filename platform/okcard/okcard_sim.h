#pragma once
// What the simulated card shows about itself, for tests and the program's
// shutdown.
#include <QImage>

#include "platform/okcard/okapi.h"

class QWidget;

namespace endo::okcard {

// The frame the card holds now (the one on the screen, or the frozen one).
QImage SimulatedFrame(OkHandle board);
// The live picture's widget inside the bound window; null before live.
QWidget* SimulatedLiveView(OkHandle board);
// Closes every open board.
void CloseAllBoards();

}  // namespace endo::okcard
