#pragma once
// Adding one picture to an examination: a row of table image1 and its file
// under Picture/<id>/, as one unit that a kill at any moment leaves either
// complete or finishable by the recovery pass (store_recovery.h).
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <exception>
#include <optional>

#include "app/data/examination_owner.h"
#include "platform/base/exception.h"

class TADOQuery;

namespace endo::app {

// Inserts a row (protokol = id, tarih, CENE_NO = ceneNo, DIS_NO = 0) through
// `query` (open on image1) inside a transaction, names the file
// "<id>-<RESIM_NO>.jpg", stores the name in PicData, makes `folder` when it
// is missing, writes the bytes into it under the file's pending name,
// commits the row and then puts the file in place. Returns the file name.
// On any failure the row is not stored, no file stays, a folder made for
// the picture goes again, and the failure is raised again with its own
// reason (a full disk as such).
//
// With `owner` (the examination as the window adding the picture holds it)
// the picture row carries the owner's identity, and the record under the
// ID is asked when the row goes in: the record of the owner's identity is
// there, or none is; the record the owner saved, deleted meanwhile (in
// another window or on another workstation), raises EExaminationDeleted,
// rather than pictures no examination shows; a record of another
// examination under the ID (another program that gave the same new ID
// saved it, whatever patient it names) raises EExaminationOfAnotherPatient,
// rather than one examination's picture in another's. Nothing is stored
// then. Pictures of another examination under an ID without a record do not
// stop it: they keep their identity, and each window shows its own.
QString StorePictureUnit(TADOQuery* query, const QString& folder, const QString& id, const QByteArray& bytes,
                         const QDateTime& tarih, int ceneNo, const std::optional<ExaminationOwner>& owner = {});

// The picture was refused for the examination's record; the message is the
// user's.
class EExaminationRefused : public Exception {
 public:
  using Exception::Exception;
};
// The examination's record is gone.
class EExaminationDeleted : public EExaminationRefused {
 public:
  using EExaminationRefused::EExaminationRefused;
};
// The record under the ID is another patient's.
class EExaminationOfAnotherPatient : public EExaminationRefused {
 public:
  using EExaminationRefused::EExaminationRefused;
};

// "内窥检查编号“<id>”的检查记录已被删除，图像未保存！"
QString ExaminationDeletedMessage(const QString& id);
// "内窥检查编号“<id>”已是患者“<name>”的检查记录，图像未保存！…"
QString ExaminationOfAnotherPatientMessage(const QString& id, const ExaminationPatient& other);

// The message telling the user that `operation` could not store pictures of
// examination `id`: the reason in the user's words and what it concerns,
// table image1 for a failure of the database, the examination's picture
// folder for one of a file; a deleted examination in its own words.
QString StoreFailureMessage(const QString& operation, const QString& id, const std::exception& e);

// The failures of a run of stores (the captures of a capture window): a
// reason is told once, not again for each picture, until a store succeeds.
class StoreFailureNotice {
 public:
  // The message for this failure; empty when the run has told it already
  // (the failure is then counted for Untold).
  QString Tell(const QString& operation, const QString& id, const std::exception& e);
  // The box a capture window shows for a still it could not store (Tell of
  // "保存图像" under "图像未能保存！"; a deleted examination in its own words);
  // empty as Tell.
  QString TellCapture(const QString& id, const std::exception& e);
  void Succeeded() { told_.clear(); }
  // When the window closes: how many pictures were lost without a box of
  // their own since the last such count, with the last reason; empty when
  // none. A box told at the first failure may have been closed by the very
  // key that goes on capturing, so the user may not have read it.
  QString Untold();

 private:
  QString told_;
  QString last_;
  int untold_ = 0;
};

}  // namespace endo::app
