#pragma once
// TVideoCap: the video capture control. It shows a capture device's preview
// inside itself or full screen, records AVI files, grabs frames and plays
// clips back. Everything that changes the graph reaches its engine (TVG) as
// a command that runs at once or waits in the engine's queue; nothing on
// this surface raises: refusals are reports through OnErrorLog.
#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "capture/video/frame_overlay.h"
#include "capture/video/video_cap_types.h"

class TVG;

class TVideoCap : public QWidget {
  Q_OBJECT

 public:
  explicit TVideoCap(QWidget* parent = nullptr);
  ~TVideoCap() override;

  TVG& Engine() { return *engine_; }

  // Events (fired only when assigned; all on the GUI thread except
  // OnDrawOverFrame).
  using TNotifyEvent = std::function<void(TVideoCap*)>;
  TNotifyEvent OnClick, OnDblClick;
  TNotifyEvent OnBacktimedFramesCountReached, OnCaptureStarted, OnChangeAudioDevice, OnChangeVideoDevice,
      OnCopyPreallocDataStarted, OnCreatePreallocFileStarted, OnDeviceLost, OnDiskFull, OnNoVideoDevices,
      OnPlayerEndOfStream, OnPlayerStarted, OnPreviewStarted, OnRecompressStarted;
  std::function<void(TVideoCap*, const QString& fileName, bool success)> OnCaptureCompleted;
  std::function<void(TVideoCap*, bool& okToStart)> OnCaptureReadyToStart;
  std::function<void(TVideoCap*, QColor colorKey)> OnColorKeyChange;
  std::function<void(TVideoCap*, bool success)> OnCopyPreallocDataCompleted, OnCreatePreallocFileCompleted,
      OnRecompressCompleted, OnTVTuningCompleted;
  std::function<void(TVideoCap*, bool isArrival, bool isVideo, const QString& name, int index)>
      OnDeviceArrivalOrRemoval;
  std::function<void(TVideoCap*, const TFrameInfo&, QImage& frame)> OnDrawOverFrame;
  std::function<void(TVideoCap*, TErrorType code, const QString& severity, const QString& msg)> OnErrorLog;
  std::function<void(TVideoCap*, const TFrameData&, TFrameCaptureDest, const QString& fileName, bool success)>
      OnFrameCaptureCompleted;
  std::function<void(TVideoCap*, const TFrameInfo&)> OnFrameProgress;
  std::function<void(TVideoCap*, char& key)> OnFullScreenKeyPress;
  std::function<void(TVideoCap*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)> OnMouseDown, OnMouseUp;
  std::function<void(TVideoCap*, Qt::KeyboardModifiers, int x, int y)> OnMouseMove;
  std::function<void(TVideoCap*, const QString& fileName)> OnPlayerFileNotFound;
  std::function<void(TVideoCap*, int sourceWidth, int sourceHeight)> OnResizeVideo;
  std::function<void(TVideoCap*, int channel, bool success, bool isWeak, int videoFrequency, int audioFrequency)>
      OnTVTuningChannel;
  std::function<void(TVideoCap*, TThirdPartyFilterList location, int index, void* intf)> OnThirdPartyFilterConnected;

