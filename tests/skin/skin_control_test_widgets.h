#pragma once
// Control classes the skin knows only by their names.
#include <QWidget>

// A control class of another vendor.
class TVendorPanel : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
};

// Stands for the program's record navigator.
class TDBNavPlus : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
};
