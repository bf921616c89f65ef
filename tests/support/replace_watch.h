#pragma once
// Watches a folder while a file in it is replaced and tells whether the file
// was ever gone: a replacement that removes the old file before the new one
// takes its name shows as a deletion (or a move away) of that name, one that
// renames the new file over the old one does not. The kernel reports every
// such step, so the check does not depend on stopping at the right moment.
#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace endo::test {

class ReplaceWatch {
 public:
  ReplaceWatch(const std::string& folder, std::string name) : name_(std::move(name)) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE);
  }
  ~ReplaceWatch() {
    if (fd_ >= 0) close(fd_);
  }
  ReplaceWatch(const ReplaceWatch&) = delete;
  ReplaceWatch& operator=(const ReplaceWatch&) = delete;

  bool Ready() const { return fd_ >= 0; }
  // Whether the name was deleted or moved away since the watch began.
  bool NameWasGone() {
    Drain();
    return gone_;
  }
  // Whether a file was renamed onto the name.
  bool NameWasRenamedOnto() { return RenamesOnto() > 0; }
  // How many times a file was renamed onto the name.
  int RenamesOnto() {
    Drain();
    return renamesOnto_;
  }

 private:
  void Drain() {
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) return;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        if (e->len > 0 && name_ == e->name) {
          if (e->mask & (IN_DELETE | IN_MOVED_FROM)) gone_ = true;
          if (e->mask & IN_MOVED_TO) ++renamesOnto_;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }

  int fd_ = -1;
  std::string name_;
  bool gone_ = false;
  int renamesOnto_ = 0;
};

}  // namespace endo::test
