// The pictures of a printed examination report: each JPEG exchange file is
// carried through the prepared report as its own bytes, and its page shows
// the same pixels as the decoded file; the exchange files made row by row
// are, byte for byte, those of the picture decoded whole, and so is the
// printed page.
#include <gtest/gtest.h>

#include <QDialog>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "app/data/exam_store.h"
#include "app/data/picture_import.h"
#include "app/output/print_form.h"
#include "app/output/print_picture.h"
#include "app/shell/thumbnail_strip.h"
#include "report/model/rm_page.h"
#include "report/model/rm_report.h"
#include "report/model/rm_views.h"
#include "report/preview/rm_preview_report.h"
#include "report/print/rm_printer.h"
#include "tests/app/output/print_holder_fixture_test.h"
#include "tests/support/test_support.h"

namespace {

class PrintPicturesTest : public PrintHolderFixture {
 protected:
  // Shading in all three channels, as a photograph has (one colour would
  // hide a wrong row or channel).
  static QImage Shaded(QSize size, int seed) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < size.width(); ++x)
        row[x] = qRgb((x * 3 + seed * 40) & 255, (y * 2 + x / 3) & 255, ((x ^ y) + seed * 17) & 255);
    }
    return image;
  }
  // Runs a program that writes a file; its complaint, empty on success.
  // Started without QProcess, whose shared-memory clone leaves
  // ThreadSanitizer blind to the calling thread's later locks
  // (endo::test::RunProgram).
  static QString RunTool(const QString& program, const QStringList& args) {
    if (QStandardPaths::findExecutable(program).isEmpty()) return program + QStringLiteral(" is not installed");
    const endo::test::ChildEnd end = endo::test::RunProgram(QStringList{program} + args, 120000);
    if (end.exitCode != 0) return program + QStringLiteral(": ") + end.output;
    return QString();
  }

  // A JPEG picture file as one program or another writes it.
  struct Source {
    const char* name;
    QString path;
    bool streamed;  // whether the row-by-row way takes it
  };
  // Eight files: Qt's own, the JPEG library's tools (4:4:4 with restart
  // markers, optimised tables, grey, progressive, arithmetic) and ffmpeg
  // (4:2:2); neither side a whole number of blocks.
  std::vector<Source> WriteSources() {
    const QString folder = dir_.path() + QStringLiteral("/sources/");
    QDir().mkpath(folder);
    const QString ppm = folder + QStringLiteral("shaded.ppm");
    EXPECT_TRUE(Shaded({331, 247}, 1).save(ppm, "PPM"));
    std::vector<Source> sources = {
        {"Qt, 4:2:0", folder + "qt.jpg", true},
        {"Qt, smaller than the square", folder + "qt-small.jpg", true},
        {"cjpeg, 4:4:4 with restart markers", folder + "cjpeg-444.jpg", true},
        {"cjpeg, optimised tables", folder + "cjpeg-optimised.jpg", true},
        {"cjpeg, grey", folder + "cjpeg-grey.jpg", true},
        {"ffmpeg, 4:2:2", folder + "ffmpeg-422.jpg", true},
        {"cjpeg, progressive", folder + "cjpeg-progressive.jpg", false},
        {"cjpeg, arithmetic", folder + "cjpeg-arithmetic.jpg", false},
    };
    EXPECT_TRUE(Shaded({331, 247}, 2).save(sources[0].path, "JPEG", 85));
    EXPECT_TRUE(Shaded({37, 29}, 3).save(sources[1].path, "JPEG", 90));
    const QStringList cjpeg[] = {{"-quality", "80", "-sample", "1x1", "-restart", "1"},
                                 {"-quality", "75", "-optimize"},
                                 {"-grayscale"},
                                 {"-progressive"},
                                 {"-arithmetic"}};
    const int cjpegFile[] = {2, 3, 4, 6, 7};
    for (int i = 0; i < 5; ++i) {
      const Source& source = sources[size_t(cjpegFile[i])];
      EXPECT_EQ(RunTool("cjpeg", cjpeg[i] + QStringList{"-outfile", source.path, ppm}), QString()) << source.name;
    }
    EXPECT_EQ(RunTool("ffmpeg", {"-loglevel", "error", "-y", "-i", ppm, "-pix_fmt", "yuvj422p", sources[5].path}),
              QString());
    return sources;
  }

  // The exchange file the print command made by decoding the picture
  // whole: its square drawn on the decoded picture, the result encoded by
  // QImageWriter at quality 90.
  static QByteArray WholeDecodeFile(const QString& path, int colour) {
    endo::app::DecodedPicture decoded;
    if (!endo::app::DecodePictureFile(path, &decoded)) return QByteArray();
    QImage image = decoded.image.convertToFormat(QImage::Format_RGB32);
    endo::app::DrawColourSquare(image, colour);
    return endo::app::EncodeImage(image, "JPG", 90);
  }

  // Imports the sources into the examination.
  void Import(const std::vector<Source>& sources) {
    QStringList files;
    for (const Source& source : sources) files << source.path;
    ASSERT_TRUE(form_->ImportPictureFiles(files).isEmpty());
    QImage diagram(400, 300, QImage::Format_RGB32);
    diagram.fill(Qt::white);
    ASSERT_TRUE(diagram.save(folder_ + QStringLiteral("Temp/d.bmp"), "BMP"));
  }
  // Places picture k on the diagram in colour k (or names a diagram that is
  // not there), selects them all and runs the print command.
  void MarkAndPrint(bool marks) {
    const QStringList numbers = Column(QStringLiteral("select RESIM_NO from image1 order by RESIM_NO"));
    for (int k = 1; k <= numbers.size(); ++k)
      Connection()->Execute(QStringLiteral("update image1 set CENE_NO=%1, DIS_NO=%1, IS_KALITE_SINIFI=8, "
                                           "IS_CINSI=%2, IS_ACIKLAMA='%3' where RESIM_NO=%4")
                                .arg(k * 20)
                                .arg(k)
                                .arg(marks ? QStringLiteral("d.bmp") : QStringLiteral("none.bmp"), numbers[k - 1]));
    for (int n = 1; n <= numbers.size(); ++n) form_->Strip()->Toggle(n);
    form_->RunCommand(QStringLiteral("SpeedButton15"));
  }

  // The prepared report printed to PDF, its first page at 150 dpi.
  QImage PrintedPage(const QString& name) {
    const QString pdf = dir_.path() + QLatin1Char('/') + name + QStringLiteral(".pdf");
    RMGetPrinter()->FileName = pdf;
    holder_->RMReport1->PrintPreparedReport(QString(), 1, 0, true);
    RMGetPrinter()->FileName.clear();
    const QString png = dir_.path() + QLatin1Char('/') + name;
    EXPECT_EQ(RunTool("pdftoppm", {"-r", "150", "-png", "-singlefile", pdf, png}), QString());
    return QImage(png + QStringLiteral(".png"));
  }
};

}  // namespace

