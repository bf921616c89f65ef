#include "platform/video/file_stages.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/video/audio_stages.h"
#include "platform/video/avi_file.h"
#include "platform/video/avi_packets.h"
#include "platform/video/frame_convert.h"

namespace endo::video::graph {
namespace {

constexpr int kDefaultFrameBuffers = 5;
// A test's slow writer: microseconds each frame waits before it is written.
std::atomic<int> writeDelayForTests{0};
// The longest run of lost frames a recording holds the frame before for.
constexpr int64_t kMaxHeldSeconds = 60;
// The sound that waits for the first frame before it is placed; a first
// sound further than this from the first frame has a clock of its own and
// starts with the file.
constexpr int64_t kMaxAudioLeadSeconds = 5;
// The most sound kept back for a picture that has not come: a source that
// makes its sound ahead (a generator) hands it over in pieces of up to a
// few seconds, which run ahead of the picture by as much; what lies beyond
// the picture's end when the recording stops is left out.
constexpr int64_t kMaxAudioTailSeconds = 4;
constexpr char kUncompressed[] = "rawvideo";

bool IsBgrVideo(const MediaType& t) {
  return t.major == mediatype::Video && t.pixelFormat == pixfmt::BGR24 && t.width > 0 && t.height > 0;
}

// A DV camcorder's interleaved frames, written to the file as they come.
bool IsDVPackets(const MediaType& t) {
  return t.major == mediatype::Video && t.pixelFormat == pixfmt::DVSD && t.width > 0 && t.height > 0;
}

// Asks a stage's thread to stop (under the stage's lock) and joins it.
void StopThread(std::thread& thread, std::mutex& m, std::condition_variable& cv, bool& stopping) {
  if (!thread.joinable()) return;
  {
    std::lock_guard lock(m);
    stopping = true;
  }
  cv.notify_all();
  thread.join();
}

// Frames per second of a frame time in 100 ns units, reduced.
Fraction RateOf(int64_t frameTime) {
  if (frameTime <= 0) return {25, 1};
  const int64_t g = std::gcd<int64_t, int64_t>(10000000, frameTime);
  const int64_t num = 10000000 / g;
  const int64_t den = frameTime / g;
  if (num > INT32_MAX || den > INT32_MAX) return {25, 1};
  return {static_cast<int>(num), static_cast<int>(den)};
}

// The encoder's one setting, the quantiser scale, is both its persistent
// state and its compressor's state block: a 32-bit little-endian number.
constexpr size_t kEncoderStateBytes = 4;

std::vector<uint8_t> QualityBytes(int quality) {
  std::vector<uint8_t> bytes(kEncoderStateBytes);
  for (size_t i = 0; i < kEncoderStateBytes; ++i)
    bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(quality) >> (8 * i));
  return bytes;
}

// The quality the bytes hold; 0 when they hold none.
int QualityOf(const std::vector<uint8_t>& bytes) {
  if (bytes.size() != kEncoderStateBytes) return 0;
  uint32_t v = 0;
  for (size_t i = 0; i < kEncoderStateBytes; ++i) v |= uint32_t(bytes[i]) << (8 * i);
  const auto quality = static_cast<int32_t>(v);
  return quality >= 1 && quality <= 31 ? quality : 0;
}

class EncoderFilter : public Filter, public PersistStream, public CompressorState {
 public:
  std::vector<uint8_t> SaveState() const override { return QualityBytes(quality_); }
  bool LoadState(const std::vector<uint8_t>& bytes) override { return TakeQuality(bytes); }
  size_t StateSize() const override { return kEncoderStateBytes; }
  std::vector<uint8_t> GetState() const override { return QualityBytes(quality_); }
  bool SetState(const std::vector<uint8_t>& bytes) override { return TakeQuality(bytes); }

