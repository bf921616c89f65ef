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

class QWidget;
class TADOConnection;

namespace endo::app {

// Files and folders that a command removes from the picture store, set
// aside under ".pending/<action>-<token>/" (keeping their path under the
// program folder) before the command deletes their rows. After the commit
// Finish deletes them or moves them to the desktop trash; when the rows
// stay (the transaction failed) Restore puts them back. A kill in between
// leaves the entry for the recovery pass, which decides by the rows.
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
  // The rows stayed: everything goes back to its place.
  void Restore();
  // The rows are gone: deletes the items, or moves them to the desktop
  // trash as coming from their place. An item that the trash refuses goes
  // back to its place; the returned list names each with the reason.
  QStringList Finish();

 private:
  Action action_;
  QString entry_;      // absolute, with '/'
  QStringList taken_;  // relative paths, in the order taken
};

// What one recovery pass did.
struct RecoveryReport {
  int placed = 0;          // pending pictures whose row had committed, put in place
  int restored = 0;        // items of interrupted removals put back (their rows stayed)
  int finished = 0;        // items of interrupted removals deleted or trashed (their rows had gone)
  int recovered = 0;       // files no row claims, moved to the recovery folder
  int temporaries = 0;     // temporaries of killed writes removed
  QString recoveryFolder;  // where the recovered files went; empty when none did
  QStringList problems;    // what could not be done, each with its reason
  bool Empty() const {
    return placed == 0 && restored == 0 && finished == 0 && recovered == 0 && temporaries == 0 && problems.isEmpty();
  }
};

// Brings the picture store in step with the open database: interrupted
// removals are finished or undone, pending pictures whose row committed are
// put in place, files of an examination's folder that no row claims (a
// pending picture whose row never committed among them) go to the recovery
// folder, and the temporaries of killed writes are removed from the folders
// the program writes. Throws the database's exception when the rows cannot
// be read (nothing is moved then).
RecoveryReport RecoverPictureStore(TADOConnection* connection);

// The text telling the user what a pass did; empty for an empty report.
QString RecoveryMessage(const RecoveryReport& report);

// Runs the pass on the connection when it is open and shows the message
// once, over `parent`, when anything was done or went wrong.
RecoveryReport RunRecoveryPass(TADOConnection* connection, QWidget* parent = nullptr);

}  // namespace endo::app
