// TIEDibbitmap over a QImage, and the drawing wrappers over QPainter.
#include <QImage>
#include <QPainter>
#include <cstring>

#include "image/core/ie_dib_bitmap.h"

TIEDibbitmap::TIEDibbitmap() = default;
// Defined here because the header only declares QImage, and unique_ptr needs the complete type to
// delete it.
TIEDibbitmap::~TIEDibbitmap() = default;

// The members change only after the checks and the image creation have succeeded, so an exception
// leaves the old raster in place. A zero size returns before BitCount is looked at; a negative one
// throws in the size check.
void TIEDibbitmap::AllocateBits(int Width, int Height, int BitCount) {
  if (Width == 0 || Height == 0) return;
  if (BitCount != 1 && BitCount != 24) throw ERangeError("Invalid raster bit count " + std::to_string(BitCount));
  int rowLen = IECheckedRasterRowLen(Width, Height, BitCount);
  auto image = std::make_unique<QImage>(Width, Height, BitCount == 1 ? QImage::Format_Mono : QImage::Format_BGR888);
  if (image->isNull())
    throw EOutOfMemory("Not enough memory for a " + std::to_string(Width) + " x " + std::to_string(Height) + " raster");
  // Bit 0 is black and bit 1 white.
  if (BitCount == 1) image->setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  image_ = std::move(image);
  width_ = Width;
  height_ = Height;
  bitCount_ = BitCount;
  rowLen_ = rowLen;
  header_.biWidth = Width;
  header_.biHeight = Height;
  header_.biBitCount = static_cast<uint16_t>(BitCount);
  header_.biSizeImage = static_cast<uint32_t>(rowLen) * static_cast<uint32_t>(Height);
}

void TIEDibbitmap::FreeBits() {
  image_.reset();
  width_ = height_ = bitCount_ = rowLen_ = 0;
}

uint8_t* TIEDibbitmap::GetScanline(int Row) { return image_ ? image_->scanLine(Row) : nullptr; }

TIEPixelFormat TIEDibbitmap::GetPixelFormat() {
  if (bitCount_ == 1) return ie1g;
  if (bitCount_ == 24) return ie24RGB;
  return ieNull;
}

void TIEDibbitmap::Allocate(int Width, int Height, TIEPixelFormat PixelFormat) {
  if (PixelFormat == ie1g)
    AllocateBits(Width, Height, 1);
  else if (PixelFormat == ie24RGB)
    AllocateBits(Width, Height, 24);
}

void TIEDibbitmap::Assign(TIEBaseBitmap* Source) {
  auto* src = dynamic_cast<TIEDibbitmap*>(Source);
  // Assigning to itself must stop here, since AllocateBits would replace the pixels before they
  // were copied.
  if (src == nullptr || src == this) return;
  if (src->image_ == nullptr) {
    FreeBits();
    return;
  }
  AllocateBits(src->width_, src->height_, src->bitCount_);
  // Both rasters now have the same size and depth, so rowLen_ fits the rows of either. Copying by
  // row goes through GetScanline and does not need the rows to be adjacent.
  for (int y = 0; y < height_; ++y) std::memcpy(GetScanline(y), src->GetScanline(y), static_cast<size_t>(rowLen_));
}

TIEDrawDibHandle IEDrawDibOpen() {
  // The address serves only as a non-null handle for the checks in IEDrawDibClose and
  // IEDrawDibDraw. Each call returns the same one, so there is nothing to free.
  static int token;
  return &token;
}

bool IEDrawDibClose(TIEDrawDibHandle Handle) { return Handle != nullptr; }

int IEDrawDibRealize(TIEDrawDibHandle, QPainter&, bool) { return 0; }

bool IEDrawDibDraw(TIEDrawDibHandle Handle, QPainter& Canvas, int DestX, int DestY, int DestW, int DestH,
                   const QImage& Bits, int SrcX, int SrcY, int SrcW, int SrcH, unsigned) {
  if (Handle == nullptr || Bits.isNull()) return false;
  // The save and restore pair gives the caller back its own render hint, which the next line
  // switches off.
  Canvas.save();
  Canvas.setRenderHint(QPainter::SmoothPixmapTransform, false);
  Canvas.drawImage(QRect(DestX, DestY, DestW, DestH), Bits, QRect(SrcX, SrcY, SrcW, SrcH));
  Canvas.restore();
  return true;
}
