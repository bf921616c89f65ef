/*
 * Puts a Qt widget surface over the capture engine: property setters and methods either write a
 * value at once or issue a command to the engine, and getters read the engine's state or the
 * widget's own fields. The constructor builds the engine, gives it timers and hooks and queues a
 * start-up pass; the destructor takes the graph down before the members go. Overlay settings live
 * in the widget and reach the frame tap as one complete configuration whenever one changes. Layout
 * changes go through the video window, and events with two fixed numbers bring graph events and
 * the start-up pass back into the widget.
 */
#include "capture/video/video_cap.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QTimer>
#include <vector>

#include "capture/video/cap_devices.h"
#include "capture/video/capture_graph.h"
#include "capture/video/device_controls.h"
#include "capture/video/frame_grab.h"
#include "capture/video/frame_tap.h"
#include "capture/video/player.h"
#include "capture/video/video_engine.h"
#include "capture/video/video_log.h"
#include "capture/video/video_window.h"

using namespace endo::capture;

namespace {

// Messages the control handles, by their fixed numbers.
constexpr QEvent::Type kGraphEventMessage = static_cast<QEvent::Type>(23501);
// Both numbers lie in the range Qt leaves to applications (1000 to 65535), so they cannot collide
// with Qt's own event types.
constexpr QEvent::Type kStartupPassMessage = static_cast<QEvent::Type>(48656);
constexpr int kFrameTimerMs = 10;
constexpr int kTuningTimerMs = 100;
constexpr char kMotionDetectorClass[] = "TMotionDetector";
constexpr int kEscapeKey = 27;

// Shared by all controls of the process, so a second control does not queue the start-up pass
// again.
bool startupPassQueued = false;

}  // namespace

// The set-up between BusyEnter and BusyLeave runs with the engine marked busy. The timers get
// their intervals here but are not started.
TVideoCap::TVideoCap(QWidget* parent) : QWidget(parent), engine_(std::make_unique<TVG>(this)) {
  resize(240, 320);
  storagePath_ = QDir::currentPath();
  engine_->BusyEnter();
  engine_->FrameTimer = new QTimer(this);
  engine_->FrameTimer->setInterval(kFrameTimerMs);
  engine_->TuningTimer = new QTimer(this);
  engine_->TuningTimer->setInterval(kTuningTimerMs);
  engine_->PlayerTimer = new QTimer(this);
  InitializeGlobals();
  // Answers 0 until the device lists are ready, so asking early does not touch unfinished lists.
  engine_->VideoDeviceCount = [] { return DeviceListsReady() ? VideoDevices().GetCount() : 0; };
  InstallDeviceHooks(*engine_);
  engine_->ClearGraph();
  WriteProcessLog("+", "component initialized");
  SyncManager()->RegisterGrabber(this);
  if (!startupPassQueued) {
    // The first idle moment of the event loop runs the start-up pass once.
    startupPassQueued = true;
    // The queued connection makes the pass run from the event loop, after this constructor has
    // returned, even when the call is made on the GUI thread.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &StartupIdlePass, Qt::QueuedConnection);
  }
  InstallCaptureGraph(*this);
  // The overlay setters publish only when called, so the default settings have to be handed to the
  // tap once here.
  PublishOverlay();
  engine_->BusyLeave();
  // Set last: until then event() and keyReleaseEvent() pass everything to QWidget, so no handler
  // works on a half-built control.
  constructedAtRunTime_ = true;
}

// The order matters: the flag goes up first so that engine code running during the teardown can
// see it, waiting commands are dropped rather than run, and only then is the graph cleared.
TVideoCap::~TVideoCap() {
  engine_->Destroying = true;
  if (SyncManager()) SyncManager()->UnregisterGrabber(this);
  engine_->CommandQueue.clear();
  // Stops and joins the graph before anything of the control goes away.
  engine_->ClearGraph();
  // The timers are children of the widget and outlive engine_, because members are destroyed
  // before the QWidget base deletes its children. They are stopped while the engine still exists.
  engine_->FrameTimer->stop();
  engine_->TuningTimer->stop();
  engine_->PlayerTimer->stop();
}

bool TVideoCap::AutoRefreshPreview() const { return engine_->AutoRefreshPreview; }
void TVideoCap::SetAutoRefreshPreview(bool v) { engine_->AutoRefreshPreview = v; }

// Negative sizes are ignored without a report, while 0 is stored. An idle control takes its size
// from ApplyIdleVideoSize; in any other state the video window is laid out again.
void TVideoCap::SetPreviewZoomSize(int v) {
  if (v < 0) return;
  previewZoomSize_ = v;
  if (engine_->State == vsIdle) {
    ApplyIdleVideoSize(*engine_);
  } else {
    Relayout();
  }
}

