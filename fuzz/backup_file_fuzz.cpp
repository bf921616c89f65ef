// Links endo_app_main: a database file chosen for restore or import, checked before it may replace or feed the
// database.
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "app/admin/maintenance.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir dir;
  const QString file = dir.path() + QStringLiteral("/input.back");
  {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    out.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  try {
    endo::app::CheckDatabaseFile(file);
  } catch (const endo::app::EMaintenanceError&) {
    // Refused with its reason: the expected outcome for most inputs.
  }
  return 0;
}
