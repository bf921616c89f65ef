// The test hook that lets a test kill the process at a named step.
#include "platform/base/crash_point.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace {

// Each case runs in a new process (the hook reads its variable once).
class CrashPointTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void Reach(const char* crashAt, int times) {
  ::setenv("ENDO_CRASH_AT", crashAt, 1);
  endo::CrashPoint("other.step");
  for (int i = 0; i < times; ++i) endo::CrashPoint("store.step");
  std::exit(0);
}

TEST_F(CrashPointTest, DiesAtTheNamedArrivalOfTheNamedStepOnly) {
  struct Case {
    const char* crashAt;
    int arrivals;
    bool dies;
  } cases[] = {{"store.step", 1, true}, {"store.step#3", 2, false}, {"store.step#3", 3, true}, {"store.ste", 5, false},
               {"", 5, false},          {"store.step#0", 5, false}, {"other.step#2", 5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.crashAt) + " after " + std::to_string(c.arrivals));
    if (c.dies)
      EXPECT_EXIT(Reach(c.crashAt, c.arrivals), testing::KilledBySignal(SIGKILL), "");
    else
      EXPECT_EXIT(Reach(c.crashAt, c.arrivals), testing::ExitedWithCode(0), "");
  }
}

}  // namespace
