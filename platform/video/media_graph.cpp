/*
 * Builds and runs a chain of media stages: a graph owns filters, filters own pins, and a
 * connection links an output pin to an input pin with one agreed media type. A frame travels by
 * nested calls: Deliver finds the connected input and calls its owner's Receive, which does its
 * work and calls Deliver again, all on the source's thread. Connections are plain pointers read
 * without a lock, so they must be set up from the source downwards and changed only while the
 * graph is stopped. Counters, pin activity, the renderer mailbox and the event queue are what
 * other threads may touch during a run.
 */
#include "platform/video/media_graph.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/video/audio_stages.h"
#include "platform/video/dv_stages.h"
#include "platform/video/file_stages.h"
#include "platform/video/frame_convert.h"

namespace endo::video::graph {
namespace {

Guid G(const char* text) { return Guid::FromText(text); }

// Length of one frame in 100 ns units, rounded down: 30/1 gives 333333, 30000/1001 gives 333666. A
// rate without a positive numerator gives 0 and avoids the division by zero.
int64_t FrameTime(const Fraction& rate) {
  return rate.numerator > 0 ? 10000000LL * rate.denominator / rate.numerator : 0;
}

bool IsVideo(const MediaType& t) { return t.major == mediatype::Video; }
bool IsVideoOrAudio(const MediaType& t) { return IsVideo(t) || t.major == mediatype::Audio; }

// Stages that pass any video or audio type through unchanged.
class PassThrough : public Filter {
 public:
  using Filter::Filter;
  // An output offers the type of the connected input, so it offers nothing, and cannot be
  // connected, until the input is.
  std::vector<MediaType> OutputTypes(const Pin& output) const override {
    for (const auto& p : Pins()) {
      if (p->Direction() == PINDIR_INPUT && p->ConnectedTo()) return {p->ConnectionMediaType()};
    }
    return {};
  }
  bool Accepts(const Pin&, const MediaType& type) const override { return IsVideoOrAudio(type); }
};

// The device's thread only copies each frame into a free buffer of a small
// queue and returns at once; the stage's streaming thread takes the frames
// through the chain. A slow stage downstream thus never keeps the device
// from its next frame: the queue rides out up to kQueuedFrames frames of
// delay (half a second at 30 frames per second: a streaming thread the
// system holds up for a few hundred milliseconds then catches up). A frame
// meeting a full queue is lost like one the device lost: it shows as a gap
// in the sequence numbers and in the next frame's dropped.
class DeviceSourceFilter : public Filter {
 public:
  static constexpr size_t kQueuedFrames = 16;

  explicit DeviceSourceFilter(std::unique_ptr<VideoDevice> device)
      : Filter(clsid::DeviceSource), device_(std::move(device)) {
    output_ = &AddPin("Capture", PINDIR_OUTPUT, category::Capture);
  }
  // A std::thread destroyed while joinable ends the program, so the thread is joined before the
  // members go.
  ~DeviceSourceFilter() override { Stop(); }
  std::vector<MediaType> OutputTypes(const Pin&) const override {
    const StreamFormat f = device_->GetFormat();
    return {MediaType{mediatype::Video, f.pixelFormat, f.width, f.height, FrameTime(f.rate)}};
  }
  bool Accepts(const Pin&, const MediaType&) const override { return false; }
  void Run() override {
    {
      std::lock_guard lock(m_);
      // EndThread left this true after an earlier run; a new thread would otherwise return as soon
      // as it found the queue empty.
      ending_ = false;
      lost_ = 0;
    }
    deviceLost_.store(0, std::memory_order_relaxed);
    queueLost_.store(0, std::memory_order_relaxed);
    // Set before either thread starts, so Enqueue can read it without the lock.
    type_ = output_->ConnectionMediaType();
    thread_ = std::thread([this] { StreamLoop(); });
    try {
      // The streaming thread already waits when the first frame comes in. The loss event leaves
      // param1 at its default 0, which is kLostVideoDevice.
      device_->StartStreaming([this](const Frame& f) { Enqueue(f); },
                              [this](const VideoError&) { PostEvent(event::DeviceLost); });
    } catch (...) {
      // Without this join the thread would stay joinable, and assigning a new one to thread_ at
      // the next Run would end the program.
      EndThread();
      throw;
    }
  }
  // The device stops first; what it queued still goes through the chain.
  void Stop() override {
    device_->StopStreaming();
    EndThread();
  }
  VideoDevice* Device() const { return device_.get(); }
  // The two counters are read one after the other, so during a run the pair is not a snapshot of a
  // single moment.
  SourceLosses Losses() const {
    return {deviceLost_.load(std::memory_order_relaxed), queueLost_.load(std::memory_order_relaxed)};
  }

