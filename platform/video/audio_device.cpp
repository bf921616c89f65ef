/*
 * Generates a sine tone as a capture device, and keeps the process-wide choice of backends through
 * which devices are listed, opened and watched. The tone's thread works out each block from its
 * sample position and the start time, so a late block still carries the samples, level and
 * timestamps of its own moment. The chosen backends and the live watches share one mutex. Listing
 * and opening work on a copy of the backend list with that mutex released, whereas watches are
 * created under it and ended outside it.
 */
#include "platform/video/audio_device.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/video/audio_pulse.h"
#include "platform/video/timed_setting.h"

namespace endo::video {
namespace {

constexpr char kIdPrefix[] = "synthetic-audio:";
constexpr double kFullLevel = 1.0;

// Blocks of this length go out, each when its last sample is due.
constexpr int kBlocksPerSecond = 50;
// The tone's peak at mix level 1.0, as a fraction of full scale.
constexpr double kToneAmplitude = 0.5;
constexpr double kTwoPi = 6.283185307179586;

// Writes one sample of value v (-1.0 .. 1.0) in PCM of the given width.
uint8_t* PutSample(uint8_t* out, double v, int bits) {
  switch (bits) {
    // Unsigned samples centre on 128: v = -1.0, 0 and 1.0 give 1, 128 and 255.
    case 8:
      *out++ = static_cast<uint8_t>(std::lround(128.0 + v * 127.0));
      return out;
    case 16: {
      const auto x = static_cast<int16_t>(std::lround(v * 32767.0));
      *out++ = static_cast<uint8_t>(x & 0xFF);
      *out++ = static_cast<uint8_t>((x >> 8) & 0xFF);
      return out;
    }
    default: {
      const int bytes = bits / 8;
      // Full scale at 24 bits is 2^23 - 1 = 8388607, so v = 0.5 rounds to 4194304 and goes out as
      // 00 00 40. The 64-bit type leaves room for the shift at 32 bits.
      const auto x = static_cast<int64_t>(std::llround(v * static_cast<double>((int64_t{1} << (bits - 1)) - 1)));
      for (int i = 0; i < bytes; ++i) *out++ = static_cast<uint8_t>((x >> (8 * i)) & 0xFF);
      return out;
    }
  }
}

class SyntheticAudioDevice : public AudioDevice {
 public:
  SyntheticAudioDevice(std::vector<std::string> inputs, int formatTag, int toneHz)
      : inputs_(std::move(inputs)), levels_(inputs_.size(), kFullLevel), toneHz_(toneHz) {
    format_.formatTag = formatTag;
  }
  // The thread uses this object's members, and destroying a std::thread that is still joinable
  // ends the process, so streaming must stop first.
  ~SyntheticAudioDevice() override { StopStreaming(); }

  bool GetFormat(WaveFormat& format) override {
    std::lock_guard lock(m_);
    format = format_;
    return true;
  }
  bool SetFormat(const WaveFormat& format) override {
    std::lock_guard lock(m_);
    // A joinable thread_ is what marks streaming. It stays so until StopStreaming has joined it,
    // and StreamLoop reads the format just once, at its start.
    if (thread_.joinable() || format.formatTag != format_.formatTag) return false;
    if (format.formatTag == kWaveFormatPcm) {
      if (format.sampleRate < 1 || format.sampleRate > 192000 || format.bitsPerSample < 8 ||
          format.bitsPerSample > 32 || format.bitsPerSample % 8 != 0 || format.channels < 1 || format.channels > 8)
        return false;
      // Two channels of 16 bits at 44100 Hz need a block of 4 bytes and 176400 bytes per second.
      const int block = format.channels * format.bitsPerSample / 8;
      if (format.blockAlign != block || format.bytesPerSecond != block * format.sampleRate) return false;
    }
    format_ = format;
    return true;
  }
  std::vector<std::string> Inputs() override { return inputs_; }
  int EnabledInput() override {
    std::lock_guard lock(m_);
    return enabled_;
  }
  bool EnableInput(int index) override {
    if (!Valid(index)) return false;
    std::lock_guard lock(m_);
    enabled_ = index;
    heard_.Set(levels_[static_cast<size_t>(index)]);
    return true;
  }
  double MixLevel(int index) override {
    if (!Valid(index)) return -1;
    std::lock_guard lock(m_);
    return levels_[static_cast<size_t>(index)];
  }
  bool SetMixLevel(int index, double level) override {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!Valid(index) || !(level >= 0.0 && level <= kFullLevel)) return false;
    std::lock_guard lock(m_);
    levels_[static_cast<size_t>(index)] = level;
    // The level of another input is only stored; EnableInput makes it heard later.
    if (index == enabled_) heard_.Set(level);
    return true;
  }

