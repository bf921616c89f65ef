#pragma once
// The user's key store: what the workstation keeps where a desktop program
// would use its per-user registry (window placement of the report library,
// designer settings, capture device settings). Values are typed (DWORD,
// string, binary) and live under key paths such as "Software\\Maker\\Product"
// (backslashes separate the parts; '/' is accepted as well). Key and value
// names are looked up without regard to case and keep the case they were
// created with.
//
// Everything is kept in one file (KeyStoreFileName()) in the user's
// configuration folder. Every call reads the file afresh and every change is
// written straight back through a temporary file renamed over the old one, so
// a crash never leaves half a file and several objects (or processes) see each
// other's changes.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/base/exception.h"

// Raised when a value has another type than asked for, or the store cannot be
// written.
class ERegistryException : public Exception {
 public:
  using Exception::Exception;
};

enum TRegDataType { rdUnknown = 0, rdString = 1, rdInteger = 2, rdBinary = 3 };

namespace endo {

// Folder of the key store file: QStandardPaths' AppConfigLocation unless
// overridden (tests). An empty text restores the default.
QString KeyStoreFolder();
void SetKeyStoreFolder(const QString& folder);
// KeyStoreFolder() + "/keystore.json".
QString KeyStoreFileName();

}  // namespace endo

// One open key at a time, like the registry object of the host framework.
// Relative key names are taken under the open key; a name starting with '\\'
// is taken from the root.
class TRegistry {
 public:
  TRegistry() = default;

  QString CurrentPath() const { return current_; }
  // Opens the key; with canCreate it is made when missing. False when the key
  // does not exist and may not be made.
  bool OpenKey(const QString& key, bool canCreate);
  bool OpenKeyReadOnly(const QString& key) { return OpenKey(key, false); }
  void CloseKey() { current_.clear(); }

  bool KeyExists(const QString& key) const;
  bool CreateKey(const QString& key);
  // Removes the key with its sub-keys and values; false when it did not exist.
  bool DeleteKey(const QString& key);
  // Names of the direct sub-keys / of the values of the open key.
  void GetKeyNames(QStringList& list) const;
  void GetValueNames(QStringList& list) const;

  bool ValueExists(const QString& name) const;
  TRegDataType GetDataType(const QString& name) const;  // rdUnknown when missing
  bool DeleteValue(const QString& name);

  // Integers are DWORDs (stored as 32-bit unsigned, read back as int).
  void WriteInteger(const QString& name, int value);
  int ReadInteger(const QString& name) const;  // throws when missing or not a DWORD
  void WriteBool(const QString& name, bool value) { WriteInteger(name, value ? 1 : 0); }
  bool ReadBool(const QString& name) const { return ReadInteger(name) != 0; }
  void WriteString(const QString& name, const QString& value);
  QString ReadString(const QString& name) const;  // empty when missing; throws on another type
  void WriteBinaryData(const QString& name, const QByteArray& data);
  QByteArray ReadBinaryData(const QString& name) const;  // throws when missing or not binary

 private:
  QString Resolve(const QString& key) const;
  void RequireOpen() const;
  QString current_;  // normalised path of the open key, empty = none
};

// Groups changes so that a save of many values reads the store once and
// writes it once: while a batch is open every call works on one copy of the
// store, and Commit writes it (ERegistryException when it cannot; nothing is
// written when the store's file would get the bytes it has). Batches
// nest; the outermost one's Commit writes. A batch left without Commit
// drops its changes.
class TRegistryBatch {
 public:
  TRegistryBatch();
  ~TRegistryBatch();
  TRegistryBatch(const TRegistryBatch&) = delete;
  TRegistryBatch& operator=(const TRegistryBatch&) = delete;
  void Commit();
};

// Ini-style access to a key: sections are sub-keys of the key, idents are
// values. Integers and Booleans are written as DWORDs; reads accept a DWORD or
// a string holding a number and fall back to the default otherwise.
class TRegistryIniFile {
 public:
  explicit TRegistryIniFile(const QString& keyPath);
  QString FileName() const { return key_; }

  QString ReadString(const QString& section, const QString& ident, const QString& Default) const;
  int ReadInteger(const QString& section, const QString& ident, int Default) const;
  bool ReadBool(const QString& section, const QString& ident, bool Default) const;
  void WriteString(const QString& section, const QString& ident, const QString& value);
  void WriteInteger(const QString& section, const QString& ident, int value);
  void WriteBool(const QString& section, const QString& ident, bool value);
  bool ValueExists(const QString& section, const QString& ident) const;
  void ReadSection(const QString& section, QStringList& idents) const;
  void EraseSection(const QString& section);
  void DeleteKey(const QString& section, const QString& ident);

 private:
  QString SectionPath(const QString& section) const;
  QString key_;
};
