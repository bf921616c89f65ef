// The base control: resolution pair with its 0 rule, bitmap listeners (order,
// removal, destruction), border rebuilds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/view/dorozuv_view.h"

namespace {

TEST(TIEView, DPIZeroLeavesPreviousValue) {
  struct Case {
    int x, y;
    int expectX, expectY;
  } cases[] = {
      {0, 150, 300, 150},  // X 0: only Y changes
      {72, 0, 72, 300},
      {0, 0, 300, 300},
      {96, 120, 96, 120},
  };
  for (const Case& c : cases) {
    TDorozUvView v;  // starts at 300 by 300
    v.SetDPIXY(c.x, c.y);
    EXPECT_EQ(v.DPIX(), c.expectX) << c.x << "," << c.y;
    EXPECT_EQ(v.DPIY(), c.expectY) << c.x << "," << c.y;
  }
}

// A view whose DPI setters are overridden: SetDPIXY goes through them.
class CountingView : public TDorozUvView {
 public:
  std::vector<std::string> calls;
  void SetDPIX(int v) override {
    calls.push_back("X" + std::to_string(v));
    TDorozUvView::SetDPIX(v);
  }
  void SetDPIY(int v) override {
    calls.push_back("Y" + std::to_string(v));
    TDorozUvView::SetDPIY(v);
  }
};

TEST(TIEView, SetDPIXYHonoursOverrides) {
  CountingView v;
  v.calls.clear();
  v.SetDPIXY(10, 20);
  EXPECT_EQ(v.calls, (std::vector<std::string>{"X10", "Y20"}));
}

TEST(TIEView, ListenersNotifiedInOrderAndToldOnceOnDestruction) {
  std::vector<std::string> log;
  auto v = std::make_unique<TDorozUvView>();
  auto h1 = v->AddBitmapListener([&](TIEIOAttachedView*, bool d) { log.push_back(d ? "1 destroying" : "1"); });
  v->AddBitmapListener([&](TIEIOAttachedView*, bool d) { log.push_back(d ? "2 destroying" : "2"); });
  // The same callback twice: two registrations with their own handles.
  auto cb = [&](TIEIOAttachedView*, bool d) { log.push_back(d ? "3 destroying" : "3"); };
  auto h3 = v->AddBitmapListener(cb);
  auto h4 = v->AddBitmapListener(cb);
  EXPECT_NE(h3, h4);
  v->RemoveBitmapListener(h4);
  v->RemoveBitmapListener(reinterpret_cast<TIEIOAttachedView::TIEListenerHandle>(&log));  // unknown: ignored
  v->NotifyBitmapListeners();
  EXPECT_EQ(log, (std::vector<std::string>{"1", "2", "3"}));
  log.clear();
  v->RemoveBitmapListener(h1);
  v.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"2 destroying", "3 destroying"}));
}

TEST(TIEView, ListenerRemovedDuringNotificationIsNotCalledAgain) {
  // Declared before the view: its destruction calls the listeners once more.
  int secondCalls = 0;
  TIEIOAttachedView::TIEListenerHandle second = nullptr;
  TDorozUvView v;
  v.AddBitmapListener([&](TIEIOAttachedView*, bool) { v.RemoveBitmapListener(second); });
  second = v.AddBitmapListener([&](TIEIOAttachedView*, bool) { ++secondCalls; });
  v.NotifyBitmapListeners();
  v.NotifyBitmapListeners();
  EXPECT_EQ(secondCalls, 0);
  EXPECT_EQ(v.BitmapListenerCount(), 1);
}

TEST(TIEView, ViewWithoutListenersIsDestroyedQuietly) {
  auto v = std::make_unique<TDorozUvView>();
  EXPECT_EQ(v->BitmapListenerCount(), 0);
  v.reset();
}

TEST(TIEView, BorderRebuiltOnlyOnChange) {
  TDorozUvView v;
  EXPECT_EQ(v.BorderStyle(), bsSingle);
  EXPECT_EQ(v.BorderWidth(), 2);  // sunken client edge
  v.SetBorderStyle(bsSingle);
  EXPECT_EQ(v.BorderRebuilds(), 0);
  v.SetCtl3D(false);
  EXPECT_EQ(v.BorderWidth(), 1);  // flat single line
  v.SetBorderStyle(bsNone);
  EXPECT_EQ(v.BorderWidth(), 0);
  EXPECT_EQ(v.BorderRebuilds(), 2);
  EXPECT_EQ(v.ClientOrigin(), QPoint(0, 0));
}

}  // namespace
