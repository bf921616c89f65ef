// The start's recovery pass costs what there is to recover: it reads the
// records of interrupted operations first and looks at the rows and folders
// of the examinations they name only.
#include "app/data/store_recovery.h"

#include <gmock/gmock.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "app/data/data_module.h"
#include "app/data/exam_store.h"
#include "app/data/picture_copies.h"
#include "app/data/store_files.h"
#include "app/main/app_forms.h"
#include "app/setup/program_folder_setup.h"
#include "app/shell/main_form.h"
#include "app/shell/thumbnail_strip.h"
#include "platform/core/application.h"
#include "platform/core/ini_file.h"
#include "platform/core/message_box.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"
#include "tests/app/support/examination_test.h"
#include "tests/app/support/store_check_test.h"

namespace {

// Rows that SQLite hands out on the connection while it is watched, by the
// table their statement reads.
class RowWatch {
 public:
  explicit RowWatch(sqlite3* db) : db_(db) { sqlite3_trace_v2(db_, SQLITE_TRACE_ROW, &RowWatch::OnRow, this); }
  ~RowWatch() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  RowWatch(const RowWatch&) = delete;
  RowWatch& operator=(const RowWatch&) = delete;
  int pictureRows = 0;      // of statements on image1
  int examinationRows = 0;  // of statements on data
  QStringList statements;   // each statement that gave a row

 private:
  static int OnRow(unsigned, void* context, void* statement, void*) {
    auto* watch = static_cast<RowWatch*>(context);
    const QString sql = QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
    if (sql.contains(QLatin1String("image1"), Qt::CaseInsensitive)) ++watch->pictureRows;
    if (sql.contains(QLatin1String(" data"), Qt::CaseInsensitive)) ++watch->examinationRows;
    if (!watch->statements.contains(sql)) watch->statements << sql;
    return 0;
  }
  sqlite3* db_;
};

class StoreRecovery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    program_ = dir_.path() + QStringLiteral("/program/");
    endo::setup::PrepareProgramFolder(program_, endo::setup::DefaultResourcesFolder());
    endo::SetUserConfigFolder(dir_.path() + QStringLiteral("/config"));
    endo::SetProgramFolder(program_);
    CreateDataModule();
    RegisterAppForms();
    form_ = std::make_unique<TForm1>();
  }
  void TearDown() override {
    form_.reset();
    endo::Application()->DestroyForms();
    DestroyDataModule();
  }
  TADOConnection* Connection() const { return DataModule3->ADOConnection1; }

  // A saved examination with `pictures` pictures imported; its ID.
  QString Examination(const QString& name, int pictures) {
    QStringList refused;
    const QString id = endo::test::ExaminationWithPictures(*form_, dir_.path(), name, pictures, &refused);
    EXPECT_EQ(refused, QStringList());
    return id;
  }
  QStringList Files(const QString& id) const {
    return QDir(program_ + QStringLiteral("Picture/") + id).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }

  QTemporaryDir dir_;
  QString program_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(StoreRecovery, ReadsTheRowsOfTheExaminationsAnInterruptedImportNamesOnly) {
  endo::ScopedMessageHandler messages;
  const QString a = Examination(QStringLiteral("甲"), 3);
  const QString b = Examination(QStringLiteral("乙"), 2);
  ASSERT_EQ(Files(b).size(), 2);

  const struct {
    const char* what;
    bool interrupted;  // an import into examination b killed
    int pictureRows;   // rows of image1 the pass reads
    int placed, recovered;
  } cases[] = {{"clean start", false, 0, 0, 0}, {"import into b killed", true, 2, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.interrupted) {
      // As a kill leaves it: the record naming b, one picture whose row had
      // committed still under its pending name, and one whose row never did.
      endo::app::PendingWrites record;
      record.Add(b);
      const QString folder = program_ + QStringLiteral("Picture/") + b + QLatin1Char('/');
      const QString committed = Files(b).front();
      ASSERT_TRUE(QFile::rename(folder + committed, folder + endo::app::PendingName(committed)));
      QFile lost(folder + endo::app::PendingName(b + QStringLiteral("-999.jpg")));
      ASSERT_TRUE(lost.open(QIODevice::WriteOnly));
      lost.write("jpeg");
    }
    endo::app::RecoveryReport report;
    {
      RowWatch watch(Connection()->Handle());
      report = endo::app::RecoverPictureStore(Connection());
      EXPECT_EQ(watch.pictureRows, c.pictureRows) << watch.statements.join(QStringLiteral(" // ")).toStdString();
      EXPECT_LE(watch.examinationRows, c.interrupted ? 1 : 0);
    }
    EXPECT_EQ(report.placed, c.placed);
    EXPECT_EQ(report.recovered, c.recovered);
    EXPECT_EQ(report.problems, QStringList());
    EXPECT_EQ(endo::test::StoreOutOfStep(Connection(), program_), QStringList());
    // Examination a was never looked at; b's pictures are all in place and
    // the record is gone with its work done.
    EXPECT_EQ(Files(a).size(), 3);
    EXPECT_EQ(Files(b).size(), 2);
    EXPECT_FALSE(QFileInfo::exists(endo::app::PendingFolder()));
    {
      RowWatch second(Connection()->Handle());
      EXPECT_TRUE(endo::app::RecoverPictureStore(Connection()).Empty());
      EXPECT_EQ(second.pictureRows, 0);
    }
  }
}

