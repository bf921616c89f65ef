#pragma once
// The recording window "录像采集": the endoscope's preview through the video
// capture component beside a control panel of lists, stills into the
// current examination (date only), recordings into "Video/" as "vg" plus a
// sequence number and ".mpg", playback of clips on a position bar. The
// window stays on top, is not modal and frees itself when it closes.
// Recordings carry sound when color.ini [Video] AudioDevice names a present
// audio device ("其它参数" chooses it; AudioSource beside it tells apart two
// of one name). A chosen device that cannot be had at the start of a
// recording, and one lost while recording (which ends the recording, whose
// file keeps what was recorded), are told to the user.
#include <QImage>
#include <QString>
#include <QWidget>

#include "app/capture/own_box_activation.h"
#include "app/data/picture_store.h"
#include "capture/video/video_cap_types.h"
#include "platform/core/message_box.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QFrame;
class QLineEdit;
class QMenu;
class QSlider;
class QSoundEffect;
class QTimer;
class QToolButton;
class TADOQuery;
class TVideoCap;

class TWcap : public QWidget {
  Q_OBJECT

 public:
  explicit TWcap(QWidget* parent = nullptr);
  ~TWcap() override;

  QFrame* Panel1 = nullptr;
  TVideoCap* VideoCap1 = nullptr;
  QLineEdit* Edit1 = nullptr;  // foot-switch reading
  QImage Image10;              // work picture of the shape clip
  QFrame* Panel2 = nullptr;
  QComboBox* ComboBox2 = nullptr;       // devices
  QComboBox* ComboBox1 = nullptr;       // sizes
  QComboBox* ComboBox9 = nullptr;       // inputs
  QComboBox* ComboBox7 = nullptr;       // subtypes
  QComboBox* ComboBox8 = nullptr;       // analog standards
  QCheckBox* CheckBox4 = nullptr;       // inverted colours
  QComboBox* ComboBox6 = nullptr;       // compressors
  QSlider* TrackBar1 = nullptr;         // player position
  QToolButton* SpeedButton9 = nullptr;  // "采集"
  QToolButton* SpeedButton8 = nullptr;  // "录像" / "停止"
  QToolButton* SpeedButton1 = nullptr;  // "打开文件"
  QToolButton* SpeedButton4 = nullptr;  // "退出"
  QToolButton* SpeedButton2 = nullptr;  // help
  TADOQuery* ADOQuery1 = nullptr;
  QTimer* Timer2 = nullptr;
  QFileDialog* OpenDialog1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* N7 = nullptr;   // "恢复正常采集"
  QAction* N5 = nullptr;   // "打开煤体文件"
  QAction* N1 = nullptr;   // "采集图像"
  QAction* N12 = nullptr;  // "录像"
  QAction* N3 = nullptr;   // "视频格式"
  QAction* N10 = nullptr;  // "视频源"
  QAction* N14 = nullptr;  // "其它参数"
  QAction* N16 = nullptr;  // "采集设置要点帮助"
  QAction* N11 = nullptr;  // "退出视频"

  // Settings read at activation.
  int CompressorIndex = 0;
  int DeviceIndex = 0;
  int InputNumber = 0;
  QString Shape;

  // Fills a list from one entry per line and selects `index` when it has
  // entries.
  static void FillList(QComboBox* list, const QString& lines, int index);

  void FormActivate();
  // The audio device of that index in the component's list records from now
  // on (stored in color.ini); any other index: no sound.
  void SelectSoundDevice(int index);
  // The index in the component's list of the sound device chosen (stored in
  // color.ini), present or not; -1 for none.
  int ChosenSoundDevice() const;
  void VideoCap1ChangeVideoDevice();
  void VideoCap1DeviceLost();
  void VideoCap1Resize();
  void VideoCap1ResizeVideo(int sourceWidth, int sourceHeight);
  void VideoCap1FrameCaptureCompleted(const TFrameData& frame, TFrameCaptureDest dest, const QString& fileName,
                                      bool success);
  void VideoCap1CaptureReadyToStart(bool& okToStart);
  void VideoCap1CaptureCompleted(const QString& fileName, bool success);
  void VideoCap1DiskFull();
  void VideoCap1FrameProgress(const TFrameInfo& info);
  void VideoCap1PlayerStarted();
  // A clip the player refused: the file and the reason in a message box.
  void VideoCap1ErrorLog(int code, const QString& msg);
  void VideoCap1FullScreenKeyPress(char& key);
  void ComboBox1Change();
  void ComboBox6Change();
  void ComboBox7Change();
  void ComboBox8Change();
  void ComboBox9Change();
  void TrackBar1Change();
  void CheckBox4Click();
  void SpeedButton1Click();
  void SpeedButton2Click();
  void SpeedButton4Click();
  void SpeedButton8Click();
  void SpeedButton9Click();
  void N1Click();
  void N3Click();
  void N5Click();
  void N7Click();
  void N10Click();
  void N11Click();
  void N12Click();
  void N14Click();
  void N16Click();

  // The picture a still stores: the frame with the shape's clip made on a
  // work picture of the video control's size (white outside the shape).
  static QImage ShapedStill(const QImage& frame, const QSize& control, const QString& shape);

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FitWindowToVideo();
  // The recording command, on the button and in the menu: "停止" while
  // recording, else "录像".
  void ShowRecordCommand(bool recording);
  void ApplySoundDevice();
  // Why the recording just started has no sound though the user chose a
  // sound device ("" when it has, or none was chosen).
  QString SoundUnavailableText() const;
  // How much sound the recording just ended lost ("" when none).
  QString SoundLostText() const;
  // Joins a word to the user and the sound the recording lost into one box's text.
  QString WithSoundLost(const QString& text) const;
  void OpenClip();
  int Ask(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons);
  void RefreshMainPictures();

  // The text telling that a recording's input went away, by what the
  // recording kept: its file is kept only when it plays.
  QString RecordingLostText(bool soundOnly);

  bool closed_ = false;
  // The video input went away and no frame has come since.
  bool videoLost_ = false;
  // "准备开始录像。。。" is open, and what went away meanwhile (a recording
  // then never starts).
  enum class Lost { Nothing, Video, SoundOnly };
  bool askingToRecord_ = false;
  Lost lostWhileAsking_ = Lost::Nothing;
  bool answeredToRecord_ = false;
  // The file of the recording that ended last; empty while one runs.
  QString lastRecording_;
  endo::app::OwnBoxActivation ownBoxes_;
  QSoundEffect* sound_ = nullptr;
  // A failure to store is told once for the captures it stops.
  endo::app::StoreFailureNotice storeFailures_;
};
