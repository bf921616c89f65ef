// Every writing operation killed (SIGKILL) at named steps spread over it, in
// a child process, then the next start's recovery pass: rows and files in
// step, no leftovers, and what no row claims kept in the recovery folder.
#include <gmock/gmock.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>
#include <memory>

#include "app/admin/maintenance.h"
#include "app/admin/system_form.h"
#include "app/capture/cap_form.h"
#include "app/capture/option_form.h"
#include "app/data/data_module.h"
#include "app/data/exam_store.h"
#include "app/data/examination_identity.h"
#include "app/data/store_files.h"
#include "app/data/store_recovery.h"
#include "app/main/app_forms.h"
#include "app/records/records_browser.h"
#include "app/setup/program_folder_setup.h"
#include "app/shell/main_form.h"
#include "app/shell/thumbnail_strip.h"
#include "platform/core/application.h"
#include "platform/core/ini_file.h"
#include "platform/core/message_box.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"
#include "platform/video/device_registry.h"
#include "platform/video/synthetic_device.h"
#include "tests/app/support/editor_round_trip_test.h"
#include "tests/app/support/fake_systemctl_test.h"
#include "tests/app/support/store_check_test.h"
#include "tests/support/test_support.h"

using ::testing::HasSubstr;

namespace {

// ---- Shared by the test and its child --------------------------------------
// The case's folder (program folder, trash, configuration) reaches the child
// through the environment, with the operation's inputs.
QString CaseFolder() { return qEnvironmentVariable("ENDO_KILL_FOLDER"); }
QString ProgramFolderOf(const QString& caseFolder) { return caseFolder + QStringLiteral("/program/"); }
QString Input(const char* name) { return qEnvironmentVariable(name); }

// Number of captures and imports an operation runs.
constexpr int kPictures = 20;

void PointAt(const QString& caseFolder) {
  qputenv("XDG_DATA_HOME", (caseFolder + QStringLiteral("/xdg")).toLocal8Bit());
  endo::SetUserConfigFolder(caseFolder + QStringLiteral("/config"));
  endo::SetProgramFolder(ProgramFolderOf(caseFolder));
}

// ---- The child: one operation on the case's program folder -----------------

struct ChildSession {
  ChildSession() {
    PointAt(CaseFolder());
    endo::app::SetPowerOffDryRun(true);
    CreateDataModule();
    RegisterAppForms();
    form = std::make_unique<TForm1>();
    const QString id = Input("ENDO_KILL_ID");
    if (!id.isEmpty()) form->LoadExamination(id);
  }
  // Every box answered with its first button (Yes, OK).
  endo::ScopedMessageHandler messages;
  std::unique_ptr<TForm1> form;
};

std::unique_ptr<Tsystem_form> SettingsWindow(const QString& source) {
  auto settings = std::make_unique<Tsystem_form>();
  settings->FormActivate();
  settings->ChooseSourceFile = [source](const QString&) { return source; };
  settings->ChooseBackupFile = [source](const QString&, const QString&) { return source; };
  settings->SpeedButton4Click();
  settings->SpeedButton6Click();
  return settings;
}

int Capture() {
  ChildSession session;
  endo::video::SyntheticConfig camera;
  camera.name = "Scope";
  camera.sizes = {{320, 240}};
  camera.rates = {{200, 1}};
  camera.pixelFormats = {endo::video::pixfmt::BGR24};
  endo::video::SetBackends(
      {std::make_shared<endo::video::SyntheticBackend>(std::vector<endo::video::SyntheticConfig>{camera})});
  auto* cap = new TCap;
  cap->FormActivate();
  if (!endo::test::WaitFor([&] { return cap->FrameArrived(); })) return 2;
  for (int i = 0; i < kPictures; ++i) cap->N1Click();
  return 0;
}

int Import() {
  ChildSession session;
  QStringList files;
  for (int i = 0; i < kPictures; ++i)
    files << CaseFolder() + QStringLiteral("/source/p%1.%2").arg(i).arg(i % 2 ? "png" : "jpg");
  return session.form->ImportPictureFiles(files).isEmpty() ? 0 : 3;
}

int DeletePictures() {
  ChildSession session;
  session.form->Strip()->Toggle(2);
  session.form->Strip()->Toggle(4);
  session.form->SpeedButton7Click();
  return 0;
}

int DeleteExamination() {
  ChildSession session;
  session.form->SpeedButton11Click();
  return 0;
}

// The records window's delete of the examination ENDO_KILL_ID.
int DeleteInRecordsWindow() {
  ChildSession session;
  auto* browser = endo::Application()->FindOrCreate<Tdata>(QStringLiteral("data"));
  browser->FormActivate();
  if (!browser->ADOQuery1->Locate(QStringLiteral("ID"), Input("ENDO_KILL_ID"), {})) return 4;
  browser->ADOQuery1->Delete();
  return 0;
}

int Initialise() {
  ChildSession session;
  SettingsWindow(QString())->SpeedButton13Click();
  return 0;
}

int Restore() {
  ChildSession session;
  SettingsWindow(Input("ENDO_KILL_SOURCE"))->SpeedButton3Click();
  return 0;
}

int ImportDatabase() {
  ChildSession session;
  SettingsWindow(Input("ENDO_KILL_SOURCE"))->SpeedButton9Click();
  return 0;
}

int Backup() {
  ChildSession session;
  SettingsWindow(Input("ENDO_KILL_SOURCE"))->SpeedButton2Click();
  return 0;
}

int Compaction() {
  ChildSession session;
  SettingsWindow(QString())->SpeedButton5Click();
  return 0;
}

int SettingsSave() {
  ChildSession session;
  Toption_form options;
  options.ListBox1->setCurrentRow(0);
  options.TrackBar5->setValue(11);
  options.TrackBar6->setValue(22);
  options.TrackBar7->setValue(33);
  options.SpeedButton2Click();
  return 0;
}

// The external editor's round trip on the second picture: the edited
// picture is written back over the stored one.
int EditorWriteBack() {
  ChildSession session;
  if (!SendPictureToEditorAndEditIt(*session.form, 2)) return 5;
  session.form->Timer2Timer();
  return 0;
}

// A new examination with three pictures, whose ID another program saves
// its patient under meanwhile: the save takes the next free ID ("是") and
// the pictures go with the record.
int SaveUnderANewId() {
  ChildSession session;
  TForm1& form = *session.form;
  form.SpeedButton10Click();
  form.Edit4->setText(QStringLiteral("吴十"));
  QStringList files;
  for (int i = 0; i < 3; ++i) files << CaseFolder() + QStringLiteral("/colours/c%1.jpg").arg(i);
  if (!form.ImportPictureFiles(files).isEmpty()) return 3;
  DataModule3->ADOConnection1->Execute(
      QStringLiteral("insert into data (ID, xm) values ('%1', '钱九')").arg(form.Edit6->text()));
  form.SpeedButton9Click();
  return 0;
}

const bool kRegistered = [] {
  const std::pair<const char*, int (*)()> operations[] = {{"capture", &Capture},
                                                          {"import", &Import},
                                                          {"delete-pictures", &DeletePictures},
                                                          {"delete-examination", &DeleteExamination},
                                                          {"records-delete", &DeleteInRecordsWindow},
                                                          {"initialise", &Initialise},
                                                          {"restore", &Restore},
                                                          {"import-database", &ImportDatabase},
                                                          {"backup", &Backup},
                                                          {"compaction", &Compaction},
                                                          {"settings-save", &SettingsSave},
                                                          {"editor-write-back", &EditorWriteBack},
                                                          {"save-under-new-id", &SaveUnderANewId}};
  for (const auto& [name, run] : operations) endo::test::RegisterChildOperation(QLatin1String(name), run);
  return true;
}();

// ---- The test ----------------------------------------------------------------

// Where a kill left the store, after the recovery pass.
struct Expected {
  int rows;        // image1 rows
  int placed = 0;  // what the pass did
  int restored = 0;
  int finished = 0;
  int recovered = 0;
  int temporaries = 0;
  int copiesRemoved = 0;  // copies the operation made of pictures still in place
};

struct KillCase {
  const char* step;  // ENDO_CRASH_AT
  Expected expected;
  bool completes = false;  // the step is never reached: the operation ends
};

class StoreKill : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    (void)kRegistered;
  }
  void TearDown() override { Close(); }

  // A new program folder for the next case, opened with the main window.
  void Fresh() {
    Close();
    caseFolder_ = dir_.path() + QStringLiteral("/case%1").arg(++cases_);
    QDir().mkpath(caseFolder_ + QStringLiteral("/xdg/Trash"));
    endo::setup::PrepareProgramFolder(ProgramFolderOf(caseFolder_), endo::setup::DefaultResourcesFolder());
    PointAt(caseFolder_);
    systemctl_ = std::make_unique<FakeSystemctl>(caseFolder_);
    Open();
  }
  void Open() {
    CreateDataModule();
    RegisterAppForms();
    form_ = std::make_unique<TForm1>();
  }
  void Close() {
    form_.reset();
    endo::Application()->DestroyForms();
    DestroyDataModule();
  }
  QString Program(const QString& relative = QString()) const { return ProgramFolderOf(caseFolder_) + relative; }
  static QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  TADOConnection* Connection() const { return DataModule3->ADOConnection1; }
  int Count(const QString& sql) {
    TADOQuery query;
    query.SetConnection(Connection());
    query.SQL()->SetText(sql);
    query.Open();
    return query.Fields().front()->AsInteger();
  }

  QString NewExamination(const QString& name) {
    form_->SpeedButton10Click();
    form_->Edit4->setText(name);
    form_->SpeedButton9Click();
    return form_->Edit6->text();
  }
  // A fresh program folder with examination `id` of 甲 and three pictures,
  // backed up to `backup` with its pictures; then every picture here gets
  // other bytes under its name (it ends "here"); `names` are those pictures.
  void BackUpThreePicturesThenReplaceThem(QString* id, QString* backup, QStringList* names) {
    Fresh();
    *id = NewExamination(QStringLiteral("甲"));
    AddPictures(3);
    *backup = Program(QStringLiteral("Back/b.back"));
    endo::app::BackupOpenDatabase(*Connection(), *backup);
    ASSERT_TRUE(endo::app::CopyFolderTree(Program(QStringLiteral("Picture")), Program(QStringLiteral("Back/Picture"))));
    *names = QDir(Program(QStringLiteral("Picture/")) + *id).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(names->size(), 3);
    for (const QString& name : std::as_const(*names)) {
      QFile file(Program(QStringLiteral("Picture/")) + *id + QLatin1Char('/') + name);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write("here") == 4);
    }
    // The rows here that name them are other pictures now, each of an
    // identity of its own: no file here is a backed-up row's own.
    TADOQuery rows;
    rows.SetConnection(Connection());
    rows.SQL()->SetText(QStringLiteral("select RESIM_NO from image1"));
    rows.Open();
    QStringList numbers;
    for (rows.First(); !rows.Eof(); rows.Next()) numbers << rows.Fields().front()->AsString();
    rows.Close();
    for (const QString& number : std::as_const(numbers))
      Connection()->Execute(
          QStringLiteral("update image1 set PicUid='%1' where RESIM_NO=%2").arg(endo::app::NewIdentity(), number));
  }
  // Pictures of distinct colours imported into the examination on screen.
  void AddPictures(int n) {
    QStringList files;
    const QString source = caseFolder_ + QStringLiteral("/colours/");
    QDir().mkpath(source);
    for (int i = 0; i < n; ++i) {
      QImage image(64, 48, QImage::Format_RGB32);
      image.fill(QColor::fromHsv(i * 37 % 360, 255, 255));
      files << source + QStringLiteral("c%1.jpg").arg(i);
      ASSERT_TRUE(image.save(files.last(), "JPG"));
    }
    ASSERT_TRUE(form_->ImportPictureFiles(files).isEmpty());
  }

  // Runs the operation in a child killed at `step`, then starts again: the
  // data module and the recovery pass as the program's start runs them.
  void KillAndRecover(const char* operation, const KillCase& c, const QStringList& inputs = {}) {
    SCOPED_TRACE(std::string(operation) + " killed at " + c.step);
    Close();
    QStringList environment = inputs;
    environment << QStringLiteral("ENDO_KILL_FOLDER=") + caseFolder_
                << QStringLiteral("ENDO_CRASH_AT=") + QLatin1String(c.step);
    const endo::test::ChildEnd end = endo::test::RunChildOperation(QLatin1String(operation), environment);
    if (c.completes)
      EXPECT_EQ(end.exitCode, 0) << end.output.toStdString();
    else
      EXPECT_TRUE(end.killed) << "signal " << end.signal << ", exit " << end.exitCode << "\n"
                              << end.output.toStdString();

    endo::ScopedMessageHandler messages;
    CreateDataModule();
    ASSERT_TRUE(Connection()->Connected());
    const endo::app::RecoveryReport report = endo::app::RunRecoveryPass(Connection());
    EXPECT_EQ(endo::test::StoreOutOfStep(Connection(), Program()), QStringList());
    EXPECT_EQ(Count(QStringLiteral("select count(*) from image1")), c.expected.rows);
    EXPECT_EQ(report.placed, c.expected.placed);
    EXPECT_EQ(report.restored, c.expected.restored);
    EXPECT_EQ(report.finished, c.expected.finished);
    EXPECT_EQ(report.recovered, c.expected.recovered);
    EXPECT_EQ(report.temporaries, c.expected.temporaries);
    EXPECT_EQ(report.copiesRemoved, c.expected.copiesRemoved);
    EXPECT_EQ(report.copiesKept, 0);
    EXPECT_EQ(report.problems, QStringList());
    EXPECT_EQ(endo::test::RecoveredFiles().size(), c.expected.recovered)
        << endo::test::RecoveredFiles().join(' ').toStdString();
    // The user is told once, and only when something was done.
    EXPECT_EQ(messages.Texts(), report.Empty() ? QStringList() : QStringList{endo::app::RecoveryMessage(report)});
    // A second pass finds nothing left to do.
    EXPECT_TRUE(endo::app::RecoverPictureStore(Connection()).Empty());
    DestroyDataModule();
    Open();
  }

  QTemporaryDir dir_;
  QString caseFolder_;
  int cases_ = 0;
  std::unique_ptr<FakeSystemctl> systemctl_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(StoreKill, Capture) {
  const KillCase cases[] = {{"store-picture.pending#1", {0, 0, 0, 0, 1}},
                            {"store-picture.committed#1", {1, 1}},
                            {"atomic-file.synced#10", {9, 0, 0, 0, 0, 1}},
                            {"store-picture.committed#20", {20, 1}},
                            {"never", {20}, true}};
  for (const KillCase& c : cases) {
    Fresh();
    const QString id = NewExamination(QStringLiteral("张三"));
    KillAndRecover("capture", c, {QStringLiteral("ENDO_KILL_ID=") + id});
  }
}

