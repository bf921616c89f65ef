#include "app/data/picture_import.h"

#include <fcntl.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <cerrno>

#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "platform/base/atomic_file.h"
#include "platform/base/exception.h"
#include "platform/base/stream.h"
#include "platform/core/failure_words.h"

namespace endo::app {

bool LooksLikeJpeg(const QByteArray& bytes) {
  return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF;
}

namespace {

// JPEG content goes through the image library's JPEG filter, which sets the
// I/O component's abort flag for a file whose image data is cut short (the
// decoder would otherwise make up the missing rows in grey). A file that
// lacks only its closing marker reads.
bool DecodeJpeg(const QByteArray& bytes, QImage* image) {
  TDorozUvIO io;
  TFixedMemoryStream stream(bytes.constData(), bytes.size());
  try {
    io.LoadJPEGStream(stream);
  } catch (const Exception&) {
    return false;  // damaged tables and the like: no readable picture either
  }
  const bool aborted = io.AbortFlag;
  if (aborted || io.IEBitmap() == nullptr || io.IEBitmap()->Width() <= 0) return false;
  QImage decoded;
  io.IEBitmap()->CopyToTBitmap(decoded);
  if (decoded.isNull()) return false;
  *image = decoded.convertToFormat(QImage::Format_RGB32);
  return true;
}

// Other formats through Qt's readers: content no reader recognises is no
// picture; any error the reader reports refuses the file.
PictureFault DecodeOther(const QByteArray& bytes, QImage* image) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(false);
  if (!reader.canRead()) return PictureFault::NotAPicture;
  QImage decoded = reader.read();
  if (decoded.isNull() || reader.error() != QImageReader::UnknownError) return PictureFault::Damaged;
  *image = std::move(decoded);
  return PictureFault::None;
}

PictureFault Decode(const QByteArray& bytes, DecodedPicture* out) {
  if (bytes.isEmpty()) return PictureFault::NotAPicture;
  const bool jpeg = LooksLikeJpeg(bytes);
  QImage image;
  if (jpeg) {
    if (!DecodeJpeg(bytes, &image)) return PictureFault::Damaged;
  } else if (const PictureFault fault = DecodeOther(bytes, &image); fault != PictureFault::None) {
    return fault;
  }
  out->image = std::move(image);
  out->jpegBytes = jpeg ? bytes : QByteArray();
  return PictureFault::None;
}

// The errno of opening the file for reading; EIO when it opens after all.
int OpenError(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  ::close(fd);
  return EIO;
}

}  // namespace

bool DecodePicture(const QByteArray& bytes, DecodedPicture* out) { return Decode(bytes, out) == PictureFault::None; }

bool DecodePictureFile(const QString& path, DecodedPicture* out) {
  return ReadPictureFile(path, out) == PictureFault::None;
}

PictureFault ReadPictureFile(const QString& path, DecodedPicture* out, QString* detail) {
  QFile file(path);
  if (QFileInfo(path).isDir()) {
    if (detail) *detail = endo::ReadReasonWords(EISDIR);
    return PictureFault::Unreadable;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    if (detail) *detail = endo::ReadReasonWords(OpenError(path));
    return PictureFault::Unreadable;
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    if (detail) *detail = endo::ReadReasonWords(EIO);
    return PictureFault::Unreadable;
  }
  return Decode(bytes, out);
}

QString PictureFaultText(PictureFault fault, const QString& detail) {
  switch (fault) {
    case PictureFault::None:
      break;
    case PictureFault::Unreadable:
      return detail.isEmpty() ? QStringLiteral("无法读取文件") : QStringLiteral("无法读取文件（%1）").arg(detail);
    case PictureFault::NotAPicture:
      return QStringLiteral("不是图像文件");
    case PictureFault::Damaged:
      return QStringLiteral("图像数据损坏或不完整");
  }
  return QString();
}

namespace {

// The longest side a JPEG file can have.
constexpr int kJpegMaxSide = 65500;

// Why an image could not be encoded, in the user's words, by the writer's
// error code.
QString EncodeFailureWords(const QImage& image, const char* format, QImageWriter::ImageWriterError error) {
  QString why;
  switch (error) {
    case QImageWriter::InvalidImageError:
      why = QStringLiteral("图像是空的");
      break;
    case QImageWriter::UnsupportedFormatError:
      why = QStringLiteral("不支持的图像格式");
      break;
    case QImageWriter::DeviceError:
      why = QStringLiteral("图像数据不能写入内存");
      break;
    case QImageWriter::UnknownError:
      // The JPEG encoder's one limit, which it reports without a code.
      if ((qstrnicmp(format, "JPG", 3) == 0 || qstrnicmp(format, "JPEG", 4) == 0) &&
          std::max(image.width(), image.height()) > kJpegMaxSide)
        why = QStringLiteral("图像尺寸 %1×%2 超过 JPEG 格式的上限 %3 像素")
                  .arg(image.width())
                  .arg(image.height())
                  .arg(kJpegMaxSide);
      else
        why = QStringLiteral("图像编码出错");
      break;
  }
  return QStringLiteral("无法编码图像（%1）").arg(why);
}

}  // namespace

QByteArray EncodeImage(const QImage& image, const char* format, int quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (quality >= 0) writer.setQuality(quality);
  // JPEG has no alpha channel; flatten onto white as a picture viewer shows it.
  QImage source = image;
  if (source.hasAlphaChannel() && qstrnicmp(format, "BMP", 3) != 0) {
    QImage flat(source.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, source);
    painter.end();
    source = flat;
  }
  if (!writer.write(source)) throw EWriteError(EncodeFailureWords(source, format, writer.error()).toStdString());
  return bytes;
}

QByteArray StoreBytes(const DecodedPicture& picture) {
  if (!picture.jpegBytes.isEmpty()) return picture.jpegBytes;
  return EncodeImage(picture.image, "JPG", kStoreQuality);
}

void WriteFileAtomically(const QString& path, const QByteArray& data) {
  endo::WriteFileAtomically(QFile::encodeName(path).toStdString(),
                            std::string_view(data.constData(), static_cast<size_t>(data.size())));
}

QStringList ImportExtensions() {
  QStringList extensions{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("bmp"), QStringLiteral("png")};
  for (const QByteArray& format : QImageReader::supportedImageFormats()) {
    const QString extension = QString::fromLatin1(format).toLower();
    if (!extensions.contains(extension)) extensions << extension;
  }
  return extensions;
}

QString ImportFileFilter() {
  QStringList all;
  for (const QString& extension : ImportExtensions()) all << QStringLiteral("*.") + extension;
  const QString patterns = all.join(QLatin1Char(' '));
  return QStringLiteral("All (%1);;Bitmaps (*.bmp);;JPEG Image File (*.jpg *.jpeg);;PNG Image File (*.png)")
      .arg(patterns);
}

}  // namespace endo::app
