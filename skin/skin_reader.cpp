#include "skin/skin_reader.h"

#include <QApplication>
#include <QMessageBox>
#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/base/codepage.h"
#include "skin/lzhuf.h"

namespace endo::skin {
namespace {

std::mutex& HandlerMutex() {
  static std::mutex m;
  return m;
}
SkinMessageHandler& Handler() {
  static SkinMessageHandler handler;
  return handler;
}

void DefaultMessage(const QString& text) {
  QString shown = text;
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
    QMessageBox::warning(nullptr, QApplication::applicationDisplayName(), shown);
  } else {
    qWarning("%s", qPrintable(shown));
  }
}

}  // namespace

SkinMessageHandler SetSkinMessageHandler(SkinMessageHandler handler) {
  std::lock_guard lock(HandlerMutex());
  SkinMessageHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

void ShowSkinMessage(const QString& text) {
  SkinMessageHandler handler;
  {
    std::lock_guard lock(HandlerMutex());
    handler = Handler();
  }
  if (handler) {
    handler(text);
  } else {
    DefaultMessage(text);
  }
}

}  // namespace endo::skin

namespace {

int32_t ReadInt32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);  // little-endian host
  return static_cast<int32_t>(v);
}

// Lines of a name list: CR LF, CR or LF end a line; a final line break adds
// no empty line.
QStringList SplitNameLines(const QString& text) {
  QStringList lines;
  QString current;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar ch = text[i];
    if (ch == QLatin1Char('\r') || ch == QLatin1Char('\n')) {
      lines.append(current);
      current.clear();
      if (ch == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) ++i;
    } else {
      current.append(ch);
    }
  }
  if (!current.isEmpty()) lines.append(current);
  return lines;
}

}  // namespace