  EncoderFilter() : Filter(clsid::Encoder) {
    input_ = &AddPin("Input", PINDIR_INPUT);
    output_ = &AddPin("Output", PINDIR_OUTPUT);
  }
  std::vector<MediaType> OutputTypes(const Pin&) const override {
    if (!input_->ConnectedTo()) return {};
    return {input_->ConnectionMediaType()};
  }
  bool Accepts(const Pin&, const MediaType& type) const override { return IsBgrVideo(type); }
  void Receive(Pin&, const Sample& sample) override { Deliver(*output_, sample); }
  std::string compressor_ = kUncompressed;
  int quality_ = AviWriterOptions{}.quality;

 private:
  bool TakeQuality(const std::vector<uint8_t>& bytes) {
    const int quality = QualityOf(bytes);
    if (quality == 0) return false;
    quality_ = quality;
    return true;
  }

  Pin* input_;
  Pin* output_;
};

class FileWriterFilter : public Filter {
 public:
  FileWriterFilter() : Filter(clsid::FileWriter) { AddPin("in", PINDIR_INPUT); }
  bool Accepts(const Pin&, const MediaType& type) const override { return type.major == mediatype::Stream; }
  std::string fileName_;
  bool keepFileSize_ = false;
};

class AviMuxFilter : public Filter {
 public:
  AviMuxFilter() : Filter(clsid::AviMux) {
    input_ = &AddPin("Input 01", PINDIR_INPUT);
    output_ = &AddPin("AVI Out", PINDIR_OUTPUT);
    audioInput_ = &AddPin("Input 02", PINDIR_INPUT);
  }
  ~AviMuxFilter() override { Stop(); }
  std::vector<MediaType> OutputTypes(const Pin&) const override { return {MediaType{mediatype::Stream}}; }
  bool Accepts(const Pin& pin, const MediaType& type) const override {
    return &pin == audioInput_ ? IsPcmAudio(type) : IsBgrVideo(type) || IsDVPackets(type);
  }

  void Run() override {
    auto* writer = output_->ConnectedTo() ? dynamic_cast<FileWriterFilter*>(output_->ConnectedTo()->Owner()) : nullptr;
    if (!input_->ConnectedTo()) throw VideoError(VideoErrorCode::BadArgument, "The AVI mux has no input");
    if (!writer || writer->fileName_.empty()) {
      throw VideoError(VideoErrorCode::FileError, "The AVI mux has no file writer with a file name");
    }
    const MediaType& in = input_->ConnectionMediaType();
    frameTime_ = in.frameTime;
    AviWriterOptions options;
    auto* encoder = dynamic_cast<EncoderFilter*>(input_->ConnectedTo()->Owner());
    options.compressor = encoder ? encoder->compressor_ : kUncompressed;
    if (encoder) options.quality = encoder->quality_;
    options.width = in.width;
    options.height = in.height;
    options.rate = RateOf(in.frameTime);
    options.keepFileSize = writer->keepFileSize_;
    if (IsDVPackets(in)) {
      AviPacketStream dv{nullptr, "dvvideo", in.width, in.height, {options.rate.denominator, options.rate.numerator}};
      packets_ = std::make_unique<AviPacketWriter>(writer->fileName_, std::vector{dv}, options.keepFileSize);
      frameBytes_ = 0;  // packets keep their own sizes
    } else {
      options.interleave = config_.interleaving != 0;
      if (const Pin* from = audioInput_->ConnectedTo()) {
        const MediaType& a = audioInput_->ConnectionMediaType();
        options.audio = {AudioEncoderCompressor(from->Owner()), a.sampleRate, a.channels, a.bitsPerSample};
        options.audioMaster = config_.masterStream == 1;
        audioRate_ = a.sampleRate;
        audioAlign_ = static_cast<size_t>(std::max(1, a.channels * a.bitsPerSample / 8));
        audioSilence_ = a.bitsPerSample == 8 ? 0x80 : 0x00;
      }
      file_ = std::make_unique<AviWriter>(writer->fileName_, options);  // raises when it cannot be created
      stride_ = BgrRowBytes(in.width);
      frameBytes_ = static_cast<size_t>(stride_) * in.height;
    }
    {
      // Each run is a recording of its own: counters and failure start afresh.
      std::lock_guard lock(m_);
      stopping_ = false;
      failed_ = false;
      error_.clear();
      lastSequence_ = 0;
      haveSequence_ = false;
      havePosition_ = false;
      nextPosition_ = 0;
      haveFirstFrame_ = false;
      audioPlaced_ = false;
      audioHeld_.clear();
      audioSkipBytes_ = 0;
      audioTail_.clear();
      audioWritten_ = 0;
      lastFrameUs_ = 0;
      written_.store(0, std::memory_order_relaxed);
      dropped_.store(0, std::memory_order_relaxed);
      gaps_.store(0, std::memory_order_relaxed);
    }
    thread_ = std::thread([this] { WriterLoop(); });
  }

