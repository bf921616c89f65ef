/*
 * Shows live video from a capture device in a frameless window and stores stills of it as JPEG
 * pictures of the current examination. Activation drives the window: FormActivate reads the
 * settings, connects and starts the device if needed, sizes the window and applies the capture
 * shape. Frames and device events then arrive through FrameRelay and the view's callbacks, which
 * keep frameArrived_ and inputLost_ up to date; N1Click consults both before it takes a still.
 * Foot switch, menu, space key and icons all end in N1Click, which passes the picture through
 * CapturedPicture and StoreCapture. Closing goes through done, which stops the timer and the
 * device before the dialog ends.
 */
#include "app/capture/cap_form.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/capture/channel_offsets.h"
#include "app/capture/foot_switch.h"
#include "app/capture/picture_rows.h"
#include "app/capture/still_store.h"
#include "app/data/data_module.h"
#include "app/data/exam_store.h"
#include "app/data/picture_import.h"
#include "app/data/picture_store.h"
#include "app/shell/main_form.h"
#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "image/io/ie_direct_show.h"
#include "image/view/dorozuv_view.h"
#include "platform/core/application.h"
#include "platform/core/message_box.h"
#include "platform/core/modal.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"
#include "platform/video/video_types.h"

namespace {

// Thickness in pixels of the four edge labels around the view. FormActivate adds it twice to each
// frame dimension and PlaceChildren takes it off again, so both must use the same value.
constexpr int kBorder = 15;
// The QPointer turns null by itself when the window is destroyed, so CurrentCap never returns a
// dangling pointer. A window constructed later replaces the earlier one here.
QPointer<TCap>& Current() {
  static QPointer<TCap> cap;
  return cap;
}

// Offsets outside -255..255 are taken as not set.
int Offset(int value) { return value < -255 || value > 255 ? 0 : value; }

// The label belongs to owner through Qt's parent relation and must not be deleted separately.
QLabel* MakePicture(QWidget* owner, const char* name, const QString& hint, Qt::CursorShape cursor) {
  auto* label = new QLabel(owner);
  label->setObjectName(QString::fromLatin1(name));
  label->setToolTip(hint);
  label->setCursor(cursor);
  label->setMouseTracking(true);
  return label;
}

// Why the video device cannot be used, in the user's words, by the capture
// layer's code (its own text is English).
QString DeviceFailureWords(int code) {
  using endo::video::VideoErrorCode;
  // Codes without a case of their own get the general text. FormActivate does not ask for words
  // when the code is 0, so 0 never shows up as a reason.
  switch (static_cast<VideoErrorCode>(code)) {
    case VideoErrorCode::NotFound:
      return QStringLiteral("没有找到视频设备");
    case VideoErrorCode::Busy:
      return QStringLiteral("视频设备正被其他程序使用");
    case VideoErrorCode::NotCapture:
      return QStringLiteral("这个设备不能采集视频");
    case VideoErrorCode::FormatRefused:
      return QStringLiteral("视频设备不接受所设的图像格式");
    case VideoErrorCode::DeviceLost:
      return QStringLiteral("视频设备已断开");
    case VideoErrorCode::Timeout:
      return QStringLiteral("视频设备没有送来图像");
    default:
      return QStringLiteral("无法打开视频设备");
  }
}

}  // namespace

TCap* CurrentCap() { return Current().data(); }

// Translates the capture object's two notification messages into the view's callbacks. The view
// pointer must be set before the relay is registered, because it is dereferenced without a check.
struct TCap::FrameRelay : TIEDirectShowTarget {
  TDorozUvView* view = nullptr;
  void DirectShowMessage(int Message, TIEDirectShow*) override {
    if (Message == kDirectShowNewFrameMessage && view->OnDShowNewFrame)
      view->OnDShowNewFrame(view);
    else if (Message == kDirectShowEventMessage && view->OnDShowEvent)
      view->OnDShowEvent(view);
  }
};

