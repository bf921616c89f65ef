// make_program_folder <program-folder> [<resources-folder>]
// Prepares a workstation program folder; existing files are kept, but for
// report templates an earlier version shipped and nobody changed since.
#include <QCoreApplication>
#include <cstdio>

#include "app/setup/program_folder_setup.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() < 2 || args.size() > 3) {
    std::fprintf(stderr, "usage: make_program_folder <program-folder> [<resources-folder>]\n");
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
