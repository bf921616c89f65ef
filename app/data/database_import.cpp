#include "app/data/database_import.h"

#include <QDate>
#include <QDateTime>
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
#include "app/data/examination_identity.h"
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
enum TextIndex { kName = 0, kSex = 1, kAge = 2, kItem = 9, kDate = 19 };
static_assert(std::string_view(kDataColumns[kName + 1].name) == "xm" &&
              std::string_view(kDataColumns[kSex + 1].name) == "xb" &&
              std::string_view(kDataColumns[kAge + 1].name) == "nl" &&
              std::string_view(kDataColumns[kItem + 1].name) == "Jcxm" &&
              std::string_view(kDataColumns[kDate + 1].name) == "jcrq");

QString Key(const QString& id, const QString& file) { return id + QLatin1Char('/') + file; }

// A record of table data: its ID and its other columns as text.
struct Record {
  QString id;
  QStringList texts;  // kDataColumns but "Id", in order

  // The patient: name, sex and age.
  bool SamePatient(const Record& other) const {
    return texts[kName] == other.texts[kName] && texts[kSex] == other.texts[kSex] && texts[kAge] == other.texts[kAge];
  }
  // Every field but the ID, and every field, as one text to look a record
  // up by.
  QString Fields() const { return texts.join(QChar(0)); }
  QString FieldsAndId() const { return id + QChar(0) + Fields(); }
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

// A picture row of either database with its identities.
struct PictureEntry {
  qint64 resimNo = 0;
  PictureRow row;
  QString examUid;
  QString picUid;
  QDateTime tarih;  // the capture time of a row of a derived identity, when it holds one
};

std::vector<PictureEntry> ReadPictureEntries(TADOConnection& connection, const DatabaseIdentities& ids) {
  std::vector<PictureEntry> entries;
  TADOQuery query;
  query.SetConnection(&connection);
  query.SQL()->SetText(QStringLiteral("select RESIM_NO, PROTOKOL, PicData, TARIH from image1 order by RESIM_NO"));
  query.Open();
  for (query.First(); !query.Eof(); query.Next()) {
    PictureEntry entry{query.Fields().at(0)->AsLargeInt(),
                       {query.Fields().at(1)->AsString(), query.Fields().at(2)->AsString()},
                       {},
                       {},
                       {}};
    if (const auto known = ids.pictures.find(entry.resimNo); known != ids.pictures.end()) {
      entry.examUid = known->second.examUid;
      entry.picUid = known->second.picUid;
    }
    // Only a picture written before identities is ever compared by it.
    if (IsDerivedIdentity(entry.picUid) && !query.Fields().at(3)->IsNull())
      entry.tarih = query.Fields().at(3)->AsDateTime();
    entries.push_back(std::move(entry));
  }
  return entries;
}

struct HereExam {
  Record record;
  QString uid;
  qint64 index = 0;  // data.Index
};

struct SourceExam {
  Record record;
  std::vector<QVariant> values;  // kDataColumns, in order
  QString uid;
  size_t first = 0;          // the first record of the source under its ID
  bool copy = false;         // an earlier record of the source carries its identity
  std::vector<size_t> rows;  // its picture rows in the source (rows_)
};

// Where a source examination goes here.
struct Decision {
  QString target;              // the examination's ID here; empty: it stays out
  bool addRow = false;         // its record comes with it
  QString uid;                 // the identity its record and rows carry here
  std::optional<size_t> here;  // the examination here it is (here_)
  bool removedHere = false;    // deleted here: it stays out
};

// Where a source picture row goes here.
struct Stored {
  QString id, file, examUid, picUid;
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
    // A database here without the identity columns (the start could not
    // add them) gets them first; records and rows an earlier program wrote
    // without identities get theirs in the import's transaction.
    if (!HasIdentityColumns(own_)) EnsureIdentities(own_);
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
    hereIds_ = ReadIdentities(own_);
    const DatabaseIdentities& ids = hereIds_;
    TADOQuery data;
    data.SetConnection(&own_);
    data.SQL()->SetText(QStringLiteral("select * from data order by [Index]"));
    data.Open();
    for (data.First(); !data.Eof(); data.Next()) {
      HereExam exam{ReadRecord(data), {}, data.FieldByName(QStringLiteral("Index"))->AsLargeInt()};
      if (const auto uid = ids.examinations.find(exam.index); uid != ids.examinations.end()) exam.uid = uid->second;
      idsInUse_.Insert(exam.record.id);
      // The first record under an ID is the one the program shows.
      firstHereUnder_.try_emplace(exam.record.id, here_.size());
      hereByUid_.try_emplace(exam.uid, here_.size());
      here_.push_back(std::move(exam));
    }
    data.Close();
    for (const HereExam& exam : here_) uidAfter_.emplace(exam.uid, exam.uid);
    hereRows_ = ReadPictureEntries(own_, ids);
    for (size_t n = 0; n < hereRows_.size(); ++n) {
      const PictureEntry& entry = hereRows_[n];
      keysHere_.insert(Key(entry.row.id, entry.row.file));
      idsInUse_.Insert(entry.row.id);
      uidsUnder_[entry.row.id].insert(entry.examUid);
      picHere_.try_emplace(entry.picUid, n);
      rowsOf_[entry.examUid].push_back(n);
    }
    // Examinations of derived identities, by what their copies share.
    for (size_t h = 0; h < here_.size(); ++h) {
      const HereExam& exam = here_[h];
      if (!IsDerivedIdentity(exam.uid) || hereByUid_.at(exam.uid) != h) continue;
      hereByFieldsAndId_[exam.record.FieldsAndId()].push_back(h);
      if (RowsHereOf(exam.uid).empty()) hereWithoutPictures_[exam.record.Fields()].push_back(h);
    }
    removedExams_ = ReadRemovedExaminations(own_);
    for (const RemovedPicture& removed : ReadRemovedPictures(own_)) {
      removed_.insert(removed.picUid);
      if (!removed.digest.isEmpty()) removedDigests_[removed.examUid].insert(removed.digest);
    }
  }

