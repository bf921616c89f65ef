/*
 * Plays a clip by handing work between the calling thread and one decoding thread. Open starts the
 * thread and asks for the first frame; Run, Pause and SeekFrame then change the request fields
 * (run_, seekTo_, generation_) under m_ and wake it through cv_. Loop picks the frame index, waits
 * until it is due, decodes it, passes it through the engine's tap and leaves a copy in shown_,
 * which ProgressTick takes to the window. At the last frame Loop only raises flags, and
 * EndOfStream finishes the pause. OpenPlayerCommand and PlayerCommand turn the control's commands
 * into these calls.
 */
#include "capture/video/player.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "capture/video/capture_graph.h"
#include "capture/video/frame_grab.h"
#include "capture/video/frame_overlay.h"
#include "capture/video/frame_tap.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "capture/video/video_log.h"
#include "capture/video/video_window.h"
#include "platform/video/audio_pulse.h"
#include "platform/video/avi_audio.h"
#include "platform/video/avi_file.h"
#include "platform/video/frame_convert.h"
#include "platform/video/media_graph.h"

namespace endo::capture {

using Clock = std::chrono::steady_clock;

// The sound's clock paces the frames only while it is this near them.
constexpr int64_t kSoundLeadLimitUs = 1000000;
// The longest the picture waits for its sound to start.
constexpr auto kSoundStartWait = std::chrono::seconds(2);
// Stands for "no sound clock to follow": being above kSoundLeadLimitUs, it leaves the frame clock
// in charge.
constexpr int64_t kNoSoundLead = std::numeric_limits<int64_t>::max();

// A known count gives the frame time and an unknown one gives the count. A duration of 10,000,000
// with 25 frames yields 400,000 per frame; with 0 frames it yields 416,666 per frame and a count
// of 24.
TClipTiming ClipTiming(int64_t duration, int64_t frameCount) {
  TClipTiming t;
  if (frameCount > 0) {
    t.FrameCount = frameCount;
    t.AvgFrameTime = std::llround(static_cast<double>(duration) / static_cast<double>(frameCount));
  } else {
    t.AvgFrameTime = kDefaultFrameTime;
    t.FrameCount = std::llround(static_cast<double>(duration) / kDefaultFrameTime);
  }
  return t;
}

TClipPlayer::TClipPlayer(TVideoCap& cap) : cap_(cap) {}

TClipPlayer::~TClipPlayer() { Close(); }

// The old thread is joined first, since it uses reader_ without a lock. After a failed open
// reader_ stays null, so Run and SeekFrame do nothing.
bool TClipPlayer::Open(const QString& fileName, QString& error) {
  Close();
  try {
    // Any file FFmpeg reads: AVI, MPEG, ASF and WMV clips, sound files.
    reader_ = std::make_unique<endo::video::AviReader>(QFile::encodeName(fileName).toStdString(), true);
  } catch (const endo::video::VideoError& e) {
    error = QString::fromUtf8(e.what());
    return false;
  }
  if (reader_->ScannedWithoutIndex())
    WriteProcessLog("no index in " + fileName + ": its " + QString::number(reader_->FrameCount()) +
                    " frames were found by reading it through");
  const int64_t count = reader_->FrameCount();
  // Scale over rate is the frame's length in seconds, here in 100 ns units: 1001 over 30000 gives
  // 333,667.
  const int64_t frameTime =
      reader_->Rate() > 0 ? std::llround(1e7 * reader_->Scale() / reader_->Rate()) : kDefaultFrameTime;
  duration_ = count * frameTime;
  timing_ = ClipTiming(duration_, count);
  // A speed of 0 or less would divide the timer by nothing: the clip plays at its own rate.
  speed_ = cap_.PlayerSpeedRatio() > 0 ? cap_.PlayerSpeedRatio() : 1.0;
  width_ = reader_->Width();
  height_ = reader_->Height();
  stride_ = endo::video::BgrRowBytes(width_);
  position_.store(0, std::memory_order_release);
  // No frame has this number, so ProgressTick reports the first position of the new clip.
  lastReported_ = -1;
  playing_ = false;
  OpenSound(QFile::encodeName(fileName).toStdString());
  {
    std::lock_guard lock(m_);
    stopping_ = false;
    run_ = false;
    seekTo_ = 0;  // shows the first frame
    fresh_ = false;
  }
  // Started last, because Loop reads the sizes, the timing and the reader without taking m_.
  thread_ = std::thread([this] { Loop(); });
  return true;
}

// Probes the sound layout and creates the output without playing anything yet. Close has already
// reset sound_, so an early return leaves the clip silent. For 16-bit stereo at 44,100 Hz,
// blockAlign is 4 and bytesPerSecond 176,400.
void TClipPlayer::OpenSound(const std::string& file) {
  soundLogged_ = false;
  try {
    const endo::video::AviAudioReader probe(file);
    if (!probe.HasAudio()) return;
    const endo::video::AviAudioOptions layout = probe.Layout();
    endo::video::WaveFormat format;
    format.sampleRate = layout.sampleRate;
    format.channels = layout.channels;
    format.bitsPerSample = layout.bitsPerSample;
    format.blockAlign = layout.channels * layout.bitsPerSample / 8;
    format.bytesPerSecond = format.blockAlign * layout.sampleRate;
    // soundAlign_ is a divisor in PlaySound, so a layout without a positive block size must not
    // get that far.
    if (format.blockAlign <= 0 || format.sampleRate <= 0) return;
    soundFile_ = file;
    soundBytesPerSecond_ = format.bytesPerSecond;
    soundAlign_ = format.blockAlign;
    // The desktop's own sound server, or the one the environment names.
    sound_ = std::make_unique<endo::video::PulsePlayback>(std::string(), format);
  } catch (const endo::video::VideoError&) {
    // Not an AVI file, or its sound unreadable: the picture plays alone.
  }
}

// Called with m_ held, because Loop reads soundFromUs_ under that lock to compare sound and
// picture.
void TClipPlayer::PlaySound(int64_t index) {
  if (!sound_) return;
  if (speed_ != 1.0) {
    if (!soundLogged_) WriteProcessLog("the clip's sound plays at its own speed only: silent at this speed");
    soundLogged_ = true;
    return;
  }
  const int64_t fromUs = index * timing_.AvgFrameTime / 10;
  // Whole sample frames up to the position, read past on the sound's own thread.
  auto skip = static_cast<int64_t>(static_cast<double>(fromUs) * soundBytesPerSecond_ / 1e6);
  // A cut inside a sample frame would shift bytes between channels. Index 1 at a frame time of
  // 333,667 is 33,366 µs, or 5,885 bytes at 176,400 a second, cut to 5,884 for an alignment of 4.
  skip -= skip % soundAlign_;
  struct Reading {
    std::unique_ptr<endo::video::AviAudioReader> reader;
    size_t skip = 0;
  };
  // Shared state that keeps the open reader and the remaining skip from one callback call to the
  // next. The callback holds its own copy of the file name and so touches no member of the player.
  auto reading = std::make_shared<Reading>();
  reading->skip = static_cast<size_t>(skip);
  soundFromUs_ = fromUs;
  sound_->Play([file = soundFile_, reading](std::vector<uint8_t>& pcm) {
    try {
      if (!reading->reader) reading->reader = std::make_unique<endo::video::AviAudioReader>(file);
      for (;;) {
        if (!reading->reader->Read(pcm)) return false;
        if (reading->skip == 0) return true;
        // Blocks wholly before the position are dropped and the one across it loses its front.
        // With 5,884 bytes to skip and blocks of 4,096, the first is dropped and the second
        // delivers its last 2,308 bytes.
        const size_t n = std::min(reading->skip, pcm.size());
        reading->skip -= n;
        pcm.erase(pcm.begin(), pcm.begin() + static_cast<ptrdiff_t>(n));
        if (!pcm.empty()) return true;
      }
    } catch (const endo::video::VideoError&) {
      return false;
    }
  });
}

// Can be called repeatedly, also with nothing open. The flag is set under m_ so that the thread
// cannot miss it between testing its condition and sleeping, and the lock is released before the
// join because Loop needs it to leave. Sound and reader go only after the join, as the thread uses
// both.
void TClipPlayer::Close() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(m_);
      stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  sound_.reset();
  reader_.reset();
  playing_ = false;
}