bool TVideoCap::ColorKeyEnabled() const { return engine_->ColorKeyEnabled; }
// Goes through the engine as a command, which may have to wait, so the getter can still return the
// old value right after this call.
void TVideoCap::SetColorKeyEnabled(bool v) { engine_->IssueBool(vcColorKeyEnabled, v); }
bool TVideoCap::ReducePreviewCPULoad() const { return engine_->ReducePreviewCPULoad; }
void TVideoCap::SetReducePreviewCPULoad(bool v) { engine_->IssueBool(vcReducePreviewCPULoad, v); }
TCursor TVideoCap::BusyCursor() const { return engine_->BusyCursorValue; }
void TVideoCap::SetBusyCursor(TCursor v) { engine_->BusyCursorValue = v; }
TCursor TVideoCap::NormalCursor() const { return engine_->NormalCursorValue; }
void TVideoCap::SetNormalCursor(TCursor v) { engine_->NormalCursorValue = v; }

int TVideoCap::VideoDevice() const { return engine_->VideoDevice; }
void TVideoCap::SetVideoDevice(int v) {
  if (v < 0) return;
  engine_->IssueInt(vcSetVideoDevice, v);
}
int TVideoCap::AudioDevice() const { return engine_->AudioDevice; }
void TVideoCap::SetAudioDevice(int v) {
  if (v < 0) return;
  engine_->IssueInt(vcSetAudioDevice, v);
}

// The graph is refreshed only when an audio device is bound to it; otherwise the format is just
// stored.
void TVideoCap::SetAudioFormat(TAudioFormat v) {
  if (v == audioFormat_) return;
  audioFormat_ = v;
  if (engine_->BoundAudioDevice >= 0) engine_->Refresh("saf");
}

bool TVideoCap::StoreDeviceSettingsInRegistry() const { return engine_->StoreDeviceSettingsInRegistry; }
void TVideoCap::SetStoreDeviceSettingsInRegistry(bool v) { engine_->StoreDeviceSettingsInRegistry = v; }

bool TVideoCap::AudioRendering() const { return engine_->AudioRendering; }
void TVideoCap::SetAudioRendering(bool v) { engine_->IssueBool(vcAudioRendering, v); }
bool TVideoCap::DVReduceFrameRate() const { return engine_->DVReduceFrameRate; }
void TVideoCap::SetDVReduceFrameRate(bool v) { engine_->IssueBool(vcDVReduceFrameRate, v); }
bool TVideoCap::DVUseExternalAudio() const { return engine_->DVUseExternalAudio; }
void TVideoCap::SetDVUseExternalAudio(bool v) { engine_->IssueBool(vcDVUseExternalAudio, v); }

// Folder creation is put off until the path is first read after a change. The stale flag is
// cleared before the attempt, so a failure is reported once and later reads return the path
// without trying again. The file sequences are rescanned only when the folder exists.
QString TVideoCap::StoragePath() {
  if (storagePathStale_) {
    storagePathStale_ = false;
    // An empty path is reported like any folder that cannot be made.
    if (!storagePath_.isEmpty()) ForceDirectories(storagePath_);
    if (!ReportIf(*engine_, !DirectoryExists(storagePath_), kError, 18, "cannot create directory " + storagePath_)) {
      RescanSequences();
    }
  }
  return storagePath_;
}

// Setting the same path again does not mark it stale, so it does not bring about a new attempt to
// create the folder.
void TVideoCap::SetStoragePath(const QString& v) {
  if (v == storagePath_) return;
  storagePath_ = v;
  storagePathStale_ = true;
}

// Sequence numbers are kept per folder, prefix and extension, so a new folder or prefix affects
// the grabbed pictures as well as the capture files.
void TVideoCap::RescanSequences() {
  if (!SyncManager()) return;
  for (const QString& ext : {QStringLiteral("bmp"), QStringLiteral("jpg"), captureFileExt_}) {
    SyncManager()->RescanSequence(storagePath_, autoFilePrefix_, ext);
  }
}

// Only the capture extension's sequence depends on this value; those of "bmp" and "jpg" are left
// alone.
void TVideoCap::SetCaptureFileExt(const QString& v) {
  if (v == captureFileExt_) return;
  captureFileExt_ = v;
  if (SyncManager()) SyncManager()->RescanSequence(storagePath_, autoFilePrefix_, captureFileExt_);
}

