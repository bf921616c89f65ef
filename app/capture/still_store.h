#pragma once
// What the capture windows share when they store a still: the capture sound,
// their work query on image1 and the examination the still is for.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

#include "app/data/examination_owner.h"

class QObject;
class QSoundEffect;
class TADOConnection;
class TADOQuery;

namespace endo::app {

// Plays boom.wav of the program folder, loaded into `effect` (a child of
// `owner`) on first use. Nothing without the file; silence without an audio
// device.
void PlayCaptureSound(QObject* owner, QSoundEffect*& effect);

// Opens `query` on the whole of image1 through `connection`, unless it is
// open already.
void OpenPictureTable(TADOQuery* query, TADOConnection* connection);

// Examination `id` as the main window holds it (its identity, whether its
// record is saved, the patient its record fields show), for the still's row
// to carry the examination's identity and for the store to refuse a still
// for a record that is not the window's; nothing without the main window.
std::optional<ExaminationOwner> CaptureOwner(const QString& id);

// Stores a still for examination `id` through `query` (opened on its
// pictures here) as StorePictureUnit does, with CaptureOwner(id). Returns
// the file name.
QString StoreStill(TADOQuery* query, const QString& id, const QByteArray& bytes, const QDateTime& tarih);

}  // namespace endo::app
