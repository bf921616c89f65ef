// The main window's picture commands: strip refresh, import, delete and the
// external editor round trip.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <csignal>
#include <optional>

#include "app/data/exam_store.h"
#include "app/data/picture_import.h"
#include "app/data/picture_store.h"
#include "app/data/store_files.h"
#include "app/data/store_recovery.h"
#include "app/shell/main_form.h"
#include "app/shell/thumbnail_strip.h"
#include "platform/base/crash_point.h"
#include "platform/core/failure_words.h"
#include "platform/core/file_dialog.h"
#include "platform/core/ini_file.h"
#include "platform/core/message_box.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"

namespace {

const QString kPicturesOfExam = QStringLiteral("select * from image1 where PROTOKOL=:name order by RESIM_NO ASC");
const QString kNewestPictureOfExam =
    QStringLiteral("select top 1 * from image1 where PROTOKOL=:name order by RESIM_NO DESC");
const QString kPictureCountOfExam = QStringLiteral("select count(*) from image1 where PROTOKOL=:name ");

// The strip's picture of the query's current image1 row. Files are looked
// up only inside Picture/<id>/ and only by plain names (safeId: the id passed
// that check; folder: the examination's picture folder).
TStripPicture StripPictureOfRow(TADOQuery* query, bool safeId, const QString& folder) {
  TStripPicture picture;
  picture.ResimNo = query->FieldByName(QStringLiteral("resim_no"))->AsInteger();
  picture.Tarih = query->FieldByName(QStringLiteral("tarih"))->AsDateTime().date();
  picture.DisNo = query->FieldByName(QStringLiteral("dis_no"))->AsInteger();
  picture.CeneNo = query->FieldByName(QStringLiteral("cene_no"))->AsInteger();
  picture.KaliteSinifi = query->FieldByName(QStringLiteral("IS_KALITE_SINIFI"))->AsString();
  picture.Cinsi = query->FieldByName(QStringLiteral("IS_CINSI"))->AsString();
  picture.PicData = query->FieldByName(QStringLiteral("picdata"))->AsString();
  if (safeId && endo::app::IsSafeFileName(picture.PicData)) picture.FilePath = folder + picture.PicData;
  return picture;
}

QString ExchangeBitmap() { return endo::ProgramPath(QStringLiteral("pic.bmp")); }

// Sets the modification time of the file at `path` a second back; returns
// the time it has then (an invalid time when it cannot be read).
QDateTime BackdateFile(const QString& path) {
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) {
    const QDateTime written = file.fileTime(QFileDevice::FileModificationTime);
    if (written.isValid()) file.setFileTime(written.addSecs(-1), QFileDevice::FileModificationTime);
  }
  return QFileInfo(path).lastModified();
}

}  // namespace

// ---------------------------------------------------------------------------
// Strip

void TForm1::SpeedButton12Click() {
  const QString id = Edit6->text();

  std::vector<QPoint> positions;
  if (Connection() && Connection()->Connected()) {
    if (!ADOPIC->Active()) {
      ADOPIC->SetConnection(Connection());
      ADOPIC->SetTableName(QStringLiteral("Pic"));
      ADOPIC->Open();
    }
    ADOPIC->First();
    for (; !ADOPIC->Eof() && static_cast<int>(positions.size()) < TThumbnailStrip::MaxSlots; ADOPIC->Next())
      positions.emplace_back(ADOPIC->FieldByName(QStringLiteral("image_left"))->AsInteger(),
                             ADOPIC->FieldByName(QStringLiteral("image_top"))->AsInteger());
  }

  stripExamination_ = id;
  const std::optional<QStringList> only = OwnPicturesOnly(id);
  stripOwnOnly_ = only.has_value();
  std::vector<TStripPicture> pictures;
  int count = 0;
  if (only) {
    pictures = OwnPicturesOf(id, *only);
    count = static_cast<int>(pictures.size());
    if (count > TThumbnailStrip::MaxSlots) pictures.resize(TThumbnailStrip::MaxSlots);
  } else {
    count = PictureCountOfExam(id);
    if (count > 0) {
      const bool safeId = endo::app::IsSafeExaminationId(id);
      const QString folder = PictureFolder(id);
      OpenQuery(ADOQuery1, kPicturesOfExam, id);
      for (ADOQuery1->First(); !ADOQuery1->Eof() && static_cast<int>(pictures.size()) < TThumbnailStrip::MaxSlots;
           ADOQuery1->Next())
        pictures.push_back(StripPictureOfRow(ADOQuery1, safeId, folder));
      ADOQuery1->Close();
    }
  }
  if (count == 0) {
    strip_->Clear();
    return;
  }
  strip_->Rebuild(positions, pictures, count);
}

