/*
 * Gives examinations and pictures identities that do not depend on their ID or row number, and
 * stores them in the database. EnsureIdentities is the step that changes an existing database: it
 * adds the columns, tables and indexes, then has ReadIdentities work out what is missing and
 * StoreMissingIdentities write it, all in one transaction. ReadIdentities only reads, so it also
 * serves a database that has no identity columns. Missing identities are hashed from the content,
 * so that two copies of one database arrive at the same values independently. The last functions
 * keep and read back the lists of removed pictures and examinations, and do nothing while those
 * tables are absent.
 */
#include "app/data/examination_identity.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <set>

#include "app/data/exam_store.h"
#include "app/data/picture_copies.h"
#include "platform/db/ado.h"
#include "platform/db/fields.h"

namespace endo::app {
namespace {

// The statements below also spell these column and table names out in their SQL text, so a rename
// has to cover both.
const QString kExamUid = QStringLiteral("ExamUid");
const QString kPicUid = QStringLiteral("PicUid");
const QString kRemovedTable = QStringLiteral("PicRemoved");
const QString kRemovedExamTable = QStringLiteral("ExamRemoved");

// Records and picture rows without an identity, and the indexes that hold
// them alone.
constexpr char kRecordWithout[] = "ExamUid is null or ExamUid=''";
// One text serves both the WHERE of the partial index and the queries that count or update such
// rows. SQLite uses a partial index only when the query's condition implies the index's own, so
// the two have to stay in step.
constexpr char kRowWithout[] = "ExamUid is null or ExamUid='' or PicUid is null or PicUid=''";
constexpr char kRecordIndex[] = "data_without_identity";
constexpr char kRowIndex[] = "image1_without_identity";
// An examination's record and pictures are looked up by its identity (on
// leaving it, on a save, on a delete): the indexes that find them.
constexpr char kRecordByIdentity[] = "data_ExamUid";
constexpr char kRowByIdentity[] = "image1_ExamUid";

// Same parts, same result, on whatever machine it runs. The zero character between the parts keeps
// {"ab", "c"} and {"a", "bc"} apart. The result is 'd' and 40 hex digits, 41 characters, which
// fits the TEXT(50) columns.
QString Derived(const QStringList& parts) {
  return QLatin1Char('d') +
         QString::fromLatin1(QCryptographicHash::hash(parts.join(QChar(0)).toUtf8(), QCryptographicHash::Sha1).toHex());
}

// Both this and TimeText feed hashes, so the format must not follow the locale or change later: 1
// May 2024 is always "2024-05-01". A Null gives an empty part, which still holds its place in the
// list.
QString DayText(const TField* field) {
  return field->IsNull() ? QString() : field->AsDateTime().date().toString(Qt::ISODate);
}
QString TimeText(const TField* field) {
  return field->IsNull() ? QString() : field->AsDateTime().toString(Qt::ISODate);
}

// Case is ignored, as SQLite does for column names; otherwise a column spelled differently would
// be added a second time, and that statement would fail.
bool HasColumn(TADOConnection& connection, const QString& table, const QString& column) {
  QStringList columns;
  connection.GetFieldNames(table, columns);
  return columns.contains(column, Qt::CaseInsensitive);
}

bool HasTable(TADOConnection& connection, const QString& table) {
  QStringList tables;
  connection.GetTableNames(tables);
  return tables.contains(table, Qt::CaseInsensitive);
}

// The digest of the picture a row names, in the picture folder
// `pictureFolder` (the store's when empty); empty when no plain file
// answers it.
QString PictureDigest(const QString& pictureFolder, const PictureRow& row) {
  // The ID and the file name come from the database, so they are checked before they become part
  // of a path.
  if (!UnsafePictureReason(row).isEmpty()) return QString();
  // PictureRoot() already ends in '/', while a folder passed in gets its '/' here and is therefore
  // given without one.
  const QString path = (pictureFolder.isEmpty() ? PictureRoot() : pictureFolder + QLatin1Char('/')) + row.id +
                       QLatin1Char('/') + row.file;
  return CheckSourcePicture(path) == SourcePicture::Plain ? FileDigest(path) : QString();
}

// True only when all four are present, so a single missing index sends EnsureIdentities through
// the step that creates them. An index added to the list must also raise the number compared with.
bool HasIndexes(TADOConnection& connection) {
  TADOQuery indexes;
  indexes.SetConnection(&connection);
  indexes.SQL()->SetText(
      QStringLiteral("select count(*) from sqlite_master where type='index' and name in ('%1', '%2', '%3', '%4')")
          .arg(QLatin1String(kRecordIndex), QLatin1String(kRowIndex), QLatin1String(kRecordByIdentity),
               QLatin1String(kRowByIdentity)));
  indexes.Open();
  return indexes.Fields().front()->AsLargeInt() == 4;
}

// Reads the identities every record and picture row of the database holds;
// false (and `ids` left as it was) when one holds none.
bool ReadStoredIdentities(TADOConnection& connection, DatabaseIdentities& ids) {
  // Filled apart from `ids` and moved over only at the end, because a missing identity may turn up
  // after many complete rows.
  DatabaseIdentities read;
  TADOQuery rows;
  rows.SetConnection(&connection);
  rows.SQL()->SetText(QStringLiteral("select [Index], ExamUid from data"));
  rows.Open();
  for (rows.First(); !rows.Eof(); rows.Next()) {
    const QString uid = rows.Fields().at(1)->AsString().trimmed();
    if (uid.isEmpty()) return false;
    read.examinations.emplace(rows.Fields().at(0)->AsLargeInt(), uid);
  }
  rows.Close();
  rows.SQL()->SetText(QStringLiteral("select RESIM_NO, ExamUid, PicUid from image1"));
  rows.Open();
  for (rows.First(); !rows.Eof(); rows.Next()) {
    DatabaseIdentities::Picture picture{rows.Fields().at(1)->AsString().trimmed(),
                                        rows.Fields().at(2)->AsString().trimmed()};
    if (picture.examUid.isEmpty() || picture.picUid.isEmpty()) return false;
    read.pictures.emplace(rows.Fields().at(0)->AsLargeInt(), std::move(picture));
  }
  ids.examinations = std::move(read.examinations);
  ids.pictures = std::move(read.pictures);
  return true;
}

}  // namespace

// Id128 gives 32 hex digits without braces or hyphens.
QString NewIdentity() { return QUuid::createUuid().toString(QUuid::Id128); }

// A random identity may also begin with the hex digit 'd', so the first letter alone decides
// nothing. The length does: 32 characters for a random one, 41 for a derived one.
bool IsDerivedIdentity(const QString& uid) { return uid.startsWith(QLatin1Char('d')) && uid.size() > 32; }

bool HasIdentityColumns(TADOConnection& connection) {
  return HasColumn(connection, QStringLiteral("data"), kExamUid) &&
         HasColumn(connection, QStringLiteral("image1"), kExamUid) &&
         HasColumn(connection, QStringLiteral("image1"), kPicUid);
}

// Identities already stored are kept and only the gaps are derived. Rows are read in the order of
// their numbers, so that which row counts as the first, and which duplicate gets which suffix,
// comes out the same on every run.
DatabaseIdentities ReadIdentities(TADOConnection& connection, const QString& pictureFolder) {
  DatabaseIdentities ids;
  ids.stored = HasIdentityColumns(connection);

  // When nothing is missing this ends the work without opening a picture file. `stored` says only
  // that the columns exist; single values may still be empty, and then the full pass below runs.
  if (ids.stored && ReadStoredIdentities(connection, ids)) return ids;

  struct PictureRowRead {
    qint64 resimNo;
    PictureRow row;
    QString tarih, examUid, picUid;
    std::optional<QStringList> copied;  // CopiedParts, read when first needed
  };
  std::vector<PictureRowRead> pictures;
  std::map<QString, size_t> firstRowOf;  // ID -> its first picture row
  {
    TADOQuery rows;
    rows.SetConnection(&connection);
    rows.SQL()->SetText(ids.stored ? QStringLiteral("select RESIM_NO, PROTOKOL, PicData, TARIH, ExamUid, PicUid "
                                                    "from image1 order by RESIM_NO")
                                   : QStringLiteral("select RESIM_NO, PROTOKOL, PicData, TARIH from image1 "
                                                    "order by RESIM_NO"));
    rows.Open();
    for (rows.First(); !rows.Eof(); rows.Next()) {
      PictureRowRead row{rows.Fields().at(0)->AsLargeInt(),
                         {rows.Fields().at(1)->AsString(), rows.Fields().at(2)->AsString()},
                         TimeText(rows.Fields().at(3)),
                         {},
                         {},
                         std::nullopt};
      if (ids.stored) {
        row.examUid = rows.Fields().at(4)->AsString().trimmed();
        row.picUid = rows.Fields().at(5)->AsString().trimmed();
      }
      // Taken before the push_back, so size() is the position this row is about to get.
      // try_emplace keeps the first entry, which by the sort order is the lowest RESIM_NO of the
      // ID. A position stays valid when the vector grows; a pointer would not.
      firstRowOf.try_emplace(row.row.id, pictures.size());
      pictures.push_back(std::move(row));
    }
  }
  // What an exchange copies of a picture row unchanged and a correction
  // never touches: its file name after the examination's ID (an import
  // that gave the examination another ID kept the rest), its capture time
  // and its bytes.
  const auto copied = [&](PictureRowRead& row) -> const QStringList& {
    // Kept in the row because the digest reads the whole file, and the first picture of an
    // examination may be needed twice: for the examination and for itself. A file that cannot be
    // read adds an empty digest, so the identity then rests on the name and the time alone.
    if (!row.copied)
      row.copied = QStringList{PictureNameForId(row.row.file, row.row.id, QString()), row.tarih,
                               PictureDigest(pictureFolder, row.row)};
    return *row.copied;
  };

  std::set<QString> taken;
  std::map<QString, QString> firstRecordOf;  // ID -> identity of its first record
  {
    TADOQuery rows;
    rows.SetConnection(&connection);
    rows.SQL()->SetText(ids.stored ? QStringLiteral("select [Index], ID, Jcrq, xm, xb, nl, Jcxm, ExamUid from data "
                                                    "order by [Index]")
                                   : QStringLiteral("select [Index], ID, Jcrq, xm, xb, nl, Jcxm from data "
                                                    "order by [Index]"));
    rows.Open();
    struct RecordRead {
      qint64 index;
      QString id;
      QStringList parts;
      QString uid;
    };
    // Two passes are needed: all stored identities must be in `taken` before the first one is
    // derived, or a derived value could equal one stored in a later record.
    std::vector<RecordRead> records;
    for (rows.First(); !rows.Eof(); rows.Next()) {
      RecordRead record{rows.Fields().at(0)->AsLargeInt(), rows.Fields().at(1)->AsString(), {}, {}};
      record.parts << record.id << DayText(rows.Fields().at(2));
      // Columns 3 to 6 are xm, xb, nl and Jcxm. Their order is part of the hash, so changing the
      // select list changes the identities derived from it.
      for (int n = 3; n <= 6; ++n) record.parts << rows.Fields().at(n)->AsString();
      if (ids.stored) record.uid = rows.Fields().at(7)->AsString().trimmed();
      if (!record.uid.isEmpty()) taken.insert(record.uid);
      records.push_back(std::move(record));
    }
    for (RecordRead& record : records) {
      // Several records may share one ID, and only the first may stand for its pictures. With
      // records 5 and 9 both under "20240501-7", record 5 is hashed from the first picture row and
      // record 9 from its own fields.
      const bool first = !firstRecordOf.count(record.id);
      if (record.uid.isEmpty()) {
        // The examination the program shows the pictures of is known by
        // its first picture row, which both copies hold whatever either
        // corrected in its record or whichever ID it came under; one
        // without pictures by its record.
        const auto row = first ? firstRowOf.find(record.id) : firstRowOf.end();
        // The leading word keeps the examination's hash apart from that of its first picture,
        // which is made from the same copied parts.
        const QStringList parts = row != firstRowOf.end()
                                      ? QStringList{QStringLiteral("examination")} + copied(pictures[row->second])
                                      : record.parts;
        QString uid = Derived(parts);
        // Equal content would give equal identities, so a repeat is hashed again with a number
        // added. Of three identical records without pictures the first gets the plain hash, the
        // second the one with "2", the third the one with "3". Each try starts from a fresh copy
        // of the parts, so the numbers do not pile up.
        for (int n = 2; taken.count(uid); ++n) uid = Derived(QStringList(parts) << QString::number(n));
        record.uid = uid;
        taken.insert(uid);
      }
      // Stored identities are entered as well as derived ones, since the picture rows below take
      // theirs from here.
      if (first) firstRecordOf.emplace(record.id, record.uid);
      ids.examinations.emplace(record.index, record.uid);
    }
  }

  for (PictureRowRead& row : pictures) {
    if (row.examUid.isEmpty()) {
      const auto record = firstRecordOf.find(row.row.id);
      // Picture rows whose ID has no record share one identity, because the time of the first row
      // under that ID is used for all of them. at() finds an entry for every row, as the reading
      // loop entered each ID.
      row.examUid = record != firstRecordOf.end()
                        ? record->second
                        : Derived({QStringLiteral("image1"), row.row.id, pictures[firstRowOf.at(row.row.id)].tarih});
    }
    if (row.picUid.isEmpty()) {
      // Both copies of the picture get the one identity, in whichever
      // examination each holds it.
      const QStringList parts = QStringList{QStringLiteral("picture")} + copied(row);
      QString uid = Derived(parts);
      // The same picture held by two rows would hash alike, so the later row gets a numbered
      // variant, as with the records.
      for (int n = 2; taken.count(uid); ++n) uid = Derived(QStringList(parts) << QString::number(n));
      row.picUid = uid;
    }
    taken.insert(row.picUid);
    ids.pictures.emplace(row.resimNo, DatabaseIdentities::Picture{row.examUid, row.picUid});
  }
  return ids;
}

// `ids` may cover the whole database; the condition in each update leaves rows that already have
// their identities untouched.
void StoreMissingIdentities(TADOConnection& connection, const DatabaseIdentities& ids) {
  TADOQuery write;
  write.SetConnection(&connection);
  // The brackets around %1 matter: the condition contains "or", which binds weaker than "and".
  // Without them the update for one record would also hit every other record whose ExamUid is ''.
  write.SQL()->SetText(
      QStringLiteral("update data set ExamUid=:uid where [Index]=:no and (%1)").arg(QLatin1String(kRecordWithout)));
  for (const auto& [index, uid] : ids.examinations) {
    write.Parameters()->ParamByName(QStringLiteral("uid"))->SetValue(uid);
    write.Parameters()->ParamByName(QStringLiteral("no"))->SetValue(index);
    write.ExecSQL();
  }
  // A row that lacks only one of its two identities gets both written; the one it had comes back
  // from ReadIdentities, which keeps stored values.
  write.SQL()->SetText(QStringLiteral("update image1 set ExamUid=:exam, PicUid=:pic where RESIM_NO=:no and (%1)")
                           .arg(QLatin1String(kRowWithout)));
  for (const auto& [resimNo, picture] : ids.pictures) {
    write.Parameters()->ParamByName(QStringLiteral("exam"))->SetValue(picture.examUid);
    write.Parameters()->ParamByName(QStringLiteral("pic"))->SetValue(picture.picUid);
    write.Parameters()->ParamByName(QStringLiteral("no"))->SetValue(resimNo);
    write.ExecSQL();
  }
}

// Returns true when it went through the transaction, false when there was nothing to do. Running
// it again is harmless, since each step is taken only where something is absent.
bool EnsureIdentities(TADOConnection& connection, const QString& pictureFolder) {
  QStringList tables;
  connection.GetTableNames(tables);
  const auto hasTable = [&](const QString& table) { return tables.contains(table, Qt::CaseInsensitive); };
  // A database without the examination tables holds nothing to identify.
  if (!hasTable(QStringLiteral("data")) || !hasTable(QStringLiteral("image1"))) return false;
  const bool hadTable = hasTable(kRemovedTable);
  const bool hadExamTable = hasTable(kRemovedExamTable);
  const bool hadExamName = hadExamTable && HasColumn(connection, kRemovedExamTable, QStringLiteral("xm"));
  const bool hadColumns = HasIdentityColumns(connection);
  // The order of the tests matters here and in the condition below: missing() names the identity
  // columns in its SQL and would fail on a table without them, so hadColumns comes first.
  const bool hadIndexes = hadColumns && HasIndexes(connection);
  // Only records and rows written without identities (by an earlier
  // program) need them; the indexes hold those alone, so that a database
  // that has none is known as such at once, however large.
  const auto missing = [&] {
    TADOQuery count;
    count.SetConnection(&connection);
    count.SQL()->SetText(QStringLiteral("select (select count(*) from data where %1) + (select count(*) from image1 "
                                        "where %2)")
                             .arg(QLatin1String(kRecordWithout), QLatin1String(kRowWithout)));
    count.Open();
    return count.Fields().front()->AsLargeInt() > 0;
  };
  if (hadColumns && hadTable && hadExamName && hadIndexes && !missing()) return false;
  // Structure and identities arrive together or not at all, so a failure while pictures are being
  // read does not leave the new columns half filled.
  connection.BeginTrans();
  try {
    if (!HasColumn(connection, QStringLiteral("data"), kExamUid))
      connection.Execute(QStringLiteral("ALTER TABLE data ADD COLUMN ExamUid TEXT(50)"));
    if (!HasColumn(connection, QStringLiteral("image1"), kExamUid))
      connection.Execute(QStringLiteral("ALTER TABLE image1 ADD COLUMN ExamUid TEXT(50)"));
    if (!HasColumn(connection, QStringLiteral("image1"), kPicUid))
      connection.Execute(QStringLiteral("ALTER TABLE image1 ADD COLUMN PicUid TEXT(50)"));
    if (!hadTable)
      connection.Execute(QStringLiteral(
          "CREATE TABLE PicRemoved (PicUid TEXT(50), ExamUid TEXT(50), Digest TEXT(64), Removed DATETIME)"));
    if (!hadExamTable)
      connection.Execute(
          QStringLiteral("CREATE TABLE ExamRemoved (ExamUid TEXT(50), ID TEXT(50), xm TEXT(8), Removed DATETIME)"));
    else if (!hadExamName)
      connection.Execute(QStringLiteral("ALTER TABLE ExamRemoved ADD COLUMN xm TEXT(8)"));
    // Comes after the columns, which the indexes refer to. Some of the four may already exist,
    // hence IF NOT EXISTS.
    if (!hadIndexes) {
      connection.Execute(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON data (ExamUid) WHERE %2")
                             .arg(QLatin1String(kRecordIndex), QLatin1String(kRecordWithout)));
      connection.Execute(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON image1 (PicUid) WHERE %2")
                             .arg(QLatin1String(kRowIndex), QLatin1String(kRowWithout)));
      connection.Execute(
          QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON data (ExamUid)").arg(QLatin1String(kRecordByIdentity)));
      connection.Execute(
          QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON image1 (ExamUid)").arg(QLatin1String(kRowByIdentity)));
    }
    // The count is taken again because columns just added are Null in every existing row.
    // ReadIdentities looks at the columns afresh, and so sees the ones added above.
    if (missing()) StoreMissingIdentities(connection, ReadIdentities(connection, pictureFolder));
    connection.CommitTrans();
  } catch (...) {
    // The failure may have ended the transaction already, so the rollback is made only while one
    // is open; the original exception then goes on to the caller.
    if (connection.InTransaction()) connection.RollbackTrans();
    throw;
  }
  return true;
}

// SHA-256 as 64 hex digits, the width of the Digest column. An empty result means the file could
// not be opened or read; a file of zero bytes still has a digest.
QString FileDigest(const QString& path) {
  // A plain file only: a FIFO or a device would block or never end.
  const int fd = OpenPlainFile(path);
  if (fd < 0) return QString();
  QFile file;
  // After a successful open the QFile closes the descriptor itself; only when it fails is that
  // left to this function.
  if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return QString();
  }
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file)) return QString();
  return QString::fromLatin1(hash.result().toHex());
}

