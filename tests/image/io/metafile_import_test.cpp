// Metafile import: WMF and EMF pictures written by Inkscape from small SVG
// drawings, compared with Inkscape's own rendering of the drawing and with
// wmf2gd's rendering of the WMF; sizes, alpha and background.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>

#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "tests/image/formats/jpeg_test_support.h"
#include "tests/image/io/gui_application.h"

using namespace endo::test;
using ::testing::HasSubstr;

namespace {

// Red, green and blue shapes, a curve and a black outline on no background.
const char* kDrawing = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="150" viewBox="0 0 200 150">
<rect x="10" y="10" width="80" height="60" fill="#ff0000"/>
<circle cx="140" cy="80" r="40" fill="#0000ff" stroke="#00aa00" stroke-width="6"/>
<path d="M 20 140 C 60 90, 100 160, 190 120" fill="none" stroke="#000000" stroke-width="4"/>
<polygon points="100,20 120,60 80,60" fill="#ffcc00"/>
</svg>)";

// The same over a light background that fills the canvas: wmf2gd draws the
// box of what was drawn, which is then the whole picture.
const char* kFilledDrawing = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="150" viewBox="0 0 200 150">
<rect x="0" y="0" width="200" height="150" fill="#e0e0e0"/>
<rect x="10" y="10" width="80" height="60" fill="#ff0000"/>
<circle cx="140" cy="80" r="40" fill="#0000ff" stroke="#00aa00" stroke-width="6"/>
<path d="M 20 140 C 60 90, 100 160, 190 120" fill="none" stroke="#000000" stroke-width="4"/>
<polygon points="100,20 120,60 80,60" fill="#ffcc00"/>
</svg>)";

// Share of pixels (of those not within Edge pixels of a colour edge in the
// reference) whose colour differs by more than Tolerance in any channel.
double Mismatch(const QImage& ref, TIEBitmap& ours, int edge, int tolerance) {
  if (ref.width() != ours.Width() || ref.height() != ours.Height()) return 1;
  const auto near = [&](int x, int y) {
    const QRgb c = ref.pixel(x, y);
    for (int dy = -edge; dy <= edge; ++dy)
      for (int dx = -edge; dx <= edge; ++dx) {
        const int xx = x + dx, yy = y + dy;
        if (xx < 0 || yy < 0 || xx >= ref.width() || yy >= ref.height()) continue;
        const QRgb o = ref.pixel(xx, yy);
        if (std::abs(qRed(o) - qRed(c)) + std::abs(qGreen(o) - qGreen(c)) + std::abs(qBlue(o) - qBlue(c)) > 30)
          return true;
      }
    return false;
  };
  int bad = 0, counted = 0;
  for (int y = 0; y < ref.height(); ++y)
    for (int x = 0; x < ref.width(); ++x) {
      if (near(x, y)) continue;
      ++counted;
      const QRgb c = ref.pixel(x, y);
      const TRGB o = ours.GetPixelRGB(x, y);
      if (std::abs(qRed(c) - o.r) > tolerance || std::abs(qGreen(c) - o.g) > tolerance ||
          std::abs(qBlue(c) - o.b) > tolerance)
        ++bad;
    }
  return counted == 0 ? 1 : double(bad) / counted;
}

class MetafileImportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureGuiApplication(); }
  TempDir dir;

  // Inkscape's metafile of the drawing (kind "wmf" or "emf") and its PNG
  // rendering over white; empty names when Inkscape is missing.
  std::pair<std::string, QImage> Make(const char* kind, const char* drawing = kDrawing) {
    if (!HaveTool("inkscape")) return {};
    const std::string svg = dir.File("drawing.svg");
    WriteFileBytes(svg, std::vector<uint8_t>(drawing, drawing + std::strlen(drawing)));
    const std::string meta = dir.File(std::string("drawing.") + kind), png = dir.File("drawing.png");
    if (!RunCommand("inkscape " + svg + " --export-type=" + kind + " --export-filename=" + meta)) return {};
    if (!RunCommand("inkscape " + svg +
                    " --export-type=png --export-background=white --export-background-opacity=1 "
                    "--export-filename=" +
                    png))
      return {};
    QImage ref(QString::fromStdString(png));
    return {meta, ref.convertToFormat(QImage::Format_RGB32)};
  }
};

TEST_F(MetafileImportTest, InkscapePicturesMatchInkscapesRendering) {
  for (const char* kind : {"wmf", "emf"}) {
    auto [file, ref] = Make(kind);
    if (file.empty()) GTEST_SKIP() << "inkscape missing";
    TDorozUvIO io;
    io.SetBackground(0xFFFFFF);
    // At its own size: the drawing's, give or take the rounding of the
    // writer's units.
    io.LoadFile(file);
    ASSERT_FALSE(io.AbortFlag) << kind << ": " << io.AbortReason;
    EXPECT_EQ(io.Params().FileType, std::string(kind) == "wmf" ? ioWMF : ioEMF);
    TIEBitmap& b = *io.IEBitmap();
    EXPECT_NEAR(b.Width(), ref.width(), 1) << kind;
    EXPECT_NEAR(b.Height(), ref.height(), 1) << kind;
    io.ImportMetafile(file, ref.width(), ref.height(), true);
    ASSERT_FALSE(io.AbortFlag) << kind << ": " << io.AbortReason;
    EXPECT_LT(Mismatch(ref, b, 2, 40), 0.01) << kind;
    // Alpha: drawn where a shape is, clear on the empty corner.
    ASSERT_TRUE(b.HasAlphaChannel());
    EXPECT_EQ(b.GetAlphaChannel()->GetScanline(30)[30], 255) << kind;
    EXPECT_EQ(b.GetAlphaChannel()->GetScanline(2)[197], 0) << kind;
  }
}

TEST_F(MetafileImportTest, WmfMatchesWmf2gd) {
  auto [file, ref] = Make("wmf", kFilledDrawing);
  if (file.empty() || !HaveTool("wmf2gd")) GTEST_SKIP() << "inkscape or wmf2gd missing";
  const std::string png = dir.File("wmf2gd.png");
  ASSERT_TRUE(RunCommand("wmf2gd --maxwidth=200 --maxheight=150 --maxpect -t png -o " + png + " " + file));
  QImage theirs = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(theirs.isNull());
  TDorozUvIO io;
  io.SetBackground(0xFFFFFF);
  io.ImportMetafile(file, theirs.width(), theirs.height(), false);
  ASSERT_FALSE(io.AbortFlag) << io.AbortReason;
  EXPECT_LT(Mismatch(theirs, *io.IEBitmap(), 2, 40), 0.01);
}

}  // namespace
