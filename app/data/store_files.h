#pragma once
// The files a writing operation of the picture store leaves in passing, and
// the steps that make each operation finishable after a kill:
//
// - a picture is written as "<name>.pending" beside its place before its
//   row commits, and renamed to its name once the row is in;
// - a file is copied under a temporary name ".<name>.<12 hex digits>.part"
//   beside its target and renamed over it when whole (an atomic write of
//   the platform layer uses "<name>.~<8 hex digits>" the same way);
// - files that a command removes are first set aside in ".pending/" (see
//   store_recovery.h);
// - what the recovery pass cannot give back to the store goes to
//   "Recovered/<time of the run>/", keeping its path under the program folder.
#include <QString>

#include "platform/base/failure_code.h"

namespace endo::app {

// ---- Names ------------------------------------------------------------------
// "<fileName>.pending": a picture whose row has not committed yet.
QString PendingName(const QString& fileName);
bool IsPendingName(const QString& fileName);
// The name a pending picture takes once its row is in.
QString PlacedName(const QString& pendingName);

// A new temporary name beside `target` for a copy: ".<name>.<12 hex>.part".
QString CopyTemporaryBeside(const QString& target);
bool IsCopyTemporary(const QString& fileName);
// Whether a file name is one of the temporaries of a killed write (copy or
// atomic write): removing it loses nothing that was stored.
bool IsStoreTemporary(const QString& fileName);

// ---- Folders under the program folder (absolute, with '/') --------------
QString PendingFolder();   // ".pending/": removals set aside
QString RecoveryFolder();  // "Recovered/": what no row claims
// "Picture/.pending/": removals of pictures set aside on the picture
// folder's own file system, where it is not the program folder's (a disk
// of its own mounted there, or a link to one) and a rename cannot cross.
QString PicturePendingFolder();

// ---- Steps ------------------------------------------------------------------
// Whether anything stands at `path`: a file, a folder or a link, one that
// leads nowhere too (a name it holds cannot be written to).
bool PathTaken(const QString& path);

// Makes a folder and those above it. 0 when it exists, else the errno of
// the mkdir that failed (a full disk as such).
int MakeFolders(const QString& folder);

// Renames `from` over `to` in one step (an existing `to` is replaced).
bool RenameReplacing(const QString& from, const QString& to);

// Whether a name at the top of the picture folder is the disk's own, not an
// examination's: a disk mounted there keeps its trash (".Trash-<uid>"), its
// lost files ("lost+found") and the removals set aside on it (".pending").
bool IsDiskOwnEntry(const QString& name);

// Whether a folder cannot be renamed with what it holds: a link (renaming
// it would leave the folder it points to), a file system mounted there, or
// one on another device than the folder above it.
bool IsMountPointOrLink(const QString& folder);

// Copies one file under a temporary name beside `to`, then renames it over
// `to`. False with `reason` set to the user's words for the system's error
// of the call that failed (a full disk reads "磁盘已满", a source that
// cannot be read "没有读取权限"), and `code` to that errno and the side,
// read or written, that failed; no temporary stays.
bool CopyFileReplacing(const QString& from, const QString& to, QString* reason, FailureCode* code);
// The same for a file already open for reading (`in`, read from where it
// stands; it stays open): for a file opened with care not to follow links.
bool CopyOpenFileReplacing(int in, const QString& to, QString* reason, FailureCode* code);
// As above, with `error` set to the errno when given.
bool CopyFileReplacing(const QString& from, const QString& to, QString* reason, int* error = nullptr);

// Why no new file can be made in `folder`: EROFS or EACCES when it (or,
// for a folder not there, the nearest one above it) cannot be written,
// ENOENT when it is not there, ENOTDIR when a file stands in its place; 0
// when it can. A new file's open that failed reads its reason here: SQLite leaves
// the errno of its retry without creating (ENOENT) whatever stopped it.
int FolderWriteError(const QString& folder);

// Moves a file or folder of the program folder into this run's folder under
// "Recovered/", keeping its path relative to the program folder, under
// `name` when given (a name already taken there gets ".2", ".3", ...).
// Returns the new path, empty on failure (with `reason` set, and errno).
QString MoveToRecoveryFolder(const QString& path, QString* reason, const QString& name = QString());
// Moves a file or folder into this run's folder under "Recovered/", at
// `relativeTarget` there (a name already taken gets ".2", ".3", ...). An
// item on another file system (the picture folder on a disk of its own) is
// copied there whole, then removed. Returns the new path, empty on failure
// (with `reason` set, and errno).
QString MoveIntoRecoveryFolder(const QString& path, const QString& relativeTarget, QString* reason);
// This run's folder under "Recovered/" (whether it exists or not).
QString RecoveryRunFolder();

// What placing a pending picture does with a file already under its name.
enum class PlaceMode {
  // Takes it for a picture no row claimed, left by an earlier kill: it is
  // moved to the recovery folder first.
  MoveStaleAside,
  // Leaves it in place: the picture is not placed (EEXIST). A store that
  // chose a name no file held meets a file there only when something else
  // put it there meanwhile, and that file is not its to move.
  KeepExisting,
};

// Puts a pending picture in place under its own name. A file already there
// is handled as `mode` says; a folder there is left alone and the picture
// not placed. False with `reason` set, and `error` to the system's errno
// when given.
bool PlacePendingFile(const QString& pendingPath, QString* reason, int* error = nullptr,
                      PlaceMode mode = PlaceMode::MoveStaleAside);

}  // namespace endo::app