  void Stop() override {
    if (!thread_.joinable()) return;
    StopThread(thread_, m_, cv_, stopping_);
    file_.reset();
    packets_.reset();
  }

  // Streaming thread: one producer per input.
  void Receive(Pin& pin, const Sample& sample) override {
    if (&pin == audioInput_) {
      ReceiveAudio(sample);
      return;
    }
    CountGap(sample);
    std::vector<uint8_t> buffer;
    {
      std::lock_guard lock(m_);
      lastFrameUs_ = std::max(lastFrameUs_, sample.timeUs);  // a frame lost here still took its time
      if (failed_ || !thread_.joinable() || queue_.size() >= static_cast<size_t>(frameBuffers_) ||
          sample.size < frameBytes_) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
      }
      if (!free_.empty()) {
        buffer.swap(free_.back());
        free_.pop_back();
      }
    }
    // The copy runs outside the lock; only this thread adds to the queue.
    const size_t bytes = packets_ ? sample.size : frameBytes_;
    buffer.resize(bytes);
    std::memcpy(buffer.data(), sample.data, bytes);
    {
      std::lock_guard lock(m_);
      queue_.push_back(Queued{std::move(buffer), sample.sequence, sample.timeUs});
      if (!haveFirstFrame_) {
        haveFirstFrame_ = true;
        firstFrameUs_ = sample.timeUs;
      }
    }
    cv_.notify_all();
  }

  int64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

  MuxCounters Counters() {
    MuxCounters c;
    c.written = written_.load(std::memory_order_acquire);
    c.queueDropped = dropped_.load(std::memory_order_relaxed);
    c.sequenceGaps = gaps_.load(std::memory_order_relaxed);
    std::lock_guard lock(m_);
    c.error = error_;
    return c;
  }

  int frameBuffers_ = kDefaultFrameBuffers;
  std::function<void(uint64_t)> beforeWrite_;
  AviMuxConfig config_;

 private:
  // The audio source's thread: the sound goes into the file as it comes (the
  // file exists from Run until the sources are stopped). Its first sample is
  // placed by its capture time (the sample's time, on the frames' clock)
  // against the first frame's, so that the file's sound and picture start at
  // the same moment: silence before a sound that starts later, the sound
  // from before the first frame left out; sound that comes before the first
  // frame waits for it. The rest follows by its count. Sound beyond the
  // newest frame waits in a tail until the picture comes (kMaxAudioTailSeconds),
  // so that at the end the sound stops with the picture's last frame, however
  // late the picture's source stopped before the sound's.
  void ReceiveAudio(const Sample& sample) {
    bool haveFrame = false;
    int64_t firstFrameUs = 0;
    {
      std::lock_guard lock(m_);
      if (failed_ || !file_) return;
      haveFrame = haveFirstFrame_;
      firstFrameUs = firstFrameUs_;
    }
    try {
      if (!audioPlaced_) {
        if (audioHeld_.empty()) audioHeldUs_ = sample.timeUs;
        audioHeld_.insert(audioHeld_.end(), sample.data, sample.data + sample.size);
        const auto heldLimit = static_cast<size_t>(audioRate_) * audioAlign_ * kMaxAudioLeadSeconds;
        if (!haveFrame && audioHeldUs_ > 0 && audioHeld_.size() < heldLimit) return;
        PlaceHeldAudio(haveFrame, firstFrameUs);
        return;
      }
      WriteAudioAfterSkip(sample.data, sample.size);
    } catch (const VideoError& e) {
      Fail(e.what());
    }
  }

