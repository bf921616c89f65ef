#include "app/data/examination_identity.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QStringList>
#include <QUuid>
#include <set>

#include "app/data/picture_copies.h"
#include "platform/db/ado.h"
#include "platform/db/fields.h"

namespace endo::app {
namespace {

const QString kExamUid = QStringLiteral("ExamUid");
const QString kPicUid = QStringLiteral("PicUid");
const QString kRemovedTable = QStringLiteral("PicRemoved");
const QString kRemovedExamTable = QStringLiteral("ExamRemoved");

QString Derived(const QStringList& parts) {
  return QLatin1Char('d') +
         QString::fromLatin1(QCryptographicHash::hash(parts.join(QChar(0)).toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString DayText(const TField* field) {
  return field->IsNull() ? QString() : field->AsDateTime().date().toString(Qt::ISODate);
}
QString TimeText(const TField* field) {
  return field->IsNull() ? QString() : field->AsDateTime().toString(Qt::ISODate);
}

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

}  // namespace

QString NewIdentity() { return QUuid::createUuid().toString(QUuid::Id128); }

bool IsDerivedIdentity(const QString& uid) { return uid.startsWith(QLatin1Char('d')) && uid.size() > 32; }

bool HasIdentityColumns(TADOConnection& connection) {
  return HasColumn(connection, QStringLiteral("data"), kExamUid) &&
         HasColumn(connection, QStringLiteral("image1"), kExamUid) &&
         HasColumn(connection, QStringLiteral("image1"), kPicUid);
}

DatabaseIdentities ReadIdentities(TADOConnection& connection) {
  DatabaseIdentities ids;
  ids.stored = HasIdentityColumns(connection);

  struct PictureRowRead {
    qint64 resimNo;
    QString id, file, tarih, examUid, picUid;
  };
  std::vector<PictureRowRead> pictures;
  std::map<QString, QString> firstTimeOf;  // ID -> capture time of its first picture row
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
                         rows.Fields().at(1)->AsString(),
                         rows.Fields().at(2)->AsString(),
                         TimeText(rows.Fields().at(3)),
                         {},
                         {}};
      if (ids.stored) {
        row.examUid = rows.Fields().at(4)->AsString().trimmed();
        row.picUid = rows.Fields().at(5)->AsString().trimmed();
      }
      firstTimeOf.try_emplace(row.id, row.tarih);
      pictures.push_back(std::move(row));
    }
  }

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
    std::vector<RecordRead> records;
    for (rows.First(); !rows.Eof(); rows.Next()) {
      RecordRead record{rows.Fields().at(0)->AsLargeInt(), rows.Fields().at(1)->AsString(), {}, {}};
      record.parts << record.id << DayText(rows.Fields().at(2));
      for (int n = 3; n <= 6; ++n) record.parts << rows.Fields().at(n)->AsString();
      if (ids.stored) record.uid = rows.Fields().at(7)->AsString().trimmed();
      if (!record.uid.isEmpty()) taken.insert(record.uid);
      records.push_back(std::move(record));
    }
    for (RecordRead& record : records) {
      const bool first = !firstRecordOf.count(record.id);
      if (record.uid.isEmpty()) {
        const auto time = firstTimeOf.find(record.id);
        record.parts << (first && time != firstTimeOf.end() ? time->second : QString());
        QString uid = Derived(record.parts);
        for (int n = 2; taken.count(uid); ++n) uid = Derived(QStringList(record.parts) << QString::number(n));
        record.uid = uid;
        taken.insert(uid);
      }
      if (first) firstRecordOf.emplace(record.id, record.uid);
      ids.examinations.emplace(record.index, record.uid);
    }
  }

  for (PictureRowRead& row : pictures) {
    if (row.examUid.isEmpty()) {
      const auto record = firstRecordOf.find(row.id);
      row.examUid = record != firstRecordOf.end() ? record->second
                                                  : Derived({QStringLiteral("image1"), row.id, firstTimeOf[row.id]});
    }
    if (row.picUid.isEmpty()) {
      QString uid = Derived({row.examUid, row.file, row.tarih});
      for (int n = 2; taken.count(uid); ++n) uid = Derived({row.examUid, row.file, row.tarih, QString::number(n)});
      row.picUid = uid;
    }
    taken.insert(row.picUid);
    ids.pictures.emplace(row.resimNo, DatabaseIdentities::Picture{row.examUid, row.picUid});
  }
  return ids;
}

