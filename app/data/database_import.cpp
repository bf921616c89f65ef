#include "app/data/database_import.h"

#include <QDate>
#include <QFileInfo>
#include <QVariant>
#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "app/data/database_schema.h"
#include "app/data/exam_store.h"
#include "app/data/picture_copies.h"
#include "app/data/store_files.h"
#include "platform/base/crash_point.h"
#include "platform/base/exception.h"
#include "platform/db/ado.h"
#include "platform/db/fields.h"

namespace endo::app {
namespace {

// The columns an import copies, "Id" first.
constexpr const char* kDataColumns[] = {"Id",   "xm",   "xb",     "nl",     "tel",  "Add_", "Cfz",  "Zyh",
                                        "Kb",   "Ch",   "Jcxm",   "Lczd",   "Jcys", "Sjys", "Zzys", "Zzyy",
                                        "Brzs", "Jcjg", "RecLst", "PicLst", "jcrq", "Ysk",  "Sjk"};
constexpr const char* kImageColumns[] = {"PROTOKOL",         "TARIH",    "CENE_NO",     "DIS_NO",
                                         "IS_KALITE_SINIFI", "IS_CINSI", "IS_ACIKLAMA", "picdata"};

QString Key(const QString& id, const QString& file) { return id + QLatin1Char('/') + file; }

// The patient and date that tell one examination from another of the same ID.
QString PatientKey(const QString& patient, const QDate& date) {
  return patient + QLatin1Char('\n') + date.toString(Qt::ISODate);
}

// The pictures of each examination here, by their bytes: whether one holds
// the bytes of a given file. Sizes tell most files apart without reading.
class Contents {
 public:
  explicit Contents(const std::map<QString, QStringList>& namesHere) : namesHere_(namesHere) {}

  bool Holds(const QString& id, const QString& file) {
    const qint64 size = QFileInfo(file).size();
    for (const auto& [otherSize, path] : FilesOf(id))
      if (otherSize == size && SameFileContent(file, path)) return true;
    return false;
  }
  // A picture this import brings: `file` holds its bytes.
  void Add(const QString& id, const QString& file) { FilesOf(id).emplace_back(QFileInfo(file).size(), file); }
  bool Any(const QString& id) { return !FilesOf(id).empty(); }

 private:
  std::vector<std::pair<qint64, QString>>& FilesOf(const QString& id) {
    auto [it, added] = files_.try_emplace(id);
    if (added) {
      const auto names = namesHere_.find(id);
      if (names != namesHere_.end() && IsSafeExaminationId(id))
        for (const QString& name : names->second)
          if (IsSafeFileName(name) && QFileInfo(PicturePath(id, name)).isFile())
            it->second.emplace_back(QFileInfo(PicturePath(id, name)).size(), PicturePath(id, name));
    }
    return it->second;
  }

  const std::map<QString, QStringList>& namesHere_;
  std::map<QString, std::vector<std::pair<qint64, QString>>> files_;
};

struct SourceExam {
  QString id;
  QString patient;
  QDate date;
  std::vector<QVariant> values;  // kDataColumns, in order
  QStringList texts;             // the same as text, "Id" left out
};

// Where a source examination goes here.
struct Decision {
  QString target;       // the examination here
  bool addRow = false;  // its record comes with it
};

class Import {
 public:
  Import(TADOConnection& own, TADOConnection& source, QString sourcePictures, std::function<void()> tick)
      : own_(own), source_(source), sourcePictures_(std::move(sourcePictures)), tick_(std::move(tick)) {
    if (!tick_) tick_ = [] {};
  }

  ImportReport Run() {
    if (const QStringList faults = SchemaFaults(source_); !faults.isEmpty())
      throw Exception(
          QStringLiteral("数据库不能被本程序使用（%1）").arg(faults.join(QStringLiteral("；"))).toStdString());
    ReadHere();
    ReadSource();
    Decide();
    PendingPictureCopies copies;
    try {
      PlanPictures(copies);
      Write();
    } catch (...) {
      copies.Discard();
      throw;
    }
    CrashPoint("import-database.committed");
    report_.notCopied << copies.Place();
    std::set<QString> filledIds;
    for (const auto& [id, file] : filled_)
      if (QFileInfo::exists(PicturePath(id, file))) filledIds.insert(id);
    report_.filledIn = static_cast<int>(filledIds.size());
    return report_;
  }

