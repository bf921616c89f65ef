#include "app/data/store_recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QUuid>
#include <cerrno>
#include <cstring>

#include "app/data/exam_store.h"
#include "app/data/picture_copies.h"
#include "app/data/store_files.h"
#include "platform/base/crash_point.h"
#include "platform/base/exception.h"
#include "platform/base/failure_code.h"
#include "platform/core/failure_words.h"
#include "platform/core/ini_file.h"
#include "platform/core/message_box.h"
#include "platform/core/program_folder.h"
#include "platform/core/trash.h"
#include "platform/db/ado.h"
#include "platform/db/sqlite_statement.h"

namespace endo::app {
namespace {

const QLatin1String kDeletePrefix("delete-");
const QLatin1String kTrashPrefix("trash-");
const QLatin1String kWritePrefix("write-");
const QLatin1String kCopyPrefix("copy-");
const QLatin1String kPictureRoot("Picture");
// In the record of writes that come with a database file: the mark written
// into that file, and its name beside the database before the rename
// ("<mark>\n<name>").
const QLatin1String kDatabaseRecord(".database");
// In the same record: the files here the database does not vouch for, to
// go to the recovery folder once it is in, "<examination>/<file>" a line.
const QLatin1String kAsideRecord(".aside");
// In the same record: the copies written and what each copies,
// "<examination>/<file>" and the source's absolute path, each ended by a
// zero byte.
const QLatin1String kCopiesRecord(".copies");
// Where the pass keeps, in the recovery folder, the pictures of deleted
// examinations that the trash refused.
const QString kDeletedKept = QStringLiteral("已删除的检查");
// Where it keeps the copies a killed operation left whose originals are
// gone.
const QString kCopiesKept = QStringLiteral("中断的操作留下的图像副本");
// Hex digits of an entry's token.
constexpr int kEntryTokenDigits = 12;

struct Entry {
  QString name;
  bool folder = false;
};

// The entries of a folder without "." and "..", links left out; file types
// from the directory itself where it gives them (no stat per file).
std::vector<Entry> ListFolder(const QString& folder) {
  std::vector<Entry> entries;
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (dir == nullptr) return entries;
  while (const dirent* d = ::readdir(dir)) {
    const char* name = d->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    unsigned char type = d->d_type;
    const QString decoded = QFile::decodeName(name);
    if (type == DT_UNKNOWN) {
      const QFileInfo info(folder + QLatin1Char('/') + decoded);
      type = info.isSymLink() ? DT_LNK : info.isDir() ? DT_DIR : info.isFile() ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR || type == DT_REG) entries.push_back({decoded, type == DT_DIR});
  }
  ::closedir(dir);
  return entries;
}

QString Join(const QString& folder, const QString& name) {
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Where an item the pass handles is, in the user's words: the examination
// and the picture's name, or the folder the user knows, never the store's
// own folders and temporary names.
QString PlaceInWords(const QString& path) {
  const QString config = endo::UserConfigFolder();
  if (path.startsWith(Join(config, QString()))) {
    return IsStoreTemporary(QFileInfo(path).fileName()) ? QStringLiteral("设置文件夹中的临时文件")
                                                        : QStringLiteral("设置文件夹中的文件");
  }
  const QString program = endo::ProgramFolder();
  if (!path.startsWith(program)) {
    // A folder the user chose (a backup's pictures).
    const QFileInfo info(path);
    if (IsStoreTemporary(info.fileName()))
      return QStringLiteral("%1 中的临时文件").arg(QDir::toNativeSeparators(info.absolutePath()));
    return QDir::toNativeSeparators(path);
  }
  QStringList parts = path.mid(program.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  // An item set aside by an interrupted removal keeps its path under the
  // removal's entry.
  const QString pending = PendingFolder().mid(program.size()).chopped(1);
  // The area on the picture folder's own file system: "Picture/.pending".
  if (parts.size() >= 2 && parts[0] == kPictureRoot && parts[1] == pending) parts.removeFirst();
  if (!parts.isEmpty() && parts.front() == pending) {
    if (parts.size() <= 2 || parts[2] != kPictureRoot) return QStringLiteral("中断的操作留下的文件");
    parts = parts.mid(2);
  }
  if (parts.size() >= 2 && parts[0] == kPictureRoot) {
    const QString& id = parts[1];
    if (parts.size() == 2) return QStringLiteral("检查 %1 的图像文件夹").arg(id);
    const QString& name = parts.back();
    if (IsStoreTemporary(name)) return QStringLiteral("检查 %1 的图像文件夹中的临时文件").arg(id);
    return QStringLiteral("检查 %1 的图像 %2").arg(id, IsPendingName(name) ? PlacedName(name) : name);
  }
  if (parts.isEmpty()) return QStringLiteral("程序文件夹");
  const QString name = parts.takeLast();
  if (IsStoreTemporary(name)) {
    return parts.isEmpty() ? QStringLiteral("程序文件夹中的临时文件")
                           : QStringLiteral("程序文件夹 %1 中的临时文件")
                                 .arg(QDir::toNativeSeparators(parts.join(QLatin1Char('/'))));
  }
  parts << name;
  return QStringLiteral("程序文件夹中的 %1").arg(QDir::toNativeSeparators(parts.join(QLatin1Char('/'))));
}

// What the pass could not do with an item, and the system's reason when
// there is one.
void Problem(RecoveryReport* report, const QString& path, const QString& action, const QString& reason) {
  const QString line = QStringLiteral("%1：未能%2").arg(PlaceInWords(path), action);
  report->problems << (reason.isEmpty() ? line : QStringLiteral("%1（%2）").arg(line, reason));
}

// Removes a file; false with `reason` set to the system's reason.
bool RemoveFile(const QString& path, QString* reason) {
  if (::unlink(QFile::encodeName(path).constData()) == 0) return true;
  *reason = endo::ReasonWords({errno, 0});
  return false;
}

// Removes the empty folders of a tree, bottom up; folders holding anything
// stay.
void RemoveEmptyFolders(const QString& folder) {
  for (const Entry& entry : ListFolder(folder))
    if (entry.folder) RemoveEmptyFolders(Join(folder, entry.name));
  QDir().rmdir(folder);
}

// Puts `from` back at `to`: a rename, or, where a folder already stands
// there, the same for each item inside. A file already standing in the way
// sends the item to the recovery folder. Counts what was put back.
void MoveBack(const QString& from, const QString& to, RecoveryReport* report) {
  const QFileInfo target(to);
  if (!target.exists() && !target.isSymLink()) {
    QDir().mkpath(target.absolutePath());
    if (RenameReplacing(from, to)) {
      ++report->restored;
      return;
    }
    const int err = errno;
    Problem(report, from, QStringLiteral("放回原处"), endo::ReasonWords({err, 0}));
    return;
  }
  if (target.isDir() && QFileInfo(from).isDir()) {
    for (const Entry& entry : ListFolder(from)) MoveBack(Join(from, entry.name), Join(to, entry.name), report);
    QDir().rmdir(from);
    return;
  }
  QString reason;
  if (MoveToRecoveryFolder(from, &reason).isEmpty())
    Problem(report, from, QStringLiteral("移入恢复文件夹"), reason);
  else
    ++report->recovered;
}

// The rows of the database as the pass needs them.
struct Rows {
  QHash<QString, int> pictures;  // PROTOKOL + '/' + PicData: how many rows name the file
  QSet<QString> ids;             // data.ID and image1.PROTOKOL

  void AddPicture(const QString& id, const QString& file) { ++pictures[id + QLatin1Char('/') + file]; }
  bool HasPicture(const QString& id, const QString& file) const { return RowsNaming(id, file) > 0; }
  int RowsNaming(const QString& id, const QString& file) const { return pictures.value(id + QLatin1Char('/') + file); }
};

QString ColumnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, column)) : QString();
}

// Above this many examinations one walk of the tables costs less than a
// lookup for each (an interrupted initialisation names them all).
constexpr int kLookupLimit = 2000;

// Read straight from SQLite: the pass needs two text columns of every
// picture row, and buffering each row in a data set was most of its time.
Rows ReadAllRows(sqlite3* db, const RecoveryTick& tick) {
  Rows rows;
  const endo::db::Statement pictures = endo::db::Prepare(db, "select PROTOKOL, PicData from image1");
  while (endo::db::Step(db, pictures.get(), QStringLiteral("image1"))) {
    tick();
    const QString id = ColumnText(pictures.get(), 0);
    rows.ids.insert(id);
    const QString file = ColumnText(pictures.get(), 1);
    if (!file.isEmpty()) rows.AddPicture(id, file);
  }
  const endo::db::Statement ids = endo::db::Prepare(db, "select ID from data");
  while (endo::db::Step(db, ids.get(), QStringLiteral("data"))) rows.ids.insert(ColumnText(ids.get(), 0));
  return rows;
}

void BindText(sqlite3_stmt* statement, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  endo::db::CheckBind(statement, sqlite3_bind_text(statement, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
}

// The rows of the named examinations only, through the tables' ID indexes;
// no examination named: nothing is read.
Rows ReadRows(TADOConnection* connection, const QSet<QString>& named, const RecoveryTick& tick) {
  if (named.isEmpty()) return Rows();
  sqlite3* db = connection->Handle();
  if (named.size() > kLookupLimit) return ReadAllRows(db, tick);
  Rows rows;
  const endo::db::Statement pictures = endo::db::Prepare(db, "select PicData from image1 where PROTOKOL=?1");
  const endo::db::Statement record = endo::db::Prepare(db, "select 1 from data where ID=?1 limit 1");
  for (const QString& id : named) {
    tick();
    sqlite3_reset(pictures.get());
    BindText(pictures.get(), id);
    while (endo::db::Step(db, pictures.get(), QStringLiteral("image1"))) {
      rows.ids.insert(id);
      const QString file = ColumnText(pictures.get(), 0);
      if (!file.isEmpty()) rows.AddPicture(id, file);
    }
    sqlite3_reset(record.get());
    BindText(record.get(), id);
    if (endo::db::Step(db, record.get(), QStringLiteral("data"))) rows.ids.insert(id);
  }
  return rows;
}

// Finishes an item of an interrupted removal whose rows are gone.
void FinishItem(bool trash, const QString& path, const QString& original, RecoveryReport* report) {
  if (!trash) {
    QString reason;
    const bool removed = QFileInfo(path).isDir() ? QDir(path).removeRecursively() : RemoveFile(path, &reason);
    if (removed)
      ++report->finished;
    else
      Problem(report, path, QStringLiteral("删除"), reason);
    return;
  }
  try {
    endo::MoveToTrash(path, original);
    ++report->finished;
  } catch (const ETrashError&) {
    // No trash takes it: it is kept where the user finds it, in a folder
    // that says what it holds.
    QString reason;
    if (MoveIntoRecoveryFolder(path, kDeletedKept + QLatin1Char('/') + QFileInfo(original).fileName(), &reason)
            .isEmpty())
      Problem(report, path, QStringLiteral("移入回收站，也未能移入恢复文件夹"), reason);
    else
      ++report->deletedKept;
  }
}

// One interrupted removal: each examination's items go back when the
// examination still has rows (the transaction did not commit), else the
// removal is finished.
void RecoverEntry(const QString& entry, bool trash, const Rows& rows, RecoveryReport* report) {
  const QString pictures = Join(entry, kPictureRoot);
  for (const Entry& top : ListFolder(entry)) {
    if (top.name != kPictureRoot || !top.folder) {
      // Nothing of ours: kept for the user.
      QString reason;
      if (MoveToRecoveryFolder(Join(entry, top.name), &reason).isEmpty())
        Problem(report, Join(entry, top.name), QStringLiteral("移入恢复文件夹"), reason);
      else
        ++report->recovered;
    }
  }
  for (const Entry& exam : ListFolder(pictures)) {
    const QString from = Join(pictures, exam.name);
    const QString to = endo::ProgramPath(kPictureRoot + QLatin1Char('/') + exam.name);
    if (!exam.folder) {
      FinishItem(trash, from, to, report);
      continue;
    }
    if (trash) {
      if (rows.ids.contains(exam.name))
        MoveBack(from, to, report);
      else
        FinishItem(true, from, to, report);
      continue;
    }
    for (const Entry& file : ListFolder(from)) {
      const QString path = Join(from, file.name);
      if (!file.folder && rows.HasPicture(exam.name, file.name))
        MoveBack(path, Join(to, file.name), report);
      else
        FinishItem(false, path, Join(to, file.name), report);
    }
  }
  RemoveEmptyFolders(entry);
}

// A failure of the system to make or move a file of the store.
[[noreturn]] void FailWithErrno(const std::string& message, int err) {
  throw Coded<Exception>(message + ": " + std::strerror(err), {err, 0});
}

// Writes a record file whole, or removes it and throws with the system's
// reason; `create` holds the open's flags for making it.
void WriteRecordFile(const QString& record, const QByteArray& content, int create) {
  const QByteArray name = QFile::encodeName(record);
  const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC | create, 0644);
  int err = fd < 0 ? errno : 0;
  errno = 0;
  if (err == 0 && ::write(fd, content.constData(), size_t(content.size())) != content.size())
    err = errno ? errno : ENOSPC;
  if (fd >= 0 && ::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    if (fd >= 0) ::unlink(name.constData());
    FailWithErrno("Cannot create \"" + record.toStdString() + "\"", err);
  }
}

// A name of a file in a folder, whatever file: no path, not "." or "..".
bool IsPlainName(const QString& name) {
  return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
         name != QLatin1String("..");
}

// The records under ".pending/" as the pass reads them first.
struct Records {
  QStringList writes;   // the records of interrupted writes (absolute)
  QSet<QString> named;  // the examinations whose folders a record names
  QStringList copies;   // the records of interrupted tree copies (absolute)
  // Per record of writes that come with a database file: the examinations
  // it names.
  QHash<QString, QStringList> withDatabase;
  // The copies the records name, "<examination>/<file>", and what each
  // copies.
  QHash<QString, QString> copiesOf;
};

// The database's mark (SQLite's application ID field of its header): a
// record of writes that come with a database file holds the mark written
// into that file. 0 when unmarked or unreadable.
qint32 DatabaseMark(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  qint32 mark = 0;
  if (sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    mark = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  return mark;
}

// Where removals are set aside: the program folder's area, and the one on
// the picture folder's file system.
QStringList PendingAreas() { return {PendingFolder(), PicturePendingFolder()}; }

Records ReadRecords() {
  Records records;
  for (const QString& pending : PendingAreas()) {
    for (const Entry& entry : ListFolder(pending)) {
      const QString path = Join(pending, entry.name);
      if (!entry.folder) {
        if (entry.name.startsWith(kCopyPrefix)) records.copies << path;
        continue;
      }
      if (entry.name.startsWith(kWritePrefix)) {
        records.writes << path;
        QStringList ids;
        for (const Entry& id : ListFolder(path))
          if (!id.folder && IsSafeExaminationId(id.name)) ids << id.name;
        for (const QString& id : std::as_const(ids)) records.named.insert(id);
        if (QFileInfo::exists(Join(path, kDatabaseRecord))) records.withDatabase.insert(path, ids);
        QFile copies(Join(path, kCopiesRecord));
        if (copies.open(QIODevice::ReadOnly)) {
          const QList<QByteArray> fields = copies.readAll().split('\0');
          // A pair cut short by a kill names no copy that was written.
          for (qsizetype i = 0; i + 2 < fields.size(); i += 2)
            records.copiesOf.insert(QString::fromUtf8(fields[i]), QFile::decodeName(fields[i + 1]));
        }
      } else if (entry.name.startsWith(kDeletePrefix) || entry.name.startsWith(kTrashPrefix)) {
        for (const Entry& exam : ListFolder(Join(path, kPictureRoot)))
          if (IsSafeExaminationId(exam.name)) records.named.insert(exam.name);
      }
    }
  }
  return records;
}

void RecoverPendingRemovals(const Rows& rows, RecoveryReport* report) {
  for (const QString& pending : PendingAreas()) {
    for (const Entry& entry : ListFolder(pending)) {
      const QString path = Join(pending, entry.name);
      if ((entry.folder && entry.name.startsWith(kWritePrefix)) ||
          (!entry.folder && entry.name.startsWith(kCopyPrefix))) {
        continue;  // taken away once what it names is in step
      } else if (entry.folder && entry.name.startsWith(kDeletePrefix)) {
        RecoverEntry(path, false, rows, report);
      } else if (entry.folder && entry.name.startsWith(kTrashPrefix)) {
        RecoverEntry(path, true, rows, report);
      } else {
        QString reason;
        if (MoveToRecoveryFolder(path, &reason).isEmpty())
          Problem(report, path, QStringLiteral("移入恢复文件夹"), reason);
        else
          ++report->recovered;
      }
    }
    QDir().rmdir(pending);
  }
}

void RemoveTemporaries(const QString& folder, RecoveryReport* report) {
  for (const Entry& entry : ListFolder(folder)) {
    if (entry.folder || !IsStoreTemporary(entry.name)) continue;
    QString reason;
    if (RemoveFile(Join(folder, entry.name), &reason))
      ++report->temporaries;
    else
      Problem(report, Join(folder, entry.name), QStringLiteral("删除"), reason);
  }
}

// The temporaries of killed copies anywhere in a tree.
void RemoveTemporariesInTree(const QString& folder, RecoveryReport* report) {
  RemoveTemporaries(folder, report);
  for (const Entry& entry : ListFolder(folder))
    if (entry.folder) RemoveTemporariesInTree(Join(folder, entry.name), report);
}

// A move across file systems killed after its copy began: each file whose
// copy at `target` is whole leaves `source`, and so does a folder left
// empty; a file not copied whole stays at the source, for the pass to look
// at as at any other. Whether anything of the item is at `target` now.
bool FinishMoveAcross(const QString& source, const QString& target) {
  const QFileInfo item(source);
  if (!PathTaken(source)) return PathTaken(target);
  if (item.isDir() && !item.isSymLink()) {
    bool moved = false;
    const QStringList names =
        QDir(source).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) moved |= FinishMoveAcross(Join(source, name), Join(target, name));
    if (moved) QDir().rmdir(source);  // only while empty
    return moved;
  }
  if (!IsPlainFile(target) || !SameFileContent(source, target)) return false;
  return ::unlink(QFile::encodeName(source).constData()) == 0;
}

// The item of a move that an earlier run began goes into this run's
// folder, whose name the box gives; its old run folder goes when empty.
void BringIntoThisRun(const QString& target, RecoveryReport* report) {
  const QString recovery = RecoveryFolder();
  const QString thisRun = RecoveryRunFolder();
  ++report->recovered;
  if (target.startsWith(thisRun) || !target.startsWith(recovery)) return;
  const QString inRecovery = target.mid(recovery.size());
  const qsizetype slash = inRecovery.indexOf(QLatin1Char('/'));
  if (slash <= 0) return;
  QString reason;
  if (MoveIntoRecoveryFolder(target, inRecovery.mid(slash + 1), &reason).isEmpty()) {
    Problem(report, target, QStringLiteral("移入本次的恢复文件夹"), reason);
    return;
  }
  RemoveEmptyFolders(recovery + inRecovery.left(slash));
}

// Each interrupted tree copy: the temporaries in its target go; a move is
// finished where its copy is whole.
void RecoverTreeCopies(const QStringList& copies, RecoveryReport* report) {
  for (const QString& record : copies) {
    QFile file(record);
    const QByteArray content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    QStringList paths;
    for (const QByteArray& path : content.split('\0')) paths << QFile::decodeName(path);
    const QString folder = paths.value(0);
    if (QDir::isAbsolutePath(folder) && QFileInfo(folder).isDir()) RemoveTemporariesInTree(folder, report);
    // A move: its source and target (a record ends with a zero byte).
    if (paths.size() != 4) continue;
    const QString source = paths[1];
    const QString target = paths[2];
    if (!QDir::isAbsolutePath(source) || !QDir::isAbsolutePath(target) || !target.startsWith(RecoveryFolder()))
      continue;
    if (FinishMoveAcross(source, target)) BringIntoThisRun(target, report);
  }
}

// Whether the database open on `db` is the file a record of writes came
// with: that file no longer stands beside the database under its name
// before the rename, and the database carries the record's mark (which a
// copy of the program folder keeps, where the file's inode changes).
bool DatabaseCameIn(const QString& record, sqlite3* db) {
  QFile file(Join(record, kDatabaseRecord));
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  bool ok = false;
  const qint32 mark = lines.value(0).toInt(&ok);
  const QString name = lines.value(1);
  if (lines.size() != 2 || !ok || mark == 0 || !IsPlainName(name)) return false;
  const char* path = db ? sqlite3_db_filename(db, "main") : nullptr;
  if (path == nullptr || *path == '\0') return false;
  if (PathTaken(Join(QFileInfo(QFile::decodeName(path)).absolutePath(), name))) return false;
  return DatabaseMark(db) == mark;
}

// The records of writes whose database came in, and those whose database
// never replaced the one here.
struct DatabaseRecords {
  QSet<QString> notCameIn;  // their examinations: no row of this database is theirs
  QStringList aside;        // "<examination>/<file>" to go to the recovery folder
};

DatabaseRecords SortDatabaseRecords(const Records& records, TADOConnection* connection) {
  DatabaseRecords sorted;
  for (auto it = records.withDatabase.cbegin(); it != records.withDatabase.cend(); ++it) {
    if (!DatabaseCameIn(it.key(), connection ? connection->Handle() : nullptr)) {
      for (const QString& id : it.value()) sorted.notCameIn.insert(id);
      continue;
    }
    QFile aside(Join(it.key(), kAsideRecord));
    if (!aside.open(QIODevice::ReadOnly)) continue;
    for (const QString& line : QString::fromUtf8(aside.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      sorted.aside << line;
  }
  return sorted;
}

// The files here a restored database does not vouch for go to the
// recovery folder; nothing is opened (a pipe moves as it stands).
void MoveAsideListed(const QStringList& aside, RecoveryReport* report) {
  for (const QString& line : aside) {
    const qsizetype slash = line.indexOf(QLatin1Char('/'));
    const QString id = line.left(slash);
    const QString name = line.mid(slash + 1);
    if (slash <= 0 || !IsSafeExaminationId(id) || !IsPlainName(name)) continue;
    const QString path = PicturePath(id, name);
    const QFileInfo info(path);
    if (!PathTaken(path) || (info.isDir() && !info.isSymLink())) continue;
    QString reason;
    if (MoveToRecoveryFolder(path, &reason).isEmpty())
      Problem(report, path, QStringLiteral("移入恢复文件夹"), reason);
    else
      ++report->recovered;
  }
}

// A copy that a killed operation left with no row claiming it: it goes
// while what it copies is in place with its bytes, else it is kept, as
// such a copy, in the recovery folder.
void RecoverOwnCopy(const QString& path, const QString& source, const QString& relative, RecoveryReport* report) {
  QString reason;
  if (SameFileContent(path, source)) {
    if (RemoveFile(path, &reason))
      ++report->copiesRemoved;
    else
      Problem(report, path, QStringLiteral("删除"), reason);
    return;
  }
  if (MoveIntoRecoveryFolder(path, kCopiesKept + QLatin1Char('/') + relative, &reason).isEmpty())
    Problem(report, path, QStringLiteral("移入恢复文件夹"), reason);
  else
    ++report->copiesKept;
}

void RecoverPictureFolders(const Rows& rows, const Records& records, const QSet<QString>& notCameIn,
                           RecoveryReport* report, const RecoveryTick& tick) {
  const QSet<QString>& named = records.named;
  const QString root = endo::ProgramPath(kPictureRoot);
  for (const QString& id : named) {
    const QString folder = Join(root, id);
    const Entry exam{id, true};
    for (const Entry& file : ListFolder(folder)) {
      tick();
      if (file.folder) continue;
      const QString path = Join(folder, file.name);
      QString reason;
      if (IsStoreTemporary(file.name)) {
        if (RemoveFile(path, &reason))
          ++report->temporaries;
        else
          Problem(report, path, QStringLiteral("删除"), reason);
        continue;
      }
      if (IsPendingName(file.name)) {
        const QString placed = PlacedName(file.name);
        // A file under that name that another row names too is that row's
        // picture, no leftover: it stays, and the pending one is kept for
        // the user.
        const QFileInfo existing(Join(folder, placed));
        const bool namedFileThere =
            (existing.exists() || existing.isSymLink()) && rows.RowsNaming(exam.name, placed) > 1;
        if (rows.HasPicture(exam.name, placed) && !namedFileThere && !notCameIn.contains(exam.name)) {
          // A file under its name (one a restore was replacing, or a
          // leftover) is kept in the recovery folder, and counted.
          if (existing.isFile() || existing.isSymLink()) {
            if (MoveToRecoveryFolder(existing.filePath(), &reason).isEmpty()) {
              Problem(report, path, QStringLiteral("放回原处"), reason);
              continue;
            }
            ++report->recovered;
          }
          int error = 0;
          if (PlacePendingFile(path, &reason, &error)) {
            ++report->placed;
          } else if (error == EISDIR) {
            // A folder holds the picture's name, which only the user can
            // change: told once, and the picture is not left pending to be
            // told at every start. A copy whose original stands goes, any
            // other picture is kept in the recovery folder.
            Problem(report, path, QStringLiteral("放回原处"), reason);
            const auto source = records.copiesOf.constFind(exam.name + QLatin1Char('/') + placed);
            QString unused;
            if (source != records.copiesOf.constEnd() && SameFileContent(path, *source) && RemoveFile(path, &unused))
              continue;
            if (!MoveToRecoveryFolder(path, &unused, placed).isEmpty()) ++report->recovered;
          } else {
            Problem(report, path, QStringLiteral("放回原处"), reason);
          }
          continue;
        }
        // The row never committed (or came with a database that never
        // replaced this one): a copy the operation made goes or is kept as
        // such; another picture is kept for the user.
        const QString relative = exam.name + QLatin1Char('/') + placed;
        if (const auto source = records.copiesOf.constFind(relative); source != records.copiesOf.constEnd()) {
          RecoverOwnCopy(path, *source, relative, report);
          continue;
        }
        if (MoveToRecoveryFolder(path, &reason, placed).isEmpty())
          Problem(report, path, QStringLiteral("移入恢复文件夹"), reason);
        else
          ++report->recovered;
        continue;
      }
      if (rows.HasPicture(exam.name, file.name)) continue;
      if (MoveToRecoveryFolder(path, &reason).isEmpty())
        Problem(report, path, QStringLiteral("移入恢复文件夹"), reason);
      else
        ++report->recovered;
    }
  }
}

// Every folder the program writes files into (by atomic write or copy)
// outside the trees that records name.
QStringList WrittenFolders() {
  QStringList folders;
  for (const char* relative : {"", "data", "Back", "Temp", "Email", "Print", "Video", "skins"})
    folders << endo::ProgramPath(QLatin1String(relative));
  folders << endo::UserConfigFolder();
  return folders;
}

}  // namespace

// ---- PendingRemoval ----------------------------------------------------------

PendingRemoval::PendingRemoval(Action action)
    : action_(action), token_(QUuid::createUuid().toString(QUuid::Id128).left(kEntryTokenDigits)) {
  entry_ = PendingFolder() + (action == Action::Delete ? kDeletePrefix : kTrashPrefix) + token_ + QLatin1Char('/');
  if (const int err = MakeFolders(entry_)) FailWithErrno("Cannot create folder " + entry_.toStdString(), err);
}

QString PendingRemoval::OwnEntry() {
  if (ownEntry_.isEmpty()) {
    const QString entry =
        PicturePendingFolder() + (action_ == Action::Delete ? kDeletePrefix : kTrashPrefix) + token_ + QLatin1Char('/');
    if (const int err = MakeFolders(entry)) FailWithErrno("Cannot create folder " + entry.toStdString(), err);
    ownEntry_ = entry;
  }
  return ownEntry_;
}

bool PendingRemoval::Take(const QString& relativePath) {
  const QString from = endo::ProgramPath(relativePath);
  const QFileInfo info(from);
  if (!info.exists() && !info.isSymLink()) return false;
  const bool picture = relativePath.startsWith(QString(kPictureRoot) + QLatin1Char('/'));
  QString entry = picture && !ownEntry_.isEmpty() ? ownEntry_ : entry_;
  for (;;) {
    const QString to = entry + relativePath;
    if (const int err = MakeFolders(QFileInfo(to).absolutePath()))
      FailWithErrno("Cannot create folder for " + to.toStdString(), err);
    if (RenameReplacing(from, to)) break;
    const int err = errno;
    // The picture folder on a file system of its own: the item is set
    // aside there, and the folders made for it here go again.
    if (err == EXDEV && picture && entry == entry_) {
      for (QString made = QFileInfo(to).absolutePath(); made + QLatin1Char('/') != entry_ && QDir().rmdir(made);)
        made = QFileInfo(made).absolutePath();
      entry = OwnEntry();
      continue;
    }
    FailWithErrno("Cannot move \"" + from.toStdString() + "\" aside", err);
  }
  taken_.push_back({entry, relativePath});
  return true;
}

void PendingRemoval::TakeContents(const QString& relativeFolder) {
  for (const Entry& item : ListFolder(endo::ProgramPath(relativeFolder))) {
    if (IsDiskOwnEntry(item.name)) continue;
    Take(relativeFolder + QLatin1Char('/') + item.name);
  }
}

namespace {

// Removes a removal's entries once empty, and the areas with them.
void RemoveEntries(const QString& entry, const QString& ownEntry) {
  RemoveEmptyFolders(entry);
  QDir().rmdir(PendingFolder());
  if (!ownEntry.isEmpty()) {
    RemoveEmptyFolders(ownEntry);
    QDir().rmdir(PicturePendingFolder());
  }
}

}  // namespace

void PendingRemoval::Restore() {
  RecoveryReport unused;
  for (auto it = taken_.crbegin(); it != taken_.crend(); ++it)
    MoveBack(it->entry + it->relative, endo::ProgramPath(it->relative), &unused);
  taken_.clear();
  RemoveEntries(entry_, ownEntry_);
}

QStringList PendingRemoval::Finish() {
  QStringList refused;
  for (const Taken& item : taken_) {
    const QString path = item.entry + item.relative;
    const QString original = endo::ProgramPath(item.relative);
    if (action_ == Action::Delete) {
      if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
      else
        QFile::remove(path);
    } else {
      try {
        endo::MoveToTrash(path, original);
      } catch (const ETrashError& e) {
        RecoveryReport unused;
        MoveBack(path, original, &unused);
        // The folder stays where the user knows it; the reason is the
        // system's, in the user's words.
        QString reason = endo::ReasonWords(endo::CodeOf(e));
        if (reason.isEmpty()) reason = QStringLiteral("找不到可用的回收站");
        refused << QStringLiteral("%1\n%2").arg(QDir::toNativeSeparators(original), reason);
      }
    }
    CrashPoint("pending-removal.item");
  }
  taken_.clear();
  RemoveEntries(entry_, ownEntry_);
  return refused;
}

// ---- PendingWrites -----------------------------------------------------------

void PendingWrites::MakeEntry() {
  if (!entry_.isEmpty()) return;
  const QString entry = PendingFolder() + kWritePrefix +
                        QUuid::createUuid().toString(QUuid::Id128).left(kEntryTokenDigits) + QLatin1Char('/');
  // The system's reason of the mkdir that failed (a full disk as such).
  if (const int err = MakeFolders(entry)) FailWithErrno("Cannot create folder " + entry.toStdString(), err);
  entry_ = entry;
}

void PendingWrites::Add(const QString& id) {
  if (ids_.contains(id)) return;
  CheckSafeExaminationId(id);
  MakeEntry();
  const QByteArray path = QFile::encodeName(entry_ + id);
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) FailWithErrno("Cannot create \"" + path.toStdString() + "\"", errno);
  ::close(fd);
  ids_ << id;
}

void PendingWrites::ComeWithDatabase(TADOConnection& databaseCopy) {
  sqlite3* db = databaseCopy.Handle();
  const char* path = sqlite3_db_filename(db, "main");
  if (path == nullptr || *path == '\0') FailWithErrno("Cannot read the database copy's name", EINVAL);
  qint32 mark = 0;
  while (mark == 0) mark = static_cast<qint32>(QRandomGenerator::system()->generate());
  const QByteArray pragma = "PRAGMA application_id=" + QByteArray::number(mark);
  if (sqlite3_exec(db, pragma.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
    throw endo::db::ECodedDatabaseError("Cannot mark the database copy: " + std::string(sqlite3_errmsg(db)),
                                        endo::db::LastFailure(db));
  MakeEntry();
  // Written whole before any picture is: a record cut short by a kill names
  // no file, and a pass takes it for a database that never came in.
  const QByteArray content =
      QByteArray::number(mark) + '\n' + QFile::encodeName(QFileInfo(QFile::decodeName(path)).fileName());
  WriteRecordFile(entry_ + kDatabaseRecord, content, O_CREAT | O_TRUNC);
  withDatabase_ = true;
}

void PendingWrites::MoveAside(const QString& id, const QString& file) {
  Add(id);
  const QByteArray line = (id + QLatin1Char('/') + file).toUtf8() + '\n';
  WriteRecordFile(entry_ + kAsideRecord, line, O_CREAT | O_APPEND);
}

void PendingWrites::CopyOf(const QString& id, const QString& file, const QString& source) {
  Add(id);
  const QByteArray pair = (id + QLatin1Char('/') + file).toUtf8() + '\0' + QFile::encodeName(source) + '\0';
  WriteRecordFile(entry_ + kCopiesRecord, pair, O_CREAT | O_APPEND);
}

void PendingWrites::Close() {
  if (entry_.isEmpty()) return;
  QFile::remove(entry_ + kCopiesRecord);
  for (const QString& id : std::as_const(ids_)) QFile::remove(entry_ + id);
  if (withDatabase_) {
    QFile::remove(entry_ + kDatabaseRecord);
    QFile::remove(entry_ + kAsideRecord);
  }
  withDatabase_ = false;
  QDir().rmdir(entry_);
  QDir().rmdir(PendingFolder());
  entry_.clear();
  ids_.clear();
}

// ---- PendingTreeCopy ---------------------------------------------------------

namespace {

// A record of a copy: the target folder, and for a move the source and the
// target item, each ended by a zero byte (which no path holds).
QString MakeCopyRecord(const QStringList& paths) {
  const QString record =
      PendingFolder() + kCopyPrefix + QUuid::createUuid().toString(QUuid::Id128).left(kEntryTokenDigits);
  if (const int err = MakeFolders(PendingFolder()))
    FailWithErrno("Cannot create folder " + PendingFolder().toStdString(), err);
  QByteArray content;
  for (const QString& path : paths) content += QFile::encodeName(path) + '\0';
  WriteRecordFile(record, content, O_CREAT | O_EXCL);
  return record;
}

}  // namespace

PendingTreeCopy::PendingTreeCopy(const QString& target)
    : record_(MakeCopyRecord({QFileInfo(target).absoluteFilePath()})) {}

PendingTreeCopy::PendingTreeCopy(const QString& source, const QString& target)
    : record_(MakeCopyRecord({QFileInfo(target).absolutePath(), source, target})) {}

void PendingTreeCopy::Close() {
  if (record_.isEmpty()) return;
  QFile::remove(record_);
  QDir().rmdir(PendingFolder());
  record_.clear();
}

// ---- The pass ----------------------------------------------------------------

RecoveryReport RecoverPictureStore(TADOConnection* connection, RecoveryScope scope, const RecoveryTick& givenTick) {
  const RecoveryTick tick = givenTick ? givenTick : [] {};
  // What was interrupted names the examinations to look at; a clean start
  // reads no row and lists no examination's folder.
  Records records = ReadRecords();
  if (scope == RecoveryScope::WholeStore) {
    // What a disk mounted there keeps for itself (its lost files, its trash,
    // the removals set aside on it) is no examination's.
    for (const Entry& exam : ListFolder(endo::ProgramPath(kPictureRoot)))
      if (exam.folder && !IsDiskOwnEntry(exam.name) && IsSafeExaminationId(exam.name)) records.named.insert(exam.name);
  }
  const Rows rows = ReadRows(connection, records.named, tick);
  RecoveryReport report;
  // A move into the recovery folder that a kill cut short is finished
  // first, so that no step below moves a file whose copy is there already.
  RecoverTreeCopies(records.copies, &report);
  RecoverPendingRemovals(rows, &report);
  const DatabaseRecords database = SortDatabaseRecords(records, connection);
  MoveAsideListed(database.aside, &report);
  RecoverPictureFolders(rows, records, database.notCameIn, &report, tick);
  // A record goes once its folders are in step; after a problem it stays,
  // and the next pass looks again.
  if (report.problems.isEmpty()) {
    for (const QString& write : records.writes) QDir(write).removeRecursively();
    for (const QString& copy : records.copies) QFile::remove(copy);
    for (const QString& pending : PendingAreas()) QDir().rmdir(pending);
  }
  for (const QString& folder : WrittenFolders()) RemoveTemporaries(folder, &report);
  if (report.recovered > 0 || report.deletedKept > 0 || report.copiesKept > 0)
    report.recoveryFolder = RecoveryRunFolder();
  return report;
}

QString RecoveryMessage(const RecoveryReport& report) {
  if (report.Empty()) return QString();
  QStringList lines{QStringLiteral("已完成或撤销上次中断的操作：")};
  if (report.placed > 0) lines << QStringLiteral("放回图像 %1 张").arg(report.placed);
  if (report.restored > 0) lines << QStringLiteral("未完成的删除已撤销：%1 项放回原处").arg(report.restored);
  if (report.finished > 0) lines << QStringLiteral("未完成的删除已完成：%1 项").arg(report.finished);
  if (report.recovered > 0)
    lines << QStringLiteral("没有记录的文件 %1 个已移入恢复文件夹：\n%2")
                 .arg(report.recovered)
                 .arg(QDir::toNativeSeparators(report.recoveryFolder));
  if (report.deletedKept > 0)
    lines << QStringLiteral("已删除检查的图像 %1 项不能移入回收站，已移入恢复文件夹：\n%2")
                 .arg(report.deletedKept)
                 .arg(QDir::toNativeSeparators(report.recoveryFolder + kDeletedKept));
  if (report.copiesRemoved > 0)
    lines << QStringLiteral("删除中断的操作留下的图像副本 %1 个（原图像都在原处）").arg(report.copiesRemoved);
  if (report.copiesKept > 0)
    lines << QStringLiteral("中断的操作留下的图像副本 %1 个（原图像已不在原处）已移入恢复文件夹：\n%2")
                 .arg(report.copiesKept)
                 .arg(QDir::toNativeSeparators(report.recoveryFolder + kCopiesKept));
  if (report.temporaries > 0) lines << QStringLiteral("删除临时文件 %1 个").arg(report.temporaries);
  if (!report.problems.isEmpty())
    lines << QStringLiteral("以下各项未能处理：\n") + report.problems.join(QLatin1Char('\n'));
  return lines.join(QLatin1Char('\n'));
}

RecoveryReport RunRecoveryPassUnshown(TADOConnection* connection, RecoveryScope scope, const RecoveryTick& tick) {
  RecoveryReport report;
  if (connection == nullptr || !connection->Connected()) return report;
  try {
    report = RecoverPictureStore(connection, scope, tick);
  } catch (const std::exception& e) {
    report.problems << endo::FailureMessage(QStringLiteral("读取图像记录"), QString(), e);
  }
  return report;
}

void ShowRecoveryReport(const RecoveryReport& report, QWidget* parent) {
  if (!report.Empty())
    MessageDlg(RecoveryMessage(report), report.problems.isEmpty() ? mtInformation : mtWarning, mbOK, parent);
}

RecoveryReport RunRecoveryPass(TADOConnection* connection, QWidget* parent, RecoveryScope scope) {
  RecoveryReport report = RunRecoveryPassUnshown(connection, scope);
  ShowRecoveryReport(report, parent);
  return report;
}

}  // namespace endo::app
