#pragma once
// A skin description held in memory: "[section]" headers and "key=value"
// lines; section and key names compare without regard to case; the first
// section and key of a name win; lines starting with ';' are comments.
// Looking up a section or a key costs the same however many the text holds.
//
// The description keeps its text whole: names and values are views into it,
// and the section index is built once while the text is read.
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <string_view>
#include <vector>

// Most sections a description may hold; more are refused (ESkinArchiveError).
inline constexpr int kMaxSkinSections = 250000;

// The archive entry an image value names: the value without any folder
// ("\\", "/" or a drive's ":"), when the rest is not empty and ends in
// ".bmp" exactly (case-sensitive); else empty.
QString SkinImageEntryName(const QString& value);

// The text of a description's GB18030 bytes, as the code-page helper
// decodes them whole (a byte that starts no character becomes U+FFFD, a lone
// 0x80 the euro sign); lines of plain ASCII are taken as they are.
QString SkinDescriptionText(std::string_view gb);

class TSkinIni {
 public:
  // Raises ESkinArchiveError for a text of more than kMaxSkinSections
  // sections.
  explicit TSkinIni(QString text);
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

  // The same without copies; views stay valid while the description lives.
  // Number of sections and the name of the one at an index (file order).
  qsizetype SectionCount() const { return static_cast<qsizetype>(sections_.size()); }
  QStringView SectionName(qsizetype index) const { return sections_[static_cast<size_t>(index)].name; }
  // The value ReadString gives, nullptr when the section or key is missing.
  const QStringView* Find(QStringView section, QStringView key) const;
  // The value ReadString(SectionName(index), key, ...) gives: the key of the
  // first section of that name.
  const QStringView* FindIn(qsizetype index, QStringView key) const;

 private:
  struct Entry {
    QStringView key;
    QStringView value;
  };
  struct Section {
    QStringView name;
    uint32_t hash;   // of the case-folded name
    int32_t same;    // the first section of this name (itself when it is the first)
    uint32_t first;  // its first entry
    uint32_t count;  // its number of entries
  };
  // A slot of an open-addressing index: an item's hash and 1 + its position
  // (0 for an empty slot).
  struct Slot {
    uint32_t hash = 0;
    uint32_t item = 0;
  };
  int32_t FindSection(QStringView section) const;
  const QStringView* FindKey(int32_t section, QStringView key) const;
  void AddSection(QStringView name);
  void IndexKeys();

  QString text_;
  std::vector<Section> sections_;
  std::vector<Entry> entries_;
  std::vector<Slot> sectionSlots_;  // first section of each name
  // First entry of each key name in the sections of many keys, by the hash
  // of the folded key mixed with the section.
  std::vector<Slot> keySlots_;
};
