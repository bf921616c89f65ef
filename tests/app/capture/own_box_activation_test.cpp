// The capture windows' own message boxes: returning from one is no
// activation, every other activation is.
#include "app/capture/own_box_activation.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <vector>

namespace {

// A window that counts its activations as the capture windows do.
class CountingWindow : public QWidget {
 public:
  int activations = 0;
  endo::app::OwnBoxActivation boxes;

 protected:
  // The base handling and the count go in as two separate callables, so `boxes` decides whether an
  // activation event reaches the counter. Counting here directly would also count the return from
  // a box.
  bool event(QEvent* event) override {
    return boxes.Event(
        event, [&] { return QWidget::event(event); }, [this] { ++activations; });
  }
};

// sendEvent delivers before it returns, so the counter is up to date after each step without an
// event loop, and the window need not be shown.
void Send(QWidget* window, QEvent::Type type) {
  QEvent event(type);
  QApplication::sendEvent(window, &event);
}

enum Step { kActivate, kDeactivate, kBoxTakingActivation, kBoxKeepingActivation };

struct Case {
  const char* name;
  std::vector<Step> steps;
  int activations;
};

}  // namespace

// Each row replays its steps on a new window. With kBoxTakingActivation, kActivate, kActivate, the
// first activation is the return from the box and the second one counts, which gives 1.
TEST(OwnBoxActivation, OnlyTheReturnFromTheWindowsOwnBoxIsNoActivation) {
  const Case cases[] = {
      {"an activation", {kActivate}, 1},
      {"back from another window", {kActivate, kDeactivate, kActivate}, 2},
      {"back from the window's own box", {kBoxTakingActivation, kActivate}, 0},
      {"the next activation after the box counts", {kBoxTakingActivation, kActivate, kActivate}, 1},
      {"a box that never took the activation", {kBoxKeepingActivation, kActivate}, 1},
      {"two boxes in a row", {kBoxTakingActivation, kActivate, kBoxTakingActivation, kActivate}, 0},
      {"another window after the box", {kBoxTakingActivation, kActivate, kDeactivate, kActivate}, 1},
  };
  endo::ScopedMessageHandler messages;
  for (const Case& c : cases) {
    CountingWindow window;
    for (Step step : c.steps) {
      switch (step) {
        case kActivate:
          Send(&window, QEvent::WindowActivate);
          break;
        case kDeactivate:
          Send(&window, QEvent::WindowDeactivate);
          break;
        case kBoxTakingActivation:
        case kBoxKeepingActivation:
          // This runs while Ask is waiting for its answer, so the deactivation arrives with the
          // box still open.
          messages.OnMessage = [&window, step](const endo::MessageRequest& box) {
            EXPECT_EQ(box.parent, &window) << "the box stands over its window";
            if (step == kBoxTakingActivation) Send(&window, QEvent::WindowDeactivate);
            return static_cast<int>(mrYes);
          };
          EXPECT_EQ(window.boxes.Ask(&window, QStringLiteral("是则回放录像内容，否则进入采集画面！"), mtWarning,
                                     mbYes | mbNo),
                    mrYes)
              << c.name;
          // The handler refers to `window`, which ends with this case, so it must not stay
          // installed.
          messages.OnMessage = nullptr;
          break;
      }
    }
    EXPECT_EQ(window.activations, c.activations) << c.name;
  }
}
