#pragma once
// V4L2 capture devices: /dev/video* nodes whose capabilities say capture
// and streaming; formats, sizes and intervals enumerated; inputs, analog
// standards and user/camera controls; mmap streaming on one thread.
#include <memory>

#include "platform/video/device_files.h"
#include "platform/video/video_device.h"

namespace endo::video {

class V4L2Backend : public VideoBackend {
 public:
  explicit V4L2Backend(std::shared_ptr<DeviceFiles> files = SystemDeviceFiles());
  std::vector<DeviceInfo> Devices() override;
  std::unique_ptr<VideoDevice> Open(const std::string& id) override;
  std::unique_ptr<VideoDevice> OpenListed(const DeviceInfo& info) override;

 private:
  std::shared_ptr<DeviceFiles> files_;
};

// Our standard bits <-> V4L2 standard ids.
uint64_t StandardsFromV4L2(uint64_t v4l2);
uint64_t StandardsToV4L2(uint64_t standards);

}  // namespace endo::video