TEST_F(StoreKill, ImportOfPictureFiles) {
  const KillCase cases[] = {{"store-picture.pending#1", {0, 0, 0, 0, 1}},
                            {"store-picture.committed#7", {7, 1}},
                            {"atomic-file.synced#13", {12, 0, 0, 0, 0, 1}},
                            {"store-picture.pending#20", {19, 0, 0, 0, 1}}};
  for (const KillCase& c : cases) {
    Fresh();
    const QString id = NewExamination(QStringLiteral("张三"));
    QDir().mkpath(caseFolder_ + QStringLiteral("/source"));
    for (int i = 0; i < kPictures; ++i) {
      QImage image(80, 60, QImage::Format_RGB32);
      image.fill(QColor::fromHsv(i * 17, 200, 200));
      ASSERT_TRUE(image.save(caseFolder_ + QStringLiteral("/source/p%1.%2").arg(i).arg(i % 2 ? "png" : "jpg")));
    }
    KillAndRecover("import", c, {QStringLiteral("ENDO_KILL_ID=") + id});
  }
}

TEST_F(StoreKill, PictureDelete) {
  // Five pictures, the second and the fourth deleted.
  const KillCase cases[] = {{"delete-pictures.taken", {5, 0, 2}},
                            {"delete-pictures.committed", {3, 0, 0, 2}},
                            {"pending-removal.item#1", {3, 0, 0, 1}},
                            {"pending-removal.item#2", {3}}};
  for (const KillCase& c : cases) {
    Fresh();
    const QString id = NewExamination(QStringLiteral("张三"));
    AddPictures(5);
    KillAndRecover("delete-pictures", c, {QStringLiteral("ENDO_KILL_ID=") + id});
  }
}

