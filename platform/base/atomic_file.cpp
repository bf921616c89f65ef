/*
 * Replaces a file's content in one step, so that readers find either the old file or the complete
 * new one. The constructor creates a uniquely named temporary beside the target, Stream writes to
 * it, and Commit syncs it and renames it over the target. A non-empty temp_ means the temporary is
 * still pending; without a successful Commit the destructor removes it.
 */
#include "platform/base/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/base/crash_point.h"
#include "platform/base/failure_code.h"

namespace endo {

namespace {

// Tries this many random names before giving up on a folder full of them.
constexpr int kTempNameAttempts = 100;
// The temporary file's name: the target's, then ".~" and eight hex digits.
constexpr char kTempMark[] = ".~";
// Must agree with the %08x that builds the name, or IsAtomicFileTemporary stops recognising these
// files.
constexpr size_t kTempDigits = 8;

std::string Reason(int err) { return std::strerror(err); }

// "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes the rename itself durable; failures here are not worth failing the
// save over, the data is already on disk.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

AtomicFile::AtomicFile(std::string target) : target_(std::move(target)) {
  std::random_device rd;
  int err = 0;
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%s%08x", kTempMark, static_cast<unsigned>(rd()));
    // Appending to the full target path keeps both names in one folder, as rename cannot move a
    // file between file systems.
    std::string name = target_ + suffix;
    // O_EXCL makes creation fail if the name exists, so another writer's temporary is never taken
    // over.
    const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      temp_ = std::move(name);
      return;
    }
    err = errno;
    // Only a name clash is worth another try; errors such as a missing folder would repeat.
    if (err != EEXIST) break;
  }
  throw Coded<EFCreateError>("Cannot create file \"" + target_ + "\". " + Reason(err), {err, 0});
}

AtomicFile::~AtomicFile() { Discard(); }

TStream& AtomicFile::Stream() {
  if (temp_.empty()) throw EWriteError("File \"" + target_ + "\" is already written.");
  if (!stream_) {
    stream_ = std::make_unique<TFileStream>(temp_, fmOpenWrite);
    // Makes stream errors name the target instead of the temporary.
    stream_->SetNameInMessages(target_);
  }
  return *stream_;
}

void AtomicFile::Discard() {
  stream_.reset();
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

void AtomicFile::Commit() {
  if (temp_.empty()) throw EWriteError("File \"" + target_ + "\" is already written.");
  int err = 0;
  // If Stream was never called, the empty temporary is opened here just to be synced, and Commit
  // produces an empty file.
  const int handle = stream_ ? stream_->Handle() : ::open(temp_.c_str(), O_WRONLY | O_CLOEXEC);
  // The sync must precede the rename, or a power loss could leave the target's name on incomplete
  // data. EIO keeps err non-zero when errno says nothing.
  if (handle < 0 || ::fsync(handle) != 0) err = errno ? errno : EIO;
  // Only the handle opened here is closed by hand; the other belongs to the stream.
  if (!stream_ && handle >= 0) ::close(handle);
  stream_.reset();
  if (err == 0) CrashPoint("atomic-file.synced");
  if (err == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
  if (err != 0) {
    Discard();
    throw Coded<EWriteError>("Cannot write file \"" + target_ + "\". " + Reason(err), {err, 0});
  }
  // The temporary's name no longer exists, so the destructor must have nothing left to unlink.
  temp_.clear();
  SyncFolder(FolderOf(target_));
}

bool IsAtomicFileTemporary(std::string_view fileName) {
  const size_t suffix = sizeof kTempMark - 1 + kTempDigits;
  // The suffix is 2 + 8 = 10 characters, and a name must be longer: "a.txt.~0012ab3f" passes,
  // ".~0012ab3f" alone does not.
  if (fileName.size() <= suffix) return false;
  const std::string_view tail = fileName.substr(fileName.size() - suffix);
  if (tail.substr(0, sizeof kTempMark - 1) != kTempMark) return false;
  for (const char c : tail.substr(sizeof kTempMark - 1))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

void WriteFileAtomically(const std::string& target, std::string_view bytes) {
  // If writing or committing throws, the destructor removes the temporary and the old target
  // stays.
  AtomicFile file(target);
  file.Stream().WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  file.Commit();
}

}  // namespace endo
