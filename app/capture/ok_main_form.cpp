/*
 * Drives a capture card through its library and shows, freezes and stores its picture. One shared
 * card state holds the board handle, the memory block and the live flag, so an open board outlasts
 * the window that opened it. Activation starts the live picture and the foot-switch timer. A
 * capture freezes a frame into the memory block, has the library write it to a temporary bitmap,
 * crops or clips that, stores it as JPEG and goes live again. The block begins with a bitmap
 * header, which must be refreshed through MakeOkHeader before a frame is converted, because the
 * block's descriptor is derived from it.
 */
#include "app/capture/ok_main_form.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <new>

#include "app/capture/cap_form.h"
#include "app/capture/foot_switch.h"
#include "app/capture/picture_rows.h"
#include "app/capture/still_store.h"
#include "app/data/data_module.h"
#include "app/data/own_files.h"
#include "app/data/picture_import.h"
#include "app/data/picture_store.h"
#include "app/shell/main_form.h"
#include "platform/core/failure_words.h"
#include "platform/core/ini_file.h"
#include "platform/core/program_folder.h"
#include "platform/core/window_text.h"
#include "platform/db/ado.h"
#include "platform/okcard/okcard_frames.h"

namespace endo::app {

namespace {

// Calls per block of the sequence's frame rate.
constexpr int kRateBlock = 12;

// Results of the card library.
constexpr int32_t kOkDone = 1;               // a capture started, a frame converted or a file written
constexpr int32_t kOkNoMasks = -1;           // okEnableMask's query on a card without masks
constexpr int32_t kOkLibraryName = 2;        // okGetProgramInfo: the library's name
constexpr int32_t kOkOwnCapturePath = 2070;  // the card type drawing through its own capture path

// Watches the main window's state: minimised stops the card's drawing,
// restored starts it again when live. Touches only the card.
class MinimiseFilter : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowStateChange && OkCard().board) {
      auto* window = static_cast<QWidget*>(watched);
      if (window->isMinimized()) {
        // The live flag stays set here; it is what tells the restore branch below to start the
        // drawing again.
        okStopCapture(OkCard().board);
        for (QWidget* top : QApplication::topLevelWidgets()) top->update();
      } else if (OkCard().live) {
        okCaptureToScreen(OkCard().board);
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

// The masks go directly behind the header, where a bit-field bitmap has them. DescribeBlock reads
// them back from the same place to tell the two 16-bit formats apart.
void PutMasks(uint8_t* block, uint32_t red, uint32_t green, uint32_t blue) {
  const uint32_t masks[3] = {red, green, blue};
  std::memcpy(block + sizeof(OkBitmapHeader), masks, sizeof(masks));
}

}  // namespace

OkCardState& OkCard() {
  static OkCardState state;
  return state;
}

// A handle of 0 means no card throughout this code, so a second call only repeats the resets. The
// next OpenCard then opens a board and allocates a block anew.
void ReleaseOkCard() {
  OkCardState& card = OkCard();
  if (card.board) okCloseBoard(card.board);
  card.board = 0;
  card.boardIndex = -1;
  card.block.reset();
  card.blockSize = 0;
  card.live = false;
}

// Builds a bitmap header from the card's current size and format. A rectangle passed with a right
// edge of -1 is a query, which the library fills in. With a null block only the header is
// returned; otherwise the header and its masks or grey palette are also written into the block,
// while the pixels from kOkBlockBitsOffset on stay as they are.
OkBitmapHeader MakeOkHeader(OkHandle board, int target, uint8_t* block, int* formatCode) {
  OkRect rect{0, 0, -1, 0};
  okSetTargetRect(board, target, &rect);
  int width = rect.right - rect.left, height = rect.bottom - rect.top;
  // A screen picture is never taken larger than the card's source: a target of 1024 by 700 over a
  // source of 768 by 576 gives 768 by 576.
  if (target == kOkTargetScreen) {
    OkRect source{0, 0, -1, 0};
    okSetTargetRect(board, kOkTargetSource, &source);
    width = std::min(width, source.right - source.left);
    height = std::min(height, source.bottom - source.top);
  }
  // The reply holds the format code in its low 16 bits and the bits per pixel in its high 16, so
  // 0x00200003 reads as code 3 at 32 bits. For 555 the depth is set to 16 whatever the high half
  // says, so that row sizes count 16 bits per pixel.
  const int32_t format = okSetCaptureParam(board, kOkCaptureFormat, kOkQuery);
  const int code = format & 0xFFFF;
  const int bits = code == okcard::kFormatRgb555 ? 16 : (format >> 16) & 0xFFFF;
  OkBitmapHeader h;
  h.biWidth = std::max(0, width);
  h.biHeight = std::max(0, height);
  h.biBitCount = static_cast<int16_t>(bits);
  h.biSizeImage = static_cast<int32_t>(okcard::RowBytes(h.biWidth, bits) * h.biHeight);
  if (formatCode) *formatCode = code;
  if (!block) return h;
  // Clears the masks or palette of an earlier format, which would otherwise remain behind the new
  // header.
  std::memset(block, 0, kOkBlockBitsOffset);
  if (code >= okcard::kFormatRgb565 && code <= okcard::kFormatRgb && bits != 24) {
    h.biCompression = 3;  // bit fields
    if (code == okcard::kFormatRgb555)
      PutMasks(block, 0x7C00, 0x3E0, 0x1F);
    else if (code == okcard::kFormatRgb565)
      PutMasks(block, 0xF800, 0x7E0, 0x1F);
    else
      PutMasks(block, 0xFF0000, 0xFF00, 0xFF);
  } else if (bits <= 12 && bits > 0) {
    // Depths above 8 bits still get 256 entries, the most this table is given. The entries form an
    // even grey ramp from 0 to 255: at 4 bits there are 16, and entry 5 is 5 * 255 / 15 = 85. The
    // fourth byte of each entry stays 0 from the clearing above.
    const int colours = 1 << std::min(bits, 8);
    h.biClrUsed = h.biClrImportant = colours;
    auto* table = block + sizeof(OkBitmapHeader);
    for (int i = 0; i < colours; ++i) {
      const int v = colours > 1 ? i * 255 / (colours - 1) : 0;
      table[4 * i] = table[4 * i + 1] = table[4 * i + 2] = static_cast<uint8_t>(v);
    }
  }
  // Copied last, because the branches above still fill in the compression and colour counts.
  std::memcpy(block, &h, sizeof(h));
  return h;
}

void SequenceRate::Start(int64_t nowMs) {
  calls_ = 0;
  blockStart_ = nowMs;
  rate_ = 0;
}

// Gives the rate of the last full block of 12 calls, 0 until the first block ends, and repeats it
// in between. Twelve calls within 480 ms give 12 * 1000 / 480 = 25. Only time differences count,
// so the clock may start anywhere as long as Start was given the same one.
double SequenceRate::Frame(int64_t nowMs) {
  if (++calls_ >= kRateBlock) {
    const int64_t ms = nowMs - blockStart_;
    if (ms > 0) rate_ = kRateBlock * 1000.0 / static_cast<double>(ms);  // a block of 0 ms keeps the rate
    calls_ = 0;
    blockStart_ = nowMs;
  }
  return rate_;
}

}  // namespace endo::app

using endo::app::OkCard;

namespace {

// The picture size of shapes other than the crop rectangle.
constexpr int kPictureWidth = 768;
constexpr int kPictureHeight = 576;
// Fallback of a failed block allocation.
constexpr size_t kFallbackBlock = 0x400000;

QString Switch(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// The block descriptor of the memory block's picture, from its header.
OkBlockInfo DescribeBlock(bool topRowFirst) {
  OkBlockInfo info;
  auto& card = OkCard();
  if (!card.block) return info;
  endo::app::OkBitmapHeader h;
  std::memcpy(&h, card.block.get(), sizeof(h));
  uint32_t masks[3] = {};
  std::memcpy(masks, card.block.get() + sizeof(h), sizeof(masks));
  info.iWidth = h.biWidth;
  // In this descriptor a positive height means that the top row comes first, the reverse of the
  // sign rule in a Windows bitmap header.
  info.iHeight = topRowFirst ? h.biHeight : -h.biHeight;
  info.iBitCount = h.biBitCount;
  // The green mask alone decides between the 16-bit formats: six bits wide in 565, five in 555. At
  // 8 bits the header cannot tell colour from grey, so the card is asked for its format.
  if (h.biBitCount == 16)
    info.iFormType =
        static_cast<int16_t>(masks[1] == 0x7E0 ? endo::okcard::kFormatRgb565 : endo::okcard::kFormatRgb555);
  else if (h.biBitCount == 8)
    info.iFormType = static_cast<int16_t>((okSetCaptureParam(card.board, kOkCaptureFormat, kOkQuery) & 0xFFFF) ==
                                                  endo::okcard::kFormatRgb332
                                              ? endo::okcard::kFormatRgb332
                                              : endo::okcard::kFormatGrey);
  else
    info.iFormType = endo::okcard::kFormatRgb;
  info.lpBits = card.block.get() + endo::app::kOkBlockBitsOffset;
  // Counts only the bytes behind the header area; FlippedRows checks the frame against this before
  // it moves rows.
  info.dwBufferSize = static_cast<uint32_t>(card.blockSize - endo::app::kOkBlockBitsOffset);
  return info;
}

// Turns the block's rows upside down for the time of a scope, and back on
// every way out.
class FlippedRows {
 public:
  // Turning the rows twice restores them, so the destructor runs the same step. Copies are
  // forbidden because each copy's destructor would turn the rows once more.
  explicit FlippedRows(const OkBlockInfo& info) : info_(info) { Flip(); }
  ~FlippedRows() { Flip(); }
  FlippedRows(const FlippedRows&) = delete;
  FlippedRows& operator=(const FlippedRows&) = delete;

 private:
  void Flip() {
    const int height = std::abs(info_.iHeight);
    const int64_t row =
        endo::okcard::RowBytes(info_.iWidth, endo::okcard::StoredBits(info_.iFormType, info_.iBitCount));
    // A frame larger than the buffer is left alone. The descriptor kept here does not change, so
    // the test gives the same answer both times and the two turns stay paired.
    if (row * height > static_cast<int64_t>(info_.dwBufferSize)) return;
    auto* bits = static_cast<uint8_t*>(info_.lpBits);
    // Swaps rows from the outside in: of five rows, 0 changes with 4 and 1 with 3, while row 2
    // stays.
    for (int i = 0; i < height / 2; ++i)
      std::swap_ranges(bits + row * i, bits + row * (i + 1), bits + row * (height - 1 - i));
  }
  OkBlockInfo info_;
};

}  // namespace

// Creates the menu, the hidden actions and the foot-switch wiring first, since OpenCard and the
// settings below use them. The live picture is not started here but in FormActivate. The window
// deletes itself on closing, so it has to be created with new.
TmainFrm::TmainFrm(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("mainFrm"));
  setAttribute(Qt::WA_DeleteOnClose);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  setPalette(palette);
  OnBeep = [] { QApplication::beep(); };

