#include "app/data/examination_owner.h"

#include <vector>

#include "platform/db/ado.h"
#include "platform/db/fields.h"

namespace endo::app {
namespace {

// Equal, or not given on one side.
bool Agree(const QString& a, const QString& b) {
  const QString x = a.trimmed(), y = b.trimmed();
  return x.isEmpty() || y.isEmpty() || x == y;
}

// The records under an ID: their Index and patient.
struct RecordUnder {
  qint64 index = 0;
  ExaminationPatient patient;
};
std::vector<RecordUnder> RecordsUnder(TADOConnection* connection, const QString& id) {
  TADOQuery rows;
  rows.SetConnection(connection);
  rows.SQL()->SetText(QStringLiteral("select [Index], xm, zyh, xb, nl from data where ID=:id"));
  rows.Parameters()->ParamByName(QStringLiteral("id"))->SetValue(id);
  rows.Open();
  std::vector<RecordUnder> records;
  for (; !rows.Eof(); rows.Next())
    records.push_back(
        {rows.FieldByName(QStringLiteral("Index"))->AsLargeInt(),
         {rows.FieldByName(QStringLiteral("xm"))->AsString(), rows.FieldByName(QStringLiteral("zyh"))->AsString(),
          rows.FieldByName(QStringLiteral("xb"))->AsString(), rows.FieldByName(QStringLiteral("nl"))->AsString()}});
  return records;
}

bool IsOwnersRecord(const RecordUnder& record, const ExaminationOwner& owner) {
  return owner.savedIndex != 0 && record.index == owner.savedIndex;
}

}  // namespace

bool SamePatient(const ExaminationPatient& a, const ExaminationPatient& b) {
  const QString name = a.xm.trimmed();
  return !name.isEmpty() && name == b.xm.trimmed() && Agree(a.zyh, b.zyh) && Agree(a.xb, b.xb) && Agree(a.nl, b.nl);
}

std::optional<ExaminationPatient> OtherPatientUnder(TADOConnection* connection, const QString& id,
                                                    const ExaminationOwner& owner) {
  for (const RecordUnder& record : RecordsUnder(connection, id))
    if (!IsOwnersRecord(record, owner) && !SamePatient(record.patient, owner.patient)) return record.patient;
  return std::nullopt;
}

bool OwnsEveryPictureUnder(TADOConnection* connection, const QString& id, const ExaminationOwner& owner) {
  const std::vector<RecordUnder> records = RecordsUnder(connection, id);
  bool another = false;
  for (const RecordUnder& record : records) {
    // The record the owner saved or read keeps the examination its own, as
    // it was when the owner saved or read it.
    if (IsOwnersRecord(record, owner)) return true;
    another = another || !SamePatient(record.patient, owner.patient);
  }
  return !records.empty() && !another;
}

bool ExaminationRowExists(TADOConnection* connection, const QString& id) {
  TADOQuery rows;
  rows.SetConnection(connection);
  rows.SQL()->SetText(QStringLiteral("select count(*) from data where ID=:id"));
  rows.Parameters()->ParamByName(QStringLiteral("id"))->SetValue(id);
  rows.Open();
  return !rows.Fields().empty() && rows.Fields().front()->AsLargeInt() > 0;
}

QStringList OthersPicturesUnder(TADOConnection* connection, const QString& id, const ExaminationOwner& owner) {
  if (ExaminationRowExists(connection, id)) return {};
  TADOQuery rows;
  rows.SetConnection(connection);
  // A row whose name is not written yet is a picture being stored (this
  // one's, inside its own transaction).
  rows.SQL()->SetText(
      QStringLiteral("select PicData from image1 where PROTOKOL=:id and PicData<>'' order by RESIM_NO"));
  rows.Parameters()->ParamByName(QStringLiteral("id"))->SetValue(id);
  rows.Open();
  QStringList others;
  for (; !rows.Eof(); rows.Next()) {
    const QString name = rows.Fields().front()->AsString();
    if (!owner.storedPictures.contains(name)) others << name;
  }
  return others;
}

QString PatientWords(const ExaminationPatient& patient) {
  const QString name = patient.xm.trimmed();
  return name.isEmpty() ? QStringLiteral("另一位患者") : QStringLiteral("患者“%1”").arg(name);
}

}  // namespace endo::app
