#include "capture/video/frame_tap.h"

#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/video/frame_convert.h"

namespace endo::capture {

using endo::video::graph::Sample;

TFrameTap::TFrameTap() { overlay_.store(std::make_shared<const TOverlayConfig>()); }

// A frame captured before a change but drawn after it (it waited in the
// device's or the graph's buffers) keeps the settings of its own moment, so
// that a change the user makes shows in the recording at the moment it was
// made, in step with the sound. Frames whose time lies further back than this
// come from a clock of their own (a clip, a camcorder's tape) and take the
// settings in force.
constexpr int64_t kFramesOnTheirWayUs = 1000000;

void TFrameTap::SetOverlay(std::shared_ptr<const TOverlayConfig> config) {
  auto timed = std::make_shared<TOverlayConfig>(*config);
  timed->SinceUs =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  timed->Before.reset();
  timed->Generation = ++generation_;
  if (const std::shared_ptr<const TOverlayConfig> old = overlay_.load()) {
    // One step back only: the chain never grows.
    auto before = std::make_shared<TOverlayConfig>(*old);
    before->Before.reset();
    timed->Before = std::move(before);
  }
  overlay_.store(std::move(timed));
}
std::shared_ptr<const TOverlayConfig> TFrameTap::Overlay() const { return overlay_.load(); }

void TFrameTap::ResetStatistics() { resetPending_.store(true, std::memory_order_release); }

bool TFrameTap::RequestGrab() {
  if (grabReady_.load(std::memory_order_acquire) || grabPending_.load(std::memory_order_acquire)) return false;
  grabGeneration_.store(overlay_.load()->Generation, std::memory_order_release);
  bool expected = false;
  return grabPending_.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
}

void TFrameTap::CancelGrab() {
  grabPending_.store(false, std::memory_order_release);
  if (grabReady_.exchange(false, std::memory_order_acq_rel)) grabbed_ = Grabbed{};
}

bool TFrameTap::TakeGrabbed(Grabbed& grabbed) {
  if (grabReady_.load(std::memory_order_acquire)) {
    grabbed = std::move(grabbed_);
    grabbed.Burst = false;
    grabbed_ = Grabbed{};
    grabReady_.store(false, std::memory_order_release);
    return true;
  }
  if (burstReady_.load(std::memory_order_acquire)) {
    grabbed = std::move(grabbed_);
    grabbed.Burst = true;
    grabbed_ = Grabbed{};
    burstReady_.store(false, std::memory_order_release);
    return true;
  }
  return false;
}

bool TFrameTap::TakePlayerFrame(Grabbed& grabbed) {
  std::lock_guard lock(m_);
  if (!havePlayerFrame_) return false;
  grabbed = playerFrame_;
  grabbed.Image = playerFrame_.Image.copy();
  return true;
}

void TFrameTap::SetBurst(bool on, int count, int interval) {
  burstCount_.store(count, std::memory_order_relaxed);
  burstInterval_.store(interval, std::memory_order_relaxed);
  if (on) {
    burstLeft_.store(count, std::memory_order_relaxed);
    intervalLeft_.store(interval, std::memory_order_relaxed);
  }
  burstMode_.store(on, std::memory_order_release);
}

void TFrameTap::CountExternal(int64_t frames) {
  const int64_t nowUs =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  if (resetPending_.exchange(false, std::memory_order_acq_rel)) {
    baseFrame_ = frames;
    baseTimeUs_ = nowUs;
    dropped_ = 0;
    baseDropped_.store(DroppedCount ? DroppedCount() : 0, std::memory_order_release);
  }
  if (frames == rawFrames_.load(std::memory_order_relaxed)) return;
  rawFrames_.store(frames, std::memory_order_release);
  std::lock_guard lock(m_);
  latest_ =
      MakeFrameInfo(static_cast<int>(frames - baseFrame_), static_cast<int>(Dropped()), (nowUs - baseTimeUs_) * 10);
}

int64_t TFrameTap::Dropped() const {
  if (!DroppedCount) return dropped_;
  return std::max<int64_t>(0, DroppedCount() - baseDropped_.load(std::memory_order_acquire));
}

TFrameInfo TFrameTap::LatestInfo() const {
  std::lock_guard lock(m_);
  TFrameInfo info = latest_;
  // Frames may have been lost since the newest frame passed (behind it, at
  // the writer); until counting restarts the record stays as it was.
  if (DroppedCount && !resetPending_.load(std::memory_order_acquire)) info.DroppedFrames = static_cast<int>(Dropped());
  return info;
}

void TFrameTap::CopyGrab(const QImage& frame, const TFrameInfo& info, uint64_t generation) {
  if (grabReady_.load(std::memory_order_acquire) || burstReady_.load(std::memory_order_acquire)) return;
  bool take = false;
  bool burst = false;
  if (grabPending_.load(std::memory_order_acquire)) {
    // A frame drawn with settings older than the grab's waits for the next.
    if (generation < grabGeneration_.load(std::memory_order_acquire)) return;
    take = true;
  } else if (burstMode_.load(std::memory_order_acquire)) {
    take = true;
    if (burstInterval_.load(std::memory_order_relaxed) > 0) {
      if (intervalLeft_.load(std::memory_order_relaxed) <= 0) {
        intervalLeft_.store(burstInterval_.load(std::memory_order_relaxed), std::memory_order_relaxed);
      } else {
        intervalLeft_.fetch_sub(1, std::memory_order_relaxed);
        take = false;
      }
    }
    if (take && burstCount_.load(std::memory_order_relaxed) > 0) {
      if (burstLeft_.load(std::memory_order_relaxed) <= 0) {
        burstMode_.store(false, std::memory_order_release);
        take = false;
      } else {
        burstLeft_.fetch_sub(1, std::memory_order_relaxed);
      }
    }
    burst = take;
  }
  if (!take) return;
  grabbed_.Image = frame.convertToFormat(QImage::Format_RGB32);
  grabbed_.FrameNumber = info.FrameNumber;
  grabbed_.FrameTime = info.FrameTime;
  if (burst) {
    burstReady_.store(true, std::memory_order_release);
  } else {
    grabPending_.store(false, std::memory_order_release);
    grabReady_.store(true, std::memory_order_release);
  }
}

namespace {

// dst = ~src, eight bytes a step.
void InvertBytes(const uint8_t* src, uint8_t* dst, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    std::memcpy(&v, src + i, 8);
    v = ~v;
    std::memcpy(dst + i, &v, 8);
  }
  for (; i < n; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
}

// Bottom-up rows of a sample into a top-down image of the same size, or
// back; with invert every byte is inverted on the way (one pass for both).
void FlipRows(const uint8_t* from, int fromStride, uint8_t* to, int toStride, int rowBytes, int height,
              bool invert = false) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = from + static_cast<ptrdiff_t>(y) * fromStride;
    uint8_t* dst = to + static_cast<ptrdiff_t>(height - 1 - y) * toStride;
    if (invert) {
      InvertBytes(src, dst, static_cast<size_t>(rowBytes));
    } else {
      std::memcpy(dst, src, static_cast<size_t>(rowBytes));
    }
  }
}

}  // namespace

