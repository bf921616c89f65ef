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
#include "app/data/examination_identity.h"
#include "app/data/own_files.h"
#include "app/data/picture_import.h"
#include "app/data/picture_store.h"
#include "app/data/store_files.h"
#include "app/data/store_recovery.h"
#include "app/shell/main_form.h"
#include "app/shell/thumbnail_strip.h"
#include "platform/base/crash_point.h"
#include "platform/base/exception.h"
#include "platform/core/failure_words.h"
#include "platform/core/file_dialog.h"
#include "platform/core/ini_file.h"
#include "platform/core/message_box.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"
#include "platform/db/fields.h"

namespace {

const QString kPicturesOfExam = QStringLiteral("select * from image1 where PROTOKOL=:name order by RESIM_NO ASC");
// The pictures of one examination under an ID: the rows of its identity.
const QString kOwnPictures =
    QStringLiteral("select * from image1 where PROTOKOL=:name and ifnull(ExamUid,'')=:uid order by RESIM_NO ASC");
const QString kOwnPictureCount =
    QStringLiteral("select count(*) from image1 where PROTOKOL=:name and ifnull(ExamUid,'')=:uid");
const QString kNewestOwnPicture = QStringLiteral(
    "select top 1 * from image1 where PROTOKOL=:name and ifnull(ExamUid,'')=:uid order by RESIM_NO DESC");

// Opens `query` on `sql` with the examination's ID and identity.
void OpenOwn(TADOQuery* query, TADOConnection* connection, const QString& sql, const QString& id,
             const QString& examUid) {
  query->Close();
  query->SetConnection(connection);
  query->SQL()->SetText(sql);
  query->Parameters()->ParamByName(QStringLiteral("name"))->SetValue(id);
  query->Parameters()->ParamByName(QStringLiteral("uid"))->SetValue(examUid);
  query->Open();
}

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
  picture.PicUid = query->FieldByName(QStringLiteral("PicUid"))->AsString();
  if (safeId && endo::app::IsSafeFileName(picture.PicData)) picture.FilePath = folder + picture.PicData;
  return picture;
}

// A selected picture that left the window's examination since the strip
// showed it.
QString PictureNoLongerOwnText() {
  return QStringLiteral(
      "所选图像已不属于本检查（可能已随检查改用了新的内窥检查编号或已被删除），请刷新图像后重新选择！");
}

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
  // The window's examination's pictures: those of its identity, whoever
  // else stored pictures under the same ID.
  int count = 0;
  std::vector<TStripPicture> pictures;
  if (Connection() && Connection()->Connected()) pictures = OwnPicturesOf(id, TThumbnailStrip::MaxSlots, &count);
  if (count == 0) {
    strip_->Clear();
    return;
  }
  strip_->Rebuild(positions, pictures, count);
}

std::vector<TStripPicture> TForm1::OwnPicturesOf(const QString& id, int limit, int* count) {
  OpenOwn(ADOask, Connection(), kOwnPictureCount, id, examUid_);
  *count = ADOask->Fields().empty() ? 0 : ADOask->Fields().front()->AsInteger();
  ADOask->Close();
  std::vector<TStripPicture> pictures;
  if (*count == 0) return pictures;
  const bool safeId = endo::app::IsSafeExaminationId(id);
  const QString folder = PictureFolder(id);
  OpenOwn(ADOQuery1, Connection(), kOwnPictures, id, examUid_);
  for (ADOQuery1->First(); !ADOQuery1->Eof() && static_cast<int>(pictures.size()) < limit; ADOQuery1->Next())
    pictures.push_back(StripPictureOfRow(ADOQuery1, safeId, folder));
  ADOQuery1->Close();
  return pictures;
}

void TForm1::ShowNewestPicture() {
  const QString id = Edit6->text();
  if (id != stripExamination_ || !Connection() || !Connection()->Connected()) {
    SpeedButton12Click();
    return;
  }
  OpenOwn(ADOask, Connection(), kOwnPictureCount, id, examUid_);
  const int count = ADOask->Fields().empty() ? 0 : ADOask->Fields().front()->AsInteger();
  ADOask->Close();
  OpenOwn(ADOQuery1, Connection(), kNewestOwnPicture, id, examUid_);
  const bool found = !ADOQuery1->Eof();
  TStripPicture newest;
  if (found) newest = StripPictureOfRow(ADOQuery1, endo::app::IsSafeExaminationId(id), PictureFolder(id));
  ADOQuery1->Close();
  if (!found || !strip_->Append(newest, count)) SpeedButton12Click();
}

