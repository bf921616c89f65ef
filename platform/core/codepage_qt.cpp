#include "platform/core/codepage_qt.h"

#include "platform/base/codepage.h"

namespace endo::codepage {

namespace {
// ASCII is the same in both encodings: most report and ini text is.
bool IsAscii(const QString& text) {
  for (QChar c : text)
    if (c.unicode() >= 0x80) return false;
  return true;
}
bool IsAscii(const QByteArray& bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}
}  // namespace

QByteArray ToGb(const QString& text) {
  if (IsAscii(text)) return text.toLatin1();
  const QByteArray utf8 = text.toUtf8();
  const std::string gb = Utf8ToGb(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  return QByteArray(gb.data(), static_cast<qsizetype>(gb.size()));
}

QString FromGb(const QByteArray& bytes) {
  if (IsAscii(bytes)) return QString::fromLatin1(bytes);
  const std::string utf8 = GbToUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace endo::codepage
