#include "platform/video/audio_pulse.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/volume.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <thread>
#include <utility>

namespace endo::video {

// ---------------------------------------------------------------------------
// Blocks

AudioBlockAssembler::AudioBlockAssembler(const WaveFormat& format, int framesPerBlock, AudioBlockCallback onBlock,
                                         int64_t originUs)
    : format_(format),
      originUs_(originUs),
      blockBytes_(static_cast<size_t>(std::max(1, framesPerBlock)) *
                  static_cast<size_t>(std::max(1, format.blockAlign))),
      onBlock_(std::move(onBlock)) {
  pending_.reserve(blockBytes_ * 2);
}

void AudioBlockAssembler::Emit(size_t bytes) {
  const size_t align = static_cast<size_t>(std::max(1, format_.blockAlign));
  AudioBlock b;
  b.data = pending_.data();
  b.size = bytes;
  b.sequence = ++sequence_;
  b.timestampUs = format_.sampleRate > 0 ? framesDelivered_ * 1000000 / format_.sampleRate : 0;
  b.captureUs = originUs_ != 0 ? originUs_ + b.timestampUs : 0;
  onBlock_(b);
  framesDelivered_ += static_cast<int64_t>(bytes / align);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(bytes));
}

void AudioBlockAssembler::Add(const uint8_t* data, size_t bytes) {
  while (bytes > 0) {
    const size_t take = std::min(bytes, blockBytes_ - std::min(blockBytes_, pending_.size()));
    pending_.insert(pending_.end(), data, data + take);
    data += take;
    bytes -= take;
    if (pending_.size() >= blockBytes_) Emit(blockBytes_);
  }
}

void AudioBlockAssembler::AddHole(size_t bytes) {
  ++overruns_;
  const auto limit = static_cast<size_t>(std::max(1, format_.bytesPerSecond)) * kMaxHoleSeconds;
  const size_t filled = std::min(bytes, limit);
  framesLost_ += static_cast<int64_t>(filled / static_cast<size_t>(std::max(1, format_.blockAlign)));
  AddSilence(filled);
}

void AudioBlockAssembler::AddSilence(size_t bytes) {
  // Silence: the middle of the range for unsigned 8-bit samples, zero for the wider signed ones.
  const uint8_t silence = format_.bitsPerSample == 8 ? 0x80 : 0x00;
  while (bytes > 0) {
    const size_t take = std::min(bytes, blockBytes_ - std::min(blockBytes_, pending_.size()));
    pending_.insert(pending_.end(), take, silence);
    bytes -= take;
    if (pending_.size() >= blockBytes_) Emit(blockBytes_);
  }
}

