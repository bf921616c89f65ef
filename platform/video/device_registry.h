#pragma once
// The devices the program sees: the synthetic device when it is chosen (the
// environment variable ENDO_VIDEO_SYNTHETIC, or the string value
// "SyntheticDevice" under the key "Software\Endo\Video" of the key store,
// holding "1" or a setting text, see ParseSyntheticConfig), then the V4L2
// devices. Device changes are watched with inotify on /dev.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/video/video_device.h"

namespace endo::video {

inline constexpr char kSyntheticEnvironment[] = "ENDO_VIDEO_SYNTHETIC";
inline constexpr char kVideoKey[] = "Software\\Endo\\Video";
inline constexpr char kSyntheticValue[] = "SyntheticDevice";

// The backends in use. SetBackends replaces them (tests, the probe); an empty
// list returns to the defaults.
std::vector<std::shared_ptr<VideoBackend>> Backends();
void SetBackends(std::vector<std::shared_ptr<VideoBackend>> backends);

// Every backend's devices, in backend order. A backend that fails to list
// (a bad synthetic setting) is skipped.
std::vector<DeviceInfo> ListDevices();
// Opens a device by id (VideoError as the backends raise).
std::unique_ptr<VideoDevice> OpenDevice(const std::string& id);

// Calls onChange on its own thread whenever a videoN node appears in or
// leaves the folder. The destructor stops and joins the thread.
class DeviceWatcher {
 public:
  explicit DeviceWatcher(std::function<void()> onChange, const std::string& folder = "/dev");
  ~DeviceWatcher();
  DeviceWatcher(const DeviceWatcher&) = delete;
  DeviceWatcher& operator=(const DeviceWatcher&) = delete;
  bool Active() const { return inotify_ >= 0; }

 private:
  void Run();
  std::function<void()> onChange_;
  int inotify_ = -1;
  int wake_ = -1;
  std::thread thread_;
};

}  // namespace endo::video