  void ReadSource() {
    const DatabaseIdentities ids = ReadIdentities(source_, sourcePictures_);
    TADOQuery read;
    read.SetConnection(&source_);
    read.SQL()->SetText(QStringLiteral("select * from data order by [Index]"));
    read.Open();
    std::map<QString, size_t> first;  // the first record under each ID
    for (read.First(); !read.Eof(); read.Next()) {
      tick_();
      SourceExam exam;
      exam.record = ReadRecord(read);
      for (const DataColumn& column : kDataColumns)
        exam.values.push_back(read.FieldByName(QLatin1String(column.name))->Value());
      if (const auto uid = ids.examinations.find(read.FieldByName(QStringLiteral("Index"))->AsLargeInt());
          uid != ids.examinations.end())
        exam.uid = uid->second;
      idsInUse_.Insert(exam.record.id);
      exam.first = first.try_emplace(exam.record.id, exams_.size()).first->second;
      // A record the source holds twice is one examination.
      exam.copy = !sourceByUid_.try_emplace(exam.uid, exams_.size()).second;
      exams_.push_back(std::move(exam));
    }
    read.Close();
    rows_ = ReadPictureEntries(source_, ids);
    for (size_t n = 0; n < rows_.size(); ++n) {
      idsInUse_.Insert(rows_[n].row.id);
      if (const auto exam = sourceByUid_.find(rows_[n].examUid); exam != sourceByUid_.end())
        exams_[exam->second].rows.push_back(n);
    }
  }

  bool Open(size_t i) const {
    return decisions_[i].target.isEmpty() && !decisions_[i].removedHere && !exams_[i].copy &&
           IsSafeExaminationId(exams_[i].record.id);
  }

