#include "app/shell/skin_form.h"

#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <cerrno>
#include <exception>
#include <memory>
#include <new>

#include "app/data/data_module.h"
#include "app/data/exam_store.h"
#include "app/shell/main_form.h"
#include "platform/base/exception.h"
#include "platform/core/application.h"
#include "platform/core/failure_words.h"
#include "platform/core/message_box.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"
#include "skin/lzhuf.h"
#include "skin/skin_data.h"
#include "skin/skin_reader.h"

namespace {

QString SkinsFolder() { return endo::ProgramPath(QStringLiteral("skins/")); }

// A typed skin is a plain file name inside "skins/" (or nothing).
bool PlainSkinName(const QString& name) { return name.isEmpty() || endo::app::IsSafeFileName(name); }

// Why a skin file could not be loaded, in the user's words, and whether
// that is the file's own fault for good: missing, no file, damaged or
// beyond the limits; not a passing failure of the system (a read error, too
// many open files, too little memory) that the next try may not meet.
struct SkinFailure {
  QString reason;
  bool lasting = false;
};

// System errors that say the file is not there (or is no file).
bool MissingFileError(int error) { return error == ENOENT || error == ENOTDIR || error == EISDIR; }

SkinFailure FailureOf(const std::exception& e) {
  if (const int error = endo::CodeOf(e).error; error != 0)
    return {endo::ReadReasonWords(error), MissingFileError(error)};
  if (dynamic_cast<const std::bad_alloc*>(&e) || dynamic_cast<const EOutOfMemory*>(&e)) {
    return {QStringLiteral("内存不足"), false};
  }
  if (dynamic_cast<const ElzhException*>(&e)) return {QStringLiteral("皮肤文件的压缩数据不完整或已损坏"), true};
  if (dynamic_cast<const ESkinArchiveError*>(&e)) {
    return {QStringLiteral("皮肤文件已损坏，或超出软件皮肤的限度（解压后最多 %1 MB）").arg(kMaxSkinUnpackedBytes >> 20),
            true};
  }
  if (dynamic_cast<const EFOpenError*>(&e)) return {QStringLiteral("无法打开皮肤文件"), true};
  return {QStringLiteral("皮肤文件已损坏，无法读取"), true};
}

// What is at the skin's path now: no reason for a file to read.
SkinFailure CheckSkinFile(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
    const int error = errno;
    return {endo::ReadReasonWords(error), MissingFileError(error)};
  }
  if (S_ISDIR(st.st_mode)) return {endo::ReadReasonWords(EISDIR), true};
  if (!S_ISREG(st.st_mode)) return {QStringLiteral("这不是一个文件"), true};
  return {};
}

// The system error the next skin reads fail with, for tests; 0: none.
std::atomic<int> skinReadFault{0};

// A load shorter than this shows no progress window.
constexpr int kProgressAfterMs = 300;

}  // namespace