 private:
  struct Queued {
    std::vector<uint8_t> bytes;
    Sample sample;
  };

  // Device thread.
  void Enqueue(const Frame& f) {
    // Counted before the queue is looked at, so the device's own losses are totalled even when
    // this frame is lost as well.
    if (f.dropped) deviceLost_.fetch_add(f.dropped, std::memory_order_relaxed);
    std::vector<uint8_t> bytes;
    {
      std::lock_guard lock(m_);
      if (queue_.size() >= kQueuedFrames) {
        // The lost frame and the gap it reported are both carried to the next queued frame. If two
        // frames meet a full queue and the second reports 3 dropped, lost_ is 1 + 4 = 5, while
        // queueLost_ grows by 2 and deviceLost_ by 3.
        lost_ += 1 + f.dropped;
        queueLost_.fetch_add(1, std::memory_order_relaxed);
        return;
      }
      if (!free_.empty()) {
        // Takes over a used buffer with its capacity, so frames of a steady size need no new
        // allocation.
        bytes.swap(free_.back());
        free_.pop_back();
      }
    }
    // Copied outside the lock, so the streaming thread is not kept waiting. The queue cannot have
    // grown past its limit meanwhile, as long as one device thread does all the pushing.
    bytes.assign(f.data, f.data + f.size);
    Queued q;
    q.sample.size = f.size;
    q.sample.stride = f.stride;
    q.sample.type = type_;
    q.sample.sequence = f.sequence;
    q.sample.timeUs = f.timestampUs;
    q.sample.dropped = f.dropped;
    q.bytes = std::move(bytes);
    {
      std::lock_guard lock(m_);
      q.sample.dropped += static_cast<uint32_t>(lost_);
      lost_ = 0;
      queue_.push_back(std::move(q));
    }
    cv_.notify_one();
  }

