#pragma once
// Legibility of drawn text, measured on what is drawn: the contrast ratio of
// two colours as the web's accessibility rules define it (4.5 is their
// least for normal text), and a text label's strongest ink against the
// colour most of its area shows, on a picture of its window.
#include <QColor>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace endo::test {

inline double Luminance(const QColor& c) {
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

inline double Contrast(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most of an area shows, and the strongest contrast of any of
// its pixels against it (1 for an area of one colour).
struct Ink {
  QRgb ground = 0;
  double contrast = 1;
};

inline Ink InkOf(const QImage& shot, const QRect& area) {
  const QRect r = area & shot.rect();
  QHash<QRgb, int> counts;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) ++counts[shot.pixel(x, y)];
  }
  Ink ink;
  int most = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > most) {
      most = it.value();
      ink.ground = it.key();
    }
  }
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    ink.contrast = std::max(ink.contrast, Contrast(QColor(it.key()), QColor(ink.ground)));
  return ink;
}

// The least ink contrast of the window's shown labels with text drawn on
// `ground`, measured on one picture of the window; the label that has it in
// `worst` ("text (object name): contrast"). Labels of other windows are
// left out; with no label to measure the result is 0.
inline double LeastLabelContrast(QWidget* window, const QColor& ground, QString* worst = nullptr) {
  const QImage shot = window->grab().toImage();
  double least = 0;
  bool any = false;
  for (QLabel* label : window->findChildren<QLabel*>()) {
    if (label->window() != window || !label->isVisibleTo(window) || label->text().trimmed().isEmpty()) continue;
    const QRect area(label->mapTo(window, QPoint(0, 0)), label->size());
    if ((area & shot.rect()).isEmpty()) continue;
    const Ink ink = InkOf(shot, area);
    if ((ink.ground & 0xFFFFFF) != (ground.rgb() & 0xFFFFFF)) continue;
    if (!any || ink.contrast < least) {
      least = ink.contrast;
      if (worst)
        *worst = QStringLiteral("%1 (%2): %3").arg(label->text(), label->objectName()).arg(ink.contrast, 0, 'f', 2);
    }
    any = true;
  }
  return least;
}

}  // namespace endo::test
