// A step that fails on a full disk, a read-only disk or a damaged database
// says which step it was, why, and the table or file it concerns: "保存用户失败：
// 磁盘已满（表 username）", never the fallback "操作失败".
//
// Each case runs in a child of its own, in a new user and mount namespace
// ("unshare"), on a small tmpfs with a program folder holding one
// examination of two pictures. The child prepares the step while there is
// room, then fills the disk to the last byte, makes the program folder
// read-only (a read-only bind mount over it: what the program opens
// afterwards is refused) or damages the database's pages, and runs the step.
// Where namespaces are not allowed the test is skipped and says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "app/admin/system_form.h"
#include "app/data/data_module.h"
#include "app/main/app_forms.h"
#include "app/records/mod_form.h"
#include "app/records/records_browser.h"
#include "app/setup/program_folder_setup.h"
#include "app/shell/db_nav_plus.h"
#include "app/shell/main_form.h"
#include "app/shell/skin_form.h"
#include "app/shell/thumbnail_strip.h"
#include "grid/core/db_grid.h"
#include "grid/exchange/grid_clipboard.h"
#include "grid/exchange/grid_export.h"
#include "platform/core/application.h"
#include "platform/core/ini_file.h"
#include "platform/core/message_box.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"
#include "platform/db/fields.h"
#include "tests/app/support/child_program_test.h"
#include "tests/app/support/fake_systemctl_test.h"
#include "tests/support/test_support.h"

namespace {

constexpr char kReady[] = "STEP-WORDS READY";
constexpr char kShown[] = "SHOWN: ";
constexpr int kChildBound = 180000;

enum class Condition { Full, ReadOnly, Damaged };

struct Session {
  QString caseFolder, disk, program;
  std::unique_ptr<TForm1> form;
  QString id;
  std::function<void()> run;
};

struct Step {
  const char* name;
  Condition condition;
  void (*prepare)(Session& s);
  // The whole message; "%1" stands for the examination's ID.
  const char* message;
};

// ---- The steps ----------------------------------------------------------------

Tdata* RecordsWindow() {
  auto* browser = endo::Application()->FindOrCreate<Tdata>(QStringLiteral("data"));
  browser->FormActivate();
  return browser;
}

void PasteIntoRecordsGrid(Session& s) {
  Tdata* browser = RecordsWindow();
  // Into the name column of the current record.
  browser->DBGridEh1->SetSelectedIndex(1);
  QApplication::clipboard()->setText(QStringLiteral("乙"));
  s.run = [browser] { PasteFromClipboard(browser->DBGridEh1, false); };
}

template <class Exporter>
void ExportRecordsGrid(Session& s) {
  Tdata* browser = RecordsWindow();
  const QString file = s.program + QStringLiteral("records.txt");
  s.run = [browser, file] {
    Exporter exporter;
    exporter.Grid = browser->DBGridEh1;
    exporter.SaveToFile(file, true);
  };
}

Tsystem_form* SettingsWindow() {
  auto* settings = new Tsystem_form;
  settings->FormActivate();
  return settings;
}

void AddUser(Session& s) {
  Tsystem_form* settings = SettingsWindow();
  s.run = [settings] {
    settings->DBNavPlus1->BtnClick(TDBNavPlus::nbInsert);
    settings->UserEdit->setText(QStringLiteral("李医生"));
    settings->ADOTable1->FieldByName(QStringLiteral("user"))->SetAsString(QStringLiteral("李医生"));
    settings->ADOTable1->FieldByName(QStringLiteral("other3"))->SetAsBoolean(true);
    settings->DBNavPlus1->BtnClick(TDBNavPlus::nbPost);
  };
}

void DeleteUser(Session& s) {
  Tsystem_form* settings = SettingsWindow();
  // A second user with every right, added while there is room.
  settings->DBNavPlus1->BtnClick(TDBNavPlus::nbInsert);
  settings->ADOTable1->FieldByName(QStringLiteral("user"))->SetAsString(QStringLiteral("李医生"));
  settings->ADOTable1->FieldByName(QStringLiteral("other3"))->SetAsBoolean(true);
  settings->DBNavPlus1->BtnClick(TDBNavPlus::nbPost);
  // The question before a delete is the navigator's own tests'; here the
  // delete goes ahead at once.
  settings->DBNavPlus1->SetConfirmDelete(false);
  s.run = [settings] { settings->DBNavPlus1->BtnClick(TDBNavPlus::nbDelete); };
}

void RestoreDefaultSkin(Session& s) {
  Tsystem_form* settings = SettingsWindow();
  // A skin chosen and stored while there is room.
  if (!settings->ADOQuery1->IsEmpty()) {
    if (settings->ADOQuery1->State() != dsEdit) settings->ADOQuery1->Edit();
    settings->ADOQuery1->FieldByName(QStringLiteral("skin"))->SetAsString(QStringLiteral("蓝色.skn"));
    settings->ADOQuery1->Post();
    settings->ADOQuery1->Edit();
  }
  s.run = [settings] { settings->SpeedButton7Click(); };
}

// The records browser's navigator on the examination, with no question
// before a delete (the navigator's own tests cover it).
TDBNavPlus* RecordsNavigator() {
  Tdata* browser = RecordsWindow();
  browser->DBNavPlus1->SetConfirmDelete(false);
  return browser->DBNavPlus1;
}

void SaveInRecordsBrowser(Session& s) {
  TDBNavPlus* nav = RecordsNavigator();
  Tdata* browser = RecordsWindow();
  s.run = [nav, browser] {
    nav->BtnClick(TDBNavPlus::nbEdit);
    browser->ADOQuery1->FieldByName(QStringLiteral("xm"))->SetAsString(QStringLiteral("乙"));
    nav->BtnClick(TDBNavPlus::nbPost);
  };
}

void DeleteInRecordsBrowser(Session& s) {
  TDBNavPlus* nav = RecordsNavigator();
  s.run = [nav] { nav->BtnClick(TDBNavPlus::nbDelete); };
}

// The templates window with a group holding one template, both stored while
// there is room; no question before a delete.
Tmod_form* TemplatesWindow() {
  auto* templates = new Tmod_form;
  templates->FormActivate();
  templates->DBNavPlus1->SetConfirmDelete(false);
  templates->DBNavPlus2->SetConfirmDelete(false);
  templates->DBNavPlus1->BtnClick(TDBNavPlus::nbInsert);
  templates->ADOTable1->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("胃炎"));
  templates->DBNavPlus1->BtnClick(TDBNavPlus::nbPost);
  templates->DBNavPlus2->BtnClick(TDBNavPlus::nbInsert);
  templates->ADOTable2->FieldByName(QStringLiteral("wb"))->SetAsString(QStringLiteral("浅表性胃炎"));
  templates->DBNavPlus2->BtnClick(TDBNavPlus::nbPost);
  return templates;
}

