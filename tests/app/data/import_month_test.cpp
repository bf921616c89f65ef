// Three workstations exchanging backups in a ring for a month: each makes
// examinations under the running numbers of its own day, so that IDs meet
// every day; names repeat, a patient has two examinations on one day, one
// examination in ten also holds a covered lens's black still (the same
// bytes each time), one file is put into several patients' examinations,
// and on a quarter of the days a record is corrected on a workstation that
// holds it. Every import is checked against what the two databases held
// before it.
#include <gmock/gmock.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "app/admin/maintenance.h"
#include "app/data/database_import.h"
#include "app/data/exam_store.h"
#include "app/data/examination_identity.h"
#include "app/data/picture_store.h"
#include "app/setup/program_folder_setup.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"
#include "platform/db/fields.h"
#include "tests/app/support/store_check_test.h"

namespace {

// An examination as one database holds it. The test knows an examination
// by its outpatient number (Zyh), which every workstation copies and no
// correction changes, and a picture by its identity, made when it was
// stored in the examination of that number.
struct Held {
  QString id, name, date;
  std::multiset<QString> pictures;  // PicUid
};
struct Holdings {
  std::map<QString, Held> byNumber;
  std::map<QString, int> records;  // records per number
  int pictureRows = 0;
  QStringList strayPictures;  // pictures under another examination's record, or none
};

struct Station {
  QString folder;  // the program folder
  std::unique_ptr<TADOConnection> db;
  QString backup;  // where its backups go
};

class ImportMonth : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    for (int n = 0; n < 3; ++n) {
      Station s;
      s.folder = dir_.path() + QStringLiteral("/station%1/").arg(n);
      QDir().mkpath(s.folder);
      endo::setup::PrepareProgramFolder(s.folder, endo::setup::DefaultResourcesFolder());
      s.db = std::make_unique<TADOConnection>();
      s.db->SetConnectionString(endo::app::JetConnectionString(s.folder + QStringLiteral("data/data.mdb")));
      s.db->Open();
      s.backup = dir_.path() + QStringLiteral("/backup%1/x.back").arg(n);
      QDir().mkpath(QFileInfo(s.backup).absolutePath());
      stations_.push_back(std::move(s));
    }
  }
  void TearDown() override {
    for (Station& s : stations_) s.db->Close();
    endo::SetProgramFolder(QString());
  }

  Station& Use(int n) {
    endo::SetProgramFolder(stations_[n].folder);
    return stations_[n];
  }
  // A station about to change: what it holds is read again.
  Station& Change(int n) {
    held_.erase(n);
    return Use(n);
  }
  const Holdings& HeldBy(int n) {
    const auto known = held_.find(n);
    if (known != held_.end()) return known->second;
    return held_[n] = Read(*stations_[n].db, stations_[n].folder + QStringLiteral("Picture/"));
  }

  static qint64 Count(TADOConnection& db, const QString& sql, const QString& id) {
    TADOQuery query;
    query.SetConnection(&db);
    query.SQL()->SetText(sql);
    query.Parameters()->ParamByName(QStringLiteral("name"))->SetValue(id);
    query.Open();
    return query.Fields().front()->AsLargeInt();
  }

  // A new examination on station `n`, saved as the main window saves one,
  // under the first running number of its day no examination there holds;
  // its pictures stored as a capture stores them.
  void NewExamination(int n, const QDate& day, const QString& name, const QString& sex, const QString& age,
                      const QString& item, int pictures) {
    Station& s = Change(n);
    QString id;
    for (int k = 1;; ++k) {
      id = day.toString(QStringLiteral("yyyyMMdd-")) + QString::number(k);
      if (Count(*s.db, QStringLiteral("select count(*) from data where ID=:name"), id) == 0 &&
          Count(*s.db, QStringLiteral("select count(*) from image1 where PROTOKOL=:name"), id) == 0 &&
          !QFileInfo::exists(endo::app::PictureRoot() + id))
        break;
    }
    const QString number = QStringLiteral("Z%1").arg(++examinations_, 4, 10, QLatin1Char('0'));
    // The window that starts an examination gives it its identity.
    s.db->Execute(QStringLiteral("insert into data (ID, xm, xb, nl, Jcxm, Jcrq, Zyh, ExamUid) values ('%1', '%2', "
                                 "'%3', '%4', '%5', '%6', '%7', '%8')")
                      .arg(id, name, sex, age, item, day.toString(Qt::ISODate), number, endo::app::NewIdentity()));
    made_.push_back({n, id, number});
    for (int p = 0; p < pictures; ++p) AddPicture(n, id, number);
    if (examinations_ % 10 == 0) AddPicture(n, id, number, coveredLens_);
    if (examinations_ % 7 == 3) AddPicture(n, id, number, diagram_);
  }

  // A picture stored in examination `number`: new bytes, or those given.
  void AddPicture(int n, const QString& id, const QString& number, QByteArray bytes = {}) {
    Station& s = Change(n);
    if (bytes.isEmpty()) {
      bytes = number.toLatin1() + '/' + QByteArray::number(pictures_ + 1) + '/';
      const int length = std::uniform_int_distribution<int>(1000, 9000)(random_);
      for (int i = 0; i < length; ++i) bytes += char(random_() & 0xFF);
    }
    ++pictures_;
    TADOQuery image1;
    image1.SetConnection(s.db.get());
    image1.SQL()->SetText(QStringLiteral("select * from image1"));
    image1.Open();
    const QString file = endo::app::StorePictureUnit(&image1, endo::app::MakePictureFolder(id), id, bytes,
                                                     QDateTime(QDate(2026, 11, 1), QTime(9, 0)), 5);
    TADOQuery uid;
    uid.SetConnection(s.db.get());
    uid.SQL()->SetText(QStringLiteral("select PicUid from image1 where PROTOKOL=:id and PicData=:file"));
    uid.Parameters()->ParamByName(QStringLiteral("id"))->SetValue(id);
    uid.Parameters()->ParamByName(QStringLiteral("file"))->SetValue(QFileInfo(file).fileName());
    uid.Open();
    ASSERT_FALSE(uid.Eof());
    const QString picUid = uid.Fields().front()->AsString();
    created_[number].insert(picUid);
    madeIn_[picUid] = {number, bytes};
  }

  // What a database and its picture folder hold.
  Holdings Read(TADOConnection& db, const QString& pictureFolder) const {
    Holdings h;
    std::map<QString, QString> numberOf;  // ID -> outpatient number
    TADOQuery data;
    data.SetConnection(&db);
    data.SQL()->SetText(QStringLiteral("select ID, xm, Jcrq, Zyh from data"));
    data.Open();
    for (data.First(); !data.Eof(); data.Next()) {
      const QString number = data.Fields().at(3)->AsString();
      ++h.records[number];
      h.byNumber[number] = {data.Fields().at(0)->AsString(),
                            data.Fields().at(1)->AsString(),
                            data.Fields().at(2)->AsDateTime().date().toString(Qt::ISODate),
                            {}};
      numberOf[data.Fields().at(0)->AsString()] = number;
    }
    data.Close();
    TADOQuery rows;
    rows.SetConnection(&db);
    rows.SQL()->SetText(QStringLiteral("select PROTOKOL, PicData, PicUid from image1"));
    rows.Open();
    for (rows.First(); !rows.Eof(); rows.Next()) {
      ++h.pictureRows;
      const QString id = rows.Fields().at(0)->AsString();
      QFile file(pictureFolder + id + QLatin1Char('/') + rows.Fields().at(1)->AsString());
      const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
      // The picture is where it was made, with the bytes it was made with.
      const auto made = madeIn_.find(rows.Fields().at(2)->AsString());
      const auto number = numberOf.find(id);
      if (number == numberOf.end() || made == madeIn_.end() || made->second.first != number->second ||
          made->second.second != bytes)
        h.strayPictures << id + QLatin1Char('/') + rows.Fields().at(1)->AsString();
      else
        h.byNumber[number->second].pictures.insert(made->first);
    }
    return h;
  }

  Holdings Backup(int n) {
    Station& s = Use(n);
    endo::app::BackupOpenDatabase(*s.db, s.backup);
    const QString pictures = QFileInfo(s.backup).absolutePath() + QStringLiteral("/Picture");
    EXPECT_TRUE(endo::app::CopyFolderTree(s.folder + QStringLiteral("Picture"), pictures));
    return HeldBy(n);
  }

  // Station `to` imports the backup of station `from`, made just now (what
  // it holds is `source`): every examination of the source is there once,
  // with every picture once; an examination new there under another ID is
  // named as renumbered, one there already keeps its record, and where the
  // records differ the box names the fields.
  endo::app::ImportReport Import(int to, int from, const Holdings& source) {
    Station& s = Use(to);
    const Holdings before = HeldBy(to);
    Change(to);
    TADOConnection backup;
    backup.SetConnectionString(endo::app::JetConnectionString(stations_[from].backup));
    backup.SetMode(cmRead);
    backup.Open();
    const endo::app::ImportReport report =
        endo::app::ImportDatabase(*s.db, backup, QFileInfo(stations_[from].backup).absolutePath() + "/Picture");
    const Holdings& after = HeldBy(to);

    std::multiset<QString> renumbered, kept;
    for (const auto& [number, theirs] : source.byNumber) {
      SCOPED_TRACE(number.toStdString());
      const auto now = after.byNumber.find(number);
      if (now == after.byNumber.end()) {
        ADD_FAILURE() << "not imported";
        continue;
      }
      std::multiset<QString> expected = theirs.pictures;
      if (const auto was = before.byNumber.find(number); was != before.byNumber.end()) {
        const Held& mine = was->second;
        EXPECT_EQ(now->second.id, mine.id);
        EXPECT_EQ(now->second.name, mine.name);
        EXPECT_EQ(now->second.date, mine.date);
        QStringList fields;
        if (mine.name != theirs.name) fields << QStringLiteral("姓名");
        if (mine.date != theirs.date) fields << QStringLiteral("检查日期");
        if (!fields.isEmpty())
          kept.insert(QStringLiteral("%1 %2 与备份中的 %3 %4 不同：%5")
                          .arg(mine.name, mine.id, theirs.name, theirs.id, fields.join(QStringLiteral("、"))));
        expected.insert(mine.pictures.begin(), mine.pictures.end());
      } else if (now->second.id != theirs.id) {
        renumbered.insert(QStringLiteral("%1 %2 已改为 %3 导入").arg(theirs.name, theirs.id, now->second.id));
      }
      // Each picture once: those of the two, no other.
      const std::set<QString> distinct(expected.begin(), expected.end());
      EXPECT_EQ(now->second.pictures, std::multiset<QString>(distinct.begin(), distinct.end()));
    }
    for (const auto& [number, count] : after.records) EXPECT_EQ(count, 1) << number.toStdString() << " held twice";
    EXPECT_EQ(after.strayPictures, QStringList());
    std::multiset<QString> named(report.renumbered.begin(), report.renumbered.end());
    named.insert(report.renumberedSamePatient.begin(), report.renumberedSamePatient.end());
    EXPECT_EQ(named, renumbered);
    EXPECT_EQ(std::multiset<QString>(report.recordsKept.begin(), report.recordsKept.end()), kept);
    for (const QStringList* nothing :
         {&report.renumberedInSource, &report.sharedIds, &report.unsafeIds, &report.renamed, &report.notCopied})
      EXPECT_EQ(*nothing, QStringList());
    EXPECT_EQ(report.filledIn, 0);
    renumberings_ += int(renumbered.size());
    samePatient_ += int(report.renumberedSamePatient.size());
    differences_ += int(kept.size());
    return report;
  }

  QTemporaryDir dir_;
  std::vector<Station> stations_;
  std::mt19937 random_{20261101};
  int examinations_ = 0;
  int pictures_ = 0;
  struct Made {
    int station;
    QString id, number;
  };
  std::vector<Made> made_;
  std::map<QString, std::set<QString>> created_;              // outpatient number -> the identities of its pictures
  std::map<QString, std::pair<QString, QByteArray>> madeIn_;  // picture identity -> its examination and bytes
  std::map<int, Holdings> held_;                              // what each station holds, while it is known
  // A covered lens gives every examination the same black frame; one
  // reference picture is put into several examinations.
  const QByteArray coveredLens_ = QByteArray(3000, '\0');
  const QByteArray diagram_ = QByteArray("diagram.jpg ") + QByteArray(2000, 'd');
  int renumberings_ = 0, samePatient_ = 0, differences_ = 0;
};

