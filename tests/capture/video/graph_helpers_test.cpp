// Pin searches, connection, insertion and teardown helpers over the media graph.
#include "capture/video/graph_helpers.h"

#include <gtest/gtest.h>

#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "capture/video/video_log.h"
#include "platform/video/synthetic_device.h"

using namespace endo::capture;
namespace graph = endo::video::graph;
using graph::PINDIR_INPUT;
using graph::PINDIR_OUTPUT;

namespace {

// Exercises the pin and filter helpers on the media graph of a TVideoCap, fed by a synthetic
// camera source. The insertion helpers take a pin by reference and move it on as the chain grows,
// so the tests follow that pin, the graph's filter count and the process log to tell what
// happened. The fixture turns the log on in its constructor body, after cap_ is built, and off in
// its destructor body, before cap_ goes.
class HelperTest : public ::testing::Test {
 protected:
  HelperTest() {
    qputenv("RUdoZaviZur", "LogToClipboard");
    ResetProcessLogForTest();
  }
  ~HelperTest() override {
    qunsetenv("RUdoZaviZur");
    ResetProcessLogForTest();
  }
  Graph& G() { return *cap_.Engine().MediaGraph; }
  TVG& E() { return cap_.Engine(); }
  // Offers one format and one size, so the connected stream has to be 320 by 240, which
  // ConnectAndInsert reads back from the engine.
  Filter* Source(uint32_t format = endo::video::pixfmt::YUYV) {
    endo::video::SyntheticConfig config;
    config.pixelFormats = {format};
    config.sizes = {{320, 240}};
    endo::video::SyntheticBackend backend({config});
    auto source = graph::CreateDeviceSource(backend.Open("synthetic:0"));
    Filter* raw = source.get();
    EXPECT_TRUE(G().AddFilter(std::move(source), "source"));
    return raw;
  }
  // Gives the first unconnected output, or null once the source's output is taken; the tests use
  // it to see whether that pin is free.
  Pin* Out(Filter* f) {
    Pin* p = nullptr;
    FindPin(f, PINDIR_OUTPUT, Guid{}, Guid{}, true, 0, p);
    return p;
  }
  // Matches the end of a line after a space, so whatever precedes the text is ignored and "ok:
  // tap" does not match a line ending in "ok: tap2".
  bool Logged(const QString& text) const {
    for (const QString& line : ProcessLogLines()) {
      if (line.endsWith(' ' + text)) return true;
    }
    return false;
  }
  TVideoCap cap_;
};

}  // namespace

TEST_F(HelperTest, PinSearches) {
  Pin* in = nullptr;
  Filter* tee = nullptr;
  ASSERT_TRUE(AddFilterGetInput(E(), graph::clsid::SmartTee, "tee", in, tee));
  // The index counts matching pins from zero: Preview is number 1 among the outputs, but number 0
  // once the category narrows the search to it.
  struct Case {
    PinDirection direction;
    Guid category;
    int index;
    const char* name;  // null: none
  } cases[] = {
      {PINDIR_OUTPUT, Guid{}, 0, "Capture"}, {PINDIR_OUTPUT, Guid{}, 1, "Preview"},  // the second match, inputs skipped
      {PINDIR_OUTPUT, Guid{}, 2, nullptr},   {PINDIR_OUTPUT, graph::category::Preview, 0, "Preview"},
      {PINDIR_INPUT, Guid{}, 0, "Input"},    {PINDIR_INPUT, graph::category::Capture, 0, nullptr},
  };
  for (const Case& c : cases) {
    Pin* p = nullptr;
    EXPECT_EQ(FindPin(tee, c.direction, c.category, Guid{}, true, c.index, p), c.name != nullptr) << c.index;
    EXPECT_EQ(p ? p->Name() : std::string(), c.name ? c.name : "");
  }
  Pin* p = nullptr;
  EXPECT_FALSE(FindPin(nullptr, PINDIR_OUTPUT, Guid{}, Guid{}, true, 0, p));
  EXPECT_FALSE(FindPin(tee, PINDIR_OUTPUT, Guid{}, Guid{}, false, 0, p));  // none connected
  int inputs = 0;
  int outputs = 0;
  ASSERT_TRUE(CountPins(tee, inputs, outputs));
  EXPECT_EQ(inputs, 1);
  EXPECT_EQ(outputs, 2);
  EXPECT_EQ(GetPinNames(PINDIR_OUTPUT, tee), "Capture\nPreview\n");
  EXPECT_TRUE(FindPinByName(PINDIR_OUTPUT, tee, "Preview", p));
  EXPECT_FALSE(FindPinByName(PINDIR_OUTPUT, tee, "preview", p));
  EXPECT_TRUE(FindNthPin(tee, PINDIR_OUTPUT, 1, p));
  EXPECT_EQ(p->Name(), "Preview");
}

