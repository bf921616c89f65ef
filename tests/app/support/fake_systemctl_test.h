#pragma once
// Nothing a test runs may power the machine off: a fake `systemctl` stands
// first on PATH (it records its arguments and refuses), and the program's
// power-off is in its dry run.
#include <QDir>
#include <QFile>
#include <QString>

#include "app/admin/maintenance.h"

class FakeSystemctl {
 public:
  explicit FakeSystemctl(const QString& folder) : bin_(folder + QStringLiteral("/fakebin")) {
    QDir().mkpath(bin_);
    QFile script(bin_ + QStringLiteral("/systemctl"));
    if (script.open(QIODevice::WriteOnly)) {
      script.write("#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/systemctl.log\"\nexit 1\n");
      script.close();
      script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    oldPath_ = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin_) + ':' + oldPath_);
    endo::app::SetPowerOffDryRun(true);
  }
  ~FakeSystemctl() {
    qputenv("PATH", oldPath_);
    endo::app::SetPowerOffDryRun(false);
  }
  FakeSystemctl(const FakeSystemctl&) = delete;
  FakeSystemctl& operator=(const FakeSystemctl&) = delete;
  // What reached the fake (empty: nothing ran it).
  QByteArray Log() const {
    QFile log(bin_ + QStringLiteral("/systemctl.log"));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
  }

 private:
  QString bin_;
  QByteArray oldPath_;
};