TEST_F(ImportMonth, ThreeWorkstationsInARingHoldEachExaminationAndPictureOnce) {
  struct Patient {
    const char* name;
    const char* sex;
  };
  // Few names, each of two ages: names meet, and patients of one name differ.
  const Patient patients[] = {{"王芳", "女"}, {"李明", "男"}, {"张伟", "男"}, {"刘洋", "女"},
                              {"陈静", "女"}, {"王六", "男"}, {"赵一", "男"}, {"孙七", "女"}};
  const char* const ages[] = {"38", "63"};
  const char* const items[] = {"胃镜", "肠镜"};
  const char* const corrected[] = {"王陆", "李敏", "张玮", "刘阳"};
  const QDate first(2026, 11, 1);
  constexpr int kDays = 30;
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); };
  int corrections = 0;
  std::map<int, Holdings> lastImported;  // station -> the backup it imported last
  const auto exchange = [&] {
    // Each imports the backup its neighbour made just before.
    for (const auto& [to, from] : {std::pair{1, 0}, std::pair{2, 1}, std::pair{0, 2}}) {
      const Holdings source = Backup(from);
      SCOPED_TRACE(QStringLiteral("station %1 imports station %2").arg(to).arg(from).toStdString());
      Import(to, from, source);
      lastImported[to] = source;
    }
  };

  for (int d = 0; d < kDays; ++d) {
    SCOPED_TRACE(QStringLiteral("day %1").arg(d + 1).toStdString());
    const QDate day = first.addDays(d);
    for (int n = 0; n < 3; ++n) {
      for (int e = pick(4) == 0 ? 2 : 1; e > 0; --e) {
        const Patient& p = patients[pick(8)];
        const QString age = QLatin1String(ages[pick(2)]);
        NewExamination(n, day, QString::fromUtf8(p.name), QString::fromUtf8(p.sex), age, QString::fromUtf8(items[0]),
                       1 + pick(2));
        // Every third day one patient also has a colonoscopy, in the same
        // room or in the next.
        if (d % 3 == 0 && n == d / 3 % 3 && e == 1)
          NewExamination((n + d / 3 % 2) % 3, day, QString::fromUtf8(p.name), QString::fromUtf8(p.sex), age,
                         QString::fromUtf8(items[1]), 1 + pick(2));
      }
      // Now and then a picture taken later for an earlier examination made here.
      if (pick(5) == 0) {
        std::vector<const Made*> own;
        for (const Made& m : made_)
          if (m.station == n && !m.id.startsWith(day.toString(QStringLiteral("yyyyMMdd")))) own.push_back(&m);
        if (!own.empty()) {
          const Made& m = *own[pick(int(own.size()))];
          AddPicture(n, m.id, m.number);
        }
      }
    }
    // On a quarter of the days a record made earlier is corrected, where it
    // was made or on a workstation that imported it: its name or its date.
    if (d % 4 == 3) {
      std::vector<const Made*> earlier;
      for (const Made& m : made_)
        if (!m.id.startsWith(day.toString(QStringLiteral("yyyyMMdd")))) earlier.push_back(&m);
      const Made& m = *earlier[pick(int(earlier.size()))];
      std::vector<int> holders;
      for (int n = 0; n < 3; ++n)
        if (HeldBy(n).byNumber.count(m.number)) holders.push_back(n);
      Station& s = Change(holders[pick(int(holders.size()))]);
      if (++corrections % 2)
        s.db->Execute(QStringLiteral("update data set xm='%1' where Zyh='%2'")
                          .arg(QString::fromUtf8(corrected[pick(4)]), m.number));
      else
        s.db->Execute(QStringLiteral("update data set Jcrq='%1' where Zyh='%2'")
                          .arg(first.addDays(d + 1).toString(Qt::ISODate), m.number));
    }
    exchange();
    if (HasFailure()) return;
  }
  // One more round without new examinations: every station has had every
  // other station's last day.
  exchange();

  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(QStringLiteral("station %1").arg(n).toStdString());
    Station& s = Use(n);
    const Holdings held = Read(*s.db, s.folder + QStringLiteral("Picture/"));
    std::map<QString, std::set<QString>> pictures;
    for (const auto& [number, h] : held.byNumber) pictures[number] = {h.pictures.begin(), h.pictures.end()};
    EXPECT_EQ(pictures, created_);
    EXPECT_EQ(held.pictureRows, pictures_);
    EXPECT_EQ(endo::test::StoreOutOfStep(s.db.get(), s.folder), QStringList());

    // The same backup again adds nothing.
    const auto records = held.records;
    const endo::app::ImportReport again = Import(n, (n + 2) % 3, lastImported[n]);
    EXPECT_TRUE(again.renumbered.isEmpty() && again.renumberedSamePatient.isEmpty());
    const Holdings after = Read(*s.db, s.folder + QStringLiteral("Picture/"));
    EXPECT_EQ(after.records, records);
    EXPECT_EQ(after.pictureRows, pictures_);
  }
  // The month met what it is meant to.
  EXPECT_GT(renumberings_, 40);
  EXPECT_GT(samePatient_, 0);
  EXPECT_GT(differences_, 10);
}

}  // namespace
