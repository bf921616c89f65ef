#pragma once
// TIETransitionEffects: the slide-transition player every image view and
// thumbnail view owns. Nothing in the system starts a transition, so it stays
// idle for its whole life: its timer is never enabled and no effect is drawn
// (the effects themselves are left out). The views create it, stop it and
// free it.
#include <QImage>
#include <cstdint>
#include <memory>

class QTimer;
class TIEView;

enum TIETransitionType {
  iettNone,
  iettCrossDissolve,
  iettFadeOut,
  iettFadeIn,
  iettFadeOutIn,
  iettLeftRight1,
  iettLeftRight2,
  iettRightLeft1,
  iettRightLeft2,
  iettUpDown1,
  iettUpDown2,
  iettDownUp1,
  iettDownUp2,
  iettFromUpLeft,
  iettFromUpRight,
  iettFromBottomLeft,
  iettFromBottomRight,
  iettMoveLeftRight1,
  iettMoveLeftRight2,
  iettMoveRightLeft1,
  iettMoveRightLeft2,
  iettMoveUpDown1,
  iettMoveUpDown2,
  iettMoveDownUp1,
  iettMoveDownUp2,
  iettRandomPoints,
  iettRandomBoxes,
  iettCenter1,
  iettCenter2,
  iettCenterZoom1,
  iettCenterZoom2,
};

class TIETransitionEffects {
 public:
  static constexpr int kDefaultDuration = 1000;  // milliseconds
  static constexpr int kTimerInterval = 1;       // milliseconds

  // Create: the idle state, with a disabled timer owned by Owner.
  explicit TIETransitionEffects(TIEView* Owner);
  // Destroy: frees the work buffers, the timer and the work bitmaps.
  ~TIETransitionEffects();
  TIETransitionEffects(const TIETransitionEffects&) = delete;
  TIETransitionEffects& operator=(const TIETransitionEffects&) = delete;

  // Ends a running transition (releasing the view's paint lock, updating it
  // when asked); does nothing while idle, which is always the case here.
  void Stop();

  bool Running() const { return running_; }
  TIETransitionType TransitionType() const { return type_; }
  int Duration() const { return duration_; }
  bool UpdateOnStop = false;
  QTimer* Timer() const { return timer_; }
  TIEView* Owner() const { return owner_; }

 private:
  // The timer's event: drawing the frames of the effects is left out.
  void Step() {}

  TIEView* owner_;
  QImage work_[3];
  bool running_ = false;
  TIETransitionType type_ = iettNone;
  int duration_ = kDefaultDuration;
  int64_t startTick_ = 0;
  int step_ = 0;
  int position_ = 0;  // 0..1024
  std::unique_ptr<uint8_t[]> buffers_[3];
  QTimer* timer_;
};
