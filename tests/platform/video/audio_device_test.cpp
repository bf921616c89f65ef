/*
 * Checks the synthetic audio backend, the list of chosen backends, and the rules a device applies
 * to mix levels and sample formats. A backend is built from a list of configurations, names its
 * devices by their position in that list, and opens them by that id. Inputs, levels and formats
 * are then tried on the open device, where a refused value has to leave the earlier one in force.
 * The chosen backends are shared by the whole process, so the test that sets them clears them at
 * its end.
 */
#include "platform/video/audio_device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

using namespace endo::video;
using ::testing::HasSubstr;

TEST(SyntheticAudio, InputsAndMixLevels) {
  // The flag after the inputs makes opening fail: Broken is still listed with an id, and only Open
  // reports the error.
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
  // Both ends of 0 to 1 matter, and input 2 is one past the last. NaN compares false with
  // everything, so a check for "below 0 or above 1" alone would let it through.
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
  // One device is listed, so its id ends in 0 and the next number belongs to none.
  try {
    OpenAudioDevice("synthetic-audio:1");
    ADD_FAILURE() << "a device that is not listed opened";
  } catch (const VideoError& e) {
    EXPECT_THAT(e.what(), HasSubstr("No audio device synthetic-audio:1"));
  }
  SetAudioBackends({});
}

TEST(SyntheticAudio, SampleFormatTakesOnlyConsistentLayoutsOfItsOwnTag) {
  SyntheticAudioBackend backend({{"Mic", {"Line"}, false}, {"Compressed", {"Line"}, false, 0x55}});
  auto mic = backend.Open("synthetic-audio:0");
  WaveFormat start;
  ASSERT_TRUE(mic->GetFormat(start));
  EXPECT_EQ(start, WaveFormat{});
  // The block is channels times bits / 8 and the byte rate is block times rate: 2 * 16 / 8 = 4 and
  // 4 * 22050 = 88200. The failing rows mostly break one rule each.
  const struct {
    const char* name;
    WaveFormat format;
    bool ok;
  } cases[] = {
      {"8 kHz mono 8 bits", {kWaveFormatPcm, 8000, 8, 1, 1, 8000}, true},
      {"22 kHz stereo 16 bits", {kWaveFormatPcm, 22050, 16, 2, 4, 88200}, true},
      {"block not following the layout", {kWaveFormatPcm, 22050, 16, 2, 2, 44100}, false},
      {"byte rate not following the layout", {kWaveFormatPcm, 22050, 16, 2, 4, 88000}, false},
      {"rate of 0", {kWaveFormatPcm, 0, 16, 2, 4, 0}, false},
      {"12 bits", {kWaveFormatPcm, 8000, 12, 1, 1, 8000}, false},
      {"no channel", {kWaveFormatPcm, 8000, 8, 0, 0, 0}, false},
      {"another tag", {0x55, 22050, 16, 2, 4, 88200}, false},
  };
  for (const auto& c : cases) {
    // The format is read before each attempt because accepted rows change it, and a refused one
    // must leave the latest accepted format.
    WaveFormat before;
    ASSERT_TRUE(mic->GetFormat(before));
    EXPECT_EQ(mic->SetFormat(c.format), c.ok) << c.name;
    WaveFormat after;
    ASSERT_TRUE(mic->GetFormat(after));
    EXPECT_EQ(after, c.ok ? c.format : before) << c.name;
  }
  auto compressed = backend.Open("synthetic-audio:1");
  WaveFormat own;
  ASSERT_TRUE(compressed->GetFormat(own));
  EXPECT_EQ(own.formatTag, 0x55);
  EXPECT_FALSE(compressed->SetFormat(WaveFormat{})) << "PCM on a device of another tag";
}
