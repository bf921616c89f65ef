#pragma once
// Adding one picture to an examination: a row of table image1 and its file
// under Picture/<id>/, as one unit.
#include <QByteArray>
#include <QDateTime>
#include <QString>

class TADOQuery;

namespace endo::app {

// Inserts a row (protokol = id, tarih, CENE_NO = ceneNo, DIS_NO = 0) through
// `query` (open on image1), names the file "<id>-<RESIM_NO>.jpg", writes the
// bytes into `folder` as one unit and stores the name in PicData. Returns the
// file name. On any failure the row is removed, no file stays, and the
// failure is raised again.
QString StorePictureUnit(TADOQuery* query, const QString& folder, const QString& id, const QByteArray& bytes,
                         const QDateTime& tarih, int ceneNo);

}  // namespace endo::app
