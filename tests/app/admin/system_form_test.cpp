// The settings window: the settings row, users and rights, the capture
// shape, and the maintenance commands on a real program folder.
#include "app/admin/system_form.h"

#include <gmock/gmock.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QTableWidget>
#include <QToolButton>
#include <algorithm>
#include <set>

#include "app/admin/maintenance.h"
#include "app/data/exam_store.h"
#include "app/data/examination_identity.h"
#include "app/data/picture_import.h"
#include "app/data/picture_store.h"
#include "app/data/store_files.h"
#include "app/data/store_recovery.h"
#include "app/shell/db_nav_plus.h"
#include "app/shell/wait_form.h"
#include "platform/base/failure_code.h"
#include "tests/app/support/before_identities_test.h"
#include "tests/app/support/full_disk_test.h"
#include "tests/app/support/main_form_fixture_test.h"
#include "tests/app/support/nav_buttons_test.h"
#include "tests/app/support/store_check_test.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class SystemForm : public MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    if (HasFatalFailure()) return;
    settings_ = std::make_unique<Tsystem_form>();
    settings_->FormActivate();
  }
  void TearDown() override {
    settings_.reset();
    MainFormFixture::TearDown();
  }
  QString Db() const { return folder_ + QStringLiteral("data/data.mdb"); }
  QByteArray DbHash() const { return QCryptographicHash::hash(ReadAll(Db()), QCryptographicHash::Sha256); }
  static void WriteFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
  }
  void Backup(const QString& target) {
    settings_->ChooseBackupFile = [target](const QString&, const QString&) { return target; };
    settings_->SpeedButton6Click();
    settings_->SpeedButton2Click();
  }
  void ChooseSource(const QString& source) {
    settings_->ChooseSourceFile = [source](const QString&) { return source; };
    settings_->SpeedButton4Click();
  }
  QString LastMessage() const { return messages_.Texts().value(messages_.Texts().size() - 1); }
  void Import(const QString& source) {
    ChooseSource(source);
    settings_->SpeedButton9Click();
  }
  // A JPEG file as ImageMagick writes it: a gradient between two colours.
  static QByteArray MagickJpeg(const QString& path, const QString& colours) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess magick;
    magick.start(QStringLiteral("convert"),
                 {QStringLiteral("-size"), QStringLiteral("48x32"), QStringLiteral("gradient:") + colours,
                  QStringLiteral("-quality"), QStringLiteral("85"), QStringLiteral("jpg:") + path});
    EXPECT_TRUE(magick.waitForFinished(120000) && magick.exitStatus() == QProcess::NormalExit && magick.exitCode() == 0)
        << path.toStdString() << ": " << magick.readAllStandardError().toStdString();
    const QByteArray bytes = ReadAll(path);
    EXPECT_TRUE(endo::app::LooksLikeJpeg(bytes)) << path.toStdString();
    return bytes;
  }
  // Another workstation's backup: its database with examination `id` of
  // patient 乙 and a picture row for each file name, in that order.
  static void OtherBackup(const QString& file, const QString& id, const QStringList& pictures) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    endo::setup::CreateDatabase(file, endo::setup::SchemaStatements(), endo::app::DatabasePassword());
    TADOConnection other;
    other.SetConnectionString(endo::app::JetConnectionString(file));
    other.Open();
    other.Execute(QStringLiteral("insert into data (ID, xm) values ('%1', '乙')").arg(id));
    for (const QString& picture : pictures)
      other.Execute(QStringLiteral("insert into image1 (PROTOKOL, PicData, CENE_NO, DIS_NO) values ('%1', '%2', 5, 0)")
                        .arg(id, picture));
    other.Close();
  }
  // The examination's pictures here: the file name of each row, with the
  // bytes of its file.
  QList<QPair<QString, QByteArray>> PicturesHere(const QString& id) {
    QList<QPair<QString, QByteArray>> pictures;
    for (const QString& file : Column(QStringLiteral("select PicData from image1 where PROTOKOL=:name"), id))
      pictures.append({file, ReadAll(folder_ + QStringLiteral("Picture/") + id + QLatin1Char('/') + file)});
    return pictures;
  }
  // Every file under the test's folder but the database's, relative to it.
  QStringList FilesOutsideTheDatabase() const {
    QStringList files;
    QDirIterator it(dir_.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString file = QDir(dir_.path()).relativeFilePath(it.next());
      if (!file.startsWith(QStringLiteral("program/data/"))) files << file;
    }
    files.sort();
    return files;
  }

  // Makes the window and the data module's connection work on the program
  // folder `folder` (another workstation's), as a start there would.
  void SwitchTo(const QString& folder) {
    settings_->PostPending();
    TADOConnection* connection = Connection();
    connection->Close();
    endo::SetProgramFolder(folder);
    connection->SetBaseFolder(folder);
    connection->SetConnectionString(endo::app::JetConnectionString(folder + QStringLiteral("data/data.mdb")));
    connection->Open();
    settings_->FormActivate();
  }
  // A new program folder beside the test's own: another workstation.
  QString OtherWorkstation(const QString& name) {
    const QString folder = dir_.path() + QLatin1Char('/') + name + QLatin1Char('/');
    QDir().mkpath(folder);
    endo::setup::PrepareProgramFolder(folder, endo::setup::DefaultResourcesFolder());
    return folder;
  }
  // The picture rows here become pictures no backup holds: each takes an
  // identity of its own, so that files put under their names behind the
  // program's back are no restored row's own.
  void GiveRowsHereIdentitiesOfTheirOwn() {
    for (const QString& row : Column(QStringLiteral("select RESIM_NO from image1")))
      Connection()->Execute(
          QStringLiteral("update image1 set PicUid='%1' where RESIM_NO=%2").arg(endo::app::NewIdentity(), row));
  }
  // A capture into examination `id` of the program folder worked on: a JPEG
  // file of ImageMagick's, stored as the capture window stores one.
  QByteArray Capture(const QString& id, const QString& colours) {
    const QByteArray bytes = MagickJpeg(dir_.path() + QStringLiteral("/shots/%1.jpg").arg(++shots_), colours);
    TADOQuery image1;
    image1.SetConnection(Connection());
    image1.SQL()->SetText(QStringLiteral("select * from image1"));
    image1.Open();
    EXPECT_FALSE(endo::app::StorePictureUnit(&image1, endo::app::MakePictureFolder(id), id, bytes,
                                             QDateTime::currentDateTime(), 0)
                     .isEmpty());
    return bytes;
  }
  // The examination's pictures in the program folder worked on: the file
  // name of each row, with the bytes of its file.
  QList<QPair<QString, QByteArray>> PicturesOf(const QString& id) {
    QList<QPair<QString, QByteArray>> pictures;
    for (const QString& file : Column(QStringLiteral("select PicData from image1 where PROTOKOL=:name"), id))
      pictures.append({file, ReadAll(endo::app::PicturePath(id, file))});
    return pictures;
  }

  std::unique_ptr<Tsystem_form> settings_;
  int shots_ = 0;
};

TEST_F(SystemForm, SettingsEditedWhileShownArePostedOnClosing) {
  QLineEdit* hospital = settings_->SettingEdit(QStringLiteral("hospital"));
  ASSERT_NE(hospital, nullptr);
  hospital->setText(QStringLiteral("第一医院"));
  emit hospital->textEdited(hospital->text());
  settings_->ComPort->button(3)->click();
  settings_->SpeedButton1Click();
  EXPECT_EQ(Column(QStringLiteral("select hospital from system")), QStringList{QStringLiteral("第一医院")});
  EXPECT_EQ(Column(QStringLiteral("select com from system")), QStringList{QStringLiteral("com3")});
  EXPECT_EQ(Column(QStringLiteral("select path from system")), QStringList{Db()});
  // The window shows the stored row when it comes back.
  settings_->FormActivate();
  EXPECT_EQ(settings_->SettingEdit(QStringLiteral("hospital"))->text(), QStringLiteral("第一医院"));
}

// The settings row stores `skin` as the window's last closing left it, and
// every later write to the row needs more room than there is (a full disk):
// a trigger of the connection's own fills its temporary store, which may not
// grow. The window shows the stored row.
void StoreSkinThenFillTheDisk(Tsystem_form& settings, const QString& folder, const QString& skin) {
  ASSERT_TRUE(QFile(folder + QStringLiteral("skins/") + skin).open(QIODevice::WriteOnly));
  TADOConnection* connection = DataModule3->ADOConnection1;
  connection->Execute(QStringLiteral("update system set skin='%1', path='%2'").arg(skin, folder + "data/data.mdb"));
  settings.FormActivate();
  ASSERT_EQ(settings.SkinCombo->currentText(), skin);
  sqlite3* db = connection->Handle();
  ASSERT_EQ(endo::test::FillTheDiskOn(db, "before update on main.system"), SQLITE_OK) << sqlite3_errmsg(db);
}

// "恢复原形" that cannot store the emptied choice leaves the window as the
// row is stored, with nothing of the reset left to save: "关闭" then closes
// it without a word, though the disk is still full.
TEST_F(SystemForm, FailedSkinResetLeavesTheWindowAsStoredAndClosesQuietly) {
  const QString skin = QStringLiteral("blue.skn");
  StoreSkinThenFillTheDisk(*settings_, folder_, skin);
  settings_->show();

  settings_->SpeedButton7Click();  // "恢复原形"
  ASSERT_EQ(messages_.Texts(), QStringList{QStringLiteral("恢复默认皮肤失败：磁盘已满（表 system）")});
  EXPECT_EQ(messages_.Messages().front().type, mtError);
  EXPECT_EQ(Column(QStringLiteral("select skin from system")), QStringList{skin});
  EXPECT_EQ(settings_->SkinCombo->currentText(), skin);
  EXPECT_FALSE(settings_->ADOQuery1->Modified());

  settings_->SpeedButton1Click();  // "关闭"
  EXPECT_EQ(messages_.Texts().size(), 1) << messages_.Texts().join('|').toStdString();
  EXPECT_FALSE(settings_->isVisible());
  EXPECT_EQ(Column(QStringLiteral("select skin from system")), QStringList{skin});
}

