#pragma once
// Database and picture-store maintenance shared by the exit dialog and the
// settings window: the folder-tree copy, backups of the open database, the
// check of a database file, compaction, and the power-off request.
//
// No good copy is ever replaced by a partial one: every file is written
// under a temporary name beside its target and renamed over it when whole
// (store_files.h names them; the recovery pass removes those a kill left).
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "app/data/store_recovery.h"
#include "platform/base/exception.h"

class TADOConnection;

namespace endo::app {

// A maintenance step that failed; the message names what and why.
class EMaintenanceError : public Exception {
 public:
  using Exception::Exception;
  explicit EMaintenanceError(const QString& message) : Exception(message.toStdString()) {}
};

// Called between steps of long work so that the busy window can repaint.
using Tick = std::function<void()>;

// The connection string of the database file with the program's password,
// the path quoted: "Provider=Microsoft.Jet.OLEDB.4.0;Data Source="<file>";
// Persist Security Info=False;Jet OLEDB:Database Password=<password>".
QString JetConnectionString(const QString& databaseFile);
// The program's database password.
QString DatabasePassword();

// Copies the tree `source` into `target` (both absolute), creating `target`
// and every sub-folder, empty ones included. A file already present in the
// target is kept, not replaced; each new file is written under a temporary
// name and renamed. Temporaries and pending pictures of killed writes are
// not copied. Links are not followed. Never changes the working
// directory. Returns false when `source` is empty or is no folder, or when
// `target` lies inside `source`. Files or folders that could not be copied
// are added to `notCopied` (by their path under `source`, with the reason)
// and the copy goes on.
bool CopyFolderTree(const QString& source, const QString& target, QStringList* notCopied = nullptr,
                    const Tick& tick = {});

// The files of `notCopied` ("<file>（<reason>）" each) for a message: each
// reason once, with how many files it stopped, followed by those files. A
// list of more than ten files is led by one line per reason naming its
// first three files and how many in all ("磁盘已满：a、b、c…等共 13000 个"),
// so the first lines a box shows tell every reason and count.
QString NotCopiedText(const QStringList& notCopied);

// Whether two paths name the same file or folder, or `inner` lies inside
// `outer` (after resolving links of the parts that exist).
bool SamePath(const QString& a, const QString& b);
bool PathInside(const QString& inner, const QString& outer);

// Writes a consistent copy of the connection's open database to `target`
// through SQLite's backup API, in steps between which `tick` runs; the copy
// replaces `target` only when whole. Throws EMaintenanceError.
void BackupOpenDatabase(TADOConnection& connection, const QString& target, const Tick& tick = {});

// Checks that `file` is a database of this program: it opens with the
// program's password, carries the examination tables and passes SQLite's
// integrity check (Full: SQLite's integrity_check; Structure: its
// quick_check, without the cross-check of indexes against tables; Written,
// for a file SQLite has just written whole from a database it read whole:
// the file's header and its length in pages, no walk of the pages). Throws
// EMaintenanceError naming the fault.
enum class DatabaseCheck { Full, Structure, Written };
void CheckDatabaseFile(const QString& file, DatabaseCheck depth = DatabaseCheck::Full);

// Copies `source` beside `databaseFile`, checks the copy with
// CheckDatabaseFile, runs `beforeReplace` with the checked copy's path
// (which reads what it needs from it and closes the connection) and renames
// the copy over the database. A source that is the database itself is
// refused. Throws EMaintenanceError; the database is then unchanged.
void InstallDatabaseCopy(const QString& source, const QString& databaseFile,
                         const std::function<void(const QString& checkedCopy)>& beforeReplace);

// Picture files copied into the store ahead of the rows that will claim
// them (restore, import of a database): each goes under its pending name,
// so that a kill before the rows commit leaves files the recovery pass
// takes for what they are, and one after it files it puts in place.
class PendingPictureCopies {
 public:
  // Copies `from` to Picture/<id>/<file> under the pending name, making the
  // folder. Throws EMaintenanceError naming the file and the system's
  // reason (a full disk as such).
  void Copy(const QString& from, const QString& id, const QString& file);
  // The rows did not commit: removes every pending copy.
  void Discard();
  // The rows are in: puts every copy in place. Returns the ones that failed,
  // each with the reason (their pending files stay for the recovery pass).
  QStringList Place();
  int Count() const { return static_cast<int>(pending_.size()); }

 private:
  QStringList pending_;
  PendingWrites record_;  // the examinations written into, for the recovery pass
};

// One row of table image1 as the picture store sees it.
struct PictureRow {
  QString id;    // PROTOKOL
  QString file;  // PicData
};
// The picture rows of a database, in RESIM_NO order.
std::vector<PictureRow> ReadPictureRows(TADOConnection& connection);
// The row as a message names it: "<examination>/<file>".
QString PictureRowText(const PictureRow& row);
// Why no file of the store can ever answer the row, in the user's words:
// its examination ID can name no folder ("检查编号不能用作文件夹名") or
// its file name is no plain name inside that folder ("文件名不安全": a
// path, "..", a name longer than the file system takes). Empty when the
// row names a file of its examination's folder.
QString UnsafePictureReason(const PictureRow& row);

// The pictures the connection's database lists that neither `copied` (the
// pictures folder of a backup) nor the picture store holds, each as
// "<examination>/<file>（图像文件夹中没有此图像）" for NotCopiedText, and
// the rows no file can answer, with UnsafePictureReason. A picture the
// store holds but `copied` lacks failed to copy and is told of by its copy.
QStringList ListedPicturesMissing(TADOConnection& connection, const QString& copied);

// Whether two files hold the same bytes; false when either cannot be read.
bool SameFileContent(const QString& a, const QString& b);

// The name a picture comes in under when another picture of its
// examination holds its name `file`, as a capture names one:
// "<stem>-2<ext>", "-3", ..., the first that `taken` does not refuse,
// the stem cut to keep the name within the file system's limit.
QString RenamedPictureName(const QString& file, const std::function<bool(const QString& name)>& taken);
// Whether `name` is one RenamedPictureName may give for `file`.
bool IsRenamedPictureName(const QString& name, const QString& file);

// Compacts the (closed) database file: VACUUM INTO a new file beside it,
// checked with CheckDatabaseFile, then renamed over it. On any failure the
// database is left as it was and false is returned; `error` gets the reason.
bool CompactJetDatabase(const QString& databaseFile, const QString& password, QString* error = nullptr);

// Power-off. With the dry run on (SetPowerOffDryRun, or the environment
// variable ENDO_POWEROFF_DRY_RUN set), the request is only counted.
// Otherwise `systemctl poweroff` runs; false when it was refused.
bool RequestPowerOff();
void SetPowerOffDryRun(bool on);
int DryRunPowerOffCount();

}  // namespace endo::app
