#include "app/data/picture_copies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/data/exam_store.h"
#include "app/data/store_files.h"
#include "platform/base/crash_point.h"
#include "platform/base/exception.h"
#include "platform/core/failure_words.h"
#include "platform/db/ado.h"
#include "platform/db/fields.h"

namespace endo::app {

QString NotCopiedText(const QStringList& notCopied) {
  // A list longer than this is led by one line per reason that names its
  // first few files and how many in all, so that a box showing only the
  // first lines of its text still tells every reason and count.
  constexpr qsizetype kListedWithoutSummary = 10;
  constexpr qsizetype kNamesInSummary = 3;
  // Each entry reads "<file>（<reason>）"; the reasons in the order met.
  QStringList reasons;
  QHash<QString, QStringList> files;
  for (const QString& entry : notCopied) {
    const qsizetype open = entry.lastIndexOf(QStringLiteral("（"));
    const bool hasReason = open > 0 && entry.endsWith(QStringLiteral("）"));
    const QString reason = hasReason ? entry.mid(open + 1, entry.size() - open - 2) : QString();
    if (!files.contains(reason)) reasons << reason;
    files[reason] << (hasReason ? entry.left(open) : entry);
  }
  QStringList lines;
  if (notCopied.size() > kListedWithoutSummary) {
    for (const QString& reason : reasons) {
      const QStringList& names = files[reason];
      QString line = reason.isEmpty() ? QString() : reason + QStringLiteral("：");
      line += names.first(qMin(names.size(), kNamesInSummary)).join(QStringLiteral("、"));
      line += names.size() > kNamesInSummary ? QStringLiteral("…等共 %1 个").arg(names.size())
                                             : QStringLiteral("（共 %1 个）").arg(names.size());
      lines << line;
    }
    lines << QStringLiteral("全部文件：");
  }
  for (const QString& reason : reasons) {
    const QStringList& names = files[reason];
    if (!reason.isEmpty()) lines << QStringLiteral("%1（%2 个）：").arg(reason).arg(names.size());
    lines << names;
  }
  return lines.join(QLatin1Char('\n'));
}

namespace {

// The three parts of "<Picture>/<examination>/<file>".
struct SourceParts {
  QByteArray root;
  QByteArray folder;
  QByteArray file;
};
SourceParts SplitSource(const QString& path) {
  const QFileInfo file(path);
  const QFileInfo folder(file.path());
  return {QFile::encodeName(folder.path()), QFile::encodeName(folder.fileName()), QFile::encodeName(file.fileName())};
}

QString FolderLinkReason() { return QStringLiteral("所在的检查文件夹是链接，不是备份中的文件夹"); }
QString FileLinkReason() { return QStringLiteral("是链接，不是备份中的图像文件"); }
QString NotPlainReason() { return QStringLiteral("不是普通文件"); }
QString EmptyReason() { return QStringLiteral("是 0 字节的空文件，不是图像"); }

// What a file's own status (not followed) says of a source picture. A file
// of no bytes is no picture: a copy cut short or a name made by hand.
SourcePicture OfFile(const struct stat& info, QString* reason) {
  if (S_ISREG(info.st_mode) && info.st_size > 0) return SourcePicture::Plain;
  *reason = S_ISLNK(info.st_mode) ? FileLinkReason() : S_ISREG(info.st_mode) ? EmptyReason() : NotPlainReason();
  return SourcePicture::Refused;
}

// Opens a source picture for reading without following a link at its
// folder or itself; -1 with `reason` set (and `code` to the errno and side).
int OpenSourcePicture(const QString& path, QString* reason, FailureCode* code) {
  const SourceParts parts = SplitSource(path);
  const auto fail = [&](int err) {
    *code = {err, 0, FailureSide::Read};
    *reason = ReasonWords(*code);
    return -1;
  };
  const int root = ::open(parts.root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return fail(errno);
  const int folder = ::openat(root, parts.folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  int err = errno;
  // A link where the folder stands is named as such (the open says ENOTDIR
  // or ELOOP of one).
  struct stat info {};
  const bool link =
      folder < 0 && ::fstatat(root, parts.folder.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
  ::close(root);
  if (link) {
    *code = {err, 0, FailureSide::Read};
    *reason = FolderLinkReason();
    return -1;
  }
  if (folder < 0) return fail(err);
  // Not blocking: a pipe put in the picture's place is not waited on.
  const int in = ::openat(folder, parts.file.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  err = errno;
  ::close(folder);
  if (in < 0) {
    if (err != ELOOP) return fail(err);
    *code = {err, 0, FailureSide::Read};
    *reason = FileLinkReason();
    return -1;
  }
  if (::fstat(in, &info) != 0) {
    err = errno;
    ::close(in);
    return fail(err);
  }
  if (OfFile(info, reason) != SourcePicture::Plain) {
    ::close(in);
    *code = {EINVAL, 0, FailureSide::Read};
    return -1;
  }
  return in;
}

}  // namespace

SourcePicture CheckSourcePicture(const QString& path, QString* reason) {
  QString unused;
  if (!reason) reason = &unused;
  const SourceParts parts = SplitSource(path);
  const QByteArray folder = parts.root + '/' + parts.folder;
  // A look that failed: nothing there, or what cannot be looked at.
  const auto failed = [reason](int err) {
    if (err == ENOENT || err == ENOTDIR) return SourcePicture::Missing;
    *reason = ReasonWords({err, 0, FailureSide::Read});
    return SourcePicture::Refused;
  };
  struct stat info {};
  if (::lstat(folder.constData(), &info) != 0) return failed(errno);
  if (S_ISLNK(info.st_mode)) {
    *reason = FolderLinkReason();
    return SourcePicture::Refused;
  }
  if (!S_ISDIR(info.st_mode)) return SourcePicture::Missing;
  if (::lstat((folder + '/' + parts.file).constData(), &info) != 0) return failed(errno);
  return OfFile(info, reason);
}

void PendingPictureCopies::Copy(const QString& from, const QString& id, const QString& file) {
  Add(from, id, file, false);
}

void PendingPictureCopies::Replace(const QString& from, const QString& id, const QString& file) {
  Add(from, id, file, true);
}

void PendingPictureCopies::ComeWithDatabase(TADOConnection& databaseCopy) {
  try {
    record_.ComeWithDatabase(databaseCopy);
  } catch (...) {
    RethrowInUserWords(QStringLiteral("复制图像"), QString());
  }
}

void PendingPictureCopies::MoveAside(const QString& id, const QString& file) {
  try {
    record_.MoveAside(id, file);
  } catch (...) {
    RethrowInUserWords(QStringLiteral("记录要移入恢复文件夹的图像"), PictureFolderConcerned(id));
  }
  aside_.push_back({id, file});
}

QString PendingPictureCopies::MovedAsideFolder() { return RecoveryRunFolder() + QStringLiteral("Picture"); }

void PendingPictureCopies::Add(const QString& from, const QString& id, const QString& file, bool replacing) {
  const QString concerned = PictureFolderConcerned(id);
  QString folder;
  try {
    folder = MakePictureFolder(id);
    record_.CopyOf(id, file, QFileInfo(from).absoluteFilePath());
  } catch (...) {
    RethrowInUserWords(QStringLiteral("复制图像"), concerned);
  }
  const QString pending = folder + PendingName(file);
  QString reason;
  FailureCode code;
  const int in = OpenSourcePicture(from, &reason, &code);
  const bool copied = in >= 0 && CopyOpenFileReplacing(in, pending, &reason, &code);
  if (in >= 0) ::close(in);
  if (!copied)
    throw Exception((code.side == FailureSide::Read
                         ? FailureText(QStringLiteral("读取图像"), reason, FileConcerned(from))
                         : FailureText(QStringLiteral("复制图像"), reason, concerned))
                        .toStdString());
  pending_.push_back({pending, QFileInfo(from).absoluteFilePath(), replacing});
  CrashPoint("picture-copy.pending");
}

void PendingPictureCopies::Discard() {
  for (const Pending& pending : pending_) QFile::remove(pending.path);
  pending_.clear();
  aside_.clear();
  record_.Close();
}

QStringList PendingPictureCopies::Place() {
  QStringList failed;
  bool leftPending = false;
  const auto named = [](const QString& path) {
    return QDir::toNativeSeparators(QDir(PictureRoot()).relativeFilePath(path));
  };
  for (const Pending& pending : pending_) {
    QString reason;
    const QString target = PlacedName(pending.path);
    const QFileInfo here(target);
    // The file here goes first, so that the box can say where it went.
    if (pending.replacing && PathTaken(target) && !(here.isDir() && !here.isSymLink())) {
      const QString moved = MoveToRecoveryFolder(target, &reason);
      if (moved.isEmpty()) {
        failed << named(target) + QStringLiteral("（") + reason + QStringLiteral("）");
        continue;
      }
      replaced_ << named(target) + QStringLiteral(" → ") + QDir::toNativeSeparators(moved);
    }
    if (!PlacePendingFile(pending.path, &reason)) {
      failed << named(target) + QStringLiteral("（") + reason + QStringLiteral("）");
      // The caller tells it; nothing is left for the recovery pass to try
      // again at every start. The copy goes while what it copies stands
      // (the backup's picture); one that holds the only bytes (the pictures
      // a save moves, whose old files go) stays pending for the pass.
      if (!SameFileContent(pending.path, pending.source) || !QFile::remove(pending.path)) leftPending = true;
    }
    CrashPoint("picture-copy.placed");
  }
  pending_.clear();
  // Nothing is opened: a pipe or a link moves as it stands.
  for (const PictureRow& row : aside_) {
    const QString path = PicturePath(row.id, row.file);
    if (!PathTaken(path)) continue;
    QString reason;
    if (MoveToRecoveryFolder(path, &reason).isEmpty()) {
      failed << named(path) + QStringLiteral("（") + reason + QStringLiteral("）");
      continue;
    }
    movedAside_ << PictureRowText(row);
    // A folder left empty goes: the next examination may take its ID.
    QDir().rmdir(QFileInfo(path).absolutePath());
    CrashPoint("picture-copy.moved-aside");
  }
  aside_.clear();
  // Pictures that could not be placed and hold the only bytes stay
  // pending, named by the record; what failed otherwise was told.
  if (!leftPending) record_.Close();
  return failed;
}

std::vector<PictureRow> ReadPictureRows(TADOConnection& connection) {
  std::vector<PictureRow> rows;
  TADOQuery query;
  query.SetConnection(&connection);
  query.SQL()->SetText(QStringLiteral("select PROTOKOL, PicData from image1 order by RESIM_NO"));
  query.Open();
  for (query.First(); !query.Eof(); query.Next())
    rows.push_back({query.Fields().at(0)->AsString(), query.Fields().at(1)->AsString()});
  return rows;
}

QString PictureRowText(const PictureRow& row) { return row.id + QLatin1Char('/') + row.file; }

QString UnsafePictureReason(const PictureRow& row) {
  if (!IsSafeExaminationId(row.id)) return QStringLiteral("检查编号不能用作文件夹名");
  if (!IsSafeFileName(row.file)) return QStringLiteral("文件名不安全");
  return QString();
}

namespace {

// Reads up to `size` bytes, continuing a short read; -1 on failure.
ssize_t ReadFull(int fd, char* data, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, data + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

bool IsPlainFile(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

int OpenPlainFile(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SameFileContent(const QString& a, const QString& b) {
  // Pictures are read in pieces: a long file is not held whole twice.
  constexpr size_t kPieceBytes = 1 << 16;
  const int first = OpenPlainFile(a);
  const int second = first < 0 ? -1 : OpenPlainFile(b);
  const auto close = [&] {
    if (first >= 0) ::close(first);
    if (second >= 0) ::close(second);
  };
  struct stat x {};
  struct stat y {};
  if (second < 0 || ::fstat(first, &x) != 0 || ::fstat(second, &y) != 0 || x.st_size != y.st_size) {
    close();
    return false;
  }
  // One buffer per file, no larger than the file: an import compares every
  // picture it brings with the one here of its name.
  const size_t piece = std::clamp<size_t>(static_cast<size_t>(x.st_size), 1, kPieceBytes);
  QByteArray one(qsizetype(piece), Qt::Uninitialized);
  QByteArray two(qsizetype(piece), Qt::Uninitialized);
  bool same = true;
  for (;;) {
    const ssize_t read = ReadFull(first, one.data(), piece);
    if (read < 0 || ReadFull(second, two.data(), piece) != read) {
      same = false;
      break;
    }
    if (read == 0) break;
    if (std::memcmp(one.constData(), two.constData(), size_t(read)) != 0) {
      same = false;
      break;
    }
  }
  close();
  return same;
}

namespace {

// "<stem>" and "<ext>" (with its dot, or empty) of a picture's file name.
std::pair<QString, QString> StemAndExtension(const QString& file) {
  const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
  if (dot <= 0) return {file, QString()};
  return {file.left(dot), file.mid(dot)};
}

// Bytes of the longest file name the file system takes.
constexpr int kFileNameBytes = 255;

// Running numbers above this are no workstation's: the next after them is
// never sought.
constexpr qint64 kLargestRunningNumber = 1'000'000'000'000;

// "<date>-<number>" of an examination ID; an ID that ends in no number is
// its own date, numbered 0.
std::pair<QString, qint64> SplitId(const QString& id) {
  const qsizetype dash = id.lastIndexOf(QLatin1Char('-'));
  if (dash > 0) {
    bool ok = false;
    const qint64 number = id.mid(dash + 1).toLongLong(&ok);
    if (ok && number >= 0 && number < kLargestRunningNumber && !id.mid(dash + 1).startsWith(QLatin1Char('+')))
      return {id.left(dash), number};
  }
  return {id, 0};
}

}  // namespace

QString RenamedPictureName(const QString& file, const std::function<bool(const QString& name)>& taken) {
  auto [stem, extension] = StemAndExtension(file);
  for (int n = 2;; ++n) {
    const QString suffix = QLatin1Char('-') + QString::number(n) + extension;
    while (!stem.isEmpty() && (stem + suffix).toUtf8().size() > kFileNameBytes) stem.chop(1);
    const QString name = stem + suffix;
    if (!taken(name)) return name;
  }
}

QString PictureNameForId(const QString& file, const QString& sourceId, const QString& target) {
  if (target == sourceId || !file.startsWith(sourceId) || file.size() <= sourceId.size()) return file;
  const QChar next = file[sourceId.size()];
  return next == QLatin1Char('-') || next == QLatin1Char('.') ? target + file.mid(sourceId.size()) : file;
}

bool IsRenamedPictureName(const QString& name, const QString& file) {
  const auto [stem, extension] = StemAndExtension(file);
  if (!name.startsWith(stem + QLatin1Char('-')) || !name.endsWith(extension)) return false;
  const QString number = name.mid(stem.size() + 1, name.size() - stem.size() - 1 - extension.size());
  bool ok = false;
  return !number.isEmpty() && number.toInt(&ok) >= 2 && ok;
}

namespace {

// The first ID of `date` numbered above `highest` that `used` does not hold
// and no folder of the picture store takes.
QString FirstFreeAbove(const QString& date, qint64 highest, const std::set<QString>& used) {
  for (qint64 number = highest + 1;; ++number) {
    const QString candidate = date + QLatin1Char('-') + QString::number(number);
    if (!IsSafeExaminationId(candidate)) return QString();
    if (!used.count(candidate) && !PathTaken(PictureRoot() + candidate)) return candidate;
  }
}

}  // namespace

QString NextFreeIdOfDate(const QString& id, const std::set<QString>& used) {
  const QString date = SplitId(id).first;
  qint64 highest = 0;
  for (const QString& other : used)
    if (const auto [otherDate, number] = SplitId(other); otherDate == date) highest = std::max(highest, number);
  return FirstFreeAbove(date, highest, used);
}

void IdsInUse::Insert(const QString& id) {
  if (!ids_.insert(id).second) return;
  const auto [date, number] = SplitId(id);
  qint64& highest = highest_[date];
  highest = std::max(highest, number);
}

QString IdsInUse::NextFree(const QString& id) const {
  const QString date = SplitId(id).first;
  const auto highest = highest_.find(date);
  return FirstFreeAbove(date, highest == highest_.end() ? 0 : highest->second, ids_);
}

}  // namespace endo::app
