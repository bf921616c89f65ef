#pragma once
// Small helpers shared by GUI tests.
#include <QString>
#include <QStringList>
#include <functional>

namespace endo::test {

// Processes events until pred() holds or timeoutMs passes; returns pred().
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 5000);

// ---- Operations run in a child process -------------------------------------
// A test that must see the process die (a kill at a named step) runs the
// operation in a child: the same test program started again with
// ENDO_TEST_CHILD naming an operation registered here, which main() runs
// instead of the tests; its return value is the child's exit code.
using ChildOperation = std::function<int()>;
void RegisterChildOperation(const QString& name, ChildOperation operation);
// Runs the operation ENDO_TEST_CHILD names, if any: true (with *exitCode
// set) when this process is such a child.
bool RunChildOperationFromEnvironment(int* exitCode);

struct ChildEnd {
  bool killed = false;  // ended by SIGKILL
  int signal = 0;       // the signal that ended it, 0 when it exited
  int exitCode = -1;    // when it exited
  QString output;       // standard output and error together
};
// Starts this test program as a child running `operation`, with the extra
// environment entries ("NAME=value") given, and waits for its end (killed
// after `timeoutMs`, which the result shows as SIGKILL with the output
// saying so). A `launcher` (a program found on PATH and its arguments, for
// example "unshare --user --map-root-user --mount") starts the child.
ChildEnd RunChildOperation(const QString& operation, const QStringList& environment, int timeoutMs = 120000,
                           const QStringList& launcher = {});
// Runs a program (looked up on PATH) with its arguments, as Command lists
// them, and waits for its end (killed after `timeoutMs`). Started without
// QProcess, whose shared-memory clone leaves ThreadSanitizer blind to the
// calling thread's later locks.
ChildEnd RunProgram(const QStringList& command, int timeoutMs = 60000);

}  // namespace endo::test
