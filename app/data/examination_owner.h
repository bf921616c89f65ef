#pragma once
// Whose examination an ID names. IDs are the date and a running number that
// nothing reserves, so two programs on one database give the same new ID;
// a record found under an ID may then be another patient's, and neither a
// save nor a picture may take it over.
#include <QString>
#include <QStringList>
#include <optional>

class TADOConnection;

namespace endo::app {

// The columns of a record of table data that tell its patient.
struct ExaminationPatient {
  QString xm;   // name
  QString zyh;  // inpatient or outpatient number
  QString xb;   // sex
  QString nl;   // age
};

// Whether two records are one patient's: the same name, which is not empty,
// and the same number, sex and age wherever both give one (blanks at either
// end do not count). A record without a name is nobody's for certain.
bool SamePatient(const ExaminationPatient& a, const ExaminationPatient& b);

// An examination as the window that saves it or adds its pictures holds it.
struct ExaminationOwner {
  // The examination's identity (examination_identity.h): made when the
  // window started it, or the record's when the window read or saved one.
  // Empty only where no window holds the examination.
  QString examUid;
  // data.Index of the record the window saved or read under the ID; 0 when
  // it holds none (a new examination not saved yet).
  qint64 savedIndex = 0;
  // The patient as the window shows it.
  ExaminationPatient patient;
  // The pictures (image1.PicData) the window itself stored under the ID.
  // Pictures of others under an ID without a record tell that another
  // program gave the same new ID and is capturing into it.
  QStringList storedPictures;
};

// A record under `id` that is not the owner's: neither the record the owner
// saved or read (by its Index) nor one of the owner's patient. Empty when
// there is none (no record under the ID, or only the owner's).
std::optional<ExaminationPatient> OtherPatientUnder(TADOConnection* connection, const QString& id,
                                                    const ExaminationOwner& owner);

// Whether every picture under `id` is the owner's examination's: a record
// is saved under the ID and it is the owner's (the one it saved or read,
// or one of its patient). Otherwise (no record yet, or only another
// patient's, saved by a program that gave the same new ID) just the
// pictures the owner stored are its own: the others are another program's,
// and the owner's window neither shows nor deletes them.
bool OwnsEveryPictureUnder(TADOConnection* connection, const QString& id, const ExaminationOwner& owner);

// Whether table data holds a record under `id`.
bool ExaminationRowExists(TADOConnection* connection, const QString& id);

// The pictures under `id` that are not the owner's, while no record is
// saved under it: another program gave the same new ID and captured into
// it before either saved. Empty when a record is there (OtherPatientUnder
// tells whose it is) or every picture is the owner's.
QStringList OthersPicturesUnder(TADOConnection* connection, const QString& id, const ExaminationOwner& owner);

// The patient in a message: "患者“钱九”", or "另一位患者" for a record
// without a name.
QString PatientWords(const ExaminationPatient& patient);

}  // namespace endo::app
