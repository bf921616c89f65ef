#pragma once
// Packed device-independent bitmaps, YUV frame layouts and copies of host
// bitmaps.
//
// A packed DIB is one block: a BITMAPINFOHEADER (40 bytes or a longer
// version), then a colour table of blue-green-red-reserved entries (1, 4 and
// 8 bits) or three 32-bit channel masks (bit fields after a 40-byte header),
// then the rows, each padded to 4 bytes, bottom row first when the height is
// positive and top row first when it is negative. A compression field
// holding a four-character YUV code (first character in the low byte)
// describes a frame in one of the YUV layouts instead.
//
// Every length the block gives is checked against the bytes really there;
// a block that cannot be decoded whole leaves the target as it was.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_types.h"

class QImage;
class TIEDibbitmap;

// A packed DIB of the rectangle X1..X2-1 by Y1..Y2-1 of Bitmap (X2 or Y2 of
// 0 mean the width or the height): 24 bits for ie24RGB, 1 bit with the
// colour table black, white for ie1g; other pixel formats are converted to
// 24 bits on a copy. Rows are written from the rectangle's bottom row up.
std::vector<uint8_t> IEBitmapToPackedDIB(TIEBitmap& Bitmap, int X1 = 0, int Y1 = 0, int X2 = 0, int Y2 = 0);

// Fills Bitmap from the packed DIB of Size bytes: ie1g for 1 bit per pixel,
// ie24RGB for every other depth and the YUV layouts. Bits, when given, holds
// the rows (BitsSize bytes) in place of those after the header and colour
// table. Returns the DIB's bit count (at least 1 for a YUV frame whose
// header gives none), or 0 when the block was refused (a
// damaged header, fewer bytes than the rows need, a run-length or other
// compression it does not decode); Bitmap then stays as it was.
int IEPackedDIBToBitmap(const uint8_t* DIB, size_t Size, TIEBitmap& Bitmap, const uint8_t* Bits = nullptr,
                        size_t BitsSize = 0);

// The same onto a DIB-section raster: 1 bit for a 1-bit DIB and 24 bits for
// 4, 8, 16, 24 and 32 bits. YUV layouts are not drawn (0).
int IEPackedDIBToDibbitmap(const uint8_t* DIB, size_t Size, TIEDibbitmap& Dibbitmap, const uint8_t* Bits = nullptr,
                           size_t BitsSize = 0);

// One pixel of BT.601 limited-range YCbCr: with d = 1.164 (Y - 16),
// blue = d + 2.018 (Cb - 128), green = d - 0.813 (Cr - 128) - 0.391 (Cb - 128),
// red = d + 1.596 (Cr - 128), each rounded and clamped to 0..255.
void IEYCbCrToRGB(int Y, int Cb, int Cr, TRGB& RGB);

// Exchanges byte 0 and byte 2 of Count 3-byte pixels.
void IESwapRedBlue(uint8_t* Buffer, int Count);

// The bit-expansion table: entry [v][n] is white (255, 255, 255) when bit
// 7 - n of v is set and black otherwise. Built once when the program starts;
// IEBuildBitExpandTable fills it again.
extern uint8_t IEBitExpandTable[256][8][3];
void IEBuildBitExpandTable();

// Host bitmaps (QImage).
// Dest becomes a copy of Source; an empty Source makes Dest 1 × 1 with
// Source's pixel format (32-bit when Source has none).
void IECopyTBitmap(const QImage& Source, QImage& Dest);
QImage IEDuplicateTBitmap(const QImage& Source);
// Dest becomes the 24-bit black-and-white expansion of a 1-bit Source (a set
// bit is white, whatever Source's colour table says; another Source is first
// reduced to 1 bit). After row r (from 1) OnProgress gets
// trunc(r × 100 / (height + 0.5)).
void IECopyTBitmapAs24(const QImage& Source, QImage& Dest, const TIEProgressEvent& OnProgress = nullptr,
                       void* Sender = nullptr);