  MainMenu1 = new QMenuBar(this);
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  MainMenu1->setNativeMenuBar(false);
  // The menu keeps the usual colours over the black window.
  MainMenu1->setStyleSheet(
      QStringLiteral("QMenuBar { background: #d4d0c8; color: black; }"
                     "QMenuBar::item:disabled { color: gray; }"));
  auto command = [this](const char* name, const QString& caption, void (TmainFrm::*handler)()) {
    QAction* action = MainMenu1->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, handler);
    return action;
  };
  SingleCapTo = command("SingleCapTo", QStringLiteral("采集(&P)"), &TmainFrm::SingleCapToClick);
  Freeze = command("Freeze", QStringLiteral("冻结(&F)"), &TmainFrm::FreezeClick);
  Active = command("Active", QStringLiteral("活动(&A)"), &TmainFrm::ActiveClick);
  S1 = command("S1", QStringLiteral("参数设置(&S)"), &TmainFrm::S1Click);
  N25 = command("N25", QStringLiteral("刷新屏幕(&R)"), &TmainFrm::N25Click);
  E2 = command("E2", QStringLiteral("关闭(&E)"), &TmainFrm::E2Click);
  MainMenu1->adjustSize();

  // Hidden items: added to the window, so their shortcuts work while it is
  // active although no menu shows them.
  auto hidden = [this](const char* name, const QString& caption, bool checkable) {
    auto* action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    action->setCheckable(checkable);
    addAction(action);
    return action;
  };
  CenterScreen = hidden("CenterScreen", QStringLiteral("&C 使采到屏幕中心 "), true);
  MatchClient = hidden("MatchClient", QStringLiteral("&M 匹配用户窗 "), true);
  MakeXMirror = hidden("MakeXMirror", QStringLiteral("&X 水平镜像"), true);
  MakeYMirror = hidden("MakeYMirror", QStringLiteral("&Y 垂直镜像"), true);
  EnableMask = hidden("EnableMask", QStringLiteral("&K 使用屏蔽"), true);
  EchoToScreen = hidden("EchoToScreen", QStringLiteral("&E 使回送屏幕"), true);
  auto key = [&](const char* name, const QString& caption, Qt::Key shortcut, void (TmainFrm::*handler)()) {
    QAction* action = hidden(name, caption, false);
    action->setShortcut(QKeySequence(shortcut));
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, handler);
    return action;
  };
  H2 = key("H2", QStringLiteral("&H 使用帮助"), Qt::Key_F1, &TmainFrm::H2Click);
  S4 = key("S4", QStringLiteral("&S 信号源信息..."), Qt::Key_F2, &TmainFrm::S4Click);
  SelectCard = key("SelectCard", QStringLiteral("&B 选用图像板..."), Qt::Key_F3, &TmainFrm::SelectCardClick);
  CapToBuffer = key("CapToBuffer", QStringLiteral("&B 序列采到缓存"), Qt::Key_F4, &TmainFrm::CapToBufferClick);
  AboutMenu = key("AboutMenu", QStringLiteral("&A 系统信息..."), Qt::Key_F5, &TmainFrm::AboutMenuClick);

  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(0, 0, 1, 1);
  // A hidden edit still sends textChanged, which is all the foot switch needs from it.
  Edit1->hide();
  Timer2 = new QTimer(this);
  Timer2->setObjectName(QStringLiteral("Timer2"));
  endo::app::ConnectFootSwitch(Timer2, endo::app::kCardFootSwitchPollMs, Edit1, [this] { SingleCapToClick(); });
  ADOQuery1 = new TADOQuery(this);

  // FormCreate.
  resize(792, 596 + MainMenu1->height());
  auto& card = OkCard();
  // One filter per main window; it stays when this window goes.
  if (Form1 && !Form1->findChild<endo::app::MinimiseFilter*>(QString(), Qt::FindDirectChildrenOnly))
    Form1->installEventFilter(new endo::app::MinimiseFilter(Form1));
  char info[100] = {};
  okGetProgramInfo(endo::app::kOkLibraryName, info, sizeof(info));
  setWindowTitle(QString());
  // Borderless and without text: also where the window system lists it.
  endo::ShowNoWindowText(this);
  Freeze->setEnabled(false);
  const endo::app::OkDemoSettings ok = endo::app::ReadOkDemoSettings();
  CenterScreen->setChecked(ok.Centerize != 0);
  MatchClient->setChecked(ok.MatchClient != 0);
  // Bit 0 mirrors horizontally and bit 1 vertically, so 3 ticks both actions; other stored bits
  // are dropped.
  card.mirror = ok.MakeMirror & 3;
  MakeXMirror->setChecked(card.mirror & 1);
  MakeYMirror->setChecked(card.mirror & 2);
  // A stored size is used only when the screen holds it.
  const QSize screen = (this->screen() ? this->screen() : QGuiApplication::primaryScreen())->availableGeometry().size();
  // The stored size is that of the area under the menu, as done() writes it. The menu's height is
  // therefore added both for the test against the screen and for the new window size.
  if (ok.ClientWidth > 0 && ok.ClientHeight > 0 && ok.ClientWidth <= screen.width() &&
      ok.ClientHeight + MainMenu1->height() <= screen.height()) {
    card.clientWidth = ok.ClientWidth;
    card.clientHeight = ok.ClientHeight;
    resize(ok.ClientWidth, ok.ClientHeight + MainMenu1->height());
  }
  if (Form1) move(Form1->geometry().center() - rect().center());  // centred on the main window
  OpenCard();
  // Has to follow OpenCard, which provides the board handle.
  if (card.board) okSetConvertParam(card.board, kOkConvertMirror, card.mirror);
}

