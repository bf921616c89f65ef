#pragma once
// The live video window: the endoscope's picture from the capture device in
// a borderless, topmost window with four move borders and five icons, and
// still captures (Space, the capture icons, the menu, the foot switch) into
// the current examination: colour offsets, optional circle or ellipse, one
// image1 row with its JPEG file, then the main window's strip is refreshed.
// The window frees itself when it closes.
#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QString>
#include <memory>

#include "app/data/picture_store.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QSoundEffect;
class QTimer;
class TADOQuery;
class TDorozUvView;
class TIEBitmap;
class TIEDirectShow;

class TCap : public QDialog {
  Q_OBJECT

 public:
  explicit TCap(QWidget* parent = nullptr);
  ~TCap() override;

  TDorozUvView* DorozUvView1 = nullptr;
  QLabel* Image1 = nullptr;    // left border
  QLabel* Image2 = nullptr;    // right border
  QLabel* Image3 = nullptr;    // bottom border
  QLabel* Image4 = nullptr;    // top border
  QLabel* Image5 = nullptr;    // close icon
  QLabel* Image6 = nullptr;    // top-left icon (no action)
  QLabel* Image7 = nullptr;    // full screen icon
  QLabel* Image8 = nullptr;    // top-right capture icon
  QLabel* Image9 = nullptr;    // bottom-right capture icon
  QLineEdit* Edit1 = nullptr;  // foot-switch reading
  TADOQuery* ADOQuery1 = nullptr;
  QTimer* Timer2 = nullptr;  // foot-switch polling
  QMenu* PopupMenu1 = nullptr;
  QAction* N3 = nullptr;   // full screen / restore
  QAction* N7 = nullptr;   // back to normal capture (activation)
  QAction* N1 = nullptr;   // capture
  QAction* N9 = nullptr;   // device window
  QAction* N14 = nullptr;  // options window
  QAction* N6 = nullptr;   // help text
  QAction* N11 = nullptr;  // leave

  // ---- State the option windows read and write ---------------------------
  int FrameWidth = 720;
  int FrameHeight = 576;
  int RedOffset = 0;
  int GreenOffset = 0;
  int BlueOffset = 0;
  int VideoInput = 0;
  int VideoDevice = 0;
  QString SubtypeName;
  QString Shape = QStringLiteral("1");
  // Set: dragging with the left button does not move the window (full
  // screen, lens).
  bool DragLock = false;

  TIEDirectShow* DirectShow();
  // Disconnects; when still connected stops; else selects the device,
  // connects and routes the input.
  void ConnectSequence();
  void Disconnect();
  // Sets the live channel offsets of the view's current bitmap.
  void SetLiveOffsets(int red, int green, int blue);
  // Adds the lens layer (layer 1) with the given size and factor.
  void AddLens(int width, int height, double factor);
  void RemoveLens();

  // Whether a frame has reached the view since the window connected.
  bool FrameArrived() const { return frameArrived_; }

  void FormActivate();
  void N1Click();  // capture
  void N3Click();  // full screen / restore
  void N6Click();
  void N7Click();
  void N9Click();
  void N11Click();
  void N14Click();
  void Image5Click();

  // The capture's shape clip: shape "2" a circle of diameter h centred
  // horizontally, "3" the ellipse of the whole picture; white outside.
  // Other shapes leave the picture.
  static QImage ClipToShape(const QImage& picture, const QString& shape);
  static void CutShape(QImage& picture, const QString& shape);

  // The picture a capture stores: a copy of the view's current bitmap with
  // the offsets added and the shape cut.
  static QImage CapturedPicture(TIEBitmap& current, int red, int green, int blue, const QString& shape);

  // The information text of the help commands.
  static QString HelpText();
  // Why a still is refused: the video input went away, or no picture has
  // come from the device.
  static QString InputLostText();
  static QString NoPictureText();

 protected:
  void done(int r) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void NewFrame();
  // The capture object's device events.
  void DeviceEvent();
  // A warning over the window; none while one it gave is still open.
  void Warn(const QString& text);
  void PlaceChildren();
  void StartMove();
  void StoreCapture(const QImage& picture);

  // Hands the capture object's messages to the view's handlers.
  struct FrameRelay;
  std::unique_ptr<FrameRelay> relay_;
  bool frameArrived_ = false;
  // The video input went away and no frame has come since.
  bool inputLost_ = false;
  bool warning_ = false;
  bool closed_ = false;
  bool noDeviceShown_ = false;
  bool activating_ = false;
  QSoundEffect* sound_ = nullptr;
  // A failure to store is told once for the captures it stops.
  endo::app::StoreFailureNotice storeFailures_;
};

// The open live window, for the option windows; null when none is open.
TCap* CurrentCap();
