// The main window after a restore or an import: it shows, and "保存"
// stores, what the database holds now, not what it held before.
#include <QDir>
#include <QFileInfo>

#include "app/admin/maintenance.h"
#include "app/admin/system_form.h"
#include "app/data/exam_store.h"
#include "app/data/examination_identity.h"
#include "tests/app/support/main_form_fixture_test.h"

namespace {

class MainWindowAfterMaintenance : public MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    if (HasFatalFailure()) return;
    settings_ = std::make_unique<Tsystem_form>();
    settings_->FormActivate();
    shot_ = dir_.path() + QStringLiteral("/shot.jpg");
    WritePicture(shot_, Qt::red, "JPG");
  }
  void TearDown() override {
    settings_.reset();
    MainFormFixture::TearDown();
  }
  void Backup(const QString& target) {
    settings_->ChooseBackupFile = [target](const QString&, const QString&) { return target; };
    settings_->SpeedButton6Click();
    settings_->SpeedButton2Click();
    ASSERT_EQ(messages_.Texts().last(), QStringLiteral("备份完成!"));
  }
  void ChooseSource(const QString& source) {
    settings_->ChooseSourceFile = [source](const QString&) { return source; };
    settings_->SpeedButton4Click();
  }
  QString Bed(const QString& id) { return Column(QStringLiteral("select ch from data where ID=:name"), id).value(0); }

  std::unique_ptr<Tsystem_form> settings_;
  QString shot_;
};

// 李四 (床号 27, one picture) is backed up; then 床号 99 is saved and a
// second picture taken. After the restore the window shows the backup's
// record and pictures, and "保存" with nothing touched stores 27. A field
// typed and not saved keeps the typed text and the user is told; an
// examination the backup does not hold is no longer shown, and told.
TEST_F(MainWindowAfterMaintenance, ARestoreShowsTheRestoredRecordAndSaveKeepsIt) {
  enum class After { Saved, Typed, NewExamination };
  const struct Case {
    const char* name;
    After after;
    const char* bed;       // the window's 床号 after the restore
    const char* told;      // the box after the restore's, %1 the ID; null: none
    const char* savedBed;  // 床号 stored after "保存"; null: no record
  } cases[] = {
      {"saved after the backup", After::Saved, "27", nullptr, "27"},
      {"typed after the backup, not saved", After::Typed, "100",
       "内窥检查编号“%1”的检查记录在数据库中已改变（数据还原或导入）。以下内容此处有尚未保存的修改，"
       "已保留此处的内容，“保存”时以此处为准：\n床号：此处为“100”，数据库中为“27”",
       "100"},
      {"an examination the backup does not hold", After::NewExamination, "",
       "数据库中已没有窗口中显示的检查记录（内窥检查编号“%1”，赵六），窗口不再显示它。", nullptr},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form_->SpeedButton10Click();
    form_->Edit4->setText(QStringLiteral("李四"));
    form_->Edit5->setText(QStringLiteral("27"));
    form_->SpeedButton9Click();
    QString id = form_->Edit6->text();
    ASSERT_TRUE(form_->ImportPictureFiles({shot_}).isEmpty());
    const QString target = folder_ + QStringLiteral("Back/%1.back").arg(++run);
    Backup(target);

    switch (c.after) {
      case After::Saved:
        form_->Edit5->setText(QStringLiteral("99"));
        form_->SpeedButton9Click();
        ASSERT_EQ(Bed(id), QStringLiteral("99"));
        ASSERT_TRUE(form_->ImportPictureFiles({shot_}).isEmpty());
        ASSERT_EQ(form_->Strip()->PictureCount(), 2);
        break;
      case After::Typed:
        form_->Edit5->setText(QStringLiteral("99"));
        form_->SpeedButton9Click();
        form_->Edit5->setText(QStringLiteral("100"));
        break;
      case After::NewExamination:
        form_->SpeedButton10Click();
        form_->Edit4->setText(QStringLiteral("赵六"));
        form_->Edit5->setText(QStringLiteral("5"));
        form_->SpeedButton9Click();
        id = form_->Edit6->text();
        break;
    }

    ChooseSource(target);
    const qsizetype before = messages_.Texts().size();
    settings_->SpeedButton3Click();
    const QStringList after = messages_.Texts().mid(before);
    ASSERT_FALSE(after.isEmpty());
    ASSERT_TRUE(after.front().startsWith(QStringLiteral("数据还原成功,需退出重新启动系统!")))
        << after.join('\n').toStdString();
    EXPECT_EQ(after.mid(1), c.told ? QStringList{QString::fromUtf8(c.told).arg(id)} : QStringList())
        << after.join('\n').toStdString();
    EXPECT_EQ(form_->Edit5->text(), QString::fromUtf8(c.bed));
    if (c.after == After::NewExamination) {
      EXPECT_TRUE(form_->Edit6->text().isEmpty());
      EXPECT_TRUE(form_->HeldExaminationId().isEmpty());
      EXPECT_EQ(form_->Strip()->PictureCount(), 0);
    } else {
      EXPECT_EQ(form_->Edit6->text(), id);
      EXPECT_EQ(form_->Edit4->text(), QStringLiteral("李四"));
      EXPECT_EQ(form_->Strip()->PictureCount(), 1);
    }

    const qsizetype saving = messages_.Texts().size();
    form_->SpeedButton9Click();
    EXPECT_EQ(messages_.Texts().size(), saving) << messages_.Texts().mid(saving).join('\n').toStdString();
    if (c.savedBed)
      EXPECT_EQ(Column(QStringLiteral("select ch from data where ID=:name"), id),
                QStringList{QString::fromUtf8(c.savedBed)});
    else
      EXPECT_EQ(Count(QStringLiteral("select count(*) from data where ID=:name"), id), 0);
  }
}

