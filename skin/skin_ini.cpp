#include "skin/skin_ini.h"

#include <QHashFunctions>
#include <QLatin1String>
#include <QVarLengthArray>
#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/base/codepage.h"
#include "skin/skin_reader.h"

namespace {

// A name as QString::compare(..., Qt::CaseInsensitive) sees it: every code
// point case-folded, so two names compare equal exactly when these agree.
using FoldedName = QVarLengthArray<char16_t, 64>;

void Fold(QStringView name, FoldedName& out) {
  out.clear();
  const qsizetype n = name.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t u = name[i].unicode();
    if (u < 0x80) {
      out.append(u >= u'A' && u <= u'Z' ? static_cast<char16_t>(u + 32) : u);
      continue;
    }
    char32_t c = u;
    if (QChar::isHighSurrogate(u) && i + 1 < n && name[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(u, name[i + 1].unicode());
      ++i;
    }
    const char32_t f = QChar::toCaseFolded(c);
    if (QChar::requiresSurrogates(f)) {
      out.append(QChar::highSurrogate(f));
      out.append(QChar::lowSurrogate(f));
    } else {
      out.append(static_cast<char16_t>(f));
    }
  }
}

bool SameFolded(QStringView name, const FoldedName& folded) {
  FoldedName other;
  Fold(name, other);
  return other.size() == folded.size() && std::equal(other.begin(), other.end(), folded.begin());
}

// QStringView::compare(..., Qt::CaseInsensitive) == 0, without its cost
// while both names are ASCII.
bool SameName(QStringView a, QStringView b) {
  const qsizetype n = std::min(a.size(), b.size());
  const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t x = a[i].unicode(), y = b[i].unicode();
    if (x >= 0x80 || y >= 0x80) return a.compare(b, Qt::CaseInsensitive) == 0;
    if (lower(x) != lower(y)) return false;
  }
  const QStringView rest = a.size() > n ? a.sliced(n) : b.sliced(n);
  for (const QChar c : rest) {
    if (c.unicode() >= 0x80) return a.compare(b, Qt::CaseInsensitive) == 0;
  }
  return rest.isEmpty();
}

// Seeded per process, as QHash's own, so a description cannot be written to
// make every name collide.
uint32_t HashOf(const FoldedName& folded) {
  return static_cast<uint32_t>(
      qHashBits(folded.data(), static_cast<size_t>(folded.size()) * sizeof(char16_t), QHashSeed::globalSeed()));
}

// A key's hash within its section.
uint32_t KeyHash(uint32_t keyHash, int32_t section) {
  uint64_t x = keyHash + static_cast<uint64_t>(section) * 0x9E3779B97F4A7C15u;
  x ^= x >> 32;
  x *= 0xD6E8FEB86659FD93u;
  x ^= x >> 32;
  return static_cast<uint32_t>(x);
}

// Sections with more keys than this look their keys up in the key index.
constexpr uint32_t kKeysScanned = 8;

// A piece for the coder ends only where this many ASCII bytes follow it, so a description whose every other line holds
// a character is still decoded in a few calls, not one per line.
constexpr size_t kAsciiRunToSplit = 4096;

}  // namespace

QString SkinImageEntryName(const QString& value) {
  QString name = value;
  const qsizetype cut = std::max(
      {name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char(':'))});
  if (cut >= 0) name = name.mid(cut + 1);
  if (name.isEmpty() || !name.endsWith(QLatin1String(".bmp"), Qt::CaseSensitive)) return QString();
  return name;
}

QString SkinDescriptionText(std::string_view gb) {
  // A GB18030 character starts with a byte above 0x7F, and no byte of a
  // line end (CR, LF) is part of one: the text decodes in pieces that start
  // at such a byte and end after a line end as it does whole, and the ASCII
  // bytes between the pieces are the same text in both encodings.
  const size_t size = gb.size();
  const auto nextHigh = [&](size_t at) {
    while (at < size && static_cast<unsigned char>(gb[at]) < 0x80) ++at;
    return at;
  };
  const auto lineEnd = [&](size_t at) {
    while (at < size && gb[at] != '\r' && gb[at] != '\n') ++at;
    return at < size ? at + 1 : at;
  };
  QString text;
  text.reserve(static_cast<qsizetype>(size));
  size_t done = 0;  // bytes before this are in text
  for (size_t high = nextHigh(0); high < size;) {
    // From this byte to the end of the last line holding such a byte that
    // follows fewer than kAsciiRunToSplit bytes of ASCII after the previous.
    const size_t from = high;
    size_t to = lineEnd(high);
    for (;;) {
      high = nextHigh(to);
      if (high >= size || high - to >= kAsciiRunToSplit) break;
      to = lineEnd(high);
    }
    text.append(QLatin1String(gb.data() + done, static_cast<qsizetype>(from - done)));
    text.append(QString::fromStdString(endo::codepage::GbToUtf8(gb.substr(from, to - from))));
    done = to;
  }
  text.append(QLatin1String(gb.data() + done, static_cast<qsizetype>(size - done)));
  return text;
}

TSkinIni::TSkinIni(QString text) : text_(std::move(text)) {
  const QStringView all(text_);
  const qsizetype n = all.size();
  // Room for the most sections and keys the text can hold (a key's line
  // takes three characters at least), so that neither list nor the index is
  // copied while it grows.
  const char16_t* const chars = all.utf16();
  const auto count = [&](char16_t c) { return static_cast<size_t>(std::count(chars, chars + n, c)); };
  const size_t headers = std::min(count(u'['), static_cast<size_t>(kMaxSkinSections) + 1);
  sections_.reserve(headers);
  entries_.reserve(std::min(count(u'='), static_cast<size_t>(n) / 3 + 1));
  size_t room = 64;
  while (room < 2 * headers) room *= 2;
  sectionSlots_.assign(room, Slot{});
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
      AddSection(line.sliced(1, close - 1).trimmed());
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (sections_.empty() || eq <= 0) continue;
    QStringView value = line.sliced(eq + 1).trimmed();
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front()) {
      value = value.sliced(1, value.size() - 2);
    }
    entries_.push_back(Entry{line.first(eq).trimmed(), value});
    ++sections_.back().count;
  }
  IndexKeys();
}

