#pragma once
// The few calls the V4L2 backend makes on device files, behind an interface
// so that tests can script a device (a webcam, a capture card, failing
// calls) without hardware. Results are 0 or a negative errno.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace endo::video {

class DeviceFiles {
 public:
  virtual ~DeviceFiles() = default;
  // Capture device files present now ("/dev/video0", ...), in number order.
  virtual std::vector<std::string> List() = 0;
  virtual int Open(const std::string& path) = 0;  // descriptor, or -errno
  virtual void Close(int fd) = 0;
  virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual void* Map(int fd, size_t length, int64_t offset) = 0;  // nullptr on failure
  virtual void Unmap(void* address, size_t length) = 0;
  // 1 when a buffer is ready, 0 on time-out, -errno on failure.
  virtual int Poll(int fd, int timeoutMs) = 0;
};

// The real calls on /dev (or another folder, for tests of listing).
std::shared_ptr<DeviceFiles> SystemDeviceFiles(const std::string& folder = "/dev");

// Number-ordered "videoN" entries of a folder.
std::vector<std::string> ListVideoNodes(const std::string& folder);

}  // namespace endo::video
