#include "app/admin/maintenance.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "app/data/database_schema.h"
#include "app/data/exam_store.h"
#include "app/data/store_files.h"
#include "app/setup/program_folder_setup.h"
#include "platform/base/crash_point.h"
#include "platform/core/failure_words.h"
#include "platform/db/ado.h"
#include "platform/db/fields.h"
#include "platform/db/sqlite_statement.h"

namespace endo::app {
namespace {

// Pages per backup step: 1024 pages of 4 KB keep a step near a few
// milliseconds, so the busy window repaints well within 100 ms.
constexpr int kBackupPagesPerStep = 1024;
// Tables every database of the program carries.
constexpr const char* kRequiredTables[] = {"data", "image1", "system", "username", "other", "modGroup", "MOD", "Pic"};

// A failure of `operation` on `concerned`, in the user's words for the code.
[[noreturn]] void Fail(const QString& operation, FailureCode code, const QString& concerned) {
  QString reason = ReasonWords(code);
  if (reason.isEmpty()) reason = QStringLiteral("写入出错");
  throw EMaintenanceError(FailureText(operation, reason, concerned));
}

// Whether an SQLite failure met while copying a database is the reading of
// the source: a damaged page or a failed read. The rest (a full disk, a
// failed write, a file that cannot be made) is the writing of the copy.
bool ReadingFailed(int sqlite) {
  return sqlite == SQLITE_IOERR_READ || sqlite == SQLITE_IOERR_SHORT_READ || (sqlite & 0xFF) == SQLITE_CORRUPT ||
         (sqlite & 0xFF) == SQLITE_NOTADB;
}

// The failure of writing a new file into `folder` as SQLite reported it,
// with the system's reason read from the folder when it cannot take a new
// file: SQLite's open of a file it may not create leaves the errno of its
// retry without creating (ENOENT), whatever stopped the first try.
FailureCode NewFileFailure(FailureCode code, const QString& folder) {
  if (ReadingFailed(code.sqlite)) {
    code.side = FailureSide::Read;
    return code;
  }
  if (const int err = FolderWriteError(folder)) return {err, 0};
  return code;
}

bool SyncFile(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

QString Resolved(const QString& path) {
  // Resolve the longest existing head so that paths of files not made yet
  // compare as well.
  QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
  QString tail;
  while (!info.exists() && !info.isRoot() && !info.fileName().isEmpty()) {
    tail = QLatin1Char('/') + info.fileName() + tail;
    info = QFileInfo(info.absolutePath());
  }
  const QString head = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
  return QDir::cleanPath(head + tail);
}

// `root`: the folder the copy started from; a file not copied is named by
// its path under it (an examination's folder and the picture's name).
bool CopyTree(const QString& root, const QString& source, const QString& target, QStringList* notCopied,
              const Tick& tick) {
  if (!QDir().mkpath(target)) {
    if (notCopied) notCopied->append(target + QStringLiteral("（无法创建文件夹）"));
    return false;
  }
  const QFileInfoList entries =
      QDir(source).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
  for (const QFileInfo& entry : entries) {
    if (tick) tick();
    if (entry.isSymLink()) continue;  // links are not followed
    // The picture folder's own disk keeps its trash, its lost files and the
    // removals set aside on it at its top: none of them are pictures.
    if (source == root && IsDiskOwnEntry(entry.fileName())) continue;
    const QString to = target + QLatin1Char('/') + entry.fileName();
    if (entry.isDir()) {
      CopyTree(root, entry.absoluteFilePath(), to, notCopied, tick);
      continue;
    }
    if (QFileInfo::exists(to)) continue;  // an earlier copy is kept
    // Leftovers of killed writes are no pictures: never copied.
    if (IsStoreTemporary(entry.fileName()) || IsPendingName(entry.fileName())) continue;
    QString reason;
    if (!CopyFileReplacing(entry.absoluteFilePath(), to, &reason) && notCopied)
      notCopied->append(QDir::toNativeSeparators(QDir(root).relativeFilePath(entry.absoluteFilePath())) +
                        QStringLiteral("（") + reason + QStringLiteral("）"));
  }
  return true;
}

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, SqliteCloser>;

bool& DryRunFlag() {
  static bool flag = false;
  return flag;
}
int& DryRunCount() {
  static int count = 0;
  return count;
}

}  // namespace

QString DatabasePassword() { return QString::fromLatin1(endo::setup::kDatabasePassword); }

QString JetConnectionString(const QString& databaseFile) {
  return QStringLiteral(
             "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"%1\";Persist Security Info=False;"
             "Jet OLEDB:Database Password=%2")
      .arg(databaseFile, DatabasePassword());
}

bool SamePath(const QString& a, const QString& b) { return Resolved(a) == Resolved(b); }

bool PathInside(const QString& inner, const QString& outer) {
  const QString in = Resolved(inner);
  const QString out = Resolved(outer);
  return in == out || in.startsWith(out.endsWith(QLatin1Char('/')) ? out : out + QLatin1Char('/'));
}

bool CopyFolderTree(const QString& source, const QString& target, QStringList* notCopied, const Tick& tick) {
  if (source.isEmpty() || !QFileInfo(source).isDir()) return false;
  if (PathInside(target, source)) {
    if (notCopied) notCopied->append(target + QStringLiteral("（目标在源文件夹之内）"));
    return false;
  }
  // The record lets the next start find the temporaries of a killed copy.
  PendingTreeCopy record(target);
  const bool copied = CopyTree(QFileInfo(source).absoluteFilePath(), QFileInfo(source).absoluteFilePath(),
                               QFileInfo(target).absoluteFilePath(), notCopied, tick);
  record.Close();
  return copied;
}

void BackupOpenDatabase(TADOConnection& connection, const QString& target, const Tick& tick) {
  if (SamePath(target, connection.DatabaseFileName()))
    throw EMaintenanceError(QStringLiteral("备份文件不能是正在使用的数据库：%1").arg(target));
  if (QFileInfo(target).isDir()) throw EMaintenanceError(QStringLiteral("备份目标是文件夹：%1").arg(target));
  const QString tmp = CopyTemporaryBeside(target);
  sqlite3* raw = nullptr;
  const int openRc =
      sqlite3_open_v2(QFile::encodeName(tmp).constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Database dst(raw);
  if (openRc != SQLITE_OK) {
    const FailureCode code = NewFileFailure(endo::db::LastFailure(raw), QFileInfo(target).absolutePath());
    dst.reset();
    QFile::remove(tmp);
    Fail(QStringLiteral("写入备份文件"), code, FileConcerned(target));
  }
  // The copy is a temporary file until renamed: no journal and no sync per
  // step; it is synced once when whole.
  sqlite3_exec(dst.get(), "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  sqlite3_backup* backup = sqlite3_backup_init(dst.get(), "main", connection.Handle(), "main");
  int rc = SQLITE_ERROR;
  if (backup) {
    do {
      rc = sqlite3_backup_step(backup, kBackupPagesPerStep);
      if (tick) tick();
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    sqlite3_backup_finish(backup);
  }
  FailureCode code = endo::db::LastFailure(dst.get());
  // The step's own code: the handle may keep none for a backup step.
  if (rc != SQLITE_DONE && code.sqlite == SQLITE_OK) code.sqlite = rc;
  const bool closed = sqlite3_close(dst.release()) == SQLITE_OK;
  if (rc == SQLITE_DONE && closed) CrashPoint("backup.database-written");
  errno = 0;
  if (rc != SQLITE_DONE || !closed || !SyncFile(tmp) || !RenameReplacing(tmp, target)) {
    if (rc == SQLITE_DONE) code = {errno ? errno : EIO, 0};
    QFile::remove(tmp);
    code = NewFileFailure(code, QFileInfo(target).absolutePath());
    // A page of the open database that cannot be read names the database.
    if (code.side == FailureSide::Read) Fail(QStringLiteral("读取数据库"), code, QString());
    Fail(QStringLiteral("写入备份文件"), code, FileConcerned(target));
  }
}

namespace {

// Whether the file starts with a valid SQLite header whose database size
// (in pages) is the file's length: a copy cut short by a full disk or a
// failed write is not.
bool HeaderMatchesLength(const QString& file, QString* why) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) {
    *why = QStringLiteral("不能读取文件");
    return false;
  }
  const QByteArray header = f.read(100);
  const qint64 length = f.size();
  if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3\0"))) {
    *why = QStringLiteral("没有数据库文件头");
    return false;
  }
  const auto byte = [&](int at) { return static_cast<quint32>(static_cast<quint8>(header[at])); };
  const auto big32 = [&](int at) { return byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3); };
  quint32 pageSize = byte(16) << 8 | byte(17);
  if (pageSize == 1) pageSize = 65536;
  const quint32 pages = big32(28);
  // The size in the header counts only when written by the writer that
  // also set the change counter it is valid for.
  if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0 || pages == 0 || big32(24) != big32(92) ||
      static_cast<qint64>(pages) * pageSize != length) {
    *why = QStringLiteral("文件长度与数据库大小不符：应为 %1 字节，实为 %2 字节")
               .arg(static_cast<qint64>(pages) * pageSize)
               .arg(length);
    return false;
  }
  return true;
}

}  // namespace

