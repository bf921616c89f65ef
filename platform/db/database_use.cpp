#include "platform/db/database_use.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cerrno>

namespace endo::db {
namespace {

// How often a hold waiting for a replacement to end looks again.
constexpr int kRetryMs = 20;

struct flock WholeFile(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however long
  lock.l_pid = 0;  // required of open-file-description locks
  return lock;
}

// Sets the hold's lock without waiting; false (errno set) when another
// holds a conflicting one.
bool SetLock(int fd, short type) {
  struct flock lock = WholeFile(type);
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Whether another hold has a lock that conflicts with `type`; a question
// that cannot be answered counts as held.
bool OtherHolds(int fd, short type) {
  struct flock lock = WholeFile(type);
  if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return true;
  return lock.l_type != F_UNLCK;
}

}  // namespace

DatabaseUse::~DatabaseUse() { Release(); }

QString DatabaseUse::LockFileOf(const QString& databaseFile) { return databaseFile + QStringLiteral(".lock"); }

bool DatabaseUse::Share(const QString& databaseFile, int waitMs) {
  Release();
  if (!QFileInfo(databaseFile).isFile()) return false;
  const QByteArray lockFile = QFile::encodeName(LockFileOf(databaseFile));
  bool writable = true;
  int fd = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    // A folder the program may only read: a lock file another program made
    // still takes a shared hold.
    writable = false;
    fd = ::open(lockFile.constData(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    // Neither there nor to be made: no program holds the file.
    if (errno == ENOENT) file_ = databaseFile;
    return false;
  }
  QElapsedTimer waited;
  waited.start();
  while (!SetLock(fd, F_RDLCK)) {
    if ((errno != EAGAIN && errno != EACCES) || waited.elapsed() >= waitMs) {
      ::close(fd);
      return false;
    }
    QThread::msleep(kRetryMs);
  }
  fd_ = fd;
  writable_ = writable;
  file_ = databaseFile;
  return true;
}

bool DatabaseUse::TryAlone() {
  if (fd_ < 0) return !file_.isEmpty();  // no lock file, none to be made
  if (alone_) return true;
  // A lock file opened only for reading takes no sole lock: no other hold
  // is enough.
  if (!writable_) return !OtherHolds(fd_, F_WRLCK);
  if (!SetLock(fd_, F_WRLCK)) return false;
  alone_ = true;
  return true;
}

void DatabaseUse::EndAlone() {
  if (!alone_) return;
  SetLock(fd_, F_RDLCK);  // a sole lock always turns shared
  alone_ = false;
}

void DatabaseUse::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  writable_ = false;
  alone_ = false;
  file_.clear();
}

bool DatabaseFileReplaced(sqlite3* db) {
  int moved = 0;
  return db && sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved != 0;
}

}  // namespace endo::db