  // Whether an examination here other than `uid` uses the ID: a record, or
  // picture rows of another identity.
  bool UsedHere(const QString& id, const QString& uid) const {
    if (firstHereUnder_.count(id)) return true;
    const auto under = uidsUnder_.find(id);
    return under != uidsUnder_.end() &&
           std::any_of(under->second.begin(), under->second.end(), [&](const QString& other) { return other != uid; });
  }

  void Decide() {
    decisions_.resize(exams_.size());
    std::set<size_t> claimed;  // examinations here a source examination is
    for (size_t i = 0; i < exams_.size(); ++i) {
      const QString& id = exams_[i].record.id;
      if (!IsSafeExaminationId(id) && !report_.unsafeIds.contains(id)) {
        // No picture could ever be stored for it, nor could it be saved here.
        report_.unsafeIds << id;
      }
      if (exams_[i].copy) continue;
      if (const auto here = hereByUid_.find(exams_[i].uid); here != hereByUid_.end()) {
        decisions_[i] = {here_[here->second].record.id, false, exams_[i].uid, here->second};
        claimed.insert(here->second);
      } else if (const auto removed = removedExams_.find(exams_[i].uid); removed != removedExams_.end()) {
        // Deleted here: its record and pictures stay out, whatever the
        // source changed in it since. Named as it was here.
        decisions_[i].removedHere = true;
        report_.removedExaminations << (removed->second.name.isEmpty() ? exams_[i].record.texts[kName]
                                                                       : removed->second.name) +
                                           QLatin1Char(' ') + removed->second.id;
      }
    }
    MatchDerivedCopies(claimed);
    for (size_t i = 0; i < exams_.size(); ++i) {
      tick_();
      if (!Open(i)) continue;
      const Record& record = exams_[i].record;
      if (exams_[i].first == i && !UsedHere(record.id, exams_[i].uid)) {
        decisions_[i] = {record.id, true, exams_[i].uid, std::nullopt};
        continue;
      }
      const QString free = idsInUse_.NextFree(record.id);
      if (free.isEmpty()) {
        if (!report_.unsafeIds.contains(record.id)) report_.unsafeIds << record.id;
        continue;
      }
      decisions_[i] = {free, true, exams_[i].uid, std::nullopt};
      idsInUse_.Insert(free);
      // One that may be an examination here is named as such below.
      if (doubtful_.count(i)) continue;
      const auto here = firstHereUnder_.find(record.id);
      QStringList& list = exams_[i].first != i ? report_.renumberedInSource
                          : here != firstHereUnder_.end() && record.SamePatient(here_[here->second].record)
                              ? report_.renumberedSamePatient
                              : report_.renumbered;
      list << QStringLiteral("%1 %2 已改为 %3 导入").arg(record.texts[kName], record.id, free);
    }
    for (size_t i = 0; i < exams_.size(); ++i)
      if (exams_[i].copy) {
        decisions_[i] = decisions_[sourceByUid_.at(exams_[i].uid)];
        decisions_[i].addRow = false;
      }
    for (const auto& [i, h] : doubtfulPairs_) {
      const QString& target = decisions_[i].target;
      report_.uncertain << QStringLiteral("%1%2与本机的 %3")
                               .arg(exams_[i].record.Named(),
                                    target.isEmpty() || target == exams_[i].record.id
                                        ? QStringLiteral(" ")
                                        : QStringLiteral("（已改为 %1 导入）").arg(target),
                                    here_[h].record.Named());
    }
    NameDifferences();
    NameSharedIds();
  }

