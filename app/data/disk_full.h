#pragma once
// What the user is told when a write of the tables or of a file fails
// because the disk is full: the operation and the table or file concerned,
// never the database's own text or the statement that failed.
#include <QString>
#include <exception>

namespace endo::app {

// Whether a failure says that the disk (or the user's quota) is full, as the
// system reports it for a file or SQLite for the database.
bool IsDiskFull(const std::exception& e);

// "<operation>失败：磁盘已满（<concerned>）".
QString DiskFullMessage(const QString& operation, const QString& concerned);

// Inside a catch block: raises the caught failure again, as an Exception
// carrying DiskFullMessage(operation, concerned) when it says the disk is
// full, else unchanged.
[[noreturn]] void RethrowTellingDiskFull(const QString& operation, const QString& concerned);

}  // namespace endo::app
