// Every operation that writes, run on a full disk: the user is told the real
// reason (the disk is full) and nothing that was stored before is lost or
// left half-written. The maintenance commands and the settings are run as
// well on a read-only program folder and on files they cannot read, and
// their messages are checked word for word: the step, the reason of the
// side (read or written) that failed, and the file by what it is or by its
// name in the program folder.
//
// The disk is a small tmpfs of the child's own: the child is started in a
// new user and mount namespace ("unshare"), mounts it over the case's
// folder, builds a program folder on it with one examination of two
// pictures, fills the file system to the last byte (or mounts the program
// folder again read-only over itself, or gives up its right to read any
// file and takes the read right from the files the operation reads) and
// runs the operation. Where namespaces are not allowed the test is skipped
// and says why.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <linux/capability.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "app/admin/maintenance.h"
#include "app/admin/system_form.h"
#include "app/capture/cap_form.h"
#include "app/capture/option_form.h"
#include "app/capture/wcap_form.h"
#include "app/data/data_module.h"
#include "app/data/exam_store.h"
#include "app/data/store_files.h"
#include "app/main/app_forms.h"
#include "app/output/mail.h"
#include "app/records/fn_form.h"
#include "app/records/records_browser.h"
#include "app/setup/program_folder_setup.h"
#include "app/shell/main_form.h"
#include "app/shell/thumbnail_strip.h"
#include "capture/video/cap_devices.h"
#include "capture/video/video_cap.h"
#include "platform/core/application.h"
#include "platform/core/ini_file.h"
#include "platform/core/message_box.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"
#include "platform/db/fields.h"
#include "platform/video/device_registry.h"
#include "platform/video/synthetic_device.h"
#include "report/preview/rm_preview_report.h"
#include "tests/app/support/child_program_test.h"
#include "tests/app/support/editor_round_trip_test.h"
#include "tests/app/support/fake_systemctl_test.h"
#include "tests/app/support/store_check_test.h"
#include "tests/support/test_support.h"

namespace {

// What the child prints, one line each, for the test to read.
constexpr char kReady[] = "DISK-FULL READY";
constexpr char kNoDisk[] = "NO SMALL DISK: ";
constexpr char kShown[] = "SHOWN: ";
constexpr char kLost[] = "LOST: ";
constexpr char kId[] = "EXAMINATION: ";
// Exit code of a child that could not make its disk.
constexpr int kNoDiskExit = 77;
// Room for the program folder, the database and the pictures.
constexpr char kDiskOptions[] = "size=48m,mode=0755";
// The longest a child may take, in milliseconds.
constexpr int kChildBound = 300000;

// The user's words for a full disk.
const QString kFull = QStringLiteral("磁盘已满");
// Pictures an import or a capture run takes.
constexpr int kRunPictures = 20;

// ---- The child ----------------------------------------------------------------

struct Session {
  QString caseFolder, program;
  std::unique_ptr<TForm1> form;
  QString id;
  // What the operation's preparation leaves for the run on the full disk.
  std::function<void()> run;
};

struct Operation {
  const char* name;
  // The start of the message the user sees; its lines are joined by " | ".
  // None: the operation writes nothing and has nothing to say.
  const char* lead;
  // Makes what the operation needs while there is still room, and sets
  // session.run to the operation itself.
  void (*prepare)(Session& session);
  // What the message names after the reason ("表 data）"), when it names one.
  const char* concerned = nullptr;
  // What the operation itself must keep although the disk filled (a
  // recording's frames up to then); the problems found.
  QStringList (*kept)(Session& session) = nullptr;
  // A file of the program folder the operation moves on purpose (out of the
  // comparison of what was stored).
  const char* moved = nullptr;
  // The question the operation asks before it writes (answered with its
  // first button), shown before the message.
  const char* question = nullptr;
  // The message word for word on a full disk (lines joined by " | ";
  // "{case}" stands for the case's folder, "{id}" for the examination's
  // ID), when it is checked so.
  const char* whole = nullptr;
  // The message word for word with the program folder read-only; none: the
  // operation is not tried so.
  const char* readOnly = nullptr;
  // A file the operation reads, or a folder of such files, under the case's
  // folder, which it finds unreadable; and the message then, word for word.
  const char* unreadable = nullptr;
  const char* unreadableMessage = nullptr;
};

// What the operation's disk is like.
enum class Disk { Full, ReadOnly, Unreadable };

void UseCamera() {
  endo::video::SyntheticConfig camera;
  camera.name = "Scope";
  camera.sizes = {{320, 240}};
  camera.rates = {{200, 1}};
  camera.pixelFormats = {endo::video::pixfmt::BGR24};
  endo::video::SetBackends(
      {std::make_shared<endo::video::SyntheticBackend>(std::vector<endo::video::SyntheticConfig>{camera})});
}

void SaveExamination(Session& s) {
  s.run = [&s] {
    s.form->SpeedButton10Click();
    s.form->Edit4->setText(QStringLiteral("丙"));
    s.form->SpeedButton9Click();
  };
}

// A run of captures: the user presses the capture key again and again.
void Capture(Session& s) {
  UseCamera();
  // Windows of an operation stay until the child ends.
  auto* cap = new TCap;
  cap->FormActivate();
  endo::test::WaitFor([cap] { return cap->FrameArrived(); });
  s.run = [cap] {
    for (int i = 0; i < kRunPictures; ++i) cap->N1Click();
  };
}

void ImportPictures(Session& s) {
  // The pictures to import lie outside the full disk.
  QStringList files;
  for (int i = 0; i < kRunPictures; ++i) {
    files << s.caseFolder + QStringLiteral("/source%1.jpg").arg(i);
    QImage image(200, 150, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i * 17, 200, 200));
    image.save(files.last(), "JPG");
  }
  s.run = [&s, files] { s.form->ImportPictureFiles(files); };
}