  // Copies of one examination exchanged before identities carry two
  // derived identities where the upgrade could not know them for one: its
  // first picture deleted on one side, or pictures taken on both sides
  // since a copy without them was exchanged. Between source examinations
  // that no identity matched and examinations here, both of derived
  // identities:
  // - they are one when they share a picture (for a picture written before
  //   identities: its name after the ID, capture time and bytes together,
  //   which its identity is derived from); a picture's bytes alone never
  //   make two one;
  // - else records under one ID whose fields are all the same are one,
  //   whatever pictures each holds;
  // - only when each is the other's only such examination: in doubt they
  //   stay two, and the pair is named;
  // - records without pictures whose fields are all the same under other
  //   IDs may be one and cannot be told: they stay two, and the pair is
  //   named.
  // The one here then takes the smaller of the two identities, so that
  // both workstations come to hold one. Each is looked up by what
  // identifies it; no examination is paired with every other.
  void MatchDerivedCopies(std::set<size_t>& claimed) {
    const auto derivedHere = [&](const QString& uid) -> std::optional<size_t> {
      const auto h = hereByUid_.find(uid);
      if (h == hereByUid_.end() || !IsDerivedIdentity(uid) || claimed.count(h->second)) return std::nullopt;
      return h->second;
    };
    const auto open = [&](size_t i) { return Open(i) && IsDerivedIdentity(exams_[i].uid) && !doubtful_.count(i); };
    std::map<size_t, std::set<size_t>> byPicture;
    for (size_t i = 0; i < exams_.size(); ++i) {
      if (!open(i)) continue;
      for (size_t n : exams_[i].rows)
        if (const auto here = picHere_.find(rows_[n].picUid); here != picHere_.end())
          if (const auto h = derivedHere(hereRows_[here->second].examUid)) byPicture[i].insert(*h);
    }
    Pair(byPicture, claimed);
    std::map<size_t, std::set<size_t>> byRecord;
    for (size_t i = 0; i < exams_.size(); ++i) {
      if (!open(i)) continue;
      if (const auto same = hereByFieldsAndId_.find(exams_[i].record.FieldsAndId()); same != hereByFieldsAndId_.end())
        for (size_t h : same->second)
          if (derivedHere(here_[h].uid)) byRecord[i].insert(h);
    }
    Pair(byRecord, claimed);
    for (size_t i = 0; i < exams_.size(); ++i) {
      if (!open(i) || !exams_[i].rows.empty()) continue;
      // Named also where the one here is another source examination's.
      if (const auto same = hereWithoutPictures_.find(exams_[i].record.Fields()); same != hereWithoutPictures_.end())
        for (size_t h : same->second) {
          doubtful_.insert(i);
          doubtfulPairs_.emplace_back(i, h);
        }
    }
  }

  // Takes each source examination for the one examination here it was
  // found to be, where that one was found for no other; the rest are in
  // doubt.
  void Pair(const std::map<size_t, std::set<size_t>>& found, std::set<size_t>& claimed) {
    std::map<size_t, int> perHere;
    for (const auto& [i, hs] : found)
      for (size_t h : hs) ++perHere[h];
    for (const auto& [i, hs] : found) {
      if (hs.size() == 1 && perHere[*hs.begin()] == 1) {
        const size_t h = *hs.begin();
        // Both workstations come to carry the smaller identity.
        const QString uid = std::min(exams_[i].uid, here_[h].uid);
        decisions_[i] = {here_[h].record.id, false, uid, h};
        uidAfter_[here_[h].uid] = uid;
        if (uid != here_[h].uid) report_.identitiesJoined[here_[h].uid] = uid;
        claimed.insert(h);
        continue;
      }
      doubtful_.insert(i);
      for (size_t h : hs) doubtfulPairs_.emplace_back(i, h);
    }
  }

  const std::vector<size_t>& RowsHereOf(const QString& uid) const {
    static const std::vector<size_t> none;
    const auto rows = rowsOf_.find(uid);
    return rows == rowsOf_.end() ? none : rows->second;
  }

  // A source examination taken for one here whose record differs: the
  // record here stays, and the fields that differ are named.
  void NameDifferences() {
    for (size_t i = 0; i < exams_.size(); ++i) {
      const Decision& d = decisions_[i];
      if (!d.here || exams_[i].copy) continue;
      const Record& mine = here_[*d.here].record;
      const Record& theirs = exams_[i].record;
      QStringList fields;
      for (qsizetype n = 0; n < theirs.texts.size(); ++n)
        if (theirs.texts[n] != mine.texts[n]) fields << QString::fromUtf8(kDataColumns[n + 1].caption);
      if (!fields.isEmpty())
        report_.recordsKept << QStringLiteral("%1 与备份中的 %2 不同：%3")
                                   .arg(mine.Named(), theirs.Named(), fields.join(QStringLiteral("、")));
    }
  }

