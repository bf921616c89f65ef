#pragma once
// TRMPageForm, the floating window on which a dialog page is designed. It
// stays above the designer window; its close is refused; moves and
// resizes are reported through OnResize.
#include <QWidget>
#include <functional>

class TRMPageForm : public QWidget {
  Q_OBJECT
 public:
  explicit TRMPageForm(QWidget* Owner);

  std::function<void()> OnResize;
  std::function<void(QKeyEvent* Event)> OnKeyDown;

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void moveEvent(QMoveEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
};