  // Places the sound held so far: silence before it, or what lies before
  // the first frame left out (of it and of the sound to come).
  void PlaceHeldAudio(bool haveFrame, int64_t firstFrameUs) {
    audioPlaced_ = true;
    int64_t offset = 0;  // sample frames from the first frame to the first sound
    if (haveFrame && audioHeldUs_ > 0 && std::abs(audioHeldUs_ - firstFrameUs) < kMaxAudioLeadSeconds * 1000000) {
      offset = std::llround(static_cast<double>(audioHeldUs_ - firstFrameUs) * audioRate_ / 1e6);
    }
    if (offset > 0) {
      const std::vector<uint8_t> silence(static_cast<size_t>(offset) * audioAlign_, audioSilence_);
      QueueAudio(silence.data(), silence.size());
    }
    audioSkipBytes_ = static_cast<size_t>(std::max<int64_t>(0, -offset)) * audioAlign_;
    WriteAudioAfterSkip(audioHeld_.data(), audioHeld_.size());
    audioHeld_ = {};
  }

  void WriteAudioAfterSkip(const uint8_t* data, size_t bytes) {
    const size_t skip = std::min(bytes, audioSkipBytes_);
    audioSkipBytes_ -= skip;
    if (skip < bytes) QueueAudio(data + skip, bytes - skip);
  }

  // Writes the sound up to the end of the newest frame, the rest into the tail.
  void QueueAudio(const uint8_t* data, size_t bytes) {
    audioTail_.insert(audioTail_.end(), data, data + bytes);
    const auto tailLimit = static_cast<size_t>(audioRate_) * audioAlign_ * kMaxAudioTailSeconds;
    size_t out = TailUpTo(PictureEnd());
    if (audioTail_.size() - out > tailLimit) out = audioTail_.size() - tailLimit;
    WriteAudioOut(out);
  }
  // The bytes of the tail that lie before the sample frame end.
  size_t TailUpTo(int64_t end) const {
    const auto tailFrames = static_cast<int64_t>(audioTail_.size() / audioAlign_);
    return static_cast<size_t>(std::clamp<int64_t>(end - audioWritten_, 0, tailFrames)) * audioAlign_;
  }
  // The sound's sample frames up to the end of the newest frame the picture's
  // source gave (written or lost); no limit before the first frame. (Where
  // the sound is the file's clock, the frames' rate is set by its length:
  // sound beyond the picture would stretch it.)
  int64_t PictureEnd() {
    std::lock_guard lock(m_);
    if (!haveFirstFrame_ || frameTime_ <= 0) return std::numeric_limits<int64_t>::max();
    return std::llround((static_cast<double>(lastFrameUs_ - firstFrameUs_) + frameTime_ / 10.0) * audioRate_ / 1e6);
  }
  void WriteAudioOut(size_t bytes) {
    bytes = std::min(bytes, audioTail_.size()) / audioAlign_ * audioAlign_;
    if (bytes == 0) return;
    file_->WriteAudio(audioTail_.data(), bytes);
    audioTail_.erase(audioTail_.begin(), audioTail_.begin() + static_cast<ptrdiff_t>(bytes));
    audioWritten_ += static_cast<int64_t>(bytes / audioAlign_);
  }

  struct Queued {
    std::vector<uint8_t> bytes;
    uint64_t sequence = 0;
    int64_t timeUs = 0;  // capture time
  };

  // Where a frame goes in the file, in frame times from the first frame: at
  // its capture time, so that frames lost before it (which the file holds
  // as the frame before them, shown on) keep the recording as long as the
  // time it took. Never before the place after the previous frame; a jump
  // of the clock beyond kMaxHeldSeconds is no loss and is not held.
  int64_t PositionOf(int64_t timeUs) {
    if (!havePosition_) {
      havePosition_ = true;
      firstTimeUs_ = timeUs;
    }
    int64_t at = nextPosition_;
    if (frameTime_ > 0) {
      const int64_t byTime = std::llround(static_cast<double>(timeUs - firstTimeUs_) * 10.0 / frameTime_);
      if (byTime > at && (byTime - at) * frameTime_ <= kMaxHeldSeconds * 10000000) at = byTime;
    }
    nextPosition_ = at + 1;
    return at;
  }