QString SkinLowerCase(const QString& text) {
  QString out = text;
  for (QChar& ch : out) {
    if (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')) ch = QChar(ch.unicode() + 32);
  }
  return out;
}

TSkinReader::TSkinReader() = default;
TSkinReader::~TSkinReader() = default;

namespace {

// Reads the stated unpacked size and refuses one a skin may not have.
int32_t StatedSize(TStream& archive) {
  archive.SetPosition(0);
  uint8_t head[4];
  if (archive.Read(head, 4) != 4) throw ElzhException(kLzhTruncatedMessage);
  const int32_t size = ReadInt32(head);
  if (size < 0) throw ESkinArchiveError("Skin archive damaged: negative unpacked size");
  if (size > kMaxSkinUnpackedBytes) {
    throw ESkinArchiveError("Skin archive refused: it unpacks to " + std::to_string(size) + " bytes, more than the " +
                            std::to_string(kMaxSkinUnpackedBytes >> 20) + " MB a skin may hold");
  }
  return size;
}

// Stops the unpacking of an archive of another version.
struct OtherVersion {};

// The directory of an unpacked archive.
struct Directory {
  int32_t version = 0;
  int32_t listLength = 0;
  QStringList names;
  std::vector<int32_t> sizes;
  std::vector<int64_t> offsets;
  int64_t dataAt = 0;
};

enum class DirectoryState { kNeedMore, kOtherVersion, kRead };

// Reads the directory from the first `available` unpacked bytes of an
// archive that unpacks to at most `total` bytes. kNeedMore when the bytes
// so far do not hold all of it; raises ESkinArchiveError for a directory
// that cannot fit in `total`.
DirectoryState ReadDirectory(const uint8_t* bytes, int64_t available, int64_t total, Directory& d) {
  if (available < 4) return available < total ? DirectoryState::kNeedMore : DirectoryState::kOtherVersion;
  d.version = ReadInt32(bytes);
  if (d.version != kSkinArchiveVersion) return DirectoryState::kOtherVersion;
  if (total < 16) throw ESkinArchiveError("Skin archive damaged: directory header cut short");
  if (available < 16) return DirectoryState::kNeedMore;
  d.listLength = ReadInt32(bytes + 4);
  if (d.listLength < 0) throw ESkinArchiveError("Skin archive damaged: negative name list length");
  if (d.listLength > total - 16) throw ESkinArchiveError("Skin archive damaged: name list past the end");
  if (available < 16 + static_cast<int64_t>(d.listLength)) return DirectoryState::kNeedMore;
  std::string listBytes(reinterpret_cast<const char*>(bytes + 16), static_cast<size_t>(d.listLength));
  // The name list is text: a zero byte ends it (the sizes still start after
  // all L bytes).
  if (const size_t nul = listBytes.find('\0'); nul != std::string::npos) listBytes.resize(nul);
  d.names = SplitNameLines(SkinLowerCase(QString::fromStdString(endo::codepage::GbToUtf8(listBytes))));
  const int64_t count = d.names.size();
  if (count > kMaxSkinEntries) throw ESkinArchiveError("Skin archive damaged: too many entries");
  const int64_t sizesAt = 16 + static_cast<int64_t>(d.listLength);
  if (count * 4 > total - sizesAt) throw ESkinArchiveError("Skin archive damaged: entry sizes past the end");
  if (available < sizesAt + count * 4) return DirectoryState::kNeedMore;

  d.dataAt = sizesAt + count * 4;
  const int64_t dataLength = total - d.dataAt;
  d.sizes.assign(static_cast<size_t>(count), 0);
  d.offsets.assign(static_cast<size_t>(count), 0);
  int64_t running = 0;
  for (int64_t i = 0; i < count; ++i) {
    const int32_t size = ReadInt32(bytes + sizesAt + 4 * i);
    if (size < 0) throw ESkinArchiveError("Skin archive damaged: negative entry size");
    if (size > dataLength - running) throw ESkinArchiveError("Skin archive damaged: entry data past the end");
    d.sizes[static_cast<size_t>(i)] = size;
    d.offsets[static_cast<size_t>(i)] = running;
    running += size;
  }
  return DirectoryState::kRead;
}

}  // namespace

void TSkinReader::UnpackArchive(TStream& archive, TStream& target) {
  const int32_t size = StatedSize(archive);
  target.SetPosition(0);
  TLZH lzh;
  lzh.Unpack(size, archive, target);
}

bool TSkinReader::Load(TStream& archive, QString* refusal) {
  const auto otherVersion = [&] {
    const QString text = QString::fromLatin1(kOlderSkinMessage);
    if (refusal) {
      *refusal = text;
    } else {
      endo::skin::ShowSkinMessage(text);
    }
    return false;
  };
  const int32_t size = StatedSize(archive);
  TMemoryStream unpacked;
  // Room for what the stream can really code, at most the stated size.
  const int64_t codable = (archive.Size() - archive.Position()) * TLZH::kMostBytesPerInputByte;
  unpacked.SetSize(std::min<int64_t>(size, codable));
  unpacked.SetSize(0);
  // The directory is checked once unpacked, against the most bytes the
  // archive may unpack to (a match is copied whole, so up to F - 1 bytes
  // past the stated size): a directory that cannot fit is refused without
  // decoding the rest.
  const int64_t most = static_cast<int64_t>(size) + TLZH::F - 1;
  bool directoryChecked = false;
  try {
    TLZH lzh;
    lzh.Unpack(size, archive, unpacked, [&](int64_t written) {
      if (directoryChecked) return;
      Directory early;
      const DirectoryState state = ReadDirectory(unpacked.Memory(), written, most, early);
      if (state == DirectoryState::kOtherVersion) throw OtherVersion{};
      directoryChecked = state == DirectoryState::kRead;
    });
  } catch (const OtherVersion&) {
    version_ = ReadInt32(unpacked.Memory());
    return otherVersion();
  }
  const int64_t total = unpacked.Size();
  Directory d;
  // Too short to hold a version: nothing of this version to read.
  if (ReadDirectory(unpacked.Memory(), total, total, d) != DirectoryState::kRead) {
    if (total >= 4) version_ = d.version;
    return otherVersion();
  }

  // Everything checked: take the new directory and keep the unpacked bytes
  // as they are; entries are read in place.
  nameListLength_ = d.listLength;
  version_ = d.version;
  reserved1_ = ReadInt32(unpacked.Memory() + 8);
  reserved2_ = ReadInt32(unpacked.Memory() + 12);
  names_ = std::move(d.names);
  sizes_ = std::move(d.sizes);
  offsets_ = std::move(d.offsets);
  for (int64_t& offset : offsets_) offset += d.dataAt;
  data_ = std::move(unpacked);
  data_.SetPosition(0);
  return true;
}

void TSkinReader::CopyEntry(int index, TMemoryStream& target) const {
  const int32_t size = sizes_[static_cast<size_t>(index)];
  if (size > 0) target.WriteBuffer(data_.Memory() + offsets_[static_cast<size_t>(index)], size);
  target.SetPosition(0);
}

int TSkinReader::IndexOf(const QString& name) const {
  const QString wanted = SkinLowerCase(name);
  for (int i = 0; i < Count(); ++i) {
    if (names_[i] == wanted) return i;
  }
  return -1;
}

void TSkinReader::ReadEntry(const QString& name, TMemoryStream& target) const {
  target.Clear();
  if (const int i = IndexOf(name); i >= 0) CopyEntry(i, target);
}

std::string_view TSkinReader::EntryBytes(const QString& name) const {
  const int i = IndexOf(name);
  if (i < 0) return {};
  return {reinterpret_cast<const char*>(data_.Memory()) + offsets_[static_cast<size_t>(i)],
          static_cast<size_t>(sizes_[static_cast<size_t>(i)])};
}

void TSkinReader::FindEntry(const QString& text, TMemoryStream& target, QString& foundName) const {
  target.Clear();
  for (int i = 0; i < Count(); ++i) {
    if (names_[i].contains(text, Qt::CaseSensitive)) {
      foundName = names_[i];
      CopyEntry(i, target);
      return;
    }
  }
}
