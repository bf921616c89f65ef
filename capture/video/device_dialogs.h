#pragma once
// The dialogs the capture component shows for its device (command 23):
// the capture filter's controls, the capture format, the video inputs and
// the compressor's options. A dialog whose device or list is missing is
// not shown. Compressor options are the state of the compressor's stage,
// kept under the compressor's key (SaveFilterState) and taken by the next
// recording or recompression.
#include <QString>

class TVideoCap;

namespace endo::capture {

// Dialog indexes.
enum TDeviceDialog {
  ddVideoCaptureFilter = 0,
  ddCaptureFormat = 3,
  ddVfwFormat = 4,
  ddVfwSource = 5,
  ddVfwDisplay = 6,
  ddVideoCrossbar = 7,
  ddAudioCrossbar = 8,
  ddTVTuner = 9,
  ddTVAudio = 10,
  ddAudioDevice = 11,
  ddCompressor = 12,
};

// Command 23; false when the dialog was refused (the format of a DV device).
bool ShowDialogCommand(TVideoCap& cap, int index);

// The quantiser scale of the state stored for a compressor (its list
// entry's key); 0 when none was stored.
int LoadCompressorQuality(const QString& compressorKey);

}  // namespace endo::capture
