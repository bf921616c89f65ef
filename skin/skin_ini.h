#pragma once
// A skin description held in memory: "[section]" headers and "key=value"
// lines; section and key names compare without regard to case; the first
// section and key of a name win; lines starting with ';' are comments.
// Looking up a section or a key costs the same however many the text holds.
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// Most sections a description may hold; more are refused (ESkinArchiveError).
inline constexpr int kMaxSkinSections = 250000;

// The archive entry an image value names: the value without any folder
// ("\\", "/" or a drive's ":"), when the rest is not empty and ends in
// ".bmp" exactly (case-sensitive); else empty.
QString SkinImageEntryName(const QString& value);

class TSkinIni {
 public:
  // Raises ESkinArchiveError for a text of more than kMaxSkinSections
  // sections.
  explicit TSkinIni(const QString& text);
  ~TSkinIni();
  TSkinIni(const TSkinIni&) = delete;
  TSkinIni& operator=(const TSkinIni&) = delete;

  // Value with surrounding blanks and one pair of enclosing quotes removed;
  // Default when the section or key is missing.
  QString ReadString(const QString& section, const QString& key, const QString& Default) const;
  // Decimal (optional sign) or hexadecimal "$1F" / "0x1F"; Default when the
  // key is missing or its value is no number.
  int ReadInteger(const QString& section, const QString& key, int Default) const;
  // Section names in file order.
  QStringList Sections() const;
  // Every value of every section, in file order.
  QStringList AllValues() const;

 private:
  struct Section {
    QString name;
    std::vector<std::pair<QString, QString>> values;
    // Folded key name -> 1 + index of its first value; made at the first
    // lookup in a section of many keys.
    mutable std::unique_ptr<QHash<QString, qsizetype>> keys;
  };
  const Section* Find(const QString& section) const;
  const QString* Value(const Section& s, const QString& key) const;
  std::vector<Section> sections_;
  QHash<QString, qsizetype> firstSection_;  // folded name -> 1 + index of the first section of that name
};
