#include "app/data/database_import.h"

#include <QDate>
#include <QFileInfo>
#include <QVariant>
#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string_view>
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

// The columns an import copies, "Id" first, with the names the user knows
// their fields by.
struct DataColumn {
  const char* name;
  const char* caption;
};
constexpr DataColumn kDataColumns[] = {
    {"Id", "内窥检查编号"}, {"xm", "姓名"},       {"xb", "性别"},         {"nl", "年龄"},
    {"tel", "电话"},        {"Add_", "家庭地址"}, {"Cfz", "初复诊"},      {"Zyh", "住院(门诊)号"},
    {"Kb", "科别"},         {"Ch", "床号"},       {"Jcxm", "检查项目"},   {"Lczd", "临床诊断"},
    {"Jcys", "检查医生"},   {"Sjys", "送检医生"}, {"Zzys", "转诊医师"},   {"Zzyy", "超声诊断"},
    {"Brzs", "病人主诉"},   {"Jcjg", "检查所见"}, {"RecLst", "录像列表"}, {"PicLst", "图像列表"},
    {"jcrq", "检查日期"},   {"Ysk", "应收款"},    {"Sjk", "实交款"}};
constexpr const char* kImageColumns[] = {"PROTOKOL",         "TARIH",    "CENE_NO",     "DIS_NO",
                                         "IS_KALITE_SINIFI", "IS_CINSI", "IS_ACIKLAMA", "picdata"};

// Where a column's text stands in Record::texts ("Id" is not among them).
enum TextIndex { kName = 0, kSex = 1, kAge = 2, kItem = 9 };
static_assert(std::string_view(kDataColumns[kName + 1].name) == "xm" &&
              std::string_view(kDataColumns[kSex + 1].name) == "xb" &&
              std::string_view(kDataColumns[kAge + 1].name) == "nl" &&
              std::string_view(kDataColumns[kItem + 1].name) == "Jcxm");

QString Key(const QString& id, const QString& file) { return id + QLatin1Char('/') + file; }

// The pictures of the examinations here, by their bytes: whether one holds
// the bytes of a given file, and which do. Sizes tell most files apart
// without reading.
class Contents {
 public:
  explicit Contents(const std::map<QString, QStringList>& namesHere) : namesHere_(namesHere) {}

  bool Holds(const QString& id, const QString& file) {
    Index();
    const qint64 size = QFileInfo(file).size();
    for (const auto& [otherSize, path] : files_[id])
      if (otherSize == size && SameFileContent(file, path)) return true;
    return false;
  }
  // The examinations whose pictures hold the bytes of `file`, with how many
  // of their pictures do.
  std::map<QString, int> Holders(const QString& file) {
    Index();
    std::map<QString, int> holders;
    const auto [first, last] = bySize_.equal_range(QFileInfo(file).size());
    for (auto it = first; it != last; ++it)
      if (SameFileContent(file, it->second.second)) ++holders[it->second.first];
    return holders;
  }
  // A picture this import brings: `file` holds its bytes.
  void Add(const QString& id, const QString& file) {
    Index();
    Insert(id, file);
  }
  bool Any(const QString& id) {
    Index();
    const auto files = files_.find(id);
    return files != files_.end() && !files->second.empty();
  }

 private:
  void Index() {
    if (indexed_) return;
    indexed_ = true;
    for (const auto& [id, names] : namesHere_) {
      if (!IsSafeExaminationId(id)) continue;
      for (const QString& name : names)
        if (IsSafeFileName(name) && QFileInfo(PicturePath(id, name)).isFile()) Insert(id, PicturePath(id, name));
    }
  }
  void Insert(const QString& id, const QString& file) {
    const qint64 size = QFileInfo(file).size();
    files_[id].emplace_back(size, file);
    bySize_.emplace(size, std::make_pair(id, file));
  }

  const std::map<QString, QStringList>& namesHere_;
  bool indexed_ = false;
  std::map<QString, std::vector<std::pair<qint64, QString>>> files_;  // examination -> (size, file)
  std::multimap<qint64, std::pair<QString, QString>> bySize_;         // size -> (examination, file)
};

// A record of table data: its ID and its other columns as text.
struct Record {
  QString id;
  QStringList texts;  // kDataColumns but "Id", in order

  // The patient: name, sex and age.
  bool SamePatient(const Record& other) const {
    return texts[kName] == other.texts[kName] && texts[kSex] == other.texts[kSex] && texts[kAge] == other.texts[kAge];
  }
  bool SamePatientAndItem(const Record& other) const {
    return SamePatient(other) && texts[kItem] == other.texts[kItem];
  }
  // "王五 20261208-1"
  QString Named() const { return texts[kName] + QLatin1Char(' ') + id; }
};

