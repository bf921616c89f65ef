#pragma once
// What the capture windows share when they store a still: the capture sound
// and their work query on image1.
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

}  // namespace endo::app