TCap::TCap(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("Cap"));
  // Closing also deletes the window, so code that waits in a modal dialog must expect this object
  // to be gone afterwards; Warn shows how.
  setAttribute(Qt::WA_DeleteOnClose);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  setPalette(palette);
  resize(666, 507);

  DorozUvView1 = new TDorozUvView(this);
  DorozUvView1->setObjectName(QStringLiteral("DorozUvView1"));
  DorozUvView1->SetBackground(0);
  DorozUvView1->SetBorderStyle(bsNone);
  DorozUvView1->SetAutoFit(true);
  DorozUvView1->SetAutoStretch(true);
  DorozUvView1->SetMouseInteract(IEMI(miMoveLayers, miResizeLayers));
  DorozUvView1->OnDShowNewFrame = [this](TDorozUvView*) { NewFrame(); };
  DorozUvView1->OnDShowEvent = [this](TDorozUvView*) { DeviceEvent(); };
  DorozUvView1->installEventFilter(this);
  relay_ = std::make_unique<FrameRelay>();
  relay_->view = DorozUvView1;
  // The capture object gets a plain pointer, and relay_ keeps the ownership. The relay therefore
  // has to outlive the connection.
  DirectShow()->SetNotifyTarget(relay_.get(), kDirectShowNewFrameMessage, kDirectShowEventMessage);

  Image4 = MakePicture(this, "Image4", QString(), Qt::SizeAllCursor);
  Image3 = MakePicture(this, "Image3", QString(), Qt::SizeAllCursor);
  Image1 = MakePicture(this, "Image1", QString(), Qt::SizeAllCursor);
  Image2 = MakePicture(this, "Image2", QString(), Qt::SizeAllCursor);
  Image5 = MakePicture(this, "Image5", QStringLiteral("关闭"), Qt::PointingHandCursor);
  Image8 = MakePicture(this, "Image8", QStringLiteral("采集图像！"), Qt::PointingHandCursor);
  Image9 = MakePicture(this, "Image9", QStringLiteral("采集图像！"), Qt::PointingHandCursor);
  Image7 = MakePicture(this, "Image7", QStringLiteral("全屏浏览!"), Qt::PointingHandCursor);
  Image6 = MakePicture(this, "Image6", QStringLiteral("打开媒体文件！"), Qt::PointingHandCursor);
  const std::pair<QLabel*, QStyle::StandardPixmap> icons[] = {{Image5, QStyle::SP_TitleBarCloseButton},
                                                              {Image8, QStyle::SP_DialogApplyButton},
                                                              {Image9, QStyle::SP_DialogApplyButton},
                                                              {Image7, QStyle::SP_TitleBarMaxButton},
                                                              {Image6, QStyle::SP_DirOpenIcon}};
  for (auto [label, pixmap] : icons) {
    label->setFixedSize(17, 16);
    label->setPixmap(style()->standardIcon(pixmap).pixmap(16, 16));
  }
  for (QLabel* label : {Image1, Image2, Image3, Image4, Image5, Image6, Image7, Image8, Image9}) {
    label->setStyleSheet(QStringLiteral("background:black"));
    label->installEventFilter(this);
  }

  // Never shown to the user: it exists to be handed to ConnectFootSwitch below.
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(0, 0, 1, 1);
  Edit1->hide();

  ADOQuery1 = new TADOQuery(this);
  if (DataModuleConnection()) ADOQuery1->SetConnection(DataModuleConnection());
  Timer2 = new QTimer(this);
  Timer2->setObjectName(QStringLiteral("Timer2"));
  // The pedal ends in N1Click like the menu item, so it is subject to the same checks for a live
  // picture. Polling starts in FormActivate and stops in done.
  endo::app::ConnectFootSwitch(Timer2, endo::app::kFootSwitchPollMs, Edit1, [this] { N1Click(); });

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  // Binds a menu entry to a member function. Using this as the connection's context drops the
  // connection when the window is destroyed.
  auto item = [this](const char* name, const QString& caption, void (TCap::*handler)()) {
    QAction* action = PopupMenu1->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return action;
  };
  N3 = item("N3", QStringLiteral("全屏浏览"), &TCap::N3Click);
  PopupMenu1->addSeparator();
  N7 = item("N7", QStringLiteral("恢复正常采集"), &TCap::N7Click);
  PopupMenu1->addSeparator();
  N1 = item("N1", QStringLiteral("采集图像"), &TCap::N1Click);
  PopupMenu1->addSeparator();
  N9 = item("N9", QStringLiteral("视频参数"), &TCap::N9Click);
  PopupMenu1->addSeparator();
  N14 = item("N14", QStringLiteral("采集工具参数"), &TCap::N14Click);
  PopupMenu1->addSeparator();
  N6 = item("N6", QStringLiteral("采集设置要点帮助"), &TCap::N6Click);
  PopupMenu1->addSeparator();
  N11 = item("N11", QStringLiteral("退出视频"), &TCap::N11Click);

  // FormCreate: the work query on image1, on the examination's pictures.
  endo::app::OpenExaminationPictures(ADOQuery1, DataModuleConnection(), Form1 ? Form1->Edit6->text() : QString());
  // Set near the end, so CurrentCap does not hand out a window whose view, menu and query are
  // still being built.
  Current() = this;
  PlaceChildren();
}

