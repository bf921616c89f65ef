// The picture folder as a disk of its own (a second file system mounted at
// "Picture", as hospitals keep their picture stores), or as a folder of the
// program's own disk bound there: deleting a picture, an examination and
// initialising the system succeed, and a kill at each of their steps leaves,
// after the next start's recovery pass, nothing half-removed; with the disk
// mounted read-only each says that the disk is read-only and changes
// nothing.
//
// The child is started in a new user and mount namespace ("unshare"), builds
// a program folder with a tmpfs (or a folder beside it, bound) mounted at its
// "Picture" and two
// examinations (three pictures and two), and runs the operation in a
// grandchild of the same namespace killed at the step, then the recovery
// pass; it prints what it found for the test to read. Where namespaces are
// not allowed the test is skipped and says why.
#include <gmock/gmock.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/admin/system_form.h"
#include "app/data/data_module.h"
#include "app/data/store_files.h"
#include "app/data/store_recovery.h"
#include "app/main/app_forms.h"
#include "app/setup/program_folder_setup.h"
#include "app/shell/main_form.h"
#include "app/shell/thumbnail_strip.h"
#include "platform/core/application.h"
#include "platform/core/ini_file.h"
#include "platform/core/message_box.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"
#include "platform/db/fields.h"
#include "tests/app/support/examination_test.h"
#include "tests/app/support/store_check_test.h"
#include "tests/support/test_support.h"

