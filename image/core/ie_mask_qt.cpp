// TIEMask drawing on the view's canvas: inverted area, dashed outline and
// shading of the unselected part.
#include <QImage>
#include <QPainter>
#include <algorithm>

#include "image/core/ie_mask.h"
#include "image/core/ie_utils.h"

namespace {
// Bytes per pixel of a canvas whose colour bytes can be changed in place
// (blue, green, red first or red, green, blue; a fourth byte is alpha or
// unused). Other formats are converted to 24 bits first.
int PrepareCanvas(QImage& Canvas) {
  switch (Canvas.format()) {
    case QImage::Format_BGR888:
    case QImage::Format_RGB888:
      return 3;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
      return 4;
    default:
      // The converted image replaces the caller's canvas, so its format changes for good. Row
      // pointers must be taken after this call, as both callers do.
      Canvas = Canvas.convertToFormat(QImage::Format_BGR888);
      return 3;
  }
}
}  // namespace

// Samples the source rectangle, nearest pixel, into buffer_ with one byte per shown pixel, nonzero
// where selected. DrawOutline and ShadeUnselected call it first and read the result; on false the
// buffer still holds its earlier content.
bool TIEMask::StretchToBuffer(int SrcX, int SrcY, int SrcW, int SrcH, int ShowW, int ShowH) {
  if (ShowW <= 0 || ShowH <= 0 || IsEmpty() || width_ <= 0) return false;
  if (bufW_ != ShowW || bufH_ != ShowH) {
    buffer_.assign(static_cast<size_t>(ShowW) * ShowH, 0);
    bufW_ = ShowW;
    bufH_ = ShowH;
  } else {
    // The loop below writes only around the box and skips pixels outside the mask, so old values
    // would otherwise remain selected.
    std::fill(buffer_.begin(), buffer_.end(), 0);
  }
  // Steps are fixed point with 14 fraction bits: 100 source pixels shown on 200 give 8192, so bx
  // 50 reads SrcX + 25.
  int64_t xs = static_cast<int64_t>(double(SrcW) / ShowW * 16384);
  int64_t ys = static_cast<int64_t>(double(SrcH) / ShowH * 16384);
  // Buffer area covering the box.
  bufX1_ = xs > 0 ? std::max(0, static_cast<int>(((int64_t(BoxLeft - SrcX)) << 14) / xs) - 1) : 0;
  // BoxRight is inclusive, hence the + 1 inside; the one outside makes up for truncation. With a
  // step of 8192, SrcX 0 and BoxRight 9 this gives 21. A zero step gives -1, an empty range.
  bufX2_ = xs > 0 ? std::min(ShowW - 1, static_cast<int>(((int64_t(BoxRight - SrcX + 1)) << 14) / xs) + 1) : -1;
  bufY1_ = ys > 0 ? std::max(0, static_cast<int>(((int64_t(BoxTop - SrcY)) << 14) / ys) - 1) : 0;
  bufY2_ = ys > 0 ? std::min(ShowH - 1, static_cast<int>(((int64_t(BoxBottom - SrcY + 1)) << 14) / ys) + 1) : -1;
  for (int by = bufY1_; by <= bufY2_; ++by) {
    int my = SrcY + static_cast<int>((ys * by) >> 14);
    if (my < 0 || my >= height_) continue;
    const uint8_t* row = GetScanline(my);
    uint8_t* out = buffer_.data() + static_cast<size_t>(by) * ShowW;
    for (int bx = bufX1_; bx <= bufX2_; ++bx) {
      int mx = SrcX + static_cast<int>((xs * bx) >> 14);
      if (mx < 0 || mx >= width_) continue;
      out[bx] = bitsPerPixel_ == 1 ? (IEGetBit(row, mx) ? 1 : 0) : row[mx];
    }
  }
  return true;
}

void TIEMask::DrawInverted(QImage& Canvas, int DestX, int DestY, int DestW, int DestH, int SrcX, int SrcY, int SrcW,
                           int SrcH) {
  if (bitsPerPixel_ != 1 || IsEmpty() || DestW <= 0 || DestH <= 0 || SrcW <= 0 || SrcH <= 0) return;
  const int bpp = PrepareCanvas(Canvas);
  for (int y = std::max(0, DestY); y < std::min(Canvas.height(), DestY + DestH); ++y) {
    // Counting from DestY keeps the mapping right when the area starts above the canvas. The
    // product is 64-bit so that large sizes don't overflow.
    int my = SrcY + static_cast<int>(int64_t(y - DestY) * SrcH / DestH);
    if (my < 0 || my >= height_) continue;
    const uint8_t* m = GetScanline(my);
    uint8_t* d = Canvas.scanLine(y);
    for (int x = std::max(0, DestX); x < std::min(Canvas.width(), DestX + DestW); ++x) {
      int mx = SrcX + static_cast<int>(int64_t(x - DestX) * SrcW / DestW);
      if (mx < 0 || mx >= width_ || !IEGetBit(m, mx)) continue;
      // Inverting is its own undo: 200 becomes 55, and a second call with the same arguments
      // brings back 200. A fourth byte is left alone.
      d[x * bpp] ^= 0xFF;
      d[x * bpp + 1] ^= 0xFF;
      d[x * bpp + 2] ^= 0xFF;
    }
  }
}