// From 100 ns units to milliseconds: 400,000 gives 40 at speed 1 and 20 at speed 2. High speeds
// can round to 0, which StartStepping raises to 1.
int TClipPlayer::TimerIntervalMs() const {
  return static_cast<int>(std::lround(static_cast<double>(timing_.AvgFrameTime) / speed_ / 10000.0));
}

// Body of the decoding thread. Choosing and timing a frame happen under m_, decoding and the tap
// run without it, so callers are not held up by a slow frame. While paused, a seek delivers one
// frame and the thread sleeps again.
void TClipPlayer::Loop() {
  std::vector<uint8_t> block(static_cast<size_t>(stride_) * height_);
  TFrameTap& tap = *cap_.Engine().Tap;
  int64_t next = 0;
  Clock::time_point start = Clock::now();
  int64_t startIndex = 0;
  // A value generation_ does not hold in practice, so the first played frame sets the pacing
  // start.
  uint64_t paced = ~uint64_t{0};
  for (;;) {
    int64_t index = 0;
    bool playing = false;
    {
      std::unique_lock lock(m_);
      cv_.wait(lock, [&] { return stopping_ || run_ || seekTo_ >= 0; });
      if (stopping_) return;
      playing = run_;
      // A seek wins over the running order and is consumed here; a later request simply replaces
      // one not yet taken.
      if (seekTo_ >= 0) {
        index = seekTo_;
        seekTo_ = -1;
        paced = ~uint64_t{0};
      } else {
        index = next;
      }
      if (playing && paced != generation_) {
        // Pacing restarts at every run and every seek.
        paced = generation_;
        start = Clock::now();
        startIndex = index;
      }
      if (playing && sound_ && sound_->Starting() && Clock::now() - start < kSoundStartWait) {
        // The picture starts with the sound (an output takes a moment to
        // start a stream), unless the sound keeps it waiting too long.
        next = index;
        // The wait releases m_, so the commands still get through. Storing the index in next
        // beforehand keeps a seek target that has already been taken out of seekTo_.
        cv_.wait_for(lock, std::chrono::milliseconds(5), [&] { return stopping_ || seekTo_ >= 0 || !run_; });
        continue;
      }
      if (playing) {
        // Counted from the pacing start rather than the previous frame, so delays do not add up.
        // Three frames on, at a frame time of 400,000 and speed 2, the frame is due 60 ms after
        // the start.
        auto due = start + std::chrono::microseconds(static_cast<int64_t>(static_cast<double>(index - startIndex) *
                                                                          timing_.AvgFrameTime / 10.0 / speed_));
        int64_t heard = 0;
        // Positive when the frame is ahead of the sound, negative when it is late. Frame index 50
        // at 400,000 lies at 2,000,000 µs; with sound started at 1,000,000 and 980,000 heard, the
        // lead is 20,000 and the frame waits 20 ms.
        const int64_t lead =
            sound_ && sound_->Heard(heard) ? index * timing_.AvgFrameTime / 10 - (soundFromUs_ + heard) : kNoSoundLead;
        if (std::abs(lead) < kSoundLeadLimitUs) {
          // While the sound is heard its clock paces the frames (a clock
          // far off, a stalled output, is not followed); the frame clock
          // goes on from there when it ends.
          due = Clock::now() + std::chrono::microseconds(lead);
          start = due - std::chrono::microseconds(static_cast<int64_t>(static_cast<double>(index - startIndex) *
                                                                       timing_.AvgFrameTime / 10.0 / speed_));
        }
        // True means a stop, seek or pause came in first, so the choice is made anew. A due time
        // already past returns at once: late frames are still shown, not dropped.
        if (cv_.wait_until(lock, due, [&] { return stopping_ || seekTo_ >= 0 || !run_; })) continue;
      }
    }
    if (index >= timing_.FrameCount) index = timing_.FrameCount - 1;
    try {
      reader_->ReadFrame(index, block.data(), stride_);
    } catch (const endo::video::VideoError&) {
      next = index + 1;  // a damaged frame is skipped
      if (next >= timing_.FrameCount) {
        std::lock_guard lock(m_);
        run_ = false;
      }
      continue;
    }
    endo::video::graph::Sample s;
    s.data = block.data();
    s.size = block.size();
    s.stride = stride_;
    s.type = {endo::video::graph::mediatype::Video, endo::video::pixfmt::BGR24, width_, height_, timing_.AvgFrameTime};
    s.sequence = static_cast<uint64_t>(index) + 1;
    s.timeUs = index * timing_.AvgFrameTime / 10;
    tap.OnFrame(s);
    position_.store(index, std::memory_order_release);
    next = index + 1;
    std::lock_guard lock(m_);
    // Copied after the tap has run, so changes it makes to the sample's pixels reach the window,
    // and under m_ because ProgressTick reads the same buffer.
    shown_.assign(s.data, s.data + static_cast<size_t>(stride_) * height_);
    fresh_ = true;
    if (run_ && next >= timing_.FrameCount) {
      run_ = false;
      TVG& e = cap_.Engine();
      // The end handler is not called from this thread. The pending flag is stored before
      // DeferredWork, so whoever sees the second with acquire ordering also sees the first.
      e.EndOfStreamPending.store(true, std::memory_order_release);
      e.DeferredWork.store(true, std::memory_order_release);
    }
  }
}

