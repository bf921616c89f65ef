// Links in another database's picture folder: a picture of a backup is a
// plain file inside its "Picture" folder, and the import and the restore
// take nothing else into the picture store, naming what they left out.
#include <gmock/gmock.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "app/admin/maintenance.h"
#include "app/admin/system_form.h"
#include "app/data/exam_store.h"
#include "app/data/picture_copies.h"
#include "app/data/store_files.h"
#include "app/setup/program_folder_setup.h"
#include "tests/app/support/main_form_fixture_test.h"

using ::testing::HasSubstr;

namespace {

constexpr const char* kId = "20240302-6";

class BackupLinks : public MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    if (HasFatalFailure()) return;
    back_ = dir_.path() + QStringLiteral("/back/");
    outside_ = dir_.path() + QStringLiteral("/outside/");
    QDir().mkpath(back_ + QStringLiteral("Picture"));
    QDir().mkpath(outside_);
  }

  // A JPEG file as ImageMagick writes it.
  static QByteArray Jpeg(const QString& path, const QString& colours) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess magick;
    magick.start(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("32x24"),
                                             QStringLiteral("gradient:") + colours, QStringLiteral("jpg:") + path});
    EXPECT_TRUE(magick.waitForFinished(120000) && magick.exitStatus() == QProcess::NormalExit && magick.exitCode() == 0)
        << path.toStdString() << ": " << magick.readAllStandardError().toStdString();
    return ReadAll(path);
  }
  // The backup's database: examination kId of patient 乙 with the picture
  // rows "etc.jpg" and "plain.jpg".
  void BackupDatabase() {
    const QString file = back_ + QStringLiteral("b.back");
    QFile::remove(file);
    endo::setup::CreateDatabase(file, endo::setup::SchemaStatements(), endo::app::DatabasePassword());
    TADOConnection other;
    other.SetConnectionString(endo::app::JetConnectionString(file));
    other.Open();
    other.Execute(QStringLiteral("insert into data (ID, xm) values ('%1', '乙')").arg(QLatin1String(kId)));
    for (const char* picture : {"etc.jpg", "plain.jpg"})
      other.Execute(QStringLiteral("insert into image1 (PROTOKOL, PicData) values ('%1', '%2')")
                        .arg(QLatin1String(kId), QLatin1String(picture)));
    other.Close();
  }
  void Run(bool restore) {
    Tsystem_form settings;
    settings.FormActivate();
    const QString source = back_ + QStringLiteral("b.back");
    settings.ChooseSourceFile = [source](const QString&) { return source; };
    settings.SpeedButton4Click();
    if (restore)
      settings.SpeedButton3Click();
    else
      settings.SpeedButton9Click();
  }
  QString Here(const char* file) const {
    return folder_ + QStringLiteral("Picture/") + QLatin1String(kId) + QLatin1Char('/') + QLatin1String(file);
  }

  QString back_;
  QString outside_;
};