// The text a field compares by: a date by its day, whatever form the
// database holds it in.
QString ComparedText(const TField* field) {
  if (field->DataType() == ftDate || field->DataType() == ftDateTime)
    return field->IsNull() ? QString() : field->AsDateTime().date().toString(Qt::ISODate);
  return field->AsString();
}

Record ReadRecord(const TDataSet& data) {
  Record record;
  record.id = data.FieldByName(QLatin1String(kDataColumns[0].name))->AsString();
  for (const DataColumn& column : kDataColumns)
    if (&column != &kDataColumns[0]) record.texts << ComparedText(data.FieldByName(QLatin1String(column.name)));
  return record;
}

struct SourceExam {
  Record record;
  std::vector<QVariant> values;  // kDataColumns, in order
  size_t first = 0;              // the first record of the source under its ID
  bool copy = false;             // a later record under its ID, the same as the first
  bool hasRows = false;          // the source holds picture rows of its ID (the first record)
  QStringList pictures;          // the files of those rows there
};

// Where a source examination goes here.
struct Decision {
  QString target;       // the examination here; empty: it stays out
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
    TADOQuery data;
    data.SetConnection(&own_);
    data.SQL()->SetText(QStringLiteral("select * from data"));
    data.Open();
    for (data.First(); !data.Eof(); data.Next()) {
      Record record = ReadRecord(data);
      idsInUse_.insert(record.id);
      // The first record under an ID is the one the program shows.
      here_.try_emplace(record.id, std::move(record));
    }
    data.Close();
    for (const auto& [id, record] : here_) byRecord_.emplace(record.texts.join(QChar(0)), id);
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
    std::map<QString, size_t> first;  // the first record under each ID
    for (read.First(); !read.Eof(); read.Next()) {
      tick_();
      SourceExam exam;
      exam.record = ReadRecord(read);
      for (const DataColumn& column : kDataColumns)
        exam.values.push_back(read.FieldByName(QLatin1String(column.name))->Value());
      idsInUse_.insert(exam.record.id);
      exam.first = first.try_emplace(exam.record.id, exams_.size()).first->second;
      // A record the source holds twice is one examination.
      exam.copy = exam.first != exams_.size() && exam.record.texts == exams_[exam.first].record.texts;
      exams_.push_back(std::move(exam));
    }
    read.Close();
    firstUnder_ = std::move(first);
    rows_ = ReadPictureRows(source_);
    for (const PictureRow& row : rows_) {
      idsInUse_.insert(row.id);
      const auto owner = firstUnder_.find(row.id);
      if (owner == firstUnder_.end()) continue;
      // The pictures of the examination, each file once.
      SourceExam& exam = exams_[owner->second];
      exam.hasRows = true;
      if (!IsSafeExaminationId(row.id) || !IsSafeFileName(row.file)) continue;
      const QString file = SourceFile(row.id, row.file);
      if (CheckSourcePicture(file) == SourcePicture::Plain && !exam.pictures.contains(file)) exam.pictures << file;
    }
  }

  // Each source examination: the one here that holds a picture of its
  // bytes; else the one here under its ID when one of the two holds no
  // picture and the patient and item are the same; else an earlier
  // import's copy of it under another ID (the same record, one of the two
  // without pictures); else new here, under its ID when that is free.
  void Decide() {
    decisions_.resize(exams_.size());
    std::set<QString> claimed;  // examinations here a source examination is
    const auto decide = [&](size_t i, const QString& target) {
      decisions_[i] = {target, false};
      claimed.insert(target);
    };
    const auto open = [&](size_t i) {
      return decisions_[i].target.isEmpty() && !exams_[i].copy && IsSafeExaminationId(exams_[i].record.id);
    };
    for (size_t i = 0; i < exams_.size(); ++i) {
      const QString& id = exams_[i].record.id;
      if (!IsSafeExaminationId(id) && !report_.unsafeIds.contains(id)) {
        // No picture could ever be stored for it, nor could it be saved here.
        report_.unsafeIds << id;
      }
      if (!open(i) || exams_[i].pictures.isEmpty()) continue;
      tick_();
      // The examination here that holds the most of its pictures, its own
      // ID first. Pictures here without a record are no examination yet:
      // its record comes to them as to any ID it finds free.
      std::map<QString, int> shared;
      for (const QString& picture : exams_[i].pictures)
        for (const auto& [holder, count] : contents_.Holders(picture))
          if (here_.count(holder)) shared[holder] += count;
      const auto best = std::max_element(shared.begin(), shared.end(), [&](const auto& a, const auto& b) {
        return std::make_pair(a.first == id, a.second) < std::make_pair(b.first == id, b.second);
      });
      if (best != shared.end()) decide(i, best->first);
    }
    for (size_t i = 0; i < exams_.size(); ++i) {
      const SourceExam& exam = exams_[i];
      const auto here = here_.find(exam.record.id);
      if (open(i) && here != here_.end() && !claimed.count(here->first) &&
          (exam.pictures.isEmpty() || !contents_.Any(here->first)) && exam.record.SamePatientAndItem(here->second))
        decide(i, here->first);
    }
    for (size_t i = 0; i < exams_.size(); ++i) {
      if (!open(i)) continue;
      const auto [first, last] = byRecord_.equal_range(exams_[i].record.texts.join(QChar(0)));
      for (auto it = first; it != last; ++it)
        if (!claimed.count(it->second) && IsSafeExaminationId(it->second) &&
            (exams_[i].pictures.isEmpty() || !contents_.Any(it->second))) {
          decide(i, it->second);
          break;
        }
    }
    for (size_t i = 0; i < exams_.size(); ++i) {
      tick_();
      if (!open(i)) continue;
      const Record& record = exams_[i].record;
      const auto here = here_.find(record.id);
      if (exams_[i].first == i && here == here_.end()) {
        decisions_[i] = {record.id, true};
        continue;
      }
      const QString free = FreeIdLike(record.id);
      if (free.isEmpty()) {
        if (!report_.unsafeIds.contains(record.id)) report_.unsafeIds << record.id;
        continue;
      }
      decisions_[i] = {free, true};
      idsInUse_.insert(free);
      QStringList& list = exams_[i].first != i               ? report_.renumberedInSource
                          : record.SamePatient(here->second) ? report_.renumberedSamePatient
                                                             : report_.renumbered;
      list << QStringLiteral("%1 %2 已改为 %3 导入").arg(record.texts[kName], record.id, free);
    }
    for (size_t i = 0; i < exams_.size(); ++i)
      if (exams_[i].copy) decisions_[i] = {decisions_[exams_[i].first].target, false};
    NameDifferences();
    NameSharedIds();
  }

  // A source examination taken for one here whose record differs: the
  // record here stays, and the fields that differ are named.
  void NameDifferences() {
    for (size_t i = 0; i < exams_.size(); ++i) {
      const Decision& d = decisions_[i];
      if (d.target.isEmpty() || d.addRow || exams_[i].copy) continue;
      const auto here = here_.find(d.target);
      if (here == here_.end()) continue;
      const Record& theirs = exams_[i].record;
      QStringList fields;
      for (qsizetype n = 0; n < theirs.texts.size(); ++n)
        if (theirs.texts[n] != here->second.texts[n]) fields << QString::fromUtf8(kDataColumns[n + 1].caption);
      if (!fields.isEmpty())
        report_.recordsKept << QStringLiteral("%1 与备份中的 %2 不同：%3")
                                   .arg(here->second.Named(), theirs.Named(), fields.join(QStringLiteral("、")));
    }
  }

  // IDs the source holds several records under, whose pictures it cannot
  // tell apart: they go with the first record. Said when a record of such
  // an ID comes in.
  void NameSharedIds() {
    std::map<size_t, std::vector<size_t>> groups;  // first record -> every record under its ID
    for (size_t i = 0; i < exams_.size(); ++i) groups[exams_[i].first].push_back(i);
    for (const auto& [first, records] : groups) {
      const QString& id = exams_[first].record.id;
      if (records.size() < 2 || !exams_[first].hasRows ||
          std::none_of(records.begin(), records.end(), [&](size_t i) { return decisions_[i].addRow; }))
        continue;
      QStringList patients;
      for (size_t i : records)
        if (!exams_[i].copy) patients << exams_[i].record.texts[kName];
      if (patients.size() < 2) continue;
      const Decision& d = decisions_[first];
      report_.sharedIds << QStringLiteral("%1：%2，图像归入 %3 %4")
                               .arg(id, patients.join(QStringLiteral("、")), exams_[first].record.texts[kName],
                                    d.target.isEmpty() ? id : d.target);
    }
  }

  // The next free ID of the examination's date: its number above every
  // number of that date in use here or in the source.
  QString FreeIdLike(const QString& id) const { return NextFreeIdOfDate(id, idsInUse_); }

  QString SourceFile(const QString& id, const QString& file) const {
    return sourcePictures_ + QLatin1Char('/') + id + QLatin1Char('/') + file;
  }

  // The examination here a source picture row goes to; none when the
  // source's record of its examination stays out or an examination here
  // holds the ID of one the source saved no record of. An ID that names no
  // folder goes on, to be named with its pictures.
  std::optional<QString> Target(const QString& id) const {
    if (const auto first = firstUnder_.find(id); first != firstUnder_.end()) {
      if (const QString& target = decisions_[first->second].target; !target.isEmpty()) return target;
      if (!IsSafeExaminationId(id)) return id;
      return std::nullopt;
    }
    if (!IsSafeExaminationId(id)) return id;
    if (here_.count(id)) return std::nullopt;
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
      if (!decided.insert(Key(row.id, row.file)).second) continue;
      if (!target) {
        if (!firstUnder_.count(row.id)) NameOrphan(row);
        continue;
      }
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
      // A pipe or a link here under the name is named as what it is; it
      // was not opened, and stays.
      report_.renamed << PictureRowText(row) + QStringLiteral("，改名为 ") + renamed +
                             (IsPlainFile(here) ? QStringLiteral("（本机已有同名的另一图像）")
                                                : QStringLiteral("（本机的同名文件不是普通图像文件，留在原处）"));
    }
  }

  // A picture of an examination the source holds no record of, whose ID
  // an examination here holds: whose it is the source cannot say, so it
  // stays out, and is named unless that examination holds its bytes.
  void NameOrphan(const PictureRow& row) {
    if (!UnsafePictureReason(row).isEmpty()) return;
    const QString origin = SourceFile(row.id, row.file);
    if (CheckSourcePicture(origin) == SourcePicture::Plain && contents_.Holds(row.id, origin)) return;
    report_.notCopied << PictureRowText(row) +
                             QStringLiteral("（本机已有此编号的检查，备份中没有此图像所属检查的记录）");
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
      for (size_t i = 0; i < exams_.size(); ++i) {
        const Decision& d = decisions_[i];
        if (!d.addRow) continue;
        write.Append();
        for (size_t n = 0; n < std::size(kDataColumns); ++n)
          write.FieldByName(QLatin1String(kDataColumns[n].name))->SetValue(exams_[i].values[n]);
        write.FieldByName(QStringLiteral("Id"))->SetAsString(d.target);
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

  std::map<QString, Record> here_;            // the first record here under each ID
  std::multimap<QString, QString> byRecord_;  // the texts of a record here -> its ID
  std::set<QString> keysHere_;                // id/file of every picture row here
  std::map<QString, QStringList> namesHere_;  // the file names of each examination's rows here
  std::set<QString> idsInUse_;                // here and in the source, and those given out
  Contents contents_{namesHere_};

  std::vector<SourceExam> exams_;                            // the source's records, in its order
  std::map<QString, size_t> firstUnder_;                     // the first record of the source under each ID
  std::vector<PictureRow> rows_;                             // the source's picture rows, in RESIM_NO order
  std::vector<Decision> decisions_;                          // by record of exams_
  std::map<QString, std::pair<QString, QString>> storedAs_;  // source id/file -> examination and name here
  std::vector<std::pair<QString, QString>> filled_;          // rows here whose missing files come
};

}  // namespace

QString ImportReport::Message() const {
  QString text = QStringLiteral("数据导入成功,需退出重新启动系统!");
  if (!renumbered.isEmpty())
    text +=
        QStringLiteral("\n以下检查的编号本机已有其他患者使用，已改用新编号：\n") + renumbered.join(QLatin1Char('\n'));
  if (!renumberedSamePatient.isEmpty())
    text += QStringLiteral("\n以下检查的编号本机已有同一患者的另一检查使用，已改用新编号：\n") +
            renumberedSamePatient.join(QLatin1Char('\n'));
  if (!renumberedInSource.isEmpty())
    text += QStringLiteral("\n以下检查在备份中与另一检查同用一个编号，已改用新编号：\n") +
            renumberedInSource.join(QLatin1Char('\n'));
  if (!sharedIds.isEmpty())
    text += QStringLiteral("\n备份中以下编号下有多个检查，分不出该编号下的图像属于哪个检查，图像已归入第一个检查：\n") +
            sharedIds.join(QLatin1Char('\n'));
  if (!recordsKept.isEmpty())
    text += QStringLiteral("\n以下检查本机已有，备份中的记录与本机的不同，保留了本机的记录：\n") +
            recordsKept.join(QLatin1Char('\n'));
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
