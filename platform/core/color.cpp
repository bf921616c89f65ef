/*
 * Turns stored TColor values into plain RGB or QColor, and QColor back into TColor. System colours
 * go by their low byte to one palette lookup, which both conversions share; other values are split
 * by masks and shifts. The palette is read at each call, so a result kept by a caller does not
 * follow a later palette change.
 */
#include "platform/core/color.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

QColor SystemQColor(int index) {
  const QPalette pal = QGuiApplication::palette();
  switch (index) {
    case 0:
      return pal.color(QPalette::Button);  // scroll bar
    case 1:
      return pal.color(QPalette::Window);  // desktop
    case 2:
      return pal.color(QPalette::Active, QPalette::Highlight);
    case 3:
      return pal.color(QPalette::Inactive, QPalette::Highlight);
    case 4:
      return pal.color(QPalette::Window);  // menu
    case 5:
      return pal.color(QPalette::Base);  // window
    case 6:
      return pal.color(QPalette::Shadow);  // window frame
    case 7:
      return pal.color(QPalette::WindowText);  // menu text
    case 8:
      return pal.color(QPalette::Text);  // window text
    case 9:
      return pal.color(QPalette::Active, QPalette::HighlightedText);
    case 10:
      return pal.color(QPalette::Button);
    case 11:
      return pal.color(QPalette::Button);
    case 12:
      return pal.color(QPalette::Dark);  // MDI workspace
    case 13:
      return pal.color(QPalette::Highlight);
    case 14:
      return pal.color(QPalette::HighlightedText);
    case 15:
      return pal.color(QPalette::Button);  // button face
    case 16:
      return pal.color(QPalette::Mid);  // button shadow
    case 17:
      return pal.color(QPalette::Disabled, QPalette::Text);
    case 18:
      return pal.color(QPalette::ButtonText);
    case 19:
      return pal.color(QPalette::Inactive, QPalette::HighlightedText);
    case 20:
      return pal.color(QPalette::Light);  // button highlight
    case 21:
      return pal.color(QPalette::Shadow);
    case 22:
      return pal.color(QPalette::Midlight);
    case 23:
      return pal.color(QPalette::ToolTipText);
    case 24:
      return pal.color(QPalette::ToolTipBase);
    // Indexes above 24 have no palette role here and come out black.
    default:
      return QColor(Qt::black);
  }
}

}  // namespace

TColor ColorToRGB(TColor color) {
  if (endo::IsSystemColor(color)) return endo::QColorToColor(SystemQColor(color & 0xFF));
  // Must precede the mask below, which would turn clNone (0x1FFFFFFF) into 0xFFFFFF, white.
  if (color == clNone || color == clDefault) return clBlack;
  return color & 0xFFFFFF;
}

namespace endo {

TColor QColorToColor(const QColor& color) { return RGBColor(color.red(), color.green(), color.blue()); }

QColor ColorToQColor(TColor color) {
  // Tested first because ColorToRGB would make clNone an opaque black.
  if (color == clNone) return QColor(0, 0, 0, 0);
  if (IsSystemColor(color)) return SystemQColor(color & 0xFF);
  const TColor rgb = ColorToRGB(color);
  // Red is the lowest byte: clSkyBlue, 0xF0CAA6, gives red 166, green 202, blue 240.
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

}  // namespace endo