TCap::~TCap() {
  // The view (and with it the capture object) goes before the work query.
  if (TIEDirectShow* ds = DirectShow()) {
    // Members such as relay_ are destroyed before the child widgets, so the view outlives the
    // relay for a moment. Disconnecting here stops the device while its notification target still
    // exists.
    ds->UseSampleGrabber = false;
    ds->Disconnect();
  }
}

TIEDirectShow* TCap::DirectShow() { return DorozUvView1->GetIO()->GetDirectShow(); }

void TCap::Disconnect() { DirectShow()->Disconnect(); }

// Opens the chosen device from scratch. The device is selected and the sample grabber switched on
// before Connect, and the input is routed once the connection has been tried. Clearing
// frameArrived_ makes N1Click refuse until NewFrame has delivered a picture from this connection.
// If the old connection cannot be dropped, nothing is changed.
void TCap::ConnectSequence() {
  TIEDirectShow* ds = DirectShow();
  ds->Disconnect();
  if (ds->IsConnected()) return;
  frameArrived_ = false;
  ds->SelectVideoDevice(VideoDevice);
  ds->UseSampleGrabber = true;
  ds->Connect();
  ds->RouteVideoInput(VideoInput);
}

// Channels 0, 1 and 2 take red, green and blue. This concerns the bitmap on display; for a still,
// CapturedPicture adds the offsets to the pixels itself.
void TCap::SetLiveOffsets(int red, int green, int blue) {
  TIEBitmap* bitmap = DorozUvView1->IEBitmap();
  bitmap->SetChannelOffset(0, red);
  bitmap->SetChannelOffset(1, green);
  bitmap->SetChannelOffset(2, blue);
  DorozUvView1->Update();
}

// Expects layer 0 to be the only layer, since the new one is addressed as layer 1; FormActivate
// calls RemoveLens first for that reason. DragLock makes a mouse drag move the lens and not the
// window.
void TCap::AddLens(int width, int height, double factor) {
  DragLock = true;
  DorozUvView1->SetAlignLayers(false);
  DorozUvView1->AddLayer();
  TIELayer* lens = DorozUvView1->GetLayer(1);
  lens->Locked = false;
  lens->Magnifier = true;
  lens->MagnifierShape = 1;
  lens->ShowFrame = true;
  lens->MagnifyFactor = factor;
  lens->Width = width;
  lens->Height = height;
  DorozUvView1->Update();
}

void TCap::RemoveLens() {
  DorozUvView1->RemoveLayer(1);
  DragLock = false;
}

// ---------------------------------------------------------------------------
// Activation

