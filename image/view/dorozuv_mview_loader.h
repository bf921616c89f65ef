#pragma once
// The background loader's pieces of TDorozUvMView: one load job (an
// asynchronous I/O component with its target bitmap, bound to its image
// record), a finished load waiting for the GUI thread, and the loader
// thread TIEStarter.
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "image/view/dorozuv_mview.h"

struct TDorozUvMView::LoadJob {
  enum State { Queued, Loading, Finished, Cancelled };
  // The GUI thread's record: the loader and the workers only carry it.
  Entry* entry = nullptr;
  State state = Queued;  // under the loader's lock
  bool started = false;  // io made and its load queued (under the loader's lock)
  // Copied from the record and the view when the request is queued.
  std::string fileName;
  TColor background = 0;
  ThumbRule rule{};
  // Made by the loader thread outside the lock.
  std::unique_ptr<TIEBitmap> bitmap;
  std::unique_ptr<TDorozUvIO> io;
};

// A finished load handed over to the GUI thread, which stores it.
struct TDorozUvMView::ReadyLoad {
  Entry* entry = nullptr;
  bool failed = true;
  std::unique_ptr<TIEBitmap> image;  // the thumbnail (or the picture) to store
  int fullWidth = 0, fullHeight = 0;
  TColor background = 0;
  std::shared_ptr<TIOParamsVals> params;  // when a multi-image component exists
};

// For tests, set only while no view loads: called on the loader thread as it
// starts a job (StartingJob), and on the job's worker with the thumbnail
// made, before it is handed over (HandingOver); with its result handed over
// and the loader's lock still held (HandedOver: every thread taking the lock
// waits while the hook does); and as the worker leaves the job, after asking
// the GUI thread to take what it handed over (Finished). All but HandedOver
// run outside every lock the GUI thread takes.
enum class TMViewLoadStep { StartingJob, HandingOver, HandedOver, Finished };
extern std::function<void(TMViewLoadStep)> MViewLoadStepHookForTests;

class TDorozUvMView::TIEStarter {
 public:
  explicit TIEStarter(TDorozUvMView& View) : thread_([&View] { View.StarterLoop(); }) {}
  ~TIEStarter() {
    if (thread_.joinable()) thread_.join();
  }
  TIEStarter(const TIEStarter&) = delete;
  TIEStarter& operator=(const TIEStarter&) = delete;

 private:
  std::thread thread_;
};
