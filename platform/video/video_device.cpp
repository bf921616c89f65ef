/*
 * Supplies the default answers of a video device and the free functions shared by callers that
 * pick modes, name controls or classify inputs. Both device defaults work from Formats(), which
 * they call afresh each time, so a device need only list its modes to get them. Nothing here keeps
 * state between calls.
 */
#include "platform/video/video_device.h"

#include <cctype>
#include <cstdlib>
#include <limits>

namespace endo::video {

// An index outside the family gives an empty text before either table is read. The tables follow
// the order of the property enums and must change with them.
const char* ControlName(ControlFamily family, int index) {
  static const char* const procAmp[ProcAmpCount] = {"Brightness",  "Contrast",     "Hue",          "Saturation",
                                                    "Sharpness",   "Gamma",        "WhiteBalance", "Gain",
                                                    "ColorEnable", "BacklightComp"};
  static const char* const camera[CameraCount] = {"Pan", "Tilt", "Roll", "Zoom", "Exposure", "Iris", "Focus"};
  if (index < 0 || index >= ControlCount(family)) return "";
  return family == ControlFamily::ProcAmp ? procAmp[index] : camera[index];
}

int ControlCount(ControlFamily family) {
  return family == ControlFamily::ProcAmp ? static_cast<int>(ProcAmpCount) : static_cast<int>(CameraCount);
}

std::vector<SizeCapability> VideoDevice::Capabilities() {
  std::vector<SizeCapability> caps;
  for (const FormatMode& m : Formats()) {
    // A discrete size: 640x480 gives bounds 640..640 by 480..480. A mode without rates gets 0/1.
    caps.push_back({m.pixelFormat, m.width, m.height, m.width, m.height, m.width, m.height,
                    m.rates.empty() ? Fraction{} : m.rates.front()});
  }
  return caps;
}

bool VideoDevice::TryFormat(uint32_t pixelFormat, int width, int height) {
  for (const FormatMode& m : Formats()) {
    if (m.pixelFormat == pixelFormat && m.width == width && m.height == height) return true;
  }
  return false;
}

// Both bounds are inclusive; step plays no part, and the value is left as it is.
bool ControlValueInRange(const ControlRange& range, int value) {
  return range.available && value >= range.minimum && value <= range.maximum;
}

bool NearestMode(const std::vector<FormatMode>& modes, const StreamFormat& request, FormatMode& mode, Fraction& rate) {
  if (modes.empty()) return false;
  // The format is settled before any size is compared, so a closer size in another format cannot
  // win.
  uint32_t format = modes.front().pixelFormat;
  for (const FormatMode& m : modes)
    if (request.pixelFormat && m.pixelFormat == request.pixelFormat) format = request.pixelFormat;
  // Nearest size of that format: smallest sum of width and height distance.
  int64_t best = std::numeric_limits<int64_t>::max();
  for (const FormatMode& m : modes) {
    if (m.pixelFormat != format) continue;
    // A request for 800x600 scores 640x480 as 160 + 120 = 280 and 1280x720 as 480 + 120 = 600, so
    // 640x480 wins. A zero member adds no distance, and a tie keeps the earlier mode.
    int64_t d = (request.width ? std::llabs(static_cast<int64_t>(m.width) - request.width) : 0) +
                (request.height ? std::llabs(static_cast<int64_t>(m.height) - request.height) : 0);
    if (d < best) {
      best = d;
      mode = m;
    }
  }
  // The first rate stands when the request names none; otherwise the closest in frames per second
  // replaces it.
  rate = mode.rates.empty() ? Fraction{} : mode.rates.front();
  double bestRate = std::numeric_limits<double>::max();
  if (request.rate.numerator > 0)
    for (const Fraction& r : mode.rates) {
      double d = std::abs(r.Value() - request.rate.Value());
      if (d < bestRate) {
        bestRate = d;
        rate = r;
      }
    }
  return true;
}

InputType InputTypeFromName(const std::string& name, uint64_t standards) {
  std::string lower = name;
  // tolower is undefined for negative values, hence the cast for bytes above 127.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("s-video") != std::string::npos || lower.find("svideo") != std::string::npos) return InputType::SVideo;
  if (lower.find("composite") != std::string::npos) return InputType::Composite;
  if (lower.find("component") != std::string::npos) return InputType::Component;
  return standards ? InputType::Composite : InputType::Camera;
}

}  // namespace endo::video
