#pragma once
// Shared state a benchmark puts in place for its own length: video and
// audio back ends, the key store's folder. What was there before comes back
// when the benchmark ends, so that benchmarks run in any order
// (--benchmark_enable_random_interleaving) each find the state as the
// others left it.
#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/key_store.h"
#include "platform/video/audio_device.h"
#include "platform/video/device_registry.h"

namespace endo::bench {

// `relist` (when given) lists the devices of the back ends in place, after
// each change (here and in ScopedAudioBackends). The capture component's
// lists exist once a component was made or InitializeGlobals ran: a guard
// that relists them comes after that, whichever benchmark runs first.
class [[nodiscard]] ScopedVideoBackends {
 public:
  explicit ScopedVideoBackends(std::vector<std::shared_ptr<video::VideoBackend>> backends,
                               std::function<void()> relist = nullptr)
      : saved_(video::Backends()), relist_(std::move(relist)) {
    video::SetBackends(std::move(backends));
    if (relist_) relist_();
  }
  ~ScopedVideoBackends() {
    video::SetBackends(std::move(saved_));
    if (relist_) relist_();
  }
  ScopedVideoBackends(const ScopedVideoBackends&) = delete;
  ScopedVideoBackends& operator=(const ScopedVideoBackends&) = delete;

 private:
  std::vector<std::shared_ptr<video::VideoBackend>> saved_;
  std::function<void()> relist_;
};

class [[nodiscard]] ScopedAudioBackends {
 public:
  explicit ScopedAudioBackends(std::vector<std::shared_ptr<video::AudioBackend>> backends,
                               std::function<void()> relist = nullptr)
      : saved_(video::AudioBackends()), relist_(std::move(relist)) {
    video::SetAudioBackends(std::move(backends));
    if (relist_) relist_();
  }
  ~ScopedAudioBackends() {
    video::SetAudioBackends(std::move(saved_));
    if (relist_) relist_();
  }
  ScopedAudioBackends(const ScopedAudioBackends&) = delete;
  ScopedAudioBackends& operator=(const ScopedAudioBackends&) = delete;

 private:
  std::vector<std::shared_ptr<video::AudioBackend>> saved_;
  std::function<void()> relist_;
};

// The key store in `folder` (the folder must outlive the guard).
class [[nodiscard]] ScopedKeyStoreFolder {
 public:
  explicit ScopedKeyStoreFolder(const QString& folder) : saved_(KeyStoreFolder()) { SetKeyStoreFolder(folder); }
  ~ScopedKeyStoreFolder() { SetKeyStoreFolder(saved_); }
  ScopedKeyStoreFolder(const ScopedKeyStoreFolder&) = delete;
  ScopedKeyStoreFolder& operator=(const ScopedKeyStoreFolder&) = delete;

 private:
  QString saved_;
};

}  // namespace endo::bench