void AudioBlockAssembler::Flush() {
  const size_t align = static_cast<size_t>(std::max(1, format_.blockAlign));
  const size_t whole = pending_.size() / align * align;
  if (whole > 0) Emit(whole);
  pending_.clear();
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kIdPrefix[] = "pulse:";
constexpr int kBlocksPerSecond = 50;
// What the server keeps for the stream before it loses samples: well beyond
// the piece a source hands over at once (a source of a long latency sends
// its sound in pieces of up to two seconds, and a server buffer of one such
// piece overflowed when the next came before the first was sent on).
constexpr int kServerBufferSeconds = 10;
// How often the streaming thread looks at its stop flag.
constexpr int kStreamPollUs = 50000;
// The consumer's backlog the device keeps before it loses sound.
constexpr int kLocalBufferSeconds = 10;
// Sound whose count parts this far from the server's account of its time
// (samples the server dropped unseen, a source that sent ahead of its
// time) is put back in place: a wider jitter of the account moves nothing.
constexpr int kResyncMs = 100;
// Accounts in a row (a tenth of a second apart) that must part so.
constexpr int kResyncAccounts = 5;
// What the stop waits for beyond the server's latency.
constexpr int kLatencyMs = 100;
// The longest the first sound waits for the server's account of it.
constexpr double kPlaceWaitSeconds = 2.5;
// The longest a stream's start or stop is made up for.
constexpr int kMaxDrainSeconds = 3;

std::string TimeoutText() { return std::to_string(kPulseCallTimeout.count() / 1000) + " s"; }

// One connection to the server with a loop of its own, driven by whoever
// waits on it; used by one thread at a time.
class PulseSession {
 public:
  PulseSession(const std::string& server, Clock::time_point deadline) : server_(server) {
    loop_ = pa_mainloop_new();
    if (loop_ == nullptr) throw VideoError(VideoErrorCode::OpenFailed, "Out of memory");
    context_ = pa_context_new(pa_mainloop_get_api(loop_), "Endoscopy workstation");
    if (context_ == nullptr) {
      pa_mainloop_free(loop_);
      throw VideoError(VideoErrorCode::OpenFailed, "Out of memory");
    }
    if (pa_context_connect(context_, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      const std::string why = ContextError();
      Release();
      throw VideoError(VideoErrorCode::OpenFailed, "Cannot reach the sound server" + ServerText() + ": " + why);
    }
    const bool answered = RunUntil(
        [this] {
          const pa_context_state_t s = pa_context_get_state(context_);
          return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        },
        deadline);
    if (!answered || pa_context_get_state(context_) != PA_CONTEXT_READY) {
      const std::string why = answered ? ContextError() : "no answer within " + TimeoutText();
      Release();
      throw VideoError(VideoErrorCode::OpenFailed, "Cannot reach the sound server" + ServerText() + ": " + why);
    }
  }
  ~PulseSession() { Release(); }
  PulseSession(const PulseSession&) = delete;
  PulseSession& operator=(const PulseSession&) = delete;

  pa_context* Context() const { return context_; }
  bool Connected() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }
  std::string ContextError() const { return pa_strerror(pa_context_errno(context_)); }
  std::string ServerText() const { return server_.empty() ? std::string() : " " + server_; }

  // Runs the loop until done() or the deadline; false at the deadline or
  // when the loop fails.
  bool RunUntil(const std::function<bool()>& done, Clock::time_point deadline) {
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      if (!Iterate(static_cast<int>(std::min<int64_t>(left, 1000000)))) return false;
    }
    return true;
  }
  // One round of the loop waiting at most timeoutUs for the server.
  bool Iterate(int timeoutUs) {
    return pa_mainloop_prepare(loop_, timeoutUs) >= 0 && pa_mainloop_poll(loop_) >= 0 &&
           pa_mainloop_dispatch(loop_) >= 0;
  }

  // Waits for a request to finish; false (the request abandoned) when it
  // did not in time or the connection broke.
  bool Finish(pa_operation* op, Clock::time_point deadline) {
    if (op == nullptr) return false;
    const bool done =
        RunUntil([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING || !Connected(); }, deadline);
    const bool ok = done && pa_operation_get_state(op) == PA_OPERATION_DONE;
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_unref(op);
    return ok;
  }

 private:
  void Release() {
    if (context_ != nullptr) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
    if (loop_ != nullptr) {
      pa_mainloop_free(loop_);
      loop_ = nullptr;
    }
  }

  std::string server_;
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

Clock::time_point CallDeadline() { return Clock::now() + kPulseCallTimeout; }

struct SourceState {
  bool found = false;
  std::string name;
  std::string description;
  bool monitor = false;
  PulseSourceInputs inputs;
  pa_sample_spec spec{};
  pa_cvolume volume{};
};

SourceState ReadSource(const pa_source_info& i) {
  SourceState s;
  s.found = true;
  s.name = i.name != nullptr ? i.name : "";
  s.description = i.description != nullptr && *i.description ? i.description : s.name;
  s.monitor = i.monitor_of_sink != PA_INVALID_INDEX;
  s.inputs = InputsOfSource(i);
  s.spec = i.sample_spec;
  s.volume = i.volume;
  return s;
}

// The source of that name, read in one request; found is false when the
// server has none.
SourceState QuerySource(PulseSession& session, const std::string& name, Clock::time_point deadline) {
  SourceState state;
  auto callback = [](pa_context*, const pa_source_info* i, int eol, void* user) {
    if (eol == 0 && i != nullptr) *static_cast<SourceState*>(user) = ReadSource(*i);
  };
  pa_operation* op = pa_context_get_source_info_by_name(session.Context(), name.c_str(), callback, &state);
  if (!session.Finish(op, deadline) && !state.found) {
    // An unknown name ends the request with an error; a lost connection or a
    // server that did not answer is another matter.
    if (!session.Connected() || Clock::now() >= deadline) {
      throw VideoError(VideoErrorCode::Timeout, "The sound server" + session.ServerText() + " did not answer about " +
                                                    name + " within " + TimeoutText());
    }
  }
  return state;
}

struct SuccessState {
  bool ok = false;
};

void OnSuccess(pa_context*, int success, void* user) { static_cast<SuccessState*>(user)->ok = success != 0; }

pa_sample_format_t PulseSampleFormat(int bits) {
  switch (bits) {
    case 8:
      return PA_SAMPLE_U8;
    case 16:
      return PA_SAMPLE_S16LE;
    case 24:
      return PA_SAMPLE_S24LE;
    case 32:
      return PA_SAMPLE_S32LE;
    default:
      return PA_SAMPLE_INVALID;
  }
}

std::string FormatText(const WaveFormat& f) {
  return std::to_string(f.sampleRate) + " Hz, " + std::to_string(f.bitsPerSample) + "-bit, " +
         std::to_string(f.channels) + (f.channels == 1 ? " channel" : " channels");
}

class PulseAudioDevice : public AudioDevice {
 public:
  // session: the connection the device was found on, kept for its first stream.
  PulseAudioDevice(std::string server, const SourceState& source, std::unique_ptr<PulseSession> session)
      : server_(std::move(server)), source_(source), spare_(std::move(session)) {
    format_.formatTag = kWaveFormatPcm;
    format_.sampleRate =
        source.spec.rate > 0 && source.spec.rate <= 192000 ? static_cast<int>(source.spec.rate) : 44100;
    format_.channels = source.spec.channels >= 1 && source.spec.channels <= 8 ? source.spec.channels : 2;
    format_.bitsPerSample = 16;
    format_.blockAlign = format_.channels * 2;
    format_.bytesPerSecond = format_.blockAlign * format_.sampleRate;
    inputs_ = source.inputs.titles;
    enabled_ = source.inputs.active;
  }
  ~PulseAudioDevice() override { StopStreaming(); }

  bool GetFormat(WaveFormat& format) override {
    std::lock_guard lock(m_);
    format = format_;
    return true;
  }
  bool SetFormat(const WaveFormat& f) override {
    std::lock_guard lock(m_);
    if (reader_.joinable() || f.formatTag != kWaveFormatPcm) return false;
    if (f.sampleRate < 1 || f.sampleRate > 192000 || PulseSampleFormat(f.bitsPerSample) == PA_SAMPLE_INVALID ||
        f.channels < 1 || f.channels > 8)
      return false;
    const int block = f.channels * f.bitsPerSample / 8;
    if (f.blockAlign != block || f.bytesPerSecond != block * f.sampleRate) return false;
    format_ = f;
    return true;
  }
  std::vector<std::string> Inputs() override { return inputs_; }
  int EnabledInput() override {
    if (!source_.inputs.portNames.empty()) {
      try {
        PulseSession session(server_, CallDeadline());
        const SourceState now = QuerySource(session, source_.name, CallDeadline());
        if (now.found && now.inputs.portNames == source_.inputs.portNames) {
          std::lock_guard lock(m_);
          enabled_ = now.inputs.active;
        }
      } catch (const VideoError&) {
        // The last known port stands.
      }
    }
    std::lock_guard lock(m_);
    return enabled_;
  }
  bool EnableInput(int index) override {
    if (!Valid(index)) return false;
    if (!source_.inputs.portNames.empty()) {
      try {
        const Clock::time_point deadline = CallDeadline();
        PulseSession session(server_, deadline);
        SuccessState done;
        pa_operation* op = pa_context_set_source_port_by_name(
            session.Context(), source_.name.c_str(), source_.inputs.portNames[static_cast<size_t>(index)].c_str(),
            OnSuccess, &done);
        if (!session.Finish(op, deadline) || !done.ok) return false;
      } catch (const VideoError&) {
        return false;
      }
    }
    std::lock_guard lock(m_);
    enabled_ = index;
    return true;
  }
  double MixLevel(int index) override {
    if (!Valid(index)) return -1;
    try {
      PulseSession session(server_, CallDeadline());
      const SourceState now = QuerySource(session, source_.name, CallDeadline());
      if (!now.found || now.volume.channels == 0) return -1;
      return std::clamp(pa_sw_volume_to_linear(pa_cvolume_avg(&now.volume)), 0.0, 1.0);
    } catch (const VideoError&) {
      return -1;
    }
  }
  bool SetMixLevel(int index, double level) override {
    if (!Valid(index) || !(level >= 0.0 && level <= 1.0)) return false;
    try {
      const Clock::time_point deadline = CallDeadline();
      PulseSession session(server_, deadline);
      const SourceState now = QuerySource(session, source_.name, deadline);
      if (!now.found) return false;
      pa_cvolume volume;
      pa_cvolume_set(&volume, now.volume.channels > 0 ? now.volume.channels : now.spec.channels,
                     pa_sw_volume_from_linear(level));
      SuccessState done;
      pa_operation* op =
          pa_context_set_source_volume_by_name(session.Context(), source_.name.c_str(), &volume, OnSuccess, &done);
      return session.Finish(op, deadline) && done.ok;
    } catch (const VideoError&) {
      return false;
    }
  }
  int64_t Overruns() override { return overruns_.load(std::memory_order_relaxed); }
  int64_t LostUs() override { return lostUs_.load(std::memory_order_relaxed); }

  void StartStreaming(AudioBlockCallback onBlock, AudioErrorCallback onError) override {
    std::lock_guard lock(m_);
    if (reader_.joinable()) throw VideoError(VideoErrorCode::Busy, "The audio device streams already");
    // The stream is set up here, so that a refusal fails the start and the
    // first samples are on their way when the call returns.
    // The sound is placed on the clock from a little before the call.
    const Clock::time_point origin = Clock::now() - kPulseStreamLead;
    const Clock::time_point deadline = CallDeadline();
    // A connection made beforehand spares the start its round trips, so the
    // sound is there as soon as the picture.
    std::unique_ptr<PulseSession> session = std::move(spare_);
    if (!session || !session->Iterate(0) || !session->Connected())
      session = std::make_unique<PulseSession>(server_, deadline);
    const pa_sample_spec spec{PulseSampleFormat(format_.bitsPerSample), static_cast<uint32_t>(format_.sampleRate),
                              static_cast<uint8_t>(format_.channels)};
    pa_stream* stream = pa_stream_new(session->Context(), "Recording", &spec, nullptr);
    if (stream == nullptr) {
      throw VideoError(VideoErrorCode::OpenFailed, "The sound server refuses " + FormatText(format_) + " for " +
                                                       source_.description + ": " + session->ContextError());
    }
    const int framesPerBlock = std::max(1, format_.sampleRate / kBlocksPerSecond);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(format_.bytesPerSecond * kServerBufferSeconds);
    attr.fragsize = static_cast<uint32_t>(framesPerBlock * format_.blockAlign);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    // A stream that may not move ends when its source goes away, rather than
    // going on quietly from another microphone.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                                      PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
    const bool connecting = pa_stream_connect_record(stream, source_.name.c_str(), &attr, flags) >= 0;
    const bool answered =
        connecting && session->RunUntil(
                          [&] {
                            const pa_stream_state_t s = pa_stream_get_state(stream);
                            return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s) || !session->Connected();
                          },
                          deadline);
    if (!answered || pa_stream_get_state(stream) != PA_STREAM_READY) {
      const std::string why = connecting && !answered && Clock::now() >= deadline ? "no answer within " + TimeoutText()
                                                                                  : session->ContextError();
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
      throw VideoError(VideoErrorCode::OpenFailed,
                       "Cannot record " + FormatText(format_) + " from " + source_.description + ": " + why);
    }
    stopping_.store(false);
    overruns_.store(0);
    lostUs_.store(0);
    auto handover = std::make_shared<Handover>();
    reader_ = std::thread(
        [this, s = std::shared_ptr<PulseSession>(std::move(session)), stream, handover, origin, format = format_] {
          ReadLoop(*s, stream, format, origin, *handover);
          pa_stream_disconnect(stream);
          pa_stream_unref(stream);
        });
    const int64_t originUs = std::chrono::duration_cast<std::chrono::microseconds>(origin.time_since_epoch()).count();
    deliverer_ = std::thread(
        [this, handover, framesPerBlock, originUs, format = format_, onBlock = std::move(onBlock),
         onError = std::move(onError)] { DeliverLoop(*handover, format, framesPerBlock, originUs, onBlock, onError); });
    // The call returns with the stream up, without waiting for its first
    // sound: a source over an output's monitor has none until what the
    // output made ahead has played (up to two seconds), and the picture
    // starts now. The sound finds its place by its own time when it comes.
  }
  void StopStreaming() override {
    std::thread reader;
    std::thread deliverer;
    {
      std::lock_guard lock(m_);
      if (!reader_.joinable()) return;
      stopAt_.store(Clock::now().time_since_epoch().count());
      stopping_.store(true);
      reader = std::move(reader_);
      deliverer = std::move(deliverer_);
    }
    reader.join();
    deliverer.join();
  }

 private:
  // What the reading thread hands to the delivering one: sound, or silence
  // of some bytes (no data), which stands for sound lost or not there.
  struct Piece {
    std::vector<uint8_t> bytes;
    size_t silence = 0;
    bool lost = false;
  };
  struct Handover {
    std::mutex m;
    std::condition_variable cv;
    std::deque<Piece> pieces;
    size_t queuedBytes = 0;
    bool ended = false;
    std::string lostWhy;  // the stream ended without being stopped

    // Sound (data), or a run lost (no data); sound beyond the limit is lost.
    void Put(const uint8_t* data, size_t bytes, size_t limit) {
      {
        std::lock_guard lock(m);
        if (data != nullptr && queuedBytes + bytes <= limit) {
          pieces.push_back({std::vector<uint8_t>(data, data + bytes), 0, false});
          queuedBytes += bytes;
        } else if (!pieces.empty() && pieces.back().lost) {
          pieces.back().silence += bytes;  // one run of loss
        } else {
          pieces.push_back({{}, bytes, true});
        }
      }
      cv.notify_all();
    }
    // Silence where the source had no sound yet or no more.
    void PutSilence(size_t bytes) {
      {
        std::lock_guard lock(m);
        pieces.push_back({{}, bytes, false});
      }
      cv.notify_all();
    }
    void End(std::string why) {
      {
        std::lock_guard lock(m);
        ended = true;
        lostWhy = std::move(why);
      }
      cv.notify_all();
    }
  };

  bool Valid(int index) const { return index >= 0 && index < static_cast<int>(inputs_.size()); }

  // Takes the sound from the server as it comes, so that a slow consumer
  // never makes the server drop samples unseen: the consumer's backlog is
  // bounded here, and what does not fit is a lost run. A run the server
  // reports lost (a hole) is a lost run too.
  //
  // Every sample has its place on the clock from origin (just before the
  // recording's first moment), by the server's account of the stream: its latency is
  // how long ago the next sample to read was taken (the source's buffering
  // and what waits in the stream). A source that makes its samples ahead
  // hands over, at the start, sound taken before the stream was asked for;
  // the account of a stream is only sound once the server has sent one for
  // sound it holds. So the first sound waits here until a fresh account
  // came for it (bounded by kPlaceWaitSeconds) and is then placed: silence
  // before it, or the sound from before the origin left out. The rest
  // follows by its count, put back in place when the accounts part from the
  // count by more than kResyncMs, kResyncAccounts in a row (a lost run, or
  // sound left out). A sample
  // is handed on only once its time has come, and at the stop the sound
  // still on its way is awaited (bounded) and what lies beyond the stop is
  // left out, so a recording's sound is as long as its picture.
  void ReadLoop(PulseSession& session, pa_stream* stream, const WaveFormat& format, Clock::time_point origin,
                Handover& out) {
    const size_t align = static_cast<size_t>(format.blockAlign);
    const size_t limit = static_cast<size_t>(format.bytesPerSecond) * kLocalBufferSeconds;
    const double rate = format.sampleRate;
    const auto resync = static_cast<int64_t>(rate * kResyncMs / 1000);
    auto placeOf = [&](Clock::time_point t) {
      return static_cast<int64_t>(std::llround(std::chrono::duration<double>(t - origin).count() * rate));
    };
    auto secondsSince = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
    // The longest the server may hold the sound before it sends it on: a
    // source of a long latency hands it over in pieces of that length.
    double pieceSeconds = 0;
    if (const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream); attr != nullptr && format.bytesPerSecond > 0)
      pieceSeconds = static_cast<double>(attr->fragsize) / format.bytesPerSecond;
    bool fresh = false;  // an account came since the flag was cleared
    pa_stream_set_latency_update_callback(
        stream, [](pa_stream*, void* flag) { *static_cast<bool*>(flag) = true; }, &fresh);
    double latency = 0;  // seconds, the last account; negative: ahead of the clock
    auto account = [&] {
      pa_usec_t usec = 0;
      int negative = 0;
      if (pa_stream_get_latency(stream, &usec, &negative) != 0) return false;
      latency = (negative != 0 ? -1.0 : 1.0) * static_cast<double>(usec) / 1e6;
      return true;
    };
    // The place of the next sample to read, by the account.
    auto nextPlace = [&] { return placeOf(Clock::now()) - static_cast<int64_t>(std::llround(latency * rate)); };

    std::vector<uint8_t> held;  // read, not handed on yet
    auto heldFrames = [&] { return static_cast<int64_t>(held.size() / align); };
    int64_t handed = 0;  // frames handed on: once placed, the place of held's first sample
    int64_t owed = 0;    // frames of the sound to come that lie before their place
    bool placed = false;
    int partedSide = 0;  // the side of the accounts that parted from the count in a row
    int parted = 0;
    int64_t least = 0;
    Clock::time_point asked{};  // when the account for the first sound was asked for
    auto dropFront = [&](int64_t frames) {
      const int64_t n = std::min(frames, heldFrames());
      held.erase(held.begin(), held.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(n) * align));
      return n;
    };
    auto place = [&](bool timed) {
      const int64_t first = (timed ? nextPlace() : placeOf(Clock::now())) - heldFrames();
      if (first > 0) {
        out.PutSilence(static_cast<size_t>(first) * align);
        handed = first;
      } else {
        owed = -first - dropFront(-first);
      }
      placed = true;
    };
    // Hands on the held sound placed before upTo.
    auto release = [&](int64_t upTo) {
      const int64_t n = std::clamp<int64_t>(upTo - handed, 0, heldFrames());
      if (n == 0) return;
      out.Put(held.data(), static_cast<size_t>(n) * align, limit);
      dropFront(n);
      handed += n;
    };
    // Everything held, then silence (or a lost run) up to upTo.
    auto fillTo = [&](int64_t upTo, bool lostRun) {
      release(handed + heldFrames());
      if (upTo <= handed) return;
      const auto bytes = static_cast<size_t>(upTo - handed) * align;
      lostRun ? out.Put(nullptr, bytes, limit) : out.PutSilence(bytes);
      handed = upTo;
    };
    std::string lost;
    for (;;) {
      if (stopping_.load()) {
        // Until the sound up to the stop came, or the time it may take.
        if (!placed) place(account());
        const Clock::time_point stopAt{Clock::duration(stopAt_.load())};
        const int64_t wanted = placeOf(stopAt);
        const double wait =
            std::clamp(std::max(latency, pieceSeconds), 0.0, double{kMaxDrainSeconds}) + kLatencyMs / 1000.0;
        if (handed + heldFrames() >= wanted || secondsSince(stopAt) > wait) {
          release(wanted);
          fillTo(wanted, false);
          break;
        }
      }
      const bool serverGone = !session.Iterate(kStreamPollUs) || !session.Connected();
      if (serverGone || pa_stream_get_state(stream) != PA_STREAM_READY) {
        lost = serverGone ? "The sound server" + session.ServerText() + " went away while recording from " +
                                source_.description
                          : "The sound source " + source_.description + " was removed while recording";
        // The sound ends where the source went: silence for what it had
        // not handed over yet.
        if (!placed) place(false);
        fillTo(placeOf(Clock::now()) - static_cast<int64_t>(std::max(latency, 0.0) * rate), false);
        break;
      }
      while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
        const int64_t frames = static_cast<int64_t>(bytes / align);
        const int64_t skip = std::min(owed, frames);
        owed -= skip;
        if (data == nullptr && placed) {
          fillTo(handed + heldFrames() + frames - skip, true);
        } else if (data == nullptr) {
          held.insert(held.end(), static_cast<size_t>(frames - skip) * align, format.bitsPerSample == 8 ? 0x80 : 0);
        } else {
          const auto* from = static_cast<const uint8_t*>(data);
          held.insert(held.end(), from + static_cast<size_t>(skip) * align, from + static_cast<size_t>(frames) * align);
        }
        pa_stream_drop(stream);
      }
      if (!placed && !held.empty()) {
        if (asked == Clock::time_point{}) {
          // An account of the stream as it is now, the first sound in it.
          fresh = false;
          asked = Clock::now();
          if (pa_operation* op = pa_stream_update_timing_info(stream, nullptr, nullptr)) pa_operation_unref(op);
        }
        if (fresh || secondsSince(asked) > kPlaceWaitSeconds) place(fresh && account());
      } else if (placed && fresh) {
        fresh = false;
        if (account()) {
          // A busy server's account wanders: only one that holds, account
          // after account, to the same side, puts the sound back, by the
          // least it parted.
          const int64_t apart = nextPlace() - (handed + heldFrames());
          const int side = apart > resync ? 1 : apart < -resync ? -1 : 0;
          if (side == 0 || side != partedSide) {
            partedSide = side;
            parted = 0;
            least = apart;
          }
          if (side != 0 && ++parted >= kResyncAccounts) {
            least = side > 0 ? std::min(least, apart) : std::max(least, apart);
            if (least > 0) fillTo(handed + heldFrames() + least, true);
            if (least < 0) owed += -least;
            partedSide = 0;
          } else if (side != 0) {
            least = side > 0 ? std::min(least, apart) : std::max(least, apart);
          }
        }
      }
      // A consumer that stopped taking the sound does not make it pile up
      // here; while the stop waits for the sound up to it, nothing beyond
      // it goes on.
      int64_t due = placeOf(Clock::now());
      if (stopping_.load()) due = std::min(due, placeOf(Clock::time_point{Clock::duration(stopAt_.load())}));
      if (placed) release(held.size() > limit ? handed + heldFrames() : due);
    }
    pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
    out.End(lost);
  }

  void DeliverLoop(Handover& in, const WaveFormat& format, int framesPerBlock, int64_t originUs,
                   const AudioBlockCallback& onBlock, const AudioErrorCallback& onError) {
    AudioBlockAssembler blocks(format, framesPerBlock, onBlock, originUs);
    std::string lost;
    for (;;) {
      Piece piece;
      {
        std::unique_lock lock(in.m);
        in.cv.wait(lock, [&] { return in.ended || !in.pieces.empty(); });
        if (in.pieces.empty()) {
          lost = in.lostWhy;
          break;
        }
        piece = std::move(in.pieces.front());
        in.pieces.pop_front();
        in.queuedBytes -= piece.bytes.size();
      }
      if (piece.lost) {
        blocks.AddHole(piece.silence);
        overruns_.store(blocks.Overruns());
        if (format.sampleRate > 0) lostUs_.store(blocks.FramesLost() * 1000000 / format.sampleRate);
      } else if (piece.bytes.empty()) {
        blocks.AddSilence(piece.silence);
      } else {
        blocks.Add(piece.bytes.data(), piece.bytes.size());
      }
    }
    blocks.Flush();
    if (!lost.empty() && onError) onError(VideoError(VideoErrorCode::DeviceLost, lost));
  }

  std::string server_;
  SourceState source_;
  std::unique_ptr<PulseSession> spare_;
  std::vector<std::string> inputs_;
  std::mutex m_;
  WaveFormat format_;
  int enabled_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<Clock::rep> stopAt_{0};
  std::atomic<int64_t> overruns_{0};
  std::atomic<int64_t> lostUs_{0};
  std::thread reader_;
  std::thread deliverer_;
};

}  // namespace

