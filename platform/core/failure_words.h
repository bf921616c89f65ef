#pragma once
// The one place where a failure of the system or of the database becomes
// the user's words: the reason is chosen by the failure's code (errno,
// SQLite's result code), never by the text of its message, and the message
// names the operation and the table or file concerned, never a statement or
// a temporary file.
#include <QString>
#include <exception>

#include "platform/base/failure_code.h"

namespace endo {

// The reason in the user's words ("磁盘已满", "没有写入权限", ...); empty for
// a failure that carries no code. A failure of the side read speaks of the
// file read ("文件不存在", "没有读取权限"), one of the side written of where
// it goes ("文件夹不存在", "没有写入权限").
QString ReasonWords(FailureCode code);

// The words of a system error met while reading a file: ReasonWords of the
// read side.
QString ReadReasonWords(int error);

// A file for a message: "文件 " + its path under the program folder
// ("文件 Back/2026-01-02.back") when it lies there, else its path as the
// user chose it. Files the program keeps for itself are named by what they
// are ("数据库") rather than through this.
QString FileConcerned(const QString& path);

// "<operation>失败：<reason>（<concerned>）"; without `concerned`
// "<operation>失败：<reason>".
QString FailureText(const QString& operation, const QString& reason, const QString& concerned = QString());

// The message for a failure of `operation`: FailureText with the reason of
// the failure's code (and, without `concerned`, what the failure says it
// concerns); for a failure without a code, the failure's own message (ours,
// in the user's language) as the reason.
QString FailureMessage(const QString& operation, const QString& concerned, const std::exception& e);

// The message of a failure for the user: FailureMessage when it carries a
// code (the system's or the database's own failure), else its own message
// (ours, already in the user's words).
QString UserMessage(const QString& operation, const QString& concerned, const std::exception& e);

// Whether the code says the disk (or the user's quota) is full.
bool IsDiskFull(FailureCode code);

// Inside a catch block: raises the caught failure again as an Exception in
// the user's words (FailureMessage) when it carries a code, else unchanged.
[[noreturn]] void RethrowInUserWords(const QString& operation, const QString& concerned);

}  // namespace endo