namespace {

// What the child prints, one line each.
constexpr char kReady[] = "PICTURE DISK READY";
constexpr char kNoDisk[] = "NO PICTURE DISK: ";
constexpr char kShown[] = "SHOWN: ";
constexpr char kFound[] = "FOUND: ";
constexpr char kProblem[] = "PROBLEM: ";
constexpr char kKilled[] = "KILLED";
constexpr int kNoDiskExit = 77;
// The longest a child may take, in milliseconds.
constexpr int kChildBound = 240000;

QString CaseFolder() { return qEnvironmentVariable("ENDO_PD_FOLDER"); }
QString Program() { return CaseFolder() + QStringLiteral("/program/"); }
QString Pictures() { return Program() + QStringLiteral("Picture"); }
// The folder bound at "Picture", on the program folder's own disk.
QString BoundStore() { return CaseFolder() + QStringLiteral("/store"); }

void PointAt() {
  qputenv("XDG_DATA_HOME", (CaseFolder() + QStringLiteral("/xdg")).toLocal8Bit());
  endo::SetUserConfigFolder(CaseFolder() + QStringLiteral("/config"));
  endo::SetProgramFolder(Program());
}

void Say(const char* tag, QString text) {
  text.replace(QLatin1Char('\n'), QStringLiteral(" | "));
  std::printf("%s%s\n", tag, text.toUtf8().constData());
}

// The bytes of a file no row claims.
QByteArray StrayBytes() { return QByteArray(300000, 's'); }

// The temporaries of copies in the recovery folder.
int RecoveryTemporaries() {
  int found = 0;
  QDirIterator it(endo::app::RecoveryFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext())
    if (endo::app::IsStoreTemporary(QFileInfo(it.next()).fileName())) ++found;
  return found;
}

// The main window with the data module, on the case's program folder.
struct Session {
  Session() {
    PointAt();
    CreateDataModule();
    RegisterAppForms();
    form = std::make_unique<TForm1>();
  }
  ~Session() {
    form.reset();
    endo::Application()->DestroyForms();
    DestroyDataModule();
  }
  QString Examination(const QString& name, int pictures) {
    return endo::test::ExaminationWithPictures(*form, CaseFolder(), name, pictures);
  }
  int Count(const QString& sql) {
    TADOQuery query;
    query.SetConnection(DataModule3->ADOConnection1);
    query.SQL()->SetText(sql);
    query.Open();
    return query.Fields().front()->AsInteger();
  }
  std::unique_ptr<TForm1> form;
};

// The operation on the first examination (ENDO_PD_ID), every question
// answered Yes; what it showed.
void RunOperation(Session& session) {
  const QString operation = qEnvironmentVariable("ENDO_PD_OP");
  endo::ScopedMessageHandler messages;
  session.form->LoadExamination(qEnvironmentVariable("ENDO_PD_ID"));
  try {
    if (operation == QLatin1String("delete a picture")) {
      session.form->Strip()->Toggle(2);
      session.form->SpeedButton7Click();
    } else if (operation == QLatin1String("delete an examination")) {
      session.form->SpeedButton11Click();
    } else if (operation == QLatin1String("repair")) {
      // A file no row claims: the repair moves it to the recovery folder,
      // on the program folder's disk, by a copy.
      QFile stray(Pictures() + QLatin1Char('/') + qEnvironmentVariable("ENDO_PD_ID") + QStringLiteral("/stray.jpg"));
      if (!stray.open(QIODevice::WriteOnly) || stray.write(StrayBytes()) != StrayBytes().size()) return;
      stray.close();
      endo::app::RunRecoveryPassUnshown(DataModule3->ADOConnection1, endo::app::RecoveryScope::WholeStore);
    } else {
      auto settings = std::make_unique<Tsystem_form>();
      settings->FormActivate();
      settings->SpeedButton13Click();
    }
  } catch (const std::exception& e) {
    // What the event loop's handler shows for an exception.
    endo::ShowException(e);
  }
  for (const QString& text : messages.Texts()) Say(kShown, text);
  std::fflush(stdout);
}

// The grandchild: the operation, killed at ENDO_CRASH_AT.
int OperationChild() {
  Session session;
  RunOperation(session);
  return 0;
}

// What the store is like, for the test.
void Report(Session& session, const QString& id) {
  Say(kFound, QStringLiteral("rows %1").arg(session.Count(QStringLiteral("select count(*) from image1"))));
  Say(kFound, QStringLiteral("examinations %1").arg(session.Count(QStringLiteral("select count(*) from data"))));
  Say(kFound, QStringLiteral("folder %1").arg(QFileInfo::exists(Pictures() + '/' + id) ? "kept" : "gone"));
  Say(kFound, QStringLiteral("mounted %1").arg(endo::app::IsMountPointOrLink(Pictures()) ? "yes" : "no"));
  // The folder in a trash: the home trash, or the disk's own at its top.
  const QString ownTrash = Pictures() + QStringLiteral("/.Trash-%1/files/").arg(::getuid());
  const bool trashed =
      QFileInfo::exists(CaseFolder() + QStringLiteral("/xdg/Trash/files/") + id) || QFileInfo::exists(ownTrash + id);
  Say(kFound, QStringLiteral("trashed %1").arg(trashed ? "yes" : "no"));
  for (const QString& problem : endo::test::StoreOutOfStep(DataModule3->ADOConnection1, Program()))
    Say(kProblem, problem);
  for (const QString& pending : {endo::app::PendingFolder(), endo::app::PicturePendingFolder()})
    if (QFileInfo::exists(pending)) Say(kProblem, QStringLiteral("left: ") + pending);
}

int PictureDiskChild() {
  PointAt();
  endo::setup::PrepareProgramFolder(Program(), endo::setup::DefaultResourcesFolder());
  QDir().mkpath(Pictures());
  if (qEnvironmentVariableIntValue("ENDO_PD_BOUND") != 0) {
    QDir().mkpath(BoundStore());
    if (::mount(QFile::encodeName(BoundStore()).constData(), QFile::encodeName(Pictures()).constData(), nullptr,
                MS_BIND, nullptr) != 0) {
      std::printf("%scannot bind a folder: %s\n", kNoDisk, std::strerror(errno));
      return kNoDiskExit;
    }
  } else if (::mount("tmpfs", QFile::encodeName(Pictures()).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16m") !=
             0) {
    std::printf("%scannot mount a tmpfs: %s\n", kNoDisk, std::strerror(errno));
    return kNoDiskExit;
  }
  std::printf("%s\n", kReady);
  std::fflush(stdout);
  QString id;
  {
    Session session;
    id = session.Examination(QStringLiteral("甲"), 3);
    session.Examination(QStringLiteral("乙"), 2);
    if (session.Count(QStringLiteral("select count(*) from image1")) != 5) return 3;
  }
  if (qEnvironmentVariableIntValue("ENDO_PD_READONLY") != 0) {
    if (::mount(nullptr, QFile::encodeName(Pictures()).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      std::printf("cannot mount the picture disk read-only: %s\n", std::strerror(errno));
      return 4;
    }
    qputenv("ENDO_PD_ID", id.toUtf8());
    Session session;
    RunOperation(session);
    Report(session, id);
    std::fflush(stdout);
    return 0;
  }
  const endo::test::ChildEnd end = endo::test::RunChildOperation(
      QStringLiteral("picture-disk-operation"),
      {QStringLiteral("ENDO_PD_ID=") + id, QStringLiteral("ENDO_CRASH_AT=") + qEnvironmentVariable("ENDO_PD_STEP")},
      kChildBound);
  std::printf("%s\n", end.output.toUtf8().constData());
  if (end.killed) std::printf("%s\n", kKilled);
  // The next start: the data module and its recovery pass.
  Session session;
  endo::ScopedMessageHandler messages;
  const endo::app::RecoveryReport report = endo::app::RunRecoveryPass(DataModule3->ADOConnection1);
  Say(kFound, QStringLiteral("pass %1 %2 %3 %4")
                  .arg(report.restored)
                  .arg(report.finished)
                  .arg(report.recovered)
                  .arg(report.deletedKept));
  for (const QString& problem : report.problems) Say(kProblem, problem);
  Say(kFound, QStringLiteral("temporaries %1 left %2").arg(report.temporaries).arg(RecoveryTemporaries()));
  if (qEnvironmentVariable("ENDO_PD_OP") == QLatin1String("repair")) {
    // The user's repair again: the file no row claims is kept whole.
    const endo::app::RecoveryReport repair =
        endo::app::RunRecoveryPassUnshown(DataModule3->ADOConnection1, endo::app::RecoveryScope::WholeStore);
    for (const QString& problem : repair.problems) Say(kProblem, problem);
    QFile kept(endo::app::RecoveryRunFolder() + QStringLiteral("Picture/") + id + QStringLiteral("/stray.jpg"));
    Say(kFound, QStringLiteral("stray %1")
                    .arg(kept.open(QIODevice::ReadOnly) && kept.readAll() == StrayBytes() ? "kept whole" : "not kept"));
    // The file once, in the store or the recovery folder, and the user
    // told of its move once, by the start's pass or the repair.
    int copies = 0;
    for (const QString& folder : {endo::app::RecoveryFolder(), Pictures()}) {
      QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
      while (it.hasNext())
        if (QFileInfo(it.next()).fileName().startsWith(QLatin1String("stray.jpg"))) ++copies;
    }
    Say(kFound, QStringLiteral("stray files %1 told %2").arg(copies).arg(report.recovered + repair.recovered));
  }
  Report(session, id);
  if (!endo::app::RecoverPictureStore(DataModule3->ADOConnection1).Empty())
    Say(kProblem, QStringLiteral("a second pass had work"));
  std::fflush(stdout);
  return 0;
}

const bool kRegistered = [] {
  endo::test::RegisterChildOperation(QStringLiteral("picture-disk"), &PictureDiskChild);
  endo::test::RegisterChildOperation(QStringLiteral("picture-disk-operation"), &OperationChild);
  return true;
}();

// ---- The test ----------------------------------------------------------------

QStringList Lines(const QString& output, const char* tag) {
  QStringList lines;
  for (const QString& line : output.split(QLatin1Char('\n')))
    if (line.startsWith(QLatin1String(tag))) lines << line.mid(int(std::strlen(tag)));
  return lines;
}

class PictureDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)kRegistered;
    ASSERT_TRUE(dir_.isValid());
  }
  // Runs the child on a new case; its output, empty when it could not
  // mount a disk (the test is then skipped).
  QString Run(const QString& operation, const QString& step, bool readOnly, bool bound = false) {
    const QString caseFolder = dir_.path() + QStringLiteral("/case%1").arg(++cases_);
    QDir().mkpath(caseFolder + QStringLiteral("/xdg/Trash"));
    const endo::test::ChildEnd end = endo::test::RunChildOperation(
        QStringLiteral("picture-disk"),
        {QStringLiteral("ENDO_PD_FOLDER=") + caseFolder, QStringLiteral("ENDO_PD_OP=") + operation,
         QStringLiteral("ENDO_PD_STEP=") + step, QStringLiteral("ENDO_PD_READONLY=%1").arg(readOnly ? 1 : 0),
         QStringLiteral("ENDO_PD_BOUND=%1").arg(bound ? 1 : 0)},
        2 * kChildBound,
        {QStringLiteral("unshare"), QStringLiteral("--user"), QStringLiteral("--map-root-user"),
         QStringLiteral("--mount")});
    if (!end.output.contains(QLatin1String(kReady))) {
      skipped_ = end.output;
      return QString();
    }
    EXPECT_EQ(end.exitCode, 0) << end.output.toStdString();
    return end.output;
  }