PulseSourceInputs InputsOfSource(const pa_source_info& source) {
  PulseSourceInputs in;
  for (uint32_t p = 0; source.ports != nullptr && p < source.n_ports; ++p) {
    const pa_source_port_info* port = source.ports[p];
    if (port == nullptr || port->name == nullptr || *port->name == 0) continue;
    in.portNames.emplace_back(port->name);
    in.titles.emplace_back(port->description != nullptr && *port->description ? port->description : port->name);
    if (port == source.active_port) in.active = static_cast<int>(in.portNames.size()) - 1;
  }
  if (in.titles.empty()) {
    const char* own = source.description != nullptr && *source.description ? source.description : source.name;
    in.titles.emplace_back(own != nullptr ? own : "");
  }
  return in;
}

PulseAudioBackend::PulseAudioBackend(std::string server) : server_(std::move(server)) {}

std::vector<AudioDeviceInfo> PulseAudioBackend::Devices() {
  std::vector<AudioDeviceInfo> list;
  std::string error;
  try {
    const Clock::time_point deadline = CallDeadline();
    PulseSession session(server_, deadline);
    std::vector<SourceState> sources;
    auto callback = [](pa_context*, const pa_source_info* i, int eol, void* user) {
      if (eol == 0 && i != nullptr) static_cast<std::vector<SourceState>*>(user)->push_back(ReadSource(*i));
    };
    pa_operation* op = pa_context_get_source_info_list(session.Context(), callback, &sources);
    if (session.Finish(op, deadline)) {
      // Sources of one description (two microphones of a kind) are told
      // apart by their number among them, in the server's order.
      std::map<std::string, int> seen;
      for (const SourceState& s : sources) {
        if (s.monitor || s.name.empty()) continue;
        const int same = seen[s.description]++;
        list.push_back(
            {kIdPrefix + s.name, same == 0 ? s.description : s.description + " (" + std::to_string(same + 1) + ")"});
      }
    } else {
      error = "The sound server" + session.ServerText() + " did not list its sources within " + TimeoutText();
    }
  } catch (const VideoError& e) {
    error = e.what();
  }
  std::lock_guard lock(m_);
  lastError_ = error;
  return list;
}

