#pragma once
// The style set on skinned menus and menu bars: the skin's menu painter
// first, the base style for what it leaves.
#include <QProxyStyle>

#include "skin/skin_menu.h"

class TSkinMenuStyle : public QProxyStyle {
  Q_OBJECT

 public:
  TSkinMenuStyle();

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                         const QWidget* widget = nullptr) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;

 private:
  endo::skin::TSkinMenuPainter painter_;
};
