// Metafile import: WMF and EMF pictures written by Inkscape from small SVG
// drawings, compared with Inkscape's own rendering of the drawing and with
// wmf2gd's rendering of the WMF; sizes, alpha and background.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QBuffer>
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

// A drawing holding a 4 × 3 picture of twelve colours shown at 160 × 120
// without smoothing: Inkscape writes it as a stretched DIB record.
std::string PictureDrawing() {
  QImage tiles(4, 3, QImage::Format_RGB32);
  const QRgb colors[] = {qRgb(255, 0, 0),   qRgb(0, 200, 0),   qRgb(0, 0, 255),   qRgb(255, 255, 0),
                         qRgb(0, 255, 255), qRgb(255, 0, 255), qRgb(128, 64, 0),  qRgb(255, 255, 255),
                         qRgb(0, 0, 0),     qRgb(90, 90, 200), qRgb(200, 90, 90), qRgb(40, 160, 40)};
  for (int i = 0; i < 12; ++i) tiles.setPixel(i % 4, i / 4, colors[i]);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  tiles.save(&buffer, "PNG");
  return R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="200" )"
         R"(height="150" viewBox="0 0 200 150"><rect x="0" y="0" width="200" height="150" fill="#e0e0e0"/>)"
         R"(<image x="20" y="15" width="160" height="120" preserveAspectRatio="none" )"
         R"(style="image-rendering:pixelated" xlink:href="data:image/png;base64,)" +
         png.toBase64().toStdString() + R"("/></svg>)";
}

TEST_F(MetafileImportTest, EmbeddedPicturesMatchInkscapesRendering) {
  const std::string drawing = PictureDrawing();
  for (const char* kind : {"wmf", "emf"}) {
    auto [file, ref] = Make(kind, drawing.c_str());
    if (file.empty()) GTEST_SKIP() << "inkscape missing";
    TDorozUvIO io;
    io.SetBackground(0xFFFFFF);
    io.ImportMetafile(file, ref.width(), ref.height(), false);
    ASSERT_FALSE(io.AbortFlag) << kind << ": " << io.AbortReason;
    EXPECT_LT(Mismatch(ref, *io.IEBitmap(), 2, 40), 0.01) << kind;
    // The picture's inside is drawn, not the background around it.
    const TRGB c = io.IEBitmap()->GetPixelRGB(40, 35);
    EXPECT_EQ(c.r, 255) << kind;
    EXPECT_EQ(c.g, 0) << kind;
    EXPECT_EQ(c.b, 0) << kind;
  }
}

}  // namespace

namespace {

// A placeable WMF of Width × Height pixels filled with one colour (a
// rectangle in a solid brush without outline).
std::vector<uint8_t> FilledWmf(int16_t width, int16_t height, uint32_t colorRef) {
  std::vector<uint8_t> b;
  const auto u16 = [&](uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  const auto u32 = [&](uint32_t v) {
    u16(uint16_t(v));
    u16(uint16_t(v >> 16));
  };
  const auto rec = [&](uint16_t fn, std::initializer_list<int> params) {
    u32(uint32_t(3 + params.size()));
    u16(fn);
    for (int p : params) u16(uint16_t(p));
  };
  u32(0x9AC6CDD7);
  u16(0);
  for (int16_t v : {int16_t(0), int16_t(0), width, height}) u16(uint16_t(v));
  u16(96);
  u32(0);
  u16(0);
  for (uint16_t v : {uint16_t(1), uint16_t(9), uint16_t(0x300)}) u16(v);
  u32(0);
  u16(4);
  u32(0);
  u16(0);
  rec(0x02FC, {0, int(colorRef & 0xFFFF), int(colorRef >> 16), 0});
  rec(0x012D, {0});
  rec(0x02FA, {5, 0, 0, 0, 0});
  rec(0x012D, {1});
  rec(0x041B, {height / 2, width / 2, 0, 0});  // the top-left quarter
  rec(0, {});
  return b;
}

class MetafileSizes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureGuiApplication(); }
  TempDir dir;
};