void TFrameTap::OnFrame(Sample& sample) {
  if (!enabled_.load(std::memory_order_acquire)) return;
  DrawFrame(sample);
  if (!ring_.empty()) DelayThroughRing(sample);
}

void TFrameTap::SetDelayCount(int count) {
  ring_.assign(static_cast<size_t>(std::max(0, count)), {});
  ringSlot_ = 0;
  ringFilledOnce_ = false;
}

bool TFrameTap::TakeDelayRingFilled() { return ringFilled_.exchange(false, std::memory_order_acq_rel); }

void TFrameTap::DelayThroughRing(Sample& sample) {
  if (sample.data == nullptr || sample.size == 0) return;
  // This frame goes into the ring; the oldest one leaves in its place, so
  // what continues is count - 1 frames old.
  std::vector<uint8_t>& slot = ring_[ringSlot_];
  slot.assign(sample.data, sample.data + sample.size);
  ringSlot_ = (ringSlot_ + 1) % ring_.size();
  const std::vector<uint8_t>& oldest = ring_[ringSlot_];
  if (oldest.size() != sample.size) return;
  sample.data = oldest.data();
  if (!ringFilledOnce_) {
    ringFilledOnce_ = true;
    ringFilled_.store(true, std::memory_order_release);
  }
}

void TFrameTap::DrawFrame(Sample& sample) {
  const auto started = std::chrono::steady_clock::now();
  const bool player = playerMode_.load(std::memory_order_acquire);
  if (resetPending_.exchange(false, std::memory_order_acq_rel)) {
    baseFrame_ = rawFrames_.load(std::memory_order_relaxed);
    baseTimeUs_ = sample.timeUs;
    dropped_ = 0;
    baseDropped_.store(DroppedCount ? DroppedCount() : 0, std::memory_order_release);
  }
  if (!player || playing_.load(std::memory_order_acquire)) rawFrames_.fetch_add(1, std::memory_order_acq_rel);
  dropped_ += sample.dropped;
  const int64_t raw = rawFrames_.load(std::memory_order_relaxed);
  // In player state the sample time is the clip position.
  const int64_t frameTime = player ? sample.timeUs * 10 : (sample.timeUs - baseTimeUs_) * 10;
  const TFrameInfo info = MakeFrameInfo(static_cast<int>(raw - baseFrame_), static_cast<int>(Dropped()), frameTime);
  {
    std::lock_guard lock(m_);
    latest_ = info;
  }
  const auto& type = sample.type;
  if (sample.data == nullptr || type.pixelFormat != endo::video::pixfmt::BGR24 || type.width <= 0 || type.height <= 0) {
    return;
  }
  std::shared_ptr<const TOverlayConfig> config = overlay_.load();
  if (!player && config->Before && sample.timeUs < config->SinceUs &&
      config->SinceUs - sample.timeUs <= kFramesOnTheirWayUs)
    config = config->Before;
  const bool draws = config->DrawsAnything() || static_cast<bool>(DrawHook);
  const bool grabs = grabPending_.load(std::memory_order_acquire) || burstMode_.load(std::memory_order_acquire);
  if (!draws && !grabs && !player) return;

  const int rowBytes = type.width * 3;
  const int stride0 = sample.stride > 0 ? sample.stride : endo::video::BgrRowBytes(type.width);
  if (!grabs && !player && !DrawHook) {
    // Overlays only: one pass (with the inversion) into the output, and
    // shapes and text drawn on a top-down strip of the rows they cover.
    if (sample.size < static_cast<size_t>(stride0) * type.height) return;
    out_.resize(static_cast<size_t>(stride0) * type.height);
    for (int y = 0; y < type.height; ++y) {
      const uint8_t* src = sample.data + static_cast<ptrdiff_t>(y) * stride0;
      uint8_t* dst = out_.data() + static_cast<ptrdiff_t>(y) * stride0;
      if (config->InvertedColors) {
        InvertBytes(src, dst, static_cast<size_t>(rowBytes));
      } else {
        std::memcpy(dst, src, static_cast<size_t>(rowBytes));
      }
    }
    const QString text = config->TextEnabled && !config->Segments.empty()
                             ? BuildFrameText(config->Segments, info, QDateTime::currentDateTime())
                             : QString();
    const QRect band = OverlayBounds(*config, text, QSize(type.width, type.height));
    if (!band.isEmpty()) {
      if (strip_.width() != type.width || strip_.height() < band.height()) {
        strip_ = QImage(type.width, std::max(band.height(), strip_.height()), QImage::Format_BGR888);
      }
      // Top-down row y of the frame is bottom-up row height - 1 - y of the output.
      auto outRow = [&](int y) { return out_.data() + static_cast<ptrdiff_t>(type.height - 1 - y) * stride0; };
      for (int y = band.top(); y <= band.bottom(); ++y) {
        std::memcpy(strip_.scanLine(y - band.top()), outRow(y), static_cast<size_t>(rowBytes));
      }
      {
        QPainter p(&strip_);
        p.setClipRect(0, 0, type.width, band.height());
        p.translate(0, -band.top());
        PaintOverlays(p, *config, text, type.height);
      }
      for (int y = band.top(); y <= band.bottom(); ++y) {
        std::memcpy(outRow(y), strip_.constScanLine(y - band.top()), static_cast<size_t>(rowBytes));
      }
    }
    sample.data = out_.data();
    sample.size = out_.size();
    sample.stride = stride0;
    lastCallbackUs_.store(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count(),
        std::memory_order_relaxed);
    return;
  }
  if (work_.width() != type.width || work_.height() != type.height) {
    work_ = QImage(type.width, type.height, QImage::Format_BGR888);
  }
  const int stride = sample.stride > 0 ? sample.stride : endo::video::BgrRowBytes(type.width);
  if (sample.size < static_cast<size_t>(stride) * type.height) return;
  // Inversion is the first overlay: done in the copy unless the grab must see the clean frame.
  const bool invertInCopy = config->InvertedColors && !config->CaptureBeforeDrawing;
  FlipRows(sample.data, stride, work_.bits(), static_cast<int>(work_.bytesPerLine()), rowBytes, type.height,
           invertInCopy);

  auto draw = [&] {
    DrawOverlays(work_, *config, info, QDateTime::currentDateTime(), !invertInCopy);
    if (DrawHook) DrawHook(info, work_);
  };
  if (!config->CaptureBeforeDrawing && draws) draw();
  CopyGrab(work_, info, config->Generation);
  if (config->CaptureBeforeDrawing && draws) draw();
  if (player) {
    std::lock_guard lock(m_);
    playerFrame_.Image = work_.convertToFormat(QImage::Format_RGB32);
    playerFrame_.FrameNumber = info.FrameNumber;
    playerFrame_.FrameTime = info.FrameTime;
    havePlayerFrame_ = true;
  }
  if (draws) {
    out_.resize(static_cast<size_t>(stride) * type.height);
    FlipRows(work_.constBits(), static_cast<int>(work_.bytesPerLine()), out_.data(), stride, rowBytes, type.height);
    sample.data = out_.data();
    sample.size = out_.size();
    sample.stride = stride;
  }
  lastCallbackUs_.store(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count(),
      std::memory_order_relaxed);
}

}  // namespace endo::capture
