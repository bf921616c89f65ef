#pragma once
// Short cuts as edits, columns and the grid store them: a virtual key code
// in the low byte plus modifier flags, so that stored values read back the
// same (Alt+Down is 32808). Letters and digits are their upper-case
// characters ('A', '0'); the other keys are named here.
#include <QChar>
#include <Qt>

namespace endo::keys {

constexpr int VK_RETURN = 13;
constexpr int VK_ESCAPE = 27;
constexpr int VK_SPACE = 32;
constexpr int VK_LEFT = 37;
constexpr int VK_UP = 38;
constexpr int VK_RIGHT = 39;
constexpr int VK_DOWN = 40;
constexpr int VK_INSERT = 45;
constexpr int VK_DELETE = 46;
constexpr int VK_F1 = 112;  // F2 to F12 follow in order

constexpr int kShiftFlag = 0x2000;
constexpr int kCtrlFlag = 0x4000;
constexpr int kAltFlag = 0x8000;

// Characters a key press carries as its text: what typed-text handlers see
// for Backspace and Escape (other characters below the space are control
// characters that type nothing).
constexpr QChar kBackspaceChar(0x08);
constexpr QChar kEscapeChar(0x1B);

}  // namespace endo::keys

// Short-cut value of a key press: the virtual key plus the Shift, Ctrl and
// Alt flags (0 for keys without a virtual key).
int ShortCutOfKey(int qtKey, Qt::KeyboardModifiers modifiers);
