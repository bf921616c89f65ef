// The import of another workstation's database, without the settings
// window: which of the source's pictures come, under which names, and what
// the report says.
#include "app/data/database_import.h"

#include <gmock/gmock.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "app/admin/maintenance.h"
#include "app/data/database_schema.h"
#include "app/data/exam_store.h"
#include "app/setup/program_folder_setup.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"
#include "platform/db/fields.h"
#include "tests/app/support/store_check_test.h"

using ::testing::HasSubstr;

namespace {

using Pictures = std::map<QString, QByteArray>;  // file name -> bytes

// An examination as these tests write and read it: its record's patient,
// item and date, and its pictures. One without a record stands for picture
// rows whose examination the database has no record of.
struct Exam {
  QString id, name, sex, age, item, date;
  Pictures pictures;
  bool record = true;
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

// Writes the examinations into the database and their pictures into its
// Picture folder.
void WriteExams(TADOConnection& connection, const std::vector<Exam>& exams, const QString& pictureFolder) {
  for (const Exam& e : exams) {
    if (e.record)
      connection.Execute(QStringLiteral("insert into data (ID, xm, xb, nl, Jcxm, Jcrq) values ('%1', '%2', '%3', "
                                        "'%4', '%5', '%6')")
                             .arg(e.id, e.name, e.sex, e.age, e.item, e.date));
    for (const auto& [file, bytes] : e.pictures) {
      connection.Execute(
          QStringLiteral("insert into image1 (PROTOKOL, PicData, CENE_NO) values ('%1', '%2', 5)").arg(e.id, file));
      QDir().mkpath(pictureFolder + e.id);
      QFile out(pictureFolder + e.id + QLatin1Char('/') + file);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(bytes);
    }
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
  Pictures Here(const QString& id) {
    Pictures pictures;
    TADOQuery rows;
    rows.SetConnection(&own_);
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
  std::vector<Exam> ExamsHere() {
    std::vector<Exam> exams;
    std::set<QString> ids;
    TADOQuery data;
    data.SetConnection(&own_);
    data.SQL()->SetText(QStringLiteral("select ID, xm, xb, nl, Jcxm, Jcrq from data"));
    data.Open();
    for (data.First(); !data.Eof(); data.Next()) {
      const auto text = [&](int n) { return data.Fields().at(n)->AsString(); };
      exams.push_back({text(0), text(1), text(2), text(3), text(4),
                       data.Fields().at(5)->AsDateTime().date().toString(Qt::ISODate), Here(text(0))});
      ids.insert(text(0));
    }
    for (const QString& id : Column(QStringLiteral("select distinct PROTOKOL from image1")))
      if (!ids.count(id)) exams.push_back({id, {}, {}, {}, {}, {}, Here(id), false});
    return exams;
  }
  QStringList Column(const QString& sql) {
    QStringList values;
    TADOQuery query;
    query.SetConnection(&own_);
    query.SQL()->SetText(sql);
    query.Open();
    for (query.First(); !query.Eof(); query.Next()) values << query.Fields().front()->AsString();
    return values;
  }

  QTemporaryDir dir_;
  QString program_;
  TADOConnection own_;
};

// The examination is here (it shares a picture with the one here, or one of
// the two holds none): a picture comes when no picture of it here holds its bytes, under its
// name when that is free, else under a free one; a row here without its
// file gets it.
TEST_F(DatabaseImport, APictureComesOnlyWhenNoPictureOfItsExaminationHereHoldsItsBytes) {
  const QString id = QStringLiteral("20261213-11");
  const QString a = id + QStringLiteral("-1.jpg");
  const QString b = id + QStringLiteral("-2.jpg");
  const QString c = id + QStringLiteral("-3.jpg");
  const struct {
    const char* name;
    Pictures here, source, after;
    int renamed, filledIn;
  } cases[] = {
      {"the source holds one picture twice", {}, {{a, "one"}, {b, "one"}}, {{a, "one"}}, 0, 0},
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
       0},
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
    const endo::app::ImportReport report =
        endo::app::ImportDatabase(own_, source, dir_.path() + QStringLiteral("/source/Picture"));
    EXPECT_EQ(Here(id), t.after);
    EXPECT_EQ(report.renamed.size(), t.renamed);
    EXPECT_EQ(report.filledIn, t.filledIn);
    EXPECT_TRUE(report.notCopied.isEmpty()) << report.notCopied.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(endo::test::StoreOutOfStep(&own_, program_), QStringList());
  }
}

// Two examinations under one ID are told apart by what they hold; a record
// corrected at the source is the examination here that holds its pictures;
// every record of the source comes in; pictures the source holds no record
// of, under an ID an examination here holds, stay out. What the box says
// names each. Importing the same database again adds nothing.
TEST_F(DatabaseImport, AnExaminationIsKnownByThePicturesItHolds) {
  const QString ok = QStringLiteral("数据导入成功,需退出重新启动系统!");
  const QString x = QStringLiteral("20261210-1");
  const QString next = QStringLiteral("20261210-2");
  const auto pictures = [](const QString& id, std::initializer_list<const char*> bytes) {
    Pictures p;
    int n = 0;
    for (const char* b : bytes) p[id + QStringLiteral("-%1.jpg").arg(++n)] = b;
    return p;
  };
  const Exam wang40{x, "王芳", "女", "40", "胃镜", "2026-12-10", pictures(x, {"a1", "a2"})};
  const Exam wang6{x, "王六", "男", "52", "胃镜", "2026-12-10", pictures(x, {"p1", "p2"})};
  const Exam zhao{x, "赵一", "男", "30", "肠镜", "2026-12-10", pictures(x, {"z1"})};
  const Exam wang6Renumbered{next, "王六", "男", "52", "胃镜", "2026-12-10", pictures(next, {"p1", "p2"})};
  const auto with = [](Exam e, auto change) {
    change(e);
    return e;
  };
  const struct {
    const char* name;
    std::vector<Exam> here, source, after;
    QString message, again;
  } cases[] = {
      {"two patients, one name, under one ID and date, different pictures",
       {wang40},
       {with(wang40,
             [&](Exam& e) {
               e.age = "63";
               e.pictures = pictures(x, {"b1", "b2", "b3"});
             })},
       {wang40, with(wang40,
                     [&](Exam& e) {
                       e.id = next;
                       e.age = "63";
                       e.pictures = pictures(next, {"b1", "b2", "b3"});
                     })},
       ok + "\n以下检查的编号本机已有其他患者使用，已改用新编号：\n王芳 20261210-1 已改为 20261210-2 导入",
       ok},
      {"one patient's two examinations under one ID",
       {wang40},
       {with(wang40,
             [&](Exam& e) {
               e.item = "肠镜";
               e.pictures = pictures(x, {"c1", "c2"});
             })},
       {wang40, with(wang40,
                     [&](Exam& e) {
                       e.id = next;
                       e.item = "肠镜";
                       e.pictures = pictures(next, {"c1", "c2"});
                     })},
       ok + "\n以下检查的编号本机已有同一患者的另一检查使用，已改用新编号：\n王芳 20261210-1 已改为 20261210-2 导入",
       ok},
      {"the name corrected at the source, a picture taken since",
       {wang6},
       {with(wang6,
             [&](Exam& e) {
               e.name = "王陆";
               e.pictures = pictures(x, {"p1", "p2", "p3"});
             })},
       {with(wang6,
             [&](Exam& e) {
               e.pictures = pictures(x, {"p1", "p2", "p3"});
             })},
       ok + "\n以下检查本机已有，备份中的记录与本机的不同，保留了本机的记录：\n"
            "王六 20261210-1 与备份中的 王陆 20261210-1 不同：姓名",
       ok + "\n以下检查本机已有，备份中的记录与本机的不同，保留了本机的记录：\n"
            "王六 20261210-1 与备份中的 王陆 20261210-1 不同：姓名"},
      {"the date corrected at the source",
       {wang6},
       {with(wang6, [&](Exam& e) { e.date = "2026-12-11"; })},
       {wang6},
       ok + "\n以下检查本机已有，备份中的记录与本机的不同，保留了本机的记录：\n"
            "王六 20261210-1 与备份中的 王六 20261210-1 不同：检查日期",
       ok + "\n以下检查本机已有，备份中的记录与本机的不同，保留了本机的记录：\n"
            "王六 20261210-1 与备份中的 王六 20261210-1 不同：检查日期"},
      {"the name and item corrected at the source of an examination renumbered here",
       {zhao, wang6Renumbered},
       {with(wang6,
             [&](Exam& e) {
               e.name = "王陆";
               e.item = "胃镜，十二指肠";
             })},
       {zhao, wang6Renumbered},
       ok + "\n以下检查本机已有，备份中的记录与本机的不同，保留了本机的记录：\n"
            "王六 20261210-2 与备份中的 王陆 20261210-1 不同：姓名、检查项目",
       ok + "\n以下检查本机已有，备份中的记录与本机的不同，保留了本机的记录：\n"
            "王六 20261210-2 与备份中的 王陆 20261210-1 不同：姓名、检查项目"},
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
      {"picture rows without a record, under an ID an examination here holds",
       {zhao},
       {with(wang6, [&](Exam& e) { e.record = false; })},
       {zhao},
       ok + "\n以下图像没有导入：\n本机已有此编号的检查，备份中没有此图像所属检查的记录（2 个）：\n"
            "20261210-1/20261210-1-1.jpg\n20261210-1/20261210-1-2.jpg",
       ok + "\n以下图像没有导入：\n本机已有此编号的检查，备份中没有此图像所属检查的记录（2 个）：\n"
            "20261210-1/20261210-1-1.jpg\n20261210-1/20261210-1-2.jpg"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    own_.Execute(QStringLiteral("delete from data"));
    own_.Execute(QStringLiteral("delete from image1"));
    QDir(program_ + QStringLiteral("Picture")).removeRecursively();
    QDir(dir_.path() + QStringLiteral("/source")).removeRecursively();
    WriteExams(own_, t.here, program_ + QStringLiteral("Picture/"));
    const QString file = dir_.path() + QStringLiteral("/source/s.back");
    QDir().mkpath(QFileInfo(file).absolutePath());
    endo::setup::CreateDatabase(file, endo::setup::SchemaStatements(), endo::app::DatabasePassword());
    TADOConnection source;
    source.SetConnectionString(endo::app::JetConnectionString(file));
    source.Open();
    WriteExams(source, t.source, dir_.path() + QStringLiteral("/source/Picture/"));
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
