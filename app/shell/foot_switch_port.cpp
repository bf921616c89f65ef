#include "app/shell/foot_switch_port.h"

#include "app/shell/main_form.h"
#include "capture/serial/comm.h"

namespace {
QString& LastName() {
  static QString name;
  return name;
}
std::function<void(const QString&)>& Opener() {
  static std::function<void(const QString&)> opener;
  return opener;
}

// Opens the port on the main window's serial component. A port that is
// already open (the login window shown again) is closed first, so the name
// now in the settings row is the one in use.
void OpenOnMainWindow(const QString& name) {
  if (!Form1 || !Form1->Comm1) return;
  Form1->Comm1->ClosePort();
  Form1->Comm1->SetCommName(name.toStdString());
  Form1->Comm1->OpenPort();
}
}  // namespace

void OpenFootSwitchPort(const QString& trimmedPortName) {
  LastName() = trimmedPortName;
  if (Opener())
    Opener()(trimmedPortName);
  else
    OpenOnMainWindow(trimmedPortName);
}

QString FootSwitchPortName() { return LastName(); }

void SetFootSwitchPortOpener(std::function<void(const QString&)> opener) { Opener() = std::move(opener); }