 private:
  void ReadHere() {
    TADOQuery ids;
    ids.SetConnection(&own_);
    ids.SQL()->SetText(QStringLiteral("select ID, xm, Jcrq from data"));
    ids.Open();
    for (ids.First(); !ids.Eof(); ids.Next()) {
      const QString id = ids.Fields().at(0)->AsString();
      const QString patient = ids.Fields().at(1)->AsString();
      const QDate date = ids.Fields().at(2)->AsDateTime().date();
      here_[id] = PatientKey(patient, date);
      byPatient_.emplace(PatientKey(patient, date), id);
      idsInUse_.insert(id);
    }
    ids.Close();
    for (const PictureRow& row : ReadPictureRows(own_)) {
      keysHere_.insert(Key(row.id, row.file));
      namesHere_[row.id] << row.file;
      idsInUse_.insert(row.id);
    }
  }

  void ReadSource() {
    TADOQuery read;
    read.SetConnection(&source_);
    read.SQL()->SetText(QStringLiteral("select * from data"));
    read.Open();
    std::set<QString> seen;
    for (read.First(); !read.Eof(); read.Next()) {
      tick_();
      SourceExam exam;
      exam.id = read.FieldByName(QStringLiteral("Id"))->AsString();
      idsInUse_.insert(exam.id);
      sourceIds_.insert(exam.id);
      // One record per ID: a second under the same ID would double it.
      if (!seen.insert(exam.id).second) continue;
      exam.patient = read.FieldByName(QStringLiteral("xm"))->AsString();
      exam.date = read.FieldByName(QStringLiteral("jcrq"))->AsDateTime().date();
      for (const char* column : kDataColumns) {
        const TField* field = read.FieldByName(QLatin1String(column));
        exam.values.push_back(field->Value());
        if (column != kDataColumns[0]) exam.texts << field->AsString();
      }
      exams_.push_back(std::move(exam));
    }
    read.Close();
    rows_ = ReadPictureRows(source_);
    for (const PictureRow& row : rows_) {
      sourceFiles_[row.id] << row.file;
      idsInUse_.insert(row.id);
    }
  }

  // Each source examination: here under its ID (the same patient and
  // date), recognised under another, new here under its ID, or new under a
  // free ID when another patient holds its ID.
  void Decide() {
    std::set<QString> claimed;  // examinations here a source examination is
    for (const SourceExam& exam : exams_) {
      if (!IsSafeExaminationId(exam.id)) {
        // No picture could ever be stored for it, nor could it be saved here.
        if (!report_.unsafeIds.contains(exam.id)) report_.unsafeIds << exam.id;
        continue;
      }
      const auto here = here_.find(exam.id);
      if (here != here_.end() && here->second == PatientKey(exam.patient, exam.date)) {
        decisions_[exam.id] = {exam.id, false};
        claimed.insert(exam.id);
      }
    }
    for (const SourceExam& exam : exams_) {
      tick_();
      if (!IsSafeExaminationId(exam.id) || decisions_.count(exam.id)) continue;
      if (const QString known = Recognised(exam, claimed); !known.isEmpty()) {
        decisions_[exam.id] = {known, false};
        claimed.insert(known);
      } else if (!here_.count(exam.id)) {
        decisions_[exam.id] = {exam.id, true};
      } else if (const QString free = FreeIdLike(exam.id); !free.isEmpty()) {
        decisions_[exam.id] = {free, true};
        idsInUse_.insert(free);
        report_.renumbered << QStringLiteral("%1 %2 已改为 %3 导入").arg(exam.patient, exam.id, free);
      } else if (!report_.unsafeIds.contains(exam.id)) {
        report_.unsafeIds << exam.id;
      }
    }
  }

  // The examination here, under another ID, that an earlier import made of
  // `exam`: the same patient and date, not claimed by another, and a picture
  // of the same bytes; when one of the two has no picture, the same record.
  QString Recognised(const SourceExam& exam, const std::set<QString>& claimed) {
    const auto [first, last] = byPatient_.equal_range(PatientKey(exam.patient, exam.date));
    std::vector<QString> candidates;
    for (auto it = first; it != last; ++it)
      if (it->second != exam.id && !claimed.count(it->second) && IsSafeExaminationId(it->second))
        candidates.push_back(it->second);
    if (candidates.empty()) return QString();
    QStringList pictures;  // the source's files of the examination
    for (const QString& file : sourceFiles_[exam.id])
      if (IsSafeFileName(file) && CheckSourcePicture(SourceFile(exam.id, file)) == SourcePicture::Plain)
        pictures << SourceFile(exam.id, file);
    for (const QString& id : candidates)
      for (const QString& picture : pictures)
        if (contents_.Holds(id, picture)) return id;
    for (const QString& id : candidates)
      if ((pictures.isEmpty() || !contents_.Any(id)) && SameRecord(exam, id)) return id;
    return QString();
  }