// A setting typed before the failed reset is still the user's, on the
// screen and in the row; once there is room, "恢复原形" stores the empty skin
// and the setting with it.
TEST_F(SystemForm, FailedSkinResetKeepsASettingTypedBefore) {
  const QString skin = QStringLiteral("blue.skn");
  StoreSkinThenFillTheDisk(*settings_, folder_, skin);
  QLineEdit* hospital = settings_->SettingEdit(QStringLiteral("hospital"));
  hospital->setText(QStringLiteral("第二医院"));
  emit hospital->textEdited(hospital->text());

  settings_->SpeedButton7Click();
  ASSERT_EQ(messages_.Texts(), QStringList{QStringLiteral("恢复默认皮肤失败：磁盘已满（表 system）")});
  EXPECT_EQ(settings_->SkinCombo->currentText(), skin);
  EXPECT_EQ(hospital->text(), QStringLiteral("第二医院"));
  EXPECT_EQ(Column(QStringLiteral("select hospital from system")), QStringList{QString()});

  sqlite3* db = Connection()->Handle();
  ASSERT_EQ(sqlite3_exec(db, "drop trigger temp.fill", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  settings_->SpeedButton7Click();
  EXPECT_EQ(messages_.Texts().size(), 1) << messages_.Texts().join('|').toStdString();
  EXPECT_EQ(Column(QStringLiteral("select skin from system")), QStringList{QString()});
  EXPECT_EQ(Column(QStringLiteral("select hospital from system")), QStringList{QStringLiteral("第二医院")});
  EXPECT_EQ(settings_->SkinCombo->currentText(), QString());
  EXPECT_EQ(hospital->text(), QStringLiteral("第二医院"));
}

TEST_F(SystemForm, CaptureShapeGoesToSysIni) {
  for (int item = 1; item <= 4; ++item) {
    settings_->RadioGroup1->button(item)->click();
    EXPECT_EQ(TIniFile(folder_ + QStringLiteral("Sys.ini")).ReadString("picture", "size", QString()),
              QString::number(item));
  }
}

TEST_F(SystemForm, BackupThenRestoreGivesBackTheDatabaseAndAddsMissingPictures) {
  const QString pictures = folder_ + QStringLiteral("Picture/X/");
  WriteFile(pictures + QStringLiteral("kept.jpg"), "old");
  WriteFile(pictures + QStringLiteral("lost.jpg"), "lost");
  // The rows that make them the pictures of examination X.
  Connection()->Execute(QStringLiteral("insert into image1 (PROTOKOL, PicData) values ('X', 'kept.jpg')"));
  Connection()->Execute(QStringLiteral("insert into image1 (PROTOKOL, PicData) values ('X', 'lost.jpg')"));
  const QString target = folder_ + QStringLiteral("Back/2024-01-01.back");
  Backup(target);
  EXPECT_EQ(LastMessage(), QStringLiteral("备份完成!"));
  EXPECT_EQ(ReadAll(folder_ + QStringLiteral("Back/Picture/X/kept.jpg")), "old");

  Connection()->Execute(QStringLiteral("insert into other (name, nb) values ('after', 'kb')"));
  WriteFile(pictures + QStringLiteral("kept.jpg"), "new");
  QFile::remove(pictures + QStringLiteral("lost.jpg"));
  ChooseSource(target);
  settings_->SpeedButton3Click();
  // The backup's picture is the one its row means; the one changed since
  // is kept in the recovery folder.
  const QString aside = endo::app::RecoveryRunFolder() + QStringLiteral("Picture/X/kept.jpg");
  EXPECT_EQ(LastMessage(), QStringLiteral("数据还原成功,需退出重新启动系统!\n以下图像与本机同名图像不同，已还原备份中的"
                                          "图像，本机的图像已移入恢复文件夹：\nX/kept.jpg → ") +
                               aside);
  ASSERT_TRUE(Connection()->Connected());
  EXPECT_EQ(Count(QStringLiteral("select count(*) from other where name='after'")), 0);
  EXPECT_EQ(ReadAll(pictures + QStringLiteral("kept.jpg")), "old");
  EXPECT_EQ(ReadAll(aside), "new");
  EXPECT_EQ(ReadAll(pictures + QStringLiteral("lost.jpg")), "lost");
}

// Pictures the database lists that the picture folder no longer holds are
// not in the backup: it says that it was written, and how many and which it
// lacks, as a warning.
TEST_F(SystemForm, BackupSaysWhichListedPicturesItCouldNotFind) {
  const QString pictures = folder_ + QStringLiteral("Picture/");
  const QString target = folder_ + QStringLiteral("Back/b.back");
  const struct Case {
    const char* name;
    void (*removeBehindTheProgramsBack)(const QString& pictures, const QString& backPictures);
    const char* message;
  } cases[] = {
      {"the whole picture folder gone", [](const QString& p, const QString&) { QDir(p).removeRecursively(); },
       "备份完成!\n以下图像没有备份：\n图像文件夹中没有此图像（3 个）：\nX/a.jpg\nX/b.jpg\nY/c.jpg"},
      {"one picture gone", [](const QString& p, const QString&) { QFile::remove(p + QStringLiteral("X/b.jpg")); },
       "备份完成!\n以下图像没有备份：\n图像文件夹中没有此图像（1 个）：\nX/b.jpg"},
      {"one picture gone that an earlier backup holds",
       [](const QString& p, const QString& back) {
         ASSERT_TRUE(QFile::copy(p + QStringLiteral("X/b.jpg"), back + QStringLiteral("X/b.jpg")));
         QFile::remove(p + QStringLiteral("X/b.jpg"));
       },
       "备份完成!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(folder_ + QStringLiteral("Back")).removeRecursively();
    QDir(pictures).removeRecursively();
    Connection()->Execute(QStringLiteral("delete from image1"));
    for (const char* picture : {"X/a.jpg", "X/b.jpg", "Y/c.jpg"}) {
      const QStringList parts = QString::fromLatin1(picture).split(QLatin1Char('/'));
      WriteFile(pictures + QLatin1String(picture), picture);
      Connection()->Execute(
          QStringLiteral("insert into image1 (PROTOKOL, PicData) values ('%1', '%2')").arg(parts[0], parts[1]));
    }
    QDir().mkpath(folder_ + QStringLiteral("Back/Picture/X"));
    c.removeBehindTheProgramsBack(pictures, folder_ + QStringLiteral("Back/Picture/"));
    Backup(target);
    EXPECT_EQ(LastMessage(), QString::fromUtf8(c.message));
    EXPECT_EQ(messages_.Messages().back().type, LastMessage() == "备份完成!" ? mtInformation : mtWarning);
    // The database itself is backed up all the same.
    EXPECT_TRUE(QFileInfo(target).isFile());
  }
}

// An import whose source lacks some pictures keeps their rows (and names
// them); every later backup says it was written and names them as missing,
// with the database and the pictures there in the backup.
TEST_F(SystemForm, ABackupAfterAnImportWithMissingPicturesSaysItWasWritten) {
  const QString id = NewSavedExamination(QStringLiteral("甲"));
  const QString kept = id + QStringLiteral("-1.jpg");
  const QString lost = id + QStringLiteral("-2.jpg");
  for (const QString& file : {kept, lost})
    Connection()->Execute(QStringLiteral("insert into image1 (PROTOKOL, PicData) values ('%1', '%2')").arg(id, file));
  const QString source = dir_.path() + QStringLiteral("/import/a.back");
  QDir().mkpath(QFileInfo(source).absolutePath());
  endo::app::BackupOpenDatabase(*Connection(), source);
  // The source carries one of the two pictures; here the examination is gone.
  WriteFile(dir_.path() + QStringLiteral("/import/Picture/") + id + '/' + kept, "kept");
  Connection()->Execute(QStringLiteral("delete from data"));
  Connection()->Execute(QStringLiteral("delete from image1"));
  ChooseSource(source);
  settings_->SpeedButton9Click();
  EXPECT_EQ(LastMessage(),
            QStringLiteral("数据导入成功,需退出重新启动系统!\n以下图像没有导入：\n源文件夹中没有此图像（1 个）：\n") +
                dir_.path() + QStringLiteral("/import/Picture/") + id + '/' + lost);
  EXPECT_EQ(Count(QStringLiteral("select count(*) from image1")), 2);

  const QString target = folder_ + QStringLiteral("Back/after.back");
  for (int backup = 0; backup < 2; ++backup) {
    SCOPED_TRACE(backup);
    Backup(target);
    EXPECT_EQ(LastMessage(),
              QStringLiteral("备份完成!\n以下图像没有备份：\n图像文件夹中没有此图像（1 个）：\n") + id + '/' + lost);
    EXPECT_EQ(messages_.Messages().back().type, mtWarning);
    EXPECT_TRUE(QFileInfo(target).isFile());
    EXPECT_EQ(ReadAll(folder_ + QStringLiteral("Back/Picture/") + id + '/' + kept), "kept");
  }
}

// A backup lacking one of its pictures still replaces the database: the
// restore says it succeeded, asks for the restart and names the picture.
TEST_F(SystemForm, ARestoreWithAPictureMissingFromTheBackupSucceedsAndNamesIt) {
  const QString pictures = folder_ + QStringLiteral("Picture/X/");
  WriteFile(pictures + QStringLiteral("kept.jpg"), "kept");
  WriteFile(pictures + QStringLiteral("lost.jpg"), "lost");
  Connection()->Execute(QStringLiteral("insert into image1 (PROTOKOL, PicData) values ('X', 'kept.jpg')"));
  Connection()->Execute(QStringLiteral("insert into image1 (PROTOKOL, PicData) values ('X', 'lost.jpg')"));
  const QString target = folder_ + QStringLiteral("Back/r.back");
  Backup(target);
  ASSERT_EQ(LastMessage(), QStringLiteral("备份完成!"));
  ASSERT_TRUE(QFile::remove(folder_ + QStringLiteral("Back/Picture/X/lost.jpg")));
  ASSERT_TRUE(QDir(folder_ + QStringLiteral("Picture/X")).removeRecursively());
  Connection()->Execute(QStringLiteral("insert into other (name, nb) values ('after', 'kb')"));

  ChooseSource(target);
  settings_->SpeedButton3Click();
  EXPECT_EQ(LastMessage(),
            QStringLiteral("数据还原成功,需退出重新启动系统!\n以下图像没有还原：\n备份中没有此图像（1 个）：\n") +
                folder_ + QStringLiteral("Back/Picture/X/lost.jpg"));
  EXPECT_EQ(messages_.Messages().back().type, mtWarning);
  ASSERT_TRUE(Connection()->Connected());
  EXPECT_EQ(Count(QStringLiteral("select count(*) from other where name='after'")), 0);
  EXPECT_EQ(Count(QStringLiteral("select count(*) from image1")), 2);
  EXPECT_EQ(ReadAll(pictures + QStringLiteral("kept.jpg")), "kept");
}

// A folder standing where a restored picture goes: the restore's box names
// the picture once; nothing is left pending, so the next start says nothing.
TEST_F(SystemForm, ARestoreThatCannotPlaceAPictureTellsItOnceAndLeavesNothingPending) {
  const QString pictures = folder_ + QStringLiteral("Picture/X/");
  WriteFile(pictures + QStringLiteral("a.jpg"), "a");
  WriteFile(pictures + QStringLiteral("b.jpg"), "b");
  Connection()->Execute(QStringLiteral("insert into image1 (PROTOKOL, PicData) values ('X', 'a.jpg')"));
  Connection()->Execute(QStringLiteral("insert into image1 (PROTOKOL, PicData) values ('X', 'b.jpg')"));
  const QString target = folder_ + QStringLiteral("Back/r.back");
  Backup(target);
  ASSERT_EQ(LastMessage(), QStringLiteral("备份完成!"));
  ASSERT_TRUE(QDir(pictures).removeRecursively());
  ASSERT_TRUE(QDir().mkpath(pictures + QStringLiteral("a.jpg")));

  ChooseSource(target);
  settings_->SpeedButton3Click();
  EXPECT_EQ(
      LastMessage(),
      QStringLiteral("数据还原成功,需退出重新启动系统!\n以下图像没有还原：\n已有同名的文件夹（1 个）：\nX/a.jpg"));
  EXPECT_EQ(ReadAll(pictures + QStringLiteral("b.jpg")), "b");
  EXPECT_EQ(QDir(pictures).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}));
  EXPECT_FALSE(endo::app::PathTaken(endo::app::PendingFolder()));
  // The next start's pass.
  const int told = messages_.Texts().size();
  EXPECT_TRUE(endo::app::RunRecoveryPass(Connection()).Empty());
  EXPECT_EQ(messages_.Texts().size(), told);
}

// A restore over pictures of the same names holding other bytes (another
// workstation's backup, or one whose IDs meet the pictures here): the
// backup's picture is the one its rows mean and goes in place; the one here
// goes to the recovery folder, and the box names each with where it went.
TEST_F(SystemForm, ARestoreOverPicturesOfTheSameNamesPutsTheBackupsInPlaceAndKeepsThoseHereAside) {
  const QString id = QStringLiteral("20240301-2");
  const QString source = dir_.path() + QStringLiteral("/other/o.back");
  const QString sourcePictures = dir_.path() + QStringLiteral("/other/Picture/") + id + QLatin1Char('/');
  const QString here = folder_ + QStringLiteral("Picture/") + id + QLatin1Char('/');
  const QStringList names{id + QStringLiteral("-1.jpg"), id + QStringLiteral("-2.jpg"), id + QStringLiteral("-3.jpg")};
  const QStringList colours{QStringLiteral("red-blue"), QStringLiteral("green-white"), QStringLiteral("black-yellow")};
  // 王五's pictures in the backup.
  OtherBackup(source, id, names);
  QList<QByteArray> backup;
  for (int n = 0; n < 3; ++n) backup << MagickJpeg(sourcePictures + names[n], colours[n]);
  // What stands here under each name: another's picture, the same bytes, or nothing.
  enum Here { Other, Same, None };
  const struct Case {
    const char* name;
    std::vector<Here> here;
  } cases[] = {
      {"another patient's three pictures", {Other, Other, Other}},
      {"one another's, one the same and one missing", {Same, Other, None}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GiveRowsHereIdentitiesOfTheirOwn();
    QDir(here).removeRecursively();
    QDir(folder_ + QStringLiteral("Recovered")).removeRecursively();
    QDir().mkpath(here);
    QList<QByteArray> before;  // the bytes here of each name
    QStringList replaced;
    for (int n = 0; n < 3; ++n) {
      if (c.here[n] == Other) {
        before << MagickJpeg(here + names[n], QStringLiteral("white-gray%1").arg(n * 30));
        replaced << id + QLatin1Char('/') + names[n] + QStringLiteral(" → ") + endo::app::RecoveryRunFolder() +
                        QStringLiteral("Picture/") + id + QLatin1Char('/') + names[n];
      } else if (c.here[n] == Same) {
        ASSERT_TRUE(QFile::copy(sourcePictures + names[n], here + names[n]));
        before << backup[n];
      } else {
        before << QByteArray();
      }
    }
    ChooseSource(source);
    settings_->SpeedButton3Click();
    EXPECT_EQ(LastMessage(),
              QStringLiteral("数据还原成功,需退出重新启动系统!\n以下图像与本机同名图像不同，已还原备份中的"
                             "图像，本机的图像已移入恢复文件夹：\n") +
                  replaced.join(QLatin1Char('\n')));
    EXPECT_EQ(messages_.Messages().back().type, mtWarning);
    // 王五's examination shows his own pictures.
    EXPECT_EQ(PicturesHere(id),
              (QList<QPair<QString, QByteArray>>{{names[0], backup[0]}, {names[1], backup[1]}, {names[2], backup[2]}}));
    for (int n = 0; n < 3; ++n)
      EXPECT_EQ(ReadAll(endo::app::RecoveryRunFolder() + QStringLiteral("Picture/") + id + QLatin1Char('/') + names[n]),
                c.here[n] == Other ? before[n] : QByteArray())
          << n;
    EXPECT_EQ(endo::test::StoreOutOfStep(Connection(), folder_), QStringList());
  }
}

// A restore leaves in the picture store what the restored rows name and
// nothing else: each row's file is the backup's, or the row is named as
// without a picture (the backup's refused or missing); every file here the
// backup does not hold (another patient's under a name whose picture the
// backup refuses or lacks, pictures taken here since the backup under the
// restored examination or under no restored record) goes to the recovery
// folder, and the box says how many and where. A later repair finds
// nothing to do and no interrupted operation to tell of.
TEST_F(SystemForm, ARestoreLeavesInThePictureStoreOnlyWhatTheBackupHolds) {
  const QString id = QStringLiteral("20240301-2");
  const QString later = QStringLiteral("20240301-5");  // begun here after the backup
  const QString source = dir_.path() + QStringLiteral("/other/o.back");
  const QString sourcePictures = dir_.path() + QStringLiteral("/other/Picture/") + id + QLatin1Char('/');
  const QString outside = dir_.path() + QStringLiteral("/outside.jpg");
  const QString here = folder_ + QStringLiteral("Picture/") + id + QLatin1Char('/');
  const QString first = id + QStringLiteral("-1.jpg");
  const QString second = id + QStringLiteral("-2.jpg");
  const QString since = id + QStringLiteral("-3.jpg");  // taken here under the ID since the backup
  MagickJpeg(outside, QStringLiteral("green-white"));
  enum Kind { Plain, Link, Fifo, Missing, Empty };
  const struct Case {
    const char* name;
    Kind second;         // what the backup holds under the second picture's name
    const char* reason;  // why it does not come in; empty: it does
  } cases[] = {
      {"the backup's pictures, older than those taken here since", Plain, ""},
      {"the backup's second picture a link", Link, "是链接，不是备份中的图像文件"},
      {"the backup's second picture a pipe", Fifo, "不是普通文件"},
      {"the backup's second picture missing", Missing, "备份中没有此图像"},
      {"the backup's second picture empty", Empty, "是 0 字节的空文件，不是图像"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GiveRowsHereIdentitiesOfTheirOwn();
    for (const QString& folder : {here, folder_ + QStringLiteral("Picture/") + later,
                                  folder_ + QStringLiteral("Recovered"), dir_.path() + QStringLiteral("/other")})
      QDir(folder).removeRecursively();
    // 乙's backup: two picture rows.
    OtherBackup(source, id, {first, second});
    const QByteArray backupFirst = MagickJpeg(sourcePictures + first, QStringLiteral("red-blue"));
    QByteArray backupSecond;
    if (c.second == Plain) backupSecond = MagickJpeg(sourcePictures + second, QStringLiteral("black-yellow"));
    if (c.second == Link) ASSERT_TRUE(QFile::link(outside, sourcePictures + second));
    if (c.second == Fifo) ASSERT_EQ(::mkfifo(QFile::encodeName(sourcePictures + second).constData(), 0644), 0);
    if (c.second == Empty) WriteFile(sourcePictures + second, QByteArray());
    // Here: another patient's pictures under the same names, one more
    // taken since under the ID and one under an ID the backup holds no
    // record of.
    const QByteArray hereFirst = MagickJpeg(here + first, QStringLiteral("white-gray10"));
    const QByteArray hereSecond = MagickJpeg(here + second, QStringLiteral("white-gray40"));
    const QByteArray hereSince = MagickJpeg(here + since, QStringLiteral("white-gray70"));
    const QByteArray hereLater = MagickJpeg(folder_ + QStringLiteral("Picture/") + later + QStringLiteral("/l.jpg"),
                                            QStringLiteral("white-gray90"));

    ChooseSource(source);
    settings_->SpeedButton3Click();

    const QString aside = endo::app::RecoveryRunFolder() + QStringLiteral("Picture/");
    const bool comes = c.second == Plain;
    QStringList movedAside;
    if (!comes) movedAside << id + QLatin1Char('/') + second;
    movedAside << id + QLatin1Char('/') + since << later + QStringLiteral("/l.jpg");
    QString expected = QStringLiteral(
                           "数据还原成功,需退出重新启动系统!\n以下图像与本机同名图像不同，已还原备份中的"
                           "图像，本机的图像已移入恢复文件夹：\n") +
                       id + QLatin1Char('/') + first + QStringLiteral(" → ") + aside + id + QLatin1Char('/') + first;
    if (comes)
      expected += QStringLiteral("\n") + id + QLatin1Char('/') + second + QStringLiteral(" → ") + aside + id +
                  QLatin1Char('/') + second;
    else
      expected += QStringLiteral("\n以下图像没有还原：\n") + QString::fromUtf8(c.reason) +
                  QStringLiteral("（1 个）：\n") + sourcePictures + second;
    expected += QStringLiteral("\n本机以下 %1 个图像文件不在还原的数据中，已移到恢复文件夹 %2：\n")
                    .arg(movedAside.size())
                    .arg(QDir::toNativeSeparators(aside.chopped(1))) +
                movedAside.join(QLatin1Char('\n'));
    EXPECT_EQ(LastMessage().toStdString(), expected.toStdString());
    EXPECT_EQ(messages_.Messages().back().type, mtWarning);
    // Each row's file is the backup's, or there is none.
    EXPECT_EQ(PicturesHere(id), (QList<QPair<QString, QByteArray>>{{first, backupFirst}, {second, backupSecond}}));
    EXPECT_EQ(endo::app::PathTaken(here + second), comes);
    // Every file here the backup does not hold is in the recovery folder.
    EXPECT_EQ(ReadAll(aside + id + QLatin1Char('/') + first), hereFirst);
    EXPECT_EQ(ReadAll(aside + id + QLatin1Char('/') + second), hereSecond);
    EXPECT_EQ(ReadAll(aside + id + QLatin1Char('/') + since), hereSince);
    EXPECT_EQ(ReadAll(aside + later + QStringLiteral("/l.jpg")), hereLater);
    EXPECT_FALSE(endo::app::PathTaken(here + since));
    EXPECT_FALSE(endo::app::PathTaken(folder_ + QStringLiteral("Picture/") + later));
    EXPECT_EQ(
        endo::test::StoreOutOfStep(Connection(), folder_),
        comes ? QStringList() : QStringList{QStringLiteral("row without file: ") + id + QLatin1Char('/') + second});
    // Nothing is left for a repair to find.
    EXPECT_TRUE(endo::app::RecoverPictureStore(Connection(), endo::app::RecoveryScope::WholeStore).Empty());
  }
}

// A backup copied without its picture folder: each picture here that a
// restored row names is that row's own, by identity, and stays where it is;
// only a file here of another identity under a restored row's name goes to
// the recovery folder, its row named as one the backup holds no picture of.
TEST_F(SystemForm, ARestoreOfABackupWithoutItsPictureFolderKeepsThePicturesThatAreTheRowsOwn) {
  const QString first = NewSavedExamination(QStringLiteral("赵一"));
  Capture(first, QStringLiteral("red-blue"));
  Capture(first, QStringLiteral("green-white"));
  const QString second = NewSavedExamination(QStringLiteral("钱二"));
  Capture(second, QStringLiteral("black-yellow"));
  const QString backup = dir_.path() + QStringLiteral("/usb/b.back");
  ASSERT_TRUE(QDir().mkpath(dir_.path() + QStringLiteral("/usb")));
  Backup(backup);
  ASSERT_EQ(LastMessage(), QStringLiteral("备份完成!"));
  // Copied without the picture folder beside it.
  ASSERT_TRUE(QDir(dir_.path() + QStringLiteral("/usb/Picture")).removeRecursively());
  const QList<QPair<QString, QByteArray>> firstPictures = PicturesOf(first);
  const QList<QPair<QString, QByteArray>> secondPictures = PicturesOf(second);
  ASSERT_EQ(firstPictures.size(), 2);
  ASSERT_EQ(secondPictures.size(), 1);
  const QString secondFile = secondPictures.front().first;

  const struct Case {
    const char* name;
    bool anotherHere;  // the file under 钱二's picture's name is now another picture here
  } cases[] = {{"over the same examinations", false}, {"one file here now another picture", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(folder_ + QStringLiteral("Recovered")).removeRecursively();
    QByteArray another;
    if (c.anotherHere) {
      another = MagickJpeg(endo::app::PicturePath(second, secondFile), QStringLiteral("white-gray50"));
      Connection()->Execute(
          QStringLiteral("update image1 set PicUid='%1' where PROTOKOL='%2'").arg(endo::app::NewIdentity(), second));
    }
    ChooseSource(backup);
    settings_->SpeedButton3Click();

    EXPECT_EQ(PicturesOf(first), firstPictures);
    if (!c.anotherHere) {
      EXPECT_EQ(LastMessage(), QStringLiteral("数据还原成功,需退出重新启动系统!"));
      EXPECT_EQ(PicturesOf(second), secondPictures);
      EXPECT_FALSE(QFileInfo::exists(folder_ + QStringLiteral("Recovered")));
      EXPECT_EQ(endo::test::StoreOutOfStep(Connection(), folder_), QStringList());
      continue;
    }
    const QString aside = endo::app::RecoveryRunFolder() + QStringLiteral("Picture/");
    EXPECT_EQ(
        LastMessage(),
        QStringLiteral("数据还原成功,需退出重新启动系统!\n以下图像没有还原：\n备份中没有此图像（1 个）："
                       "\n%1/Picture/%2/%3\n本机以下 1 个图像文件不在还原的数据中，已移到恢复文件夹 "
                       "%4：\n%2/%3")
            .arg(dir_.path() + QStringLiteral("/usb"), second, secondFile, QDir::toNativeSeparators(aside.chopped(1))));
    EXPECT_EQ(ReadAll(aside + second + QLatin1Char('/') + secondFile), another);
    EXPECT_FALSE(endo::app::PathTaken(endo::app::PicturePath(second, secondFile)));
  }
}

// The examination on screen with pictures not saved is asked about before a
// restore, as when the window leaves it: "是" saves it first (the older
// backup then holds no record of it: its pictures go to the recovery
// folder, named, and the window says the record is gone), "否" sends its
// pictures to the trash and the window leaves it, "取消" restores nothing.
TEST_F(SystemForm, ARestoreAsksAboutTheUnsavedExaminationOnScreenFirst) {
  const QString backup = folder_ + QStringLiteral("Back/older.back");
  Backup(backup);
  ASSERT_EQ(LastMessage(), QStringLiteral("备份完成!"));
  const QString shot = dir_.path() + QStringLiteral("/shot.jpg");
  WritePicture(shot, Qt::darkYellow, "JPG");
  const QString trash = dir_.path() + QStringLiteral("/xdg/Trash/files/");
  // "取消" last: the window still holds the examination afterwards.
  const struct Case {
    const char* name;
    int answer;
  } cases[] = {{"是", mrYes}, {"否", mrNo}, {"取消", mrCancel}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(folder_ + QStringLiteral("Recovered")).removeRecursively();
    QDir(trash).removeRecursively();
    form_->SpeedButton10Click();
    form_->Edit4->setText(QStringLiteral("周九"));
    const QString id = form_->Edit6->text();
    ASSERT_TRUE(form_->ImportPictureFiles({shot, shot}).isEmpty());
    const QStringList pictures =
        Column(QStringLiteral("select PicData from image1 where PROTOKOL=:name order by RESIM_NO"), id);
    ASSERT_EQ(pictures.size(), 2);
    const QByteArray database = DbHash();
    const QString question = QStringLiteral("当前检查（周九）有 2 张图像尚未保存检查记录，是否保存？");
    messages_.OnMessage = [&](const endo::MessageRequest& m) { return m.text.startsWith(question) ? c.answer : 0; };
    const qsizetype before = messages_.Texts().size();
    ChooseSource(backup);
    settings_->SpeedButton3Click();
    messages_.OnMessage = nullptr;
    const QStringList shown = messages_.Texts().mid(before);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_THAT(shown.front().toStdString(), ::testing::StartsWith(question.toStdString()));
    QStringList inTrash;
    for (QDirIterator it(trash, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
      inTrash << QFileInfo(it.next()).fileName();
    inTrash.sort();
    if (c.answer == mrYes) {
      ASSERT_EQ(shown.size(), 3) << shown.join('\n').toStdString();
      EXPECT_THAT(shown.at(1).toStdString(),
                  HasSubstr(QStringLiteral("本机以下 2 个图像文件不在还原的数据中").toStdString()));
      for (const QString& file : pictures) {
        EXPECT_THAT(shown.at(1).toStdString(), HasSubstr((id + QLatin1Char('/') + file).toStdString()));
        EXPECT_TRUE(QFileInfo::exists(endo::app::RecoveryRunFolder() + QStringLiteral("Picture/") + id +
                                      QLatin1Char('/') + file));
      }
      EXPECT_EQ(
          shown.at(2),
          QStringLiteral("数据库中已没有窗口中显示的检查记录（内窥检查编号“%1”，周九），窗口不再显示它。").arg(id));
      EXPECT_EQ(inTrash, QStringList());
    } else if (c.answer == mrNo) {
      EXPECT_EQ(shown.mid(1), QStringList{QStringLiteral("数据还原成功,需退出重新启动系统!")});
      EXPECT_EQ(inTrash, pictures);
      EXPECT_FALSE(QFileInfo::exists(folder_ + QStringLiteral("Recovered")));
      EXPECT_TRUE(form_->Edit4->text().isEmpty());
      EXPECT_TRUE(form_->Edit6->text().isEmpty());
    } else {
      EXPECT_EQ(shown.size(), 1);
      EXPECT_EQ(DbHash(), database);
      EXPECT_EQ(Column(QStringLiteral("select PicData from image1 where PROTOKOL=:name order by RESIM_NO"), id),
                pictures);
      for (const QString& file : pictures) EXPECT_TRUE(QFileInfo::exists(endo::app::PicturePath(id, file)));
      EXPECT_EQ(inTrash, QStringList());
      EXPECT_EQ(form_->Edit4->text(), QStringLiteral("周九"));
      EXPECT_EQ(form_->Strip()->PictureCount(), 2);
    }
    if (c.answer != mrCancel) EXPECT_EQ(form_->Strip()->PictureCount(), 0);
  }
}

// A pipe in the picture store is opened by neither the restore nor the
// import (the comparison of a picture with the one here waited on it for
// ever): the restore moves it to the recovery folder as it stands and names
// it, the import brings its picture under another name, leaves the pipe and
// names it; an empty picture in the import's source is left out and named.
TEST_F(SystemForm, APipeInThePictureStoreStopsNeitherRestoreNorImportAndIsNamed) {
  const QString id = QStringLiteral("20240301-2");
  const QString other = QStringLiteral("20240301-7");
  const QString source = dir_.path() + QStringLiteral("/other/o.back");
  const QString sourcePictures = dir_.path() + QStringLiteral("/other/Picture/") + id + QLatin1Char('/');
  const QString first = id + QStringLiteral("-1.jpg");
  const QString second = id + QStringLiteral("-2.jpg");
  const auto pipe = [](const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0) << path.toStdString();
  };
  const auto isPipe = [](const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
  };
  OtherBackup(source, id, {first, second});
  const QByteArray backupFirst = MagickJpeg(sourcePictures + first, QStringLiteral("red-blue"));
  WriteFile(sourcePictures + second, QByteArray());
  const QString here = endo::app::PicturePath(id, first);

  // Restore: a pipe under the first picture's name and one under an ID the
  // backup holds no record of.
  pipe(here);
  pipe(endo::app::PicturePath(other, QStringLiteral("p")));
  ChooseSource(source);
  settings_->SpeedButton3Click();
  const QString aside = endo::app::RecoveryRunFolder() + QStringLiteral("Picture/");
  EXPECT_THAT(LastMessage().toStdString(),
              HasSubstr((QStringLiteral("本机的图像已移入恢复文件夹：\n") + id + QLatin1Char('/') + first +
                         QStringLiteral(" → ") + aside + id + QLatin1Char('/') + first)
                            .toStdString()));
  EXPECT_THAT(LastMessage().toStdString(),
              HasSubstr((QStringLiteral("以下图像没有还原：\n是 0 字节的空文件，不是图像（1 个）：\n") +
                         sourcePictures + second)
                            .toStdString()));
  EXPECT_THAT(LastMessage().toStdString(),
              HasSubstr((QStringLiteral("本机以下 1 个图像文件不在还原的数据中，已移到恢复文件夹 ") + aside.chopped(1) +
                         QStringLiteral("：\n") + other + QStringLiteral("/p"))
                            .toStdString()));
  EXPECT_EQ(ReadAll(here), backupFirst);
  EXPECT_TRUE(isPipe(aside + id + QLatin1Char('/') + first));
  EXPECT_TRUE(isPipe(aside + other + QStringLiteral("/p")));

  // Import: the examination is not here; a pipe stands under its first
  // picture's name.
  Connection()->Execute(QStringLiteral("delete from data"));
  Connection()->Execute(QStringLiteral("delete from image1"));
  QDir(folder_ + QStringLiteral("Picture/") + id).removeRecursively();
  pipe(here);
  Import(source);
  const QString renamed = id + QStringLiteral("-1-2.jpg");
  EXPECT_THAT(LastMessage().toStdString(),
              HasSubstr((QStringLiteral("本机的同名文件不是普通图像文件，留在原处（1 个）：\n") + id +
                         QLatin1Char('/') + first + QStringLiteral("，改名为 ") + renamed)
                            .toStdString()));
  EXPECT_THAT(
      LastMessage().toStdString(),
      HasSubstr((QStringLiteral("是 0 字节的空文件，不是图像（1 个）：\n") + sourcePictures + second).toStdString()));
  EXPECT_TRUE(isPipe(here));
  EXPECT_EQ(ReadAll(endo::app::PicturePath(id, renamed)), backupFirst);
  EXPECT_EQ(Count(QStringLiteral("select count(*) from image1 where PicData=:name"), second), 0);
}

// A backup whose database holds two records under one ID (an import that
// appended every row made such): after the restore each record is reached
// by an ID of its own, the second under the next free ID of its date, and
// the box names it. Picture rows that carry the second record's identity
// go with it; rows written before identities stay with the first record,
// and the box says they cannot be told apart, naming the ID and the
// patients. A backup written before identities has them once restored.
TEST_F(SystemForm, ARestoreOfTwoRecordsUnderOneIdGivesTheSecondTheNextFreeIdOfItsDate) {
  const QString source = dir_.path() + QStringLiteral("/other/o.back");
  const QString id = QStringLiteral("20240301-2");
  enum class Written { kRowsWithoutIdentities, kBeforeIdentities, kRowsOfTheSecond };
  const struct Case {
    const char* name;
    int pictures;     // under the shared ID
    bool folderHere;  // a picture folder here holds the first free number
    const char* freeId;
    const char* unclear;  // the note, or none
    Written written;
  } cases[] = {
      {"with pictures", 2, false, "20240301-6",
       "\n以下编号的图像不能分辨是哪位患者的，都留在原编号下：\n20240301-2（患者2、孙七）",
       Written::kRowsWithoutIdentities},
      {"without pictures, a folder here under the next number", 0, true, "20240301-7", "",
       Written::kRowsWithoutIdentities},
      {"with pictures, written before identities", 2, false, "20240301-6",
       "\n以下编号的图像不能分辨是哪位患者的，都留在原编号下：\n20240301-2（患者2、孙七）", Written::kBeforeIdentities},
      {"with pictures that carry the second record's identity", 2, false, "20240301-6", "", Written::kRowsOfTheSecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(dir_.path() + QStringLiteral("/other")).removeRecursively();
    QDir(folder_ + QStringLiteral("Picture/20240301-6")).removeRecursively();
    // The pictures an earlier case restored, which a backup without them
    // would move to the recovery folder.
    QDir(folder_ + QStringLiteral("Picture/") + id).removeRecursively();
    if (c.folderHere) QDir().mkpath(folder_ + QStringLiteral("Picture/20240301-6"));
    QStringList pictures;
    for (int n = 1; n <= c.pictures; ++n) pictures << id + QStringLiteral("-%1.jpg").arg(n);
    OtherBackup(source, id, pictures);
    for (const QString& picture : pictures)
      MagickJpeg(dir_.path() + QStringLiteral("/other/Picture/") + id + QLatin1Char('/') + picture,
                 QStringLiteral("red-blue"));
    {
      TADOConnection other;
      other.SetConnectionString(endo::app::JetConnectionString(source));
      other.Open();
      other.Execute(QStringLiteral("update data set xm='患者2'"));
      other.Execute(QStringLiteral("insert into data (ID, xm) values ('20240301-5', '李四')"));
      other.Execute(QStringLiteral("insert into data (ID, xm) values ('20240301-2', '孙七')"));
      other.Execute(QStringLiteral("insert into data (ID, xm) values ('20240302-9', '赵八')"));
      if (c.written == Written::kRowsOfTheSecond) {
        other.Execute(QStringLiteral("update data set ExamUid='u-' || xm"));
        other.Execute(QStringLiteral("update image1 set ExamUid='u-孙七'"));
      }
      if (c.written == Written::kBeforeIdentities) endo::test::DropIdentities(other);
      other.Close();
    }
    ChooseSource(source);
    settings_->SpeedButton3Click();
    // The restore's box; the main window may follow it with its own, when
    // the examination it held is no longer in the restored database.
    const auto restored = std::find_if(messages_.Messages().rbegin(), messages_.Messages().rend(),
                                       [](const auto& m) { return m.text.startsWith(QStringLiteral("数据还原成功")); });
    ASSERT_NE(restored, messages_.Messages().rend()) << LastMessage().toStdString();
    EXPECT_EQ(restored->text,
              QStringLiteral("数据还原成功,需退出重新启动系统!\n备份中以下检查与前一检查同用一个编号，已改用新编号：\n"
                             "孙七 20240301-2 已改为 ") +
                  QLatin1String(c.freeId) + QString::fromUtf8(c.unclear))
        << restored->text.toStdString();
    EXPECT_EQ(restored->type, mtWarning);
    EXPECT_EQ(Column(QStringLiteral("select xm from data where ID=:name"), id), QStringList{QStringLiteral("患者2")});
    EXPECT_EQ(Column(QStringLiteral("select xm from data where ID=:name"), QLatin1String(c.freeId)),
              QStringList{QStringLiteral("孙七")});
    EXPECT_EQ(Count(QStringLiteral("select count(*) from data")), 4);
    // The pictures stay under the ID with the first record, or go with the
    // second whose identity they carry, their files with them.
    const bool moved = c.written == Written::kRowsOfTheSecond;
    EXPECT_EQ(Count(QStringLiteral("select count(*) from image1 where PROTOKOL=:name"), id), moved ? 0 : c.pictures);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from image1 where PROTOKOL=:name"), QLatin1String(c.freeId)),
              moved ? c.pictures : 0);
    for (const QString& picture : pictures)
      EXPECT_TRUE(QFileInfo(folder_ + QStringLiteral("Picture/") + (moved ? QLatin1String(c.freeId) : id) +
                            QLatin1Char('/') + picture)
                      .isFile())
          << picture.toStdString();
    // Every record and picture row has its identity.
    EXPECT_EQ(Count(QStringLiteral("select count(*) from data where ExamUid is null or ExamUid=''")), 0);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from image1 where ExamUid is null or ExamUid='' or PicUid is null "
                                   "or PicUid=''")),
              0);
    // The main window reaches each patient by the ID.
    form_->LoadExamination(QLatin1String(c.freeId));
    EXPECT_EQ(form_->Edit4->text(), QStringLiteral("孙七"));
    form_->LoadExamination(id);
    EXPECT_EQ(form_->Edit4->text(), QStringLiteral("患者2"));
  }
}

TEST_F(SystemForm, BadBackupTargetsAreRefusedByName) {
  struct Case {
    const char* name;
    QString target;
    const char* reason;
  };
  QDir().mkpath(folder_ + QStringLiteral("Back/folder.back"));
  const Case cases[] = {
      {"live database", Db(), "正在使用的数据库"},
      {"a folder", folder_ + QStringLiteral("Back/folder.back"), "备份目标是文件夹"},
      {"inside the pictures", folder_ + QStringLiteral("Picture/x.back"), "备份位置在图像文件夹之内"},
  };
  const QByteArray before = DbHash();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Backup(c.target);
    EXPECT_THAT(LastMessage().toStdString(), HasSubstr("备份错误，请重新选择后重来！"));
    EXPECT_THAT(LastMessage().toStdString(), HasSubstr(c.reason));
    EXPECT_EQ(DbHash(), before);
  }
}

TEST_F(SystemForm, DamagedOrForeignRestoresLeaveTheDatabaseByteForByte) {
  const QString back = dir_.path() + QStringLiteral("/other/");
  WriteFile(back + QStringLiteral("garbage.back"), QByteArray(5000, 'x'));
  endo::setup::CreateDatabase(back + QStringLiteral("foreign.back"), {QStringLiteral("create table t (a integer)")},
                              QString::fromLatin1(endo::setup::kDatabasePassword));
  endo::setup::CreateDatabase(back + QStringLiteral("locked.back"), endo::setup::SchemaStatements(),
                              QStringLiteral("another"));
  QDir().mkpath(back + QStringLiteral("dir.back"));
  // A good backup whose SQLite header is damaged.
  ASSERT_NO_THROW(endo::app::BackupOpenDatabase(*Connection(), back + QStringLiteral("cut.back")));
  {
    QFile f(back + QStringLiteral("cut.back"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(0);
    f.write("garbage header!!");
  }
  struct Case {
    const char* file;
    const char* reason;
  };
  const Case cases[] = {
      {"garbage.back", "无法打开数据库"},      {"foreign.back", "数据库缺少表 data"},
      {"locked.back", "（数据库密码不正确）"}, {"dir.back", "不是数据库文件"},
      {"cut.back", "无法打开数据库"},
  };
  settings_->PostPending();
  Connection()->Close();
  Connection()->Open();
  const QByteArray before = DbHash();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ChooseSource(back + QLatin1String(c.file));
    settings_->SpeedButton3Click();
    EXPECT_THAT(LastMessage().toStdString(), HasSubstr("数据还原错误，请重新选择后重来！"));
    EXPECT_THAT(LastMessage().toStdString(), HasSubstr(c.reason));
    EXPECT_THAT(LastMessage().toStdString(), Not(HasSubstr(endo::setup::kDatabasePassword)));
    EXPECT_TRUE(Connection()->Connected());
    EXPECT_EQ(DbHash(), before);
  }
  // The live database and a backup beside the live pictures are refused too.
  ASSERT_NO_THROW(endo::app::BackupOpenDatabase(*Connection(), folder_ + QStringLiteral("here.back")));
  const std::pair<QString, const char*> refused[] = {
      {Db(), "不能用正在使用的数据库还原"}, {folder_ + QStringLiteral("here.back"), "图像文件夹与正在使用的相同"}};
  for (const auto& [file, reason] : refused) {
    ChooseSource(file);
    settings_->SpeedButton3Click();
    EXPECT_THAT(LastMessage().toStdString(), HasSubstr(reason));
    EXPECT_EQ(DbHash(), before);
  }
}

TEST_F(SystemForm, CompactionKeepsThePasswordAndAFailureLeavesTheDatabase) {
  for (int i = 0; i < 200; ++i)
    Connection()->Execute(QStringLiteral("insert into other (name, nb) values ('w%1', 'kb')").arg(i));
  Connection()->Execute(QStringLiteral("delete from other where nb='kb'"));
  settings_->SpeedButton5Click();
  EXPECT_EQ(LastMessage(), QStringLiteral("压缩数据成功!"));
  EXPECT_TRUE(Connection()->Connected());
  TADOConnection wrong;
  wrong.SetConnectionString(QStringLiteral("Data Source=\"%1\";Jet OLEDB:Database Password=123").arg(Db()));
  try {
    wrong.Open();
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_EQ(endo::CodeOf(e).sqlite, SQLITE_AUTH) << e.what();
  }

  Connection()->Close();
  const QByteArray before = DbHash();
  QString reason;
  EXPECT_FALSE(endo::app::CompactJetDatabase(Db(), QStringLiteral("wrong"), &reason));
  EXPECT_THAT(reason.toStdString(), HasSubstr("数据库密码不正确"));
  EXPECT_EQ(DbHash(), before);
  // Nothing beside the database but the program's hold on it.
  EXPECT_EQ(QDir(folder_ + QStringLiteral("data")).entryList(QDir::Files | QDir::Hidden),
            (QStringList{QStringLiteral("data.mdb"), QStringLiteral("data.mdb.lock")}));
}

// A copy SQLite has just written is checked by its header and length alone:
// a copy cut short or with a damaged header is refused, naming the fault.
TEST_F(SystemForm, WrittenCopyCheckRefusesCopiesCutShortOrWithDamagedHeaders) {
  Connection()->Close();
  ASSERT_TRUE(endo::app::CompactJetDatabase(Db(), endo::app::DatabasePassword()));
  const QByteArray whole = ReadAll(Db());
  ASSERT_GT(whole.size(), 4096);
  const QByteArray pageCountOneMore = [&] {
    QByteArray b = whole;
    b[31] = static_cast<char>(static_cast<quint8>(b[31]) + 1);
    return b;
  }();
  const struct {
    const char* name;
    QByteArray bytes;
    const char* expected;  // empty: the copy passes
  } cases[] = {
      {"whole", whole, ""},
      {"cut short", whole.left(whole.size() / 2), "文件长度与数据库大小不符"},
      {"header damaged", QByteArray("SQLite format 2") + whole.mid(15), "没有数据库文件头"},
      {"page count off", pageCountOneMore, "文件长度与数据库大小不符"},
  };
  const QString copy = folder_ + QStringLiteral("data/copy.mdb");
  for (const auto& c : cases) {
    WriteFile(copy, c.bytes);
    try {
      endo::app::CheckDatabaseFile(copy, endo::app::DatabaseCheck::Written);
      EXPECT_STREQ(c.expected, "") << c.name;
    } catch (const endo::app::EMaintenanceError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.expected)) << c.name;
      EXPECT_STRNE(c.expected, "") << c.name << ": " << e.what();
    }
  }
}