void DeletePicture(Session& s) {
  s.form->Strip()->Toggle(1);
  // "是否确认删除图像！" is answered Yes.
  s.run = [&s] { s.form->SpeedButton7Click(); };
}

// The external editor's round trip: the edited picture comes back on a full
// disk.
void EditorWriteBack(Session& s) {
  SendPictureToEditorAndEditIt(*s.form, 1);
  s.run = [&s] { s.form->Timer2Timer(); };
}

// The edited picture is kept in the recovery folder, whole.
QStringList EditedPictureKept(Session&) {
  QDirIterator it(endo::app::RecoveryFolder(), {QStringLiteral("*.bmp")}, QDir::Files, QDirIterator::Subdirectories);
  if (!it.hasNext()) return {QStringLiteral("the edited picture")};
  const QImage kept(it.next());
  if (kept.isNull() || kept.pixelColor(10, 10) != QColor(Qt::white))
    return {QStringLiteral("the edited picture whole")};
  return {};
}

Tsystem_form* SettingsWindow(const QString& source) {
  auto* settings = new Tsystem_form;
  settings->FormActivate();
  settings->ChooseSourceFile = [source](const QString&) { return source; };
  settings->SpeedButton4Click();
  return settings;
}

void Initialise(Session& s) {
  auto* settings = SettingsWindow(QString());
  // "请先备份资料！是否进行系统初始化操作？" is answered Yes.
  s.run = [settings] { settings->SpeedButton13Click(); };
}

void Compaction(Session& s) {
  auto* settings = SettingsWindow(QString());
  s.run = [settings] { settings->SpeedButton5Click(); };
}