std::optional<QStringList> TForm1::OwnPicturesOnly(const QString& id) const {
  if (!Connection() || !Connection()->Connected()) return std::nullopt;
  const endo::app::ExaminationOwner owner = ExaminationOwnerOf(id);
  if (endo::app::OwnsEveryPictureUnder(Connection(), id, owner)) return std::nullopt;
  return owner.storedPictures;
}

std::vector<TStripPicture> TForm1::OwnPicturesOf(const QString& id, const QStringList& only) {
  std::vector<TStripPicture> pictures;
  if (only.isEmpty()) return pictures;
  const bool safeId = endo::app::IsSafeExaminationId(id);
  const QString folder = PictureFolder(id);
  OpenQuery(ADOQuery1, kPicturesOfExam, id);
  for (ADOQuery1->First(); !ADOQuery1->Eof(); ADOQuery1->Next())
    if (only.contains(ADOQuery1->FieldByName(QStringLiteral("picdata"))->AsString()))
      pictures.push_back(StripPictureOfRow(ADOQuery1, safeId, folder));
  ADOQuery1->Close();
  return pictures;
}

int TForm1::PictureCountOfExam(const QString& id) {
  OpenQuery(ADOask, kPictureCountOfExam, id);
  const int count = ADOask->Fields().empty() ? 0 : ADOask->Fields().front()->AsInteger();
  ADOask->Close();
  return count;
}

void TForm1::ShowNewestPicture() {
  const QString id = Edit6->text();
  if (id != stripExamination_ || !Connection() || !Connection()->Connected()) {
    SpeedButton12Click();
    return;
  }
  const std::optional<QStringList> only = OwnPicturesOnly(id);
  if (only.has_value() != stripOwnOnly_) {
    SpeedButton12Click();
    return;
  }
  int count = 0;
  bool found = false;
  TStripPicture newest;
  if (only) {
    // The pictures the window stored under an ID without its record are
    // few: they are read anew, and the newest of them is the one added.
    const std::vector<TStripPicture> own = OwnPicturesOf(id, *only);
    count = static_cast<int>(own.size());
    found = !own.empty();
    if (found) newest = own.back();
  } else {
    count = PictureCountOfExam(id);
    OpenQuery(ADOQuery1, kNewestPictureOfExam, id);
    found = !ADOQuery1->Eof();
    if (found) newest = StripPictureOfRow(ADOQuery1, endo::app::IsSafeExaminationId(id), PictureFolder(id));
    ADOQuery1->Close();
  }
  if (!found || !strip_->Append(newest, count)) SpeedButton12Click();
}

// ---------------------------------------------------------------------------
// Import

void TForm1::SpeedButton5Click() {
  const QString id = Edit6->text();
  if (id.isEmpty()) {
    MessageDlg(QStringLiteral("无患者信息，请先录入患者信息！"), mtCustom, mbOK, this);
    return;
  }
  if (!CheckSafeId(id)) return;
  QStringList files;
  if (ChoosePictureFiles) {
    files = ChoosePictureFiles();
  } else {
    files = endo::GetOpenFileNames(this, QString(), QString(), endo::app::ImportFileFilter());
  }
  ImportPictureFiles(files);
}