void TCap::FormActivate() {
  // Showing dialogs and resizing can change the activation again while this runs, and activating_
  // stops such nested calls. Once done has set closed_, a late activation must not reopen the
  // device.
  if (activating_ || closed_) return;
  activating_ = true;
  DragLock = false;
  // The examination's folder is made by the first still stored into it:
  // a window opened for a record deleted elsewhere leaves none behind.

  const QSize shown(FrameWidth, FrameHeight);
  const endo::app::VideoSettings video = endo::app::ReadVideoSettings();
  FrameWidth = video.W;
  FrameHeight = video.H;
  RedOffset = Offset(video.RED);
  GreenOffset = Offset(video.GREEN);
  BlueOffset = Offset(video.Blue);
  VideoInput = video.Input;
  VideoDevice = video.Drive;
  Shape = endo::app::CaptureShape(QStringLiteral("1"));

  TIEDirectShow* ds = DirectShow();
  // A connection survives losing and regaining the focus: the device is opened here only when it
  // is not connected, while the format below is requested on each pass.
  if (!ds->IsConnected()) {
    ConnectSequence();
    SetLiveOffsets(RedOffset, GreenOffset, BlueOffset);
  }
  if (inputLost_) {
    // A device whose input went away stays stopped, at the size it had,
    // until "恢复正常采集" opens it afresh.
    FrameWidth = shown.width();
    FrameHeight = shown.height();
  } else if (ds->IsConnected()) {
    // The configured size is only a request. It is read back into FrameWidth and FrameHeight, so
    // the window is fitted to the format actually in force.
    ds->SetOutputFormat(FrameWidth, FrameHeight, std::string());
    std::string subtype;
    ds->GetOutputFormat(FrameWidth, FrameHeight, subtype);
    SubtypeName = QString::fromStdString(subtype);
    ds->Run();
  }
  Timer2->start();

  // Frame + the borders, never larger than the screen.
  QSize size(FrameWidth + 2 * kBorder, FrameHeight + 2 * kBorder);
  // A 640 x 480 frame asks for 670 x 510 with its borders; on a smaller screen the available area
  // is the limit.
  if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableGeometry().size());
  // A maximised window keeps its size, so only its children are laid out again.
  if (windowState() & Qt::WindowMaximized) {
    PlaceChildren();
  } else {
    resize(size);
    PlaceChildren();
  }

  // Shape "4" is the lens. The old lens goes before the new one is added, otherwise repeated
  // activations would pile up layers. The options window is called by method name, so renaming
  // ShowLensForShape or ShowShape there would still compile here and fail only at run time.
  if (Shape == QStringLiteral("4")) {
    if (QWidget* options = endo::Application()->FindComponent(QStringLiteral("option_form")))
      QMetaObject::invokeMethod(options, "ShowLensForShape");
    RemoveLens();
    AddLens(400, 300, 1.0);
    DragLock = true;
  } else if (QWidget* options = endo::Application()->FindComponent(QStringLiteral("option_form"))) {
    QMetaObject::invokeMethod(options, "ShowShape", Q_ARG(QString, Shape));
  }

  // Both flags are set before the dialog opens, because closing it activates this window again and
  // runs FormActivate anew; without noDeviceShown_ the message would return each time. After the
  // dialog no member is touched, as the window may have been closed meanwhile.
  if ((!ds->IsConnected() || !ds->IsRunning()) && !noDeviceShown_ && !inputLost_) {
    noDeviceShown_ = true;
    const QString reason = ds->ConnectErrorCode() != 0 ? DeviceFailureWords(ds->ConnectErrorCode()) : QString();
    activating_ = false;
    MessageDlg(QStringLiteral("视频设备无法使用，不能采集图像！") +
                   (reason.isEmpty() ? QString() : QStringLiteral("\n原因：") + reason),
               mtWarning, mbOK, this);
    return;
  }
  activating_ = false;
}

void TCap::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

// ---------------------------------------------------------------------------
// Frames

void TCap::NewFrame() {
  // Frames go to layer 0 even when the lens on layer 1 is the current layer. A delivered frame
  // also proves that the input is back, so inputLost_ is cleared.
  TIEDirectShow* ds = DirectShow();
  TIEBitmap* live = DorozUvView1->GetLayer(0)->Bitmap();
  ds->GrabFrame(*live);
  frameArrived_ = true;
  inputLost_ = false;
  DorozUvView1->Update();
}

void TCap::DeviceEvent() {
  bool lost = false;
  // Empties the whole event queue and remembers whether a loss was among the events, so a loss
  // followed by some other event still counts.
  for (int code = 0; DirectShow()->GetEvent(code);) lost = lost || code == kDirectShowDeviceLost;
  if (!lost || closed_ || inputLost_) return;
  // The picture stops on the last frame: the user hears at once that it is
  // no longer live, and no still is taken from it.
  inputLost_ = true;
  // The zero timer lets the device callback return before a modal dialog opens. By then a new
  // frame may have arrived or the window may have closed, hence the second check; if the window is
  // destroyed, the timer is dropped with it.
  QTimer::singleShot(0, this, [this] {
    if (inputLost_ && !closed_) Warn(InputLostText());
  });
}

