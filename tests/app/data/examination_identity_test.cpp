// The identities of examinations and pictures: those given once to a
// database written before identities existed, and how copies of one
// examination on two workstations get the same one.
#include "app/data/examination_identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <set>

#include "app/admin/maintenance.h"
#include "app/setup/program_folder_setup.h"
#include "platform/db/ado.h"
#include "platform/db/fields.h"
#include "tests/app/support/before_identities_test.h"

namespace {

// A record and its picture rows as a database written before identities
// held them: "<ID>-<n>.jpg" taken at the n-th time, with the n-th bytes
// when given (else without its file).
struct OldExam {
  QString id, name, sex, age, item, date;
  QStringList pictureTimes;  // TARIH of each picture row, in order
  bool record = true;
  QList<QByteArray> pictureBytes = {};
};

class ExaminationIdentity : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  // A database of the schema before identities, holding `exams`.
  std::unique_ptr<TADOConnection> OldDatabase(const QString& name, const std::vector<OldExam>& exams) {
    const QString file = dir_.path() + QLatin1Char('/') + name;
    endo::setup::CreateDatabase(file, endo::setup::SchemaStatements(), endo::app::DatabasePassword());
    auto connection = std::make_unique<TADOConnection>();
    connection->SetConnectionString(endo::app::JetConnectionString(file));
    connection->Open();
    endo::test::DropIdentities(*connection);
    for (const OldExam& e : exams) {
      if (e.record)
        connection->Execute(QStringLiteral("insert into data (ID, xm, xb, nl, Jcxm, Jcrq) values ('%1', '%2', '%3', "
                                           "'%4', '%5', '%6')")
                                .arg(e.id, e.name, e.sex, e.age, e.item, e.date));
      for (int n = 0; n < e.pictureTimes.size(); ++n) {
        connection->Execute(QStringLiteral("insert into image1 (PROTOKOL, PicData, TARIH, CENE_NO) values ('%1', "
                                           "'%1-%2.jpg', '%3', 0)")
                                .arg(e.id)
                                .arg(n + 1)
                                .arg(e.pictureTimes[n]));
        if (n >= e.pictureBytes.size()) continue;
        QDir().mkpath(Pictures(name) + QLatin1Char('/') + e.id);
        QFile out(Pictures(name) + QLatin1Char('/') + e.id + QStringLiteral("/%1-%2.jpg").arg(e.id).arg(n + 1));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(e.pictureBytes[n]);
      }
    }
    return connection;
  }
  // The picture folder beside database `name`.
  QString Pictures(const QString& name) const {
    return dir_.path() + QLatin1Char('/') + name + QStringLiteral("-Picture");
  }

  QTemporaryDir dir_;
};

// The identities of the first examination and of its first picture.
std::pair<QString, QString> FirstExam(TADOConnection& connection, const QString& pictures) {
  const endo::app::DatabaseIdentities ids = endo::app::ReadIdentities(connection, pictures);
  return {ids.examinations.begin()->second, ids.pictures.empty() ? QString() : ids.pictures.begin()->second.picUid};
}

