#pragma once
// Adding one picture to an examination: a row of table image1 and its file
// under Picture/<id>/, as one unit that a kill at any moment leaves either
// complete or finishable by the recovery pass (store_recovery.h).
#include <QByteArray>
#include <QDateTime>
#include <QString>

class TADOQuery;

namespace endo::app {

// Inserts a row (protokol = id, tarih, CENE_NO = ceneNo, DIS_NO = 0) through
// `query` (open on image1) inside a transaction, names the file
// "<id>-<RESIM_NO>.jpg", stores the name in PicData, writes the bytes into
// `folder` under the file's pending name, commits the row and then puts the
// file in place. Returns the file name. On any failure the row is not
// stored, no file stays, and the failure is raised again with its own
// reason (a full disk as such).
QString StorePictureUnit(TADOQuery* query, const QString& folder, const QString& id, const QByteArray& bytes,
                         const QDateTime& tarih, int ceneNo);

}  // namespace endo::app