TmainFrm::~TmainFrm() {
  // The card's drawing must not stay bound to a window that is gone.
  if (OkCard().board) {
    // The board itself stays open in the shared state, and the next window takes it over instead
    // of opening it again.
    okStopCapture(OkCard().board);
    okSetToWndRect(OkCard().board, nullptr);
  }
}

// The part of the window under the menu bar, in window coordinates. Its height is held at 0 when
// the window is lower than the menu.
QRect TmainFrm::ClientArea() const {
  const int top = MainMenu1->height();
  return QRect(0, top, width(), std::max(0, height() - top));
}

// Allocates the memory block once; later calls keep it. The board must be open, since its source
// size decides the amount: 768 by 576 at 4 bytes a pixel needs 1,769,472 bytes behind the header
// area. Sizing for 32 bits leaves room for the shallower formats too. If the fallback size fails
// as well, the block stays null, which the code that uses it tests for.
void TmainFrm::AllocateBlock() {
  auto& card = OkCard();
  if (card.block) return;
  // The header and the card's largest frame at 32 bits.
  OkRect source{0, 0, -1, 0};
  okSetTargetRect(card.board, kOkTargetSource, &source);
  const size_t frame =
      static_cast<size_t>(endo::okcard::RowBytes(source.right - source.left, 32) * (source.bottom - source.top));
  size_t size = endo::app::kOkBlockBitsOffset + frame;
  card.block.reset(new (std::nothrow) uint8_t[size]());
  if (!card.block) {
    size = kFallbackBlock;
    card.block.reset(new (std::nothrow) uint8_t[size]());
  }
  if (!card.block) {
    Ask(QStringLiteral("Allocate memory failed !"), mtCustom, mbOK);
    return;
  }
  card.blockSize = size;
}

