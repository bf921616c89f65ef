#include "platform/core/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cerrno>
#include <cstring>

#include "platform/base/failure_code.h"

namespace endo {

namespace {

// Names tried in one trash before giving up ("name", "name.2", ...).
constexpr int kMaxNameAttempts = 10000;

// `error`: the errno of the call that failed, carried for the user's words;
// 0 for a refusal of ours.
[[noreturn]] void Fail(const QString& path, const QString& reason, int error = 0) {
  const std::string message = "cannot move \"" + path.toStdString() + "\" to the trash: " + reason.toStdString();
  if (error != 0) throw Coded<ETrashError>(message, {error, 0});
  throw ETrashError(message);
}

QString SystemReason() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Makes `folder` (and its missing parents) with mode 0700; an existing one
// must be a folder the user may write.
bool MakePrivateFolder(const QString& folder) {
  if (!QDir().mkpath(folder)) return false;
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QFileInfo info(folder);
  return info.isDir() && info.isWritable();
}

dev_t DeviceOf(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : static_cast<dev_t>(-1);
}

// A mount point as /proc/self/mountinfo writes it: blanks, tabs, newlines
// and backslashes are octal escapes ("\040").
QByteArray UnescapeMountPoint(const QByteArray& raw) {
  QByteArray point;
  for (qsizetype i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 3 < raw.size()) {
      point += char(raw.mid(i + 1, 3).toInt(nullptr, 8));
      i += 3;
    } else {
      point += raw[i];
    }
  }
  return point;
}

// The top folder of the file system holding `folder`, by the device alone:
// for a system without a list of its mount points.
QString DeviceTop(const QString& folder) {
  QString top = folder;
  const dev_t device = DeviceOf(top);
  while (top != QLatin1String("/")) {
    const QString parent = QFileInfo(top).absolutePath();
    if (DeviceOf(parent) != device) break;
    top = parent;
  }
  return top;
}

}  // namespace

QString MountPointOf(const QString& path) {
  const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  // The real place: a link on the way leads to the mount it points into.
  QString real = QFileInfo(absolute).canonicalFilePath();
  if (real.isEmpty()) real = absolute;
  QFile mounts(QStringLiteral("/proc/self/mountinfo"));
  if (!mounts.open(QIODevice::ReadOnly)) return DeviceTop(real);
  // The deepest mount point at or above the path is the one holding it; a
  // bind mount keeps the device of its source, so the device cannot tell.
  QString best;
  for (const QByteArray& line : mounts.readAll().split('\n')) {
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() < 5) continue;
    const QString point = QFile::decodeName(UnescapeMountPoint(fields[4]));
    const bool holds = point == QLatin1String("/") || real == point || real.startsWith(point + QLatin1Char('/'));
    if (holds && point.size() > best.size()) best = point;
  }
  return best.isEmpty() ? DeviceTop(real) : best;
}