TEST_F(StoreKill, ExaminationDelete) {
  // Examinations with three and two pictures; the second is deleted, by the
  // main window's command or in the records window (the same unit).
  const KillCase cases[] = {{"delete-examination.taken", {5, 0, 1}},
                            {"delete-examination.committed", {3, 0, 0, 1}},
                            {"pending-removal.item#1", {3}},
                            {"never", {3}, true}};
  for (const char* operation : {"delete-examination", "records-delete"}) {
    for (const KillCase& c : cases) {
      Fresh();
      NewExamination(QStringLiteral("甲"));
      AddPictures(3);
      const QString id = NewExamination(QStringLiteral("乙"));
      AddPictures(2);
      KillAndRecover(operation, c, {QStringLiteral("ENDO_KILL_ID=") + id});
      const bool deleted = c.expected.rows == 3;
      EXPECT_EQ(Count(QStringLiteral("select count(*) from data")), deleted ? 1 : 2) << operation << " " << c.step;
      EXPECT_EQ(QFileInfo::exists(Program(QStringLiteral("Picture/")) + id), !deleted) << operation << " " << c.step;
      // A deleted examination's folder is in the trash, as the command leaves it.
      EXPECT_EQ(QFileInfo::exists(caseFolder_ + QStringLiteral("/xdg/Trash/files/") + id), deleted)
          << operation << " " << c.step;
      // The whole examination is in one place: nothing in the recovery folder.
      EXPECT_FALSE(QFileInfo::exists(Program(QStringLiteral("Recovered")))) << operation << " " << c.step;
    }
  }
}