// Opens the board, or takes over one that is already open, and prepares the block and the live
// size. A failed opening shows nothing here: the handle stays 0, and ActiveClick reports it when
// the window is activated.
void TmainFrm::OpenCard() {
  auto& card = OkCard();
  void* address = nullptr;
  okGetAvailBuffer(&address, &card.availBuffer);
  const bool fresh = card.board == 0;
  if (fresh) {
    card.board = okOpenBoard(&card.boardIndex);
    if (!card.board) {
      okGetLastError();
      return;
    }
  }
  AllocateBlock();
  const endo::app::OkBitmapHeader h =
      endo::app::MakeOkHeader(card.board, kOkTargetScreen, card.block ? card.block.get() : nullptr, nullptr);
  card.liveWidth = h.biWidth;
  card.liveHeight = h.biHeight;
  PlaceLive();
  update();
  okGetTypeCode(card.board, nullptr);
  okSetVideoParam(card.board, kOkVideoOutput, kOkQuery);
  okSetCaptureParam(card.board, kOkFrameStore, kOkQuery);
  okOpenAudio(card.board, 1);
  // A query that changes nothing. Its answer is kept so that the same state can be applied again
  // after the masks have been set.
  const int32_t maskState = okEnableMask(card.board, kOkQuery);
  EnableMask->setEnabled(maskState != endo::app::kOkNoMasks);
  okCaptureSequence(card.board, 0, 0);
  // Only a board opened by this very call gets the masks; one taken over from an earlier window
  // has had them already.
  if (fresh && maskState != endo::app::kOkNoMasks) {
    SetDemonstrationMasks();
    okEnableMask(card.board, maskState);
  }
}