  // IDs a source written before identities holds several records under:
  // the derivation gave the pictures under the ID to the first record, as
  // that program showed them, but whose they are it cannot say. Said when
  // a record of such an ID comes in.
  void NameSharedIds() {
    std::map<size_t, std::vector<size_t>> groups;  // first record -> every record under its ID
    for (size_t i = 0; i < exams_.size(); ++i) groups[exams_[i].first].push_back(i);
    for (const auto& [first, records] : groups) {
      const SourceExam& exam = exams_[first];
      if (records.size() < 2 || !IsDerivedIdentity(exam.uid) ||
          std::none_of(exam.rows.begin(), exam.rows.end(),
                       [&](size_t n) { return rows_[n].row.id == exam.record.id; }) ||
          std::none_of(records.begin(), records.end(), [&](size_t i) { return decisions_[i].addRow; }))
        continue;
      QStringList patients;
      for (size_t i : records)
        if (!exams_[i].copy) patients << exams_[i].record.texts[kName];
      if (patients.size() < 2) continue;
      const Decision& d = decisions_[first];
      report_.sharedIds << QStringLiteral("%1：%2，图像归入 %3 %4")
                               .arg(exam.record.id, patients.join(QStringLiteral("、")), exam.record.texts[kName],
                                    d.target.isEmpty() ? exam.record.id : d.target);
    }
  }

  QString SourceFile(const PictureRow& row) const {
    return sourcePictures_ + QLatin1Char('/') + row.id + QLatin1Char('/') + row.file;
  }
  static QString HereFile(const PictureRow& row) { return PicturePath(row.id, row.file); }
  static bool IsPlainPicture(const PictureRow& row) { return UnsafePictureReason(row).isEmpty(); }

  // Where a source picture row goes: the examination here (its ID and the
  // identity it carries there, and the examination here it is, if any).
  struct Place {
    QString target, uid;
    std::optional<size_t> here;
  };
  std::optional<Place> PlaceOf(const PictureEntry& entry) const {
    if (const auto exam = sourceByUid_.find(entry.examUid); exam != sourceByUid_.end()) {
      const Decision& d = decisions_[exam->second];
      if (d.target.isEmpty()) return std::nullopt;
      return Place{d.target, d.uid, d.here};
    }
    // A row of an examination the source holds no record of is the
    // picture of one here that carries its identity.
    if (const auto here = hereByUid_.find(entry.examUid); here != hereByUid_.end())
      return Place{here_[here->second].record.id, uidAfter_.at(entry.examUid), here->second};
    return std::nullopt;
  }

