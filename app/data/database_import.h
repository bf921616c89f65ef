#pragma once
// The import of another workstation's database ("导入数据"): its
// examinations and their pictures come into this program's database and
// picture store, once each, however often and in whatever order two
// workstations exchange their backups.
//
// - An examination is known by its identity (examination_identity.h),
//   never by its ID, its patient or its pictures' bytes. A source
//   examination whose identity an examination here holds is that one: the
//   record here stays, and where the two records differ the fields are
//   named (an import never overwrites a record here).
// - Its pictures are known by theirs: one here adds nothing; one deleted
//   here is not brought back, and is named; a new one comes in under the
//   examination's ID here, under a free name where its own is taken.
// - Records and pictures written before identities carry derived ones
//   (ReadIdentities), which copies of an examination share when they
//   share its first picture row (name after the ID, capture time, bytes).
//   Inside an examination known to be the same, a source picture of a
//   derived identity is one here of a derived identity with its bytes.
//   Copies the derivation could not know for one (the first picture
//   deleted on one side; pictures taken on both sides since a copy without
//   them was exchanged) are one when they share a picture, or else when
//   their records under one ID are the same in every field; each the
//   other's only such examination. The one here then takes the smaller of
//   the two identities (identitiesJoined), so that both workstations come
//   to hold one. Where several could be the one, none is taken, and the
//   pair is named; so are records without pictures, the same in every
//   field but the ID, that nothing tells apart. A picture's bytes alone
//   never make two examinations one.
// - Any other source examination is new here: under its ID when no
//   examination here uses it, else under the next free ID of its date,
//   its pictures named for that ID, and named. Several source examinations
//   never become one here.
// - Picture rows go with the examination whose identity they carry. Rows of
//   an examination neither the source nor this database holds a record of
//   are left out and named; so are rows no file can answer (unsafe IDs and
//   names, names the store keeps for itself). A source written before
//   identities gives the rows under an ID of several records to the first;
//   the box says so.
#include <QString>
#include <QStringList>
#include <functional>
#include <map>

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
  // Source examinations that may be one here but cannot be told to be,
  // which came in as another examination: "王芳 20261210-1 与本机的 王芳
  // 20261210-3", "王芳 20261210-1（已改为 20261210-4 导入）与本机的 …".
  QStringList uncertain;
  // Examinations deleted here, not brought back, named as they were here:
  // "王六 20261211-2".
  QStringList removedExaminations;
  // Pictures deleted here, not brought back, by their examination's ID
  // here: "<examination>/<file>".
  QStringList removedHere;
  QStringList unsafeIds;  // examinations whose ID can name no folder
  QStringList renamed;    // pictures that came in under another name, with the reason
  QStringList notCopied;  // pictures left out, each "<file>（<reason>）"
  // Examinations here that the import found to be one with a source
  // examination of another identity and that took that identity: the
  // identity each held before -> the one it holds now. A window showing one
  // of them follows it.
  std::map<QString, QString> identitiesJoined;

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
