/*
 * Keeps a tree of keys with typed values in one JSON file and offers two views of it, one by an
 * open key and one by section and name. Both views go through Read or Modify, which take g_mutex
 * and pass a Store to a callback: the file's current content, or the shared copy while a
 * TRegistryBatch exists. Outside a batch a change is saved before the call returns; inside one it
 * stays in memory until the outermost batch's Commit, and is dropped if that batch ends without
 * it. Names match in lower case but keep their first spelling.
 */
#include "platform/core/key_store.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "platform/core/atomic_file_qt.h"

namespace {

std::mutex g_mutex;  // one read-modify-write at a time within the process
QString g_folderOverride;

// type says which of dword, text and bytes counts. A Value left at rdUnknown is also the answer
// for a value that does not exist.
struct Value {
  QString name;
  TRegDataType type = rdUnknown;
  quint32 dword = 0;
  QString text;
  QByteArray bytes;
};

struct Key {
  QString path;                     // as created
  std::map<QString, Value> values;  // by lower-case name
};

// The whole store: keys by lower-case normalised path. Every ancestor of a
// key exists as a key of its own.
struct Store {
  std::map<QString, Key> keys;

  static QString Lower(const QString& s) { return s.toLower(); }

  Key* Find(const QString& path) {
    auto it = keys.find(Lower(path));
    return it == keys.end() ? nullptr : &it->second;
  }
  Key& Make(const QString& path) {
    // A key that is there (a value written to a known key) is found at once:
    // its ancestors are there with it.
    if (Key* known = Find(path)) return *known;
    const QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    QString sofar, lowerSofar;
    Key* last = nullptr;
    for (const QString& part : parts) {
      if (!sofar.isEmpty()) {
        sofar += QLatin1Char('\\');
        lowerSofar += QLatin1Char('\\');
      }
      sofar += part;
      lowerSofar += Lower(part);
      auto it = keys.find(lowerSofar);
      if (it == keys.end()) it = keys.emplace(lowerSofar, Key{sofar, {}}).first;
      last = &it->second;
    }
    if (!last) {  // the root
      auto it = keys.find(QString());
      if (it == keys.end()) it = keys.emplace(QString(), Key{QString(), {}}).first;
      last = &it->second;
    }
    return *last;
  }
};

// These words are part of the file format: Parse compares against the same ones, so both places
// must change together. Any other type gives an empty word, which Parse skips.
QString TypeName(TRegDataType t) {
  switch (t) {
    case rdString:
      return QStringLiteral("string");
    case rdInteger:
      return QStringLiteral("dword");
    case rdBinary:
      return QStringLiteral("binary");
    default:
      return QString();
  }
}

// The store the bytes of the file hold; none when they are damaged.
std::optional<Store> Parse(const QByteArray& bytes) {
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  Store store;
  const QJsonObject keys = doc.object().value(QStringLiteral("keys")).toObject();
  for (auto it = keys.begin(); it != keys.end(); ++it) {
    // Make also adds ancestors the file does not list, which keeps the rule that every ancestor
    // exists.
    Key& key = store.Make(it.key());
    const QJsonObject values = it.value().toObject();
    for (auto v = values.begin(); v != values.end(); ++v) {
      const QJsonObject o = v.value().toObject();
      Value val;
      val.name = v.key();
      const QString type = o.value(QStringLiteral("type")).toString();
      if (type == QLatin1String("dword")) {
        val.type = rdInteger;
        val.dword = quint32(o.value(QStringLiteral("data")).toDouble());
      } else if (type == QLatin1String("string")) {
        val.type = rdString;
        val.text = o.value(QStringLiteral("data")).toString();
      } else if (type == QLatin1String("binary")) {
        val.type = rdBinary;
        val.bytes = QByteArray::fromBase64(o.value(QStringLiteral("data")).toString().toLatin1());
      } else {
        continue;
      }
      key.values[val.name.toLower()] = val;
    }
  }
  return store;
}

// The last store read from the file and the bytes it was read from: the same
// bytes read again (a window reads its settings as it opens and again as it
// closes) give a copy of it without parsing them again. Under g_mutex.
struct LastParsed {
  QByteArray bytes;
  std::optional<Store> store;
};
LastParsed g_lastParsed;

// The store as the file holds it; Raw, when given, receives the file's bytes
// (empty when there is no file).
Store Load(QByteArray* Raw = nullptr) {
  QFile file(endo::KeyStoreFileName());
  if (!file.exists()) return Store();
  if (!file.open(QIODevice::ReadOnly))
    throw ERegistryException("Cannot read the key store " + file.fileName().toStdString());
  const QByteArray bytes = file.readAll();
  file.close();
  if (Raw) *Raw = bytes;
  // The test of the store comes first: before the first parse bytes is empty, and an empty file
  // would match it with no store to copy.
  if (g_lastParsed.store && g_lastParsed.bytes == bytes) return *g_lastParsed.store;
  std::optional<Store> store = Parse(bytes);
  if (!store) {
    // Keep a damaged store aside instead of overwriting it with the next write.
    const QString aside = file.fileName() + QStringLiteral(".damaged");
    // QFile::rename does not replace an existing file, so an older copy has to go first.
    QFile::remove(aside);
    QFile::rename(file.fileName(), aside);
    return Store();
  }
  g_lastParsed.bytes = bytes;
  // The cache takes a copy and the caller gets the parsed store itself, so what the caller changes
  // does not reach the cache. Saving does not refresh it; a Load after a change sees other bytes
  // and parses again.
  g_lastParsed.store = store;
  return std::move(*store);
}

// The store's file is the indented JSON QJsonDocument writes, written here
// directly: the same bytes (object members sorted by name, four spaces a
// level, whole numbers as integers) without building a document of
// every value first, which took most of a save's time.

// A JSON string as QJsonDocument writes it. Printable ASCII other than '"'
// and '\\' stands for itself; any other text is escaped by Qt itself.
void AppendJsonString(QByteArray& out, const QString& text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](QChar c) {
    return c.unicode() >= 0x20 && c.unicode() < 0x7f && c != QLatin1Char('"') && c != QLatin1Char('\\');
  });
  if (plain) {
    out += '"';
    for (QChar c : text) out += static_cast<char>(c.unicode());
    out += '"';
    return;
  }
  // ["..."] in the compact form: the string between the brackets.
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  out.append(array.constData() + 1, array.size() - 2);
}

