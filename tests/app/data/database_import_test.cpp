// The import of another workstation's database, without the settings
// window: which of the source's pictures come, under which names, and what
// the report says.
#include "app/data/database_import.h"

#include <gmock/gmock.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>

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

  QTemporaryDir dir_;
  QString program_;
  TADOConnection own_;
};

// The examination is here (the same patient on the same date under the same
// ID): a picture comes when no picture of it here holds its bytes, under its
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
       {{a, "two"}},
       {{a, "one"}},
       {{a, "two"}, {id + QStringLiteral("-1-2.jpg"), "one"}},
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
