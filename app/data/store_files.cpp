#include "app/data/store_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/data/store_recovery.h"
#include "platform/base/atomic_file.h"
#include "platform/base/crash_point.h"
#include "platform/core/failure_words.h"
#include "platform/core/program_folder.h"
#include "platform/core/trash.h"

namespace endo::app {
namespace {

const QLatin1String kPendingSuffix(".pending");
const QLatin1String kCopySuffix(".part");
// Hex digits of a copy's temporary name.
constexpr int kCopyTokenDigits = 12;
// Buffer of the read-and-write copy between file systems without a kernel copy.
constexpr size_t kCopyBufferBytes = 1 << 20;
// Names tried for a path already taken in the recovery folder.
constexpr int kRecoveryNameAttempts = 1000;

// The user's words for a system error.
QString Reason(int err) { return endo::ReasonWords({err, 0}); }

bool IsHex(QChar c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Writes all `size` bytes, continuing a short write, so that a failure
// leaves in errno the reason of the write that failed.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;  // a regular file that takes nothing more is full
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Whether copy_file_range failed only because it cannot copy between these
// files; the copy then goes on by reading and writing.
bool NoKernelCopy(int err) { return err == EXDEV || err == ENOSYS || err == EOPNOTSUPP || err == EINVAL; }

// Copies the rest of `in` to `out`. No code when done, else the errno of the
// failing call and its side. The kernel's copy does not say which side
// failed: a failure of the file system's reading (EIO) reads the same on
// either, and the others are the target's (a full disk, a file too big).
FailureCode CopyContent(int in, int out, off_t size) {
  off_t left = size;
  while (left > 0) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
    if (n > 0) {
      left -= n;
      continue;
    }
    if (n == 0) return {};  // the source got shorter meanwhile
    if (errno == EINTR) continue;
    if (!NoKernelCopy(errno)) return {errno, 0};
    std::vector<char> buffer(kCopyBufferBytes);
    for (;;) {
      const ssize_t got = ::read(in, buffer.data(), buffer.size());
      if (got == 0) return {};
      if (got < 0) {
        if (errno == EINTR) continue;
        return {errno, 0, FailureSide::Read};
      }
      if (!WriteAll(out, buffer.data(), static_cast<size_t>(got))) return {errno, 0};
    }
  }
  return {};
}

// Copies a file, or a folder with everything in it, to `to` on another
// file system, then removes it: 0, else the errno of the step that failed
// (with `reason` set), and the item stays where it was. A kill during the
// copy leaves the item in place and a part of it at `to`; one between the
// copy of a file and its removal leaves it whole at both, and the record of
// the move (PendingTreeCopy) lets the next pass remove the source then.
int CopyAcross(const QString& from, const QString& to, QString* reason) {
  const QFileInfo item(from);
  if (item.isDir() && !item.isSymLink()) {
    if (const int err = MakeFolders(to)) {
      *reason = Reason(err);
      return err;
    }
    const QStringList names =
        QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names)
      if (const int err = CopyAcross(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name, reason)) return err;
    if (::rmdir(QFile::encodeName(from).constData()) != 0) {
      const int err = errno;
      *reason = Reason(err);
      return err;
    }
    return 0;
  }
  int err = 0;
  if (!CopyFileReplacing(from, to, reason, &err)) return err ? err : EIO;
  CrashPoint("move-across.copied");
  if (::unlink(QFile::encodeName(from).constData()) != 0) {
    err = errno;
    *reason = Reason(err);
    return err;
  }
  return 0;
}

QString RunStamp() {
  static const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
  return stamp;
}

}  // namespace

QString PendingName(const QString& fileName) { return fileName + kPendingSuffix; }

bool IsPendingName(const QString& fileName) {
  return fileName.size() > kPendingSuffix.size() && fileName.endsWith(kPendingSuffix);
}

QString PlacedName(const QString& pendingName) { return pendingName.chopped(kPendingSuffix.size()); }

QString CopyTemporaryBeside(const QString& target) {
  const QFileInfo info(target);
  return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') +
         QUuid::createUuid().toString(QUuid::Id128).left(kCopyTokenDigits) + kCopySuffix;
}