void TVideoCap::SetAutoFilePrefix(const QString& v) {
  autoFilePrefix_ = v;
  RescanSequences();
}

void TVideoCap::SetAVICaptureCanPause(bool v) {
  if (v == aviCaptureCanPause_) return;
  aviCaptureCanPause_ = v;
  ReportIf(*engine_, engine_->State == vsCapture && v != runningCaptureCanPause_, kWarning, 60,
           "AVI capture needs to be restarted");
}

TFrameGrabber TVideoCap::FrameGrabber() const { return static_cast<TFrameGrabber>(engine_->FrameGrabber); }
void TVideoCap::SetFrameGrabber(TFrameGrabber v) { engine_->IssueInt(vcFrameGrabber, v); }

// Count and interval are passed along at this moment. A later SetBurstCount or SetBurstInterval
// changes only the stored field and reaches the tap with the next call of this method.
void TVideoCap::SetBurstMode(bool v) { engine_->Tap->SetBurst(v, burstCount_, burstInterval_); }
bool TVideoCap::BurstMode() const { return engine_->Tap->BurstMode(); }
int TVideoCap::BurstCountLeft() const { return engine_->Tap->BurstLeft(); }
int TVideoCap::BurstIntervalLeft() const { return engine_->Tap->IntervalLeft(); }

// Builds a new configuration each time instead of altering the one handed over before, so a holder
// of the earlier one keeps a consistent set of values. Every setter of a field read here must call
// this, or its change stays unseen by the tap.
void TVideoCap::PublishOverlay() {
  auto config = std::make_shared<TOverlayConfig>();
  config->InvertedColors = invertedColors_;
  config->TextEnabled = textOnFrameEnabled_;
  config->Segments = ParseTextOnFrame(textOnFrameString_);
  config->Font = textOnFrameFont_;
  config->FontColor = textOnFrameFontColor_;
  config->BkColor = textOnFrameBkColor_;
  config->Transparent = textOnFrameTransparent_;
  config->Align = textOnFrameAlign_;
  config->Left = textLeft_;
  config->Top = textTop_;
  config->Right = textRight_;
  config->ShapesEnabled = shapeOnFrameEnabled_;
  config->Shapes = extraShapes_;
  // Travels with the overlay although it concerns grabbing, which is why its setter publishes too.
  config->CaptureBeforeDrawing = frameCaptureBeforeDrawing_;
  engine_->Tap->SetOverlay(std::move(config));
}

// Does nothing only while the control is idle and has no video window yet. resizeEvent is
// stricter: it needs both an existing window and a state other than idle.
void TVideoCap::Relayout() {
  if (engine_->VideoWindow != nullptr || engine_->State != vsIdle) VideoWindowOf(*this)->Layout();
}

void TVideoCap::SetAutoSize(bool v) {
  autoSize_ = v;
  Relayout();
}

void TVideoCap::SetAlign(TAlign v) {
  align_ = v;
  Relayout();
}

void TVideoCap::SetFullScreenPreview(bool v) {
  if (v == fullScreenPreview_) return;
  fullScreenPreview_ = v;
  Relayout();
}

void TVideoCap::SetBorderStyle(TBorderStyle v) {
  borderStyle_ = v;
  Relayout();
}

void TVideoCap::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (engine_->VideoWindow != nullptr && engine_->State != vsIdle) VideoWindowOf(*this)->Layout();
}

void TVideoCap::RunPlayer() { engine_->Issue(vcRunPlayer); }
void TVideoCap::PausePlayer() { engine_->Issue(vcPausePlayer); }
void TVideoCap::StopPlayer() { engine_->Issue(vcStopPlayer); }
void TVideoCap::ClosePlayer() { engine_->Issue(vcClosePlayer); }
void TVideoCap::PlayerFastForward() { engine_->Issue(vcPlayFastForward); }
void TVideoCap::PlayerFastBackward() { engine_->Issue(vcPlayFastBackward); }
void TVideoCap::PlayerStepBackward() { engine_->Issue(vcStepBackward); }

// The two file names travel in the queue item itself, so the command still has them if it runs
// later.
void TVideoCap::Recompress(const QString& source, const QString& dest) {
  TVGQueueItem item(vcRecompress);
  item.StringArg1 = source;
  item.StringArg2 = dest;
  engine_->Issue(item);
}

bool TVideoCap::CaptureFrameTo(TFrameCaptureDest dest, const QString& fileName) {
  return RequestFrameCapture(*this, dest, fileName);
}

