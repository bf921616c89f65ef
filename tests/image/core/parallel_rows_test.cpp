// Rows split over threads: every row once, progress on the caller's thread
// ending at the row count, and a failing row's exception reaching the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "image/core/ie_parallel.h"

namespace {

TEST(ParallelRows, EveryRowOnceProgressOnTheCallerAndErrors) {
  for (int count : {0, 1, 63, 64, 1000}) {
    for (bool parallel : {false, true}) {
      std::vector<std::atomic<int>> seen(static_cast<size_t>(count));
      const std::thread::id caller = std::this_thread::get_id();
      int last = 0;
      bool otherThread = false;
      IEParallelRows(
          count, parallel, [&](int r) { ++seen[static_cast<size_t>(r)]; },
          [&](int done) {
            otherThread |= std::this_thread::get_id() != caller;
            EXPECT_GE(done, last);
            last = done;
          });
      for (int r = 0; r < count; ++r) EXPECT_EQ(seen[static_cast<size_t>(r)], 1) << count << " " << r;
      EXPECT_EQ(last, count) << count;
      EXPECT_FALSE(otherThread);
    }
  }
  try {
    IEParallelRows(1000, true, [](int r) {
      if (r == 700) throw std::runtime_error("row 700 failed");
    });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "row 700 failed");
  }
}

// The worker pool is shared: callers on several threads at once, and a
// share that splits rows of its own, each get every one of their rows once.
TEST(ParallelRows, ConcurrentAndNestedCallsFinishWithEveryRowOnce) {
  constexpr int kCallers = 4, kRows = 640, kInner = 256;
  std::vector<std::vector<std::atomic<int>>> seen;
  for (int c = 0; c < kCallers; ++c) seen.emplace_back(static_cast<size_t>(kRows) * kInner);
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c)
    callers.emplace_back([&, c] {
      IEParallelRows(kRows, true, [&, c](int r) {
        IEParallelRows(kInner, true, [&, c, r](int i) { ++seen[size_t(c)][size_t(r) * kInner + size_t(i)]; });
      });
    });
  for (std::thread& t : callers) t.join();
  for (int c = 0; c < kCallers; ++c)
    for (size_t i = 0; i < seen[size_t(c)].size(); ++i) ASSERT_EQ(seen[size_t(c)][i], 1) << c << " " << i;
}

}  // namespace
