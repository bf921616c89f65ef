#include "app/data/own_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "app/data/exam_store.h"
#include "app/data/store_files.h"
#include "platform/base/exception.h"
#include "platform/base/failure_code.h"
#include "platform/core/program_folder.h"

namespace endo::app {

namespace {

constexpr char kPrefix[] = ".run-";
constexpr int kTokenDigits = 12;
constexpr int kAttempts = 8;

// The own folder of this program: made by this process (a child that ends
// without exec leaves it alone), locked through `fd` while it is open.
struct OwnState {
  QString programFolder;
  QString folder;  // with '/'
  int fd = -1;
  pid_t owner = 0;

  void Release() {
    if (folder.isEmpty()) return;
    if (owner == ::getpid()) QDir(folder).removeRecursively();
    if (fd >= 0) ::close(fd);
    folder.clear();
    fd = -1;
  }
  ~OwnState() { Release(); }
};

std::mutex& Guard() {
  static std::mutex guard;
  return guard;
}

OwnState& State() {
  static OwnState state;
  return state;
}

std::atomic<qint64>& UseCounter() {
  static std::atomic<qint64> counter{0};
  return counter;
}

[[noreturn]] void FailToMake(const QString& folder, int err) {
  throw Coded<EFCreateError>("Cannot create folder " + folder.toStdString() + ": " + std::strerror(err), {err, 0});
}

bool SameEntry(int fd, const QByteArray& path) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

// Sweeps the left folders of `temp`, but `own`.
int RemoveLeftIn(const QString& temp, const QString& own) {
  int removed = 0;
  const QStringList names = QDir(temp).entryList({QLatin1String(kPrefix) + QLatin1Char('*')},
                                                 QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
  for (const QString& name : names) {
    const QString folder = temp + name + QLatin1Char('/');
    if (folder == own) continue;
    const QByteArray path = QFile::encodeName(temp + name);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // Free only when no running program holds it; a file system without
    // locks says so by another error, and the folder stays.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && SameEntry(fd, path) && QDir(folder).removeRecursively()) ++removed;
    ::close(fd);
  }
  return removed;
}

QString MakeOwnFolder(OwnState& state) {
  const QString temp = TempFolder();
  if (const int err = MakeFolders(temp)) FailToMake(temp, err);
  RemoveLeftIn(temp, QString());
  int err = EEXIST;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const QString folder =
        temp + QLatin1String(kPrefix) + QUuid::createUuid().toString(QUuid::Id128).left(kTokenDigits) + '/';
    const QByteArray path = QFile::encodeName(folder.chopped(1));
    if (::mkdir(path.constData(), 0700) != 0) {
      err = errno;
      if (err == EEXIST) continue;
      FailToMake(folder, err);
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      err = errno;
      continue;
    }
    // A program sweeping between the mkdir and the lock took the folder
    // for a left one: it is gone or another by now, and a new one is made.
    // Without locks on this file system the folder goes on unlocked (and
    // no other program removes it).
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if ((!locked && errno == EWOULDBLOCK) || !SameEntry(fd, path)) {
      ::close(fd);
      err = EEXIST;
      continue;
    }
    state.programFolder = endo::ProgramFolder();
    state.folder = folder;
    state.fd = fd;
    state.owner = ::getpid();
    return folder;
  }
  FailToMake(temp + QLatin1String(kPrefix), err);
}

QString OwnFolderLocked() {
  OwnState& state = State();
  if (!state.folder.isEmpty() && state.programFolder == endo::ProgramFolder() && QFileInfo(state.folder).isDir())
    return state.folder;
  state.Release();
  return MakeOwnFolder(state);
}

}  // namespace

QString OwnFolder() {
  const std::lock_guard<std::mutex> lock(Guard());
  return OwnFolderLocked();
}

QString NewOwnFile(const QString& name) {
  const QString folder = OwnFolder();
  const QFileInfo info(name);
  const QString suffix = info.suffix();
  return folder + info.completeBaseName() + QLatin1Char('-') + QString::number(++UseCounter()) +
         (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

QString NewOwnFolder(const QString& name) {
  const QString folder = NewOwnFile(name) + QLatin1Char('/');
  if (const int err = MakeFolders(folder)) FailToMake(folder, err);
  return folder;
}

void RemoveOwnUse(const QString& path) {
  if (path.isEmpty()) return;
  {
    const std::lock_guard<std::mutex> lock(Guard());
    const QString& own = State().folder;
    if (own.isEmpty() || !QDir::cleanPath(path).startsWith(own) || QDir::cleanPath(path) + '/' == own) return;
  }
  const QFileInfo info(path);
  if (info.isDir() && !info.isSymLink())
    QDir(path).removeRecursively();
  else
    QFile::remove(path);
}

void RemoveOwnFolder() {
  const std::lock_guard<std::mutex> lock(Guard());
  State().Release();
}

int RemoveLeftOwnFolders() {
  const std::lock_guard<std::mutex> lock(Guard());
  return RemoveLeftIn(TempFolder(), State().folder);
}

}  // namespace endo::app