// The window holds 孙九 with one picture; a backup in which another
// workstation added a second picture to the same examination is imported:
// the strip shows both, and the record is the one here.
TEST_F(MainWindowAfterMaintenance, AnImportShowsThePicturesItBroughtIntoTheHeldExamination) {
  form_->SpeedButton10Click();
  form_->Edit4->setText(QStringLiteral("孙九"));
  form_->SpeedButton9Click();
  const QString id = form_->Edit6->text();
  ASSERT_TRUE(form_->ImportPictureFiles({shot_}).isEmpty());
  ASSERT_EQ(form_->Strip()->PictureCount(), 1);
  const QString source = dir_.path() + QStringLiteral("/other/a.back");
  QDir().mkpath(QFileInfo(source).absolutePath());
  endo::app::BackupOpenDatabase(*Connection(), source);
  ASSERT_TRUE(
      endo::app::CopyFolderTree(folder_ + QStringLiteral("Picture"), dir_.path() + QStringLiteral("/other/Picture")));
  {
    // The other workstation's second picture of the examination.
    TADOConnection other;
    other.SetConnectionString(endo::app::JetConnectionString(source));
    other.Open();
    other.Execute(QStringLiteral("insert into image1 (PROTOKOL, PicData, TARIH, CENE_NO, ExamUid, PicUid) values "
                                 "('%1', '%1-99.jpg', '2026-12-16', 5, '%2', '%3')")
                      .arg(id, form_->ExaminationUid(), endo::app::NewIdentity()));
    other.Close();
    WritePicture(
        dir_.path() + QStringLiteral("/other/Picture/") + id + QStringLiteral("/") + id + QStringLiteral("-99.jpg"),
        Qt::blue, "JPG");
  }

  ChooseSource(source);
  const qsizetype before = messages_.Texts().size();
  settings_->SpeedButton9Click();
  ASSERT_EQ(messages_.Texts().size(), before + 1) << messages_.Texts().mid(before).join('\n').toStdString();
  EXPECT_TRUE(messages_.Texts().last().startsWith(QStringLiteral("数据导入成功,需退出重新启动系统!")));
  ASSERT_EQ(Count(QStringLiteral("select count(*) from image1 where PROTOKOL=:name"), id), 2);
  EXPECT_EQ(form_->Strip()->PictureCount(), 2);
  EXPECT_EQ(form_->Label14->text(), QStringLiteral("图像(2)张,选择 0 张"));
  EXPECT_EQ(form_->Edit6->text(), id);
  EXPECT_EQ(form_->Edit4->text(), QStringLiteral("孙九"));
}

// The window holds 张三 (one picture) with 床号 88 typed and not saved; an
// import finds the examination one with a copy of another identity, and the
// examination here takes that identity (the import reports it). The window
// keeps the examination and the typed 88 (named when the import changed
// the stored 床号), never calls the record gone, and "保存" stores 88 in
// the one record.
TEST_F(MainWindowAfterMaintenance, TheWindowFollowsItsExaminationIntoTheIdentityAnImportJoinedItTo) {
  const struct Case {
    const char* name;
    const char* storedBed;  // 床号 in the database after the import
    bool told;              // the typed 88 named
  } cases[] = {{"stored bed as read", "27", false}, {"stored bed changed", "12", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form_->SpeedButton10Click();
    form_->Edit4->setText(QStringLiteral("张三"));
    form_->Edit5->setText(QStringLiteral("27"));
    form_->SpeedButton9Click();
    const QString id = form_->Edit6->text();
    ASSERT_TRUE(form_->ImportPictureFiles({shot_}).isEmpty());
    ASSERT_TRUE(form_->LoadExamination(id));
    form_->Edit5->setText(QStringLiteral("88"));

    const QString was = form_->ExaminationUid();
    const QString joined = endo::app::NewIdentity();
    Connection()->Execute(QStringLiteral("update data set ExamUid='%1', ch='%2' where ExamUid='%3'")
                              .arg(joined, QString::fromUtf8(c.storedBed), was));
    Connection()->Execute(QStringLiteral("update image1 set ExamUid='%1' where ExamUid='%2'").arg(joined, was));
    const qsizetype before = messages_.Texts().size();
    form_->DatabaseChangedByMaintenance({{was, joined}});
    EXPECT_EQ(messages_.Texts().mid(before),
              c.told ? QStringList{QStringLiteral("内窥检查编号“%1”的检查记录在数据库中已改变（数据还原或导入）。"
                                                  "以下内容此处有尚未保存的修改，已保留此处的内容，“保存”时以此处为准："
                                                  "\n床号：此处为“88”，数据库中为“12”")
                                       .arg(id)}
                     : QStringList());
    EXPECT_EQ(form_->ExaminationUid(), joined);
    EXPECT_EQ(form_->HeldExaminationId(), id);
    EXPECT_EQ(form_->Edit6->text(), id);
    EXPECT_EQ(form_->Edit4->text(), QStringLiteral("张三"));
    EXPECT_EQ(form_->Edit5->text(), QStringLiteral("88"));
    EXPECT_EQ(form_->Strip()->PictureCount(), 1);

    const qsizetype saving = messages_.Texts().size();
    form_->SpeedButton9Click();
    EXPECT_EQ(messages_.Texts().mid(saving), QStringList());
    EXPECT_EQ(Column(QStringLiteral("select ch from data where ID=:name"), id), QStringList{QStringLiteral("88")});
    EXPECT_EQ(Column(QStringLiteral("select ExamUid from data where ID=:name"), id), QStringList{joined});
  }
}

}  // namespace
