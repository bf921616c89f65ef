#pragma once
// TVG: the engine of one TVideoCap. Every operation of the control that
// changes the graph is a numbered command; the gate runs it at once or
// queues it while the engine is busy, and the queue drains, in issue order,
// when the engine leaves its last busy section.
//
// Busy and draining follow this engine's own nesting; the busy counter
// shared by all engines of the process only drives the cursor, so one
// engine's work never holds another's gate. While items wait or a drain
// runs, new commands queue behind them.
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "capture/video/cap_settings.h"
#include "capture/video/video_cap_types.h"
#include "platform/video/media_graph.h"

class QTimer;
class QWidget;
class TVideoCap;

namespace endo::capture {
struct TCaptureItems;
class TCrossbar;
class TFrameTap;
class TGrabberSlots;
struct TExtraFilterSlot;
class TClipPlayer;
}  // namespace endo::capture

// Command numbers.
enum TVideoCommand {
  vcClosePlayer = 1,
  vcPlayFastForward = 2,
  vcPlayFastBackward = 3,
  vcOpenPlayer = 4,
  vcPausePlayer = 5,
  vcRecompress = 6,
  vcRunPlayer = 7,
  vcStepBackward = 8,
  vcSetFrameRate = 9,
  vcSetAnalogStandard = 10,
  vcSetAudioCompressor = 11,
  vcSetAudioDevice = 12,
  vcDVReduceFrameRate = 13,
  vcDVUseExternalAudio = 14,
  vcAudioRendering = 15,
  vcSetVideoCompressor = 16,
  vcSetVideoInput = 17,
  vcSetVideoDevice = 18,
  vcSetVideoSize = 19,
  vcSetVideoSubtype = 20,
  vcColorKeyEnabled = 21,
  vcShowDialog = 23,
  vcStartCapture = 24,
  vcStartPreview = 25,
  vcStopCapture = 26,
  vcStopPlayer = 27,
  vcStopPreview = 28,
  vcNearestVideoSize = 29,
  vcFrameGrabber = 30,
  vcReducePreviewCPULoad = 31,
};

// Frames lost on their way from the device to the file, by the place that
// lost them.
struct TDroppedFrames {
  int64_t Device = 0;       // by the device itself (the gaps it reported)
  int64_t DeviceQueue = 0;  // met the device source's full queue
  int64_t Damaged = 0;      // could not be converted
  int64_t WriterQueue = 0;  // met the writer's full queue (or a failed file)
  int64_t Total() const { return Device + DeviceQueue + Damaged + WriterQueue; }
  bool operator==(const TDroppedFrames&) const = default;
};

struct TVGQueueItem {
  TVGQueueItem(int command = 0) : Command(command) {}  // NOLINT: a number is an item
  int Command = 0;
  bool BoolArg = false;
  int IntArg = 0;
  double DoubleArg = 0;
  QString StringArg1;  // command 6 only
  QString StringArg2;
};

class TVG {
 public:
  explicit TVG(TVideoCap* owner);
  ~TVG();
  TVG(const TVG&) = delete;
  TVG& operator=(const TVG&) = delete;

  TVideoCap* Owner = nullptr;
  bool AutoRefreshPreview = false;
  bool Busy = false;
  TCursor BusyCursorValue = crHourGlass;
  TCursor NormalCursorValue = crDefault;
  std::deque<TVGQueueItem> CommandQueue;
  int State = vsIdle;
  bool Destroying = false;
  int GraphRunState = 0;  // 0 stopped, 1 paused, 2 running
  int PreviousState = vsIdle;
  // Set on the streaming thread, read and cleared by the frame timer.
  std::atomic<bool> DeferredWork{false};
  std::atomic<bool> DeviceLostPending{false};
  // Which devices went away since the deferred work last ran: 1 the video
  // device, 2 the audio device.
  std::atomic<int> DevicesLost{0};
  // What the deferred work took from DevicesLost for the OnDeviceLost it fires.
  int LastDevicesLost = 0;
  std::atomic<bool> DiskFullPending{false};
  std::atomic<bool> EndOfStreamPending{false};
  std::atomic<bool> DelayRingFullPending{false};
  std::atomic<bool> DelayRingFilled{false};
  bool RestartInProgress = false;
  QTimer* FrameTimer = nullptr;
  QTimer* PlayerTimer = nullptr;
  bool TuningTickActive = false;
  QTimer* TuningTimer = nullptr;

