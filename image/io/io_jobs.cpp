#include "image/io/io_jobs.h"

#include <QtGlobal>
#include <exception>

#include "image/io/dorozuv_io.h"

void TIEIOThread::Execute() {
  TDorozUvIO& io = io_;
  {
    // Two jobs of one component never work on its bitmap at once: a later
    // one waits for the turn of the jobs queued before it.
    std::unique_lock lock(io.jobLock_);
    ThreadId = std::this_thread::get_id();
    io.jobsChanged_.wait(lock, [&] { return io.servingTicket_ == ticket_; });
  }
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
  JoinEndedThreads();
  auto job = std::make_unique<TIEIOThread>(*this, Kind, std::move(Operation));
  TIEIOThread* raw = job.get();
  std::lock_guard lock(jobLock_);
  raw->ticket_ = nextTicket_++;
  jobList_.push_back(std::move(job));
  // Started under the lock: the job records its identifier before anyone
  // can look for it in the list.
  raw->thread_ = std::thread([raw] { raw->Execute(); });
  return true;
}

void TDorozUvIO::EndJob(TIEIOThread* Job) {
  std::lock_guard lock(jobLock_);
  ++servingTicket_;
  for (auto it = jobList_.begin(); it != jobList_.end(); ++it)
    if (it->get() == Job) {
      endedThreads_.push_back(std::move(Job->thread_));
      jobList_.erase(it);
      break;
    }
  // Notified under the lock: a waiter in the destructor cannot free the
  // component before this thread has let go of it.
  jobsChanged_.notify_all();
}

void TDorozUvIO::JoinEndedThreads() {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(jobLock_);
    ended.swap(endedThreads_);
  }
  for (std::thread& t : ended)
    if (t.joinable()) t.join();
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
  {
    std::unique_lock lock(jobLock_);
    if (Abort) {
      cancellingJobs_ = true;
      AbortFlag = true;
    }
    jobsChanged_.wait(lock, [&] { return jobList_.empty(); });
    if (Abort) cancellingJobs_ = false;
  }
  JoinEndedThreads();
}
