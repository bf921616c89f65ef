/*
 * Runs the crossbar functions against the fake crossbar, which keeps its routing in memory and
 * logs each route asked of it. The free functions turn a crossbar into text, an index or its
 * upstream neighbour; TCrossbar takes a snapshot of pins and routing; TCrossbarTree collects paths
 * in Create and applies one in RouteRelated. A test sets routing, failures or upstream links on
 * the fake, makes the call, then compares the result and the logged routes. SetRouted changes the
 * fake's table without logging, so the logged routes come from the tested code alone.
 */
#include "capture/video/crossbar.h"

#include <gtest/gtest.h>

#include "tests/capture/video/crossbar_fake.h"

using namespace endo::capture;
using endo::capture::test::FakeCrossbar;
using endo::capture::test::FakePin;

namespace {

constexpr int kTuner = 1, kComposite = 2, kSVideo = 3, kDecoder = 12;
constexpr int kAudioTuner = 4096, kAudioLine = 4097, kAudioDecoder = 4105;

// The analog card: Tuner, Composite, SVideo, Composite and two audio
// inputs; a video and an audio decoder output.
FakeCrossbar Card() {
  // The second number is the related pin on the same side: the Tuner, input 0, goes with audio
  // input 4, while inputs 1 to 3 share audio input 5. Input 5 can point back to one of them only,
  // here input 1.
  return FakeCrossbar({{kTuner, 4}, {kComposite, 5}, {kSVideo, 5}, {kComposite, 5}, {kAudioTuner, 0}, {kAudioLine, 1}},
                      {{kDecoder, 1}, {kAudioDecoder, 0}});
}

}  // namespace

TEST(Crossbar, ConnectorNames) {
  const std::pair<int, const char*> cases[] = {
      {1, "Tuner"},
      {2, "Composite"},
      {3, "SVideo"},
      {12, "Video Decoder"},
      {15, "black"},
      {4096, "Audio Tuner"},
      {4097, "Audio Line"},
      {4105, "Audio Decoder"},
      {0, ""},
      {16, ""},
      {4095, ""},
      {4106, ""},
      {-1, ""},
  };
  for (const auto& [type, name] : cases) EXPECT_EQ(PhysicalConnectorName(type), name) << type;
}

TEST(Crossbar, VideoInputNamesNumberRepeatedTypes) {
  FakeCrossbar card = Card();
  EXPECT_EQ(GetVideoInputNames(&card), "Tuner\nComposite\nSVideo\nComposite 1\n");

  // A composite input is present, but the one output is audio, so no name is expected.
  FakeCrossbar audioOnly({{kComposite, -1}, {kAudioLine, -1}}, {{kAudioDecoder, -1}});
  EXPECT_EQ(GetVideoInputNames(&audioOnly), "") << "no video output";
  EXPECT_EQ(GetVideoInputNames(nullptr), "");

  FakeCrossbar three({{kComposite, -1}, {kComposite, -1}, {kComposite, -1}}, {{kDecoder, -1}});
  EXPECT_EQ(GetVideoInputNames(&three), "Composite\nComposite 1\nComposite 2\n");
}

TEST(Crossbar, RoutedVideoInput) {
  FakeCrossbar card = Card();
  card.SetRouted(0, 3);
  EXPECT_EQ(GetRoutedVideoInput(&card), 3);
  // The fake's -1 stands for no route and comes back as 0, so a caller cannot tell it from a
  // routed input 0.
  card.SetRouted(0, -1);
  EXPECT_EQ(GetRoutedVideoInput(&card), 0) << "nothing routed";
  EXPECT_EQ(GetRoutedVideoInput(nullptr), 0);
}

TEST(Crossbar, RefreshKeepsALinePerPinAndTheRouting) {
  FakeCrossbar card = Card();
  card.failingInputQueries = {1};
  card.SetRouted(0, 2);
  card.SetRouted(1, 5);
  TCrossbar snapshot;
  snapshot.Refresh(&card);
  EXPECT_EQ(snapshot.InputCount, 6);
  EXPECT_EQ(snapshot.OutputCount, 2);
  ASSERT_EQ(snapshot.Inputs.size(), 6) << "a pin whose query fails keeps its line";
  EXPECT_EQ(snapshot.Inputs[1], "");
  EXPECT_EQ(snapshot.Inputs[2], "SVideo");
  EXPECT_EQ(snapshot.RelatedInput(0), 4);
  EXPECT_EQ(snapshot.RelatedInput(2), 5);
  EXPECT_EQ(snapshot.Outputs, QStringList({"Video Decoder", "Audio Decoder"}));
  EXPECT_EQ(snapshot.RoutedInput(0), 2);
  EXPECT_EQ(snapshot.RoutedInput(1), 5);

  card.countsFail = true;
  snapshot.Refresh(&card);
  EXPECT_EQ(snapshot.InputCount, 0);
  EXPECT_EQ(snapshot.OutputCount, 0);
  snapshot.Clear();
  EXPECT_TRUE(snapshot.Inputs.isEmpty());
  EXPECT_EQ(snapshot.Crossbar, nullptr);
}

