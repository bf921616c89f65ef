// The pictures of a printed examination report: each JPEG exchange file is
// carried through the prepared report as its own bytes, and its page shows
// the same pixels as the decoded file.
#include <gtest/gtest.h>

#include <QDialog>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "app/data/picture_import.h"
#include "app/output/print_form.h"
#include "app/shell/thumbnail_strip.h"
#include "report/model/rm_page.h"
#include "report/model/rm_report.h"
#include "report/model/rm_views.h"
#include "report/preview/rm_preview_report.h"
#include "tests/app/support/main_form_fixture_test.h"

namespace {

class PrintPicturesTest : public MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    previous_ = RMSetDialogRunner([](QDialog&) { return int(QDialog::Accepted); });
    NewSavedExamination(QStringLiteral("李小明"));
    holder_ = endo::Application()->FindOrCreate<Tprint_form>(QStringLiteral("print_form"));
    ASSERT_NE(holder_, nullptr);
    holder_->RMReport1->ShowProgress = false;
  }
  void TearDown() override {
    RMSetDialogRunner(previous_);
    MainFormFixture::TearDown();
  }

  TRMDialogRunner previous_;
  Tprint_form* holder_ = nullptr;
};

}  // namespace

TEST_F(PrintPicturesTest, JpegFilesAreCarriedAsTheirOwnBytesAndShowTheirPixels) {
  // Three photo-like pictures (shading, not one colour) imported and printed.
  QStringList files;
  for (int i = 0; i < 3; ++i) {
    QImage image(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb((x + i * 60) & 255, y, (x * y) & 255));
    files << dir_.path() + QStringLiteral("/s%1.jpg").arg(i);
    ASSERT_TRUE(image.save(files.back(), "JPEG", 90));
  }
  ASSERT_TRUE(form_->ImportPictureFiles(files).isEmpty());
  // Each placed on a diagram.
  QImage diagram(400, 300, QImage::Format_RGB32);
  diagram.fill(Qt::white);
  ASSERT_TRUE(diagram.save(folder_ + QStringLiteral("Temp/d.bmp"), "BMP"));
  Connection()->Execute(
      QStringLiteral("update image1 set CENE_NO=RESIM_NO*20, DIS_NO=RESIM_NO*10, "
                     "IS_KALITE_SINIFI=8, IS_CINSI=RESIM_NO, IS_ACIKLAMA='d.bmp'"));
  for (int n = 1; n <= 3; ++n) form_->Strip()->Toggle(n);
  form_->RunCommand(QStringLiteral("SpeedButton15"));
  ASSERT_TRUE(messages_.Texts().isEmpty()) << messages_.Texts().join('\n').toStdString();

  TRMEMFPages* pages = holder_->RMReport1->EMFPages();
  ASSERT_TRUE(pages && pages->GetCount() > 0);
  pages->BuildPage(0);
  TRMPage* page = pages->GetPage(0)->Page.get();
  int seen = 0;
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    TRMPictureView* view = nullptr;
    for (int i = 0; i < page->ObjectCount() && !view; ++i)
      if (page->Object(i)->Name == QStringLiteral("Picture%1").arg(k))
        view = dynamic_cast<TRMPictureView*>(page->Object(i));
    ASSERT_NE(view, nullptr);
    const QByteArray file = ReadAll(folder_ + QStringLiteral("pic%1.jpg").arg(k));
    ASSERT_TRUE(endo::app::LooksLikeJpeg(file));
    // The file's bytes themselves, not a bitmap made of them.
    EXPECT_EQ(view->Picture.GraphicKind(), TRMPicture::pkJpeg);
    EXPECT_TRUE(view->Picture.Bytes() == file);
    // The pixels the file decodes to.
    endo::app::DecodedPicture decoded;
    ASSERT_TRUE(endo::app::DecodePicture(file, &decoded));
    const QImage shown = view->Picture.Image().convertToFormat(QImage::Format_RGB32);
    const QImage expected = decoded.image.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), expected.size());
    int worst = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) {
        const QRgb a = shown.pixel(x, y), b = expected.pixel(x, y);
        worst = std::max(
            {worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
      }
    EXPECT_LE(worst, 1);
    ++seen;
  }
  pages->GetPage(0)->Page.reset();
  EXPECT_EQ(seen, 3);
}
