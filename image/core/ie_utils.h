#pragma once
// Plain helpers of the image library: row lengths, bits, byte order, powers,
// directories, checked stream writes, CIELab, HSL, geometry tests.
#include <cstdint>
#include <string>

#include "image/core/ie_types.h"
#include "platform/base/stream.h"

class QImage;
class QPainter;

// The eight single-bit masks 80 40 .. 01 (bit X of a 1-bit row is mask X mod 8
// in byte X div 8).
extern const uint8_t IEBitMask1[8];
// Reverses the bit order of a byte.
extern const uint8_t IEReverseBitsTable[256];

// Row length in bytes; Align 32 pads to whole 32-bit words.
int IEBitmapRowLen(int Width, int BitCount, int Align);
// Bits per pixel of a host pixel format (0 for pfDevice and pfCustom).
int IETBitmapFormatBits(TPixelFormat PixelFormat);
// Row length of a host bitmap: 32-bit aligned rows of IETBitmapFormatBits.
int IETBitmapRowLen(int Width, TPixelFormat PixelFormat);
// Host pixel format of a QImage (pfCustom for formats with no counterpart).
TPixelFormat IEHostPixelFormat(const QImage& Image);
int IEBitMaskWidth(uint32_t Mask);
int IECeilLog2(uint32_t Value);
int64_t IEPowerOfTwo(int A, int B);
void IEReverseByteBits(uint8_t& B);
void IEReverseBits32(uint32_t& V);
inline uint16_t IESwapWord(uint16_t V) { return uint16_t((V >> 8) | (V << 8)); }
inline uint32_t IESwapDWord(uint32_t V) { return __builtin_bswap32(V); }
long double IEIntPower(long double Base, int Exponent);
long double IEPower(long double Base, long double Exponent);

// Bits of 1-bit rows (most significant bit first).
inline uint8_t IEGetBit(const uint8_t* Row, int X) { return Row[X >> 3] & IEBitMask1[X & 7]; }
inline void IESetBit(uint8_t* Row, int X, bool Value) {
  if (Value)
    Row[X >> 3] |= IEBitMask1[X & 7];
  else
    Row[X >> 3] &= uint8_t(~IEBitMask1[X & 7]);
}
// Copies BitCount bits from Source at bit SourceBitPos into Dest at bit
// DestBitPos; the other bits of Dest keep their values. Never reads past
// SourceRowBytes bytes of Source.
void IECopyBits(uint8_t* Dest, const uint8_t* Source, int DestBitPos, int SourceRowBytes, int BitCount,
                int SourceBitPos);

// Files and streams.
bool IEDirectoryExists(const std::string& Path);
// Creates Path and its missing parents; "Cannot Create Directory" for an empty path.
void IEForceDirectories(const std::string& Path);
// Writes Count bytes; Error becomes true when fewer were written (never reset).
void IEStreamWrite(TStream& Stream, bool& Error, const void* Buffer, int64_t Count);

// Colours (packed: blue bits 0-7, green 8-15, red 16-23).
inline int IEClampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
TRGB IECreateRGB(uint8_t R, uint8_t G, uint8_t B);
// Resolves a host colour (system colours by their default value) to a TRGB.
TRGB IEColorToRGB(TColor Color);
TColor IERGBToColor(uint32_t Packed);
void IERGBToHSL(uint32_t Packed, double& Hue, double& Saturation, double& Lightness);
void IEHSLToRGB(uint32_t& Packed, double Hue, double Saturation, double Lightness);
// Lab bytes: L, a, b (a and b signed).
void IERGBToCIELab(uint8_t Lab[3], uint32_t Packed);
void IECIELabToRGB(TRGB& RGB, uint32_t PackedLab);

// Geometry.
void IESnapLine(int X0, int Y0, int& X, int& Y);
bool IERectsOverlap(int X1, int Y1, int X2, int Y2, int X3, int Y3, int X4, int Y4);
int IERectRelation(int X1, int Y1, int X2, int Y2, int X3, int Y3, int X4, int Y4);
inline bool IEPointInRect(int X, int Y, int X1, int Y1, int X2, int Y2) {
  return X1 <= X && X <= X2 && Y1 <= Y && Y <= Y2;
}
double IEDistPointLine(int X, int Y, int X1, int Y1, int X2, int Y2);
double IEDistPointSegment(int X, int Y, int X1, int Y1, int X2, int Y2);
bool IEHasMMX();

// Drawing helpers of the views (a QImage overload paints through a QPainter
// of its own). Shadow styles: 1 fills the rectangle with the painter's brush;
// 2 draws one grey line per strip line, dark at the image edge (Left for the
// vertical strip, Top for the horizontal one) and lighter outward, with a
// slanted far end; 3 darkens what lies beneath by the same fade, starting
// with a diagonal corner at the near end. Other styles draw nothing.
void IEDrawVertShadow(QPainter& Canvas, int Left, int Top, int Right, int Bottom, int Style);
void IEDrawVertShadow(QImage& Canvas, int Left, int Top, int Right, int Bottom, int Style);
void IEDrawHorizShadow(QPainter& Canvas, int Left, int Top, int Right, int Bottom, int Style);
void IEDrawHorizShadow(QImage& Canvas, int Left, int Top, int Right, int Bottom, int Style);
// Grey level of strip line i of a W-line shadow: Trunc(e^(i / W) / e × 255).
int IEShadowLevel(int i, int W);
// Raised or sunken frame: left and top edges in TopLeftColor, bottom and
// right edges in BottomRightColor (host colours); line ends are excluded, as
// a pen moved from point to point draws them.
void IEDraw3DFrame(QPainter& Canvas, int X1, int Y1, int X2, int Y2, TColor TopLeftColor, TColor BottomRightColor);
void IEDraw3DFrame(QImage& Canvas, int X1, int Y1, int X2, int Y2, TColor TopLeftColor, TColor BottomRightColor);
