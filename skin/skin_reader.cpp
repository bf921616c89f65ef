#include "skin/skin_reader.h"

#include <QApplication>
#include <QMessageBox>
#include <QtGlobal>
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

void TSkinReader::UnpackArchive(TStream& archive, TStream& target) {
  archive.SetPosition(0);
  target.SetPosition(0);
  uint8_t head[4];
  if (archive.Read(head, 4) != 4) throw ElzhException(kLzhTruncatedMessage);
  const int32_t size = ReadInt32(head);
  if (size < 0) throw ESkinArchiveError("Skin archive damaged: negative unpacked size");
  if (size > kMaxSkinUnpackedBytes) {
    throw ESkinArchiveError("Skin archive refused: it unpacks to " + std::to_string(size) + " bytes, more than the " +
                            std::to_string(kMaxSkinUnpackedBytes >> 20) + " MB a skin may hold");
  }
  TLZH lzh;
  lzh.Unpack(size, archive, target);
}

bool TSkinReader::Load(TStream& archive) {
  TMemoryStream unpacked;
  UnpackArchive(archive, unpacked);
  const int64_t total = unpacked.Size();
  const uint8_t* bytes = unpacked.Memory();

  // Too short to hold a version: nothing of this version to read.
  if (total < 4) {
    endo::skin::ShowSkinMessage(QString::fromLatin1(kOlderSkinMessage));
    return false;
  }
  version_ = ReadInt32(bytes);
  if (version_ != kSkinArchiveVersion) {
    endo::skin::ShowSkinMessage(QString::fromLatin1(kOlderSkinMessage));
    return false;
  }
  if (total < 16) throw ESkinArchiveError("Skin archive damaged: directory header cut short");
  const int32_t listLength = ReadInt32(bytes + 4);
  if (listLength < 0) throw ESkinArchiveError("Skin archive damaged: negative name list length");
  if (listLength > total - 16) throw ESkinArchiveError("Skin archive damaged: name list past the end");
  std::string listBytes(reinterpret_cast<const char*>(bytes + 16), static_cast<size_t>(listLength));
  // The name list is text: a zero byte ends it (the sizes still start after
  // all L bytes).
  if (const size_t nul = listBytes.find('\0'); nul != std::string::npos) listBytes.resize(nul);
  const QStringList names = SplitNameLines(SkinLowerCase(QString::fromStdString(endo::codepage::GbToUtf8(listBytes))));
  const int64_t count = names.size();
  if (count > kMaxSkinEntries) throw ESkinArchiveError("Skin archive damaged: too many entries");
  const int64_t sizesAt = 16 + static_cast<int64_t>(listLength);
  if (count * 4 > total - sizesAt) throw ESkinArchiveError("Skin archive damaged: entry sizes past the end");

  const int64_t dataAt = sizesAt + count * 4;
  const int64_t dataLength = total - dataAt;
  std::vector<int32_t> sizes(static_cast<size_t>(count));
  std::vector<int64_t> offsets(static_cast<size_t>(count));
  int64_t running = 0;
  for (int64_t i = 0; i < count; ++i) {
    const int32_t size = ReadInt32(bytes + sizesAt + 4 * i);
    if (size < 0) throw ESkinArchiveError("Skin archive damaged: negative entry size");
    if (size > dataLength - running) throw ESkinArchiveError("Skin archive damaged: entry data past the end");
    sizes[static_cast<size_t>(i)] = size;
    offsets[static_cast<size_t>(i)] = running;
    running += size;
  }

  // Everything checked: take the new directory.
  nameListLength_ = listLength;
  reserved1_ = ReadInt32(bytes + 8);
  reserved2_ = ReadInt32(bytes + 12);
  names_ = names;
  sizes_ = std::move(sizes);
  offsets_ = std::move(offsets);
  data_.Clear();
  if (dataLength > 0) data_.WriteBuffer(bytes + dataAt, dataLength);
  data_.SetPosition(0);
  return true;
}

void TSkinReader::CopyEntry(int index, TMemoryStream& target) const {
  const int32_t size = sizes_[static_cast<size_t>(index)];
  if (size > 0) target.WriteBuffer(data_.Memory() + offsets_[static_cast<size_t>(index)], size);
  target.SetPosition(0);
}

void TSkinReader::ReadEntry(const QString& name, TMemoryStream& target) const {
  target.Clear();
  const QString wanted = SkinLowerCase(name);
  for (int i = 0; i < Count(); ++i) {
    if (names_[i] == wanted) {
      CopyEntry(i, target);
      return;
    }
  }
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
