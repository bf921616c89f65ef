// main() for tests that need widgets: one QApplication for the whole run.
// Started with ENDO_TEST_CHILD, the program runs that child operation
// instead of the tests (see test_support.h).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "tests/support/test_support.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  int exitCode = 0;
  // A child ends at once: what it wrote is on disk, and nothing of the
  // test run's shutdown (leak checks included) runs in it.
  if (endo::test::RunChildOperationFromEnvironment(&exitCode)) {
    std::fflush(nullptr);
    std::_Exit(exitCode);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