// Shows one warning at a time. The dialog runs its own event loop, in which the foot switch can
// trigger N1Click again, and further warnings are dropped meanwhile. The window may also be
// deleted during the dialog, so warning_ is reset only if it still exists.
void TCap::Warn(const QString& text) {
  if (warning_) return;
  QPointer<TCap> alive(this);
  warning_ = true;
  MessageDlg(text, mtWarning, mbOK, this);
  if (alive) warning_ = false;
}

QString TCap::InputLostText() { return QStringLiteral("视频输入已断开，无法采集图像。"); }

QString TCap::NoPictureText() { return QStringLiteral("没有视频画面，无法采集图像。"); }

// ---------------------------------------------------------------------------
// Capture

QImage TCap::ClipToShape(const QImage& picture, const QString& shape) {
  // The copy shares its pixels until CutShape writes to them, at which point Qt detaches it and
  // the caller's picture stays as it was.
  QImage clipped = picture;
  CutShape(clipped, shape);
  return clipped;
}

// Whitens everything outside the circle ("2") or the ellipse ("3") in place; other shapes leave
// the picture untouched. The row code counts three bytes per pixel, so other formats are converted
// first. White is the same in RGB and BGR order, so both are accepted.
void TCap::CutShape(QImage& picture, const QString& shape) {
  if (shape != QStringLiteral("2") && shape != QStringLiteral("3")) return;
  if (picture.format() != QImage::Format_BGR888 && picture.format() != QImage::Format_RGB888)
    picture = picture.convertToFormat(QImage::Format_RGB888);
  const int w = picture.width(), h = picture.height();
  // The ellipse's box, on the picture's own size: the circle of diameter h
  // centred horizontally (left rounded toward zero), or the whole picture.
  const double left = shape == QStringLiteral("2") ? (w - h) / 2 : 0;
  // For 640 x 480 the circle has left 80, width 480, centre 320 and radius 240. In a picture
  // taller than wide, left is negative and the clamping below keeps the span inside the row.
  const double boxW = shape == QStringLiteral("2") ? h : w;
  const double cx = left + boxW / 2, cy = h / 2.0, rx = boxW / 2, ry = h / 2.0;
  if (rx <= 0 || ry <= 0) return;
  // Row by row: pixels whose centre lies outside the ellipse turn white.
  for (int y = 0; y < h; ++y) {
    uint8_t* row = picture.scanLine(y);
    const double ny = (y + 0.5 - cy) / ry;
    // With both ends at w, the first memset below would whiten the full row and the second would
    // write nothing.
    int from = w, to = w;  // inside: [from, to)
    if (ny * ny < 1) {
      // Half the chord at this row's centre. In the circle of a 640 x 480 picture, row 0 gives dx
      // of about 15.48, so from is 305 and to is 335, leaving 30 pixels; row 240 keeps columns 80
      // to 559.
      const double dx = rx * std::sqrt(1 - ny * ny);
      from = std::clamp(static_cast<int>(std::ceil(cx - dx - 0.5)), 0, w);
      to = std::clamp(static_cast<int>(std::floor(cx + dx - 0.5)) + 1, from, w);
    }
    std::memset(row, 0xFF, static_cast<size_t>(from) * 3);
    std::memset(row + static_cast<size_t>(to) * 3, 0xFF, static_cast<size_t>(w - to) * 3);
  }
}

// Builds the still from the given bitmap without changing it: a bitmap in another pixel format is
// converted in a separate work copy. The offsets are added before the shape is cut, since
// otherwise they could tint the white surround.
QImage TCap::CapturedPicture(TIEBitmap& current, int red, int green, int blue, const QString& shape) {
  QImage picture;
  if (current.PixelFormat() == ie24RGB) {
    current.CopyToTBitmap(picture);
  } else {
    TIEBitmap work;
    work.Assign(current);
    work.ConvertPixelFormat(ie24RGB);
    work.CopyToTBitmap(picture);
  }
  {
    // The offsets go straight into the picture's rows.
    TIEBitmap rows;
    // Wraps the picture's own memory, so the offsets land in it without copying back. The inner
    // block ends the wrapper before CutShape, which may give the picture a new buffer.
    rows.EncapsulateTBitmap(&picture, false);
    endo::app::AddChannelOffsets(rows, red, green, blue);
  }
  CutShape(picture, shape);
  return picture;
}

