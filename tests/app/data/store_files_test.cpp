// The names the picture store gives its files in passing, and the copy that
// reports the true reason of a failed write.
#include "app/data/store_files.h"

#include <gmock/gmock.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using ::testing::HasSubstr;

namespace {

TEST(StoreFiles, OnlyOurOwnLeftoversAreKnownAsTemporaries) {
  // The recovery pass removes what matches: a user's file must never.
  const QString copy = QFileInfo(endo::app::CopyTemporaryBeside(QStringLiteral("/x/data.mdb"))).fileName();
  EXPECT_TRUE(endo::app::IsStoreTemporary(copy)) << copy.toStdString();
  const struct {
    const char* name;
    bool temporary;
  } cases[] = {{".data.mdb.0123456789ab.part", true},
               {".bk.back.abcdef012345.part", true},
               {"color.ini.~0a1b2c3d", true},
               {"20240101-1-3.jpg.~ffffffff", true},
               {"data.mdb.0123456789ab.part", false},  // no leading dot
               {".data.mdb.0123456789a.part", false},  // eleven digits
               {".data.mdb.0123456789AB.part", false},
               {"..0123456789ab.part", false},  // no name
               {".part", false},
               {"20240101-1-3.jpg", false},
               {"20240101-1-3.jpg.pending", false},
               {"notes.txt~", false}};
  for (const auto& c : cases) EXPECT_EQ(endo::app::IsStoreTemporary(QString::fromUtf8(c.name)), c.temporary) << c.name;

  EXPECT_EQ(endo::app::PendingName(QStringLiteral("a-1.jpg")), QStringLiteral("a-1.jpg.pending"));
  EXPECT_EQ(endo::app::PlacedName(QStringLiteral("a-1.jpg.pending")), QStringLiteral("a-1.jpg"));
  EXPECT_TRUE(endo::app::IsPendingName(QStringLiteral("a-1.jpg.pending")));
  EXPECT_FALSE(endo::app::IsPendingName(QStringLiteral(".pending")));
  EXPECT_FALSE(endo::app::IsPendingName(QStringLiteral("a-1.jpg")));
}

// Copies `from` to `to` with the file size limited to `limit` bytes (the
// process's own full disk: a short write, then a failing one), and exits
// with the reason and the system's error on standard error.
[[noreturn]] void CopyUnderSizeLimit(const QString& from, const QString& to, rlim_t limit) {
  std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
  const rlimit fileSize{limit, limit};
  if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) std::_Exit(2);
  QString reason;
  int error = 0;
  const bool copied = endo::app::CopyFileReplacing(from, to, &reason, &error);
  std::fprintf(stderr, "reason: %s, error %d\n", reason.toUtf8().constData(), error);
  std::fflush(stderr);
  std::_Exit(copied ? 1 : 0);
}

TEST(StoreFiles, AShortWriteReportsTheReasonOfTheWriteThatFailed) {
  // The source on another file system where there is one (the kernel's copy
  // then refuses, and the copy goes on by reading and writing), the target
  // where the test runs.
  QTemporaryDir target;
  ASSERT_TRUE(target.isValid());
  QTemporaryDir otherFileSystem(QFileInfo(QStringLiteral("/dev/shm")).isDir() ? QStringLiteral("/dev/shm/endo-XXXXXX")
                                                                              : QDir::tempPath() + "/endo-XXXXXX");
  ASSERT_TRUE(otherFileSystem.isValid());
  const QString from = otherFileSystem.filePath(QStringLiteral("big.jpg"));
  {
    QFile file(from);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray(3 << 20, 'p')), 3 << 20);
  }
  const QString to = target.filePath(QStringLiteral("big.jpg"));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The limit falls inside the second megabyte: the copy's second write is
  // cut short, and the third fails.
  EXPECT_EXIT(CopyUnderSizeLimit(from, to, (1 << 20) + 100), testing::ExitedWithCode(0),
              HasSubstr("reason: 文件超过了磁盘允许的大小, error " + std::to_string(EFBIG)));
  // Neither the target nor a temporary stays.
  EXPECT_EQ(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// A copy says which side failed: the file read (a missing file, a folder
// chosen as the source) in the words of a read, the place written (a
// missing folder) in those of a write.
TEST(StoreFiles, ACopyNamesTheSideThatFailedInItsWords) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString picture = dir.filePath(QStringLiteral("a.jpg"));
  {
    QFile file(picture);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("picture");
  }
  ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("folder.jpg"))));
  const struct {
    const char* name;
    QString from, to;
    endo::FailureSide side;
    int error;
    const char* reason;
  } cases[] = {
      {"source missing", dir.filePath(QStringLiteral("none.jpg")), dir.filePath(QStringLiteral("b.jpg")),
       endo::FailureSide::Read, ENOENT, "文件不存在"},
      {"source is a folder", dir.filePath(QStringLiteral("folder.jpg")), dir.filePath(QStringLiteral("b.jpg")),
       endo::FailureSide::Read, EISDIR, "这是一个文件夹"},
      {"target folder missing", picture, dir.filePath(QStringLiteral("none/b.jpg")), endo::FailureSide::Write, ENOENT,
       "文件夹不存在"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QString reason;
    endo::FailureCode code;
    EXPECT_FALSE(endo::app::CopyFileReplacing(c.from, c.to, &reason, &code));
    EXPECT_EQ(code.error, c.error);
    EXPECT_EQ(code.side, c.side);
    EXPECT_EQ(reason, QString::fromUtf8(c.reason));
    // Nothing left beside the target.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.jpg")});
  }
}

// The reason a new file cannot be made in a folder is read from the folder:
// a folder not there whose parent can be written is missing.
TEST(StoreFiles, AFolderSaysWhyNoFileCanBeMadeInIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  {
    QFile file(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  EXPECT_EQ(endo::app::FolderWriteError(dir.path()), 0);
  EXPECT_EQ(endo::app::FolderWriteError(dir.filePath(QStringLiteral("none/deeper"))), ENOENT);
  EXPECT_EQ(endo::app::FolderWriteError(dir.filePath(QStringLiteral("file"))), ENOTDIR);
  EXPECT_EQ(endo::app::FolderWriteError(dir.filePath(QStringLiteral("file/inner"))), ENOTDIR);
}

}  // namespace
