#pragma once
// A small media graph for the capture component: stages (filters) with
// typed pins, connected output to input, made by class identifier. Frames
// run through the chain on the source's streaming thread, passed by
// reference (a stage that needs another layout writes its own buffer). The
// device source's device thread only copies its frames into a short queue
// that the source's streaming thread empties (a full queue loses the frame,
// counted like a frame the device lost).
//
// Stages: device source, converter (the layer's conversions into bottom-up
// BGR rows), smart tee (capture and preview outputs; the preview side drops
// a frame while its previous one is still being delivered), infinite tee,
// grabber tap (a callback per frame), renderer (newest frame in a one-slot
// mailbox for the GUI), null renderer; the file stages (file source,
// encoder, AVI mux, file writer) are in file_stages.h, the DV splitter and
// decoder in dv_stages.h, the audio stages (audio source, audio compressor,
// audio renderer) in audio_stages.h. The tees, grabber taps and null
// renderer pass audio as they pass video.
//
// Threads: building, connecting and removing happen on one thread while the
// graph is stopped; Stop() joins the streaming and writer threads before it
// returns. Stages report what happens on their threads as graph events: the
// receiver is notified once, then takes events until none is left.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/video/video_device.h"

namespace endo::video::graph {

struct Guid {
  std::array<uint8_t, 16> bytes{};
  bool operator==(const Guid&) const = default;
  bool IsNull() const { return *this == Guid{}; }
  // Registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
  std::string ToText() const;
  // Null for a text that is not exactly that form.
  static Guid FromText(const std::string& text);
};

// Class identifiers of the stages.
namespace clsid {
extern const Guid DeviceSource;
extern const Guid FileSource;
extern const Guid Converter;
extern const Guid SmartTee;
extern const Guid InfiniteTee;
extern const Guid GrabberTap;
extern const Guid VideoRenderer;
extern const Guid VideoMixingRenderer;
extern const Guid VideoMixingRenderer9;
extern const Guid NullRenderer;
extern const Guid Encoder;
extern const Guid AviMux;
extern const Guid FileWriter;
extern const Guid AudioRender;
}  // namespace clsid

namespace mediatype {
extern const Guid Video;
extern const Guid Audio;
extern const Guid Stream;  // a multiplexed file stream (mux to file writer)
}  // namespace mediatype

namespace category {
extern const Guid Capture;
extern const Guid Preview;
}  // namespace category

enum PinDirection { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

struct MediaType {
  Guid major;
  uint32_t pixelFormat = 0;
  int width = 0;
  int height = 0;
  int64_t frameTime = 0;  // 100 ns per frame
  // Audio: the wave format (tag 1 PCM) of the samples.
  int formatTag = 0, sampleRate = 0, channels = 0, bitsPerSample = 0;
  bool operator==(const MediaType&) const = default;
};

// One frame on its way through the graph; the bytes are valid during the call.
struct Sample {
  const uint8_t* data = nullptr;
  size_t size = 0;
  int stride = 0;
  MediaType type;
  uint64_t sequence = 0;
  int64_t timeUs = 0;
  uint32_t dropped = 0;
};

class Filter;
class Graph;

// Event codes a graph posts.
namespace event {
inline constexpr int Complete = 1;           // a file source delivered its last frame
inline constexpr int ErrorAbort = 3;         // a stage stopped by a failure (a file write)
inline constexpr int VideoSizeChanged = 10;  // param1 width, param2 height at the renderer
inline constexpr int Paused = 14;
inline constexpr int DeviceLost = 31;  // the device source's device went away; param1 below
inline constexpr int kLostVideoDevice = 0;
inline constexpr int kLostAudioDevice = 1;
}  // namespace event

struct GraphEvent {
  int code = 0;
  int64_t param1 = 0;
  int64_t param2 = 0;
  bool operator==(const GraphEvent&) const = default;
};

class Pin {
 public:
  Pin(Filter* owner, std::string name, PinDirection direction, Guid category = Guid{})
      : owner_(owner), name_(std::move(name)), direction_(direction), category_(category) {}
  Filter* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  PinDirection Direction() const { return direction_; }
  const Guid& Category() const { return category_; }
  Pin* ConnectedTo() const { return connected_; }
  const MediaType& ConnectionMediaType() const { return connection_; }
  // What the pin offers (outputs) or takes (inputs), best first.
  std::vector<MediaType> MediaTypes() const;
  // Stream control: an inactive pin delivers nothing.
  void SetActive(bool active) { active_.store(active, std::memory_order_release); }
  bool Active() const { return active_.load(std::memory_order_acquire); }