// The order counts: the square of 80 by 80 is hidden first, then its middle of 40 by 40 is shown
// again, which leaves a hidden frame 20 pixels wide.
void TmainFrm::SetDemonstrationMasks() {
  const OkHandle board = OkCard().board;
  OkRect rect{200, 100, 280, 180};
  okSetMaskRect(board, &rect, kOkMaskHide);
  OkRect inner{220, 120, 260, 160};
  okSetMaskRect(board, &inner, kOkMaskShow);
  for (auto [top, bottom] : {std::pair{200, 201}, std::pair{202, 203}, std::pair{205, 206}}) {
    OkRect line{0, top, 200, bottom};
    okSetMaskRect(board, &line, kOkMaskHide);
  }
  // Two 100 by 100 patterns: a checkerboard and a diagonal band.
  std::vector<uint8_t> pattern(100 * 100);
  // One byte per pixel, in cells of 10 by 10. At x 25 and y 10 the cell numbers add up to 2 + 1 =
  // 3, which is odd, so the byte is 1. The pattern has to match the 100 by 100 rectangle it is
  // passed with.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) pattern[static_cast<size_t>(y) * 100 + x] = ((x / 10 + y / 10) & 1) ? 1 : 0;
  OkRect first{10, 310, 110, 410};
  okSetMaskRect(board, &first, 0, pattern.data());
  // Sets the bytes from x = y - 7 to x = y + 7, a band of 15 pixels in rows away from the corners.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) pattern[static_cast<size_t>(y) * 100 + x] = std::abs(x - y) < 8 ? 1 : 0;
  OkRect second{200, 319, 300, 419};
  okSetMaskRect(board, &second, 0, pattern.data());
  // Two texts of eight bytes.
  const std::pair<const char*, OkRect> texts[] = {{"OK CARD ", {300, 200, 400, 230}},
                                                  {"MASK 123", {300, 240, 400, 270}}};
  for (const auto& [text, area] : texts) {
    // Sized like the text's rectangle, 100 by 30. When the text cannot be drawn, its mask is
    // simply left out.
    std::vector<uint8_t> ink(100 * 30);
    if (okSetTextTo(board, ink.data(), 100, 30, "Arial", text, 8)) okSetMaskRect(board, &area, 0, ink.data());
  }
}

// Works out where the picture lies in the window and gives the card that place in screen
// coordinates. The place is also kept in the card's offset, so paintEvent draws a frozen picture
// where PlaceLive put it. Nothing happens while the window is hidden or minimised.
void TmainFrm::PlaceLive() {
  auto& card = OkCard();
  if (!card.board || !isVisible() || isMinimized()) return;
  const QRect client = ClientArea();
  okSetToWndRect(card.board, this);
  int pictureWidth = card.liveWidth, pictureHeight = card.liveHeight;
  // When the card is not live, the block's own header gives the size to centre, since a frozen
  // frame may differ from the live size.
  if (!card.live && card.block) {
    endo::app::OkBitmapHeader h;
    std::memcpy(&h, card.block.get(), sizeof(h));
    pictureWidth = h.biWidth;
    pictureHeight = h.biHeight;
  }
  int left = client.left(), top = client.top();
  // Centres each direction separately and only where there is room: a picture 768 wide in an area
  // 792 wide moves right by 12. A larger picture starts at the top left, and the rectangle below
  // is cut to the area.
  if (CenterScreen->isChecked()) {
    if (pictureWidth < client.width()) left += (client.width() - pictureWidth) / 2;
    if (pictureHeight < client.height()) top += (client.height() - pictureHeight) / 2;
  }
  // Left goes into the low 16 bits and top into the high 16: 12 and 34 give 0x0022000C.
  card.offset = static_cast<uint32_t>(left & 0xFFFF) | (static_cast<uint32_t>(top & 0xFFFF) << 16);
  const QPoint origin = mapToGlobal(QPoint(left, top));
  OkRect rect{origin.x(), origin.y(), origin.x() + std::min(card.liveWidth, client.width()),
              origin.y() + std::min(card.liveHeight, client.height())};
  if (!MatchClient->isChecked()) okSetTargetRect(card.board, kOkTargetScreen, &rect);
}

void TmainFrm::SwitchMenu(bool live) {
  Active->setEnabled(!live);
  Freeze->setEnabled(live);
}

int TmainFrm::Ask(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  return ownBoxes_.Ask(this, text, type, buttons);
}

void TmainFrm::RepaintMainWindow() {
  if (Form1) Form1->update();
}

// Hands ownBoxes_ the base handling and FormActivate as callbacks instead of calling them here.
// The same object shows this window's message boxes.
bool TmainFrm::event(QEvent* event) {
  return ownBoxes_.Event(
      event, [&] { return QDialog::event(event); }, [this] { FormActivate(); });
}

// Reads the shape and crop rectangle again at each activation, so changed settings apply without
// reopening the window. An activation that arrives after done() is ignored; it would otherwise
// restart the card and the timer.
void TmainFrm::FormActivate() {
  if (closed_) return;
  shape_ = endo::app::CaptureShape(QString());
  crop_ = endo::app::CaptureCustomRect();
  ActiveClick();
  Timer2->start();
}

