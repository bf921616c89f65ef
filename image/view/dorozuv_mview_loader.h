#pragma once
// The background loader's pieces of TDorozUvMView: one load job (a file
// bound to its image record) and a finished load waiting for the GUI thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "image/view/dorozuv_mview.h"

struct TDorozUvMView::LoadJob {
  // Queued: on the request queue, the read-ahead list or both (taken once);
  // Loading: on a worker; Cancelled: on a worker, its result to be dropped;
  // Finished: the worker is done with it.
  enum State { Queued, Loading, Finished, Cancelled };
  // The GUI thread's record: the workers only carry it.
  Entry* entry = nullptr;
  State state = Queued;  // under the loader's lock
  bool handed = false;   // its result went to the GUI thread (under the loader's lock)
  // Copied from the record and the view when the job is made.
  std::string fileName;
  TColor background = 0;
  ThumbRule rule{};
  // The worker's component while it reads the file (under the loader's lock):
  // cancelling sets its abort flag.
  TDorozUvIO* io = nullptr;
};

// A finished load handed over to the GUI thread, which stores it.
struct TDorozUvMView::ReadyLoad {
  Entry* entry = nullptr;
  bool failed = true;
  std::unique_ptr<TIEBitmap> image;  // the thumbnail (or the picture) to store
  // With a full picture larger than its cell (ietNormal): the picture fitted
  // into the cell, which the cell shows until the picture is stored, and
  // the bytes the picture holds meanwhile.
  std::unique_ptr<TIEBitmap> preview;
  int64_t pictureBytes = 0;
  int fullWidth = 0, fullHeight = 0;
  TColor background = 0;
  std::shared_ptr<TIOParamsVals> params;  // when a multi-image component exists
};

// For tests, set only while no view loads: called on a worker as it starts a
// job (StartingJob), and with the thumbnail made, before it is handed over
// (HandingOver); with its result handed over and the loader's lock still
// held (HandedOver: every thread taking the lock waits while the hook does);
// and as the worker leaves the job, after asking the GUI thread to take what
// it handed over (Finished). All but HandedOver run outside every lock the
// GUI thread takes.
enum class TMViewLoadStep { StartingJob, HandingOver, HandedOver, Finished };
extern std::function<void(TMViewLoadStep)> MViewLoadStepHookForTests;
