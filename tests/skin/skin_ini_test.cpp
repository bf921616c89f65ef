#include "skin/skin_ini.h"

#include <gtest/gtest.h>

#include "skin/skin_reader.h"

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

// Lookups go through indexes (for sections, and for the keys of a section
// with many keys); they find what a scan in file order finds: the first
// section and the first key of a name, without regard to case beyond ASCII.
TEST(SkinIni, IndexedLookupsFindTheFirstOfANameWithoutRegardToCase) {
  QString text = QStringLiteral("[Ärger]\nWert=1\n[ärger]\nWert=2\n[Many]\n");
  for (int i = 0; i < 40; ++i) text += QStringLiteral("Key%1=%1\n").arg(i);
  text += QStringLiteral("KEY7=late\nSchlüssel=ü\n[many]\nKey1=other\n");
  const TSkinIni ini(text);
  EXPECT_EQ(ini.ReadString("ÄRGER", "wert", ""), "1");
  EXPECT_EQ(ini.ReadString("Many", "key7", ""), "7");
  EXPECT_EQ(ini.ReadString("MANY", "Key39", ""), "39");
  EXPECT_EQ(ini.ReadString("many", "Key1", ""), "1");
  EXPECT_EQ(ini.ReadString("Many", "SCHLÜSSEL", ""), "ü");
  EXPECT_EQ(ini.ReadString("Many", "Key40", "none"), "none");
  EXPECT_EQ(ini.Sections().size(), 4);
}

TEST(SkinIni, MoreSectionsThanTheLimitAreRefused) {
  QString text;
  for (int i = 0; i < kMaxSkinSections; ++i) text += QStringLiteral("[S]\n");
  EXPECT_EQ(TSkinIni(text).Sections().size(), kMaxSkinSections);
  text += QStringLiteral("[S]\n");
  try {
    TSkinIni ini(text);
    FAIL() << "read";
  } catch (const ESkinArchiveError& e) {
    EXPECT_STREQ(e.what(), "Skin description refused: more than 250000 sections");
  }
}

}  // namespace
