#pragma once
// The background painter of the views: an area of a back buffer in one of
// the background styles, and the thumbnail view's wallpaper.
#include <QColor>
#include <QImage>
#include <QRect>

#include "image/view/dorozuv_view.h"

class QPainter;

enum TIEWallPaperStyle { iewoNormal = 0, iewoStretch, iewoTile };

// Chessboard and gradient settings of the painter.
struct TIEBackgroundPainterSettings {
  int CheckerCellSize = 16;
  Qt::BrushStyle CheckerBrush = Qt::SolidPattern;
  QColor GradientColor2 = QColor(0, 0, 255);  // blue
};

// Paints Area in Style with the colour Back. The styles that frame a single
// picture (iebsCropped, iebsCropShadow) have no picture here: plain Back.
void IEPaintBackgroundStyle(QPainter& P, const QRect& Area, TIEBackgroundStyle Style, const QColor& Back,
                            const TIEBackgroundPainterSettings& Settings);

// Draws the wallpaper over Client: at the origin, stretched over it or tiled.
void IEPaintWallPaper(QPainter& P, const QRect& Client, const QImage& WallPaper, TIEWallPaperStyle Style);