void AppendIndent(QByteArray& out, int level) { out.append(4 * level, ' '); }

// Members in the order QJsonObject keeps them: sorted by name.
template <class T>
std::vector<const T*> SortedByName(std::vector<const T*> items, QString T::*name) {
  // The map's lower-case order can differ: it has "a" before "B", while by code unit "B" comes
  // first. Sorting pointers spares copying the items.
  std::sort(items.begin(), items.end(), [name](const T* a, const T* b) { return a->*name < b->*name; });
  return items;
}

void AppendValue(QByteArray& out, const Value& val) {
  out += "{\n";
  // "data" sorts before "type"; a value of no known type has no data.
  const bool hasData = val.type == rdInteger || val.type == rdString || val.type == rdBinary;
  if (hasData) {
    AppendIndent(out, 4);
    out += "\"data\": ";
    switch (val.type) {
      case rdInteger:
        out += QByteArray::number(val.dword);  // a whole number, written as one
        break;
      case rdString:
        AppendJsonString(out, val.text);
        break;
      default:
        out += '"';
        out += val.bytes.toBase64();
        out += '"';
        break;
    }
    out += ",\n";
  }
  AppendIndent(out, 4);
  out += "\"type\": ";
  AppendJsonString(out, TypeName(val.type));
  out += '\n';
  AppendIndent(out, 3);
  out += '}';
}