TEST_F(StoreKill, Initialisation) {
  const KillCase cases[] = {{"initialise.taken", {5, 0, 2}},
                            {"initialise.committed", {0, 0, 0, 2}},
                            {"pending-removal.item#1", {0}},
                            {"compact.copy-written", {0, 0, 0, 0, 0, 1}}};
  for (const KillCase& c : cases) {
    Fresh();
    const QString a = NewExamination(QStringLiteral("甲"));
    AddPictures(3);
    const QString b = NewExamination(QStringLiteral("乙"));
    AddPictures(2);
    KillAndRecover("initialise", c);
    for (const QString& id : {a, b})
      EXPECT_EQ(QFileInfo::exists(caseFolder_ + QStringLiteral("/xdg/Trash/files/") + id) ||
                    QFileInfo::exists(caseFolder_ + QStringLiteral("/xdg/Trash/files/Picture/") + id),
                c.expected.rows == 0)
          << c.step;
  }
}

TEST_F(StoreKill, Restore) {
  // A backup with three pictures; here the examination has since been lost.
  const KillCase cases[] = {{"copy-file.written#1", {0, 0, 0, 0, 0, 1}},
                            {"picture-copy.pending#2", {0, 0, 0, 0, 0, 1, 2}},
                            {"restore.database-installed", {3, 3}},
                            {"picture-copy.placed#1", {3, 2}},
                            {"never", {3}, true}};
  for (const KillCase& c : cases) {
    Fresh();
    NewExamination(QStringLiteral("甲"));
    AddPictures(3);
    const QString backup = Program(QStringLiteral("Back/b.back"));
    endo::app::BackupOpenDatabase(*Connection(), backup);
    ASSERT_TRUE(endo::app::CopyFolderTree(Program(QStringLiteral("Picture")), Program(QStringLiteral("Back/Picture"))));
    Connection()->Execute(QStringLiteral("delete from image1"));
    ASSERT_TRUE(QDir(Program(QStringLiteral("Picture"))).removeRecursively());
    KillAndRecover("restore", c, {QStringLiteral("ENDO_KILL_SOURCE=") + backup});
  }
}

