// Preparing a program folder: what is made, what is kept, and that a failed
// preparation leaves no partial file behind.
#include "app/setup/program_folder_setup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>

#include "platform/base/exception.h"
#include "platform/base/failure_code.h"

namespace {

using endo::setup::PrepareProgramFolder;
using testing::HasSubstr;

QStringList FilesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
std::string Listed(const QString& folder) { return FilesIn(folder).join(' ').toStdString(); }

void CopyResources(const QString& to) {
  const QString from = endo::setup::DefaultResourcesFolder();
  for (const QString& sub : {QString(), QStringLiteral("program"), QStringLiteral("skins")}) {
    ASSERT_TRUE(QDir().mkpath(to + '/' + sub));
    for (const QString& name : FilesIn(from + '/' + sub))
      ASSERT_TRUE(QFile::copy(from + '/' + sub + '/' + name, to + '/' + sub + '/' + name)) << name.toStdString();
  }
}

TEST(ProgramFolderSetup, MakesWhatIsMissingAndKeepsWhatExists) {
  QTemporaryDir dir;
  const QString root = dir.filePath("program");
  const auto first = PrepareProgramFolder(root, endo::setup::DefaultResourcesFolder());
  for (const char* made : {"data", "Picture", "Sys.ini", "color.ini", "Varen.udl", "data/data.mdb"})
    EXPECT_TRUE(first.created.contains(made)) << made;
  EXPECT_TRUE(first.kept.isEmpty());
  // Only the finished files are there: no temporary file beside them.
  EXPECT_EQ(Listed(root), "Sys.ini Varen.udl color.ini");
  EXPECT_EQ(Listed(root + "/data"), "data.mdb");
  // The examination report templates, with and without the diagram.
  QStringList templates;
  for (const char* kind : {"A4-", "TA4-"})
    for (int n = 0; n <= 8; ++n) templates << QString::fromLatin1(kind) + QString::number(n) + ".rmf";
  templates.sort();
  EXPECT_EQ(FilesIn(root + "/Print"), templates);
  EXPECT_TRUE(first.created.contains("Print/TA4-2.rmf"));

  const auto second = PrepareProgramFolder(root, endo::setup::DefaultResourcesFolder());
  EXPECT_TRUE(second.created.isEmpty());
  EXPECT_TRUE(second.kept.contains("data/data.mdb"));
}

TEST(ProgramFolderSetup, AFailedBuildLeavesNoDatabase) {
  QTemporaryDir dir;
  const QString resources = dir.filePath("resources");
  CopyResources(resources);
  {
    QFile broken(resources + "/defaults.sql");
    ASSERT_TRUE(broken.open(QIODevice::Append));
    broken.write("INSERT INTO no_such_table VALUES (1);\n");
  }
  const QString root = dir.filePath("program");
  try {
    PrepareProgramFolder(root, resources);
    ADD_FAILURE() << "a broken script built a database";
  } catch (const Exception& e) {
    EXPECT_THAT(e.what(), HasSubstr("no_such_table"));
  }
  EXPECT_EQ(Listed(root + "/data"), "");

  // The next run builds it.
  QFile::remove(resources + "/defaults.sql");
  QFile::copy(endo::setup::DefaultResourcesFolder() + "/defaults.sql", resources + "/defaults.sql");
  EXPECT_TRUE(PrepareProgramFolder(root, resources).created.contains("data/data.mdb"));
}

TEST(ProgramFolderSetup, AShippedFileThatCannotBeReadIsNamed) {
  QTemporaryDir dir;
  const QString resources = dir.filePath("resources");
  CopyResources(resources);
  ASSERT_TRUE(QFile::remove(resources + "/program/color.ini"));
  const QString root = dir.filePath("program");
  try {
    PrepareProgramFolder(root, resources);
    ADD_FAILURE() << "a missing shipped file went unnoticed";
  } catch (const Exception& e) {
    EXPECT_EQ(QString::fromUtf8(e.what()), "无法读取文件：" + resources + "/program/color.ini（文件不存在）");
    EXPECT_EQ(endo::CodeOf(e).error, ENOENT);
  }
  EXPECT_FALSE(QFile::exists(root + "/color.ini"));
}

// A report template an earlier version shipped, never changed since, gives
// way to the one shipped now; one changed in the designer stays as it is,
// and a missing one is made.
TEST(ProgramFolderSetup, UnchangedEarlierTemplatesGiveWayToTheShippedOnes) {
  QTemporaryDir dir;
  const QString resources = dir.filePath("resources");
  CopyResources(resources);
  auto write = [](const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
  };
  auto read = [](const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
  };
  auto sum = [](const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
  };
  ASSERT_TRUE(QDir().mkpath(resources + "/Print"));
  for (const char* name : {"A4-1.rmf", "A4-2.rmf", "A4-3.rmf"})
    write(resources + "/Print/" + name, "now " + QByteArray(name));
  write(resources + "/Print/superseded.sha256",
        "# earlier templates\n" + sum("old A4-1.rmf") + "\n" + sum("old A4-2.rmf").toUpper() + "\n\n");
  const QString root = dir.filePath("program");
  ASSERT_TRUE(QDir().mkpath(root + "/Print"));
  write(root + "/Print/A4-1.rmf", "old A4-1.rmf");
  write(root + "/Print/A4-2.rmf", "old A4-2.rmf, changed in the designer");

  const auto first = PrepareProgramFolder(root, resources);
  EXPECT_EQ(read(root + "/Print/A4-1.rmf"), "now A4-1.rmf");
  EXPECT_EQ(read(root + "/Print/A4-2.rmf"), "old A4-2.rmf, changed in the designer");
  EXPECT_EQ(read(root + "/Print/A4-3.rmf"), "now A4-3.rmf");
  EXPECT_EQ(first.replaced, QStringList{"Print/A4-1.rmf"});
  EXPECT_TRUE(first.kept.contains("Print/A4-2.rmf"));
  EXPECT_TRUE(first.created.contains("Print/A4-3.rmf"));
  EXPECT_EQ(Listed(root + "/Print"), "A4-1.rmf A4-2.rmf A4-3.rmf");

  const auto second = PrepareProgramFolder(root, resources);
  EXPECT_TRUE(second.replaced.isEmpty());
  EXPECT_TRUE(second.kept.contains("Print/A4-1.rmf"));
}

}  // namespace