  void CountGap(const Sample& sample) {
    uint64_t lost = sample.dropped;
    if (haveSequence_ && sample.sequence > lastSequence_ + 1) {
      lost = std::max<uint64_t>(lost, sample.sequence - lastSequence_ - 1);
    }
    haveSequence_ = true;
    lastSequence_ = sample.sequence;
    if (lost) gaps_.fetch_add(static_cast<int64_t>(lost), std::memory_order_relaxed);
  }

  void Fail(const std::string& why) {
    {
      std::lock_guard lock(m_);
      if (!error_.empty()) return;
      error_ = why;
      failed_ = true;
      dropped_.fetch_add(static_cast<int64_t>(queue_.size()), std::memory_order_relaxed);
      queue_.clear();
    }
    PostEvent(event::ErrorAbort);
  }

  void WriterLoop() {
    for (;;) {
      Queued item;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) break;
        item = std::move(queue_.front());
        queue_.pop_front();
      }
      if (beforeWrite_) beforeWrite_(item.sequence);
      if (const int delay = writeDelayForTests.load(std::memory_order_relaxed))
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
      const int64_t position = PositionOf(item.timeUs);
      try {
        if (packets_) {
          packets_->WriteVideoPacket(item.bytes.data(), item.bytes.size(), position);
        } else {
          file_->WriteFrame(item.bytes.data(), stride_, position);
        }
        written_.fetch_add(1, std::memory_order_release);
      } catch (const VideoError& e) {
        Fail(e.what());
      }
      std::lock_guard lock(m_);
      free_.push_back(std::move(item.bytes));
    }
    try {
      // Sound still waiting to be placed (the sources are stopped by now).
      if (file_ && !audioPlaced_ && !audioHeld_.empty()) {
        bool haveFrame = false;
        int64_t firstFrameUs = 0;
        {
          std::lock_guard lock(m_);
          haveFrame = haveFirstFrame_;
          firstFrameUs = firstFrameUs_;
        }
        PlaceHeldAudio(haveFrame, firstFrameUs);
      }
      if (file_) {
        // Frames lost after the last one written (a full queue at the end)
        // took their time too: the file holds the last frame over it, as it
        // holds the frame before one lost between frames, and the sound
        // covers it.
        int64_t pictureEnd = PictureEnd();
        if (havePosition_ && frameTime_ > 0) {
          int64_t lastUs = 0;
          {
            std::lock_guard lock(m_);
            lastUs = lastFrameUs_;
          }
          const int64_t end = std::llround(static_cast<double>(lastUs - firstTimeUs_) * 10.0 / frameTime_) + 1;
          if (end > nextPosition_ && (end - nextPosition_) * frameTime_ <= kMaxHeldSeconds * 10000000) {
            file_->HoldLastFrameTo(end);
            nextPosition_ = end;
          }
        }
        // The sound that waited for the picture, up to the picture's end.
        const int64_t written = std::llround(static_cast<double>(nextPosition_) * frameTime_ * audioRate_ / 1e7);
        pictureEnd = std::max(pictureEnd, written);
        WriteAudioOut(TailUpTo(pictureEnd));
        audioTail_.clear();
      }
      packets_ ? packets_->Finish() : file_->Finish();
    } catch (const VideoError& e) {
      Fail(e.what());
    }
  }

  Pin* input_;
  Pin* output_;
  Pin* audioInput_;
  std::unique_ptr<AviWriter> file_;
  std::unique_ptr<AviPacketWriter> packets_;  // instead of file_ for DV frames
  int stride_ = 0;
  size_t frameBytes_ = 0;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Queued> queue_;
  std::vector<std::vector<uint8_t>> free_;
  bool stopping_ = false;
  bool failed_ = false;
  std::string error_;
  // The first frame's capture time (under m_).
  bool haveFirstFrame_ = false;
  int64_t firstFrameUs_ = 0;
  int64_t lastFrameUs_ = 0;  // the newest frame's
  // Streaming thread only.
  uint64_t lastSequence_ = 0;
  bool haveSequence_ = false;
  // The audio source's thread only (set by Run before it starts).
  int audioRate_ = 0;
  size_t audioAlign_ = 1;
  uint8_t audioSilence_ = 0;
  bool audioPlaced_ = false;
  std::vector<uint8_t> audioHeld_;
  int64_t audioHeldUs_ = 0;
  size_t audioSkipBytes_ = 0;
  std::vector<uint8_t> audioTail_;  // placed, not written yet
  int64_t audioWritten_ = 0;        // sample frames in the file
  // Writer thread only (set by Run before it starts).
  int64_t frameTime_ = 0;
  bool havePosition_ = false;
  int64_t firstTimeUs_ = 0;
  int64_t nextPosition_ = 0;
  std::atomic<int64_t> written_{0};
  std::atomic<int64_t> dropped_{0};
  std::atomic<int64_t> gaps_{0};
};

