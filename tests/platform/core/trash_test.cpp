/*
 * Moves folders to the trash and checks three things: the returned path, the record written beside
 * the trashed item, and what is left at the old place. The fixture redirects the data folder
 * before each test and puts the environment back afterwards, so a test may redirect it again
 * midway. Refusals are expected as ETrashError, whose text must hold both the item's path and the
 * reason.
 */
#include "platform/core/trash.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// A trash of the test's own: XDG_DATA_HOME points into a temporary folder.
class TrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    savedData_ = qgetenv("XDG_DATA_HOME");
    // Only the path is set, nothing is created there: the first move in a test has to make the
    // trash folders itself.
    qputenv("XDG_DATA_HOME", (dir_.path() + QStringLiteral("/data")).toLocal8Bit());
  }
  void TearDown() override { qputenv("XDG_DATA_HOME", savedData_); }
  // Missing parents are made too, so `name` may contain slashes; a folder that already exists also
  // counts as success.
  QString MakeFolder(const QString& name) {
    const QString path = dir_.path() + QStringLiteral("/items/") + name;
    EXPECT_TRUE(QDir().mkpath(path));
    return path;
  }
  QString Trash() const { return dir_.path() + QStringLiteral("/data/Trash"); }

  QTemporaryDir dir_;
  QByteArray savedData_;
};

TEST_F(TrashTest, SameNameTwiceGetsASecondEntry) {
  EXPECT_EQ(endo::HomeTrashFolder(), Trash());
  const QString first = endo::MoveToTrash(MakeFolder(QStringLiteral("图像 1")));
  // The first folder has left its place, so this makes a new one at the same path and the names
  // clash only inside the trash.
  const QString second = endo::MoveToTrash(MakeFolder(QStringLiteral("图像 1")));
  EXPECT_EQ(first, Trash() + QStringLiteral("/files/图像 1"));
  EXPECT_EQ(second, Trash() + QStringLiteral("/files/图像 1.2"));
  // The record's file name takes the ".2" as well, while the path inside it stays the one without
  // a suffix.
  QFile info(Trash() + QStringLiteral("/info/图像 1.2.trashinfo"));
  ASSERT_TRUE(info.open(QIODevice::ReadOnly));
  // The original path is percent-encoded (UTF-8), separators kept.
  const QByteArray expected = "Path=" + QUrl::toPercentEncoding(dir_.path() + QStringLiteral("/items/图像 1"), "/");
  EXPECT_TRUE(info.readAll().contains(expected));
}

TEST_F(TrashTest, ItemSetAsideIsRecordedUnderThePlaceItCameFrom) {
  // A folder moved aside before its removal was decided goes to the trash
  // under its first name, restorable to its first place.
  const QString aside = MakeFolder(QStringLiteral("aside/Picture/20240101-7"));
  const QString original = dir_.path() + QStringLiteral("/program/Picture/20240101-7");
  EXPECT_EQ(endo::MoveToTrash(aside, original), Trash() + QStringLiteral("/files/20240101-7"));
  QFile info(Trash() + QStringLiteral("/info/20240101-7.trashinfo"));
  ASSERT_TRUE(info.open(QIODevice::ReadOnly));
  // The newline pins the end of the recorded path, so a longer one would not match.
  EXPECT_TRUE(info.readAll().contains("Path=" + QUrl::toPercentEncoding(original, "/") + '\n'));
  EXPECT_FALSE(QFileInfo::exists(aside));
}

TEST_F(TrashTest, RefusalsNameTheItemAndLeaveItInPlace) {
  const QString kept = MakeFolder(QStringLiteral("kept"));
  struct Case {
    const char* name;
    QString path;
    const char* reason;
  } cases[] = {
      {"missing item", dir_.path() + QStringLiteral("/nothing"), "it does not exist"},
      {"the trash itself", Trash() + QStringLiteral("/files"), "it lies in the trash already"},
      {"the root folder", QStringLiteral("/"), "the root folder is never trashed"},
  };
  // The folder must exist, or the second case could be refused as missing instead.
  QDir().mkpath(Trash() + QStringLiteral("/files"));
  for (const Case& c : cases) {
    try {
      endo::MoveToTrash(c.path);
      ADD_FAILURE() << c.name;
    } catch (const ETrashError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.path.toStdString())) << c.name;
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.reason)) << c.name;
    }
  }
  // A data folder that cannot hold a trash (a file stands in its way).
  QFile blocker(dir_.path() + QStringLiteral("/blocker"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // A folder cannot be made below a regular file, whatever the user's permissions.
  qputenv("XDG_DATA_HOME", (blocker.fileName() + QStringLiteral("/data")).toLocal8Bit());
  try {
    endo::MoveToTrash(kept);
    ADD_FAILURE() << "no error without a trash";
  } catch (const ETrashError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr(kept.toStdString()));
    EXPECT_THAT(e.what(), ::testing::HasSubstr("cannot be made"));
  }
  EXPECT_TRUE(QFileInfo(kept).isDir());
}

}  // namespace