// A backup of the database and its pictures outside the full disk, with the
// examination another patient's under another ID when `otherId` is set.
QString BackupOutside(Session& s, const QString& otherId) {
  const QString folder = s.caseFolder + QStringLiteral("/other/");
  QDir().mkpath(folder);
  const QString backup = folder + QStringLiteral("o.back");
  endo::app::BackupOpenDatabase(*DataModule3->ADOConnection1, backup);
  QString id = s.id;
  if (!otherId.isEmpty()) {
    TADOConnection other;
    other.SetConnectionString(endo::app::JetConnectionString(backup));
    other.Open();
    // Another patient's examination, with pictures of its own.
    other.Execute(QStringLiteral("update data set ID='%1', xm='丙', ExamUid='other'").arg(otherId));
    other.Execute(
        QStringLiteral("update image1 set PROTOKOL='%1', ExamUid='other', PicUid='other-' || RESIM_NO").arg(otherId));
    other.Close();
    id = otherId;
  }
  endo::app::CopyFolderTree(s.program + QStringLiteral("Picture/") + s.id, folder + QStringLiteral("Picture/") + id);
  // And its pictures' bytes its own.
  if (!otherId.isEmpty())
    for (const QFileInfo& picture : QDir(folder + QStringLiteral("Picture/") + id).entryInfoList(QDir::Files)) {
      QFile file(picture.filePath());
      if (file.open(QIODevice::Append)) file.write("other");
    }
  return backup;
}

void Restore(Session& s) {
  auto* settings = SettingsWindow(BackupOutside(s, QString()));
  s.run = [settings] { settings->SpeedButton3Click(); };
}

void ImportDatabase(Session& s) {
  auto* settings = SettingsWindow(BackupOutside(s, QStringLiteral("20200101-9")));
  s.run = [settings] { settings->SpeedButton9Click(); };
}

// A change of a record in the records window's grid, stored when the row is
// left.
void EditInGrid(Session& s) {
  auto* browser = endo::Application()->FindOrCreate<Tdata>(QStringLiteral("data"));
  browser->FormActivate();
  s.run = [browser] {
    browser->ADOQuery1->Edit();
    browser->ADOQuery1->FieldByName(QStringLiteral("xm"))->SetAsString(QStringLiteral("乙"));
    browser->ADOQuery1->Post();
  };
}

void PrintReport(Session& s) {
  // A preview that comes up all the same is closed at once.
  RMSetDialogRunner([](QDialog&) { return int(QDialog::Accepted); });
  s.form->Strip()->Toggle(1);
  s.run = [&s] { s.form->RunCommand(QStringLiteral("SpeedButton15")); };
}

void Backup(Session& s) {
  auto* settings = new Tsystem_form;
  settings->FormActivate();
  const QString target = s.program + QStringLiteral("Back/full.back");
  settings->ChooseBackupFile = [target](const QString&, const QString&) { return target; };
  settings->SpeedButton6Click();
  s.run = [settings] { settings->SpeedButton2Click(); };
}

// The capture settings confirmed with nothing changed since they were last
// confirmed.
void ConfirmSettingsUnchanged(Session& s) {
  auto* earlier = new Toption_form;
  earlier->Button2Click();
  delete earlier;
  auto* options = new Toption_form;
  s.run = [options] { options->Button2Click(); };
}

void SaveSettings(Session& s) {
  auto* options = new Toption_form;
  options->ListBox1->setCurrentRow(0);
  options->TrackBar5->setValue(11);
  options->TrackBar6->setValue(22);
  options->TrackBar7->setValue(33);
  s.run = [options] { options->SpeedButton2Click(); };
}

// The capture shape, kept in Sys.ini.
void SaveShape(Session& s) {
  auto* options = new Toption_form;
  s.run = [options] {
    options->RadioGroup2Items->button(1)->setChecked(true);
    options->RadioGroup2Click();
  };
}

// The settings window closed after a change of the settings row.
void CloseSettings(Session& session) {
  auto* settings = SettingsWindow(QString());
  QLineEdit* hospital = settings->SettingEdit(QStringLiteral("hospital"));
  hospital->setText(QStringLiteral("第二医院"));
  emit hospital->textEdited(hospital->text());
  session.run = [settings] { settings->SpeedButton1Click(); };
}

void DeleteExamination(Session& s) {
  // "是否确认删除患者资料！" is answered Yes.
  s.run = [&s] { s.form->SpeedButton11Click(); };
}