// Eight pictures as different programs write them, printed with their
// squares: each exchange file is, byte for byte, the one decoding the
// picture whole gives; without the diagram each is the stored file itself.
TEST_F(PrintPicturesTest, ExchangeFilesAreThoseOfTheWholeDecode) {
  const std::vector<Source> sources = WriteSources();
  ASSERT_FALSE(HasFailure());
  Import(sources);
  MarkAndPrint(true);
  ASSERT_TRUE(messages_.Texts().isEmpty()) << messages_.Texts().join('\n').toStdString();
  const endo::app::TJpegDensity density = endo::app::JpegDensityOf(QImage(1, 1, QImage::Format_RGB32));
  for (int k = 1; k <= int(sources.size()); ++k) {
    const Source& source = sources[size_t(k - 1)];
    SCOPED_TRACE(source.name);
    const QByteArray stored = ReadAll(form_->Strip()->Picture(k).FilePath);
    ASSERT_EQ(stored, ReadAll(source.path));
    const QByteArray expected = WholeDecodeFile(source.path, k);
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_TRUE(ReadAll(holder_->FilesFolder() + QStringLiteral("pic%1.jpg").arg(k)) == expected);
    // Taken row by row where it can be, else decoded whole.
    const std::optional<QByteArray> streamed = endo::app::StreamPrintPicture(
        stored,
        endo::app::TPictureSquare{50, QColor(endo::app::MarkColor(k) & 0xFF, (endo::app::MarkColor(k) >> 8) & 0xFF,
                                             (endo::app::MarkColor(k) >> 16) & 0xFF)},
        90, density);
    EXPECT_EQ(streamed.has_value(), source.streamed);
    if (streamed) {
      EXPECT_TRUE(*streamed == expected);
    }
  }

  // The report without the diagram: the stored files unchanged.
  MarkAndPrint(false);
  ASSERT_EQ(messages_.Texts(), QStringList{QStringLiteral("所选有未定位的图像，是否继续打印！")});
  for (int k = 1; k <= int(sources.size()); ++k) {
    SCOPED_TRACE(sources[size_t(k - 1)].name);
    EXPECT_TRUE(ReadAll(holder_->FilesFolder() + QStringLiteral("pic%1.jpg").arg(k)) ==
                ReadAll(sources[size_t(k - 1)].path));
  }
}

// The printed page of eight pictures with their squares is, pixel for pixel,
// the page printed from the exchange files of the whole decode.
TEST_F(PrintPicturesTest, PrintedPageIsThatOfTheWholeDecode) {
  std::vector<Source> sources;
  for (int i = 0; i < 8; ++i) {
    sources.push_back({"photo", dir_.path() + QStringLiteral("/p%1.jpg").arg(i), true});
    ASSERT_TRUE(Shaded({800, 450}, i).save(sources.back().path, "JPEG", 90));
  }
  Import(sources);
  MarkAndPrint(true);
  ASSERT_TRUE(messages_.Texts().isEmpty()) << messages_.Texts().join('\n').toStdString();
  const QImage printed = PrintedPage(QStringLiteral("printed"));
  ASSERT_FALSE(printed.isNull());
  for (int k = 1; k <= 8; ++k) {
    const QString file = holder_->FilesFolder() + QStringLiteral("pic%1.jpg").arg(k);
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(WholeDecodeFile(form_->Strip()->Picture(k).FilePath, k));
  }
  ASSERT_TRUE(holder_->RMReport1->PrepareReport());
  const QImage expected = PrintedPage(QStringLiteral("expected"));
  ASSERT_EQ(printed.size(), expected.size());
  int differing = 0;
  for (int y = 0; y < printed.height(); ++y)
    for (int x = 0; x < printed.width(); ++x) differing += printed.pixel(x, y) != expected.pixel(x, y);
  EXPECT_EQ(differing, 0);
}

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
  PrintMarkedPictures(3, {400, 300}, 20, 10);
  ASSERT_FALSE(HasFailure());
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
    const QByteArray file = ReadAll(holder_->FilesFolder() + QStringLiteral("pic%1.jpg").arg(k));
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