void CheckDatabaseFile(const QString& file, DatabaseCheck depth) {
  if (!QFileInfo(file).isFile()) throw EMaintenanceError(QStringLiteral("不是数据库文件：%1").arg(file));
  if (depth == DatabaseCheck::Written) {
    QString why;
    if (!HeaderMatchesLength(file, &why))
      throw EMaintenanceError(QStringLiteral("数据库已损坏：%1（%2）").arg(file, why));
  }
  TADOConnection connection;
  connection.SetConnectionString(JetConnectionString(file));
  // Only read: the file checked is the user's backup or a copy about to
  // replace the database, and an open for writing would install the data
  // layer's rules in it.
  connection.SetMode(cmRead);
  try {
    connection.Open();
    QStringList tables;
    connection.GetTableNames(tables);
    for (const char* table : kRequiredTables)
      if (!tables.contains(QLatin1String(table), Qt::CaseInsensitive))
        throw EMaintenanceError(QStringLiteral("数据库缺少表 %1：%2").arg(QLatin1String(table), file));
    if (depth == DatabaseCheck::Written) return;
    sqlite3_stmt* st = nullptr;
    QString verdict;
    const char* pragma = depth == DatabaseCheck::Full ? "PRAGMA integrity_check(1)" : "PRAGMA quick_check(1)";
    if (sqlite3_prepare_v2(connection.Handle(), pragma, -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      verdict = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    // SQLite's own account of the damage is for developers, not the user.
    if (verdict != QLatin1String("ok"))
      throw EMaintenanceError(QStringLiteral("数据库已损坏：%1（完整性检查未通过）").arg(file));
    // A sound database of other tables, columns or values is not one the
    // program can work with: it is refused with what it lacks.
    if (const QStringList faults = SchemaFaults(connection); !faults.isEmpty())
      throw EMaintenanceError(
          QStringLiteral("数据库不能被本程序使用：%1（%2）").arg(file, faults.join(QStringLiteral("；"))));
  } catch (const EMaintenanceError&) {
    throw;
  } catch (const std::exception& e) {
    // The file checked is only read.
    FailureCode code = CodeOf(e);
    code.side = FailureSide::Read;
    QString reason = ReasonWords(code);
    if (reason.isEmpty()) reason = QStringLiteral("不是可用的数据库");
    throw EMaintenanceError(QStringLiteral("无法打开数据库：%1（%2）").arg(file, reason));
  }
}

void InstallDatabaseCopy(const QString& source, const QString& databaseFile,
                         const std::function<void(const QString& checkedCopy)>& beforeReplace) {
  if (SamePath(source, databaseFile))
    throw EMaintenanceError(QStringLiteral("不能用正在使用的数据库还原：%1").arg(source));
  if (!QFileInfo(source).isFile()) throw EMaintenanceError(QStringLiteral("不是数据库文件：%1").arg(source));
  const QString tmp = CopyTemporaryBeside(databaseFile);
  QString reason;
  FailureCode code;
  if (!CopyFileReplacing(source, tmp, &reason, &code)) {
    // The backup read is named as the user chose it; the copy written goes
    // beside the database.
    if (code.side == FailureSide::Read)
      throw EMaintenanceError(FailureText(QStringLiteral("读取备份文件"), reason, FileConcerned(source)));
    throw EMaintenanceError(FailureText(QStringLiteral("写入数据库"), reason));
  }
  try {
    try {
      CheckDatabaseFile(tmp);
    } catch (const EMaintenanceError& e) {
      throw EMaintenanceError(QString::fromUtf8(e.what()).replace(tmp, source));
    }
    if (beforeReplace) beforeReplace(tmp);
    if (!RenameReplacing(tmp, databaseFile)) Fail(QStringLiteral("替换数据库"), {errno, 0}, QString());
  } catch (...) {
    QFile::remove(tmp);
    throw;
  }
}

bool CompactJetDatabase(const QString& databaseFile, const QString& password, QString* error) {
  const QString tmp = CopyTemporaryBeside(databaseFile);
  // The steps name the database by what it is: its path is the program's.
  const QString writing = QStringLiteral("写入数据库");
  try {
    {
      TADOConnection connection;
      connection.SetConnectionString(
          QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"%1\";Jet OLEDB:Database Password=%2;")
              .arg(databaseFile, password));
      try {
        connection.Open();
      } catch (const std::exception& e) {
        FailureCode code = CodeOf(e);
        if (code.Empty()) throw;
        code.side = FailureSide::Read;
        Fail(QStringLiteral("读取数据库"), code, QString());
      }
      sqlite3_stmt* st = nullptr;
      const QByteArray name = QFile::encodeName(tmp);
      int rc = sqlite3_prepare_v2(connection.Handle(), "VACUUM INTO ?", -1, &st, nullptr);
      if (rc == SQLITE_OK) {
        sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(st);
      }
      sqlite3_finalize(st);
      if (rc != SQLITE_DONE) {
        const FailureCode code =
            NewFileFailure(endo::db::LastFailure(connection.Handle()), QFileInfo(databaseFile).absolutePath());
        Fail(code.side == FailureSide::Read ? QStringLiteral("读取数据库") : writing, code, QString());
      }
    }
    // The copy is SQLite's own fresh writing from the database it has just
    // read whole: VACUUM INTO decodes every record of every table and index
    // of the source to write it again, and fails on a damaged page or record
    // there, and it writes each page of the copy from scratch, with no page
    // of the copy read back to build another. What is left to go wrong is
    // the writing itself (a full disk, a failed write), which VACUUM INTO
    // reports, and a copy cut short, which its header's page count against
    // its length shows; the tables are checked as for any database. A walk
    // of every page (quick_check) found nothing more and cost a sixth of
    // the compaction.
    try {
      CheckDatabaseFile(tmp, DatabaseCheck::Written);
    } catch (const EMaintenanceError& e) {
      // The copy is named by what it is, not by its temporary name.
      throw EMaintenanceError(QString::fromUtf8(e.what()).replace(tmp, QStringLiteral("压缩后的数据库")));
    }
    CrashPoint("compact.copy-written");
    if (!RenameReplacing(tmp, databaseFile)) Fail(QStringLiteral("替换数据库"), {errno, 0}, QString());
    return true;
  } catch (const std::exception& e) {
    QFile::remove(tmp);
    if (error) *error = UserMessage(QStringLiteral("压缩数据库"), QString(), e);
    return false;
  }
}

QStringList ListedPicturesMissing(TADOConnection& connection, const QString& copied) {
  QStringList missing;
  QSet<QString> seen;
  for (const PictureRow& row : ReadPictureRows(connection)) {
    const QString relative = PictureRowText(row);
    if (seen.contains(relative)) continue;
    seen.insert(relative);
    if (const QString why = UnsafePictureReason(row); !why.isEmpty()) {
      missing << relative + QStringLiteral("（") + why + QStringLiteral("）");
      continue;
    }
    if (QFileInfo::exists(copied + QLatin1Char('/') + relative) || QFileInfo::exists(PicturePath(row.id, row.file)))
      continue;
    missing << QDir::toNativeSeparators(relative) + QStringLiteral("（图像文件夹中没有此图像）");
  }
  return missing;
}

void SetPowerOffDryRun(bool on) { DryRunFlag() = on; }
int DryRunPowerOffCount() { return DryRunCount(); }

bool RequestPowerOff() {
  if (DryRunFlag() || !qEnvironmentVariableIsEmpty("ENDO_POWEROFF_DRY_RUN")) {
    ++DryRunCount();
    return true;
  }
  return QProcess::execute(QStringLiteral("systemctl"), {QStringLiteral("poweroff")}) == 0;
}

}  // namespace endo::app
