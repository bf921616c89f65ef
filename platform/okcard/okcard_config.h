#pragma once
// Which card the library offers. The text comes from the environment
// variable ENDO_OKCARD, else from the key store value "Card" under
// "Software\\Endo\\OkCard"; empty means no card. A simulated card is
// "simulated" followed by settings separated by ';':
//   simulated;type=2070;format=2;bits=16;width=720;height=576;masks=0;
//   sequence=0;buffer=4;lost=50;fail=okCaptureToScreen,okSaveImageFile
// type: the type code (default 1030); format and bits: the capture format
// (default 4 and 32); width, height: the frame (default 768 by 576);
// masks, sequence: whether they are supported (default 1); buffer: frames
// of the card's buffer (default 8; 0: no frame store); lost: the frames of
// every live run after which the video signal goes and the card stops
// drawing (default: never); fail: calls that fail.
#include <QString>
#include <QStringList>

namespace endo::okcard {

struct CardConfig {
  int typeCode = 1030;
  int formatCode = 4;
  int bits = 32;
  int width = 768;
  int height = 576;
  bool masks = true;
  bool sequence = true;
  int bufferFrames = 8;
  int lostAfterFrames = -1;  // -1: the signal never goes
  QStringList failing;       // names of calls that fail
};

// Limits of a simulated card's frame and buffer.
constexpr int kMinSide = 16;
constexpr int kMaxSide = 4096;
constexpr int kMaxBufferFrames = 64;
constexpr int kMaxLostAfterFrames = 1000000;

// Reads a configuration text. False (config unchanged) when the text names
// no simulated card or a setting is unknown, no number, out of its range, or
// the format and bits do not go together.
bool ParseCardConfig(const QString& text, CardConfig* config);
// The configuration text in force (environment, then key store).
QString CardConfigText();

}  // namespace endo::okcard
