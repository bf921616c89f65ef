#pragma once
// Ini files as the workstation keeps them: "[section]" headers and
// "key=value" lines, GB18030 bytes on disk, section and key names compared
// without regard to case. Like the system profile functions every call reads
// the file afresh and every write goes straight to disk (atomically: a
// temporary file renamed over the old one), keeping the lines it does not
// understand (comments, blank lines, stray text) where they were.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "platform/base/exception.h"

// Raised when an ini file cannot be written.
class EIniFileException : public Exception {
 public:
  using Exception::Exception;
};

class TIniFile {
 public:
  // A bare name without any folder ("OkDemo.ini") is kept in the user's
  // configuration folder (UserConfigFolder()); any other name is used as
  // given, backslashes read as '/'.
  explicit TIniFile(const QString& fileName);

  const QString& FileName() const { return fileName_; }

  // The value of the key, surrounding blanks and one pair of enclosing quotes
  // removed; Default when the section or the key is missing.
  QString ReadString(const QString& section, const QString& ident, const QString& Default) const;
  // Decimal, or hexadecimal written "0x1F"/"$1F"; Default when the key is
  // missing, empty or not a number.
  int ReadInteger(const QString& section, const QString& ident, int Default) const;
  // ReadInteger(section, ident, Default ? 1 : 0) != 0.
  bool ReadBool(const QString& section, const QString& ident, bool Default) const;
  double ReadFloat(const QString& section, const QString& ident, double Default) const;

  // Writes "ident=value", replacing the key's line or adding it at the end of
  // its section (the section is added at the end of the file when missing).
  // Throws EIniFileException when the file cannot be written.
  void WriteString(const QString& section, const QString& ident, const QString& value);
  void WriteInteger(const QString& section, const QString& ident, int value);
  void WriteBool(const QString& section, const QString& ident, bool value);  // "1" / "0"
  void WriteFloat(const QString& section, const QString& ident, double value);
  // Writes several keys of one section as WriteString does, in one
  // replacement of the file: a reader, or a process killed meanwhile, finds
  // either all the old values or all the new ones.
  void WriteStrings(const QString& section, const QList<QPair<QString, QString>>& values);

  // Key names of the section, in file order (cleared first).
  void ReadSection(const QString& section, QStringList& strings) const;
  // Section names, in file order (cleared first).
  void ReadSections(QStringList& strings) const;
  // "key=value" lines of the section (cleared first).
  void ReadSectionValues(const QString& section, QStringList& strings) const;

  bool SectionExists(const QString& section) const;
  bool ValueExists(const QString& section, const QString& ident) const;
  void EraseSection(const QString& section);
  void DeleteKey(const QString& section, const QString& ident);
  // Writes are already on disk; kept for callers that flush.
  void UpdateFile() {}

 private:
  QString fileName_;
};

namespace endo {

// The user's configuration folder: where files opened by bare name live
// (QStandardPaths' configuration location + "/endo-workstation").
QString UserConfigFolder();
// Overrides it (tests); an empty text restores the default.
void SetUserConfigFolder(const QString& folder);

}  // namespace endo
