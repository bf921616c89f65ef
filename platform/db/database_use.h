#pragma once
// The hold a program keeps on the database file it works on, so that one
// program replaces the file (a restore, a compaction) or empties it only
// while no other program has it open.
//
// The hold is a lock on a file beside the database, named after it
// ("<database>.lock"): shared while the program works, sole while it
// replaces the file. It is an open-file-description lock: it belongs to
// the hold, not to the process, so a second hold in one process counts as
// another program's, closing another descriptor of the file (as SQLite
// does with its own locks on the database) never drops it, and a sole hold
// asked for while another program holds the file fails with the shared
// hold kept.
#include <QString>

struct sqlite3;

namespace endo::db {

class DatabaseUse {
 public:
  DatabaseUse() = default;
  ~DatabaseUse();
  DatabaseUse(const DatabaseUse&) = delete;
  DatabaseUse& operator=(const DatabaseUse&) = delete;

  // Takes the shared hold on `databaseFile` (an existing file), giving up a
  // hold on another file first; waits up to `waitMs` while another program
  // holds it alone (replacing it). False when the hold could not be taken:
  // the wait ran out, or the lock file can neither be made nor opened.
  bool Share(const QString& databaseFile, int waitMs);
  // Turns the shared hold into a sole one without waiting. False when
  // another program holds the file too; the shared hold is then kept. True
  // without a hold when no other program can hold one either (the lock
  // file is not there and cannot be made).
  bool TryAlone();
  // Turns a sole hold back into a shared one.
  void EndAlone();
  void Release();

  bool Held() const { return fd_ >= 0; }
  bool Alone() const { return alone_; }
  // The database file held (empty when none).
  const QString& File() const { return file_; }

  // The lock file of a database file.
  static QString LockFileOf(const QString& databaseFile);

 private:
  int fd_ = -1;
  bool writable_ = false;
  bool alone_ = false;
  QString file_;
};

// Whether the database file open on `db` was removed or renamed since it
// was opened: another file now stands under its name (a restore or a
// compaction of another program, or a copy by hand).
bool DatabaseFileReplaced(sqlite3* db);

}  // namespace endo::db
