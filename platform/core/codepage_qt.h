#pragma once
// QString side of the code-page helper: the system's own files keep GB18030
// bytes, the program keeps QString.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace endo::codepage {

QByteArray ToGb(const QString& text);
QString FromGb(QByteArrayView bytes);

}  // namespace endo::codepage
