#pragma once
// Helpers of the skin tests: BMP bytes of small images, archives in memory,
// and a stand-in for the reader's message box.
#include <QBuffer>
#include <QImage>
#include <QString>
#include <QStringList>
#include <algorithm>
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

// A w x h BMP of one colour, run-length coded with 8 bits a pixel: a few
// hundred kilobytes for millions of pixels (the archive's packer takes
// seconds a megabyte here).
inline std::vector<uint8_t> SolidRleBmp(int w, int h, QRgb colour) {
  std::vector<uint8_t> data;
  for (int y = 0; y < h; ++y) {
    for (int left = w; left > 0; left -= 255) data.insert(data.end(), {uint8_t(std::min(left, 255)), 0});
    data.insert(data.end(), {0, 0});  // end of the row
  }
  data.insert(data.end(), {0, 1});  // end of the picture
  std::vector<uint8_t> out;
  const auto put = [&out](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  const uint32_t offBits = 14 + 40 + 4;
  out.insert(out.end(), {'B', 'M'});
  put(offBits + uint32_t(data.size()), 4);
  put(0, 4);
  put(offBits, 4);
  put(40, 4);  // the information header
  put(uint32_t(w), 4);
  put(uint32_t(h), 4);
  put(1, 2);  // planes
  put(8, 2);  // bits a pixel
  put(1, 4);  // run-length coded, 8 bits
  put(uint32_t(data.size()), 4);
  put(2835, 4);
  put(2835, 4);
  put(1, 4);  // one colour in the palette
  put(0, 4);
  put(qBlue(colour) | qGreen(colour) << 8 | qRed(colour) << 16, 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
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
