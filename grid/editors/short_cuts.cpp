/*
 * Turns a Qt key press into one stored number, a virtual key code combined with modifier flags:
 * Ctrl+C gives 67 + 16384 = 16451.
 */
#include "grid/editors/short_cuts.h"

using namespace endo::keys;

namespace {

struct NamedKey {
  int qtKey;
  int virtualKey;
};

constexpr NamedKey kNamedKeys[] = {
    {Qt::Key_Left, VK_LEFT},     {Qt::Key_Up, VK_UP},        {Qt::Key_Right, VK_RIGHT},   {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Return, VK_RETURN}, {Qt::Key_Enter, VK_RETURN}, {Qt::Key_Escape, VK_ESCAPE}, {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE}, {Qt::Key_Space, VK_SPACE},
};

int VirtualKeyOf(int qtKey) {
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 'A' + (qtKey - Qt::Key_A);
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return '0' + (qtKey - Qt::Key_0);
  // Relies on both ranges being consecutive: F5 is four past F1, so it gives 112 + 4 = 116.
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return VK_F1 + (qtKey - Qt::Key_F1);
  for (const NamedKey& k : kNamedKeys)
    if (k.qtKey == qtKey) return k.virtualKey;
  return 0;
}

}  // namespace

int ShortCutOfKey(int qtKey, Qt::KeyboardModifiers modifiers) {
  int vk = VirtualKeyOf(qtKey);
  // Leaves before the flags are added, so a key without a code gives 0 even with Shift held, not a
  // bare 0x2000.
  if (vk == 0) return 0;
  if (modifiers & Qt::ShiftModifier) vk |= kShiftFlag;
  if (modifiers & Qt::ControlModifier) vk |= kCtrlFlag;
  if (modifiers & Qt::AltModifier) vk |= kAltFlag;
  return vk;
}
