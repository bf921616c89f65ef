/*
 * Puts a menu painter in front of a proxy style: each override asks painter_ first and falls
 * through to QProxyStyle when it returns false.
 */
#include "skin/skin_menu_style.h"

// No base style is passed, so QProxyStyle falls back to its default one, whereas TSkinStyle
// creates its base from the application's style.
TSkinMenuStyle::TSkinMenuStyle() = default;

void TSkinMenuStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
  // The painter gets baseStyle(), not this style, so what it draws through that argument does not
  // come back into this override.
  if (!painter_.drawPrimitive(element, option, painter, widget, baseStyle()))
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void TSkinMenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
  if (!painter_.drawControl(element, option, painter, widget, baseStyle()))
    QProxyStyle::drawControl(element, option, painter, widget);
}

QSize TSkinMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                                       const QWidget* widget) const {
  QSize size;
  if (painter_.sizeFromContents(type, option, contentsSize, widget, size)) return size;
  return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
}

int TSkinMenuStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  int value = 0;
  // The bool decides, not the number: a metric of 0 from the painter stands.
  if (painter_.pixelMetric(metric, option, widget, value)) return value;
  return QProxyStyle::pixelMetric(metric, option, widget);
}

int TSkinMenuStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                              QStyleHintReturn* returnData) const {
  int value = 0;
  // returnData is not handed to the painter, so a hint answered here leaves it unfilled.
  if (painter_.styleHint(hint, option, widget, value)) return value;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}
