// The import of another workstation's database, without the settings
// window: which of the source's pictures come, under which names, and what
// the report says.
#include "app/data/database_import.h"

#include <gmock/gmock.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "app/admin/maintenance.h"
#include "app/data/database_schema.h"
#include "app/data/exam_store.h"
#include "app/data/examination_identity.h"
#include "app/setup/program_folder_setup.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"
#include "platform/db/fields.h"
#include "tests/app/support/before_identities_test.h"
#include "tests/app/support/store_check_test.h"

using ::testing::HasSubstr;

namespace {

using Pictures = std::map<QString, QByteArray>;  // file name -> bytes

// An examination as these tests write and read it: its record's patient,
// item and date, and its pictures. One without a record stands for picture
// rows whose examination the database has no record of. With an identity,
// its record and rows carry it, and each picture one of its own (PicUid);
// without,
// they are written as a program before identities wrote them. `removed`
// are pictures deleted here, remembered by identity (with an identity) or
// by the digest of their bytes; a `deleted` examination is written, then
// deleted here as the program deletes one. Its pictures "<ID>-<n>.jpg"
// were taken n seconds after `taken` ("2026-12-10 09:00:00"), or hold no
// capture time.
struct Exam {
  QString id, name, sex, age, item, date;
  Pictures pictures;
  bool record = true;
  QString uid = {};
  Pictures removed = {};
  bool deleted = false;
  QString taken = {};
  bool operator==(const Exam& o) const {
    return std::tie(id, name, sex, age, item, date, pictures, record) ==
           std::tie(o.id, o.name, o.sex, o.age, o.item, o.date, o.pictures, o.record);
  }
};
void PrintTo(const Exam& e, std::ostream* out) {
  *out << (e.id + QLatin1Char(' ') + e.name + QLatin1Char(' ') + e.sex + QLatin1Char(' ') + e.age + QLatin1Char(' ') +
           e.item + QLatin1Char(' ') + e.date)
              .toStdString();
  for (const auto& [file, bytes] : e.pictures) *out << ' ' << file.toStdString() << '=' << bytes.toStdString();
}

// The identity of the picture `file` of an examination with an identity:
// the examination's and the file's name after the ID, which copies of the
// examination under other IDs keep.
QString PicUid(const Exam& e, const QString& file) {
  return e.uid + QLatin1Char('/') + (file.startsWith(e.id) ? file.mid(e.id.size()) : file);
}

// Writes the examinations into the database and their pictures into its
// Picture folder.
void WriteExams(TADOConnection& connection, const std::vector<Exam>& exams, const QString& pictureFolder) {
  for (const Exam& e : exams) {
    if (e.record)
      connection.Execute(QStringLiteral("insert into data (ID, xm, xb, nl, Jcxm, Jcrq, ExamUid) values ('%1', '%2', "
                                        "'%3', '%4', '%5', '%6', '%7')")
                             .arg(e.id, e.name, e.sex, e.age, e.item, e.date, e.uid));
    for (const auto& [file, bytes] : e.pictures) {
      const QString stem = QFileInfo(file).completeBaseName();
      const QString taken = e.taken.isEmpty()
                                ? QStringLiteral("null")
                                : QLatin1Char('\'') +
                                      QDateTime::fromString(e.taken, QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                                          .addSecs(stem.mid(stem.lastIndexOf(QLatin1Char('-')) + 1).toInt())
                                          .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) +
                                      QLatin1Char('\'');
      connection.Execute(QStringLiteral("insert into image1 (PROTOKOL, PicData, CENE_NO, ExamUid, PicUid, TARIH) "
                                        "values ('%1', '%2', 5, '%3', '%4', %5)")
                             .arg(e.id, file, e.uid, e.uid.isEmpty() ? QString() : PicUid(e, file), taken));
      QDir().mkpath(pictureFolder + e.id);
      QFile out(pictureFolder + e.id + QLatin1Char('/') + file);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(bytes);
    }
  }
  for (const Exam& e : exams) {
    if (e.removed.empty()) continue;
    // The identity the examination has here, as the program gives it at start.
    endo::app::EnsureIdentities(connection);
    TADOQuery uid;
    uid.SetConnection(&connection);
    uid.SQL()->SetText(QStringLiteral("select ExamUid from data where ID=:id and xm=:name"));
    uid.Parameters()->ParamByName(QStringLiteral("id"))->SetValue(e.id);
    uid.Parameters()->ParamByName(QStringLiteral("name"))->SetValue(e.name);
    uid.Open();
    for (const auto& [file, bytes] : e.removed)
      endo::app::RememberRemovedPicture(
          connection, e.uid.isEmpty() ? QStringLiteral("gone-") + file : PicUid(e, file),
          uid.Fields().front()->AsString(),
          QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
  }
}

class DatabaseImport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    program_ = dir_.path() + QStringLiteral("/program/");
    endo::setup::PrepareProgramFolder(program_, endo::setup::DefaultResourcesFolder());
    endo::SetProgramFolder(program_);
    own_.SetConnectionString(endo::app::JetConnectionString(program_ + QStringLiteral("data/data.mdb")));
    own_.Open();
  }
  void TearDown() override {
    own_.Close();
    endo::SetProgramFolder(QString());
  }

