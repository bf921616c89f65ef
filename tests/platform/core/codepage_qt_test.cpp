// The QString side of the code-page helper: text for other programs in code
// page 936, read back whole by the GB18030 reader.
#include "platform/core/codepage_qt.h"

#include <gtest/gtest.h>

TEST(CodePageQt, CodePage936WritesTheEuroAsOneByteAndReadsBack) {
  struct Case {
    const char* text;
    QByteArray bytes;
  } cases[] = {
      {"plain", "plain"},
      {"€", "\x80"},
      {"价格€5",
       "\xBC\xDB\xB8\xF1\x80"
       "5"},
      // Outside code page 936: GB18030's bytes (a surrogate pair whole).
      {"©", endo::codepage::ToGb(QStringLiteral("©"))},
      {"a😀b", "a" + endo::codepage::ToGb(QString::fromUtf8("😀")) + "b"},
  };
  for (const Case& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(endo::codepage::ToCp936(text), c.bytes) << c.text;
    EXPECT_EQ(endo::codepage::FromGb(endo::codepage::ToCp936(text)), text) << c.text;
  }
  // GB18030 itself keeps the euro sign at A2 E3.
  EXPECT_EQ(endo::codepage::ToGb(QString::fromUtf8("€")), QByteArray("\xA2\xE3"));
}
