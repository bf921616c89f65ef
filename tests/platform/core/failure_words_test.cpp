// The user's words for a failure are chosen by its code, never by the text
// of its message.
#include "platform/core/failure_words.h"

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <cerrno>

#include "platform/base/exception.h"
#include "platform/core/program_folder.h"

namespace {

TEST(FailureWords, TheReasonIsChosenByTheCode) {
  struct Case {
    const char* name;
    endo::FailureCode code;
    const char* words;
  } cases[] = {
      {"full disk", {ENOSPC, 0}, "磁盘已满"},
      {"quota", {EDQUOT, 0}, "磁盘已满"},
      {"database full", {0, SQLITE_FULL}, "磁盘已满"},
      // SQLite at times reports a full disk as a failed write; its errno says.
      {"write error with errno", {ENOSPC, SQLITE_IOERR_WRITE}, "磁盘已满"},
      {"write error", {EIO, SQLITE_IOERR_WRITE}, "磁盘读写出错"},
      {"extended I/O code alone", {0, SQLITE_IOERR_FSYNC}, "磁盘读写出错"},
      {"permission", {EACCES, 0}, "没有写入权限"},
      {"read-only database", {0, SQLITE_READONLY}, "没有写入权限"},
      // Another file took the database's place: no matter of rights, whatever
      // errno an earlier call left.
      {"database file replaced",
       {EACCES, SQLITE_READONLY_DBMOVED},
       "数据库文件已被另一文件替换，本程序不能再写入，请退出后重新启动本程序"},
      {"read-only file system", {EROFS, 0}, "磁盘是只读的"},
      {"damaged database", {0, SQLITE_CORRUPT}, "数据库文件已损坏"},
      {"busy database", {0, SQLITE_BUSY}, "数据库正被其他程序使用"},
      {"wrong database password", {0, SQLITE_AUTH}, "数据库密码不正确"},
      {"move across disks", {EXDEV, 0}, "不能跨磁盘移动"},
      {"folder in use", {EBUSY, 0}, "文件或文件夹正被使用"},
      {"other system error", {EPROTO, 0}, "系统错误（错误号 71）"},
      {"no code", {}, ""},
      // The side read speaks of the file, the side written of where it goes.
      {"read of a missing file", {ENOENT, 0, endo::FailureSide::Read}, "文件不存在"},
      {"write into a missing folder", {ENOENT, 0, endo::FailureSide::Write}, "文件夹不存在"},
      {"read without the right", {EACCES, 0, endo::FailureSide::Read}, "没有读取权限"},
      {"read of a full disk's file", {EIO, 0, endo::FailureSide::Read}, "磁盘读写出错"},
      {"database read without the right", {EACCES, SQLITE_CANTOPEN, endo::FailureSide::Read}, "没有读取权限"},
  };
  for (const Case& c : cases) EXPECT_EQ(endo::ReasonWords(c.code), QString::fromUtf8(c.words)) << c.name;
}

// A read speaks of the file the user chose, a write of where it goes.
TEST(FailureWords, AReadFailureNamesTheFile) {
  const struct {
    int error;
    const char* words;
  } cases[] = {{ENOENT, "文件不存在"},
               {EISDIR, "这是一个文件夹"},
               {EACCES, "没有读取权限"},
               {EIO, "磁盘读写出错"},
               {EPROTO, "系统错误（错误号 71）"}};
  for (const auto& c : cases) EXPECT_EQ(endo::ReadReasonWords(c.error), QString::fromUtf8(c.words)) << c.error;
}

// A file of the program folder is named by its place there, never by the
// folder's own path; a file the user chose elsewhere as it is.
TEST(FailureWords, AFileIsNamedInsideTheProgramFolder) {
  endo::SetProgramFolder(QStringLiteral("/opt/endo/"));
  EXPECT_EQ(endo::FileConcerned(QStringLiteral("/opt/endo/Sys.ini")), QStringLiteral("文件 Sys.ini"));
  EXPECT_EQ(endo::FileConcerned(QStringLiteral("/opt/endo/Back/../Back/b.back")), QStringLiteral("文件 Back/b.back"));
  EXPECT_EQ(endo::FileConcerned(QStringLiteral("/media/usb/b.back")), QStringLiteral("文件 /media/usb/b.back"));
  EXPECT_EQ(endo::FileConcerned(QStringLiteral("/opt/endo-old/b.back")), QStringLiteral("文件 /opt/endo-old/b.back"));
  endo::SetProgramFolder(QString());
}

TEST(FailureWords, TheMessageNamesTheOperationAndWhatItConcernsNeverTheRawText) {
  const endo::Coded<Exception> full("database or disk is full (delete from image1 where RESIM_NO=:no)",
                                    {0, SQLITE_FULL}, "表 image1");
  const Exception ours("备份文件不能是正在使用的数据库");
  struct Case {
    const char* name;
    const std::exception& failure;
    const char* concerned;
    const char* message;      // FailureMessage
    const char* userMessage;  // UserMessage
  } cases[] = {
      {"coded, concerned given", full, "表 data", "删除图像失败：磁盘已满（表 data）",
       "删除图像失败：磁盘已满（表 data）"},
      {"coded, the failure's own subject", full, "", "删除图像失败：磁盘已满（表 image1）",
       "删除图像失败：磁盘已满（表 image1）"},
      {"ours", ours, "表 data", "删除图像失败：备份文件不能是正在使用的数据库", "备份文件不能是正在使用的数据库"},
  };
  for (const Case& c : cases) {
    const QString concerned = QString::fromUtf8(c.concerned);
    EXPECT_EQ(endo::FailureMessage(QStringLiteral("删除图像"), concerned, c.failure), QString::fromUtf8(c.message))
        << c.name;
    EXPECT_EQ(endo::UserMessage(QStringLiteral("删除图像"), concerned, c.failure), QString::fromUtf8(c.userMessage))
        << c.name;
  }
  // Raised again in the user's words; a failure of ours unchanged.
  try {
    try {
      throw full;
    } catch (...) {
      endo::RethrowInUserWords(QStringLiteral("删除图像"), QStringLiteral("表 image1"));
    }
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "删除图像失败：磁盘已满（表 image1）");
  }
  try {
    try {
      throw ours;
    } catch (...) {
      endo::RethrowInUserWords(QStringLiteral("删除图像"), QStringLiteral("表 image1"));
    }
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "备份文件不能是正在使用的数据库");
  }
}

}  // namespace