TEST_F(SystemForm, RepairAlsoPutsThePictureStoreInStep) {
  // A picture whose row committed before a kill could put it in place.
  Connection()->Execute(QStringLiteral("insert into image1 (PROTOKOL, PicData) values ('X', 'X-1.jpg')"));
  WriteFile(folder_ + QStringLiteral("Picture/X/X-1.jpg.pending"), "one");
  settings_->SpeedButton5Click();
  ASSERT_GE(messages_.Texts().size(), 2);
  EXPECT_EQ(messages_.Texts().value(messages_.Texts().size() - 2), QStringLiteral("压缩数据成功!"));
  EXPECT_THAT(LastMessage().toStdString(), HasSubstr("放回图像 1 张"));
  EXPECT_EQ(ReadAll(folder_ + QStringLiteral("Picture/X/X-1.jpg")), "one");
  EXPECT_FALSE(QFileInfo::exists(folder_ + QStringLiteral("Picture/X/X-1.jpg.pending")));
}

TEST_F(SystemForm, InitialisationEmptiesExaminationsAndPicturesOnly) {
  const QString id = NewSavedExamination();
  WriteFile(folder_ + QStringLiteral("Picture/") + id + QStringLiteral("/1.jpg"), "p");
  const int users = Count(QStringLiteral("select count(*) from username"));
  const int words = Count(QStringLiteral("select count(*) from other"));
  settings_->SpeedButton13Click();
  EXPECT_EQ(messages_.Texts().at(messages_.Texts().size() - 2),
            QStringLiteral("系统初始化成功完成，可以进行新的操作了!"));
  EXPECT_EQ(LastMessage(), QStringLiteral("压缩数据成功!"));
  EXPECT_EQ(Count(QStringLiteral("select count(*) from data")), 0);
  EXPECT_EQ(Count(QStringLiteral("select count(*) from image1")), 0);
  EXPECT_EQ(Count(QStringLiteral("select count(*) from username")), users);
  EXPECT_EQ(Count(QStringLiteral("select count(*) from other")), words);
  EXPECT_TRUE(QDir(folder_ + QStringLiteral("Picture")).isEmpty());
  EXPECT_TRUE(
      QFileInfo::exists(dir_.path() + QStringLiteral("/xdg/Trash/files/Picture/") + id + QStringLiteral("/1.jpg")));
}

