/*
 * Walks the pattern once from left to right with a second index into the value, which moves on as
 * characters are used. The output follows the pattern's length: value characters left over are
 * dropped, and missing ones become blanks.
 */
#include "platform/core/edit_mask.h"

#include <QStringList>

namespace {

bool IsPlaceholder(QChar c) {
  switch (c.unicode()) {
    case '0':
    case '9':
    case '#':
    case 'L':
    case 'l':
    case 'A':
    case 'a':
    case 'C':
    case 'c':
      return true;
    default:
      return false;
  }
}

}  // namespace

QString FormatMaskText(const QString& EditMask, const QString& Value) {
  const QStringList parts = EditMask.split(u';');
  const QString pattern = parts.value(0);
  // Literals count as saved unless the second part is exactly 0, so a mask without that part saves
  // them.
  const bool saveLiterals = parts.size() < 2 || parts[1].trimmed() != QLatin1String("0");
  const QChar blank = parts.size() >= 3 && !parts[2].isEmpty() ? parts[2][0] : QChar(u'_');
  enum class Case { kNone, kUpper, kLower } caseMode = Case::kNone;
  QString out;
  int v = 0;
  for (int i = 0; i < pattern.size(); ++i) {
    const QChar m = pattern[i];
    if (m == u'>') {
      caseMode = Case::kUpper;
      continue;
    }
    if (m == u'<') {
      if (i + 1 < pattern.size() && pattern[i + 1] == u'>') {
        caseMode = Case::kNone;
        ++i;
      } else {
        caseMode = Case::kLower;
      }
      continue;
    }
    if (m == u'!') continue;
    if (m == u'\\' || !IsPlaceholder(m)) {
      const QChar literal = m == u'\\' ? (i + 1 < pattern.size() ? pattern[++i] : QChar()) : m;
      // A backslash at the very end has nothing to escape and ends the output.
      if (literal.isNull()) break;
      out += literal;
      // Skips the value's own copy of the literal: "00-00" gives "12-34" for both "12-34" and
      // "1234".
      if (saveLiterals && v < Value.size() && Value[v] == literal) ++v;
      continue;
    }
    QChar c = v < Value.size() ? Value[v++] : blank;
    if (caseMode == Case::kUpper)
      c = c.toUpper();
    else if (caseMode == Case::kLower)
      c = c.toLower();
    out += c;
  }
  return out;
}
