// The control's side of the graph's events: each event code turns into the
// flags the frame timer acts on, one message 23501 waits at a time however
// many events a streaming thread posts, and a control freed while its graph
// streams joins the graph first.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QTemporaryDir>
#include <thread>

#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "platform/video/media_graph.h"
#include "platform/video/synthetic_device.h"

using namespace endo::video;
using namespace endo::video::graph;

namespace {

// Posts events straight into the media graph and checks the flags, layout calls and Qt messages
// that come out at the engine. The first test drains by direct call on an engine without a
// control; the second goes through the event loop, with an event filter counting the messages sent
// to the control; the third streams from a synthetic camera and destroys the control meanwhile.
// Where a message is expected, the engine is wired before the first post.
constexpr QEvent::Type kGraphEventMessage = static_cast<QEvent::Type>(23501);

// Counts on the way to the control and returns false, so the message still arrives there;
// returning true would swallow it and the queue would stay undrained.
class MessageCounter : public QObject {
 public:
  int seen = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == kGraphEventMessage) ++seen;
    return false;
  }
};

// Processes events until the condition holds or ten seconds pass.
bool ProcessUntil(const std::function<bool()>& done) {
  QDeadlineTimer deadline(10000);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  // Asked again after the loop, so a condition met by the last pass counts even when the deadline
  // has run out.
  return done();
}

}  // namespace

TEST(GraphEventDrain, EachCodeSetsItsFlags) {
  QTemporaryDir dir;
  const QString roomy = dir.filePath("cap.avi");
  // An empty target is treated as a full disk while a file is being written: the same abort code
  // sets diskFull in vsCapture with no target, but not with a path in a roomy folder, nor in
  // vsPreview.
  struct Case {
    const char* name;
    int code;
    int state;
    QString target;
    bool endOfStream, diskFull, deviceLost, layout;
  } cases[] = {
      {"complete", event::Complete, vsPlayer, "", true, false, false, false},
      {"device lost", event::DeviceLost, vsPreview, "", false, false, true, false},
      {"abort while capturing, no target", event::ErrorAbort, vsCapture, "", false, true, false, false},
      {"abort while capturing, room left", event::ErrorAbort, vsCapture, roomy, false, false, false, false},
      {"paused while recompressing, no target", event::Paused, vsRecompress, "", false, true, false, false},
      {"abort in preview", event::ErrorAbort, vsPreview, "", false, false, false, false},
      {"size changed", event::VideoSizeChanged, vsPreview, "", false, false, false, true},
      {"unknown code", 77, vsCapture, "", false, false, false, false},
  };
  for (const Case& c : cases) {
    TVG engine(nullptr);
    int layouts = 0;
    engine.LayoutVideoWindow = [&] { ++layouts; };
    engine.State = c.state;
    engine.CaptureTarget = c.target;
    engine.MediaGraph->PostEvent({c.code, 0, 0});
    engine.DrainGraphEvents();
    EXPECT_EQ(engine.EndOfStreamPending.load(), c.endOfStream) << c.name;
    EXPECT_EQ(engine.DiskFullPending.load(), c.diskFull) << c.name;
    EXPECT_EQ(engine.DeviceLostPending.load(), c.deviceLost) << c.name;
    // True when one of the three flags is set; a size change leaves it false because its layout
    // call has already run inside the drain.
    EXPECT_EQ(engine.DeferredWork.load(), c.endOfStream || c.diskFull || c.deviceLost) << c.name;
    EXPECT_EQ(layouts, c.layout ? 1 : 0) << c.name;
    GraphEvent left;
    EXPECT_FALSE(engine.MediaGraph->GetEvent(left)) << c.name;  // all taken
  }
}

TEST(GraphEventDrain, OneMessageWaitsForABurstFromAnotherThread) {
  TVideoCap cap;
  MessageCounter counter;
  cap.installEventFilter(&counter);
  TVG& engine = cap.Engine();
  engine.WireGraphEvents();
  std::thread streaming([&] {
    engine.MediaGraph->PostEvent({event::Complete, 0, 0});
    for (int i = 0; i < 5; ++i) engine.MediaGraph->PostEvent({event::Paused, i, 0});
    engine.MediaGraph->PostEvent({event::DeviceLost, 0, 0});
  });
  // Joined before this thread handles events, so all seven events are queued while the first
  // message still waits; handling messages meanwhile could push the count above one.
  streaming.join();
  // The lost-device event was posted last, so its flag shows that the drain got past the six
  // before it.
  ASSERT_TRUE(ProcessUntil([&] { return engine.DeviceLostPending.load(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.seen, 1);
  EXPECT_TRUE(engine.EndOfStreamPending.load());
  // Drained to the end: the next event brings the next message.
  engine.MediaGraph->PostEvent({event::Paused, 0, 0});
  ASSERT_TRUE(ProcessUntil([&] { return counter.seen == 2; }));
  // A cleared graph sends nothing more.
  engine.ClearGraph();
  engine.MediaGraph->PostEvent({event::DeviceLost, 0, 0});
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.seen, 2);
}

TEST(GraphEventDrain, FreeingTheControlJoinsItsStreamingGraph) {
  SyntheticConfig config;
  config.pixelFormats = {pixfmt::YUYV};
  config.sizes = {{320, 240}};
  config.faults = fault::LostWhileStreaming;
  config.lostAfterFrames = 3;
  SyntheticBackend backend({config});
  for (int round = 0; round < 3; ++round) {
    auto cap = std::make_unique<TVideoCap>();
    TVG& engine = cap->Engine();
    engine.WireGraphEvents();
    Graph& g = *engine.MediaGraph;
    auto source = CreateDeviceSource(backend.Open("synthetic:0"));
    Filter* device = source.get();
    ASSERT_TRUE(g.AddFilter(std::move(source), "source"));
    auto renderer = CreateFilter(clsid::VideoRenderer);
    Filter* r = renderer.get();
    ASSERT_TRUE(g.AddFilter(std::move(renderer), "renderer"));
    ASSERT_TRUE(g.Connect(*device->Pins()[0], *r->Pins()[0]));
    ASSERT_TRUE(g.Run());
    engine.State = vsPreview;
    // Freed while frames (and perhaps the lost-device event) are on their way.
    cap.reset();
    // Nothing is checked after the free: the test passes by getting through three rounds, and this
    // pass gives leftover events the chance to run.
    QCoreApplication::processEvents();
  }
}
