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