// Starts the live picture, on activation, from the menu and after a capture. The frozen flag is
// dropped first because the header in the block is rewritten here and the old frame must no longer
// be painted or stored. MatchClient is unticked so that PlaceLive sets the card's screen
// rectangle.
void TmainFrm::ActiveClick() {
  auto& card = OkCard();
  frozen_ = false;
  MatchClient->setChecked(false);
  if (card.board) {
    const endo::app::OkBitmapHeader h =
        endo::app::MakeOkHeader(card.board, kOkTargetScreen, card.block ? card.block.get() : nullptr, nullptr);
    if (!card.block) {
      card.liveWidth = h.biWidth;
      card.liveHeight = h.biHeight;
    }
    PlaceLive();
    okStopCapture(card.board);
  }
  // A 2070 card draws through its own capture path; it is live once that
  // started, so freezing converts the current frame.
  const bool own = card.board && okGetTypeCode(card.board, nullptr) == endo::app::kOkOwnCapturePath;
  const int32_t started = !card.board ? 0
                          : own       ? okCaptureTo(card.board, kOkCaptureLive, 0, 0)
                                      : okCaptureToScreen(card.board);
  if (started == endo::app::kOkDone) {
    SwitchMenu(true);
    card.live = true;
  } else {
    Ask(QStringLiteral("OK系列采集卡安装错误或系统颜色制式有误，请检查！"), mtWarning, mbOK);
  }
  RepaintMainWindow();
}

// The live flag only says that drawing was started. The card's status is needed as well, because
// S4Click, for example, stops the card and leaves the flag set.
bool TmainFrm::Drawing() {
  const auto& card = OkCard();
  return card.board && card.live && okGetCaptureStatus(card.board, 0) != 0;
}

void TmainFrm::FreezeClick() {
  const auto& card = OkCard();
  // A sequence into the card's buffer is only stopped: it shows nothing
  // to freeze.
  const bool capturing = card.board && okGetCaptureStatus(card.board, 0) != 0;
  // Read before FreezeFrame, which stops the card and clears the live flag; afterwards the answer
  // would be no in either case.
  const bool drawing = Drawing();
  if (FreezeFrame()) return;
  if (drawing)
    Ask(QStringLiteral("采集卡未能冻结图像。"), mtError, mbOK);
  else if (!capturing)
    Ask(QStringLiteral("没有视频画面，无法冻结图像。"), mtWarning, mbOK);
}

// Stops the card and converts its last frame into the memory block. The header is made for the
// card's buffer first, so that size and format in the block match the frame being converted. When
// a frame is already frozen nothing is converted and the result is still true, which lets
// SingleCapToClick store a picture frozen earlier.
bool TmainFrm::FreezeFrame() {
  auto& card = OkCard();
  // Only a picture the card draws is frozen: one that stopped leaves its
  // last frame with the card, which is no longer what the window shows.
  const bool drawing = Drawing();
  if (card.board) okStopCapture(card.board);
  if (drawing && card.block) {
    int code = 0;
    const endo::app::OkBitmapHeader h = endo::app::MakeOkHeader(card.board, kOkTargetBuffer, card.block.get(), &code);
    OkBlockInfo info = DescribeBlock(false);
    frozen_ = okConvertRect(card.board, &info, 0, kOkTargetScreen, 0, 1) == endo::app::kOkDone;
    if (frozen_) setWindowTitle(QStringLiteral("- %1 x %2 x %3").arg(h.biWidth).arg(h.biHeight).arg(h.biBitCount));
  }
  // Cleared even when the conversion failed, since the card has been stopped by then.
  card.live = false;
  Freeze->setEnabled(false);
  Active->setEnabled(true);
  update();
  return frozen_;
}

QImage TmainFrm::FrozenPicture() const { return endo::okcard::BlockToImage(DescribeBlock(false)); }

void TmainFrm::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // Black around the picture whatever colours the window was given (a skin
  // gives its forms its face colour).
  QPainter painter(this);
  painter.fillRect(event->rect(), Qt::black);
  auto& card = OkCard();
  // The block holds a frame of this live picture only once it was frozen;
  // else black, or the frame of an earlier still.
  if (!card.block || card.live || !frozen_) return;
  const QImage picture = FrozenPicture();
  if (picture.isNull()) return;
  if (MatchClient->isChecked())
    painter.drawImage(ClientArea(), picture);
  else
    painter.drawImage(QPoint(card.offset & 0xFFFF, card.offset >> 16), picture);
}