void TCap::N1Click() {
  // A pedal press or queued click can still arrive while the window is closing.
  if (closed_) return;
  // Only a live picture is captured: a frozen one would be stored as new.
  if (!frameArrived_ || inputLost_ || !DirectShow()->IsRunning()) {
    // A lost input has its own text; the other covers a device that is stopped or has not yet
    // delivered a frame.
    Warn(inputLost_ ? InputLostText() : NoPictureText());
    return;
  }
  endo::app::PlayCaptureSound(this, sound_);

  // The current layer: the live frame, or the lens contents.
  StoreCapture(CapturedPicture(*DorozUvView1->IEBitmap(), RedOffset, GreenOffset, BlueOffset, Shape));

  if (Form1) {
    Form1->ShowNewestPicture();
    Form1->update();
  }
}

// The picture is filed under the number in the main form's Edit6 at this moment. Encoding comes
// before storing, so if it throws, StoreStill is not reached. A standard exception ends here:
// storeFailures_ decides whether it is told now, and an empty message means no dialog. What
// remains untold is shown by done.
void TCap::StoreCapture(const QImage& picture) {
  const QString id = Form1 ? Form1->Edit6->text() : QString();
  try {
    const QByteArray bytes = endo::app::EncodeImage(picture, "JPG", endo::app::kStoreQuality);
    endo::app::StoreStill(ADOQuery1, id, bytes, QDateTime::currentDateTime());
    storeFailures_.Succeeded();
  } catch (const std::exception& e) {
    const QString message = storeFailures_.TellCapture(id, e);
    if (!message.isEmpty()) MessageDlg(message, mtError, mbOK, this);
  }
}

// ---------------------------------------------------------------------------
// Window handling

void TCap::PlaceChildren() {
  const int w = width(), h = height();
  // N3's caption doubles as the mode flag: while it offers full view, the borders are showing. The
  // null test covers a layout before the menu has been built.
  const bool borders = !N3 || N3->text() == QStringLiteral("全屏浏览");
  if (borders) {
    Image4->setGeometry(0, 0, w, kBorder);
    Image3->setGeometry(0, h - kBorder, w, kBorder);
    Image1->setGeometry(0, kBorder, kBorder, h - 2 * kBorder);
    Image2->setGeometry(w - kBorder, kBorder, kBorder, h - 2 * kBorder);
    // A 670 x 510 window leaves 640 x 480 for the view at (15, 15). The lower limit of 1 keeps the
    // size positive in a tiny window.
    DorozUvView1->setGeometry(kBorder, kBorder, std::max(1, w - 2 * kBorder), std::max(1, h - 2 * kBorder));
  } else {
    DorozUvView1->setGeometry(0, 0, w, h);
  }
  Image6->move(0, 0);
  Image5->move(w - 38, 0);
  Image8->move(w - 17, 0);
  Image7->move(0, h - 16);
  Image9->move(w - 17, h - 16);
  // The icons overlap the edge labels and, in a small window, the view, so they are brought to the
  // front after each layout.
  for (QLabel* icon : {Image5, Image6, Image7, Image8, Image9}) icon->raise();
}

void TCap::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  PlaceChildren();
}

// Switches between full view and the bordered window, reading the present mode from the caption.
// On the way to full view the caption changes before showMaximized, so a resize event it causes
// already lays out without borders. On the way back the caption changes last, and the final
// PlaceChildren puts the borders right.
void TCap::N3Click() {
  const bool toFull = N3->text() == QStringLiteral("全屏浏览");
  for (QLabel* label : {Image1, Image2, Image3, Image4, Image5, Image6, Image7, Image8, Image9})
    label->setVisible(!toFull);
  if (toFull) {
    DragLock = true;
    N3->setText(QStringLiteral("恢复"));
    showMaximized();
  } else {
    showNormal();
    DragLock = false;
    N3->setText(QStringLiteral("全屏浏览"));
    if (Form1) Form1->update();
  }
  PlaceChildren();
}

