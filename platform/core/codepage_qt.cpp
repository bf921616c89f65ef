#include "platform/core/codepage_qt.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include "platform/base/codepage.h"

namespace endo::codepage {

namespace {
// ASCII is the same in both encodings: most report and ini text is.
bool IsAscii(const QString& text) {
  for (QChar c : text)
    if (c.unicode() >= 0x80) return false;
  return true;
}
bool IsAscii(QByteArrayView bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}
// Qt's own GB18030 codec when it has one (one per thread, as converters keep
// state); otherwise the system's through the UTF-8 helpers.
QStringEncoder* Encoder() {
  thread_local QStringEncoder encoder("GB18030", QStringConverter::Flag::Stateless);
  return encoder.isValid() ? &encoder : nullptr;
}
QStringDecoder* Decoder() {
  thread_local QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
  return decoder.isValid() ? &decoder : nullptr;
}
}  // namespace

QByteArray ToGb(const QString& text) {
  if (IsAscii(text)) return text.toLatin1();
  if (QStringEncoder* encoder = Encoder()) {
    QByteArray bytes = encoder->encode(text);
    if (!encoder->hasError()) return bytes;
    encoder->resetState();
  }
  const QByteArray utf8 = text.toUtf8();
  const std::string gb = Utf8ToGb(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  return QByteArray(gb.data(), static_cast<qsizetype>(gb.size()));
}

QByteArray ToCp936(const QString& text) {
  if (IsAscii(text)) return text.toLatin1();
  QByteArray out;
  out.reserve(text.size() * 2);
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text[i].unicode();
    unsigned char bytes[2];
    const int size = QChar::isSurrogate(c) ? 0 : Cp936Bytes(c, bytes);
    if (size > 0) {
      out.append(reinterpret_cast<const char*>(bytes), size);
      continue;
    }
    // Not in the code page: the character (a surrogate pair whole) in GB18030.
    const qsizetype length = QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate() ? 2 : 1;
    out += ToGb(text.mid(i, length));
    i += length - 1;
  }
  return out;
}

QString FromGb(QByteArrayView bytes) {
  if (IsAscii(bytes)) return QString::fromLatin1(bytes);
  if (QStringDecoder* decoder = Decoder()) {
    QString text = decoder->decode(bytes);
    if (!decoder->hasError()) return text;
    decoder->resetState();
  }
  const std::string utf8 = GbToUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace endo::codepage
