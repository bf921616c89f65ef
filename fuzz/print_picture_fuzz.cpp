// Links endo_app_main: picture files of the store made into a report's exchange files row by row.
// Whatever the row-by-row way takes, the whole decode reads too, and both
// give the same bytes.
#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "app/data/picture_import.h"
#include "app/output/print_form.h"
#include "app/output/print_picture.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Qt's JPEG writer is a plugin, found through the application object.
  static QCoreApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const endo::app::TJpegDensity density{1, 96, 96};
  // Without a square: the bytes themselves, and only bytes that read.
  if (const std::optional<QByteArray> same = endo::app::StreamPrintPicture(bytes, std::nullopt, 90, density)) {
    endo::app::DecodedPicture decoded;
    if (*same != bytes || !endo::app::DecodePicture(bytes, &decoded)) std::abort();
  }
  const std::optional<QByteArray> squared =
      endo::app::StreamPrintPicture(bytes, endo::app::TPictureSquare{50, QColor(255, 0, 0)}, 90, density);
  if (!squared) return 0;
  endo::app::DecodedPicture decoded;
  if (!endo::app::DecodePicture(bytes, &decoded)) std::abort();
  QImage image = decoded.image.convertToFormat(QImage::Format_RGB32);
  image.setDotsPerMeterX(3780);
  image.setDotsPerMeterY(3780);
  endo::app::DrawColourSquare(image, 9);  // red
  if (endo::app::EncodeImage(image, "JPG", 90) != *squared) std::abort();
  return 0;
}
