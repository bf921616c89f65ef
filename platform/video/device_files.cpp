/*
 * Forwards device calls to the operating system and lists the capture nodes of a folder. Open,
 * Ioctl and Poll of SystemFiles turn errno into a negative result on the spot, before another call
 * can overwrite it. SystemDeviceFiles hands the class out behind the DeviceFiles interface.
 */
#include "platform/video/device_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace endo::video {
namespace {

class SystemFiles : public DeviceFiles {
 public:
  explicit SystemFiles(std::string folder) : folder_(std::move(folder)) {}
  std::vector<std::string> List() override { return ListVideoNodes(folder_); }
  int Open(const std::string& path) override {
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    return fd < 0 ? -errno : fd;
  }
  void Close(int fd) override { ::close(fd); }
  int Ioctl(int fd, unsigned long request, void* arg) override {
    int r;
    // A signal repeats the request instead of failing it.
    do r = ::ioctl(fd, request, arg);
    while (r < 0 && errno == EINTR);
    return r < 0 ? -errno : 0;
  }
  void* Map(int fd, size_t length, int64_t offset) override {
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(offset));
    return p == MAP_FAILED ? nullptr : p;
  }
  void Unmap(void* address, size_t length) override { ::munmap(address, length); }
  int Poll(int fd, int timeoutMs) override {
    pollfd p{fd, POLLIN | POLLPRI, 0};
    int r = ::poll(&p, 1, timeoutMs);
    // An interrupted wait looks like a time-out, so the caller can simply wait again.
    if (r < 0) return errno == EINTR ? 0 : -errno;
    // An error or hang-up counts as a lost device only when nothing is readable; with POLLIN set
    // as well the result is 1.
    if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLIN)) return -ENODEV;
    return r > 0 ? 1 : 0;
  }

 private:
  std::string folder_;
};

}  // namespace

std::vector<std::string> ListVideoNodes(const std::string& folder) {
  std::vector<std::pair<long, std::string>> nodes;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      std::string name = e->d_name;
      if (name.rfind("video", 0) != 0 || name.size() == 5) continue;
      std::string digits = name.substr(5);
      if (digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
      // The number is the sort key: video2 comes before video10, which comparing the names would
      // reverse.
      nodes.push_back({std::strtol(digits.c_str(), nullptr, 10), folder + "/" + name});
    }
    ::closedir(dir);
  }
  std::sort(nodes.begin(), nodes.end());
  std::vector<std::string> paths;
  for (auto& n : nodes) paths.push_back(n.second);
  return paths;
}

std::shared_ptr<DeviceFiles> SystemDeviceFiles(const std::string& folder) {
  return std::make_shared<SystemFiles>(folder);
}

}  // namespace endo::video
