#include "app/data/picture_store.h"

#include <QFile>

#include "app/data/exam_store.h"
#include "app/data/picture_import.h"
#include "platform/db/ado.h"

namespace endo::app {

QString StorePictureUnit(TADOQuery* query, const QString& folder, const QString& id, const QByteArray& bytes,
                         const QDateTime& tarih, int ceneNo) {
  // Row and file commit together: one transaction around the row, the file
  // written (as one unit) before it commits.
  TADOConnection* connection = query->Connection();
  connection->BeginTrans();
  QString name;
  try {
    query->Insert();
    query->FieldByName(QStringLiteral("protokol"))->SetAsString(id);
    query->FieldByName(QStringLiteral("tarih"))->SetAsDateTime(tarih);
    query->FieldByName(QStringLiteral("CENE_NO"))->SetAsInteger(ceneNo);
    query->FieldByName(QStringLiteral("DIS_NO"))->SetAsInteger(0);
    query->Post();
    name = PictureFileName(id, query->FieldByName(QStringLiteral("RESIM_NO"))->AsLargeInt());
    WriteFileAtomically(folder + name, bytes);
    query->Edit();
    query->FieldByName(QStringLiteral("PicData"))->SetAsString(name);
    query->Post();
    connection->CommitTrans();
  } catch (...) {
    // The row never stays without its file, nor the file without its row.
    if (query->State() == dsEdit || query->State() == dsInsert) query->Cancel();
    if (!name.isEmpty()) QFile::remove(folder + name);
    connection->RollbackTrans();
    // The query's buffer still holds the rolled-back row: read it afresh.
    query->Close();
    query->Open();
    throw;
  }
  return name;
}

}  // namespace endo::app