TEST(Crossbar, SaveAndRestoreRouting) {
  FakeCrossbar card = Card();
  card.SetRouted(0, 3);
  card.SetRouted(1, 5);
  // The text holds the number of outputs, then the input of each output, each value ended by "!":
  // two outputs, output 0 on input 3, output 1 on input 5.
  EXPECT_EQ(SaveCrossbarRouting(&card), "2!3!5!");

  struct Case {
    const char* name;
    const char* text;
    bool applied;
    std::vector<std::pair<int, int>> routes;
  } cases[] = {
      {"two outputs", "2!1!5!", true, {{0, 1}, {1, 5}}},
      {"saved from three outputs", "3!1!5!0!", false, {}},
      {"an input beyond the crossbar", "2!1!6!", false, {}},
      {"a value that does not read", "2!1!x!", false, {}},
      {"a negative input", "2!-1!5!", false, {}},
      {"empty", "", false, {}},
  };
  // A rejected text must leave no route at all. In "2!1!6!" the first input is good, yet the
  // expected log is empty, so the whole text has to be checked before the first Route call.
  for (const Case& c : cases) {
    FakeCrossbar target = Card();
    EXPECT_EQ(RestoreCrossbarRouting(&target, c.text), c.applied) << c.name;
    EXPECT_EQ(target.routes, c.routes) << c.name;
  }
  FakeCrossbar refusing = Card();
  refusing.refused = {{0, 1}};
  EXPECT_TRUE(RestoreCrossbarRouting(&refusing, "2!1!5!")) << "refusals are ignored";
  EXPECT_EQ(refusing.RoutedTo(0), -1);
  EXPECT_EQ(refusing.RoutedTo(1), 5);
}

TEST(Crossbar, UpstreamCrossbar) {
  FakeCrossbar video = Card();
  FakeCrossbar audio({{kAudioLine, -1}}, {{kAudioDecoder, -1}});
  EXPECT_EQ(FindUpstreamCrossbar(&video), nullptr);
  video.upstream[4] = {&audio, 0};
  EXPECT_EQ(FindUpstreamCrossbar(&video), &audio);
  video.upstream = {{0, {&video, 0}}};
  EXPECT_EQ(FindUpstreamCrossbar(&video), nullptr) << "a crossbar feeding itself";
}

TEST(CrossbarTree, RelatedAudioFollowsTheVideoInput) {
  // Tuner (related audio input 4), Composite (related 5); audio output 1 related to video output 0.
  FakeCrossbar card(
      {{kTuner, 4}, {kComposite, 5}, {kAudioTuner, 0}, {kAudioTuner, 0}, {kAudioTuner, 0}, {kAudioLine, 1}},
      {{kDecoder, 1}, {kAudioDecoder, 0}});
  TCrossbarTree tree;
  tree.Create(&card, 0);
  // The fake's CanRoute accepts these audio inputs too, so the count of two shows that Create
  // itself leaves them out.
  ASSERT_EQ(tree.Paths.size(), 2u) << "one path per routable video input";
  card.SetRouted(0, 1);
  tree.RouteRelated(&card);
  EXPECT_EQ(card.routes, (std::vector<std::pair<int, int>>{{0, 1}, {1, 5}}));
  EXPECT_EQ(tree.LastApplied, 1);

  card.routes.clear();
  card.SetRouted(0, 2);  // an audio input: no path starts there
  tree.RouteRelated(&card);
  EXPECT_TRUE(card.routes.empty());
}

TEST(CrossbarTree, TwoLevelsAndDamagedChains) {
  // Upstream crossbar U (Tuner, Composite) feeds input 0 of the device's crossbar D.
  FakeCrossbar up({{kTuner, -1}, {kComposite, -1}}, {{kComposite, -1}});
  FakeCrossbar down({{kComposite, -1}, {kSVideo, -1}}, {{kDecoder, -1}});
  down.upstream[0] = {&up, 0};
  TCrossbarTree tree;
  tree.Create(&down, 0);
  ASSERT_EQ(tree.Paths.size(), 3u);  // U.Tuner-D.0, U.Composite-D.0, D.SVideo
  EXPECT_EQ(tree.Paths[0].size(), 2u);
  EXPECT_EQ(tree.Paths[0].front().Crossbar, &up) << "paths run from the most upstream step";
  EXPECT_EQ(tree.Paths[0].front().Depth, 1);
  EXPECT_EQ(tree.Paths[0].back().Crossbar, &down);

  // Paths 0 and 1 both end in input 0 of this crossbar, and the upstream one has nothing routed
  // yet; the first path, through the upstream Tuner, is the one expected.
  down.SetRouted(0, 0);
  tree.RouteRelated(&down);
  EXPECT_EQ(up.routes, (std::vector<std::pair<int, int>>{{0, 0}}));
  EXPECT_EQ(down.routes, (std::vector<std::pair<int, int>>{{0, 0}}));

  TCrossbarTree none;
  none.Create(nullptr, 0);
  EXPECT_TRUE(none.Paths.empty()) << "an unconnected start pin";

  // A loop (two crossbars feeding each other) and a chain longer than the bound end.
  FakeCrossbar a({{kComposite, -1}}, {{kComposite, -1}});
  FakeCrossbar b({{kComposite, -1}}, {{kComposite, -1}});
  a.upstream[0] = {&b, 0};
  b.upstream[0] = {&a, 0};
  TCrossbarTree loop;
  loop.Create(&a, 0);
  ASSERT_EQ(loop.Paths.size(), 1u);
  EXPECT_EQ(loop.Paths[0].size(), 2u);

  std::vector<std::unique_ptr<FakeCrossbar>> chain;
  // Each new crossbar feeds the one before it, so the front one is the device's own and the path
  // must stop at kMaxCrossbarDepth steps.
  for (int i = 0; i < 20; ++i) {
    chain.push_back(
        std::make_unique<FakeCrossbar>(std::vector<FakePin>{{kComposite, -1}}, std::vector<FakePin>{{kComposite, -1}}));
    if (i > 0) chain[static_cast<size_t>(i - 1)]->upstream[0] = {chain.back().get(), 0};
  }
  TCrossbarTree deep;
  deep.Create(chain.front().get(), 0);
  ASSERT_EQ(deep.Paths.size(), 1u);
  EXPECT_EQ(deep.Paths[0].size(), static_cast<size_t>(kMaxCrossbarDepth));
}
