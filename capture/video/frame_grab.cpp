/*
 * Carries frames and events from the graph's threads to the application's handlers, polled from a
 * timer tick. FrameTick notices new frames by the tap's counter and calls DeliverProgress, which
 * fires the progress event and then finishes a grab the tap has ready. In player state a grab goes
 * through RunDeferredWork instead, using the frame the tap keeps. Flags on the engine (TickActive,
 * ProgressActive, DeferredActive, GrabCompleting) stop a handler from re-entering the step that
 * called it, so each must be cleared again at the end of its step.
 */
#include "capture/video/frame_grab.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <cmath>

#include "capture/video/cap_devices.h"
#include "capture/video/capture_graph.h"
#include "capture/video/frame_tap.h"
#include "capture/video/player.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "capture/video/video_log.h"
#include "capture/video/video_window.h"
#include "platform/core/atomic_file_qt.h"
#include "platform/video/media_graph.h"

namespace endo::capture {
namespace {

// Encodes the image and puts it in the file's place in one step: a reader
// (or a stop at any moment) finds the old picture or the new one whole,
// never a partial file and never no file.
bool SaveImage(const QImage& image, const QString& fileName, const char* format, int quality, bool progressive) {
  // The picture is encoded in memory first, so a failed encoding returns before the file on disk
  // is touched.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  // A negative quality, as the BMP call passes, leaves the writer's default.
  if (quality >= 0) writer.setQuality(quality);
  writer.setProgressiveScanWrite(progressive);
  if (!writer.write(image)) return false;
  try {
    endo::WriteFileAtomically(fileName, bytes);
  } catch (const Exception&) {
    return false;
  }
  return true;
}

// Completes one grabbed frame: zoom, file, motion detector, event.
void CompleteGrab(TVideoCap& cap, TFrameTap::Grabbed& grabbed, TFrameCaptureDest dest, const QString& fileName,
                  bool burst) {
  TVG& e = cap.Engine();
  if (e.GrabCompleting) return;
  e.GrabCompleting = true;
  TFrameData data;
  // Zoom is a percentage and zero or less counts as 100. At 50 a 720 x 576 frame becomes 360 x
  // 288; a side that rounds to 0 is raised to 1, since an empty size would give a null image.
  const int zoom = cap.FrameCaptureZoomSize() > 0 ? cap.FrameCaptureZoomSize() : 100;
  if (zoom == 100) {
    data.Bitmap = grabbed.Image;
  } else {
    const int w = static_cast<int>(std::lround(grabbed.Image.width() * zoom / 100.0));
    const int h = static_cast<int>(std::lround(grabbed.Image.height() * zoom / 100.0));
    data.Bitmap = grabbed.Image.scaled(std::max(1, w), std::max(1, h), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  data.FrameNumber = grabbed.FrameNumber;
  data.FrameTime = grabbed.FrameTime;
  data.Width = data.Bitmap.width();
  data.Height = data.Bitmap.height();
  data.BitsPerPixel = 32;
  data.BytesPerLine = static_cast<int>(data.Bitmap.bytesPerLine());
  bool success = true;
  QString name;
  if (dest == fc_BmpFile || dest == fc_JpegFile) {
    const QString ext = dest == fc_BmpFile ? QStringLiteral("bmp") : QStringLiteral("jpg");
    // Burst frames come with an empty name, so each one written to a file gets an automatic name.
    if (fileName.isEmpty()) {
      int slot = -1;
      int number = 0;
      name = MakeAutoFileName(cap, ext, slot, number);
    } else {
      name = CompleteGrabFileName(cap, fileName, ext);
    }
    success = !name.isEmpty();
    if (success && dest == fc_BmpFile) {
      success = SaveImage(data.Bitmap.convertToFormat(QImage::Format_RGB888), name, "BMP", -1, false);
    } else if (success) {
      success = SaveImage(data.Bitmap, name, "JPEG", cap.JPEGQuality(), cap.JPEGProgressiveDisplay());
    }
    if (success) (burst ? e.LastBurstFile : e.LastGrabFile) = name;
  }
  // The motion detector's frame input is its invokable FrameInput(QImage);
  // one whose NeedsCopy property is set gets a copy of its own.
  if (QObject* detector = cap.MotionDetector()) {
    // Without the copy the detector and the completion handler share one set of pixels. The copy
    // is skipped when no handler is set, as nobody else then reads the bitmap.
    const bool ownCopy = detector->property("NeedsCopy").toBool() && cap.OnFrameCaptureCompleted;
    const QImage frame = ownCopy ? data.Bitmap.copy() : data.Bitmap;
    // A direct connection runs the detector here and now, so it has seen the frame before the
    // completion event fires.
    QMetaObject::invokeMethod(detector, "FrameInput", Qt::DirectConnection, Q_ARG(QImage, frame));
  }
  if (cap.OnFrameCaptureCompleted) cap.OnFrameCaptureCompleted(&cap, data, dest, name, success);
  e.GrabCompleting = false;
}

}  // namespace

void DeliverProgress(TVideoCap& cap, const TFrameInfo& info) {
  TVG& e = cap.Engine();
  if (e.ProgressActive) return;
  e.ProgressActive = true;
  if (cap.OnFrameProgress) cap.OnFrameProgress(&cap, info);
  if (e.RpclTee != nullptr) {
    // Every second frame reaches the renderer.
    e.RpclPreviewOn = !e.RpclPreviewOn;
    endo::video::graph::Pin* preview = nullptr;
    for (const auto& p : e.RpclTee->Pins()) {
      if (p->Category() == endo::video::graph::category::Preview) preview = p.get();
    }
    if (preview) preview->SetActive(e.RpclPreviewOn);
  }
  TFrameTap::Grabbed grabbed;
  if (e.Tap->TakeGrabbed(grabbed)) {
    if (grabbed.Burst) {
      CompleteGrab(cap, grabbed, cap.BurstType(), QString(), true);
    } else {
      // A single grab uses the destination and name stored by RequestFrameCapture.
      CompleteGrab(cap, grabbed, static_cast<TFrameCaptureDest>(e.GrabDest), e.GrabFileName, false);
    }
  }
  e.ProgressActive = false;
}

QString CompleteGrabFileName(TVideoCap& cap, const QString& fileName, const QString& ext) {
  QFileInfo info(fileName);
  QString path = info.absoluteFilePath();
  const QString folder = info.absolutePath();
  if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
    ReportError(cap.Engine(), false, kError, 18, "cannot create directory: " + folder);
    return {};
  }
  // The extension is looked for in the last path part only, so a dot in a folder name does not
  // count. For "shot.png" and "jpg" the dot is at 4 of 8 characters, 3 are chopped and "shot.jpg"
  // results; "shot.JPG" stays as it is. Whatever follows the last dot counts as the extension, so
  // "my.clip" becomes "my.jpg".
  const QString base = QFileInfo(path).fileName();
  const qsizetype dot = base.lastIndexOf('.');
  if (dot < 0) return path + "." + ext;
  if (base.mid(dot + 1).toLower() != ext.toLower()) {
    path.chop(base.size() - dot - 1);
    path += ext;
  }
  return path;
}

bool RequestFrameCapture(TVideoCap& cap, TFrameCaptureDest dest, const QString& fileName) {
  TVG& e = cap.Engine();
  if (e.FrameGrabber == fg_Disabled || e.Tap->GrabPending()) return false;
  if (e.State == vsPlayer && e.GraphRunState == 1) {
    TFrameTap::Grabbed probe;
    // The probe only tests that a player frame exists. Taking it does not remove it from the tap,
    // and RunDeferredWork fetches the frame again when it completes the grab.
    if (e.PlayerGrabRequested.load(std::memory_order_acquire) || e.GrabCompleting || !e.Tap->TakePlayerFrame(probe)) {
      return false;
    }
    e.GrabDest = dest;
    e.GrabFileName = fileName;
    // Set after the destination and name, and before DeferredWork, so whoever sees the work flag
    // also finds the request and its data.
    e.PlayerGrabRequested.store(true, std::memory_order_release);
    e.DeferredWork.store(true, std::memory_order_release);
    return true;
  }
  // Without a running graph no frame comes for the grab until one runs
  // again, long after the user asked.
  if (e.GraphRunState == 0) return false;
  // The destination of a grab still waiting for its completion is kept.
  if (!e.Tap->RequestGrab()) return false;
  e.GrabDest = dest;
  e.GrabFileName = fileName;
  return true;
}

void RunDeferredWork(TVideoCap& cap) {
  TVG& e = cap.Engine();
  // While a call is active the exchange is not reached, so the flag stays set for a later tick. It
  // is cleared before the single requests are read: one raised meanwhile sets it again and is not
  // lost.
  if (e.DeferredActive || !e.DeferredWork.exchange(false, std::memory_order_acq_rel)) return;
  e.DeferredActive = true;
  if (e.PlayerGrabRequested.exchange(false, std::memory_order_acq_rel)) {
    TFrameTap::Grabbed grabbed;
    if (e.Tap->TakePlayerFrame(grabbed)) {
      CompleteGrab(cap, grabbed, static_cast<TFrameCaptureDest>(e.GrabDest), e.GrabFileName, false);
    }
  }
  if (e.DeviceLostPending.exchange(false, std::memory_order_acq_rel)) {
    // The count is moved aside before the event, so the handler can read it while new losses count
    // from zero.
    e.LastDevicesLost = e.DevicesLost.exchange(0, std::memory_order_acq_rel);
    if (cap.OnDeviceLost) cap.OnDeviceLost(&cap);
    // The state is read after the handler returned, as the handler may have stopped the preview or
    // capture itself.
    if (e.State == vsPreview) cap.StopPreview();
    if (e.State == vsCapture) cap.StopCapture();
  }
  if (e.DiskFullPending.exchange(false, std::memory_order_acq_rel)) {
    // The graph is cleared before the event, so the handler runs with it already gone.
    e.ClearGraph();
    if (cap.OnDiskFull) cap.OnDiskFull(&cap);
  }
  if (e.DelayRingFullPending.exchange(false, std::memory_order_acq_rel)) {
    if (cap.OnBacktimedFramesCountReached) cap.OnBacktimedFramesCountReached(&cap);
  }
  if (e.EndOfStreamPending.exchange(false, std::memory_order_acq_rel)) {
    if (TClipPlayer* player = PlayerOf(cap)) player->EndOfStream();
  }
  e.DeferredActive = false;
}

void FrameTick(TVideoCap& cap) {
  TVG& e = cap.Engine();
  if (e.TickActive || e.ProgressActive || e.Destroying) return;
  e.TickActive = true;
  if (e.State == vsPlayer) {
    if (TClipPlayer* player = PlayerOf(cap)) player->ProgressTick();
  } else if (e.GraphRunState != 0) {
    if (e.FrameGrabber == fg_Disabled) {
      // No frame path: the renderer's count of frames stands in.
      if (auto* mailbox = endo::video::graph::MailboxOf(e.VideoRendererFilter)) {
        e.Tap->CountExternal(static_cast<int64_t>(mailbox->Delivered()));
      }
    }
    // Several frames may pass between two ticks; they give one progress event, carrying the newest
    // frame's record.
    const int64_t raw = e.Tap->RawFrameCount();
    // A new run reports nothing before its first frame: the record is still
    // the run before's (its frame number, its dropped frames).
    if (raw != e.LastTickFrame && !e.Tap->ResetPending()) {
      e.LastTickFrame = raw;
      DeliverProgress(cap, e.Tap->LatestInfo());
    }
  }
  if (TVideoWindow* w = VideoWindowOf(cap)) w->Poll();
  // The flags are raised before RunDeferredWork below, so the event can go out in this same tick.
  if (e.Tap->TakeDelayRingFilled()) {
    e.DelayRingFilled.store(true, std::memory_order_release);
    e.DelayRingFullPending.store(true, std::memory_order_release);
    e.DeferredWork.store(true, std::memory_order_release);
  }
  RunDeferredWork(cap);
  e.TickActive = false;
}

}  // namespace endo::capture