// Starts from the current position, or from the beginning when the clip stands on its last frame.
// run_ steers the decoding thread, while playing_ is the callers' own view of the state.
void TClipPlayer::Run() {
  if (!reader_ || playing_) return;
  TVG& e = cap_.Engine();
  if (e.PlayerTimer) e.PlayerTimer->stop();
  stepFrames_ = 1;
  {
    std::lock_guard lock(m_);
    if (position_.load() >= timing_.FrameCount - 1) {
      seekTo_ = 0;
      position_.store(0);
    }
    run_ = true;
    ++generation_;
    // Within the same lock as run_ and generation_, so Loop sees the new run together with its
    // sound position.
    PlaySound(position_.load());
  }
  cv_.notify_all();
  playing_ = true;
  e.Tap->SetPlaying(true);
  e.GraphRunState = 2;
  WriteProcessLog("ch graph state running dpr2");
}

// Also ends stepping: it stops the player timer and resets the step, which is why StartStepping
// sets its own step only after calling this.
void TClipPlayer::Pause() {
  TVG& e = cap_.Engine();
  if (e.PlayerTimer) e.PlayerTimer->stop();
  stepFrames_ = 1;
  {
    std::lock_guard lock(m_);
    run_ = false;
  }
  if (sound_) sound_->Stop();
  cv_.notify_all();
  playing_ = false;
  e.Tap->SetPlaying(false);
  e.GraphRunState = 1;
  WriteProcessLog("ch graph state paused dpp");
}