QStringList TForm1::ImportPictureFiles(const QStringList& files) {
  const QString id = Edit6->text();
  if (id.isEmpty()) {
    MessageDlg(QStringLiteral("无患者信息，请先录入患者信息！"), mtCustom, mbOK, this);
    return files;
  }
  if (!CheckSafeId(id)) return files;

  QStringList refused;
  QStringList refusedLines;
  QStringList failed;
  QStringList failedReasons;
  if (!files.isEmpty()) {
    const QString folder = PictureFolder(id);
    OpenQuery(ADOQuery1, kPicturesOfExam, id);
    for (const QString& file : files) {
      // Decode first: only a readable picture gets a row and a file.
      endo::app::DecodedPicture picture;
      QString detail;
      const endo::app::PictureFault fault = endo::app::ReadPictureFile(file, &picture, &detail);
      if (fault != endo::app::PictureFault::None) {
        refused << QFileInfo(file).fileName();
        refusedLines << QFileInfo(file).fileName() + QStringLiteral("：") + endo::app::PictureFaultText(fault, detail);
        continue;
      }
      const QByteArray bytes = endo::app::StoreBytes(picture);

      try {
        NotePictureStored(
            id, endo::app::StorePictureUnit(ADOQuery1, folder, id, bytes, QDateTime(QDate::currentDate(), QTime(0, 0)),
                                            5, ExaminationOwnerOf(id)));
      } catch (const std::exception& e) {
        failed << QFileInfo(file).fileName();
        // The reason (a full disk, for one) is what the user can act on;
        // each reason is said once for all the files it stopped.
        const QString reason = endo::app::StoreFailureMessage(QStringLiteral("输入图像"), id, e);
        if (!failedReasons.contains(reason)) failedReasons << reason;
      }
    }
    ADOQuery1->Close();
  }
  SpeedButton12Click();

  if (!refused.isEmpty())
    MessageDlg(QStringLiteral("以下文件不是可读取的图像，未输入：\n") + refusedLines.join(QLatin1Char('\n')), mtWarning,
               mbOK, this);
  if (!failed.isEmpty())
    MessageDlg(failedReasons.join(QLatin1Char('\n')) +
                   QStringLiteral("\n%1 个文件中 %2 个未输入：\n").arg(files.size()).arg(failed.size()) +
                   failed.join(QLatin1Char('\n')),
               mtError, mbOK, this);
  return refused + failed;
}

// ---------------------------------------------------------------------------
// Delete the selected pictures

void TForm1::SpeedButton7Click() {
  const std::vector<int> selected = strip_->SelectedSlots();
  if (selected.empty()) {
    MessageDlg(QStringLiteral("没有选择可删除图像！"), mtWarning, mbYes, this);
    return;
  }
  if (MessageDlg(QStringLiteral("是否确认删除图像！"), mtWarning, mbYes | mbNo, this) != mrYes) return;

  const QString id = Edit6->text();
  std::vector<int> resimNos;
  for (int n : selected) resimNos.push_back(strip_->Picture(n).ResimNo);
  DeletePictures(id, resimNos, /*toTrash=*/false);
  SpeedButton12Click();
}

