/*
 * Builds, starts and takes down the stage graphs behind live preview and AVI capture. A build
 * passes a pin reference from helper to helper, and each inserted stage moves it on, so the order
 * of the calls is the order of the stages. Wiring and statistics are set before the graph runs. In
 * a capture the mux and file writer join last, either during the build or later when held writing
 * is released. The engine object carries the state between these steps, and the callbacks
 * installed at the end connect it all to the engine's commands and timers.
 */
#include "capture/video/capture_graph.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <numeric>

#include "capture/video/audio_graph.h"
#include "capture/video/cap_devices.h"
#include "capture/video/cap_settings.h"
#include "capture/video/capture_graph_parts.h"
#include "capture/video/device_controls.h"
#include "capture/video/device_dialogs.h"
#include "capture/video/dv_graph.h"
#include "capture/video/extra_filters.h"
#include "capture/video/frame_grab.h"
#include "capture/video/frame_tap.h"
#include "capture/video/grabber_slots.h"
#include "capture/video/graph_helpers.h"
#include "capture/video/player.h"
#include "capture/video/recompress.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "capture/video/video_log.h"
#include "capture/video/video_window.h"
#include "platform/video/avi_file.h"
#include "platform/video/file_stages.h"

namespace endo::capture {

namespace g = endo::video::graph;

namespace graph_parts {

// Shorter numbers are filled with zeros, so 42 becomes 000042; a longer number is not cut.
constexpr int kSequenceDigits = 6;
// Used inside the storage folder when no preallocated file name is set.
constexpr char kPreallocFileName[] = "prealloc.avi";
// Turns the preallocation size into bytes: 100 MB gives 104857600.
constexpr int64_t kBytesPerMB = 1048576;
// The tuning timer's Tag: 1 asks a running scan to stop.
constexpr char kTuningStopTag[] = "Tag";

// The type an output pin offers first.
bool OffersBgr(Pin* pin) {
  // Only the first offered type counts: a pin that lists BGR24 second still gets a converter.
  if (pin == nullptr) return false;
  const std::vector<g::MediaType> types = pin->Owner()->OutputTypes(*pin);
  return !types.empty() && types.front().pixelFormat == endo::video::pixfmt::BGR24;
}

// Frames on the pin become blue-green-red rows (a converter when needed).
bool EnsureBgr(TVG& e, Pin*& pin) {
  // The pin stays where it is when nothing has to be inserted; otherwise it moves on to the
  // converter's output.
  if (OffersBgr(pin)) return true;
  Filter* converter = nullptr;
  return InsertFilterInline(e, g::clsid::Converter, MakeUniqueFilterName("Converter"), pin, converter);
}

// Adds a two-output smart tee on pin; its capture and preview outputs.
bool InsertSmartTee(TVG& e, const QString& name, Pin* pin, Pin*& captureOut, Pin*& previewOut) {
  // pin is taken by value, so a caller may pass the same variable as pin and as captureOut: the
  // copy still names the old pin when the tee is connected.
  Pin* input = nullptr;
  Filter* tee = nullptr;
  if (!AddFilterGetInput(e, g::clsid::SmartTee, MakeUniqueFilterName(name), input, tee)) return false;
  if (!FindPin(tee, g::PINDIR_OUTPUT, g::category::Capture, Guid{}, true, 0, captureOut) ||
      !FindPin(tee, g::PINDIR_OUTPUT, g::category::Preview, Guid{}, true, 0, previewOut) ||
      !ConnectPins(e, pin, input)) {
    // The outputs may already point into the removed tee, so a caller must not use them after
    // false.
    e.MediaGraph->RemoveFilter(tee);
    return false;
  }
  return true;
}

// The renderer chain on a video pin.
bool InsertRendererChain(TVideoCap& cap, Pin*& pin) {
  TVG& e = cap.Engine();
  // Forgets the tee of an earlier graph, since a tee is inserted here only while
  // ReducePreviewCPULoad is set.
  e.RpclTee = nullptr;
  e.RpclPreviewOn = true;
  if (e.ReducePreviewCPULoad) {
    WriteProcessLog("using s.tee RPCL");
    Pin* captureOut = nullptr;
    Pin* previewOut = nullptr;
    if (!InsertSmartTee(e, "RPCL Smart Tee", pin, captureOut, previewOut)) return false;
    e.RpclTee = previewOut->Owner();
    // The renderer hangs on the preview output; the capture output of this extra tee stays
    // unconnected.
    pin = previewOut;
  }
  if (e.ColorKeyEnabled) {
    // No overlay surface exists here: the mixer cannot be inserted.
    WriteProcessLog("ck enabled");
    WriteProcessLog("ck: insert ov");
    // This is reported only: the renderer is inserted all the same and decides the result.
    ReportError(e, false, kError, 31,
                "window transparency failed, try FrameGrabber = fg_Disabled or FrameGrabber = fg_CaptureStream");
  }
  return InsertVideoRenderer(e, pin, true);
}

// The tag serves the log alone and tells which path started the graph. GraphRunState becomes 2
// when running and 0 on failure; a failed graph is not cleared here, that is left to the caller.
bool RunGraph(TVG& e, const QString& tag) {
  WriteProcessLog("ch graph state running " + tag);
  const bool ok = e.MediaGraph->Run();
  if (!ok) WriteProcessLog("ERROR: not started " + tag + ": " + QString::fromStdString(e.MediaGraph->LastError()));
  e.GraphRunState = ok ? 2 : 0;
  return ok;
}

// The stages that can lose a frame on its way to the file, and the frame
// path's count of what they lost (the graph's dropped-frames count).
void WireDroppedFrames(TVG& e) {
  // Collected anew for each graph, because these are plain pointers to stages that end with it;
  // TearDownCapture drops them again.
  e.LossSource = nullptr;
  e.LossConverters.clear();
  for (Filter* f : e.MediaGraph->Filters()) {
    // With more than one device stage in the graph, the last one found is kept.
    if (endo::video::graph::DeviceOf(f) != nullptr) e.LossSource = f;
    if (f->ClassId() == g::clsid::Converter) e.LossConverters.push_back(f);
  }
  TVG* engine = &e;
  // The callback reads the live engine whenever it is asked, so the count covers losses that
  // happen after this wiring.
  e.Tap->DroppedCount = [engine] { return engine->DroppedFrames().Total(); };
}

// The run-time wiring every built graph gets.
void WireRunningGraph(TVideoCap& cap) {
  // Must be called before the graph runs, because the drawing hook may change only while no frame
  // flows. Both builds call it just ahead of RunGraph.
  TVG& e = cap.Engine();
  e.LastTickFrame = -1;
  WireDrawHook(cap);
  WireDroppedFrames(e);
  if (e.FrameTimer) e.FrameTimer->start();
  if (e.State == vsCapture) {
    ReportError(e, false, kWarning, 14,
                "The frame grabber requires CPU. Disable it if you get dropped frames during AVI capture");
  }
  if (TVideoWindow* w = VideoWindowOf(cap)) w->Layout();
}

// The selected compressor's name and the key of its saved state.
QString CompressorName(TVG& e, QString& stateKey) {
  // Cleared first, so an empty name comes with an empty key.
  stateKey.clear();
  if (!DeviceListsReady() || VideoCompressors().GetCount() == 0) return {};
  int index = e.VideoCompressor;
  // With 3 compressors in the list, an index of -1 or 7 is reported and entry 0 is used; the build
  // goes on.
  if (index < 0 || index >= VideoCompressors().GetCount()) {
    ReportError(e, false, kError, 35, VideoCompressors().ListName + " index out of range, index 0 used instead");
    index = 0;
  }
  const TCapDeviceInfo& entry = VideoCompressors().Items[static_cast<size_t>(index)];
  stateKey = CompressorKey(entry.UniqueKey);
  return QString::fromStdString(entry.Id);
}

// Whether the compressor takes frames of the type: a short file is begun
// with it in a scratch folder (the real file opens only when writing starts).
bool CompressorTakes(const std::string& compressor, const g::MediaType& type) {
  endo::video::AviWriterOptions o;
  o.compressor = compressor;
  o.width = type.width;
  o.height = type.height;
  if (type.frameTime > 0) {
    // The frame time counts units of 100 ns, and the common divisor gives the smallest exact
    // fraction. 400000 has divisor 400000 and gives 25/1; 333667 has divisor 1 and gives
    // 10000000/333667.
    const int64_t d = std::gcd<int64_t, int64_t>(10000000, type.frameTime);
    // The upper part is at most 10000000 and fits an int; only the lower part can be too large,
    // and then the options keep their default rate.
    if (type.frameTime / d <= INT32_MAX) {
      o.rate = {static_cast<int>(10000000 / d), static_cast<int>(type.frameTime / d)};
    }
  }
  QTemporaryDir scratch;
  if (!scratch.isValid()) return true;  // nothing to try it on: the recording will tell
  try {
    // A refusal shows as an exception from opening or finishing the file. The probe is declared
    // inside the try block, so it is gone before the scratch folder is deleted on return.
    endo::video::AviWriter probe(QFile::encodeName(scratch.filePath("probe.avi")).toStdString(), o);
    probe.Finish();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// The mux and file writer after the capture path, writing WriteTarget.
bool AttachMux(TVideoCap& cap) {
  TVG& e = cap.Engine();
  // The pin is set near the end of BuildCaptureGraph. The graph must not be running here:
  // StartWriting stops it first, and the build attaches the mux before its first run.
  if (e.CapturePathPin == nullptr) return false;
  ForceDirectories(QFileInfo(e.WriteTarget).absolutePath());
  Pin* muxIn = nullptr;
  Filter* mux = nullptr;
  if (!AddFilterGetInput(e, g::clsid::AviMux, MakeUniqueFilterName("AVI Mux"), muxIn, mux)) return false;
  Pin* writerIn = nullptr;
  Filter* writer = nullptr;
  Pin* muxOut = nullptr;
  // The steps depend on each other and stop at the first failure: the writer has its file name and
  // settings before anything is connected to it.
  const bool ok = FindPin(mux, g::PINDIR_OUTPUT, Guid{}, Guid{}, true, 0, muxOut) &&
                  AddFilterGetInput(e, g::clsid::FileWriter, MakeUniqueFilterName("File Writer"), writerIn, writer) &&
                  g::SetWriterFileName(writer, QFile::encodeName(e.WriteTarget).toStdString()) &&
                  g::SetMuxFrameBuffers(mux, std::max(1, cap.FrameBuffers())) &&
                  g::SetWriterKeepsFileSize(writer, cap.PreallocCapFileEnabled()) &&
                  ConnectPins(e, e.CapturePathPin, muxIn) && e.MediaGraph->ConnectDirect(*muxOut, *writerIn);
  ReportError(e, ok, kError, 46, "set output file name");
  if (!ok || !AttachAudioToMux(cap, mux) || !ApplyAviMuxSettings(cap, mux)) return false;
  // Set only once video, audio and mux settings are all in place, so TearDownCapture reads
  // counters from a completely attached mux.
  e.CaptureMux = mux;
  return true;
}

// Makes sure the folder exists, then names the capture file.
bool PrepareCaptureFile(TVideoCap& cap) {
  TVG& e = cap.Engine();
  const QString folder = cap.StoragePath();
  try {
    ForceDirectories(folder);
  } catch (const Exception&) {
    // reported below
  }
  // The folder's existence decides, not the outcome of the call above.
  if (!DirectoryExists(folder)) {
    ReportError(e, false, kError, 18, "cannot create directory: " + folder);
    return false;
  }
  // With a file name given by the user no number is taken, and slot -1 tells the later clean-up
  // that there is none to give back.
  e.SequenceSlot = -1;
  e.SequenceNumber = 0;
  e.CaptureTarget = !cap.CaptureFileName().isEmpty()
                        ? cap.CaptureFileName()
                        : MakeAutoFileName(cap, cap.CaptureFileExt(), e.SequenceSlot, e.SequenceNumber);
  // A preallocated file, or the raw recording that is compressed after the
  // capture, is written first and copied or recompressed when it stops.
  e.WriteTarget = e.CaptureTarget;
  // CaptureTarget is the file the user gets, WriteTarget the one the mux writes. With storage in
  // /video and no preallocated name, the mux writes /video/prealloc.avi.
  if (cap.PreallocCapFileEnabled() || cap.CompressionMode() == cm_CompressAfterCapture) {
    e.WriteTarget = !cap.PreallocCapFileName().isEmpty() ? cap.PreallocCapFileName()
                                                         : QDir(folder).filePath(QLatin1String(kPreallocFileName));
  }
  return true;
}

// Space of PreallocCapFileSizeInMB allocated to the file (posix_fallocate).
bool AllocateFile(const QString& name, int64_t bytes) {
  ForceDirectories(QFileInfo(name).absolutePath());
  // An existing file is emptied here, so its old contents are gone even if the allocation then
  // fails.
  const int fd = open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // posix_fallocate returns the error number itself rather than setting errno, so 0 is success. A
  // length of 0 bytes is refused.
  const bool ok = posix_fallocate(fd, 0, bytes) == 0;
  close(fd);
  // A file left behind would be taken as ready by the next build when PreallocCapFileRecreate is
  // off.
  if (!ok) QFile::remove(name);
  return ok;
}

// The preallocated file's checks, and its allocation when it is to be
// made again or does not exist.
bool PreparePreallocatedFile(TVideoCap& cap) {
  TVG& e = cap.Engine();
  const QString& name = e.WriteTarget;
  // Both findings are only reported; neither stops the preparation.
  const int kind = GetDriveKind(name);
  ReportIf(e, kind == 1, kWarning, 10,
           "PreallocCapFile= " + name + "\r\nNetwork drives or slow drives may produce high rate of dropped frames");
  ReportIf(e, kind == 2, kError, 52, "PreallocCapFile= " + name + "\r\npreallocated cap file set on read-only drive");
  // A file that exists is used as it stands, without comparing its size with the setting.
  if (!cap.PreallocCapFileRecreate() && QFileInfo::exists(name)) return true;
  if (cap.OnCreatePreallocFileStarted) cap.OnCreatePreallocFileStarted(&cap);
  // The cast comes before the product: 4096 MB is 4294967296 bytes, too much for 32 bits.
  const bool ok = AllocateFile(name, static_cast<int64_t>(cap.PreallocCapFileSizeInMB()) * kBytesPerMB);
  ReportError(e, ok, kError, 17, "cannot allocate capture file");
  // Also called after a failure, with ok false, so each started event gets its completed event.
  if (cap.OnCreatePreallocFileCompleted) cap.OnCreatePreallocFileCompleted(&cap, ok);
  return ok;
}

// Returns false so that a failed step can report and leave the build in one statement.
bool FailCapture(TVG& e) {
  WriteProcessLog("Capture build failed");
  ReportError(e, false, kError, 57, "failed to start AVI capture");
  WriteProcessLog("Capture build end");
  return false;
}

}  // namespace graph_parts

using namespace graph_parts;

void WireDrawHook(TVideoCap& cap) {
  // The application's drawing runs on the streaming thread; it is set only
  // while no frame flows (clearing joins the threads before the control goes).
  TFrameTap& tap = *cap.Engine().Tap;
  if (cap.OnDrawOverFrame) {
    TVideoCap* owner = &cap;
    // The handler is copied: a handler assigned later takes effect only at the next wiring.
    auto hook = cap.OnDrawOverFrame;
    tap.DrawHook = [owner, hook](const TFrameInfo& info, QImage& frame) { hook(owner, info, frame); };
  } else {
    tap.DrawHook = nullptr;
  }
}

// Gives folder, prefix, stem and extension, for example /video/cap000042.avi for prefix cap,
// number 42 and ext avi. The extension comes without its dot. slot stays -1 when no sequence
// number was taken.
QString MakeAutoFileName(TVideoCap& cap, const QString& ext, int& slot, int& number) {
  const QString folder = cap.StoragePath();
  slot = -1;
  number = 0;
  QString stem;
  if (cap.AutoFileName() == fn_DateTime) {
    // Down to the millisecond: 5 March 2024, 14:25:30.123 gives 240305_142530_123.
    stem = QDateTime::currentDateTime().toString(QStringLiteral("yyMMdd_hhmmss_zzz"));
  } else {
    // Without a sync manager the number stays 0 and the stem is 000000.
    if (SyncManager()) number = SyncManager()->NextSequenceNumber(folder, cap.AutoFilePrefix(), ext, slot);
    stem = QString::number(number).rightJustified(kSequenceDigits, '0');
  }
  QString base = folder;
  if (base.size() > 1 && !base.endsWith('/')) base += '/';
  return base + cap.AutoFilePrefix() + stem + "." + ext;
}

// Converts first, so that the RGB grabber is given blue-green-red rows; afterwards pin is the
// output behind the grabber.
bool InsertFrameTap(TVG& e, Pin*& pin) {
  if (!EnsureBgr(e, pin)) return false;
  return e.Grabbers->Insert(e, pin, GRB_RGB, kRgbGrabberSlot);
}

// ok carries the first failure through the steps, each of which runs only while it is true, so
// there is a single clean-up at the end.
bool BuildPreviewGraph(TVideoCap& cap) {
  TVG& e = cap.Engine();
  WriteProcessLog("Preview BUILDOWN BEGIN");
  bool ok = BuildBaseGraph(e, true) && e.Items->CapturePin != nullptr;
  Pin* pin = ok ? e.Items->CapturePin : nullptr;
  // The frame tap outlives the graph, so settings left by a player or a delayed capture are undone
  // here.
  e.Tap->SetPlayerMode(false);
  e.Tap->SetDelayCount(0);
  if (ok && e.IsDV()) ok = InsertDVDecoding(e, pin, true);
  if (ok) InsertExtraFilters(e, 0, pin);
  // A preview has one stream only, so both choices put the grabber straight into it.
  if (ok && (e.FrameGrabber == fg_BothStreams || e.FrameGrabber == fg_PreviewStream)) {
    ok = InsertFrameTap(e, pin);
  }
  Filter* infTee = nullptr;
  // Here grabbing gets its own branch: one tee output goes to the renderer, another to the frame
  // tap. The conversion sits before the tee, so both branches carry the same rows.
  if (ok && e.FrameGrabber == fg_CaptureStream) {
    ok =
        EnsureBgr(e, pin) && InsertFilterInline(e, g::clsid::InfiniteTee, MakeUniqueFilterName("Inf Tee"), pin, infTee);
  }
  if (ok) InsertExtraFilters(e, 1, pin);
  ok = ok && InsertRendererChain(cap, pin);
  if (ok && infTee != nullptr) {
    Pin* second = nullptr;
    Filter* nullRenderer = nullptr;
    // The null renderer ends the grabbing branch without showing anything.
    ok = FindPin(infTee, g::PINDIR_OUTPUT, Guid{}, Guid{}, true, 0, second) && InsertFrameTap(e, second) &&
         InsertFilter(e, g::clsid::NullRenderer, second, nullRenderer, MakeUniqueFilterName("Null Renderer"));
  }
  // Audio has no say in ok: the preview starts whether or not sound could be built.
  if (ok) BuildPreviewAudio(cap, DVAudioSourcePin(e));
  if (ok) {
    // Reset and enabled before the run, so that the first frame is already counted.
    e.Tap->ResetStatistics();
    e.Tap->SetEnabled(true);
    WireRunningGraph(cap);
    ok = RunGraph(e, "bprev");
    if (!ok) WriteProcessLog("preview ERROR: failed to change graph state");
  }
  if (!ok) {
    e.ClearGraph();
    ReportError(e, false, kError, 58, "failed to start preview");
    return false;
  }
  WriteProcessLog("Preview BUILDOWN END");
  if (cap.OnPreviewStarted) cap.OnPreviewStarted(&cap);
  return true;
}

bool BuildCaptureGraph(TVideoCap& cap) {
  TVG& e = cap.Engine();
  // Cleared before the first possible return, so a failed build does not show the outcome of an
  // earlier capture.
  e.WritingStarted = false;
  e.CaptureWriteFailed = false;
  if (!PrepareCaptureFile(cap)) return false;
  if (!HasEnoughDiskSpace(e.CaptureTarget)) {
    ReportError(e, false, kError, 21, "disk full!");
    // The number is released only while the slot still holds it. If ours is 42 and the slot has
    // moved on to 43, someone took a later number and it is left alone.
    if (cap.OnDiskFull) cap.OnDiskFull(&cap);
    // The number goes back: nothing was written under it.
    if (e.SequenceSlot >= 0 && SyncManager() && SyncManager()->GetSequenceValue(e.SequenceSlot) == e.SequenceNumber) {
      SyncManager()->ReleaseSequenceNumber(e.SequenceSlot);
    }
    e.SequenceSlot = -1;
    return false;
  }
  WriteProcessLog("Capture BUILDOWN BEGIN");
  const QString folder = cap.StoragePath();
  const int kind = GetDriveKind(folder);
  ReportIf(e, kind == 1, kWarning, 10,
           "StoragePath= " + folder + "\r\nNetwork drives or slow drives may produce high rate of dropped frames");
  ReportIf(e, kind == 2, kError, 52, "StoragePath= " + folder + "\r\nstorage set on read-only drive");
  // Done before any stage exists, since the allocation can take long and can fail.
  if (cap.PreallocCapFileEnabled() && !PreparePreallocatedFile(cap)) return FailCapture(e);
  e.RecompressPending = cap.CompressionMode() == cm_CompressAfterCapture;
  e.Tap->SetPlayerMode(false);
  e.Tap->SetDelayCount(cap.FrameDelayCount());
  e.DelayRingFilled.store(false, std::memory_order_release);
  // Native DV has its own graph, but shares the file, disk and tap preparation above.
  if (e.IsDV() && cap.DVNativeInterleavedToAVI()) return BuildDVNativeCaptureGraph(cap);

  if (!BuildBaseGraph(e, true) || e.Items->CapturePin == nullptr) return FailCapture(e);
  Pin* pin = e.Items->CapturePin;
  if (e.IsDV() && !InsertDVDecoding(e, pin, true)) return FailCapture(e);
  InsertExtraFilters(e, 0, pin);
  // Placed before the tee, so one grabber serves both the preview and the capture path.
  if (e.FrameGrabber == fg_BothStreams && !InsertFrameTap(e, pin)) return FailCapture(e);
  Pin* capturePath = nullptr;
  Pin* previewPath = nullptr;
  if (!EnsureBgr(e, pin) || !InsertSmartTee(e, "Smart Tee", pin, capturePath, previewPath)) return FailCapture(e);
  if (e.FrameGrabber == fg_CaptureStream) {
    Pin* unusedPreview = nullptr;
    // The grabber sits on the capture path alone, followed by a second tee whose capture output
    // carries the path on; its preview output is left unconnected.
    if (!InsertFrameTap(e, capturePath) || !InsertSmartTee(e, "Smart Tee 2", capturePath, capturePath, unusedPreview)) {
      return FailCapture(e);
    }
  }
  // Position 0 is before the split, 1 on the preview path and 2 on the capture path.
  InsertExtraFilters(e, 1, previewPath);
  InsertExtraFilters(e, 2, capturePath);
  // Comes after the extra filters, so the grabber sees the frames they put out.
  if (e.FrameGrabber == fg_PreviewStream && !InsertFrameTap(e, previewPath)) return FailCapture(e);
  if (!InsertRendererChain(cap, previewPath)) return FailCapture(e);

  const bool canPause = cap.AVICaptureCanPause();
  const bool compressVideo = cap.CompressionMode() == cm_CompressOnTheFly &&
                             (cap.CompressionType() == ct_Video || cap.CompressionType() == ct_AudioVideo);
  // The mux encodes what its encoder stage names, so the encoder stays the
  // mux's direct neighbour: the Lock grabber of a capture that can pause sits
  // before the encoder, the Clear grabber (compressing only) right before it.
  if (canPause && !e.Grabbers->Insert(e, capturePath, GRB_Lock, kLockVideoGrabberSlot)) return FailCapture(e);
  if (canPause && compressVideo && !e.Grabbers->Insert(e, capturePath, GRB_Clear, kClearVideoGrabberSlot)) {
    return FailCapture(e);
  }
  Filter* encoder = nullptr;
  // The encoder is inserted in every case; a compressor is set on it only when video is compressed
  // on the fly.
  if (!InsertFilterInline(e, g::clsid::Encoder, MakeUniqueFilterName("Encoder"), capturePath, encoder)) {
    return FailCapture(e);
  }
  if (compressVideo) {
    WriteProcessLog("inserting video compressor");
    QString stateKey;
    const QString name = CompressorName(e, stateKey);
    // After the insertion capturePath is the encoder's own output. If it offers no type there is
    // nothing to probe with, and only the compressor's name is checked.
    const std::vector<g::MediaType> types = encoder->OutputTypes(*capturePath);
    if (!g::SetEncoderCompressor(encoder, name.toStdString()) ||
        (!types.empty() && !CompressorTakes(name.toStdString(), types.front()))) {
      ReportError(e, false, kError, 16, "video compressor " + name + " not suitable");
      return FailCapture(e);
    }
    // The result is not used: without a stored state the capture goes on with the compressor as it
    // is.
    LoadFilterState(encoder, stateKey);
  }
  if (!BuildCaptureAudio(cap, DVAudioSourcePin(e))) return FailCapture(e);
  // Kept for AttachMux, which may run much later when writing is held.
  e.CapturePathPin = capturePath;
  e.Tap->ResetStatistics();
  e.Tap->SetEnabled(true);
  WireRunningGraph(cap);
  if (e.HoldWriting || cap.OnCaptureReadyToStart) {
    // Writing held: the mux joins when writing starts, so no file is touched before.
    if (!RunGraph(e, "bldcapnor2")) return FailCapture(e);
  } else {
    if (!AttachMux(cap)) return FailCapture(e);
    e.WritingStarted = RunGraph(e, "bldcapnor");
    if (!e.WritingStarted) return FailCapture(e);
  }
  WriteProcessLog("Capture build end");
  return true;
}

bool StartWriting(TVideoCap& cap) {
  TVG& e = cap.Engine();
  // Cleared even when no capture is running, so the next one writes at once unless it is held
  // again or OnCaptureReadyToStart is set.
  e.HoldWriting = false;
  if (e.State != vsCapture || e.WritingStarted) return true;
  // The graph was running without a mux and has to stop before stages are added.
  e.MediaGraph->Stop();
  e.GraphRunState = 0;
  // A file the failed start made holds nothing (its device may be gone):
  // no player could open it.
  const QString target = e.WriteTarget;
  // Noted before the mux is attached, so a file that was there already, such as a preallocated
  // one, is not deleted after a failure.
  const bool existed = QFileInfo::exists(target);
  if (!AttachMux(cap) || !RunGraph(e, "sw")) {
    ReportError(e, false, kError, 57, "cannot start AVI capture");
    e.ClearGraph();
    if (!existed) QFile::remove(target);
    return false;
  }
  e.WritingStarted = true;
  // The frames shown while writing was held do not count toward the recording.
  e.Tap->ResetStatistics();
  if (cap.OnCaptureStarted) cap.OnCaptureStarted(&cap);
  WriteProcessLog("AVI Capture started");
  return true;
}

void TuningScanTick(TVideoCap& cap) {
  TVG& e = cap.Engine();
  // A handler below may let events run and bring another tick, which must not start a second
  // completion.
  if (e.TuningTickActive) return;
  e.TuningTickActive = true;
  // The capture layer has no tuner: a scan ends at its first tick.
  const bool stopRequested = e.TuningTimer->property(kTuningStopTag).toInt() == 1;
  e.TuningTimer->stop();
  // The request is used up here, otherwise it would also stop the next scan.
  if (stopRequested) e.TuningTimer->setProperty(kTuningStopTag, 0);
  // The handler gets true when the scan ended by itself and false when it was stopped.
  if (cap.OnTVTuningCompleted) cap.OnTVTuningCompleted(&cap, !stopRequested);
  // Commands queued while the scan ran go now.
  e.TuningTickDone();
}

// Relies on State still being the old state and on the stages still existing: the counters are
// read first and the pointers dropped after.
void TearDownCapture(TVideoCap& cap) {
  TVG& e = cap.Engine();
  // The player's thread is joined before anything it uses goes.
  if (e.Player) e.Player->Close();
  if (e.PlayerTimer) e.PlayerTimer->stop();
  e.Tap->SetEnabled(false);
  bool cancelled = false;
  if (e.State == vsCapture) {
    if (!e.WritingStarted) {
      // Only noted here; the warning goes out at the very end, when the state is already
      // consistent for whoever receives it.
      cancelled = true;
      if (e.SequenceSlot >= 0 && SyncManager() && SyncManager()->GetSequenceValue(e.SequenceSlot) == e.SequenceNumber) {
        SyncManager()->ReleaseSequenceNumber(e.SequenceSlot);
      }
    } else if (e.CaptureMux != nullptr) {
      // The graph has stopped: the mux has finished the file as far as it got.
      const g::MuxCounters counters = g::MuxCountersOf(e.CaptureMux);
      e.CaptureWriteFailed = !counters.error.empty();
      e.CaptureFramesWritten = counters.written;
      e.CaptureFramesDropped = counters.queueDropped;
      e.CaptureDeviceGaps = counters.sequenceGaps;
      e.CaptureLosses = e.DroppedFrames();
      const TDroppedFrames& lost = e.CaptureLosses;
      WriteProcessLog("AVI capture: " + QString::number(counters.written) + " frames written, " +
                      QString::number(lost.Total()) + " dropped (device " + QString::number(lost.Device) +
                      ", device queue " + QString::number(lost.DeviceQueue) + ", damaged " +
                      QString::number(lost.Damaged) + ", writer queue " + QString::number(lost.WriterQueue) + ")");
      // When the file still has to be copied or recompressed, the target does not hold the
      // recording yet, and StopCaptureCommand sets the name afterwards.
      if (counters.written > 0 && e.WriteTarget == e.CaptureTarget) e.LastCaptureFile = e.CaptureTarget;
    }
  }
  // The stages go with the graph; the frame path counts what its frames tell.
  e.Tap->DroppedCount = nullptr;
  e.LossSource = nullptr;
  e.LossConverters.clear();
  e.SequenceSlot = -1;
  e.CaptureMux = nullptr;
  e.CapturePathPin = nullptr;
  ForgetAudioGraph(e);
  e.RpclTee = nullptr;
  e.WritingStarted = false;
  if (auto* w = static_cast<TVideoWindow*>(e.VideoWindow)) {
    if (!e.Destroying) {
      w->GraphCleared();
    } else if (w->isWindow()) {
      // A full-screen window has no parent to take it along: it goes now,
      // without being moved into a control that is going away.
      delete w;
      e.VideoWindow = nullptr;
    }
  }
  if (cancelled) ReportError(e, false, kWarning, 8, "capture cancelled");
}

void StopCaptureCommand(TVideoCap& cap) {
  TVG& e = cap.Engine();
  if (ReportIf(e, e.State != vsCapture, kError, 61, "not capturing")) return;
  // Marks the engine busy until this function returns.
  ScopedBusy busy(e);
  // Taken before ClearGraph, because the teardown resets the flag.
  const bool writing = e.WritingStarted;
  e.ClearGraph();
  if (writing) {
    // A recording with a write error is not finished any further and is reported as unsuccessful.
    const bool finished = !e.CaptureWriteFailed && FinishCaptureFile(cap);
    const bool success = finished && QFileInfo::exists(e.CaptureTarget);
    if (success) e.LastCaptureFile = e.CaptureTarget;
    if (cap.OnCaptureCompleted) cap.OnCaptureCompleted(&cap, e.CaptureTarget, success);
  }
  // Changed last, since the teardown needs vsCapture to tell a written capture from a cancelled
  // one. The completion handler therefore still sees vsCapture.
  e.State = vsIdle;
  e.HoldWriting = false;
}

// The callbacks hold cap by reference, so it must outlive their use by the engine. The timer
// connections have cap as context and end with it. A second call would connect the timers twice.
void InstallCaptureGraph(TVideoCap& cap) {
  TVG& e = cap.Engine();
  e.BuildGraph = [&cap](int state) {
    TVG& engine = cap.Engine();
    if (state == vsPreview) return BuildPreviewGraph(cap);
    if (state != vsCapture) return false;
    if (!BuildCaptureGraph(cap)) return false;
    // A built capture is in one of three states: already writing, held by the user, or waiting for
    // the application's answer.
    if (engine.WritingStarted) {
      engine.Tap->ResetStatistics();
      if (cap.OnCaptureStarted) cap.OnCaptureStarted(&cap);
      WriteProcessLog("AVI Capture started");
    } else if (engine.HoldWriting) {
      ReportError(engine, false, kWarning, 7, "holding AVI capture writing");
    } else if (cap.OnCaptureReadyToStart) {
      // Set before asking, so the capture counts as held while the handler runs. The handler may
      // call StartWriting itself; the call below then finds writing started and does nothing.
      engine.HoldWriting = true;
      bool okToStart = true;
      cap.OnCaptureReadyToStart(&cap, okToStart);
      // The handler may have ended the capture, and then there is nothing left to start or stop.
      if (engine.State != vsCapture) okToStart = false;
      if (okToStart) {
        StartWriting(cap);
      } else if (engine.State == vsCapture) {
        StopCaptureCommand(cap);
      }
    }
    // Tells that the graph was built, even when the application declined and the capture has been
    // stopped again.
    return true;
  };
  e.TearDownGraph = [&cap] { TearDownCapture(cap); };
  e.LayoutVideoWindow = [&cap] {
    if (TVideoWindow* w = VideoWindowOf(cap)) w->Layout();
  };
  e.OpenPlayerGraph = [&cap] { return OpenPlayerCommand(cap); };
  QObject::connect(e.TuningTimer, &QTimer::timeout, &cap, [&cap] { TuningScanTick(cap); });
  QObject::connect(e.FrameTimer, &QTimer::timeout, &cap, [&cap] { FrameTick(cap); });
  QObject::connect(e.PlayerTimer, &QTimer::timeout, &cap, [&cap] {
    // A tick can arrive when no player is open.
    if (TClipPlayer* player = cap.Engine().Player.get()) player->StepTick();
  });
}

}  // namespace endo::capture
