// Drawing helpers of the views over QPainter: image shadows and 3D frames;
// the host pixel format of a QImage.
#include <QImage>
#include <QPainter>
#include <cmath>

#include "image/core/ie_utils.h"

TPixelFormat IEHostPixelFormat(const QImage& Image) {
  switch (Image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
      return pf1bit;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Alpha8:
      return pf8bit;
    case QImage::Format_RGB555:
      return pf15bit;
    case QImage::Format_RGB16:
      return pf16bit;
    case QImage::Format_BGR888:
    case QImage::Format_RGB888:
      return pf24bit;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
      return pf32bit;
    default:
      return pfCustom;
  }
}

int IEShadowLevel(int i, int W) {
  if (W <= 0) return 0;
  return static_cast<int>(std::exp(static_cast<double>(i) / W) / std::exp(1.0) * 255);
}

namespace {

QColor ToQColor(TColor c) {
  TRGB rgb = IEColorToRGB(c);
  return QColor(rgb.r, rgb.g, rgb.b);
}

// Straight horizontal or vertical run from (X0, Y0) towards (X1, Y1), the end
// point excluded (a pen moved to a point draws up to, not onto, it).
void Run(QPainter& p, int X0, int Y0, int X1, int Y1, const QColor& c) {
  if (Y0 == Y1) {
    if (X1 > X0)
      p.fillRect(QRect(X0, Y0, X1 - X0, 1), c);
    else if (X1 < X0)
      p.fillRect(QRect(X1 + 1, Y0, X0 - X1, 1), c);
  } else if (X0 == X1) {
    if (Y1 > Y0)
      p.fillRect(QRect(X0, Y0, 1, Y1 - Y0), c);
    else
      p.fillRect(QRect(X0, Y1 + 1, 1, Y0 - Y1), c);
  }
}

// One shadow strip. Vertical: strip lines are columns, W the width;
// horizontal: rows, W the height.
void DrawShadow(QPainter& p, int Left, int Top, int Right, int Bottom, int Style, bool vertical) {
  if (Style == 1) {
    if (Right > Left && Bottom > Top) p.fillRect(QRect(Left, Top, Right - Left, Bottom - Top), p.brush());
    return;
  }
  if (Style != 2 && Style != 3) return;
  int W = vertical ? Right - Left : Bottom - Top;
  if (W <= 0) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  for (int i = 0; i < W; ++i) {
    int level = IEShadowLevel(i, W);
    if (Style == 2) {
      // Solid grey in copy mode.
      p.setCompositionMode(QPainter::CompositionMode_Source);
      QColor c(level, level, level);
      if (vertical)
        Run(p, Left + i, Top + W, Left + i, Bottom - W + i + 3, c);
      else
        Run(p, Left + W, Top + i, Right - W + i + 3, Top + i, c);
    } else {
      // What lies beneath is scaled by level / 255: black laid over it with
      // the complementary opacity. The near end starts on a diagonal.
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      QColor c(0, 0, 0, 255 - level);
      if (vertical)
        Run(p, Left + i, Top + i, Left + i, Bottom, c);
      else
        Run(p, Left + i, Top + i, Right, Top + i, c);
    }
  }
  p.restore();
}

}  // namespace

void IEDrawVertShadow(QPainter& Canvas, int Left, int Top, int Right, int Bottom, int Style) {
  DrawShadow(Canvas, Left, Top, Right, Bottom, Style, true);
}

void IEDrawVertShadow(QImage& Canvas, int Left, int Top, int Right, int Bottom, int Style) {
  QPainter p(&Canvas);
  IEDrawVertShadow(p, Left, Top, Right, Bottom, Style);
}

void IEDrawHorizShadow(QPainter& Canvas, int Left, int Top, int Right, int Bottom, int Style) {
  DrawShadow(Canvas, Left, Top, Right, Bottom, Style, false);
}

void IEDrawHorizShadow(QImage& Canvas, int Left, int Top, int Right, int Bottom, int Style) {
  QPainter p(&Canvas);
  IEDrawHorizShadow(p, Left, Top, Right, Bottom, Style);
}

void IEDraw3DFrame(QPainter& Canvas, int X1, int Y1, int X2, int Y2, TColor TopLeftColor, TColor BottomRightColor) {
  Canvas.save();
  Canvas.setRenderHint(QPainter::Antialiasing, false);
  Canvas.setCompositionMode(QPainter::CompositionMode_Source);
  QColor tl = ToQColor(TopLeftColor), br = ToQColor(BottomRightColor);
  Run(Canvas, X1, Y2, X1, Y1, tl);  // left edge, upwards
  Run(Canvas, X1, Y1, X2, Y1, tl);  // top edge
  Run(Canvas, X1, Y2, X2, Y2, br);  // bottom edge
  Run(Canvas, X2, Y2, X2, Y1, br);  // right edge, upwards
  Canvas.restore();
}

void IEDraw3DFrame(QImage& Canvas, int X1, int Y1, int X2, int Y2, TColor TopLeftColor, TColor BottomRightColor) {
  QPainter p(&Canvas);
  IEDraw3DFrame(p, X1, Y1, X2, Y2, TopLeftColor, BottomRightColor);
}