// The output depends on the store's content alone, which lets Commit compare it with the bytes
// loaded to see whether anything changed.
QByteArray StoreJson(const Store& store) {
  std::vector<const Key*> keys;
  keys.reserve(store.keys.size());
  for (const auto& [lower, key] : store.keys) keys.push_back(&key);
  QByteArray out;
  out += "{\n";
  AppendIndent(out, 1);
  out += "\"keys\": {";
  if (keys.empty()) {
    out += "\n";
    AppendIndent(out, 1);
    out += "}\n}\n";
    return out;
  }
  out += '\n';
  bool firstKey = true;
  for (const Key* key : SortedByName(std::move(keys), &Key::path)) {
    if (!firstKey) out += ",\n";
    firstKey = false;
    AppendIndent(out, 2);
    AppendJsonString(out, key->path);
    out += ": {\n";
    std::vector<const Value*> values;
    values.reserve(key->values.size());
    for (const auto& [lname, val] : key->values) values.push_back(&val);
    bool firstValue = true;
    for (const Value* val : SortedByName(std::move(values), &Value::name)) {
      if (!firstValue) out += ",\n";
      firstValue = false;
      AppendIndent(out, 3);
      AppendJsonString(out, val->name);
      out += ": ";
      AppendValue(out, *val);
    }
    // The last value still needs its line end, as the loop writes one only before the next value;
    // a key without values has the one after its '{'.
    if (!firstValue) out += '\n';
    AppendIndent(out, 2);
    out += '}';
  }
  out += '\n';
  AppendIndent(out, 1);
  out += "}\n}\n";
  return out;
}

void SaveBytes(const QByteArray& bytes) {
  const QString fileName = endo::KeyStoreFileName();
  QDir().mkpath(QFileInfo(fileName).absolutePath());
  try {
    endo::WriteFileAtomically(fileName, bytes);
  } catch (const EStreamError& e) {
    throw ERegistryException("Cannot write the key store " + fileName.toStdString() + ": " + e.what());
  }
}

void Save(const Store& store) { SaveBytes(StoreJson(store)); }

// Gives the one form of a path that Store uses: "/A//B/" becomes "A\B". A path of separators alone
// becomes empty, which stands for the root.
QString Normalise(const QString& path) {
  QString p = path;
  p.replace(QLatin1Char('/'), QLatin1Char('\\'));
  return p.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
}

// The open batch: its copy of the store, loaded on first use.
struct Batch {
  int depth = 0;
  std::optional<Store> store;
  QByteArray loaded;  // the file's bytes when the copy was read
  bool dirty = false;
  // To be called under g_mutex. If Load throws, store stays unset and the next call tries again.
  Store& Get() {
    if (!store) store = Load(&loaded);
    return *store;
  }
};
Batch g_batch;

// Runs f on the store under g_mutex, which is not recursive: f must not call Read, Modify, Get or
// Put. Outside a batch the Store ends with the call, so f has to return copies, not pointers into
// it.
template <class F>
auto Read(F&& f) {
  std::lock_guard lock(g_mutex);
  if (g_batch.depth > 0) return f(g_batch.Get());
  Store store = Load();
  return f(store);
}

// f returns whether it changed the store. That answer decides: false leaves the file alone, true
// saves at once or, in a batch, sets dirty for Commit. Outside a batch a failed save leaves
// nothing to undo, as the changed Store is a local one.
template <class F>
void Modify(F&& f) {
  std::lock_guard lock(g_mutex);
  if (g_batch.depth > 0) {
    if (f(g_batch.Get())) g_batch.dirty = true;
    return;
  }
  Store store = Load();
  if (f(store)) Save(store);
}

std::string Quoted(const QString& name) { return "'" + name.toStdString() + "'"; }

