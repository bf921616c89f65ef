#pragma once
// Plain types of the capture layer: pixel formats, frame sizes and rates,
// inputs, analog standards, controls and the frame handed to a streaming
// callback. Failures are VideoError with a code and an English message.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/exception.h"

namespace endo::video {

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

// Pixel formats the layer converts (V4L2's four-character codes).
namespace pixfmt {
inline constexpr uint32_t YUYV = FourCC('Y', 'U', 'Y', 'V');    // Y0 U Y1 V
inline constexpr uint32_t UYVY = FourCC('U', 'Y', 'V', 'Y');    // U Y0 V Y1
inline constexpr uint32_t NV12 = FourCC('N', 'V', '1', '2');    // Y plane, interleaved U V plane
inline constexpr uint32_t YUV420 = FourCC('Y', 'U', '1', '2');  // Y, U, V planes (I420)
inline constexpr uint32_t MJPEG = FourCC('M', 'J', 'P', 'G');
inline constexpr uint32_t RGB24 = FourCC('R', 'G', 'B', '3');   // bytes red, green, blue
inline constexpr uint32_t BGR24 = FourCC('B', 'G', 'R', '3');   // bytes blue, green, red
inline constexpr uint32_t BGRX32 = FourCC('X', 'R', '2', '4');  // bytes blue, green, red, unused
inline constexpr uint32_t DVSD = FourCC('d', 'v', 's', 'd');    // interleaved DV frames (dv_format.h)
}  // namespace pixfmt

// "YUYV", or "0x12345678" when the code is not printable.
std::string FourCCText(uint32_t code);
// The code of a four-character text ("MJPG"); 0 when the text is not four characters.
uint32_t FourCCFromText(const std::string& text);

// Failure codes of the layer; the message says what happened in English.
enum class VideoErrorCode {
  NotFound = 1,   // no such device
  Busy,           // another program holds the device
  NotCapture,     // the device cannot capture or stream
  OpenFailed,     // any other failure to open
  FormatRefused,  // the device refused every format asked
  BadArgument,    // index or value outside what the device offers
  Io,             // a device call failed
  DeviceLost,     // the device went away
  Timeout,        // no frame came in time
  FileError,      // an AVI file could not be read or written
  Unsupported,    // the device or build lacks the feature
};

class VideoError : public Exception {
 public:
  VideoError(VideoErrorCode code, const std::string& message) : Exception(message), code_(code) {}
  VideoErrorCode Code() const { return code_; }

 private:
  VideoErrorCode code_;
};

// Frames per second as a fraction (30000/1001 for NTSC).
struct Fraction {
  int numerator = 0;
  int denominator = 1;
  double Value() const { return denominator ? static_cast<double>(numerator) / denominator : 0.0; }
  bool operator==(const Fraction&) const = default;
};

// One size a pixel format offers, with the frame rates offered at it.
struct FormatMode {
  uint32_t pixelFormat = 0;
  int width = 0;
  int height = 0;
  std::vector<Fraction> rates;
  bool operator==(const FormatMode&) const = default;
};

// What the device streams now (or what a request asks; zero members mean
// "keep the current one").
struct StreamFormat {
  uint32_t pixelFormat = 0;
  int width = 0;
  int height = 0;
  Fraction rate;
  int stride = 0;          // bytes per row of the first plane
  uint32_t imageSize = 0;  // bytes of one whole frame
  bool operator==(const StreamFormat&) const = default;
};

// Physical kind of an input. Analog connectors keep the crossbar connector
// numbers (tuner 1, composite 2, S-video 3, component 5) that stored routing
// texts use; a camera sensor has no connector.
enum class InputType { Camera = 0, Tuner = 1, Composite = 2, SVideo = 3, Component = 5, Other = 99 };

struct VideoInput {
  std::string name;
  InputType type = InputType::Other;
  uint64_t standards = 0;  // analog standards the input takes (mask below)
};

// The connector a named input stands for, as a capture card names it:
// "S-Video"/"SVideo", "Composite", "Component"; any other input that takes
// analog standards is composite, one without them a camera.
InputType InputTypeFromName(const std::string& name, uint64_t standards);

// Analog video standards, one bit each (the values of the capture
// component's stored standard masks).
namespace standard {
inline constexpr uint64_t None = 0;
inline constexpr uint64_t NTSC_M = 0x1, NTSC_M_J = 0x2, NTSC_433 = 0x4;
inline constexpr uint64_t PAL_B = 0x10, PAL_D = 0x20, PAL_G = 0x40, PAL_H = 0x80, PAL_I = 0x100, PAL_M = 0x200,
                          PAL_N = 0x400, PAL_60 = 0x800;
inline constexpr uint64_t SECAM_B = 0x1000, SECAM_D = 0x2000, SECAM_G = 0x4000, SECAM_H = 0x8000, SECAM_K = 0x10000,
                          SECAM_K1 = 0x20000, SECAM_L = 0x40000, SECAM_L1 = 0x80000;
inline constexpr uint64_t PAL_N_COMBO = 0x100000;
inline constexpr uint64_t AllPAL = PAL_B | PAL_D | PAL_G | PAL_H | PAL_I;
inline constexpr uint64_t AllNTSC = NTSC_M | NTSC_M_J;
}  // namespace standard

// The two control families and their members, in the order callers index them.
enum class ControlFamily { ProcAmp, Camera };
enum ProcAmpProperty {
  Brightness,
  Contrast,
  Hue,
  Saturation,
  Sharpness,
  Gamma,
  WhiteBalance,
  Gain,
  ColorEnable,
  BacklightComp,
  ProcAmpCount
};
enum CameraProperty { Pan, Tilt, Roll, Zoom, Exposure, Iris, Focus, CameraCount };
// English name of a member ("Brightness", "Focus").
const char* ControlName(ControlFamily family, int index);
int ControlCount(ControlFamily family);

struct ControlRange {
  bool available = false;
  int minimum = 0;
  int maximum = 0;
  int step = 1;
  int defaultValue = 0;
  bool canAuto = false;  // the device has an automatic mode for it
};

struct ControlValue {
  int value = 0;
  bool automatic = false;
};

// One frame as the streaming thread sees it. The bytes belong to the device
// and are valid only during the callback.
struct Frame {
  const uint8_t* data = nullptr;
  size_t size = 0;  // bytes actually delivered
  int stride = 0;   // bytes per row of the first plane
  uint32_t pixelFormat = 0;
  int width = 0;
  int height = 0;
  uint64_t sequence = 0;    // counts every frame the device produced
  int64_t timestampUs = 0;  // capture time, microseconds of a monotonic clock
  uint32_t dropped = 0;     // frames lost since the previous delivered frame
};

// Runs on the streaming thread for every frame.
using FrameCallback = std::function<void(const Frame&)>;
// Runs on the streaming thread once, when streaming ends by a failure
// (device lost); no frame follows it.
using StreamErrorCallback = std::function<void(const VideoError&)>;

}  // namespace endo::video
