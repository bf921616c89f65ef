// Two programs on one program folder: a restore, a compaction or an
// initialisation in one replaces or empties the database only while no
// other program has it open, and says so in words otherwise; the other
// program's examination on screen is then saved whole. A program whose
// database was replaced anyway says so at its next write and keeps what is
// typed.
#include <gmock/gmock.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QMap>
#include <cstdio>
#include <functional>

#include "app/admin/system_form.h"
#include "app/data/exam_store.h"
#include "app/data/picture_copies.h"
#include "app/data/store_files.h"
#include "platform/db/database_use.h"
#include "tests/app/support/main_form_fixture_test.h"
#include "tests/support/test_support.h"

namespace {

constexpr char kShown[] = "SHOWN: ";

// The other program: started on the program folder ENDO_HOLD_FOLDER, it
// runs one maintenance command of its settings window (ENDO_HOLD_COMMAND:
// "restore" of the backup ENDO_HOLD_SOURCE, "compact" or "initialise") and
// prints each box it showed, its lines joined by " | ".
int OtherProgramMaintenance() {
  const QString folder = qEnvironmentVariable("ENDO_HOLD_FOLDER");
  endo::SetUserConfigFolder(folder + QStringLiteral("../config-other"));
  endo::SetProgramFolder(folder);
  endo::ScopedMessageHandler messages;
  CreateDataModule();
  RegisterAppForms();
  if (!DataModule3->ADOConnection1->Connected()) {
    std::printf("not connected: %s\n", messages.Texts().join(QLatin1Char('\n')).toUtf8().constData());
    return 2;
  }
  {
    Tsystem_form settings;
    settings.FormActivate();
    const QString command = qEnvironmentVariable("ENDO_HOLD_COMMAND");
    if (command == QLatin1String("restore")) {
      const QString source = qEnvironmentVariable("ENDO_HOLD_SOURCE");
      settings.ChooseSourceFile = [source](const QString&) { return source; };
      settings.SpeedButton4Click();
      settings.SpeedButton3Click();
    } else if (command == QLatin1String("compact")) {
      settings.SpeedButton5Click();
    } else if (command == QLatin1String("initialise")) {
      settings.SpeedButton13Click();
    } else {
      return 3;
    }
  }
  for (const QString& text : messages.Texts())
    std::printf("%s%s\n", kShown, QString(text).replace(QLatin1Char('\n'), QStringLiteral(" | ")).toUtf8().constData());
  std::fflush(stdout);
  endo::Application()->DestroyForms();
  DestroyDataModule();
  return 0;
}

const bool kRegistered = [] {
  endo::test::RegisterChildOperation(QStringLiteral("other-program-maintenance"), &OtherProgramMaintenance);
  return true;
}();

class DatabaseHold : public MainFormFixture {
 protected:
  QString Db() const { return folder_ + QStringLiteral("data/data.mdb"); }
  QByteArray DbHash() const { return QCryptographicHash::hash(ReadAll(Db()), QCryptographicHash::Sha256); }
  // Every file of the program folder but the database's, with its bytes.
  QMap<QString, QByteArray> FilesOutsideTheDatabase() const {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder_, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString file = QDir(folder_).relativeFilePath(it.next());
      if (!file.startsWith(QStringLiteral("data/"))) files.insert(file, ReadAll(folder_ + file));
    }
    return files;
  }

  // Runs a maintenance command in another program on this program folder;
  // the boxes it showed.
  QStringList OtherProgram(const QString& command, const QString& source = QString()) {
    (void)kRegistered;
    const endo::test::ChildEnd end = endo::test::RunChildOperation(
        QStringLiteral("other-program-maintenance"),
        {QStringLiteral("ENDO_HOLD_FOLDER=") + folder_, QStringLiteral("ENDO_HOLD_COMMAND=") + command,
         QStringLiteral("ENDO_HOLD_SOURCE=") + source});
    EXPECT_EQ(end.exitCode, 0) << end.output.toStdString();
    QStringList shown;
    for (const QString& line : end.output.split(QLatin1Char('\n')))
      if (line.startsWith(QLatin1String(kShown))) shown << line.mid(int(qstrlen(kShown)));
    return shown;
  }

  // "增加患者", 郑九, two pictures, not saved; its ID.
  QString UnsavedExamination() {
    form_->SpeedButton10Click();
    form_->Edit4->setText(QStringLiteral("郑九"));
    const QString shot = dir_.path() + QStringLiteral("/shot.jpg");
    WritePicture(shot, Qt::darkCyan, "JPG");
    EXPECT_TRUE(form_->ImportPictureFiles({shot, shot}).isEmpty()) << messages_.Texts().join('\n').toStdString();
    return form_->Edit6->text();
  }

  // Runs a command of the window as its button does: a failure is shown.
  void Run(const std::function<void()>& command) {
    try {
      command();
    } catch (const std::exception& e) {
      endo::ShowException(e);
    }
  }
};

