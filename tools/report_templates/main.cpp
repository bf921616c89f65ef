// report_templates <folder>: writes the examination report templates there.
#include <QApplication>
#include <cstdio>
#include <exception>

#include "tools/report_templates/report_templates.h"

int main(int argc, char** argv) {
  // QApplication chooses its platform plugin as it is constructed, so the default that needs no
  // display must be set before it.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // QApplication has already removed the Qt options it knows from argc, leaving the program name
  // and folder.
  if (argc != 2) {
    std::fprintf(stderr, "usage: report_templates <folder>\n");
    return 2;
  }
  try {
    endo::report_templates::WriteExaminationTemplates(QString::fromLocal8Bit(argv[1]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "report_templates: %s\n", e.what());
    return 1;
  }
  return 0;
}
