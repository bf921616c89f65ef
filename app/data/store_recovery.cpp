#include "app/data/store_recovery.h"

#include <dirent.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>
#include <cerrno>
#include <cstring>

#include "app/data/store_files.h"
#include "platform/base/crash_point.h"
#include "platform/base/exception.h"
#include "platform/core/ini_file.h"
#include "platform/core/message_box.h"
#include "platform/core/program_folder.h"
#include "platform/core/trash.h"
#include "platform/db/ado.h"
#include "platform/db/fields.h"

namespace endo::app {
namespace {

const QLatin1String kDeletePrefix("delete-");
const QLatin1String kTrashPrefix("trash-");
const QLatin1String kPictureRoot("Picture");
// Hex digits of an entry's token.
constexpr int kEntryTokenDigits = 12;

struct Entry {
  QString name;
  bool folder = false;
};

// The entries of a folder without "." and "..", links left out; file types
// from the directory itself where it gives them (no stat per file).
std::vector<Entry> ListFolder(const QString& folder) {
  std::vector<Entry> entries;
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (dir == nullptr) return entries;
  while (const dirent* d = ::readdir(dir)) {
    const char* name = d->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    unsigned char type = d->d_type;
    const QString decoded = QFile::decodeName(name);
    if (type == DT_UNKNOWN) {
      const QFileInfo info(folder + QLatin1Char('/') + decoded);
      type = info.isSymLink() ? DT_LNK : info.isDir() ? DT_DIR : info.isFile() ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR || type == DT_REG) entries.push_back({decoded, type == DT_DIR});
  }
  ::closedir(dir);
  return entries;
}

QString Join(const QString& folder, const QString& name) {
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Removes the empty folders of a tree, bottom up; folders holding anything
// stay.
void RemoveEmptyFolders(const QString& folder) {
  for (const Entry& entry : ListFolder(folder))
    if (entry.folder) RemoveEmptyFolders(Join(folder, entry.name));
  QDir().rmdir(folder);
}

// Puts `from` back at `to`: a rename, or, where a folder already stands
// there, the same for each item inside. A file already standing in the way
// sends the item to the recovery folder. Counts what was put back.
void MoveBack(const QString& from, const QString& to, RecoveryReport* report) {
  const QFileInfo target(to);
  if (!target.exists() && !target.isSymLink()) {
    QDir().mkpath(target.absolutePath());
    if (RenameReplacing(from, to)) {
      ++report->restored;
      return;
    }
    const int err = errno;
    report->problems << QStringLiteral("%1：%2").arg(from, QString::fromLocal8Bit(std::strerror(err)));
    return;
  }
  if (target.isDir() && QFileInfo(from).isDir()) {
    for (const Entry& entry : ListFolder(from)) MoveBack(Join(from, entry.name), Join(to, entry.name), report);
    QDir().rmdir(from);
    return;
  }
  QString reason;
  if (MoveToRecoveryFolder(from, &reason).isEmpty())
    report->problems << QStringLiteral("%1：%2").arg(from, reason);
  else
    ++report->recovered;
}

// The rows of the database as the pass needs them.
struct Rows {
  QSet<QString> pictures;  // PROTOKOL + '/' + PicData
  QSet<QString> ids;       // data.ID and image1.PROTOKOL

  bool HasPicture(const QString& id, const QString& file) const {
    return pictures.contains(id + QLatin1Char('/') + file);
  }
};

Rows ReadRows(TADOConnection* connection) {
  Rows rows;
  TADOQuery query;
  query.SetConnection(connection);
  query.SQL()->SetText(QStringLiteral("select PROTOKOL, PicData from image1"));
  query.Open();
  TField* protokol = query.Fields().at(0);
  TField* picData = query.Fields().at(1);
  for (query.First(); !query.Eof(); query.Next()) {
    const QString id = protokol->AsString();
    rows.ids.insert(id);
    const QString file = picData->AsString();
    if (!file.isEmpty()) rows.pictures.insert(id + QLatin1Char('/') + file);
  }
  query.Close();
  query.SQL()->SetText(QStringLiteral("select ID from data"));
  query.Open();
  for (query.First(); !query.Eof(); query.Next()) rows.ids.insert(query.Fields().front()->AsString());
  return rows;
}

// Finishes an item of an interrupted removal whose rows are gone.
void FinishItem(bool trash, const QString& path, const QString& original, RecoveryReport* report) {
  if (!trash) {
    const bool removed = QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path);
    if (removed)
      ++report->finished;
    else
      report->problems << QStringLiteral("%1：不能删除").arg(path);
    return;
  }
  try {
    endo::MoveToTrash(path, original);
    ++report->finished;
  } catch (const ETrashError&) {
    // No trash takes it: it is kept where the user finds it.
    QString reason;
    if (MoveToRecoveryFolder(path, &reason, QFileInfo(original).fileName()).isEmpty())
      report->problems << QStringLiteral("%1：%2").arg(path, reason);
    else
      ++report->recovered;
  }
}

// One interrupted removal: each examination's items go back when the
// examination still has rows (the transaction did not commit), else the
// removal is finished.
void RecoverEntry(const QString& entry, bool trash, const Rows& rows, RecoveryReport* report) {
  const QString pictures = Join(entry, kPictureRoot);
  for (const Entry& top : ListFolder(entry)) {
    if (top.name != kPictureRoot || !top.folder) {
      // Nothing of ours: kept for the user.
      QString reason;
      if (MoveToRecoveryFolder(Join(entry, top.name), &reason).isEmpty())
        report->problems << QStringLiteral("%1：%2").arg(Join(entry, top.name), reason);
      else
        ++report->recovered;
    }
  }
  for (const Entry& exam : ListFolder(pictures)) {
    const QString from = Join(pictures, exam.name);
    const QString to = endo::ProgramPath(kPictureRoot + QLatin1Char('/') + exam.name);
    if (!exam.folder) {
      FinishItem(trash, from, to, report);
      continue;
    }
    if (trash) {
      if (rows.ids.contains(exam.name))
        MoveBack(from, to, report);
      else
        FinishItem(true, from, to, report);
      continue;
    }
    for (const Entry& file : ListFolder(from)) {
      const QString path = Join(from, file.name);
      if (!file.folder && rows.HasPicture(exam.name, file.name))
        MoveBack(path, Join(to, file.name), report);
      else
        FinishItem(false, path, Join(to, file.name), report);
    }
  }
  RemoveEmptyFolders(entry);
}

void RecoverPendingRemovals(const Rows& rows, RecoveryReport* report) {
  const QString pending = PendingFolder();
  for (const Entry& entry : ListFolder(pending)) {
    const QString path = Join(pending, entry.name);
    if (entry.folder && entry.name.startsWith(kDeletePrefix)) {
      RecoverEntry(path, false, rows, report);
    } else if (entry.folder && entry.name.startsWith(kTrashPrefix)) {
      RecoverEntry(path, true, rows, report);
    } else {
      QString reason;
      if (MoveToRecoveryFolder(path, &reason).isEmpty())
        report->problems << QStringLiteral("%1：%2").arg(path, reason);
      else
        ++report->recovered;
    }
  }
  QDir().rmdir(pending);
}

void RemoveTemporaries(const QString& folder, RecoveryReport* report) {
  for (const Entry& entry : ListFolder(folder)) {
    if (entry.folder || !IsStoreTemporary(entry.name)) continue;
    if (QFile::remove(Join(folder, entry.name)))
      ++report->temporaries;
    else
      report->problems << QStringLiteral("%1：不能删除").arg(Join(folder, entry.name));
  }
}

void RecoverPictureFolders(const Rows& rows, RecoveryReport* report) {
  const QString root = endo::ProgramPath(kPictureRoot);
  RemoveTemporaries(root, report);
  for (const Entry& exam : ListFolder(root)) {
    if (!exam.folder) continue;
    const QString folder = Join(root, exam.name);
    for (const Entry& file : ListFolder(folder)) {
      if (file.folder) continue;
      const QString path = Join(folder, file.name);
      if (IsStoreTemporary(file.name)) {
        if (QFile::remove(path))
          ++report->temporaries;
        else
          report->problems << QStringLiteral("%1：不能删除").arg(path);
        continue;
      }
      QString reason;
      if (IsPendingName(file.name)) {
        const QString placed = PlacedName(file.name);
        if (rows.HasPicture(exam.name, placed)) {
          if (PlacePendingFile(path, &reason))
            ++report->placed;
          else
            report->problems << QStringLiteral("%1：%2").arg(path, reason);
          continue;
        }
        // The row never committed: the picture is kept for the user.
        if (MoveToRecoveryFolder(path, &reason, placed).isEmpty())
          report->problems << QStringLiteral("%1：%2").arg(path, reason);
        else
          ++report->recovered;
        continue;
      }
      if (rows.HasPicture(exam.name, file.name)) continue;
      if (MoveToRecoveryFolder(path, &reason).isEmpty())
        report->problems << QStringLiteral("%1：%2").arg(path, reason);
      else
        ++report->recovered;
    }
  }
}

// Every folder the program writes files into (by atomic write or copy).
QStringList WrittenFolders() {
  QStringList folders;
  for (const char* relative : {"", "data", "Back", "Temp", "Email", "Print", "Video", "skins"})
    folders << endo::ProgramPath(QLatin1String(relative));
  const QString backPictures = endo::ProgramPath(QStringLiteral("Back/Picture"));
  folders << backPictures;
  for (const Entry& exam : ListFolder(backPictures))
    if (exam.folder) folders << Join(backPictures, exam.name);
  folders << endo::UserConfigFolder();
  return folders;
}

}  // namespace

// ---- PendingRemoval ----------------------------------------------------------

PendingRemoval::PendingRemoval(Action action) : action_(action) {
  entry_ = PendingFolder() + (action == Action::Delete ? kDeletePrefix : kTrashPrefix) +
           QUuid::createUuid().toString(QUuid::Id128).left(kEntryTokenDigits) + QLatin1Char('/');
  if (!QDir().mkpath(entry_)) throw Exception("Cannot create folder " + entry_.toStdString());
}

bool PendingRemoval::Take(const QString& relativePath) {
  const QString from = endo::ProgramPath(relativePath);
  const QFileInfo info(from);
  if (!info.exists() && !info.isSymLink()) return false;
  const QString to = entry_ + relativePath;
  if (!QDir().mkpath(QFileInfo(to).absolutePath())) throw Exception("Cannot create folder for " + to.toStdString());
  if (!RenameReplacing(from, to)) {
    const int err = errno;
    throw Exception("Cannot move \"" + from.toStdString() + "\" aside: " + std::strerror(err));
  }
  taken_ << relativePath;
  return true;
}

void PendingRemoval::Restore() {
  RecoveryReport unused;
  for (auto it = taken_.crbegin(); it != taken_.crend(); ++it) MoveBack(entry_ + *it, endo::ProgramPath(*it), &unused);
  taken_.clear();
  RemoveEmptyFolders(entry_);
  QDir().rmdir(PendingFolder());
}

QStringList PendingRemoval::Finish() {
  QStringList refused;
  for (const QString& relative : taken_) {
    const QString path = entry_ + relative;
    const QString original = endo::ProgramPath(relative);
    if (action_ == Action::Delete) {
      if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
      else
        QFile::remove(path);
    } else {
      try {
        endo::MoveToTrash(path, original);
      } catch (const ETrashError& e) {
        RecoveryReport unused;
        MoveBack(path, original, &unused);
        refused << QStringLiteral("%1\n%2").arg(QDir::toNativeSeparators(original), QString::fromUtf8(e.what()));
      }
    }
    CrashPoint("pending-removal.item");
  }
  taken_.clear();
  RemoveEmptyFolders(entry_);
  QDir().rmdir(PendingFolder());
  return refused;
}

// ---- The pass ----------------------------------------------------------------

RecoveryReport RecoverPictureStore(TADOConnection* connection) {
  const Rows rows = ReadRows(connection);
  RecoveryReport report;
  RecoverPendingRemovals(rows, &report);
  RecoverPictureFolders(rows, &report);
  for (const QString& folder : WrittenFolders()) RemoveTemporaries(folder, &report);
  if (report.recovered > 0) report.recoveryFolder = RecoveryRunFolder();
  return report;
}

QString RecoveryMessage(const RecoveryReport& report) {
  if (report.Empty()) return QString();
  QStringList lines{QStringLiteral("已完成或撤销上次中断的操作：")};
  if (report.placed > 0) lines << QStringLiteral("放回图像 %1 张").arg(report.placed);
  if (report.restored > 0) lines << QStringLiteral("未完成的删除已撤销：%1 项放回原处").arg(report.restored);
  if (report.finished > 0) lines << QStringLiteral("未完成的删除已完成：%1 项").arg(report.finished);
  if (report.recovered > 0)
    lines << QStringLiteral("没有记录的文件 %1 个已移入恢复文件夹：\n%2")
                 .arg(report.recovered)
                 .arg(QDir::toNativeSeparators(report.recoveryFolder));
  if (report.temporaries > 0) lines << QStringLiteral("删除临时文件 %1 个").arg(report.temporaries);
  if (!report.problems.isEmpty())
    lines << QStringLiteral("以下文件未能处理：\n") + report.problems.join(QLatin1Char('\n'));
  return lines.join(QLatin1Char('\n'));
}

RecoveryReport RunRecoveryPass(TADOConnection* connection, QWidget* parent) {
  RecoveryReport report;
  if (connection == nullptr || !connection->Connected()) return report;
  try {
    report = RecoverPictureStore(connection);
  } catch (const std::exception& e) {
    report.problems << QString::fromUtf8(e.what());
  }
  if (!report.Empty())
    MessageDlg(RecoveryMessage(report), report.problems.isEmpty() ? mtInformation : mtWarning, mbOK, parent);
  return report;
}

}  // namespace endo::app
