#pragma once
// Two light rasters beside TIEBitmap.
//
// TIEDibbitmap: a 1-bit or 24-bit raster that a QPainter can draw into (it
// lives in a QImage: Format_Mono with black and white, or Format_BGR888).
// Metafile import, AVI frames and packed DIBs draw here first.
//
// TIEWorkBitmap: a plain heap raster of bottom-up, 32-bit aligned rows used
// by the resamplers for intermediate results.
//
// Both refuse negative sizes and sizes whose rows or total do not fit the
// model (ERangeError); nothing changes then.
#include <cstdint>
#include <memory>
#include <vector>

#include "image/core/ie_bitmap.h"

class QImage;
class QPainter;
class QRect;

// The 40-byte header of a bottom-up DIB with its two palette entries, as the
// raster describes itself to drawing code.
struct TIEDibHeader {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;  // positive: rows bottom-up
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  TRGBA Colors[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
};

class TIEDibbitmap final : public TIEBaseBitmap {
 public:
  TIEDibbitmap();
  ~TIEDibbitmap() override;
  TIEDibbitmap(const TIEDibbitmap&) = delete;
  TIEDibbitmap& operator=(const TIEDibbitmap&) = delete;

  // Nothing when Width or Height is 0 (the old raster stays); otherwise the
  // old raster is replaced by a new one of BitCount 1 or 24.
  void AllocateBits(int Width, int Height, int BitCount);
  void FreeBits();

  // TIEBaseBitmap
  uint8_t* GetScanline(int Row) override;
  int GetBitCount() override { return bitCount_; }
  int GetHeight() override { return height_; }
  int GetWidth() override { return width_; }
  TIEPixelFormat GetPixelFormat() override;
  int GetRowLen() override { return rowLen_; }
  // ie1g allocates 1 bit, ie24RGB 24 bits; other formats do nothing.
  void Allocate(int Width, int Height, TIEPixelFormat PixelFormat) override;
  // Only from another TIEDibbitmap; other rasters are ignored.
  void Assign(TIEBaseBitmap* Source) override;

  const TIEDibHeader& Header() const { return header_; }
  // The raster to draw into with a QPainter (nullptr while unallocated).
  QImage* Image() { return image_.get(); }

 private:
  std::unique_ptr<QImage> image_;
  TIEDibHeader header_;
  int width_ = 0;
  int height_ = 0;
  int bitCount_ = 0;
  int rowLen_ = 0;
};

class TIEWorkBitmap {
 public:
  TIEWorkBitmap() = default;
  // Allocates when Width > 0 and Height > 0.
  TIEWorkBitmap(int Width, int Height, int BitCount);
  // Nothing when all three are unchanged (the content stays); otherwise the
  // block is replaced (content undefined).
  void Allocate(int Width, int Height, int BitCount);
  void FreeBits();
  uint8_t* GetScanline(int Row) { return bits_.data() + static_cast<int64_t>(rowLen_) * (height_ - 1 - Row); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int BitCount() const { return bitCount_; }
  int RowLen() const { return rowLen_; }

 private:
  std::vector<uint8_t> bits_;
  int width_ = 0;
  int height_ = 0;
  int bitCount_ = 0;
  int rowLen_ = 0;
};

// Checks a raster size for the two light rasters: width and height not
// negative, rows and total within 32 bits. Returns the row length.
int IECheckedRasterRowLen(int Width, int Height, int BitCount);

// Drawing of a raster onto a painter, the views' only way of putting pixels
// on the screen. The handle carries nothing on this platform; the calls keep
// their shape so that callers stay the same.
using TIEDrawDibHandle = void*;
TIEDrawDibHandle IEDrawDibOpen();
bool IEDrawDibClose(TIEDrawDibHandle Handle);
// Nothing to realise: every drawing is true colour. Returns 0 colours changed.
int IEDrawDibRealize(TIEDrawDibHandle Handle, QPainter& Canvas, bool Background);
// Draws the source rectangle of Bits (a 1-bit or 24-bit raster described by
// Header) stretched into the destination rectangle; without smoothing.
bool IEDrawDibDraw(TIEDrawDibHandle Handle, QPainter& Canvas, int DestX, int DestY, int DestW, int DestH,
                   const QImage& Bits, int SrcX, int SrcY, int SrcW, int SrcH, unsigned Flags);
