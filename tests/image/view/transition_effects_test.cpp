// The idle transition object every image view owns.
#include <gtest/gtest.h>

#include <QTimer>

#include "image/view/ie_transition_effects.h"
#include "tests/image/view/view_test_helpers.h"

namespace {

using namespace endo::test;

// Pins the state of an object that was never started: effect type iettNone, a duration of 1000,
// and a timer that belongs to the view but is not active.
TEST(TransitionEffects, ViewOwnsAnIdleObjectWhoseTimerNeverRuns) {
  auto v = MakeView(60, 40);
  TIETransitionEffects* t = v->TransitionEffects();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Owner(), v.get());
  EXPECT_FALSE(t->Running());
  EXPECT_EQ(t->TransitionType(), iettNone);
  EXPECT_EQ(t->Duration(), 1000);
  EXPECT_FALSE(t->Timer()->isActive());
  EXPECT_EQ(t->Timer()->interval(), 1);
  EXPECT_EQ(t->Timer()->parent(), v.get());
  t->Stop();  // idle: nothing happens, the view stays usable
  EXPECT_FALSE(t->Running());
  SetImage(*v, 10, 10);
  EXPECT_EQ(v->IEBitmap()->Width(), 10);
  EXPECT_EQ(iettCenterZoom2, 30) << "thirty effect types after iettNone";
}

TEST(TransitionEffects, FreedBeforeItsViewLeavesNoTimer) {
  auto v = MakeView(20, 20);
  // The view already has timers, its own transition object's among them, so the test compares with
  // this baseline.
  const int timersBefore = static_cast<int>(v->findChildren<QTimer*>().size());
  {
    // A second object on the same view adds one timer as the view's child. Its destructor must
    // remove it, or the timer would stay until the view went.
    TIETransitionEffects t(v.get());
    EXPECT_EQ(static_cast<int>(v->findChildren<QTimer*>().size()), timersBefore + 1);
  }
  EXPECT_EQ(static_cast<int>(v->findChildren<QTimer*>().size()), timersBefore);
}

}  // namespace
