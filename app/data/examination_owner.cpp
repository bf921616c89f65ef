/*
 * Answers whose records and pictures lie under an examination ID by comparing the stored ExamUid
 * with the caller's identity, in tables data and image1. Each function runs its own parameterised
 * queries on the connection it is given, writes nothing and keeps no state between calls, so an
 * answer holds only for the moment it was read. The yes-or-no checks go through one counting
 * helper, while the others read rows and turn them into a patient or picture names. Both sides of
 * the comparison treat a NULL ExamUid as an empty one, because a plain <> would silently drop NULL
 * rows.
 */
#include "app/data/examination_owner.h"

#include <algorithm>

#include "platform/db/ado.h"
#include "platform/db/fields.h"

namespace endo::app {
namespace {

// A row without an identity (written by a program that gave it none) is of
// the examination without one.
const QString kOfAnother = QStringLiteral("ifnull(ExamUid,'')<>:uid");

// The first column of the first row of `sql` with :id and :uid.
qint64 CountOf(TADOConnection* connection, const QString& sql, const QString& id, const QString& examUid) {
  TADOQuery rows;
  rows.SetConnection(connection);
  rows.SQL()->SetText(sql);
  rows.Parameters()->ParamByName(QStringLiteral("id"))->SetValue(id);
  // ExaminationRowExists passes SQL without :uid, so the identity is bound only where the text
  // names it.
  if (rows.Parameters()->FindParam(QStringLiteral("uid")))
    rows.Parameters()->ParamByName(QStringLiteral("uid"))->SetValue(examUid);
  rows.Open();
  return rows.Fields().empty() ? 0 : rows.Fields().front()->AsLargeInt();
}

}  // namespace

std::optional<ExaminationPatient> OtherExaminationUnder(TADOConnection* connection, const QString& id,
                                                        const QString& examUid) {
  TADOQuery rows;
  rows.SetConnection(connection);
  // Several records may share the ID; ordering by Index makes the answer the earliest one of
  // another identity.
  rows.SQL()->SetText(QStringLiteral("select xm, zyh, xb, nl from data where ID=:id and ") + kOfAnother +
                      QStringLiteral(" order by [Index]"));
  rows.Parameters()->ParamByName(QStringLiteral("id"))->SetValue(id);
  rows.Parameters()->ParamByName(QStringLiteral("uid"))->SetValue(examUid);
  rows.Open();
  if (rows.Eof()) return std::nullopt;
  return ExaminationPatient{
      rows.FieldByName(QStringLiteral("xm"))->AsString(), rows.FieldByName(QStringLiteral("zyh"))->AsString(),
      rows.FieldByName(QStringLiteral("xb"))->AsString(), rows.FieldByName(QStringLiteral("nl"))->AsString()};
}

bool ExaminationRecordUnder(TADOConnection* connection, const QString& id, const QString& examUid) {
  // With an empty examUid this matches a record that has no identity, since NULL is read as ''.
  return CountOf(connection, QStringLiteral("select count(*) from data where ID=:id and ifnull(ExamUid,'')=:uid"), id,
                 examUid) > 0;
}

std::vector<PicturesUnder> PicturesWithoutOwnRecord(TADOConnection* connection, const QString& examUid) {
  std::vector<PicturesUnder> pictures;
  // An empty identity would match rows storing '' and lump unrelated examinations together.
  if (examUid.isEmpty()) return pictures;
  TADOQuery rows;
  rows.SetConnection(connection);
  rows.SQL()->SetText(QStringLiteral("select ID from data where ExamUid=:uid"));
  rows.Parameters()->ParamByName(QStringLiteral("uid"))->SetValue(examUid);
  rows.Open();
  QStringList recorded;
  for (; !rows.Eof(); rows.Next()) recorded << rows.Fields().front()->AsString();
  rows.Close();
  rows.SQL()->SetText(QStringLiteral("select PROTOKOL, PicData from image1 where ExamUid=:uid order by RESIM_NO"));
  rows.Parameters()->ParamByName(QStringLiteral("uid"))->SetValue(examUid);
  rows.Open();
  for (; !rows.Eof(); rows.Next()) {
    const QString id = rows.Fields().at(0)->AsString();
    // Skipped by ID, not by row: one record of this examination under an ID covers all its
    // pictures there.
    if (recorded.contains(id)) continue;
    auto under = std::find_if(pictures.begin(), pictures.end(), [&id](const PicturesUnder& p) { return p.id == id; });
    // Appending at the first picture keeps the order of RESIM_NO. With a record under B only, rows
    // A/1, B/2, C/3, A/4 give A with 1 and 4, then C with 3.
    if (under == pictures.end()) under = pictures.insert(pictures.end(), PicturesUnder{id, {}});
    under->names << rows.Fields().at(1)->AsString();
  }
  return pictures;
}

bool ExaminationRowExists(TADOConnection* connection, const QString& id) {
  return CountOf(connection, QStringLiteral("select count(*) from data where ID=:id"), id, QString()) > 0;
}

QStringList OthersPicturesUnder(TADOConnection* connection, const QString& id, const QString& examUid) {
  if (ExaminationRowExists(connection, id)) return {};
  TADOQuery rows;
  rows.SetConnection(connection);
  // A row whose name is not written yet is a picture being stored.
  rows.SQL()->SetText(QStringLiteral("select PicData from image1 where PROTOKOL=:id and PicData<>'' and ") +
                      kOfAnother + QStringLiteral(" order by RESIM_NO"));
  rows.Parameters()->ParamByName(QStringLiteral("id"))->SetValue(id);
  rows.Parameters()->ParamByName(QStringLiteral("uid"))->SetValue(examUid);
  rows.Open();
  QStringList others;
  for (; !rows.Eof(); rows.Next()) others << rows.Fields().front()->AsString();
  return others;
}

bool AnotherExaminationUnder(TADOConnection* connection, const QString& id, const QString& examUid) {
  // Picture rows are counted only when no foreign record was found. Unlike OthersPicturesUnder,
  // this includes rows whose name is still empty, so a picture being stored already marks the ID
  // as shared.
  return CountOf(connection, QStringLiteral("select count(*) from data where ID=:id and ") + kOfAnother, id, examUid) >
             0 ||
         CountOf(connection, QStringLiteral("select count(*) from image1 where PROTOKOL=:id and ") + kOfAnother, id,
                 examUid) > 0;
}

QString PatientWords(const ExaminationPatient& patient) {
  // A name of blanks only counts as no name.
  const QString name = patient.xm.trimmed();
  return name.isEmpty() ? QStringLiteral("另一位患者") : QStringLiteral("患者“%1”").arg(name);
}

}  // namespace endo::app
