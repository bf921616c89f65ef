#pragma once
// The exchange file of one report picture made straight from its JPEG bytes,
// row by row: the decoder hands each row to the encoder, so no whole decoded
// picture is ever held (a 1080p picture decoded whole takes three buffers of
// 6-8 MB, fresh pages the first time round).
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <optional>

namespace endo::app {

// The square drawn on a picture's bottom-right corner: its side in pixels
// and its colour.
struct TPictureSquare {
  int Side = 0;
  QColor Colour;
};

// The resolution written into a JPEG encoded from an image of the given dots
// per metre, as QImageWriter writes it: unit 1 (dots per inch) or 2 (dots per
// centimetre), whichever states the image's resolution more closely.
struct TJpegDensity {
  int Unit = 1;
  int X = 96;
  int Y = 96;
};
TJpegDensity JpegDensityOf(const QImage& image);

// With a square: the picture decoded, the square drawn and the result
// encoded at quality, the bytes QImageWriter writes for the picture decoded
// whole (RGB32), the square filled on it and the JFIF resolution of density.
// Without: the bytes unchanged, once every row of them has decoded.
// Nothing when the bytes are no JPEG this way takes (not one sequential
// Huffman-coded scan, not grey, YCbCr or RGB, more than 2^28 pixels, or any
// damage the decoder warns of); the caller then decodes the picture whole,
// which decides as before whether it reads.
std::optional<QByteArray> StreamPrintPicture(const QByteArray& jpeg, const std::optional<TPictureSquare>& square,
                                             int quality, const TJpegDensity& density);

}  // namespace endo::app
