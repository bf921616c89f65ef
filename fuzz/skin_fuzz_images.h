#pragma once
// What the skin fuzz targets share: the offscreen application, BMP bytes of
// plain images marked with magenta, and a reader over a small archive
// holding them, made once.
#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <vector>

#include "skin/skin_archive_writer.h"
#include "skin/skin_reader.h"

namespace endo::fuzz {

// The offscreen application the painters need (skin colours fall back to
// its palette); the skin's messages are dropped.
inline void StartSkinApplication(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(*argc, *argv);
  endo::skin::SetSkinMessageHandler([](const QString&) {});
}

inline std::vector<uint8_t> SkinBmp(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.convertToFormat(QImage::Format_RGB888).save(&buffer, "BMP");
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A plain image with every third pixel of its top row magenta.
inline QImage MarkedImage(int w, int h, QRgb colour) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  for (int x = 0; x < w; x += 3) image.setPixel(x, 0, qRgb(255, 0, 255));
  return image;
}

// Loads the archive of the entries into the reader.
inline bool LoadSkinImages(TSkinReader& reader, const std::vector<SkinArchiveEntry>& entries) {
  const std::vector<uint8_t> archive = BuildSkinArchive(entries);
  TMemoryStream stream;
  stream.WriteBuffer(archive.data(), static_cast<int64_t>(archive.size()));
  stream.SetPosition(0);
  return reader.Load(stream);
}

}  // namespace endo::fuzz
