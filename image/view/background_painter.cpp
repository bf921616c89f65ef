/*
 * Fills a rectangle behind an image, either with a generated background or with a wallpaper
 * picture. The background painter clips to the area and picks one fill per style, taking hatch
 * patterns from the helper and restoring the painter's clip and pen at the end. The wallpaper
 * painter works independently and sets no clip itself.
 */
#include "image/view/background_painter.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

namespace {

Qt::BrushStyle HatchOf(TIEBackgroundStyle s) {
  switch (s) {
    case iebsHorizontal:
      return Qt::HorPattern;
    case iebsVertical:
      return Qt::VerPattern;
    case iebsFDiagonal:
      return Qt::BDiagPattern;  // forward diagonal: lower left to upper right
    case iebsBDiagonal:
      return Qt::FDiagPattern;
    case iebsCross:
      return Qt::CrossPattern;
    case iebsDiagCross:
      return Qt::DiagCrossPattern;
    default:
      return Qt::SolidPattern;
  }
}

}  // namespace

void IEPaintBackgroundStyle(QPainter& P, const QRect& Area, TIEBackgroundStyle Style, const QColor& Back,
                            const TIEBackgroundPainterSettings& Settings) {
  if (Area.isEmpty()) return;
  // Inverts each channel, so (200, 30, 0) gives (55, 225, 255); the result is opaque whatever
  // Back's alpha.
  const QColor complement(255 - Back.red(), 255 - Back.green(), 255 - Back.blue());
  P.save();
  P.setClipRect(Area);
  switch (Style) {
    case iebsHorizontal:
    case iebsVertical:
    case iebsFDiagonal:
    case iebsBDiagonal:
    case iebsCross:
    case iebsDiagCross:
      // Hatch brushes paint only their lines, so the gaps need this white base.
      P.fillRect(Area, Qt::white);
      P.fillRect(Area, QBrush(Back, HatchOf(Style)));
      break;
    case iebsChessboard: {
      // A cell size of zero would keep both loops from advancing.
      const int cell = std::max(1, Settings.CheckerCellSize);
      // Edge cells may overhang and are cut by the clip: width 20 with cell 8 starts cells at
      // offsets 0, 8 and 16.
      for (int y = Area.top(), row = 0; y <= Area.bottom(); y += cell, ++row)
        for (int x = Area.left(), col = 0; x <= Area.right(); x += cell, ++col)
          P.fillRect(QRect(x, y, cell, cell), QBrush(((row + col) & 1) ? complement : Back, Settings.CheckerBrush));
      break;
    }
    case iebsDiagonals:
      P.fillRect(Area, Back);
      P.setPen(complement);
      P.drawLine(Area.topLeft(), Area.bottomRight());
      P.drawLine(Area.topRight(), Area.bottomLeft());
      break;
    case iebsGradient: {
      // Keeps the gradient's length above zero when the area is one row high: top and bottom 10
      // give an end of 11.
      QLinearGradient g(0, Area.top(), 0, std::max(Area.top() + 1, Area.bottom()));
      g.setColorAt(0, Back);
      g.setColorAt(1, Settings.GradientColor2);
      P.fillRect(Area, g);
      break;
    }
    case iebsSolid:
    case iebsCropped:
    case iebsCropShadow:
      P.fillRect(Area, Back);
      break;
  }
  P.restore();
}

void IEPaintWallPaper(QPainter& P, const QRect& Client, const QImage& WallPaper, TIEWallPaperStyle Style) {
  if (WallPaper.isNull() || Client.isEmpty()) return;
  switch (Style) {
    case iewoNormal:
      P.drawImage(Client.topLeft(), WallPaper);
      break;
    case iewoStretch:
      P.drawImage(Client, WallPaper);
      break;
    case iewoTile:
      // The texture repeats from the painter's brush origin, not from Client's corner.
      P.fillRect(Client, QBrush(WallPaper));
      break;
  }
}
