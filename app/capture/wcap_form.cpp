/*
 * Recording window around a TVideoCap: it shows the live picture, stores stills for the current
 * examination, records clips and plays them. An activation reads the stored settings and starts
 * the preview; from then on the user's commands call the component, and its results come back
 * through the On... handlers. Whether a recording runs is read from the caption of SpeedButton8 as
 * well as from the component's state, so captions are changed through ShowRecordCommand. Message
 * boxes run events of their own, so code that follows one may have to test closed_ or the caption
 * again.
 */
#include "app/capture/wcap_form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <utility>

#include "app/capture/cap_form.h"
#include "app/capture/foot_switch.h"
#include "app/capture/picture_rows.h"
#include "app/capture/still_store.h"
#include "app/data/data_module.h"
#include "app/data/exam_store.h"
#include "app/data/picture_import.h"
#include "app/data/picture_store.h"
#include "app/shell/main_form.h"
#include "capture/video/cap_devices.h"
#include "capture/video/video_cap.h"
#include "platform/base/scoped_value.h"
#include "platform/core/application.h"
#include "platform/core/file_dialog.h"
#include "platform/core/ini_file.h"
#include "platform/core/modal.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"
#include "platform/video/avi_file.h"
#include "platform/video/video_types.h"

namespace {

// Used both for Panel2's fixed width and for the window width in FitWindowToVideo, which must
// agree.
constexpr int kPanel2Width = 132;
// The key the component hands on for Esc in its full-screen window.
constexpr char kFullScreenEscape = 27;
// These two captions also serve as state: handlers compare the text of SpeedButton8 with them to
// learn whether a recording runs, so the button may carry no other wording.
constexpr char kStopCaption[] = "停止";
constexpr char kRecordCaption[] = "录像";
// The choice among the texts up to kPreviewLostText depends on which input went away and how far
// things had come: a recording with frames, one without, one not yet begun, or just the preview.
constexpr char kSoundLostText[] = "声音输入已断开，录像已停止，已录下的内容已保存。";
constexpr char kVideoLostText[] = "视频输入已断开，录像已停止，已录下的内容已保存。";
constexpr char kSoundLostNothingText[] = "声音输入已断开，录像已停止，没有录下任何内容。";
constexpr char kVideoLostNothingText[] = "视频输入已断开，录像已停止，没有录下任何内容。";
constexpr char kVideoLostBeforeText[] = "视频输入已断开，录像没有开始。";
constexpr char kSoundLostBeforeText[] = "声音输入已断开，录像没有开始。";
constexpr char kPreviewLostText[] = "视频输入已断开，无法采集图像和录像。";
constexpr char kCaptureFailedText[] = "录像捕获失败，请检查相应的设置及压缩编码器！";
constexpr char kSoundDeviceKey[] = "AudioDevice";
// What identifies the chosen sound source beside its description (two
// sources may share one).
constexpr char kSoundSourceKey[] = "AudioSource";
// The component's report of a clip its player cannot open.
constexpr int kPlayerRefusedCode = 19;
// VideoCap1ErrorLog wants both the code and this beginning of the message, so another report under
// the same code is not shown to the user.
constexpr char kPlayerRefusedText[] = "cannot play ";

// Whether a recording's file holds anything a player shows.
bool Plays(const QString& file) {
  try {
    return endo::video::AviReader(QFile::encodeName(file).toStdString(), true).FrameCount() > 0;
  } catch (const std::exception&) {
    // A file the reader cannot open counts as holding nothing, the same as one with no frames.
    return false;
  }
}

QToolButton* MakeButton(QWidget* owner, const char* name, const QString& caption, const QString& hint) {
  auto* button = new QToolButton(owner);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(caption);
  button->setToolTip(hint);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return button;
}

}  // namespace

