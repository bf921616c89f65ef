/*
 * Decides which video backends are in use, lists and opens their devices, and watches a folder for
 * video nodes coming and going. ListDevices and OpenDevice both go through Backends, which returns
 * the list given to SetBackends or, when that is empty, the defaults. The list is copied under a
 * mutex, so the backends are then used without holding it.
 */
#include "platform/video/device_registry.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/core/key_store.h"
#include "platform/video/synthetic_device.h"
#include "platform/video/v4l2_backend.h"

namespace endo::video {
namespace {

std::mutex& BackendMutex() {
  static std::mutex m;
  return m;
}
std::vector<std::shared_ptr<VideoBackend>>& Chosen() {
  static std::vector<std::shared_ptr<VideoBackend>> backends;
  return backends;
}

std::string SyntheticSetting() {
  // A non-empty environment value wins even when it is "0", so "0" there switches off a synthetic
  // device that the key store asks for.
  if (const char* env = std::getenv(kSyntheticEnvironment); env && *env) return env;
  TRegistry reg;
  if (reg.OpenKeyReadOnly(QString::fromLatin1(kVideoKey)) && reg.GetDataType(kSyntheticValue) == rdString)
    return reg.ReadString(kSyntheticValue).toStdString();
  return {};
}

std::vector<std::shared_ptr<VideoBackend>> DefaultBackends() {
  std::vector<std::shared_ptr<VideoBackend>> list;
  std::string setting = SyntheticSetting();
  if (!setting.empty() && setting != "0") {
    try {
      list.push_back(std::make_shared<SyntheticBackend>(std::vector<SyntheticConfig>{ParseSyntheticConfig(setting)}));
    } catch (const VideoError&) {
      // A setting that cannot be read lists no synthetic device; the probe shows why.
    }
  }
  list.push_back(std::make_shared<V4L2Backend>());
  return list;
}

}  // namespace

std::vector<std::shared_ptr<VideoBackend>> Backends() {
  std::lock_guard lock(BackendMutex());
  // The defaults are built anew on each call and not stored, so a changed setting counts from the
  // next call on.
  if (Chosen().empty()) return DefaultBackends();
  return Chosen();
}

void SetBackends(std::vector<std::shared_ptr<VideoBackend>> backends) {
  std::lock_guard lock(BackendMutex());
  Chosen() = std::move(backends);
}

std::vector<DeviceInfo> ListDevices() {
  std::vector<DeviceInfo> all;
  for (const auto& backend : Backends()) {
    std::vector<DeviceInfo> some = backend->Devices();
    all.insert(all.end(), some.begin(), some.end());
  }
  return all;
}

std::unique_ptr<VideoDevice> OpenDevice(const std::string& id) {
  // The id is looked up in a fresh listing, and the first match in backend order is opened.
  for (const auto& backend : Backends())
    for (const DeviceInfo& info : backend->Devices())
      if (info.id == id) return backend->OpenListed(info);
  throw VideoError(VideoErrorCode::NotFound, "No video device " + id);
}

DeviceWatcher::DeviceWatcher(std::function<void()> onChange, const std::string& folder)
    : onChange_(std::move(onChange)) {
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ < 0) return;
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_ < 0 ||
      inotify_add_watch(inotify_, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO) < 0) {
    // Setup is all or nothing: with both descriptors back at -1, Active is false and no thread
    // starts.
    if (wake_ >= 0) close(wake_);
    close(inotify_);
    inotify_ = wake_ = -1;
    return;
  }
  thread_ = std::thread([this] { Run(); });
}

DeviceWatcher::~DeviceWatcher() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
    // The thread must be gone before the descriptors it polls are closed. onChange must not
    // destroy the watcher, as the thread would then join itself.
    thread_.join();
  }
  if (wake_ >= 0) close(wake_);
  if (inotify_ >= 0) close(inotify_);
}

void DeviceWatcher::Run() {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    ssize_t n = read(inotify_, buffer, sizeof buffer);
    bool video = false;
    for (ssize_t at = 0; n > 0 && at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      auto* e = reinterpret_cast<inotify_event*>(buffer + at);
      if (e->len && std::string(e->name).rfind("video", 0) == 0) video = true;
      // len covers the name with its padding, so this lands on the next record. Several video
      // events in one read lead to a single onChange call.
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
    if (video && onChange_) onChange_();
  }
}

}  // namespace endo::video