class FileSourceFilter : public Filter {
 public:
  FileSourceFilter() : Filter(clsid::FileSource) { output_ = &AddPin("Output", PINDIR_OUTPUT); }
  ~FileSourceFilter() override { Stop(); }
  std::vector<MediaType> OutputTypes(const Pin&) const override {
    if (!reader_) return {};
    const int64_t frameTime = reader_->Rate() > 0 ? 10000000LL * reader_->Scale() / reader_->Rate() : 0;
    return {MediaType{mediatype::Video, pixfmt::BGR24, reader_->Width(), reader_->Height(), frameTime}};
  }
  bool Accepts(const Pin&, const MediaType&) const override { return false; }

  bool Open(const std::string& fileName, std::string& error) {
    if (thread_.joinable()) {
      error = "The file source is running";
      return false;
    }
    try {
      reader_ = std::make_unique<AviReader>(fileName);
    } catch (const VideoError& e) {
      reader_.reset();
      error = e.what();
      return false;
    }
    return true;
  }

  void Run() override {
    if (!reader_) throw VideoError(VideoErrorCode::BadArgument, "The file source has no file");
    stopping_ = false;
    thread_ = std::thread([this] { StreamLoop(); });
  }

  void Stop() override { StopThread(thread_, m_, cv_, stopping_); }

  int64_t FrameCount() const { return reader_ ? reader_->FrameCount() : -1; }
  bool paced_ = true;

 private:
  void StreamLoop() {
    const MediaType type = output_->ConnectionMediaType();
    const int stride = BgrRowBytes(reader_->Width());
    std::vector<uint8_t> block(static_cast<size_t>(stride) * reader_->Height());
    const auto start = std::chrono::steady_clock::now();
    const int64_t frameTime = OutputTypes(*output_).front().frameTime;
    for (int64_t i = 0; i < reader_->FrameCount(); ++i) {
      try {
        reader_->ReadFrame(i, block.data(), stride);
      } catch (const VideoError&) {
        PostEvent(event::ErrorAbort, i);
        return;
      }
      Sample s;
      s.data = block.data();
      s.size = block.size();
      s.stride = stride;
      s.type = type;
      s.sequence = static_cast<uint64_t>(i) + 1;
      s.timeUs = i * frameTime / 10;
      Deliver(*output_, s);
      std::unique_lock lock(m_);
      const auto due = start + std::chrono::microseconds((i + 1) * frameTime / 10);
      if (paced_ ? cv_.wait_until(lock, due, [&] { return stopping_; }) : stopping_) return;
    }
    PostEvent(event::Complete);
  }

  Pin* output_;
  std::unique_ptr<AviReader> reader_;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  bool stopping_ = false;
};

}  // namespace