bool TForm1::DeletePictures(const QString& id, const std::vector<int>& resimNos, bool toTrash) {
  using endo::app::PendingRemoval;
  // The files are set aside first, the rows go in one transaction, and only
  // then the files are removed: a kill at any step leaves what the recovery
  // pass finishes (rows gone) or puts back (rows kept).
  std::optional<PendingRemoval> files;
  QStringList names;  // the pictures' files, as their rows name them
  try {
    files.emplace(toTrash ? PendingRemoval::Action::Trash : PendingRemoval::Action::Delete);
    names = SetPictureFilesAside(*files, id, resimNos);
  } catch (...) {
    endo::RethrowInUserWords(QStringLiteral("删除图像"), endo::app::PictureFolderConcerned(id));
  }
  endo::CrashPoint("delete-pictures.taken");

  ADOask->Close();
  ADOask->SetConnection(Connection());
  ADOask->SQL()->SetText(QStringLiteral("delete from image1 where RESIM_NO=:no and PROTOKOL=:name"));
  QStringList others;  // pictures another program stored under the ID
  Connection()->BeginTrans();
  try {
    for (int resimNo : resimNos) {
      ADOask->Parameters()->ParamByName(QStringLiteral("no"))->SetValue(resimNo);
      ADOask->Parameters()->ParamByName(QStringLiteral("name"))->SetValue(id);
      ADOask->ExecSQL();
    }
    // Asked after the deletes: the transaction writes by then, so no other
    // program saves or deletes the record between this look and the commit.
    // However the strip came to show them, the pictures of another program
    // that gave the same new ID are not this window's to delete.
    const endo::app::ExaminationOwner owner = ExaminationOwnerOf(id);
    if (!endo::app::OwnsEveryPictureUnder(Connection(), id, owner))
      for (const QString& name : names)
        if (!owner.storedPictures.contains(name)) others << name;
    if (others.isEmpty())
      Connection()->CommitTrans();
    else
      Connection()->RollbackTrans();
  } catch (...) {
    if (Connection()->InTransaction()) Connection()->RollbackTrans();
    files->Restore();
    endo::RethrowInUserWords(QStringLiteral("删除图像"), QStringLiteral("表 image1"));
  }
  if (!others.isEmpty()) {
    files->Restore();
    MessageDlg(QStringLiteral("内窥检查编号“%1”正被另一工作站使用，所选图像中有不是本窗口采集的图像，图像未删除！\n%2")
                   .arg(id, others.join(QLatin1Char('\n'))),
               mtWarning, mbOK, this);
    return false;
  }
  endo::CrashPoint("delete-pictures.committed");
  const QStringList refused = files->Finish();
  if (!refused.isEmpty())
    MessageDlg(QStringLiteral("不能将图像移入回收站，图像文件未删除：\n") + refused.join(QLatin1Char('\n')), mtError,
               mbOK, this);
  return true;
}

QStringList TForm1::SetPictureFilesAside(endo::app::PendingRemoval& removal, const QString& id,
                                         const std::vector<int>& resimNos) {
  const bool safeId = endo::app::IsSafeExaminationId(id);
  QStringList names;
  OpenQuery(ADOQuery1, kPicturesOfExam, id);
  try {
    for (int resimNo : resimNos) {
      if (!ADOQuery1->Locate(QStringLiteral("RESIM_NO"), resimNo)) continue;
      const QString name = ADOQuery1->FieldByName(QStringLiteral("picdata"))->AsString();
      names << name;
      if (safeId && endo::app::IsSafeFileName(name)) removal.Take(endo::app::PictureFolderRelative(id) + '/' + name);
    }
  } catch (...) {
    ADOQuery1->Close();
    removal.Restore();
    throw;
  }
  ADOQuery1->Close();
  return names;
}

// ---------------------------------------------------------------------------
// External editor

QString TForm1::EditorProgram() const {
  const QString fromEnvironment = qEnvironmentVariable("ENDO_IMAGE_EDITOR").trimmed();
  if (!fromEnvironment.isEmpty()) return fromEnvironment;
  const QString fromIni = TIniFile(endo::app::StorePath(endo::app::SysIniFile()))
                              .ReadString(QStringLiteral("Editor"), QStringLiteral("Program"), QString());
  if (!fromIni.isEmpty()) return fromIni;
  const QString bundled = endo::ProgramPath(QStringLiteral("edit.exe"));
  if (QFileInfo::exists(bundled)) return bundled;
  return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
}

