#pragma once
// Drawing from image strips: a strip holds n state images of equal size,
// side by side (state s starts at x = (s - 1) * (width / n)) or stacked
// (y = (s - 1) * (height / n)). The routines cut one state out and draw it
// whole and stretched, as a nine-part frame whose corners keep their size,
// or as a three-part bar, optionally with $FF00FF as the transparent colour.
// Stretching picks the nearest pixel (no smoothing). Target rectangles whose
// width or height is negative draw nothing.
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRegion>

#include "platform/core/color.h"

class QObject;

// Within one state image: widths of the left and right edges, heights of
// the top and bottom edges.
struct TSkinMargins {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
};

// The colour that stands for "no pixel" in every skin image.
inline constexpr TColor kSkinTransparentColour = 0xFF00FF;

// Rectangle of state `state` (1-based, clamped to 1..count) in the strip.
QRect SkinStateRect(const QImage& strip, bool stacked, int count, int state);

// A new image of the target's size holding the nine-part drawing of the
// state image. The middle is tiled from its top-left when tile is set,
// else stretched. Margins that do not fit the target are dropped.
QImage BuildSkinFrame(const QSize& target, const QImage& strip, const TSkinMargins& margins, bool stacked, bool tile,
                      int count, int state);
void DrawSkinFrame(QPainter& dc, const QRect& target, const QImage& strip, bool stacked, bool tile, bool transparent,
                   int count, int state, const TSkinMargins& margins);
// Only the four corners and four edges; the centre keeps what dc holds.
void DrawSkinFrameEdges(QPainter& dc, const QRect& target, const QImage& strip, bool stacked, int count, int state,
                        const TSkinMargins& margins);
// Three-part horizontal bar: left end (margins.Left), the middle repeated,
// right end (margins.Right); every piece stretched to the target's height.
void DrawSkinBar(QPainter& canvas, const QRect& target, const QImage& strip, bool stacked, bool transparent, int count,
                 int state, const TSkinMargins& margins);
// The whole state image (side by side) stretched to the target.
void DrawSkinState(QPainter& dc, const QRect& target, const QImage& strip, bool transparent, int count, int state);
// The bitmap at the target's top-left (clipped to the target), leaving the
// destination where the bitmap has the transparent colour.
void DrawTransparent(QPainter& dc, const QRect& target, const QImage& bitmap, TColor transparentColour);
// Repeats the source part of the bitmap over the target.
void TileDraw(QPainter& canvas, const QRect& target, const QImage& bitmap, const QRect& source);

// Region of all pixels that are not transparent, moved by the offsets. A
// channel counts as transparent from its value in transparentColour up to
// that value plus its tolerance (capped at 255).
QRegion CreateRegionFromBitmap(const QImage& bitmap, int xOffset, int yOffset, int toleranceBlue, int toleranceGreen,
                               int toleranceRed, TColor transparentColour);

inline int IntMax(int a, int b) { return a > b ? a : b; }
inline int IntMin(int a, int b) { return a < b ? a : b; }

// Sets an enumerated (or Boolean: "True"/"False") property of the object by
// the name of its value, compared without regard to case; nothing when there
// is no such property or value.
void SetEnumPropByName(QObject* component, const char* propertyName, const QString& valueName);

// Whole-image transformations in place; the image becomes 24-bit RGB.
void MirrorBitmap(QImage& bitmap);       // left to right
void FlipBitmap(QImage& bitmap);         // top to bottom
void RotateBitmapLeft(QImage& bitmap);   // 90 degrees anticlockwise
void RotateBitmapRight(QImage& bitmap);  // 90 degrees clockwise