// Takes frames from 1 and clamps them: in a clip of 250 frames, 0 becomes index 0 and 1000 becomes
// index 249.
void TClipPlayer::SeekFrame(int64_t frame) {
  if (!reader_ || timing_.FrameCount <= 0) return;
  const int64_t index = std::clamp<int64_t>(frame - 1, 0, timing_.FrameCount - 1);
  {
    std::lock_guard lock(m_);
    seekTo_ = index;
    // Set before the frame is decoded, so FramePosition answers with the target at once and the
    // next StepTick counts from there.
    position_.store(index, std::memory_order_release);
    ++generation_;
    // Playing on: the sound goes on from the new place.
    if (run_) PlaySound(index);
  }
  cv_.notify_all();
}

// A time inside a frame selects that frame: 1,000,000 at 400,000 per frame gives frame 3. Negative
// times are ignored.
void TClipPlayer::SeekTime(int64_t time) {
  if (time < 0 || timing_.AvgFrameTime <= 0) return;
  SeekFrame(time / timing_.AvgFrameTime + 1);
}

// Stepping wraps only when it starts: forward from the last frame begins at the first, backward
// from the first begins at the last. The steps themselves come from the timer through StepTick.
void TClipPlayer::StartStepping(int frames) {
  TVG& e = cap_.Engine();
  if (!reader_ || !e.PlayerTimer) return;
  if (playing_) Pause();
  stepFrames_ = frames;
  const int64_t frame = FramePosition();
  if (frames > 0 && frame >= timing_.FrameCount) SeekFrame(1);
  if (frames < 0 && frame <= 1) SeekFrame(timing_.FrameCount);
  e.PlayerTimer->setInterval(std::max(1, TimerIntervalMs()));
  e.PlayerTimer->start();
}

