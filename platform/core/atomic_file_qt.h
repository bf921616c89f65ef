#pragma once
// Qt face of endo::WriteFileAtomically for callers holding a QString path and
// QByteArray content.
#include <QByteArray>
#include <QString>

namespace endo {

// Replaces target (a path in Qt's file-name encoding) with bytes, atomically.
// Raises EFCreateError or EWriteError naming the target and the reason; the
// old file is then unchanged.
void WriteFileAtomically(const QString& target, const QByteArray& bytes);

}  // namespace endo
