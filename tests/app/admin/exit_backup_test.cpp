// The exit dialog's answers, the exit backup into "Back/" and the folder-tree
// copy under it.
#include <gmock/gmock.h>

#include <QCloseEvent>
#include <QDate>
#include <QFileInfo>
#include <QScopeGuard>

#include "app/admin/exit_dialog.h"
#include "app/admin/maintenance.h"
#include "app/shell/thumbnail_strip.h"
#include "app/shell/wait_form.h"
#include "platform/core/application.h"
#include "tests/app/support/main_form_fixture_test.h"

using ::testing::HasSubstr;

namespace {

// The exit tests preset an answer, call the exit button's handler and then check what happened:
// how often the program ended, which boxes were shown, whether the connection is open and what
// lies under "Back/". The fixture's terminated_ counts endings, so the test process itself lives
// on.
class ExitDialog : public MainFormExitFixture {
 protected:
  // The copy is named by the day alone, so a second backup on the same day meets the file of the
  // first.
  QString BackFile() const {
    return folder_ + QStringLiteral("Back/") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(".back");
  }
  // The answer stays set until the next call, so one Answer() can serve several Exit() calls.
  void Answer(int result) { messages_.SetAnswer(result); }
  void Exit() { endo::app::SpeedButton27Click(*form_); }
};

TEST_F(ExitDialog, EachAnswerDoesItsOwnThing) {
  struct Case {
    const char* name;
    int answer;
    int terminated;
    // Compared as a difference, because the dry-run counter is not reset between cases.
    int powerOffs;
    bool backup;
    bool connected;
  };
  // Only "OK" asks for a power-off and leaves the connection closed; only "ALL" writes a backup.
  // Closing the box counts as "否".
  const Case cases[] = {
      {"是", mrYes, 1, 0, false, true}, {"否", mrNo, 0, 0, false, true},  {"closed", mrCancel, 0, 0, false, true},
      {"OK", mrOk, 1, 1, false, false}, {"ALL", mrAll, 1, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The "OK" case leaves the connection closed, and the "ALL" case after it expects to find it
    // open and to back up from it.
    if (!Connection()->Connected()) Connection()->Open();
    // Without this a backup left from before could make the existence checks below pass or fail
    // for the wrong reason.
    QDir(folder_ + QStringLiteral("Back")).removeRecursively();
    terminated_ = 0;
    const int powerOffs = endo::app::DryRunPowerOffCount();
    Answer(c.answer);
    Exit();
    EXPECT_EQ(terminated_, c.terminated);
    EXPECT_EQ(endo::app::DryRunPowerOffCount() - powerOffs, c.powerOffs);
    EXPECT_EQ(QFileInfo::exists(BackFile()), c.backup);
    EXPECT_EQ(QFileInfo(folder_ + QStringLiteral("Back/Picture")).isDir(), c.backup);
    EXPECT_EQ(Connection()->Connected(), c.connected);
  }
  // The power-off of "OK" shows up only in the dry-run count; the systemctl_ log has to stay empty
  // through all five cases.
  EXPECT_TRUE(systemctl_->Log().isEmpty());
}

TEST_F(ExitDialog, BoxNamesItsButtonsAsItsTextDoesAndDefaultsToNo) {
  Answer(mrNo);
  Exit();
  ASSERT_EQ(messages_.Messages().size(), 1u);
  const endo::MessageRequest& box = messages_.Messages().front();
  EXPECT_EQ(box.text, endo::app::ExitQuestion());
  EXPECT_EQ(box.buttons, unsigned(mbYes | mbNo | mbOK | mbAll));
  EXPECT_EQ(box.defaultButton, unsigned(mbNo));
  // As a map, a caption that was not set reads as an empty string and fails the comparison below.
  std::map<unsigned, QString> captions(box.captions.begin(), box.captions.end());
  EXPECT_EQ(captions[mbOK], QStringLiteral("OK"));
  EXPECT_EQ(captions[mbAll], QStringLiteral("ALL"));
}

TEST_F(ExitDialog, NoKeepsTheSelectionAndRemovesReportLeftovers) {
  const QString id = NewSavedExamination();
  const QString source = dir_.path() + QStringLiteral("/a.jpg");
  WritePicture(source, Qt::red, "JPG");
  ASSERT_TRUE(form_->ImportPictureFiles({source}).isEmpty());
  form_->Strip()->Toggle(1);
  // Stands for a picture a report left at the top of the program folder; it has to go even though
  // the program stays open.
  WritePicture(folder_ + QStringLiteral("pic1.jpg"), Qt::blue, "JPG");
  Answer(mrNo);
  Exit();
  EXPECT_TRUE(form_->Strip()->IsSelected(1));
  EXPECT_FALSE(QFileInfo::exists(folder_ + QStringLiteral("pic1.jpg")));
  EXPECT_EQ(form_->Edit6->text(), id);
}

TEST_F(ExitDialog, AllTwiceReplacesTheDatabaseCopyButKeepsOlderPictures) {
  const QString pictures = folder_ + QStringLiteral("Picture/");
  // An empty folder holds no file that would bring it along, so it shows that folders are copied
  // for their own sake.
  QDir().mkpath(pictures + QStringLiteral("A/empty"));
  WritePicture(pictures + QStringLiteral("A/1.jpg"), Qt::red, "JPG");
  Answer(mrAll);
  Exit();
  ASSERT_EQ(terminated_, 1);
  // The bytes are kept because the source is repainted below; the second backup is compared with
  // these and not with the source.
  const QByteArray firstPicture = ReadAll(folder_ + QStringLiteral("Back/Picture/A/1.jpg"));
  ASSERT_FALSE(firstPicture.isEmpty());
  EXPECT_TRUE(QFileInfo(folder_ + QStringLiteral("Back/Picture/A/empty")).isDir());

  // A picture edited and a row added after the first backup.
  WritePicture(pictures + QStringLiteral("A/1.jpg"), Qt::green, "JPG");
  WritePicture(pictures + QStringLiteral("A/2.jpg"), Qt::blue, "JPG");
  // The row exists only in the live database, so finding it in the backup proves that the second
  // run replaced the first copy.
  Connection()->Execute(QStringLiteral("insert into other (name, nb) values ('second', 'kb')"));
  Exit();
  EXPECT_EQ(terminated_, 2);
  // The picture copy leaves existing files alone: 1.jpg keeps its first, red version although the
  // source is green by now, while the new 2.jpg is added.
  EXPECT_EQ(ReadAll(folder_ + QStringLiteral("Back/Picture/A/1.jpg")), firstPicture);
  EXPECT_TRUE(QFileInfo::exists(folder_ + QStringLiteral("Back/Picture/A/2.jpg")));
  const QStringList backs = QDir(folder_ + QStringLiteral("Back")).entryList({QStringLiteral("*.back")}, QDir::Files);
  EXPECT_EQ(backs.size(), 1);
  // The copy is opened through a connection of its own, which shows that it is a usable database
  // and holds the new row.
  TADOConnection copy;
  copy.SetConnectionString(endo::app::JetConnectionString(BackFile()));
  copy.Open();
  TADOQuery query;
  query.SetConnection(&copy);
  query.SQL()->SetText(QStringLiteral("select * from other where name='second'"));
  query.Open();
  EXPECT_EQ(query.RecordCount(), 1);
  // Nothing half-written stays beside the copies.
  EXPECT_TRUE(QDir(folder_ + QStringLiteral("Back"))
                  .entryList({QStringLiteral(".*part")}, QDir::Files | QDir::Hidden)
                  .isEmpty());
}

TEST_F(ExitDialog, FailedBackupIsReportedAndTheProgramStaysOpen) {
  // A folder where the day's database copy should go.
  QDir().mkpath(BackFile());
  Answer(mrAll);
  Exit();
  EXPECT_EQ(terminated_, 0);
  // The question and the failure box, nothing more.
  ASSERT_EQ(messages_.Messages().size(), 2u);
  EXPECT_THAT(messages_.Texts().last().toStdString(), HasSubstr("备份失败，系统没有退出"));
  EXPECT_THAT(messages_.Texts().last().toStdString(), HasSubstr("备份目标是文件夹"));
  // The wait window has to be hidden on the failure path too.
  EXPECT_FALSE(endo::app::WaitForm()->isVisible());
}

// "ALL" with a picture the database lists gone from the picture folder:
// the backup is written and the user reads which pictures it lacks before
// the program ends. A picture that is there but cannot be copied keeps the
// program open.
TEST_F(ExitDialog, AllTellsMissingPicturesBeforeTheProgramEnds) {
  const QString pictures = folder_ + QStringLiteral("Picture/");
  const struct Case {
    const char* name;
    // Gets the program folder as its argument: a plain function pointer takes only lambdas without
    // captures, so they cannot reach folder_.
    void (*prepare)(const QString& program);
    int terminated;
    const char* message;  // after the question; empty: none
    TMsgDlgType type;
  } cases[] = {
      {"every picture there", [](const QString&) {}, 1, "", mtInformation},
      {"a listed picture gone", [](const QString& p) { QFile::remove(p + QStringLiteral("Picture/A/2.jpg")); }, 1,
       "备份完成，系统将退出。\n以下图像没有备份：\n图像文件夹中没有此图像（1 个）：\nA/2.jpg", mtWarning},
      {"a picture that cannot be copied and one gone",
       [](const QString& p) {
         QFile::remove(p + QStringLiteral("Picture/A/2.jpg"));
         // A file where the backup's folder of examination B goes.
         QFile file(p + QStringLiteral("Back/Picture/B"));
         // A failed ASSERT leaves only this lambda; the case itself runs on.
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
       },
       0, "以下图像没有备份，系统没有退出！", mtError},
  };
  // The handler below counts into this test's locals.
  const auto restore = qScopeGuard([this] { endo::Application()->SetTerminateHandler([this] { ++terminated_; }); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty backup and picture folder, since files already in the backup
    // are kept and would hide a copy that did not happen.
    QDir(folder_ + QStringLiteral("Back")).removeRecursively();
    QDir(pictures).removeRecursively();
    // Made ahead of the backup so that the third case can put its file "B" into it.
    QDir().mkpath(folder_ + QStringLiteral("Back/Picture"));
    Connection()->Execute(QStringLiteral("delete from image1"));
    for (const char* picture : {"A/1.jpg", "A/2.jpg", "B/3.jpg"}) {
      const QStringList parts = QString::fromLatin1(picture).split(QLatin1Char('/'));
      QDir().mkpath(pictures + parts[0]);
      WritePicture(pictures + QLatin1String(picture), Qt::red, "JPG");
      // "A/1.jpg" becomes PROTOKOL 'A' and PicData '1.jpg', the same two parts that make up its
      // path under "Picture/".
      Connection()->Execute(
          QStringLiteral("insert into image1 (PROTOKOL, PicData) values ('%1', '%2')").arg(parts[0], parts[1]));
    }
    // Runs after the rows and files are in place, so a removed picture is still listed in the
    // database.
    c.prepare(folder_);
    const size_t before = messages_.Messages().size();
    terminated_ = 0;
    size_t toldAtTheEnd = 0;
    // Notes how many boxes had been shown at the moment the program ends. That count is what tells
    // a warning given before the end from one given after it. The handler refers to locals of this
    // pass and is set anew in each one.
    endo::Application()->SetTerminateHandler([&] {
      ++terminated_;
      toldAtTheEnd = messages_.Messages().size();
    });
    Answer(mrAll);
    Exit();
    EXPECT_EQ(terminated_, c.terminated);
    EXPECT_TRUE(QFileInfo::exists(BackFile()));
    EXPECT_TRUE(QFileInfo::exists(folder_ + QStringLiteral("Back/Picture/A/1.jpg")));
    if (!*c.message) {
      EXPECT_EQ(messages_.Messages().size(), before + 1);
      EXPECT_EQ(messages_.Texts().last(), endo::app::ExitQuestion());
      continue;
    }
    ASSERT_EQ(messages_.Messages().size(), before + 2);
    // Only the start is compared, so a row may give just the first line of a longer message, as
    // the last one does.
    EXPECT_THAT(messages_.Texts().last().toStdString(), ::testing::StartsWith(c.message));
    EXPECT_EQ(messages_.Messages().back().type, c.type);
    // With no termination the handler never ran and toldAtTheEnd is still 0, so the order is
    // checked only for cases that end the program.
    if (c.terminated) {
      EXPECT_EQ(toldAtTheEnd, before + 2);
    }
  }
}

// The target is the open database under another spelling: "data/../data/data.mdb" differs as text
// from the plain path, so comparing the strings alone would not catch it.
TEST_F(ExitDialog, BackupOfTheLiveDatabaseOverItselfIsRefused) {
  try {
    endo::app::BackupOpenDatabase(*Connection(), folder_ + QStringLiteral("data/../data/data.mdb"));
    ADD_FAILURE();
  } catch (const endo::app::EMaintenanceError& e) {
    EXPECT_THAT(e.what(), HasSubstr("正在使用的数据库"));
  }
}

// A QCloseEvent starts out accepted, so finding it not accepted shows that the window refused to
// close after "否".
TEST_F(ExitDialog, WindowManagerCloseAsksLikeTheExitButton) {
  Answer(mrNo);
  QCloseEvent event;
  QCoreApplication::sendEvent(form_.get(), &event);
  EXPECT_FALSE(event.isAccepted());
  ASSERT_EQ(messages_.Messages().size(), 1u);
  EXPECT_EQ(messages_.Texts().front(), endo::app::ExitQuestion());
}

// Works on a temporary folder without the main window. The source tree is a.txt, sub/b.txt and the
// empty folder sub/deeper.
class FolderTree : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    src_ = dir_.path() + QStringLiteral("/src");
    QDir().mkpath(src_ + QStringLiteral("/sub/deeper"));
    Write(src_ + QStringLiteral("/a.txt"), "a");
    Write(src_ + QStringLiteral("/sub/b.txt"), "b");
  }
  static void Write(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
  }
  // The marker keeps a missing file apart from an empty one.
  static QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  QTemporaryDir dir_;
  QString src_;
};

TEST_F(FolderTree, CopiesEveryFolderKeepsExistingFilesAndFollowsNoLinks) {
  const QString dst = dir_.path() + QStringLiteral("/dst");
  QDir().mkpath(dst);
  Write(dst + QStringLiteral("/a.txt"), "old");
  QDir().mkpath(dir_.path() + QStringLiteral("/outside"));
  Write(dir_.path() + QStringLiteral("/outside/secret.txt"), "s");
  // A link to a folder outside the source: neither the link nor what it leads to may reach the
  // target, and skipping it is not reported as a file not copied.
  QFile::link(dir_.path() + QStringLiteral("/outside"), src_ + QStringLiteral("/link"));
  // The current folder belongs to the whole process, so the copy must leave it as it was.
  const QString cwd = QDir::currentPath();
  QStringList notCopied;
  EXPECT_TRUE(endo::app::CopyFolderTree(src_, dst, &notCopied));
  EXPECT_EQ(QDir::currentPath(), cwd);
  EXPECT_TRUE(notCopied.isEmpty()) << notCopied.join(' ').toStdString();
  // The source holds "a" here; the older target file wins, and that does not count as a failure.
  EXPECT_EQ(Read(dst + QStringLiteral("/a.txt")), "old");
  EXPECT_EQ(Read(dst + QStringLiteral("/sub/b.txt")), "b");
  EXPECT_TRUE(QFileInfo(dst + QStringLiteral("/sub/deeper")).isDir());
  EXPECT_FALSE(QFileInfo::exists(dst + QStringLiteral("/link")));
}

TEST_F(FolderTree, LeftoversOfKilledWritesAreNotCopied) {
  // A picture's atomic write, a copy and a picture whose row never
  // committed, all cut short by a kill: none of them is a picture.
  // At the top of a picture folder on a disk of its own: removals set aside
  // there, the disk's trash and its lost files.
  const char* const leftovers[] = {"sub/3-12.jpg.~0a1b2c3d", "sub/.3-13.jpg.0123456789ab.part", "sub/3-14.jpg.pending",
                                   ".pending/4/4-1.jpg",     ".Trash-0/files/5/5-1.jpg",        "lost+found/#1234"};
  for (const char* leftover : leftovers) {
    // Some leftovers lie in folders the tree does not have yet, such as ".pending/4".
    QDir().mkpath(QFileInfo(src_ + '/' + QLatin1String(leftover)).absolutePath());
    Write(src_ + '/' + QLatin1String(leftover), "cut");
  }
  Write(src_ + QStringLiteral("/sub/3-11.jpg"), "whole");
  const QString dst = dir_.path() + QStringLiteral("/dst");
  QStringList notCopied;
  EXPECT_TRUE(endo::app::CopyFolderTree(src_, dst, &notCopied));
  // Leftovers are passed over silently: the copy succeeds and lists none of them.
  EXPECT_TRUE(notCopied.isEmpty()) << notCopied.join(' ').toStdString();
  EXPECT_EQ(Read(dst + QStringLiteral("/sub/3-11.jpg")), "whole");
  for (const char* leftover : leftovers)
    EXPECT_FALSE(QFileInfo::exists(dst + '/' + QLatin1String(leftover))) << leftover;
}

// A list of files not copied says each reason once, with how many files
// it stopped, and names the files by their path under the copied folder.
TEST(NotCopiedText, EachReasonOnceWithItsFiles) {
  // Each entry is a path followed by its reason in full-width brackets. The last pair of brackets
  // is the reason, so "（甲）.jpg（磁盘已满）" gives the file "（甲）.jpg". Files are grouped under their
  // reason in the order the reasons first appear: in the second case 2\c.jpg moves up to join
  // 1\a.jpg, ahead of 1\b.jpg.
  const struct {
    const char* name;
    QStringList notCopied;
    const char* text;
  } cases[] = {
      {"one reason",
       {"1\\a.jpg（磁盘已满）", "1\\b.jpg（磁盘已满）", "2\\c.jpg（磁盘已满）"},
       "磁盘已满（3 个）：\n1\\a.jpg\n1\\b.jpg\n2\\c.jpg"},
      {"reasons in the order met",
       {"1\\a.jpg（磁盘已满）", "1\\b.jpg（没有写入权限）", "2\\c.jpg（磁盘已满）"},
       "磁盘已满（2 个）：\n1\\a.jpg\n2\\c.jpg\n没有写入权限（1 个）：\n1\\b.jpg"},
      {"a name with brackets of its own", {"（甲）.jpg（磁盘已满）"}, "磁盘已满（1 个）：\n（甲）.jpg"},
      {"no reason", {"x.jpg"}, "x.jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(endo::app::NotCopiedText(c.notCopied), QString::fromUtf8(c.text)) << c.name;
}

// A long list leads with one line per reason naming its first files and
// how many in all, and still names every file after it.
TEST(NotCopiedText, ALongListLeadsWithEachReasonAndItsCount) {
  constexpr int kFiles = 13000;
  QStringList notCopied;
  for (int i = 0; i < kFiles; ++i) notCopied << QStringLiteral("2025\\%1.jpg（磁盘已满）").arg(i);
  notCopied << QStringLiteral("x.jpg（没有写入权限）");
  const QStringList lines = endo::app::NotCopiedText(notCopied).split('\n');
  // Two summary lines and "全部文件：", then a heading with its 13000 files, then a heading with its
  // one file: 13006 lines.
  ASSERT_EQ(lines.size(), 3 + 1 + kFiles + 1 + 1);
  // The summary names the first three files and then the total; a reason with a single file names
  // it and gives the count in brackets.
  EXPECT_EQ(lines[0], QStringLiteral("磁盘已满：2025\\0.jpg、2025\\1.jpg、2025\\2.jpg…等共 13000 个"));
  EXPECT_EQ(lines[1], QStringLiteral("没有写入权限：x.jpg（共 1 个）"));
  EXPECT_EQ(lines[2], QStringLiteral("全部文件："));
  EXPECT_EQ(lines[3], QStringLiteral("磁盘已满（13000 个）："));
  // The files of the first reason start at index 4, after the three leading lines and their
  // heading, so the last one is at 13003.
  EXPECT_EQ(lines[4 + kFiles - 1], QStringLiteral("2025\\12999.jpg"));
  EXPECT_EQ(lines.mid(lines.size() - 2), QStringList({"没有写入权限（1 个）：", "x.jpg"}));
}

TEST_F(FolderTree, RefusesWhatCannotBeCopied) {
  struct Case {
    const char* name;
    QString source;
    QString target;
    const char* reason;  // in notCopied; empty: none
  };
  // An unusable source is refused with the return value alone; only a target inside the source,
  // which would have the copy take in its own output, also gives a reason.
  const Case cases[] = {
      {"empty source", QString(), dir_.path() + QStringLiteral("/t1"), ""},
      {"missing source", dir_.path() + QStringLiteral("/none"), dir_.path() + QStringLiteral("/t2"), ""},
      {"file as source", src_ + QStringLiteral("/a.txt"), dir_.path() + QStringLiteral("/t3"), ""},
      {"target inside source", src_, src_ + QStringLiteral("/sub/copy"), "目标在源文件夹之内"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList notCopied;
    EXPECT_FALSE(endo::app::CopyFolderTree(c.source, c.target, &notCopied));
    // A refusal comes before anything is created, so not even an empty target folder is left.
    EXPECT_FALSE(QFileInfo::exists(c.target));
    if (*c.reason) {
      ASSERT_EQ(notCopied.size(), 1);
      EXPECT_THAT(notCopied.front().toStdString(), HasSubstr(c.reason));
    } else {
      EXPECT_TRUE(notCopied.isEmpty());
    }
  }
}

}  // namespace