void StoreMissingIdentities(TADOConnection& connection, const DatabaseIdentities& ids) {
  TADOQuery write;
  write.SetConnection(&connection);
  write.SQL()->SetText(
      QStringLiteral("update data set ExamUid=:uid where [Index]=:no and (ExamUid is null or ExamUid='')"));
  for (const auto& [index, uid] : ids.examinations) {
    write.Parameters()->ParamByName(QStringLiteral("uid"))->SetValue(uid);
    write.Parameters()->ParamByName(QStringLiteral("no"))->SetValue(index);
    write.ExecSQL();
  }
  write.SQL()->SetText(
      QStringLiteral("update image1 set ExamUid=:exam, PicUid=:pic where RESIM_NO=:no and "
                     "(ExamUid is null or ExamUid='' or PicUid is null or PicUid='')"));
  for (const auto& [resimNo, picture] : ids.pictures) {
    write.Parameters()->ParamByName(QStringLiteral("exam"))->SetValue(picture.examUid);
    write.Parameters()->ParamByName(QStringLiteral("pic"))->SetValue(picture.picUid);
    write.Parameters()->ParamByName(QStringLiteral("no"))->SetValue(resimNo);
    write.ExecSQL();
  }
}

bool EnsureIdentities(TADOConnection& connection) {
  // A database without the examination tables holds nothing to identify.
  if (!HasTable(connection, QStringLiteral("data")) || !HasTable(connection, QStringLiteral("image1"))) return false;
  const bool hadColumns = HasIdentityColumns(connection);
  const bool hadTable = HasTable(connection, kRemovedTable);
  const bool hadExamTable = HasTable(connection, kRemovedExamTable);
  if (hadColumns && hadTable && hadExamTable) {
    // Only rows an earlier program wrote without identities need them.
    TADOQuery count;
    count.SetConnection(&connection);
    count.SQL()->SetText(
        QStringLiteral("select (select count(*) from data where ExamUid is null or ExamUid='') + "
                       "(select count(*) from image1 where ExamUid is null or ExamUid='' or PicUid is null or "
                       "PicUid='')"));
    count.Open();
    if (count.Fields().front()->AsLargeInt() == 0) return false;
  }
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
      connection.Execute(QStringLiteral("CREATE TABLE ExamRemoved (ExamUid TEXT(50), ID TEXT(50), Removed DATETIME)"));
    StoreMissingIdentities(connection, ReadIdentities(connection));
    connection.CommitTrans();
  } catch (...) {
    if (connection.InTransaction()) connection.RollbackTrans();
    throw;
  }
  return true;
}

QString FileDigest(const QString& path) {
  // A plain file only: a FIFO or a device would block or never end.
  const int fd = OpenPlainFile(path);
  if (fd < 0) return QString();
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return QString();
  }
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file)) return QString();
  return QString::fromLatin1(hash.result().toHex());
}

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

void RememberRemovedExamination(TADOConnection& connection, const QString& examUid, const QString& id) {
  if (examUid.isEmpty() || !HasTable(connection, kRemovedExamTable)) return;
  TADOQuery write;
  write.SetConnection(&connection);
  write.SQL()->SetText(QStringLiteral("insert into ExamRemoved (ExamUid, ID, Removed) values (:exam, :id, :removed)"));
  write.Parameters()->ParamByName(QStringLiteral("exam"))->SetValue(examUid);
  write.Parameters()->ParamByName(QStringLiteral("id"))->SetValue(id);
  write.Parameters()->ParamByName(QStringLiteral("removed"))->SetValue(QDateTime::currentDateTime());
  write.ExecSQL();
}

std::set<QString> ReadRemovedExaminations(TADOConnection& connection) {
  std::set<QString> removed;
  if (!HasTable(connection, kRemovedExamTable)) return removed;
  TADOQuery rows;
  rows.SetConnection(&connection);
  rows.SQL()->SetText(QStringLiteral("select ExamUid from ExamRemoved"));
  rows.Open();
  for (rows.First(); !rows.Eof(); rows.Next()) removed.insert(rows.Fields().front()->AsString());
  return removed;
}

}  // namespace endo::app
