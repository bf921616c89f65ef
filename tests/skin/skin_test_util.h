#pragma once
// Helpers of the skin tests: BMP bytes of small images, archives in memory,
// and a stand-in for the reader's message box.
#include <QBuffer>
#include <QImage>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <cstring>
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

// The image as a BMP run-length coded with 8 bits a pixel (an image of at
// most 256 colours): a few hundred kilobytes for millions of pixels of few
// colours, where the archive's packer takes seconds a megabyte here.
inline std::vector<uint8_t> RleBmpBytes(const QImage& source) {
  const QImage image = source.convertToFormat(QImage::Format_RGB32);
  std::vector<QRgb> palette;
  std::vector<uint8_t> data, rowCode;
  const QRgb* previous = nullptr;
  for (int y = image.height() - 1; y >= 0; --y) {  // the bottom row first
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    // A row like the one before has its code (a pixel loop here takes seconds
    // for millions of pixels).
    if (previous != nullptr && std::memcmp(row, previous, size_t(image.width()) * sizeof(QRgb)) == 0) {
      data.insert(data.end(), rowCode.begin(), rowCode.end());
      continue;
    }
    previous = row;
    const size_t rowStart = data.size();
    for (int x = 0; x < image.width();) {
      int run = 1;
      while (x + run < image.width() && run < 255 && row[x + run] == row[x]) ++run;
      const QRgb colour = row[x] | 0xFF000000u;
      auto at = std::find(palette.begin(), palette.end(), colour);
      if (at == palette.end()) {
        if (palette.size() == 256) return BmpBytes(source);
        at = palette.insert(palette.end(), colour);
      }
      data.insert(data.end(), {uint8_t(run), uint8_t(at - palette.begin())});
      x += run;
    }
    data.insert(data.end(), {0, 0});  // end of the row
    rowCode.assign(data.begin() + long(rowStart), data.end());
  }
  data.insert(data.end(), {0, 1});  // end of the picture
  std::vector<uint8_t> out;
  const auto put = [&out](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  const uint32_t offBits = 14 + 40 + 4 * uint32_t(palette.size());
  out.insert(out.end(), {'B', 'M'});
  put(offBits + uint32_t(data.size()), 4);
  put(0, 4);
  put(offBits, 4);
  put(40, 4);  // the information header
  put(uint32_t(image.width()), 4);
  put(uint32_t(image.height()), 4);
  put(1, 2);  // planes
  put(8, 2);  // bits a pixel
  put(1, 4);  // run-length coded, 8 bits
  put(uint32_t(data.size()), 4);
  put(2835, 4);
  put(2835, 4);
  put(uint32_t(palette.size()), 4);
  put(0, 4);
  for (const QRgb colour : palette) put(qBlue(colour) | qGreen(colour) << 8 | qRed(colour) << 16, 4);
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