// The position-marking window on the first picture, with a diagram in the
// diagram folder.
Tfn_form* PositionMarks(Session& s) {
  const QString diagram = endo::app::TempFolder() + QStringLiteral("Map.bmp");
  QDir().mkpath(endo::app::TempFolder());
  QImage image(80, 60, QImage::Format_RGB32);
  image.fill(Qt::white);
  image.save(diagram, "BMP");
  auto* marks = new Tfn_form;
  marks->SetPicture(s.form->Strip()->Picture(1).ResimNo, QString());
  marks->FormActivate();
  return marks;
}

void SavePositionMark(Session& s) {
  Tfn_form* marks = PositionMarks(s);
  marks->image2MouseDown(10, 10);
  s.run = [marks] { marks->btnKaydetClick(); };
}

void AddDiagram(Session& s) {
  Tfn_form* marks = PositionMarks(s);
  // The picture to add lies outside the full disk.
  const QString file = s.caseFolder + QStringLiteral("/Stomach.jpg");
  QImage image(120, 90, QImage::Format_RGB32);
  image.fill(Qt::gray);
  image.save(file, "JPG");
  marks->ChooseDiagramFile = [file] { return file; };
  s.run = [marks] { marks->Label3Click(); };
}

// The records window's export of the examination into a folder on the full
// disk.
void ExportRecord(Session& s) {
  auto* browser = endo::Application()->FindOrCreate<Tdata>(QStringLiteral("data"));
  browser->FormActivate();
  const QString folder = s.caseFolder + QStringLiteral("/disk/export/甲");
  browser->ChooseExportFolder = [folder](const QString&) { return folder; };
  s.run = [browser] { browser->SpeedButton10Click(); };
}

void Mail(Session& s) {
  SetMailClientRunner([](const QString&, const QStringList&) { return 0; });
  s.form->Strip()->Toggle(1);
  s.form->Strip()->Toggle(2);
  s.run = [&s] { s.form->RunCommand(QStringLiteral("SpeedButton4")); };
}

// Bytes of a recording before the disk fills.
constexpr qint64 kClipBytesBeforeFull = 100000;
// The longest a step of a recording may take, in milliseconds (the child has
// kChildBound).
constexpr int kRecordingBound = 180000;

QFileInfoList Clips(const Session& s) {
  return QDir(s.program + QStringLiteral("Video")).entryInfoList(QDir::Files | QDir::Hidden);
}

// Whether the recording window came back to its live picture after the disk
// filled.
bool recordingWindowReady = false;

// A recording under way when the disk fills; it ends there or with the stop
// command.
void RecordClip(Session& s) {
  UseCamera();
  InitializeGlobals();
  VideoDevices().Rebuild();
  auto* wcap = new TWcap;
  wcap->show();
  wcap->FormActivate();
  endo::test::WaitFor([wcap] { return wcap->VideoCap1->GetCurrentState() == vsPreview; }, kRecordingBound);
  wcap->SpeedButton8Click();  // "准备开始录像。。。" answered OK
  endo::test::WaitFor([&s] { return !Clips(s).isEmpty() && Clips(s).front().size() > kClipBytesBeforeFull; },
                      kRecordingBound);
  s.run = [wcap] {
    // The recording writes on into the room its file holds in reserve (8 MB)
    // before it meets the full disk: on a machine busy on every core that
    // took over a minute.
    endo::test::WaitFor([wcap] { return wcap->VideoCap1->GetCurrentState() != vsCapture; }, kRecordingBound);
    if (wcap->VideoCap1->GetCurrentState() == vsCapture) wcap->SpeedButton8Click();
    // Then the window shows its live picture again, ready to record.
    recordingWindowReady = endo::test::WaitFor(
        [wcap] {
          return wcap->VideoCap1->GetCurrentState() == vsPreview &&
                 wcap->SpeedButton8->text() == QStringLiteral("录像");
        },
        kRecordingBound);
  };
}

QStringList ClipKept(Session& s) {
  QStringList problems;
  const QFileInfoList clips = Clips(s);
  if (clips.size() != 1 || clips.front().size() <= kClipBytesBeforeFull)
    problems << QStringLiteral("the recording up to the full disk");
  if (!recordingWindowReady) problems << QStringLiteral("the recording window back to its live picture");
  return problems;
}

