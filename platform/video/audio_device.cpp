#include "platform/video/audio_device.h"

#include <cstdlib>
#include <mutex>

namespace endo::video {
namespace {

constexpr char kIdPrefix[] = "synthetic-audio:";
constexpr double kFullLevel = 1.0;

class SyntheticAudioDevice : public AudioDevice {
 public:
  SyntheticAudioDevice(std::vector<std::string> inputs, int formatTag)
      : inputs_(std::move(inputs)), levels_(inputs_.size(), kFullLevel) {
    format_.formatTag = formatTag;
  }
  bool GetFormat(WaveFormat& format) override {
    format = format_;
    return true;
  }
  bool SetFormat(const WaveFormat& format) override {
    if (format.formatTag != format_.formatTag) return false;
    if (format.formatTag == kWaveFormatPcm) {
      if (format.sampleRate < 1 || format.sampleRate > 192000 || format.bitsPerSample < 8 ||
          format.bitsPerSample > 32 || format.bitsPerSample % 8 != 0 || format.channels < 1 || format.channels > 8)
        return false;
      const int block = format.channels * format.bitsPerSample / 8;
      if (format.blockAlign != block || format.bytesPerSecond != block * format.sampleRate) return false;
    }
    format_ = format;
    return true;
  }
  std::vector<std::string> Inputs() override { return inputs_; }
  int EnabledInput() override { return enabled_; }
  bool EnableInput(int index) override {
    if (!Valid(index)) return false;
    enabled_ = index;
    return true;
  }
  double MixLevel(int index) override { return Valid(index) ? levels_[static_cast<size_t>(index)] : -1; }
  bool SetMixLevel(int index, double level) override {
    if (!Valid(index) || !(level >= 0.0 && level <= kFullLevel)) return false;
    levels_[static_cast<size_t>(index)] = level;
    return true;
  }

 private:
  bool Valid(int index) const { return index >= 0 && index < static_cast<int>(inputs_.size()); }
  std::vector<std::string> inputs_;
  std::vector<double> levels_;
  int enabled_ = 0;
  WaveFormat format_;
};

std::mutex& BackendMutex() {
  static std::mutex m;
  return m;
}

std::vector<std::shared_ptr<AudioBackend>>& Chosen() {
  static std::vector<std::shared_ptr<AudioBackend>> backends;
  return backends;
}

std::vector<std::shared_ptr<AudioBackend>> DefaultBackends() {
  if (const char* env = std::getenv(kSyntheticAudioEnvironment); env && *env && std::string(env) != "0") {
    return {std::make_shared<SyntheticAudioBackend>(std::vector<SyntheticAudioConfig>{SyntheticAudioConfig{}})};
  }
  return {};
}

}  // namespace

SyntheticAudioBackend::SyntheticAudioBackend(std::vector<SyntheticAudioConfig> devices)
    : devices_(std::move(devices)) {}

std::vector<AudioDeviceInfo> SyntheticAudioBackend::Devices() {
  std::vector<AudioDeviceInfo> list;
  for (size_t i = 0; i < devices_.size(); ++i) list.push_back({kIdPrefix + std::to_string(i), devices_[i].name});
  return list;
}

std::unique_ptr<AudioDevice> SyntheticAudioBackend::Open(const std::string& id) {
  for (size_t i = 0; i < devices_.size(); ++i) {
    if (id != kIdPrefix + std::to_string(i)) continue;
    if (devices_[i].openFails) {
      throw VideoError(VideoErrorCode::OpenFailed, "Cannot open " + devices_[i].name + ": input/output error");
    }
    return std::make_unique<SyntheticAudioDevice>(devices_[i].inputs, devices_[i].formatTag);
  }
  throw VideoError(VideoErrorCode::NotFound, "No audio device " + id);
}

std::vector<std::shared_ptr<AudioBackend>> AudioBackends() {
  std::lock_guard lock(BackendMutex());
  if (Chosen().empty()) return DefaultBackends();
  return Chosen();
}

void SetAudioBackends(std::vector<std::shared_ptr<AudioBackend>> backends) {
  std::lock_guard lock(BackendMutex());
  Chosen() = std::move(backends);
}

std::vector<AudioDeviceInfo> ListAudioDevices() {
  std::vector<AudioDeviceInfo> all;
  for (const auto& backend : AudioBackends()) {
    for (AudioDeviceInfo& d : backend->Devices()) all.push_back(std::move(d));
  }
  return all;
}

std::unique_ptr<AudioDevice> OpenAudioDevice(const std::string& id) {
  for (const auto& backend : AudioBackends()) {
    for (const AudioDeviceInfo& d : backend->Devices()) {
      if (d.id == id) return backend->Open(id);
    }
  }
  throw VideoError(VideoErrorCode::NotFound, "No audio device " + id);
}

}  // namespace endo::video