 private:
  friend class Graph;
  friend class Filter;
  Filter* owner_;
  std::string name_;
  PinDirection direction_;
  Guid category_;
  Pin* connected_ = nullptr;
  MediaType connection_;
  std::atomic<bool> active_{true};
};

class Filter {
 public:
  explicit Filter(Guid clsid) : clsid_(clsid) {}
  virtual ~Filter() = default;
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  const Guid& ClassId() const { return clsid_; }
  const std::string& Name() const { return name_; }
  Graph* InGraph() const { return graph_; }
  const std::vector<std::unique_ptr<Pin>>& Pins() const { return pins_; }

  // Types an output offers / whether an input takes a type.
  virtual std::vector<MediaType> OutputTypes(const Pin& output) const;
  virtual bool Accepts(const Pin& input, const MediaType& type) const = 0;
  // A frame arriving at an input (streaming thread).
  virtual void Receive(Pin& input, const Sample& sample);
  // Starts the stage's threads; VideoError when it cannot start.
  virtual void Run() {}
  // Stops the stage and joins its threads; nothing when stopped.
  virtual void Stop() {}

 protected:
  // Posts an event to the graph (any thread).
  void PostEvent(int code, int64_t param1 = 0, int64_t param2 = 0);
  Pin& AddPin(const std::string& name, PinDirection direction, Guid category = Guid{});
  // Hands a frame to what the output is connected to.
  static void Deliver(const Pin& output, const Sample& sample);
  // The type an input was connected with (what the outputs then offer).
  virtual void InputConnected(Pin& input) {}

 private:
  friend class Graph;
  Guid clsid_;
  std::string name_;
  Graph* graph_ = nullptr;
  std::vector<std::unique_ptr<Pin>> pins_;
};

// A stage's settings as bytes, to be kept and given back to a later stage
// of its kind (a persistent stream). Stages without settings have none.
class PersistStream {
 public:
  virtual ~PersistStream() = default;
  virtual std::vector<uint8_t> SaveState() const = 0;
  // False when the bytes are no state of this stage; nothing changes then.
  virtual bool LoadState(const std::vector<uint8_t>& bytes) = 0;
};

// A compressor's own settings block, whose size the compressor tells.
class CompressorState {
 public:
  virtual ~CompressorState() = default;
  virtual size_t StateSize() const = 0;
  virtual std::vector<uint8_t> GetState() const = 0;  // StateSize() bytes
  // False when the block is not StateSize() bytes or holds no valid state.
  virtual bool SetState(const std::vector<uint8_t>& bytes) = 0;
};

// The stage's persistent stream or compressor state; null when it has none.
PersistStream* PersistStreamOf(Filter* filter);
CompressorState* CompressorStateOf(Filter* filter);

// Creates a stage by class identifier (file and audio stages included);
// null for an identifier without a stage.
std::unique_ptr<Filter> CreateFilter(const Guid& clsid);
// The device source over an open device (its output pin offers the
// device's current format).
std::unique_ptr<Filter> CreateDeviceSource(std::unique_ptr<VideoDevice> device);

class Graph {
 public:
  Graph();
  ~Graph();
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  // False when the name is taken or the filter is in a graph.
  bool AddFilter(std::unique_ptr<Filter> filter, const std::string& name);
  // Disconnects the filter's pins and frees it; false when it is not here or
  // the graph runs.
  bool RemoveFilter(Filter* filter);
  std::vector<Filter*> Filters() const;
  Filter* FindFilterByName(const std::string& name) const;