const Operation kOperations[] = {
    {"save an examination", "保存检查记录失败：磁盘已满（", &SaveExamination, "表 data）"},
    {"delete an examination", "删除检查记录失败：磁盘已满（", &DeleteExamination, "表 data、image1）", nullptr, nullptr,
     "是否确认删除患者资料！"},
    {"delete a picture", "删除图像失败：磁盘已满（", &DeletePicture, "表 image1）", nullptr, nullptr,
     "是否确认删除图像！"},
    {"capture twenty pictures", "图像未能保存！ | 保存图像失败：磁盘已满（", &Capture},
    {"import twenty picture files", "输入图像失败：磁盘已满（", &ImportPictures},
    {"editor write-back", "更新编辑后的图像失败：磁盘已满（图像 ", &EditorWriteBack, nullptr, &EditedPictureKept},
    {"report files", "准备报告失败：磁盘已满", &PrintReport, nullptr, nullptr, nullptr,
     "所选有未定位的图像，是否继续打印！"},
    {.name = "backup",
     .lead = "备份错误，请重新选择后重来！",
     .prepare = &Backup,
     .whole = "备份错误，请重新选择后重来！ | 写入备份文件失败：磁盘已满（文件 Back/full.back）",
     .readOnly = "备份错误，请重新选择后重来！ | 写入备份文件失败：磁盘是只读的（文件 Back/full.back）",
     .unreadable = "disk/program/Picture",
     .unreadableMessage = "备份错误，请重新选择后重来！ | 以下文件没有备份： | 没有读取权限（2 个）： | "
                          "{id}/{id}-1.jpg | {id}/{id}-2.jpg"},
    {.name = "restore",
     .lead = "数据还原错误，请重新选择后重来！",
     .prepare = &Restore,
     .whole = "数据还原错误，请重新选择后重来！ | 写入数据库失败：磁盘已满",
     .readOnly = "数据还原错误，请重新选择后重来！ | 写入数据库失败：磁盘是只读的",
     .unreadable = "other/o.back",
     .unreadableMessage =
         "数据还原错误，请重新选择后重来！ | 读取备份文件失败：没有读取权限（文件 {case}/other/o.back）"},
    {"import a database", "数据导入错误，请重新选择后重来！ | 复制图像失败：磁盘已满（", &ImportDatabase,
     "20200101-9）"},
    {.name = "compaction",
     .lead = "压缩数据失败!",
     .prepare = &Compaction,
     .whole = "压缩数据失败! | 写入数据库失败：磁盘已满",
     .readOnly = "压缩数据失败! | 写入数据库失败：磁盘是只读的"},
    {"initialisation", "系统初始化失败：磁盘已满（", &Initialise, "表 data、image1）", nullptr, nullptr,
     "请先备份资料！是否进行系统初始化操作？"},
    {"edit in the records grid", "保存检查记录失败：磁盘已满（", &EditInGrid, "表 data）"},
    {.name = "settings",
     .lead = "保存设置失败",
     .prepare = &SaveSettings,
     .whole = "保存设置失败：磁盘已满（文件 color.ini）",
     .readOnly = "保存设置失败：磁盘是只读的（文件 color.ini）"},
    {"confirm the settings unchanged", nullptr, &ConfirmSettingsUnchanged},
    {.name = "capture shape",
     .lead = "保存设置失败",
     .prepare = &SaveShape,
     .whole = "保存设置失败：磁盘已满（文件 Sys.ini）",
     .readOnly = "保存设置失败：磁盘是只读的（文件 Sys.ini）"},
    {.name = "close the settings window",
     .lead = "保存系统设置失败",
     .prepare = &CloseSettings,
     .whole = "保存系统设置失败：磁盘已满（表 system）",
     .readOnly = "保存系统设置失败：磁盘是只读的（表 system）"},
    {"record a clip", "注意，磁盘已满。", &RecordClip, nullptr, &ClipKept},
    {"save a position mark", "保存标示位置失败：磁盘已满（", &SavePositionMark, "表 image1）"},
    {"add a position diagram", "保存位置图像失败：磁盘已满（", &AddDiagram, "文件 Stomach.BMP）"},
    {"export a record", "复制图像失败：磁盘已满（", &ExportRecord, "export/甲）"},
    {"mail", "复制邮件附件失败：磁盘已满", &Mail},
};