  // A database of the program at `file` with examination `id` of 甲 and a
  // row for each picture, its file in the Picture folder beside it.
  static void WriteDatabase(TADOConnection& connection, const QString& id, const Pictures& pictures,
                            const QString& pictureFolder) {
    connection.Execute(QStringLiteral("insert into data (ID, xm, Jcrq) values ('%1', '甲', '2026-12-13')").arg(id));
    for (const auto& [file, bytes] : pictures) {
      connection.Execute(
          QStringLiteral("insert into image1 (PROTOKOL, PicData, CENE_NO) values ('%1', '%2', 5)").arg(id, file));
      if (bytes.isEmpty()) continue;  // a row without its file
      QDir().mkpath(pictureFolder + id);
      QFile out(pictureFolder + id + QLatin1Char('/') + file);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(bytes);
    }
  }
  QString Source(const QString& id, const Pictures& pictures) {
    const QString file = dir_.path() + QStringLiteral("/source/s.back");
    QDir().mkpath(QFileInfo(file).absolutePath());
    endo::setup::CreateDatabase(file, endo::setup::SchemaStatements(), endo::app::DatabasePassword());
    TADOConnection source;
    source.SetConnectionString(endo::app::JetConnectionString(file));
    source.Open();
    WriteDatabase(source, id, pictures, dir_.path() + QStringLiteral("/source/Picture/"));
    return file;
  }
  // The pictures under `id` of the database `db` (this program's by
  // default), read from the program folder set.
  Pictures Here(const QString& id, TADOConnection* db = nullptr) {
    Pictures pictures;
    TADOQuery rows;
    rows.SetConnection(db ? db : &own_);
    rows.SQL()->SetText(QStringLiteral("select PicData from image1 where PROTOKOL=:name"));
    rows.Parameters()->ParamByName(QStringLiteral("name"))->SetValue(id);
    rows.Open();
    for (rows.First(); !rows.Eof(); rows.Next()) {
      const QString file = rows.Fields().front()->AsString();
      QFile in(endo::app::PicturePath(id, file));
      pictures[file] = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    return pictures;
  }

  // Every record here with its pictures, and the pictures of IDs without
  // a record.
  std::vector<Exam> ExamsHere(TADOConnection* db = nullptr) {
    std::vector<Exam> exams;
    std::set<QString> ids;
    TADOQuery data;
    data.SetConnection(db ? db : &own_);
    data.SQL()->SetText(QStringLiteral("select ID, xm, xb, nl, Jcxm, Jcrq from data"));
    data.Open();
    for (data.First(); !data.Eof(); data.Next()) {
      const auto text = [&](int n) { return data.Fields().at(n)->AsString(); };
      exams.push_back({text(0), text(1), text(2), text(3), text(4),
                       data.Fields().at(5)->AsDateTime().date().toString(Qt::ISODate), Here(text(0), db)});
      ids.insert(text(0));
    }
    for (const QString& id : Column(QStringLiteral("select distinct PROTOKOL from image1"), db))
      if (!ids.count(id)) exams.push_back({id, {}, {}, {}, {}, {}, Here(id, db), false});
    return exams;
  }
  QStringList Column(const QString& sql, TADOConnection* db = nullptr) {
    QStringList values;
    TADOQuery query;
    query.SetConnection(db ? db : &own_);
    query.SQL()->SetText(sql);
    query.Open();
    for (query.First(); !query.Eof(); query.Next()) values << query.Fields().front()->AsString();
    return values;
  }

  // A workstation of the test: its program folder, database and what it
  // holds.
  struct Station {
    QString folder;
    std::unique_ptr<TADOConnection> db;
    std::vector<Exam> exams;
  };
  // Makes `folder` a program folder (unless it is this program's) whose
  // database holds `exams`, open on `s`.
  void OpenStation(Station& s, const QString& folder, const std::vector<Exam>& exams) {
    s.folder = folder;
    if (folder != program_) endo::setup::PrepareProgramFolder(folder, endo::setup::DefaultResourcesFolder());
    s.db = std::make_unique<TADOConnection>();
    s.db->SetConnectionString(endo::app::JetConnectionString(folder + QStringLiteral("data/data.mdb")));
    s.db->Open();
    WriteExams(*s.db, exams, folder + QStringLiteral("Picture/"));
  }
  // `to` imports a backup `from` makes now, with its pictures beside it.
  endo::app::ImportReport Exchange(Station& to, Station& from) {
    const QString backup = dir_.path() + QStringLiteral("/backup/b.back");
    QDir(QFileInfo(backup).absolutePath()).removeRecursively();
    QDir().mkpath(QFileInfo(backup).absolutePath());
    endo::SetProgramFolder(from.folder);
    endo::app::BackupOpenDatabase(*from.db, backup);
    EXPECT_TRUE(endo::app::CopyFolderTree(from.folder + QStringLiteral("Picture"),
                                          QFileInfo(backup).absolutePath() + QStringLiteral("/Picture")));
    endo::SetProgramFolder(to.folder);
    TADOConnection source;
    source.SetConnectionString(endo::app::JetConnectionString(backup));
    source.SetMode(cmRead);
    source.Open();
    return endo::app::ImportDatabase(*to.db, source, QFileInfo(backup).absolutePath() + QStringLiteral("/Picture"));
  }

  QTemporaryDir dir_;
  QString program_;
  TADOConnection own_;
};

// The examination is here (both were written before identities, their
// records the same): a source picture is one here when it carries the
// identity of one here, or, both written before identities, when a picture
// of the examination here holds its bytes (each picture here standing for
// one of the source); a picture new here comes under its name when that is
// free, else under a free one; a row here without its file gets it.
TEST_F(DatabaseImport, APictureComesOnlyWhenNoPictureOfItsExaminationHereIsIt) {
  const QString id = QStringLiteral("20261213-11");
  const QString a = id + QStringLiteral("-1.jpg");
  const QString b = id + QStringLiteral("-2.jpg");
  const QString c = id + QStringLiteral("-3.jpg");
  const struct {
    const char* name;
    Pictures here, source, after;
    int renamed, filledIn;
    QString newInSource = {};  // a source picture that carries an identity made since
  } cases[] = {
      {"the source holds two pictures of the same bytes", {}, {{a, "one"}, {b, "one"}}, {{a, "one"}, {b, "one"}}, 0, 0},
      {"here under another name", {{b, "one"}}, {{a, "one"}}, {{b, "one"}}, 0, 0},
      {"here under another name, and its name holds another picture",
       {{a, "two"}, {b, "one"}},
       {{a, "one"}, {c, "two"}},
       {{a, "two"}, {b, "one"}},
       0,
       0},
      {"its name holds another picture",
       {{a, "two"}, {b, "three"}},
       {{a, "one"}, {b, "three"}},
       {{a, "two"}, {b, "three"}, {id + QStringLiteral("-1-2.jpg"), "one"}},
       1,
       0,
       a},
      {"a row here without its file", {{a, ""}}, {{a, "one"}}, {{a, "one"}}, 0, 1},
      {"new here", {{b, "two"}}, {{a, "one"}, {b, "two"}}, {{a, "one"}, {b, "two"}}, 0, 0},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    own_.Execute(QStringLiteral("delete from data"));
    own_.Execute(QStringLiteral("delete from image1"));
    QDir(program_ + QStringLiteral("Picture")).removeRecursively();
    QDir(dir_.path() + QStringLiteral("/source")).removeRecursively();
    WriteDatabase(own_, id, t.here, program_ + QStringLiteral("Picture/"));
    TADOConnection source;
    source.SetConnectionString(endo::app::JetConnectionString(Source(id, t.source)));
    source.Open();
    if (!t.newInSource.isEmpty())
      source.Execute(QStringLiteral("update image1 set PicUid='%1' where PicData='%2'")
                         .arg(endo::app::NewIdentity(), t.newInSource));
    const endo::app::ImportReport report =
        endo::app::ImportDatabase(own_, source, dir_.path() + QStringLiteral("/source/Picture"));
    EXPECT_EQ(Here(id), t.after);
    EXPECT_EQ(report.renamed.size(), t.renamed);
    EXPECT_EQ(report.filledIn, t.filledIn);
    EXPECT_TRUE(report.notCopied.isEmpty()) << report.notCopied.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(endo::test::StoreOutOfStep(&own_, program_), QStringList());
  }
}

// An examination is known by its identity, never by its ID, its patient or
// the bytes of its pictures: a record corrected at the source (with or
// without pictures) is the examination here of its identity; two patients'
// examinations that share a picture's bytes (a covered lens, one file put
// into several with "输入") stay two, in either direction, under one ID or
// two; so do one patient's two examinations with equal first stills. A
// picture deleted here does not come back; pictures of an examination the
// source holds no record of stay out. Both sides written before identities:
// every examination is kept, none merged across patients; copies exchanged
// then and since renumbered are one. What the box says names each.
// Importing the same database again adds nothing.
TEST_F(DatabaseImport, AnExaminationIsKnownByItsIdentity) {
  const QString ok = QStringLiteral("数据导入成功,需退出重新启动系统!");
  const QString x = QStringLiteral("20261210-1");
  const QString next = QStringLiteral("20261210-2");
  const QString y = QStringLiteral("20261210-5");
  const QString afterY = QStringLiteral("20261210-6");
  const auto pictures = [](const QString& id, std::initializer_list<const char*> bytes) {
    Pictures p;
    int n = 0;
    for (const char* b : bytes) p[id + QStringLiteral("-%1.jpg").arg(++n)] = b;
    return p;
  };
  const auto with = [](Exam e, auto change) {
    change(e);
    return e;
  };
  const auto under = [&](const Exam& e, const QString& id, std::initializer_list<const char*> bytes) {
    return with(e, [&](Exam& moved) {
      moved.id = id;
      moved.pictures = pictures(id, bytes);
    });
  };
  // A covered lens's frame and a file put into several examinations: the
  // same bytes in several patients' examinations.
  // Each examination's pictures were taken at times of their own.
  const auto at = [&](Exam e, const char* time) {
    e.taken = QStringLiteral("2026-12-10 ") + time;
    return e;
  };
  const Exam wang40 = at({x, "王芳", "女", "40", "胃镜", "2026-12-10", pictures(x, {"a1", "a2"})}, "09:00:00");
  const Exam wang6 = at({x, "王六", "男", "52", "胃镜", "2026-12-10", pictures(x, {"p1", "p2"})}, "09:10:00");
  const Exam zhao = at({x, "赵一", "男", "30", "肠镜", "2026-12-10", pictures(x, {"z1"})}, "09:20:00");
  const Exam zhaoBlack = at({x, "赵一", "男", "30", "肠镜", "2026-12-10", pictures(x, {"z1", "black"})}, "09:30:00");
  const Exam qian = at({x, "钱二", "女", "45", "胃镜", "2026-12-10", pictures(x, {"q1", "black"})}, "09:40:00");
  const Exam sun = at({y, "孙九", "男", "61", "胃镜", "2026-12-10", pictures(y, {"black", "s1"})}, "09:50:00");
  const Exam wang6Renumbered = under(wang6, next, {"p1", "p2"});
  const auto known = [&](Exam e) {
    e.uid = QStringLiteral("u-") + e.name + e.id;
    return e;
  };
  const QString kept = ok + "\n以下检查本机已有，备份中的记录与本机的不同，保留了本机的记录：\n";
  const QString otherPatient = ok + "\n以下检查的编号本机已有其他患者使用，已改用新编号：\n";
  const struct {
    const char* name;
    std::vector<Exam> here, source, after;
    QString message, again;
  } cases[] = {
      {"two patients, one name, under one ID and date, different pictures",
       {wang40},
       {with(under(wang40, x, {"b1", "b2", "b3"}), [&](Exam& e) { e.age = "63"; })},
       {wang40, with(under(wang40, next, {"b1", "b2", "b3"}), [&](Exam& e) { e.age = "63"; })},
       otherPatient + "王芳 20261210-1 已改为 20261210-2 导入",
       ok},
      {"one patient's two examinations under one ID",
       {wang40},
       {with(under(wang40, x, {"c1", "c2"}), [&](Exam& e) { e.item = "肠镜"; })},
       {wang40, with(under(wang40, next, {"c1", "c2"}), [&](Exam& e) { e.item = "肠镜"; })},
       ok + "\n以下检查的编号本机已有同一患者的另一检查使用，已改用新编号：\n王芳 20261210-1 已改为 20261210-2 导入",
       ok},
      {"one patient's 胃镜 and 肠镜 under one ID with equal first stills",
       {under(wang40, x, {"black", "a2"})},
       {at(with(under(wang40, x, {"black", "c2"}), [&](Exam& e) { e.item = "肠镜"; }), "10:00:00")},
       {under(wang40, x, {"black", "a2"}),
        with(under(wang40, next, {"black", "c2"}), [&](Exam& e) { e.item = "肠镜"; })},
       ok + "\n以下检查的编号本机已有同一患者的另一检查使用，已改用新编号：\n王芳 20261210-1 已改为 20261210-2 导入",
       ok},
      {"two patients under one ID sharing a black still",
       {zhaoBlack},
       {qian},
       {zhaoBlack, under(qian, next, {"q1", "black"})},
       otherPatient + "钱二 20261210-1 已改为 20261210-2 导入",
       ok},
      {"the other direction, under two IDs",
       {under(qian, y, {"q1", "black"})},
       {zhaoBlack},
       {under(qian, y, {"q1", "black"}), zhaoBlack},
       ok,
       ok},
      {"two patients of the source sharing a file with one here",
       {zhaoBlack},
       {qian, sun},
       {zhaoBlack, under(qian, afterY, {"q1", "black"}), sun},
       otherPatient + "钱二 20261210-1 已改为 20261210-6 导入",
       ok},
      {"two patients sharing a still, with identities",
       {known(zhaoBlack)},
       {known(qian)},
       {zhaoBlack, under(qian, next, {"q1", "black"})},
       otherPatient + "钱二 20261210-1 已改为 20261210-2 导入",
       ok},
      {"the name corrected at the source, a picture taken since",
       {known(wang6)},
       {with(known(wang6),
             [&](Exam& e) {
               e.name = "王陆";
               e.pictures = pictures(x, {"p1", "p2", "p3"});
             })},
       {with(wang6,
             [&](Exam& e) {
               e.pictures = pictures(x, {"p1", "p2", "p3"});
             })},
       kept + "王六 20261210-1 与备份中的 王陆 20261210-1 不同：姓名",
       kept + "王六 20261210-1 与备份中的 王陆 20261210-1 不同：姓名"},
      {"the name of a record without pictures corrected at the source",
       {with(known(wang6), [&](Exam& e) { e.pictures = {}; })},
       {with(known(wang6),
             [&](Exam& e) {
               e.name = "王陆";
               e.pictures = {};
             })},
       {with(wang6, [&](Exam& e) { e.pictures = {}; })},
       kept + "王六 20261210-1 与备份中的 王陆 20261210-1 不同：姓名",
       kept + "王六 20261210-1 与备份中的 王陆 20261210-1 不同：姓名"},
      {"the date corrected at the source",
       {known(wang6)},
       {with(known(wang6), [&](Exam& e) { e.date = "2026-12-11"; })},
       {wang6},
       kept + "王六 20261210-1 与备份中的 王六 20261210-1 不同：检查日期",
       kept + "王六 20261210-1 与备份中的 王六 20261210-1 不同：检查日期"},
      {"the name and item corrected at the source of an examination renumbered here",
       {zhao, with(wang6Renumbered, [&](Exam& e) { e.uid = "u-wang6"; })},
       {with(wang6,
             [&](Exam& e) {
               e.name = "王陆";
               e.item = "胃镜，十二指肠";
               e.uid = "u-wang6";
             })},
       {zhao, wang6Renumbered},
       kept + "王六 20261210-2 与备份中的 王陆 20261210-1 不同：姓名、检查项目",
       kept + "王六 20261210-2 与备份中的 王陆 20261210-1 不同：姓名、检查项目"},
      {"a picture deleted here",
       {with(known(wang6),
             [&](Exam& e) {
               e.pictures = pictures(x, {"p1"});
               e.removed = {{x + "-2.jpg", "p2"}};
             })},
       {known(wang6)},
       {with(wang6, [&](Exam& e) { e.pictures = pictures(x, {"p1"}); })},
       ok + "\n以下图像本机已删除，没有再导入：\n20261210-1/20261210-1-2.jpg",
       ok + "\n以下图像本机已删除，没有再导入：\n20261210-1/20261210-1-2.jpg"},
      {"a picture deleted here, both written before identities",
       {with(wang6,
             [&](Exam& e) {
               e.pictures = pictures(x, {"p1"});
               e.removed = {{x + "-5.jpg", "p2"}};
             })},
       {wang6},
       {with(wang6, [&](Exam& e) { e.pictures = pictures(x, {"p1"}); })},
       ok + "\n以下图像本机已删除，没有再导入：\n20261210-1/20261210-1-2.jpg",
       ok + "\n以下图像本机已删除，没有再导入：\n20261210-1/20261210-1-2.jpg"},
      {"an examination deleted here",
       {with(known(wang6), [&](Exam& e) { e.deleted = true; })},
       {with(known(wang6), [&](Exam& e) { e.name = "王陆"; })},
       {},
       ok + "\n以下检查本机已删除，没有再导入：\n王六 20261210-1",
       ok + "\n以下检查本机已删除，没有再导入：\n王六 20261210-1"},
      // What stays out is named as this workstation knows it, not by the
      // source's numbers (under which another examination may be here).
      {"an examination deleted here, renumbered and corrected at the source",
       {with(known(wang6), [&](Exam& e) { e.deleted = true; }), under(sun, next, {"s1"})},
       {with(under(known(wang6), next, {"p1", "p2"}), [&](Exam& e) { e.name = "王陆"; })},
       {under(sun, next, {"s1"})},
       ok + "\n以下检查本机已删除，没有再导入：\n王六 20261210-1",
       ok + "\n以下检查本机已删除，没有再导入：\n王六 20261210-1"},
      {"a picture deleted here of an examination renumbered at the source",
       {with(known(wang6),
             [&](Exam& e) {
               e.pictures = pictures(x, {"p1"});
               e.removed = {{x + "-2.jpg", "p2"}};
             }),
        under(sun, next, {"s1"})},
       {under(known(wang6), afterY, {"p1", "p2"})},
       {with(wang6, [&](Exam& e) { e.pictures = pictures(x, {"p1"}); }), under(sun, next, {"s1"})},
       ok + "\n以下图像本机已删除，没有再导入：\n20261210-1/20261210-1-2.jpg",
       ok + "\n以下图像本机已删除，没有再导入：\n20261210-1/20261210-1-2.jpg"},
      {"an examination deleted here, both written before identities",
       {with(wang6, [&](Exam& e) { e.deleted = true; })},
       {wang6},
       {},
       ok + "\n以下检查本机已删除，没有再导入：\n王六 20261210-1",
       ok + "\n以下检查本机已删除，没有再导入：\n王六 20261210-1"},
      {"another examination under the ID of one deleted here",
       {with(known(wang6), [&](Exam& e) { e.deleted = true; })},
       {known(qian)},
       {qian},
       ok,
       ok},
      {"copies exchanged before identities, since renumbered",
       {zhao, wang6Renumbered},
       {wang6},
       {zhao, wang6Renumbered},
       ok,
       ok},
      {"records without pictures exchanged before identities, two here could be the one",
       {with(wang6Renumbered, [&](Exam& e) { e.pictures = {}; }), under(wang6, "20261210-3", {})},
       {with(wang6, [&](Exam& e) { e.pictures = {}; })},
       {with(wang6Renumbered, [&](Exam& e) { e.pictures = {}; }), under(wang6, "20261210-3", {}),
        with(wang6, [&](Exam& e) { e.pictures = {}; })},
       ok + "\n以下检查可能是本机已有的检查，但不能确定是哪一个，已作为另一检查导入：\n"
            "王六 20261210-1 与本机的 王六 20261210-2\n王六 20261210-1 与本机的 王六 20261210-3",
       ok},
      {"a record without pictures that cannot be told from one here, its ID taken here",
       {zhao, with(wang6Renumbered, [&](Exam& e) { e.pictures = {}; })},
       {with(wang6, [&](Exam& e) { e.pictures = {}; })},
       {zhao, with(wang6Renumbered, [&](Exam& e) { e.pictures = {}; }), under(wang6, "20261210-3", {})},
       ok + "\n以下检查可能是本机已有的检查，但不能确定是哪一个，已作为另一检查导入：\n"
            "王六 20261210-1（已改为 20261210-3 导入）与本机的 王六 20261210-2",
       ok},
      {"two records under one ID in the source",
       {},
       {with(zhao, [&](Exam& e) { e.name = "患者2"; }), with(zhao,
                                                             [&](Exam& e) {
                                                               e.name = "孙七";
                                                               e.pictures = {};
                                                             })},
       {with(zhao, [&](Exam& e) { e.name = "患者2"; }), with(zhao,
                                                             [&](Exam& e) {
                                                               e.id = next;
                                                               e.name = "孙七";
                                                               e.pictures = {};
                                                             })},
       ok + "\n以下检查在备份中与另一检查同用一个编号，已改用新编号：\n孙七 20261210-1 已改为 20261210-2 导入"
            "\n备份中以下编号下有多个检查，分不出该编号下的图像属于哪个检查，图像已归入第一个检查：\n"
            "20261210-1：患者2、孙七，图像归入 患者2 20261210-1",
       ok},
      {"two records under one ID in the source, the pictures carrying the second's identity",
       {},
       {with(zhao,
             [&](Exam& e) {
               e.name = "患者2";
               e.pictures = {};
               e.uid = "u-patient2";
             }),
        with(zhao,
             [&](Exam& e) {
               e.name = "孙七";
               e.uid = "u-sun7";
             })},
       {with(zhao,
             [&](Exam& e) {
               e.name = "患者2";
               e.pictures = {};
             }),
        with(under(zhao, next, {"z1"}), [&](Exam& e) { e.name = "孙七"; })},
       ok + "\n以下检查在备份中与另一检查同用一个编号，已改用新编号：\n孙七 20261210-1 已改为 20261210-2 导入",
       ok},
      {"picture rows without a record, under an ID an examination here holds",
       {zhao},
       {with(wang6, [&](Exam& e) { e.record = false; })},
       {zhao},
       ok + "\n以下图像没有导入：\n本机已有此编号的检查，备份中没有此图像所属检查的记录（2 个）：\n"
            "20261210-1/20261210-1-1.jpg\n20261210-1/20261210-1-2.jpg",
       ok + "\n以下图像没有导入：\n本机已有此编号的检查，备份中没有此图像所属检查的记录（2 个）：\n"
            "20261210-1/20261210-1-1.jpg\n20261210-1/20261210-1-2.jpg"},
      {"picture rows without a record, under an ID free here",
       {zhao},
       {with(under(wang6, y, {"p1"}), [&](Exam& e) { e.record = false; })},
       {zhao},
       ok + "\n以下图像没有导入：\n备份中没有此图像所属检查的记录（1 个）：\n20261210-5/20261210-5-1.jpg",
       ok + "\n以下图像没有导入：\n备份中没有此图像所属检查的记录（1 个）：\n20261210-5/20261210-5-1.jpg"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    own_.Execute(QStringLiteral("delete from data"));
    own_.Execute(QStringLiteral("delete from image1"));
    own_.Execute(QStringLiteral("delete from PicRemoved"));
    own_.Execute(QStringLiteral("delete from ExamRemoved"));
    QDir(program_ + QStringLiteral("Picture")).removeRecursively();
    QDir(dir_.path() + QStringLiteral("/source")).removeRecursively();
    WriteExams(own_, t.here, program_ + QStringLiteral("Picture/"));
    for (const Exam& e : t.here) {
      if (!e.deleted) continue;
      // The identity the program gives the record at start, and its delete.
      endo::app::EnsureIdentities(own_);
      const QString uid =
          Column(QStringLiteral("select ExamUid from data where ID='%1' and xm='%2'").arg(e.id, e.name)).value(0);
      ASSERT_FALSE(uid.isEmpty());
      endo::app::DeleteExaminationOf(
          &own_, e.id, uid, [&] { own_.Execute(QStringLiteral("delete from data where ExamUid='%1'").arg(uid)); });
    }
    const QString file = dir_.path() + QStringLiteral("/source/s.back");
    QDir().mkpath(QFileInfo(file).absolutePath());
    endo::setup::CreateDatabase(file, endo::setup::SchemaStatements(), endo::app::DatabasePassword());
    TADOConnection source;
    source.SetConnectionString(endo::app::JetConnectionString(file));
    source.Open();
    WriteExams(source, t.source, dir_.path() + QStringLiteral("/source/Picture/"));
    if (std::all_of(t.source.begin(), t.source.end(), [](const Exam& e) { return e.uid.isEmpty(); }))
      endo::test::DropIdentities(source);
    for (const auto& [step, message] : {std::pair{"first", t.message}, std::pair{"again", t.again}}) {
      SCOPED_TRACE(step);
      const endo::app::ImportReport report =
          endo::app::ImportDatabase(own_, source, dir_.path() + QStringLiteral("/source/Picture"));
      EXPECT_EQ(report.Message().toStdString(), message.toStdString());
      EXPECT_THAT(ExamsHere(), ::testing::UnorderedElementsAreArray(t.after));
      EXPECT_EQ(endo::test::StoreOutOfStep(&own_, program_), QStringList());
    }
  }
}

// Two workstations that exchanged examinations before identities existed
// (the earlier import copied them, renumbering one whose ID was taken),
// each then started with identities, exchange again: each examination stays
// held once on each, with the same identity on both, though a black still
// lies in two patients' examinations; further exchanges add nothing.
TEST_F(DatabaseImport, WorkstationsThatExchangedBeforeIdentitiesDoubleNothingAfter) {
  const QString x = QStringLiteral("20261210-1");
  const auto exam = [](const QString& id, const char* name, const char* taken,
                       std::initializer_list<const char*> bytes) {
    Exam e{id, name, "女", "40", "胃镜", "2026-12-10", {}};
    e.taken = QStringLiteral("2026-12-10 ") + taken;
    int n = 0;
    for (const char* b : bytes) e.pictures[id + QStringLiteral("-%1.jpg").arg(++n)] = b;
    return e;
  };
  const Exam zhao = exam(QStringLiteral("20261210-4"), "赵一", "11:00:00", {"z1"});
  const Exam li = exam(QStringLiteral("20261210-5"), "李明", "12:00:00", {});
  Station stations[2];
  stations[0].exams = {exam(x, "王芳", "09:00:00", {"a1", "black"}), zhao, li,
                       exam(QStringLiteral("20261210-2"), "钱二", "10:00:00", {"q1", "black"})};
  stations[1].exams = {exam(x, "钱二", "10:00:00", {"q1", "black"}), zhao, li,
                       exam(QStringLiteral("20261210-3"), "王芳", "09:00:00", {"a1", "black"})};
  for (int n = 0; n < 2; ++n) {
    OpenStation(stations[n], n == 0 ? program_ : dir_.path() + QStringLiteral("/other/"), stations[n].exams);
    // The start of the program with identities.
    EXPECT_TRUE(endo::app::EnsureIdentities(*stations[n].db, stations[n].folder + QStringLiteral("Picture")));
  }
  const auto identities = [](TADOConnection& db) {
    std::set<QString> uids;
    TADOQuery query;
    query.SetConnection(&db);
    query.SQL()->SetText(QStringLiteral("select ExamUid from data union select ExamUid from image1"));
    query.Open();
    for (query.First(); !query.Eof(); query.Next()) uids.insert(query.Fields().front()->AsString());
    return uids;
  };
  // The start gave the copies one identity on both: each shares its first
  // picture (renumbered or not).
  EXPECT_EQ(identities(*stations[0].db), identities(*stations[1].db));
  for (int round = 0; round < 3; ++round) {
    for (const auto& [to, from] : {std::pair{0, 1}, std::pair{1, 0}}) {
      SCOPED_TRACE(
          QStringLiteral("round %1: station %2 imports station %3").arg(round).arg(to).arg(from).toStdString());
      const endo::app::ImportReport report = Exchange(stations[to], stations[from]);
      EXPECT_EQ(report.Message(), QStringLiteral("数据导入成功,需退出重新启动系统!"));
      EXPECT_THAT(ExamsHere(stations[to].db.get()), ::testing::UnorderedElementsAreArray(stations[to].exams));
      EXPECT_EQ(endo::test::StoreOutOfStep(stations[to].db.get(), stations[to].folder), QStringList());
    }
    // Both carry the same identities: later imports know each directly.
    EXPECT_EQ(identities(*stations[0].db), identities(*stations[1].db));
  }
  endo::SetProgramFolder(program_);
  stations[1].db->Close();
}

// Workstations A and B exchanged backups before identities (an import then
// copied records and rows as they were, giving a copy another ID and its
// pictures names of that ID where A's ID was taken on B); since, one side
// corrected the record, or each took pictures of its own. Both start with
// identities and exchange twice, both ways: each keeps one examination,
// its own record with every picture of both, and the differences are
// named; both come to carry one identity, and the one whose identity
// changed is told. One patient's two examinations of a day that share a
// covered lens's still stay two; so do records without pictures that
// nothing tells apart, which are named as possibly one.
TEST_F(DatabaseImport, CopiesExchangedBeforeIdentitiesStayOneAfterCorrections) {
  const QString a = QStringLiteral("20261217-3");  // the examination's ID on A
  const QString b = QStringLiteral("20261217-8");  // its copy's on B, renumbered
  const auto exam = [](const QString& id, const char* name, const char* taken,
                       std::initializer_list<const char*> bytes) {
    Exam e{id, name, "男", "60", "胃镜", "2026-12-17", {}};
    e.taken = QStringLiteral("2026-12-17 ") + taken;
    int n = 0;
    for (const char* p : bytes) e.pictures[id + QStringLiteral("-%1.jpg").arg(++n)] = p;
    return e;
  };
  const auto with = [](Exam e, auto change) {
    change(e);
    return e;
  };
  const Exam wang = exam(a, "王二", "09:30:00", {"w1", "w2"});
  const Exam report = exam(a, "钱五", "", {});
  const struct {
    const char* name;
    Exam onA, onB;
    const char* differences;  // the fields A names (and B, the other way)
    bool one = true;
    QString uncertainOnA = {}, uncertainOnB = {};
  } cases[] = {
      {"a copy", wang, wang, ""},
      {"renumbered", wang, exam(b, "王二", "09:30:00", {"w1", "w2"}), ""},
      {"the name corrected", wang, with(wang, [](Exam& e) { e.name = "王贰"; }), "姓名"},
      {"the age corrected", wang, with(wang, [](Exam& e) { e.age = "61"; }), "年龄"},
      {"the sex corrected", wang, with(wang, [](Exam& e) { e.sex = "女"; }), "性别"},
      {"the date corrected", wang, with(wang, [](Exam& e) { e.date = "2026-12-16"; }), "检查日期"},
      {"the item corrected", wang, with(wang, [](Exam& e) { e.item = "肠镜"; }), "检查项目"},
      {"renumbered, the name corrected", wang,
       with(exam(b, "王二", "09:30:00", {"w1", "w2"}), [](Exam& e) { e.name = "王贰"; }), "姓名"},
      {"a picture taken since on each side, of one name in the same second",
       exam(a, "王二", "09:30:00", {"w1", "w2", "wa"}), exam(a, "王二", "09:30:00", {"w1", "w2", "wb"}), ""},
      {"the first picture deleted on one side, the name corrected on the other",
       with(exam(a, "王二", "09:30:00", {"w1", "w2"}), [](Exam& e) { e.pictures.erase(e.pictures.begin()); }),
       with(wang, [](Exam& e) { e.name = "王贰"; }), "姓名"},
      {"report only", report, report, ""},
      {"report only when exchanged, pictures taken since on each side", exam(a, "钱五", "10:00:00", {"qa"}),
       exam(a, "钱五", "11:00:00", {"qb"}), ""},
      {"report only when exchanged, pictures taken since on one side", exam(a, "钱五", "10:00:00", {"qa"}), report, ""},
      {"one patient's two examinations of a day, sharing a covered lens's still",
       exam(a, "王芳", "09:00:00", {"s1", "black"}), exam(b, "王芳", "10:00:00", {"s2", "black"}), "", false},
      {"records without pictures that nothing tells apart", report, with(report, [&](Exam& e) { e.id = b; }), "", false,
       "钱五 20261217-8 与本机的 钱五 20261217-3", "钱五 20261217-3 与本机的 钱五 20261217-8"},
  };
  const auto pictureBytes = [](const std::vector<Exam>& exams) {
    std::multiset<QByteArray> bytes;
    for (const Exam& e : exams)
      for (const auto& [file, p] : e.pictures) bytes.insert(p);
    return bytes;
  };
  const auto examUid = [&](Station& s, const QString& id) {
    return Column(QStringLiteral("select ExamUid from data where ID='%1'").arg(id), s.db.get()).value(0);
  };
  int n = 0;
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    Station stations[2];
    OpenStation(stations[0], dir_.path() + QStringLiteral("/a%1/").arg(n), {t.onA});
    OpenStation(stations[1], dir_.path() + QStringLiteral("/b%1/").arg(n++), {t.onB});
    for (Station& s : stations) endo::app::EnsureIdentities(*s.db, s.folder + QStringLiteral("Picture"));
    // Each side's record stays as it was there, with every picture of both
    // (or, two examinations, each with its own).
    std::vector<Exam> held[2] = {{t.onA}, {t.onB}};
    if (t.one) {
      for (std::vector<Exam>& h : held) {
        std::set<QByteArray> all;
        for (const Exam& e : {t.onA, t.onB})
          for (const auto& [file, p] : e.pictures) all.insert(p);
        h.front().pictures.clear();
        for (const QByteArray& p : all) h.front().pictures[p] = p;
      }
    } else {
      held[0].push_back(t.onB);
      held[1].push_back(t.onA);
    }
    for (int round = 0; round < 2; ++round) {
      for (const auto& [to, from] : {std::pair{0, 1}, std::pair{1, 0}}) {
        SCOPED_TRACE(QStringLiteral("round %1: %2 imports %3")
                         .arg(round)
                         .arg(QLatin1Char("AB"[to]))
                         .arg(QLatin1Char("AB"[from]))
                         .toStdString());
        const Exam& mine = to == 0 ? t.onA : t.onB;
        const Exam& theirs = to == 0 ? t.onB : t.onA;
        const QString uidBefore = examUid(stations[to], mine.id);
        const endo::app::ImportReport r = Exchange(stations[to], stations[from]);
        QStringList kept;
        if (*t.differences)
          kept << QStringLiteral("%1 %2 与备份中的 %3 %4 不同：%5")
                      .arg(mine.name, mine.id, theirs.name, theirs.id, QString::fromUtf8(t.differences));
        EXPECT_EQ(r.recordsKept, kept);
        EXPECT_EQ(r.uncertain.join(QLatin1Char('\n')), round == 0 ? (to == 0 ? t.uncertainOnA : t.uncertainOnB) : "");
        EXPECT_EQ(r.renumbered + r.renumberedSamePatient + r.renumberedInSource, QStringList());
        EXPECT_EQ(r.removedHere + r.removedExaminations + r.notCopied, QStringList());
        const std::vector<Exam> after = ExamsHere(stations[to].db.get());
        EXPECT_EQ(after.size(), held[to].size());
        for (size_t e = 0; e < std::min(after.size(), held[to].size()); ++e) {
          Exam fields = after[e];
          fields.pictures.clear();
          Exam expected = held[to][e];
          expected.pictures.clear();
          EXPECT_EQ(fields, expected);
          EXPECT_EQ(pictureBytes({after[e]}), pictureBytes({held[to][e]}));
        }
        EXPECT_EQ(endo::test::StoreOutOfStep(stations[to].db.get(), stations[to].folder), QStringList());
        // A changed identity is told, as a window that shows it follows it.
        const QString uidAfter = examUid(stations[to], mine.id);
        EXPECT_EQ(r.identitiesJoined, (uidAfter == uidBefore ? std::map<QString, QString>{}
                                                             : std::map<QString, QString>{{uidBefore, uidAfter}}));
      }
      if (t.one) EXPECT_EQ(examUid(stations[0], t.onA.id), examUid(stations[1], t.onB.id));
    }
    for (Station& s : stations) s.db->Close();
  }
  endo::SetProgramFolder(program_);
}

// A database another program wrote, tables and columns without declared
// types as SQLite's own tool makes them: each column the program reads as
// a date, a number or a key is named; what reads as text passes.
TEST_F(DatabaseImport, TheSchemaCheckNamesColumnsWithoutTheKindTheProgramReads) {
  TADOConnection other;
  const QString file = dir_.path() + QStringLiteral("/untyped.db");
  endo::setup::CreateDatabase(file, endo::setup::SchemaStatements(), endo::app::DatabasePassword());
  other.SetConnectionString(endo::app::JetConnectionString(file));
  other.Open();
  other.Execute(QStringLiteral("drop table Pic"));
  other.Execute(QStringLiteral("create table Pic (image_left, image_top)"));
  other.Execute(QStringLiteral("drop table modGroup"));
  other.Execute(QStringLiteral("create table modGroup (Id, Name)"));
  EXPECT_EQ(endo::app::SchemaFaults(other), QStringList{QStringLiteral("表 modGroup 的列 Id 不是自动编号类型")});
  other.Execute(QStringLiteral("insert into Pic (image_left, image_top) values ('left', 3)"));
  EXPECT_EQ(endo::app::SchemaFaults(other),
            (QStringList{QStringLiteral("表 modGroup 的列 Id 不是自动编号类型"),
                         QStringLiteral("表 Pic 的列 image_left 中的“left”不能读作整数")}));
}

}  // namespace