  // Connects with the output's type when the input takes it.
  bool ConnectDirect(Pin& output, Pin& input);
  // ConnectDirect, else through a converter added to the graph.
  bool Connect(Pin& output, Pin& input);
  // Breaks the pin's connection (both ends).
  void Disconnect(Pin& pin);

  // Starts the sinks before the sources. False when a stage cannot start:
  // what had started is stopped again and LastError() says why.
  bool Run();
  // Stops the sources first (joining their streaming threads), then the
  // other stages (a mux writes out its queue and finishes its file).
  void Stop();
  bool Running() const { return running_; }
  const std::string& LastError() const { return lastError_; }

  // Events: notify runs on the posting thread when an event arrives and no
  // notification is pending; the receiver then takes events with GetEvent
  // until it returns false, which arms the next notification. An empty
  // notify detaches the receiver (events still queue, up to a bound).
  void SetNotify(std::function<void()> notify);
  void PostEvent(const GraphEvent& event);
  bool GetEvent(GraphEvent& event);
  // Drops waiting events (a cleared graph's events concern nobody).
  void ClearEvents();

 private:
  std::vector<std::unique_ptr<Filter>> filters_;
  bool running_ = false;
  int converters_ = 0;
  std::string lastError_;
  std::mutex eventMutex_;
  std::deque<GraphEvent> events_;
  bool notifyPending_ = false;
  std::function<void()> notify_;
};

// The renderer's newest frame (bottom-up BGR rows), for the GUI thread. A
// frame is copied into the slot only after the GUI asked for one (Request),
// so frames the screen would not show cost nothing.
class RendererMailbox {
 public:
  // Asks for the next frame that arrives.
  void Request() { wanted_.store(true, std::memory_order_release); }
  // Hands the frame over; false when none came since the last take.
  bool Take(std::vector<uint8_t>& bytes, MediaType& type, int& stride);
  uint64_t Delivered() const { return delivered_.load(std::memory_order_acquire); }
  void Put(const Sample& sample);

 private:
  std::atomic<bool> wanted_{false};
  std::mutex m_;
  std::vector<uint8_t> slot_;
  MediaType type_;
  int stride_ = 0;
  bool fresh_ = false;
  std::atomic<uint64_t> delivered_{0};
};
// The device of a device source stage (its controls, inputs and formats);
// null for any other filter.
VideoDevice* DeviceOf(Filter* filter);
// The mailbox of a renderer stage; null for any other filter.
RendererMailbox* MailboxOf(Filter* filter);
// Counters of the null renderer; -1 for any other filter.
int64_t NullRendererFrames(Filter* filter);
// Installs the per-frame callback of a grabber tap (streaming thread);
// false for another filter.
bool SetTapCallback(Filter* filter, std::function<void(const Sample&)> callback);
// Installs a grabber tap's frame transform (streaming thread): it may point
// the sample at bytes of its own (same type, valid until it is called
// again), which then go downstream instead of the frame that arrived.
bool SetTapTransform(Filter* filter, std::function<void(Sample&)> transform);
// Frames a device source lost since it last started: the device's own
// losses (the gaps it reported) and the frames that met its full queue.
struct SourceLosses {
  int64_t device = 0;
  int64_t queue = 0;
};
SourceLosses SourceLossesOf(Filter* source);  // zeros for another filter
// Frames a converter could not convert (damaged) and passed on no further.
int64_t ConverterFailures(Filter* converter);  // 0 for another filter
// Frames a smart tee's preview side dropped.
int64_t SmartTeeDropped(Filter* filter);

}  // namespace endo::video::graph