void TIEMask::DrawOutline(QPainter& Canvas, int DestX, int DestY, uint32_t Color1, uint32_t Color2, int Phase, int SrcX,
                          int SrcY, int SrcW, int SrcH, int ShowW, int ShowH) {
  if (!StretchToBuffer(SrcX, SrcY, SrcW, SrcH, ShowW, ShowH)) return;
  TRGB c1 = IEColorToRGB(static_cast<TColor>(Color1)), c2 = IEColorToRGB(static_cast<TColor>(Color2));
  QColor q1(c1.r, c1.g, c1.b), q2(c2.r, c2.g, c2.b);
  auto at = [&](int x, int y) -> bool {
    return x >= 0 && y >= 0 && x < bufW_ && y < bufH_ && buffer_[static_cast<size_t>(y) * bufW_ + x] != 0;
  };
  // Tells whether the selection really stops at each side of the view or runs on beyond it. With
  // columns 0 to 99 of a 200-wide mask shown and BoxRight at 150, rightEnds is false and no line
  // is drawn there.
  bool leftEnds = BoxLeft >= SrcX, rightEnds = BoxRight < SrcX + SrcW || SrcX + SrcW >= width_;
  bool topEnds = BoxTop >= SrcY, bottomEnds = BoxBottom < SrcY + SrcH || SrcY + SrcH >= height_;
  for (int y = bufY1_; y <= bufY2_; ++y)
    for (int x = bufX1_; x <= bufX2_; ++x) {
      if (!at(x, y)) continue;
      bool border;
      // Edge pixels lack neighbours on one side, so the flags decide for them; x is tested first,
      // so corners follow the left or right flag. Inner pixels are border when one of eight
      // neighbours is unselected.
      if (x == 0 || x == bufW_ - 1)
        border = x == 0 ? leftEnds : rightEnds;
      else if (y == 0 || y == bufH_ - 1)
        border = y == 0 ? topEnds : bottomEnds;
      else
        border = !at(x - 1, y - 1) || !at(x, y - 1) || !at(x + 1, y - 1) || !at(x - 1, y) || !at(x + 1, y) ||
                 !at(x - 1, y + 1) || !at(x, y + 1) || !at(x + 1, y + 1);
      if (!border) continue;
      int cx = DestX + x, cy = DestY + y;
      // Colours change every 4 steps of cx + cy: sums 0 to 3 take q2, 4 to 7 take q1. Adding 1 to
      // Phase shifts the dashes by one pixel, and 8 brings them back.
      Canvas.setPen((((cx + cy + Phase) >> 2) & 1) ? q1 : q2);
      Canvas.drawPoint(cx, cy);
    }
}

void TIEMask::ShadeUnselected(QImage& Bitmap, int DestX, int DestY, int SrcX, int SrcY, int SrcW, int SrcH, int ShowW,
                              int ShowH) {
  if (!StretchToBuffer(SrcX, SrcY, SrcW, SrcH, ShowW, ShowH)) return;
  const int bpp = PrepareCanvas(Bitmap);
  // Covers the whole buffer, not just the box range, because everything outside the box is
  // unselected and still zero.
  for (int y = 0; y < bufH_; ++y) {
    int cy = DestY + y;
    if (cy < 0 || cy >= Bitmap.height()) continue;
    uint8_t* d = Bitmap.scanLine(cy);
    // Starting at y & 1 makes a checkerboard: even rows take x 0, 2, 4 and odd rows 1, 3, 5, so
    // half of the picture stays visible.
    for (int x = (y & 1); x < bufW_; x += 2) {
      int cx = DestX + x;
      if (cx < 0 || cx >= Bitmap.width() || buffer_[static_cast<size_t>(y) * bufW_ + x] != 0) continue;
      d[cx * bpp] = d[cx * bpp + 1] = d[cx * bpp + 2] = 97;
    }
  }
}