TEST_F(SystemForm, InitialisationAnsweredNoChangesNothing) {
  NewSavedExamination();
  messages_.SetAnswer(mrNo);
  settings_->SpeedButton13Click();
  EXPECT_EQ(Count(QStringLiteral("select count(*) from data")), 1);
}

// The records are erased before the old pictures go to the trash: when no
// trash takes them, the message says that the records are gone and names
// the folder that stayed, and the compaction's repair keeps its pictures
// for the user; it never says that the initialisation failed.
TEST_F(SystemForm, InitialisationWhoseTrashRefusesSaysTheRecordsWentAndWhatStayed) {
  const QString id = NewSavedExamination();
  WriteFile(folder_ + QStringLiteral("Picture/") + id + QStringLiteral("/1.jpg"), "p");
  // No trash can be made: a file stands where its folder would be.
  const QString blocked = dir_.path() + QStringLiteral("/blocked");
  WriteFile(blocked, "");
  const QByteArray oldData = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", QFile::encodeName(blocked));
  settings_->SpeedButton13Click();
  qputenv("XDG_DATA_HOME", oldData);

  const QStringList texts = messages_.Texts();
  ASSERT_EQ(texts.size(), 4) << texts.join(QStringLiteral(" // ")).toStdString();
  EXPECT_TRUE(texts[1].startsWith(QStringLiteral("检查记录已全部删除，但以下图像文件夹不能移入回收站，没有删除：\n") +
                                  QDir::cleanPath(folder_ + QStringLiteral("Picture"))))
      << texts[1].toStdString();
  for (const char* word : {"失败", "错误号", ".pending"}) EXPECT_THAT(texts[1].toStdString(), Not(HasSubstr(word)));
  EXPECT_EQ(texts[2], QStringLiteral("压缩数据成功!"));
  EXPECT_THAT(texts[3].toStdString(), HasSubstr("没有记录的文件 1 个已移入恢复文件夹"));
  EXPECT_EQ(Count(QStringLiteral("select count(*) from data")), 0);
  EXPECT_EQ(ReadAll(endo::app::RecoveryRunFolder() + QStringLiteral("Picture/") + id + QStringLiteral("/1.jpg")), "p");
}

