/*
 * Encodes the path to a byte string and hands the content on as a sized view, so zero bytes count.
 */
#include "platform/core/atomic_file_qt.h"

#include <QFile>
#include <string_view>

#include "platform/base/atomic_file.h"

namespace endo {

void WriteFileAtomically(const QString& target, const QByteArray& bytes) {
  WriteFileAtomically(QFile::encodeName(target).toStdString(),
                      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace endo
