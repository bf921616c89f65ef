#pragma once
// Pictures of the simulated card: its test picture, the pixel formats a
// block may hold, conversion of a frame into a block and of a block back into
// an image or a BMP file.
#include <QByteArray>
#include <QImage>
#include <cstdint>

#include "platform/okcard/okapi.h"

namespace endo::okcard {

// Format codes of the capture and buffer formats.
constexpr int kFormatGrey = 1;    // 8 bits, grey
constexpr int kFormatRgb565 = 2;  // 16 bits
constexpr int kFormatRgb555 = 3;  // 15 bits, stored in 16
constexpr int kFormatRgb = 4;     // 24 or 32 bits, blue-green-red(-unused)
constexpr int kFormatRgb332 = 5;  // 8 bits, 3-3-2 colour

// Whether the card offers the format with these bits per pixel.
bool FormatValid(int code, int bits);
// Bits per pixel the format takes in memory (15 is stored in 16).
int StoredBits(int code, int bits);
// Bytes of one row: padded to four bytes.
int64_t RowBytes(int width, int bits);

// The test picture of frame `frameNumber`: eight colour bars over the upper
// two thirds, a grey ramp below, a white square that moves with the frame
// number. Opaque RGB32.
QImage TestFrame(int width, int height, int frameNumber);

// The colour one pixel of a format shows for an RGB colour (what a round
// trip through the format gives).
QRgb QuantizeColor(QRgb color, int code, int bits);

// Writes the frame into the block: the block's size (the frame is cut, or
// the rest black), format and row order; mirror bit 0 flips it left to
// right, bit 1 top to bottom. False when the block does not describe a
// valid picture or does not hold it (dwBufferSize).
bool ConvertFrame(const QImage& frame, const OkBlockInfo& block, int mirror);
// The block as an image (RGB32, top row first); null when the block does
// not describe a valid picture it holds.
QImage BlockToImage(const OkBlockInfo& block);
// The block as a BMP file in its own depth (8-bit formats with their colour
// table, 16 bits with bit fields); empty when the block is not valid.
QByteArray BlockToBmp(const OkBlockInfo& block);

}  // namespace endo::okcard