  // The current devices' settings.
  TVideoRegSave VideoSettings;
  TAudioRegSave AudioSettings;
  bool StoreDeviceSettingsInRegistry = true;
  int& FrameRate() { return VideoSettings[kSetFrameRate].IntValue; }  // hundredths of a frame per second
  int& VideoSize() { return VideoSettings[kSetVideoSize].IntValue; }
  int& VideoInput() { return VideoSettings[kSetVideoInput].IntValue; }
  int& VideoSubtype() { return VideoSettings[kSetVideoSubtype].IntValue; }
  bool& IsDV() { return VideoSettings[kSetIsDigitalVideoIn].BoolValue; }
  static constexpr int kSetIsDigitalVideoIn = 4;
  static constexpr int kSetVideoSize = 30;
  static constexpr int kSetVideoInput = 31;
  static constexpr int kSetVideoSubtype = 33;
  static constexpr int kSetFrameRate = 34;
  static constexpr int kSetANTVFormat = 42;

  int AnalogVideoStandard = 0;
  int AudioCompressor = -1;
  int VideoCompressor = -1;
  int VideoDevice = 0;
  int BoundVideoDevice = -1;
  int AudioDevice = 0;
  int BoundAudioDevice = -1;
  bool ColorKeyEnabled = false;
  int FrameGrabber = fg_BothStreams;
  bool ReducePreviewCPULoad = false;
  bool DVReduceFrameRate = false;
  bool DVUseExternalAudio = false;
  bool AudioRendering = false;
  int NearestWidth = 0;
  int NearestHeight = 0;
  bool NearestExact = false;

  // The device's format lists (sizes sorted, entry 0 of each the default)
  // and the size index the next graph uses.
  QStringList SizeList;
  QStringList SubtypeList;
  int EffectiveSizeIndex = 0;
  // The capture source of the current graph and its interfaces; the
  // snapshots of the video and audio crossbars.
  std::unique_ptr<endo::capture::TCaptureItems> Items;
  std::unique_ptr<endo::capture::TCrossbar> VideoCrossbarInfo;
  std::unique_ptr<endo::capture::TCrossbar> AudioCrossbarInfo;
  // Audio is dropped for the graph being built (no device, or it is in use).
  bool AudioOffForGraph = false;
  // Why the chosen audio device is not in the graph being built, as the
  // capture layer's VideoErrorCode (Busy when another component holds it);
  // 0 when it is, or when none is wanted.
  int AudioUnavailable = 0;
  int& Setting(const char* name);
  bool& Flag(const char* name);
  QString& Text(const char* name);
  int& AudioSetting(const char* name);
  QString& AudioText(const char* name);

  // The media graph of the current build, its video renderer, and the
  // video size its renderer connection gave.
  std::unique_ptr<endo::video::graph::Graph> MediaGraph = std::make_unique<endo::video::graph::Graph>();
  endo::video::graph::Filter* VideoRendererFilter = nullptr;
  int VideoWidth = 0;
  int VideoHeight = 0;
  bool DiscoveryRunning = false;
  // The file the current capture ends in (empty when none is prepared).
  QString CaptureTarget;
  // The file the mux writes (CaptureTarget or the preallocated file), the
  // sequence slot and number taken for an automatic name (-1, 0: none).
  QString WriteTarget;
  int SequenceSlot = -1;
  int SequenceNumber = 0;
  bool WritingStarted = false;
  bool HoldWriting = false;
  bool RecompressPending = false;
  QString LastCaptureFile;
  QString LastGrabFile;
  QString LastBurstFile;
  // The capture path's last stage before the mux (the mux is attached when
  // writing starts), the mux of the running capture and its outcome.
  endo::video::graph::Pin* CapturePathPin = nullptr;
  // The audio capture path's last stage before the mux (null: no sound is
  // recorded) and the mux's master stream (1 the audio, -1 none).
  endo::video::graph::Pin* AudioCapturePathPin = nullptr;
  int MasterStream = -1;
  endo::video::graph::Filter* CaptureMux = nullptr;
  bool CaptureWriteFailed = false;
  // What the last capture's mux did: frames in the file, frames dropped
  // (a full queue or a failed file) and frames the device lost.
  int64_t CaptureFramesWritten = 0;
  int64_t CaptureFramesDropped = 0;
  int64_t CaptureDeviceGaps = 0;
  // Every frame the last capture lost, by place.
  TDroppedFrames CaptureLosses;
  // The sound the last capture lost (silence in its file): its runs and how
  // long they lasted together.
  int64_t CaptureSoundLostRuns = 0;
  int64_t CaptureSoundLostUs = 0;
  // The stages whose counters tell the frames lost between the device and
  // the file (found when a graph is wired; the writer is CaptureMux), and
  // their count so far: read on any thread while the graph exists.
  endo::video::graph::Filter* LossSource = nullptr;
  std::vector<endo::video::graph::Filter*> LossConverters;
  TDroppedFrames DroppedFrames() const;
  // The frame path of the grabber tap, and the GUI side's flags.
  std::unique_ptr<endo::capture::TFrameTap> Tap;
  // The seven grabber slots (the RGB slot feeds Tap).
  std::unique_ptr<endo::capture::TGrabberSlots> Grabbers;
  // The application's extra filters, by location and slot.
  std::unique_ptr<std::array<std::array<endo::capture::TExtraFilterSlot, 10>, 6>> ExtraFilters;
  endo::video::graph::Filter* RpclTee = nullptr;
  bool RpclPreviewOn = true;
  int64_t LastTickFrame = -1;
  bool TickActive = false;
  bool ProgressActive = false;
  bool DeferredActive = false;
  bool GrabCompleting = false;
  int GrabDest = fc_TBitmap;
  QString GrabFileName;
  std::atomic<bool> PlayerGrabRequested{false};
  // The video window (a child of the control) and the clip player, made on first need.
  QWidget* VideoWindow = nullptr;
  std::unique_ptr<endo::capture::TClipPlayer> Player;
  // Why the last opening of a clip failed (the reader's reason); empty after one that succeeded.
  QString PlayerOpenError;