TSkinIni::~TSkinIni() = default;

void TSkinIni::AddSection(QStringView name) {
  FoldedName folded;
  Fold(name, folded);
  const uint32_t hash = HashOf(folded);
  const auto index = static_cast<int32_t>(sections_.size());
  sections_.push_back(Section{name, hash, index, static_cast<uint32_t>(entries_.size()), 0});

  // At most half the slots in use; growing places the first sections again
  // by their kept hashes.
  if (2 * sections_.size() > sectionSlots_.size()) {
    std::vector<Slot> grown(std::max<size_t>(64, 2 * sectionSlots_.size()));
    const size_t mask = grown.size() - 1;
    for (const Slot& s : sectionSlots_) {
      if (s.item == 0) continue;
      size_t i = s.hash & mask;
      while (grown[i].item != 0) i = (i + 1) & mask;
      grown[i] = s;
    }
    sectionSlots_ = std::move(grown);
  }
  const size_t mask = sectionSlots_.size() - 1;
  size_t i = hash & mask;
  for (; sectionSlots_[i].item != 0; i = (i + 1) & mask) {
    const Slot& s = sectionSlots_[i];
    if (s.hash == hash && SameFolded(sections_[s.item - 1].name, folded)) {
      sections_.back().same = static_cast<int32_t>(s.item - 1);
      return;
    }
  }
  sectionSlots_[i] = Slot{hash, static_cast<uint32_t>(index + 1)};
}

void TSkinIni::IndexKeys() {
  size_t keys = 0;
  for (size_t s = 0; s < sections_.size(); ++s) {
    // Later sections of a name are never looked into.
    if (sections_[s].count > kKeysScanned && sections_[s].same == static_cast<int32_t>(s)) keys += sections_[s].count;
  }
  if (keys == 0) return;
  size_t size = 64;
  while (size < 2 * keys) size *= 2;
  keySlots_.assign(size, Slot{});
  const size_t mask = size - 1;
  FoldedName folded;
  for (size_t s = 0; s < sections_.size(); ++s) {
    const Section& section = sections_[s];
    if (section.count <= kKeysScanned || section.same != static_cast<int32_t>(s)) continue;
    for (uint32_t e = section.first; e < section.first + section.count; ++e) {
      Fold(entries_[e].key, folded);
      const uint32_t hash = KeyHash(HashOf(folded), static_cast<int32_t>(s));
      size_t i = hash & mask;
      bool seen = false;
      for (; keySlots_[i].item != 0; i = (i + 1) & mask) {
        const Slot& slot = keySlots_[i];
        const uint32_t other = slot.item - 1;
        if (slot.hash == hash && other >= section.first && other < e && SameFolded(entries_[other].key, folded)) {
          seen = true;  // the first key of a name wins
          break;
        }
      }
      if (!seen) keySlots_[i] = Slot{hash, e + 1};
    }
  }
}

int32_t TSkinIni::FindSection(QStringView section) const {
  if (sectionSlots_.empty()) return -1;
  FoldedName folded;
  Fold(section, folded);
  const uint32_t hash = HashOf(folded);
  const size_t mask = sectionSlots_.size() - 1;
  for (size_t i = hash & mask; sectionSlots_[i].item != 0; i = (i + 1) & mask) {
    const Slot& s = sectionSlots_[i];
    if (s.hash == hash && SameFolded(sections_[s.item - 1].name, folded)) return static_cast<int32_t>(s.item - 1);
  }
  return -1;
}

const QStringView* TSkinIni::FindKey(int32_t index, QStringView key) const {
  const Section& s = sections_[static_cast<size_t>(index)];
  if (s.count <= kKeysScanned) {
    for (uint32_t e = s.first; e < s.first + s.count; ++e) {
      if (SameName(entries_[e].key, key)) return &entries_[e].value;
    }
    return nullptr;
  }
  FoldedName folded;
  Fold(key, folded);
  const uint32_t hash = KeyHash(HashOf(folded), index);
  const size_t mask = keySlots_.size() - 1;
  for (size_t i = hash & mask; keySlots_[i].item != 0; i = (i + 1) & mask) {
    const Slot& slot = keySlots_[i];
    const uint32_t e = slot.item - 1;
    if (slot.hash == hash && e >= s.first && e < s.first + s.count && SameFolded(entries_[e].key, folded)) {
      return &entries_[e].value;
    }
  }
  return nullptr;
}

const QStringView* TSkinIni::Find(QStringView section, QStringView key) const {
  const int32_t index = FindSection(section);
  return index < 0 ? nullptr : FindKey(index, key);
}

const QStringView* TSkinIni::FindIn(qsizetype index, QStringView key) const {
  return FindKey(sections_[static_cast<size_t>(index)].same, key);
}

QString TSkinIni::ReadString(const QString& section, const QString& key, const QString& Default) const {
  const QStringView* value = Find(section, key);
  return value != nullptr ? value->toString() : Default;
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
  for (const Section& s : sections_) names.append(s.name.toString());
  return names;
}

QStringList TSkinIni::AllValues() const {
  QStringList values;
  values.reserve(static_cast<qsizetype>(entries_.size()));
  for (const Entry& e : entries_) values.append(e.value.toString());
  return values;
}