// The compaction and the repair of the whole picture store run under the
// busy window, and the boxes come after both: once the user reads
// "压缩数据成功!" nothing more keeps the window from taking clicks.
TEST_F(SystemForm, CompactionRepairsUnderTheBusyWindowBeforeItsBox) {
  // A picture whose row committed before a kill could put it in place.
  Connection()->Execute(QStringLiteral("insert into image1 (PROTOKOL, PicData) values ('X', 'X-1.jpg')"));
  const QString pending = folder_ + QStringLiteral("Picture/X/X-1.jpg.pending");
  WriteFile(pending, "one");
  // What happened, in order: the busy window shown and closed (and whether
  // the picture was still pending then), and each box.
  class BusyWatch : public QObject {
   public:
    explicit BusyWatch(QString pendingPath) : pending_(std::move(pendingPath)) {
      endo::app::WaitForm()->installEventFilter(this);
    }
    ~BusyWatch() override { endo::app::WaitForm()->removeEventFilter(this); }
    QStringList events;

   protected:
    bool eventFilter(QObject*, QEvent* event) override {
      const char* what = event->type() == QEvent::Show   ? "busy shown"
                         : event->type() == QEvent::Hide ? "busy closed"
                                                         : nullptr;
      if (what)
        events << QStringLiteral("%1, %2").arg(QLatin1String(what), QFileInfo::exists(pending_) ? "pending" : "placed");
      return false;
    }

   private:
    QString pending_;
  } watch(pending);
  messages_.OnMessage = [&](const endo::MessageRequest& request) {
    watch.events << QStringLiteral("box %1%2")
                        .arg(request.text.section(QLatin1Char('\n'), 0, 0),
                             endo::app::WaitForm()->isVisible() ? " over the busy window" : "");
    return 0;
  };
  settings_->SpeedButton5Click();
  messages_.OnMessage = nullptr;
  EXPECT_EQ(watch.events,
            (QStringList{QStringLiteral("busy shown, pending"), QStringLiteral("busy closed, placed"),
                         QStringLiteral("box 压缩数据成功!"), QStringLiteral("box 已完成或撤销上次中断的操作：")}));
  EXPECT_EQ(ReadAll(folder_ + QStringLiteral("Picture/X/X-1.jpg")), "one");
  EXPECT_TRUE(Connection()->Connected());
}

