// make_program_folder <program-folder> [<resources-folder>]
// Prepares a workstation program folder; existing files are kept, but for
// report templates this program shipped and nobody changed since.
//
// make_program_folder --template-sums <template>...
// Prints, for each template an earlier version shipped, the two lines that
// resources/Print/superseded.sha256 lists for it: the sum of the file and
// the sum of what the report reads from it.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <cstdio>

#include "app/setup/program_folder_setup.h"

namespace {

int PrintTemplateSums(const QStringList& files) {
  for (const QString& name : files) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "make_program_folder: cannot read %s\n", qPrintable(name));
      return 1;
    }
    const QByteArray bytes = file.readAll();
    const QByteArray content = endo::setup::TemplateContentSum(bytes);
    if (content.isEmpty()) {
      std::fprintf(stderr, "make_program_folder: %s is not a template the report reads\n", qPrintable(name));
      return 1;
    }
    std::printf("%s\n%s\n", QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().constData(),
                content.constData());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() >= 3 && args[1] == QLatin1String("--template-sums")) return PrintTemplateSums(args.mid(2));
  if (args.size() < 2 || args.size() > 3) {
    std::fprintf(stderr,
                 "usage: make_program_folder <program-folder> [<resources-folder>]\n"
                 "       make_program_folder --template-sums <template>...\n");
    return 2;
  }
  const QString resources = args.size() == 3 ? args[2] : endo::setup::DefaultResourcesFolder();
  try {
    const auto result = endo::setup::PrepareProgramFolder(args[1], resources);
    for (const QString& p : result.created) std::printf("created %s\n", qPrintable(p));
    for (const QString& p : result.replaced) std::printf("updated %s\n", qPrintable(p));
    for (const QString& p : result.kept) std::printf("kept    %s\n", qPrintable(p));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_program_folder: %s\n", e.what());
    return 1;
  }
  return 0;
}
