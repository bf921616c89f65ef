// The program's own folder for the files it hands to another process: one
// per running program, names of their own per use, gone with the program,
// and the folder of a killed program gone at the next program's start while
// that of a running one stays.
#include "app/data/own_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/core/program_folder.h"
#include "tests/support/test_support.h"

namespace {

const char kFolderVariable[] = "ENDO_OWN_FILES_PROGRAM";

// The child: a program on the given program folder that writes one file of
// its own, says where, and ends (or is killed).
int WriteOwnFile(bool killed) {
  endo::SetProgramFolder(qEnvironmentVariable(kFolderVariable));
  const QString file = endo::app::NewOwnFile(QStringLiteral("pic.bmp"));
  QFile out(file);
  if (!out.open(QIODevice::WriteOnly) || out.write("BM") != 2) return 3;
  out.close();
  std::printf("own folder: %s\n", QFile::encodeName(endo::app::OwnFolder()).constData());
  std::fflush(stdout);
  if (killed) std::raise(SIGKILL);
  // A program's end as the program has it (the test harness's child ends
  // without it).
  std::exit(0);
}

const bool kRegistered = [] {
  endo::test::RegisterChildOperation(QStringLiteral("own-files.end"), [] { return WriteOwnFile(false); });
  endo::test::RegisterChildOperation(QStringLiteral("own-files.killed"), [] { return WriteOwnFile(true); });
  return true;
}();

QString FolderSaid(const QString& output) {
  return QRegularExpression(QStringLiteral("own folder: (\\S+)")).match(output).captured(1);
}

TEST(OwnFiles, AProgramsFolderGoesWithItAndAKilledOnesAtTheNextStartWhileARunningOnesStays) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  endo::SetProgramFolder(dir.path());
  const QString mine = endo::app::OwnFolder();  // of this program, running throughout
  ASSERT_TRUE(mine.startsWith(endo::ProgramPath(QStringLiteral("Temp/")))) << mine.toStdString();
  // Two uses never meet in a name.
  const QString first = endo::app::NewOwnFile(QStringLiteral("pic.bmp"));
  const QString second = endo::app::NewOwnFile(QStringLiteral("pic.bmp"));
  EXPECT_NE(first, second);
  EXPECT_TRUE(first.startsWith(mine) && first.endsWith(QStringLiteral(".bmp"))) << first.toStdString();

  const QStringList environment{QLatin1String(kFolderVariable) + QLatin1Char('=') + dir.path()};
  const endo::test::ChildEnd killed = endo::test::RunChildOperation(QStringLiteral("own-files.killed"), environment);
  ASSERT_TRUE(killed.killed) << killed.output.toStdString();
  const QString left = FolderSaid(killed.output);
  ASSERT_FALSE(left.isEmpty()) << killed.output.toStdString();
  EXPECT_NE(left, mine);
  EXPECT_EQ(QDir(left).entryList(QDir::Files).size(), 1);  // nobody removed it at the kill

  const endo::test::ChildEnd ended = endo::test::RunChildOperation(QStringLiteral("own-files.end"), environment);
  ASSERT_EQ(ended.exitCode, 0) << ended.output.toStdString();
  const QString its = FolderSaid(ended.output);
  ASSERT_FALSE(its.isEmpty()) << ended.output.toStdString();
  EXPECT_FALSE(QFileInfo::exists(its)) << "gone with its program";
  EXPECT_FALSE(QFileInfo::exists(left)) << "the killed program's, gone at the next program's start";
  EXPECT_TRUE(QFileInfo(mine).isDir()) << "a running program's stays";
  EXPECT_EQ(endo::app::RemoveLeftOwnFolders(), 0);
  EXPECT_TRUE(QFileInfo(mine).isDir());

  endo::app::RemoveOwnFolder();
  EXPECT_FALSE(QFileInfo::exists(mine));
  EXPECT_EQ(
      QDir(endo::ProgramPath(QStringLiteral("Temp"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
      QStringList());
  endo::SetProgramFolder(QString());
}

}  // namespace