QString TCap::HelpText() {
  return QStringLiteral(
      "视频类型：RGB24\r\r录像压缩编码：Microsoft MPEG-4 Video Codec V2，或 Microsoft MPEG-4 Video Codec "
      "V1\r\r视频输入：Tuner 为电视机信号输入，Composite 为AV输入，SVideo 为S端子输入\r\r分辩率：常规为640*480 "
      "7130采集卡可达720＊576 计算机性能高，可调节更高采集分辩率！");
}

void TCap::N6Click() { MessageDlg(HelpText(), mtCustom, mbOK, this); }

void TCap::N7Click() {
  // A device whose input went away is opened afresh (and told when it still
  // cannot be used).
  if (inputLost_) {
    // FormActivate connects only when the device is disconnected, and skips the start while
    // inputLost_ is set, so both are cleared first. Resetting noDeviceShown_ allows a new failure
    // to be reported.
    Disconnect();
    inputLost_ = false;
    noDeviceShown_ = false;
  }
  FormActivate();
}

void TCap::N9Click() {
  if (auto* form = qobject_cast<QDialog*>(endo::Application()->FindComponent(QStringLiteral("videocs_form"))))
    endo::ShowModalOver(form, this);
  // Reads the settings again, so a frame size or offset changed in the dialog is picked up.
  FormActivate();
}

void TCap::N14Click() {
  if (auto* form = qobject_cast<QDialog*>(endo::Application()->FindComponent(QStringLiteral("option_form"))))
    endo::ShowModalOver(form, this);
}

void TCap::N11Click() {
  // Leaves full view first, so the caption and borders are back to normal before closing.
  if (N3->text() == QStringLiteral("恢复")) N3Click();
  close();
}

void TCap::Image5Click() { close(); }

// Ends the session once; closed_ is set first because the calls below may run event loops in which
// activation, foot switch or device events arrive. Timer and device stop before the main form is
// told. The failures StoreCapture kept back are shown last, while the window still exists to own
// the dialog.
void TCap::done(int r) {
  if (!closed_) {
    closed_ = true;
    Timer2->stop();
    TIEDirectShow* ds = DirectShow();
    ds->UseSampleGrabber = false;
    ds->Disconnect();
    if (Form1) Form1->SpeedButton12Click();
    const QString untold = storeFailures_.Untold();
    if (!untold.isEmpty()) MessageDlg(untold, mtError, mbOK, this);
  }
  QDialog::done(r);
}

void TCap::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space) {
    N1Click();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Hands the drag to the window system, so a widget that grabbed the mouse on the press has to let
// go first. The native handle is missing until the window has been created.
void TCap::StartMove() {
  if (DragLock) return;
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  if (windowHandle()) windowHandle()->startSystemMove();
}

void TCap::mouseMoveEvent(QMouseEvent* event) {
  if ((event->buttons() & Qt::LeftButton) && N3->text() == QStringLiteral("全屏浏览")) StartMove();
  QDialog::mouseMoveEvent(event);
}

// Sees the events of the view and the nine labels before they do. Returning true ends the event
// there; the remaining ones go on to the widget.
bool TCap::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Space || key->key() == Qt::Key_Escape) {
        // Handled here and swallowed; otherwise an unused key press would travel on to this dialog
        // as parent and could take a second still.
        keyPressEvent(key);
        return true;
      }
      break;
    }
    case QEvent::MouseMove:
      // Not swallowed, because the view needs the same movement to drag or resize the lens while
      // DragLock keeps the window still.
      if (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton) StartMove();
      break;
    case QEvent::MouseButtonDblClick:
      if (watched == DorozUvView1) {
        N3Click();
        return true;
      }
      break;
    case QEvent::ContextMenu:
      if (watched == DorozUvView1) {
        PopupMenu1->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
      }
      break;
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == Image5)
          Image5Click();
        else if (watched == Image8 || watched == Image9)
          N1Click();
        else if (watched == Image7)
          N3Click();
        // Closing defers the deletion to the event loop, so the labels compared here still exist
        // after Image5Click.
        if (watched == Image5 || watched == Image7 || watched == Image8 || watched == Image9) return true;
      }
      break;
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}
