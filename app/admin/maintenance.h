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

#include "app/data/picture_copies.h"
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
// the file's header and its length in pages, no walk of the pages). Full
// and Structure also hold it against the tables, columns and values the
// program uses (SchemaFaults). Throws EMaintenanceError naming the fault.
enum class DatabaseCheck { Full, Structure, Written };
void CheckDatabaseFile(const QString& file, DatabaseCheck depth = DatabaseCheck::Full);

// Copies `source` beside `databaseFile`, checks the copy with
// CheckDatabaseFile, runs `beforeReplace` with the checked copy's path
// (which reads what it needs from it and closes the connection) and renames
// the copy over the database. A source that is the database itself is
// refused. Throws EMaintenanceError; the database is then unchanged.
void InstallDatabaseCopy(const QString& source, const QString& databaseFile,
                         const std::function<void(const QString& checkedCopy)>& beforeReplace);

// The pictures the connection's database lists that neither `copied` (the
// pictures folder of a backup) nor the picture store holds, each as
// "<examination>/<file>（图像文件夹中没有此图像）" for NotCopiedText, and
// the rows no file can answer, with UnsafePictureReason. A picture the
// store holds but `copied` lacks failed to copy and is told of by its copy.
QStringList ListedPicturesMissing(TADOConnection& connection, const QString& copied);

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
