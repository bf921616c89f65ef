#pragma once
// The one call site through which the login opens the foot switch's serial
// port. Failures may throw; the login swallows them (a missing port only
// means the foot switch does not work).
#include <QString>
#include <functional>

void OpenFootSwitchPort(const QString& trimmedPortName);
// Name handed to the last OpenFootSwitchPort call (empty before any).
QString FootSwitchPortName();
// Replaces the opener (tests). Without one the port is opened on the main
// window's serial component `Comm1`.
void SetFootSwitchPortOpener(std::function<void(const QString&)> opener);
