#pragma once
// The backend interface of the capture layer. A backend lists devices (each
// with a stable identity beside its display name) and opens them; an open
// device describes its formats, inputs, standards and controls and streams
// frames to a callback on its own streaming thread.
//
// Threads: every call except the callbacks is made from one thread (the
// GUI thread); StopStreaming() and the destructor join the streaming
// thread, so no callback runs after they return.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/video/video_types.h"

namespace endo::video {

inline constexpr int kFlipHorizontal = 1;
inline constexpr int kFlipVertical = 2;

struct DeviceInfo {
  std::string id;       // stable: "v4l2:/dev/v4l/by-id/...", "synthetic:0"
  std::string name;     // what the user sees ("USB Camera")
  std::string path;     // device file, empty for the synthetic device
  bool legacy = false;  // reports only its current format (no format list)
  bool operator==(const DeviceInfo&) const = default;
};

// Frame buffers a device streams into (the capture driver's queue, and the
// synthetic device's likewise): frames captured while the streaming thread
// is held up wait in them, so a hold-up of up to this many frame times,
// less one, loses nothing.
inline constexpr int kCaptureBufferCount = 8;

// One stream capability: a pixel format at a size, with the bounds the
// size may be set within (a discrete size has equal bounds; a stepwise
// range gives its ends and, as its size, the largest).
struct SizeCapability {
  uint32_t pixelFormat = 0;
  int width = 0;
  int height = 0;
  int minWidth = 0;
  int minHeight = 0;
  int maxWidth = 0;
  int maxHeight = 0;
  Fraction rate;  // the first rate offered at width x height (0 when none)
  bool operator==(const SizeCapability&) const = default;
};

class VideoDevice {
 public:
  virtual ~VideoDevice() = default;
  virtual DeviceInfo Info() const = 0;

  // Every pixel format, size and rate the device offers, in its order.
  virtual std::vector<FormatMode> Formats() = 0;
  // The stream capabilities, one per discrete size or range; empty for a
  // legacy device. The default derives them from Formats().
  virtual std::vector<SizeCapability> Capabilities();
  // Whether the device would take exactly this pixel format and size, asked
  // without changing anything. The default looks for it in Formats().
  virtual bool TryFormat(uint32_t pixelFormat, int width, int height);
  virtual StreamFormat GetFormat() = 0;
  // Asks for a format; zero members keep the current value. The device takes
  // its nearest offer; the result is what it took. VideoError FormatRefused
  // when it takes nothing; BadArgument while streaming.
  virtual StreamFormat SetFormat(const StreamFormat& request) = 0;

  virtual std::vector<VideoInput> Inputs() = 0;
  virtual int CurrentInput() = 0;
  // BadArgument outside the inputs.
  virtual void SetInput(int index) = 0;

  // Standards the current input takes (0: none, a digital device).
  virtual uint64_t Standards() = 0;
  virtual uint64_t CurrentStandard() = 0;
  // BadArgument when the mask has no standard the input takes.
  virtual void SetStandard(uint64_t standards) = 0;

  virtual ControlRange QueryControl(ControlFamily family, int index) = 0;
  // False when the control is not available or cannot be read.
  virtual bool GetControl(ControlFamily family, int index, ControlValue& value) = 0;
  // False when unavailable, out of range or refused; nothing changes then.
  virtual bool SetControl(ControlFamily family, int index, const ControlValue& value) = 0;

  // Picture flips the device offers (bits kFlipHorizontal, kFlipVertical),
  // the ones in effect, and a change of them; false when refused.
  virtual int FlipCapabilities() { return 0; }
  virtual int GetFlip() { return 0; }
  virtual bool SetFlip(int flips) { return flips == 0; }

  // Starts the streaming thread. onError reports the end of streaming by a
  // failure (device lost). VideoError when streaming cannot start.
  virtual void StartStreaming(FrameCallback onFrame, StreamErrorCallback onError) = 0;
  // Stops and joins the streaming thread; nothing when not streaming.
  virtual void StopStreaming() = 0;
  virtual bool IsStreaming() const = 0;
};

class VideoBackend {
 public:
  virtual ~VideoBackend() = default;
  // Capture devices present now, in a stable order.
  virtual std::vector<DeviceInfo> Devices() = 0;
  // VideoError NotFound / Busy / NotCapture / OpenFailed with the reason.
  virtual std::unique_ptr<VideoDevice> Open(const std::string& id) = 0;
  // Opens a device this backend listed just now (one of Devices()), without
  // listing again; the default opens it by its id.
  virtual std::unique_ptr<VideoDevice> OpenListed(const DeviceInfo& info) { return Open(info.id); }
};

// Clamps a value into a control's range and onto its steps; false when the
// value lies outside the range (callers then ignore it).
bool ControlValueInRange(const ControlRange& range, int value);

// Nearest offer of a format list to a request (zero members of the request
// match anything; a missing pixel format falls back to the first offered).
// Returns false when the list is empty.
bool NearestMode(const std::vector<FormatMode>& modes, const StreamFormat& request, FormatMode& mode, Fraction& rate);

}  // namespace endo::video
