#pragma once
// One application object for the I/O tests that need Qt's event loop or its
// font database (web loads, metafile text): a GUI application on the
// offscreen platform, made on first use and kept for the whole run.
#include <QGuiApplication>
#include <cstdlib>

namespace endo::test {

inline void EnsureGuiApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "test_image_io";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
}

}  // namespace endo::test