  bool SameRecord(const SourceExam& exam, const QString& id) {
    TADOQuery row;
    row.SetConnection(&own_);
    row.SQL()->SetText(QStringLiteral("select * from data where ID=:name"));
    row.Parameters()->ParamByName(QStringLiteral("name"))->SetValue(id);
    row.Open();
    if (row.Eof()) return false;
    QStringList texts;
    for (const char* column : kDataColumns)
      if (column != kDataColumns[0]) texts << row.FieldByName(QLatin1String(column))->AsString();
    return texts == exam.texts;
  }

  // The next free ID of the examination's date: its number above every
  // number of that date in use here or in the source.
  QString FreeIdLike(const QString& id) const { return NextFreeIdOfDate(id, idsInUse_); }

  QString SourceFile(const QString& id, const QString& file) const {
    return sourcePictures_ + QLatin1Char('/') + id + QLatin1Char('/') + file;
  }

  // The examination here a source picture row goes to; none when the
  // source's record of its examination stays out or another examination
  // here holds the ID of one the source saved no record of. An ID that
  // names no folder goes on, to be named with its pictures.
  std::optional<QString> Target(const QString& id) const {
    if (const auto d = decisions_.find(id); d != decisions_.end()) return d->second.target;
    if (!IsSafeExaminationId(id)) return id;
    if (sourceIds_.count(id) || here_.count(id)) return std::nullopt;
    return id;
  }

  void PlanPictures(PendingPictureCopies& copies) {
    // The names the source's pictures take here, so that a renamed one
    // takes none of them.
    std::set<QString> sourceNames;
    for (const PictureRow& row : rows_)
      if (const auto target = Target(row.id))
        sourceNames.insert(Key(*target, PictureNameForId(row.file, row.id, *target)));
    std::set<QString> decided;
    std::set<QString> chosen;  // names this import gives pictures it renames
    for (const PictureRow& row : rows_) {
      tick_();
      const auto target = Target(row.id);
      if (!target || !decided.insert(Key(row.id, row.file)).second) continue;
      if (const QString why = UnsafePictureReason(row); !why.isEmpty()) {
        // No file can ever answer such a row: it is left out.
        report_.notCopied << PictureRowText(row) + QStringLiteral("（") + why + QStringLiteral("）");
        continue;
      }
      const QString name = PictureNameForId(row.file, row.id, *target);
      if (const QString why = UnsafePictureReason({*target, name}); !why.isEmpty()) {
        report_.notCopied << PictureRowText(row) + QStringLiteral("（") + why + QStringLiteral("）");
        continue;
      }
      const QString origin = SourceFile(row.id, row.file);
      QString refused;
      const SourcePicture source = CheckSourcePicture(origin, &refused);
      if (source == SourcePicture::Refused) {
        // Only a plain file of the source's folder is its picture.
        report_.notCopied << origin + QStringLiteral("（") + refused + QStringLiteral("）");
        continue;
      }
      const bool hasSource = source == SourcePicture::Plain;
      const bool rowHere = keysHere_.count(Key(*target, name)) > 0;
      const QString here = PicturePath(*target, name);
      const auto keep = [&](const QString& as) { storedAs_[Key(row.id, row.file)] = {*target, as}; };
      if (!PathTaken(here)) {
        if (!hasSource) {
          report_.notCopied << origin + QStringLiteral("（源文件夹中没有此图像）");
          // A row kept without its file gets it from a later import.
          if (!rowHere) keep(name);
        } else if (rowHere) {
          copies.Copy(origin, *target, name);
          filled_.emplace_back(*target, name);
          contents_.Add(*target, origin);
        } else if (!contents_.Holds(*target, origin)) {
          copies.Copy(origin, *target, name);
          keep(name);
          contents_.Add(*target, origin);
        }
        continue;
      }
      // Without the source's file the two cannot be told apart: the one
      // here stands.
      if (!hasSource) {
        if (!rowHere) keep(name);
        continue;
      }
      const bool same = SameFileContent(origin, here);
      if (same && rowHere) continue;
      // Bytes a picture here holds, under whatever name, are here.
      if (contents_.Holds(*target, origin)) continue;
      if (same) {
        // A file no row names holds them: the row comes for it.
        keep(name);
        contents_.Add(*target, here);
        continue;
      }
      const QString renamed = RenamedPictureName(name, [&](const QString& candidate) {
        const QString path = PicturePath(*target, candidate);
        const QString key = Key(*target, candidate);
        return PathTaken(path) || PathTaken(PendingName(path)) || keysHere_.count(key) || sourceNames.count(key) ||
               chosen.count(key);
      });
      chosen.insert(Key(*target, renamed));
      copies.Copy(origin, *target, renamed);
      keep(renamed);
      contents_.Add(*target, origin);
      report_.renamed << PictureRowText(row) + QStringLiteral("，改名为 ") + renamed +
                             QStringLiteral("（本机已有同名的另一图像）");
    }
  }

