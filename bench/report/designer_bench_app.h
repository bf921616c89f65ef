#pragma once
// The offscreen application of the designer's benchmark programs, made on
// first use and never destroyed: tearing Qt's input devices down after main
// has returned is not safe. The report's standard views are registered with
// it; each program adds what else it needs once the application exists.
#include <QApplication>
#include <QByteArray>

#include "report/model/rm_views.h"

inline void EnsureDesignerBenchApplication(const char* programName) {
  static QByteArray name(programName);
  static int argc = 1;
  static char* argv[] = {name.data(), nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
  static const bool registered = [] {
    RMRegisterStandardViews();
    return true;
  }();
  (void)registered;
}
