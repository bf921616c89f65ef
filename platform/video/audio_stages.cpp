/*
 * Carries recorded sound through the media graph as PCM. The source turns device blocks into
 * samples, the compressor passes them on unchanged while holding a compressor name, and the
 * renderer queues them for Qt's sound output, which pulls them at its own pace. The renderer's
 * queue and its output are handed between threads under mutexes, so Run, Receive and Stop may
 * overlap. The free functions at the end reach into these stages by dynamic_cast, or check a value
 * before writing it to the AVI mux's configuration, where a test can make one chosen step fail.
 */
#include "platform/video/audio_stages.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

#include "platform/video/avi_audio.h"

namespace endo::video::graph {
namespace {

// The playback buffer between the streaming thread and the sound output.
constexpr int kPlaybackBufferMs = 500;

// One value for the whole process, so a single step can fail at a time; it stays set until
// SetAviConfigFaultForTests stores another.
std::atomic<int> configFault{static_cast<int>(AviConfigStep::None)};

bool Faulted(AviConfigStep step) { return configFault.load() == static_cast<int>(step); }

class AudioSourceFilter : public Filter {
 public:
  explicit AudioSourceFilter(std::shared_ptr<AudioDevice> device)
      : Filter(clsid::AudioSource), device_(std::move(device)) {
    output_ = &AddPin("Capture", PINDIR_OUTPUT, category::Capture);
  }
  // The device's callbacks hold this filter's address, so streaming is stopped before the members
  // go.
  ~AudioSourceFilter() override { Stop(); }
  std::vector<MediaType> OutputTypes(const Pin&) const override {
    WaveFormat f;
    // Asked of the device on every call, so a format changed since the last call is what gets
    // offered next. A device that can't tell its format offers no types.
    if (!device_->GetFormat(f)) return {};
    return {AudioMediaType(f)};
  }
  bool Accepts(const Pin&, const MediaType&) const override { return false; }
  void Run() override {
    if (!output_->ConnectedTo()) return;  // nothing takes the sound
    // The sample points at the block's bytes without copying them, and Deliver runs inside the
    // device's callback, so slow stages downstream hold up the thread that calls it.
    device_->StartStreaming(
        [this](const AudioBlock& b) {
          Sample s;
          s.data = b.data;
          s.size = b.size;
          s.type = output_->ConnectionMediaType();
          s.sequence = b.sequence;
          s.timeUs = b.captureUs;  // the frames' clock: the mux places the sound by it
          Deliver(*output_, s);
        },
        [this](const VideoError&) { PostEvent(event::DeviceLost, event::kLostAudioDevice); });
  }
  void Stop() override { device_->StopStreaming(); }

 private:
  std::shared_ptr<AudioDevice> device_;
  Pin* output_;
};

class AudioCompressorFilter : public Filter {
 public:
  AudioCompressorFilter() : Filter(clsid::AudioCompressor) {
    input_ = &AddPin("Input", PINDIR_INPUT);
    output_ = &AddPin("Output", PINDIR_OUTPUT);
  }
  // The output offers exactly the type the input was connected with, so the input has to be
  // connected first; until then there is nothing to offer.
  std::vector<MediaType> OutputTypes(const Pin&) const override {
    if (!input_->ConnectedTo()) return {};
    return {input_->ConnectionMediaType()};
  }
  bool Accepts(const Pin&, const MediaType& type) const override { return IsPcmAudio(type); }
  void Receive(Pin&, const Sample& sample) override { Deliver(*output_, sample); }
  // Empty until SetAudioEncoderCompressor stores a listed name. It has no effect on the samples
  // passing through.
  std::string compressor_;

 private:
  Pin* input_;
  Pin* output_;
};

// What the sound output pulls from: the newest samples, bounded; the
// streaming thread pushes, the output's thread reads.
class PlaybackBuffer : public QIODevice {
 public:
  explicit PlaybackBuffer(size_t capacity) : capacity_(capacity) { open(QIODevice::ReadOnly); }
  void Push(const uint8_t* data, size_t size, size_t blockAlign) {
    bool wasEmpty = false;
    {
      std::lock_guard lock(m_);
      wasEmpty = bytes_.empty();
      bytes_.insert(bytes_.end(), data, data + size);
      if (bytes_.size() > capacity_) {
        // The oldest go, in whole sample frames.
        size_t excess = bytes_.size() - capacity_;
        // Rounds the cut up to whole frames, since a partial one would shift the bytes of every
        // later sample. With a capacity of 11025 and 2-byte frames, holding 11026 gives an excess
        // of 1, raised to 2, which leaves 11024.
        excess += (blockAlign - excess % blockAlign) % blockAlign;
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(std::min(excess, bytes_.size())));
      }
    }
    // Only the change from empty to filled is announced. The queued call emits the signal on the
    // buffer's own thread instead of the streaming thread, and after the lock is released.
    if (wasEmpty)
      QMetaObject::invokeMethod(
          this, [this] { emit readyRead(); }, Qt::QueuedConnection);
  }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override {
    std::lock_guard lock(m_);
    return static_cast<qint64>(bytes_.size()) + QIODevice::bytesAvailable();
  }

