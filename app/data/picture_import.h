#pragma once
// Picture files coming into the picture store (import, external editor):
// decoding by content, JPEG encoding at the store's quality and writing a
// file as one unit (temporary file in the same folder, then renamed), and
// the file types the import offers.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

namespace endo::app {

// Quality of every JPEG the program encodes into the picture store.
constexpr int kStoreQuality = 90;

struct DecodedPicture {
  QImage image;
  // The file's own bytes when its content is a JPEG (stored unchanged),
  // else empty.
  QByteArray jpegBytes;
};

// Decodes bytes whose format is recognised from the content (never from a
// file name). JPEG content is decoded by the image library's JPEG filter and
// refused when the filter aborts (image data cut short); other formats are
// refused when Qt's reader reports an error. False when they are no
// readable picture.
bool DecodePicture(const QByteArray& bytes, DecodedPicture* out);
// Reads the whole file and decodes it. False when the file cannot be read
// or is no readable picture.
bool DecodePictureFile(const QString& path, DecodedPicture* out);

// Why a file gives no picture.
enum class PictureFault {
  None,         // it gives one
  Unreadable,   // the file cannot be opened or read
  NotAPicture,  // its content is no picture format the import knows
  Damaged,      // a known format whose data the decoder refuses (cut short, bad tables)
};
// DecodePictureFile with the reason of a failure; detail receives the
// system's words for a file that cannot be read.
PictureFault ReadPictureFile(const QString& path, DecodedPicture* out, QString* detail = nullptr);
// The reason as the import's message gives it ("不是图像文件").
QString PictureFaultText(PictureFault fault, const QString& detail = QString());
// Whether the bytes start like a JPEG stream (SOI marker).
bool LooksLikeJpeg(const QByteArray& bytes);

// The bytes to store for a decoded picture: the original JPEG bytes, or the
// image encoded as JPEG at kStoreQuality. Throws EWriteError when encoding
// fails.
QByteArray StoreBytes(const DecodedPicture& picture);
// Encodes an image in the given format ("JPG", "BMP"); throws EWriteError.
QByteArray EncodeImage(const QImage& image, const char* format, int quality = -1);

// Writes data to path through endo::AtomicFile (a temporary file beside it,
// renamed over path only once completely written). Throws EWriteError or
// EFCreateError; path is then unchanged.
void WriteFileAtomically(const QString& path, const QByteArray& data);

// Extensions (lower case, without the dot) of every format the import
// decodes: JPEG, BMP, PNG and the formats of Qt's readers at run time.
QStringList ImportExtensions();
// Filter of the import's open-picture dialog: "All (...)" with every import
// extension, "Bitmaps (*.bmp)", "JPEG Image File (*.jpg *.jpeg)" and
// "PNG Image File (*.png)".
QString ImportFileFilter();

}  // namespace endo::app