template <bool kGroup>
void SaveTemplate(Session& s) {
  Tmod_form* templates = TemplatesWindow();
  s.run = [templates] {
    TDBNavPlus* nav = kGroup ? templates->DBNavPlus1 : templates->DBNavPlus2;
    nav->BtnClick(TDBNavPlus::nbEdit);
    if (kGroup)
      templates->ADOTable1->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("胃溃疡"));
    else
      templates->ADOTable2->FieldByName(QStringLiteral("wb"))->SetAsString(QStringLiteral("萎缩性胃炎"));
    nav->BtnClick(TDBNavPlus::nbPost);
  };
}

template <bool kGroup>
void DeleteTemplate(Session& s) {
  Tmod_form* templates = TemplatesWindow();
  s.run = [templates] { (kGroup ? templates->DBNavPlus1 : templates->DBNavPlus2)->BtnClick(TDBNavPlus::nbDelete); };
}

void RestoreSkinInChooser(Session& s) {
  // A skin chosen and stored while there is room.
  DataModuleConnection()->Execute(QStringLiteral("update system set skin='bluegrey.skn'"));
  auto* chooser = new TForm10;
  s.run = [chooser] { chooser->BitBtn1Click(); };
}

void ConfirmSkinInChooser(Session& s) {
  // No skin stored: the one chosen is a change to store.
  DataModuleConnection()->Execute(QStringLiteral("update system set skin=''"));
  auto* chooser = new TForm10;
  chooser->FormActivate();
  // A skin the program folder has.
  chooser->ComboBox1->setEditText(chooser->ComboBox1->itemText(0));
  s.run = [chooser] { chooser->BitBtn2Click(); };
}

// A second program folder prepared on the same disk: from nothing, or
// with all but its database made while there is room.
template <bool kDatabaseOnly>
void PrepareProgramFolder(Session& s) {
  const QString folder = s.program + QStringLiteral("another");
  if (kDatabaseOnly) {
    endo::setup::PrepareProgramFolder(folder, endo::setup::DefaultResourcesFolder());
    QFile::remove(folder + QStringLiteral("/data/data.mdb"));
  }
  s.run = [folder] { endo::setup::PrepareProgramFolder(folder, endo::setup::DefaultResourcesFolder()); };
}