// Adds a row at each call without looking for an earlier one, so a picture removed twice is listed
// twice by ReadRemovedPictures.
void RememberRemovedPicture(TADOConnection& connection, const QString& picUid, const QString& examUid,
                            const QString& digest) {
  if (picUid.isEmpty() || !HasTable(connection, kRemovedTable)) return;
  TADOQuery write;
  write.SetConnection(&connection);
  write.SQL()->SetText(QStringLiteral(
      "insert into PicRemoved (PicUid, ExamUid, Digest, Removed) values (:pic, :exam, :digest, :removed)"));
  write.Parameters()->ParamByName(QStringLiteral("pic"))->SetValue(picUid);
  write.Parameters()->ParamByName(QStringLiteral("exam"))->SetValue(examUid);
  write.Parameters()->ParamByName(QStringLiteral("digest"))->SetValue(digest);
  write.Parameters()->ParamByName(QStringLiteral("removed"))->SetValue(QDateTime::currentDateTime());
  write.ExecSQL();
}

std::vector<RemovedPicture> ReadRemovedPictures(TADOConnection& connection) {
  std::vector<RemovedPicture> removed;
  if (!HasTable(connection, kRemovedTable)) return removed;
  TADOQuery rows;
  rows.SetConnection(&connection);
  rows.SQL()->SetText(QStringLiteral("select PicUid, ExamUid, Digest from PicRemoved"));
  rows.Open();
  for (rows.First(); !rows.Eof(); rows.Next())
    removed.push_back(
        {rows.Fields().at(0)->AsString(), rows.Fields().at(1)->AsString(), rows.Fields().at(2)->AsString()});
  return removed;
}