TEST_F(StoreRecovery, AClosedRecordLeavesNothingBehind) {
  endo::app::PendingWrites record;
  record.Add(QStringLiteral("20240101-1"));
  record.Add(QStringLiteral("20240101-1"));
  record.Add(QStringLiteral("20240101-2"));
  EXPECT_EQ(QDir(endo::app::PendingFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
  record.Close();
  EXPECT_FALSE(QFileInfo::exists(endo::app::PendingFolder()));
  // An ID that is no safe folder name is refused before anything is written.
  try {
    record.Add(QStringLiteral("../x"));
    ADD_FAILURE() << "an unsafe ID was recorded";
  } catch (const std::exception& e) {
    EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("内窥检查编号“../x”不能用作图像文件夹名"));
  }
  EXPECT_FALSE(QFileInfo::exists(endo::app::PendingFolder()));
}

TEST_F(StoreRecovery, ADeletedExaminationTheTrashRefusesIsKeptUnderAFolderThatSaysSo) {
  const QString id = Examination(QStringLiteral("甲"), 2);
  // A deletion killed after its commit: the folder is set aside for the
  // trash, the rows are gone.
  endo::app::PendingRemoval removal(endo::app::PendingRemoval::Action::Trash);
  ASSERT_TRUE(removal.Take(QStringLiteral("Picture/") + id));
  Connection()->Execute(QStringLiteral("delete from image1"));
  Connection()->Execute(QStringLiteral("delete from data"));
  // No trash can be made: a file stands where its folder would be.
  const QString blocked = dir_.path() + QStringLiteral("/blocked");
  {
    QFile blocker(blocked);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  const QByteArray oldData = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", QFile::encodeName(blocked));
  const endo::app::RecoveryReport report = endo::app::RecoverPictureStore(Connection());
  qputenv("XDG_DATA_HOME", oldData);

  EXPECT_EQ(report.problems, QStringList());
  EXPECT_EQ(report.deletedKept, 1);
  EXPECT_EQ(report.recovered, 0);
  const QString kept = report.recoveryFolder + QStringLiteral("已删除的检查/") + id;
  EXPECT_EQ(QDir(kept).entryList(QDir::Files).size(), 2) << kept.toStdString();
  const QString message = endo::app::RecoveryMessage(report);
  EXPECT_THAT(message.toStdString(), ::testing::HasSubstr("已删除检查的图像 1 项不能移入回收站"));
  EXPECT_THAT(message.toStdString(),
              ::testing::HasSubstr(
                  QDir::toNativeSeparators(report.recoveryFolder + QStringLiteral("已删除的检查")).toStdString()));
  EXPECT_THAT(message.toStdString(), ::testing::Not(::testing::HasSubstr(".pending")));
  EXPECT_THAT(message.toStdString(), ::testing::Not(::testing::HasSubstr("没有记录的文件")));
}

// What a pass could not do is told by the examination and the picture's
// name, or by what the item is, with the system's reason; never by the
// store's own folders or temporary names.
TEST_F(StoreRecovery, ProblemsAreToldByExaminationAndPictureNotByPath) {
  const QString id = Examination(QStringLiteral("甲"), 1);
  const QString folder = program_ + QStringLiteral("Picture/") + id + QLatin1Char('/');
  const QString stored = Files(id).front();
  // An import killed after its row committed, with a folder standing where
  // the picture goes; a file no row claims; an entry of no operation.
  endo::app::PendingWrites record;
  record.Add(id);
  ASSERT_TRUE(QFile::rename(folder + stored, folder + endo::app::PendingName(stored)));
  ASSERT_TRUE(QDir().mkpath(folder + stored));
  for (const QString& path :
       {folder + QStringLiteral("stray.jpg"), endo::app::PendingFolder() + QStringLiteral("odd")}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  }
  // The recovery folder cannot be made: a file stands at its name.
  {
    QFile blocker(program_ + QStringLiteral("Recovered"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  const endo::app::RecoveryReport report = endo::app::RecoverPictureStore(Connection());
  // Each line as it starts: the reason after the last one is the system's.
  const QString expected[] = {
      QStringLiteral("检查 %1 的图像 %2：未能放回原处（已有同名的文件夹）").arg(id, stored),
      QStringLiteral("检查 %1 的图像 stray.jpg：未能移入恢复文件夹（").arg(id),
      QStringLiteral("中断的操作留下的文件：未能移入恢复文件夹（"),
  };
  ASSERT_EQ(report.problems.size(), 3) << report.problems.join(QStringLiteral(" // ")).toStdString();
  for (const QString& line : expected) {
    EXPECT_TRUE(std::any_of(report.problems.cbegin(), report.problems.cend(),
                            [&line](const QString& problem) { return problem.startsWith(line); }))
        << line.toStdString() << " in " << report.problems.join(QStringLiteral(" // ")).toStdString();
  }
  const QString message = endo::app::RecoveryMessage(report);
  EXPECT_THAT(message.toStdString(), ::testing::HasSubstr("以下各项未能处理：\n"));
  for (const QString& internal : {program_, QStringLiteral(".pending"), QStringLiteral("Picture/")})
    EXPECT_FALSE(message.contains(internal)) << internal.toStdString() << " in " << message.toStdString();
}

// A folder standing where a pending picture whose row committed goes (an
// import killed after its commit): the pass tells it once and keeps the
// picture in the recovery folder; the next start has nothing to tell.
TEST_F(StoreRecovery, APictureAFolderKeepsFromItsPlaceIsToldOnce) {
  const QString id = Examination(QStringLiteral("甲"), 1);
  const QString folder = program_ + QStringLiteral("Picture/") + id + QLatin1Char('/');
  const QString stored = Files(id).front();
  QFile picture(folder + stored);
  ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
  const QByteArray bytes = picture.readAll();
  picture.close();
  endo::app::PendingWrites record;
  record.Add(id);
  ASSERT_TRUE(QFile::rename(folder + stored, folder + endo::app::PendingName(stored)));
  ASSERT_TRUE(QDir().mkpath(folder + stored));

  const endo::app::RecoveryReport report = endo::app::RecoverPictureStore(Connection());
  EXPECT_EQ(report.problems,
            QStringList{QStringLiteral("检查 %1 的图像 %2：未能放回原处（已有同名的文件夹）").arg(id, stored)});
  EXPECT_EQ(report.recovered, 1);
  QFile kept(report.recoveryFolder + QStringLiteral("Picture/") + id + QLatin1Char('/') + stored);
  EXPECT_TRUE(kept.open(QIODevice::ReadOnly) && kept.readAll() == bytes) << kept.fileName().toStdString();
  EXPECT_TRUE(endo::app::RecoverPictureStore(Connection()).Empty());
  EXPECT_FALSE(endo::app::PathTaken(endo::app::PendingFolder()));
}

// A copy of another picture folder's picture that an operation killed
// before its rows committed left: it goes while the picture it copies
// stands with its bytes; otherwise it is kept in the recovery folder as
// what it is. Never is it told as a file no row claims.
TEST_F(StoreRecovery, AKilledOperationsOwnCopyGoesWhileItsOriginalStandsAndIsNamedOtherwise) {
  const QString id = QStringLiteral("20240301-4");
  const QString source = dir_.path() + QStringLiteral("/other/Picture/") + id + QStringLiteral("/x.jpg");
  const QString copy =
      program_ + QStringLiteral("Picture/") + id + QLatin1Char('/') + endo::app::PendingName(QStringLiteral("x.jpg"));
  const struct {
    const char* what;
    QByteArray sourceAfter;  // empty: the original is gone
    int removed, kept;
  } cases[] = {{"the original stands", "picture", 1, 0},
               {"the original changed", "another picture", 0, 1},
               {"the original is gone", QByteArray(), 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(source).absolutePath()));
    {
      QFile file(source);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("picture") == 7);
    }
    {
      // Killed after the copy: nothing placed nor discarded.
      endo::app::PendingPictureCopies copies;
      copies.Copy(source, id, QStringLiteral("x.jpg"));
    }
    ASSERT_TRUE(QFileInfo::exists(copy));
    QFile::remove(source);
    if (!c.sourceAfter.isEmpty()) {
      QFile file(source);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(c.sourceAfter) == c.sourceAfter.size());
    }

    const endo::app::RecoveryReport report = endo::app::RecoverPictureStore(Connection());
    EXPECT_EQ(report.problems, QStringList());
    EXPECT_EQ(report.copiesRemoved, c.removed);
    EXPECT_EQ(report.copiesKept, c.kept);
    EXPECT_EQ(report.recovered, 0);
    EXPECT_FALSE(endo::app::PathTaken(copy));
    const QString message = endo::app::RecoveryMessage(report);
    EXPECT_THAT(message.toStdString(), ::testing::Not(::testing::HasSubstr("没有记录的文件")));
    if (c.kept > 0) {
      const QString kept =
          report.recoveryFolder + QStringLiteral("中断的操作留下的图像副本/") + id + QStringLiteral("/x.jpg");
      QFile file(kept);
      EXPECT_TRUE(file.open(QIODevice::ReadOnly) && file.readAll() == "picture") << kept.toStdString();
      EXPECT_THAT(message.toStdString(),
                  ::testing::HasSubstr("中断的操作留下的图像副本 1 个（原图像已不在原处）已移入恢复文件夹"));
      ASSERT_TRUE(QDir(report.recoveryFolder).removeRecursively());
    } else {
      EXPECT_EQ(message,
                QStringLiteral("已完成或撤销上次中断的操作：\n删除中断的操作留下的图像副本 1 个（原图像都在原处）"));
    }
    EXPECT_TRUE(endo::app::RecoverPictureStore(Connection()).Empty());
  }
}

// A pending picture whose row committed while another row names a file
// under the same name (an imported picture keeping its own number): that
// file is the other row's picture, no leftover. It stays in place, byte for
// byte; the pending picture is kept for the user. A file under the name that
// only the pending picture's row names is a leftover, as before, kept for the
// user and counted.
TEST_F(StoreRecovery, AFileAnotherRowNamesIsNeverTakenForALeftover) {
  const struct {
    const char* what;
    bool otherRow;  // another row of the examination names the file
    int placed;     // the pending picture put in place
    int recovered;  // files the pass counts as moved to the recovery folder
  } cases[] = {{"named by another row", true, 0, 1}, {"named by no other row", false, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString id = Examination(QString::fromUtf8(c.what), 1);
    const QString folder = program_ + QStringLiteral("Picture/") + id + QLatin1Char('/');
    const QString name = Files(id).front();
    QFile stored(folder + name);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray bytes = stored.readAll();
    stored.close();
    if (!c.otherRow) Connection()->Execute(QStringLiteral("delete from image1 where PROTOKOL='%1'").arg(id));
    // A store killed after its row committed, its picture pending under the
    // same name.
    Connection()->Execute(
        QStringLiteral("insert into image1 (PROTOKOL, PicData, CENE_NO, DIS_NO) values ('%1', '%2', 0, 0)")
            .arg(id, name));
    {
      QFile pending(folder + endo::app::PendingName(name));
      ASSERT_TRUE(pending.open(QIODevice::WriteOnly));
      pending.write("new picture");
    }
    endo::app::PendingWrites record;
    record.Add(id);

    const endo::app::RecoveryReport report = endo::app::RecoverPictureStore(Connection());
    EXPECT_EQ(report.problems, QStringList());
    EXPECT_EQ(report.placed, c.placed);
    EXPECT_EQ(report.recovered, c.recovered);
    EXPECT_EQ(Files(id), QStringList{name});
    QFile after(folder + name);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), c.otherRow ? bytes : QByteArray("new picture"));
    // The other file is kept for the user.
    EXPECT_EQ(endo::test::RecoveredFiles().size(), 1) << endo::test::RecoveredFiles().join(' ').toStdString();
    // The other file is kept for the user.
    EXPECT_EQ(endo::test::RecoveredFiles().size(), 1) << endo::test::RecoveredFiles().join(' ').toStdString();
    QDir(endo::app::RecoveryFolder()).removeRecursively();
  }
}

// The picture folder a link to a folder on another file system (the
// system's memory disk, where the test may mount nothing): a picture is
// deleted although no rename reaches the program folder's ".pending", and
// a kill after its files were set aside is undone on their own disk.
TEST_F(StoreRecovery, PicturesOnAnotherFileSystemAreSetAsideThere) {
  struct stat shm {};
  struct stat here {};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(program_).constData(), &here) != 0 ||
      shm.st_dev == here.st_dev || !QFileInfo(QStringLiteral("/dev/shm")).isWritable())
    GTEST_SKIP() << "no writable file system of another device at /dev/shm";
  QTemporaryDir disk(QStringLiteral("/dev/shm/endo-pictures-XXXXXX"));
  ASSERT_TRUE(disk.isValid());
  ASSERT_TRUE(QDir(program_ + QStringLiteral("Picture")).removeRecursively());
  ASSERT_TRUE(QFile::link(disk.path(), program_ + QStringLiteral("Picture")));
  ASSERT_TRUE(endo::app::IsMountPointOrLink(program_ + QStringLiteral("Picture")));
  endo::ScopedMessageHandler messages;
  const QString id = Examination(QStringLiteral("甲"), 3);
  ASSERT_EQ(Files(id).size(), 3);

  // Set aside, then the rows stay (a kill before the commit): put back.
  {
    endo::app::PendingRemoval removal(endo::app::PendingRemoval::Action::Delete);
    ASSERT_TRUE(removal.Take(QStringLiteral("Picture/%1/%2").arg(id, Files(id).front())));
    EXPECT_TRUE(QFileInfo::exists(endo::app::PicturePendingFolder()));
  }
  const endo::app::RecoveryReport report = endo::app::RecoverPictureStore(Connection());
  EXPECT_EQ(report.problems, QStringList());
  EXPECT_EQ(report.restored, 1);
  EXPECT_EQ(Files(id).size(), 3);

  // The main window's delete of the second picture.
  form_->Strip()->Toggle(2);
  form_->SpeedButton7Click();
  EXPECT_EQ(messages.Texts(), QStringList{QStringLiteral("是否确认删除图像！")});
  EXPECT_EQ(Files(id).size(), 2);
  EXPECT_EQ(endo::test::StoreOutOfStep(Connection(), program_), QStringList());
  EXPECT_FALSE(QFileInfo::exists(endo::app::PendingFolder()));
  EXPECT_FALSE(QFileInfo::exists(endo::app::PicturePendingFolder()));
}

