#include "skin/skin_ini.h"

#include <gtest/gtest.h>

namespace {

const char* const kText =
    "; comment\r\n"
    "[Personality]\r\n"
    "  TopFrame = 2 \r\n"
    "Quoted=\"a b\"\n"
    "Hex=$FF00FF\r"
    "CHex=0x10\n"
    "Negative=-3\n"
    "Word=abc\n"
    "TopFrame=9\n"
    "[colours]\n"
    "buttonface=1,2,3\n"
    "stray line\n"
    "[Personality]\n"
    "Late=1\n";

TEST(SkinIni, ReadsValuesWithoutRegardToCase) {
  const TSkinIni ini(QString::fromUtf8(kText));
  EXPECT_EQ(ini.Sections(), QStringList({"Personality", "colours", "Personality"}));
  const struct {
    const char* section;
    const char* key;
    int value;
  } ints[] = {
      {"personality", "topframe", 2},  // the first key of a name wins
      {"Personality", "Hex", 0xFF00FF}, {"Personality", "CHex", 16},    {"Personality", "Negative", -3},
      {"Personality", "Word", 77},      {"Personality", "Missing", 77}, {"Personality", "Late", 77},
      {"Nowhere", "TopFrame", 77},
  };
  for (const auto& c : ints) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ini.ReadInteger(c.section, c.key, 77), c.value);
  }
  EXPECT_EQ(ini.ReadString("Personality", "Quoted", ""), "a b");
  EXPECT_EQ(ini.ReadString("COLOURS", "ButtonFace", ""), "1,2,3");
  EXPECT_EQ(ini.ReadString("Colours", "stray line", "none"), "none");
}

}  // namespace
