// The identities of examinations and pictures: those given once to a
// database written before identities existed, and how copies of one
// examination on two workstations get the same one.
#include "app/data/examination_identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <set>

#include "app/admin/maintenance.h"
#include "app/setup/program_folder_setup.h"
#include "platform/db/ado.h"
#include "platform/db/fields.h"
#include "tests/app/support/before_identities_test.h"

namespace {

// A record and its picture rows as a database written before identities
// held them.
struct OldExam {
  QString id, name, sex, age, item, date;
  QStringList pictureTimes;  // TARIH of each picture row, in order
  bool record = true;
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
      int n = 0;
      for (const QString& time : e.pictureTimes)
        connection->Execute(QStringLiteral("insert into image1 (PROTOKOL, PicData, TARIH, CENE_NO) values ('%1', "
                                           "'%1-%2.jpg', '%3', 0)")
                                .arg(e.id)
                                .arg(++n)
                                .arg(time));
    }
    return connection;
  }

  QTemporaryDir dir_;
};

// The identity of the first examination of each database.
QString FirstExam(TADOConnection& connection) {
  return endo::app::ReadIdentities(connection).examinations.begin()->second;
}

TEST_F(ExaminationIdentity, CopiesOfOneExaminationShareTheirDerivedIdentityAndOthersDoNot) {
  const OldExam exam{"20261216-1", "王芳", "女", "40", "胃镜", "2026-12-16", {"2026-12-16 09:30:05"}};
  struct Case {
    const char* what;
    OldExam other;
    bool same;
  };
  auto with = [&](auto change) {
    OldExam e = exam;
    change(e);
    return e;
  };
  const Case cases[] = {
      {"a copy", exam, true},
      {"another patient under the ID", with([](OldExam& e) { e.name = QStringLiteral("李四"); }), false},
      {"the same name, another sex", with([](OldExam& e) { e.sex = QStringLiteral("男"); }), false},
      {"the same name, another age", with([](OldExam& e) { e.age = QStringLiteral("41"); }), false},
      {"the patient's other examination", with([](OldExam& e) { e.item = QStringLiteral("肠镜"); }), false},
      {"another day", with([](OldExam& e) { e.date = QStringLiteral("2026-12-15"); }), false},
      {"the same record, its first still taken at another time",
       with([](OldExam& e) { e.pictureTimes = {QStringLiteral("2026-12-16 10:02:41")}; }), false},
      {"the same record without pictures", with([](OldExam& e) { e.pictureTimes.clear(); }), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto here = OldDatabase(QStringLiteral("here.mdb"), {exam});
    auto there = OldDatabase(QStringLiteral("there.mdb"), {c.other});
    const QString mine = FirstExam(*here);
    EXPECT_TRUE(endo::app::IsDerivedIdentity(mine));
    EXPECT_EQ(FirstExam(*there) == mine, c.same);
    here->Close();
    there->Close();
    QFile::remove(dir_.path() + QStringLiteral("/here.mdb"));
    QFile::remove(dir_.path() + QStringLiteral("/there.mdb"));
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
  db->Execute(QStringLiteral("insert into data (ID, xm) values ('20261216-5', '赵六')"));
  EXPECT_TRUE(endo::app::EnsureIdentities(*db));
  const endo::app::DatabaseIdentities after = endo::app::ReadIdentities(*db);
  EXPECT_EQ(std::prev(after.examinations.end(), 2)->second, made);
  for (const auto& [index, uid] : stored.examinations) EXPECT_EQ(after.examinations.at(index), uid);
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
