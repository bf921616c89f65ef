// Copies of host bitmaps (QImage), beside the packed-DIB procedures.
#include <QImage>
#include <cmath>
#include <cstring>

#include "image/core/ie_packed_dib.h"

void IECopyTBitmap(const QImage& Source, QImage& Dest) {
  if (Source.isNull()) {
    // A null image can still lack a valid format, and QImage can't allocate pixels with
    // Format_Invalid.
    const QImage::Format format = Source.format() == QImage::Format_Invalid ? QImage::Format_RGB32 : Source.format();
    Dest = QImage(1, 1, format);
    Dest.fill(0);
    return;
  }
  // Dest keeps its pixel storage when size and format already match.
  if (Dest.width() != Source.width() || Dest.height() != Source.height() || Dest.format() != Source.format())
    Dest = QImage(Source.width(), Source.height(), Source.format());
  Dest.setColorTable(Source.colorTable());
  Dest.setDotsPerMeterX(Source.dotsPerMeterX());
  Dest.setDotsPerMeterY(Source.dotsPerMeterY());
  // Rows one by one: the two images may pad their rows differently.
  const size_t bytes = std::min<size_t>(size_t(Source.bytesPerLine()), size_t(Dest.bytesPerLine()));
  for (int y = 0; y < Source.height(); ++y) std::memcpy(Dest.scanLine(y), Source.constScanLine(y), bytes);
}

// Copying a QImage by assignment shares its pixels until one side is written; this gives the copy
// its own at once.
QImage IEDuplicateTBitmap(const QImage& Source) {
  QImage copy;
  IECopyTBitmap(Source, copy);
  return copy;
}

void IECopyTBitmapAs24(const QImage& Source, QImage& Dest, const TIEProgressEvent& OnProgress, void* Sender) {
  // The expansion reads bits most significant first.
  const QImage bits = Source.format() == QImage::Format_Mono ? Source : Source.convertToFormat(QImage::Format_Mono);
  const int w = bits.width(), h = bits.height();
  // At least one pixel each way, so an empty Source yields a single black pixel instead of a null
  // image.
  Dest = QImage(std::max(w, 1), std::max(h, 1), QImage::Format_BGR888);
  if (w <= 0 || h <= 0) {
    Dest.fill(0);
    return;
  }
  // The extra half row keeps the last report below 100: with 100 rows, row 100 gives 99.
  const double percentPerRow = 100.0 / (h + 0.5);
  const int whole = w / 8, rest = w % 8;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = bits.constScanLine(y);
    uint8_t* d = Dest.scanLine(y);
    // One source byte selects a table entry of 8 pixels by 3 bytes, hence 24.
    for (int i = 0; i < whole; ++i, d += 24) std::memcpy(d, IEBitExpandTable[s[i]], 24);
    // Width 10 leaves 2 pixels, so 6 bytes are copied. Without the test, a width that is a
    // multiple of 8 would read a byte beyond the row's pixels.
    if (rest) std::memcpy(d, IEBitExpandTable[s[whole]], size_t(rest) * 3);
    if (OnProgress) OnProgress(Sender, static_cast<int>(std::trunc((y + 1) * percentPerRow)));
  }
}
