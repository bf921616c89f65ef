/*
 * Resolves file names against one folder: the override held in a function-local static when it is
 * set, else the executable's folder, asked for again on each call.
 */
#include "platform/core/program_folder.h"

#include <QCoreApplication>
#include <QDir>

namespace endo {
namespace {
QString& OverrideFolder() {
  static QString folder;
  return folder;
}
QString WithSlash(QString folder) {
  if (!folder.endsWith('/')) folder += '/';
  return folder;
}
}  // namespace

QString ProgramFolder() {
  if (!OverrideFolder().isEmpty()) return OverrideFolder();
  return WithSlash(QCoreApplication::applicationDirPath());
}

void SetProgramFolder(const QString& folder) {
  // A relative folder is resolved against the current directory now, so a later change of
  // directory does not move it.
  OverrideFolder() = folder.isEmpty() ? QString() : WithSlash(QDir(ToSlashes(folder)).absolutePath());
}

QString ToSlashes(const QString& path) {
  QString out = path;
  out.replace('\\', '/');
  return out;
}

QString ProgramPath(const QString& relative) {
  QString rel = ToSlashes(relative);
  while (rel.startsWith('/')) rel.remove(0, 1);
  return ProgramFolder() + rel;
}

}  // namespace endo
