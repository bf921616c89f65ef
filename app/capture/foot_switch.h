#pragma once
// Polling of the foot switch by the capture windows. Each window has a timer
// and a hidden edit holding the last modem-status reading as a decimal
// number; the window captures when that text becomes "32" (DSR alone). A
// switch held down therefore captures once; releasing it re-arms it.
#include <QString>
#include <cstdint>
#include <functional>

class QLineEdit;
class QTimer;

namespace endo::app {

// The modem-status bit of the DSR line, on which the switch closes.
constexpr uint32_t kModemDsr = 32;

// How often the windows read the switch: a press lasts longer than either
// period, so none is missed. The still and recording windows read it five
// times a second, the card window ten times.
constexpr int kFootSwitchPollMs = 200;
constexpr int kCardFootSwitchPollMs = 100;

// The modem status of the main window's serial port (CTS 16, DSR 32, RING 64,
// RLSD 128); 0 when there is no main window or its port is not open.
uint32_t FootSwitchStatus();
// Replaces the reading (tests); an empty function restores the port.
void SetFootSwitchStatusReader(std::function<uint32_t()> reader);

// One timer tick: the reading goes into the edit, which changes (and fires
// its change signal) only when the text differs.
void PollFootSwitch(QLineEdit* edit);
// Whether the edit's text asks for a capture.
bool FootSwitchPressed(const QString& text);

// Wires a window's timer (period in ms, left stopped) and edit (text
// "Edit1") to its capture command.
void ConnectFootSwitch(QTimer* timer, int periodMs, QLineEdit* edit, std::function<void()> capture);

}  // namespace endo::app