namespace endo::app {

bool LoadSkinFile(TSkinData* skin, const QString& path, QWidget* parent, QString& reason, bool* lasting) {
  reason.clear();
  if (lasting) *lasting = false;
  // A name that names no file is a skin that fails like any other: the
  // component is not told of it, so the skin in force stays in force.
  if (const SkinFailure missing = CheckSkinFile(path); !missing.reason.isEmpty()) {
    reason = missing.reason;
    if (lasting) *lasting = missing.lasting;
    return false;
  }
  QPointer<TSkinData> target(skin);
  std::shared_ptr<TSkinData::PreparedSkin> prepared;
  std::exception_ptr failure;
  std::unique_ptr<QThread> worker(QThread::create([&] {
    try {
      if (const int error = skinReadFault.load())
        throw endo::Coded<EReadError>("Cannot read skin file \"" + path.toStdString() + '"', {error, 0});
      prepared = TSkinData::PrepareSkinFile(path);
    } catch (...) {
      failure = std::current_exception();  // raised again on the GUI thread
    }
  }));
  QEventLoop loop;
  QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
  // The progress window is laid out, so that the skin's frame around it
  // leaves its text and bar whole; the user cannot cancel the load.
  QDialog progress(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  progress.setWindowTitle(QStringLiteral("更换软件皮肤"));
  progress.setWindowModality(Qt::ApplicationModal);
  auto* rows = new QVBoxLayout(&progress);
  rows->addWidget(
      new QLabel(QStringLiteral("正在加载软件皮肤“%1”，请稍等……").arg(QFileInfo(path).fileName()), &progress));
  auto* bar = new QProgressBar(&progress);
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  rows->addWidget(bar);
  // The window the user works in, which the progress window takes the
  // keyboard from while it shows: the one active as it shows, since a
  // window shown just before the load (the main window at start-up) is
  // made active only once the loop below runs.
  QPointer<QWidget> working = QApplication::activeWindow();
  QTimer showLater;
  showLater.setSingleShot(true);
  QObject::connect(&showLater, &QTimer::timeout, &progress, [&] {
    if (QWidget* active = QApplication::activeWindow()) working = active;
    progress.show();
  });
  showLater.start(kProgressAfterMs);
  worker->start();
  // The program paints and the progress window moves while the worker
  // reads; what the user types or clicks waits until the skin is in.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker->wait();
  showLater.stop();
  if (progress.isVisible()) {
    progress.hide();
    // The keyboard goes back where it was, as the user left it: a name
    // typed next, or a click on "确认" leaving the name box, reaches the
    // chooser as before the load.
    if (working && working->isVisible()) working->activateWindow();
  }
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      const SkinFailure failed = FailureOf(e);
      reason = failed.reason;
      if (lasting) *lasting = failed.lasting;
      return false;
    }
  }
  if (!target) return false;
  if (!prepared) {
    // Gone between the look and the read.
    reason = endo::ReadReasonWords(ENOENT);
    if (lasting) *lasting = true;
    return false;
  }
  if (prepared->OtherVersion()) {
    // Refused as the component refuses it, but the skin in force stays in
    // force whole, not only its images.
    endo::skin::ShowSkinMessage(prepared->refusal);
    if (lasting) *lasting = true;
    return false;
  }
  target->SetSkinFile(path, prepared);
  return true;
}

QString SkinFileProblem(const QString& path) { return CheckSkinFile(path).reason; }

void SetSkinReadFaultForTests(int error) { skinReadFault.store(error); }

void ForgetStoredSkin() {
  try {
    DataModuleConnection()->Execute(QStringLiteral("update system set skin=''"));
  } catch (const std::exception& e) {
    MessageDlg(endo::UserMessage(QStringLiteral("清除皮肤设置"), QStringLiteral("表 system"), e), mtError, mbOK);
  }
}

}  // namespace endo::app

TForm10::TForm10(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Form10"));
  setWindowTitle(QStringLiteral("更换软件皮肤"));
  Label1 = new QLabel(QStringLiteral("软件皮肤选择："), this);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setEditable(true);
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  BitBtn1 = new QPushButton(QStringLiteral("恢复原形"), this);
  BitBtn2 = new QPushButton(QStringLiteral("确认"), this);
  BitBtn3 = new QPushButton(QStringLiteral("退出"), this);
  for (QPushButton* b : {BitBtn1, BitBtn2, BitBtn3}) b->setAutoDefault(false);
  auto* layout = new QGridLayout(this);
  layout->addWidget(Label1, 0, 0);
  layout->addWidget(ComboBox1, 0, 1, 1, 2);
  layout->addWidget(BitBtn1, 1, 0);
  layout->addWidget(BitBtn2, 1, 1);
  layout->addWidget(BitBtn3, 1, 2);
  ADOQuery1 = new TADOQuery(this);
  // A name picked from the list applies at once; a typed one on Return or
  // when the box is left, never at each key (nor at what inline completion
  // offers after the first letters).
  connect(ComboBox1, &QComboBox::textActivated, this, &TForm10::ComboBox1Change);
  connect(ComboBox1->lineEdit(), &QLineEdit::editingFinished, this, &TForm10::ComboBox1Change);
  connect(BitBtn1, &QPushButton::clicked, this, &TForm10::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TForm10::BitBtn2Click);
  connect(BitBtn3, &QPushButton::clicked, this, &TForm10::BitBtn3Click);
  endo::NotifyGuarded([this] {
    FormCreate();
    return true;
  });
}

void TForm10::FormCreate() {
  ADOQuery1->Close();
  ADOQuery1->SetConnection(DataModuleConnection());
  ADOQuery1->SQL()->SetText(QStringLiteral("select * from system"));
  ADOQuery1->Open();
  const QSignalBlocker quiet(ComboBox1);
  ComboBox1->setEditText(ADOQuery1->IsEmpty() ? QString()
                                              : ADOQuery1->FieldByName(QStringLiteral("skin"))->AsString().trimmed());
}

