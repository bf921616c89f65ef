#pragma once
// A setting of a synthetic device as it stood at each moment. The device's
// thread makes a frame or a block of sound after the moment it stands for
// when the machine held it up; it then takes the setting of that moment, as
// a real device would have captured it, and not the one it finds when it
// wakes.
#include <chrono>
#include <deque>
#include <mutex>
#include <utility>

namespace endo::video {

template <class T>
class TimedSetting {
 public:
  using Clock = std::chrono::steady_clock;

  explicit TimedSetting(T value) : changes_{{Clock::time_point::min(), value}} {}

  void Set(T value) {
    std::lock_guard lock(m_);
    changes_.emplace_back(Clock::now(), value);
    // A thread is never held up by more than the changes kept stand for.
    while (changes_.size() > kKept) changes_.pop_front();
  }
  // The setting at moment t (the oldest kept for a moment before it).
  T At(Clock::time_point t) const {
    std::lock_guard lock(m_);
    for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
      if (it->first <= t) return it->second;
    }
    return changes_.front().second;
  }
  T Now() const {
    std::lock_guard lock(m_);
    return changes_.back().second;
  }

 private:
  static constexpr size_t kKept = 256;
  mutable std::mutex m_;
  std::deque<std::pair<Clock::time_point, T>> changes_;
};

}  // namespace endo::video