TEST_F(MetafileSizes, ChosenSizesKeepTheAspectAndTheLimit) {
  struct Case {
    int16_t pw, ph;
    int w, h;
    int ew, eh;
  } cases[] = {
      {400, 300, 200, -1, 200, 150}, {400, 300, -1, 60, 80, 60},        {400, 300, -1, -1, 400, 300},
      {400, 300, 50, 70, 50, 70},    {32000, 1000, -1, -1, 16000, 500}, {1000, 32000, -1, -1, 500, 16000},
      {400, 300, 1, -1, 1, 0},
  };
  for (const Case& c : cases) {
    const std::string file = dir.File("p.wmf");
    WriteFileBytes(file, FilledWmf(c.pw, c.ph, 0x0000FF));
    TDorozUvIO io;
    io.IEBitmap()->Allocate(3, 3, ie24RGB);
    io.ImportMetafile(file, c.w, c.h, false);
    if (c.eh == 0) {  // comes out without height: refused, the image stays
      EXPECT_TRUE(io.AbortFlag);
      EXPECT_THAT(io.AbortReason, HasSubstr("1 x 0 pixels"));
      EXPECT_EQ(io.IEBitmap()->Width(), 3);
      continue;
    }
    ASSERT_FALSE(io.AbortFlag) << c.pw << "x" << c.ph << ": " << io.AbortReason;
    EXPECT_EQ(io.IEBitmap()->Width(), c.ew) << c.pw << "x" << c.ph << " as " << c.w << "," << c.h;
    EXPECT_EQ(io.IEBitmap()->Height(), c.eh) << c.pw << "x" << c.ph << " as " << c.w << "," << c.h;
    EXPECT_EQ(io.Params().Width, c.ew);
    EXPECT_EQ(io.Params().FileType, ioWMF);
  }
}

TEST_F(MetafileSizes, NothingOrAReasonForWhatCannotBeImported) {
  const std::string good = dir.File("g.wmf"), bad = dir.File("b.wmf");
  WriteFileBytes(good, FilledWmf(40, 30, 0x0000FF));
  WriteFileBytes(bad, std::vector<uint8_t>(64, 0x11));
  TDorozUvIO io;
  int finished = 0;
  io.OnFinishWork = [&](void*) { ++finished; };
  io.IEBitmap()->Allocate(3, 3, ie24RGB);
  io.ImportMetafile(good, 0, 50, true);  // a zero side imports nothing
  EXPECT_FALSE(io.AbortFlag);
  EXPECT_EQ(io.IEBitmap()->Width(), 3);
  io.ImportMetafile(bad, -1, -1, true);
  EXPECT_TRUE(io.AbortFlag);
  EXPECT_THAT(io.AbortReason, HasSubstr("Not a metafile"));
  EXPECT_EQ(io.IEBitmap()->Width(), 3);
  EXPECT_EQ(finished, 2);
  // A file that does not open: the file error reaches the caller after the job ended.
  EXPECT_THROW(io.LoadFile(dir.File("none.emf")), EFOpenError);
  EXPECT_THROW(io.ImportMetafile(dir.File("none.wmf"), -1, -1, true), EFOpenError);
  EXPECT_EQ(finished, 4);
}

// The picture's own colours are never taken for the background: a shape in
// the colour red 3, green 2, blue 1 is opaque, and the background is the
// attached view's (or the component's).
TEST_F(MetafileSizes, AlphaMarksWhereThePictureDrewWhateverItsColour) {
  const std::string file = dir.File("key.wmf");
  WriteFileBytes(file, FilledWmf(40, 40, 0x010203));
  TDorozUvIO io;
  io.SetBackground(0x00FF00);  // green, red in the low byte
  io.ImportMetafile(file, -1, -1, true);
  ASSERT_FALSE(io.AbortFlag) << io.AbortReason;
  TIEBitmap& b = *io.IEBitmap();
  const TRGB drawn = b.GetPixelRGB(5, 5), empty = b.GetPixelRGB(35, 35);
  EXPECT_EQ(drawn.r, 3);
  EXPECT_EQ(drawn.g, 2);
  EXPECT_EQ(drawn.b, 1);
  EXPECT_EQ(empty.g, 255);
  EXPECT_EQ(empty.r, 0);
  EXPECT_EQ(b.GetAlphaChannel()->GetScanline(5)[5], 255);
  EXPECT_EQ(b.GetAlphaChannel()->GetScanline(35)[35], 0);
}

}  // namespace