std::unique_ptr<Filter> CreateFileStage(const Guid& id) {
  if (id == clsid::FileSource) return std::make_unique<FileSourceFilter>();
  if (id == clsid::Encoder) return std::make_unique<EncoderFilter>();
  if (id == clsid::AviMux) return std::make_unique<AviMuxFilter>();
  if (id == clsid::FileWriter) return std::make_unique<FileWriterFilter>();
  return nullptr;
}

bool SetEncoderCompressor(Filter* filter, const std::string& name) {
  auto* e = dynamic_cast<EncoderFilter*>(filter);
  if (!e) return false;
  if (name.empty()) {
    e->compressor_ = kUncompressed;
    return true;
  }
  static const std::vector<std::string> names = AviCompressorNames();
  if (!std::binary_search(names.begin(), names.end(), name)) return false;
  e->compressor_ = name;
  return true;
}

bool SetEncoderQuality(Filter* filter, int quality) {
  auto* e = dynamic_cast<EncoderFilter*>(filter);
  if (!e || quality < 1 || quality > 31) return false;
  e->quality_ = quality;
  return true;
}

int EncoderQuality(Filter* filter) {
  auto* e = dynamic_cast<EncoderFilter*>(filter);
  return e ? e->quality_ : 0;
}

std::string EncoderCompressor(Filter* filter) {
  auto* e = dynamic_cast<EncoderFilter*>(filter);
  return e ? e->compressor_ : std::string();
}

AviMuxConfig* AviMuxConfigOf(Filter* filter) {
  auto* m = dynamic_cast<AviMuxFilter*>(filter);
  return m ? &m->config_ : nullptr;
}

bool SetMuxFrameBuffers(Filter* filter, int frames) {
  auto* m = dynamic_cast<AviMuxFilter*>(filter);
  if (!m || frames < 1) return false;
  m->frameBuffers_ = frames;
  return true;
}

void SetMuxWriteDelayForTests(std::chrono::microseconds delay) {
  writeDelayForTests.store(static_cast<int>(delay.count()), std::memory_order_relaxed);
}

int64_t MuxDroppedFrames(Filter* filter) {
  auto* m = dynamic_cast<AviMuxFilter*>(filter);
  return m ? m->Dropped() : 0;
}

MuxCounters MuxCountersOf(Filter* filter) {
  auto* m = dynamic_cast<AviMuxFilter*>(filter);
  return m ? m->Counters() : MuxCounters{};
}

bool SetMuxBeforeWrite(Filter* filter, std::function<void(uint64_t)> hook) {
  auto* m = dynamic_cast<AviMuxFilter*>(filter);
  if (!m) return false;
  m->beforeWrite_ = std::move(hook);
  return true;
}

bool SetWriterFileName(Filter* filter, const std::string& fileName) {
  auto* w = dynamic_cast<FileWriterFilter*>(filter);
  if (!w) return false;
  w->fileName_ = fileName;
  return true;
}

bool SetWriterKeepsFileSize(Filter* filter, bool keep) {
  auto* w = dynamic_cast<FileWriterFilter*>(filter);
  if (!w) return false;
  w->keepFileSize_ = keep;
  return true;
}

std::string WriterFileName(Filter* filter) {
  auto* w = dynamic_cast<FileWriterFilter*>(filter);
  return w ? w->fileName_ : std::string();
}

bool OpenFileSource(Filter* filter, const std::string& fileName, std::string& error) {
  auto* f = dynamic_cast<FileSourceFilter*>(filter);
  if (!f) {
    error = "Not a file source";
    return false;
  }
  return f->Open(fileName, error);
}

bool SetFileSourcePaced(Filter* filter, bool paced) {
  auto* f = dynamic_cast<FileSourceFilter*>(filter);
  if (!f) return false;
  f->paced_ = paced;
  return true;
}

int64_t FileSourceFrameCount(Filter* filter) {
  auto* f = dynamic_cast<FileSourceFilter*>(filter);
  return f ? f->FrameCount() : -1;
}

}  // namespace endo::video::graph
