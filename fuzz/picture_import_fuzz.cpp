// Links endo_app_main: picture files coming into the picture store (import and the editor's return).
#include <QByteArray>
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>

#include "app/data/picture_import.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Qt's image readers are plugins, found through the application object.
  static QCoreApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  endo::app::DecodedPicture picture;
  if (endo::app::DecodePicture(bytes, &picture)) {
    // A decoded picture is always one the store can encode.
    (void)endo::app::StoreBytes(picture);
  }
  return 0;
}