  // Preview and window.
  bool AutoStartPreview() const { return autoStartPreview_; }
  void SetAutoStartPreview(bool v) { autoStartPreview_ = v; }
  bool AutoRefreshPreview() const;
  void SetAutoRefreshPreview(bool v);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v);
  TAlign Align() const { return align_; }
  void SetAlign(TAlign v);
  int PreviewZoomSize() const { return previewZoomSize_; }
  void SetPreviewZoomSize(int v);
  bool FullScreenPreview() const { return fullScreenPreview_; }
  void SetFullScreenPreview(bool v);
  bool VideoPortEnabled() const { return videoPortEnabled_; }
  void SetVideoPortEnabled(bool v) { videoPortEnabled_ = v; }
  bool ColorKeyEnabled() const;
  void SetColorKeyEnabled(bool v);
  bool ReducePreviewCPULoad() const;
  void SetReducePreviewCPULoad(bool v);
  bool TranslateMouseCoordinates() const { return translateMouseCoordinates_; }
  void SetTranslateMouseCoordinates(bool v) { translateMouseCoordinates_ = v; }
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle v);
  // The painting window has no renderer window of its own.
  unsigned VideoWindowHandle() const { return 0; }
  TCursor BusyCursor() const;
  void SetBusyCursor(TCursor v);
  TCursor NormalCursor() const;
  void SetNormalCursor(TCursor v);

  // Devices.
  int VideoDevice() const;
  void SetVideoDevice(int v);
  int AudioDevice() const;
  void SetAudioDevice(int v);
  TAudioFormat AudioFormat() const { return audioFormat_; }
  void SetAudioFormat(TAudioFormat v);
  bool AudioCapture() const { return audioCapture_; }
  void SetAudioCapture(bool v) { audioCapture_ = v; }
  bool AudioRendering() const;
  void SetAudioRendering(bool v);
  bool AutoConnectRelatedPins() const { return autoConnectRelatedPins_; }
  void SetAutoConnectRelatedPins(bool v) { autoConnectRelatedPins_ = v; }
  bool StoreDeviceSettingsInRegistry() const;
  void SetStoreDeviceSettingsInRegistry(bool v);
  bool TVAutoTuneWeakChannels() const { return tvAutoTuneWeak_; }
  void SetTVAutoTuneWeakChannels(bool v) { tvAutoTuneWeak_ = v; }
  bool DVNativeInterleavedToAVI() const { return dvNativeInterleaved_; }
  void SetDVNativeInterleavedToAVI(bool v) { dvNativeInterleaved_ = v; }
  bool DVRgb219() const { return dvRgb219_; }
  void SetDVRgb219(bool v) { dvRgb219_ = v; }
  bool DVReduceFrameRate() const;
  void SetDVReduceFrameRate(bool v);
  bool DVUseExternalAudio() const;
  void SetDVUseExternalAudio(bool v);

  // AVI capture.
  // Reading creates a stale folder with its parents; "cannot create
  // directory " + path (18) when that fails. The path is returned always.
  QString StoragePath();
  void SetStoragePath(const QString& v);
  QString CaptureFileName() const { return captureFileName_; }
  void SetCaptureFileName(const QString& v) { captureFileName_ = v; }
  QString CaptureFileExt() const { return captureFileExt_; }
  // Recomputes the next sequence number for the new extension.
  void SetCaptureFileExt(const QString& v);
  TAutoFileName AutoFileName() const { return autoFileName_; }
  void SetAutoFileName(TAutoFileName v) { autoFileName_ = v; }
  QString AutoFilePrefix() const { return autoFilePrefix_; }
  // Recomputes the next sequence numbers for "bmp", "jpg" and the capture extension.
  void SetAutoFilePrefix(const QString& v);
  bool AVICaptureCanPause() const { return aviCaptureCanPause_; }
  void SetAVICaptureCanPause(bool v);
  bool AVIFormatOpenDML() const { return aviFormatOpenDML_; }
  void SetAVIFormatOpenDML(bool v) { aviFormatOpenDML_ = v; }
  TCompressionMode CompressionMode() const { return compressionMode_; }
  void SetCompressionMode(TCompressionMode v) { compressionMode_ = v; }
  TCompressionType CompressionType() const { return compressionType_; }
  void SetCompressionType(TCompressionType v) { compressionType_ = v; }
  bool PreallocCapFileEnabled() const { return preallocEnabled_; }
  void SetPreallocCapFileEnabled(bool v) { preallocEnabled_ = v; }
  QString PreallocCapFileName() const { return preallocName_; }
  void SetPreallocCapFileName(const QString& v) { preallocName_ = v; }
  int PreallocCapFileSizeInMB() const { return preallocSizeMB_; }
  void SetPreallocCapFileSizeInMB(int v) {
    if (v > 0) preallocSizeMB_ = v;
  }
  bool PreallocCapFileRecreate() const { return preallocRecreate_; }
  void SetPreallocCapFileRecreate(bool v) { preallocRecreate_ = v; }

  // Frame grabbing.
  TFrameGrabber FrameGrabber() const;
  void SetFrameGrabber(TFrameGrabber v);
  int FrameBuffers() const { return frameBuffers_; }
  void SetFrameBuffers(int v) { frameBuffers_ = v; }
  bool FrameCaptureBeforeDrawing() const { return frameCaptureBeforeDrawing_; }
  void SetFrameCaptureBeforeDrawing(bool v) {
    frameCaptureBeforeDrawing_ = v;
    PublishOverlay();
  }
  int FrameCaptureZoomSize() const { return frameCaptureZoomSize_; }
  void SetFrameCaptureZoomSize(int v) { frameCaptureZoomSize_ = v; }
  bool BurstMode() const;
  void SetBurstMode(bool v);
  TFrameCaptureDest BurstType() const { return burstType_; }
  void SetBurstType(TFrameCaptureDest v) { burstType_ = v; }
  int BurstCount() const { return burstCount_; }
  void SetBurstCount(int v) {
    if (v >= 0) burstCount_ = v;
  }
  int BurstInterval() const { return burstInterval_; }
  void SetBurstInterval(int v) {
    if (v >= 0) burstInterval_ = v;
  }
  int BurstCountLeft() const;
  int BurstIntervalLeft() const;
  TJPEGPerformance JPEGPerformance() const { return jpegPerformance_; }
  void SetJPEGPerformance(TJPEGPerformance v) { jpegPerformance_ = v; }
  bool JPEGProgressiveDisplay() const { return jpegProgressive_; }
  void SetJPEGProgressiveDisplay(bool v) { jpegProgressive_ = v; }
  int JPEGQuality() const { return jpegQuality_; }
  void SetJPEGQuality(int v) {
    if (v >= 1 && v <= 100) jpegQuality_ = v;
  }
  QObject* MotionDetector() const { return motionDetector_; }
  // Accepted when the first 15 characters of the object's class name are
  // "TMotionDetector"; anything else stores nothing.
  void SetMotionDetector(QObject* v);

  // Overlays.
  bool InvertedColors() const { return invertedColors_; }
  void SetInvertedColors(bool v) {
    invertedColors_ = v;
    PublishOverlay();
  }
  QWidget* ShapeOnFrame() const { return shapeOnFrame_; }
  void SetShapeOnFrame(QWidget* v) { shapeOnFrame_ = v; }
  bool ShapeOnFrameEnabled() const { return shapeOnFrameEnabled_; }
  void SetShapeOnFrameEnabled(bool v) {
    shapeOnFrameEnabled_ = v;
    PublishOverlay();
  }
  // Frames of delay in recordings (0: none): the file gets each frame
  // count - 1 frames late; OnBacktimedFramesCountReached once the ring is full.
  int FrameDelayCount() const { return frameDelayCount_; }
  void SetFrameDelayCount(int v) {
    if (v >= 0) frameDelayCount_ = v;
  }
  // Shapes drawn over the frames while ShapeOnFrameEnabled (kinds 0..5).
  void SetExtraShapes(const std::vector<endo::capture::TExtraShape>& shapes) {
    extraShapes_ = shapes;
    PublishOverlay();
  }
  bool TextOnFrameEnabled() const { return textOnFrameEnabled_; }
  void SetTextOnFrameEnabled(bool v) {
    textOnFrameEnabled_ = v;
    PublishOverlay();
  }
  QString TextOnFrameString() const { return textOnFrameString_; }
  // Shows from the next frame on.
  void SetTextOnFrameString(const QString& v) {
    textOnFrameString_ = v;
    PublishOverlay();
  }
  QFont TextOnFrameFont() const { return textOnFrameFont_; }
  QColor TextOnFrameFontColor() const { return textOnFrameFontColor_; }
  void SetTextOnFrameFont(const QFont& v, QColor color) {
    textOnFrameFont_ = v;
    textOnFrameFontColor_ = color;
    PublishOverlay();
  }
  QColor TextOnFrameBkColor() const { return textOnFrameBkColor_; }
  void SetTextOnFrameBkColor(QColor v) {
    textOnFrameBkColor_ = v;
    PublishOverlay();
  }
  bool TextOnFrameTransparent() const { return textOnFrameTransparent_; }
  void SetTextOnFrameTransparent(bool v) {
    textOnFrameTransparent_ = v;
    PublishOverlay();
  }
  TTextOnFrameAlign TextOnFrameAlign() const { return textOnFrameAlign_; }
  void SetTextOnFrameAlign(TTextOnFrameAlign v) {
    textOnFrameAlign_ = v;
    PublishOverlay();
  }
  int TextOnFrame_Left() const { return textLeft_; }
  void SetTextOnFrame_Left(int v) {
    textLeft_ = v;
    PublishOverlay();
  }
  int TextOnFrame_Top() const { return textTop_; }
  void SetTextOnFrame_Top(int v) {
    textTop_ = v;
    PublishOverlay();
  }
  int TextOnFrame_Right() const { return textRight_; }
  void SetTextOnFrame_Right(int v) {
    textRight_ = v;
    PublishOverlay();
  }

  // Player.
  QString PlayerFileName() const { return playerFileName_; }
  void SetPlayerFileName(const QString& v) { playerFileName_ = v; }
  bool AutoStartPlayer() const { return autoStartPlayer_; }
  void SetAutoStartPlayer(bool v) { autoStartPlayer_ = v; }
  double PlayerSpeedRatio() const { return playerSpeedRatio_; }
  // 0 and negatives are ignored (the player's timer divides by the ratio).
  void SetPlayerSpeedRatio(double v) {
    if (v > 0) playerSpeedRatio_ = v;
  }
  int PlayerFastSeekSpeedRatio() const { return playerFastSeekSpeedRatio_; }
  void SetPlayerFastSeekSpeedRatio(int v) {
    if (v > 0) playerFastSeekSpeedRatio_ = v;
  }
  bool PlayerRefreshPausedDisplay() const { return playerRefreshPausedDisplay_; }
  void SetPlayerRefreshPausedDisplay(bool v) { playerRefreshPausedDisplay_ = v; }

  QString Version() const { return QString::fromLatin1(kVideoCapVersion); }
  void SetVersion(const QString&) {}

  // Methods that become engine commands.
  void StartPreview();
  void StopPreview();
  void StartCapture();
  void StopCapture();
  void OpenPlayer();
  void SetFrameRate(double value);
  void SetAnalogVideoStandard(int index);
  void SetVideoCompressor(int index);
  void SetVideoInput(int index);
  void SetVideoSize(int index);
  void SetVideoSubtype(int index);
  void ShowDialog(int index);
  // Player commands without an operation of their own (run 7, pause 5,
  // stop 27, close 1, fast forwards 2, fast backwards 3, frame backwards 8).
  void RunPlayer();
  void PausePlayer();
  void StopPlayer();
  void ClosePlayer();
  void PlayerFastForward();
  void PlayerFastBackward();
  void PlayerStepBackward();
  // Command 6: Source recompressed into Dest (OnRecompressCompleted tells how it went).
  void Recompress(const QString& source, const QString& dest);

  // Frame grabs: false with FrameGrabber fg_Disabled or a grab pending.
  bool CaptureFrameTo(TFrameCaptureDest dest, const QString& fileName);
  bool CaptureFrame(TFrameCaptureDest dest) { return CaptureFrameTo(dest, QString()); }
  QString GetLastGrabFileName() const;
  QString GetLastBurstFileName() const;
  // Player position: frames from 1, times in 100 ns.
  void SetPlayerFramePosition(int64_t frame);
  void SetPlayerTimePosition(int64_t time);
  int64_t GetPlayerFramePosition() const;
  int64_t GetPlayerTimePosition() const;
  int64_t GetPlayerFrameCount() const;
  bool GetPlayerClosing() const;
  // Why the last OpenPlayer failed ("cannot play " was reported), in the
  // reader's words; empty when it opened the clip.
  QString GetPlayerOpenError() const;

  // Methods that act at once.
  int GetCurrentState() const;
  bool IsBusy() const;
  QString GetLastCaptureFileName() const;
  double GetFrameRate() const;
  int GetVideoDevice() const { return VideoDevice(); }
  int GetVideoCompressor() const;
  // The selected compressor's name in the compressor lists; empty when the
  // index lies outside the list (none selected).
  QString GetVideoCompressorName() const;
  QString GetAudioCompressorName() const;
  int GetVideoInput() const;
  int GetVideoSize() const;
  int GetVideoSubtype() const;

  // Format lists and device controls. Lists are one entry per line, the
  // first "default"; proc amp answers $7FFFFFFF (or false) without the property.
  QString GetVideoSizes() const;
  QString GetVideoSubtypes() const;
  QString GetAnalogVideoStandards() const;
  int GetAnalogVideoStandard() const;
  QString GetVideoInputs() const;
  int GetProcAmpMin(int index) const;
  int GetProcAmpMax(int index) const;
  int GetProcAmpStep(int index) const;
  int GetProcAmpDefault(int index) const;
  int GetProcAmpValue(int index) const;
  bool SetProcAmpValue(int index, int value);
  bool IsProcAmpAvailable(int index) const;
  bool GetProcAmpAuto() const;
  void SetProcAmpAuto(bool value);
  void SetAudioInput(int index);
  void SetAudioInputLevel(int level);
  // The audio device's inputs, one per line, and the selected one.
  QString GetAudioInputs() const;
  int GetAudioInput() const;
  // During OnDeviceLost: the sound's device went away and the picture's did not.
  bool SoundDeviceLostOnly() const;
  // Why the chosen audio device is not in the current graph (its
  // VideoErrorCode; 0 when it is, or when none is wanted).
  int AudioUnavailable() const;
  // The sound the last recording lost, which its file holds as silence:
  // the runs lost and their length together in milliseconds (0 and 0 for
  // none, and until a recording with sound has ended).
  int64_t GetLastCaptureSoundLostRuns() const;
  int64_t GetLastCaptureSoundLostMs() const;
  bool IsDigitalVideoIn() const;

 protected:
  bool event(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;

 private:
  void RescanSequences();
  void PublishOverlay();
  void Relayout();
  std::unique_ptr<TVG> engine_;
  bool constructedAtRunTime_ = false;
  bool autoStartPreview_ = false;
  bool autoSize_ = true;
  int previewZoomSize_ = 100;
  bool fullScreenPreview_ = false;
  bool videoPortEnabled_ = false;
  bool translateMouseCoordinates_ = true;
  TBorderStyle borderStyle_ = bsSingle;
  TAudioFormat audioFormat_ = af_default;
  bool audioCapture_ = false;
  bool autoConnectRelatedPins_ = true;
  bool tvAutoTuneWeak_ = false;
  bool dvNativeInterleaved_ = false;
  bool dvRgb219_ = false;
  QString storagePath_;
  bool storagePathStale_ = true;
  QString captureFileName_;
  QString captureFileExt_ = "avi";
  TAutoFileName autoFileName_ = fn_Sequential;
  QString autoFilePrefix_ = "vg";
  bool aviCaptureCanPause_ = false;
  bool runningCaptureCanPause_ = false;
  bool aviFormatOpenDML_ = true;
  TCompressionMode compressionMode_ = cm_NoCompression;
  TCompressionType compressionType_ = ct_Video;
  bool preallocEnabled_ = false;
  QString preallocName_;
  int preallocSizeMB_ = 100;
  bool preallocRecreate_ = false;
  int frameBuffers_ = 5;
  bool frameCaptureBeforeDrawing_ = false;
  int frameCaptureZoomSize_ = 100;
  TFrameCaptureDest burstType_ = fc_TBitmap;
  int burstCount_ = 3;
  int burstInterval_ = 0;
  TJPEGPerformance jpegPerformance_ = jpBestQuality;
  bool jpegProgressive_ = false;
  int jpegQuality_ = 100;
  QObject* motionDetector_ = nullptr;
  bool invertedColors_ = false;
  QWidget* shapeOnFrame_ = nullptr;
  bool shapeOnFrameEnabled_ = false;
  bool textOnFrameEnabled_ = false;
  QString textOnFrameString_ = "this text can be written over video frames";
  QFont textOnFrameFont_;
  QColor textOnFrameFontColor_ = QColor(0x00, 0xFF, 0xFF);  // TColor $FFFF00: blue-green-red order
  QColor textOnFrameBkColor_ = Qt::white;
  bool textOnFrameTransparent_ = true;
  TTextOnFrameAlign textOnFrameAlign_ = tf_Left;
  int textLeft_ = 0;
  int textTop_ = 0;
  int textRight_ = 320;
  QString playerFileName_;
  bool autoStartPlayer_ = true;
  double playerSpeedRatio_ = 1.0;
  int playerFastSeekSpeedRatio_ = 4;
  bool playerRefreshPausedDisplay_ = true;
  TAlign align_ = alNone;
  int frameDelayCount_ = 0;
  std::vector<endo::capture::TExtraShape> extraShapes_;
};
