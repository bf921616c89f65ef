#pragma once
// Support of the drawing tests of the report views: the engine state a draw
// reads (document mode, current page, stream version) restored after each
// test, images to draw on, and comparison with images painted by plain
// QPainter calls.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <memory>

#include "report/model/rm_globals.h"
#include "report/model/rm_page.h"
#include "report/model/rm_views.h"

class ViewDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RMRegisterStandardViews();
    RMDocumentMode = 1;
    RMCurrentPage = nullptr;
    RMCurrentBand = nullptr;
    RMFirstPassFlag = false;
  }
  void TearDown() override {
    RMDocumentMode = savedMode_;
    RMCurrentPage = savedPage_;
    RMCurrentBand = savedBand_;
    RMStreamVersion = savedVersion_;
    RMFirstPassFlag = false;
    RMEmptyValuesFlag = false;
  }
  // A page of A4 with margins of 38 pixels, the current page of the engine.
  TRMPage* MakePage() {
    page_ = std::make_unique<TRMPage>(9, 2100, 2970, 0, kDefaultBin);
    page_->PageInfo.PageWidth = 794;
    page_->PageInfo.PageHeight = 1123;
    RMCurrentPage = page_.get();
    return page_.get();
  }

 private:
  quint8 savedMode_ = RMDocumentMode;
  TRMPage* savedPage_ = RMCurrentPage;
  TRMBand* savedBand_ = RMCurrentBand;
  quint8 savedVersion_ = RMStreamVersion;
  std::unique_ptr<TRMPage> page_;
};

// A white image of the given size at 96 dots per inch (or Dpi).
inline QImage WhiteImage(int w, int h, int dpi = 96) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::white);
  const int dpm = int(dpi / 0.0254 + 0.5);
  img.setDotsPerMeterX(dpm);
  img.setDotsPerMeterY(dpm);
  return img;
}

// Pixels whose colour differs by more than Threshold in a channel.
inline int DifferentPixels(const QImage& a, const QImage& b, int threshold = 60) {
  if (a.size() != b.size()) return a.width() * a.height() + 1;
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > threshold || std::abs(qGreen(p) - qGreen(q)) > threshold ||
          std::abs(qBlue(p) - qBlue(q)) > threshold)
        ++n;
    }
  return n;
}

// Pixels of Img close to Color.
inline int PixelsOf(const QImage& img, QColor color, int threshold = 60) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb p = img.pixel(x, y);
      if (std::abs(qRed(p) - color.red()) <= threshold && std::abs(qGreen(p) - color.green()) <= threshold &&
          std::abs(qBlue(p) - color.blue()) <= threshold)
        ++n;
    }
  return n;
}

// Draws View on a fresh white image.
inline QImage Drawn(TRMView& view, int w, int h, int dpi = 96) {
  QImage img = WhiteImage(w, h, dpi);
  QPainter p(&img);
  view.Draw(&p);
  p.end();
  return img;
}

// The columns (or rows) holding a pixel darker than mid-grey.
inline std::vector<int> DarkColumns(const QImage& img, int y) {
  std::vector<int> xs;
  for (int x = 0; x < img.width(); ++x)
    if (qGray(img.pixel(x, y)) < 128) xs.push_back(x);
  return xs;
}
