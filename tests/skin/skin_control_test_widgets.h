#pragma once
// Control classes the skin knows only by their names.
#include <QAbstractScrollArea>
#include <QScrollBar>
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

// Stands for the data grid: a scroll area with a fixed colour.
class TCustomDBGridEh : public QAbstractScrollArea {
  Q_OBJECT
  Q_PROPERTY(int FixedColor READ FixedColor WRITE SetFixedColor)
 public:
  using QAbstractScrollArea::QAbstractScrollArea;
  int FixedColor() const { return fixed_; }
  void SetFixedColor(int v) { fixed_ = v; }

 private:
  int fixed_ = 0x123456;
};

// Stands for the image view: a widget with scroll bars of its own.
class TDorozUvView : public QWidget {
  Q_OBJECT
 public:
  explicit TDorozUvView(QWidget* parent = nullptr) : QWidget(parent) {
    HorzScrollBar = new QScrollBar(Qt::Horizontal, this);
    VertScrollBar = new QScrollBar(Qt::Vertical, this);
  }
  QScrollBar* HorzScrollBar;
  QScrollBar* VertScrollBar;
};