QString TVideoCap::GetLastCaptureFileName() const { return engine_->LastCaptureFile; }
QString TVideoCap::GetLastGrabFileName() const { return engine_->LastGrabFile; }
QString TVideoCap::GetLastBurstFileName() const { return engine_->LastBurstFile; }

// Ignored unless a clip is open and no progress is active. Frames count from 1, so 0 and negatives
// seek to frame 1, whereas SetPlayerTimePosition ignores a negative time.
void TVideoCap::SetPlayerFramePosition(int64_t frame) {
  if (engine_->State != vsPlayer || engine_->ProgressActive || !engine_->Player) return;
  engine_->Player->SeekFrame(frame <= 0 ? 1 : frame);
}

void TVideoCap::SetPlayerTimePosition(int64_t time) {
  if (engine_->State != vsPlayer || engine_->ProgressActive || !engine_->Player || time < 0) return;
  engine_->Player->SeekTime(time);
}

// Returns 0 without an open clip, a value outside the frame numbering that starts at 1.
int64_t TVideoCap::GetPlayerFramePosition() const {
  return engine_->State == vsPlayer && engine_->Player ? engine_->Player->FramePosition() : 0;
}

int64_t TVideoCap::GetPlayerTimePosition() const {
  return engine_->State == vsPlayer && engine_->Player ? engine_->Player->TimePosition() : 0;
}

int64_t TVideoCap::GetPlayerFrameCount() const {
  return engine_->State == vsPlayer && engine_->Player ? engine_->Player->FrameCount() : 0;
}

// The same flag makes the two position setters ignore their calls.
bool TVideoCap::GetPlayerClosing() const { return engine_->ProgressActive; }

QString TVideoCap::GetPlayerOpenError() const { return engine_->PlayerOpenError; }

// A refused object also clears the detector set before. The test looks at the start of the most
// derived meta-object class name: "TMotionDetectorX" passes, while a subclass with another name or
// a name with a namespace in front does not. The pointer is stored without taking ownership.
void TVideoCap::SetMotionDetector(QObject* v) {
  const bool accepted = v != nullptr && QByteArray(v->metaObject()->className()).startsWith(kMotionDetectorClass);
  motionDetector_ = accepted ? v : nullptr;
}

void TVideoCap::StartPreview() { engine_->Issue(vcStartPreview); }
void TVideoCap::StopPreview() { engine_->Issue(vcStopPreview); }
void TVideoCap::StartCapture() { engine_->Issue(vcStartCapture); }
void TVideoCap::StopCapture() { engine_->Issue(vcStopCapture); }

// The state is checked before the command is issued, so a refused call leaves nothing waiting in
// the queue.
void TVideoCap::OpenPlayer() {
  if (!CheckStateAllows(*engine_, kAllowPreview | kAllowPlayer | 1)) return;
  engine_->Issue(vcOpenPlayer);
}

void TVideoCap::SetFrameRate(double value) {
  if (value < 0) return;
  engine_->IssueDouble(vcSetFrameRate, value);
}

void TVideoCap::SetAnalogVideoStandard(int index) {
  if (index < 0) return;
  engine_->IssueInt(vcSetAnalogStandard, index);
}

void TVideoCap::SetVideoCompressor(int index) {
  if (index < 0) return;
  engine_->IssueInt(vcSetVideoCompressor, index);
}

void TVideoCap::SetVideoInput(int index) {
  if (index < 0) return;
  engine_->IssueInt(vcSetVideoInput, index);
}

void TVideoCap::SetVideoSize(int index) {
  if (index < 0) return;
  engine_->IssueInt(vcSetVideoSize, index);
}

void TVideoCap::SetVideoSubtype(int index) {
  if (index < 0) return;
  engine_->IssueInt(vcSetVideoSubtype, index);
}

void TVideoCap::ShowDialog(int index) { engine_->IssueInt(vcShowDialog, index); }

int TVideoCap::GetCurrentState() const { return engine_->State; }
bool TVideoCap::IsBusy() const { return engine_->Busy; }
// The engine keeps the rate in hundredths of a frame per second: 2997 becomes 29.97.
double TVideoCap::GetFrameRate() const { return engine_->FrameRate() / 100.0; }
int TVideoCap::GetVideoCompressor() const { return engine_->VideoCompressor; }

QString TVideoCap::GetVideoCompressorName() const {
  return DeviceListsReady() ? VideoCompressors().GetName(engine_->VideoCompressor) : QString();
}

QString TVideoCap::GetAudioCompressorName() const {
  return DeviceListsReady() ? AudioCompressors().GetName(engine_->AudioCompressor) : QString();
}
int TVideoCap::GetVideoInput() const { return engine_->VideoInput(); }
int TVideoCap::GetVideoSize() const { return engine_->VideoSize(); }
int TVideoCap::GetVideoSubtype() const { return engine_->VideoSubtype(); }

