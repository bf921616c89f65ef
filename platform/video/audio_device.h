#pragma once
// Audio capture devices as the capture component sees them: named inputs
// (mixer lines), one of them enabled, each with a mix level, and a stream
// of sample blocks in the current format, delivered in real time on a
// thread of the device. The machine's sound inputs come through the
// desktop's sound server (audio_pulse.h). The synthetic audio device stands in for one in
// tests and on machines without sound hardware (the environment variable
// ENDO_AUDIO_SYNTHETIC, any non-empty value, lists one with the inputs
// "Line" and "Microphone"): it plays a 440 Hz tone at the enabled input's
// mix level, half of full scale at level 1.0.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/video/video_types.h"

namespace endo::video {

inline constexpr char kSyntheticAudioEnvironment[] = "ENDO_AUDIO_SYNTHETIC";

struct AudioDeviceInfo {
  std::string id;
  std::string name;
  bool operator==(const AudioDeviceInfo&) const = default;
};

// The sample format of an audio capture device. Tag 1 is PCM; other tags
// are compressed formats whose fields other than the tag do not apply.
inline constexpr int kWaveFormatPcm = 1;
struct WaveFormat {
  int formatTag = kWaveFormatPcm;
  int sampleRate = 44100;
  int bitsPerSample = 16;
  int channels = 2;
  int blockAlign = 4;
  int bytesPerSecond = 176400;
  bool operator==(const WaveFormat&) const = default;
};

// One block of samples: whole sample frames of the current format,
// interleaved (PCM: 8-bit unsigned, wider signed little-endian). The bytes
// are valid during the call only.
struct AudioBlock {
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint64_t sequence = 0;    // 1, 2, ... from the start of streaming
  int64_t timestampUs = 0;  // of the block's first sample, from the start of streaming
  // When the block's first sample was taken, in microseconds of the clock
  // the video frames are stamped with (a monotonic one); 0 when the device
  // cannot tell.
  int64_t captureUs = 0;
};
using AudioBlockCallback = std::function<void(const AudioBlock&)>;
using AudioErrorCallback = std::function<void(const VideoError&)>;

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // Delivers blocks on a thread of the device until StopStreaming; a
  // failure while streaming ends it and goes to onError. VideoError Busy
  // when it streams already.
  virtual void StartStreaming(AudioBlockCallback onBlock, AudioErrorCallback onError) = 0;
  // Joins the streaming thread; nothing when not streaming.
  virtual void StopStreaming() = 0;
  // The current sample format; false when the device tells none.
  virtual bool GetFormat(WaveFormat& format) = 0;
  // False (nothing changes) while streaming and for a format the device does not take: another
  // tag than its own, a PCM layout whose block and byte rate do not follow
  // from rate, bits and channels, or values outside 1 Hz to 192 kHz, 8 to
  // 32 bits, 1 to 8 channels.
  virtual bool SetFormat(const WaveFormat& format) = 0;
  virtual std::vector<std::string> Inputs() = 0;
  virtual int EnabledInput() = 0;
  // False for an index outside the inputs; nothing changes then.
  virtual bool EnableInput(int index) = 0;
  // 0.0 to 1.0; -1 for an index outside the inputs.
  virtual double MixLevel(int index) = 0;
  // False for an index outside the inputs or a level outside 0.0 to 1.0.
  virtual bool SetMixLevel(int index, double level) = 0;
  // Runs of samples the sound system lost since streaming last started
  // (each went on as silence of its length).
  virtual int64_t Overruns() { return 0; }
  // How long those runs lasted together, in microseconds.
  virtual int64_t LostUs() { return 0; }
};

// A watch over a backend's devices; the destructor ends it (no call of its
// onChange runs or starts once it returns).
class AudioDeviceWatch {
 public:
  virtual ~AudioDeviceWatch() = default;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual std::vector<AudioDeviceInfo> Devices() = 0;
  // VideoError NotFound / OpenFailed with the reason.
  virtual std::unique_ptr<AudioDevice> Open(const std::string& id) = 0;
  // Calls onChange, on a thread of the watch, whenever the devices may have
  // changed; null for a backend whose devices never change.
  virtual std::unique_ptr<AudioDeviceWatch> Watch(std::function<void()> onChange) {
    (void)onChange;
    return nullptr;
  }
};

struct SyntheticAudioConfig {
  std::string name = "Synthetic Microphone";
  std::vector<std::string> inputs = {"Line", "Microphone"};
  bool openFails = false;
  int formatTag = kWaveFormatPcm;  // another tag: a device delivering a compressed format
  int toneHz = 440;
};

class SyntheticAudioBackend : public AudioBackend {
 public:
  explicit SyntheticAudioBackend(std::vector<SyntheticAudioConfig> devices);
  std::vector<AudioDeviceInfo> Devices() override;
  std::unique_ptr<AudioDevice> Open(const std::string& id) override;

 private:
  std::vector<SyntheticAudioConfig> devices_;
};

// The audio backends in use; an empty list returns to the defaults: the
// synthetic audio device when the environment asks for it, and the capture
// sources of the desktop's sound server (audio_pulse.h).
std::vector<std::shared_ptr<AudioBackend>> AudioBackends();
void SetAudioBackends(std::vector<std::shared_ptr<AudioBackend>> backends);
std::vector<AudioDeviceInfo> ListAudioDevices();
std::unique_ptr<AudioDevice> OpenAudioDevice(const std::string& id);
// Watches the devices of the backends in use, and of those SetAudioBackends
// puts in their place while it lasts: onChange is called on a thread of the
// watch whenever they may have changed.
std::unique_ptr<AudioDeviceWatch> WatchAudioDevices(std::function<void()> onChange);

}  // namespace endo::video