  void Write() {
    TADOQuery read;
    read.SetConnection(&source_);
    TADOQuery write;
    write.SetConnection(&own_);
    own_.BeginTrans();
    try {
      write.SQL()->SetText(QStringLiteral("select * from data"));
      write.Open();
      for (const SourceExam& exam : exams_) {
        const auto d = decisions_.find(exam.id);
        if (d == decisions_.end() || !d->second.addRow) continue;
        write.Append();
        for (size_t i = 0; i < std::size(kDataColumns); ++i)
          write.FieldByName(QLatin1String(kDataColumns[i]))->SetValue(exam.values[i]);
        write.FieldByName(QStringLiteral("Id"))->SetAsString(d->second.target);
        write.Post();
        tick_();
      }
      write.Close();
      read.SQL()->SetText(QStringLiteral("select * from image1 order by RESIM_NO"));
      read.Open();
      write.SQL()->SetText(QStringLiteral("select * from image1"));
      write.Open();
      for (read.First(); !read.Eof(); read.Next()) {
        // A picture already here is not doubled; a row no file can answer
        // is left out; a row the source holds twice comes once.
        const auto stored = storedAs_.find(Key(read.FieldByName(QStringLiteral("PROTOKOL"))->AsString(),
                                               read.FieldByName(QStringLiteral("picdata"))->AsString()));
        if (stored == storedAs_.end()) continue;
        write.Append();
        for (const char* column : kImageColumns)
          write.FieldByName(QLatin1String(column))->SetValue(read.FieldByName(QLatin1String(column))->Value());
        write.FieldByName(QStringLiteral("PROTOKOL"))->SetAsString(stored->second.first);
        write.FieldByName(QStringLiteral("picdata"))->SetAsString(stored->second.second);
        write.Post();
        storedAs_.erase(stored);
        tick_();
      }
      write.Close();
      own_.CommitTrans();
    } catch (...) {
      write.Close();
      if (own_.InTransaction()) own_.RollbackTrans();
      throw;
    }
  }

  TADOConnection& own_;
  TADOConnection& source_;
  QString sourcePictures_;
  std::function<void()> tick_;
  ImportReport report_;

  std::map<QString, QString> here_;            // examination here -> PatientKey
  std::multimap<QString, QString> byPatient_;  // PatientKey -> examinations here
  std::set<QString> keysHere_;                 // id/file of every picture row here
  std::map<QString, QStringList> namesHere_;   // the file names of each examination's rows here
  std::set<QString> idsInUse_;                 // here and in the source, and those given out
  Contents contents_{namesHere_};

  std::vector<SourceExam> exams_;
  std::set<QString> sourceIds_;                              // the source's examinations with a record
  std::vector<PictureRow> rows_;                             // the source's picture rows, in RESIM_NO order
  std::map<QString, QStringList> sourceFiles_;               // the source's file names by examination
  std::map<QString, Decision> decisions_;                    // by source ID
  std::map<QString, std::pair<QString, QString>> storedAs_;  // source id/file -> examination and name here
  std::vector<std::pair<QString, QString>> filled_;          // rows here whose missing files come
};

}  // namespace

QString ImportReport::Message() const {
  QString text = QStringLiteral("数据导入成功,需退出重新启动系统!");
  if (!renumbered.isEmpty())
    text +=
        QStringLiteral("\n以下检查的编号本机已有其他患者使用，已改用新编号：\n") + renumbered.join(QLatin1Char('\n'));
  if (filledIn > 0) text += QStringLiteral("\n已导入过的 %1 个检查补齐了图像。").arg(filledIn);
  if (!unsafeIds.isEmpty())
    text += QStringLiteral("\n以下检查的编号不能用作图像文件夹名，没有导入：\n") + NotCopiedText(unsafeIds);
  if (!renamed.isEmpty()) text += QStringLiteral("\n以下图像已改名导入：\n") + NotCopiedText(renamed);
  if (!notCopied.isEmpty()) text += QStringLiteral("\n以下图像没有导入：\n") + NotCopiedText(notCopied);
  return text;
}

ImportReport ImportDatabase(TADOConnection& own, TADOConnection& source, const QString& sourcePictures,
                            const std::function<void()>& tick) {
  return Import(own, source, sourcePictures, tick).Run();
}

}  // namespace endo::app