void TForm10::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
  // At every opening the name box has the focus, not the button used the
  // last time: a typed name and Return load the skin.
  ComboBox1->setFocus(Qt::OtherFocusReason);
}

void TForm10::FormActivate() {
  const QSignalBlocker quiet(ComboBox1);
  const QString typed = ComboBox1->currentText();
  ComboBox1->clear();
  ComboBox1->addItems(QDir(SkinsFolder()).entryList(QDir::Files, QDir::Name));
  ComboBox1->setEditText(typed);
}

void TForm10::ComboBox1Change() {
  if (loading_) return;  // focus leaving the box while a name is being taken
  const QString name = ComboBox1->currentText();
  if (name.isEmpty() || !PlainSkinName(name) || !Form1) return;
  if (!Form1->SkinData1) Form1->SkinData1 = new TSkinData(Form1);
  TSkinData* skin = Form1->SkinData1;
  const bool inForce = skin->Active() && !skin->SkinPending() && !skin->SkinFile().isEmpty();
  const QString inForceName = inForce ? QFileInfo(skin->SkinFile()).fileName() : QString();
  const QString path = SkinsFolder() + name;
  // The skin in force named again (Return after picking it from the list).
  if (inForce && QFileInfo(skin->SkinFile()) == QFileInfo(path)) return;
  QString reason;
  // Until the name in the box is settled: the progress window or the
  // warning taking the focus from the box must not load the skin again.
  const QScopedValueRollback<bool> busy(loading_, true);
  const bool loaded = endo::app::LoadSkinFile(skin, path, this, reason);
  if (loaded) {
    if (!skin->Active()) skin->SetActive(true);
    return;
  }
  // A skin that cannot be read leaves the previous one in force, and that
  // one stays the choice "确认" stores; the user learns why.
  if (!reason.isEmpty()) {
    MessageDlg(QStringLiteral("无法加载皮肤：%1\n%2").arg(name, reason), mtWarning, mbOK, this);
  }
  const QSignalBlocker quiet(ComboBox1);
  ComboBox1->setEditText(inForceName);
}

void TForm10::BitBtn1Click() {
  // Stored first: the windows lose their skin only once the next start is
  // sure to have none either. A failed store leaves the screen as stored,
  // the skin and its name in the box, for another try.
  if (!StoreChoice(QStringLiteral("恢复默认皮肤"), QString())) return;
  {
    const QSignalBlocker quiet(ComboBox1);
    ComboBox1->setEditText(QString());
  }
  if (Form1 && Form1->SkinData1) Form1->SkinData1->SetActive(false);
  BitBtn3Click();
}

void TForm10::BitBtn2Click() {
  const QString name = ComboBox1->currentText().trimmed();
  if (!PlainSkinName(name)) {
    MessageDlg(QStringLiteral("皮肤文件名“%1”无效，请从列表中选择！").arg(name), mtWarning, mbOK, this);
    return;
  }
  // Only a skin that is there is stored: a name of no file would leave the
  // next start without a skin.
  if (const QString problem = name.isEmpty() ? QString() : endo::app::SkinFileProblem(SkinsFolder() + name);
      !problem.isEmpty()) {
    MessageDlg(QStringLiteral("无法加载皮肤：%1\n%2").arg(name, problem), mtWarning, mbOK, this);
    return;
  }
  if (StoreChoice(QStringLiteral("保存皮肤设置"), name)) BitBtn3Click();
}

bool TForm10::StoreChoice(const QString& step, const QString& name) {
  try {
    if (!ADOQuery1->Active()) FormCreate();
    ADOQuery1->Edit();
    ADOQuery1->FieldByName(QStringLiteral("Skin"))->SetAsString(name);
    ADOQuery1->Post();
  } catch (const EAbort&) {
    return false;  // stopped by the user: nothing to tell
  } catch (const std::exception& e) {
    // The window stays open with the choice, for another try.
    MessageDlg(endo::UserMessage(step, QStringLiteral("表 system"), e), mtError, mbOK, this);
    return false;
  }
  return true;
}

void TForm10::BitBtn3Click() { done(QDialog::Accepted); }
