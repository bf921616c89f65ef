// The examination report templates: the shipped files are what the template
// tool writes, and each template holds the views the print command binds.
#include "tools/report_templates/report_templates.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/setup/program_folder_setup.h"
#include "report/model/rm_report.h"
#include "report/model/rm_views.h"

namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ReportTemplates, ShippedTemplatesAreWhatTheToolWrites) {
  QTemporaryDir dir;
  endo::report_templates::WriteExaminationTemplates(dir.path());
  const QString shipped = endo::setup::DefaultResourcesFolder() + QStringLiteral("/Print/");
  const QStringList written = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
  EXPECT_EQ(written, QDir(shipped).entryList({QStringLiteral("*.rmf")}, QDir::Files, QDir::Name));
  for (const QString& name : written)
    EXPECT_EQ(ReadAll(dir.filePath(name)), ReadAll(shipped + name)) << name.toStdString();
}

// Read back, each template has Picture1..Picturen, no Picture(n+1), and P
// exactly on the TA4 ones.
TEST(ReportTemplates, TemplatesHoldTheBoundViews) {
  const QString shipped = endo::setup::DefaultResourcesFolder() + QStringLiteral("/Print/");
  RMRegisterStandardViews();
  for (const char* prefix : {"TA4-", "A4-"})
    for (int n = 0; n <= 8; ++n) {
      const QString name = QString::fromLatin1(prefix) + QString::number(n) + QStringLiteral(".rmf");
      SCOPED_TRACE(name.toStdString());
      TRMReport report;
      ASSERT_TRUE(report.LoadFromFile(shipped + name));
      for (int i = 1; i <= 8; ++i) {
        auto* view = dynamic_cast<TRMPictureView*>(report.FindObject(QStringLiteral("Picture%1").arg(i)));
        EXPECT_EQ(view != nullptr, i <= n) << i;
      }
      EXPECT_EQ(dynamic_cast<TRMPictureView*>(report.FindObject(QStringLiteral("P"))) != nullptr, *prefix == 'T');
    }
}

}  // namespace
