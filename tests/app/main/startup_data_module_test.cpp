/*
 * Starts the program against a folder the tests have damaged, replaced or littered beforehand, and
 * checks the message boxes, the connection and the files that result. A test first changes files
 * under Path(), then creates a ScopedMessageHandler, and only then calls CreateDataModule or
 * RunStartup, so that boxes raised during the start land in the handler's list. Results are read
 * from DataModule3, the main form or the disk. Two parts go without a start: the splash is built
 * directly, and the word lists are read over a connection of the test's own.
 */
#include <gmock/gmock.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>

#include "app/shell/splash_form.h"
#include "platform/core/message_box.h"
#include "platform/db/fields.h"
#include "tests/app/support/startup_fixture_test.h"

namespace {

// Both texts are compared as a one-element list with Texts(), so a second box or a changed wording
// fails the test.
const QString kUpgradeDone = QStringLiteral("系统数据库升级完成，请重新启动本系统！");
const QString kConnectError = QStringLiteral("数据库连接错误，请重新设定！");

using StartupTest = ProgramFolderFixture;

// A user table from before the fourteen further rights, with `extra` as an
// optional additional column definition.
QStringList OldDatabase(const QString& extra) {
  // The COUNTER key numbers the rows in the order they are inserted, and brackets keep names such
  // as user from being read as SQL keywords.
  QString create =
      "CREATE TABLE username (userID COUNTER PRIMARY KEY, [user] TEXT(40), pass TEXT(30), "
      "doctor TEXT(30), [data] BIT, [image] BIT, [mod] BIT, printmod BIT, [print] BIT, [system] BIT";
  // Goes in before the closing bracket: "other1 BIT" makes the statement end in "[system] BIT,
  // other1 BIT)".
  if (!extra.isEmpty()) create += ", " + extra;
  create += ")";
  // The two users differ in [data], 1 and 0, so the upgrade test covers one with that right and
  // one without.
  return {create, "INSERT INTO username ([user], pass, [data]) VALUES ('甲', '1', 1)",
          "INSERT INTO username ([user], pass, [data]) VALUES ('乙', '2', 0)"};
}

TEST_F(StartupTest, UpgradeAddsRightsOnceAndSwitchesThemOn) {
  ReplaceDatabase(OldDatabase(QString()));
  {
    endo::ScopedMessageHandler messages;
    CreateDataModule();
    // Being fatal, this also guards the index 0 below against an empty list.
    ASSERT_EQ(messages.Texts(), QStringList({kUpgradeDone}));
    EXPECT_EQ(messages.Messages()[0].type, mtWarning);
    EXPECT_EQ(messages.Messages()[0].buttons, TMsgDlgButtons(mbYes));
    EXPECT_TRUE(DataModule3->ADOConnection1->Connected());
  }
  TADOQuery q;
  q.SetConnection(DataModule3->ADOConnection1);
  q.SQL()->Add("select * from username order by userID");
  q.Open();
  // Without this count an empty result would skip the loop and pass; with it, 2 rows times 14
  // columns are checked.
  ASSERT_EQ(q.RecordCount(), 2);
  for (; !q.Eof(); q.Next())
    for (int i = 1; i <= 14; ++i) EXPECT_TRUE(q.FieldByName(QString("other%1").arg(i))->AsBoolean()) << i;
  // The query uses the current module's connection, so it is closed before the module is created
  // again.
  q.Close();

  // The next start finds the columns and says nothing.
  endo::ScopedMessageHandler again;
  CreateDataModule();
  EXPECT_TRUE(again.Texts().isEmpty());
  EXPECT_TRUE(DataModule3->ADOConnection1->Connected());
}

// A column other1 alone marks the table as upgraded: other2 is missing here too, yet it is not
// added and no box appears.
TEST_F(StartupTest, ExistingOther1InAnyCaseIsLeftAlone) {
  for (const char* column : {"other1", "OTHER1", "Other1"}) {
    ReplaceDatabase(OldDatabase(QString("%1 BIT").arg(column)));
    endo::ScopedMessageHandler messages;
    CreateDataModule();
    EXPECT_TRUE(messages.Texts().isEmpty()) << column;
    QStringList fields;
    DataModule3->ADOConnection1->GetFieldNames("username", fields);
    EXPECT_FALSE(fields.contains("other2", Qt::CaseInsensitive)) << column;
    // The module and its connection go before the next round replaces the database.
    DestroyDataModule();
  }
}

// DamageName uses these values as indexes, so their order must match its names.
enum class Damage { NoDataLink, DamagedDataLink, NoDatabase, WrongPassword };

class ConnectionFailureTest : public ProgramFolderFixture, public ::testing::WithParamInterface<Damage> {
 protected:
  void WriteDataLink(const QByteArray& bytes) {
    QFile f(Path("Varen.udl"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
};

TEST_P(ConnectionFailureTest, IsReportedOnceAndCreatesNothing) {
  switch (GetParam()) {
    case Damage::NoDataLink:
      QFile::remove(Path("Varen.udl"));
      break;
    case Damage::DamagedDataLink:
      // The length is given because the zero byte would otherwise end the array after two bytes.
      // 30 is 3 escaped bytes, 26 characters of text and the literal's closing zero.
      WriteDataLink(QByteArray("\xff\xfe\x00garbage without a provider", 30));
      break;
    case Damage::NoDatabase:
      QFile::remove(Path("data/data.mdb"));
      break;
    case Damage::WrongPassword:
      WriteDataLink("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=data\\data.mdb;Jet OLEDB:Database Password=1");
      break;
  }
  // Taken after the damage, so for NoDatabase the list already lacks data.mdb, and a database
  // created by the failed start would show as an extra name.
  const QStringList before = QDir(Path("data")).entryList(QDir::Files);
  endo::ScopedMessageHandler messages;
  CreateDataModule();
  ASSERT_EQ(messages.Texts(), QStringList({kConnectError}));
  EXPECT_EQ(messages.Messages()[0].buttons, TMsgDlgButtons(mbOK));
  EXPECT_FALSE(DataModule3->ADOConnection1->Connected());
  EXPECT_EQ(QDir(Path("data")).entryList(QDir::Files), before);
}

// Supplies the last part of each test's name; googletest accepts only distinct names of letters,
// digits and underscores. NoDatabase has the value 2 and gives names[2].
std::string DamageName(const ::testing::TestParamInfo<Damage>& info) {
  static const char* const names[] = {"NoDataLink", "DamagedDataLink", "NoDatabase", "WrongPassword"};
  return names[static_cast<int>(info.param)];
}

// A new kind of damage runs only once it is listed here, and it also needs a case in the switch
// and a name in DamageName.
INSTANTIATE_TEST_SUITE_P(Damages, ConnectionFailureTest,
                         ::testing::Values(Damage::NoDataLink, Damage::DamagedDataLink, Damage::NoDatabase,
                                           Damage::WrongPassword),
                         DamageName);

TEST_F(StartupTest, StartupWithoutDatabaseStillOpensTheLogin) {
  QFile::remove(Path("Varen.udl"));
  endo::ScopedMessageHandler messages;
  RunStartup();
  EXPECT_EQ(messages.Texts(), QStringList({kConnectError}));
  QWidget* main = endo::Application()->MainForm();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->objectName(), "logo_form");
}

// A box of no kind of its own ("无采集患者信息" and the like) is captioned
// with the system's title, not the program's file name.
TEST_F(StartupTest, ABoxOfNoKindCarriesTheSystemsTitle) {
  endo::ScopedMessageHandler messages;
  RunStartup();
  MessageDlg(QStringLiteral("无采集患者信息，请先录入患者信息！"), mtCustom, mbOK, nullptr);
  ASSERT_FALSE(messages.Messages().empty());
  // Takes the last box, since the start may have raised others before it.
  EXPECT_EQ(messages.Messages().back().caption, QStringLiteral("内窥镜图像工作站"));
}

TEST_F(StartupTest, SplashShowsFlashJpgOrItsBuiltInPicture) {
  endo::ScopedMessageHandler messages;
  {
    Tflash splash;
    EXPECT_FALSE(splash.LoadedFromFile());
    EXPECT_EQ(splash.size(), QSize(492, 280));
    EXPECT_FALSE(splash.Picture().isNull());
  }
  {
    // The block closes the file, and so writes it out, before the next splash reads it.
    QFile f(Path("Flash.jpg"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
  }
  {
    Tflash splash;
    EXPECT_FALSE(splash.LoadedFromFile());
  }
  // 40 by 20 differs from the window's 492 by 280, which shows that Picture() keeps the file's own
  // size and the label does the scaling.
  QImage picture(40, 20, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(Path("Flash.jpg"), "JPG"));
  {
    Tflash splash;
    EXPECT_TRUE(splash.LoadedFromFile());
    EXPECT_EQ(splash.Picture().size(), QSize(40, 20));
    EXPECT_TRUE(splash.Image1->hasScaledContents());
  }
  EXPECT_TRUE(messages.Texts().isEmpty());
}

}  // namespace

TEST_F(StartupTest, NewDatabaseHoldsWordListsThatFitTheirColumns) {
  // Category and the width of the record column its words go into.
  struct List {
    const char* category;
    // Compared with QString::size(), which counts UTF-16 units: a width of 8 admits eight common
    // Chinese characters.
    int width;
  } lists[] = {{"kb", 8}, {"sjxm", 8}, {"jcxm", 8}, {"bw", 20}, {"zd", 30}};
  TADOConnection c;
  // Set before opening because the connection string names Varen.udl without a folder.
  c.SetBaseFolder(endo::ProgramFolder());
  c.SetConnectionString("FILE NAME=Varen.udl");
  c.Open();
  for (const List& list : lists) {
    TADOQuery query;
    query.SetConnection(&c);
    query.SQL()->SetText("select name from other where nb=:name");
    query.Parameters()->ParamByName("name")->SetValue(QString::fromLatin1(list.category));
    query.Open();
    // Also keeps the loop below from passing on a category without words.
    EXPECT_GE(query.RecordCount(), 2) << list.category;
    for (query.First(); !query.Eof(); query.Next()) {
      const QString word = query.Fields().front()->AsString();
      EXPECT_TRUE(!word.isEmpty() && word.size() <= list.width) << list.category << " " << word.toStdString();
    }
  }
  // An existing database is left as it is.
  c.Execute("delete from other");
  c.Close();
  endo::setup::PrepareProgramFolder(dir_.path(), endo::setup::DefaultResourcesFolder());
  c.Open();
  TADOQuery count;
  count.SetConnection(&c);
  count.SQL()->SetText("select count(*) from other");
  count.Open();
  EXPECT_EQ(count.Fields().front()->AsInteger(), 0);
}

namespace {

TEST_F(StartupTest, StartupPutsTheStoreInStepAndSaysOnceWhatItDid) {
  // What kills left: a picture whose row committed before it was put in
  // place, one whose row never committed (with the record of the writes
  // naming their examination), and a temporary of a compaction.
  Execute({"INSERT INTO data ([ID], xm) VALUES ('20240101-1', '张三')",
           "INSERT INTO image1 (PROTOKOL, PicData) VALUES ('20240101-1', '20240101-1-1.jpg')"});
  QDir().mkpath(Path("Picture/20240101-1"));
  QDir().mkpath(Path(".pending/write-0123456789ab"));
  // Picture 1 has a row in image1 and is put in place; picture 2 has none and goes to Recovered.
  // Their contents, "one" and "two", tell later which file ended up where.
  const struct {
    const char* path;
    QByteArray bytes;
  } leftovers[] = {{"Picture/20240101-1/20240101-1-1.jpg.pending", "one"},
                   {"Picture/20240101-1/20240101-1-2.jpg.pending", "two"},
                   {".pending/write-0123456789ab/20240101-1", ""},
                   {"data/.data.mdb.0123456789ab.part", "copy"}};
  for (const auto& l : leftovers) {
    QFile file(Path(QLatin1String(l.path)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(l.bytes);
  }
  {
    endo::ScopedMessageHandler messages;
    RunStartup();
    // Stops the test unless there is exactly one box, which the index 0 below relies on. The
    // report counts one deleted temporary, although the record of the writes and the .part file
    // both disappear.
    ASSERT_EQ(messages.Texts().size(), 1) << messages.Texts().join('\n').toStdString();
    EXPECT_THAT(messages.Texts()[0].toStdString(), ::testing::HasSubstr("放回图像 1 张"));
    EXPECT_THAT(messages.Texts()[0].toStdString(), ::testing::HasSubstr("没有记录的文件 1 个已移入恢复文件夹"));
    EXPECT_THAT(messages.Texts()[0].toStdString(), ::testing::HasSubstr("删除临时文件 1 个"));
  }
  ShutdownApp();
  QFile placed(Path("Picture/20240101-1/20240101-1-1.jpg"));
  ASSERT_TRUE(placed.open(QIODevice::ReadOnly));
  EXPECT_EQ(placed.readAll(), "one");
  for (const auto& l : leftovers) EXPECT_FALSE(QFileInfo::exists(Path(QLatin1String(l.path)))) << l.path;
  // The name of the recovery folder is not known beforehand, so it is read from the listing. Below
  // it the picture keeps its path in the store but loses the ".pending" ending.
  const QStringList recovered = QDir(Path("Recovered")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(recovered.size(), 1);
  QFile kept(Path("Recovered/") + recovered[0] + QStringLiteral("/Picture/20240101-1/20240101-1-2.jpg"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "two");

  // The next start finds nothing to say.
  endo::ScopedMessageHandler again;
  RunStartup();
  EXPECT_EQ(again.Texts(), QStringList());
}

}  // namespace