bool IsCopyTemporary(const QString& fileName) {
  // "." + name + "." + 12 hex + ".part", the name not empty.
  const int tail = 1 + kCopyTokenDigits + kCopySuffix.size();
  if (!fileName.startsWith(QLatin1Char('.')) || !fileName.endsWith(kCopySuffix) || fileName.size() < 2 + tail)
    return false;
  const int token = fileName.size() - tail;
  if (fileName[token] != QLatin1Char('.')) return false;
  for (int i = token + 1; i <= token + kCopyTokenDigits; ++i)
    if (!IsHex(fileName[i])) return false;
  return true;
}

bool IsStoreTemporary(const QString& fileName) {
  return IsCopyTemporary(fileName) || endo::IsAtomicFileTemporary(QFile::encodeName(fileName).toStdString());
}

QString PendingFolder() { return endo::ProgramPath(QStringLiteral(".pending/")); }
QString RecoveryFolder() { return endo::ProgramPath(QStringLiteral("Recovered/")); }
QString RecoveryRunFolder() { return RecoveryFolder() + RunStamp() + QLatin1Char('/'); }
QString PicturePendingFolder() { return endo::ProgramPath(QStringLiteral("Picture/.pending/")); }

bool PathTaken(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

int MakeFolders(const QString& folder) {
  const QByteArray path = QFile::encodeName(QDir::cleanPath(folder));
  for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
    const QByteArray part = slash < 0 ? path : path.left(slash);
    if (::mkdir(part.constData(), 0755) != 0) {
      if (errno != EEXIST) return errno;
      struct stat info {};
      if (::stat(part.constData(), &info) != 0) return errno;
      if (!S_ISDIR(info.st_mode)) return ENOTDIR;  // a file stands in the way
    }
    if (slash < 0) return 0;
  }
}

