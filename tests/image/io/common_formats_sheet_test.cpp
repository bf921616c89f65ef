// One picture made by ImageMagick in BMP (three versions and run-length),
// PNG, GIF and PCX, loaded through the I/O component: each equals Pillow's
// decode, and a sheet with ours beside Pillow's, a row per file, is left
// beside the test program for a person to look at.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "tests/image/formats/format_test_support.h"

using namespace endo::test;

namespace {

TEST(CommonFormatsSheet, EachFormatBesidePillow) {
  if (PillowPython().empty() || !HaveTool("convert")) GTEST_SKIP() << "ImageMagick or Pillow missing";
  TempDir dir;
  // 64 colours at most, so that GIF and 8-bit PCX keep every pixel.
  ASSERT_TRUE(
      RunCommand("convert -size 96x64 gradient:'#2050c0-#f0d020' -fill '#c02020' -draw 'circle 48,32 48,12' "
                 "-colors 64 -type TrueColor " +
                 dir.File("base.ppm")));
  const struct {
    const char* name;
    const char* command;  // {} is the file
  } files[] = {
      {"bmp2.bmp", "convert base.ppm BMP2:{}"},
      {"bmp3.bmp", "convert base.ppm BMP3:{}"},
      {"bmp4.bmp", "convert base.ppm -type TrueColor BMP:{}"},
      {"rle8.bmp", "convert base.ppm -type Palette -compress RLE BMP3:{}"},
      {"rgb.png", "convert base.ppm -type TrueColor PNG24:{}"},
      {"palette.png", "convert base.ppm -type Palette PNG8:{}"},
      {"picture.gif", "convert base.ppm {}"},
      {"picture.pcx", "convert base.ppm -type Palette {}"},
  };
  const int w = 96, h = 64, n = int(std::size(files));
  TIEBitmap sheet;
  sheet.Allocate(2 * w + 12, n * (h + 4), ie24RGB);
  sheet.Fill(0x808080);
  for (int i = 0; i < n; ++i) {
    std::string command = files[i].command;
    command.replace(command.find("{}"), 2, files[i].name);
    ASSERT_TRUE(RunCommand("cd " + dir.File("") + " && " + command)) << files[i].name;
    const std::string file = dir.File(files[i].name);
    TDorozUvIO io;
    io.LoadFile(file);
    ASSERT_FALSE(io.AbortFlag) << files[i].name << ": " << io.AbortReason;
    TIEBitmap& ours = *io.IEBitmap();
    ASSERT_EQ(ours.Width(), w) << files[i].name;
    ASSERT_EQ(ours.Height(), h) << files[i].name;
    const RGBImage pillow = PillowDecode(dir, file);
    ASSERT_EQ(pillow.width, w) << files[i].name;
    EXPECT_EQ(FirstDifference(BitmapRGB(ours), pillow.rgb, w), "") << files[i].name;
    for (int y = 0; y < h; ++y) {
      uint8_t* row = sheet.GetScanline(i * (h + 4) + y);
      for (int x = 0; x < w; ++x) {
        const TRGB c = ours.GetPixelRGB(x, y);
        std::memcpy(row + 3 * x, &c, 3);
        const uint8_t* p = &pillow.rgb[size_t(y * w + x) * 3];
        uint8_t* q = row + 3 * (w + 12 + x);
        q[0] = p[2];  // blue, green, red
        q[1] = p[1];
        q[2] = p[0];
      }
    }
  }
  const std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  TDorozUvIO out;
  out.IEBitmap()->Assign(sheet);
  out.SaveFile((here / "common_formats_sheet.png").string());
  EXPECT_FALSE(out.AbortFlag) << out.AbortReason;
}

}  // namespace