TEST_F(StoreKill, RestoreOverOtherPicturesOfTheSameNames) {
  // A backup with three pictures; here their files have since been
  // replaced by others of the same names. Before the database is replaced
  // the pictures here stand; after it the backup's do, those here aside.
  const KillCase cases[] = {{"picture-copy.pending#2", {3, 0, 0, 0, 0, 1, 2}},
                            {"restore.database-installed", {3, 3, 0, 0, 3}}};
  for (const KillCase& c : cases) {
    QString id, backup;
    QStringList names;
    ASSERT_NO_FATAL_FAILURE(BackUpThreePicturesThenReplaceThem(&id, &backup, &names));
    KillAndRecover("restore", c, {QStringLiteral("ENDO_KILL_SOURCE=") + backup});
    const bool replaced = c.expected.placed > 0;
    for (const QString& name : names) {
      const QString relative = QStringLiteral("Picture/") + id + QLatin1Char('/') + name;
      QFile file(Program(relative));
      ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << relative.toStdString();
      EXPECT_EQ(file.readAll().endsWith("here"), !replaced) << relative.toStdString();
    }
  }
}

// A restore over another patient's pictures of the same names, with two
// pictures taken here since the backup, killed once its database is in (at
// each step from there on); the program folder is then copied elsewhere
// ("cp -a": every file another inode) or not, and started. The recovery
// pass finishes the restore: every row holds the backup's picture, and the
// files here the backup does not hold are in the recovery folder.
TEST_F(StoreKill, RestoreKilledAfterItsDatabaseCameInIsFinishedAlsoInACopyOfTheProgramFolder) {
  const struct {
    const char* step;
    bool copied;
    int placed, recovered;  // by the pass
  } cases[] = {{"restore.database-installed", true, 3, 5},
               {"restore.database-installed", false, 3, 5},
               {"picture-copy.placed#2", true, 1, 3},
               {"picture-copy.moved-aside#1", true, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.step) + (c.copied ? ", the folder copied" : ""));
    QString id, backup;
    QStringList names;
    ASSERT_NO_FATAL_FAILURE(BackUpThreePicturesThenReplaceThem(&id, &backup, &names));
    AddPictures(2);
    Close();
    const endo::test::ChildEnd end = endo::test::RunChildOperation(
        QStringLiteral("restore"),
        {QStringLiteral("ENDO_KILL_SOURCE=") + backup, QStringLiteral("ENDO_KILL_FOLDER=") + caseFolder_,
         QStringLiteral("ENDO_CRASH_AT=") + QLatin1String(c.step)});
    ASSERT_TRUE(end.killed) << end.output.toStdString();
    if (c.copied) {
      const QString copy = caseFolder_ + QStringLiteral("-copy");
      QProcess cp;
      cp.start(QStringLiteral("cp"), {QStringLiteral("-a"), caseFolder_, copy});
      ASSERT_TRUE(cp.waitForFinished(120000) && cp.exitCode() == 0) << cp.readAllStandardError().toStdString();
      // The first folder is gone: nothing of it can answer for the copy.
      ASSERT_TRUE(QDir(caseFolder_).removeRecursively());
      caseFolder_ = copy;
      PointAt(caseFolder_);
    }

    endo::ScopedMessageHandler messages;
    CreateDataModule();
    ASSERT_TRUE(Connection()->Connected());
    const endo::app::RecoveryReport report = endo::app::RunRecoveryPass(Connection());
    EXPECT_EQ(report.placed, c.placed);
    EXPECT_EQ(report.recovered, c.recovered);
    EXPECT_EQ(report.problems, QStringList());
    EXPECT_EQ(endo::test::StoreOutOfStep(Connection(), Program()), QStringList());
    EXPECT_EQ(Count(QStringLiteral("select count(*) from image1")), 3);
    // Each row's file is the backup's; the three here and the two taken
    // since are in the recovery folder.
    for (const QString& name : names)
      EXPECT_EQ(ReadFile(Program(QStringLiteral("Picture/")) + id + QLatin1Char('/') + name),
                ReadFile(Program(QStringLiteral("Back/Picture/")) + id + QLatin1Char('/') + name))
          << name.toStdString();
    EXPECT_EQ(endo::test::RecoveredFiles().size(), 5) << endo::test::RecoveredFiles().join(' ').toStdString();
    EXPECT_TRUE(endo::app::RecoverPictureStore(Connection()).Empty());
    DestroyDataModule();
    Open();
  }
}

