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

// Stands for the data grid: a scroll area with a fixed colour and a colour
// of its title texts.
class TCustomDBGridEh : public QAbstractScrollArea {
  Q_OBJECT
  Q_PROPERTY(int FixedColor READ FixedColor WRITE SetFixedColor)
  Q_PROPERTY(int TitleFontColor READ TitleFontColor WRITE SetTitleFontColor)
 public:
  using QAbstractScrollArea::QAbstractScrollArea;
  int FixedColor() const { return fixed_; }
  void SetFixedColor(int v) { fixed_ = v; }
  int TitleFontColor() const { return titleText_; }
  void SetTitleFontColor(int v) { titleText_ = v; }

 private:
  int fixed_ = 0x123456;
  int titleText_ = 0x010203;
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