TEST_F(HelperTest, TextToGuidAndNames) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {{"{70E102B0-5556-11CE-97C0-00AA0055595A}", true},
               {"  {70E102B0-5556-11CE-97C0-00AA0055595A} ", true},
               {"{70E102B0-5556-11CE-97C0-00AA0055595}", false},  // 37 characters
               {"", false}};
  for (const Case& c : cases) EXPECT_EQ(!TextToGuid(c.text).IsNull(), c.valid) << c.text;
  const QString name = MakeUniqueFilterName("rndr");
  EXPECT_TRUE(name.startsWith("rndr "));
  bool digits = false;
  // The prefix with its space is five characters, so mid(5) is the generated part, which has to be
  // a number.
  name.mid(5).toULongLong(&digits);
  EXPECT_TRUE(digits) << name.toStdString();
  EXPECT_EQ(ThirdPartyLocationName(4), "audio render");
  EXPECT_EQ(ThirdPartyLocationName(6), "");
}

TEST_F(HelperTest, ConnectAndInsert) {
  Filter* source = Source();
  Pin* pin = Out(source);
  Filter* tap = nullptr;
  // pin goes in as the source's output and comes back as the tap's, ready for the next insertion.
  ASSERT_TRUE(InsertFilterInline(E(), graph::clsid::GrabberTap, "tap", pin, tap));
  EXPECT_TRUE(Logged("AddFilterGetInputOutput ok: tap"));
  EXPECT_EQ(pin->Owner(), tap);
  // A renderer needs another pixel format: a converter goes in between.
  ASSERT_TRUE(InsertVideoRenderer(E(), pin, false));
  // A renderer ends the chain, so no pin is left to continue from.
  EXPECT_EQ(pin, nullptr);
  EXPECT_TRUE(Logged("IVR cx ok"));
  EXPECT_EQ(E().VideoWidth, 320);
  EXPECT_EQ(E().VideoHeight, 240);
  EXPECT_EQ(G().Filters().size(), 4u);
  Filter* renderer = nullptr;
  Pin* rin = nullptr;
  ASSERT_TRUE(FindRendererByMajorType(E(), graph::mediatype::Video, renderer, true, rin));
  EXPECT_EQ(renderer, E().VideoRendererFilter);
}