  void PlanPictures(PendingPictureCopies& copies) {
    // The names the source's pictures take here, so that a renamed one
    // takes none of them.
    std::set<QString> sourceNames;
    for (const PictureEntry& entry : rows_)
      if (const auto place = PlaceOf(entry))
        sourceNames.insert(Key(place->target, PictureNameForId(entry.row.file, entry.row.id, place->target)));
    std::set<QString> decided;
    std::set<QString> chosen;      // names this import gives pictures
    std::set<size_t> matchedHere;  // pictures here of derived identities a source picture is
    for (const PictureEntry& entry : rows_) {
      tick_();
      const PictureRow& row = entry.row;
      if (!decided.insert(Key(row.id, row.file)).second) continue;
      if (const QString why = UnsafePictureReason(row); !why.isEmpty()) {
        // No file can ever answer such a row: it is left out.
        report_.notCopied << PictureRowText(row) + QStringLiteral("（") + why + QStringLiteral("）");
        continue;
      }
      const auto place = PlaceOf(entry);
      if (!place) {
        if (!sourceByUid_.count(entry.examUid) && !picHere_.count(entry.picUid)) NameOrphan(row);
        continue;
      }
      const QString name = PictureNameForId(row.file, row.id, place->target);
      if (const QString why = UnsafePictureReason({place->target, name}); !why.isEmpty()) {
        report_.notCopied << PictureRowText(row) + QStringLiteral("（") + why + QStringLiteral("）");
        continue;
      }
      const QString origin = SourceFile(row);
      QString refused;
      const SourcePicture source = CheckSourcePicture(origin, &refused);
      if (source == SourcePicture::Refused) {
        // Only a plain file of the source's folder is its picture.
        report_.notCopied << origin + QStringLiteral("（") + refused + QStringLiteral("）");
        continue;
      }
      const bool hasSource = source == SourcePicture::Plain;
      // A row here without its file gets it.
      const auto fill = [&](const PictureRow& mine) {
        if (!IsPlainPicture(mine) || PathTaken(HereFile(mine)) || chosen.count(Key(mine.id, mine.file))) return;
        if (hasSource) {
          copies.Copy(origin, mine.id, mine.file);
          filled_.emplace_back(mine.id, mine.file);
          chosen.insert(Key(mine.id, mine.file));
        } else {
          report_.notCopied << origin + QStringLiteral("（源文件夹中没有此图像）");
        }
      };
      if (const auto here = picHere_.find(entry.picUid); here != picHere_.end()) {
        // The picture is here.
        fill(hereRows_[here->second].row);
        continue;
      }
      // A picture deleted here is named as it was here.
      const QString asHere = PictureRowText({place->target, name});
      if (removed_.count(entry.picUid)) {
        report_.removedHere << asHere;
        continue;
      }
      if (place->here && IsDerivedIdentity(entry.picUid)) {
        // Written before identities: inside the examination known to be
        // the same, a picture here of a derived identity taken at the same
        // time is it when it has its bytes (an earlier import gave it
        // another name), or when one of the two lacks its file and it has
        // its name (that identity had no bytes to be derived from); and so
        // is one deleted here with its bytes.
        const QString& uid = here_[*place->here].uid;
        const auto& mine = RowsHereOf(uid);
        const auto sameTime = [&](size_t n) {
          const PictureEntry& other = hereRows_[n];
          return !matchedHere.count(n) && IsDerivedIdentity(other.picUid) && IsPlainPicture(other.row) &&
                 other.tarih == entry.tarih;
        };
        const auto same = std::find_if(mine.begin(), mine.end(), [&](size_t n) {
          return hasSource && sameTime(n) && SameFileContent(origin, HereFile(hereRows_[n].row));
        });
        if (same != mine.end()) {
          matchedHere.insert(*same);
          continue;
        }
        const auto named = std::find_if(mine.begin(), mine.end(), [&](size_t n) {
          const PictureRow& other = hereRows_[n].row;
          return sameTime(n) && other.id == place->target && other.file == name &&
                 (!hasSource || !PathTaken(HereFile(other)));
        });
        if (named != mine.end()) {
          matchedHere.insert(*named);
          fill(hereRows_[*named].row);
          continue;
        }
        if (const auto digests = removedDigests_.find(uid);
            hasSource && digests != removedDigests_.end() && digests->second.count(FileDigest(origin))) {
          report_.removedHere << asHere;
          continue;
        }
      }
      // A new picture of the examination.
      const auto taken = [&](const QString& candidate) {
        const QString path = PicturePath(place->target, candidate);
        const QString key = Key(place->target, candidate);
        return PathTaken(path) || PathTaken(PendingName(path)) || keysHere_.count(key) || chosen.count(key);
      };
      const auto keep = [&](const QString& as) {
        storedAs_[entry.resimNo] = {place->target, as, place->uid, entry.picUid};
        chosen.insert(Key(place->target, as));
      };
      const QString here = PicturePath(place->target, name);
      if (!taken(name)) {
        if (hasSource) {
          copies.Copy(origin, place->target, name);
        } else {
          // A row kept without its file gets it from a later import.
          report_.notCopied << origin + QStringLiteral("（源文件夹中没有此图像）");
        }
        keep(name);
        continue;
      }
      if (!hasSource) {
        report_.notCopied << origin + QStringLiteral("（源文件夹中没有此图像）");
        continue;
      }
      if (!keysHere_.count(Key(place->target, name)) && !chosen.count(Key(place->target, name)) &&
          !PathTaken(PendingName(here)) && SameFileContent(origin, here)) {
        // A file no row names holds its bytes under its name: the row
        // comes for it.
        keep(name);
        continue;
      }
      const QString renamed = RenamedPictureName(name, [&](const QString& candidate) {
        return taken(candidate) || sourceNames.count(Key(place->target, candidate));
      });
      copies.Copy(origin, place->target, renamed);
      keep(renamed);
      // A pipe or a link here under the name is named as what it is; it
      // was not opened, and stays.
      report_.renamed << PictureRowText(row) + QStringLiteral("，改名为 ") + renamed +
                             (IsPlainFile(here) ? QStringLiteral("（本机已有同名的另一图像）")
                                                : QStringLiteral("（本机的同名文件不是普通图像文件，留在原处）"));
    }
  }