TEST_F(SystemForm, ImportTwiceDoublesNothingAndRenumbersAnotherExaminationUnderAnIdInUse) {
  const QString a = NewSavedExamination(QStringLiteral("甲"));
  Connection()->Execute(QStringLiteral("insert into image1 (PROTOKOL, PicData) values ('%1', '%1-1.jpg')").arg(a));
  WriteFile(folder_ + QStringLiteral("Picture/") + a + QStringLiteral("/") + a + QStringLiteral("-1.jpg"), "a");
  const QString source = dir_.path() + QStringLiteral("/import/a.back");
  QDir().mkpath(QFileInfo(source).absolutePath());
  endo::app::BackupOpenDatabase(*Connection(), source);
  ASSERT_TRUE(
      endo::app::CopyFolderTree(folder_ + QStringLiteral("Picture"), dir_.path() + QStringLiteral("/import/Picture")));
  // Here the examination is deleted and another one saved.
  Connection()->Execute(QStringLiteral("delete from data"));
  Connection()->Execute(QStringLiteral("delete from image1"));
  QDir(folder_ + QStringLiteral("Picture/") + a).removeRecursively();
  ChooseSource(source);

  settings_->SpeedButton9Click();
  EXPECT_EQ(LastMessage(), QStringLiteral("数据导入成功,需退出重新启动系统!"));
  EXPECT_EQ(Column(QStringLiteral("select xm from data")), QStringList{QStringLiteral("甲")});
  EXPECT_EQ(Count(QStringLiteral("select count(*) from image1")), 1);
  EXPECT_EQ(ReadAll(folder_ + QStringLiteral("Picture/") + a + QLatin1Char('/') + a + QStringLiteral("-1.jpg")), "a");

  // The same examination again: nothing doubled, nothing reported skipped.
  settings_->SpeedButton9Click();
  EXPECT_EQ(LastMessage(), QStringLiteral("数据导入成功,需退出重新启动系统!"));
  EXPECT_EQ(Count(QStringLiteral("select count(*) from data")), 1);
  EXPECT_EQ(Count(QStringLiteral("select count(*) from image1")), 1);

  // Another patient's examination under that ID here (another program gave
  // the same ID), with a picture of its own: the source's comes in under
  // the next free ID, its picture named for it, and is named.
  Connection()->Execute(QStringLiteral("delete from data"));
  Connection()->Execute(QStringLiteral("delete from image1"));
  Connection()->Execute(QStringLiteral("insert into data (ID, xm) values ('%1', '乙')").arg(a));
  Connection()->Execute(QStringLiteral("insert into image1 (PROTOKOL, PicData) values ('%1', '%1-1.jpg')").arg(a));
  WriteFile(folder_ + QStringLiteral("Picture/") + a + QStringLiteral("/") + a + QStringLiteral("-1.jpg"), "b");
  const QString next = a.section(QLatin1Char('-'), 0, 0) + QLatin1Char('-') +
                       QString::number(a.section(QLatin1Char('-'), 1).toInt() + 1);
  settings_->SpeedButton9Click();
  // The main window held 甲 under the ID: it follows the examination to
  // its new ID and says so, after the import's box.
  const QStringList texts = messages_.Texts();
  ASSERT_GE(texts.size(), 2);
  EXPECT_EQ(texts[texts.size() - 2],
            QStringLiteral("数据导入成功,需退出重新启动系统!\n以下检查的编号本机已有其他患者使用，"
                           "已改用新编号：\n甲 %1 已改为 %2 导入")
                .arg(a, next));
  EXPECT_EQ(texts.back(),
            QStringLiteral("窗口中显示的检查记录在数据库中的内窥检查编号已由“%1”改为“%2”，窗口已显示数据库中"
                           "的记录。")
                .arg(a, next));
  EXPECT_EQ(Column(QStringLiteral("select xm from data where ID=:name"), next), QStringList{QStringLiteral("甲")});
  EXPECT_EQ(Column(QStringLiteral("select PicData from image1 where PROTOKOL=:name"), next),
            QStringList{next + QStringLiteral("-1.jpg")});
  EXPECT_EQ(ReadAll(folder_ + QStringLiteral("Picture/") + next + QLatin1Char('/') + next + QStringLiteral("-1.jpg")),
            "a");
  // And only once.
  settings_->SpeedButton9Click();
  EXPECT_EQ(LastMessage(), QStringLiteral("数据导入成功,需退出重新启动系统!"));
  EXPECT_EQ(Count(QStringLiteral("select count(*) from data")), 2);
  EXPECT_EQ(Count(QStringLiteral("select count(*) from image1")), 2);
}

TEST_F(SystemForm, ImportAgainBringsThePicturesAnEarlierImportLacked) {
  // Examination a with two pictures, b with one; the copy goes elsewhere.
  const QString a = NewSavedExamination(QStringLiteral("甲"));
  const QString b = NewSavedExamination(QStringLiteral("乙"));
  const struct {
    QString id, file;
    QByteArray bytes;
  } pictures[] = {{a, a + QStringLiteral("-1.jpg"), "a1"},
                  {a, a + QStringLiteral("-2.jpg"), "a2"},
                  {b, b + QStringLiteral("-3.jpg"), "b3"}};
  for (const auto& p : pictures) {
    Connection()->Execute(
        QStringLiteral("insert into image1 (PROTOKOL, PicData) values ('%1', '%2')").arg(p.id, p.file));
    WriteFile(folder_ + QStringLiteral("Picture/") + p.id + '/' + p.file, p.bytes);
  }
  const QString source = dir_.path() + QStringLiteral("/import/a.back");
  QDir().mkpath(QFileInfo(source).absolutePath());
  endo::app::BackupOpenDatabase(*Connection(), source);
  ASSERT_TRUE(
      endo::app::CopyFolderTree(folder_ + QStringLiteral("Picture"), dir_.path() + QStringLiteral("/import/Picture")));
  // Here the rows arrived earlier but two of the files did not (the copy
  // failed on a full disk).
  QFile::remove(folder_ + QStringLiteral("Picture/") + a + '/' + pictures[1].file);
  QFile::remove(folder_ + QStringLiteral("Picture/") + b + '/' + pictures[2].file);
  ChooseSource(source);

  settings_->SpeedButton9Click();
  EXPECT_EQ(LastMessage(), QStringLiteral("数据导入成功,需退出重新启动系统!\n已导入过的 2 个检查补齐了图像。"));
  for (const auto& p : pictures)
    EXPECT_EQ(ReadAll(folder_ + QStringLiteral("Picture/") + p.id + '/' + p.file), p.bytes) << p.file.toStdString();
  EXPECT_EQ(Count(QStringLiteral("select count(*) from data")), 2);
  EXPECT_EQ(Count(QStringLiteral("select count(*) from image1")), 3);
}

