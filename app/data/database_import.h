#pragma once
// The import of another workstation's database ("导入数据"): its
// examinations and their pictures come into this program's database and
// picture store, once each, however often and in whatever order two
// workstations exchange their backups.
//
// - An examination new here comes in under its ID; one here already (the
//   same patient on the same date under the same ID, or recognised under
//   another ID) gets only the pictures it lacks.
// - An examination whose ID another patient holds here comes in under the
//   next free ID of its date, its pictures named for that ID; a later import
//   of it recognises it there: the same patient and date, and a picture of
//   the same bytes (or, without pictures, the same record).
// - A source picture is here when any picture of its examination here holds
//   its bytes, whatever its name: it adds nothing. One whose name another
//   picture holds comes in under a free name.
// - Rows no file can answer (unsafe IDs and names, names the store keeps
//   for itself) are left out and named.
#include <QString>
#include <QStringList>
#include <functional>

class TADOConnection;

namespace endo::app {

// What an import did, for the box that follows it.
struct ImportReport {
  int filledIn = 0;        // examinations here whose missing pictures came
  QStringList renumbered;  // "王五 20261208-1 已改为 20261208-7 导入"
  QStringList unsafeIds;   // examinations whose ID can name no folder
  QStringList renamed;     // pictures that came in under another name, with the reason
  QStringList notCopied;   // pictures left out, each "<file>（<reason>）"

  // "数据导入成功,需退出重新启动系统!" and what the user should know.
  QString Message() const;
  // Whether something was left out.
  bool LeftOut() const { return !unsafeIds.isEmpty() || !notCopied.isEmpty(); }
};

// Imports the database open on `source` into the one open on `own`; the
// source's pictures lie in `sourcePictures` (the "Picture" folder beside
// it, one folder per examination). The source is held against the tables
// and columns the program uses first (SchemaFaults). Pictures are copied
// under pending names, the rows go in one transaction, then the pictures
// are put in place: a failure before the commit leaves the database and the
// picture store as they were and is thrown (Exception in the user's words,
// or the database's own failure); `tick` runs between steps.
ImportReport ImportDatabase(TADOConnection& own, TADOConnection& source, const QString& sourcePictures,
                            const std::function<void()>& tick = {});

}  // namespace endo::app
