#pragma once
// The identity of an examination and of each picture: a text unique
// everywhere, made when the examination is started or the picture stored,
// kept by the record (data.ExamUid) and its picture rows (image1.ExamUid,
// image1.PicUid) through saves, renumbering, corrections, moves, backups,
// restores and imports. Two examinations are one only when their identities
// are one; an examination ID (data.ID, image1.PROTOKOL) is only the number
// the user reads and the folder of the pictures, which two workstations, or
// two programs on one database, may give to two examinations.
//
// Databases and backups written before identities existed hold records and
// rows without them. EnsureIdentities gives them their identities once, by
// the rule of ReadIdentities: derived from what a copy of the examination
// on another workstation holds too and no correction changes, so that both
// copies get the same one.
// A derived identity starts with "d"; a made one is 32 hex digits.
//
// Pictures deleted here are remembered by identity in table PicRemoved,
// and examinations deleted here in table ExamRemoved, so that an import
// does not bring them back.
#include <QDateTime>
#include <QString>
#include <map>
#include <set>
#include <vector>

class TADOConnection;

namespace endo::app {

// A new identity: 32 lowercase hex digits of a random (version 4) UUID.
QString NewIdentity();
// Whether `uid` was derived for a record or row written before identities
// existed (DeriveIdentities), rather than made when it was started.
bool IsDerivedIdentity(const QString& uid);

// The identities of a database's records and picture rows, by data.Index
// and image1.RESIM_NO: those stored, and for a record or row without one,
// the one DeriveIdentities gives it.
struct DatabaseIdentities {
  std::map<qint64, QString> examinations;  // data.Index -> ExamUid
  struct Picture {
    QString examUid;
    QString picUid;
  };
  std::map<qint64, Picture> pictures;  // image1.RESIM_NO -> identities
  // Whether the database holds the identity columns at all.
  bool stored = false;
};

// Reads the identities of the database open on `connection`, deriving those
// it lacks (and all, when it has no identity columns, as a backup written
// before identities). Its pictures lie in `pictureFolder` ("<folder>/<ID>/
// <file>"; the picture store's when empty). Changes nothing: a backup
// opened read-only is read.
//
// The rule for what was written without identities is what an exchange
// copies unchanged and a correction never touches: a picture row's file
// name after its examination's ID (an import that renumbered the
// examination kept the rest), its capture time and its bytes (SHA-256).
// - A picture row: "d" and the SHA-1 of those three; two copies of the
//   picture get the one identity, whichever examination holds each, and
//   two pictures of one name and second but other bytes get two.
// - A record, the first under its ID when picture rows are under it: the
//   same of its first picture row (by RESIM_NO), so that copies of the
//   examination get one identity after a correction of the record or a
//   new ID; a record without pictures: its ID, examination day, name,
//   sex, age and examination items.
// A record or row whose derivation another of the database took already
// (the same held twice) gets the next of a numbered series. A picture row
// without an identity belongs to the first record under its PROTOKOL (the
// one the program shows), or, under an ID without a record, to an
// examination derived from the ID and the first picture's capture time.
DatabaseIdentities ReadIdentities(TADOConnection& connection, const QString& pictureFolder = QString());

// Adds the identity columns, tables PicRemoved and ExamRemoved and the
// indexes of records and rows without an identity to the database open on
// `connection` when they are missing, and stores the identity of every
// record and picture row without one (ReadIdentities, the pictures in
// `pictureFolder`), in one transaction. A database that has them all and
// no record or row without an identity is known as such in a time that
// does not grow with it. Returns whether anything was written.
bool EnsureIdentities(TADOConnection& connection, const QString& pictureFolder = QString());

// Stores the identities `ids` (ReadIdentities of the same database) of the
// records and picture rows that hold none, inside the caller's transaction.
void StoreMissingIdentities(TADOConnection& connection, const DatabaseIdentities& ids);

// Whether the database open on `connection` holds the identity columns.
bool HasIdentityColumns(TADOConnection& connection);

// The SHA-256 of a file's bytes as 64 hex digits; empty when it cannot be
// read as a plain file.
QString FileDigest(const QString& path);

// Remembers that the picture `picUid` of examination `examUid`, whose bytes
// had the digest `digest` (FileDigest; may be empty), was deleted here.
// Runs inside the caller's transaction when one is open.
void RememberRemovedPicture(TADOConnection& connection, const QString& picUid, const QString& examUid,
                            const QString& digest);

// A picture deleted here.
struct RemovedPicture {
  QString picUid;
  QString examUid;
  QString digest;
};
// The pictures deleted here (empty for a database without table PicRemoved).
std::vector<RemovedPicture> ReadRemovedPictures(TADOConnection& connection);

// Remembers that examination `examUid`, last under `id`, was deleted here
// (its record and pictures), with the patient's name its record holds:
// called before the record goes. Runs inside the caller's transaction when
// one is open.
void RememberRemovedExamination(TADOConnection& connection, const QString& examUid, const QString& id);

// An examination deleted here, as this workstation last held it.
struct RemovedExamination {
  QString id;
  QString name;  // empty when deleted before names were remembered
};
// The examinations deleted here, by identity (empty for a database without
// table ExamRemoved).
std::map<QString, RemovedExamination> ReadRemovedExaminations(TADOConnection& connection);

}  // namespace endo::app
