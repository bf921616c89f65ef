#pragma once
// The clip player of the capture component: a clip (AVI, MPEG, ASF, WMV, or
// sound alone shown as black frames) decoded on a thread of its own, paced by the frame time and PlayerSpeedRatio, each
// frame passed through the frame path (overlays, grabs) to the video
// window. Positions are frames (from 1) or 100 ns units; seeks are exact
// (the reader decodes forward from the key frame before the target).
// An AVI clip's sound plays on the sound server's default output while the
// clip runs at its own speed, and its clock then paces the frames; pausing,
// stepping and seeking silence it, running on starts it from the new place.
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TVideoCap;

namespace endo::video {
class AviReader;
class PulsePlayback;
}  // namespace endo::video

namespace endo::capture {

// A clip's frame time without a frame count in its index: 24 frames per second.
inline constexpr int64_t kDefaultFrameTime = 416666;

struct TClipTiming {
  int64_t FrameCount = 0;
  int64_t AvgFrameTime = 0;
};
// Frame count and frame time from a duration (100 ns) and the index's frame
// count (0 when unknown).
TClipTiming ClipTiming(int64_t duration, int64_t frameCount);

class TClipPlayer {
 public:
  explicit TClipPlayer(TVideoCap& cap);
  ~TClipPlayer();
  TClipPlayer(const TClipPlayer&) = delete;
  TClipPlayer& operator=(const TClipPlayer&) = delete;

  // One attempt at opening PlayerFileName; the reports are the caller's.
  bool Open(const QString& fileName, QString& error);
  // Stops and joins the decoding thread; the clip is closed.
  void Close();
  bool IsOpen() const { return reader_ != nullptr; }

  void Run();
  void Pause();
  // Steps of StepFrames frames each player timer tick (negative: backwards).
  void StartStepping(int frames);
  void StepTick();
  void SeekFrame(int64_t frame);
  void SeekTime(int64_t time);
  int64_t FramePosition() const { return position_.load(std::memory_order_acquire) + 1; }
  int64_t TimePosition() const { return position_.load(std::memory_order_acquire) * timing_.AvgFrameTime; }
  int64_t FrameCount() const { return timing_.FrameCount; }
  int64_t Duration() const { return duration_; }
  int64_t AvgFrameTime() const { return timing_.AvgFrameTime; }
  bool Playing() const { return playing_; }
  // Whether the clip's sound goes to the sound output.
  bool HasSound() const { return sound_ != nullptr; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int TimerIntervalMs() const;

  // 10 ms tick: the newest frame to the window, frame progress.
  void ProgressTick();
  // The clip's end arrived (deferred work): paused at the end.
  void EndOfStream();

 private:
  void Loop();
  void Show(int64_t index);
  // The clip's sound from the frame index on (at the clip's own speed only).
  void OpenSound(const std::string& file);
  void PlaySound(int64_t index);
  TVideoCap& cap_;
  std::unique_ptr<endo::video::AviReader> reader_;
  // The clip's sound on the sound output; null for a clip without sound.
  std::unique_ptr<endo::video::PulsePlayback> sound_;
  std::string soundFile_;
  int soundBytesPerSecond_ = 0;
  int soundAlign_ = 1;
  bool soundLogged_ = false;
  // Clip time (µs) where the sound being played starts (under m_).
  int64_t soundFromUs_ = 0;
  TClipTiming timing_;
  int64_t duration_ = 0;
  double speed_ = 1.0;
  int stepFrames_ = 1;
  bool playing_ = false;
  int64_t lastReported_ = -1;
  std::atomic<int64_t> position_{0};
  // Shared with the decoding thread.
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  bool stopping_ = false;
  bool run_ = false;
  int64_t seekTo_ = -1;
  uint64_t generation_ = 0;
  // The newest decoded frame for the window.
  std::vector<uint8_t> shown_;
  bool fresh_ = false;
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
};

// The control's player, made on first need.
TClipPlayer* PlayerOf(TVideoCap& cap);
// Command 4: two attempts (with the frame path, then without).
bool OpenPlayerCommand(TVideoCap& cap);
// Commands 2, 3, 5, 7, 8, 27.
void PlayerCommand(TVideoCap& cap, int command);

}  // namespace endo::capture
