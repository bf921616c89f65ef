#include "app/setup/program_folder_setup.h"

#include <sqlite3.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cerrno>

#include "platform/base/atomic_file.h"
#include "platform/base/exception.h"
#include "platform/base/failure_code.h"
#include "platform/core/atomic_file_qt.h"
#include "platform/core/failure_words.h"
#include "platform/db/ado.h"
#include "platform/db/database_file.h"
#include "report/model/rm_report.h"
#include "report/model/rm_views.h"

namespace endo::setup {
namespace {

// A shipped file that cannot be read, by the system's code.
[[noreturn]] void ThrowUnreadable(const QString& path, int error) {
  if (error == 0) error = EIO;  // a failure the system gave no code for
  throw Coded<Exception>(QStringLiteral("无法读取文件：%1（%2）")
                             .arg(QDir::toNativeSeparators(path), ReadReasonWords(error))
                             .toStdString(),
                         {error, 0}, (QStringLiteral("文件 ") + QDir::toNativeSeparators(path)).toStdString());
}

// A folder of the program folder that cannot be made, by the system's code.
[[noreturn]] void ThrowFolderNotMade(const QString& path, int error) {
  if (error == 0) error = EIO;
  throw Coded<Exception>(QStringLiteral("无法创建文件夹：%1（%2）")
                             .arg(QDir::toNativeSeparators(path), ReasonWords({error, 0}))
                             .toStdString(),
                         {error, 0}, (QStringLiteral("文件夹 ") + QDir::toNativeSeparators(path)).toStdString());
}

void MakeFolder(const QString& path) {
  errno = 0;
  if (!QDir().mkpath(path)) ThrowFolderNotMade(path, errno);
}

QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  errno = 0;
  if (!f.open(QIODevice::ReadOnly)) ThrowUnreadable(path, errno);
  errno = 0;
  QByteArray bytes = f.readAll();
  if (f.error() != QFileDevice::NoError) ThrowUnreadable(path, errno);
  return bytes;
}

QString ReadText(const QString& path) { return QString::fromUtf8(ReadBytes(path)); }

QString Slash(const QString& folder) { return folder.endsWith('/') ? folder : folder + '/'; }

// The schema's indexes on a database made before they were in it.
void AddMissingIndexes(const QString& database, const QStringList& schema) {
  TADOConnection connection;
  connection.SetConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + database +
                                 QStringLiteral(";Jet OLEDB:Database Password=") +
                                 QString::fromLatin1(kDatabasePassword));
  connection.Open();
  for (const QString& sql : schema)
    if (sql.startsWith(QLatin1String("CREATE INDEX IF NOT EXISTS"), Qt::CaseInsensitive)) connection.Execute(sql);
}

// Inside a catch block: raises the failure again as the failure of `step`
// on `concerned`, in the user's words ("复制文件失败：磁盘已满（文件
// Sys.ini）"). A statement of the shipped scripts that the database refuses
// keeps the database's own words: they name what is wrong in the script.
[[noreturn]] void RethrowAsStep(const QString& step, const QString& concerned) {
  const FailureCode code = CodeOfCurrent();
  if (code.error == 0 && (code.sqlite & 0xFF) == SQLITE_ERROR) throw;
  RethrowInUserWords(step, concerned);
}

// Copies a shipped file into the program folder, to `relative` there; the
// target appears whole or not at all.
void CopyFile(const QString& source, const QString& root, const QString& relative) {
  const QByteArray bytes = ReadBytes(source);
  try {
    endo::WriteFileAtomically(root + relative, bytes);
  } catch (...) {
    RethrowAsStep(QStringLiteral("复制文件"), QStringLiteral("文件 ") + relative);
  }
}

