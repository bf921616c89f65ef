/*
 * Lets a test run a named operation in a second process of the same program and see how it ended,
 * and wait in an event loop for a condition. Operations are registered by name; the parent starts
 * its own executable with ENDO_TEST_CHILD set to that name, and the child's main looks the name up
 * and runs it. Registration must therefore happen in the child too, before it does the lookup.
 * Arbitrary commands go through the same start, poll and collect path.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryFile>
#include <QThread>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace endo::test {
namespace {

std::map<QString, ChildOperation>& Operations() {
  // Made on first call, so registrations from static initialisers of other source files work in
  // whatever order those run.
  static std::map<QString, ChildOperation> operations;
  return operations;
}

// How often the parent looks whether the child has ended.
constexpr int kChildPollMs = 5;

}  // namespace

bool WaitFor(const std::function<bool()>& pred, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!pred()) {
    // One last look after the deadline: the condition may have come true during the events or the
    // sleep just before.
    if (timer.elapsed() > timeoutMs) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

void RegisterChildOperation(const QString& name, ChildOperation operation) {
  Operations()[name] = std::move(operation);
}

bool RunChildOperationFromEnvironment(int* exitCode) {
  const QString name = qEnvironmentVariable("ENDO_TEST_CHILD");
  if (name.isEmpty()) return false;
  // An unregistered name still counts as a child run and ends with 100, so a misspelt operation
  // doesn't start the tests again in the child.
  const auto found = Operations().find(name);
  *exitCode = found == Operations().end() ? 100 : found->second();
  return true;
}

namespace {

// The environment of this process, less the entries that make a child.
std::vector<std::string> InheritedEnvironment() {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // Matches at position 0 only, so the names are compared as prefixes up to "=".
    if (entry.rfind("ENDO_TEST_CHILD=", 0) == 0 || entry.rfind("ENDO_CRASH_AT=", 0) == 0) continue;
    entries.push_back(entry);
  }
  return entries;
}

// Starts Command (its first word looked up on PATH unless it names a path)
// with the environment Entries and its output and errors in one file, and
// waits for its end, killing it after timeoutMs.
ChildEnd RunCommand(const QStringList& command, std::vector<std::string> entries, int timeoutMs) {
  ChildEnd end;
  QTemporaryFile output;
  if (!output.open()) {
    end.output = QStringLiteral("cannot make the output file");
    return end;
  }
  std::vector<char*> envp;
  // The pointers refer into entries, which must stay unchanged until the spawn.
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<QByteArray> words;
  for (const QString& word : command) words.push_back(QFile::encodeName(word));
  std::vector<char*> argv;
  for (QByteArray& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both streams share one file offset, so their output lands in the order written; a file, unlike
  // a pipe, can't fill up and block the child.
  posix_spawn_file_actions_adddup2(&actions, output.handle(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output.handle(), STDERR_FILENO);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    end.output = QStringLiteral("cannot start %1").arg(QString::fromLocal8Bit(argv[0]));
    return end;
  }
  QElapsedTimer timer;
  timer.start();
  int status = 0;
  bool timedOut = false;
  // Polling goes on after the kill, so the child is reaped and status is set.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (!timedOut && timer.elapsed() > timeoutMs) {
      ::kill(pid, SIGKILL);
      timedOut = true;
    }
    QThread::msleep(kChildPollMs);
  }
  QFile read(output.fileName());
  if (read.open(QIODevice::ReadOnly)) end.output = QString::fromLocal8Bit(read.readAll());
  if (timedOut) end.output += QStringLiteral("\n(killed after %1 ms)").arg(timeoutMs);
  if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
    // True for SIGKILL from any source, the timeout or the child itself.
    end.killed = end.signal == SIGKILL;
  } else if (WIFEXITED(status)) {
    end.exitCode = WEXITSTATUS(status);
  }
  return end;
}

}  // namespace

ChildEnd RunChildOperation(const QString& operation, const QStringList& environment, int timeoutMs,
                           const QStringList& launcher) {
  std::vector<std::string> entries = InheritedEnvironment();
  entries.push_back("ENDO_TEST_CHILD=" + operation.toStdString());
  for (const QString& entry : environment) entries.push_back(entry.toStdString());
  // The launcher is looked up on PATH; this program by its own path.
  return RunCommand(launcher + QStringList{QCoreApplication::applicationFilePath()}, std::move(entries), timeoutMs);
}

ChildEnd RunProgram(const QStringList& command, int timeoutMs) {
  return RunCommand(command, InheritedEnvironment(), timeoutMs);
}

}  // namespace endo::test
