#include "app/data/picture_move.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <optional>
#include <set>
#include <vector>

#include "app/data/exam_store.h"
#include "app/data/picture_copies.h"
#include "app/data/store_files.h"
#include "app/data/store_recovery.h"
#include "platform/base/crash_point.h"
#include "platform/core/failure_words.h"
#include "platform/db/ado.h"
#include "platform/db/fields.h"

namespace endo::app {
namespace {

// One picture's row and the names it has and takes.
struct Move {
  QString fromId;
  qint64 resimNo;
  QString from;
  QString to;
};

// The pictures of `names` that have a row under `from`, with the names
// they take under `to`: none that a row, file or pending picture of `to`
// holds, nor one in `given` (names given to other pictures moving there),
// which the names given here join.
std::vector<Move> PlanMoves(TADOConnection* connection, const QString& from, const QString& to,
                            const QStringList& names, std::set<QString>* given) {
  QHash<QString, qint64> rowsFrom;
  std::set<QString>& taken = *given;  // names under `to`, held or given
  TADOQuery rows;
  rows.SetConnection(connection);
  rows.SQL()->SetText(
      QStringLiteral("select RESIM_NO, PROTOKOL, PicData from image1 where PROTOKOL=:from or "
                     "PROTOKOL=:to"));
  rows.Parameters()->ParamByName(QStringLiteral("from"))->SetValue(from);
  rows.Parameters()->ParamByName(QStringLiteral("to"))->SetValue(to);
  rows.Open();
  for (; !rows.Eof(); rows.Next()) {
    const QString name = rows.Fields().at(2)->AsString();
    if (rows.Fields().at(1)->AsString() == from)
      rowsFrom.insert(name, rows.Fields().at(0)->AsLargeInt());
    else
      taken.insert(name);
  }
  const auto isTaken = [&](const QString& name) {
    const QString path = PicturePath(to, name);
    return taken.count(name) > 0 || PathTaken(path) || PathTaken(PendingName(path));
  };
  std::vector<Move> moves;
  for (const QString& name : names) {
    const auto row = rowsFrom.constFind(name);
    // Only a plain name of the folder is the store's own picture.
    if (row == rowsFrom.constEnd() || !IsSafeFileName(name)) continue;
    QString target = PictureNameForId(name, from, to);
    if (isTaken(target) || !IsSafeFileName(target)) target = RenamedPictureName(target, isTaken);
    taken.insert(target);
    moves.push_back({from, *row, name, target});
  }
  return moves;
}

}  // namespace

QStringList MovePicturesUnit(TADOConnection* connection, const QString& from, const QString& to,
                             const QStringList& names, const std::function<void()>& inTransaction) {
  return MovePicturesUnit(connection, {{from, names}}, to, inTransaction);
}

QStringList MovePicturesUnit(TADOConnection* connection, const std::vector<PicturesUnder>& sources, const QString& to,
                             const std::function<void()>& inTransaction) {
  for (const PicturesUnder& source : sources) CheckSafeExaminationId(source.id);
  CheckSafeExaminationId(to);
  std::vector<Move> moves;
  try {
    std::set<QString> given;
    for (const PicturesUnder& source : sources) {
      if (source.id == to) continue;
      std::vector<Move> planned = PlanMoves(connection, source.id, to, source.names, &given);
      moves.insert(moves.end(), planned.begin(), planned.end());
    }
  } catch (...) {
    RethrowInUserWords(QStringLiteral("移动图像"), QStringLiteral("表 image1"));
  }

  // The copies wait under pending names for their rows; the old files are
  // set aside until the rows have left them.
  PendingPictureCopies copies;
  std::optional<PendingRemoval> removal;
  QString folderAt;  // the examination whose folder the step works on
  try {
    for (const Move& m : moves) {
      folderAt = m.fromId;
      // A row whose file is gone moves alone.
      const QString source = PicturePath(m.fromId, m.from);
      if (PathTaken(source)) copies.Copy(source, to, m.to);
    }
    CrashPoint("move-pictures.copied");
    removal.emplace(PendingRemoval::Action::Delete);
    for (const Move& m : moves) {
      folderAt = m.fromId;
      removal->Take(PictureFolderRelative(m.fromId) + QLatin1Char('/') + m.from);
    }
  } catch (...) {
    if (removal) removal->Restore();
    copies.Discard();
    RethrowInUserWords(QStringLiteral("移动图像"), PictureFolderConcerned(folderAt));
  }
  CrashPoint("move-pictures.taken");

  connection->BeginTrans();
  try {
    TADOQuery update;
    update.SetConnection(connection);
    update.SQL()->SetText(
        QStringLiteral("update image1 set PROTOKOL=:to, PicData=:name where RESIM_NO=:no and PROTOKOL=:from"));
    for (const Move& m : moves) {
      update.Parameters()->ParamByName(QStringLiteral("to"))->SetValue(to);
      update.Parameters()->ParamByName(QStringLiteral("name"))->SetValue(m.to);
      update.Parameters()->ParamByName(QStringLiteral("no"))->SetValue(m.resimNo);
      update.Parameters()->ParamByName(QStringLiteral("from"))->SetValue(m.fromId);
      update.ExecSQL();
    }
    inTransaction();
    connection->CommitTrans();
  } catch (...) {
    if (connection->InTransaction()) connection->RollbackTrans();
    removal->Restore();
    copies.Discard();
    RethrowInUserWords(QStringLiteral("移动图像"), QStringLiteral("表 image1"));
  }
  CrashPoint("move-pictures.committed");
  // A copy that cannot be put in place stays pending for the recovery
  // pass, which places it by its row.
  copies.Place();
  removal->Finish();
  for (const PicturesUnder& source : sources)
    if (source.id != to) QDir().rmdir(PictureFolder(source.id));  // only while empty

  QStringList moved;
  for (const Move& m : moves) moved << m.to;
  return moved;
}

}  // namespace endo::app