// The order of construction matters: controls first, then the menu and connections, then the
// component's handlers, and last the query and the first device selection, whose events already
// use the lists.
TWcap::TWcap(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("Wcap"));
  setWindowTitle(QStringLiteral("录像采集"));
  // Qt deletes the window through deleteLater after an accepted close, so a handler that calls
  // close() can still run to its end. What arrives between closing and deletion is held off by
  // closed_.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(670, 564);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  VideoCap1 = new TVideoCap(Panel1);
  VideoCap1->setObjectName(QStringLiteral("VideoCap1"));
  VideoCap1->setAutoFillBackground(true);
  QPalette black = VideoCap1->palette();
  black.setColor(QPalette::Window, Qt::black);
  VideoCap1->setPalette(black);
  VideoCap1->SetAutoStartPreview(true);
  VideoCap1->SetAutoFileName(fn_Sequential);
  VideoCap1->SetAutoFilePrefix(QStringLiteral("vg"));
  VideoCap1->SetAutoRefreshPreview(false);
  VideoCap1->SetAutoSize(true);
  VideoCap1->SetAutoStartPlayer(true);
  VideoCap1->SetAudioCapture(false);
  VideoCap1->SetCompressionMode(cm_CompressOnTheFly);
  VideoCap1->SetCompressionType(ct_Video);
  VideoCap1->SetStoreDeviceSettingsInRegistry(true);
  VideoCap1->SetInvertedColors(false);
  VideoCap1->SetTextOnFrameEnabled(false);
  VideoCap1->SetTextOnFrame_Left(5);
  VideoCap1->SetTextOnFrame_Top(5);
  VideoCap1->SetTextOnFrame_Right(500);
  VideoCap1->SetTextOnFrameBkColor(Qt::white);
  VideoCap1->SetTextOnFrameAlign(tf_Left);
  VideoCap1->SetTextOnFrameTransparent(true);
  QFont textFont = VideoCap1->TextOnFrameFont();
  textFont.setBold(true);
  VideoCap1->SetTextOnFrameFont(textFont, Qt::red);
  VideoCap1->setGeometry(0, 0, 538, 564);
  // Brings the control's resizes, mouse drags and context menu requests to eventFilter.
  VideoCap1->installEventFilter(this);
  // Stays hidden: it is handed to ConnectFootSwitch, and N10Click writes the frame rate into it.
  Edit1 = new QLineEdit(VideoCap1);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(0, 0, 1, 1);
  Edit1->hide();
  Image10 = QImage(534, 560, QImage::Format_RGB888);
  Image10.fill(Qt::white);

  Panel2 = new QFrame(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setFixedWidth(kPanel2Width);
  Panel2->installEventFilter(this);
  auto* column = new QVBoxLayout(Panel2);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(3);
  // Makes a caption with its list below it. The event filter lets the window take Space and Esc
  // before the list does, since a focused combo box would otherwise open on Space.
  auto list = [&](const char* name, const QString& caption, const QString& hint) {
    column->addWidget(new QLabel(caption, Panel2));
    auto* combo = new QComboBox(Panel2);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setToolTip(hint);
    combo->installEventFilter(this);
    column->addWidget(combo);
    return combo;
  };
  ComboBox2 = list("ComboBox2", QStringLiteral("采集卡："), QString());
  ComboBox1 = list("ComboBox1", QStringLiteral("视频尺寸(分辩率)："), QString());
  ComboBox9 = list("ComboBox9", QStringLiteral("视频输入："), QString());
  ComboBox7 = list("ComboBox7", QStringLiteral("视频类型："), QStringLiteral("7130采集卡设置为：RGB24 佳！"));
  ComboBox8 = list("ComboBox8", QStringLiteral("视频制式："), QString());
  CheckBox4 = new QCheckBox(QStringLiteral("视频负像处理"), Panel2);
  CheckBox4->setObjectName(QStringLiteral("CheckBox4"));
  CheckBox4->installEventFilter(this);
  column->addWidget(CheckBox4);
  ComboBox6 =
      list("ComboBox6", QStringLiteral("录像压缩编码："),
           QStringLiteral("可选择Microsoft MPEG-4 Video Codec V2，或Microsoft MPEG-4 Video Codec V1为压缩更好！"));
  TrackBar1 = new QSlider(Qt::Horizontal, Panel2);
  TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
  TrackBar1->installEventFilter(this);
  column->addWidget(TrackBar1);
  SpeedButton9 = MakeButton(Panel2, "SpeedButton9", QStringLiteral("采集"), QStringLiteral("采集图片"));
  SpeedButton8 = MakeButton(Panel2, "SpeedButton8", QString::fromUtf8(kRecordCaption), QStringLiteral("动态录像"));
  SpeedButton1 = MakeButton(Panel2, "SpeedButton1", QStringLiteral("打开文件"), QString());
  SpeedButton4 = MakeButton(Panel2, "SpeedButton4", QStringLiteral("退出"), QString());
  for (QToolButton* button : {SpeedButton9, SpeedButton8, SpeedButton1, SpeedButton4}) column->addWidget(button);
  SpeedButton2 = MakeButton(Panel2, "SpeedButton2", QStringLiteral("?"), QString());
  SpeedButton2->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  column->addWidget(SpeedButton2, 0, Qt::AlignRight);
  column->addStretch(1);

  ADOQuery1 = new TADOQuery(this);
  Timer2 = new QTimer(this);
  Timer2->setObjectName(QStringLiteral("Timer2"));
  // The foot switch takes a still just as the menu does. Timer2 is started by FormActivate and
  // stopped by closeEvent, so nothing is polled before the first activation or after closing.
  endo::app::ConnectFootSwitch(Timer2, endo::app::kFootSwitchPollMs, Edit1, [this] { N1Click(); });
  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  endo::PrepareFileDialog(*OpenDialog1, QStringLiteral("多煤体文件|*.avi;*.mpg;*.mp3;*.dat;"));

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  // The separator goes in before the entry, so divider means a line above it; the first entry has
  // none.
  auto item = [this](const char* name, const QString& caption, void (TWcap::*handler)(), bool divider) {
    if (divider) PopupMenu1->addSeparator();
    QAction* action = PopupMenu1->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, handler);
    return action;
  };
  N7 = item("N7", QStringLiteral("恢复正常采集"), &TWcap::N7Click, false);
  N5 = item("N5", QStringLiteral("打开煤体文件"), &TWcap::N5Click, true);
  N1 = item("N1", QStringLiteral("采集图像"), &TWcap::N1Click, true);
  N12 = item("N12", QString::fromUtf8(kRecordCaption), &TWcap::N12Click, true);
  N3 = item("N3", QStringLiteral("视频格式"), &TWcap::N3Click, true);
  N10 = item("N10", QStringLiteral("视频源"), &TWcap::N10Click, true);
  N14 = item("N14", QStringLiteral("其它参数"), &TWcap::N14Click, true);
  N16 = item("N16", QStringLiteral("采集设置要点帮助"), &TWcap::N16Click, true);
  N11 = item("N11", QStringLiteral("退出视频"), &TWcap::N11Click, true);
  // Serves the part of Panel1 that the video does not cover; over the video itself eventFilter
  // opens the same menu.
  Panel1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Panel1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(Panel1->mapToGlobal(at)); });

  // activated comes from the user's choice alone, so the lists can be filled and selected in code
  // without setting the component. The slider is connected to valueChanged instead, which a value
  // set in code emits too.
  connect(ComboBox1, &QComboBox::activated, this, &TWcap::ComboBox1Change);
  connect(ComboBox6, &QComboBox::activated, this, &TWcap::ComboBox6Change);
  connect(ComboBox7, &QComboBox::activated, this, &TWcap::ComboBox7Change);
  connect(ComboBox8, &QComboBox::activated, this, &TWcap::ComboBox8Change);
  connect(ComboBox9, &QComboBox::activated, this, &TWcap::ComboBox9Change);
  connect(TrackBar1, &QSlider::valueChanged, this, &TWcap::TrackBar1Change);
  connect(CheckBox4, &QCheckBox::clicked, this, &TWcap::CheckBox4Click);
  connect(SpeedButton1, &QToolButton::clicked, this, &TWcap::SpeedButton1Click);
  connect(SpeedButton2, &QToolButton::clicked, this, &TWcap::SpeedButton2Click);
  connect(SpeedButton4, &QToolButton::clicked, this, &TWcap::SpeedButton4Click);
  connect(SpeedButton8, &QToolButton::clicked, this, &TWcap::SpeedButton8Click);
  connect(SpeedButton9, &QToolButton::clicked, this, &TWcap::SpeedButton9Click);

  VideoCap1->OnChangeVideoDevice = [this](TVideoCap*) { VideoCap1ChangeVideoDevice(); };
  VideoCap1->OnDeviceLost = [this](TVideoCap*) { VideoCap1DeviceLost(); };
  VideoCap1->OnResizeVideo = [this](TVideoCap*, int w, int h) { VideoCap1ResizeVideo(w, h); };
  VideoCap1->OnFrameCaptureCompleted = [this](TVideoCap*, const TFrameData& frame, TFrameCaptureDest dest,
                                              const QString& name, bool success) {
    VideoCap1FrameCaptureCompleted(frame, dest, name, success);
  };
  VideoCap1->OnCaptureReadyToStart = [this](TVideoCap*, bool& ok) { VideoCap1CaptureReadyToStart(ok); };
  VideoCap1->OnCaptureCompleted = [this](TVideoCap*, const QString& name, bool success) {
    VideoCap1CaptureCompleted(name, success);
  };
  VideoCap1->OnDiskFull = [this](TVideoCap*) { VideoCap1DiskFull(); };
  VideoCap1->OnFrameProgress = [this](TVideoCap*, const TFrameInfo& info) { VideoCap1FrameProgress(info); };
  VideoCap1->OnPlayerStarted = [this](TVideoCap*) { VideoCap1PlayerStarted(); };
  VideoCap1->OnErrorLog = [this](TVideoCap*, TErrorType code, const QString&, const QString& msg) {
    VideoCap1ErrorLog(code, msg);
  };
  VideoCap1->OnFullScreenKeyPress = [this](TVideoCap*, char& key) { VideoCap1FullScreenKeyPress(key); };
  // A chosen sound source that comes back (or first appears) is taken at
  // once outside a recording, so the settings show its inputs; one that
  // goes stays taken, shown absent, and a recording keeps the source it
  // started with.
  if (TSyncManager* manager = SyncManager()) {
    connect(manager, &TSyncManager::ListsRebuilt, this, [this] {
      // With this window as the context object Qt ends the connection when the window is
      // destroyed; closed_ covers the time between closing and destruction.
      if (closed_ || VideoCap1->GetCurrentState() == vsCapture) return;
      const int chosen = ChosenSoundDevice();
      const bool taken = VideoCap1->AudioCapture() && VideoCap1->AudioDevice() == chosen;
      // A rebuilt list that leaves the chosen source present and already in use changes nothing,
      // so the component is not set again for it.
      if (chosen >= 0 && AudioDevices().Items[static_cast<size_t>(chosen)].Present && !taken) ApplySoundDevice();
    });
  }
  VideoCap1->OnMouseMove = [this](TVideoCap*, Qt::KeyboardModifiers, int, int) {
    // The window has no title bar, so it is moved by dragging the picture. The handler is given no
    // mouse buttons and asks the application for them; windowHandle() is null until the native
    // window exists.
    if ((QApplication::mouseButtons() & Qt::LeftButton) && windowHandle()) windowHandle()->startSystemMove();
  };

  // FormCreate: the work query on image1, on the examination's pictures.
  ADOQuery1->SetConnection(DataModuleConnection());
  // Only a first opening: StoreStill points the query at the examination that is current at each
  // capture.
  endo::app::OpenExaminationPictures(ADOQuery1, DataModuleConnection(), Form1 ? Form1->Edit6->text() : QString());
  FillList(ComboBox2, GetVideoDeviceNames(), VideoCap1->VideoDevice());
  // Selected once the lists and handlers exist: the component's device
  // change fills the size, subtype, standard and input lists.
  VideoCap1->SetVideoDevice(0);
  FillList(ComboBox6, GetVideoCompressorNames(), VideoCap1->GetVideoCompressor());
  FitWindowToVideo();
  // The centre of rect() is relative to the window, so the difference is the top left corner to
  // move to. In an area of 1920 x 1040 at 0,0 a window of 670 x 564 goes to 959 - 334 = 625 and
  // 519 - 281 = 238.
  if (QScreen* screen = QGuiApplication::primaryScreen())  // the desktop's centre
    move(screen->availableGeometry().center() - rect().center());
}