  void StartStreaming(AudioBlockCallback onBlock, AudioErrorCallback) override {
    std::lock_guard lock(m_);
    if (thread_.joinable()) throw VideoError(VideoErrorCode::Busy, "The audio device streams already");
    // Cleared before the thread exists, or a second run would see the previous stop. The new
    // thread's first GetFormat waits for m_ until this call has finished.
    stopping_ = false;
    // The sound starts with the call, however late the thread runs.
    thread_ = std::thread(
        [this, start = std::chrono::steady_clock::now(), onBlock = std::move(onBlock)] { StreamLoop(start, onBlock); });
  }
  // The stop time and the flag are set under one lock, so the loop sees them together. The join
  // comes after the lock is released because the loop itself takes m_. It must not be called from
  // onBlock: a thread cannot join itself.
  void StopStreaming() override {
    {
      std::lock_guard lock(m_);
      if (!thread_.joinable()) return;
      stopping_ = true;
      stopAt_ = std::chrono::steady_clock::now();
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  // inputs_ does not change after construction, so this check needs no lock.
  bool Valid(int index) const { return index >= 0 && index < static_cast<int>(inputs_.size()); }

  void StreamLoop(std::chrono::steady_clock::time_point start, const AudioBlockCallback& onBlock) {
    WaveFormat f;
    GetFormat(f);
    const bool pcm = f.formatTag == kWaveFormatPcm;
    // At 44100 Hz this is 882 samples, or 3528 bytes of 16-bit stereo; rates below 50 Hz still get
    // one sample per block.
    const int64_t samplesPerBlock = std::max(1, f.sampleRate / kBlocksPerSecond);
    const size_t blockBytes = pcm ? static_cast<size_t>(samplesPerBlock * f.blockAlign)
                                  : static_cast<size_t>(std::max(1, f.bytesPerSecond / kBlocksPerSecond));
    std::vector<uint8_t> block(blockBytes);
    const int64_t startUs = std::chrono::duration_cast<std::chrono::microseconds>(start.time_since_epoch()).count();
    int64_t position = 0;  // samples delivered
    for (uint64_t n = 1;; ++n) {
      const int64_t end = position + samplesPerBlock;
      // Counted from the start rather than from the previous block, so rounding does not add up:
      // at 44100 Hz the first blocks are due at 20000 and 40000 microseconds.
      const auto due = start + std::chrono::microseconds(end * 1000000 / f.sampleRate);
      {
        std::unique_lock lock(m_);
        // Every block due before the stop is made, however late this thread
        // runs (a busy machine, a slow consumer): a recording's sound lasts
        // as long as its picture.
        if (cv_.wait_until(lock, due, [&] { return stopping_; }) && due > stopAt_) return;
      }
      if (pcm) {
        uint8_t* out = block.data();
        for (int64_t i = position; i < end; ++i) {
          // Each sample at the level of its own moment, however late the block is made.
          const double amplitude =
              kToneAmplitude * heard_.At(start + std::chrono::microseconds(i * 1000000 / f.sampleRate));
          // The phase comes from the absolute sample index, which keeps the wave continuous across
          // block borders.
          const double v = amplitude * std::sin(kTwoPi * toneHz_ * static_cast<double>(i) / f.sampleRate);
          for (int c = 0; c < f.channels; ++c) out = PutSample(out, v, f.bitsPerSample);
        }
      }
      AudioBlock b;
      b.data = block.data();
      b.size = block.size();
      b.sequence = n;
      b.timestampUs = position * 1000000 / f.sampleRate;
      b.captureUs = startUs + b.timestampUs;
      // Called without m_, so the consumer may query or set levels from here. A slow consumer
      // delays later blocks but loses none, and the buffer is reused for the next one.
      onBlock(b);
      position = end;
    }
  }

  // Must stay declared before levels_, whose initializer takes its size from this member after the
  // constructor's argument was moved into it.
  std::vector<std::string> inputs_;
  std::vector<double> levels_;
  // The enabled input's level as it stood at each moment.
  TimedSetting<double> heard_{kFullLevel};
  int toneHz_;
  int enabled_ = 0;
  WaveFormat format_;
  std::mutex m_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point stopAt_;  // the StopStreaming call
  std::thread thread_;
};

// Guards both Chosen() and Watches(). As function-local statics, all three are built on first use,
// whatever the order of static initialization.
std::mutex& BackendMutex() {
  static std::mutex m;
  return m;
}

std::vector<std::shared_ptr<AudioBackend>>& Chosen() {
  static std::vector<std::shared_ptr<AudioBackend>> backends;
  return backends;
}

std::vector<std::shared_ptr<AudioBackend>> DefaultBackends() {
  std::vector<std::shared_ptr<AudioBackend>> backends;
  // Unset, empty and "0" all leave the synthetic device out; otherwise it is listed ahead of the
  // desktop's sources.
  if (const char* env = std::getenv(kSyntheticAudioEnvironment); env && *env && std::string(env) != "0") {
    backends.push_back(
        std::make_shared<SyntheticAudioBackend>(std::vector<SyntheticAudioConfig>{SyntheticAudioConfig{}}));
  }
  // One instance serves all calls, while the synthetic backend is made anew each time.
  static const auto desktop = std::make_shared<PulseAudioBackend>();
  backends.push_back(desktop);
  return backends;
}

}  // namespace

SyntheticAudioBackend::SyntheticAudioBackend(std::vector<SyntheticAudioConfig> devices)
    : devices_(std::move(devices)) {}

std::vector<AudioDeviceInfo> SyntheticAudioBackend::Devices() {
  std::vector<AudioDeviceInfo> list;
  // The id holds the position in the configuration list, so the first device is
  // "synthetic-audio:0" and devices of the same name stay distinct.
  for (size_t i = 0; i < devices_.size(); ++i) list.push_back({kIdPrefix + std::to_string(i), devices_[i].name});
  return list;
}

std::unique_ptr<AudioDevice> SyntheticAudioBackend::Open(const std::string& id) {
  for (size_t i = 0; i < devices_.size(); ++i) {
    if (id != kIdPrefix + std::to_string(i)) continue;
    if (devices_[i].openFails) {
      throw VideoError(VideoErrorCode::OpenFailed, "Cannot open " + devices_[i].name + ": input/output error");
    }
    return std::make_unique<SyntheticAudioDevice>(devices_[i].inputs, devices_[i].formatTag, devices_[i].toneHz);
  }
  throw VideoError(VideoErrorCode::NotFound, "No audio device " + id);
}

namespace {

// The watches of WatchAudioDevices, each over the backends in use; they
// watch anew when the backends are replaced.
class BackendsWatch;
std::vector<BackendsWatch*>& Watches() {
  static std::vector<BackendsWatch*> watches;
  return watches;
}

class BackendsWatch : public AudioDeviceWatch {
 public:
  // Watching and registering happen under one lock, so SetAudioBackends cannot replace the list in
  // between and leave this watch on the old backends.
  explicit BackendsWatch(std::function<void()> onChange) : onChange_(std::move(onChange)) {
    std::lock_guard lock(BackendMutex());
    WatchLocked(Chosen().empty() ? DefaultBackends() : Chosen());
    Watches().push_back(this);
  }
  ~BackendsWatch() override {
    std::vector<std::unique_ptr<AudioDeviceWatch>> ending;
    {
      std::lock_guard lock(BackendMutex());
      // Once unregistered, SetAudioBackends no longer reaches this object; it must not be
      // destroyed while still in the list.
      std::erase(Watches(), this);
      ending.swap(watches_);
    }
    ending.clear();  // outside the lock: a watch's call may list the devices
  }
  // Under the backends' lock; the ending watches go once it is released.
  void WatchLocked(const std::vector<std::shared_ptr<AudioBackend>>& backends,
                   std::vector<std::unique_ptr<AudioDeviceWatch>>* ending = nullptr) {
    // Without ending, the old watches would be destroyed right here under the lock; the
    // constructor may omit it because it has none yet.
    if (ending != nullptr)
      ending->insert(ending->end(), std::make_move_iterator(watches_.begin()), std::make_move_iterator(watches_.end()));
    watches_.clear();
    for (const auto& backend : backends) {
      // A null watch means the backend's devices do not change, so there is nothing to keep.
      if (auto watch = backend->Watch(onChange_)) watches_.push_back(std::move(watch));
    }
  }