  // What the graph builders plug in; without them a build fails.
  std::function<bool(int state)> BuildGraph;
  std::function<void()> TearDownGraph;
  std::function<bool()> OpenPlayerGraph;
  std::function<void(int index)> ApplyAnalogStandard;
  std::function<int()> AnalogStandardCount;
  std::function<int()> VideoDeviceCount;
  // Device discovery and the format cache; true when they found the device's formats.
  std::function<bool()> DiscoverVideoDevice;
  std::function<bool()> DiscoverAudioDevice;
  std::function<bool()> LoadFormatCache;
  // Lays the video window out again (the renderer's size changed).
  std::function<void()> LayoutVideoWindow;

  // The gate: true when a command may run now (logs the decision).
  bool Gate(int command);
  // Runs the command now when the gate allows it, else queues it.
  void Issue(const TVGQueueItem& item);
  void Issue(int command) { Issue(TVGQueueItem{command}); }
  void IssueBool(int command, bool value);
  void IssueInt(int command, int value);
  void IssueDouble(int command, double value);
  void Enqueue(const TVGQueueItem& item);
  void Drain();
  bool Draining() const { return draining_; }

  void BusyEnter();
  void BusyLeave();
  int BusyDepth() const { return busyDepth_; }
  // Busy nesting shared by all engines (drives the cursor only).
  static int SharedBusyCount();

  // Runs a command's handler directly.
  void RunCommand(const TVGQueueItem& item);
  // Rebuilds a running preview after a setting change when AutoRefreshPreview.
  void Refresh(const QString& tag);
  // Builds the graph for a state; false (and idle) when it fails.
  bool RebuildGraph(int state);
  void ClearGraph();
  // Makes the selected video (audio) device current: binds its settings,
  // discovering it when needed, and tells the application through
  // OnChangeVideoDevice (OnChangeAudioDevice) once the device is known.
  void ApplyVideoDevice();
  void ApplyAudioDevice();
  // Once per engine, at the first idle moment or the first graph: the
  // selected devices become current when they are not yet.
  void ApplyInitialDevices();
  bool InitialDevicesApplied = false;
  // The 100 ms tick's end: switches the timer off and drains the queue.
  void TuningTickDone();
  // Points the graph's event notification at the control: one message
  // 23501 waits at a time, posted from whichever thread raised the event.
  void WireGraphEvents();
  // The control's handler of message 23501: takes every waiting event and
  // turns it into the flags the frame timer acts on.
  void DrainGraphEvents();

  void FireErrorLog(int code, const QString& severity, const QString& msg);

 private:
  void ClosePlayer();
  void StartPreview();
  void StartCapture();
  int busyDepth_ = 0;
  bool draining_ = false;
  bool applyingVideoDevice_ = false;
};

// Keeps the engine busy for a scope.
class ScopedBusy {
 public:
  explicit ScopedBusy(TVG& engine) : engine_(engine) { engine_.BusyEnter(); }
  ~ScopedBusy() { engine_.BusyLeave(); }
  ScopedBusy(const ScopedBusy&) = delete;
  ScopedBusy& operator=(const ScopedBusy&) = delete;

 private:
  TVG& engine_;
};