// Call it before the record is deleted: the insert itself looks up the patient's name in `data`.
// With the record gone the row is still written, but its name is Null.
void RememberRemovedExamination(TADOConnection& connection, const QString& examUid, const QString& id) {
  if (examUid.isEmpty() || !HasTable(connection, kRemovedExamTable)) return;
  const bool named = HasColumn(connection, kRemovedExamTable, QStringLiteral("xm"));
  TADOQuery write;
  write.SetConnection(&connection);
  // The patient's name as the record here held it, while it is there.
  write.SQL()->SetText(named ? QStringLiteral("insert into ExamRemoved (ExamUid, ID, xm, Removed) select :exam, :id, "
                                              "(select xm from data where ExamUid=:exam2 order by [Index] limit 1), "
                                              ":removed")
                             : QStringLiteral("insert into ExamRemoved (ExamUid, ID, Removed) values (:exam, :id, "
                                              ":removed)"));
  write.Parameters()->ParamByName(QStringLiteral("exam"))->SetValue(examUid);
  // The statement needs the identity in two places and gives each its own parameter. The second
  // exists only in the form with the name, so it is set only there.
  if (named) write.Parameters()->ParamByName(QStringLiteral("exam2"))->SetValue(examUid);
  write.Parameters()->ParamByName(QStringLiteral("id"))->SetValue(id);
  write.Parameters()->ParamByName(QStringLiteral("removed"))->SetValue(QDateTime::currentDateTime());
  write.ExecSQL();
}

// When an examination was remembered more than once, emplace keeps the entry read first. A table
// without the xm column gives empty names.
std::map<QString, RemovedExamination> ReadRemovedExaminations(TADOConnection& connection) {
  std::map<QString, RemovedExamination> removed;
  if (!HasTable(connection, kRemovedExamTable)) return removed;
  const bool named = HasColumn(connection, kRemovedExamTable, QStringLiteral("xm"));
  TADOQuery rows;
  rows.SetConnection(&connection);
  rows.SQL()->SetText(named ? QStringLiteral("select ExamUid, ID, xm from ExamRemoved")
                            : QStringLiteral("select ExamUid, ID from ExamRemoved"));
  rows.Open();
  for (rows.First(); !rows.Eof(); rows.Next())
    removed.emplace(
        rows.Fields().at(0)->AsString(),
        RemovedExamination{rows.Fields().at(1)->AsString(), named ? rows.Fields().at(2)->AsString() : QString()});
  return removed;
}

}  // namespace endo::app
