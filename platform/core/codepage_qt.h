#pragma once
// QString side of the code-page helper: the system's own files keep GB18030
// bytes, the program keeps QString.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace endo::codepage {

QByteArray ToGb(const QString& text);
QString FromGb(QByteArrayView bytes);
// Text for other programs (exports): code page 936 where it has the
// character, GB18030 otherwise; FromGb reads it back whole.
QByteArray ToCp936(const QString& text);

}  // namespace endo::codepage
