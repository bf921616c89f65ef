#pragma once
// The frame path of the capture component on the streaming thread: every
// frame that passes the grabber tap is counted, drawn on (inversion, shapes,
// text, the application's own drawing) and copied for a pending grab, a
// burst or the player's paused-frame grab. What the GUI thread needs is
// handed over through atomics: the latest statistics, and one grabbed frame
// at a time behind a ready flag written after the frame.
#include <QImage>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/video/frame_overlay.h"
#include "platform/video/media_graph.h"

namespace endo::capture {

class TFrameTap {
 public:
  TFrameTap();
  TFrameTap(const TFrameTap&) = delete;
  TFrameTap& operator=(const TFrameTap&) = delete;

  // GUI thread. The settings every later frame is drawn with.
  void SetOverlay(std::shared_ptr<const TOverlayConfig> config);
  std::shared_ptr<const TOverlayConfig> Overlay() const;
  // Drawing of the application (streaming thread); set while no graph runs.
  std::function<void(const TFrameInfo&, QImage& frame)> DrawHook;
  // The frames lost so far between the device and the file (the graph's
  // dropped-frames count, any thread); set while no graph runs. Without it
  // the losses the frames themselves tell (sample.dropped) are counted.
  std::function<int64_t()> DroppedCount;
  // Counting starts afresh: the next frame is number 1 at time 0, with no
  // frame dropped.
  void ResetStatistics();
  // In player mode frames are counted only while playing, and the newest
  // frame is kept for a grab while paused.
  void SetPlayerMode(bool player) { playerMode_.store(player, std::memory_order_release); }
  void SetPlaying(bool playing) { playing_.store(playing, std::memory_order_release); }
  // The sample time of player frames is the clip position (100 ns).
  void SetEnabled(bool enabled) { enabled_.store(enabled, std::memory_order_release); }

  // Grabs. RequestGrab is refused while one is pending or waiting. The grab
  // takes the first frame drawn with the settings in force when it was asked
  // for (or later ones): a frame captured before a change and drawn with the
  // settings before it still passes on, but is not the grab.
  bool RequestGrab();
  bool GrabPending() const { return grabPending_.load(std::memory_order_acquire); }
  // Forgets a pending grab and a grabbed frame not yet taken; only while no
  // frame passes (the graph stopped).
  void CancelGrab();
  // Takes the waiting grabbed frame (explicit grab first, then a burst frame).
  struct Grabbed {
    QImage Image;
    int FrameNumber = 0;
    int64_t FrameTime = 0;
    bool Burst = false;
  };
  bool TakeGrabbed(Grabbed& grabbed);
  // Copies the newest player frame; false when none was kept.
  bool TakePlayerFrame(Grabbed& grabbed);
  // Burst: one frame in every interval + 1, count frames (0: no limit).
  void SetBurst(bool on, int count, int interval);
  bool BurstMode() const { return burstMode_.load(std::memory_order_acquire); }
  int BurstLeft() const { return burstLeft_.load(std::memory_order_acquire); }
  int IntervalLeft() const { return intervalLeft_.load(std::memory_order_acquire); }

  // Statistics.
  int64_t RawFrameCount() const { return rawFrames_.load(std::memory_order_acquire); }
  // From ResetStatistics until the next frame is counted: the record still
  // describes the frames before the restart.
  bool ResetPending() const { return resetPending_.load(std::memory_order_acquire); }
  TFrameInfo LatestInfo() const;
  // Without a frame path in the graph: frames counted elsewhere (the
  // renderer), timed by the clock since the statistics restarted.
  void CountExternal(int64_t frames);
  // Frames whose drawing took longest (microseconds), for measurements.
  int64_t LastCallbackMicroseconds() const { return lastCallbackUs_.load(std::memory_order_relaxed); }

  // Streaming thread: the grabber tap's transform.
  void OnFrame(endo::video::graph::Sample& sample);

  // Frame delay: each frame continues count - 1 frames late (0: none); set
  // while no graph runs. TakeDelayRingFilled is true once, after the first
  // delayed frame left.
  void SetDelayCount(int count);
  bool TakeDelayRingFilled();

 private:
  void DrawFrame(endo::video::graph::Sample& sample);
  void DelayThroughRing(endo::video::graph::Sample& sample);
  std::vector<std::vector<uint8_t>> ring_;
  size_t ringSlot_ = 0;
  bool ringFilledOnce_ = false;
  std::atomic<bool> ringFilled_{false};
  void CopyGrab(const QImage& frame, const TFrameInfo& info, uint64_t generation);
  std::atomic<bool> enabled_{false};
  std::atomic<bool> playerMode_{false};
  std::atomic<bool> playing_{false};
  std::atomic<std::shared_ptr<const TOverlayConfig>> overlay_;
  std::atomic<bool> resetPending_{true};
  std::atomic<int64_t> rawFrames_{0};
  std::atomic<bool> grabPending_{false};
  // The settings' generation a pending grab waits for; written before the
  // pending flag.
  std::atomic<uint64_t> grabGeneration_{0};
  uint64_t generation_ = 0;  // GUI thread
  std::atomic<bool> grabReady_{false};
  std::atomic<bool> burstReady_{false};
  std::atomic<bool> burstMode_{false};
  std::atomic<int> burstCount_{0};
  std::atomic<int> burstInterval_{0};
  std::atomic<int> burstLeft_{0};
  std::atomic<int> intervalLeft_{0};
  std::atomic<int64_t> lastCallbackUs_{0};
  // Written before the ready flag, read after it.
  Grabbed grabbed_;
  // Guards the statistics record and the player's newest frame.
  mutable std::mutex m_;
  TFrameInfo latest_;
  Grabbed playerFrame_;
  bool havePlayerFrame_ = false;
  // The dropped-frames count when counting started.
  std::atomic<int64_t> baseDropped_{0};
  int64_t Dropped() const;
  // Streaming thread only.
  int64_t baseFrame_ = 0;
  int64_t baseTimeUs_ = 0;
  int64_t dropped_ = 0;
  QImage work_;
  QImage strip_;
  std::vector<uint8_t> out_;
};

}  // namespace endo::capture