// C restores, compacts or initialises while A holds 郑九 with two pictures
// not saved: C says in words why it does nothing and changes nothing; A
// then saves 郑九 with both pictures.
TEST_F(DatabaseHold, AnotherProgramsReplacementIsRefusedAndTheExaminationHereIsSavedWhole) {
  const QString backup = folder_ + QStringLiteral("Back/b.back");
  {
    Tsystem_form settings;
    settings.FormActivate();
    settings.ChooseBackupFile = [backup](const QString&, const QString&) { return backup; };
    settings.SpeedButton6Click();
    settings.SpeedButton2Click();
  }
  ASSERT_EQ(messages_.Texts().value(messages_.Texts().size() - 1), QStringLiteral("备份完成!"));
  const QString id = UnsavedExamination();
  const QStringList pictures =
      Column(QStringLiteral("select PicData from image1 where PROTOKOL=:name order by RESIM_NO"), id);
  ASSERT_EQ(pictures.size(), 2);
  const QByteArray database = DbHash();
  const QMap<QString, QByteArray> files = FilesOutsideTheDatabase();

  const struct Case {
    const char* command;
    QStringList shown;
  } cases[] = {
      {"restore", {QStringLiteral("另一程序正在使用数据库，请先退出其他程序再还原")}},
      {"compact", {QStringLiteral("另一程序正在使用数据库，请先退出其他程序再压缩")}},
      {"initialise",
       {QStringLiteral("请先备份资料！是否进行系统初始化操作？"),
        QStringLiteral("另一程序正在使用数据库，请先退出其他程序再初始化")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(OtherProgram(QLatin1String(c.command), backup), c.shown);
    EXPECT_EQ(DbHash(), database);
    EXPECT_EQ(FilesOutsideTheDatabase().keys(), files.keys());
    EXPECT_TRUE(FilesOutsideTheDatabase() == files);
  }

  const qsizetype before = messages_.Texts().size();
  Run([this] { form_->SpeedButton9Click(); });
  EXPECT_EQ(messages_.Texts().mid(before), QStringList());
  EXPECT_EQ(Column(QStringLiteral("select xm from data where ID=:name"), id), QStringList{QStringLiteral("郑九")});
  EXPECT_EQ(Column(QStringLiteral("select i.PicData from image1 i join data d on d.ExamUid=i.ExamUid "
                                  "where d.ID=:name order by i.RESIM_NO"),
                   id),
            pictures);
  for (const QString& file : pictures) EXPECT_TRUE(endo::app::IsPlainFile(endo::app::PicturePath(id, file)));
  EXPECT_EQ(form_->Strip()->PictureCount(), 2);
}

// A program that holds no hold on its database (as one before the hold
// was there) finds it replaced by another's compaction, or by a copy made
// by hand: its next write says so in words, never as a matter of rights,
// and the window keeps what is typed.
TEST_F(DatabaseHold, ADatabaseReplacedAnywayIsToldAtTheNextWriteAndWhatIsTypedStays) {
  const QString replaced = QStringLiteral("数据库文件已被另一文件替换，本程序不能再写入，请退出后重新启动本程序");
  const struct Way {
    const char* name;
    std::function<void()> replace;
  } ways[] = {
      {"another program's compaction",
       [this] { EXPECT_EQ(OtherProgram(QStringLiteral("compact")), QStringList{QStringLiteral("压缩数据成功!")}); }},
      {"a copy renamed over it",
       [this] {
         const QString copy = folder_ + QStringLiteral("data/copy.mdb");
         ASSERT_TRUE(QFile::copy(Db(), copy));
         ASSERT_EQ(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(Db()).constData()), 0);
       }},
      {"removed, then copied in again",
       [this] {
         const QString copy = dir_.path() + QStringLiteral("/copy.mdb");
         QFile::remove(copy);
         ASSERT_TRUE(QFile::copy(Db(), copy));
         ASSERT_TRUE(QFile::remove(Db()));
         ASSERT_TRUE(QFile::copy(copy, Db()));
       }},
  };
  const struct Write {
    const char* name;
    const char* operation;  // what the message names
    std::function<void()> run;
  } writes[] = {
      {"save of a record with a typed bed", "保存检查记录失败：",
       [this] { Run([this] { form_->SpeedButton9Click(); }); }},
      {"picture import", "输入图像",
       [this] {
         const QString shot = dir_.path() + QStringLiteral("/more.jpg");
         WritePicture(shot, Qt::darkRed, "JPG");
         EXPECT_FALSE(form_->ImportPictureFiles({shot}).isEmpty());
       }},
  };
  for (const Way& way : ways) {
    for (const Write& write : writes) {
      SCOPED_TRACE(std::string(way.name) + ", " + write.name);
      // A program folder as it was: the connection on the file there now.
      Connection()->Close();
      Connection()->Open();
      DataModule3->DatabaseHold.Release();
      const QString id = NewSavedExamination(QStringLiteral("郑九"));
      form_->Edit5->setText(QStringLiteral("88"));
      way.replace();
      const qsizetype before = messages_.Texts().size();
      write.run();
      const QStringList shown = messages_.Texts().mid(before);
      ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
      EXPECT_THAT(shown.front().toStdString(), ::testing::HasSubstr(write.operation));
      EXPECT_THAT(shown.front().toStdString(), ::testing::HasSubstr(replaced.toStdString()));
      EXPECT_THAT(shown.front().toStdString(), ::testing::Not(::testing::HasSubstr("权限")));
      EXPECT_EQ(form_->Edit6->text(), id);
      EXPECT_EQ(form_->Edit4->text(), QStringLiteral("郑九"));
      EXPECT_EQ(form_->Edit5->text(), QStringLiteral("88"));
    }
  }
}

}  // namespace