// A file grown until the file system takes no more byte; Release gives the
// room back.
class Filler {
 public:
  explicit Filler(const QString& path) : path_(QFile::encodeName(path)) {}
  ~Filler() { Release(); }
  // False with errno set when the file system did not end with ENOSPC.
  bool Fill() {
    fd_ = ::open(path_.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0) return false;
    const std::vector<char> block(1 << 20, 'f');
    // Ever smaller writes; a short one means the end is near.
    for (size_t size = block.size(); size > 0;) {
      const ssize_t n = ::write(fd_, block.data(), size);
      if (n == ssize_t(size)) continue;
      if (n < 0 && errno != ENOSPC) return false;
      size /= 2;
    }
    return true;
  }
  void Release() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(path_.constData());
    fd_ = -1;
  }

 private:
  QByteArray path_;
  int fd_ = -1;
};

// What is stored: every file of the program folder by its content (the
// database file aside) and every row of the examination tables.
QMap<QString, QByteArray> Stored(TADOConnection* connection, const QString& program, const char* moved) {
  QMap<QString, QByteArray> stored;
  QDirIterator files(program, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = files.next();
    const QString relative = QDir(program).relativeFilePath(path);
    // The database is compared by its rows; a recording grows meanwhile.
    if (relative.startsWith(QLatin1String("data/")) || relative.startsWith(QLatin1String("Video/"))) continue;
    if (moved && relative == QLatin1String(moved)) continue;
    // The program's own passing files (what it hands to another process).
    if (relative.startsWith(QLatin1String("Temp/.run-"))) continue;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
      stored.insert(relative, QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1));
  }
  for (const char* table : {"data", "image1"}) {
    TADOQuery query;
    query.SetConnection(connection);
    query.SQL()->SetText(QStringLiteral("select * from ") + QLatin1String(table));
    query.Open();
    for (query.First(); !query.Eof(); query.Next()) {
      QStringList cells;
      for (TField* field : query.Fields()) cells << field->AsString();
      stored.insert(QLatin1String(table) + QStringLiteral(" row ") + cells.join(QLatin1Char('|')), QByteArray());
    }
  }
  return stored;
}

// The program folder mounted again over itself, read-only: what is open
// stays writable, as for a folder made read-only while the program runs.
bool MountReadOnly(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
  return ::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0 &&
         ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

// Sets whether this process may read and search whatever the modes of the
// files say (the capabilities that make root read everything); false with
// errno set when the system refused.
bool OverrideReadRights(bool on) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  const __u32 bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
  data[0].effective = on ? data[0].effective | bits : data[0].effective & ~bits;
  return ::syscall(SYS_capset, &header, data) == 0;
}

// Takes the read right from a file, or from every file under a folder; the
// modes they had, to give back.
QMap<QString, mode_t> TakeReadRight(const QString& path) {
  QStringList files;
  if (QFileInfo(path).isDir()) {
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
  } else {
    files << path;
  }
  QMap<QString, mode_t> modes;
  for (const QString& file : files) {
    struct stat info {};
    const QByteArray name = QFile::encodeName(file);
    if (::stat(name.constData(), &info) == 0 && ::chmod(name.constData(), 0) == 0) modes.insert(file, info.st_mode);
  }
  return modes;
}

void Say(const char* tag, QString text) {
  text.replace(QLatin1Char('\n'), QStringLiteral(" | "));
  std::printf("%s%s\n", tag, text.toUtf8().constData());
}

