#pragma once
// What the capture windows share when they store a still: the capture sound,
// their work query on image1 and the examination the still is for.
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

// Examination `id` as the main window holds it (its saved record, the
// patient its record fields show), for the store to refuse a still for a
// record that is not the window's; nothing without the main window.
std::optional<ExaminationOwner> CaptureOwner(const QString& id);

}  // namespace endo::app
