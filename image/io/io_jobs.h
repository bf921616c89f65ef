#pragma once
// Asynchronous I/O jobs of TDorozUvIO: with AsyncMode set, a load or save
// called from outside the component's jobs is queued as a TIEIOThread and
// the caller returns at once. The component's one worker thread, started
// with its first job and kept until the component is destroyed, runs the
// jobs in the order they were queued (its memory arenas and caches serve
// every later job). The job list and its lock live in the component.
#include <functional>
#include <thread>

class TDorozUvIO;

// The shape of the queued operation (what it takes and returns).
enum TIEIOJobKind : int {
  iejFileName = 0,         // procedure (FileName): file loads and saves
  iejStream = 1,           // procedure (Stream)
  iejFileNameCount = 2,    // function (FileName): integer, the result dropped
  iejSelf = 3,             // procedure (the job itself)
  iejStreamCount = 4,      // function (Stream): integer, the result dropped
  iejFileNameInteger = 5,  // procedure (FileName, Integer)
  iejStreamInteger = 6,    // procedure (Stream, Integer)
  iejTwoValues = 7,        // procedure (two values)
  iejInteger = 8,          // procedure (Integer): AVI frames
  iejMetafile = 9,         // procedure (FileName, Width, Height, WithAlpha)
  iejAddress = 10,         // procedure (Address)
};

// One queued operation with copies of its arguments (texts copied, streams
// referenced: they stay the caller's and must outlive the job).
class TIEIOThread {
 public:
  TIEIOThread(TDorozUvIO& IO, TIEIOJobKind Kind, std::function<void()> Operation)
      : io_(IO), kind_(Kind), operation_(std::move(Operation)) {}
  TIEIOThread(const TIEIOThread&) = delete;
  TIEIOThread& operator=(const TIEIOThread&) = delete;

  TIEIOJobKind Kind() const { return kind_; }
  // The worker's identifier, recorded when the job starts (under the job
  // lock); a queued job that has not started has none.
  std::thread::id ThreadId;

  // Runs on the worker: the operation (an exception sets the abort flag
  // and goes to the log), then the job removes itself from the job list.
  void Execute();

 private:
  friend class TDorozUvIO;
  TDorozUvIO& io_;
  TIEIOJobKind kind_;
  std::function<void()> operation_;
};