int DiskFullChild() {
  Session s;
  s.caseFolder = qEnvironmentVariable("ENDO_FULL_FOLDER");
  const QString disk = s.caseFolder + QStringLiteral("/disk");
  if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", MS_NOSUID | MS_NODEV, kDiskOptions) != 0) {
    std::printf("%scannot mount a tmpfs: %s\n", kNoDisk, std::strerror(errno));
    return kNoDiskExit;
  }
  std::printf("%s\n", kReady);
  std::fflush(stdout);
  const Disk mode = static_cast<Disk>(qEnvironmentVariableIntValue("ENDO_FULL_DISK"));
  s.program = endo::test::UseProgramFolderOnDisk(disk);
  endo::ScopedMessageHandler messages;
  CreateDataModule();
  RegisterAppForms();
  TADOConnection* connection = DataModule3->ADOConnection1;
  s.form = std::make_unique<TForm1>();
  // One examination with two pictures, and a preset in color.ini.
  s.id = endo::test::AddExaminationWithTwoPictures(*s.form, s.caseFolder);
  TIniFile(s.program + QStringLiteral("color.ini"))
      .WriteStrings(QStringLiteral("伪彩一"),
                    {{QStringLiteral("Red"), "1"}, {QStringLiteral("Green"), "2"}, {QStringLiteral("Blue"), "3"}});

  const QString name = qEnvironmentVariable("ENDO_FULL_OP");
  const Operation* operation = nullptr;
  for (const Operation& o : kOperations)
    if (name == QLatin1String(o.name)) operation = &o;
  if (operation == nullptr) return 3;
  operation->prepare(s);
  std::printf("%s%s\n", kId, s.id.toUtf8().constData());
  const QMap<QString, QByteArray> before = Stored(connection, s.program, operation->moved);

  Filler filler(disk + QStringLiteral("/filler"));
  QMap<QString, mode_t> unreadable;
  if (mode == Disk::Full && !filler.Fill()) {
    std::printf("cannot fill the disk: %s\n", std::strerror(errno));
    return 4;
  }
  if (mode == Disk::ReadOnly && !MountReadOnly(s.program)) {
    std::printf("cannot mount the program folder read-only: %s\n", std::strerror(errno));
    return 4;
  }
  if (mode == Disk::Unreadable) {
    if (!OverrideReadRights(false)) {
      std::printf("cannot give up the right to read any file: %s\n", std::strerror(errno));
      return 4;
    }
    unreadable = TakeReadRight(s.caseFolder + QLatin1Char('/') + QString::fromUtf8(operation->unreadable));
    if (unreadable.isEmpty()) return 5;
  }
  const size_t shownBefore = messages.Texts().size();
  // As the event loop runs a handler: an exception is shown, an abort the
  // handler told of already is not.
  endo::NotifyGuarded([&s] {
    s.run();
    return true;
  });
  const QStringList texts = messages.Texts();
  for (size_t i = shownBefore; i < size_t(texts.size()); ++i) Say(kShown, texts[qsizetype(i)]);
  filler.Release();
  for (auto it = unreadable.cbegin(); it != unreadable.cend(); ++it)
    ::chmod(QFile::encodeName(it.key()).constData(), it.value());
  if (mode == Disk::Unreadable) OverrideReadRights(true);

  const QMap<QString, QByteArray> after = Stored(connection, s.program, operation->moved);
  for (auto it = before.cbegin(); it != before.cend(); ++it)
    if (!after.contains(it.key()) || after.value(it.key()) != it.value()) Say(kLost, it.key());
  // Nothing half-stored: rows and files in step, no leftover of the failed write.
  for (const QString& problem : endo::test::StoreOutOfStep(connection, s.program)) Say(kLost, problem);
  if (operation->kept)
    for (const QString& problem : operation->kept(s)) Say(kLost, problem);
  std::fflush(stdout);
  return 0;
}

const bool kRegistered = [] {
  endo::test::RegisterChildOperation(QStringLiteral("disk-full"), &DiskFullChild);
  return true;
}();

// ---- The test ----------------------------------------------------------------

const QRegularExpression kStatement(QStringLiteral("\\b(select|insert|update|delete)\\b.*\\b(from|into|set|where)\\b"),
                                    QRegularExpression::CaseInsensitiveOption);
// Temporaries, pending pictures, records and steps of the store.
const QRegularExpression kInternalName(
    QStringLiteral("\\.pending|\\.~[0-9a-f]{8}|\\.part\\b|(Begin|Commit|Rollback)Trans"));

