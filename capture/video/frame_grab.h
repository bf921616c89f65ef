#pragma once
// The GUI side of the frame path: the 10 ms frame tick (frame progress,
// the grab's completion into a bitmap, BMP or JPEG file, and the deferred
// work the graph's threads asked for), and the grab request.
#include <QString>

#include "capture/video/video_cap_types.h"

class TVideoCap;

namespace endo::capture {

// The frame timer's tick.
void FrameTick(TVideoCap& cap);
// CaptureFrameTo of the control.
bool RequestFrameCapture(TVideoCap& cap, TFrameCaptureDest dest, const QString& fileName);
// A grab file name made whole: absolute, its folder created (empty name
// and "cannot create directory: " + folder, 18, when that fails), the
// extension added or replaced.
QString CompleteGrabFileName(TVideoCap& cap, const QString& fileName, const QString& ext);
// Frame progress with the frame's statistics, then a waiting grab's completion.
void DeliverProgress(TVideoCap& cap, const TFrameInfo& info);
// The deferred work of the frame path (device lost, disk full, ring full,
// end of clip, player grab).
void RunDeferredWork(TVideoCap& cap);

}  // namespace endo::capture
