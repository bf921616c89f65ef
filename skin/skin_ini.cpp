#include "skin/skin_ini.h"

#include <QStringView>
#include <algorithm>
#include <cstdint>
#include <string>

#include "skin/skin_reader.h"

namespace {

// A name as QString::compare(..., Qt::CaseInsensitive) sees it: every code
// point case-folded, so two names compare equal exactly when these agree.
QString Folded(QStringView name) {
  QString out;
  out.reserve(name.size());
  const qsizetype n = name.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t u = name[i].unicode();
    if (u < 0x80) {
      out.append(QChar(u >= u'A' && u <= u'Z' ? static_cast<char16_t>(u + 32) : u));
      continue;
    }
    char32_t c = u;
    if (QChar::isHighSurrogate(u) && i + 1 < n && name[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(u, name[i + 1].unicode());
      ++i;
    }
    const char32_t f = QChar::toCaseFolded(c);
    if (QChar::requiresSurrogates(f)) {
      out.append(QChar(QChar::highSurrogate(f)));
      out.append(QChar(QChar::lowSurrogate(f)));
    } else {
      out.append(QChar(static_cast<char16_t>(f)));
    }
  }
  return out;
}

// Sections with more keys than this look their keys up in a hash.
constexpr size_t kKeysScanned = 8;

}  // namespace

QString SkinImageEntryName(const QString& value) {
  QString name = value;
  const qsizetype cut = std::max(
      {name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char(':'))});
  if (cut >= 0) name = name.mid(cut + 1);
  if (name.isEmpty() || !name.endsWith(QLatin1String(".bmp"), Qt::CaseSensitive)) return QString();
  return name;
}

TSkinIni::TSkinIni(const QString& text) {
  Section* current = nullptr;
  const QStringView all(text);
  const qsizetype n = all.size();
  qsizetype start = 0;
  while (start <= n) {
    // One line: CR LF, CR or LF ends it.
    qsizetype end = start;
    while (end < n && all[end] != QLatin1Char('\r') && all[end] != QLatin1Char('\n')) ++end;
    const QStringView line = all.sliced(start, end - start).trimmed();
    start = end + 1;
    if (end < n && all[end] == QLatin1Char('\r') && end + 1 < n && all[end + 1] == QLatin1Char('\n')) ++start;

    if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
    if (line.startsWith(QLatin1Char('['))) {
      const qsizetype close = line.indexOf(QLatin1Char(']'));
      if (close < 0) continue;
      if (sections_.size() >= static_cast<size_t>(kMaxSkinSections)) {
        throw ESkinArchiveError("Skin description refused: more than " + std::to_string(kMaxSkinSections) +
                                " sections");
      }
      const QStringView name = line.sliced(1, close - 1).trimmed();
      sections_.push_back(Section{name.toString(), {}, nullptr});
      qsizetype& first = firstSection_[Folded(name)];  // 0 for a name not seen before
      if (first == 0) first = static_cast<qsizetype>(sections_.size());
      current = &sections_.back();
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (current == nullptr || eq <= 0) continue;
    QStringView value = line.sliced(eq + 1).trimmed();
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front()) {
      value = value.sliced(1, value.size() - 2);
    }
    current->values.emplace_back(line.first(eq).trimmed().toString(), value.toString());
  }
}

TSkinIni::~TSkinIni() = default;

const TSkinIni::Section* TSkinIni::Find(const QString& section) const {
  const auto found = firstSection_.constFind(Folded(section));
  return found == firstSection_.constEnd() ? nullptr : &sections_[static_cast<size_t>(found.value() - 1)];
}

const QString* TSkinIni::Value(const Section& s, const QString& key) const {
  if (s.values.size() <= kKeysScanned) {
    for (const auto& [name, value] : s.values) {
      if (name.compare(key, Qt::CaseInsensitive) == 0) return &value;
    }
    return nullptr;
  }
  if (!s.keys) {
    s.keys = std::make_unique<QHash<QString, qsizetype>>();
    s.keys->reserve(static_cast<qsizetype>(s.values.size()));
    for (size_t i = 0; i < s.values.size(); ++i) {
      qsizetype& first = (*s.keys)[Folded(s.values[i].first)];
      if (first == 0) first = static_cast<qsizetype>(i + 1);
    }
  }
  const auto found = s.keys->constFind(Folded(key));
  return found == s.keys->constEnd() ? nullptr : &s.values[static_cast<size_t>(found.value() - 1)].second;
}

QString TSkinIni::ReadString(const QString& section, const QString& key, const QString& Default) const {
  if (const Section* s = Find(section)) {
    if (const QString* value = Value(*s, key)) return *value;
  }
  return Default;
}

int TSkinIni::ReadInteger(const QString& section, const QString& key, int Default) const {
  const QString text = ReadString(section, key, QString());
  if (text.isEmpty()) return Default;
  bool ok = false;
  if (text.startsWith(QLatin1Char('$')) || text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    const qulonglong v = text.mid(text.startsWith(QLatin1Char('$')) ? 1 : 2).toULongLong(&ok, 16);
    if (!ok || v > UINT32_MAX) return Default;
    return static_cast<int32_t>(static_cast<uint32_t>(v));
  }
  const qlonglong v = text.toLongLong(&ok, 10);
  if (!ok || v < INT32_MIN || v > INT32_MAX) return Default;
  return static_cast<int>(v);
}

QStringList TSkinIni::Sections() const {
  QStringList names;
  names.reserve(static_cast<qsizetype>(sections_.size()));
  for (const Section& s : sections_) names.append(s.name);
  return names;
}

QStringList TSkinIni::AllValues() const {
  QStringList values;
  for (const Section& s : sections_) {
    for (const auto& entry : s.values) values.append(entry.second);
  }
  return values;
}
