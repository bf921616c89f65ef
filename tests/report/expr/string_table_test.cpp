// The report library's string table: every text a window, menu, hint or
// list of the library asks for by number has one. The numbers are collected
// from the library's sources, so a new caption without its text fails here.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <map>
#include <set>

#include "report/expr/rm_library.h"

namespace {

// Ids of the library's user-visible texts lie in 45000..49999 (from 50000 on
// the inspector's property names follow, read until the first empty one).
constexpr int kFirstId = 45000;
constexpr int kLastId = 49999;

// Where each id is asked for: "file:line".
using Uses = std::map<int, QString>;

void Add(Uses& uses, int id, const QString& where) {
  if (id >= kFirstId && id <= kLastId) uses.emplace(id, where);
}

// The ids one source line asks for: every number of the id range, and every
// id inside a range written as (first, last), {first, last} or a loop
// "= first; id <= last".
void Collect(const QString& line, const QString& where, Uses& uses) {
  static const QRegularExpression number(QStringLiteral(R"((?<![\w.])(4\d{4})(?![\w.]))"));
  static const QRegularExpression ranges[] = {
      QRegularExpression(QStringLiteral(R"(\((4\d{4}),\s*(4\d{4})\))")),
      QRegularExpression(QStringLiteral(R"(\{(4\d{4}),\s*(4\d{4})\})")),
      QRegularExpression(QStringLiteral(R"(=\s*(4\d{4});\s*\w+\s*<=?\s*(4\d{4}))")),
  };
  for (auto it = number.globalMatch(line); it.hasNext();) Add(uses, it.next().captured(1).toInt(), where);
  for (const QRegularExpression& range : ranges) {
    for (auto it = range.globalMatch(line); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      const int first = m.captured(1).toInt(), last = m.captured(2).toInt();
      if (last - first > 0 && last - first <= 64)
        for (int id = first; id <= last; ++id) Add(uses, id, where);
    }
  }
}

Uses IdsAskedFor() {
  Uses uses;
  const QString root = QStringLiteral(ENDO_SOURCE_DIR "/report");
  QDirIterator files(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = files.next();
    if (path.endsWith(QLatin1String("/rm_string_table.cpp"))) continue;  // the table itself
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
      // Comments may name an id without asking for it.
      const QString code = lines[i].section(QStringLiteral("//"), 0, 0);
      Collect(code, path.mid(root.size() + 1) + QLatin1Char(':') + QString::number(i + 1), uses);
    }
  }
  return uses;
}

TEST(StringTable, EveryIdTheLibraryAsksForHasItsText) {
  ASSERT_FALSE(RMGetLocale()->OnLocalize);
  const Uses uses = IdsAskedFor();
  // The designer, its dialogs, the preview and the views ask for hundreds.
  ASSERT_GT(uses.size(), 500u);
  // Asked for through tables of items and in dialogs reported without
  // a caption.
  for (int id : {47192, 47335, 47347, 47434, 47438, 47441, 45060, 45065, 45340, 45460, 45462, 47421, 45728})
    EXPECT_TRUE(uses.count(id)) << id << " is no longer found in the sources";
  std::set<int> empty;
  for (const auto& [id, where] : uses) {
    if (!RMLocalizedString(id).isEmpty()) continue;
    empty.insert(id);
    ADD_FAILURE() << "string " << id << " (asked for in " << where.toStdString() << ") has no text";
  }
  EXPECT_TRUE(empty.empty()) << empty.size() << " ids without text";
}

}  // namespace