QString TVideoCap::GetVideoSizes() const { return VideoSizesText(*engine_); }
QString TVideoCap::GetVideoSubtypes() const { return VideoSubtypesText(*engine_); }

// Every name is followed by a line break, the last one too, so splitting the text at line breaks
// gives an empty entry at the end.
QString TVideoCap::GetAnalogVideoStandards() const {
  QString text;
  for (const QString& name : AnalogStandardList(*engine_)) text += name + '\n';
  return text;
}

int TVideoCap::GetAnalogVideoStandard() const { return CurrentAnalogStandardIndex(*engine_); }
QString TVideoCap::GetVideoInputs() const { return engine_->Text("VideoInputs"); }
// The namespace must be spelled out in these forwarders: inside the class the plain name finds the
// member, which hides the free function of the same name.
int TVideoCap::GetProcAmpMin(int index) const { return endo::capture::GetProcAmpMin(*engine_, index); }
int TVideoCap::GetProcAmpMax(int index) const { return endo::capture::GetProcAmpMax(*engine_, index); }
int TVideoCap::GetProcAmpStep(int index) const { return endo::capture::GetProcAmpStep(*engine_, index); }
int TVideoCap::GetProcAmpDefault(int index) const { return endo::capture::GetProcAmpDefault(*engine_, index); }
int TVideoCap::GetProcAmpValue(int index) const { return endo::capture::GetProcAmpValue(*engine_, index); }
bool TVideoCap::SetProcAmpValue(int index, int value) { return endo::capture::SetProcAmpValue(*engine_, index, value); }
bool TVideoCap::IsProcAmpAvailable(int index) const { return endo::capture::IsProcAmpAvailable(*engine_, index); }
bool TVideoCap::GetProcAmpAuto() const { return engine_->Flag("ProcAmp_Auto"); }
void TVideoCap::SetProcAmpAuto(bool value) { endo::capture::SetProcAmpAuto(*engine_, value); }
void TVideoCap::SetAudioInput(int index) { endo::capture::SetAudioInput(*engine_, index); }
void TVideoCap::SetAudioInputLevel(int level) { endo::capture::SetAudioInputLevel(*engine_, level); }
QString TVideoCap::GetAudioInputs() const { return engine_->AudioText("AudioInputs"); }
int TVideoCap::GetAudioInput() const { return engine_->AudioSetting("AudioInput"); }
bool TVideoCap::SoundDeviceLostOnly() const { return engine_->LastDevicesLost == 2; }
int TVideoCap::AudioUnavailable() const { return engine_->AudioUnavailable; }
int64_t TVideoCap::GetLastCaptureSoundLostRuns() const { return engine_->CaptureSoundLostRuns; }
// Microseconds are cut down to whole milliseconds: 1999 gives 1, and 999 gives 0 even though the
// run count may be above 0.
int64_t TVideoCap::GetLastCaptureSoundLostMs() const { return engine_->CaptureSoundLostUs / 1000; }
bool TVideoCap::IsDigitalVideoIn() const { return engine_->IsDV(); }

bool TVideoCap::event(QEvent* e) {
  if (constructedAtRunTime_) {
    if (e->type() == kStartupPassMessage) {
      StartupIdlePass();
      return true;
    }
    // Nothing is read from the event itself; it only tells the engine to work through its graph
    // events on the widget's thread.
    if (e->type() == kGraphEventMessage) {
      engine_->DrainGraphEvents();
      return true;
    }
  }
  return QWidget::event(e);
}

// Keys are looked at only while the graph's run state is above 0; the base class gets the event in
// either case.
void TVideoCap::keyReleaseEvent(QKeyEvent* e) {
  if (constructedAtRunTime_ && engine_->GraphRunState > 0) {
    // Escape is mapped by hand to 27. Other keys give the first character of their text, or 0 when
    // they have no text or the character lies outside Latin-1.
    char key = static_cast<char>(e->key() == Qt::Key_Escape ? kEscapeKey
                                                            : (e->text().isEmpty() ? 0 : e->text()[0].toLatin1()));
    // The handler gets the key by reference and runs before the test below: setting it to 0 keeps
    // full screen on Escape, and setting it to 27 leaves full screen on another key.
    if (OnFullScreenKeyPress) OnFullScreenKeyPress(this, key);
    if (key == kEscapeKey) SetFullScreenPreview(false);
  }
  QWidget::keyReleaseEvent(e);
}