void SendPictureToEditor(Session& s) {
  qputenv("ENDO_IMAGE_EDITOR", "/usr/bin/true");
  s.form->StartDetached = [](const QString&, const QStringList&) { return true; };
  s.form->Strip()->Toggle(1);
  s.run = [&s] { s.form->SpeedButton14Click(); };
}

void SaveExamination(Session& s) {
  s.form->Edit4->setText(QStringLiteral("丙"));
  s.run = [&s] { s.form->SpeedButton9Click(); };
}

const Step kSteps[] = {
    {"paste into the records grid", Condition::Full, &PasteIntoRecordsGrid, "粘贴失败：磁盘已满（表 data）"},
    {"export the records grid as text", Condition::Full, &ExportRecordsGrid<TDBGridEhExportAsText>,
     "导出表格失败：磁盘已满（文件 records.txt）"},
    {"export the records grid as RTF", Condition::Full, &ExportRecordsGrid<TDBGridEhExportAsRTF>,
     "导出表格失败：磁盘已满（文件 records.txt）"},
    {"add a user", Condition::Full, &AddUser, "保存用户失败：磁盘已满（表 username）"},
    {"add a user on a read-only disk", Condition::ReadOnly, &AddUser, "保存用户失败：磁盘是只读的（表 username）"},
    {"delete a user", Condition::Full, &DeleteUser, "删除用户失败：磁盘已满（表 username）"},
    {"restore the default skin", Condition::Full, &RestoreDefaultSkin, "恢复默认皮肤失败：磁盘已满（表 system）"},
    {"save an examination in the records browser", Condition::Full, &SaveInRecordsBrowser,
     "保存检查记录失败：磁盘已满（表 data）"},
    {"delete an examination in the records browser", Condition::Full, &DeleteInRecordsBrowser,
     "删除检查记录失败：磁盘已满（表 data、image1）"},
    {"save a template group", Condition::Full, &SaveTemplate<true>, "保存模板分类失败：磁盘已满（表 modGroup）"},
    {"delete a template group", Condition::Full, &DeleteTemplate<true>, "删除模板分类失败：磁盘已满（表 modGroup）"},
    {"save a diagnosis template", Condition::Full, &SaveTemplate<false>, "保存诊断模板失败：磁盘已满（表 MOD）"},
    {"delete a diagnosis template", Condition::Full, &DeleteTemplate<false>, "删除诊断模板失败：磁盘已满（表 MOD）"},
    {"restore the default skin in the skin chooser", Condition::Full, &RestoreSkinInChooser,
     "恢复默认皮肤失败：磁盘已满（表 system）"},
    {"confirm a skin in the skin chooser", Condition::Full, &ConfirmSkinInChooser,
     "保存皮肤设置失败：磁盘已满（表 system）"},
    {"prepare a program folder", Condition::Full, &PrepareProgramFolder<false>,
     "复制文件失败：磁盘已满（文件 Sys.ini）"},
    {"build the database of a program folder", Condition::Full, &PrepareProgramFolder<true>,
     "建立数据库失败：磁盘已满（文件 data/data.mdb）"},
    {"send a picture to the editor", Condition::Full, &SendPictureToEditor,
     "准备编辑图像失败：磁盘已满（图像 %1-1.jpg）"},
    {"send a picture to the editor on a read-only disk", Condition::ReadOnly, &SendPictureToEditor,
     "准备编辑图像失败：磁盘是只读的（图像 %1-1.jpg）"},
    {"save over a damaged database", Condition::Damaged, &SaveExamination,
     "保存检查记录失败：数据库文件已损坏（表 data）"},
};

// ---- The conditions -------------------------------------------------------------

// Fills the file system of `folder` until it takes no more byte; the file
// stays open for the child's life.
bool FillDisk(const QString& folder) {
  const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/filler")).constData(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::vector<char> block(1 << 20, 'f');
  for (size_t size = block.size(); size > 0;) {
    const ssize_t n = ::write(fd, block.data(), size);
    if (n == ssize_t(size)) continue;
    if (n < 0 && errno != ENOSPC) return false;
    size /= 2;
  }
  return true;
}

