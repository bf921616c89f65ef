#pragma once
// The background loader's pieces of TDorozUvMView: one load job (an
// asynchronous I/O component with its target bitmap, bound to its image
// record) and the loader thread TIEStarter.
#include <memory>
#include <string>
#include <thread>

#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "image/view/dorozuv_mview.h"

struct TDorozUvMView::LoadJob {
  enum State { Loading, Finished, Cancelled };
  Entry* entry = nullptr;  // nullptr once cancelled: the result goes nowhere
  State state = Loading;
  std::string fileName;  // copied when the job is made: started outside the lock
  std::unique_ptr<TIEBitmap> bitmap;
  std::unique_ptr<TDorozUvIO> io;
};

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
