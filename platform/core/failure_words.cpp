#include "platform/core/failure_words.h"

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>

#include "platform/base/exception.h"
#include "platform/core/program_folder.h"

namespace endo {
namespace {

// The words of a system error; empty for one without words of its own.
QString ErrnoWords(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return QStringLiteral("磁盘已满");
    case EFBIG:
      return QStringLiteral("文件超过了磁盘允许的大小");
    case EACCES:
    case EPERM:
      return QStringLiteral("没有写入权限");
    case EROFS:
      return QStringLiteral("磁盘是只读的");
    case EIO:
      return QStringLiteral("磁盘读写出错");
    case ENOENT:
    case ENOTDIR:
      return QStringLiteral("文件夹不存在");
    case EISDIR:
      return QStringLiteral("已有同名的文件夹");
    case EEXIST:
      return QStringLiteral("已有同名的文件");
    case ENOMEM:
      return QStringLiteral("内存不足");
    case EMFILE:
    case ENFILE:
      return QStringLiteral("打开的文件过多");
    case ENAMETOOLONG:
      return QStringLiteral("文件名过长");
    // What moving a file or folder meets besides the above.
    case EXDEV:
      return QStringLiteral("不能跨磁盘移动");
    case EBUSY:
      return QStringLiteral("文件或文件夹正被使用");
    case ENOTEMPTY:
      return QStringLiteral("目标文件夹不是空的");
    case EMLINK:
      return QStringLiteral("文件夹中的项目过多");
    case ELOOP:
      return QStringLiteral("链接层次过多");
    case ETXTBSY:
      return QStringLiteral("文件正在运行");
    default:
      return QString();
  }
}

// The words of an SQLite result code (the primary code of an extended one).
QString SqliteWords(int code) {
  switch (code & 0xFF) {
    case SQLITE_FULL:
      return QStringLiteral("磁盘已满");
    case SQLITE_IOERR:
      return QStringLiteral("磁盘读写出错");
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return QStringLiteral("没有写入权限");
    case SQLITE_CANTOPEN:
      return QStringLiteral("不能打开数据库文件");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return QStringLiteral("数据库文件已损坏");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return QStringLiteral("数据库正被其他程序使用");
    case SQLITE_NOMEM:
      return QStringLiteral("内存不足");
    case SQLITE_TOOBIG:
      return QStringLiteral("数据过大");
    case SQLITE_CONSTRAINT:
      return QStringLiteral("数据不符合表的约束");
    case SQLITE_AUTH:
      return QStringLiteral("数据库密码不正确");
    default:
      return QString();
  }
}

// The words of a system error met while reading; empty for one without
// words of its own on this side.
QString ReadErrnoWords(int error) {
  switch (error) {
    case ENOENT:
      return QStringLiteral("文件不存在");
    case ENOTDIR:
      return QStringLiteral("文件夹不存在");
    case EISDIR:
      return QStringLiteral("这是一个文件夹");
    case EACCES:
    case EPERM:
      return QStringLiteral("没有读取权限");
    default:
      return ErrnoWords(error);
  }
}

}  // namespace

QString ReasonWords(FailureCode code) {
  // A database file that another took the place of is no matter of rights,
  // whatever errno an earlier call left.
  if (code.sqlite == SQLITE_READONLY_DBMOVED)
    return QStringLiteral("数据库文件已被另一文件替换，本程序不能再写入，请退出后重新启动本程序");
  // The system's errno is the more precise: SQLite reports a write that
  // found the disk full as an I/O error at times.
  QString words = code.side == FailureSide::Read ? ReadErrnoWords(code.error) : ErrnoWords(code.error);
  if (words.isEmpty() && code.sqlite != SQLITE_OK) words = SqliteWords(code.sqlite);
  if (!words.isEmpty()) return words;
  if (code.error != 0) return QStringLiteral("系统错误（错误号 %1）").arg(code.error);
  if (code.sqlite != SQLITE_OK) return QStringLiteral("数据库错误（代码 %1）").arg(code.sqlite);
  return QString();
}

QString ReadReasonWords(int error) { return ReasonWords({error, 0, FailureSide::Read}); }

QString FileConcerned(const QString& path) {
  const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  const QString relative = QDir(ProgramFolder()).relativeFilePath(absolute);
  const bool inside =
      !relative.isEmpty() && !relative.startsWith(QLatin1String("..")) && QDir::isRelativePath(relative);
  return QStringLiteral("文件 ") + QDir::toNativeSeparators(inside ? relative : absolute);
}

QString FailureText(const QString& operation, const QString& reason, const QString& concerned) {
  if (concerned.isEmpty()) return QStringLiteral("%1失败：%2").arg(operation, reason);
  return QStringLiteral("%1失败：%2（%3）").arg(operation, reason, concerned);
}

QString FailureMessage(const QString& operation, const QString& concerned, const std::exception& e) {
  const QString reason = ReasonWords(CodeOf(e));
  if (!reason.isEmpty())
    return FailureText(operation, reason, concerned.isEmpty() ? QString::fromStdString(SubjectOf(e)) : concerned);
  return FailureText(operation, QString::fromUtf8(e.what()));
}

QString UserMessage(const QString& operation, const QString& concerned, const std::exception& e) {
  if (CodeOf(e).Empty()) return QString::fromUtf8(e.what());
  return FailureMessage(operation, concerned, e);
}

bool IsDiskFull(FailureCode code) {
  return code.error == ENOSPC || code.error == EDQUOT || (code.sqlite & 0xFF) == SQLITE_FULL;
}

void RethrowInUserWords(const QString& operation, const QString& concerned) {
  try {
    throw;
  } catch (const std::exception& e) {
    if (CodeOf(e).Empty()) throw;
    throw Exception(FailureMessage(operation, concerned, e).toStdString());
  }
}

}  // namespace endo