 private:
  std::function<void()> onChange_;
  std::vector<std::unique_ptr<AudioDeviceWatch>> watches_;
};

}  // namespace

std::unique_ptr<AudioDeviceWatch> WatchAudioDevices(std::function<void()> onChange) {
  return std::make_unique<BackendsWatch>(std::move(onChange));
}

// The returned copy shares ownership, so a caller can go on using these backends after
// SetAudioBackends has replaced them.
std::vector<std::shared_ptr<AudioBackend>> AudioBackends() {
  std::lock_guard lock(BackendMutex());
  if (Chosen().empty()) return DefaultBackends();
  return Chosen();
}

void SetAudioBackends(std::vector<std::shared_ptr<AudioBackend>> backends) {
  std::vector<std::unique_ptr<AudioDeviceWatch>> ending;
  {
    std::lock_guard lock(BackendMutex());
    Chosen() = std::move(backends);
    // Every live watch moves to the new list before the lock is released, and the old ones gather
    // in ending.
    for (BackendsWatch* watch : Watches()) watch->WatchLocked(Chosen().empty() ? DefaultBackends() : Chosen(), &ending);
  }
  ending.clear();  // outside the lock, as in ~BackendsWatch
}

std::vector<AudioDeviceInfo> ListAudioDevices() {
  std::vector<AudioDeviceInfo> all;
  for (const auto& backend : AudioBackends()) {
    for (AudioDeviceInfo& d : backend->Devices()) all.push_back(std::move(d));
  }
  return all;
}

// Only a listed id is opened, by the first backend that lists it. If that Open throws, the error
// goes to the caller and no other backend is tried.
std::unique_ptr<AudioDevice> OpenAudioDevice(const std::string& id) {
  for (const auto& backend : AudioBackends()) {
    for (const AudioDeviceInfo& d : backend->Devices()) {
      if (d.id == id) return backend->Open(id);
    }
  }
  throw VideoError(VideoErrorCode::NotFound, "No audio device " + id);
}

}  // namespace endo::video
