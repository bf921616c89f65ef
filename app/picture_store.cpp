/*
 * Stores one picture as a database row and a file that belong together. The row is posted first
 * because the file name is built from its RESIM_NO, then the file is written and the row edited to
 * hold the name in PicData. A failure on the way takes back what was done and is thrown on.
 */
#include "app/picture_store.h"

#include <QFile>

#include "app/exam_store.h"
#include "app/picture_import.h"
#include "platform/db/ado.h"

namespace endo::app {

QString StorePictureUnit(TADOQuery* query, const QString& folder, const QString& id, const QByteArray& bytes,
                         const QDateTime& tarih, int ceneNo) {
  query->Insert();
  query->FieldByName(QStringLiteral("protokol"))->SetAsString(id);
  query->FieldByName(QStringLiteral("tarih"))->SetAsDateTime(tarih);
  query->FieldByName(QStringLiteral("CENE_NO"))->SetAsInteger(ceneNo);
  query->FieldByName(QStringLiteral("DIS_NO"))->SetAsInteger(0);
  try {
    query->Post();
  } catch (...) {
    // No file exists yet here, so only a still pending insert has to be dropped.
    if (query->State() == dsInsert) query->Cancel();
    throw;
  }
  const qint64 resimNo = query->FieldByName(QStringLiteral("RESIM_NO"))->AsLargeInt();
  const QString name = PictureFileName(id, resimNo);
  try {
    WriteFileAtomically(folder + name, bytes);
    query->Edit();
    query->FieldByName(QStringLiteral("PicData"))->SetAsString(name);
    query->Post();
  } catch (...) {
    // The row never stays without its file, nor the file without its row.
    if (query->State() == dsEdit) query->Cancel();
    QFile::remove(folder + name);
    query->Delete();
    throw;
  }
  return name;
}

}  // namespace endo::app
