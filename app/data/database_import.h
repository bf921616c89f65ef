#pragma once
// The import of another workstation's database ("导入数据"): its
// examinations and their pictures come into this program's database and
// picture store, once each, however often and in whatever order two
// workstations exchange their backups.
//
// - An examination is known by what it holds: a source examination that
//   shares a picture of the same bytes with one here is that examination,
//   whatever its ID, name or date. It brings only the pictures missing
//   here; where the two records differ, the one here stays and the fields
//   that differ are named (an import never overwrites a record here).
// - Under one ID, two examinations that both hold pictures and share none
//   are two; where one of them holds none, the patient (name, sex, age) and
//   the examination item decide. One whose ID another examination here
//   holds comes in under the next free ID of its date, its pictures named
//   for that ID, and is named; a later import of it recognises it there by
//   its pictures (or, without pictures, by the same record).
// - Every record of the source comes in: a second record under one ID gets
//   the next free ID and is named. The pictures under such an ID go with
//   the first record, and the box says the source could not tell whose
//   they are.
// - A source picture is here when any picture of its examination here holds
//   its bytes, whatever its name: it adds nothing. One whose name another
//   picture holds comes in under a free name.
// - Rows no file can answer (unsafe IDs and names, names the store keeps
//   for itself) and pictures of an examination the source has no record of
//   whose ID an examination here holds are left out and named.
#include <QString>
#include <QStringList>
#include <functional>

class TADOConnection;

namespace endo::app {

// What an import did, for the box that follows it.
struct ImportReport {
  int filledIn = 0;  // examinations here whose missing pictures came
  // Examinations that came in under a new ID, "王五 20261208-1 已改为
  // 20261208-7 导入", by who holds the ID: another patient here, ...
  QStringList renumbered;
  // ... another examination of the same patient here, ...
  QStringList renumberedSamePatient;
  // ... or another record of the source itself.
  QStringList renumberedInSource;
  // IDs the source holds more than one record under: "20240301-2：患者2、
  // 孙七，图像归入 患者2 20240301-2".
  QStringList sharedIds;
  // Examinations here whose record differs from the source's, which was not
  // taken: "王六 20261211-2 与备份中的 王陆 20261211-2 不同：姓名".
  QStringList recordsKept;
  QStringList unsafeIds;  // examinations whose ID can name no folder
  QStringList renamed;    // pictures that came in under another name, with the reason
  QStringList notCopied;  // pictures left out, each "<file>（<reason>）"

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
