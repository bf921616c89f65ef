#pragma once
// Helpers of the capture-layer tests: a frame sink that counts and keeps
// what the streaming thread delivers, and a bounded wait on a condition.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/video/video_device.h"

namespace endo::video::test {

class FrameSink {
 public:
  FrameCallback OnFrame() {
    return [this](const Frame& f) {
      std::lock_guard lock(m_);
      ++frames_;
      sizes_.push_back(f.size);
      sequences_.push_back(f.sequence);
      dropped_ += f.dropped;
      lastBytes_.assign(f.data, f.data + f.size);
      cv_.notify_all();
    };
  }
  StreamErrorCallback OnError() {
    return [this](const VideoError& e) {
      std::lock_guard lock(m_);
      error_ = e.what();
      cv_.notify_all();
    };
  }
  // Waits at most timeoutMs for pred, evaluated under the lock (so it reads
  // the members, not the locking getters).
  bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 5000) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), pred);
  }
  bool WaitFrames(int n, int timeoutMs = 5000) {
    return WaitFor([&] { return frames_ >= n; }, timeoutMs);
  }
  bool WaitError(int timeoutMs = 5000) {
    return WaitFor([&] { return error_.has_value(); }, timeoutMs);
  }
  int Frames() {
    std::lock_guard lock(m_);
    return frames_;
  }
  std::optional<std::string> Error() {
    std::lock_guard lock(m_);
    return error_;
  }
  std::vector<size_t> Sizes() {
    std::lock_guard lock(m_);
    return sizes_;
  }
  std::vector<uint64_t> Sequences() {
    std::lock_guard lock(m_);
    return sequences_;
  }
  std::vector<uint8_t> LastBytes() {
    std::lock_guard lock(m_);
    return lastBytes_;
  }
  uint64_t Dropped() {
    std::lock_guard lock(m_);
    return dropped_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int frames_ = 0;
  uint64_t dropped_ = 0;
  std::vector<size_t> sizes_;
  std::vector<uint64_t> sequences_;
  std::vector<uint8_t> lastBytes_;
  std::optional<std::string> error_;
};

}  // namespace endo::video::test
