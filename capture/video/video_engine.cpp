/*
 * Drives one media graph through the states idle, preview, capture, player and recompress on
 * behalf of a control. A command comes in through Issue, passes Gate and reaches RunCommand at
 * once, or waits in CommandQueue until a busy section or a tuning tick ends and Drain runs it in
 * order. Commands that change a setting store it first and then call Refresh, which rebuilds the
 * graph only while a preview runs. RebuildGraph clears the old graph, binds newly selected devices
 * and builds anew. Graph events travel the other way: the graph posts a wake-up to the control,
 * and DrainGraphEvents turns most of what it reads into atomic flags. The busy count and the
 * cursor are shared by all engines of the process.
 */
#include "capture/video/video_engine.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <cmath>

#include "capture/video/cap_devices.h"
#include "capture/video/capture_graph.h"
#include "capture/video/device_controls.h"
#include "capture/video/device_dialogs.h"
#include "capture/video/extra_filters.h"
#include "capture/video/frame_tap.h"
#include "capture/video/grabber_slots.h"
#include "capture/video/graph_helpers.h"
#include "capture/video/player.h"
#include "capture/video/recompress.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_log.h"
#include "platform/video/file_stages.h"

using namespace endo::capture;

namespace {

// Code of the diagnostic lines of the command queue, of a player already
// closed and of the interface search (level 0: the log only).
constexpr int kDiagnosticLogCode = 64;
// Qt reserves event types 1000 to 65535 for applications, so this number cannot collide with a
// built-in one. The receiving control has to compare against the same value.
constexpr QEvent::Type kGraphEventMessage = static_cast<QEvent::Type>(23501);

// The override cursor belongs to the whole application, so its count spans all engines, while each
// engine's busyDepth_ decides about its own Busy. Neither variable has a lock, so busy sections
// must stay on one thread.
int sharedBusyCount = 0;
bool cursorPushed = false;

Qt::CursorShape CursorShape(TCursor cursor) {
  switch (cursor) {
    case crHourGlass:
      return Qt::WaitCursor;
    case crDrag:
      return Qt::DragMoveCursor;
    case crAppStart:
      return Qt::BusyCursor;
    case crHandPoint:
      return Qt::PointingHandCursor;
    default:
      return Qt::ArrowCursor;
  }
}

// Override cursors need a QGuiApplication. With a plain QCoreApplication, or with no application
// object, the cast yields null and the cursor is left alone.
bool HaveGuiApplication() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

TVG::TVG(TVideoCap* owner)
    : Owner(owner),
      Items(std::make_unique<TCaptureItems>()),
      VideoCrossbarInfo(std::make_unique<TCrossbar>()),
      AudioCrossbarInfo(std::make_unique<TCrossbar>()),
      Tap(std::make_unique<TFrameTap>()),
      Grabbers(std::make_unique<TGrabberSlots>()),
      ExtraFilters(std::make_unique<TExtraFilterTable>()) {
  Grabbers->ReleaseAll(true);
  ResetExtraFilters(*ExtraFilters);
  // Both tables must be filled before any accessor below is used, because NamedSetting throws for
  // a name it cannot find.
  ResetVideoSettings(VideoSettings);
  ResetAudioSettings(AudioSettings);
}

namespace {

template <class Settings>
TSaveInfo& NamedSetting(Settings& settings, const char* name) {
  // The engine asks by the same few fixed names over and over: where a name
  // (by the address of its text) was found last is looked at first, and
  // taken when the entry there still has that name.
  constexpr size_t kSlots = 64;
  // One cache per thread needs no lock, but it serves all engines on that thread. A remembered
  // index may therefore come from another engine's table, which is why the entry's name is
  // compared again before it is used.
  thread_local std::array<std::pair<const char*, size_t>, kSlots> recent{};
  // The slot comes from the address of the text, not its letters: 0x1000 gives 512 % 64 = 0 and
  // 0x1008 gives 513 % 64 = 1. 0x1200 gives 576 % 64 = 0 and evicts the first, which costs only
  // another search.
  auto& slot = recent[(reinterpret_cast<uintptr_t>(name) >> 3) % kSlots];
  const QLatin1String key(name);
  if (slot.first == name && slot.second < settings.size() && settings[slot.second].Name == key) {
    return settings[slot.second];
  }
  TSaveInfo* s = FindSetting(settings, key);
  // Every name the engine asks for is in its table; a typo is a bug.
  Q_ASSERT_X(s != nullptr, "TVG", name);
  // The assertion vanishes in release builds; this throw keeps a null entry from being
  // dereferenced there.
  if (s == nullptr) throw Exception(std::string("no setting ") + name);
  // An index is remembered rather than a pointer, so a table that moves in memory leaves nothing
  // dangling here.
  slot = {name, static_cast<size_t>(s - settings.data())};
  return *s;
}

}  // namespace

// These accessors return references into the tables, so callers can assign through them. The
// caller must ask for the kind of value the entry holds, since the accessor just picks the member
// and does not check.
int& TVG::Setting(const char* name) { return NamedSetting(VideoSettings, name).IntValue; }
bool& TVG::Flag(const char* name) { return NamedSetting(VideoSettings, name).BoolValue; }
QString& TVG::Text(const char* name) { return NamedSetting(VideoSettings, name).StrValue; }
int& TVG::AudioSetting(const char* name) { return NamedSetting(AudioSettings, name).IntValue; }
QString& TVG::AudioText(const char* name) { return NamedSetting(AudioSettings, name).StrValue; }

TVG::~TVG() {
  // An engine freed inside a busy section gives its share of the cursor back.
  while (busyDepth_ > 0) BusyLeave();
}

int TVG::SharedBusyCount() { return sharedBusyCount; }

// A waiting queue also closes the gate, so a new command cannot overtake older ones. draining_ is
// needed besides, because Drain removes a command before running it: during the last one the queue
// is already empty, and a command issued by a handler would otherwise run nested inside it.
bool TVG::Gate(int command) {
  const bool now =
      !Busy && !TuningTickActive && !(TuningTimer && TuningTimer->isActive()) && CommandQueue.empty() && !draining_;
  WriteProcessLog((now ? "Applying command " : "!!! Apply command delayed: ") + QString::number(command));
  return now;
}

// The caller is not told whether the command ran or was queued, so code after a call must not
// count on its effect.
void TVG::Issue(const TVGQueueItem& item) {
  if (Gate(item.Command)) {
    RunCommand(item);
  } else {
    Enqueue(item);
  }
}

// This and the next two helpers fill a single argument. A command that reads several, such as
// vcNearestVideoSize with IntArg and BoolArg, needs a whole item passed to Issue.
void TVG::IssueBool(int command, bool value) {
  TVGQueueItem item(command);
  item.BoolArg = value;
  Issue(item);
}

void TVG::IssueInt(int command, int value) {
  TVGQueueItem item(command);
  item.IntArg = value;
  Issue(item);
}

void TVG::IssueDouble(int command, double value) {
  TVGQueueItem item(command);
  item.DoubleArg = value;
  Issue(item);
}

void TVG::Enqueue(const TVGQueueItem& item) {
  CommandQueue.push_back(item);
  ReportError(*this, true, kLogOnly, kDiagnosticLogCode, "IN QUEUE " + QString::number(item.Command));
}

// A command that closes a busy section comes back here through BusyLeave. draining_ turns that
// inner call away, so commands run one after another from the outer loop instead of nesting.
void TVG::Drain() {
  if (Busy || draining_) return;
  draining_ = true;
  while (!CommandQueue.empty() && !Destroying) {
    // The item is copied before the pop, as a reference to the front would dangle, and running the
    // command may append to the queue.
    const TVGQueueItem item = CommandQueue.front();
    CommandQueue.pop_front();
    ReportError(*this, true, kLogOnly, kDiagnosticLogCode, "FROM QUEUE " + QString::number(item.Command));
    RunCommand(item);
    // A handler that stays busy (it cannot, they are scoped) would hold the rest.
    if (Busy) break;
  }
  draining_ = false;
}

void TVG::BusyEnter() {
  ++sharedBusyCount;
  ++busyDepth_;
  WriteProcessLog("cursor + " + QString::number(sharedBusyCount));
  // Qt keeps override cursors on a stack, so exactly one push is made however many sections and
  // engines are busy. The first one with a cursor other than crDefault decides the shape until the
  // shared count is back to zero.
  if (BusyCursorValue != crDefault && !cursorPushed && HaveGuiApplication()) {
    QGuiApplication::setOverrideCursor(QCursor(CursorShape(BusyCursorValue)));
    cursorPushed = true;
  }
  Busy = true;
}

// With engines A and B busy once each, the shared count is 2. When A leaves it falls to 1: A is no
// longer Busy and may drain, but the cursor stays. When B leaves it reaches 0 and the cursor is
// restored.
void TVG::BusyLeave() {
  if (sharedBusyCount > 0) --sharedBusyCount;
  if (busyDepth_ > 0) --busyDepth_;
  WriteProcessLog("cursor - " + QString::number(sharedBusyCount));
  if (sharedBusyCount == 0 && cursorPushed) {
    QGuiApplication::restoreOverrideCursor();
    cursorPushed = false;
  }
  if (busyDepth_ == 0) {
    // Busy has to be cleared before Drain, which returns at once while it is set.
    Busy = false;
    if (!CommandQueue.empty()) Drain();
  }
}

// Gate holds commands back during a tick and while the timer runs, so both are ended before the
// queue is drained. If the engine is still Busy, Drain does nothing and the last BusyLeave takes
// over.
void TVG::TuningTickDone() {
  TuningTickActive = false;
  if (TuningTimer) TuningTimer->stop();
  if (!CommandQueue.empty()) Drain();
}

void TVG::FireErrorLog(int code, const QString& severity, const QString& msg) {
  if (Owner && Owner->OnErrorLog) Owner->OnErrorLog(Owner, code, severity, msg);
}

// The tag only marks the log line. Outside a preview nothing is rebuilt; the caller has already
// stored the new value, so it is kept all the same.
void TVG::Refresh(const QString& tag) {
  if (!AutoRefreshPreview) return;
  if (!CheckStateAllows(*this, kAllowPreview | 1)) return;
  if (State != vsPreview) return;
  WriteProcessLog("REFRESHING PREVIEW FROM " + tag);
  RebuildGraph(vsPreview);
}

// On failure the partly built graph is cleared and the engine ends in vsIdle, so callers only have
// to report the error.
bool TVG::RebuildGraph(int state) {
  ApplyInitialDevices();
  ScopedBusy busy(*this);
  // Must be set before ClearGraph, which reads it to decide whether a still that was asked for
  // survives into the new graph.
  RestartInProgress = true;
  if (State != vsIdle) ClearGraph();
  // A device selected while the graph ran becomes current now (one beyond
  // the list builds nothing below).
  const bool deviceListed = VideoDeviceCount && VideoDevice >= 0 && VideoDevice < VideoDeviceCount();
  if (deviceListed && BoundVideoDevice != VideoDevice) ApplyVideoDevice();
  if (deviceListed && BoundAudioDevice != AudioDevice) ApplyAudioDevice();
  // ClearGraph has just set vsIdle, so the new state can only be set after it. It is in place
  // before BuildGraph runs, and so are the notifications, which ClearGraph removed.
  State = state;
  WireGraphEvents();
  const bool ok = BuildGraph && BuildGraph(state);
  // Reset before the check below, so that clearing after a failed build does cancel a pending
  // still: no new graph is coming to serve it. An unset BuildGraph counts as a failed build.
  RestartInProgress = false;
  if (!ok) ClearGraph();
  return ok;
}

// With an empty device list an index of 0 or more is not an error; the owner hears
// OnNoVideoDevices instead. A negative index is reported in either case.
void TVG::ApplyVideoDevice() {
  const int count = VideoDeviceCount ? VideoDeviceCount() : 0;
  if (ReportIf(*this, VideoDevice < 0, kError, 35, "index out of range")) return;
  if (count > 0 && ReportIf(*this, VideoDevice >= count, kError, 35, "Video device index out of range")) return;
  if (count == 0) {
    if (Owner && Owner->OnNoVideoDevices) Owner->OnNoVideoDevices(Owner);
    return;
  }
  // Stops a nested call made while the settings load. The guard ends before OnChangeVideoDevice,
  // so a handler may select and apply another device.
  if (applyingVideoDevice_) return;
  applyingVideoDevice_ = true;
  BoundVideoDevice = VideoDevice;
  LoadVideoDeviceSettings(*this);
  applyingVideoDevice_ = false;
  // Read after loading, so it speaks of the new device. Without the flag the device stays bound,
  // but no size is applied and the owner gets no change event.
  if (!Flag("_DeviceDiscovered")) return;
  ApplyIdleVideoSize(*this);
  WriteProcessLog("call change video device");
  if (Owner && Owner->OnChangeVideoDevice) Owner->OnChangeVideoDevice(Owner);
  WriteProcessLog("end call change video device");
}

void TVG::ApplyAudioDevice() {
  const int count = DeviceListsReady() ? AudioDevices().GetCount() : 0;
  if (ReportIf(*this, AudioDevice < 0, kError, 35, "index out of range")) return;
  if (count > 0 && ReportIf(*this, AudioDevice >= count, kError, 35, "Audio device index out of range")) return;
  if (count == 0) return;
  BoundAudioDevice = AudioDevice;
  LoadAudioDeviceSettings(*this);
  if (!NamedSetting(AudioSettings, "_DeviceDiscovered").BoolValue) return;
  WriteProcessLog("call change Audio device");
  if (Owner && Owner->OnChangeAudioDevice) Owner->OnChangeAudioDevice(Owner);
  WriteProcessLog("end call change Audio device");
}

// Works once per engine, and the flag is set first so that a nested call returns. If the video
// device is already bound the audio device is not applied here either; RebuildGraph compares that
// one separately.
void TVG::ApplyInitialDevices() {
  if (InitialDevicesApplied) return;
  InitialDevicesApplied = true;
  if (BoundVideoDevice == VideoDevice) return;
  ApplyVideoDevice();
  ApplyAudioDevice();
}

// Leaves the engine in vsIdle with PreviousState holding the state it left. Callers that want
// another state, such as ClosePlayer and RebuildGraph, must set it afterwards.
void TVG::ClearGraph() {
  if (FrameTimer) FrameTimer->stop();
  // The streaming threads are joined before anything of the graph goes.
  MediaGraph->Stop();
  // Nothing of the old graph reaches the control any more.
  MediaGraph->SetNotify({});
  // A Complete event left over from the old graph would otherwise be read later and taken for the
  // end of the new one. A wake-up already posted to the control then finds an empty queue, which
  // DrainGraphEvents tolerates.
  MediaGraph->ClearEvents();
  // A still asked for from this graph is not served by the next one, long
  // after the user asked (a lost input comes back only when a graph is
  // built again). A graph built again at once (the preview started anew as
  // the window comes to the front, a setting changed) serves it, or hands
  // over the frame this one took for it: the user asked for that picture.
  if (!RestartInProgress) Tap->CancelGrab();
  if (TearDownGraph) TearDownGraph();
  Grabbers->ReleaseAll(false);
  ForgetExtraFilters(*ExtraFilters);
  ReleaseCaptureItems(*this);
  RemoveAllFilters(*MediaGraph);
  VideoRendererFilter = nullptr;
  // Has to precede the next line: stopping a capture gives PreviousState = vsCapture and State =
  // vsIdle. Clearing an idle engine makes both vsIdle.
  PreviousState = State;
  State = vsIdle;
  GraphRunState = 0;
}

// Gathers the losses along the path of a frame at the moment of the call: device and queue at the
// source, failures added up over all converters, and frames dropped by the file writer.
TDroppedFrames TVG::DroppedFrames() const {
  namespace g = endo::video::graph;
  TDroppedFrames d;
  const g::SourceLosses source = g::SourceLossesOf(LossSource);
  d.Device = source.device;
  d.DeviceQueue = source.queue;
  for (g::Filter* converter : LossConverters) d.Damaged += g::ConverterFailures(converter);
  d.WriterQueue = g::MuxDroppedFrames(CaptureMux);
  return d;
}

void TVG::WireGraphEvents() {
  QObject* target = Owner;
  if (!target) return;
  // QCoreApplication::postEvent is safe from any thread; events posted to a
  // control that is then freed are dropped with it.
  MediaGraph->SetNotify(
      [target] { QCoreApplication::postEvent(target, new QEvent(kGraphEventMessage), Qt::HighEventPriority); });
}

// Reads until the queue is empty, since wake-ups and events need not match one to one. Apart from
// the window layout it only raises flags, so no graph is torn down inside this loop.
void TVG::DrainGraphEvents() {
  using namespace endo::video::graph;
  GraphEvent e;
  while (MediaGraph->GetEvent(e)) {
    switch (e.code) {
      case event::Complete:
        EndOfStreamPending.store(true, std::memory_order_release);
        // The specific flag is stored before DeferredWork, both with release order. A reader that
        // sees DeferredWork through an acquire load therefore also sees the reason for it; the
        // other cases keep the same order.
        DeferredWork.store(true, std::memory_order_release);
        break;
      case event::ErrorAbort:
      case event::Paused:
        // An abort or pause counts as a full disk only while a file is being written. An empty
        // CaptureTarget counts as full without asking for the space; with enough space the event
        // is dropped.
        if ((State == vsCapture || State == vsRecompress) &&
            (CaptureTarget.isEmpty() || !HasEnoughDiskSpace(CaptureTarget))) {
          DiskFullPending.store(true, std::memory_order_release);
          DeferredWork.store(true, std::memory_order_release);
        }
        break;
      case event::VideoSizeChanged:
        if (LayoutVideoWindow) LayoutVideoWindow();
        break;
      case event::DeviceLost:
        // Bit 2 stands for audio, bit 1 for any other lost device. OR-ing keeps an earlier loss
        // that has not been handled yet: audio and then video gives 3.
        DevicesLost.fetch_or(e.param1 == event::kLostAudioDevice ? 2 : 1, std::memory_order_acq_rel);
        DeviceLostPending.store(true, std::memory_order_release);
        DeferredWork.store(true, std::memory_order_release);
        break;
      default:
        break;
    }
  }
}

// State goes from vsPlayer to vsIdle in ClearGraph, back to vsPlayer for the last progress event,
// and to vsIdle at the end. Closing twice only writes a log line.
void TVG::ClosePlayer() {
  if (State != vsPlayer) {
    ReportError(*this, true, kLogOnly, kDiagnosticLogCode, "already closed");
    return;
  }
  {
    ScopedBusy busy(*this);
    ClearGraph();
    State = vsPlayer;  // shown as the player during the last progress
  }
  // The default record sets a display back: frame 0, time 0 and -1 in each time code part. This
  // busy section has ended before the handler is called.
  if (Owner && Owner->OnFrameProgress) Owner->OnFrameProgress(Owner, TFrameInfo{});
  State = vsIdle;
}

void TVG::StartPreview() {
  if (!CheckStateAllows(*this, kAllowPreview | kAllowPlayer | 1)) return;
  // The player is closed here rather than by RebuildGraph, which would clear its graph without the
  // final progress event.
  if (State == vsPlayer) ClosePlayer();
  if (!RebuildGraph(vsPreview)) {
    State = vsIdle;
    ReportError(*this, false, kError, 58, "cannot start preview");
  }
}

// Only a second capture is refused. A running preview needs no stop first, because RebuildGraph
// replaces it with the capture graph.
void TVG::StartCapture() {
  if (ReportIf(*this, State == vsCapture, kError, 48, "already capturing")) return;
  if (State == vsPlayer) ClosePlayer();
  if (!RebuildGraph(vsCapture)) {
    State = vsIdle;
    ReportError(*this, false, kError, 57, "cannot start AVI capture");
  }
}

// Most setters share one pattern: an unchanged value ends the case early and so spares a rebuild,
// a new one is stored and then passed on through Refresh. A rejected argument leaves the stored
// setting as it was.
void TVG::RunCommand(const TVGQueueItem& item) {
  const bool graphExists = State != vsIdle;
  switch (item.Command) {
    case vcClosePlayer:
      ClosePlayer();
      break;
    case vcPlayFastForward:
    case vcPlayFastBackward:
    case vcStepBackward:
    case vcRunPlayer:
      if (Owner) {
        PlayerCommand(*Owner, item.Command);
      } else {
        ReportIf(*this, State != vsPlayer, kLogOnly, 6, "no clip opened");
      }
      break;
    case vcPausePlayer:
    case vcStopPlayer:
      if (Owner) {
        PlayerCommand(*Owner, item.Command);
      } else {
        ReportIf(*this, State != vsPlayer, kLogOnly, 6, "not playing");
      }
      break;
    case vcOpenPlayer:
      if (!CheckStateAllows(*this, kAllowPreview | kAllowPlayer | 1)) break;
      if (State == vsPlayer) ClosePlayer();
      if (State != vsIdle) ClearGraph();
      {
        ScopedBusy busy(*this);
        // Set before the call so that OpenPlayerGraph already sees the player state. If it fails
        // or is not set, ClearGraph takes the engine back to vsIdle.
        State = vsPlayer;
        if (!OpenPlayerGraph || !OpenPlayerGraph()) ClearGraph();
      }
      break;
    case vcRecompress:
      if (Owner) {
        RecompressCommand(*Owner, item.StringArg1, item.StringArg2);
      } else {
        CheckStateAllows(*this, kAllowPreview | 1);
      }
      break;
    case vcSetFrameRate: {
      if (item.DoubleArg < 0) break;
      // Rates are kept as whole hundredths, 29.97 as 2997, which makes the comparison below exact.
      // Rounding keeps a product just under a whole number from losing a hundredth.
      const int hundredths = static_cast<int>(std::lround(item.DoubleArg * 100));
      if (hundredths == FrameRate()) break;
      FrameRate() = hundredths;
      // For DV the rate is already stored, but the warning takes the place of the rebuild.
      if (ReportIf(*this, IsDV(), kWarning, 13, "does not apply to DV")) break;
      Refresh("dsfr");
      break;
    }
    case vcSetAnalogStandard: {
      const int count = AnalogStandardCount ? AnalogStandardCount() : 0;
      // Zero from a callback that is set means the device has no standards, and the setting is
      // cleared quietly. Without a callback count is 0 too, but then every index is reported as
      // out of range below.
      if (count == 0 && AnalogStandardCount) {
        // A device without standards keeps none.
        VideoSettings[kSetANTVFormat].IntValue = 0;
        break;
      }
      if (ReportIf(*this, item.IntArg < 0 || item.IntArg >= count, kError, 35,
                   "set analog standard: index out of range")) {
        break;
      }
      AnalogVideoStandard = item.IntArg;
      if (ApplyAnalogStandard) ApplyAnalogStandard(item.IntArg);
      Refresh("dsavs");
      break;
    }
    case vcSetAudioCompressor:
      if (ReportIf(*this, item.IntArg < 0, kError, 35, "index out of range")) break;
      // Only stored, with no Refresh: a running preview goes on unchanged.
      AudioCompressor = item.IntArg;
      break;
    case vcSetAudioDevice: {
      // An index outside the list changes nothing (reported unless the list is empty).
      const int count = DeviceListsReady() ? AudioDevices().GetCount() : 0;
      if (item.IntArg < 0 || item.IntArg >= count) {
        ReportIf(*this, count > 0, kError, 35, "Audio device index out of range " + QString::number(AudioDevice));
        break;
      }
      AudioDevice = item.IntArg;
      // Compared with the bound device, not the last choice. If device 0 is bound and 1 was picked
      // during a capture, picking 0 again simply withdraws the change.
      if (AudioDevice == BoundAudioDevice) break;
      if (graphExists && Items && Items->AudioCapture) {
        // The graph streams from the old device: it changes with the graph.
        Refresh("dsadev");
      } else {
        // Idle, or a graph without sound (a preview): the old device keeps its
        // settings, the new one brings its own (its inputs among them) at once.
        SaveAudioSettings(*this);
        ApplyAudioDevice();
      }
      break;
    }
    case vcDVReduceFrameRate:
      if (item.BoolArg == DVReduceFrameRate) break;
      DVReduceFrameRate = item.BoolArg;
      Refresh("dvrfr");
      break;
    case vcDVUseExternalAudio:
      if (item.BoolArg == DVUseExternalAudio) break;
      DVUseExternalAudio = item.BoolArg;
      Refresh("dvuea");
      break;
    case vcAudioRendering:
      if (item.BoolArg == AudioRendering) break;
      AudioRendering = item.BoolArg;
      if (BoundAudioDevice >= 0) Refresh("dsar");
      break;
    case vcSetVideoCompressor:
      if (ReportIf(*this, item.IntArg < 0, kError, 35, "VideoCompressor index out of range")) break;
      VideoCompressor = item.IntArg;
      break;
    case vcSetVideoInput:
      SetVideoInputCommand(*this, item.IntArg);
      break;
    case vcSetVideoDevice: {
      const int count = VideoDeviceCount ? VideoDeviceCount() : 0;
      // With an empty list any index gets through; ApplyVideoDevice then reports a negative one or
      // raises OnNoVideoDevices.
      if (ReportIf(*this, count > 0 && (item.IntArg < 0 || item.IntArg >= count), kError, 35,
                   "video device index out of range " + QString::number(VideoDevice))) {
        break;
      }
      VideoDevice = item.IntArg;
      if (VideoDevice == BoundVideoDevice) break;
      if (graphExists) {
        Refresh("dsvdev");
      } else {
        // Idle: the old device keeps its settings, the new one brings its own.
        SaveVideoSettings(*this);
        ApplyVideoDevice();
      }
      break;
    }
    case vcSetVideoSize: {
      if (item.IntArg == VideoSize()) break;
      VideoSize() = item.IntArg;
      int width = 0;
      int height = 0;
      // When idle there is no graph to give the new size, so it is taken from the list entry and
      // the window is laid out at once.
      if (State == vsIdle && GetSizeOfEntry(*this, item.IntArg, width, height)) {
        VideoWidth = width;
        VideoHeight = height;
        if (LayoutVideoWindow) LayoutVideoWindow();
      }
      // A nearest size with both sides set takes precedence: the chosen entry is stored, but the
      // graph is not rebuilt for it.
      if (ReportIf(*this, NearestWidth != 0 && NearestHeight != 0, kWarning, 3,
                   QString("disable nearest video size first (currently set to %1x%2)")
                       .arg(NearestWidth)
                       .arg(NearestHeight))) {
        break;
      }
      Refresh("dsvsz");
      break;
    }
    case vcSetVideoSubtype:
      if (item.IntArg == VideoSubtype()) break;
      VideoSubtype() = item.IntArg;
      Refresh("dsvsty");
      break;
    case vcColorKeyEnabled:
      if (item.BoolArg == ColorKeyEnabled) break;
      ColorKeyEnabled = item.BoolArg;
      Refresh("scke");
      break;
    case vcShowDialog:
      if (Owner) ShowDialogCommand(*Owner, item.IntArg);
      // The dialog's outcome is not looked at here, so the preview is rebuilt even if nothing was
      // changed. Numbers 0, 7, 8 and 10 leave it running.
      if (State == vsPreview && item.IntArg != 0 && item.IntArg != 7 && item.IntArg != 8 && item.IntArg != 10) {
        State = vsPreview;
        Refresh("dd");
      }
      break;
    case vcStartCapture:
      StartCapture();
      break;
    case vcStartPreview:
      StartPreview();
      break;
    case vcStopCapture:
      if (Owner) {
        StopCaptureCommand(*Owner);
        break;
      }
      if (ReportIf(*this, State != vsCapture, kError, 61, "not capturing")) break;
      {
        ScopedBusy busy(*this);
        ClearGraph();
      }
      break;
    case vcStopPreview:
      if (!CheckStateAllows(*this, kAllowPreview)) break;
      {
        ScopedBusy busy(*this);
        ClearGraph();
      }
      break;
    case vcNearestVideoSize: {
      // Width sits in the low 16 bits and height in the high 16: 320x240 arrives as 240 * 65536 +
      // 320 = 15728960. The mask after the shift removes sign bits when the height is 32768 or
      // more. A zero in either half turns the nearest size off.
      NearestWidth = item.IntArg & 0xFFFF;
      NearestHeight = (item.IntArg >> 16) & 0xFFFF;
      NearestExact = NearestWidth != 0 && NearestHeight != 0 && item.BoolArg;
      if (State == vsIdle) {
        ApplyIdleVideoSize(*this);
      } else if (CheckStateAllows(*this, kAllowPreview)) {
        Refresh("dunv");
      }
      break;
    }
    case vcFrameGrabber:
      if (item.IntArg == FrameGrabber) break;
      FrameGrabber = item.IntArg;
      Refresh("dsfg");
      break;
    case vcReducePreviewCPULoad:
      if (item.BoolArg == ReducePreviewCPULoad) break;
      ReducePreviewCPULoad = item.BoolArg;
      Refresh("rpcpul");
      break;
    default:
      break;  // 22 and unknown numbers: no effect
  }
}
