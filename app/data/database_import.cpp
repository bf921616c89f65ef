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
  // What two copies of one examination share whatever ID they came under:
  // the day, the patient and the item.
  bool SameVisit(const Record& other) const {
    return SamePatient(other) && texts[kItem] == other.texts[kItem] && texts[kDate] == other.texts[kDate];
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

// A picture row of either database with its identities.
struct PictureEntry {
  qint64 resimNo = 0;
  PictureRow row;
  QString examUid;
  QString picUid;
};

std::vector<PictureEntry> ReadPictureEntries(TADOConnection& connection, const DatabaseIdentities& ids) {
  std::vector<PictureEntry> entries;
  TADOQuery query;
  query.SetConnection(&connection);
  query.SQL()->SetText(QStringLiteral("select RESIM_NO, PROTOKOL, PicData from image1 order by RESIM_NO"));
  query.Open();
  for (query.First(); !query.Eof(); query.Next()) {
    PictureEntry entry{query.Fields().at(0)->AsLargeInt(),
                       {query.Fields().at(1)->AsString(), query.Fields().at(2)->AsString()},
                       {},
                       {}};
    if (const auto known = ids.pictures.find(entry.resimNo); known != ids.pictures.end()) {
      entry.examUid = known->second.examUid;
      entry.picUid = known->second.picUid;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

struct HereExam {
  Record record;
  QString uid;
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
      HereExam exam{ReadRecord(data), {}};
      if (const auto uid = ids.examinations.find(data.FieldByName(QStringLiteral("Index"))->AsLargeInt());
          uid != ids.examinations.end())
        exam.uid = uid->second;
      idsInUse_.insert(exam.record.id);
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
      idsInUse_.insert(entry.row.id);
      uidsUnder_[entry.row.id].insert(entry.examUid);
      picHere_.try_emplace(entry.picUid, n);
      rowsOf_[entry.examUid].push_back(n);
    }
    removedExams_ = ReadRemovedExaminations(own_);
    for (const RemovedPicture& removed : ReadRemovedPictures(own_)) {
      removed_.insert(removed.picUid);
      if (!removed.digest.isEmpty()) removedDigests_[removed.examUid].insert(removed.digest);
    }
  }

  void ReadSource() {
    const DatabaseIdentities ids = ReadIdentities(source_);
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
      idsInUse_.insert(exam.record.id);
      exam.first = first.try_emplace(exam.record.id, exams_.size()).first->second;
      // A record the source holds twice is one examination.
      exam.copy = !sourceByUid_.try_emplace(exam.uid, exams_.size()).second;
      exams_.push_back(std::move(exam));
    }
    read.Close();
    rows_ = ReadPictureEntries(source_, ids);
    for (size_t n = 0; n < rows_.size(); ++n) {
      idsInUse_.insert(rows_[n].row.id);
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
      } else if (removedExams_.count(exams_[i].uid)) {
        // Deleted here: its record and pictures stay out, whatever the
        // source changed in it since.
        decisions_[i].removedHere = true;
        report_.removedExaminations << exams_[i].record.Named();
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
      const QString free = NextFreeIdOfDate(record.id, idsInUse_);
      if (free.isEmpty()) {
        if (!report_.unsafeIds.contains(record.id)) report_.unsafeIds << record.id;
        continue;
      }
      decisions_[i] = {free, true, exams_[i].uid, std::nullopt};
      idsInUse_.insert(free);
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
    NameDifferences();
    NameSharedIds();
  }

  // Copies of one examination exchanged before identities existed and since
  // renumbered carry two derived identities. Between examinations no
  // identity matched, both of derived identities, of the same day, patient
  // and item: they are one when both hold no picture and the records are
  // the same, or when they share a picture whose bytes no other examination
  // here or in the source holds; and only when each is the other's only
  // such examination. Bytes alone never make two patients' examinations
  // one: the patient must be the same first.
  void MatchDerivedCopies(std::set<size_t>& claimed) {
    std::vector<std::pair<size_t, size_t>> pairs;  // (source, here) of the same visit
    for (size_t i = 0; i < exams_.size(); ++i) {
      if (!Open(i) || !IsDerivedIdentity(exams_[i].uid)) continue;
      for (size_t h = 0; h < here_.size(); ++h)
        if (!claimed.count(h) && IsDerivedIdentity(here_[h].uid) && hereByUid_.at(here_[h].uid) == h &&
            exams_[i].record.SameVisit(here_[h].record))
          pairs.emplace_back(i, h);
    }
    if (pairs.empty()) return;
    tick_();
    // The digests of the pictures of the sizes those examinations hold, on
    // both sides, with the examinations that hold them.
    std::set<qint64> sizes;
    for (const auto& [i, h] : pairs) {
      for (size_t n : exams_[i].rows) sizes.insert(QFileInfo(SourceFile(rows_[n].row)).size());
      for (size_t n : RowsHereOf(here_[h].uid)) sizes.insert(QFileInfo(HereFile(hereRows_[n].row)).size());
    }
    std::map<QString, std::set<QString>> holdersHere, holdersSource;  // digest -> examination identities
    std::map<QString, std::set<QString>> digestsOf;                   // source examination -> its digests
    for (const PictureEntry& entry : hereRows_)
      if (IsPlainPicture(entry.row) && sizes.count(QFileInfo(HereFile(entry.row)).size()))
        if (const QString digest = FileDigest(HereFile(entry.row)); !digest.isEmpty())
          holdersHere[digest].insert(entry.examUid);
    for (const PictureEntry& entry : rows_)
      if (IsPlainPicture(entry.row) && CheckSourcePicture(SourceFile(entry.row)) == SourcePicture::Plain &&
          sizes.count(QFileInfo(SourceFile(entry.row)).size()))
        if (const QString digest = FileDigest(SourceFile(entry.row)); !digest.isEmpty()) {
          holdersSource[digest].insert(entry.examUid);
          digestsOf[entry.examUid].insert(digest);
        }
    std::vector<std::pair<size_t, size_t>> same;
    std::map<size_t, int> perSource, perHere;
    for (const auto& [i, h] : pairs) {
      bool one =
          exams_[i].rows.empty() && RowsHereOf(here_[h].uid).empty() && exams_[i].record.texts == here_[h].record.texts;
      for (const QString& digest : digestsOf[exams_[i].uid]) {
        const auto here = holdersHere.find(digest);
        one = one || (here != holdersHere.end() && here->second == std::set<QString>{here_[h].uid} &&
                      holdersSource[digest] == std::set<QString>{exams_[i].uid});
      }
      if (!one) continue;
      same.emplace_back(i, h);
      ++perSource[i];
      ++perHere[h];
    }
    for (const auto& [i, h] : same) {
      if (perSource[i] > 1 || perHere[h] > 1) {
        // In doubt: two examinations, and the pair is named.
        report_.uncertain << QStringLiteral("%1 与本机的 %2").arg(exams_[i].record.Named(), here_[h].record.Named());
        continue;
      }
      // Both workstations come to carry the smaller identity.
      const QString uid = std::min(exams_[i].uid, here_[h].uid);
      decisions_[i] = {here_[h].record.id, false, uid, h};
      uidAfter_[here_[h].uid] = uid;
      claimed.insert(h);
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
      if (const auto here = picHere_.find(entry.picUid); here != picHere_.end()) {
        // The picture is here: a row here without its file gets it.
        const PictureRow& mine = hereRows_[here->second].row;
        if (IsPlainPicture(mine) && !PathTaken(HereFile(mine)) && !chosen.count(Key(mine.id, mine.file))) {
          if (hasSource) {
            copies.Copy(origin, mine.id, mine.file);
            filled_.emplace_back(mine.id, mine.file);
            chosen.insert(Key(mine.id, mine.file));
          } else {
            report_.notCopied << origin + QStringLiteral("（源文件夹中没有此图像）");
          }
        }
        continue;
      }
      if (removed_.count(entry.picUid)) {
        report_.removedHere << PictureRowText(row);
        continue;
      }
      if (place->here && hasSource && IsDerivedIdentity(entry.picUid)) {
        // Written before identities: inside the examination known to be
        // the same, a picture here of a derived identity with its bytes
        // is it, and so is one deleted here.
        const QString& uid = here_[*place->here].uid;
        const auto& mine = RowsHereOf(uid);
        const auto same = std::find_if(mine.begin(), mine.end(), [&](size_t n) {
          return !matchedHere.count(n) && IsDerivedIdentity(hereRows_[n].picUid) && IsPlainPicture(hereRows_[n].row) &&
                 SameFileContent(origin, HereFile(hereRows_[n].row));
        });
        if (same != mine.end()) {
          matchedHere.insert(*same);
          continue;
        }
        if (const auto digests = removedDigests_.find(uid);
            digests != removedDigests_.end() && digests->second.count(FileDigest(origin))) {
          report_.removedHere << PictureRowText(row);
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
      // source, with their picture rows and the pictures deleted of them.
      QStringList tables;
      own_.GetTableNames(tables);
      for (const auto& [was, uid] : uidAfter_) {
        if (was == uid) continue;
        for (const char* table : {"data", "image1", "PicRemoved"}) {
          if (!tables.contains(QLatin1String(table), Qt::CaseInsensitive)) continue;
          write.SQL()->SetText(
              QStringLiteral("update %1 set ExamUid=:uid where ExamUid=:was").arg(QLatin1String(table)));
          write.Parameters()->ParamByName(QStringLiteral("uid"))->SetValue(uid);
          write.Parameters()->ParamByName(QStringLiteral("was"))->SetValue(was);
          write.ExecSQL();
        }
      }
      write.SQL()->SetText(QStringLiteral("select * from data"));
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
      write.SQL()->SetText(QStringLiteral("select * from image1"));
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

  DatabaseIdentities hereIds_;                           // of the records and rows here, derived where they hold none
  std::vector<HereExam> here_;                           // the records here, in data.Index order
  std::map<QString, size_t> hereByUid_;                  // identity -> its record here
  std::map<QString, size_t> firstHereUnder_;             // ID -> the first record here under it
  std::map<QString, QString> uidAfter_;                  // identity of a record here -> the one it carries after
  std::vector<PictureEntry> hereRows_;                   // the picture rows here
  std::map<QString, size_t> picHere_;                    // picture identity -> its row here
  std::map<QString, std::vector<size_t>> rowsOf_;        // examination identity -> its rows here
  std::map<QString, std::set<QString>> uidsUnder_;       // ID -> identities of the rows under it here
  std::set<QString> keysHere_;                           // id/file of every picture row here
  std::set<QString> removed_;                            // pictures deleted here
  std::set<QString> removedExams_;                       // examinations deleted here
  std::map<QString, std::set<QString>> removedDigests_;  // examination -> digests of its pictures deleted here
  std::set<QString> idsInUse_;                           // here and in the source, and those given out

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
