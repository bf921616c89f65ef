#pragma once
// Pictures of another database brought into the picture store (restore,
// import): the picture rows as the store sees them, copies that wait under
// pending names for the rows that claim them, and the names a picture comes
// in under when its own is taken.
#include <QString>
#include <QStringList>
#include <functional>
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

// Picture files copied into the store ahead of the rows that will claim
// them (restore, import of a database): each goes under its pending name,
// so that a kill before the rows commit leaves files the recovery pass
// takes for what they are, and one after it files it puts in place.
class PendingPictureCopies {
 public:
  // Copies `from` to Picture/<id>/<file> under the pending name, making the
  // folder. Throws Exception naming the file and the system's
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

// Whether two files hold the same bytes; false when either cannot be read.
bool SameFileContent(const QString& a, const QString& b);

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

}  // namespace endo::app
