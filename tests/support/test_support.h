#pragma once
// Small helpers shared by GUI tests.
#include <QString>
#include <functional>

namespace endo::test {

// Processes events until pred() holds or timeoutMs passes; returns pred().
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 5000);

}  // namespace endo::test
