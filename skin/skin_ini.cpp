#include "skin/skin_ini.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstdint>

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
  const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
  for (const QString& raw : lines) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
    if (line.startsWith(QLatin1Char('['))) {
      const qsizetype close = line.indexOf(QLatin1Char(']'));
      if (close < 0) continue;
      sections_.push_back(Section{line.mid(1, close - 1).trimmed(), {}});
      current = &sections_.back();
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (current == nullptr || eq <= 0) continue;
    QString value = line.mid(eq + 1).trimmed();
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front()) {
      value = value.mid(1, value.size() - 2);
    }
    current->values.emplace_back(line.left(eq).trimmed(), value);
  }
}

const TSkinIni::Section* TSkinIni::Find(const QString& section) const {
  for (const Section& s : sections_) {
    if (s.name.compare(section, Qt::CaseInsensitive) == 0) return &s;
  }
  return nullptr;
}

QString TSkinIni::ReadString(const QString& section, const QString& key, const QString& Default) const {
  if (const Section* s = Find(section)) {
    for (const auto& [name, value] : s->values) {
      if (name.compare(key, Qt::CaseInsensitive) == 0) return value;
    }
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
