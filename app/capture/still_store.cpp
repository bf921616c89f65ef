/*
 * Helpers that take a still from the capture windows to the database: a sound, the query and the
 * owner. StoreStill first opens the query on the examination's pictures and then hands everything
 * to StorePictureUnit, whose result it returns.
 */
#include "app/capture/still_store.h"

#include <QFile>
#include <QSoundEffect>
#include <QUrl>

#include "app/capture/picture_rows.h"
#include "app/data/data_module.h"
#include "app/data/exam_store.h"
#include "app/data/picture_store.h"
#include "app/shell/main_form.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"

namespace endo::app {

void PlayCaptureSound(QObject* owner, QSoundEffect*& effect) {
  const QString file = endo::ProgramPath(QStringLiteral("boom.wav"));
  if (!QFile::exists(file)) return;
  // The caller keeps the pointer, so the file is loaded once and later captures replay the same
  // object.
  if (!effect) {
    effect = new QSoundEffect(owner);
    effect->setSource(QUrl::fromLocalFile(file));
  }
  effect->play();  // silent without an audio device
}

void OpenPictureTable(TADOQuery* query, TADOConnection* connection) {
  if (query->Active()) return;
  query->SetConnection(connection);
  query->SQL()->SetText(QStringLiteral("select * from image1"));
  query->Open();
}

std::optional<ExaminationOwner> CaptureOwner(const QString& id) {
  // An empty optional tells the store that no main window can vouch for the examination.
  if (!Form1) return std::nullopt;
  return Form1->ExaminationOwnerOf(id);
}

QString StoreStill(TADOQuery* query, const QString& id, const QByteArray& bytes, const QDateTime& tarih) {
  const QString folder = PictureFolder(id);
  OpenExaminationPictures(query, DataModuleConnection(), id);
  return StorePictureUnit(query, folder, id, bytes, tarih, 0, CaptureOwner(id));
}

}  // namespace endo::app
