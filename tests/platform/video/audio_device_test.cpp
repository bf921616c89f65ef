#include "platform/video/audio_device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

using namespace endo::video;
using ::testing::HasSubstr;

TEST(SyntheticAudio, InputsAndMixLevels) {
  SyntheticAudioBackend backend({{"Mic", {"Line", "Microphone"}, false}, {"Broken", {"Line"}, true}});
  EXPECT_EQ(backend.Devices(),
            (std::vector<AudioDeviceInfo>{{"synthetic-audio:0", "Mic"}, {"synthetic-audio:1", "Broken"}}));
  auto mic = backend.Open("synthetic-audio:0");
  EXPECT_EQ(mic->Inputs(), (std::vector<std::string>{"Line", "Microphone"}));
  EXPECT_EQ(mic->EnabledInput(), 0);
  EXPECT_FALSE(mic->EnableInput(2));
  EXPECT_FALSE(mic->EnableInput(-1));
  EXPECT_TRUE(mic->EnableInput(1));
  EXPECT_EQ(mic->EnabledInput(), 1);
  const struct {
    int input;
    double level;
    bool ok;
  } cases[] = {{1, 0.25, true},  {0, 0.0, true},  {1, 1.5, false},
               {1, -0.1, false}, {2, 0.5, false}, {1, std::numeric_limits<double>::quiet_NaN(), false}};
  for (const auto& c : cases) {
    const double before = mic->MixLevel(c.input);
    EXPECT_EQ(mic->SetMixLevel(c.input, c.level), c.ok) << c.input << " " << c.level;
    EXPECT_EQ(mic->MixLevel(c.input), c.ok ? c.level : before) << c.input << " " << c.level;
  }
  EXPECT_EQ(mic->MixLevel(5), -1);

  const std::pair<const char*, const char*> failures[] = {{"synthetic-audio:1", "Cannot open Broken"},
                                                          {"synthetic-audio:9", "No audio device"}};
  for (auto [id, message] : failures) {
    try {
      backend.Open(id);
      ADD_FAILURE() << id;
    } catch (const VideoError& e) {
      EXPECT_THAT(e.what(), HasSubstr(message)) << id;
    }
  }
}

TEST(SyntheticAudio, RegistryListsTheChosenBackends) {
  SetAudioBackends(
      {std::make_shared<SyntheticAudioBackend>(std::vector<SyntheticAudioConfig>{{"Desk Mic", {"Line"}, false}})});
  ASSERT_EQ(ListAudioDevices().size(), 1u);
  EXPECT_EQ(ListAudioDevices()[0].name, "Desk Mic");
  EXPECT_EQ(OpenAudioDevice("synthetic-audio:0")->Inputs(), std::vector<std::string>{"Line"});
  try {
    OpenAudioDevice("synthetic-audio:1");
    ADD_FAILURE() << "a device that is not listed opened";
  } catch (const VideoError& e) {
    EXPECT_THAT(e.what(), HasSubstr("No audio device synthetic-audio:1"));
  }
  SetAudioBackends({});
}