// The repair of the whole store leaves alone what a disk mounted as the
// picture folder keeps at its top for itself (its lost files, its trash),
// by the rule the backup and the emptying read; a folder of an examination
// is still looked at.
TEST_F(StoreRecovery, TheRepairLeavesTheDisksOwnEntriesWhereTheyAre) {
  const QString pictures = program_ + QStringLiteral("Picture/");
  const struct {
    const char* file;  // under "Picture/"
    bool kept;
  } cases[] = {
      {"lost+found/#12345", true}, {".Trash-1000/files/stray.jpg", true}, {".Trash-1000/stray.jpg", true},
      {".hidden/stray.jpg", true}, {"20240101-9/stray.jpg", false},  // no row claims it
  };
  for (const auto& c : cases) {
    const QString path = pictures + QLatin1String(c.file);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("lost");
  }
  const endo::app::RecoveryReport report =
      endo::app::RecoverPictureStore(Connection(), endo::app::RecoveryScope::WholeStore);
  EXPECT_EQ(report.problems, QStringList());
  EXPECT_EQ(report.recovered, 1);
  for (const auto& c : cases) EXPECT_EQ(QFileInfo::exists(pictures + QLatin1String(c.file)), c.kept) << c.file;
  EXPECT_EQ(endo::test::RecoveredFiles(),
            QStringList{QDir(endo::app::RecoveryFolder())
                            .relativeFilePath(endo::app::RecoveryRunFolder() + "Picture/20240101-9/stray.jpg")});
}

}  // namespace
