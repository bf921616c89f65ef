#pragma once
// The synthetic capture device: listed like a real one, with configurable
// sizes, frame rates, pixel formats, inputs, standards and controls, a
// deterministic test pattern and injectable faults. Without a camera it
// lets the whole capture path run (and the tests drive every failure).
//
// The pattern of frame n: eight vertical colour bars, rotated by the input
// index; the top eighth of the frame shows them shifted by four; a 16-pixel
// moving bar starts at x = (8 n) mod width and takes the bar colour whose
// index is the brightness value mod 8. Bars and bands are 2-pixel aligned,
// so every YUV format carries the pattern exactly.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/video/video_device.h"

namespace endo::video {

namespace fault {
inline constexpr unsigned OpenFails = 1u << 0;           // Open throws OpenFailed
inline constexpr unsigned Busy = 1u << 1;                // Open throws Busy
inline constexpr unsigned FormatRefused = 1u << 2;       // SetFormat throws FormatRefused
inline constexpr unsigned NoFrames = 1u << 3;            // streaming starts, no frame comes
inline constexpr unsigned ShortFrames = 1u << 4;         // every frame has half its bytes
inline constexpr unsigned CorruptFrames = 1u << 5;       // every frame's bytes are damaged
inline constexpr unsigned LostWhileStreaming = 1u << 6;  // device lost after lostAfterFrames
inline constexpr unsigned LateFirstFrame = 1u << 7;      // first frame after firstFrameDelayMs
}  // namespace fault

struct SyntheticConfig {
  std::string name = "Synthetic Camera";
  std::vector<uint32_t> pixelFormats = {pixfmt::YUYV, pixfmt::MJPEG, pixfmt::NV12, pixfmt::BGR24};
  std::vector<std::pair<int, int>> sizes = {{640, 480}, {1280, 720}, {1920, 1080}};
  std::vector<Fraction> rates = {{30, 1}, {25, 1}};
  // A stepwise size range (both zero: none): every size within it, the
  // sizes list then holding only its two ends.
  std::pair<int, int> stepMin{0, 0};
  std::pair<int, int> stepMax{0, 0};
  // A legacy device lists no capabilities; only setting a format tells
  // what it takes.
  bool legacy = false;
  // The device can flip its picture horizontally and vertically.
  bool flip = false;
  std::vector<VideoInput> inputs = {{"Camera", InputType::Camera, 0}};
  ControlRange procAmp[ProcAmpCount];
  ControlRange camera[CameraCount];
  unsigned faults = 0;
  int lostAfterFrames = 0;
  int firstFrameDelayMs = 0;

  SyntheticConfig();  // default controls
};

// Parses "name=Card;formats=YUYV,MJPG;sizes=720x576,640x480;rates=25,30000/1001;
// inputs=Composite:composite:PAL|NTSC,S-Video:svideo:PAL;faults=busy,lost@10,late@500;
// stepwise=160x120-1920x1080;legacy=1;flip=1", or "dv=pal" / "dv=ntsc" (and a
// name) for a DV camcorder (SyntheticDVConfig).
// An input given by name only ("inputs=Composite,S-Video") is the connector
// its name says, a camera when it names none.
// Empty text or "1" gives the defaults. VideoError BadArgument names the
// part it cannot read.
SyntheticConfig ParseSyntheticConfig(const std::string& text);

// A DV camcorder: interleaved DV frames with sound (synthetic_dv.h), PAL
// 720 x 576 at 25 frames a second or NTSC 720 x 480 at 30000/1001; no
// picture controls.
SyntheticConfig SyntheticDVConfig(bool pal);

// BGR colours of the eight bars (what every conversion must give).
extern const uint8_t kSyntheticBarsBgr[8][3];

// The pattern of one frame as bottom-up BGR rows (BgrRowBytes stride).
struct PatternState {
  int width = 0;
  int height = 0;
  uint64_t frameNumber = 0;
  int input = 0;
  int brightness = 0;
};
void RenderSyntheticPattern(const PatternState& state, uint8_t* block, int stride);
// The same frame in a device pixel format, packed (PackedStride); MJPEG at quality 90.
std::vector<uint8_t> EncodeSyntheticFrame(const PatternState& state, uint32_t pixelFormat);

// A device's frame kept from one delivery to the next: each Update writes
// only the bytes of the columns whose pattern changed (the moving bar), so a
// frame costs about as much as the bar, not as the picture. The bytes equal
// EncodeSyntheticFrame's for the same state; MJPEG is encoded whole.
class SyntheticFrameBuffer {
 public:
  void Update(const PatternState& state, uint32_t pixelFormat);
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  std::shared_ptr<const void> templates_;  // the rows the bytes were made from
  uint32_t format_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool valid_ = false;
};

class SyntheticBackend : public VideoBackend {
 public:
  explicit SyntheticBackend(std::vector<SyntheticConfig> devices);
  std::vector<DeviceInfo> Devices() override;
  std::unique_ptr<VideoDevice> Open(const std::string& id) override;

 private:
  std::vector<SyntheticConfig> devices_;
};

}  // namespace endo::video