bool TForm1::PictureIsOwn(const QString& picUid) {
  if (picUid.isEmpty() || !Connection() || !Connection()->Connected()) return false;
  TADOQuery row;
  row.SetConnection(Connection());
  row.SQL()->SetText(
      QStringLiteral("select count(*) from image1 where PicUid=:pic and PROTOKOL=:name and ifnull(ExamUid,'')=:uid"));
  row.Parameters()->ParamByName(QStringLiteral("pic"))->SetValue(picUid);
  row.Parameters()->ParamByName(QStringLiteral("name"))->SetValue(Edit6->text());
  row.Parameters()->ParamByName(QStringLiteral("uid"))->SetValue(examUid_);
  row.Open();
  return !row.Fields().empty() && row.Fields().front()->AsLargeInt() > 0;
}

bool TForm1::SelectedPicturesAreOwn() {
  for (int n : strip_->SelectedSlots())
    if (!PictureIsOwn(strip_->Picture(n).PicUid)) {
      MessageDlg(PictureNoLongerOwnText(), mtWarning, mbOK, this);
      SpeedButton12Click();
      return false;
    }
  return true;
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
        endo::app::StorePictureUnit(ADOQuery1, folder, id, bytes, QDateTime(QDate::currentDate(), QTime(0, 0)), 5,
                                    ExaminationOwnerOf(id));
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
  QStringList picUids;
  for (int n : selected) picUids << strip_->Picture(n).PicUid;
  DeletePictures(id, picUids);
  SpeedButton12Click();
}

bool TForm1::DeletePictures(const QString& id, const QStringList& picUids) {
  using endo::app::PendingRemoval;
  // The pictures found under the ID, by identity: the window's own are set
  // aside, with what their files held; those of another examination are
  // not this window's to delete.
  struct Removed {
    QString picUid, examUid, digest;
  };
  std::vector<Removed> removed;
  QStringList others;
  // The files are set aside first, the rows go in one transaction, and only
  // then the files are removed: a kill at any step leaves what the recovery
  // pass finishes (rows gone) or puts back (rows kept).
  std::optional<PendingRemoval> files;
  const bool safeId = endo::app::IsSafeExaminationId(id);
  try {
    files.emplace(PendingRemoval::Action::Delete);
    OpenQuery(ADOQuery1, kPicturesOfExam, id);
    for (const QString& picUid : picUids) {
      if (picUid.isEmpty() || !ADOQuery1->Locate(QStringLiteral("PicUid"), picUid)) continue;
      const QString name = ADOQuery1->FieldByName(QStringLiteral("picdata"))->AsString();
      const QString examUid = ADOQuery1->FieldByName(QStringLiteral("ExamUid"))->AsString();
      if (examUid != examUid_) {
        others << name;
        continue;
      }
      const bool plain = safeId && endo::app::IsSafeFileName(name);
      removed.push_back({picUid, examUid, plain ? endo::app::FileDigest(PictureFolder(id) + name) : QString()});
      if (plain) files->Take(endo::app::PictureFolderRelative(id) + '/' + name);
    }
    ADOQuery1->Close();
  } catch (...) {
    ADOQuery1->Close();
    if (files) files->Restore();
    endo::RethrowInUserWords(QStringLiteral("删除图像"), endo::app::PictureFolderConcerned(id));
  }
  if (!others.isEmpty()) {
    files->Restore();
    MessageDlg(QStringLiteral("所选图像中有不属于本检查的图像（内窥检查编号“%1”下另一检查的图像），图像未删除！\n%2")
                   .arg(id, others.join(QLatin1Char('\n'))),
               mtWarning, mbOK, this);
    return false;
  }
  endo::CrashPoint("delete-pictures.taken");

  ADOask->Close();
  ADOask->SetConnection(Connection());
  ADOask->SQL()->SetText(
      QStringLiteral("delete from image1 where PicUid=:pic and PROTOKOL=:name and ifnull(ExamUid,'')=:uid"));
  bool gone = false;  // a picture left the examination since it was read
  Connection()->BeginTrans();
  try {
    for (const Removed& picture : removed) {
      ADOask->Parameters()->ParamByName(QStringLiteral("pic"))->SetValue(picture.picUid);
      ADOask->Parameters()->ParamByName(QStringLiteral("name"))->SetValue(id);
      ADOask->Parameters()->ParamByName(QStringLiteral("uid"))->SetValue(examUid_);
      if (ADOask->ExecSQL() == 0) {
        gone = true;
        break;
      }
      endo::app::RememberRemovedPicture(*Connection(), picture.picUid, picture.examUid, picture.digest);
    }
    if (gone)
      Connection()->RollbackTrans();
    else
      Connection()->CommitTrans();
  } catch (...) {
    if (Connection()->InTransaction()) Connection()->RollbackTrans();
    files->Restore();
    endo::RethrowInUserWords(QStringLiteral("删除图像"), QStringLiteral("表 image1"));
  }
  if (gone) {
    // It moved with its record to another ID, or was deleted, since it was
    // read above: its file goes back, and nothing is deleted.
    files->Restore();
    MessageDlg(PictureNoLongerOwnText(), mtWarning, mbOK, this);
    return false;
  }
  endo::CrashPoint("delete-pictures.committed");
  const QStringList refused = files->Finish();
  if (!refused.isEmpty())
    MessageDlg(QStringLiteral("不能将图像移入回收站，图像文件未删除：\n") + refused.join(QLatin1Char('\n')), mtError,
               mbOK, this);
  return true;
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
  if (!SelectedPicturesAreOwn()) return;
  const TStripPicture& picture = strip_->Picture(selected.front());
  endo::app::DecodedPicture decoded;
  if (picture.FilePath.isEmpty() || !endo::app::DecodePictureFile(picture.FilePath, &decoded)) {
    MessageDlg(QStringLiteral("图像文件不能读取！\n") + picture.FilePath, mtError, mbOK, this);
    return;
  }
  // A file of this window and this edit: another program's edit, or an
  // earlier one of this window still open, never writes over it, and its
  // return never reads another's.
  QString exchange;
  try {
    exchange = endo::app::NewOwnFile(QStringLiteral("pic.bmp"));
    endo::app::WriteFileAtomically(exchange, endo::app::EncodeImage(decoded.image, "BMP"));
  } catch (const std::exception& e) {
    endo::app::RemoveOwnUse(exchange);
    // The picture by its own name: the exchange file is ours.
    MessageDlg(endo::FailureMessage(QStringLiteral("准备编辑图像"),
                                    QStringLiteral("图像 ") + QFileInfo(picture.FilePath).fileName(), e),
               mtError, mbOK, this);
    return;
  }
  editorResimNo_ = picture.ResimNo;
  editorPicUid_ = picture.PicUid;
  editorExchange_ = exchange;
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
    const bool changed = QFileInfo(editorExchange_).lastModified() != editorFileTime_;
    finished = active && !running && (editorLeftApp_ || changed);
  }
  if (!finished) return;

  Timer2->stop();
  editorResimNo_ = 0;
  const QString picUid = editorPicUid_;
  editorPicUid_.clear();
  const QString exchange = editorExchange_;
  editorExchange_.clear();
  QString id;
  QString name;
  try {
    // The picture that was sent, found by its identity wherever it lies
    // now: it may have moved with its examination to another ID, and the
    // window may show another examination by now.
    TADOQuery row;
    row.SetConnection(Connection());
    row.SQL()->SetText(QStringLiteral("select PROTOKOL, PicData from image1 where PicUid=:pic"));
    row.Parameters()->ParamByName(QStringLiteral("pic"))->SetValue(picUid);
    if (!picUid.isEmpty()) row.Open();
    if (picUid.isEmpty() || row.Eof()) {
      TellEditedPictureGone(exchange);
      SpeedButton12Click();
      return;
    }
    id = row.Fields().at(0)->AsString();
    name = row.Fields().at(1)->AsString();
    row.Close();
    if (!endo::app::IsSafeExaminationId(id) || !endo::app::IsSafeFileName(name))
      throw Exception(QStringLiteral("图像记录中的文件名不能使用").toStdString());
    endo::app::DecodedPicture edited;
    if (!endo::app::DecodePictureFile(exchange, &edited))
      throw Exception(QStringLiteral("编辑后的图像不能读取").toStdString());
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
    TellEditedPictureNotStored(exchange, name, e);
    return;
  }
  endo::app::RemoveOwnUse(exchange);
  SpeedButton12Click();
}