TEST_F(StoreKill, ImportOfADatabase) {
  // Another database with two examinations and three pictures.
  const KillCase cases[] = {{"picture-copy.pending#2", {0, 0, 0, 0, 0, 0, 2}},
                            {"import-database.committed", {3, 3}},
                            {"picture-copy.placed#2", {3, 1}},
                            {"never", {3}, true}};
  for (const KillCase& c : cases) {
    Fresh();
    NewExamination(QStringLiteral("甲"));
    AddPictures(2);
    NewExamination(QStringLiteral("乙"));
    AddPictures(1);
    const QString source = caseFolder_ + QStringLiteral("/other/o.back");
    QDir().mkpath(caseFolder_ + QStringLiteral("/other"));
    endo::app::BackupOpenDatabase(*Connection(), source);
    ASSERT_TRUE(
        endo::app::CopyFolderTree(Program(QStringLiteral("Picture")), caseFolder_ + QStringLiteral("/other/Picture")));
    Connection()->Execute(QStringLiteral("delete from image1"));
    Connection()->Execute(QStringLiteral("delete from data"));
    ASSERT_TRUE(QDir(Program(QStringLiteral("Picture"))).removeRecursively());
    KillAndRecover("import-database", c, {QStringLiteral("ENDO_KILL_SOURCE=") + source});
  }
}

