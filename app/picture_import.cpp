/*
 * Decodes pictures by their content, keeps or re-encodes their bytes, and writes them to disk as
 * complete files. DecodePicture keeps the source bytes beside the image when they start like a
 * JPEG, and StoreBytes returns those unchanged, so that only other formats are encoded anew.
 * WriteFileAtomically does the writing, and IsPlainFileName tests whether a name may be joined to
 * a folder.
 */
#include "app/picture_import.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

#include "platform/base/exception.h"

namespace picture_import {

bool LooksLikeJpeg(const QByteArray& bytes) {
  return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF;
}

bool DecodePicture(const QByteArray& bytes, DecodedPicture* out) {
  if (bytes.isEmpty()) return false;
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  // EXIF orientation stays unapplied, so the image has the rows and columns of the stored bytes.
  reader.setAutoTransform(false);
  QImage image = reader.read();
  if (image.isNull()) return false;
  // Written only after a successful read; on failure out keeps what it held.
  out->image = std::move(image);
  out->jpegBytes = LooksLikeJpeg(bytes) ? bytes : QByteArray();
  return true;
}

bool DecodePictureFile(const QString& path, DecodedPicture* out) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  return DecodePicture(file.readAll(), out);
}

QByteArray EncodeImage(const QImage& image, const char* format, int quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (quality >= 0) writer.setQuality(quality);
  // JPEG has no alpha channel; flatten onto white as a picture viewer shows it.
  QImage source = image;
  // BMP is exempt from the flattening; only the first three letters are compared, in either case.
  if (source.hasAlphaChannel() && qstrnicmp(format, "BMP", 3) != 0) {
    QImage flat(source.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, source);
    painter.end();
    source = flat;
  }
  if (!writer.write(source))
    throw EWriteError("cannot encode picture: " + writer.errorString().toStdString());
  return bytes;
}

QByteArray StoreBytes(const DecodedPicture& picture) {
  if (!picture.jpegBytes.isEmpty()) return picture.jpegBytes;
  return EncodeImage(picture.image, "JPG", kStoreQuality);
}

void WriteFileAtomically(const QString& path, const QByteArray& data) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    throw EWriteError("cannot create " + path.toStdString() + ": " + file.errorString().toStdString());
  if (file.write(data) != data.size()) {
    // A short write drops the temporary file before it can replace path.
    file.cancelWriting();
    throw EWriteError("cannot write " + path.toStdString());
  }
  if (!file.commit())
    throw EWriteError("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
}

// Only the exact names "." and ".." are refused, so "..a" passes. The colon is refused because it
// can name a drive on Windows.
bool IsPlainFileName(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  for (const QChar c : name) {
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20)
      return false;
  }
  return true;
}

}  // namespace picture_import
