#include "platform/core/codepage_qt.h"

#include "platform/base/codepage.h"

namespace endo::codepage {

QByteArray ToGb(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  const std::string gb = Utf8ToGb(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  return QByteArray(gb.data(), static_cast<qsizetype>(gb.size()));
}

QString FromGb(const QByteArray& bytes) {
  const std::string utf8 = GbToUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace endo::codepage
