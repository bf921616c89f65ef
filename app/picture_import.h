#pragma once
// Picture files coming into the picture store (import, external editor):
// decoding by content, JPEG encoding at the store's quality and writing a
// file as one unit (temporary file in the same folder, then renamed).
#include <QByteArray>
#include <QImage>
#include <QString>

namespace picture_import {

// Quality of every JPEG the program encodes into the picture store.
constexpr int kStoreQuality = 90;

struct DecodedPicture {
  QImage image;
  // The file's own bytes when its content is a JPEG (stored unchanged),
  // else empty.
  QByteArray jpegBytes;
};

// Decodes bytes whose format is recognised from the content (never from a
// file name). False when they are no readable picture.
bool DecodePicture(const QByteArray& bytes, DecodedPicture* out);
// Reads the whole file and decodes it. False when the file cannot be read
// or is no readable picture.
bool DecodePictureFile(const QString& path, DecodedPicture* out);
// Whether the bytes start like a JPEG stream (SOI marker).
bool LooksLikeJpeg(const QByteArray& bytes);

// The bytes to store for a decoded picture: the original JPEG bytes, or the
// image encoded as JPEG at kStoreQuality. Throws EWriteError when encoding
// fails.
QByteArray StoreBytes(const DecodedPicture& picture);
// Encodes an image in the given format ("JPG", "BMP"); throws EWriteError.
QByteArray EncodeImage(const QImage& image, const char* format, int quality = -1);

// Writes data to path through a temporary file beside it, renamed over path
// only once completely written. Throws EWriteError; path is then unchanged.
void WriteFileAtomically(const QString& path, const QByteArray& data);

// A name stored in the database that may be joined to a folder: not empty,
// not "." or "..", no separators, no control characters.
bool IsPlainFileName(const QString& name);

}  // namespace picture_import