void TClipPlayer::StepTick() {
  TVG& e = cap_.Engine();
  if (e.Destroying) return;
  if (e.State != vsPlayer || playing_) {
    e.PlayerTimer->stop();
    return;
  }
  const int64_t frame = FramePosition();
  // Overshooting is left to SeekFrame's clamp. A step of -10 from frame 5 lands on frame 1, and
  // the following tick stops the timer.
  if (stepFrames_ < 0) {
    if (frame < 2) {
      SeekFrame(1);
      e.PlayerTimer->stop();
    } else {
      SeekFrame(frame + stepFrames_);
    }
  } else if (frame < timing_.FrameCount) {
    SeekFrame(frame + stepFrames_);
  } else {
    SeekFrame(timing_.FrameCount);
    e.PlayerTimer->stop();
  }
}

void TClipPlayer::ProgressTick() {
  if (sound_ && !soundLogged_) {
    const std::string why = sound_->Error();
    if (!why.empty()) {
      soundLogged_ = true;
      WriteProcessLog("the clip plays without its sound: " + QString::fromStdString(why));
    }
  }
  {
    // Held while the window takes the pixels, since Loop overwrites shown_. Frames decoded between
    // two ticks replace each other, and only the newest is shown.
    std::lock_guard lock(m_);
    if (fresh_) {
      fresh_ = false;
      if (TVideoWindow* w = VideoWindowOf(cap_)) w->ShowFrame(shown_.data(), width_, height_, stride_);
    }
  }
  const int64_t frame = FramePosition();
  // One report per change of position, so a paused clip stays quiet. The time passed is the end of
  // the frame: frame 1 reports one whole frame time.
  if (frame != lastReported_ && frame > 0) {
    lastReported_ = frame;
    DeliverProgress(cap_, MakeFrameInfo(static_cast<int>(frame), 0, frame * timing_.AvgFrameTime));
  }
}

// Loop has already cleared run_. If a pause or another state came between its flag and this call,
// nothing is left to do and the handler is not called.
void TClipPlayer::EndOfStream() {
  TVG& e = cap_.Engine();
  if (e.State != vsPlayer || !playing_) return;
  playing_ = false;
  e.Tap->SetPlaying(false);
  e.GraphRunState = 1;
  WriteProcessLog("ch graph state paused pne");
  if (cap_.OnPlayerEndOfStream) cap_.OnPlayerEndOfStream(&cap_);
}

// The engine owns the player; callers must not delete it.
TClipPlayer* PlayerOf(TVideoCap& cap) {
  TVG& e = cap.Engine();
  if (!e.Player) e.Player = std::make_unique<TClipPlayer>(cap);
  return e.Player.get();
}