namespace {

// Moves the edited picture out of this program's own folder, which goes
// when the program ends, into the recovery folder under `name`; returns
// where it is now.
QString KeepEditedPicture(const QString& exchange, const QString& name) {
  QString unused;
  const QString moved = endo::app::MoveIntoRecoveryFolder(exchange, name, &unused);
  return moved.isEmpty() ? exchange : moved;
}

}  // namespace

void TForm1::TellEditedPictureGone(const QString& exchange) {
  const QString kept = KeepEditedPicture(exchange, QStringLiteral("edited.bmp"));
  MessageDlg(QStringLiteral("编辑的图像已被删除，编辑结果未保存到图像库！编辑后的图像保存在：\n") +
                 QDir::toNativeSeparators(kept),
             mtWarning, mbOK, this);
}

void TForm1::TellEditedPictureNotStored(const QString& exchange, const QString& name, const std::exception& e) {
  const QString kept =
      KeepEditedPicture(exchange, name.isEmpty() ? QStringLiteral("edited.bmp")
                                                 : QFileInfo(name).completeBaseName() + QStringLiteral(".bmp"));
  const QString concerned = name.isEmpty() ? QString() : QStringLiteral("图像 ") + name;
  MessageDlg(endo::FailureMessage(QStringLiteral("更新编辑后的图像"), concerned, e) +
                 QStringLiteral("\n原图像未改变，编辑后的图像保存在：\n") + QDir::toNativeSeparators(kept),
             mtError, mbOK, this);
}