TEST_F(StoreKill, Backup) {
  const KillCase cases[] = {{"backup.database-written", {2, 0, 0, 0, 0, 1}},
                            {"copy-file.written#1", {2, 0, 0, 0, 0, 1}},
                            {"copy-file.written#2", {2, 0, 0, 0, 0, 1}}};
  for (const KillCase& c : cases) {
    Fresh();
    NewExamination(QStringLiteral("甲"));
    AddPictures(2);
    KillAndRecover("backup", c, {QStringLiteral("ENDO_KILL_SOURCE=") + Program(QStringLiteral("Back/k.back"))});
  }
}

TEST_F(StoreKill, Compaction) {
  const KillCase cases[] = {{"compact.copy-written", {2, 0, 0, 0, 0, 1}}, {"never", {2}, true}};
  for (const KillCase& c : cases) {
    Fresh();
    NewExamination(QStringLiteral("甲"));
    AddPictures(2);
    KillAndRecover("compaction", c);
  }
}

TEST_F(StoreKill, EditorWriteBack) {
  // The first atomic write is the picture sent to the editor, the second
  // the edited picture written back into the examination's folder.
  const KillCase cases[] = {{"edit-return.recorded", {3}},
                            {"atomic-file.synced#2", {3, 0, 0, 0, 0, 1}},
                            {"edit-return.written", {3}},
                            {"never", {3}, true}};
  for (const KillCase& c : cases) {
    Fresh();
    const QString id = NewExamination(QStringLiteral("张三"));
    AddPictures(3);
    KillAndRecover("editor-write-back", c, {QStringLiteral("ENDO_KILL_ID=") + id});
    EXPECT_EQ(QDir(Program(QStringLiteral("Picture/")) + id).entryList(QDir::Files | QDir::Hidden).size(), 3) << c.step;
  }
}

