#pragma once
// The frame-grabber card library of the OK-series card window: the calls by
// their library names, each taking the board handle first. Our machines have
// no such card: a simulated card stands in when the configuration asks for
// one (ENDO_OKCARD, else the key store value "Card" under
// "Software\\Endo\\OkCard"; see okcard_config.h). Without it okOpenBoard
// gives 0 and every call on a board fails.
//
// The simulated card produces a test picture (okcard_frames.h), draws it
// live into a child widget of the bound window at the target rectangle,
// repainted at 25 frames a second by a GUI-thread timer that also calls the
// sequence procedures. Every call runs on the GUI thread.
#include <cstdint>
#include <functional>

class QWidget;

// A board handle; 0 is no board.
using OkHandle = std::intptr_t;

// A rectangle as the card library passes it: right and bottom exclusive.
struct OkRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// A picture in memory. A positive height means row 0 of lpBits is the top
// row, a negative one that it is the bottom row. Rows are padded to four
// bytes. dwBufferSize is the number of bytes behind lpBits: a call never
// writes or reads beyond it.
struct OkBlockInfo {
  int32_t iWidth = 0;
  int32_t iHeight = 0;
  int16_t iBitCount = 0;
  int16_t iFormType = 0;  // the format code (okcard_frames.h)
  void* lpBits = nullptr;
  uint32_t dwBufferSize = 0;
};

// Targets of okSetTargetRect and okConvertRect.
constexpr int kOkTargetScreen = -1;
constexpr int kOkTargetSource = 0;
constexpr int kOkTargetBuffer = 1;
// okCaptureTo destination: live capture on cards that draw through their
// own path (type 2070).
constexpr int kOkCaptureLive = -2;

// okSetCaptureParam, okSetVideoParam and okSetConvertParam codes.
constexpr int kOkCaptureFormat = 3;  // low 16 bits format code, high 16 bits bits per pixel
constexpr int kOkBufferFormat = 4;
constexpr int kOkFrameStore = 5;       // -1 when the card has no frame store
constexpr int kOkFieldCapture = 10;    // 0: frames are captured as two fields
constexpr int kOkVideoInterlaced = 8;  // 1: the source is interlaced
constexpr int kOkVideoOutput = 15;     // -1 when the card has no video output
constexpr int kOkConvertMirror = 5;    // bit 0 horizontal, bit 1 vertical
constexpr int32_t kOkQuery = -1;

// Mask modes of okSetMaskRect without a pattern.
constexpr int kOkMaskHide = 0;  // the rectangle is masked (drawn black)
constexpr int kOkMaskShow = 1;  // the rectangle shows the picture again

// Sequence procedures (okSetSeqCallback).
using OkSeqStart = std::function<bool(OkHandle)>;
using OkSeqFrame = std::function<int(OkHandle, int32_t frameNumber)>;
using OkSeqEnd = std::function<bool(OkHandle)>;

// Error codes of okGetLastError.
constexpr int32_t kOkNoError = 0;
constexpr int32_t kOkErrorNoCard = 1;
constexpr int32_t kOkErrorBadHandle = 2;
constexpr int32_t kOkErrorFailed = 3;  // a call the simulated card is told to fail
constexpr int32_t kOkErrorBadArgument = 4;

// The card's capture buffer: its address (none: the simulated card keeps
// it) and size in bytes. False without a card.
bool okGetAvailBuffer(void** address, uint32_t* size);
// Opens the board with the index (-1: the first one; the index opened is
// written back). Returns the handle, 0 on failure.
OkHandle okOpenBoard(int32_t* index);
bool okCloseBoard(OkHandle board);
int32_t okGetLastError();
// Writes a text about the library (what 2: its name) of at most size - 1
// bytes and a terminating zero. Returns its length.
int32_t okGetProgramInfo(int32_t what, char* text, int32_t size);
// The card's type code (1030, 1060, 2070, 3030, ...); name may be null.
int32_t okGetTypeCode(OkHandle board, char* name);
int32_t okSetVideoParam(OkHandle board, int32_t what, int32_t value);
int32_t okSetCaptureParam(OkHandle board, int32_t what, int32_t value);
int32_t okSetConvertParam(OkHandle board, int32_t what, int32_t value);
// With rect->right == -1 fills in the target's rectangle (a query);
// otherwise sets where the card draws (target -1, screen coordinates).
// Returns 1, 0 on failure.
int32_t okSetTargetRect(OkHandle board, int32_t target, OkRect* rect);
// Binds the card's live drawing to the window.
bool okSetToWndRect(OkHandle board, QWidget* window);
// Non-zero while the card captures (live or a sequence).
int32_t okGetCaptureStatus(OkHandle board, int32_t what);
// Starts live drawing into the bound window; 1 when it started.
int32_t okCaptureToScreen(OkHandle board);
// Live capture (dest -2) or a sequence of count frames into the buffer
// (dest 1, from frame start). Returns 1 when started, 0 on failure.
int32_t okCaptureTo(OkHandle board, int32_t dest, int32_t start, int32_t count);
bool okStopCapture(OkHandle board);
// Copies count frames of the source (-1 the frame on the screen, 0 the
// source, 1 the buffer from srcStart) into the block in its format, size
// and row order. Returns the frames copied; 0 when the block does not hold
// its own size, or the call fails.
int32_t okConvertRect(OkHandle board, OkBlockInfo* dst, int32_t dstStart, int32_t src, int32_t srcStart, int32_t count);
// Writes the described picture as a BMP file (through a temporary file
// renamed over the name). Returns 1, 0 on failure.
int32_t okSaveImageFile(OkHandle board, const char* fileName, int32_t first, const OkBlockInfo* src, int32_t start,
                        int32_t count);
// The card's settings dialog, modal over the window. 1 when accepted.
int32_t okOpenSetParamDlg(OkHandle board, QWidget* window);
int32_t okOpenAudio(OkHandle board, int32_t what);
// -1: the current state (-1 when masks are not supported); else sets it
// and returns the previous state.
int32_t okEnableMask(OkHandle board, int32_t state);
// Masks a rectangle of the live picture: without a pattern by mode
// (kOkMaskHide, kOkMaskShow); with one, a byte per pixel of the rectangle
// (non-zero masked).
int32_t okSetMaskRect(OkHandle board, const OkRect* rect, int32_t mode, const uint8_t* pattern = nullptr);
// Renders length bytes of text (Latin-1) in the font into a width by height
// byte pattern (non-zero where the text is drawn). 1, 0 on failure.
int32_t okSetTextTo(OkHandle board, uint8_t* pattern, int32_t width, int32_t height, const char* fontName,
                    const char* text, int32_t length);
// With start 0 and count 0 a query: -1 when sequences are not supported.
int32_t okCaptureSequence(OkHandle board, int32_t start, int32_t count);
// The number of frames the card's buffer holds; the bytes of one frame go
// to *frameBytes when it is given.
int32_t okGetBufferSize(OkHandle board, void* reserved, uint32_t* frameBytes);
// Installs the sequence procedures; empty ones remove them.
bool okSetSeqCallback(OkHandle board, OkSeqStart start, OkSeqFrame frame, OkSeqEnd end);
