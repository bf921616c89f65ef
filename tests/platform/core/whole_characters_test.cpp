// A text longer than a line edit's limit, pasted or set by the program, is
// cut on a whole character: a character beyond the basic plane (a four-byte
// GB18030 character) is never cut in half, whose lone half would be stored
// as "?".
#include "platform/core/whole_characters.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSpinBox>

#include "platform/core/codepage_qt.h"
#include "tests/support/test_support.h"

namespace {

// "𠀀" (U+20000), four bytes in GB18030, two UTF-16 units.
const QString kWide = QString::fromUcs4(U"\U00020000");

// Whether every surrogate of the text has its other half.
bool WholeCharacters(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      ++i;
      continue;
    }
    if (text.at(i).isSurrogate()) return false;
  }
  return true;
}

TEST(WholeCharacters, ALineEditCutsALongTextOnAWholeCharacter) {
  endo::LineEditCharacterGuard guard;
  // 64 KB of four-byte characters.
  const QString wide = kWide.repeated(16384);
  const struct {
    const char* name;
    int limit;       // the edit's maxLength
    QString before;  // the edit's text before, the cursor at its end...
    int cursor;      // ...or here
    QString text;    // what comes in
    bool paste;      // from the clipboard, else set by the program
    QString expected;
  } cases[] = {
      {"paste at Qt's own limit", 32767, QString(), 0, wide, true, kWide.repeated(16383)},
      {"paste into a short field", 5, QStringLiteral("ab"), 2, kWide + kWide, true, QStringLiteral("ab") + kWide},
      {"paste between two characters", 6, QStringLiteral("甲乙"), 1, kWide.repeated(3), true,
       QStringLiteral("甲") + kWide.repeated(2) + QStringLiteral("乙")},
      {"a text set by the program", 32767, QString(), 0, QStringLiteral("a") + wide, false,
       QStringLiteral("a") + kWide.repeated(16383)},
      {"a text that fits stays whole", 8, QString(), 0, QStringLiteral("x") + kWide.repeated(3), true,
       QStringLiteral("x") + kWide.repeated(3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QLineEdit edit;
    edit.ensurePolished();
    edit.setMaxLength(c.limit);
    edit.setText(c.before);
    if (c.paste) {
      edit.setCursorPosition(c.cursor);
      QApplication::clipboard()->setText(c.text);
      edit.paste();
    } else {
      edit.setText(c.text);
    }
    EXPECT_TRUE(WholeCharacters(edit.text()));
    EXPECT_EQ(edit.text(), c.expected);
    // Stored in the system's code page, it reads back the same: no "?".
    EXPECT_EQ(endo::codepage::FromGb(endo::codepage::ToGb(edit.text())), c.expected);
  }
}

// A line edit with a validator of its own keeps it.
TEST(WholeCharacters, AnEditsOwnValidatorIsKept) {
  endo::LineEditCharacterGuard guard;
  QSpinBox spin;
  QLineEdit* inner = spin.findChild<QLineEdit*>();
  ASSERT_TRUE(inner);
  const QValidator* own = inner->validator();
  ASSERT_TRUE(own);
  spin.ensurePolished();
  inner->ensurePolished();
  EXPECT_EQ(inner->validator(), own);
}

}  // namespace
