/*
 * Turns a polled serial modem status into capture commands. The timer tick writes the reading into
 * an edit as text, and the edit's change signal runs the capture when the new text is the DSR
 * value. The edit therefore remembers the last reading, and an equal one raises no signal.
 */
#include "app/capture/foot_switch.h"

#include <QLineEdit>
#include <QTimer>

#include "app/shell/main_form.h"
#include "capture/serial/comm.h"

namespace endo::app {

namespace {
std::function<uint32_t()>& Reader() {
  static std::function<uint32_t()> reader;
  return reader;
}
}  // namespace

uint32_t FootSwitchStatus() {
  if (Reader()) return Reader()();
  if (!Form1 || !Form1->Comm1) return 0;
  return Form1->Comm1->GetModemStatus();
}

void SetFootSwitchStatusReader(std::function<uint32_t()> reader) { Reader() = std::move(reader); }

void PollFootSwitch(QLineEdit* edit) {
  const QString text = QString::number(FootSwitchStatus());
  if (edit->text() != text) edit->setText(text);
}

bool FootSwitchPressed(const QString& text) { return text == QString::number(kModemDsr); }

void ConnectFootSwitch(QTimer* timer, int periodMs, QLineEdit* edit, std::function<void()> capture) {
  timer->setInterval(periodMs);
  timer->stop();
  // This is no number, so the first reading differs from it: a switch already down at the first
  // tick captures.
  edit->setText(QStringLiteral("Edit1"));
  QObject::connect(timer, &QTimer::timeout, edit, [edit] { PollFootSwitch(edit); });
  QObject::connect(edit, &QLineEdit::textChanged, edit, [capture = std::move(capture)](const QString& text) {
    if (FootSwitchPressed(text)) capture();
  });
}

}  // namespace endo::app
