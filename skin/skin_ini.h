#pragma once
// A skin description held in memory: "[section]" headers and "key=value"
// lines; section and key names compare without regard to case; the first
// section and key of a name win; lines starting with ';' are comments.
#include <QString>
#include <QStringList>
#include <vector>

// The archive entry an image value names: the value without any folder
// ("\\", "/" or a drive's ":"), when the rest is not empty and ends in
// ".bmp" exactly (case-sensitive); else empty.
QString SkinImageEntryName(const QString& value);

class TSkinIni {
 public:
  explicit TSkinIni(const QString& text);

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
  };
  const Section* Find(const QString& section) const;
  std::vector<Section> sections_;
};