  QTemporaryDir dir_;
  int cases_ = 0;
  QString skipped_;
};

// Questions the operations ask before they remove anything.
const QStringList kQuestions = {QStringLiteral("是否确认删除图像！"), QStringLiteral("是否确认删除患者资料！"),
                                QStringLiteral("请先备份资料！是否进行系统初始化操作？")};

// A folder of the program's own disk bound at "Picture" cannot be left by a
// rename either (EXDEV, as another disk): its items are set aside on it and
// go to the trash at its top.
TEST_F(PictureDisk, DeletingAndInitialisingSucceedAndAKillAtEachStepLeavesNothingHalfRemoved) {
  const struct {
    const char* operation;
    const char* step;  // where the operation is killed; "never": it ends
    int rows;          // image1 rows after the pass
    int restored, finished;
    bool folderKept;  // the first examination's folder
    bool bound;       // a folder of the program's disk bound at "Picture"
  } cases[] = {
      {"delete a picture", "delete-pictures.taken", 5, 1, 0, true, false},
      {"delete a picture", "delete-pictures.committed", 4, 0, 1, true, false},
      {"delete a picture", "pending-removal.item#1", 4, 0, 0, true, false},
      {"delete a picture", "never", 4, 0, 0, true, false},
      {"delete an examination", "delete-examination.taken", 5, 1, 0, true, false},
      {"delete an examination", "delete-examination.committed", 2, 0, 1, false, false},
      {"delete an examination", "pending-removal.item#1", 2, 0, 0, false, false},
      {"delete an examination", "never", 2, 0, 0, false, false},
      {"initialise", "initialise.taken", 5, 2, 0, true, false},
      {"initialise", "initialise.committed", 0, 0, 2, false, false},
      {"initialise", "pending-removal.item#1", 0, 0, 1, false, false},
      {"initialise", "never", 0, 0, 0, false, false},
      {"delete a picture", "never", 4, 0, 0, true, true},
      {"delete an examination", "delete-examination.committed", 2, 0, 1, false, true},
      {"delete an examination", "never", 2, 0, 0, false, true},
      {"initialise", "initialise.taken", 5, 2, 0, true, true},
      {"initialise", "initialise.committed", 0, 0, 2, false, true},
      {"initialise", "never", 0, 0, 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " killed at " + c.step + (c.bound ? " on a bound folder" : ""));
    const QString output = Run(QString::fromUtf8(c.operation), QString::fromUtf8(c.step), false, c.bound);
    if (output.isEmpty()) GTEST_SKIP() << "no file system of the child's own: " << skipped_.toStdString();
    const bool completes = QLatin1String(c.step) == QLatin1String("never");
    EXPECT_EQ(output.contains(QLatin1String(kKilled)), !completes) << output.toStdString();
    // Said nothing but its question (and, for the initialisation, its
    // success and the compaction's).
    for (const QString& text : Lines(output, kShown)) {
      if (kQuestions.contains(text)) continue;
      EXPECT_THAT(text.toStdString(), ::testing::Not(::testing::HasSubstr("失败")));
      EXPECT_THAT(text.toStdString(), ::testing::Not(::testing::HasSubstr("错误")));
    }
    const QStringList found = Lines(output, kFound);
    EXPECT_TRUE(found.contains(QStringLiteral("rows %1").arg(c.rows))) << output.toStdString();
    EXPECT_TRUE(found.contains(QStringLiteral("pass %1 %2 0 0").arg(c.restored).arg(c.finished)))
        << output.toStdString();
    EXPECT_TRUE(found.contains(QStringLiteral("folder ") + (c.folderKept ? "kept" : "gone"))) << output.toStdString();
    // A folder removed is in a trash, where the user can restore it.
    EXPECT_TRUE(found.contains(QStringLiteral("trashed ") + (c.folderKept ? "no" : "yes"))) << output.toStdString();
    // The disk is still mounted as the picture folder.
    EXPECT_TRUE(found.contains(QStringLiteral("mounted yes"))) << output.toStdString();
    EXPECT_EQ(Lines(output, kProblem), QStringList()) << output.toStdString();
  }
}