// Workstation B's examination came here by an import; a capture here then
// took a name that B gave to a picture of its own later. B's next backup
// brings every picture of B, the one whose name is taken under a free name
// of its own, and says so; this picture here stays as it was. Importing
// either backup again changes nothing.
TEST_F(SystemForm, ASecondImportAfterACaptureHereKeepsEveryPictureOfTheOtherWorkstation) {
  const QString id = QStringLiteral("20261213-11");
  auto name = [&](int n) { return endo::app::PictureFileName(id, n); };
  const QString first = dir_.path() + QStringLiteral("/b1/b.back");
  const QString second = dir_.path() + QStringLiteral("/b2/b.back");
  const char* colours[] = {"", "red-blue", "green-yellow", "white-black", "navy-orange", "purple-cyan", "gold-teal"};
  QByteArray b[7];
  for (int n = 1; n <= 6; ++n) {
    b[n] = MagickJpeg(dir_.path() + QStringLiteral("/b2/Picture/") + id + QLatin1Char('/') + name(n),
                      QLatin1String(colours[n]));
    if (n <= 2) WriteFile(dir_.path() + QStringLiteral("/b1/Picture/") + id + QLatin1Char('/') + name(n), b[n]);
  }
  OtherBackup(first, id, {name(1), name(2)});
  OtherBackup(second, id, {name(1), name(2), name(3), name(4), name(5), name(6)});
  Import(first);
  ASSERT_EQ(LastMessage(), QStringLiteral("数据导入成功,需退出重新启动系统!"));

  // Pictures of another examination came and went here: the capture's row
  // is number 6, and its name is free here.
  for (int n = 0; n < 3; ++n)
    Connection()->Execute(QStringLiteral("insert into image1 (PROTOKOL, PicData) values ('gone', 'gone.jpg')"));
  Connection()->Execute(QStringLiteral("delete from image1 where PROTOKOL='gone'"));
  const QByteArray local = MagickJpeg(dir_.path() + QStringLiteral("/local.jpg"), QStringLiteral("black-pink"));
  TADOQuery image1;
  image1.SetConnection(Connection());
  image1.SQL()->SetText(QStringLiteral("select * from image1"));
  image1.Open();
  ASSERT_EQ(endo::app::StorePictureUnit(&image1, endo::app::MakePictureFolder(id), id, local,
                                        QDateTime::currentDateTime(), 0),
            name(6));
  image1.Close();

  const QString said =
      QStringLiteral("数据导入成功,需退出重新启动系统!\n以下图像已改名导入：\n本机已有同名的另一图像（1 个）：\n") +
      id + QLatin1Char('/') + name(6) + QStringLiteral("，改名为 ") + id + QStringLiteral("-6-2.jpg");
  const struct {
    const char* name;
    const QString& source;
    QString message;
  } imports[] = {
      {"B's second backup", second, said},
      {"the same again", second, QStringLiteral("数据导入成功,需退出重新启动系统!")},
      {"B's first backup again", first, QStringLiteral("数据导入成功,需退出重新启动系统!")},
  };
  for (const auto& step : imports) {
    SCOPED_TRACE(step.name);
    Import(step.source);
    EXPECT_EQ(LastMessage(), step.message);
    const auto here = PicturesHere(id);
    QStringList names;
    for (const auto& [file, bytes] : here) names << file;
    names.sort();
    QStringList expected{name(1), name(2), name(3), name(4), name(5), name(6), id + QStringLiteral("-6-2.jpg")};
    expected.sort();
    EXPECT_EQ(names.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
    // Each of B's pictures is here byte for byte, under one row; the capture
    // here keeps its name.
    for (int n = 1; n <= 6; ++n)
      EXPECT_EQ(std::count_if(here.begin(), here.end(), [&](const auto& p) { return p.second == b[n]; }), 1) << n;
    EXPECT_EQ(ReadAll(folder_ + QStringLiteral("Picture/") + id + QLatin1Char('/') + name(6)), local);
    EXPECT_EQ(endo::test::StoreOutOfStep(Connection(), folder_), QStringList());
  }
}

// Two workstations exchange backups both ways, three rounds, capturing into
// the same examination between the exchanges (their captures take the same
// names) and one deleting a capture of its own: after every import each
// holds each distinct picture once, every file byte for byte one that was
// captured, and after each round both hold the same pictures.
TEST_F(SystemForm, TwoWorkstationsExchangingBackupsHoldEachPictureOnce) {
  const QString id = QStringLiteral("20261213-11");
  const QString a = folder_;
  const QString b = OtherWorkstation(QStringLiteral("b"));
  std::set<QByteArray> captured;
  QByteArray firstOfA;
  int backups = 0;
  const auto capture = [&](const QString& on, const char* colours) {
    SwitchTo(on);
    const QByteArray bytes = Capture(id, QLatin1String(colours));
    captured.insert(bytes);
    return bytes;
  };
  const auto importInto = [&](const QString& to, const QString& from) {
    SwitchTo(from);
    const QString backup = dir_.path() + QStringLiteral("/exchange/%1/x.back").arg(++backups);
    QDir().mkpath(QFileInfo(backup).absolutePath());
    Backup(backup);
    ASSERT_EQ(LastMessage(), QStringLiteral("备份完成!"));
    SwitchTo(to);
    Import(backup);
    EXPECT_THAT(LastMessage().toStdString(), ::testing::StartsWith("数据导入成功,需退出重新启动系统!"));
  };
  // The distinct pictures of the examination there, each checked.
  const auto holds = [&](const QString& on) {
    SwitchTo(on);
    std::set<QByteArray> distinct;
    const auto pictures = PicturesOf(id);
    for (const auto& [file, bytes] : pictures) {
      EXPECT_TRUE(captured.count(bytes)) << on.toStdString() << file.toStdString() << ": not a captured picture";
      distinct.insert(bytes);
    }
    EXPECT_EQ(distinct.size(), size_t(pictures.size())) << on.toStdString() << ": a picture held twice";
    EXPECT_EQ(endo::test::StoreOutOfStep(Connection(), on), QStringList()) << on.toStdString();
    return distinct;
  };

  // B's examination with two pictures came to A first.
  SwitchTo(b);
  Connection()->Execute(QStringLiteral("insert into data (ID, xm, Jcrq) values ('%1', '乙', '2026-12-13')").arg(id));
  capture(b, "red-blue");
  capture(b, "green-yellow");
  importInto(a, b);

  const struct {
    const char* name;
    std::function<void()> act;
    bool roundEnds;  // both hold the same pictures now
  } steps[] = {
      {"round 1: both capture",
       [&] {
         capture(b, "white-black");
         firstOfA = capture(a, "navy-orange");
       },
       false},
      {"round 1: A imports B", [&] { importInto(a, b); }, false},
      {"round 1: B imports A", [&] { importInto(b, a); }, true},
      {"round 2: both capture",
       [&] {
         capture(a, "purple-cyan");
         capture(b, "gold-teal");
       },
       false},
      {"round 2: B imports A", [&] { importInto(b, a); }, false},
      {"round 2: A imports B", [&] { importInto(a, b); }, true},
      {"round 3: A deletes its first capture, both capture",
       [&] {
         SwitchTo(a);
         for (const auto& [file, bytes] : PicturesOf(id)) {
           if (bytes != firstOfA) continue;
           Connection()->Execute(QStringLiteral("delete from image1 where PicData='%1'").arg(file));
           ASSERT_TRUE(QFile::remove(endo::app::PicturePath(id, file)));
         }
         capture(a, "pink-brown");
         capture(b, "olive-violet");
       },
       false},
      {"round 3: A imports B", [&] { importInto(a, b); }, false},
      {"round 3: B imports A", [&] { importInto(b, a); }, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    const std::set<QByteArray> onA = holds(a);
    const std::set<QByteArray> onB = holds(b);
    if (step.roundEnds) {
      EXPECT_EQ(onA, onB);
      EXPECT_EQ(onA, captured);
    }
  }
  SwitchTo(a);
}

// Workstation B's 王五 under 20261208-1, where 赵一 holds that ID and the
// date's examinations run to -6: it comes in as 20261208-7 with its
// pictures named for that ID, and the box names it. Importing B's backup
// again adds nothing; a picture B took since comes to 20261208-7.
TEST_F(SystemForm, AnExaminationUnderAnIdAnotherPatientHoldsComesInUnderTheNextFreeIdOnce) {
  for (int n = 1; n <= 6; ++n)
    Connection()->Execute(QStringLiteral("insert into data (ID, xm, Jcrq) values ('20261208-%1', '%2', '2026-12-08')")
                              .arg(n)
                              .arg(n == 1 ? QStringLiteral("赵一") : QStringLiteral("患者%1").arg(n)));
  const QString b = OtherWorkstation(QStringLiteral("b"));
  const QString id = QStringLiteral("20261208-1");
  SwitchTo(b);
  Connection()->Execute(QStringLiteral("insert into data (ID, xm, Jcrq) values ('%1', '王五', '2026-12-08')").arg(id));
  const QByteArray first = Capture(id, QStringLiteral("red-blue"));
  const QByteArray second = Capture(id, QStringLiteral("green-yellow"));
  const QString backup = dir_.path() + QStringLiteral("/exchange/1/b.back");
  QDir().mkpath(QFileInfo(backup).absolutePath());
  Backup(backup);
  SwitchTo(folder_);

  const QString renumbered = QStringLiteral(
      "数据导入成功,需退出重新启动系统!\n以下检查的编号本机已有其他患者使用，已改用新编号：\n"
      "王五 20261208-1 已改为 20261208-7 导入");
  const QString plain = QStringLiteral("数据导入成功,需退出重新启动系统!");
  const struct {
    const char* name;
    QString message;
    QStringList pictures;  // of 20261208-7, by name
  } imports[] = {
      {"first", renumbered, {QStringLiteral("20261208-7-1.jpg"), QStringLiteral("20261208-7-2.jpg")}},
      {"again", plain, {QStringLiteral("20261208-7-1.jpg"), QStringLiteral("20261208-7-2.jpg")}},
  };
  for (const auto& step : imports) {
    SCOPED_TRACE(step.name);
    Import(backup);
    EXPECT_EQ(LastMessage().toStdString(), step.message.toStdString());
    EXPECT_EQ(Column(QStringLiteral("select xm from data where ID=:name"), id), QStringList{QStringLiteral("赵一")});
    EXPECT_EQ(Column(QStringLiteral("select xm from data where ID=:name"), QStringLiteral("20261208-7")),
              QStringList{QStringLiteral("王五")});
    EXPECT_EQ(Count(QStringLiteral("select count(*) from data")), 7);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from image1 where PROTOKOL=:name"), id), 0);
    const auto pictures = PicturesOf(QStringLiteral("20261208-7"));
    ASSERT_EQ(pictures.size(), 2);
    EXPECT_EQ(pictures[0], qMakePair(step.pictures[0], first));
    EXPECT_EQ(pictures[1], qMakePair(step.pictures[1], second));
    EXPECT_EQ(endo::test::StoreOutOfStep(Connection(), folder_), QStringList());
  }

  // B takes a third picture; its next backup brings only that one.
  SwitchTo(b);
  const QByteArray third = Capture(id, QStringLiteral("white-black"));
  Backup(backup);
  SwitchTo(folder_);
  Import(backup);
  EXPECT_EQ(LastMessage(), plain);
  EXPECT_EQ(Count(QStringLiteral("select count(*) from data")), 7);
  const auto pictures = PicturesOf(QStringLiteral("20261208-7"));
  ASSERT_EQ(pictures.size(), 3);
  EXPECT_EQ(pictures[2], qMakePair(QStringLiteral("20261208-7-3.jpg"), third));

  // B imports this workstation's backup: its 王五 stays one examination,
  // and 赵一 comes in there under a free ID.
  const QString fromHere = dir_.path() + QStringLiteral("/exchange/2/a.back");
  QDir().mkpath(QFileInfo(fromHere).absolutePath());
  Backup(fromHere);
  SwitchTo(b);
  Import(fromHere);
  EXPECT_EQ(LastMessage().toStdString(),
            "数据导入成功,需退出重新启动系统!\n以下检查的编号本机已有其他患者使用，已改用新编号：\n"
            "赵一 20261208-1 已改为 20261208-8 导入");
  EXPECT_EQ(Column(QStringLiteral("select ID from data where xm='王五'")), QStringList{id});
  EXPECT_EQ(PicturesOf(id).size(), 3);
  EXPECT_EQ(endo::test::StoreOutOfStep(Connection(), b), QStringList());
  SwitchTo(folder_);
}

// A backup the program could not work with: a table or column missing or
// renamed, a column of a type it cannot read or write, a value it cannot
// read. The restore and the import refuse it in words naming the table and
// column; the working database stays byte for byte, and so does the backup.
// The backups are changed by SQLite's own command-line program.
TEST_F(SystemForm, BackupsTheProgramCannotUseAreRefusedNamingWhatIsWrong) {
  const QString id = NewSavedExamination(QStringLiteral("甲"));
  Connection()->Execute(
      QStringLiteral("insert into image1 (PROTOKOL, PicData, CENE_NO) values ('%1', '%1-1.jpg', 5)").arg(id));
  const QString good = dir_.path() + QStringLiteral("/schema/good.back");
  QDir().mkpath(QFileInfo(good).absolutePath());
  endo::app::BackupOpenDatabase(*Connection(), good);
  const struct {
    const char* name;
    const char* sql;
    const char* expected;
  } cases[] = {
      {"a column renamed", "ALTER TABLE data RENAME COLUMN xm TO xm2;", "表 data 缺少列 xm"},
      {"a column dropped", "ALTER TABLE image1 DROP COLUMN PicData;", "表 image1 缺少列 PicData"},
      {"one of the further rights dropped",
       "DROP TRIGGER endo_yesno_username_insert; DROP TRIGGER endo_yesno_username_update;"
       " ALTER TABLE username DROP COLUMN other5;",
       "表 username 缺少列 other5"},
      {"a table dropped", "DROP TABLE Pic;", "数据库缺少表 Pic"},
      {"a date column of another type", "ALTER TABLE data DROP COLUMN Jcrq; ALTER TABLE data ADD COLUMN Jcrq BLOB;",
       "表 data 的列 Jcrq 不是日期类型"},
      {"a key numbered by hand", "ALTER TABLE image1 RENAME TO old; CREATE TABLE image1 AS SELECT * FROM old;",
       "表 image1 的列 RESIM_NO 不是自动编号类型"},
      {"a date that is none", "UPDATE data SET Jcrq='not a date';", "表 data 的列 Jcrq 中的“not a date”不能读作日期"},
      {"a number that is none", "UPDATE image1 SET CENE_NO='left';", "表 image1 的列 CENE_NO 中的“left”不能读作整数"},
      {"an amount that is none", "UPDATE data SET Ysk='much';", "表 data 的列 Ysk 中的“much”不能读作金额"},
  };
  settings_->PostPending();
  Connection()->Close();
  Connection()->Open();
  const QByteArray before = DbHash();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString backup = dir_.path() + QStringLiteral("/schema/%1/x.back").arg(++n);
    QDir().mkpath(QFileInfo(backup).absolutePath());
    ASSERT_TRUE(QFile::copy(good, backup));
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {backup, QString::fromUtf8(c.sql)});
    ASSERT_TRUE(sqlite.waitForFinished(60000) && sqlite.exitCode() == 0) << sqlite.readAllStandardError().toStdString();
    // The backup is the user's: it is only read.
    const QByteArray backupBytes = ReadAll(backup);
    const struct {
      const char* command;
      std::function<void()> run;
      const char* failed;
    } commands[] = {
        {"restore", [&] { settings_->SpeedButton3Click(); }, "数据还原错误，请重新选择后重来！"},
        {"import", [&] { settings_->SpeedButton9Click(); }, "数据导入错误，请重新选择后重来！"},
    };
    for (const auto& command : commands) {
      SCOPED_TRACE(command.command);
      ChooseSource(backup);
      command.run();
      EXPECT_THAT(LastMessage().toStdString(), HasSubstr(command.failed));
      EXPECT_THAT(LastMessage().toStdString(), HasSubstr(c.expected));
      for (const char* english : {"Field", "not a valid", "代码"})
        EXPECT_THAT(LastMessage().toStdString(), Not(HasSubstr(english)));
      EXPECT_TRUE(Connection()->Connected());
      EXPECT_EQ(DbHash(), before);
      EXPECT_EQ(Count(QStringLiteral("select count(*) from data")), 1);
      EXPECT_TRUE(ReadAll(backup) == backupBytes);
    }
  }
  // The backup as this program wrote it passes.
  EXPECT_NO_THROW(endo::app::CheckDatabaseFile(good));
}

// An import whose source lacked the examination's pictures keeps their rows
// and names them; a later import of the source with its pictures brings
// them. A picture folder here that cannot be made fails that import, named
// as what failed.
TEST_F(SystemForm, ALaterImportBringsThePicturesAnEarlierSourceLacked) {
  const QString id = QStringLiteral("20261213-11");
  const QString source = dir_.path() + QStringLiteral("/b/b.back");
  const QString sourcePictures = dir_.path() + QStringLiteral("/b/Picture/") + id + QLatin1Char('/');
  QStringList names;
  for (int n = 1; n <= 3; ++n) names << endo::app::PictureFileName(id, n);
  OtherBackup(source, id, names);
  Import(source);
  EXPECT_EQ(LastMessage(),
            QStringLiteral("数据导入成功,需退出重新启动系统!\n以下图像没有导入：\n源文件夹中没有此图像（3 个）：\n") +
                sourcePictures + names[0] + QLatin1Char('\n') + sourcePictures + names[1] + QLatin1Char('\n') +
                sourcePictures + names[2]);
  EXPECT_EQ(Count(QStringLiteral("select count(*) from image1")), 3);

  QByteArray bytes[3];
  const char* colours[] = {"red-blue", "green-yellow", "white-black"};
  for (int n = 0; n < 3; ++n) bytes[n] = MagickJpeg(sourcePictures + names[n], QLatin1String(colours[n]));
  // A file where the examination's folder belongs.
  const QString folderHere = folder_ + QStringLiteral("Picture/") + id;
  WriteFile(folderHere, "not a folder");
  Import(source);
  EXPECT_THAT(LastMessage().toStdString(), HasSubstr("数据导入错误，请重新选择后重来！"));
  EXPECT_THAT(LastMessage().toStdString(), HasSubstr(("图像文件夹 Picture/" + id).toStdString()));
  EXPECT_THAT(LastMessage().toStdString(), Not(HasSubstr(sourcePictures.toStdString())));
  EXPECT_EQ(Count(QStringLiteral("select count(*) from image1")), 3);

  ASSERT_TRUE(QFile::remove(folderHere));
  Import(source);
  EXPECT_EQ(LastMessage(), QStringLiteral("数据导入成功,需退出重新启动系统!\n已导入过的 1 个检查补齐了图像。"));
  EXPECT_EQ(messages_.Messages().back().type, mtInformation);
  for (int n = 0; n < 3; ++n) EXPECT_EQ(ReadAll(folderHere + QLatin1Char('/') + names[n]), bytes[n]) << n;
  EXPECT_EQ(Count(QStringLiteral("select count(*) from image1")), 3);
  EXPECT_EQ(endo::test::StoreOutOfStep(Connection(), folder_), QStringList());
}