TEST_F(HelperTest, InsertionFailures) {
  Filter* source = Source();
  Pin* pin = Out(source);
  Filter* f = nullptr;
  // A filter without outputs cannot go inline: it stays in the graph.
  EXPECT_FALSE(InsertFilterInline(E(), graph::clsid::NullRenderer, "sink", pin, f));
  EXPECT_TRUE(Logged("ERROR: AddFilterGetInputOutput cannot find output pin in filter sink"));
  // The sink left here keeps its name taken, which the duplicate-name case below relies on.
  EXPECT_NE(G().FindFilterByName("sink"), nullptr);
  // A failed insertion leaves pin where it was, so the next attempt can start from it.
  EXPECT_EQ(pin, Out(source));
  // Frames do not go to the audio renderer: it leaves the graph again.
  EXPECT_FALSE(InsertAudioRenderer(E(), pin, "audio"));
  EXPECT_TRUE(Logged("AddFilterGetInput ok: audio"));
  EXPECT_EQ(G().FindFilterByName("audio"), nullptr);
  EXPECT_EQ(pin, Out(source));
  // Two outputs needed, one offered.
  Pin* o1 = nullptr;
  Pin* o2 = nullptr;
  EXPECT_FALSE(InsertFilter2(E(), graph::clsid::GrabberTap, "tap2", o1, o2, pin));
  EXPECT_TRUE(Logged("ERROR: AddFilterGetInput2Outputs cannot find output pin #2 in filter tap2"));
  // A taken name.
  EXPECT_FALSE(InsertFilter(E(), graph::clsid::NullRenderer, pin, f, "sink"));
  EXPECT_TRUE(Logged("ERROR: AddFilterGetInput cannot add filter sink"));
  // Connected already: nothing to connect from.
  ASSERT_TRUE(InsertFilter(E(), graph::clsid::NullRenderer, pin, f, "sink2"));
  EXPECT_EQ(pin, nullptr);
  // The source's single output is now taken, so the search for a free one finds nothing.
  Pin* used = Out(source);
  EXPECT_EQ(used, nullptr);
  EXPECT_FALSE(SetStreamActive(nullptr, false));
}

TEST_F(HelperTest, TeardownFromTheCapturePin) {
  Filter* source = Source();
  Pin* capture = Out(source);
  // The insertions overwrite the pin they are given, so a copy goes in and capture stays for the
  // teardown.
  Pin* pin = capture;
  Pin* preview = nullptr;
  Pin* toCapture = nullptr;
  ASSERT_TRUE(InsertFilter2(E(), graph::clsid::SmartTee, "tee", toCapture, preview, pin));
  Filter* f = nullptr;
  ASSERT_TRUE(InsertFilter(E(), graph::clsid::NullRenderer, toCapture, f, "null"));
  ASSERT_TRUE(InsertVideoRenderer(E(), preview, false));
  ASSERT_EQ(G().Filters().size(), 5u);  // source, tee, null, converter, renderer
  // Starting from one pin, this has to clear both branches behind the tee; the source that owns
  // the pin stays.
  RemoveDownstream(G(), capture, true);
  ASSERT_EQ(G().Filters().size(), 1u);
  EXPECT_EQ(G().Filters()[0], source);
  EXPECT_EQ(capture->ConnectedTo(), nullptr);

  Filter* tee = nullptr;
  pin = capture;
  ASSERT_TRUE(InsertFilterInline(E(), graph::clsid::GrabberTap, "tap", pin, tee));
  RemoveDirectDownstream(E(), source);
  EXPECT_EQ(G().Filters().size(), 1u);

  pin = Out(source);
  // The name "tap" can be used again because the removal above took its first holder out of the
  // graph.
  ASSERT_TRUE(InsertFilterInline(E(), graph::clsid::GrabberTap, "tap", pin, tee));
  DisconnectAllFilters(G());
  EXPECT_EQ(Out(source), capture);
  EXPECT_TRUE(RemoveAllFilters(G()));
  EXPECT_TRUE(G().Filters().empty());
}

TEST_F(HelperTest, RemoveAllFiltersStopsWhenARemovalFails) {
  Source();
  // A running graph does not give up its filter, so the removal fails and the source stays until
  // Stop.
  G().Run();
  EXPECT_FALSE(RemoveAllFilters(G()));
  EXPECT_EQ(G().Filters().size(), 1u);
  EXPECT_TRUE(Logged("ERROR: cannot remove filter source"));
  G().Stop();
  EXPECT_TRUE(RemoveAllFilters(G()));
}
