#include "skin/skin_ini.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "platform/base/codepage.h"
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

// Every shape of line reads as it always has: blanks around headers, names
// and values, comments, empty and quoted values, the three line ends, lines
// that are neither header nor key, and a last line without a line end.
TEST(SkinIni, LinesOfEveryShape) {
  const char* const kMissing = "<missing>";
  const struct {
    const char* name;
    const char* text;
    QStringList sections;
    QStringList values;
    std::vector<std::array<const char*, 3>> reads;  // section, key, value
  } cases[] = {
      {"last line without a line end", "[A]\nk=v", {"A"}, {"v"}, {{"A", "k", "v"}}},
      {"last header without a line end", "[A]\nk=1\n[B]", {"A", "B"}, {"1"}, {{"B", "k", kMissing}}},
      {"blanks",
       " \t[ A b ] \r\n  key one  =  v 1 \t\r\nx= \t\n",
       {"A b"},
       {"v 1", ""},
       {{"a B", "KEY ONE", "v 1"}, {"A b", "x", ""}, {"A b", "key", kMissing}}},
      {"comments",
       "[A]\n;k=1\n  ; j=2\n; [B]\nk=3 ;4\n",
       {"A"},
       {"3 ;4"},
       {{"A", "k", "3 ;4"}, {"A", "j", kMissing}, {"B", "k", kMissing}}},
      {"empty and quoted values",
       "[A]\ne=\nq=\"\"\ns='x'\nm=\"x'\nh=\"\nn= \" y \" \nw=a=b\n",
       {"A"},
       {"", "", "x", "\"x'", "\"", " y ", "a=b"},
       {{"A", "e", ""},
        {"A", "q", ""},
        {"A", "s", "x"},
        {"A", "m", "\"x'"},
        {"A", "h", "\""},
        {"A", "n", " y "},
        {"A", "w", "a=b"}}},
      {"line ends",
       "[A]\rk=1\r\n\r\nj=2\n\n[B]\r\rl=3\n\r",
       {"A", "B"},
       {"1", "2", "3"},
       {{"A", "k", "1"}, {"A", "j", "2"}, {"B", "l", "3"}}},
      {"neither header nor key",
       "x=0\n[S]\n[T\n=1\nk\nk2=1\n[B]tail\nk=2\n[C]]\n[]\nk=3\n",
       {"S", "B", "C", ""},
       {"1", "2", "3"},
       {{"S", "k2", "1"},
        {"S", "k", kMissing},
        {"S", "x", kMissing},
        {"T", "k2", kMissing},
        {"B", "k", "2"},
        {"", "k", "3"}}},
      {"the first of a name",
       "[A]\nk=1\nK=2\n[a]\nk=3\nj=4\n",
       {"A", "a"},
       {"1", "2", "3", "4"},
       {{"a", "K", "1"}, {"A", "j", kMissing}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TSkinIni ini(QString::fromUtf8(c.text));
    EXPECT_EQ(ini.Sections(), c.sections);
    EXPECT_EQ(ini.AllValues(), c.values);
    for (const auto& [section, key, value] : c.reads) {
      SCOPED_TRACE(std::string(section) + "/" + key);
      EXPECT_EQ(ini.ReadString(section, key, kMissing), value);
    }
  }
}

// Among 200,000 section names and as many keys of one section some share
// their index hashes; each name still finds its own section and key.
TEST(SkinIni, EveryNameOfManyFindsItsOwnSectionAndKey) {
  constexpr int kNames = 200000;
  std::string text = "[Keys]\n";
  for (int i = 0; i < kNames; ++i) text += "K" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  for (int i = 0; i < kNames; ++i) text += "[S" + std::to_string(i) + "]\nv=" + std::to_string(i) + "\n";
  const TSkinIni ini(QString::fromStdString(text));
  int wrong = 0;
  for (int i = 0; i < kNames; ++i) {
    const QString number = QString::number(i);
    if (ini.ReadString(QStringLiteral("keys"), QStringLiteral("k") + number, QString()) != number) ++wrong;
    if (ini.ReadString(QStringLiteral("s") + number, QStringLiteral("V"), QString()) != number) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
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

// The description's bytes decode as the code-page helper decodes them whole,
// though only lines that are not ASCII go to it: characters of two and four
// bytes (whose later bytes look like ASCII), a lone 0x80 (the euro sign of
// code page 936) and bytes that start no character, at line ends, at the
// text's end, and among ASCII runs long and short.
TEST(SkinIni, DescriptionTextIsDecodedAsAWhole) {
  const std::string kPieces[] = {"[Colour1]\r\ncolor=1,2,3\r\n",
                                 "SkinName=\xC0\xB6\xC9\xAB\r\n",  // two-byte characters
                                 "\x95\x32\x82\x36",               // a four-byte one
                                 "\x80",
                                 "\x81\r",
                                 "\xFE\n",
                                 "\x81\x30",
                                 "\xC0",
                                 "\n",
                                 "\r\n",
                                 std::string(5000, 'a') + "\n",
                                 std::string(4094, 'b') + "\r\n",
                                 std::string(1, '\0')};
  std::vector<std::string> texts = {"", "plain ASCII\r\nonly", "\xC0\xB6", "a\n\xC0", "\x81"};
  std::mt19937 random(69);
  for (int i = 0; i < 300; ++i) {
    std::string text;
    const int pieces = static_cast<int>(random() % 12);
    for (int p = 0; p < pieces; ++p) text += kPieces[random() % std::size(kPieces)];
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text.substr(0, 200)));
    EXPECT_EQ(SkinDescriptionText(text), QString::fromStdString(endo::codepage::GbToUtf8(text)));
  }
  EXPECT_EQ(SkinDescriptionText("N=\xC0\xB6\x80\x81\r\n"), QString::fromUtf8("N=蓝€\uFFFD\r\n"));
}

}  // namespace
