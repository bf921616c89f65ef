// Links endo_app_main endo_app_setup: a database file chosen for restore or import, checked before it may replace
// or feed the database, and imported into a database of the program when the check passes.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "app/admin/maintenance.h"
#include "app/data/database_import.h"
#include "app/setup/program_folder_setup.h"
#include "fuzz/fuzz_support.h"
#include "platform/base/exception.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"

namespace {

QTemporaryDir& Scratch() {
  static QTemporaryDir dir;
  return dir;
}

// A new, empty database of the program.
QString ProgramDatabase(const QString& file) {
  QFile::remove(file);
  endo::setup::CreateDatabase(file, endo::setup::SchemaStatements(), endo::app::DatabasePassword());
  return file;
}

std::string ReadFile(const QString& path) {
  QFile in(path);
  return in.open(QIODevice::ReadOnly) ? in.readAll().toStdString() : std::string();
}

// A database of the program with one examination and its picture row.
endo::fuzz::Seeds MakeSeeds() {
  const QString file = ProgramDatabase(Scratch().path() + QStringLiteral("/seed.back"));
  {
    TADOConnection connection;
    connection.SetConnectionString(endo::app::JetConnectionString(file));
    connection.Open();
    connection.Execute(
        QStringLiteral("insert into data (ID, xm, Jcrq, Ysk) values ('20261208-1', '王五', "
                       "'2026-12-08', 12.5)"));
    connection.Execute(
        QStringLiteral("insert into image1 (PROTOKOL, PicData, CENE_NO) values ('20261208-1', "
                       "'20261208-1-1.jpg', 5)"));
    connection.Close();
  }
  return {{"program.back", ReadFile(file)}};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  endo::fuzz::WriteSeedsIfAsked(MakeSeeds);
  // The program folder an import writes into: a database of the program,
  // made again from this copy for each input.
  const QString program = Scratch().path() + QStringLiteral("/program/");
  QDir().mkpath(program + QStringLiteral("data"));
  ProgramDatabase(Scratch().path() + QStringLiteral("/pristine.mdb"));
  endo::SetProgramFolder(program);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString file = Scratch().path() + QStringLiteral("/input/input.back");
  QDir().mkpath(Scratch().path() + QStringLiteral("/input"));
  {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    out.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  try {
    endo::app::CheckDatabaseFile(file);
  } catch (const endo::app::EMaintenanceError&) {
    // Refused with its reason: the expected outcome for most inputs.
    return 0;
  }
  // A database the check lets through imports, or fails with a reason.
  const QString own = endo::ProgramPath(QStringLiteral("data/data.mdb"));
  QFile::remove(own);
  if (!QFile::copy(Scratch().path() + QStringLiteral("/pristine.mdb"), own)) return 0;
  QDir(endo::ProgramPath(QStringLiteral("Picture"))).removeRecursively();
  TADOConnection ownConnection;
  ownConnection.SetConnectionString(endo::app::JetConnectionString(own));
  ownConnection.Open();
  TADOConnection source;
  source.SetConnectionString(endo::app::JetConnectionString(file));
  source.SetMode(cmRead);  // as the settings window opens it
  try {
    source.Open();
    endo::app::ImportDatabase(ownConnection, source, Scratch().path() + QStringLiteral("/input/Picture"));
  } catch (const Exception&) {
    // Refused in the user's words, or a failure of the database's own.
  }
  return 0;
}
