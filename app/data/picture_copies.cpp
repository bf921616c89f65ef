#include "app/data/picture_copies.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cstring>

#include "app/data/exam_store.h"
#include "app/data/store_files.h"
#include "platform/base/crash_point.h"
#include "platform/base/exception.h"
#include "platform/core/failure_words.h"
#include "platform/db/ado.h"
#include "platform/db/fields.h"

namespace endo::app {

QString NotCopiedText(const QStringList& notCopied) {
  // A list longer than this is led by one line per reason that names its
  // first few files and how many in all, so that a box showing only the
  // first lines of its text still tells every reason and count.
  constexpr qsizetype kListedWithoutSummary = 10;
  constexpr qsizetype kNamesInSummary = 3;
  // Each entry reads "<file>（<reason>）"; the reasons in the order met.
  QStringList reasons;
  QHash<QString, QStringList> files;
  for (const QString& entry : notCopied) {
    const qsizetype open = entry.lastIndexOf(QStringLiteral("（"));
    const bool hasReason = open > 0 && entry.endsWith(QStringLiteral("）"));
    const QString reason = hasReason ? entry.mid(open + 1, entry.size() - open - 2) : QString();
    if (!files.contains(reason)) reasons << reason;
    files[reason] << (hasReason ? entry.left(open) : entry);
  }
  QStringList lines;
  if (notCopied.size() > kListedWithoutSummary) {
    for (const QString& reason : reasons) {
      const QStringList& names = files[reason];
      QString line = reason.isEmpty() ? QString() : reason + QStringLiteral("：");
      line += names.first(qMin(names.size(), kNamesInSummary)).join(QStringLiteral("、"));
      line += names.size() > kNamesInSummary ? QStringLiteral("…等共 %1 个").arg(names.size())
                                             : QStringLiteral("（共 %1 个）").arg(names.size());
      lines << line;
    }
    lines << QStringLiteral("全部文件：");
  }
  for (const QString& reason : reasons) {
    const QStringList& names = files[reason];
    if (!reason.isEmpty()) lines << QStringLiteral("%1（%2 个）：").arg(reason).arg(names.size());
    lines << names;
  }
  return lines.join(QLatin1Char('\n'));
}

void PendingPictureCopies::Copy(const QString& from, const QString& id, const QString& file) {
  const QString concerned = PictureFolderConcerned(id);
  QString folder;
  try {
    folder = MakePictureFolder(id);
    record_.Add(id);
  } catch (...) {
    RethrowInUserWords(QStringLiteral("复制图像"), concerned);
  }
  const QString pending = folder + PendingName(file);
  QString reason;
  FailureCode code;
  if (!CopyFileReplacing(from, pending, &reason, &code))
    throw Exception((code.side == FailureSide::Read
                         ? FailureText(QStringLiteral("读取图像"), reason, FileConcerned(from))
                         : FailureText(QStringLiteral("复制图像"), reason, concerned))
                        .toStdString());
  pending_ << pending;
  CrashPoint("picture-copy.pending");
}

void PendingPictureCopies::Discard() {
  for (const QString& pending : pending_) QFile::remove(pending);
  pending_.clear();
  record_.Close();
}

QStringList PendingPictureCopies::Place() {
  QStringList failed;
  for (const QString& pending : pending_) {
    QString reason;
    if (!PlacePendingFile(pending, &reason))
      failed << QDir::toNativeSeparators(QDir(PictureRoot()).relativeFilePath(PlacedName(pending))) +
                    QStringLiteral("（") + reason + QStringLiteral("）");
    CrashPoint("picture-copy.placed");
  }
  pending_.clear();
  // Pictures that could not be placed stay pending, named by the record.
  if (failed.isEmpty()) record_.Close();
  return failed;
}

std::vector<PictureRow> ReadPictureRows(TADOConnection& connection) {
  std::vector<PictureRow> rows;
  TADOQuery query;
  query.SetConnection(&connection);
  query.SQL()->SetText(QStringLiteral("select PROTOKOL, PicData from image1 order by RESIM_NO"));
  query.Open();
  for (query.First(); !query.Eof(); query.Next())
    rows.push_back({query.Fields().at(0)->AsString(), query.Fields().at(1)->AsString()});
  return rows;
}

QString PictureRowText(const PictureRow& row) { return row.id + QLatin1Char('/') + row.file; }

QString UnsafePictureReason(const PictureRow& row) {
  if (!IsSafeExaminationId(row.id)) return QStringLiteral("检查编号不能用作文件夹名");
  if (!IsSafeFileName(row.file)) return QStringLiteral("文件名不安全");
  return QString();
}

bool SameFileContent(const QString& a, const QString& b) {
  // Pictures are read in pieces: a long file is not held whole twice.
  constexpr qint64 kPieceBytes = 1 << 16;
  QFile first(a);
  QFile second(b);
  if (!first.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ||
      !second.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || first.size() != second.size())
    return false;
  // One buffer per file, no larger than the file: an import compares every
  // picture it brings with the one here of its name.
  const qint64 piece = std::clamp<qint64>(first.size(), 1, kPieceBytes);
  QByteArray x(piece, Qt::Uninitialized);
  QByteArray y(piece, Qt::Uninitialized);
  for (;;) {
    const qint64 read = first.read(x.data(), piece);
    if (read < 0 || second.read(y.data(), piece) != read) return false;
    if (read == 0) return true;
    if (std::memcmp(x.constData(), y.constData(), size_t(read)) != 0) return false;
  }
}

namespace {

// "<stem>" and "<ext>" (with its dot, or empty) of a picture's file name.
std::pair<QString, QString> StemAndExtension(const QString& file) {
  const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
  if (dot <= 0) return {file, QString()};
  return {file.left(dot), file.mid(dot)};
}

// Bytes of the longest file name the file system takes.
constexpr int kFileNameBytes = 255;

}  // namespace

QString RenamedPictureName(const QString& file, const std::function<bool(const QString& name)>& taken) {
  auto [stem, extension] = StemAndExtension(file);
  for (int n = 2;; ++n) {
    const QString suffix = QLatin1Char('-') + QString::number(n) + extension;
    while (!stem.isEmpty() && (stem + suffix).toUtf8().size() > kFileNameBytes) stem.chop(1);
    const QString name = stem + suffix;
    if (!taken(name)) return name;
  }
}

QString PictureNameForId(const QString& file, const QString& sourceId, const QString& target) {
  if (target == sourceId || !file.startsWith(sourceId) || file.size() <= sourceId.size()) return file;
  const QChar next = file[sourceId.size()];
  return next == QLatin1Char('-') || next == QLatin1Char('.') ? target + file.mid(sourceId.size()) : file;
}

bool IsRenamedPictureName(const QString& name, const QString& file) {
  const auto [stem, extension] = StemAndExtension(file);
  if (!name.startsWith(stem + QLatin1Char('-')) || !name.endsWith(extension)) return false;
  const QString number = name.mid(stem.size() + 1, name.size() - stem.size() - 1 - extension.size());
  bool ok = false;
  return !number.isEmpty() && number.toInt(&ok) >= 2 && ok;
}

}  // namespace endo::app
