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
// StartStreaming returns (a refusal fails the start; its first sound is not
// waited for), then one thread of the device reads the sound as it comes
// and another hands it on in blocks stamped by their place on the clock
// from just before the call of StartStreaming (their capture times): the
// first sound by the server's account of when it was taken, with silence
// before it for the time the server has no sound of, and every sound after
// it by its count, so the sound keeps wall time whatever the source buffers
// and the mux starts it with the recording's first frame.
// Sound is lost only when the consumer falls 10 s behind, when the server
// reports a run lost, or when the sound falls behind the server's account
// (samples the server dropped unseen): each such run goes on as silence of
// its length (the sound keeps its time), counts as an overrun and adds its
// length to LostUs(). A source that goes away while streaming (a USB
// microphone pulled, the server stopped) ends the stream with VideoError DeviceLost.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/video/audio_device.h"

struct pa_source_info;

namespace endo::video {

inline constexpr std::chrono::milliseconds kPulseCallTimeout{5000};
// How far before StartStreaming a stream's sound starts (its first block's
// capture time): the recording's first frame may come before the stream is
// up, and a source that keeps its sound ahead has that moment's sound.
inline constexpr std::chrono::milliseconds kPulseStreamLead{500};

// Cuts the bytes a sound system hands over into blocks of a fixed number of
// sample frames, numbered from 1 and stamped by the place of their first
// sample in the stream, and by its capture time when the stream's first
// sample has one (originUs, on the frames' clock; 0: none). A hole (samples
// the sound system lost) goes out as silence of its length and counts as an
// overrun.
class AudioBlockAssembler {
 public:
  // Holes longer than this are filled only up to it (a damaged count).
  static constexpr int kMaxHoleSeconds = 60;

  AudioBlockAssembler(const WaveFormat& format, int framesPerBlock, AudioBlockCallback onBlock, int64_t originUs = 0);
  void Add(const uint8_t* data, size_t bytes);
  // Sound lost: silence of its length, counted as an overrun.
  void AddHole(size_t bytes);
  // Silence where the source had no sound (before its first, after its last).
  void AddSilence(size_t bytes);
  // What is left, in whole sample frames.
  void Flush();
  int64_t Overruns() const { return overruns_; }
  // Sample frames of the holes: the sound lost.
  int64_t FramesLost() const { return framesLost_; }
  int64_t FramesDelivered() const { return framesDelivered_; }

 private:
  void Emit(size_t bytes);

  WaveFormat format_;
  int64_t originUs_;
  size_t blockBytes_;
  AudioBlockCallback onBlock_;
  std::vector<uint8_t> pending_;
  uint64_t sequence_ = 0;
  int64_t framesDelivered_ = 0;
  int64_t overruns_ = 0;
  int64_t framesLost_ = 0;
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
  // Tells of sources added and removed, of the server going away (its
  // sources are gone then) and of it coming back: the watch keeps a
  // connection of its own, tried again every kWatchRetry while there is
  // none.
  std::unique_ptr<AudioDeviceWatch> Watch(std::function<void()> onChange) override;
  static constexpr std::chrono::milliseconds kWatchRetry{2000};
  // Why the last Devices() found none ("" when the server answered).
  std::string LastError() const;

 private:
  std::string server_;
  mutable std::mutex m_;
  std::string lastError_;
};

// Plays PCM (8, 16, 24 or 32 bits, 1 to 8 channels) on the sound server's
// default output (the sink PULSE_SINK names, or the server's own). Everything
// that talks to the server runs on a thread of the playback, every request
// bounded by kPulseCallTimeout, so that no caller waits for the server: a
// server that is not there, refuses the stream or goes away leaves Error()
// saying why and the playback silent.
//
// Each Play starts a stream of its own that pulls the sound from its source
// as the server asks for it; Stop (or the next Play) ends it at once, with
// what the server still held. Heard() is the sound's own clock: how much of
// the current stream has come out of the output by now.
class PulsePlayback {
 public:
  // The next piece of PCM in the playback's format (any number of whole
  // sample frames); false at the end of the sound. Called on the playback's
  // thread.
  using Source = std::function<bool(std::vector<uint8_t>&)>;

  // server: as for PulseAudioBackend (empty: the desktop's own server).
  PulsePlayback(std::string server, const WaveFormat& format);
  // Ends the sound and releases the stream and the connection.
  ~PulsePlayback();
  PulsePlayback(const PulsePlayback&) = delete;
  PulsePlayback& operator=(const PulsePlayback&) = delete;

  void Play(Source source);
  void Stop();
  // Microseconds of the current stream's sound heard by now; false before
  // its first sample is heard, after its last, once stopped or failed.
  bool Heard(int64_t& us) const;
  // Between a Play and the first sound heard from it (false once it fails).
  bool Starting() const;
  // Why there is no sound ("" while there can be).
  std::string Error() const;
  // Streams started on the server so far (tests).
  int64_t StreamsStarted() const { return streamsStarted_.load(); }

 private:
  void Loop();
  void Fail(const std::string& why);

  std::string server_;
  WaveFormat format_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  uint64_t requested_ = 0;  // bumped by Play and Stop
  Source source_;
  bool quit_ = false;
  std::string error_;
  // The clock of the current stream, kept by the thread.
  bool heardValid_ = false;
  bool starting_ = false;
  int64_t heardUs_ = 0;
  std::chrono::steady_clock::time_point heardAt_{};
  std::atomic<int64_t> streamsStarted_{0};
  std::thread thread_;
};

}  // namespace endo::video