 protected:
  // An empty buffer gives 0, which tells the reader there is nothing for now; -1 would signal an
  // end or an error.
  qint64 readData(char* data, qint64 maxSize) override {
    std::lock_guard lock(m_);
    const auto n = static_cast<size_t>(std::min<qint64>(maxSize, static_cast<qint64>(bytes_.size())));
    std::copy_n(bytes_.begin(), n, data);
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(n));
    return static_cast<qint64>(n);
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  mutable std::mutex m_;
  std::deque<uint8_t> bytes_;
  size_t capacity_;
};

// 24 bits has no Qt sample format here and becomes Unknown, which makes the renderer's Accepts
// refuse the connection.
QAudioFormat::SampleFormat QtSampleFormat(int bits) {
  switch (bits) {
    case 8:
      return QAudioFormat::UInt8;
    case 16:
      return QAudioFormat::Int16;
    case 32:
      return QAudioFormat::Int32;
    default:
      return QAudioFormat::Unknown;
  }
}

class AudioRendererFilter : public Filter {
 public:
  AudioRendererFilter() : Filter(clsid::AudioRender) { input_ = &AddPin("Audio Input pin (rendered)", PINDIR_INPUT); }
  ~AudioRendererFilter() override { Stop(); }
  bool Accepts(const Pin&, const MediaType& type) const override {
    return IsPcmAudio(type) && QtSampleFormat(type.bitsPerSample) != QAudioFormat::Unknown;
  }
  void Run() override {
    bytes_.store(0, std::memory_order_relaxed);
    const MediaType& t = input_->ConnectionMediaType();
    // Stereo at 16 bits gives 2 * 16 / 8 = 4 bytes. The floor of 1 keeps Push from dividing by
    // zero.
    blockAlign_ = static_cast<size_t>(std::max(1, t.channels * t.bitsPerSample / 8));
    // The sound output lives on the thread that runs the graph (its event
    // loop drives the output); without an application there is none.
    if (QCoreApplication::instance() == nullptr || QThread::currentThread() != QCoreApplication::instance()->thread()) {
      return;
    }
    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (output.isNull()) return;
    QAudioFormat format;
    format.setSampleRate(t.sampleRate);
    format.setChannelCount(t.channels);
    format.setSampleFormat(QtSampleFormat(t.bitsPerSample));
    // Each early return leaves sink_ null, so Receive still counts the bytes but queues nothing.
    if (!output.isFormatSupported(format)) return;
    // Bytes for half a second: 44100 Hz with 4-byte frames gives 44100 * 4 * 500 / 1000 = 88200.
    const auto capacity = static_cast<size_t>(t.sampleRate) * blockAlign_ * kPlaybackBufferMs / 1000;
    auto buffer = std::make_unique<PlaybackBuffer>(std::max(capacity, blockAlign_));
    auto sink = std::make_unique<QAudioSink>(output, format);
    sink->start(buffer.get());
    // Buffer and output are published together once the output has started; samples that arrive
    // earlier find no buffer and are dropped.
    std::lock_guard lock(m_);
    buffer_ = std::move(buffer);
    sink_ = std::move(sink);
  }
  void Stop() override {
    // The output goes before the buffer it reads.
    std::unique_ptr<PlaybackBuffer> buffer;
    // Locals are destroyed in reverse order, so declaring the output after the buffer makes it go
    // first, on every way out.
    std::unique_ptr<QAudioSink> sink;
    {
      // The lock covers only the handover. Once it is released no Push can still be using the
      // buffer, and Receive doesn't wait while the output stops.
      std::lock_guard lock(m_);
      sink = std::move(sink_);
      buffer = std::move(buffer_);
    }
    if (sink) sink->stop();
  }
  void Receive(Pin&, const Sample& sample) override {
    // Counted before looking for a buffer, so the total grows with or without a sound output.
    bytes_.fetch_add(static_cast<int64_t>(sample.size), std::memory_order_relaxed);
    std::lock_guard lock(m_);
    if (buffer_) buffer_->Push(sample.data, sample.size, blockAlign_);
  }
  bool HasOutput() {
    std::lock_guard lock(m_);
    return sink_ != nullptr;
  }
  std::atomic<int64_t> bytes_{0};

