#pragma once
// QString side of the code-page helper: the system's own files keep GB18030
// bytes, the program keeps QString.
#include <QByteArray>
#include <QString>

namespace endo::codepage {

QByteArray ToGb(const QString& text);
QString FromGb(const QByteArray& bytes);

}  // namespace endo::codepage
