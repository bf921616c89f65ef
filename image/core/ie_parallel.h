#pragma once
// Splits independent rows of a kernel over the processor's cores. The
// calling thread works too and is the only one that reports
// progress (Done gives the rows finished by all threads so far), so
// progress events stay on the caller's thread. An exception of any share
// reaches the caller once every thread has stopped.
//
// The other shares run on a pool of worker threads started once per
// process: starting threads for every call cost more than a fast kernel's
// whole work on a large picture. A thread waiting for its shares runs its
// own queued shares itself, so calls from several threads, and calls from
// inside a share, always finish (and a share never runs inside another
// call's share on the same thread).
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Rows below which one thread does all the work (thread start-up costs more).
inline constexpr int kIEParallelMinRows = 64;

class TIEWorkerPool {
 public:
  static TIEWorkerPool& Instance() {
    static TIEWorkerPool pool;
    return pool;
  }
  TIEWorkerPool(const TIEWorkerPool&) = delete;
  TIEWorkerPool& operator=(const TIEWorkerPool&) = delete;

  int Cores() const { return cores_; }

  // Job(Share) for Share in 1..Shares-1 on the pool while the caller runs
  // Share 0; returns when all have finished. Job must not throw.
  void Run(int Shares, const std::function<void(int Share)>& Job) {
    Batch batch;
    batch.left = Shares - 1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (int s = 1; s < Shares; ++s) queue_.push_back(Task{&batch, &Job, s});
    }
    wake_.notify_all();
    Job(0);
    std::unique_lock<std::mutex> lock(mutex_);
    while (batch.left > 0) {
      const auto own = std::find_if(queue_.begin(), queue_.end(), [&](const Task& t) { return t.batch == &batch; });
      if (own != queue_.end()) {
        RunOne(lock, own);
      } else {
        done_.wait(lock);
      }
    }
  }

 private:
  struct Batch {
    int left = 0;  // shares not finished yet, guarded by mutex_
  };
  struct Task {
    Batch* batch;
    const std::function<void(int)>* job;
    int share;
  };

  TIEWorkerPool() : cores_(static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))) {
    for (int i = 1; i < cores_; ++i) workers_.emplace_back([this] { Work(); });
  }
  ~TIEWorkerPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  // Takes a queued task and runs it with the lock released.
  void RunOne(std::unique_lock<std::mutex>& lock, std::deque<Task>::iterator At) {
    const Task task = *At;
    queue_.erase(At);
    lock.unlock();
    (*task.job)(task.share);
    lock.lock();
    if (--task.batch->left == 0) done_.notify_all();
  }

  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping
      RunOne(lock, queue_.begin());
    }
  }

  const int cores_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Task> queue_;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

// Body(Row) for each row in 0..Count-1; AfterRow(Done) on the calling thread
// after each of its rows. Parallel only when Parallel is true. Rows are
// handed out in small runs to whichever thread asks next, so a worker that
// a busy machine starts late finds the work done instead of holding the
// caller up.
inline void IEParallelRows(int Count, bool Parallel, const std::function<void(int Row)>& Body,
                           const std::function<void(int Done)>& AfterRow = nullptr) {
  const int cores = Parallel && Count >= 2 * kIEParallelMinRows ? TIEWorkerPool::Instance().Cores() : 1;
  const int shares = std::clamp(Count / kIEParallelMinRows, 1, cores);
  // About eight runs per share: enough to even out, few enough to cost nothing.
  const int run = shares > 1 ? std::max(1, Count / (shares * 8)) : std::max(Count, 1);
  std::atomic<int> nextRow{0};
  std::atomic<int> done{0};
  std::atomic<bool> failed{false};
  std::vector<std::exception_ptr> errors(static_cast<size_t>(shares));
  const std::function<void(int)> work = [&](int share) {
    try {
      for (;;) {
        const int begin = nextRow.fetch_add(run, std::memory_order_relaxed);
        if (begin >= Count || failed.load(std::memory_order_relaxed)) break;
        const int end = std::min(Count, begin + run);
        for (int r = begin; r < end && !failed.load(std::memory_order_relaxed); ++r) {
          Body(r);
          const int d = done.fetch_add(1, std::memory_order_relaxed) + 1;
          if (share == 0 && AfterRow) AfterRow(d);
        }
      }
    } catch (...) {
      errors[static_cast<size_t>(share)] = std::current_exception();
      failed = true;
    }
  };
  if (shares > 1) {
    TIEWorkerPool::Instance().Run(shares, work);
  } else {
    work(0);
  }
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
  if (AfterRow && shares > 1) AfterRow(done.load());
}
