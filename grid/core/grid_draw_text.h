#pragma once
// Text and image drawing of the grid library, shared by the grid's cells,
// its drop-downs and the export.
#include <QFont>
#include <QPainter>
#include <QRect>
#include <QString>

#include "platform/core/color.h"
#include "platform/db/fields.h"

class TImageList;

// Text when it fits MaxWidth, else the longest prefix shorter by at least
// two (code-page) bytes that fits with "..." after it; "..." when none does.
// A prefix never ends inside a double-byte character.
QString ShortenText(const QString& text, const QFontMetrics& metrics, int maxWidth);

// Text in Rect with the painter's font and pen, on Brush when FillRect.
// Layout is Qt::AlignTop, Qt::AlignVCenter or Qt::AlignBottom.
void DrawAlignedText(QPainter& p, const QRect& rect, bool fillRect, TColor brush, int dx, int dy, const QString& text,
                     TAlignment alignment, Qt::Alignment layout, bool wordWrap, bool endEllipsis, int leftMargin,
                     int rightMargin, bool rightToLeft);

// The font a vertical title is drawn with (the face "Default" becomes the
// system's default face).
QFont CreateRotatedFont(const QFont& font);

// Text reading from bottom to top; returns its extent along the reading
// direction. With MeasureOnly nothing is drawn.
int DrawVerticalText(QPainter* p, const QFont& font, const QRect& rect, bool fillRect, TColor brush, int dx, int dy,
                     const QString& text, TAlignment alignment, Qt::Alignment layout, bool endEllipsis,
                     bool measureOnly);

// Image Index of List in Rect: placed by alignment (shifted by DX), centred
// vertically, clipped to Rect when it does not fit.
void DrawImageInRect(const TImageList& list, QPainter& p, const QRect& rect, int index, int dx, TAlignment alignment);
void DrawImageInRect(const QImage& image, QPainter& p, const QRect& rect, int dx, TAlignment alignment);