namespace {

class PulseSourceWatch : public AudioDeviceWatch {
 public:
  PulseSourceWatch(std::string server, std::function<void()> onChange)
      : server_(std::move(server)), onChange_(std::move(onChange)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~PulseSourceWatch() override {
    {
      std::lock_guard lock(m_);
      stop_ = true;
      if (loop_ != nullptr) pa_mainloop_wakeup(loop_);
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  bool Stopping() {
    std::lock_guard lock(m_);
    return stop_;
  }

  // One connection, until it breaks or the watch ends; whether it was made.
  bool Watch(bool tellWhenMade) {
    pa_mainloop* loop = pa_mainloop_new();
    if (loop == nullptr) return false;
    {
      std::lock_guard lock(m_);
      if (stop_) {
        pa_mainloop_free(loop);
        return false;
      }
      loop_ = loop;
    }
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Endoscopy workstation");
    bool ready = false;
    bool changed = false;
    if (context != nullptr && pa_context_connect(context, server_.empty() ? nullptr : server_.c_str(),
                                                 PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
      pa_context_set_subscribe_callback(
          context,
          [](pa_context*, pa_subscription_event_type_t t, uint32_t, void* user) {
            const auto kind = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
            if ((t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SOURCE &&
                (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE)) {
              *static_cast<bool*>(user) = true;
            }
          },
          &changed);
      while (!Stopping()) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (!PA_CONTEXT_IS_GOOD(state)) break;
        if (state == PA_CONTEXT_READY && !ready) {
          ready = true;
          if (pa_operation* op = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr))
            pa_operation_unref(op);
          if (tellWhenMade) onChange_();
        }
        if (changed) {
          changed = false;
          onChange_();
        }
        if (pa_mainloop_iterate(loop, 1, nullptr) < 0) break;
      }
    }
    if (context != nullptr) {
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    {
      std::lock_guard lock(m_);
      loop_ = nullptr;
    }
    pa_mainloop_free(loop);
    return ready;
  }

  void Run() {
    // The lists were made with the server as it was: only what changes
    // after the first try is told.
    bool tell = false;
    while (!Stopping()) {
      if (Watch(tell) && !Stopping()) onChange_();  // the server went away
      tell = true;
      std::unique_lock lock(m_);
      cv_.wait_for(lock, PulseAudioBackend::kWatchRetry, [this] { return stop_; });
    }
  }

  std::string server_;
  std::function<void()> onChange_;
  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
  pa_mainloop* loop_ = nullptr;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<AudioDeviceWatch> PulseAudioBackend::Watch(std::function<void()> onChange) {
  return std::make_unique<PulseSourceWatch>(server_, std::move(onChange));
}

std::string PulseAudioBackend::LastError() const {
  std::lock_guard lock(m_);
  return lastError_;
}

std::unique_ptr<AudioDevice> PulseAudioBackend::Open(const std::string& id) {
  if (id.rfind(kIdPrefix, 0) != 0) throw VideoError(VideoErrorCode::NotFound, "No audio device " + id);
  const std::string name = id.substr(std::strlen(kIdPrefix));
  const Clock::time_point deadline = CallDeadline();
  auto session = std::make_unique<PulseSession>(server_, deadline);
  const SourceState source = QuerySource(*session, name, deadline);
  if (!source.found || source.monitor) throw VideoError(VideoErrorCode::NotFound, "No audio device " + id);
  return std::make_unique<PulseAudioDevice>(server_, source, std::move(session));
}

// ---------------------------------------------------------------------------
// Playback

namespace {

// What the output holds ahead of what is heard: the delay of a new stream's
// first sound, and what a Stop takes away with it.
constexpr int kPlaybackLatencyMs = 100;
// How often the playback's thread looks at its requests.
constexpr int kPlaybackPollUs = 10000;
// The furthest the clock is carried on past its last reading.
constexpr int64_t kHeardCarryUs = 20000;

// A playback stream on the default output, ready; null with the reason.
pa_stream* ConnectPlayback(PulseSession& session, const WaveFormat& format, std::string& why) {
  const Clock::time_point deadline = CallDeadline();
  const pa_sample_spec spec{PulseSampleFormat(format.bitsPerSample), static_cast<uint32_t>(format.sampleRate),
                            static_cast<uint8_t>(format.channels)};
  pa_stream* stream =
      pa_sample_spec_valid(&spec) != 0 ? pa_stream_new(session.Context(), "Playback", &spec, nullptr) : nullptr;
  if (stream == nullptr) {
    why = "The sound server" + session.ServerText() + " refuses to play " + FormatText(format);
    return nullptr;
  }
  const auto align = static_cast<uint32_t>(std::max(1, format.blockAlign));
  pa_buffer_attr attr;
  attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = static_cast<uint32_t>(-1);
  attr.tlength =
      std::max(align, static_cast<uint32_t>(format.bytesPerSecond / 1000 * kPlaybackLatencyMs) / align * align);
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                    PA_STREAM_INTERPOLATE_TIMING);
  const bool connecting = pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) >= 0;
  const bool answered =
      connecting && session.RunUntil(
                        [&] {
                          const pa_stream_state_t st = pa_stream_get_state(stream);
                          return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st) || !session.Connected();
                        },
                        deadline);
  if (!answered || pa_stream_get_state(stream) != PA_STREAM_READY) {
    why = "Cannot play " + FormatText(format) + " on the sound output" + session.ServerText() + ": " +
          (connecting && !answered && Clock::now() >= deadline ? "no answer within " + TimeoutText()
                                                               : session.ContextError());
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    return nullptr;
  }
  return stream;
}

}  // namespace

PulsePlayback::PulsePlayback(std::string server, const WaveFormat& format)
    : server_(std::move(server)), format_(format) {
  thread_ = std::thread([this] { Loop(); });
}

PulsePlayback::~PulsePlayback() {
  {
    std::lock_guard lock(m_);
    quit_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void PulsePlayback::Play(Source source) {
  std::lock_guard lock(m_);
  source_ = std::move(source);
  ++requested_;
  heardValid_ = false;
  starting_ = error_.empty();
}

void PulsePlayback::Stop() {
  std::lock_guard lock(m_);
  source_ = nullptr;
  ++requested_;
  heardValid_ = false;
  starting_ = false;
}

bool PulsePlayback::Starting() const {
  std::lock_guard lock(m_);
  return starting_;
}

bool PulsePlayback::Heard(int64_t& us) const {
  std::lock_guard lock(m_);
  if (!heardValid_) return false;
  const auto since = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - heardAt_).count();
  us = heardUs_ + std::clamp<int64_t>(since, 0, kHeardCarryUs);
  return true;
}

std::string PulsePlayback::Error() const {
  std::lock_guard lock(m_);
  return error_;
}

void PulsePlayback::Fail(const std::string& why) {
  std::lock_guard lock(m_);
  if (error_.empty()) error_ = why;
  heardValid_ = false;
  starting_ = false;
}

void PulsePlayback::Loop() {
  std::unique_ptr<PulseSession> session;
  try {
    session = std::make_unique<PulseSession>(server_, CallDeadline());
  } catch (const VideoError& e) {
    Fail(e.what());
    return;
  }
  const size_t align = static_cast<size_t>(std::max(1, format_.blockAlign));
  pa_stream* stream = nullptr;
  uint64_t current = 0;  // the request the stream plays
  Source source;
  std::vector<uint8_t> pending;
  size_t offset = 0;
  bool ended = false;  // the source gave its last piece
  bool draining = false;
  int64_t written = 0;  // bytes of this stream
  auto drop = [&] {
    if (stream != nullptr) {
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
      stream = nullptr;
    }
  };
  for (;;) {
    uint64_t wanted = 0;
    {
      std::lock_guard lock(m_);
      if (quit_) break;
      wanted = requested_;
      if (wanted != current) {
        source = std::move(source_);
        source_ = nullptr;
      }
    }
    if (wanted != current) {
      current = wanted;
      drop();
      pending.clear();
      offset = 0;
      ended = draining = false;
      written = 0;
      if (source) {
        std::string why;
        stream = ConnectPlayback(*session, format_, why);
        if (stream == nullptr) {
          Fail(why);
          source = nullptr;
        } else {
          streamsStarted_.fetch_add(1);
        }
      }
    }
    if (!session->Iterate(kPlaybackPollUs) || !session->Connected()) {
      Fail("The sound server" + session->ServerText() + " went away while playing");
      break;
    }
    if (stream == nullptr) continue;
    if (pa_stream_get_state(stream) != PA_STREAM_READY) {
      Fail("The sound output ended the playback: " + session->ContextError());
      drop();
      source = nullptr;
      continue;
    }
    size_t writable = pa_stream_writable_size(stream);
    // A source may give empty pieces (damaged ones left out); a bounded
    // number of them per round keeps the loop answering.
    for (int empty = 0; writable >= align && !ended && empty < 64;) {
      if (offset >= pending.size()) {
        pending.clear();
        offset = 0;
        if (!source(pending)) {
          ended = true;
        } else if (pending.empty()) {
          ++empty;
        }
        continue;
      }
      const size_t n = std::min(writable, pending.size() - offset) / align * align;
      if (n == 0) {
        offset = pending.size();  // a part of a sample frame
        continue;
      }
      if (pa_stream_write(stream, pending.data() + offset, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
        Fail("The sound output refused the sound: " + session->ContextError());
        ended = true;
        break;
      }
      offset += n;
      writable -= n;
      written += static_cast<int64_t>(n);
    }
    if (ended && !draining) {
      // Whatever is short of the output's start threshold plays too.
      if (pa_operation* op = pa_stream_drain(stream, nullptr, nullptr)) pa_operation_unref(op);
      draining = true;
    }
    // The clock counts only while the output plays the stream: before
    // that (an output still emptying what it held) the server's time runs
    // on ahead of the sound.
    pa_usec_t usec = 0;
    const pa_timing_info* timing = pa_stream_get_timing_info(stream);
    if (timing != nullptr && pa_stream_get_time(stream, &usec) == 0) {
      const int64_t total = format_.bytesPerSecond > 0 ? written * 1000000 / format_.bytesPerSecond : 0;
      const auto heard = static_cast<int64_t>(usec);
      const bool valid = timing->playing != 0 && heard > 0 && heard < total;
      std::lock_guard lock(m_);
      if (current == requested_) {
        heardValid_ = valid;
        heardUs_ = heard;
        heardAt_ = Clock::now();
        if (valid) starting_ = false;
        if (ended && heard >= total) starting_ = false;
      }
    }
  }
  drop();
}

}  // namespace endo::video