// The repair moves a file no row claims from the picture disk to the
// recovery folder on the program folder's disk by a copy through a
// temporary, then removes it from the store. Killed at each step of that
// move, the next start and the next repair leave the file once, whole, in
// the recovery folder, and tell its move once: a temporary a kill left
// goes (no half file stays looking like a kept picture), and a copy
// finished before the kill is not made again.
TEST_F(PictureDisk, ARepairKilledWhileMovingAFileToTheRecoveryFolderLeavesItThereOnce) {
  const struct {
    const char* step;
    int temporaries;  // removed by the start's pass
  } cases[] = {{"copy-file.written", 1}, {"move-across.copied", 0}, {"move-across.moved", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    const QString output = Run(QStringLiteral("repair"), QString::fromUtf8(c.step), false);
    if (output.isEmpty()) GTEST_SKIP() << "no file system of the child's own: " << skipped_.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String(kKilled))) << output.toStdString();
    const QStringList found = Lines(output, kFound);
    EXPECT_TRUE(found.contains(QStringLiteral("temporaries %1 left 0").arg(c.temporaries))) << output.toStdString();
    EXPECT_TRUE(found.contains(QStringLiteral("stray kept whole"))) << output.toStdString();
    EXPECT_TRUE(found.contains(QStringLiteral("stray files 1 told 1"))) << output.toStdString();
    EXPECT_TRUE(found.contains(QStringLiteral("rows 5"))) << output.toStdString();
    EXPECT_EQ(Lines(output, kProblem), QStringList()) << output.toStdString();
  }
}

