#pragma once
// Splits independent rows of a kernel over the processor's cores. The
// calling thread takes the first share and is the only one that reports
// progress (Done gives the rows finished by all threads so far), so
// progress events stay on the caller's thread. An exception of any share
// reaches the caller once every thread has stopped.
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

// Rows below which one thread does all the work (thread start-up costs more).
inline constexpr int kIEParallelMinRows = 64;

// Body(Row) for each row in 0..Count-1; AfterRow(Done) on the calling thread
// after each of its rows. Parallel only when Parallel is true.
inline void IEParallelRows(int Count, bool Parallel, const std::function<void(int Row)>& Body,
                           const std::function<void(int Done)>& AfterRow = nullptr) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int shares = Parallel ? std::clamp(Count / kIEParallelMinRows, 1, cores) : 1;
  std::atomic<int> done{0};
  std::atomic<bool> failed{false};
  std::vector<std::exception_ptr> errors(static_cast<size_t>(shares));
  auto run = [&](int share) {
    const int begin = static_cast<int>(int64_t(Count) * share / shares);
    const int end = static_cast<int>(int64_t(Count) * (share + 1) / shares);
    try {
      for (int r = begin; r < end && !failed.load(std::memory_order_relaxed); ++r) {
        Body(r);
        const int d = done.fetch_add(1, std::memory_order_relaxed) + 1;
        if (share == 0 && AfterRow) AfterRow(d);
      }
    } catch (...) {
      errors[static_cast<size_t>(share)] = std::current_exception();
      failed = true;
    }
  };
  std::vector<std::thread> threads;
  for (int s = 1; s < shares; ++s) threads.emplace_back(run, s);
  run(0);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
  if (AfterRow && shares > 1) AfterRow(done.load());
}