// Links to a file outside the backup, to a picture outside it, and an
// examination folder that links to a folder outside it: by import and by
// restore, nothing they lead to comes into the picture store, and each
// picture left out is named with the reason.
TEST_F(BackupLinks, NothingALinkLeadsToComesInAndEachIsNamed) {
  const QString folder = back_ + QStringLiteral("Picture/") + QLatin1String(kId) + QLatin1Char('/');
  const QString link = folder + QStringLiteral("etc.jpg");
  const QString plain = folder + QStringLiteral("plain.jpg");
  const struct Case {
    const char* name;
    // Makes the backup's pictures; returns the plain picture's bytes when
    // it is to come in, else nothing.
    QByteArray (*make)(const QString& outside, const QString& folder);
    const char* reason;
    QStringList leftOut;
  } cases[] = {
      {"a picture that links to a text file elsewhere",
       [](const QString& outside, const QString& folder) {
         QFile text(outside + QStringLiteral("hostname"));
         EXPECT_TRUE(text.open(QIODevice::WriteOnly) && text.write("vm\n") == 3);
         EXPECT_TRUE(QFile::link(outside + QStringLiteral("hostname"), folder + QStringLiteral("etc.jpg")));
         return Jpeg(folder + QStringLiteral("plain.jpg"), QStringLiteral("red-blue"));
       },
       "是链接，不是备份中的图像文件",
       {link}},
      {"a picture that links to a picture elsewhere",
       [](const QString& outside, const QString& folder) {
         Jpeg(outside + QStringLiteral("other.jpg"), QStringLiteral("green-white"));
         EXPECT_TRUE(QFile::link(outside + QStringLiteral("other.jpg"), folder + QStringLiteral("etc.jpg")));
         return Jpeg(folder + QStringLiteral("plain.jpg"), QStringLiteral("red-blue"));
       },
       "是链接，不是备份中的图像文件",
       {link}},
      {"an examination folder that links to a folder elsewhere",
       [](const QString& outside, const QString& folder) {
         Jpeg(outside + QStringLiteral("exam/etc.jpg"), QStringLiteral("green-white"));
         Jpeg(outside + QStringLiteral("exam/plain.jpg"), QStringLiteral("red-blue"));
         EXPECT_TRUE(QDir().rmdir(folder) && QFile::link(outside + QStringLiteral("exam"), QDir::cleanPath(folder)));
         return QByteArray();
       },
       "所在的检查文件夹是链接，不是备份中的文件夹",
       {link, plain}},
  };
  for (const bool restore : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(restore ? "restore: " : "import: ") + c.name);
      QFile::remove(QDir::cleanPath(folder));  // a link made by the case before
      QDir(back_ + QStringLiteral("Picture")).removeRecursively();
      QDir(outside_).removeRecursively();
      QDir(folder_ + QStringLiteral("Picture/") + QLatin1String(kId)).removeRecursively();
      Connection()->Execute(QStringLiteral("delete from data"));
      Connection()->Execute(QStringLiteral("delete from image1"));
      QDir().mkpath(folder);
      QDir().mkpath(outside_);
      BackupDatabase();
      const QByteArray comes = c.make(outside_, folder);
      const qsizetype before = messages_.Texts().size();

      Run(restore);
      const QString lead = restore ? QStringLiteral("数据还原成功,需退出重新启动系统!\n以下图像没有还原：\n")
                                   : QStringLiteral("数据导入成功,需退出重新启动系统!\n以下图像没有导入：\n");
      ASSERT_EQ(messages_.Texts().size(), before + 1);
      EXPECT_EQ(messages_.Texts().back().toStdString(),
                (lead + QString::fromUtf8(c.reason) + QStringLiteral("（%1 个）：\n").arg(c.leftOut.size()) +
                 c.leftOut.join(QLatin1Char('\n')))
                    .toStdString());
      EXPECT_FALSE(endo::app::PathTaken(Here("etc.jpg")));
      EXPECT_EQ(ReadAll(Here("plain.jpg")), comes);
      // The import takes no row for a picture it left out; the restore
      // gives back the backup's rows as they are.
      EXPECT_EQ(Count(QStringLiteral("select count(*) from image1 where PicData='etc.jpg'")), restore ? 1 : 0);
    }
  }
}

// The copy itself opens the source without following a link at the
// picture or its folder: a link put there after the look is not followed.
TEST_F(BackupLinks, TheCopyFollowsNoLinkItMeets) {
  Jpeg(outside_ + QStringLiteral("exam/p.jpg"), QStringLiteral("red-blue"));
  const struct Case {
    const char* name;
    QString link;  // made to lead to the outside
    QString target;
    QString from;  // the picture copied
    const char* reason;
  } cases[] = {
      {"the picture", back_ + QStringLiteral("Picture/A/p.jpg"), outside_ + QStringLiteral("exam/p.jpg"),
       back_ + QStringLiteral("Picture/A/p.jpg"), "是链接，不是备份中的图像文件"},
      {"its folder", back_ + QStringLiteral("Picture/B"), outside_ + QStringLiteral("exam"),
       back_ + QStringLiteral("Picture/B/p.jpg"), "所在的检查文件夹是链接，不是备份中的文件夹"},
  };
  QDir().mkpath(back_ + QStringLiteral("Picture/A"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(QFile::link(c.target, c.link));
    endo::app::PendingPictureCopies copies;
    try {
      copies.Copy(c.from, QStringLiteral("X"), QStringLiteral("p.jpg"));
      ADD_FAILURE() << "copied through a link";
    } catch (const std::exception& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.reason));
    }
    copies.Discard();
    EXPECT_FALSE(endo::app::PathTaken(endo::app::PicturePath(QStringLiteral("X"), QStringLiteral("p.jpg.pending"))));
  }
}

}  // namespace
