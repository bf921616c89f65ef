#include "app/data/picture_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/data/exam_store.h"
#include "app/data/examination_identity.h"
#include "app/data/picture_import.h"
#include "app/data/store_files.h"
#include "app/data/store_recovery.h"
#include "platform/base/crash_point.h"
#include "platform/base/failure_code.h"
#include "platform/core/failure_words.h"
#include "platform/db/ado.h"

namespace endo::app {
namespace {

// Takes back a committed row whose file could not be put in place.
void RemoveRow(TADOConnection* connection, qint64 resimNo) {
  TADOQuery remove;
  remove.SetConnection(connection);
  remove.SQL()->SetText(QStringLiteral("delete from image1 where RESIM_NO=:no"));
  remove.Parameters()->ParamByName(QStringLiteral("no"))->SetValue(resimNo);
  remove.ExecSQL();
}

// Whether a row of the examination names the file.
bool RowNames(TADOConnection* connection, const QString& id, const QString& name) {
  TADOQuery rows;
  rows.SetConnection(connection);
  rows.SQL()->SetText(QStringLiteral("select count(*) from image1 where PROTOKOL=:id and PicData=:file"));
  rows.Parameters()->ParamByName(QStringLiteral("id"))->SetValue(id);
  rows.Parameters()->ParamByName(QStringLiteral("file"))->SetValue(name);
  rows.Open();
  return !rows.Fields().empty() && rows.Fields().front()->AsLargeInt() > 0;
}

// The new picture's file name: "<id>-<RESIM_NO>.jpg", unless a file of the
// examination's folder (or its pending picture) or a row of the examination
// holds that name already (pictures imported from another workstation keep
// their own numbers), then "<id>-<RESIM_NO>-2.jpg", "-3", ... The stored
// pictures are never replaced.
QString FreePictureName(TADOConnection* connection, const QString& folder, const QString& id, qint64 resimNo) {
  const QString plain = PictureFileName(id, resimNo);
  QString name = plain;
  for (int n = 2; PathTaken(folder + name) || PathTaken(folder + PendingName(name)) || RowNames(connection, id, name);
       ++n)
    name = plain.chopped(4) + QLatin1Char('-') + QString::number(n) + plain.right(4);
  return name;
}

// Makes the picture's folder when it is missing; the folder made is taken
// back by Undo while it holds nothing, so that a picture not stored leaves
// no folder behind.
class PictureFolderMade {
 public:
  void Make(const QString& folder) {
    if (QFileInfo(folder).isDir()) return;
    if (const int err = MakeFolders(folder))
      throw Coded<EWriteError>("Cannot create folder " + folder.toStdString(), {err, 0});
    made_ = folder;
  }
  void Undo() {
    if (!made_.isEmpty()) QDir().rmdir(made_);  // only while empty
  }