void Put(const QString& path, const QString& name, const Value& proto) {
  Modify([&](Store& s) {
    Key& k = s.Make(path);
    Value v = proto;
    auto it = k.values.find(name.toLower());
    // An existing value keeps the spelling of its first write: "WIDTH" written over "Width" stays
    // "Width". Its type may change, as the rest comes from proto.
    v.name = it == k.values.end() ? name : it->second.name;
    k.values[name.toLower()] = v;
    return true;
  });
}

// Copy of the value, type rdUnknown when missing.
Value Get(const QString& path, const QString& name) {
  return Read([&](Store& s) {
    Key* k = s.Find(path);
    if (!k) return Value{};
    auto it = k->values.find(name.toLower());
    return it == k->values.end() ? Value{} : it->second;
  });
}

}  // namespace

namespace endo {

QString KeyStoreFolder() {
  if (!g_folderOverride.isEmpty()) return g_folderOverride;
  return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

void SetKeyStoreFolder(const QString& folder) { g_folderOverride = folder; }

QString KeyStoreFileName() { return KeyStoreFolder() + QStringLiteral("/keystore.json"); }

}  // namespace endo

// --- TRegistry ----------------------------------------------------------------

QString TRegistry::Resolve(const QString& key) const {
  // With "A\B" open, "C" means "A\B\C" and "\C" means "C"; an empty text means the open key
  // itself. With no key open each path starts at the root.
  if (key.startsWith(QLatin1Char('\\')) || key.startsWith(QLatin1Char('/')) || current_.isEmpty())
    return Normalise(key);
  return Normalise(current_ + QLatin1Char('\\') + key);
}

void TRegistry::RequireOpen() const {
  // An empty current_ means that no key is open, so the root's own values cannot be reached
  // through the methods that call this.
  if (current_.isEmpty()) throw ERegistryException("No key is open");
}

bool TRegistry::OpenKey(const QString& key, bool canCreate) {
  const QString path = Resolve(key);
  // The root cannot be opened: its empty path would look like no open key.
  if (path.isEmpty()) return false;
  bool ok = false;
  QString actual;
  if (canCreate) {
    Modify([&](Store& s) {
      const bool existed = s.Find(path) != nullptr;
      actual = s.Make(path).path;
      ok = true;
      return !existed;
    });
  } else {
    Read([&](Store& s) {
      if (Key* k = s.Find(path)) {
        actual = k->path;
        ok = true;
      }
      return 0;
    });
  }
  // Set last, so when the key is not found, or the save throws, the key open before stays open.
  if (ok) current_ = actual;
  return ok;
}

bool TRegistry::KeyExists(const QString& key) const {
  const QString path = Resolve(key);
  return Read([&](Store& s) { return s.Find(path) != nullptr; });
}

bool TRegistry::CreateKey(const QString& key) {
  const QString path = Resolve(key);
  if (path.isEmpty()) return false;
  Modify([&](Store& s) {
    const bool existed = s.Find(path) != nullptr;
    s.Make(path);
    return !existed;
  });
  return true;
}

bool TRegistry::DeleteKey(const QString& key) {
  const QString path = Resolve(key);
  if (path.isEmpty()) return false;
  bool found = false;
  Modify([&](Store& s) {
    const QString lower = path.toLower();
    // The separator at the end keeps siblings apart: deleting "a\b" takes "a\b\c" but not "a\bc".
    const QString prefix = lower + QLatin1Char('\\');
    for (auto it = s.keys.begin(); it != s.keys.end();) {
      if (it->first == lower || it->first.startsWith(prefix)) {
        found = true;
        it = s.keys.erase(it);
      } else {
        // No early stop at the first miss: "a\b-x" sorts between "a\b" and "a\b\c", since '-'
        // comes before the backslash.
        ++it;
      }
    }
    return found;
  });
  // An open key that was deleted, itself or with an ancestor, is closed; otherwise a later write
  // would create it anew through Put.
  if (found && (current_.compare(path, Qt::CaseInsensitive) == 0 ||
                current_.startsWith(path + QLatin1Char('\\'), Qt::CaseInsensitive)))
    current_.clear();
  return found;
}

void TRegistry::GetKeyNames(QStringList& list) const {
  list.clear();
  const QString prefix = current_.isEmpty() ? QString() : current_.toLower() + QLatin1Char('\\');
  Read([&](Store& s) {
    for (const auto& [lower, key] : s.keys) {
      if (lower.isEmpty() || !lower.startsWith(prefix)) continue;
      // With "A" open the prefix is two characters long, which cuts "A\B" to "B"; "A\B\C" leaves
      // "B\C", whose separator shows it is no direct child. With no key open the prefix is empty
      // and the top-level keys are listed.
      const QString rest = key.path.mid(prefix.size());
      if (!rest.isEmpty() && !rest.contains(QLatin1Char('\\'))) list.append(rest);
    }
    return 0;
  });
}

void TRegistry::GetValueNames(QStringList& list) const {
  list.clear();
  Read([&](Store& s) {
    if (Key* k = s.Find(current_))
      for (const auto& [lname, v] : k->values) list.append(v.name);
    return 0;
  });
}

bool TRegistry::ValueExists(const QString& name) const { return GetDataType(name) != rdUnknown; }

TRegDataType TRegistry::GetDataType(const QString& name) const {
  // Gives rdUnknown instead of throwing when no key is open, so ValueExists is simply false then.
  if (current_.isEmpty()) return rdUnknown;
  return Read([&](Store& s) {
    Key* k = s.Find(current_);
    if (!k) return rdUnknown;
    auto it = k->values.find(name.toLower());
    return it == k->values.end() ? rdUnknown : it->second.type;
  });
}

bool TRegistry::DeleteValue(const QString& name) {
  RequireOpen();
  bool found = false;
  Modify([&](Store& s) {
    if (Key* k = s.Find(current_)) found = k->values.erase(name.toLower()) > 0;
    return found;
  });
  return found;
}

void TRegistry::WriteInteger(const QString& name, int value) {
  RequireOpen();
  Value v;
  v.type = rdInteger;
  // Stored modulo 2^32: -1 is kept as 4294967295, and the int() in ReadInteger turns it back into
  // -1.
  v.dword = quint32(value);
  Put(current_, name, v);
}

int TRegistry::ReadInteger(const QString& name) const {
  RequireOpen();
  const Value v = Get(current_, name);
  // A missing value has type rdUnknown, so it throws here as a wrong type does; ReadString gives
  // an empty text for it.
  if (v.type != rdInteger) throw ERegistryException("Invalid data type for " + Quoted(name));
  return int(v.dword);
}

void TRegistry::WriteString(const QString& name, const QString& value) {
  RequireOpen();
  Value v;
  v.type = rdString;
  v.text = value;
  Put(current_, name, v);
}

QString TRegistry::ReadString(const QString& name) const {
  RequireOpen();
  const Value v = Get(current_, name);
  if (v.type == rdUnknown) return QString();
  if (v.type != rdString) throw ERegistryException("Invalid data type for " + Quoted(name));
  return v.text;
}

void TRegistry::WriteBinaryData(const QString& name, const QByteArray& data) {
  RequireOpen();
  Value v;
  v.type = rdBinary;
  v.bytes = data;
  Put(current_, name, v);
}

QByteArray TRegistry::ReadBinaryData(const QString& name) const {
  RequireOpen();
  const Value v = Get(current_, name);
  if (v.type != rdBinary) throw ERegistryException("Invalid data type for " + Quoted(name));
  return v.bytes;
}

// --- TRegistryIniFile --------------------------------------------------------

TRegistryBatch::TRegistryBatch() {
  std::lock_guard lock(g_mutex);
  // The lock covers the count only. While the count is above zero, calls from every thread work on
  // the batch's copy.
  ++g_batch.depth;
}

TRegistryBatch::~TRegistryBatch() {
  std::lock_guard lock(g_mutex);
  // Inner batches only lower the count. The outermost drops the copy, and with it changes not
  // committed.
  if (--g_batch.depth == 0) {
    g_batch.store.reset();
    g_batch.loaded.clear();
    g_batch.dirty = false;
  }
}

void TRegistryBatch::Commit() {
  std::lock_guard lock(g_mutex);
  // An inner Commit does nothing and leaves the changes to the outermost batch. dirty is set only
  // after Get has loaded the store, so the dereference below holds.
  if (g_batch.depth != 1 || !g_batch.dirty) return;
  // Values written back as they were (a window saving unchanged settings
  // when it closes) leave the file alone: no rewrite, no wait for the disk.
  const QByteArray bytes = StoreJson(*g_batch.store);
  if (bytes != g_batch.loaded) SaveBytes(bytes);
  // Reached only if the save did not throw: after a failure dirty stays set and Commit can be
  // tried again. The bytes now on disk are the base for the next comparison.
  g_batch.loaded = bytes;
  g_batch.dirty = false;
}

TRegistryIniFile::TRegistryIniFile(const QString& keyPath) : key_(Normalise(keyPath)) {}

QString TRegistryIniFile::SectionPath(const QString& section) const {
  const QString s = Normalise(section);
  // An empty section means key_ itself; "A/B" becomes two levels below it.
  return s.isEmpty() ? key_ : key_ + QLatin1Char('\\') + s;
}

QString TRegistryIniFile::ReadString(const QString& section, const QString& ident, const QString& Default) const {
  const Value v = Get(SectionPath(section), ident);
  if (v.type == rdString) return v.text;
  if (v.type == rdInteger) return QString::number(int(v.dword));
  return Default;
}

int TRegistryIniFile::ReadInteger(const QString& section, const QString& ident, int Default) const {
  const Value v = Get(SectionPath(section), ident);
  if (v.type == rdInteger) return int(v.dword);
  if (v.type == rdString) {
    bool ok = false;
    // Text is accepted when it is a decimal number, so " 12 " gives 12 and "0x10" gives Default.
    const int n = v.text.trimmed().toInt(&ok);
    if (ok) return n;
  }
  return Default;
}

bool TRegistryIniFile::ReadBool(const QString& section, const QString& ident, bool Default) const {
  return ReadInteger(section, ident, Default ? 1 : 0) != 0;
}

void TRegistryIniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
  Value v;
  v.type = rdString;
  v.text = value;
  Put(SectionPath(section), ident, v);
}

