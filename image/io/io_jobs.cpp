#include "image/io/io_jobs.h"

#include <QtGlobal>
#include <exception>

#include "image/io/dorozuv_io.h"

void TIEIOThread::Execute() {
  TDorozUvIO& io = io_;
  try {
    if (io.cancellingJobs_.load()) {
      // WaitJobs(true) cancels the jobs that had not started yet.
      io.AbortFlag = true;
      io.FinishJob();
    } else {
      operation_();
    }
  } catch (const std::exception& e) {
    qWarning("Exception in TIEIOThread.Execute: %s", e.what());
    io.AbortReason = e.what();
    io.AbortFlag = true;
  }
  io.EndJob(this);  // frees this job: nothing of it is touched afterwards
}

bool TDorozUvIO::QueueJob(TIEIOJobKind Kind, std::function<void()> Operation) {
  if (ownsBitmap_ || !AsyncMode.load() || InJobThread()) return false;
  auto job = std::make_unique<TIEIOThread>(*this, Kind, std::move(Operation));
  std::lock_guard lock(jobLock_);
  jobList_.push_back(std::move(job));
  if (!worker_.joinable()) worker_ = std::thread([this] { RunJobs(); });
  jobsChanged_.notify_all();
  return true;
}

void TDorozUvIO::RunJobs() {
  std::unique_lock lock(jobLock_);
  for (;;) {
    jobsChanged_.wait(lock, [&] { return stopWorker_ || !jobList_.empty(); });
    if (jobList_.empty()) return;  // stopped with nothing left to do
    // Two jobs of one component never work on its bitmap at once: the
    // first of the list runs, the others wait their turn.
    TIEIOThread* job = jobList_.front().get();
    job->ThreadId = std::this_thread::get_id();
    lock.unlock();
    job->Execute();
    lock.lock();
  }
}

void TDorozUvIO::StopWorker() {
  {
    std::lock_guard lock(jobLock_);
    stopWorker_ = true;
    jobsChanged_.notify_all();
  }
  if (worker_.joinable()) worker_.join();
}

void TDorozUvIO::EndJob(TIEIOThread* Job) {
  std::lock_guard lock(jobLock_);
  for (auto it = jobList_.begin(); it != jobList_.end(); ++it)
    if (it->get() == Job) {
      jobList_.erase(it);
      break;
    }
  // Notified under the lock: a waiter in the destructor cannot free the
  // component before the worker has let go of the lock.
  jobsChanged_.notify_all();
}

bool TDorozUvIO::InJobThread() {
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard lock(jobLock_);
  for (const auto& job : jobList_)
    if (job->ThreadId == self) return true;
  return false;
}

size_t TDorozUvIO::JobCount() {
  std::lock_guard lock(jobLock_);
  return jobList_.size();
}

void TDorozUvIO::WaitJobs(bool Abort) {
  std::unique_lock lock(jobLock_);
  if (Abort) {
    cancellingJobs_ = true;
    AbortFlag = true;
  }
  jobsChanged_.wait(lock, [&] { return jobList_.empty(); });
  if (Abort) cancellingJobs_ = false;
}
