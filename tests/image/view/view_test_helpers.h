#pragma once
// Small fixtures of the image-view tests: a shown view of a given size with
// an image whose pixels tell where they come from.
#include <QImage>
#include <QTest>
#include <memory>

#include "image/view/dorozuv_view.h"

namespace endo::test {

// Pixel (x, y) of a test picture: red = x, green = y, blue = 77 (for sizes up to 256).
inline TRGB PatternAt(int x, int y) { return TRGB{77, uint8_t(y), uint8_t(x)}; }

inline void FillPattern(TIEBitmap& b, int w, int h) {
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int x = 0; x < w; ++x) {
      TRGB c = PatternAt(x, y);
      row[x * 3] = c.b;
      row[x * 3 + 1] = c.g;
      row[x * 3 + 2] = c.r;
    }
  }
}

// A view without border, shown offscreen, client size w × h.
inline std::unique_ptr<TDorozUvView> MakeView(int w, int h) {
  auto v = std::make_unique<TDorozUvView>();
  v->SetBorderStyle(bsNone);
  v->resize(w, h);
  v->show();
  v->SetBackground(0x000000);
  return v;
}

inline void SetImage(TDorozUvView& v, int w, int h) {
  FillPattern(*v.IEBitmap(), w, h);
  v.Update();
}

// The view's pixels at client point (x, y) as grab() renders them.
inline QRgb ClientPixel(TDorozUvView& v, int x, int y) {
  QImage img = v.grab().toImage();
  QPoint w = v.ClientToWidget(QPoint(x, y));
  return img.pixel(w.x(), w.y());
}

inline QRgb Rgb(TRGB c) { return qRgb(c.r, c.g, c.b); }

}  // namespace endo::test