  // Streaming thread.
  void StreamLoop() {
    for (;;) {
      Queued q;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return ending_ || !queue_.empty(); });
        // The wait ends on a frame or on ending_. Testing the queue rather than ending_ makes the
        // thread deliver all that is left before it returns.
        if (queue_.empty()) return;
        q = std::move(queue_.front());
        queue_.pop_front();
      }
      // The sample waited in the queue without a data pointer; it gets one now that the bytes rest
      // in the local q for the whole delivery.
      q.sample.data = q.bytes.data();
      Deliver(*output_, q.sample);
      std::lock_guard lock(m_);
      // The buffer is free again only after Deliver returns, because the stages downstream read it
      // during the call. A new buffer is made only when none is free, which keeps the number at 17
      // or fewer: 15 queued, one being delivered, one being filled.
      free_.push_back(std::move(q.bytes));
    }
  }

  // Lets the streaming thread deliver what is queued and joins it.
  void EndThread() {
    // Makes a repeated Stop harmless, such as the destructor's after the graph has already stopped
    // the stage.
    if (!thread_.joinable()) return;
    {
      // Set under the lock so that the change cannot fall between the waiting thread's test and
      // its going to sleep, where the wake-up would be missed.
      std::lock_guard lock(m_);
      ending_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  std::unique_ptr<VideoDevice> device_;
  Pin* output_;
  MediaType type_;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Queued> queue_;
  std::vector<std::vector<uint8_t>> free_;
  // Losses since the last queued frame, guarded by m_; the next queued frame takes them into its
  // dropped and resets this to 0.
  uint64_t lost_ = 0;
  bool ending_ = false;
  // Totals since Run, read from any thread.
  std::atomic<int64_t> deviceLost_{0};
  std::atomic<int64_t> queueLost_{0};
};

class ConverterFilter : public Filter {
 public:
  ConverterFilter() : Filter(clsid::Converter) {
    input_ = &AddPin("Input", PINDIR_INPUT);
    output_ = &AddPin("Output", PINDIR_OUTPUT);
  }
  // Size and frame time carry over from the input and only the pixel format changes, so the input
  // has to be connected first.
  std::vector<MediaType> OutputTypes(const Pin&) const override {
    if (!input_->ConnectedTo()) return {};
    MediaType t = input_->ConnectionMediaType();
    t.pixelFormat = pixfmt::BGR24;
    return {t};
  }
  bool Accepts(const Pin&, const MediaType& type) const override {
    return IsVideo(type) && CanConvert(type.pixelFormat) && type.width > 0 && type.height > 0;
  }
  void Receive(Pin&, const Sample& sample) override {
    const MediaType& in = input_->ConnectionMediaType();
    // Rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and gets 16. The buffer is
    // reused from frame to frame, so its content is valid only until the next Receive.
    const int stride = BgrRowBytes(in.width);
    buffer_.resize(static_cast<size_t>(stride) * in.height);
    Frame f;
    f.data = sample.data;
    f.size = sample.size;
    f.stride = sample.stride;
    f.pixelFormat = in.pixelFormat;
    f.width = in.width;
    f.height = in.height;
    try {
      converter_.Convert(f, buffer_.data(), stride);
    } catch (const VideoError&) {
      failed_.fetch_add(1, std::memory_order_relaxed);  // a damaged frame goes no further
      return;
    }
    // The copy keeps sequence, time and dropped, so the stages downstream still see gaps; only the
    // fields that describe the bytes are replaced.
    Sample out = sample;
    out.data = buffer_.data();
    out.size = buffer_.size();
    out.stride = stride;
    out.type = output_->ConnectionMediaType();
    Deliver(*output_, out);
  }
  int64_t Failures() const { return failed_.load(std::memory_order_relaxed); }

 private:
  Pin* input_;
  Pin* output_;
  FrameConverter converter_;
  std::vector<uint8_t> buffer_;
  std::atomic<int64_t> failed_{0};  // read from any thread
};

class SmartTeeFilter : public PassThrough {
 public:
  SmartTeeFilter() : PassThrough(clsid::SmartTee) {
    AddPin("Input", PINDIR_INPUT);
    capture_ = &AddPin("Capture", PINDIR_OUTPUT, category::Capture);
    preview_ = &AddPin("Preview", PINDIR_OUTPUT, category::Preview);
  }
  void Receive(Pin&, const Sample& sample) override {
    // The capture branch has finished with the frame before the preview branch sees it; both run
    // on the calling thread.
    Deliver(*capture_, sample);
    // The preview side is late while its previous frame is still on its way.
    if (previewBusy_.exchange(true, std::memory_order_acq_rel)) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    Deliver(*preview_, sample);
    previewBusy_.store(false, std::memory_order_release);
  }
  std::atomic<int64_t> dropped_{0};

 private:
  Pin* capture_;
  Pin* preview_;
  std::atomic<bool> previewBusy_{false};
};

class InfiniteTeeFilter : public PassThrough {
 public:
  InfiniteTeeFilter() : PassThrough(clsid::InfiniteTee) {
    AddPin("Input", PINDIR_INPUT);
    AddPin("Output1", PINDIR_OUTPUT);
  }
  void Receive(Pin&, const Sample& sample) override {
    for (const auto& p : Pins()) {
      // Deliver ignores an unconnected output, so the spare one needs no test here.
      if (p->Direction() == PINDIR_OUTPUT) Deliver(*p, sample);
    }
  }
  // Keeps one free output.
  void AddFreeOutput() {
    // ConnectDirect calls this after each new connection from the tee. With Output1 just
    // connected, no output is free and one exists, so Output2 is added; if a disconnected output
    // is available, nothing is added.
    for (const auto& p : Pins()) {
      if (p->Direction() == PINDIR_OUTPUT && !p->ConnectedTo()) return;
    }
    int outputs = 0;
    for (const auto& p : Pins()) outputs += p->Direction() == PINDIR_OUTPUT;
    AddPin("Output" + std::to_string(outputs + 1), PINDIR_OUTPUT);
  }
};

class GrabberTapFilter : public PassThrough {
 public:
  GrabberTapFilter() : PassThrough(clsid::GrabberTap) {
    AddPin("Input", PINDIR_INPUT);
    output_ = &AddPin("Output", PINDIR_OUTPUT);
  }
  void Receive(Pin&, const Sample& sample) override {
    // The callback sees the frame as it arrived, before any transform.
    if (callback_) callback_(sample);
    if (transform_) {
      // Copies only the description, not the frame bytes. The transform can point the copy at
      // other bytes without changing the sample that the upstream stage may still hand to other
      // branches.
      Sample out = sample;
      transform_(out);
      Deliver(*output_, out);
      return;
    }
    Deliver(*output_, sample);
  }
  std::function<void(const Sample&)> callback_;
  std::function<void(Sample&)> transform_;

 private:
  Pin* output_;
};

class RendererFilter : public Filter {
 public:
  explicit RendererFilter(const Guid& id) : Filter(id) { AddPin("Input", PINDIR_INPUT); }
  // Taking a single pixel format makes ConnectDirect refuse the others, and that refusal is what
  // leads Graph::Connect to insert a converter.
  bool Accepts(const Pin&, const MediaType& type) const override {
    return IsVideo(type) && type.pixelFormat == pixfmt::BGR24;
  }
  void Receive(Pin&, const Sample& sample) override {
    // A size other than the last frame's is announced (streaming thread only).
    if (sample.type.width != lastWidth_ || sample.type.height != lastHeight_) {
      // A last width of 0 means no frame since the start or the last Stop, so the first frame sets
      // the size without an event.
      if (lastWidth_ != 0) PostEvent(event::VideoSizeChanged, sample.type.width, sample.type.height);
      lastWidth_ = sample.type.width;
      lastHeight_ = sample.type.height;
    }
    mailbox_.Put(sample);
  }
  void Stop() override { lastWidth_ = lastHeight_ = 0; }
  RendererMailbox mailbox_;

 private:
  int lastWidth_ = 0;
  int lastHeight_ = 0;
};

class NullRendererFilter : public Filter {
 public:
  NullRendererFilter() : Filter(clsid::NullRenderer) { AddPin("In", PINDIR_INPUT); }
  bool Accepts(const Pin&, const MediaType& type) const override { return IsVideoOrAudio(type); }
  // Nothing resets the count, so it runs on over several runs of the graph.
  void Receive(Pin&, const Sample&) override { frames_.fetch_add(1, std::memory_order_relaxed); }
  std::atomic<int64_t> frames_{0};
};

}  // namespace

