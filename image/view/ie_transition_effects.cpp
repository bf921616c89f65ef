/*
 * Keeps an idle transition player for a view, and lets go of the view's paint lock when a running
 * transition is stopped.
 */
#include "image/view/ie_transition_effects.h"

#include <QTimer>

#include "image/view/ie_view.h"

TIETransitionEffects::TIETransitionEffects(TIEView* Owner) : owner_(Owner), timer_(new QTimer(Owner)) {
  for (QImage& w : work_) w = QImage(1, 1, QImage::Format_RGB888);
  timer_->setInterval(kTimerInterval);
  QObject::connect(timer_, &QTimer::timeout, [this] { Step(); });
}

TIETransitionEffects::~TIETransitionEffects() {
  for (auto& b : buffers_) b.reset();
  delete timer_;  // the view may outlive this object
}

void TIETransitionEffects::Stop() {
  // While idle this returns early, so the view's paint lock isn't released without having been
  // taken.
  if (!running_ || type_ == iettNone) return;
  timer_->stop();
  running_ = false;
  for (QImage& w : work_) w = QImage(1, 1, QImage::Format_RGB888);
  owner_->DecPaintLockNoUpdate();
  if (UpdateOnStop) owner_->Update();
}
