/*
 * Keeps a font with its colour and tells the owner through OnChange when a setter alters it. A
 * size in points is turned into pixels and goes through SetHeight, so both ways of sizing end in
 * one place. The setters compare before they write, so setting the same value again raises no
 * notification.
 */
#include "platform/core/font.h"

#include <QApplication>
#include <cmath>

namespace {
constexpr int kScreenPixelsPerInch = 96;

// At 96 pixels per inch, 9 points are 12 pixels; 10 points are 13.33, rounded to 13.
int PointsToPixels(int points) { return int(std::lround(points * double(kScreenPixelsPerInch) / 72.0)); }
}  // namespace

TFont::TFont() {
  // The default control font of the workstation: the application font at 9 points.
  font_ = QApplication::font();
  font_.setPixelSize(PointsToPixels(9));
}

void TFont::Changed() {
  if (OnChange) OnChange(this);
}

void TFont::SetName(const QString& v) {
  if (font_.family() == v) return;
  font_.setFamily(v);
  Changed();
}

int TFont::Size() const { return int(std::lround(-Height() * 72.0 / kScreenPixelsPerInch)); }

void TFont::SetSize(int points) { SetHeight(-PointsToPixels(points)); }

int TFont::Height() const {
  // A QFont given through SetFont may be sized in points; pixelSize() is then -1 and the pixels
  // are worked out from the points.
  if (font_.pixelSize() > 0) return -font_.pixelSize();
  return -PointsToPixels(int(std::lround(font_.pointSizeF())));
}

void TFont::SetHeight(int v) {
  int pixels = v < 0 ? -v : v;
  // QFont refuses a pixel size of zero, so 0 becomes the smallest valid size.
  if (pixels == 0) pixels = 1;
  if (font_.pixelSize() == pixels) return;
  font_.setPixelSize(pixels);
  Changed();
}

TFontStyles TFont::Style() const {
  TFontStyles s = 0;
  if (font_.bold()) s |= fsBold;
  if (font_.italic()) s |= fsItalic;
  if (font_.underline()) s |= fsUnderline;
  if (font_.strikeOut()) s |= fsStrikeOut;
  return s;
}

void TFont::SetStyle(TFontStyles v) {
  if (Style() == v) return;
  font_.setBold(v & fsBold);
  font_.setItalic(v & fsItalic);
  font_.setUnderline(v & fsUnderline);
  font_.setStrikeOut(v & fsStrikeOut);
  Changed();
}

void TFont::SetColor(TColor v) {
  if (color_ == v) return;
  color_ = v;
  Changed();
}

void TFont::SetFont(const QFont& v) {
  if (font_ == v) return;
  font_ = v;
  Changed();
}

void TFont::Assign(const TFont& source) {
  if (&source == this) return;
  if (font_ == source.font_ && color_ == source.color_) return;
  font_ = source.font_;
  color_ = source.color_;
  Changed();
}