namespace {

struct Trash {
  QString folder;  // ".../Trash" or "<top>/.Trash-<uid>"
  QString top;     // non-empty for a file system's own trash: info paths are relative to it
};

// Reserves a name in the trash by creating its info file exclusively, named
// after and recording `original` (the item's place to restore it to);
// returns the name, empty when none could be reserved.
QString ReserveName(const Trash& trash, const QString& original) {
  const QString base = QFileInfo(original).fileName();
  QString recorded = original;
  if (!trash.top.isEmpty()) {
    const QString relative = QDir(trash.top).relativeFilePath(original);
    if (!relative.startsWith(QLatin1String(".."))) recorded = relative;
  }
  const QByteArray encoded = QUrl::toPercentEncoding(recorded, "/");
  const QByteArray body = "[Trash Info]\nPath=" + encoded +
                          "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + "\n";
  for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
    const QString name = attempt == 1 ? base : base + QLatin1Char('.') + QString::number(attempt);
    if (QFileInfo::exists(trash.folder + QStringLiteral("/files/") + name)) continue;
    const QByteArray info =
        QFile::encodeName(trash.folder + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
    const int fd = ::open(info.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return QString();
    }
    const bool written = ::write(fd, body.constData(), static_cast<size_t>(body.size())) == body.size();
    ::close(fd);
    if (!written) {
      ::unlink(info.constData());
      return QString();
    }
    return name;
  }
  return QString();
}

// Puts the item into one trash. Returns the new path, empty on failure
// (with `reason` set and the item unchanged).
QString MoveInto(const Trash& trash, const QString& path, const QString& original, QString* reason, bool* otherDevice,
                 int* error) {
  *otherDevice = false;
  errno = 0;
  if (!MakePrivateFolder(trash.folder) || !MakePrivateFolder(trash.folder + QStringLiteral("/files")) ||
      !MakePrivateFolder(trash.folder + QStringLiteral("/info"))) {
    *error = errno;
    *reason = QStringLiteral("the trash folder \"%1\" cannot be made").arg(trash.folder);
    return QString();
  }
  const QString name = ReserveName(trash, original);
  if (name.isEmpty()) {
    *error = errno;
    *reason = QStringLiteral("no entry can be made in \"%1\": %2")
                  .arg(trash.folder + QStringLiteral("/info"), SystemReason());
    return QString();
  }
  const QString info = trash.folder + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo");
  const QString target = trash.folder + QStringLiteral("/files/") + name;
  if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0) {
    *error = errno;
    *otherDevice = errno == EXDEV;
    *reason = SystemReason();
    QFile::remove(info);
    return QString();
  }
  return target;
}

}  // namespace

QString HomeTrashFolder() {
  QString data = qEnvironmentVariable("XDG_DATA_HOME");
  if (data.isEmpty() || !QDir::isAbsolutePath(data)) {
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home)) return QString();
    data = home + QStringLiteral("/.local/share");
  }
  return QDir::cleanPath(data) + QStringLiteral("/Trash");
}

QString MoveToTrash(const QString& path, const QString& originalPath) {
  const QFileInfo item(path);
  if (path.isEmpty() || (!item.exists() && !item.isSymLink())) Fail(path, QStringLiteral("it does not exist"));
  const QString absolute = QDir::cleanPath(item.absoluteFilePath());
  if (absolute == QLatin1String("/")) Fail(path, QStringLiteral("the root folder is never trashed"));

  const QString home = HomeTrashFolder();
  if (home.isEmpty()) Fail(path, QStringLiteral("neither XDG_DATA_HOME nor HOME names a folder"));
  if (absolute == home || absolute.startsWith(home + QLatin1Char('/')))
    Fail(path, QStringLiteral("it lies in the trash already"));

  const QString original =
      originalPath.isEmpty() ? absolute : QDir::cleanPath(QFileInfo(originalPath).absoluteFilePath());
  QString reason;
  bool otherDevice = false;
  int error = 0;
  QString moved = MoveInto(Trash{home, QString()}, absolute, original, &reason, &otherDevice, &error);
  if (moved.isEmpty() && otherDevice) {
    // Another file system: its own trash, as the desktop's file managers do.
    const QString top = MountPointOf(QFileInfo(absolute).absolutePath());
    const QString own =
        (top == QLatin1String("/") ? QString() : top) + QStringLiteral("/.Trash-") + QString::number(::getuid());
    QString ownReason;
    moved = MoveInto(Trash{own, top}, absolute, original, &ownReason, &otherDevice, &error);
    if (moved.isEmpty()) reason += QStringLiteral("; ") + ownReason;
  }
  if (moved.isEmpty()) Fail(path, reason, error);
  // The item must now be in the trash and nowhere else.
  if (!QFileInfo(moved).exists() || QFileInfo::exists(absolute))
    Fail(path, QStringLiteral("the item did not arrive in \"%1\"").arg(moved));
  return moved;
}

}  // namespace endo