// Picture rows no file can answer (a path, "..", a name past the file
// system's limit, an examination ID that can name no folder) write nothing
// anywhere. The restore brings the backup's database whole and names each;
// a backup then names each; the import leaves them out and names each.
TEST_F(SystemForm, PictureRowsNoFileCanAnswerAreToldByRestoreBackupAndImport) {
  const QString outside = dir_.path() + QStringLiteral("/outside/abs.jpg");
  const struct {
    const char* name;
    QString id, file;
    const char* reason;
  } cases[] = {
      {"the folder above", QStringLiteral("X"), QStringLiteral("../x.jpg"), "文件名不安全"},
      {"a folder inside", QStringLiteral("X"), QStringLiteral("a/b.jpg"), "文件名不安全"},
      {"an absolute path", QStringLiteral("X"), outside, "文件名不安全"},
      {"a name past the limit", QStringLiteral("X"), QString(296, QLatin1Char('n')) + QStringLiteral(".jpg"),
       "文件名不安全"},
      {"the folder above, Windows' way", QStringLiteral("X"), QStringLiteral("..\\win.jpg"), "文件名不安全"},
      {"an ID that names the folder above", QStringLiteral("../evil"), QStringLiteral("evil-1.jpg"),
       "检查编号不能用作文件夹名"},
      // The names the picture store gives its own files and folders: its
      // repair takes files under them for leftovers of its own.
      {"a pending picture's name", QStringLiteral("X"), QStringLiteral("x.jpg.pending"), "文件名不安全"},
      {"an atomic write's temporary", QStringLiteral("X"), QStringLiteral("t.jpg.~0123abcd"), "文件名不安全"},
      {"a hidden name", QStringLiteral("X"), QStringLiteral(".h.jpg"), "文件名不安全"},
      {"the store's own folder as an ID", QStringLiteral(".pending"), QStringLiteral("p-1.jpg"),
       "检查编号不能用作文件夹名"},
      {"a disk's lost files as an ID", QStringLiteral("lost+found"), QStringLiteral("l-1.jpg"),
       "检查编号不能用作文件夹名"},
  };
  const QString source = dir_.path() + QStringLiteral("/u/u.back");
  const QString sourcePictures = dir_.path() + QStringLiteral("/u/Picture/");
  Connection()->Execute(QStringLiteral("insert into data (ID, xm) values ('X', '甲')"));
  Connection()->Execute(QStringLiteral("insert into data (ID, xm) values ('../evil', '丙')"));
  Connection()->Execute(QStringLiteral("insert into image1 (PROTOKOL, PicData) values ('X', 'X-1.jpg')"));
  const QByteArray picture = MagickJpeg(sourcePictures + QStringLiteral("X/X-1.jpg"), QStringLiteral("red-blue"));
  QStringList told;  // in the order of the rows
  for (const auto& c : cases) {
    Connection()->Execute(
        QStringLiteral("insert into image1 (PROTOKOL, PicData) values ('%1', '%2')").arg(c.id, c.file));
    // The files a copy that joined the names would reach.
    const QString reached = sourcePictures + c.id + QLatin1Char('/') + c.file;
    QDir().mkpath(QFileInfo(reached).absolutePath());
    QFile file(reached);
    if (file.open(QIODevice::WriteOnly)) file.write(c.name);
    told << c.id + QLatin1Char('/') + c.file + QStringLiteral("（") + QString::fromUtf8(c.reason) +
                QStringLiteral("）");
  }
  // Each reason once, with its rows (more than ten lead with a summary).
  const QString list = QLatin1Char('\n') + endo::app::NotCopiedText(told);
  QDir().mkpath(QFileInfo(source).absolutePath());
  endo::app::BackupOpenDatabase(*Connection(), source);
  Connection()->Execute(QStringLiteral("delete from image1"));
  Connection()->Execute(QStringLiteral("delete from data"));
  const QStringList before = FilesOutsideTheDatabase();
  const QString pictureHere = QStringLiteral("program/Picture/X/X-1.jpg");

  ChooseSource(source);
  settings_->SpeedButton3Click();
  EXPECT_EQ(LastMessage().toStdString(),
            (QStringLiteral("数据还原成功,需退出重新启动系统!\n以下图像没有还原：") + list).toStdString());
  EXPECT_EQ(messages_.Messages().back().type, mtWarning);
  EXPECT_EQ(Count(QStringLiteral("select count(*) from image1")), 1 + int(std::size(cases)));
  QStringList expected = before;
  expected << pictureHere;
  expected.sort();
  EXPECT_EQ(FilesOutsideTheDatabase(), expected);
  EXPECT_EQ(ReadAll(folder_ + QStringLiteral("Picture/X/X-1.jpg")), picture);

  const QString target = folder_ + QStringLiteral("Back/u.back");
  Backup(target);
  EXPECT_EQ(LastMessage().toStdString(), (QStringLiteral("备份完成!\n以下图像没有备份：") + list).toStdString());
  EXPECT_EQ(messages_.Messages().back().type, mtWarning);

  Connection()->Execute(QStringLiteral("delete from image1"));
  Connection()->Execute(QStringLiteral("delete from data"));
  ASSERT_TRUE(QDir(folder_ + QStringLiteral("Picture/X")).removeRecursively());
  QDir(folder_ + QStringLiteral("Back")).removeRecursively();
  Import(source);
  EXPECT_EQ(LastMessage().toStdString(),
            (QStringLiteral("数据导入成功,需退出重新启动系统!\n以下检查的编号不能用作图像文件夹名，没有导入：\n../evil"
                            "\n以下图像没有导入：") +
             list)
                .toStdString());
  EXPECT_EQ(messages_.Messages().back().type, mtWarning);
  EXPECT_EQ(Column(QStringLiteral("select ID from data")), QStringList{QStringLiteral("X")});
  EXPECT_EQ(Column(QStringLiteral("select PicData from image1")), QStringList{QStringLiteral("X-1.jpg")});
  EXPECT_EQ(FilesOutsideTheDatabase(), expected);
  EXPECT_EQ(ReadAll(folder_ + QStringLiteral("Picture/X/X-1.jpg")), picture);
  EXPECT_EQ(endo::test::StoreOutOfStep(Connection(), folder_), QStringList());
  // The compaction's repair afterwards finds nothing to move or delete.
  settings_->SpeedButton5Click();
  EXPECT_EQ(LastMessage(), QStringLiteral("压缩数据成功!"));
  EXPECT_EQ(FilesOutsideTheDatabase(), expected);
  EXPECT_EQ(ReadAll(folder_ + QStringLiteral("Picture/X/X-1.jpg")), picture);
}

TEST_F(SystemForm, ImportOfADamagedFileChangesNothing) {
  NewSavedExamination();
  const QString source = dir_.path() + QStringLiteral("/bad.back");
  WriteFile(source, QByteArray(3000, 'z'));
  ChooseSource(source);
  settings_->SpeedButton9Click();
  EXPECT_THAT(LastMessage().toStdString(), HasSubstr("数据导入错误，请重新选择后重来！"));
  EXPECT_EQ(Count(QStringLiteral("select count(*) from data")), 1);
}

// The user list's navigator acts only where the list can: no move past an
// end, post and cancel only while a user is edited or added. No enabled
// button tells the user anything in English (delete answered No).
TEST_F(SystemForm, TheUserNavigatorActsOnlyWhereTheListCan) {
  TDBNavPlus* nav = settings_->DBNavPlus1;
  struct Case {
    const char* name;
    std::function<void()> reach;
    const char* enabled;
  } const cases[] = {
      {"the only user", [] {}, "IDER"},
      {"editing", [nav] { nav->Button(TDBNavPlus::nbEdit)->click(); }, "DSC"},
      {"adding", [nav] { nav->Button(TDBNavPlus::nbInsert)->click(); }, "NLDSC"},
  };
  messages_.SetAnswer(mrNo);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reach = [&] {
      nav->BtnClick(TDBNavPlus::nbCancel);
      settings_->FormActivate();
      c.reach();
      return nav;
    };
    reach();
    EXPECT_EQ(endo::test::EnabledNavButtons(*nav), std::string(c.enabled));
    endo::test::ExpectNoEnglishFromEnabledButtons(reach, messages_);
  }
}

TEST_F(SystemForm, UserRulesKeepTheSystemUsable) {
  ASSERT_EQ(Count(QStringLiteral("select count(*) from username")), 1);
  TDBNavPlus* nav = settings_->DBNavPlus1;
  struct Case {
    const char* name;
    std::function<void(Tsystem_form&)> act;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"delete the last user", [nav](Tsystem_form&) { nav->BtnClick(TDBNavPlus::nbDelete); }, "不能删除最后一个用户！"},
      {"take the last system right",
       [nav](Tsystem_form& f) {
         f.RightBoxes[8]->click();
         nav->BtnClick(TDBNavPlus::nbPost);
       },
       "至少要有一个用户拥有“系统设置”权限！"},
      {"empty name",
       [nav](Tsystem_form& f) {
         nav->BtnClick(TDBNavPlus::nbInsert);
         nav->BtnClick(TDBNavPlus::nbPost);
       },
       "用户名不能为空！"},
      {"duplicate name",
       [nav](Tsystem_form& f) {
         nav->BtnClick(TDBNavPlus::nbInsert);
         f.UserEdit->setText(QStringLiteral("admin"));
         emit f.UserEdit->textEdited(f.UserEdit->text());
         f.RightBoxes[8]->click();
         nav->BtnClick(TDBNavPlus::nbPost);
       },
       "用户名“admin”已存在"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.act(*settings_);
    EXPECT_THAT(LastMessage().toStdString(), HasSubstr(c.message));
    settings_->DBNavPlus1->BtnClick(TDBNavPlus::nbCancel);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from username")), 1);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from username where other3=True")), 1);
  }
  // A second holder of the right may take it from the first.
  nav->BtnClick(TDBNavPlus::nbInsert);
  settings_->UserEdit->setText(QStringLiteral("李医生"));
  emit settings_->UserEdit->textEdited(settings_->UserEdit->text());
  settings_->RightBoxes[8]->click();
  nav->BtnClick(TDBNavPlus::nbPost);
  EXPECT_EQ(Count(QStringLiteral("select count(*) from username")), 2);
  // Choose the first user in the grid.
  const auto found = settings_->DBGrid1->findItems(QStringLiteral("admin"), Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1);
  emit settings_->DBGrid1->cellClicked(found.front()->row(), 0);
  ASSERT_EQ(settings_->UserEdit->text(), QStringLiteral("admin"));
  nav->BtnClick(TDBNavPlus::nbDelete);
  EXPECT_EQ(Column(QStringLiteral("select user from username")), QStringList{QStringLiteral("李医生")});
}

// A picture whose name is held comes in as a capture names one: the first
// "-<n>" after the stem that is free, within the file system's 255 bytes.
TEST(RenamedPictureName, TakesTheFirstFreeNumberWithinTheNameLimit) {
  const QString longStem(251, QLatin1Char('n'));
  const struct {
    const char* name;
    QString file;
    QStringList taken;
    QString expected;
  } cases[] = {
      {"first free", QStringLiteral("X-6.jpg"), {}, QStringLiteral("X-6-2.jpg")},
      {"next free", QStringLiteral("X-6.jpg"), {QStringLiteral("X-6-2.jpg")}, QStringLiteral("X-6-3.jpg")},
      {"no extension", QStringLiteral("X-6"), {}, QStringLiteral("X-6-2")},
      {"at the limit", longStem + QStringLiteral(".jpg"), {}, longStem.chopped(2) + QStringLiteral("-2.jpg")},
  };
  for (const auto& c : cases) {
    const QString name =
        endo::app::RenamedPictureName(c.file, [&](const QString& candidate) { return c.taken.contains(candidate); });
    EXPECT_EQ(name.toStdString(), c.expected.toStdString()) << c.name;
    EXPECT_TRUE(endo::app::IsSafeFileName(name)) << c.name;
  }
  EXPECT_TRUE(endo::app::IsRenamedPictureName(QStringLiteral("X-6-2.jpg"), QStringLiteral("X-6.jpg")));
  for (const char* other : {"X-6.jpg", "X-61.jpg", "X-6-1.jpg", "X-6-.jpg", "X-6-2.bmp", "Y-6-2.jpg"})
    EXPECT_FALSE(endo::app::IsRenamedPictureName(QLatin1String(other), QStringLiteral("X-6.jpg"))) << other;
}

TEST(DBNavPlus, ShortCaptionListsKeepTheDefaultsBeyondTheirEnd) {
  TDBNavPlus nav;
  const QStringList defaults = TDBNavPlus::DefaultCaptions();
  const QStringList lists[] = {
      {},
      {QStringLiteral("第一条"), QStringLiteral("上一条"), QStringLiteral("下一条")},
      {QStringLiteral("第一条"), QStringLiteral("上一条"), QStringLiteral("下一条"), QStringLiteral("最后条"),
       QStringLiteral("插入"), QStringLiteral("删除"), QStringLiteral("编辑"), QStringLiteral("确认"),
       QStringLiteral("取消"), QStringLiteral("刷新"), QStringLiteral("多余")}};
  for (const QStringList& captions : lists) {
    nav.SetCaptions(captions);
    for (int i = 0; i < TDBNavPlus::kButtonCount; ++i)
      EXPECT_EQ(nav.Button(static_cast<TDBNavPlus::TNavigateBtn>(i))->text(),
                i < captions.size() ? captions[i] : defaults[i]);
  }
  EXPECT_EQ(nav.Spacing(), 2);
  EXPECT_EQ(nav.Margin(), -1);
  EXPECT_EQ(nav.Layout(), TDBNavPlus::blGlyphTop);
}

}  // namespace
