/*
 * Recognises a full disk by finding the system's or SQLite's own message anywhere inside a
 * failure's text.
 */
#include "app/data/disk_full.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/base/exception.h"

namespace endo::app {

bool IsDiskFull(const std::exception& e) {
  const std::string text = e.what();
  const std::string texts[] = {std::strerror(ENOSPC), std::strerror(EDQUOT), sqlite3_errstr(SQLITE_FULL)};
  for (const std::string& full : texts)
    if (text.find(full) != std::string::npos) return true;
  return false;
}

QString DiskFullMessage(const QString& operation, const QString& concerned) {
  return QStringLiteral("%1失败：磁盘已满（%2）").arg(operation, concerned);
}

void RethrowTellingDiskFull(const QString& operation, const QString& concerned) {
  try {
    // Raises the exception being handled again to reach it by type; with none in flight this calls
    // std::terminate.
    throw;
  } catch (const std::exception& e) {
    if (IsDiskFull(e)) throw Exception(DiskFullMessage(operation, concerned).toStdString());
    // Bare, so the original keeps its dynamic type; "throw e" would slice it.
    throw;
  }
}

}  // namespace endo::app
