#pragma once
// Helpers of the skin tests: BMP bytes of small images, archives in memory,
// and a stand-in for the reader's message box.
#include <QBuffer>
#include <QImage>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/stream.h"
#include "skin/skin_archive_writer.h"
#include "skin/skin_reader.h"

namespace skin_test {

inline std::vector<uint8_t> BmpBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.convertToFormat(QImage::Format_RGB888).save(&buffer, "BMP");
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

inline std::vector<uint8_t> SolidBmp(int w, int h, QRgb colour = qRgb(10, 20, 30)) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  return BmpBytes(image);
}

inline std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

inline TMemoryStream StreamOf(const std::vector<uint8_t>& bytes) {
  TMemoryStream stream;
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  return stream;
}

inline std::vector<uint8_t> Le32(int64_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}

// Collects the reader's messages instead of showing a box.
class CapturedMessages {
 public:
  CapturedMessages() {
    previous_ = endo::skin::SetSkinMessageHandler([this](const QString& text) { texts.append(text); });
  }
  ~CapturedMessages() { endo::skin::SetSkinMessageHandler(previous_); }
  QStringList texts;

 private:
  endo::skin::SkinMessageHandler previous_;
};

}  // namespace skin_test