QByteArray Sha256(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// What the report reads from a template's bytes, the engine's object
// classes known (TRMReport::TemplateContent).
QByteArray ContentOf(const QByteArray& bytes) {
  static const bool registered = [] {
    RMRegisterStandardViews();
    return true;
  }();
  (void)registered;
  return TRMReport::TemplateContent(bytes);
}

// The SHA-256 sums (hex) listed in the shipped Print/superseded.sha256: the
// examination templates of earlier versions, each by the sum of its file
// and by the sum of what the report reads from it. None when there is no
// list.
QSet<QByteArray> SupersededTemplates(const QString& resources) {
  QSet<QByteArray> sums;
  const QString list = resources + QStringLiteral("Print/superseded.sha256");
  if (!QFileInfo::exists(list)) return sums;
  for (const QByteArray& line : ReadBytes(list).split('\n')) {
    const QByteArray sum = line.trimmed().toLower();
    if (!sum.isEmpty() && !sum.startsWith('#')) sums.insert(sum);
  }
  return sums;
}

// Whether a program folder's template (Have) is one this program shipped,
// the one shipped now (Shipped) or an earlier one in Superseded, that nobody
// changed since: its bytes are those of an earlier template, or the report
// reads from it what it reads from one of them. The designer lays its bands
// across the page whenever it draws them, so a template opened and saved
// there without a change may differ from the shipped file in that alone.
bool IsShippedUnchanged(const QByteArray& have, const QByteArray& shipped, const QSet<QByteArray>& superseded) {
  if (superseded.contains(Sha256(have))) return true;
  const QByteArray content = ContentOf(have);
  if (content.isEmpty()) return false;  // not a template the report reads: the user's
  return superseded.contains(Sha256(content)) || content == ContentOf(shipped);
}

}  // namespace

QString DefaultResourcesFolder() { return QStringLiteral(ENDO_RESOURCES_DIR); }

QByteArray TemplateContentSum(const QByteArray& bytes) {
  const QByteArray content = ContentOf(bytes);
  return content.isEmpty() ? QByteArray() : Sha256(content);
}

QString DataLinkConnectionString() {
  return QStringLiteral(
             "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=data\\data.mdb;Persist Security Info=False;"
             "Jet OLEDB:Database Password=") +
         QString::fromLatin1(kDatabasePassword);
}

QStringList SplitScript(const QString& script) {
  QStringList statements;
  QString current;
  for (const QString& raw : script.split('\n')) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1String("--"))) continue;
    current += (current.isEmpty() ? QString() : QStringLiteral("\n")) + line;
    if (line.endsWith(';')) {
      current.chop(1);
      statements << current;
      current.clear();
    }
  }
  if (!current.trimmed().isEmpty()) statements << current;
  return statements;
}

void CreateDatabase(const QString& file, const QStringList& statements, const QString& password) {
  if (QFileInfo::exists(file))
    throw Exception(QStringLiteral("数据库文件已存在：%1").arg(QDir::toNativeSeparators(file)).toStdString());
  QDir().mkpath(QFileInfo(file).absolutePath());
  // Built under a temporary name beside the target and renamed when complete,
  // so that an interrupted set-up never leaves a half-built database that the
  // next run would keep. The database engine makes its own file there.
  AtomicFile staged(QFile::encodeName(file).toStdString());
  const QString building = QFile::decodeName(QByteArray::fromStdString(staged.TemporaryName()));
  QFile::remove(building);
  // The layer opens existing databases only: make an empty one first.
  endo::db::CreateDatabaseFile(building);
  {
    TADOConnection connection;
    connection.SetConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + building);
    connection.Open();
    connection.BeginTrans();
    for (const QString& sql : statements) connection.Execute(sql);
    connection.CommitTrans();
    if (!password.isEmpty()) connection.SetDatabasePassword(password);
    connection.Close();
  }
  staged.Commit();
}

QStringList SchemaStatements(const QString& resourcesFolder) {
  return SplitScript(ReadText(Slash(resourcesFolder) + QStringLiteral("schema.sql")));
}

void CreateExaminationTables(TADOConnection& connection, bool withRights) {
  for (const QString& sql : SchemaStatements()) connection.Execute(sql);
  if (!withRights)
    for (int i = 1; i <= 14; ++i) connection.Execute(QStringLiteral("ALTER TABLE username DROP COLUMN other%1").arg(i));
}