// Copies of one examination get one identity whatever a correction of the
// record or a new ID changed, when they share their first picture row (its
// name after the ID, capture time and bytes), and so do copies of a picture;
// a record without pictures is known by its ID, day, patient and item. A
// picture's bytes alone never make two examinations one.
TEST_F(ExaminationIdentity, CopiesOfOneExaminationShareTheirDerivedIdentityAndOthersDoNot) {
  const OldExam exam{"20261216-1", "王芳", "女", "40", "胃镜", "2026-12-16", {"2026-12-16 09:30:05"}, true, {"still"}};
  OldExam bare = exam;
  bare.pictureTimes.clear();
  bare.pictureBytes.clear();
  struct Case {
    const char* what;
    OldExam mine, other;
    bool same;
  };
  auto with = [](OldExam e, auto change) {
    change(e);
    return e;
  };
  const Case cases[] = {
      {"a copy", exam, exam, true},
      {"a copy under another ID, its picture named for it", exam,
       with(exam, [](OldExam& e) { e.id = QStringLiteral("20261216-7"); }), true},
      {"the name corrected", exam, with(exam, [](OldExam& e) { e.name = QStringLiteral("汪芳"); }), true},
      {"the sex corrected", exam, with(exam, [](OldExam& e) { e.sex = QStringLiteral("男"); }), true},
      {"the age corrected", exam, with(exam, [](OldExam& e) { e.age = QStringLiteral("41"); }), true},
      {"the item corrected", exam, with(exam, [](OldExam& e) { e.item = QStringLiteral("肠镜"); }), true},
      {"the date corrected", exam, with(exam, [](OldExam& e) { e.date = QStringLiteral("2026-12-15"); }), true},
      {"the same record, its first still taken at another time", exam,
       with(exam, [](OldExam& e) { e.pictureTimes = {QStringLiteral("2026-12-16 10:02:41")}; }), false},
      {"the same record, its first still of the same name and second with other bytes", exam,
       with(exam, [](OldExam& e) { e.pictureBytes = {"other"}; }), false},
      {"the patient's other examination that day, its first still of the same bytes (a covered lens)", exam,
       with(exam,
            [](OldExam& e) {
              e.id = QStringLiteral("20261216-3");
              e.pictureTimes = {QStringLiteral("2026-12-16 10:02:41")};
            }),
       false},
      {"the same record without pictures", exam, bare, false},
      {"a record without pictures, a copy", bare, bare, true},
      {"a record without pictures, another patient under the ID", bare,
       with(bare, [](OldExam& e) { e.name = QStringLiteral("李四"); }), false},
      {"a record without pictures, another sex", bare, with(bare, [](OldExam& e) { e.sex = QStringLiteral("男"); }),
       false},
      {"a record without pictures, another age", bare, with(bare, [](OldExam& e) { e.age = QStringLiteral("41"); }),
       false},
      {"a record without pictures, another item", bare, with(bare, [](OldExam& e) { e.item = QStringLiteral("肠镜"); }),
       false},
      {"a record without pictures, another day", bare,
       with(bare, [](OldExam& e) { e.date = QStringLiteral("2026-12-15"); }), false},
      {"a record without pictures under another ID", bare,
       with(bare, [](OldExam& e) { e.id = QStringLiteral("20261216-7"); }), false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString here = QStringLiteral("here%1.mdb").arg(n);
    const QString there = QStringLiteral("there%1.mdb").arg(n++);
    auto mine = OldDatabase(here, {c.mine});
    auto other = OldDatabase(there, {c.other});
    const auto [exam1, picture1] = FirstExam(*mine, Pictures(here));
    const auto [exam2, picture2] = FirstExam(*other, Pictures(there));
    EXPECT_TRUE(endo::app::IsDerivedIdentity(exam1));
    EXPECT_EQ(exam1 == exam2, c.same);
    // Copies of the picture get one identity too.
    if (!picture1.isEmpty() && !picture2.isEmpty()) EXPECT_EQ(picture1 == picture2, c.same);
    // The start gives the same.
    EXPECT_TRUE(endo::app::EnsureIdentities(*mine, Pictures(here)));
    EXPECT_EQ(FirstExam(*mine, Pictures(here)).first, exam1);
    mine->Close();
    other->Close();
  }
}

TEST_F(ExaminationIdentity, EveryRecordAndPictureGetsItsOwnOnceAndKeepsIt) {
  auto db = OldDatabase(QStringLiteral("old.mdb"),
                        {{"20261216-1", "王芳", "女", "40", "胃镜", "2026-12-16", {"2026-12-16 09:00:00"}},
                         // The same record held twice: two examinations.
                         {"20261216-1", "王芳", "女", "40", "胃镜", "2026-12-16", {}},
                         {"20261216-2", "王芳", "女", "40", "胃镜", "2026-12-16", {}},
                         {"20261216-2", "王芳", "女", "40", "胃镜", "2026-12-16", {}},
                         // Pictures without a record.
                         {"20261216-3", {}, {}, {}, {}, {}, {"2026-12-16 11:00:00", "2026-12-16 11:00:01"}, false}});
  ASSERT_FALSE(endo::app::HasIdentityColumns(*db));
  const endo::app::DatabaseIdentities derived = endo::app::ReadIdentities(*db);
  ASSERT_TRUE(endo::app::EnsureIdentities(*db));
  ASSERT_TRUE(endo::app::HasIdentityColumns(*db));
  const endo::app::DatabaseIdentities stored = endo::app::ReadIdentities(*db);
  EXPECT_EQ(stored.examinations, derived.examinations);

  std::set<QString> exams;
  for (const auto& [index, uid] : stored.examinations) exams.insert(uid);
  EXPECT_EQ(exams.size(), 4u) << "each record an examination of its own";
  std::set<QString> pictures;
  for (const auto& [no, picture] : stored.pictures) {
    pictures.insert(picture.picUid);
    EXPECT_FALSE(picture.examUid.isEmpty());
  }
  EXPECT_EQ(pictures.size(), 3u);
  // The picture of 20261216-1 is its first record's; those without a
  // record are one examination that is no record's.
  EXPECT_EQ(stored.pictures.begin()->second.examUid, stored.examinations.begin()->second);
  const auto orphan = std::next(stored.pictures.begin());
  EXPECT_EQ(orphan->second.examUid, std::next(orphan)->second.examUid);
  EXPECT_FALSE(exams.count(orphan->second.examUid));

  // Given once: a second pass writes nothing, and a made identity stays.
  EXPECT_FALSE(endo::app::EnsureIdentities(*db));
  const QString made = endo::app::NewIdentity();
  EXPECT_FALSE(endo::app::IsDerivedIdentity(made));
  db->Execute(QStringLiteral("insert into data (ID, xm, ExamUid) values ('20261216-4', '李四', '%1')").arg(made));
  // A record and a picture row an earlier program wrote since get theirs.
  db->Execute(QStringLiteral("insert into data (ID, xm) values ('20261216-5', '赵六')"));
  db->Execute(
      QStringLiteral("insert into image1 (PROTOKOL, PicData, TARIH) values ('20261216-5', '20261216-5-9.jpg', "
                     "'2026-12-16 12:00:00')"));
  EXPECT_TRUE(endo::app::EnsureIdentities(*db));
  const endo::app::DatabaseIdentities after = endo::app::ReadIdentities(*db);
  EXPECT_EQ(std::prev(after.examinations.end(), 2)->second, made);
  for (const auto& [index, uid] : stored.examinations) EXPECT_EQ(after.examinations.at(index), uid);
  EXPECT_EQ(std::prev(after.pictures.end())->second.examUid, std::prev(after.examinations.end())->second);
  EXPECT_FALSE(endo::app::EnsureIdentities(*db));
  TADOQuery without;
  without.SetConnection(db.get());
  without.SQL()->SetText(
      QStringLiteral("select count(*) from image1 where ifnull(ExamUid, '')='' or ifnull(PicUid, '')=''"));
  without.Open();
  EXPECT_EQ(without.Fields().front()->AsLargeInt(), 0);
}

// A database the previous program upgraded holds the identities but not
// the indexes of rows without them, nor the names of examinations deleted
// here: the next start adds them once.
TEST_F(ExaminationIdentity, ADatabaseUpgradedEarlierGetsWhatTheStartNeedsOnce) {
  auto db = OldDatabase(QStringLiteral("old.mdb"), {{"20261216-1", "王芳", "女", "40", "胃镜", "2026-12-16", {}}});
  ASSERT_TRUE(endo::app::EnsureIdentities(*db));
  db->Execute(QStringLiteral("DROP INDEX data_without_identity"));
  db->Execute(QStringLiteral("DROP INDEX image1_without_identity"));
  db->Execute(QStringLiteral("DROP INDEX data_ExamUid"));
  db->Execute(QStringLiteral("DROP INDEX image1_ExamUid"));
  db->Execute(QStringLiteral("ALTER TABLE ExamRemoved DROP COLUMN xm"));
  EXPECT_TRUE(endo::app::EnsureIdentities(*db));
  EXPECT_FALSE(endo::app::EnsureIdentities(*db));
  // An examination's record and pictures are found by its identity through
  // an index, not by reading every row.
  for (const char* table : {"data", "image1"}) {
    TADOQuery plan;
    plan.SetConnection(db.get());
    plan.SQL()->SetText(QStringLiteral("explain query plan select * from %1 where ExamUid='x'").arg(table));
    plan.Open();
    QStringList steps;
    for (; !plan.Eof(); plan.Next()) steps << plan.FieldByName(QStringLiteral("detail"))->AsString();
    EXPECT_TRUE(steps.join(' ').contains(QStringLiteral("USING INDEX %1_ExamUid").arg(table)))
        << table << ": " << steps.join(' ').toStdString();
  }
  const QString uid = endo::app::ReadIdentities(*db).examinations.begin()->second;
  endo::app::RememberRemovedExamination(*db, uid, QStringLiteral("20261216-1"));
  const auto removed = endo::app::ReadRemovedExaminations(*db);
  ASSERT_EQ(removed.count(uid), 1u);
  EXPECT_EQ(removed.at(uid).name, QStringLiteral("王芳"));
  EXPECT_EQ(removed.at(uid).id, QStringLiteral("20261216-1"));
}

TEST_F(ExaminationIdentity, RemovedPicturesAreRemembered) {
  auto db = OldDatabase(QStringLiteral("old.mdb"), {});
  EXPECT_TRUE(endo::app::ReadRemovedPictures(*db).empty());
  endo::app::EnsureIdentities(*db);
  endo::app::RememberRemovedPicture(*db, QStringLiteral("p1"), QStringLiteral("e1"), QStringLiteral("ab"));
  const auto removed = endo::app::ReadRemovedPictures(*db);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].picUid, QStringLiteral("p1"));
  EXPECT_EQ(removed[0].examUid, QStringLiteral("e1"));
  EXPECT_EQ(removed[0].digest, QStringLiteral("ab"));
}

TEST_F(ExaminationIdentity, FileDigestReadsOnlyPlainFiles) {
  const QString file = dir_.path() + QStringLiteral("/a.jpg");
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write("abc");
  out.close();
  EXPECT_EQ(endo::app::FileDigest(file),
            QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  const QString fifo = dir_.path() + QStringLiteral("/fifo.jpg");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  EXPECT_TRUE(endo::app::FileDigest(fifo).isEmpty());
  ASSERT_TRUE(QFile::link(file, dir_.path() + QStringLiteral("/link.jpg")));
  EXPECT_TRUE(endo::app::FileDigest(dir_.path() + QStringLiteral("/link.jpg")).isEmpty());
}

}  // namespace