// The save that takes a new ID moves the window's three pictures with the
// record: killed before the commit, they are all where they were (the
// copies made for the new ID removed, not filed as files no row claims),
// after it all under the new ID; each file still holds its picture's bytes.
TEST_F(StoreKill, SaveTakingANewIdWithThePictures) {
  const KillCase cases[] = {
      {"move-pictures.copied", {3, 0, 0, 0, 0, 0, 3}}, {"move-pictures.taken", {3, 0, 3, 0, 0, 0, 3}},
      {"move-pictures.committed", {3, 3, 0, 3}},       {"picture-copy.placed#1", {3, 2, 0, 3}},
      {"pending-removal.item#1", {3, 0, 0, 2}},        {"never", {3}, true}};
  for (const KillCase& c : cases) {
    Fresh();
    NewExamination(QStringLiteral("甲"));  // an earlier examination
    QDir().mkpath(caseFolder_ + QStringLiteral("/colours"));
    QList<QByteArray> sources;
    for (int i = 0; i < 3; ++i) {
      QImage image(64, 48, QImage::Format_RGB32);
      image.fill(QColor::fromHsv(i * 97, 255, 255));
      const QString file = caseFolder_ + QStringLiteral("/colours/c%1.jpg").arg(i);
      ASSERT_TRUE(image.save(file, "JPG"));
      QFile read(file);
      ASSERT_TRUE(read.open(QIODevice::ReadOnly));
      sources << read.readAll();
    }
    const QString id = endo::app::NextExaminationId(Connection());
    KillAndRecover("save-under-new-id", c);
    SCOPED_TRACE(c.step);
    const bool committed = Count(QStringLiteral("select count(*) from data where xm='吴十'")) == 1;
    EXPECT_EQ(committed, std::string(c.step) != "move-pictures.copied" && std::string(c.step) != "move-pictures.taken");
    TADOQuery rows;
    rows.SetConnection(Connection());
    rows.SQL()->SetText(QStringLiteral("select PROTOKOL, PicData from image1 order by RESIM_NO"));
    rows.Open();
    QList<QByteArray> stored;
    for (; !rows.Eof(); rows.Next()) {
      EXPECT_EQ(rows.Fields().at(0)->AsString() == id, !committed) << rows.Fields().at(0)->AsString().toStdString();
      QFile file(Program(QStringLiteral("Picture/")) + rows.Fields().at(0)->AsString() + '/' +
                 rows.Fields().at(1)->AsString());
      EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
      stored << file.readAll();
    }
    EXPECT_EQ(stored, sources);
  }
}

TEST_F(StoreKill, SettingsSave) {
  // A preset saved over an older one: after a kill, all three values are
  // the old ones or all three the new ones.
  const struct {
    KillCase kill;
    int red, green, blue;
  } cases[] = {{{"atomic-file.synced#1", {0, 0, 0, 0, 0, 1}}, 1, 2, 3},
               {{"atomic-file.synced#2", {0}, true}, 11, 22, 33}};
  for (const auto& c : cases) {
    Fresh();
    TIniFile(Program(QStringLiteral("color.ini")))
        .WriteStrings(QStringLiteral("伪彩一"),
                      {{QStringLiteral("Red"), "1"}, {QStringLiteral("Green"), "2"}, {QStringLiteral("Blue"), "3"}});
    KillAndRecover("settings-save", c.kill);
    const endo::app::ColorPreset preset = endo::app::ReadColorPreset(1);
    EXPECT_EQ(QList<int>({preset.Red, preset.Green, preset.Blue}), QList<int>({c.red, c.green, c.blue})) << c.kill.step;
  }
}

}  // namespace