PrepareResult PrepareProgramFolder(const QString& programFolder, const QString& resourcesFolder) {
  PrepareResult result;
  const QString root = Slash(QDir(programFolder).absolutePath());
  const QString res = Slash(resourcesFolder);
  MakeFolder(root);

  for (const char* folder : {"data", "Picture", "Temp", "Back", "Back/Picture", "Email", "Video", "Print", "skins"}) {
    const QString path = root + QLatin1String(folder);
    if (QFileInfo(path).isDir()) {
      result.kept << QLatin1String(folder);
    } else {
      MakeFolder(path);
      result.created << QLatin1String(folder);
    }
  }

  // Default files, copied byte for byte (the ini files are GB18030 already).
  for (const char* name : {"Sys.ini", "color.ini", "Varen.udl"}) {
    const QString target = root + QLatin1String(name);
    if (QFileInfo::exists(target)) {
      result.kept << QLatin1String(name);
      continue;
    }
    CopyFile(res + QStringLiteral("program/") + QLatin1String(name), root, QLatin1String(name));
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    result.created << QLatin1String(name);
  }

  // The skins the program ships.
  for (const QFileInfo& skin :
       QDir(res + QStringLiteral("skins")).entryInfoList({QStringLiteral("*.skn")}, QDir::Files)) {
    const QString relative = QStringLiteral("skins/") + skin.fileName();
    if (QFileInfo::exists(root + relative)) {
      result.kept << relative;
    } else {
      CopyFile(skin.filePath(), root, relative);
      result.created << relative;
    }
  }

  // The report templates of the examination report. One that an earlier
  // version shipped, unchanged since, gives way to the one shipped now; one
  // changed in the designer is the user's and stays.
  const QSet<QByteArray> superseded = SupersededTemplates(res);
  for (const QFileInfo& printTemplate :
       QDir(res + QStringLiteral("Print")).entryInfoList({QStringLiteral("*.rmf")}, QDir::Files)) {
    const QString relative = QStringLiteral("Print/") + printTemplate.fileName();
    if (QFileInfo::exists(root + relative)) {
      const QByteArray have = ReadBytes(root + relative);
      const QByteArray shipped = ReadBytes(printTemplate.filePath());
      if (have != shipped && IsShippedUnchanged(have, shipped, superseded)) {
        CopyFile(printTemplate.filePath(), root, relative);
        result.replaced << relative;
      } else {
        result.kept << relative;
      }
    } else {
      CopyFile(printTemplate.filePath(), root, relative);
      result.created << relative;
    }
  }

  const QString database = root + QStringLiteral("data/data.mdb");
  const QString databaseConcerned = QStringLiteral("文件 data/data.mdb");
  if (QFileInfo::exists(database)) {
    const QStringList schema = SchemaStatements(res);
    try {
      AddMissingIndexes(database, schema);
    } catch (...) {
      RethrowAsStep(QStringLiteral("更新数据库"), databaseConcerned);
    }
    result.kept << QStringLiteral("data/data.mdb");
  } else {
    QStringList statements = SchemaStatements(res);
    statements << SplitScript(ReadText(res + QStringLiteral("defaults.sql")));
    // Thumbnail slots: four columns of 204x154 frames with their caption line.
    for (int n = 0; n < kPicSlots; ++n)
      statements << QStringLiteral("INSERT INTO Pic (image_left, image_top) VALUES (%1, %2)")
                        .arg(2 + (n % 4) * 210)
                        .arg((n / 4) * 176);
    try {
      CreateDatabase(database, statements, QString::fromLatin1(kDatabasePassword));
    } catch (...) {
      RethrowAsStep(QStringLiteral("建立数据库"), databaseConcerned);
    }
    result.created << QStringLiteral("data/data.mdb");
  }
  return result;
}

}  // namespace endo::setup