 private:
  QString made_;
};

// Refuses a picture for an examination whose record under the ID is not
// the owner's. Pictures of another examination under an ID without a
// record do not stop it: they keep their own identity.
void CheckOwner(TADOConnection* connection, const QString& id, const ExaminationOwner& owner) {
  if (ExaminationRecordUnder(connection, id, owner.examUid)) return;
  if (owner.saved) throw EExaminationDeleted(ExaminationDeletedMessage(id).toStdString());
  if (const std::optional<ExaminationPatient> other = OtherExaminationUnder(connection, id, owner.examUid))
    throw EExaminationOfAnotherPatient(ExaminationOfAnotherPatientMessage(id, *other).toStdString());
}

// The identity of the examination the program shows under `id` (its first
// record), for a picture stored without a window that holds one; empty
// under an ID without a record.
QString ExaminationUidUnder(TADOConnection* connection, const QString& id) {
  TADOQuery record;
  record.SetConnection(connection);
  record.SQL()->SetText(QStringLiteral("select ExamUid from data where ID=:id order by [Index]"));
  record.Parameters()->ParamByName(QStringLiteral("id"))->SetValue(id);
  record.Open();
  return record.Eof() ? QString() : record.Fields().front()->AsString();
}

}  // namespace

QString StorePictureUnit(TADOQuery* query, const QString& folder, const QString& id, const QByteArray& bytes,
                         const QDateTime& tarih, int ceneNo, const std::optional<ExaminationOwner>& owner) {
  // The file waits under its pending name until the row has committed: a
  // kill before the commit leaves a pending file without a row, a kill after
  // it a pending file whose row is in; the recovery pass tells them apart.
  // The record names the examination for the recovery pass until the file
  // is in place or gone.
  PendingWrites record;
  record.Add(id);
  TADOConnection* connection = query->Connection();
  connection->BeginTrans();
  QString name;
  QString pending;
  qint64 resimNo = 0;
  PictureFolderMade made;
  try {
    query->Insert();
    query->FieldByName(QStringLiteral("protokol"))->SetAsString(id);
    query->FieldByName(QStringLiteral("tarih"))->SetAsDateTime(tarih);
    query->FieldByName(QStringLiteral("CENE_NO"))->SetAsInteger(ceneNo);
    query->FieldByName(QStringLiteral("DIS_NO"))->SetAsInteger(0);
    query->FieldByName(QStringLiteral("ExamUid"))
        ->SetAsString(owner && !owner->examUid.isEmpty() ? owner->examUid : ExaminationUidUnder(connection, id));
    query->FieldByName(QStringLiteral("PicUid"))->SetAsString(NewIdentity());
    query->Post();
    // Asked after the insert: the transaction writes by then, so no other
    // workstation can delete or save the record between this look and the
    // commit.
    if (owner) CheckOwner(connection, id, *owner);
    resimNo = query->FieldByName(QStringLiteral("RESIM_NO"))->AsLargeInt();
    name = FreePictureName(connection, folder, id, resimNo);
    query->Edit();
    query->FieldByName(QStringLiteral("PicData"))->SetAsString(name);
    query->Post();
    made.Make(folder);
    pending = folder + PendingName(name);
    WriteFileAtomically(pending, bytes);
    CrashPoint("store-picture.pending");
    connection->CommitTrans();
  } catch (...) {
    if (query->State() == dsEdit || query->State() == dsInsert) query->Cancel();
    if (!pending.isEmpty()) QFile::remove(pending);
    if (connection->InTransaction()) connection->RollbackTrans();
    // The query's buffer still holds the rolled-back row: read it afresh.
    query->Close();
    query->Open();
    if (pending.isEmpty() || !QFile::exists(pending)) {
      made.Undo();
      record.Close();
    }
    throw;
  }
  CrashPoint("store-picture.committed");
  QString reason;
  int error = 0;
  if (!PlacePendingFile(pending, &reason, &error, PlaceMode::KeepExisting)) {
    // Neither a row without its file nor a file without its row.
    try {
      RemoveRow(connection, resimNo);
      QFile::remove(pending);
      made.Undo();
      record.Close();
    } catch (const std::exception&) {
      // The row stays, and its pending file for the recovery pass to put in
      // place at the next start.
    }
    query->Close();
    query->Open();
    throw Coded<EWriteError>("Cannot write file \"" + (folder + name).toStdString() + "\". " + reason.toStdString(),
                             {error, 0});
  }
  record.Close();
  return name;
}

QString ExaminationDeletedMessage(const QString& id) {
  return QStringLiteral("内窥检查编号“%1”的检查记录已被删除，图像未保存！").arg(id);
}

QString ExaminationOfAnotherPatientMessage(const QString& id, const ExaminationPatient& other) {
  return QStringLiteral("内窥检查编号“%1”已是%2的检查记录，图像未保存！请先“保存”本患者资料，改用新的编号。")
      .arg(id, PatientWords(other));
}

QString StoreFailureMessage(const QString& operation, const QString& id, const std::exception& e) {
  if (dynamic_cast<const EExaminationRefused*>(&e)) return QString::fromUtf8(e.what());
  const FailureCode code = CodeOf(e);
  QString concerned;
  if (code.sqlite != 0)
    concerned = QStringLiteral("表 image1");
  else if (code.error != 0 && IsSafeExaminationId(id))
    concerned = PictureFolderConcerned(id);
  return FailureMessage(operation, concerned, e);
}

QString StoreFailureNotice::Tell(const QString& operation, const QString& id, const std::exception& e) {
  const QString message = StoreFailureMessage(operation, id, e);
  last_ = message;
  if (message == told_) {
    ++untold_;
    return QString();
  }
  told_ = message;
  return message;
}

QString StoreFailureNotice::TellCapture(const QString& id, const std::exception& e) {
  const QString message = Tell(QStringLiteral("保存图像"), id, e);
  if (message.isEmpty() || dynamic_cast<const EExaminationRefused*>(&e)) return message;
  return QStringLiteral("图像未能保存！\n") + message;
}

QString StoreFailureNotice::Untold() {
  if (untold_ == 0) return QString();
  const QString text = QStringLiteral("另有 %1 张图像未能保存！\n%2").arg(untold_).arg(last_);
  untold_ = 0;
  return text;
}

}  // namespace endo::app
