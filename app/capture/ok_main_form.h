#pragma once
// The OK-series card window "高质采集": the card draws its live picture
// into a rectangle of this rounded black window; the window freezes it,
// copies it from the card into a memory block and captures stills into the
// current examination (shapes of Sys.ini, the crop rectangle, 768 by 576
// otherwise). The card and the memory block outlive the window: the main
// window releases them when the program ends.
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/capture/own_box_activation.h"
#include "app/data/exam_store.h"
#include "app/data/picture_store.h"
#include "platform/core/message_box.h"
#include "platform/okcard/okapi.h"

class QAction;
class QLineEdit;
class QMenu;
class QMenuBar;
class QTimer;
class TADOQuery;

namespace endo::app {

// Pixel rows of the memory block start here; the bitmap header with its
// colour table or masks lies before.
constexpr int kOkBlockBitsOffset = 5120;

// The card's state for the whole program run.
struct OkCardState {
  OkHandle board = 0;
  int32_t boardIndex = -1;
  uint32_t availBuffer = 0;
  std::unique_ptr<uint8_t[]> block;  // zero-filled, allocated once
  size_t blockSize = 0;
  bool live = false;
  int liveWidth = 0;
  int liveHeight = 0;
  uint32_t offset = 0;  // x in the low, y in the high 16 bits
  int mirror = 0;       // bit 0 horizontal, bit 1 vertical
  int clientWidth = 0;
  int clientHeight = 0;
};
OkCardState& OkCard();
// Closes the card and frees the memory block (the program's end).
void ReleaseOkCard();

// The bitmap header at the start of the memory block.
struct OkBitmapHeader {
  int32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  int16_t biPlanes = 1;
  int16_t biBitCount = 0;
  int32_t biCompression = 0;
  int32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  int32_t biClrUsed = 0;
  int32_t biClrImportant = 0;
};
// Fills the header (and masks or colour table) from the card's target and
// capture format into the block; returns the format code and the header.
OkBitmapHeader MakeOkHeader(OkHandle board, int target, uint8_t* block, int* formatCode);

// The frame rate of a sequence: counts calls in blocks of 12 and gives
// 12 * 1000 / the block's milliseconds when one completes; 0 until then.
class SequenceRate {
 public:
  void Start(int64_t nowMs);
  double Frame(int64_t nowMs);

 private:
  int calls_ = 0;
  int64_t blockStart_ = 0;
  double rate_ = 0;
};

}  // namespace endo::app

class TmainFrm : public QDialog {
  Q_OBJECT

 public:
  explicit TmainFrm(QWidget* parent = nullptr);
  ~TmainFrm() override;

  QMenuBar* MainMenu1 = nullptr;
  QAction* SingleCapTo = nullptr;  // "采集(&P)"
  QAction* Freeze = nullptr;       // "冻结(&F)"
  QAction* Active = nullptr;       // "活动(&A)"
  QAction* S1 = nullptr;           // "参数设置(&S)"
  QAction* N25 = nullptr;          // "刷新屏幕(&R)"
  QAction* E2 = nullptr;           // "关闭(&E)"
  // Hidden items that carry state or a shortcut key.
  QAction* CenterScreen = nullptr;
  QAction* MatchClient = nullptr;
  QAction* MakeXMirror = nullptr;
  QAction* MakeYMirror = nullptr;
  QAction* EnableMask = nullptr;
  QAction* EchoToScreen = nullptr;
  QAction* H2 = nullptr;           // F1 help
  QAction* S4 = nullptr;           // F2 signal source
  QAction* SelectCard = nullptr;   // F3 board selection
  QAction* CapToBuffer = nullptr;  // F4 sequence into the buffer
  QAction* AboutMenu = nullptr;    // F5 system information
  QLineEdit* Edit1 = nullptr;      // foot-switch reading
  QTimer* Timer2 = nullptr;
  TADOQuery* ADOQuery1 = nullptr;

  // The sound of F2, F3 and F5 (the system beep; tests count it).
  std::function<void()> OnBeep;

  void FormActivate();
  void ActiveClick();
  // "冻结(&F)": a freeze without a live picture, or one the card fails,
  // freezes nothing and says so.
  void FreezeClick();
  void SingleCapToClick();
  void S1Click();
  void N25Click();
  void E2Click();
  void H2Click();
  void S4Click();
  void SelectCardClick();
  void CapToBufferClick();
  void AboutMenuClick();

  // The area below the menu where the card draws.
  QRect ClientArea() const;
  // The frozen picture in the memory block (null without a block).
  QImage FrozenPicture() const;
  QString Shape() const { return shape_; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void done(int r) override;

 private:
  void OpenCard();
  void AllocateBlock();
  void SetDemonstrationMasks();
  void PlaceLive();
  void SwitchMenu(bool live);
  int Ask(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons);
  void StoreCapture(const QImage& bitmap);
  void RepaintMainWindow();
  // Whether the card draws its live picture now.
  static bool Drawing();
  // Stops the card and freezes the frame it draws into the memory block;
  // whether a frame was frozen (none when the card drew no live picture).
  bool FreezeFrame();

  QString shape_;
  endo::app::CustomRect crop_;
  bool closed_ = false;
  // The memory block holds the frame frozen from the live picture since it
  // last started; a still is taken from it or from the live picture only.
  bool frozen_ = false;
  endo::app::OwnBoxActivation ownBoxes_;
  // Sequence capture state.
  int seqBits_ = 0;
  int seqWidth_ = 0;
  int seqHeight_ = 0;
  int seqFrames_ = 0;
  QElapsedTimer seqClock_;
  endo::app::SequenceRate seqRate_;
  // A failure to store is told once for the captures it stops.
  endo::app::StoreFailureNotice storeFailures_;
};
