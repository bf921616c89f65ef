#pragma once
// The machine's sound inputs through the PulseAudio client library, which
// both PulseAudio and PipeWire desktops serve.
//
// Devices are the sound server's capture sources, named by their
// descriptions. Monitors of outputs are left out: they carry what the
// machine plays, not a microphone or a line input. The inputs of a device
// are its ports ("Microphone", "Line In", ...), or the source itself when
// it has none; enabling an input makes its port the active one. The mix
// level is the source's volume, linear in amplitude (0.5 halves the
// samples). The format is any PCM layout of 8, 16, 24 or 32 bits, 1 to 8
// channels (the server converts from the source's own); a device opens in
// the source's own rate and channels at 16 bits.
//
// Every request to the server (connecting included) gives up after
// kPulseCallTimeout with a VideoError naming what did not answer, so no
// call hangs on a stuck server. Streaming starts the server's stream before
// StartStreaming returns (a refusal fails the start), then one thread of
// the device reads the sound as it comes and another hands it on in blocks
// stamped by their place in the source's sample stream. Sound is lost only
// when the consumer falls 10 s behind, when the server reports a run lost,
// or when the sound falls behind the clock by more than the server's
// latency and a second (samples the server dropped unseen): each such run
// goes on as silence of its length (the sound keeps its time) and counts
// as an overrun. A source that goes away while streaming (a USB microphone
// pulled, the server stopped) ends the stream with VideoError DeviceLost.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/video/audio_device.h"

struct pa_source_info;

namespace endo::video {

inline constexpr std::chrono::milliseconds kPulseCallTimeout{5000};

// Cuts the bytes a sound system hands over into blocks of a fixed number of
// sample frames, numbered from 1 and stamped by the place of their first
// sample in the stream. A hole (samples the sound system lost) goes out as
// silence of its length and counts as an overrun.
class AudioBlockAssembler {
 public:
  // Holes longer than this are filled only up to it (a damaged count).
  static constexpr int kMaxHoleSeconds = 60;

  AudioBlockAssembler(const WaveFormat& format, int framesPerBlock, AudioBlockCallback onBlock);
  void Add(const uint8_t* data, size_t bytes);
  // Sound lost: silence of its length, counted as an overrun.
  void AddHole(size_t bytes);
  // Silence where the source had no sound (before its first, after its last).
  void AddSilence(size_t bytes);
  // What is left, in whole sample frames.
  void Flush();
  int64_t Overruns() const { return overruns_; }
  int64_t FramesDelivered() const { return framesDelivered_; }

 private:
  void Emit(size_t bytes);

  WaveFormat format_;
  size_t blockBytes_;
  AudioBlockCallback onBlock_;
  std::vector<uint8_t> pending_;
  uint64_t sequence_ = 0;
  int64_t framesDelivered_ = 0;
  int64_t overruns_ = 0;
};

// The inputs of a source as the server describes it: its ports in the
// server's order, each by its description (its name when it has none), or
// the source itself by its description (its name when it has none) when it
// has no ports. active: the index of the active port (0 without one).
struct PulseSourceInputs {
  std::vector<std::string> titles;
  std::vector<std::string> portNames;  // what enabling an input selects; empty without ports
  int active = 0;
};
PulseSourceInputs InputsOfSource(const pa_source_info& source);

class PulseAudioBackend : public AudioBackend {
 public:
  // server: a server string of the client library ("unix:/path", ...);
  // empty for the desktop's own server (PULSE_SERVER, the session's
  // socket). A server that is not running is never started.
  explicit PulseAudioBackend(std::string server = {});
  // Empty when no server answers.
  std::vector<AudioDeviceInfo> Devices() override;
  std::unique_ptr<AudioDevice> Open(const std::string& id) override;
  // Why the last Devices() found none ("" when the server answered).
  std::string LastError() const;

 private:
  std::string server_;
  mutable std::mutex m_;
  std::string lastError_;
};

}  // namespace endo::video
