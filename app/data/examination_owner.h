#pragma once
// Whose examination an ID names. IDs are the date and a running number that
// nothing reserves, so two programs on one database give the same new ID,
// and one patient may have several examinations: what is under an ID is a
// window's own only when it carries the identity of the window's
// examination (examination_identity.h), whatever name it shows.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class TADOConnection;

namespace endo::app {

// The columns of a record of table data that tell its patient.
struct ExaminationPatient {
  QString xm;   // name
  QString zyh;  // inpatient or outpatient number
  QString xb;   // sex
  QString nl;   // age
};

// An examination as the window that saves it or adds its pictures holds it.
struct ExaminationOwner {
  // The examination's identity (examination_identity.h): made when the
  // window started it, or the record's when the window read or saved one.
  // Empty only where no window holds the examination.
  QString examUid;
  // Whether the window saved or read the examination's record under the ID:
  // when no record of its identity is there any more, it was deleted
  // elsewhere.
  bool saved = false;
  // The patient as the window shows it.
  ExaminationPatient patient;
};

// The patient of a record under `id` of another examination than
// `examUid` (another identity, whatever its name). Empty when there is
// none (no record under the ID, or only the examination's own).
std::optional<ExaminationPatient> OtherExaminationUnder(TADOConnection* connection, const QString& id,
                                                        const QString& examUid);

// Whether the record of examination `examUid` is under `id`.
bool ExaminationRecordUnder(TADOConnection* connection, const QString& id, const QString& examUid);

// Pictures (image1.PicData, in RESIM_NO order) under examination ID `id`.
struct PicturesUnder {
  QString id;
  QStringList names;
};

// The pictures of examination `examUid` under each ID that holds no record
// of it, found by the identity wherever they lie: those stored under an ID
// the window showed before its record was saved there (a new examination
// not saved, or an ID typed over). In the order of the IDs' first
// pictures. Empty for an empty identity.
std::vector<PicturesUnder> PicturesWithoutOwnRecord(TADOConnection* connection, const QString& examUid);

// Whether table data holds a record under `id`.
bool ExaminationRowExists(TADOConnection* connection, const QString& id);

// The pictures (image1.PicData) under `id` of another examination than
// `examUid`, while no record is saved under it: another program gave the
// same new ID and captured into it, or a program ended before it saved.
// Empty when a record is there (OtherExaminationUnder tells whose it is).
QStringList OthersPicturesUnder(TADOConnection* connection, const QString& id, const QString& examUid);

// Whether anything under `id` is of another examination than `examUid`: a
// record or a picture row of another identity.
bool AnotherExaminationUnder(TADOConnection* connection, const QString& id, const QString& examUid);

// The patient in a message: "患者“钱九”", or "另一位患者" for a record
// without a name.
QString PatientWords(const ExaminationPatient& patient);

}  // namespace endo::app