// Captures one still; the menu, Space and the foot switch all end here. It either stops at the
// first checks with the card untouched, or freezes the frame, has it written and read back, and
// passes it to StoreCapture.
void TmainFrm::SingleCapToClick() {
  if (closed_) return;
  // Without a live picture (its start failed, or the card stopped drawing)
  // and without a frame frozen from it, the memory block holds black or an
  // older picture, which must never be stored as a new still.
  if (!Drawing() && !frozen_) {
    Ask(TCap::NoPictureText(), mtWarning, mbOK);
    return;
  }
  auto& card = OkCard();
  if (!FreezeFrame()) {
    Ask(QStringLiteral("图像未能保存！\n") + QStringLiteral("采集卡未能冻结图像。"), mtError, mbOK);
  } else {
    QImage bitmap;
    QString why = QStringLiteral("采集卡未能写出图像。");
    {
      // FreezeFrame left the rows bottom first, while this descriptor says top first, so they are
      // turned for the writing. The scope ends before a message box can open: paintEvent may then
      // draw the block, and needs its rows in the usual order again.
      const OkBlockInfo info = DescribeBlock(true);
      const FlippedRows rows(info);
      // A file of this program and this still: neither another program's
      // still nor an older one is ever taken for it.
      try {
        const QString temp = endo::app::NewOwnFile(QStringLiteral("temp.bmp"));
        // The file is read into memory here, before it is given up on the next line. A failed
        // write leaves the bitmap null, which is reported below.
        if (okSaveImageFile(card.board, temp.toUtf8().constData(), 0, &info, 0, 1) == endo::app::kOkDone)
          bitmap = QImage(temp, "BMP");
        endo::app::RemoveOwnUse(temp);
      } catch (const std::exception& e) {
        why = endo::FailureMessage(QStringLiteral("保存图像"), QString(), e);
      }
    }
    if (bitmap.isNull())
      Ask(QStringLiteral("图像未能保存！\n") + why, mtError, mbOK);
    else
      StoreCapture(bitmap);
  }
  // FreezeFrame stopped the card whatever came of the still, so the live picture is started again
  // after a failure too.
  ActiveClick();
}

// Brings the still to its final size and stores it. Shape 4 keeps just the crop rectangle; other
// shapes yield a picture of 768 by 576. Errors thrown while encoding or storing are caught here,
// so the caller goes on to restart the live picture.
void TmainFrm::StoreCapture(const QImage& bitmap) {
  QImage picture;
  if (shape_ == QStringLiteral("4")) {
    // The two corners may come in any order: (300, 200) and (100, 50) give a rectangle at (100,
    // 50) of 200 by 150. Parts outside the picture are cut off, and one lying wholly outside ends
    // up empty and is refused.
    const QRect crop = QRect(QPoint(std::min(crop_.x0, crop_.x1), std::min(crop_.y0, crop_.y1)),
                             QSize(std::abs(crop_.x1 - crop_.x0), std::abs(crop_.y1 - crop_.y0)))
                           .intersected(bitmap.rect());
    if (crop.isEmpty()) {
      Ask(QStringLiteral("采集区域为空，未采集图像！"), mtWarning, mbOK);
      return;
    }
    picture = bitmap.copy(crop);
  } else {
    // Cut or extended (black) to the fixed size, then the shape's clip.
    picture = QImage(kPictureWidth, kPictureHeight, QImage::Format_RGB888);
    // A new QImage has undefined pixels, so the fill is what makes the uncovered part black. The
    // picture is drawn unscaled: one 720 wide leaves 48 black columns on the right.
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.drawImage(0, 0, bitmap);
    // The painter has to let go of the image before CutShape changes it.
    painter.end();
    TCap::CutShape(picture, shape_);
  }
  const QString id = Form1 ? Form1->Edit6->text() : QString();
  try {
    const QByteArray bytes = endo::app::EncodeImage(picture, "JPG", endo::app::kStoreQuality);
    endo::app::StoreStill(ADOQuery1, id, bytes, QDateTime::currentDateTime());
    storeFailures_.Succeeded();
  } catch (const std::exception& e) {
    // An empty message means that this failure is not to be shown now; done() asks for what
    // remained untold.
    const QString message = storeFailures_.TellCapture(id, e);
    if (!message.isEmpty()) Ask(message, mtError, mbOK);
  }
}

// The card's dialog can change size and format, so the header and live size are taken anew before
// PlaceLive uses them.
void TmainFrm::S1Click() {
  auto& card = OkCard();
  if (!card.board) return;
  okOpenSetParamDlg(card.board, this);
  const endo::app::OkBitmapHeader h =
      endo::app::MakeOkHeader(card.board, kOkTargetBuffer, card.block ? card.block.get() : nullptr, nullptr);
  card.liveWidth = h.biWidth;
  card.liveHeight = h.biHeight;
  PlaceLive();
  okEnableMask(card.board, kOkQuery);
  update();
  RepaintMainWindow();
}

void TmainFrm::N25Click() {
  RepaintMainWindow();
  update();
}

void TmainFrm::E2Click() {
  // The deletion on close is carried out later by the event loop, so the object still exists for
  // the next call.
  close();
  RepaintMainWindow();
}

void TmainFrm::H2Click() {
  const QString help = endo::ProgramPath(QStringLiteral("OkDemo.hlp"));
  if (QFile::exists(help)) QDesktopServices::openUrl(QUrl::fromLocalFile(help));
}

void TmainFrm::S4Click() {
  // The live flag stays set, so a later move, resize or restore of the window starts the drawing
  // again. Until then Drawing() is false and a capture is refused.
  if (OkCard().live) okStopCapture(OkCard().board);
  OnBeep();
}

void TmainFrm::SelectCardClick() { OnBeep(); }

void TmainFrm::AboutMenuClick() {
  if (OkCard().live) okStopCapture(OkCard().board);
  OnBeep();
}