bool OpenPlayerCommand(TVideoCap& cap) {
  TVG& e = cap.Engine();
  const QString name = cap.PlayerFileName();
  e.PlayerOpenError.clear();
  // Each continue goes on to the second attempt, which repeats the checks, so OnPlayerFileNotFound
  // can be called twice for one command.
  for (const bool withGrabber : {true, false}) {
    if (ReportIf(e, e.State == vsCapture, kError, 48, "stop capture first")) {
      e.PlayerOpenError = QStringLiteral("stop capture first");
      continue;
    }
    if (ReportIf(e, name.isEmpty(), kError, 22, "file name not specified")) {
      e.PlayerOpenError = QStringLiteral("file name not specified");
      continue;
    }
    if (!QFileInfo::exists(name)) {
      e.PlayerOpenError = "file not found: " + name;
      ReportError(e, false, kError, 23, "file not found: " + name);
      if (cap.OnPlayerFileNotFound) cap.OnPlayerFileNotFound(&cap, name);
      continue;
    }
    ScopedBusy busy(e);
    e.State = vsPlayer;
    TClipPlayer* player = PlayerOf(cap);
    // The tap is prepared before Open, because the thread started there delivers the first frame
    // right away.
    e.Tap->SetPlayerMode(true);
    e.Tap->SetDelayCount(0);
    e.Tap->SetPlaying(false);
    e.Tap->ResetStatistics();
    e.Tap->SetEnabled(withGrabber && e.FrameGrabber != fg_Disabled);
    WireDrawHook(cap);
    QString why;
    if (!player->Open(name, why)) {
      e.PlayerOpenError = why;
      WriteProcessLog("cannot render " + name + ": " + why);
      ReportError(e, false, kError, 19, "cannot render file");
      e.Tap->SetEnabled(false);
      continue;
    }
    e.VideoWidth = player->Width();
    e.VideoHeight = player->Height();
    e.GraphRunState = 1;
    e.LastTickFrame = -1;
    if (e.FrameTimer) e.FrameTimer->start();
    if (cap.AutoStartPlayer()) {
      player->Run();
    } else {
      // Nothing is running yet; this brings timer, tap and run state to their paused values. The
      // first frame still appears through the seek set in Open.
      player->Pause();
    }
    // A failed first attempt may have left its reason here.
    e.PlayerOpenError.clear();
    if (TVideoWindow* w = VideoWindowOf(cap)) w->Layout();
    if (cap.OnPlayerStarted) cap.OnPlayerStarted(&cap);
    return true;
  }
  ReportError(e, false, kError, 19, "cannot play " + name);
  return false;
}

void PlayerCommand(TVideoCap& cap, int command) {
  TVG& e = cap.Engine();
  // Null outside the player state, so a command without a clip is reported and does not create a
  // player.
  TClipPlayer* player = e.State == vsPlayer ? PlayerOf(cap) : nullptr;
  switch (command) {
    case vcRunPlayer:
      if (!ReportIf(e, player == nullptr, kLogOnly, 6, "no clip opened")) player->Run();
      break;
    case vcPausePlayer:
      if (!ReportIf(e, player == nullptr, kLogOnly, 6, "not playing")) player->Pause();
      break;
    case vcStopPlayer:
      if (!ReportIf(e, player == nullptr, kLogOnly, 6, "not playing")) {
        // Paused first, so the seek shows the opening frame without restarting the sound.
        player->Pause();
        player->SeekTime(0);
      }
      break;
    case vcPlayFastForward:
      if (!ReportIf(e, player == nullptr, kLogOnly, 6, "no clip opened")) {
        player->StartStepping(cap.PlayerFastSeekSpeedRatio());
      }
      break;
    case vcPlayFastBackward:
      if (!ReportIf(e, player == nullptr, kLogOnly, 6, "no clip opened")) {
        player->StartStepping(-cap.PlayerFastSeekSpeedRatio());
      }
      break;
    case vcStepBackward:
      if (!ReportIf(e, player == nullptr, kLogOnly, 6, "no clip opened")) player->StartStepping(-1);
      break;
    default:
      break;
  }
}

}  // namespace endo::capture
