#pragma once
// Keeping the picture store in step with table image1 across kills.
//
// The database is the truth about which pictures an examination has: every
// image1 row names a file Picture/<PROTOKOL>/<PicData>, and every file of
// an examination's folder has its row. The writing operations keep that
// order (pending file, commit, rename; removals set aside, commit, removal),
// and the recovery pass finishes or undoes what a kill interrupted.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QWidget;
class TADOConnection;

namespace endo::app {

// Files and folders that a command removes from the picture store, set
// aside under ".pending/<action>-<token>/" (keeping their path under the
// program folder) before the command deletes their rows. After the commit
// Finish deletes them or moves them to the desktop trash; when the rows
// stay (the transaction failed) Restore puts them back. A kill in between
// leaves the entry for the recovery pass, which decides by the rows. Items
// on a file system of their own (the picture folder on another disk) are
// set aside on it, in an entry of the same name under "Picture/.pending/".
class PendingRemoval {
 public:
  enum class Action { Delete, Trash };
  // Makes the entry folder; throws Exception when it cannot be made.
  explicit PendingRemoval(Action action);
  // Nothing is undone here: a removal neither finished nor restored is
  // left to the recovery pass.
  ~PendingRemoval() = default;
  PendingRemoval(const PendingRemoval&) = delete;
  PendingRemoval& operator=(const PendingRemoval&) = delete;

  // Sets aside a file or folder given by its path under the program folder
  // ("Picture/<id>", "Picture/<id>/<file>"). Nothing there: false. Throws
  // Exception naming the path and the reason when it cannot be moved.
  bool Take(const QString& relativePath);
  // Sets aside what a folder ("Picture") holds, each item as Take does, and
  // leaves the folder itself: for a folder that cannot move (a disk mounted
  // there, or a link to one). The file system's own entries stay: names
  // starting with '.' (its trash, the set-aside entries) and "lost+found".
  void TakeContents(const QString& relativeFolder);
  // The rows stayed: everything goes back to its place.
  void Restore();
  // The rows are gone: deletes the items, or moves them to the desktop
  // trash as coming from their place. An item that the trash refuses goes
  // back to its place; the returned list names each with the reason.
  QStringList Finish();

 private:
  struct Taken {
    QString entry;     // where it lies: entry_ or ownEntry_
    QString relative;  // its path under the program folder
  };
  QString OwnEntry();  // ownEntry_, made when first needed

  Action action_;
  QString token_;
  QString entry_;             // absolute, with '/'
  QString ownEntry_;          // the same under "Picture/.pending/"; empty until needed
  std::vector<Taken> taken_;  // in the order taken
};

// The record of an operation that writes pictures into examinations'
// folders: ".pending/write-<token>/" holds an empty file named after each
// examination, made before the first file is written into its folder. Once
// everything written is in place or removed, Close takes the record away; a
// kill in between leaves it, and the recovery pass looks at the folders it
// names (and at no other).
class PendingWrites {
 public:
  PendingWrites() = default;
  // A record not closed stays for the recovery pass.
  ~PendingWrites() = default;
  PendingWrites(const PendingWrites&) = delete;
  PendingWrites& operator=(const PendingWrites&) = delete;

  // Names the examination before anything is written into its folder (once
  // for each). Throws Exception naming the record and the reason when it
  // cannot be made: nothing may be written then.
  void Add(const QString& id);
  // The writes belong to the database open on `databaseCopy`, a file that
  // is to be renamed over the database (a restore): a mark of this record
  // is written into it, and the recovery pass puts their pending pictures
  // in place only when the database it finds open carries that mark and
  // the file no longer stands beside it under its own name (so also in a
  // copy of the program folder, where a file's device and inode change);
  // otherwise it moves them to the recovery folder, whatever rows name
  // them. Called before the first Add; throws as Add does.
  void ComeWithDatabase(TADOConnection& databaseCopy);
  // A file of examination `id` that the database the writes come with does
  // not vouch for: once that database is in, it goes to the recovery
  // folder, also by the recovery pass after a kill. Names the examination
  // as Add does; throws as Add does.
  void MoveAside(const QString& id, const QString& file);
  // The file `file` of examination `id` is written as a copy of `source`
  // (absolute), which stays where it is: when a kill leaves the copy with
  // no row claiming it, the recovery pass removes it while `source` holds
  // the same bytes, and keeps it in the recovery folder as such a copy
  // otherwise (never as a file no row claims). Names the examination as
  // Add does; throws as Add does.
  void CopyOf(const QString& id, const QString& file, const QString& source);
  // Everything written is in place or gone: the record goes.
  void Close();