// A read-only bind mount over the program folder: files opened before
// (the database) stay writable through the old mount, what is opened
// afterwards (a journal, a new file) meets a read-only disk.
bool MakeReadOnly(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
  return ::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0 &&
         ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

// Overwrites every page of the database but the first (the schema) and
// counts a change in the header, so that the open connection reads the
// damage at its next statement.
bool DamageDatabase(const QString& file) {
  QFile db(file);
  if (!db.open(QIODevice::ReadWrite)) return false;
  const QByteArray header = db.read(100);
  if (header.size() < 100) return false;
  int pageSize = (uchar(header[16]) << 8) | uchar(header[17]);
  if (pageSize == 1) pageSize = 65536;
  const qint64 size = db.size();
  db.seek(pageSize);
  db.write(QByteArray(int(size - pageSize), char(0x5A)));
  QByteArray counter = header.mid(24, 4);
  counter[3] = char(uchar(counter[3]) + 1);
  db.seek(24);
  db.write(counter);
  return db.flush();
}

// ---- The child --------------------------------------------------------------------

int StepWordsChild() {
  Session s;
  s.caseFolder = qEnvironmentVariable("ENDO_STEP_FOLDER");
  s.disk = s.caseFolder + QStringLiteral("/disk");
  if (::mount("tmpfs", QFile::encodeName(s.disk).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=32m,mode=0755") !=
      0) {
    std::printf("cannot mount a tmpfs: %s\n", std::strerror(errno));
    return 77;
  }
  std::printf("%s\n", kReady);
  std::fflush(stdout);
  s.program = endo::test::UseProgramFolderOnDisk(s.disk);
  endo::ScopedMessageHandler messages;
  CreateDataModule();
  RegisterAppForms();
  s.form = std::make_unique<TForm1>();
  s.id = endo::test::AddExaminationWithTwoPictures(*s.form, s.caseFolder);
  std::printf("ID: %s\n", s.id.toUtf8().constData());

  const QString name = qEnvironmentVariable("ENDO_STEP");
  const Step* step = nullptr;
  for (const Step& candidate : kSteps)
    if (name == QLatin1String(candidate.name)) step = &candidate;
  if (!step) return 3;
  step->prepare(s);
  bool made = false;
  switch (step->condition) {
    case Condition::Full:
      made = FillDisk(s.disk);
      break;
    case Condition::ReadOnly:
      made = MakeReadOnly(s.program);
      break;
    case Condition::Damaged:
      made = DamageDatabase(s.program + QStringLiteral("data/data.mdb"));
      break;
  }
  if (!made) {
    std::printf("cannot make the condition: %s\n", std::strerror(errno));
    return 4;
  }
  const qsizetype shownBefore = messages.Texts().size();
  try {
    s.run();
  } catch (const std::exception& e) {
    endo::ShowException(e);  // what the event loop's handler shows
  }
  const QStringList texts = messages.Texts();
  for (qsizetype i = shownBefore; i < texts.size(); ++i)
    std::printf("%s%s\n", kShown,
                QString(texts[i]).replace(QLatin1Char('\n'), QStringLiteral(" | ")).toUtf8().constData());
  std::fflush(stdout);
  return 0;
}

const bool kRegistered = [] {
  endo::test::RegisterChildOperation(QStringLiteral("step-words"), &StepWordsChild);
  return true;
}();

// ---- The test -----------------------------------------------------------------------

QStringList Lines(const QString& output, const QString& tag) {
  QStringList lines;
  for (const QString& line : output.split(QLatin1Char('\n')))
    if (line.startsWith(tag)) lines << line.mid(tag.size());
  return lines;
}

TEST(FailedStepWords, EachStepSaysWhatItWasDoingWhyAndOnWhat) {
  (void)kRegistered;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  FakeSystemctl systemctl(dir.path());
  int n = 0;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    const QString caseFolder = dir.path() + QStringLiteral("/case%1").arg(++n);
    ASSERT_TRUE(QDir().mkpath(caseFolder + QStringLiteral("/disk")));
    const endo::test::ChildEnd end = endo::test::RunChildOperation(
        QStringLiteral("step-words"),
        {QStringLiteral("ENDO_STEP_FOLDER=") + caseFolder, QStringLiteral("ENDO_STEP=") + step.name}, kChildBound,
        {QStringLiteral("unshare"), QStringLiteral("--user"), QStringLiteral("--map-root-user"),
         QStringLiteral("--mount")});
    if (!end.output.contains(QLatin1String(kReady)))
      GTEST_SKIP() << "the child cannot have a small file system of its own: " << end.output.toStdString();
    ASSERT_EQ(end.exitCode, 0) << end.output.toStdString();
    const QStringList ids = Lines(end.output, QStringLiteral("ID: "));
    ASSERT_EQ(ids.size(), 1) << end.output.toStdString();
    EXPECT_EQ(Lines(end.output, QLatin1String(kShown)),
              QStringList{QString::fromUtf8(step.message).replace(QStringLiteral("%1"), ids.front())})
        << end.output.toStdString();
  }
}

}  // namespace