void TForm1::SpeedButton14Click() {
  const std::vector<int> selected = strip_->SelectedSlots();
  if (selected.size() != 1) {
    MessageDlg(QStringLiteral("没有选择图像！"), mtWarning, mbYes, this);
    return;
  }
  const TStripPicture& picture = strip_->Picture(selected.front());
  endo::app::DecodedPicture decoded;
  if (picture.FilePath.isEmpty() || !endo::app::DecodePictureFile(picture.FilePath, &decoded)) {
    MessageDlg(QStringLiteral("图像文件不能读取！\n") + picture.FilePath, mtError, mbOK, this);
    return;
  }
  const QString exchange = ExchangeBitmap();
  try {
    endo::app::WriteFileAtomically(exchange, endo::app::EncodeImage(decoded.image, "BMP"));
  } catch (const std::exception& e) {
    // The picture by its own name: the exchange file is ours.
    MessageDlg(endo::FailureMessage(QStringLiteral("准备编辑图像"),
                                    QStringLiteral("图像 ") + QFileInfo(picture.FilePath).fileName(), e),
               mtError, mbOK, this);
    return;
  }
  editorResimNo_ = picture.ResimNo;
  strip_->ClearSelection();

  const QString program = EditorProgram();
  if (program.isEmpty()) {
    MessageDlg(QStringLiteral("图像编辑文件不存在！不能完成此操作！"), mtError, mbYes, this);
    return;
  }
  // The file's time as sent, noted before the editor starts: an editor that
  // saves at once may do so before this program runs again. The time is a
  // second back, so that a save within the same tick of the file system's
  // clock as the write above changes it all the same.
  editorLeftApp_ = false;
  editorFileTime_ = BackdateFile(exchange);
  // The path goes as one argument: no shell, no quoting.
  editorPid_ = 0;
  bool started = false;
  if (StartDetached) {
    started = StartDetached(program, {exchange});
  } else {
    started = QProcess::startDetached(program, {exchange}, QString(), &editorPid_);
  }
  if (!started) {
    MessageDlg(QStringLiteral("图像编辑程序不能启动！不能完成此操作！\n") + program, mtError, mbYes, this);
    return;
  }
  Timer2->start();
}

void TForm1::Timer2Timer() {
  bool finished;
  if (EditorFinished) {
    finished = EditorFinished();
  } else {
    const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    const bool running = editorPid_ > 0 && ::kill(static_cast<pid_t>(editorPid_), 0) == 0;
    const bool changed = QFileInfo(ExchangeBitmap()).lastModified() != editorFileTime_;
    finished = active && !running && (editorLeftApp_ || changed);
  }
  if (!finished) return;

  Timer2->stop();
  const int resimNo = editorResimNo_;
  editorResimNo_ = 0;
  const QString id = Edit6->text();
  QString name;
  try {
    // The picture that was sent, found by its number: the strip may have
    // changed while the editor was open.
    if (!endo::app::IsSafeExaminationId(id)) return;
    OpenQuery(ADOQuery1, kPicturesOfExam, id);
    if (!ADOQuery1->Locate(QStringLiteral("RESIM_NO"), resimNo)) {
      ADOQuery1->Close();
      return;
    }
    name = ADOQuery1->FieldByName(QStringLiteral("picdata"))->AsString();
    ADOQuery1->Close();
    if (!endo::app::IsSafeFileName(name)) return;
    endo::app::DecodedPicture edited;
    if (!endo::app::DecodePictureFile(ExchangeBitmap(), &edited)) return;
    const QByteArray bytes = endo::app::EncodeImage(edited.image, "JPG", endo::app::kStoreQuality);
    // The record names the folder for the start-up repair until the write
    // is done: a kill in between leaves no temporary file behind for good.
    endo::app::PendingWrites record;
    record.Add(id);
    endo::CrashPoint("edit-return.recorded");
    try {
      endo::app::WriteFileAtomically(PictureFolder(id) + name, bytes);
    } catch (...) {
      record.Close();  // the write left nothing behind
      throw;
    }
    endo::CrashPoint("edit-return.written");
    record.Close();
  } catch (const std::exception& e) {
    // The stored picture stays as it was; the edited one is kept where the
    // user finds it, out of the way of the next edit.
    TellEditedPictureNotStored(name, e);
    return;
  }
  SpeedButton12Click();
}

void TForm1::TellEditedPictureNotStored(const QString& name, const std::exception& e) {
  QString kept = ExchangeBitmap();
  if (!name.isEmpty()) {
    QString unused;
    const QString moved =
        endo::app::MoveToRecoveryFolder(kept, &unused, QFileInfo(name).completeBaseName() + QStringLiteral(".bmp"));
    if (!moved.isEmpty()) kept = moved;
  }
  const QString concerned = name.isEmpty() ? QString() : QStringLiteral("图像 ") + name;
  MessageDlg(endo::FailureMessage(QStringLiteral("更新编辑后的图像"), concerned, e) +
                 QStringLiteral("\n原图像未改变，编辑后的图像保存在：\n") + QDir::toNativeSeparators(kept),
             mtError, mbOK, this);
}
