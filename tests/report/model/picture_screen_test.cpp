// A JPEG picture view drawn on a window's pixmap shows the picture at the
// size it takes there; on a printer and into a picture file it is drawn from
// the whole picture, as before.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QPixmap>

#include "tests/report/model/view_draw_support.h"

namespace {

using PictureScreenTest = ViewDrawTest;

// 1600x1200: red, blue and green quadrants and, bottom right, a
// checkerboard of single black and white pixels.
QByteArray QuadrantJpeg() {
  QImage image(1600, 1200, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      QRgb c = qRgb(220, 30, 30);
      if (x >= 800 && y < 600) c = qRgb(30, 30, 220);
      if (x < 800 && y >= 600) c = qRgb(30, 200, 30);
      if (x >= 800 && y >= 600) c = (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
      image.setPixel(x, y, c);
    }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 95);
  return bytes;
}

std::unique_ptr<TRMPictureView> JpegView(const QByteArray& Jpeg) {
  auto v = std::make_unique<TRMPictureView>();
  v->SetBounds(0, 0, 200, 150);
  v->SetStretched(true);
  v->Picture.LoadFromBytes(TRMPicture::pkJpeg, Jpeg);
  return v;
}

// The view drawn with Prepare applied to the painter, as an image.
template <class Device, class Prepare>
QImage Drawn(TRMPictureView& View, Device Target, Prepare&& Setup) {
  Target.fill(Qt::white);
  {
    QPainter p(&Target);
    Setup(p);
    View.Draw(&p);
  }
  if constexpr (std::is_same_v<Device, QPixmap>)
    return Target.toImage().convertToFormat(QImage::Format_RGB32);
  else
    return Target.convertToFormat(QImage::Format_RGB32);
}

int Distance(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

TEST_F(PictureScreenTest, JpegOnAPixmapShowsThePictureAtItsScreenSize) {
  MakePage();
  const QByteArray jpeg = QuadrantJpeg();
  const struct {
    const char* name;
    double zoom;
  } cases[] = {{"at 100 %", 1.0}, {"at 50 %", 0.5}};
  for (const auto& c : cases) {
    auto v = JpegView(jpeg);
    const int w = int(200 * c.zoom), h = int(150 * c.zoom);
    const QImage shown = Drawn(*v, QPixmap(w, h), [&](QPainter& p) { p.scale(c.zoom, c.zoom); });
    const struct {
      double x, y;
      QRgb colour;
    } spots[] = {{0.25, 0.25, qRgb(220, 30, 30)}, {0.75, 0.25, qRgb(30, 30, 220)}, {0.25, 0.75, qRgb(30, 200, 30)}};
    for (const auto& s : spots)
      EXPECT_LT(Distance(shown.pixel(int(w * s.x), int(h * s.y)), s.colour), 60)
          << c.name << " at " << s.x << "," << s.y;
    // The single-pixel checkerboard looks grey on the screen, as the picture
    // brought to that size shows it; sampling the whole picture gave pure
    // black and white pixels.
    int extreme = 0, count = 0;
    for (int y = h * 5 / 8; y < h * 7 / 8; ++y)
      for (int x = w * 5 / 8; x < w * 7 / 8; ++x, ++count) {
        const int g = qGray(shown.pixel(x, y));
        extreme += g < 40 || g > 215;
      }
    EXPECT_LT(extreme, count / 10) << c.name << ": " << extreme << " of " << count << " pixels black or white";
  }
}

TEST_F(PictureScreenTest, PrintedAndFiledJpegIsDrawnFromTheWholePicture) {
  MakePage();
  const QByteArray jpeg = QuadrantJpeg();
  // Beside what drawing the whole picture gives: the view with its picture
  // decoded before it draws.
  auto draw = [&](bool Printing, bool Pixmap, bool DecodedFirst) {
    auto v = JpegView(jpeg);
    v->IsPrinting = Printing;
    if (DecodedFirst) v->Picture.Image();
    return Pixmap ? Drawn(*v, QPixmap(200, 150), [](QPainter&) {})
                  : Drawn(*v, QImage(200, 150, QImage::Format_RGB32), [](QPainter&) {});
  };
  const struct {
    const char* name;
    bool printing;
    bool pixmap;
  } cases[] = {{"printed on a pixmap", true, true}, {"drawn into a picture file", false, false}};
  for (const auto& c : cases) EXPECT_EQ(draw(c.printing, c.pixmap, false), draw(c.printing, c.pixmap, true)) << c.name;
}

}  // namespace
