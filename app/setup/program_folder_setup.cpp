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

QString ReadText(const QString& path) {
  QFile f(path);
  errno = 0;
  if (!f.open(QIODevice::ReadOnly)) ThrowUnreadable(path, errno);
  return QString::fromUtf8(f.readAll());
}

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
  QFile in(source);
  errno = 0;
  if (!in.open(QIODevice::ReadOnly)) ThrowUnreadable(source, errno);
  const QByteArray bytes = in.readAll();
  try {
    endo::WriteFileAtomically(root + relative, bytes);
  } catch (...) {
    RethrowAsStep(QStringLiteral("复制文件"), QStringLiteral("文件 ") + relative);
  }
}

// The SHA-256 sums (hex) listed in the shipped Print/superseded.sha256: the
// examination templates of earlier versions. None when there is no list.
QSet<QByteArray> SupersededTemplates(const QString& resources) {
  QSet<QByteArray> sums;
  QFile list(resources + QStringLiteral("Print/superseded.sha256"));
  if (!list.exists()) return sums;
  errno = 0;
  if (!list.open(QIODevice::ReadOnly)) ThrowUnreadable(list.fileName(), errno);
  for (const QByteArray& line : list.readAll().split('\n')) {
    const QByteArray sum = line.trimmed().toLower();
    if (!sum.isEmpty() && !sum.startsWith('#')) sums.insert(sum);
  }
  return sums;
}

// The SHA-256 sum (hex) of a file of the program folder.
QByteArray Sha256Of(const QString& path) {
  QFile file(path);
  errno = 0;
  if (!file.open(QIODevice::ReadOnly)) ThrowUnreadable(path, errno);
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&file);
  return hash.result().toHex();
}

}  // namespace

QString DefaultResourcesFolder() { return QStringLiteral(ENDO_RESOURCES_DIR); }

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
      if (superseded.contains(Sha256Of(root + relative))) {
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
