/*
 * Simulates a frame-grabber card behind the library's calls. okOpenBoard builds one Board from the
 * configuration and keeps it under a handle; later calls reach it through Find, which also reports
 * unknown handles and calls configured to fail. One timer per Board drives both live drawing and
 * sequences: each tick makes a test frame, repaints the child widget, fills the buffer and calls
 * the sequence procedures. A window must be bound with okSetToWndRect before live capture starts.
 * okConvertRect then reads the current frame or a buffered one.
 */
#include "platform/okcard/okapi.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFont>
#include <QFormLayout>
#include <QPainter>
#include <QPointer>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/base/exception.h"
#include "platform/core/atomic_file_qt.h"
#include "platform/core/modal.h"
#include "platform/okcard/okcard_config.h"
#include "platform/okcard/okcard_frames.h"
#include "platform/okcard/okcard_sim.h"

namespace {

using endo::okcard::CardConfig;

// The card repaints its live picture 25 times a second.
constexpr int kFramePeriodMs = 40;

// One error code serves all boards. Only opening a new board clears it, so after a successful call
// it may still hold the code of an earlier failure.
int32_t& LastError() {
  static int32_t error = kOkNoError;
  return error;
}

// A rectangle in frame pixels, not in those of the view. A pattern holds width * height bytes, row
// by row without padding.
struct Mask {
  QRect rect;
  int mode = kOkMaskHide;
  std::vector<uint8_t> pattern;  // empty: the mode alone
};

// The live picture: a child widget of the bound window at the target.
class LiveView : public QWidget {
 public:
  LiveView(QWidget* parent, const std::function<void(QPainter&, const QRect&)>& paint)
      : QWidget(parent), paint_(paint) {
    // PaintLive covers the whole area with the frame, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);  // the window moves and takes keys
    setObjectName(QStringLiteral("OkLiveView"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paint_(painter, rect());
  }

 private:
  std::function<void(QPainter&, const QRect&)> paint_;
};

// The state of one simulated card: its settings, the current frame, the live view and a running
// sequence. Live drawing and a sequence share the timer, which runs while either needs it.
class Board : public QObject {
 public:
  explicit Board(const CardConfig& config) : config(config) {
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(kFramePeriodMs);
    QObject::connect(&timer, &QTimer::timeout, this, [this] { Tick(); });
    // The first frame is made here, so okConvertRect has a picture before the timer has ever run.
    frame = endo::okcard::TestFrame(config.width, config.height, 0);
  }
  // The view's paint function points back to this board, so the view must not outlive it. If the
  // window has already destroyed its child, the QPointer is null and the delete does nothing.
  ~Board() override { delete view.data(); }

  bool Fails(const char* call) const { return config.failing.contains(QString::fromLatin1(call)); }

  void Tick() {
    ++frameNumber;
    frame = endo::okcard::TestFrame(config.width, config.height, frameNumber);
    // The video signal gone, the card stops drawing as if stopped.
    if (live && config.lostAfterFrames >= 0 && ++liveFrames > config.lostAfterFrames) Stop();
    if (live && view) view->update();
    if (sequenceLeft > 0) {
      const int32_t index = sequenceNext++;
      // The buffer is used as a ring while the frame procedure gets the running number: with 4
      // buffer frames, a sequence from 6 fills slots 2, 3, 0 and reports 6, 7, 8.
      if (!buffer.empty()) buffer[static_cast<size_t>(index) % buffer.size()] = frame;
      --sequenceLeft;
      if (seqFrame) seqFrame(handle, index);
      if (sequenceLeft == 0) EndSequence();
    }
    // The timer stops itself once neither use is left; StartLive and okCaptureTo start it again.
    if (!live && sequenceLeft == 0) timer.stop();
  }

  void EndSequence() {
    // Cleared before the call, so that an end procedure calling okStopCapture does not run itself
    // a second time.
    sequenceLeft = 0;
    // The end procedure may remove the procedures (and with them itself).
    if (OkSeqEnd end = seqEnd) end(handle);
  }

  void PaintLive(QPainter& painter, const QRect& area) {
    painter.drawImage(area, frame);
    if (maskEnabled != 1) return;
    // Masks are kept in frame pixels, so the painter is scaled to the view: a frame 800 wide in an
    // area 400 wide gives 0.5. The frame is drawn before that because drawImage already fits it to
    // the area.
    const double sx = area.width() / static_cast<double>(frame.width());
    const double sy = area.height() / static_cast<double>(frame.height());
    painter.scale(sx, sy);
    // Masks apply in the order they were added: a kOkMaskShow rectangle paints the picture over
    // earlier black ones, and a later kOkMaskHide covers it again.
    for (const Mask& mask : masks) {
      if (mask.pattern.empty()) {
        if (mask.mode == kOkMaskHide)
          painter.fillRect(mask.rect, Qt::black);
        else
          painter.drawImage(mask.rect.topLeft(), frame.copy(mask.rect));
        continue;
      }
      // Each non-zero byte blackens one frame pixel; a zero byte leaves what earlier masks painted
      // there.
      for (int y = 0; y < mask.rect.height(); ++y)
        for (int x = 0; x < mask.rect.width(); ++x)
          if (mask.pattern[static_cast<size_t>(y) * mask.rect.width() + x])
            painter.fillRect(QRect(mask.rect.left() + x, mask.rect.top() + y, 1, 1), Qt::black);
    }
  }

  void PlaceView() {
    if (!window) return;
    if (!view) view = new LiveView(window, [this](QPainter& p, const QRect& r) { PaintLive(p, r); });
    QRect target = screenTarget;
    // Without a target the picture takes the card's full size at the window's top left corner.
    if (!targetSet) target = QRect(window->mapToGlobal(QPoint(0, 0)), QSize(config.width, config.height));
    // Targets are screen coordinates but a child widget needs those of its parent: with the
    // window's origin at (100, 50), a target at (120, 80) puts the view at (20, 30).
    view->setGeometry(QRect(window->mapFromGlobal(target.topLeft()), target.size()));
  }

  // Needs a bound window, since PlaceView makes no view without one; okCaptureToScreen checks this
  // beforehand.
  void StartLive() {
    PlaceView();
    live = true;
    // Each start counts from zero again, so a restarted picture gets its full run before the
    // configured signal loss.
    liveFrames = 0;
    view->show();
    view->raise();
    timer.start();
  }

  // Ends live drawing and any sequence. The view is only hidden, to be shown again by the next
  // start, and a sequence cut short still gets its end procedure.
  void Stop() {
    const bool wasSequence = sequenceLeft > 0;
    live = false;
    if (view) view->hide();
    if (wasSequence) EndSequence();
    timer.stop();
  }

  CardConfig config;
  OkHandle handle = 0;
  int formatCode = 0;
  int bits = 0;
  QImage frame;
  int frameNumber = 0;
  bool live = false;
  int liveFrames = 0;  // frames of the current live run
  QTimer timer;
  // Both pointers turn null by themselves when Qt destroys the window, and the view with it as its
  // child.
  QPointer<QWidget> window;
  QPointer<LiveView> view;
  QRect screenTarget;
  bool targetSet = false;
  int mirror = 0;
  int maskEnabled = 0;
  std::vector<Mask> masks;
  std::vector<QImage> buffer;
  int sequenceLeft = 0;
  int32_t sequenceNext = 0;
  OkSeqStart seqStart;
  OkSeqFrame seqFrame;
  OkSeqEnd seqEnd;
};

std::map<OkHandle, std::unique_ptr<Board>>& Boards() {
  static std::map<OkHandle, std::unique_ptr<Board>> boards;
  return boards;
}

// The board of a handle; null (and the error set) when there is none or the
// call is one the card is told to fail.
Board* Find(OkHandle handle, const char* call) {
  auto it = Boards().find(handle);
  if (it == Boards().end()) {
    LastError() = kOkErrorBadHandle;
    return nullptr;
  }
  if (it->second->Fails(call)) {
    LastError() = kOkErrorFailed;
    return nullptr;
  }
  return it->second.get();
}

// The configuration is read anew on each call, while an open board keeps the copy it was created
// with.
bool CurrentConfig(CardConfig* config) { return endo::okcard::ParseCardConfig(endo::okcard::CardConfigText(), config); }

// Always reckoned at 32 bits per pixel, whatever format is set: 800 by 600 gives 3200 * 600 =
// 1920000 bytes.
uint32_t FrameBytes(const CardConfig& c) {
  return static_cast<uint32_t>(endo::okcard::RowBytes(c.width, 32) * c.height);
}

}  // namespace

bool okGetAvailBuffer(void** address, uint32_t* size) {
  // Both results are cleared first, so a caller without a card finds null and 0.
  if (address) *address = nullptr;
  if (size) *size = 0;
  CardConfig config;
  if (!CurrentConfig(&config)) {
    LastError() = kOkErrorNoCard;
    return false;
  }
  if (size) *size = FrameBytes(config) * static_cast<uint32_t>(config.bufferFrames);
  return true;
}

OkHandle okOpenBoard(int32_t* index) {
  CardConfig config;
  // Only board 0 exists: an index of -1 or 0 opens it, a higher one is refused.
  if (!CurrentConfig(&config) || config.failing.contains(QStringLiteral("okOpenBoard")) || (index && *index > 0)) {
    LastError() = kOkErrorNoCard;
    return 0;
  }
  if (index) *index = 0;
  // One simulated board: opening it again gives the same handle.
  if (!Boards().empty()) return Boards().begin()->first;
  // The first handle is 0x11, and numbers are not reused after a close, so an old handle is not
  // mistaken for a newer board.
  static OkHandle next = 0x10;
  auto board = std::make_unique<Board>(config);
  board->handle = ++next;
  board->formatCode = config.formatCode;
  board->bits = config.bits;
  // The frames start as null images, which okConvertRect delivers as black. A count of 0 leaves
  // the buffer empty, and sequences are then refused.
  board->buffer.resize(static_cast<size_t>(config.bufferFrames));
  const OkHandle handle = board->handle;
  Boards()[handle] = std::move(board);
  LastError() = kOkNoError;
  return handle;
}

bool okCloseBoard(OkHandle board) {
  auto it = Boards().find(board);
  if (it == Boards().end()) return false;
  // Stopped while still in the map, so an end procedure called from here can still use the handle.
  it->second->Stop();
  Boards().erase(it);
  return true;
}

int32_t okGetLastError() { return LastError(); }

int32_t okGetProgramInfo(int32_t, char* text, int32_t size) {
  static const char kInfo[] = "Simulated OK card library";
  if (!text || size <= 0) return 0;
  // One byte is kept for the terminating zero: a size of 10 copies 9 characters and returns 9.
  const int32_t n = std::min<int32_t>(size - 1, static_cast<int32_t>(sizeof(kInfo) - 1));
  std::memcpy(text, kInfo, static_cast<size_t>(n));
  text[n] = '\0';
  return n;
}

int32_t okGetTypeCode(OkHandle handle, char* name) {
  Board* board = Find(handle, "okGetTypeCode");
  if (!board) return 0;
  if (name) name[0] = '\0';
  return board->config.typeCode;
}

int32_t okSetVideoParam(OkHandle handle, int32_t what, int32_t) {
  Board* board = Find(handle, "okSetVideoParam");
  if (!board) return -1;
  if (what == kOkVideoInterlaced) return 0;
  return -1;  // no video output, nothing else to set
}

int32_t okSetCaptureParam(OkHandle handle, int32_t what, int32_t value) {
  Board* board = Find(handle, "okSetCaptureParam");
  if (!board) return -1;
  switch (what) {
    // Both codes read and set the same pair of fields, so the capture and buffer formats cannot
    // differ.
    case kOkCaptureFormat:
    case kOkBufferFormat: {
      // Bits per pixel go in the high half: 24 bits with code 1 is 0x180001. The value returned is
      // the one from before the change, for a set as well as a query.
      const int32_t current = (board->bits << 16) | board->formatCode;
      if (value != kOkQuery) {
        const int code = value & 0xFFFF, bits = (value >> 16) & 0xFFFF;
        if (!endo::okcard::FormatValid(code, bits)) {
          LastError() = kOkErrorBadArgument;
          return -1;
        }
        board->formatCode = code;
        board->bits = bits;
      }
      return current;
    }
    case kOkFrameStore:
      return board->config.bufferFrames > 0 ? board->config.bufferFrames : -1;
    case kOkFieldCapture:
      return 1;  // whole frames
    default:
      return -1;
  }
}

int32_t okSetConvertParam(OkHandle handle, int32_t what, int32_t value) {
  Board* board = Find(handle, "okSetConvertParam");
  if (!board || what != kOkConvertMirror) return -1;
  const int previous = board->mirror;
  // The query must be told apart first, as -1 & 3 would be 3 and switch on both mirrors.
  if (value != kOkQuery) board->mirror = value & 3;
  return previous;
}

int32_t okSetTargetRect(OkHandle handle, int32_t target, OkRect* rect) {
  Board* board = Find(handle, "okSetTargetRect");
  if (!board || !rect) return 0;
  const QRect source(0, 0, board->config.width, board->config.height);
  // A caller asks for the rectangle by putting -1 into right, so that value cannot serve as a real
  // edge.
  if (rect->right == -1) {
    // QRect::right() lies one less than left + width, so the exclusive edges are added up by hand:
    // 800 wide from 0 answers 800.
    QRect answer = source;
    if (target == kOkTargetScreen && board->targetSet) answer = board->screenTarget;
    *rect = {answer.left(), answer.top(), answer.left() + answer.width(), answer.top() + answer.height()};
    return 1;
  }
  if (target != kOkTargetScreen) return 1;  // source and buffer are the frame
  if (rect->right < rect->left || rect->bottom < rect->top) {
    LastError() = kOkErrorBadArgument;
    return 0;
  }
  board->screenTarget = QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
  board->targetSet = true;
  // Without a view the target is just remembered; PlaceView uses it when live drawing starts.
  if (board->view) board->PlaceView();
  return 1;
}

bool okSetToWndRect(OkHandle handle, QWidget* window) {
  Board* board = Find(handle, "okSetToWndRect");
  if (!board) return false;
  // The view is a child of the old window, so a change of window deletes it; a running live
  // picture gets a new one at once.
  if (board->window != window) {
    delete board->view.data();
    board->window = window;
    if (board->live) board->StartLive();
  }
  return true;
}

int32_t okGetCaptureStatus(OkHandle handle, int32_t) {
  Board* board = Find(handle, "okGetCaptureStatus");
  return board && (board->live || board->sequenceLeft > 0) ? 1 : 0;
}

int32_t okCaptureToScreen(OkHandle handle) {
  Board* board = Find(handle, "okCaptureToScreen");
  if (!board || !board->window) return 0;
  board->StartLive();
  return 1;
}

int32_t okCaptureTo(OkHandle handle, int32_t dest, int32_t start, int32_t count) {
  Board* board = Find(handle, "okCaptureTo");
  if (!board) return 0;
  if (dest == kOkCaptureLive) return okCaptureToScreen(handle);
  if (dest != kOkTargetBuffer || board->buffer.empty() || count <= 0 || start < 0) {
    LastError() = kOkErrorBadArgument;
    return 0;
  }
  // Live drawing and any earlier sequence end here, with that sequence's end procedure, before the
  // new counters are set.
  board->Stop();
  board->sequenceLeft = count;
  board->sequenceNext = start;
  // A start procedure returning false cancels the sequence before the timer runs; no frame or end
  // procedure follows.
  if (board->seqStart && !board->seqStart(handle)) {
    board->sequenceLeft = 0;
    return 0;
  }
  board->timer.start();
  return 1;
}

bool okStopCapture(OkHandle handle) {
  Board* board = Find(handle, "okStopCapture");
  if (!board) return false;
  board->Stop();
  return true;
}

int32_t okConvertRect(OkHandle handle, OkBlockInfo* dst, int32_t, int32_t src, int32_t srcStart, int32_t count) {
  Board* board = Find(handle, "okConvertRect");
  // One frame is converted whatever the count, which only has to be at least 1.
  if (!board || !dst || count < 1) return 0;
  QImage frame = board->frame;
  if (src == kOkTargetBuffer) {
    if (board->buffer.empty() || srcStart < 0) return 0;
    // The same wrapping as in Tick, so the number given to the frame procedure finds its frame
    // until the ring overwrites it.
    frame = board->buffer[static_cast<size_t>(srcStart) % board->buffer.size()];
    if (frame.isNull()) {  // a buffer frame never captured is black
      frame = QImage(board->config.width, board->config.height, QImage::Format_RGB32);
      frame.fill(Qt::black);
    }
  }
  if (!endo::okcard::ConvertFrame(frame, *dst, board->mirror)) {
    LastError() = kOkErrorBadArgument;
    return 0;
  }
  return 1;
}

int32_t okSaveImageFile(OkHandle handle, const char* fileName, int32_t, const OkBlockInfo* src, int32_t, int32_t) {
  Board* board = Find(handle, "okSaveImageFile");
  if (!board || !fileName || !src) return 0;
  // The picture comes from the block alone; the board only decides whether the call may proceed.
  const QByteArray bmp = endo::okcard::BlockToBmp(*src);
  if (bmp.isEmpty()) {
    LastError() = kOkErrorBadArgument;
    return 0;
  }
  // The picture takes the target's place in one step: a reader finds the
  // old picture or the whole new one, never half of one and never none.
  try {
    endo::WriteFileAtomically(QString::fromUtf8(fileName), bmp);
  } catch (const Exception&) {
    LastError() = kOkErrorFailed;
    return 0;
  }
  return 1;
}

int32_t okOpenSetParamDlg(OkHandle handle, QWidget* window) {
  Board* board = Find(handle, "okOpenSetParamDlg");
  if (!board) return 0;
  QDialog dialog(window);
  dialog.setObjectName(QStringLiteral("OkSetParamDlg"));
  dialog.setWindowTitle(QStringLiteral("OK card"));
  auto* layout = new QFormLayout(&dialog);
  auto* format = new QComboBox(&dialog);
  format->setObjectName(QStringLiteral("Format"));
  // Each value is packed as okSetCaptureParam takes it, so the chosen item can be passed on
  // unchanged.
  const std::pair<const char*, int32_t> formats[] = {
      {"RGB 32", (32 << 16) | endo::okcard::kFormatRgb},     {"RGB 24", (24 << 16) | endo::okcard::kFormatRgb},
      {"RGB 565", (16 << 16) | endo::okcard::kFormatRgb565}, {"RGB 555", (15 << 16) | endo::okcard::kFormatRgb555},
      {"RGB 332", (8 << 16) | endo::okcard::kFormatRgb332},  {"Grey 8", (8 << 16) | endo::okcard::kFormatGrey}};
  for (auto [name, value] : formats) {
    format->addItem(QString::fromLatin1(name), value);
    if (value == ((board->bits << 16) | board->formatCode)) format->setCurrentIndex(format->count() - 1);
  }
  layout->addRow(QStringLiteral("Format"), format);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addRow(buttons);
  if (endo::ShowModal(&dialog) != QDialog::Accepted) return 0;
  // Set through the handle rather than the board pointer: events run while the dialog is open, and
  // a board closed meanwhile is then simply not found.
  okSetCaptureParam(handle, kOkCaptureFormat, format->currentData().toInt());
  return 1;
}

int32_t okOpenAudio(OkHandle handle, int32_t) {
  Board* board = Find(handle, "okOpenAudio");
  return board ? -1 : 0;  // the simulated card has no audio
}

int32_t okEnableMask(OkHandle handle, int32_t state) {
  Board* board = Find(handle, "okEnableMask");
  if (!board || !board->config.masks) return -1;
  const int32_t previous = board->maskEnabled;
  // Any state but the query becomes 0 or 1, since PaintLive draws masks only for exactly 1.
  if (state != kOkQuery) board->maskEnabled = state ? 1 : 0;
  if (board->view) board->view->update();
  return previous;
}

int32_t okSetMaskRect(OkHandle handle, const OkRect* rect, int32_t mode, const uint8_t* pattern) {
  Board* board = Find(handle, "okSetMaskRect");
  if (!board || !rect || !board->config.masks) return 0;
  const QRect area(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
  // The limit on the sides also bounds the number of pattern bytes copied below.
  if (area.width() <= 0 || area.height() <= 0 || area.width() > endo::okcard::kMaxSide ||
      area.height() > endo::okcard::kMaxSide) {
    LastError() = kOkErrorBadArgument;
    return 0;
  }
  Mask mask;
  mask.rect = area;
  mask.mode = mode;
  // The pattern is copied, so the caller may release it afterwards; it must hold width * height
  // bytes.
  if (pattern) mask.pattern.assign(pattern, pattern + static_cast<size_t>(area.width()) * area.height());
  // Masks add up until the board is closed; okEnableMask only switches their drawing on or off.
  board->masks.push_back(std::move(mask));
  return 1;
}

int32_t okSetTextTo(OkHandle handle, uint8_t* pattern, int32_t width, int32_t height, const char* fontName,
                    const char* text, int32_t length) {
  Board* board = Find(handle, "okSetTextTo");
  if (!board || !pattern || !text || width <= 0 || height <= 0 || length < 0 || width > endo::okcard::kMaxSide ||
      height > endo::okcard::kMaxSide)
    return 0;
  // One byte per pixel on a zero background, so soft glyph edges also come out non-zero and count
  // as masked.
  QImage ink(width, height, QImage::Format_Grayscale8);
  ink.fill(0);
  {
    QPainter painter(&ink);
    QFont font(QString::fromLatin1(fontName ? fontName : "Arial"));
    // Three quarters of the height leaves room around the letters: 32 gives a 24 pixel font. The
    // minimum of 1 covers a height of 1, where the division gives 0.
    font.setPixelSize(std::max(1, height * 3 / 4));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(ink.rect(), Qt::AlignCenter, QString::fromLatin1(text, length));
  }
  // Copied row by row because QImage pads its rows to four bytes and the pattern does not: a width
  // of 10 has scan lines of 12.
  for (int y = 0; y < height; ++y)
    std::memcpy(pattern + static_cast<size_t>(y) * width, ink.constScanLine(y), static_cast<size_t>(width));
  return 1;
}

// Only answers whether sequences are possible, ignoring start and count; okCaptureTo is what
// starts one.
int32_t okCaptureSequence(OkHandle handle, int32_t, int32_t) {
  Board* board = Find(handle, "okCaptureSequence");
  return board && board->config.sequence && !board->buffer.empty() ? 1 : -1;
}

int32_t okGetBufferSize(OkHandle handle, void*, uint32_t* frameBytes) {
  Board* board = Find(handle, "okGetBufferSize");
  if (!board) return 0;
  if (frameBytes) *frameBytes = FrameBytes(board->config);
  return static_cast<int32_t>(board->buffer.size());
}

bool okSetSeqCallback(OkHandle handle, OkSeqStart start, OkSeqFrame frame, OkSeqEnd end) {
  Board* board = Find(handle, "okSetSeqCallback");
  if (!board) return false;
  // All three are replaced together, so an empty argument removes the earlier procedure.
  board->seqStart = std::move(start);
  board->seqFrame = std::move(frame);
  board->seqEnd = std::move(end);
  return true;
}

namespace endo::okcard {

// Looks in the map directly, so neither the configured failures nor the last error come into play.
QImage SimulatedFrame(OkHandle handle) {
  auto it = Boards().find(handle);
  return it == Boards().end() ? QImage() : it->second->frame;
}

// Null until live drawing has first made a view, and again after the window is gone.
QWidget* SimulatedLiveView(OkHandle handle) {
  auto it = Boards().find(handle);
  return it == Boards().end() ? nullptr : it->second->view.data();
}

void CloseAllBoards() {
  while (!Boards().empty()) okCloseBoard(Boards().begin()->first);
}

}  // namespace endo::okcard