std::string Guid::ToText() const {
  // 32 hex digits, 4 dashes, 2 braces and the closing zero make 39. The bytes are printed in
  // stored order, unlike a Windows GUID structure, whose first three fields are kept as integers.
  char text[39];
  std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

Guid Guid::FromText(const std::string& text) {
  Guid g;
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return {};
  int at = 0;
  for (size_t i = 1; i + 1 < text.size();) {
    // With the brace at 0, the digit groups fill 1-8, 10-13, 15-18, 20-23 and 25-36, which leaves
    // these four places for the dashes. Each group has an even length, so reading in pairs lands
    // exactly on them.
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (text[i] != '-') return {};
      ++i;
      continue;
    }
    auto hex = [](char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int hi = hex(text[i]);
    const int lo = hex(text[i + 1]);
    // A dash or any other stray character inside a pair gives -1 and so makes the whole result
    // null.
    if (hi < 0 || lo < 0 || at >= 16) return {};
    // For the pair 5C, hi is 5 and lo is 12, giving 5 * 16 + 12 = 92.
    g.bytes[at++] = static_cast<uint8_t>(hi * 16 + lo);
    i += 2;
  }
  return at == 16 ? g : Guid{};
}

// Identifiers of our own stages; the renderers keep the identifiers callers know them by.
namespace clsid {
// These constants are computed at program start, so a static initialiser in another source file
// must not count on them being set. A mistyped text would give the null identifier without any
// error.
const Guid DeviceSource = G("{5C0A7D10-3E21-4B6A-9C11-0E0D0A000001}");
const Guid FileSource = G("{5C0A7D10-3E21-4B6A-9C11-0E0D0A000002}");
const Guid Converter = G("{5C0A7D10-3E21-4B6A-9C11-0E0D0A000003}");
const Guid SmartTee = G("{5C0A7D10-3E21-4B6A-9C11-0E0D0A000004}");
const Guid InfiniteTee = G("{5C0A7D10-3E21-4B6A-9C11-0E0D0A000005}");
const Guid GrabberTap = G("{5C0A7D10-3E21-4B6A-9C11-0E0D0A000006}");
const Guid VideoRenderer = G("{70E102B0-5556-11CE-97C0-00AA0055595A}");
const Guid VideoMixingRenderer = G("{B87BEB7B-8D29-423F-AE4D-6582C10175AC}");
const Guid VideoMixingRenderer9 = G("{51B4ABF3-748F-4E3B-A276-C828330E926A}");
const Guid NullRenderer = G("{5C0A7D10-3E21-4B6A-9C11-0E0D0A000007}");
const Guid Encoder = G("{5C0A7D10-3E21-4B6A-9C11-0E0D0A000008}");
const Guid AviMux = G("{5C0A7D10-3E21-4B6A-9C11-0E0D0A000009}");
const Guid FileWriter = G("{5C0A7D10-3E21-4B6A-9C11-0E0D0A00000A}");
const Guid AudioRender = G("{E30629D1-27E5-11CE-875D-00608CB78066}");
}  // namespace clsid

namespace mediatype {
const Guid Video = G("{5C0A7D11-3E21-4B6A-9C11-0E0D0A000001}");
const Guid Audio = G("{5C0A7D11-3E21-4B6A-9C11-0E0D0A000002}");
const Guid Stream = G("{5C0A7D11-3E21-4B6A-9C11-0E0D0A000003}");
}  // namespace mediatype

namespace category {
const Guid Capture = G("{5C0A7D12-3E21-4B6A-9C11-0E0D0A000001}");
const Guid Preview = G("{5C0A7D12-3E21-4B6A-9C11-0E0D0A000002}");
}  // namespace category

std::vector<MediaType> Pin::MediaTypes() const {
  // An output asks its owner afresh at each call, so the answer can change with the owner's input
  // or device; an input knows only the type it is connected with.
  if (direction_ == PINDIR_OUTPUT) return owner_->OutputTypes(*this);
  return connected_ ? std::vector<MediaType>{connection_} : std::vector<MediaType>{};
}

std::vector<MediaType> Filter::OutputTypes(const Pin&) const { return {}; }

void Filter::Receive(Pin&, const Sample&) {}

Pin& Filter::AddPin(const std::string& name, PinDirection direction, Guid category) {
  // Each pin is allocated on its own, so references and peer pointers to it stay valid when the
  // vector grows.
  pins_.push_back(std::make_unique<Pin>(this, name, direction, category));
  return *pins_.back();
}

void Filter::PostEvent(int code, int64_t param1, int64_t param2) {
  // An event from a stage that is in no graph is dropped.
  if (graph_) graph_->PostEvent(GraphEvent{code, param1, param2});
}

void Filter::Deliver(const Pin& output, const Sample& sample) {
  Pin* to = output.connected_;
  // The connection is read without a lock and so must not change during a run; the active flag is
  // atomic and may be switched at any time.
  if (to == nullptr || !output.Active()) return;
  // Returns once the whole chain behind this pin has dealt with the frame, which is why the
  // sample's bytes need to live only for the call.
  to->owner_->Receive(*to, sample);
}

std::unique_ptr<Filter> CreateFilter(const Guid& id) {
  if (id == clsid::Converter) return std::make_unique<ConverterFilter>();
  if (id == clsid::SmartTee) return std::make_unique<SmartTeeFilter>();
  if (id == clsid::InfiniteTee) return std::make_unique<InfiniteTeeFilter>();
  if (id == clsid::GrabberTap) return std::make_unique<GrabberTapFilter>();
  // The three renderer identifiers share one implementation; the stage keeps the one it was asked
  // for as its ClassId.
  if (id == clsid::VideoRenderer || id == clsid::VideoMixingRenderer || id == clsid::VideoMixingRenderer9) {
    return std::make_unique<RendererFilter>(id);
  }
  if (id == clsid::NullRenderer) return std::make_unique<NullRendererFilter>();
  // Identifiers not matched above go to the other stage families in turn, and the last one's
  // answer is returned as it is. A device source needs an open device and is made by
  // CreateDeviceSource instead.
  if (auto dv = CreateDVStage(id)) return dv;
  if (auto audio = CreateAudioStage(id)) return audio;
  return CreateFileStage(id);
}

VideoDevice* DeviceOf(Filter* filter) {
  auto* source = dynamic_cast<DeviceSourceFilter*>(filter);
  return source ? source->Device() : nullptr;
}

std::unique_ptr<Filter> CreateDeviceSource(std::unique_ptr<VideoDevice> device) {
  return std::make_unique<DeviceSourceFilter>(std::move(device));
}

Graph::Graph() = default;

Graph::~Graph() {
  // filters_ is the first member and so is destroyed last, after the event queue and its mutex.
  // Stage threads that post events must therefore be joined here.
  Stop();
  for (const auto& f : filters_) {
    for (const auto& p : f->pins_) Disconnect(*p);
  }
}

bool Graph::AddFilter(std::unique_ptr<Filter> filter, const std::string& name) {
  // The parameter owns the filter, so a refused one is destroyed on return and raw pointers to it
  // become invalid.
  if (!filter || filter->graph_ || running_ || FindFilterByName(name)) return false;
  filter->name_ = name;
  filter->graph_ = this;
  filters_.push_back(std::move(filter));
  return true;
}

bool Graph::RemoveFilter(Filter* filter) {
  if (running_) return false;
  // The pointer is only compared until it is found here, so a filter that is not in this graph is
  // never dereferenced.
  auto it = std::find_if(filters_.begin(), filters_.end(), [&](const auto& f) { return f.get() == filter; });
  if (it == filters_.end()) return false;
  // The peers must forget these pins before erase frees them.
  for (const auto& p : filter->pins_) Disconnect(*p);
  filters_.erase(it);
  return true;
}

std::vector<Filter*> Graph::Filters() const {
  std::vector<Filter*> out;
  for (const auto& f : filters_) out.push_back(f.get());
  return out;
}

Filter* Graph::FindFilterByName(const std::string& name) const {
  for (const auto& f : filters_) {
    if (f->name_ == name) return f.get();
  }
  return nullptr;
}

bool Graph::ConnectDirect(Pin& output, Pin& input) {
  if (running_ || output.direction_ != PINDIR_OUTPUT || input.direction_ != PINDIR_INPUT || output.connected_ ||
      input.connected_ || output.owner_->graph_ != this || input.owner_->graph_ != this) {
    return false;
  }
  // The first offered type that the input accepts wins, and both ends store it. An output that
  // offers nothing yet, such as a tee's before its input is connected, makes this fail.
  for (const MediaType& type : output.owner_->OutputTypes(output)) {
    if (!input.owner_->Accepts(input, type)) continue;
    output.connected_ = &input;
    input.connected_ = &output;
    output.connection_ = input.connection_ = type;
    // Called after both ends are recorded, so the stage can already read the agreed type from its
    // pin.
    input.owner_->InputConnected(input);
    if (auto* tee = dynamic_cast<InfiniteTeeFilter*>(output.owner_)) tee->AddFreeOutput();
    return true;
  }
  return false;
}

bool Graph::Connect(Pin& output, Pin& input) {
  if (ConnectDirect(output, input)) return true;
  // A converter cannot help when one of the pins is already taken.
  if (output.connected_ || input.connected_) return false;
  auto converter = CreateFilter(clsid::Converter);
  Filter* c = converter.get();
  // The number rises even when the attempt fails, so a generated name is not used twice. A running
  // graph is refused here too, by AddFilter.
  if (!AddFilter(std::move(converter), "Converter " + std::to_string(++converters_))) return false;
  // The order in which ConverterFilter's constructor adds its pins: input first, then output.
  Pin& in = *c->pins_[0];
  Pin& out = *c->pins_[1];
  // The input side must come first, because the converter's output has no type to offer before
  // that.
  if (ConnectDirect(output, in) && ConnectDirect(out, input)) return true;
  // Also undoes the first half of the connection if only the second half failed.
  RemoveFilter(c);
  return false;
}

void Graph::Disconnect(Pin& pin) {
  // Clears both ends, and does nothing harmful on a free pin. It does not test running_, so the
  // caller must have stopped the graph.
  if (Pin* other = pin.connected_) {
    other->connected_ = nullptr;
    other->connection_ = MediaType{};
  }
  pin.connected_ = nullptr;
  pin.connection_ = MediaType{};
}

namespace {

// A source is a stage without input pins; Run and Stop take their order from this.
bool IsSource(const Filter& f) {
  return std::none_of(f.Pins().begin(), f.Pins().end(), [](const auto& p) { return p->Direction() == PINDIR_INPUT; });
}

}  // namespace

bool Graph::Run() {
  if (running_) return true;
  lastError_.clear();
  // Sinks first, so no frame meets a stage that is not ready; sources last,
  // the sound before the picture: a sound source returns with its stream
  // up, so that the sound the server has for the recording's first frame
  // is taken.
  std::vector<Filter*> order;
  for (const auto& f : filters_) {
    if (!IsSource(*f)) order.push_back(f.get());
  }
  // The first pass takes the audio sources, the second the remaining sources; within a group the
  // order of adding holds.
  for (const bool sound : {true, false}) {
    for (const auto& f : filters_) {
      if (IsSource(*f) && (f->ClassId() == clsid::AudioSource) == sound) order.push_back(f.get());
    }
  }
  // Set before the stages start, because Stop does nothing unless this is true and is needed to
  // undo a partial start.
  running_ = true;
  for (Filter* f : order) {
    try {
      f->Run();
    } catch (const VideoError& e) {
      lastError_ = f->Name() + ": " + e.what();
      // Stops each stage, also those whose Run was not reached, so a stage's Stop must do no harm
      // before its Run.
      Stop();
      return false;
    }
  }
  return true;
}

void Graph::Stop() {
  if (!running_) return;
  // Sources first: once their threads are joined nothing flows any more.
  for (const auto& f : filters_) {
    // A device source delivers its queued frames during its Stop, so the stages behind it must
    // still be working at this point.
    if (IsSource(*f)) f->Stop();
  }
  for (const auto& f : filters_) {
    if (!IsSource(*f)) f->Stop();
  }
  running_ = false;
}

namespace {
constexpr size_t kMaxWaitingEvents = 256;  // a receiver that never takes them loses the newest
}  // namespace

void Graph::SetNotify(std::function<void()> notify) {
  std::lock_guard lock(eventMutex_);
  notify_ = std::move(notify);
  // A new receiver starts armed, even if the former one never took its events; events already
  // waiting are announced to it at once.
  notifyPending_ = false;
  if (notify_ && !events_.empty()) {
    notifyPending_ = true;
    notify_();
  }
}

void Graph::PostEvent(const GraphEvent& e) {
  std::lock_guard lock(eventMutex_);
  if (events_.size() >= kMaxWaitingEvents) return;
  events_.push_back(e);
  if (notify_ && !notifyPending_) {
    notifyPending_ = true;
    // Runs with eventMutex_ held, so notify must only wake the receiver: calling GetEvent or
    // PostEvent from inside it would deadlock. In return, once SetNotify has returned, the old
    // function is no longer running.
    notify_();
  }
}

bool Graph::GetEvent(GraphEvent& e) {
  std::lock_guard lock(eventMutex_);
  if (events_.empty()) {
    // Only this empty answer arms the next notification. A receiver that stops taking events
    // earlier is not notified again: three quick events cause one call, and all three have to be
    // taken.
    notifyPending_ = false;
    return false;
  }
  e = events_.front();
  events_.pop_front();
  return true;
}

void Graph::ClearEvents() {
  std::lock_guard lock(eventMutex_);
  events_.clear();  // a notification on its way finds nothing and re-arms
}

void RendererMailbox::Put(const Sample& sample) {
  delivered_.fetch_add(1, std::memory_order_release);
  // Every frame is counted, but one request pays for one copy: the exchange clears it, and later
  // frames return here until the next Request.
  if (!wanted_.exchange(false, std::memory_order_acq_rel)) return;
  {
    std::lock_guard lock(m_);
    // Copied because the sample's bytes are valid only during the call; a frame not yet taken is
    // overwritten by the newer one.
    slot_.assign(sample.data, sample.data + sample.size);
    type_ = sample.type;
    stride_ = sample.stride;
    fresh_ = true;
  }
}

bool RendererMailbox::Take(std::vector<uint8_t>& bytes, MediaType& type, int& stride) {
  std::lock_guard lock(m_);
  if (!fresh_) return false;
  // The swap avoids a copy under the lock and leaves the caller's old buffer in the slot, so its
  // memory serves the next Put. When false is returned, the caller's variables are unchanged.
  bytes.swap(slot_);
  type = type_;
  stride = stride_;
  fresh_ = false;
  return true;
}

RendererMailbox* MailboxOf(Filter* filter) {
  auto* r = dynamic_cast<RendererFilter*>(filter);
  return r ? &r->mailbox_ : nullptr;
}

int64_t NullRendererFrames(Filter* filter) {
  auto* n = dynamic_cast<NullRendererFilter*>(filter);
  // -1 tells another kind of filter, or a null pointer, from a renderer that has received no frame
  // yet.
  return n ? n->frames_.load(std::memory_order_relaxed) : -1;
}

bool SetTapCallback(Filter* filter, std::function<void(const Sample&)> callback) {
  auto* t = dynamic_cast<GrabberTapFilter*>(filter);
  if (!t) return false;
  // Stored without a lock while Receive reads it on the streaming thread, so it has to be set
  // while the graph is stopped. An empty function removes the callback.
  t->callback_ = std::move(callback);
  return true;
}

bool SetTapTransform(Filter* filter, std::function<void(Sample&)> transform) {
  auto* t = dynamic_cast<GrabberTapFilter*>(filter);
  if (!t) return false;
  // The same rule as for the callback; with an empty function the tap passes frames on unchanged.
  t->transform_ = std::move(transform);
  return true;
}

// These interfaces are not bases of Filter; the dynamic_cast finds them when the concrete stage
// also derives from them, and gives null otherwise.
PersistStream* PersistStreamOf(Filter* filter) { return dynamic_cast<PersistStream*>(filter); }
CompressorState* CompressorStateOf(Filter* filter) { return dynamic_cast<CompressorState*>(filter); }

SourceLosses SourceLossesOf(Filter* filter) {
  auto* source = dynamic_cast<DeviceSourceFilter*>(filter);
  return source ? source->Losses() : SourceLosses{};
}

int64_t ConverterFailures(Filter* filter) {
  auto* converter = dynamic_cast<ConverterFilter*>(filter);
  // 0 can also mean that the filter is no converter, unlike the -1 that SmartTeeDropped and
  // NullRendererFrames return.
  return converter ? converter->Failures() : 0;
}

int64_t SmartTeeDropped(Filter* filter) {
  auto* t = dynamic_cast<SmartTeeFilter*>(filter);
  return t ? t->dropped_.load(std::memory_order_relaxed) : -1;
}

}  // namespace endo::video::graph