// Records a sequence into the card's buffer, for the number of frames okGetBufferSize reports. The
// three callbacks run at its start, for each frame and at its end, and show the progress in the
// window title. Freeze is enabled so that the sequence can be stopped.
void TmainFrm::CapToBufferClick() {
  const OkHandle board = OkCard().board;
  if (!board) return;
  Freeze->setEnabled(true);
  // The board and its callbacks can outlast this window, so they go through a guarded pointer that
  // turns null with it.
  const QPointer<TmainFrm> self(this);
  okSetSeqCallback(
      board,
      [self](OkHandle b) {
        if (!self) return false;
        auto& card = OkCard();
        endo::app::OkBitmapHeader h;
        if (card.block) std::memcpy(&h, card.block.get(), sizeof(h));
        self->seqBits_ = h.biBitCount;
        // The signs carry the mirroring: a horizontal mirror makes the width negative, while the
        // height is negative unless mirrored vertically.
        self->seqWidth_ = (card.mirror & 1) ? -h.biWidth : h.biWidth;
        int height = h.biHeight;
        // When both queries answer this way the height is doubled: 288 lines become 576, kept as
        // -576 without a vertical mirror.
        if (okSetCaptureParam(b, kOkFieldCapture, kOkQuery) == 0 &&
            okSetVideoParam(b, kOkVideoInterlaced, kOkQuery) == 1)
          height *= 2;
        self->seqHeight_ = (card.mirror & 2) ? height : -height;
        self->seqClock_.start();
        // The clock was restarted just above, and the frame callback passes its elapsed time, so
        // the rate counts from 0.
        self->seqRate_.Start(0);
        self->seqFrames_ = 0;
        return true;
      },
      [self](OkHandle, int32_t frame) {
        if (!self) return 0;
        ++self->seqFrames_;
        const double rate = self->seqRate_.Frame(self->seqClock_.elapsed());
        self->setWindowTitle(QStringLiteral("Ratio = %1; Total frames = %2; Current = %3")
                                 .arg(rate, 0, 'f', 1)
                                 .arg(self->seqFrames_)
                                 .arg(frame));
        return 1;
      },
      [self](OkHandle b) {
        if (self)
          self->setWindowTitle(QStringLiteral("Total frames = %1;  elapsed time= %2 ms")
                                   .arg(self->seqFrames_)
                                   .arg(self->seqClock_.elapsed()));
        // Takes the three callbacks off the board again once the sequence has ended.
        return okSetSeqCallback(b, {}, {}, {});
      });
  const int32_t frames = okGetBufferSize(board, nullptr, nullptr);
  okCaptureTo(board, kOkTargetBuffer, 0, frames);
}

// Cuts the rounded outline for the new size and moves the live picture along. The card is stopped
// before its rectangle changes and started again only if it was live.
void TmainFrm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 10, 10);  // corner ellipses 20 by 20
  setMask(QRegion(path.toFillPolygon().toPolygon()));
  // Has to come before PlaceLive, which reads the menu's height through ClientArea.
  MainMenu1->setGeometry(0, 0, width(), MainMenu1->sizeHint().height());
  auto& card = OkCard();
  if (!card.board) return;
  okStopCapture(card.board);
  for (QWidget* top : QApplication::topLevelWidgets()) top->update();
  okSetToWndRect(card.board, this);
  PlaceLive();
  if (card.live) okCaptureToScreen(card.board);
}

// The card's rectangle is in screen coordinates, so it does not follow the window by itself and is
// set again after each move.
void TmainFrm::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  auto& card = OkCard();
  if (!card.block || !card.board) return;
  PlaceLive();
  update();
  if (card.live) okCaptureToScreen(card.board);
}

// Space and Escape are used up here. Escape calls close(), which for a visible dialog leads to
// done(), so the settings are saved on this way out too.
void TmainFrm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space) {
    SingleCapToClick();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TmainFrm::mouseMoveEvent(QMouseEvent* event) {
  // The window has no title bar, so dragging its surface hands the movement to the window system.
  if ((event->buttons() & Qt::LeftButton) && windowHandle()) windowHandle()->startSystemMove();
  QDialog::mouseMoveEvent(event);
}

// The closing work runs once, guarded by closed_. The flag is set before the message box below can
// open, so an activation or capture arriving meanwhile is ignored.
void TmainFrm::done(int r) {
  if (!closed_) {
    FreezeFrame();
    closed_ = true;
    TIniFile(endo::app::OkDemoIniName())
        .WriteStrings(QStringLiteral("Init"),
                      {{QStringLiteral("Centerize"), Switch(CenterScreen->isChecked())},
                       {QStringLiteral("MatchClient"), Switch(MatchClient->isChecked())},
                       {QStringLiteral("MakeMirror"), QString::number(OkCard().mirror)},
                       {QStringLiteral("ClientWidth"), QString::number(ClientArea().width())},
                       {QStringLiteral("ClientHeight"), QString::number(ClientArea().height())}});
    Timer2->stop();
    if (Form1) Form1->SpeedButton12Click();
    // The last chance to show storing failures that were held back, while the window is still
    // there to own the box.
    const QString untold = storeFailures_.Untold();
    if (!untold.isEmpty()) Ask(untold, mtError, mbOK);
  }
  QDialog::done(r);
}

#include "ok_main_form.moc"