 private:
  void MakeEntry();

  QString entry_;    // absolute, with '/'; empty until the first Add
  QStringList ids_;  // recorded so far
  bool withDatabase_ = false;
};

// The record of a copy into a folder tree outside the picture store (the
// pictures of a backup): ".pending/copy-<token>" holds the target folder.
// A kill before Close leaves it, and the recovery pass removes the
// temporaries of killed copies from that tree.
class PendingTreeCopy {
 public:
  // Throws Exception naming the record and the reason when it cannot be
  // made: nothing may be copied then.
  explicit PendingTreeCopy(const QString& target);
  // The record of a move of the file or folder `source` to `target` (both
  // absolute) on another file system, by a copy and then the removal of
  // the source: a kill between the two leaves a file at both places, and
  // the recovery pass, before anything else, removes the source of each
  // file whose copy it finds whole (the same bytes), so that every file is
  // at one of the two places only, and counts the item as moved to the
  // recovery folder. Throws as above.
  PendingTreeCopy(const QString& source, const QString& target);
  // A record not closed stays for the recovery pass.
  ~PendingTreeCopy() = default;
  PendingTreeCopy(const PendingTreeCopy&) = delete;
  PendingTreeCopy& operator=(const PendingTreeCopy&) = delete;
  // The copy ended: the record goes.
  void Close();

 private:
  QString record_;  // absolute; empty once closed
};

// What one recovery pass did.
struct RecoveryReport {
  int placed = 0;          // pending pictures whose row had committed, put in place
  int restored = 0;        // items of interrupted removals put back (their rows stayed)
  int finished = 0;        // items of interrupted removals deleted or trashed (their rows had gone)
  int recovered = 0;       // files no row claims, moved to the recovery folder (or whose move an earlier pass began)
  int temporaries = 0;     // temporaries of killed writes removed
  int deletedKept = 0;     // items of deleted examinations the trash refused, kept in the recovery folder
  int copiesRemoved = 0;   // copies a killed operation left of pictures still in place, removed
  int copiesKept = 0;      // copies a killed operation left whose originals are gone, in the recovery folder
  QString recoveryFolder;  // where the recovered files went; empty when none did
  QStringList problems;    // what could not be done, each with its reason
  bool Empty() const {
    return placed == 0 && restored == 0 && finished == 0 && recovered == 0 && temporaries == 0 && deletedKept == 0 &&
           copiesRemoved == 0 && copiesKept == 0 && problems.isEmpty();
  }
};

// How much of the picture store a pass looks at: at start-up the
// examinations that records of interrupted operations name; on the user's
// repair every examination's folder as well.
enum class RecoveryScope { Interrupted, WholeStore };

// Called between the items of a pass (a row read, a file looked at): the
// busy window shown meanwhile repaints there.
using RecoveryTick = std::function<void()>;

// Brings the picture store in step with the open database, starting from
// the records under ".pending/": interrupted removals are finished or
// undone; in the folders of the examinations that records of interrupted
// writes or removals name, pending pictures whose row committed are put in
// place and files that no row claims (a pending picture whose row never
// committed among them) go to the recovery folder; and the temporaries of
// killed writes are removed from the folders the program writes. Rows are
// read for the named examinations only: with no record nothing of the
// tables is read. Throws the database's exception when the rows cannot be
// read (nothing is moved then). With RecoveryScope::WholeStore every
// examination folder under "Picture" is looked at too, but not what a disk
// mounted there keeps for itself (IsDiskOwnEntry). `tick`, when given, is
// called between items.
RecoveryReport RecoverPictureStore(TADOConnection* connection, RecoveryScope scope = RecoveryScope::Interrupted,
                                   const RecoveryTick& tick = {});

// The text telling the user what a pass did; empty for an empty report.
QString RecoveryMessage(const RecoveryReport& report);

// Runs the pass on the connection when it is open; rows that cannot be read
// are one of its problems. Shows nothing.
RecoveryReport RunRecoveryPassUnshown(TADOConnection* connection, RecoveryScope scope, const RecoveryTick& tick = {});
// Shows RecoveryMessage once, over `parent`, when anything was done or went
// wrong.
void ShowRecoveryReport(const RecoveryReport& report, QWidget* parent);

// Runs the pass on the connection when it is open and shows the message
// once, over `parent`, when anything was done or went wrong.
RecoveryReport RunRecoveryPass(TADOConnection* connection, QWidget* parent = nullptr,
                               RecoveryScope scope = RecoveryScope::Interrupted);

}  // namespace endo::app