bool RenameReplacing(const QString& from, const QString& to) {
  return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool IsDiskOwnEntry(const QString& name) {
  return name.startsWith(QLatin1Char('.')) || name == QLatin1String("lost+found");
}

bool IsMountPointOrLink(const QString& folder) {
  const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  const QByteArray path = QFile::encodeName(clean);
  struct stat own {};
  if (::lstat(path.constData(), &own) != 0) return false;
  if (S_ISLNK(own.st_mode)) return true;
  struct stat above {};
  if (::stat(QFile::encodeName(QFileInfo(clean).absolutePath()).constData(), &above) == 0 && above.st_dev != own.st_dev)
    return true;
  // A mount of the same file system (a bind mount) keeps the device: the
  // system's list of mount points tells it.
  return endo::MountPointOf(clean) == QFileInfo(clean).canonicalFilePath();
}

bool CopyOpenFileReplacing(int in, const QString& to, QString* reason, FailureCode* code) {
  FailureCode failed;
  const auto fail = [&](int err, FailureSide side) {
    failed = {err, 0, side};
    return false;
  };
  const bool copied = [&] {
    struct stat info {};
    if (::fstat(in, &info) != 0) return fail(errno, FailureSide::Read);
    if (S_ISDIR(info.st_mode)) return fail(EISDIR, FailureSide::Read);
    // A pipe, a device: no file's bytes to copy, and a read could wait.
    if (!S_ISREG(info.st_mode)) return fail(EINVAL, FailureSide::Read);
    const QString tmp = CopyTemporaryBeside(to);
    const int out =
        ::open(QFile::encodeName(tmp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777);
    if (out < 0) return fail(errno, FailureSide::Write);
    FailureCode content = CopyContent(in, out, info.st_size);
    if (::close(out) != 0 && content.error == 0) content = {errno, 0};
    if (content.error == 0) CrashPoint("copy-file.written");
    if (content.error == 0 && !RenameReplacing(tmp, to)) content = {errno, 0};
    if (content.error == 0) return true;
    QFile::remove(tmp);
    failed = content;
    return false;
  }();
  if (copied) return true;
  if (code) *code = failed;
  *reason = failed.error == EINVAL && failed.side == FailureSide::Read ? QStringLiteral("不是普通文件")
                                                                       : endo::ReasonWords(failed);
  return false;
}

bool CopyFileReplacing(const QString& from, const QString& to, QString* reason, FailureCode* code) {
  // Not blocking: a pipe is not waited on (and not copied).
  const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) {
    const FailureCode failed{errno, 0, FailureSide::Read};
    if (code) *code = failed;
    *reason = endo::ReasonWords(failed);
    return false;
  }
  const bool copied = CopyOpenFileReplacing(in, to, reason, code);
  ::close(in);
  return copied;
}

bool CopyFileReplacing(const QString& from, const QString& to, QString* reason, int* error) {
  FailureCode code;
  if (CopyFileReplacing(from, to, reason, &code)) return true;
  if (error) *error = code.error;
  return false;
}

int FolderWriteError(const QString& folder) {
  QString path = QDir::cleanPath(QFileInfo(folder.isEmpty() ? QStringLiteral(".") : folder).absoluteFilePath());
  int missing = 0;
  struct stat info {};
  // A folder that is not there could not be made where the nearest one
  // above it cannot be written: that is the reason, not the missing folder.
  while (::stat(QFile::encodeName(path).constData(), &info) != 0) {
    if (errno != ENOENT || path == QLatin1String("/")) return errno;
    if (missing == 0) missing = ENOENT;
    path = QFileInfo(path).absolutePath();
  }
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  // The effective rights: those a new file's open is checked with.
  if (::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
  return missing;
}

QString MoveToRecoveryFolder(const QString& path, QString* reason, const QString& name) {
  const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  QString relative = QDir(endo::ProgramFolder()).relativeFilePath(absolute);
  if (relative.startsWith(QLatin1String(".."))) relative = QFileInfo(absolute).fileName();
  if (!name.isEmpty()) relative = QFileInfo(relative).path() + QLatin1Char('/') + name;
  return MoveIntoRecoveryFolder(absolute, relative, reason);
}

QString MoveIntoRecoveryFolder(const QString& path, const QString& relativeTarget, QString* reason) {
  const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  const QString wanted = RecoveryRunFolder() + QDir::cleanPath(relativeTarget);
  if (const int err = MakeFolders(QFileInfo(wanted).absolutePath())) {
    errno = err;
    *reason = Reason(err);
    return QString();
  }
  for (int attempt = 1; attempt <= kRecoveryNameAttempts; ++attempt) {
    const QString target = attempt == 1 ? wanted : wanted + QLatin1Char('.') + QString::number(attempt);
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) continue;
    if (RenameReplacing(absolute, target)) return target;
    int err = errno;
    if (err == EXDEV) {
      // The copy goes through temporaries beside each file: the record lets
      // the next pass remove those a kill left in the recovery folder, and
      // finish the move of what was copied whole.
      QString why;
      try {
        PendingTreeCopy record(absolute, target);
        err = CopyAcross(absolute, target, &why);
        if (err == 0) CrashPoint("move-across.moved");
        record.Close();
      } catch (const std::exception& e) {
        err = endo::CodeOf(e).error ? endo::CodeOf(e).error : EIO;
        why = Reason(err);
      }
      if (err == 0) return target;
      *reason = why;
    } else {
      *reason = Reason(err);
    }
    errno = err;
    return QString();
  }
  errno = EEXIST;
  *reason = QStringLiteral("恢复文件夹中同名文件过多");
  return QString();
}

namespace {

// Renames `from` to `to` unless `to` exists (EEXIST then).
bool RenameKeeping(const QString& from, const QString& to) {
  const QByteArray source = QFile::encodeName(from);
  const QByteArray target = QFile::encodeName(to);
  if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a second link fails on a name taken.
  if (::link(source.constData(), target.constData()) == 0) {
    ::unlink(source.constData());
    return true;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return false;
  // Nor links: the last look before the rename.
  struct stat info {};
  if (::lstat(target.constData(), &info) == 0) {
    errno = EEXIST;
    return false;
  }
  return RenameReplacing(from, to);
}

}  // namespace

bool PlacePendingFile(const QString& pendingPath, QString* reason, int* error, PlaceMode mode) {
  const QString target = PlacedName(pendingPath);
  const QFileInfo placed(target);
  int err = 0;
  // A folder under the picture's name is no leftover of ours: it stays, and
  // the picture is not put in place.
  if (placed.isDir() && !placed.isSymLink()) {
    err = EISDIR;
    *reason = Reason(err);
  } else if (mode == PlaceMode::KeepExisting) {
    if (RenameKeeping(pendingPath, target)) return true;
    err = errno;
    *reason = Reason(err);
  } else if ((placed.exists() || placed.isSymLink()) && MoveToRecoveryFolder(target, reason).isEmpty()) {
    err = errno ? errno : EIO;
  } else if (RenameReplacing(pendingPath, target)) {
    return true;
  } else {
    err = errno;
    *reason = Reason(err);
  }
  if (error) *error = err;
  return false;
}

}  // namespace endo::app
