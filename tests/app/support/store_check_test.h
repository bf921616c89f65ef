#pragma once
// What "the picture store is in step with the database" means, checked on a
// program folder: every image1 row has its file, every file of an
// examination's folder has its row, no leftover of a killed write (a
// temporary, a pending picture, a removal set aside) remains, and SQLite's
// own check passes.
#include <sqlite3.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QString>
#include <QStringList>

#include "app/data/store_files.h"
#include "platform/db/ado.h"
#include "platform/db/fields.h"

namespace endo::test {

// The problems found, one line each; empty when the store is in step.
inline QStringList StoreOutOfStep(TADOConnection* connection, const QString& programFolder) {
  QStringList problems;
  const QString pictures = QDir(programFolder).filePath(QStringLiteral("Picture"));
  QSet<QString> rows;
  TADOQuery query;
  query.SetConnection(connection);
  query.SQL()->SetText(QStringLiteral("select PROTOKOL, PicData from image1"));
  query.Open();
  for (query.First(); !query.Eof(); query.Next()) {
    const QString relative = query.Fields().at(0)->AsString() + '/' + query.Fields().at(1)->AsString();
    rows.insert(relative);
    if (!QFileInfo(pictures + '/' + relative).isFile()) problems << QStringLiteral("row without file: ") + relative;
  }
  query.Close();
  for (const QFileInfo& exam : QDir(pictures).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
    for (const QFileInfo& file : QDir(exam.filePath()).entryInfoList(QDir::Files | QDir::Hidden)) {
      const QString relative = exam.fileName() + '/' + file.fileName();
      if (!rows.contains(relative)) problems << QStringLiteral("file without row: ") + relative;
    }
  }
  QDirIterator all(programFolder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                   QDirIterator::Subdirectories);
  const QString recovered = QDir::cleanPath(endo::app::RecoveryFolder());
  while (all.hasNext()) {
    const QString path = all.next();
    if (path.startsWith(recovered + '/')) continue;
    const QString name = all.fileName();
    if (endo::app::IsStoreTemporary(name) || endo::app::IsPendingName(name) || name == QLatin1String(".pending"))
      problems << QStringLiteral("leftover: ") + QDir(programFolder).relativeFilePath(path);
  }
  sqlite3_stmt* check = nullptr;
  QString verdict;
  if (sqlite3_prepare_v2(connection->Handle(), "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
      sqlite3_step(check) == SQLITE_ROW)
    verdict = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)));
  sqlite3_finalize(check);
  if (verdict != QLatin1String("ok")) problems << QStringLiteral("integrity_check: ") + verdict;
  return problems;
}

// Files under the recovery folder, relative to it (the run's folder first).
inline QStringList RecoveredFiles() {
  QStringList files;
  const QString root = endo::app::RecoveryFolder();
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(root).relativeFilePath(it.next());
  files.sort();
  return files;
}

}  // namespace endo::test