  // A picture of an examination neither the source nor this database
  // holds a record of: whose it is nobody can say, so it stays out (a
  // record that came later under its ID would show it as its own).
  void NameOrphan(const PictureRow& row) {
    report_.notCopied << PictureRowText(row) +
                             (firstHereUnder_.count(row.id)
                                  ? QStringLiteral("（本机已有此编号的检查，备份中没有此图像所属检查的记录）")
                                  : QStringLiteral("（备份中没有此图像所属检查的记录）"));
  }

  void Write() {
    TADOQuery read;
    read.SetConnection(&source_);
    TADOQuery write;
    write.SetConnection(&own_);
    own_.BeginTrans();
    try {
      // The identities this import knows the records and rows here by.
      StoreMissingIdentities(own_, hereIds_);
      // Examinations here that took the identity of their copy in the
      // source, with their picture rows and the pictures deleted of them:
      // each found by its key.
      QStringList tables;
      own_.GetTableNames(tables);
      const bool removedTable = tables.contains(QStringLiteral("PicRemoved"), Qt::CaseInsensitive);
      const auto update = [&](const QString& sql, const QString& uid, const char* key, const QVariant& value) {
        write.SQL()->SetText(sql);
        write.Parameters()->ParamByName(QStringLiteral("uid"))->SetValue(uid);
        write.Parameters()->ParamByName(QLatin1String(key))->SetValue(value);
        write.ExecSQL();
      };
      for (size_t h = 0; h < here_.size(); ++h) {
        const QString& was = here_[h].uid;
        const QString& uid = uidAfter_.at(was);
        if (was == uid) continue;
        update(QStringLiteral("update data set ExamUid=:uid where [Index]=:no"), uid, "no", here_[h].index);
        if (hereByUid_.at(was) != h) continue;
        for (size_t n : RowsHereOf(was))
          update(QStringLiteral("update image1 set ExamUid=:uid where RESIM_NO=:no"), uid, "no", hereRows_[n].resimNo);
        if (removedTable)
          update(QStringLiteral("update PicRemoved set ExamUid=:uid where ExamUid=:was"), uid, "was", was);
      }
      // Opened empty: only appended to.
      write.SQL()->SetText(QStringLiteral("select * from data where 0=1"));
      write.Open();
      for (size_t i = 0; i < exams_.size(); ++i) {
        const Decision& d = decisions_[i];
        if (!d.addRow) continue;
        write.Append();
        for (size_t n = 0; n < std::size(kDataColumns); ++n)
          write.FieldByName(QLatin1String(kDataColumns[n].name))->SetValue(exams_[i].values[n]);
        write.FieldByName(QStringLiteral("Id"))->SetAsString(d.target);
        write.FieldByName(QStringLiteral("ExamUid"))->SetAsString(d.uid);
        write.Post();
        tick_();
      }
      write.Close();
      read.SQL()->SetText(QStringLiteral("select * from image1 order by RESIM_NO"));
      read.Open();
      write.SQL()->SetText(QStringLiteral("select * from image1 where 0=1"));
      write.Open();
      for (read.First(); !read.Eof(); read.Next()) {
        // A picture already here is not doubled; a row no file can answer
        // is left out; a row the source holds twice comes once.
        const auto stored = storedAs_.find(read.FieldByName(QStringLiteral("RESIM_NO"))->AsLargeInt());
        if (stored == storedAs_.end()) continue;
        write.Append();
        for (const char* column : kImageColumns)
          write.FieldByName(QLatin1String(column))->SetValue(read.FieldByName(QLatin1String(column))->Value());
        write.FieldByName(QStringLiteral("PROTOKOL"))->SetAsString(stored->second.id);
        write.FieldByName(QStringLiteral("picdata"))->SetAsString(stored->second.file);
        write.FieldByName(QStringLiteral("ExamUid"))->SetAsString(stored->second.examUid);
        write.FieldByName(QStringLiteral("PicUid"))->SetAsString(stored->second.picUid);
        write.Post();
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

  DatabaseIdentities hereIds_;                          // of the records and rows here, derived where they hold none
  std::vector<HereExam> here_;                          // the records here, in data.Index order
  std::map<QString, size_t> hereByUid_;                 // identity -> its record here
  std::map<QString, size_t> firstHereUnder_;            // ID -> the first record here under it
  std::map<QString, QString> uidAfter_;                 // identity of a record here -> the one it carries after
  std::vector<PictureEntry> hereRows_;                  // the picture rows here
  std::map<QString, size_t> picHere_;                   // picture identity -> its row here
  std::map<QString, std::vector<size_t>> rowsOf_;       // examination identity -> its rows here
  std::map<QString, std::set<QString>> uidsUnder_;      // ID -> identities of the rows under it here
  std::set<QString> keysHere_;                          // id/file of every picture row here
  std::set<QString> removed_;                           // pictures deleted here
  std::map<QString, RemovedExamination> removedExams_;  // examinations deleted here
  // Examinations here of derived identities (the first record of each): by
  // ID and fields, and those without pictures by fields.
  std::map<QString, std::vector<size_t>> hereByFieldsAndId_;
  std::map<QString, std::vector<size_t>> hereWithoutPictures_;
  // Source examinations that may be one here, which stay two, with the
  // examinations here each may be.
  std::set<size_t> doubtful_;
  std::vector<std::pair<size_t, size_t>> doubtfulPairs_;
  std::map<QString, std::set<QString>> removedDigests_;  // examination -> digests of its pictures deleted here
  IdsInUse idsInUse_;                                    // here and in the source, and those given out

  std::vector<SourceExam> exams_;                    // the source's records, in its order
  std::map<QString, size_t> sourceByUid_;            // identity -> its first record in the source
  std::vector<PictureEntry> rows_;                   // the source's picture rows, in RESIM_NO order
  std::vector<Decision> decisions_;                  // by record of exams_
  std::map<qint64, Stored> storedAs_;                // source RESIM_NO -> where the row goes here
  std::vector<std::pair<QString, QString>> filled_;  // rows here whose missing files come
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
  if (!uncertain.isEmpty())
    text += QStringLiteral("\n以下检查可能是本机已有的检查，但不能确定是哪一个，已作为另一检查导入：\n") +
            uncertain.join(QLatin1Char('\n'));
  if (!recordsKept.isEmpty())
    text += QStringLiteral("\n以下检查本机已有，备份中的记录与本机的不同，保留了本机的记录：\n") +
            recordsKept.join(QLatin1Char('\n'));
  if (!removedExaminations.isEmpty())
    text += QStringLiteral("\n以下检查本机已删除，没有再导入：\n") + removedExaminations.join(QLatin1Char('\n'));
  if (!removedHere.isEmpty())
    text += QStringLiteral("\n以下图像本机已删除，没有再导入：\n") + removedHere.join(QLatin1Char('\n'));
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