// What the system and the database say in their own words.
QStringList RawTexts() {
  return {QString::fromLocal8Bit(std::strerror(ENOSPC)), QString::fromUtf8(sqlite3_errstr(SQLITE_FULL)),
          QStringLiteral("Cannot "), QStringLiteral("failed")};
}

QStringList Lines(const QString& output, const char* tag) {
  QStringList lines;
  for (const QString& line : output.split(QLatin1Char('\n')))
    if (line.startsWith(QLatin1String(tag))) lines << line.mid(int(std::strlen(tag)));
  return lines;
}

// The message an operation must show on the disk, word for word; empty
// when it is not checked so (null when it is not tried on that disk).
const char* WholeMessage(const Operation& operation, Disk disk) {
  switch (disk) {
    case Disk::Full:
      return operation.whole ? operation.whole : "";
    case Disk::ReadOnly:
      return operation.readOnly;
    case Disk::Unreadable:
      return operation.unreadableMessage;
  }
  return nullptr;
}

TEST(DiskFull, EachWritingOperationSaysSoAndLosesNothing) {
  (void)kRegistered;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  FakeSystemctl systemctl(dir.path());
  int n = 0;
  const struct {
    Disk disk;
    const char* name;
  } disks[] = {{Disk::Full, "full disk"}, {Disk::ReadOnly, "read-only folder"}, {Disk::Unreadable, "unreadable"}};
  for (const auto& disk : disks)
    for (const Operation& operation : kOperations) {
      const char* whole = WholeMessage(operation, disk.disk);
      if (!whole) continue;
      SCOPED_TRACE(std::string(operation.name) + ", " + disk.name);
      const QString caseFolder = dir.path() + QStringLiteral("/case%1").arg(++n);
      ASSERT_TRUE(QDir().mkpath(caseFolder + QStringLiteral("/disk")));
      const endo::test::ChildEnd end = endo::test::RunChildOperation(
          QStringLiteral("disk-full"),
          {QStringLiteral("ENDO_FULL_FOLDER=") + caseFolder, QStringLiteral("ENDO_FULL_OP=") + operation.name,
           QStringLiteral("ENDO_FULL_DISK=%1").arg(int(disk.disk))},
          kChildBound,
          {QStringLiteral("unshare"), QStringLiteral("--user"), QStringLiteral("--map-root-user"),
           QStringLiteral("--mount")});
      if (!end.output.contains(QLatin1String(kReady)))
        GTEST_SKIP() << "the child cannot have a small file system of its own: " << end.output.toStdString();
      ASSERT_EQ(end.exitCode, 0) << end.output.toStdString();
      QStringList shown = Lines(end.output, kShown);
      if (operation.question && !shown.isEmpty() && shown.front() == QString::fromUtf8(operation.question))
        shown.removeFirst();
      // Once per operation, however many pictures it stopped.
      EXPECT_EQ(shown.size(), operation.lead ? 1 : 0) << "shown: " << shown.join(QStringLiteral(" // ")).toStdString();
      const QString id = Lines(end.output, kId).value(0);
      for (const QString& text : shown) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(operation.lead)));
        if (*whole) {
          EXPECT_EQ(text, QString::fromUtf8(whole)
                              .replace(QStringLiteral("{case}"), QDir::toNativeSeparators(caseFolder))
                              .replace(QStringLiteral("{id}"), id));
        }
        if (disk.disk == Disk::Full) EXPECT_TRUE(text.contains(kFull));
        if (operation.concerned) EXPECT_TRUE(text.contains(QString::fromUtf8(operation.concerned)));
        // Never a statement, the system's or the database's own text, or the
        // name of a file the program writes in passing.
        EXPECT_FALSE(kStatement.match(text).hasMatch());
        EXPECT_FALSE(kInternalName.match(text).hasMatch());
        for (const QString& raw : RawTexts()) EXPECT_FALSE(text.contains(raw)) << raw.toStdString();
      }
      EXPECT_EQ(Lines(end.output, kLost), QStringList()) << end.output.toStdString();
    }
}

}  // namespace