void TRegistryIniFile::WriteInteger(const QString& section, const QString& ident, int value) {
  Value v;
  v.type = rdInteger;
  v.dword = quint32(value);
  Put(SectionPath(section), ident, v);
}

void TRegistryIniFile::WriteBool(const QString& section, const QString& ident, bool value) {
  WriteInteger(section, ident, value ? 1 : 0);
}

bool TRegistryIniFile::ValueExists(const QString& section, const QString& ident) const {
  return Get(SectionPath(section), ident).type != rdUnknown;
}

void TRegistryIniFile::ReadSection(const QString& section, QStringList& idents) const {
  idents.clear();
  const QString path = SectionPath(section);
  Read([&](Store& s) {
    if (Key* k = s.Find(path))
      for (const auto& [lname, v] : k->values) idents.append(v.name);
    return 0;
  });
}

void TRegistryIniFile::EraseSection(const QString& section) {
  TRegistry reg;
  // Removes the whole branch: sections below go too, and an empty section takes key_ with all it
  // holds.
  reg.DeleteKey(QLatin1Char('\\') + SectionPath(section));
}

void TRegistryIniFile::DeleteKey(const QString& section, const QString& ident) {
  const QString path = SectionPath(section);
  Modify([&](Store& s) {
    Key* k = s.Find(path);
    // Removes one value; the section stays even when its last value goes. A missing section or
    // value causes no save.
    return k && k->values.erase(ident.toLower()) > 0;
  });
}