 private:
  Pin* input_;
  size_t blockAlign_ = 1;
  std::mutex m_;
  std::unique_ptr<PlaybackBuffer> buffer_;
  // Declared after buffer_ so that it would also be destroyed before it.
  std::unique_ptr<QAudioSink> sink_;
};

}  // namespace

namespace clsid {
const Guid AudioSource = Guid::FromText("{5C0A7D10-3E21-4B6A-9C11-0E0D0A00000B}");
const Guid AudioCompressor = Guid::FromText("{5C0A7D10-3E21-4B6A-9C11-0E0D0A00000C}");
}  // namespace clsid

MediaType AudioMediaType(const WaveFormat& f) {
  MediaType t;
  t.major = mediatype::Audio;
  t.formatTag = f.formatTag;
  t.sampleRate = f.sampleRate;
  t.channels = f.channels;
  t.bitsPerSample = f.bitsPerSample;
  return t;
}

bool IsPcmAudio(const MediaType& t) {
  return t.major == mediatype::Audio && t.formatTag == kWaveFormatPcm && t.sampleRate > 0 && t.channels > 0 &&
         t.bitsPerSample > 0;
}

// The source isn't made here because it needs an open device; CreateAudioSource takes that.
std::unique_ptr<Filter> CreateAudioStage(const Guid& id) {
  if (id == clsid::AudioCompressor) return std::make_unique<AudioCompressorFilter>();
  if (id == clsid::AudioRender) return std::make_unique<AudioRendererFilter>();
  return nullptr;
}

std::unique_ptr<Filter> CreateAudioSource(std::shared_ptr<AudioDevice> device) {
  if (!device) return nullptr;
  return std::make_unique<AudioSourceFilter>(std::move(device));
}

// A null filter fails the cast and returns false, like a filter of another kind. The names are
// fetched once and kept; the binary search relies on them being in ascending std::string order.
bool SetAudioEncoderCompressor(Filter* filter, const std::string& name) {
  auto* c = dynamic_cast<AudioCompressorFilter*>(filter);
  if (!c) return false;
  static const std::vector<std::string> names = AviAudioCompressorNames();
  if (!std::binary_search(names.begin(), names.end(), name)) return false;
  c->compressor_ = name;
  return true;
}

std::string AudioEncoderCompressor(Filter* filter) {
  auto* c = dynamic_cast<AudioCompressorFilter*>(filter);
  return c ? c->compressor_ : std::string();
}

int64_t AudioRendererBytes(Filter* filter) {
  auto* r = dynamic_cast<AudioRendererFilter*>(filter);
  return r ? r->bytes_.load(std::memory_order_relaxed) : -1;
}

bool AudioRendererHasOutput(Filter* filter) {
  auto* r = dynamic_cast<AudioRendererFilter*>(filter);
  return r && r->HasOutput();
}

void SetAviConfigFaultForTests(AviConfigStep step) { configFault.store(static_cast<int>(step)); }

// The Query fault acts only here: the setters below get the configuration directly and look only
// at their own step.
AviMuxConfig* QueryAviConfig(Filter* mux) { return Faulted(AviConfigStep::Query) ? nullptr : AviMuxConfigOf(mux); }

bool SetOutputCompatibilityIndex(Filter* mux, bool compatibilityIndex) {
  AviMuxConfig* config = AviMuxConfigOf(mux);
  if (!config || Faulted(AviConfigStep::CompatibilityIndex)) return false;
  config->compatibilityIndex = compatibilityIndex;
  return true;
}

// The number counts input pins alone, in the order of Pins(). With pins output, input A, input B,
// stream 1 means B. A number past the last input matches nothing and is refused, while -1 skips
// the search. A refusal leaves the earlier setting in place.
bool SetMasterStream(Filter* mux, int stream) {
  AviMuxConfig* config = AviMuxConfigOf(mux);
  if (!config || Faulted(AviConfigStep::MasterStream) || stream < -1) return false;
  if (stream >= 0) {
    // The master must be a stream the file gets.
    int index = 0;
    bool connected = false;
    for (const auto& p : mux->Pins()) {
      if (p->Direction() != PINDIR_INPUT) continue;
      if (index++ == stream) connected = p->ConnectedTo() != nullptr;
    }
    if (!connected) return false;
  }
  config->masterStream = stream;
  return true;
}

bool SetInterleavingMode(Filter* mux, int mode) {
  AviMuxConfig* config = AviMuxConfigOf(mux);
  if (!config || Faulted(AviConfigStep::Interleaving) || mode < 0 || mode > 3) return false;
  config->interleaving = mode;
  return true;
}

}  // namespace endo::video::graph
