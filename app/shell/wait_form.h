#pragma once
// The busy window: a small always-on-top window with an animation and a
// text, shown while long work runs on the GUI thread. The work calls Tick()
// between its steps; the window then repaints and advances its animation.
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <vector>

class QLabel;
class TAALabel;
class QTimer;

class TWait_form : public QDialog {
  Q_OBJECT

 public:
  explicit TWait_form(QWidget* parent = nullptr);

  QLabel* Animate1 = nullptr;    // 60 by 60, frames 1 to 25 looped
  TAALabel* AALabel1 = nullptr;  // "正在进行数据处理，请稍等........"

  // Frames of the animation: "Find.avi" of the program folder would give
  // them; until the program reads video files, frames drawn here stand in.
  static std::vector<QImage> AnimationFrames();
  int FrameCount() const { return static_cast<int>(frames_.size()); }
  int CurrentFrame() const { return frame_; }
  bool Animating() const { return animating_; }

  void FormActivate();  // starts the animation
  void FormClose();     // stops it

  // Shows the window and lets it paint at once.
  void ShowNow();
  // Between steps of long work: repaints (no user input is taken) when the
  // last repaint is older than kRepaintMs.
  void Tick();
  static constexpr int kRepaintMs = 40;  // well inside the 100 ms a user notices

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;  // Escape does not end the work it shows

 private:
  void NextFrame();
  std::vector<QImage> frames_;
  int frame_ = 0;
  bool animating_ = false;
  QElapsedTimer sinceRepaint_;
};

namespace endo::app {

// The program's busy window (created when missing).
TWait_form* WaitForm();

// Shows the busy window and the hourglass cursor for its lifetime; closes
// both in every case, also when the work throws.
class BusyScope {
 public:
  BusyScope();
  ~BusyScope();
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
  void Tick();

 private:
  TWait_form* form_;
};

}  // namespace endo::app
