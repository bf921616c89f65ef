#include "platform/base/codepage.h"

#include <gtest/gtest.h>

using namespace endo::codepage;

TEST(CodePage, RoundTripsChineseAndAscii) {
  const std::string text = "内镜图像 workstation 用户名及密码错误！";
  std::string gb = Utf8ToGb(text);
  EXPECT_NE(gb, text);
  EXPECT_EQ(GbToUtf8(gb), text);
  // First character of GB2312.
  EXPECT_EQ(Utf8ToGb("啊"), "\xB0\xA1");
  EXPECT_EQ(GbToUtf8("\xB0\xA1"), "啊");
}

TEST(CodePage, ByteLengths) {
  struct Case {
    const char* text;
    size_t bytes;
  } cases[] = {{"", 0}, {"abc", 3}, {"零壹", 4}, {"a零b", 4}, {"😀", 4}};
  for (const auto& c : cases) EXPECT_EQ(GbByteLength(std::string_view(c.text)), c.bytes) << c.text;
}

TEST(CodePage, BadInputIsReplacedNotLost) {
  EXPECT_EQ(GbToUtf8("a\xFF"
                     "b"),
            "a\xEF\xBF\xBD"
            "b");
  std::string bad = "x\xC3";  // truncated UTF-8
  std::string gb = Utf8ToGb(bad);
  EXPECT_EQ(gb, "x?");
}

TEST(CodePage, CodePage936ForOtherPrograms) {
  // The euro sign is 0x80 in code page 936; GB18030 writes it as A2 E3,
  // which code page 936 lacks. Other characters of the code page take the
  // same bytes as in GB18030; characters outside it have none.
  struct Case {
    const char* text;
    const char* bytes;  // empty: not in the code page
  } cases[] = {{"a", "a"}, {"€", "\x80"}, {"啊", "\xB0\xA1"}, {"￥", "\xA3\xA4"},
               {"©", ""},  {"ǹ", ""},     {"😀", ""},          {"\x7F", "\x7F"}};
  for (const Case& c : cases) {
    size_t pos = 0;
    const char32_t cp = NextUtf8(c.text, pos);
    unsigned char out[2] = {};
    const int n = Cp936Bytes(cp, out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), size_t(n)), c.bytes) << c.text;
  }
  // Whole texts: code page 936 where it has the character, GB18030 for
  // the rest, so that our own readers read every character back.
  const std::string text = "价格 €5 © 😀";
  const std::string bytes = Utf8ToCp936(text);
  EXPECT_EQ(bytes,
            "\xBC\xDB\xB8\xF1 \x80"
            "5 " +
                Utf8ToGb("©") + " " + Utf8ToGb("😀"));
  EXPECT_EQ(GbToUtf8(bytes), text);
}