TWcap::~TWcap() = default;

// Fills a list from the component's line-separated text. "a\r\nb\r\n" gives the two entries a and
// b: empty entries at the end are dropped, while one in the middle stays, so positions keep
// matching the component's indexes. An index outside the list selects nothing.
void TWcap::FillList(QComboBox* list, const QString& lines, int index) {
  list->clear();
  QStringList entries = lines.split(QLatin1Char('\n'));
  for (QString& entry : entries) entry.remove(QLatin1Char('\r'));
  while (!entries.isEmpty() && entries.back().isEmpty()) entries.removeLast();
  list->addItems(entries);
  if (list->count() > 0) list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

// Lays the window out from the video's size. A video of 360 x 288 beside a panel that wants 520 in
// height gives a window of 492 x 520, with Panel1 at 360 x 520. VideoCap1 is moved here but not
// resized, because its Resize event itself leads here.
void TWcap::FitWindowToVideo() {
  VideoCap1->move(0, 0);
  // A small picture (a DV camcorder's half size) still leaves the panel
  // room for all its controls.
  const int height = std::max(VideoCap1->height(), Panel2->sizeHint().height());
  resize(VideoCap1->width() + kPanel2Width, height);
  Panel1->setGeometry(0, 0, VideoCap1->width(), height);
  Panel2->setGeometry(VideoCap1->width(), 0, kPanel2Width, height);
}

int TWcap::Ask(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  return ownBoxes_.Ask(this, text, type, buttons);
}

bool TWcap::event(QEvent* event) {
  return ownBoxes_.Event(
      event, [&] { return QWidget::event(event); }, [this] { FormActivate(); });
}

// Runs at each activation that is no return from an own box, not just the first, so settings
// changed in the meantime are read and applied again.
void TWcap::FormActivate() {
  if (closed_) return;
  Image10 = QImage(VideoCap1->size(), QImage::Format_RGB888);
  Image10.fill(Qt::white);
  const endo::app::VideoSettings video = endo::app::ReadVideoSettings();
  CompressorIndex = video.BM;
  DeviceIndex = video.Drive;
  InputNumber = video.Input;
  Shape = endo::app::CaptureShape(QStringLiteral("1"));
  ApplySoundDevice();
  // A stored compressor beyond the list: the component reports it, the
  // list shows the first entry.
  ComboBox6->setCurrentIndex(CompressorIndex >= 0 && CompressorIndex < ComboBox6->count() ? CompressorIndex
                             : ComboBox6->count() > 0                                     ? 0
                                                                                          : -1);
  const QString storage = endo::app::VideoFolder();
  VideoCap1->SetStoragePath(storage);
  OpenDialog1->setDirectory(storage);
  VideoCap1->SetVideoCompressor(CompressorIndex);
  VideoCap1->SetCaptureFileExt(QStringLiteral("mpg"));
  Timer2->start();
  FitWindowToVideo();
  if (DeviceIndex >= 0 && DeviceIndex < ComboBox2->count()) ComboBox2->setCurrentIndex(DeviceIndex);
  VideoCap1->StartPreview();
  VideoCap1->SetVideoInput(InputNumber);
  // Qt stacks override cursors; this takes off one level, and only if there is one.
  if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  // Key presses on the slider pass through eventFilter, so Space takes a still and Esc closes the
  // window straight after activation.
  TrackBar1->setFocus();
  const int rgb24 = ComboBox7->findText(QStringLiteral("RGB24"));
  if (rgb24 >= 0) ComboBox7->setCurrentIndex(rgb24);
}

void TWcap::VideoCap1ChangeVideoDevice() {
  // Sizes, subtypes, standards and inputs belong to the device, so all four lists are filled again
  // for the new one, each with the component's own index as its selection.
  const int device = VideoCap1->VideoDevice();
  if (device >= 0 && device < ComboBox2->count()) ComboBox2->setCurrentIndex(device);
  FillList(ComboBox1, VideoCap1->GetVideoSizes(), VideoCap1->GetVideoSize());
  FillList(ComboBox7, VideoCap1->GetVideoSubtypes(), VideoCap1->GetVideoSubtype());
  // The component's first entry, the device's own format, in the user's
  // words; the lists are read by position only.
  for (QComboBox* list : {ComboBox1, ComboBox7})
    if (list->count() > 0 && list->itemText(0) == QLatin1String("default"))
      list->setItemText(0, QStringLiteral("默认"));
  FillList(ComboBox8, VideoCap1->GetAnalogVideoStandards(), VideoCap1->GetAnalogVideoStandard());
  FillList(ComboBox9, VideoCap1->GetVideoInputs(), VideoCap1->GetVideoInput());
}

// Returns a position in AudioDevices().Items, or -1 when no source was chosen, the lists are not
// ready or nothing matches. The position may be that of an absent device, so a caller has to test
// Present before using it.
int TWcap::ChosenSoundDevice() const {
  TIniFile ini(endo::app::ColorIniFile());
  const QString name = ini.ReadString(QStringLiteral("Video"), QString::fromLatin1(kSoundDeviceKey), {});
  const QString source = ini.ReadString(QStringLiteral("Video"), QString::fromLatin1(kSoundSourceKey), {});
  if (name.isEmpty() || !DeviceListsReady()) return -1;
  // The source chosen, else (a choice stored without it) the first present
  // one of its description, else the first of it.
  const std::vector<TCapDeviceInfo>& items = AudioDevices().Items;
  // Remembers the first match that is not present. With matches at 0 (absent) and 2 (present) the
  // loop returns 2; if 2 were absent as well, it would run to the end and return 0.
  int absent = -1;
  for (size_t i = 0; i < items.size(); ++i) {
    const bool same = source.isEmpty() ? items[i].DisplayName == name : QString::fromStdString(items[i].Id) == source;
    if (same && items[i].Present) return static_cast<int>(i);
    if (same && absent < 0) absent = static_cast<int>(i);
  }
  return absent;
}

// Button and menu entry change together. As the button's text tells the handlers whether a
// recording runs, this call changes state and not just what is shown.
void TWcap::ShowRecordCommand(bool recording) {
  const QString caption = QString::fromUtf8(recording ? kStopCaption : kRecordCaption);
  SpeedButton8->setText(caption);
  N12->setText(caption);
}

// With no choice, or with the chosen device absent, audio capture is switched off and a recording
// goes ahead without sound; SoundUnavailableText then gives the reason. The test for chosen >= 0
// has to come first, as it guards the index.
void TWcap::ApplySoundDevice() {
  const int chosen = ChosenSoundDevice();
  const bool present = chosen >= 0 && AudioDevices().Items[static_cast<size_t>(chosen)].Present;
  VideoCap1->SetAudioCapture(present);
  if (present) VideoCap1->SetAudioDevice(chosen);
}

// An index outside the list, such as -1, stores an empty name and source, which ChosenSoundDevice
// reads as no choice. The file is written first because ApplySoundDevice reads the choice back
// from it.
void TWcap::SelectSoundDevice(int index) {
  QString name;
  QString source;
  if (DeviceListsReady() && index >= 0 && index < AudioDevices().GetCount()) {
    const TCapDeviceInfo& item = AudioDevices().Items[static_cast<size_t>(index)];
    name = item.DisplayName;
    source = QString::fromStdString(item.Id);
  }
  TIniFile ini(endo::app::ColorIniFile());
  ini.WriteString(QStringLiteral("Video"), QString::fromLatin1(kSoundDeviceKey), name);
  ini.WriteString(QStringLiteral("Video"), QString::fromLatin1(kSoundSourceKey), source);
  ApplySoundDevice();
}

// An empty result means there is nothing to tell: no device chosen, no recording running, or the
// sound opened without an error. It therefore has to be called after the recording has started.
QString TWcap::SoundUnavailableText() const {
  const QString name =
      TIniFile(endo::app::ColorIniFile()).ReadString(QStringLiteral("Video"), QString::fromLatin1(kSoundDeviceKey), {});
  if (name.isEmpty() || VideoCap1->GetCurrentState() != vsCapture) return {};
  using endo::video::VideoErrorCode;
  // Absent from the list, or gone when the recording opened it.
  auto code = static_cast<VideoErrorCode>(VideoCap1->AudioCapture() ? VideoCap1->AudioUnavailable()
                                                                    : static_cast<int>(VideoErrorCode::NotFound));
  // Code 0 stands for no error here.
  if (static_cast<int>(code) == 0) return {};
  QString why;
  switch (code) {
    case VideoErrorCode::NotFound:
      why = QStringLiteral("找不到这个声音设备（它已拔出，或声音服务没有运行）");
      break;
    case VideoErrorCode::OpenFailed:
      why = QStringLiteral("无法连接声音服务");
      break;
    case VideoErrorCode::Timeout:
      why = QStringLiteral("声音服务没有应答");
      break;
    case VideoErrorCode::Busy:
      why = QStringLiteral("它正被另一个录像窗口使用");
      break;
    default:
      why = QStringLiteral("无法打开这个声音设备");
      break;
  }
  // The form of arg with two values replaces both places in one pass, so a "%2" inside a device
  // name stays as it is.
  return QStringLiteral("所选的声音设备“%1”现在不能使用，这次录像没有声音。\n原因：%2").arg(name, why);
}

QString TWcap::SoundLostText() const {
  // Each run is one gap in the sound. Two gaps of 1340 ms in total read as 1.3 seconds in 2
  // places; a single gap of 40 ms is raised to 100 ms and reads as 0.1.
  const int64_t runs = VideoCap1->GetLastCaptureSoundLostRuns();
  if (runs <= 0) return {};
  // Tenths of a second, never shown as none.
  const double seconds = std::max<int64_t>(VideoCap1->GetLastCaptureSoundLostMs(), 100) / 1000.0;
  return QStringLiteral(
             "这次录像中有 %1 秒的声音丢失（共 %2 处），录像在这些地方没有声音，其余的声音与画面仍然同步。\n"
             "原因：声音没有及时从声音服务读出（电脑过于繁忙）。")
      .arg(QString::number(seconds, 'f', 1))
      .arg(runs);
}

// Puts the sound loss after text with a blank line between them; if either is empty, the other
// comes back alone, and two empty ones give an empty text.
QString TWcap::WithSoundLost(const QString& text) const {
  const QString lost = SoundLostText();
  if (lost.isEmpty()) return text;
  return text.isEmpty() ? lost : text + QStringLiteral("\n\n") + lost;
}

// Handles a lost device in three ways, by when it happens: while the question before a recording
// is open the loss is only noted, without a recording a lost picture is reported, and during a
// recording the window goes back to its idle commands and the outcome is told afterwards.
void TWcap::VideoCap1DeviceLost() {
  FillList(ComboBox2, GetVideoDeviceNames(), VideoCap1->VideoDevice());
  const bool soundOnly = VideoCap1->SoundDeviceLostOnly();
  // Stays set until VideoCap1FrameProgress sees a frame again; N1Click picks its message by it.
  if (!soundOnly) videoLost_ = true;
  if (askingToRecord_) {
    // Nothing is recorded yet: the recording will not start, whatever the
    // answer, and the user hears why once the question is answered.
    if (lostWhileAsking_ != Lost::Video) lostWhileAsking_ = soundOnly ? Lost::SoundOnly : Lost::Video;
    return;
  }
  if (SpeedButton8->text() != QString::fromUtf8(kStopCaption)) {
    // The preview stopped: the user hears of it now, not at the next still.
    if (soundOnly) return;
    // The zero timer opens the box after the component's event has returned. If a frame has come
    // in by then, videoLost_ is false again and nothing is said.
    QTimer::singleShot(0, this, [this] {
      if (!closed_ && videoLost_) Ask(QString::fromUtf8(kPreviewLostText), mtWarning, mbOK);
    });
    return;
  }
  // The component stops the recording after this event; the user hears of
  // it once the recording has ended.
  ShowRecordCommand(false);
  VideoCap1->SetTextOnFrameEnabled(false);
  // By then the recording has ended, its file is known and its sound lost.
  QTimer::singleShot(0, this, [this, soundOnly] {
    if (!closed_) Ask(WithSoundLost(RecordingLostText(soundOnly)), mtWarning, mbOK);
  });
}

// Does more than choose a text: a file without frames is deleted and lastRecording_ is emptied.
// Call it once, after the recording has ended and VideoCap1CaptureCompleted has noted the file.
QString TWcap::RecordingLostText(bool soundOnly) {
  if (!lastRecording_.isEmpty() && Plays(lastRecording_))
    return QString::fromUtf8(soundOnly ? kSoundLostText : kVideoLostText);
  // A file without a frame is no recording: no player opens it.
  if (!lastRecording_.isEmpty()) QFile::remove(lastRecording_);
  lastRecording_.clear();
  return QString::fromUtf8(soundOnly ? kSoundLostNothingText : kVideoLostNothingText);
}

// Reached from eventFilter when the control itself changes size; VideoCap1ResizeVideo does the
// same for a new video size. Image10 is made anew so that it keeps the control's dimensions.
void TWcap::VideoCap1Resize() {
  FitWindowToVideo();
  Image10 = QImage(VideoCap1->size(), QImage::Format_RGB888);
  Image10.fill(Qt::white);
}

void TWcap::VideoCap1ResizeVideo(int, int) {
  FitWindowToVideo();
  Image10 = QImage(VideoCap1->size(), QImage::Format_RGB888);
  Image10.fill(Qt::white);
}

void TWcap::ComboBox1Change() {
  VideoCap1->SetVideoSize(ComboBox1->currentIndex());
  // The control may have another width after a change of size, so the window is fitted before the
  // preview starts again.
  FitWindowToVideo();
  VideoCap1->StartPreview();
}

void TWcap::ComboBox7Change() { VideoCap1->SetVideoSubtype(ComboBox7->currentIndex()); }

void TWcap::ComboBox8Change() { VideoCap1->SetAnalogVideoStandard(ComboBox8->currentIndex()); }

void TWcap::ComboBox9Change() {
  const int index = ComboBox9->currentIndex();
  VideoCap1->SetVideoInput(index);
  // Inputs 0 to 3 are stored, the same range as the four channels of the device settings dialog. A
  // higher input is set on the component but not kept in the file.
  if (index >= 0 && index <= 3)
    TIniFile(endo::app::ColorIniFile()).WriteInteger(QStringLiteral("Video"), QStringLiteral("Input"), index);
}

void TWcap::ComboBox6Change() {
  const int index = ComboBox6->currentIndex();
  VideoCap1->SetVideoCompressor(index);
  TIniFile(endo::app::ColorIniFile()).WriteInteger(QStringLiteral("Video"), QStringLiteral("BM"), index);
}

// ---------------------------------------------------------------------------
// Stills

void TWcap::N1Click() {
  if (closed_) return;
  // True means the request was accepted; the picture itself is handled in
  // VideoCap1FrameCaptureCompleted.
  if (VideoCap1->CaptureFrame(fc_TBitmap)) return;
  // Refused. With a picture on screen a still is already on its way; without
  // one the user hears at once why nothing is stored (none is stored later).
  const int state = VideoCap1->GetCurrentState();
  if (state == vsPreview || state == vsCapture || state == vsPlayer) return;
  Ask(videoLost_ ? TCap::InputLostText() : TCap::NoPictureText(), mtWarning, mbOK);
}

void TWcap::SpeedButton9Click() { N1Click(); }

// Returns the frame in RGB888 and, for shapes "2" and "3", cut to the shape at the control's size.
// Other shapes give the whole frame.
QImage TWcap::ShapedStill(const QImage& frame, const QSize& control, const QString& shape) {
  QImage picture = frame.convertToFormat(QImage::Format_RGB888);
  if (shape != QStringLiteral("2") && shape != QStringLiteral("3")) return picture;
  // An image without width or height cannot be painted on, so the frame is returned uncut.
  if (control.isEmpty()) return picture;
  // The clip on a white work picture of the control's size, drawn back over
  // the frame.
  QImage work(control, QImage::Format_RGB888);
  work.fill(Qt::white);
  {
    // The block ends the painter before CutShape works on the same image.
    QPainter painter(&work);
    painter.drawImage(0, 0, picture);
  }
  TCap::CutShape(work, shape);
  QPainter painter(&picture);
  // Nothing is scaled. For a frame of 720 x 576 and a control of 538 x 564 the top left 538 x 564
  // pixels are replaced and the rest stays as captured.
  painter.drawImage(0, 0, work);
  return picture;
}

void TWcap::VideoCap1FrameCaptureCompleted(const TFrameData& frame, TFrameCaptureDest, const QString&, bool success) {
  if (!success || frame.Bitmap.isNull()) return;
  // The examination is read when the frame arrives, not when the still was asked for, so the still
  // goes to the one the main window shows now.
  const QString id = Form1 ? Form1->Edit6->text() : QString();
  try {
    // Comes first in the block: an id it refuses throws, and then no sound is played and nothing
    // is stored.
    endo::app::CheckSafeExaminationId(id);
    endo::app::PlayCaptureSound(this, sound_);
    const QImage picture = ShapedStill(frame.Bitmap, VideoCap1->size(), Shape);
    const QByteArray bytes = endo::app::EncodeImage(picture, "JPG", endo::app::kStoreQuality);
    // The date of the capture without its time of day.
    endo::app::StoreStill(ADOQuery1, id, bytes, QDateTime(QDate::currentDate(), QTime(0, 0)));
    storeFailures_.Succeeded();
  } catch (const std::exception& e) {
    // An empty text means that this failure is not told now; closeEvent asks storeFailures_ for
    // whatever is still untold.
    const QString message = storeFailures_.TellCapture(id, e);
    if (!message.isEmpty()) Ask(message, mtError, mbOK);
    // The newest picture is shown only after a still was stored, so a failure leaves the main
    // window as it is.
    return;
  }
  if (Form1) Form1->ShowNewestPicture();
}

void TWcap::RefreshMainPictures() {
  if (Form1) Form1->SpeedButton12Click();
}

// ---------------------------------------------------------------------------
// Recording

void TWcap::SpeedButton8Click() {
  if (SpeedButton8->text() == QString::fromUtf8(kRecordCaption)) {
    // Set before StartCapture, because events raised during the start, such as a full disk, read
    // the caption to see whether a recording is meant to run.
    ShowRecordCommand(true);
    // The choice meets the sound devices as they are now.
    ApplySoundDevice();
    // The three members describe this attempt alone and must be reset before StartCapture, during
    // which VideoCap1CaptureReadyToStart and VideoCap1DeviceLost may set them.
    lastRecording_.clear();
    lostWhileAsking_ = Lost::Nothing;
    answeredToRecord_ = false;
    VideoCap1->StartCapture();
    // The window can be closed while the question is open; nothing more may be shown or started
    // then.
    if (closed_) return;
    if (VideoCap1->GetCurrentState() != vsCapture) {
      // Cancelled at its question, refused, or a device went away while the
      // question was open: the window goes back to its live picture (when
      // the device gives one) and the command to start a recording.
      ShowRecordCommand(false);
      VideoCap1->SetTextOnFrameEnabled(false);
      if (VideoCap1->GetCurrentState() != vsPreview) VideoCap1->StartPreview();
      // Takes the noted loss and clears it in one step. If the camera went away and the user
      // answered OK, kVideoLostBeforeText follows; after Cancel it is kPreviewLostText. A lost
      // sound source followed by Cancel says nothing, since no recording was wanted.
      const Lost lost = std::exchange(lostWhileAsking_, Lost::Nothing);
      if (lost == Lost::Video)
        Ask(QString::fromUtf8(answeredToRecord_ ? kVideoLostBeforeText : kPreviewLostText), mtWarning, mbOK);
      else if (lost == Lost::SoundOnly && answeredToRecord_)
        Ask(QString::fromUtf8(kSoundLostBeforeText), mtWarning, mbOK);
      else if (answeredToRecord_)
        // Answered to record, and the writing could not start.
        Ask(QString::fromUtf8(kCaptureFailedText), mtWarning, mbOK);
      return;
    }
    VideoCap1->SetTextOnFrameEnabled(true);
    VideoCap1->SetTextOnFrameString(QStringLiteral("%now_MMDDYY% %now_24H% %time_full%"));
    // Once the recording runs, the user hears why it has no sound.
    if (const QString text = SoundUnavailableText(); !text.isEmpty()) {
      // The text is made now, while the state is still vsCapture, and shown after this click has
      // been handled, so the box does not hold up the start.
      QTimer::singleShot(0, this, [this, text] {
        if (!closed_) Ask(text, mtWarning, mbOK);
      });
    }
    return;
  }
  // Put back before StopCapture, so that events raised while stopping no longer see a running
  // recording.
  ShowRecordCommand(false);
  VideoCap1->StopCapture();
  VideoCap1->SetTextOnFrameEnabled(false);
  // Told before the playback question, so the user knows of silent places before choosing to play
  // the clip.
  if (const QString lost = SoundLostText(); !lost.isEmpty()) Ask(lost, mtWarning, mbOK);
  if (Ask(QStringLiteral("是则回放录像内容，否则进入采集画面！"), mtWarning, mbYes | mbNo) == mrYes) {
    if (!VideoCap1->GetLastCaptureFileName().isEmpty()) {
      VideoCap1->SetPlayerFileName(VideoCap1->GetLastCaptureFileName());
      VideoCap1->OpenPlayer();
    }
  } else {
    VideoCap1->StartPreview();
  }
}

void TWcap::N12Click() { SpeedButton8Click(); }

void TWcap::VideoCap1CaptureReadyToStart(bool& okToStart) {
  {
    // Marks the time the question is open, so that VideoCap1DeviceLost notes a loss in
    // lostWhileAsking_ instead of opening a box over it. The block ends before the answer is
    // judged.
    const endo::ScopedValue asking(askingToRecord_, true);
    answeredToRecord_ = Ask(QStringLiteral("准备开始录像。。。"), mtInformation, mbOKCancel) == mrOk;
  }
  // A device that went away meanwhile has nothing to record from.
  okToStart = answeredToRecord_ && lostWhileAsking_ == Lost::Nothing;
}

void TWcap::VideoCap1CaptureCompleted(const QString& fileName, bool success) {
  // Only a completed file is noted; RecordingLostText later tests it for frames and may delete it.
  if (success) lastRecording_ = fileName;
  if (!success) Ask(QString::fromUtf8(kCaptureFailedText), mtWarning, mbOK);
}

// The caption is read before the box to choose the text and again after it, because the box runs
// events in which the window may be closed or the recording ended by another handler.
void TWcap::VideoCap1DiskFull() {
  // A recording the full disk ended tells with it what sound it lost.
  const bool recording = SpeedButton8->text() == QString::fromUtf8(kStopCaption);
  const QString full = QStringLiteral("注意，磁盘已满。");
  Ask(recording ? WithSoundLost(full) : full, mtWarning, mbOK);
  // The full disk ended the recording (or refused to start it): what was
  // written is kept, and the window goes back to its live picture, where a
  // still says for itself whether it can be stored, instead of a black
  // window still offering to stop.
  if (closed_ || SpeedButton8->text() != QString::fromUtf8(kStopCaption)) return;
  ShowRecordCommand(false);
  VideoCap1->SetTextOnFrameEnabled(false);
  // A preview that already runs is left alone.
  if (VideoCap1->GetCurrentState() != vsPreview) VideoCap1->StartPreview();
}

// ---------------------------------------------------------------------------
// Playback

void TWcap::OpenClip() {
  endo::PresetFileName(*OpenDialog1, QStringLiteral("*.mpg;*.mpeg;*.avi;*.wav;*.mp3;*.asf;*.wmv"));
  if (ownBoxes_.Own([this] { return endo::ShowModal(OpenDialog1); }) != QDialog::Accepted) return;
  // value(0) gives an empty string for an empty selection, where indexing would fail.
  const QString file = OpenDialog1->selectedFiles().value(0);
  if (file.isEmpty()) return;
  VideoCap1->SetPlayerFileName(file);
  VideoCap1->OpenPlayer();
}

void TWcap::SpeedButton1Click() { OpenClip(); }

void TWcap::N5Click() { OpenClip(); }

void TWcap::VideoCap1PlayerStarted() {
  TrackBar1->setMinimum(1);
  TrackBar1->setTickInterval(1);
  TrackBar1->setPageStep(1);
  const int64_t frames = VideoCap1->GetPlayerFrameCount();
  // The slider holds an int and starts at 1, so the frame count is brought into that range: 0
  // frames give a maximum of 1, and a count above INT32_MAX gives INT32_MAX.
  TrackBar1->setMaximum(static_cast<int>(std::clamp<int64_t>(frames, 1, INT32_MAX)));
}

void TWcap::VideoCap1ErrorLog(int code, const QString& msg) {
  // The player's last word on a clip it cannot open (after both of its
  // attempts); its other reports stay in the component's log.
  if (code != kPlayerRefusedCode || !msg.startsWith(QLatin1String(kPlayerRefusedText))) return;
  // This text says more about the cause where there is one; otherwise the logged message stands in
  // for it.
  const QString reason = VideoCap1->GetPlayerOpenError();
  Ask(QStringLiteral("无法播放文件：") + VideoCap1->PlayerFileName() + QStringLiteral("\n原因：") +
          (reason.isEmpty() ? msg : reason),
      mtError, mbOK);
}

void TWcap::VideoCap1FrameProgress(const TFrameInfo&) {
  // A frame shows that video is arriving, so a loss noted earlier is over; this also silences a
  // loss warning still waiting to be shown.
  videoLost_ = false;
  // The slider follows playback alone; frames of the preview or a recording do not move it.
  if (VideoCap1->GetCurrentState() != vsPlayer) return;
  TrackBar1->setValue(static_cast<int>(std::clamp<int64_t>(VideoCap1->GetPlayerFramePosition(), INT32_MIN, INT32_MAX)));
}

void TWcap::TrackBar1Change() {
  // This handler also runs for values set in code, as by VideoCap1FrameProgress or the new range
  // in VideoCap1PlayerStarted, so a player that is closing must not be asked to seek.
  if (VideoCap1->GetPlayerClosing()) return;
  VideoCap1->SetPlayerFramePosition(TrackBar1->value());
}

// ---------------------------------------------------------------------------
// Other commands

void TWcap::N7Click() {
  VideoCap1->SetFullScreenPreview(false);
  VideoCap1->StartPreview();
}

void TWcap::N3Click() {
  VideoCap1->ShowDialog(0);
  // The dialog may have changed the standard, so the list is brought in line with the component;
  // an index outside the list leaves it as it was.
  const int standard = VideoCap1->GetAnalogVideoStandard();
  if (standard >= 0 && standard < ComboBox8->count()) ComboBox8->setCurrentIndex(standard);
}

void TWcap::N10Click() {
  VideoCap1->ShowDialog(3);
  // Written with two decimals, so a rate of 25 reads 25.00.
  Edit1->setText(QString::number(VideoCap1->GetFrameRate(), 'f', 2));
  // Size and subtype are read back because the dialog can change them; the lists then show what
  // the component uses.
  const int size = VideoCap1->GetVideoSize(), subtype = VideoCap1->GetVideoSubtype();
  if (size >= 0 && size < ComboBox1->count()) ComboBox1->setCurrentIndex(size);
  if (subtype >= 0 && subtype < ComboBox7->count()) ComboBox7->setCurrentIndex(subtype);
}

void TWcap::CheckBox4Click() { VideoCap1->SetInvertedColors(CheckBox4->isChecked()); }

void TWcap::N14Click() {
  // Not shown through ownBoxes_, so the return from it counts as an activation and FormActivate
  // reads the settings again.
  if (auto* form = endo::Application()->FindOrCreate<QDialog>(QStringLiteral("option2_form")))
    endo::ShowModalOver(form, this);
}

void TWcap::N16Click() { Ask(TCap::HelpText(), mtCustom, mbOK); }

void TWcap::SpeedButton2Click() { N16Click(); }

void TWcap::SpeedButton4Click() {
  VideoCap1->StopPreview();
  close();
}

void TWcap::N11Click() { close(); }

// Gives the full-screen window the same two keys as keyPressEvent: Space for a still, Esc to
// close. Its keys arrive through the component and not as events of this window.
void TWcap::VideoCap1FullScreenKeyPress(char& key) {
  if (key == ' ') N1Click();
  if (key == kFullScreenEscape) close();
}

void TWcap::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space) {
    TrackBar1->setFocus();
    N1Click();
    // Set again because N1Click may have opened a message box in between.
    TrackBar1->setFocus();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Returns true for what the window has dealt with itself, which stops the event there; the rest
// goes on to the watched control.
bool TWcap::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      // The lists, the bar and the check box share the window's keys.
      auto* key = static_cast<QKeyEvent*>(event);
      // Sent straight to the window's handler and then stopped, so a focused check box is not
      // toggled by the Space that takes a still.
      if (watched != VideoCap1 && (key->key() == Qt::Key_Space || key->key() == Qt::Key_Escape)) {
        keyPressEvent(key);
        return true;
      }
      break;
    }
    case QEvent::MouseMove:
      // Limited to the panel's free area and the video, so that dragging inside the slider or a
      // list does not move the window.
      if ((watched == Panel2 || watched == VideoCap1) &&
          (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton) && windowHandle())
        windowHandle()->startSystemMove();
      break;
    case QEvent::Resize:
      if (watched == VideoCap1) VideoCap1Resize();
      break;
    case QEvent::ContextMenu:
      if (watched == VideoCap1) {
        PopupMenu1->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        // Stopped here, as it would otherwise travel on to Panel1, which opens the same menu.
        return true;
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void TWcap::closeEvent(QCloseEvent* event) {
  if (!closed_) {
    // Set before anything else: the boxes below run events, and handlers that test closed_ must
    // already stand still. A second close event skips this whole block.
    closed_ = true;
    Timer2->stop();
    // A recording still running is finished into its file.
    if (SpeedButton8->text() == QString::fromUtf8(kStopCaption)) {
      VideoCap1->StopCapture();
      VideoCap1->SetTextOnFrameEnabled(false);
      ShowRecordCommand(false);
      if (const QString lost = SoundLostText(); !lost.isEmpty()) Ask(lost, mtWarning, mbOK);
    }
    // The main window's list is refreshed before any box about untold failures, so it is up to
    // date while the user reads.
    RefreshMainPictures();
    // Store failures that were not shown at capture time are told here, the last chance before the
    // window goes.
    const QString untold = storeFailures_.Untold();
    if (!untold.isEmpty()) Ask(untold, mtError, mbOK);
  }
  QWidget::closeEvent(event);
}