TEST_F(PictureDisk, ReadOnlyDiskIsToldAsSuchAndNothingChanges) {
  const struct {
    const char* operation;
    const char* message;  // "{id}": the first examination
  } cases[] = {
      {"delete a picture", "删除图像失败：磁盘是只读的（图像文件夹 Picture/{id}）"},
      {"delete an examination", "删除检查记录失败：磁盘是只读的（图像文件夹 Picture/{id}）"},
      {"initialise", "系统初始化失败：磁盘是只读的（图像文件夹 Picture）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    const QString output = Run(QString::fromUtf8(c.operation), QString(), true);
    if (output.isEmpty()) GTEST_SKIP() << "no file system of the child's own: " << skipped_.toStdString();
    QStringList shown = Lines(output, kShown);
    if (!shown.isEmpty() && kQuestions.contains(shown.front())) shown.removeFirst();
    const QRegularExpression idPattern(QStringLiteral("Picture/(\\d{8}-\\d+)"));
    const QString id = idPattern.match(shown.join(' ')).captured(1);
    EXPECT_EQ(shown.join(QStringLiteral(" // ")).toStdString(),
              QString::fromUtf8(c.message).replace(QStringLiteral("{id}"), id).toStdString())
        << output.toStdString();
    const QStringList found = Lines(output, kFound);
    EXPECT_TRUE(found.contains(QStringLiteral("rows 5"))) << output.toStdString();
    EXPECT_TRUE(found.contains(QStringLiteral("examinations 2"))) << output.toStdString();
    EXPECT_TRUE(found.contains(QStringLiteral("folder kept"))) << output.toStdString();
    EXPECT_EQ(Lines(output, kProblem), QStringList()) << output.toStdString();
  }
}

}  // namespace
