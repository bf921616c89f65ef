#include "app/data/exam_store.h"

#include <QDir>
#include <QFileInfo>
#include <initializer_list>
#include <optional>

#include "app/data/examination_identity.h"
#include "app/data/examination_owner.h"
#include "app/data/store_files.h"
#include "app/data/store_recovery.h"
#include "platform/base/crash_point.h"
#include "platform/base/exception.h"
#include "platform/core/failure_words.h"
#include "platform/core/ini_file.h"
#include "platform/core/message_box.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"
#include "platform/db/fields.h"

namespace endo::app {

QString FormatExaminationId(const QDate& date, qint64 maxIndex) {
  return date.toString(QStringLiteral("yyyyMMdd")) + '-' + QString::number(maxIndex + 1);
}

namespace {

qint64 CountRows(TADOConnection* connection, const QString& sql, const QString& id) {
  TADOQuery query;
  query.SetConnection(connection);
  query.SQL()->SetText(sql);
  query.Parameters()->ParamByName(QStringLiteral("name"))->SetValue(id);
  query.Open();
  return query.Fields().empty() ? 0 : query.Fields().front()->AsLargeInt();
}

// Whether an examination already owns the ID: its record, pictures or
// picture folder (pictures imported into a record not saved yet, or a
// folder left behind).
bool IdInUse(TADOConnection* connection, const QString& id) {
  return CountRows(connection, QStringLiteral("select count(*) from data where ID=:name"), id) > 0 ||
         CountRows(connection, QStringLiteral("select count(*) from image1 where PROTOKOL=:name"), id) > 0 ||
         QFileInfo::exists(PictureRoot() + id);
}

bool ForbiddenInFileName(QChar c) {
  return c == '/' || c == '\\' || c == ':' || c.unicode() < 0x20 || c.unicode() == 0x7F;
}

// Names the picture store gives its own files and folders: hidden ones
// (copy temporaries, ".pending", a disk's trash), a disk's "lost+found",
// pictures whose row has not committed and atomic writes' temporaries. A
// row naming one would lose its file to the store's next repair.
bool ReservedByStore(const QString& name) {
  return IsDiskOwnEntry(name) || IsPendingName(name) || IsStoreTemporary(name);
}

// One integer setting of a section: its key and the member holding it.
template <class Settings>
struct IntegerKey {
  const char* key;
  int Settings::*member;
};

// Reads each key of the section into its member; a missing key keeps the
// member's initial value.
template <class Settings>
Settings ReadIntegers(const TIniFile& ini, const QString& section, std::initializer_list<IntegerKey<Settings>> keys) {
  Settings settings;
  for (const IntegerKey<Settings>& k : keys)
    settings.*k.member = ini.ReadInteger(section, QString::fromLatin1(k.key), settings.*k.member);
  return settings;
}

}  // namespace

QString NextExaminationId(TADOConnection* connection, const QDate& today) {
  TADOQuery query;
  query.SetConnection(connection);
  query.SQL()->Add(QStringLiteral("select max(index) from data"));
  query.Open();
  // An empty table gives a Null maximum, which reads as 0.
  qint64 number = query.Fields().empty() ? 0 : query.Fields().front()->AsLargeInt();
  query.Close();
  QString id = FormatExaminationId(today, number);
  while (IdInUse(connection, id)) id = FormatExaminationId(today, ++number);
  return id;
}

bool IsSafeFileName(const QString& name) {
  if (name.isEmpty() || name.toUtf8().size() > 255) return false;
  if (name != name.trimmed()) return false;
  if (name == QLatin1String(".") || name.contains(QLatin1String(".."))) return false;
  for (const QChar c : name) {
    if (ForbiddenInFileName(c)) return false;
  }
  return !ReservedByStore(name);
}

QString MakeSafeFileName(const QString& text, int maxBytes) {
  QString name;
  for (const QChar c : text) name += ForbiddenInFileName(c) ? QChar('_') : c;
  name.replace(QLatin1String(".."), QLatin1String("_"));
  name = name.trimmed();
  while (!name.isEmpty() && name.toUtf8().size() > maxBytes) name.chop(1);
  name = name.trimmed();
  if (name.isEmpty() || name == QLatin1String(".")) name = QStringLiteral("_");
  // A name the store keeps for itself loses its mark: the leading dot, or
  // the dot of its suffix ("x.pending", "x.~0123abcd"), or the '+'.
  if (name.startsWith(QLatin1Char('.'))) name[0] = QLatin1Char('_');
  if (IsPendingName(name) || IsStoreTemporary(name)) name[name.lastIndexOf(QLatin1Char('.'))] = QLatin1Char('_');
  if (name == QLatin1String("lost+found")) name = QStringLiteral("lost_found");
  return name;
}

bool IsSafeExaminationId(const QString& id) { return id.size() <= 100 && IsSafeFileName(id); }

void CheckSafeExaminationId(const QString& id) {
  if (!IsSafeExaminationId(id))
    throw Exception(QStringLiteral("内窥检查编号“%1”不能用作图像文件夹名").arg(id).toStdString());
}

QString StorePath(const QString& path) { return QDir::isAbsolutePath(path) ? path : endo::ProgramPath(path); }

QString PictureRoot() { return endo::ProgramPath(QStringLiteral("Picture/")); }

QString PictureFolder(const QString& id) {
  CheckSafeExaminationId(id);
  return PictureRoot() + id + '/';
}

QString PictureFileName(const QString& id, qint64 resimNo) { return id + '-' + QString::number(resimNo) + ".jpg"; }

QString PicturePath(const QString& id, const QString& picData) { return PictureFolder(id) + picData; }

QString TempFolder() { return endo::ProgramPath(QStringLiteral("Temp/")); }
QString BackFolder() { return endo::ProgramPath(QStringLiteral("Back/")); }
QString EmailFolder() { return endo::ProgramPath(QStringLiteral("Email/")); }
QString VideoFolder() { return endo::ProgramPath(QStringLiteral("Video/")); }
QString PrintFolder() { return endo::ProgramPath(QStringLiteral("Print/")); }
QString SkinsFolder() { return endo::ProgramPath(QStringLiteral("skins/")); }
QString DatabaseFile() { return endo::ProgramPath(QStringLiteral("data/data.mdb")); }
QString SysIniFile() { return endo::ProgramPath(QStringLiteral("Sys.ini")); }
QString ColorIniFile() { return endo::ProgramPath(QStringLiteral("color.ini")); }
QString OkDemoIniName() { return QStringLiteral("OkDemo.ini"); }

QString MakePictureFolder(const QString& id) {
  const QString folder = PictureFolder(id);
  if (const int err = MakeFolders(folder))
    throw Coded<Exception>("Cannot create folder " + folder.toStdString(), {err, 0});
  return folder;
}

int MarkColor(int index) {
  static const int kRgb[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                  {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                  {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                  {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  if (index < 0 || index > 15) return 0;
  return kRgb[index][0] | (kRgb[index][1] << 8) | (kRgb[index][2] << 16);
}

int StripRows() { return TIniFile(SysIniFile()).ReadInteger(QStringLiteral("Skins"), QStringLiteral("Picture"), 2); }

QString CaptureShape(const QString& Default) {
  return TIniFile(SysIniFile()).ReadString(QStringLiteral("picture"), QStringLiteral("size"), Default);
}

CustomRect CaptureCustomRect() {
  return ReadIntegers<CustomRect>(
      TIniFile(SysIniFile()), QStringLiteral("picture"),
      {{"x0", &CustomRect::x0}, {"x1", &CustomRect::x1}, {"y0", &CustomRect::y0}, {"y1", &CustomRect::y1}});
}

VideoSettings ReadVideoSettings() {
  using V = VideoSettings;
  return ReadIntegers<V>(TIniFile(ColorIniFile()), QStringLiteral("Video"),
                         {{"W", &V::W},
                          {"H", &V::H},
                          {"RED", &V::RED},
                          {"GREEN", &V::GREEN},
                          {"Blue", &V::Blue},
                          {"Input", &V::Input},
                          {"Drive", &V::Drive},
                          {"Top", &V::Top},
                          {"Left", &V::Left},
                          {"BM", &V::BM}});
}

QString PresetSectionName(int number) {
  static const char* const kDigits[] = {"", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  if (number < 1 || number > 30) return QString();
  QString n;
  const int tens = number / 10, units = number % 10;
  if (tens > 1) n += QString::fromUtf8(kDigits[tens]);
  if (tens >= 1) n += QStringLiteral("十");
  n += QString::fromUtf8(kDigits[units]);
  return QStringLiteral("伪彩") + n;
}

ColorPreset ReadColorPreset(int number) {
  const QString section = PresetSectionName(number);
  if (section.isEmpty()) return ColorPreset();
  return ReadIntegers<ColorPreset>(
      TIniFile(ColorIniFile()), section,
      {{"Red", &ColorPreset::Red}, {"Green", &ColorPreset::Green}, {"Blue", &ColorPreset::Blue}});
}

OkDemoSettings ReadOkDemoSettings() {
  using O = OkDemoSettings;
  return ReadIntegers<O>(TIniFile(OkDemoIniName()), QStringLiteral("Init"),
                         {{"Centerize", &O::Centerize},
                          {"MatchClient", &O::MatchClient},
                          {"ClientWidth", &O::ClientWidth},
                          {"ClientHeight", &O::ClientHeight},
                          {"MakeMirror", &O::MakeMirror}});
}

QString PictureFolderRelative(const QString& id) {
  CheckSafeExaminationId(id);
  return QStringLiteral("Picture/") + id;
}

QString PictureFolderConcerned(const QString& id) {
  return QStringLiteral("图像文件夹 ") + QDir::toNativeSeparators(PictureFolderRelative(id));
}

void ShowRefusedTrash(const QStringList& refused, QWidget* parent) {
  for (const QString& item : refused)
    MessageDlg(QStringLiteral("不能将图像文件夹移入回收站，文件夹未删除：\n") + item, mtError, mbOK, parent);
}

namespace {

// The second half of deleting an examination: with its files set aside
// (`files`, when there are any), `deleteRows` runs in one transaction; the
// files go back when it fails, and to the trash once it committed. Returns
// what the trash refused.
QStringList DeleteRowsThenFiles(TADOConnection* connection, std::optional<PendingRemoval>& files,
                                const std::function<void()>& deleteRows) {
  CrashPoint("delete-examination.taken");
  connection->BeginTrans();
  try {
    deleteRows();
    connection->CommitTrans();
  } catch (...) {
    if (connection->InTransaction()) connection->RollbackTrans();
    if (files) files->Restore();
    endo::RethrowInUserWords(QStringLiteral("删除检查记录"), QStringLiteral("表 data、image1"));
  }
  CrashPoint("delete-examination.committed");
  return files ? files->Finish() : QStringList();
}

}  // namespace

QStringList DeleteExaminationUnit(TADOConnection* connection, const QString& id,
                                  const std::function<void()>& deleteRows) {
  // Only ever Picture/<id> with a checked id; an examination without a
  // folder needs no entry under ".pending/".
  std::optional<PendingRemoval> folder;
  try {
    if (IsSafeExaminationId(id) && QFileInfo(StorePath(PictureFolder(id))).isDir()) {
      folder.emplace(PendingRemoval::Action::Trash);
      folder->Take(PictureFolderRelative(id));
    }
  } catch (...) {
    if (folder) folder->Restore();
    endo::RethrowInUserWords(QStringLiteral("删除检查记录"), PictureFolderConcerned(id));
  }
  return DeleteRowsThenFiles(connection, folder, deleteRows);
}

namespace {

// Deletes the picture rows of examination `examUid` under `id`.
void DeletePictureRowsOf(TADOConnection* connection, const QString& id, const QString& examUid) {
  TADOQuery pictures;
  pictures.SetConnection(connection);
  pictures.SQL()->SetText(QStringLiteral("delete from image1 where PROTOKOL=:id and ifnull(ExamUid,'')=:uid"));
  pictures.Parameters()->ParamByName(QStringLiteral("id"))->SetValue(id);
  pictures.Parameters()->ParamByName(QStringLiteral("uid"))->SetValue(examUid);
  pictures.ExecSQL();
}
// The file names of the picture rows of examination `examUid` under `id`.
QStringList PictureNamesOf(TADOConnection* connection, const QString& id, const QString& examUid) {
  TADOQuery pictures;
  pictures.SetConnection(connection);
  pictures.SQL()->SetText(QStringLiteral("select PicData from image1 where PROTOKOL=:id and ifnull(ExamUid,'')=:uid"));
  pictures.Parameters()->ParamByName(QStringLiteral("id"))->SetValue(id);
  pictures.Parameters()->ParamByName(QStringLiteral("uid"))->SetValue(examUid);
  pictures.Open();
  QStringList names;
  for (; !pictures.Eof(); pictures.Next()) names << pictures.Fields().front()->AsString();
  return names;
}

}  // namespace

QStringList DeleteExaminationOf(TADOConnection* connection, const QString& id, const QString& examUid,
                                const std::function<void()>& deleteRecord) {
  const auto deleteRows = [&] {
    // An import of a backup that still holds it does not bring it back
    // (remembered while its record can still say whose it was).
    RememberRemovedExamination(*connection, examUid, id);
    deleteRecord();
    DeletePictureRowsOf(connection, id, examUid);
  };
  if (!AnotherExaminationUnder(connection, id, examUid)) {
    return DeleteExaminationUnit(connection, id, [&] {
      deleteRows();
      // Asked after the deletes: the transaction writes by then, so no
      // other program stores a picture under the ID before the commit.
      if (AnotherExaminationUnder(connection, id, examUid))
        throw Exception(
            QStringLiteral("内窥检查编号“%1”下刚保存了另一检查的资料，检查未删除，请重试！").arg(id).toStdString());
    });
  }
  // Another examination keeps the folder: only this one's files go, set
  // aside first and trashed after the commit.
  std::optional<PendingRemoval> files;
  try {
    files.emplace(PendingRemoval::Action::Trash);
    if (IsSafeExaminationId(id))
      for (const QString& name : PictureNamesOf(connection, id, examUid))
        if (IsSafeFileName(name)) files->Take(PictureFolderRelative(id) + QLatin1Char('/') + name);
  } catch (...) {
    if (files) files->Restore();
    endo::RethrowInUserWords(QStringLiteral("删除检查记录"), PictureFolderConcerned(id));
  }
  return DeleteRowsThenFiles(connection, files, deleteRows);
}

}  // namespace endo::app
