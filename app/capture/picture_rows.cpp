/*
 * Points the query at one examination's rows of image1 and leaves it alone when it already shows
 * them.
 */
#include "app/capture/picture_rows.h"

#include "platform/db/ado.h"

namespace endo::app {

namespace {
const QString kPicturesOfExamination = QStringLiteral("select * from image1 where PROTOKOL=:name");
const QString kName = QStringLiteral("name");
}  // namespace

void OpenExaminationPictures(TADOQuery* query, TADOConnection* connection, const QString& id) {
  if (!connection || !connection->Connected()) return;
  // The parameter is looked up last, so a query still holding other SQL is never asked for it.
  if (query->Active() && query->Connection() == connection && query->SQL()->Text() == kPicturesOfExamination &&
      query->Parameters()->ParamByName(kName)->Value().toString() == id)
    return;
  query->Close();
  query->SetConnection(connection);
  query->SQL()->SetText(kPicturesOfExamination);
  query->Parameters()->ParamByName(kName)->SetValue(id);
  query->Open();
}

}  // namespace endo::app
