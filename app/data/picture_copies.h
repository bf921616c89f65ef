#pragma once
// Pictures of another database brought into the picture store (restore,
// import): the picture rows as the store sees them, copies that wait under
// pending names for the rows that claim them, and the names a picture comes
// in under when its own is taken.
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "app/data/store_recovery.h"

class TADOConnection;

namespace endo::app {

// The files of `notCopied` ("<file>（<reason>）" each) for a message: each
// reason once, with how many files it stopped, followed by those files. A
// list of more than ten files is led by one line per reason naming its
// first three files and how many in all ("磁盘已满：a、b、c…等共 13000 个"),
// so the first lines a box shows tell every reason and count.
QString NotCopiedText(const QStringList& notCopied);

// What stands at a picture of another database's picture folder (a
// backup's "Picture"), given as "<Picture>/<examination>/<file>".
enum class SourcePicture {
  Plain,    // a plain file in a plain folder: the picture
  Missing,  // nothing there
  // Not taken, `reason` says why in the user's words: the file or its
  // examination folder is a link (it would bring a file from elsewhere
  // into the store), or the file is no plain file.
  Refused,
};
// Looks without following a link at either of the last two parts of
// `path`, nor reading the file.
SourcePicture CheckSourcePicture(const QString& path, QString* reason = nullptr);

// Picture files copied into the store ahead of the rows that will claim
// them (restore, import of a database): each goes under its pending name,
// so that a kill before the rows commit leaves files the recovery pass
// takes for what they are, and one after it files it puts in place.
// One row of table image1 as the picture store sees it.
struct PictureRow {
  QString id;    // PROTOKOL
  QString file;  // PicData
};

class PendingPictureCopies {
 public:
  // Copies the picture `from` of another database's picture folder
  // ("<Picture>/<examination>/<file>", as CheckSourcePicture takes it) to
  // Picture/<id>/<file> under the pending name, making the folder. The
  // source is opened without following a link at its folder or itself,
  // and only a plain file is copied. Throws Exception naming the file and
  // the reason (a full disk as such).
  void Copy(const QString& from, const QString& id, const QString& file);
  // The same for a picture that takes the place of another file here under
  // its name: when placed, the file here goes to the recovery folder first
  // (Replaced names it).
  void Replace(const QString& from, const QString& id, const QString& file);
  // The copies come with the database open on `databaseCopy`, a file to be
  // renamed over the database (a restore), which is marked for the record:
  // a kill before that rename leaves them to the recovery pass as pictures
  // no row claims, even where the database here names a file of the same
  // name; one after it, pictures it puts in place, also in a copy of the
  // program folder. Called before the first copy.
  void ComeWithDatabase(TADOConnection& databaseCopy);
  // The file Picture/<id>/<file> here, which the rows that come do not
  // vouch for, goes to the recovery folder when the copies are placed (a
  // kill after the database came in leaves that to the recovery pass).
  // Throws Exception when the record cannot take it. Only with a database.
  void MoveAside(const QString& id, const QString& file);
  // The rows did not commit: removes every pending copy; nothing is moved
  // aside.
  void Discard();
  // The rows are in: puts every copy in place, then moves aside the files
  // MoveAside named. Returns the ones that failed, each with the reason,
  // for the caller to tell: a copy not placed goes while what it copies
  // stands, else it stays pending for the recovery pass; a file not moved
  // aside stays where it is.
  QStringList Place();
  int Count() const { return static_cast<int>(pending_.size()); }
  // The files here that Place moved to the recovery folder for a picture
  // of Replace, each "<examination>/<file> → <where it lies now>".
  const QStringList& Replaced() const { return replaced_; }
  // The files Place moved aside, each "<examination>/<file>", under the
  // recovery folder's "Picture" (MovedAsideFolder).
  const QStringList& MovedAside() const { return movedAside_; }
  static QString MovedAsideFolder();

 private:
  struct Pending {
    QString path;
    QString source;  // the file it copies (absolute)
    bool replacing = false;
  };
  void Add(const QString& from, const QString& id, const QString& file, bool replacing);

  std::vector<Pending> pending_;
  std::vector<PictureRow> aside_;
  QStringList replaced_;
  QStringList movedAside_;
  PendingWrites record_;  // the examinations written into, for the recovery pass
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

// Whether two files hold the same bytes; false when either is no plain file
// (a link, a pipe: neither is followed, opened for reading nor waited on)
// or cannot be read.
bool SameFileContent(const QString& a, const QString& b);
// Whether a plain file stands at `path` (a link is not followed).
bool IsPlainFile(const QString& path);
// Opens a file for reading only when it is a plain file, without following
// a link and without waiting on a pipe put in its place; the descriptor, or
// -1 otherwise.
int OpenPlainFile(const QString& path);

// The name a picture comes in under when another picture of its
// examination holds its name `file`, as a capture names one:
// "<stem>-2<ext>", "-3", ..., the first that `taken` does not refuse,
// the stem cut to keep the name within the file system's limit.
QString RenamedPictureName(const QString& file, const std::function<bool(const QString& name)>& taken);
// The name a picture of examination `sourceId` takes in examination
// `target`: a name that starts with the source's ID starts with the
// target's ("<source>-6.jpg" becomes "<target>-6.jpg"); others stay.
QString PictureNameForId(const QString& file, const QString& sourceId, const QString& target);
// Whether `name` is one RenamedPictureName may give for `file`.
bool IsRenamedPictureName(const QString& name, const QString& file);

// The next free ID of the date of examination `id` ("<date>-<number>"):
// its number above every number of that date that `used` holds, and no
// folder of the picture store under it. Empty when no such ID can name a
// folder. An ID that ends in no number is its own date, numbered 0.
QString NextFreeIdOfDate(const QString& id, const std::set<QString>& used);

// IDs in use, with the highest number of each date among them, so that the
// next free ID of a date is found without going through every ID.
class IdsInUse {
 public:
  void Insert(const QString& id);
  // NextFreeIdOfDate of the IDs inserted.
  QString NextFree(const QString& id) const;

 private:
  std::set<QString> ids_;
  std::map<QString, qint64> highest_;  // date -> its highest number
};

}  // namespace endo::app
