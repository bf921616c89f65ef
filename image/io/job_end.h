#pragma once
// The guard that ends every job of TDorozUvIO, shared by the files that
// implement the component's operations.
#include <exception>

#include "image/io/dorozuv_io.h"

// Ends a job: FinishJob (OnProgress(100), OnFinishWork) runs when the guard
// leaves its scope, whether the job returned or raised.
class TDorozUvIO::JobEnd {
 public:
  explicit JobEnd(TDorozUvIO& io) : io_(io), exceptions_(std::uncaught_exceptions()) {}
  JobEnd(const JobEnd&) = delete;
  JobEnd& operator=(const JobEnd&) = delete;
  // The caller ends the job another way (it hands it on to a load that ends it).
  void Dismiss() { dismissed_ = true; }
  ~JobEnd() noexcept(false) {
    if (dismissed_) return;
    if (std::uncaught_exceptions() == exceptions_) {
      io_.FinishJob();
      return;
    }
    // The job is already failing with its own error, which is the one the
    // caller gets; an error of an event handler now could only end the process.
    try {
      io_.FinishJob();
    } catch (const std::exception&) {
    }
  }

 private:
  TDorozUvIO& io_;
  int exceptions_;
  bool dismissed_ = false;
};
