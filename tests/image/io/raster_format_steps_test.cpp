// The I/O component's steps of BMP, PNG and PCX: files by extension, the PCX
// stream header, the PNG alpha channel and background.
#include <gtest/gtest.h>

#include <cstring>

#include "image/core/ie_bitmap.h"
#include "image/formats/filter_contract.h"
#include "image/io/dorozuv_io.h"
#include "platform/base/stream.h"
#include "tests/image/formats/jpeg_test_support.h"
#include "tests/support/image_pixels.h"

using namespace endo::test;

namespace {

TEST(RasterFormatSteps, FilesRoundTripByExtension) {
  TempDir dir;
  for (const char* ext : {"bmp", "png", "pcx"}) {
    TDorozUvIO saver;
    FillPattern(*saver.IEBitmap(), 11, 7);
    saver.Params().BitsPerSample = 8;
    saver.Params().SamplesPerPixel = 3;
    const std::string file = dir.File(std::string("x.") + ext);
    saver.SaveFile(file);
    ASSERT_FALSE(saver.AbortFlag) << ext << ": " << saver.AbortReason;
    TDorozUvIO loader;
    loader.LoadFile(file);
    ASSERT_FALSE(loader.AbortFlag) << ext << ": " << loader.AbortReason;
    EXPECT_EQ(BitmapRGB(*loader.IEBitmap()), BitmapRGB(*saver.IEBitmap())) << ext;
  }
}

TEST(RasterFormatSteps, PCXStreamHeaders) {
  TDorozUvIO saver;
  FillPattern(*saver.IEBitmap(), 5, 3);
  saver.Params().BitsPerSample = 8;
  saver.Params().SamplesPerPixel = 3;
  saver.SetStreamHeaders(true);
  TMemoryStream stream;
  saver.SaveStreamOfType(stream, ioPCX);
  stream.WriteBuffer("tail", 4);
  const std::vector<uint8_t>& bytes = stream.Bytes();
  ASSERT_GT(bytes.size(), 12u);
  EXPECT_EQ(std::memcmp(bytes.data(), "PCX2\0", 5), 0);
  const uint32_t length = bytes[8] | (bytes[9] << 8) | (bytes[10] << 16) | (uint32_t(bytes[11]) << 24);
  EXPECT_EQ(length, bytes.size() - 12 - 4);

  // Header of 12 bytes, the older 4-byte one, none: same picture, and a
  // stream load ends after the data the header counts.
  std::vector<uint8_t> old = {'P', 'C', 'X', 0};
  old.insert(old.end(), bytes.begin() + 12, bytes.end() - 4);
  const std::vector<uint8_t> plain(bytes.begin() + 12, bytes.end() - 4);
  for (const std::vector<uint8_t>* input : std::vector<const std::vector<uint8_t>*>{&bytes, &old, &plain}) {
    TDorozUvIO loader;
    TFixedMemoryStream in(input->data(), int64_t(input->size()));
    loader.LoadStreamOfType(in, ioPCX);
    ASSERT_FALSE(loader.AbortFlag) << loader.AbortReason;
    EXPECT_EQ(BitmapRGB(*loader.IEBitmap()), BitmapRGB(*saver.IEBitmap()));
    if (input == &bytes) {
      EXPECT_EQ(in.Position(), int64_t(bytes.size() - 4));
    }
  }
}

TEST(RasterFormatSteps, PNGAlphaChannelAndBackground) {
  TDorozUvIO saver;
  FillPattern(*saver.IEBitmap(), 6, 4);
  TIEBitmap* alpha = saver.IEBitmap()->GetAlphaChannel();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) alpha->GetScanline(y)[x] = uint8_t(x * 40);
  saver.Params().SamplesPerPixel = 3;
  saver.Params().BitsPerSample = 8;
  saver.Params().PNGBackground = TRGB{30, 20, 10};
  TMemoryStream stream;
  saver.SaveStreamOfType(stream, ioPNG);
  ASSERT_FALSE(saver.AbortFlag);

  TDorozUvIO loader;
  stream.SetPosition(0);
  loader.LoadStreamOfType(stream, ioPNG);
  ASSERT_FALSE(loader.AbortFlag) << loader.AbortReason;
  ASSERT_TRUE(loader.IEBitmap()->HasAlphaChannel());
  for (int x = 0; x < 6; ++x) EXPECT_EQ(loader.IEBitmap()->GetAlphaValue(x, 2), x * 40);
  EXPECT_EQ(loader.Background(), TColor(10 | (20 << 8) | (30 << 16)));
}

// Frames composed as ImageMagick's -coalesce composes them: disposal 1
// leaves a frame, disposal 2 clears its rectangle to transparent.
TEST(RasterFormatSteps, GIFFramesComposeWithTheirDisposals) {
  if (!HaveTool("convert")) GTEST_SKIP() << "convert missing";
  TempDir dir;
  const std::string file = dir.File("anim.gif");
  ASSERT_TRUE(
      RunCommand("convert -dispose 1 -size 12x8 xc:red -dispose 2 -page 12x8+6+3 -size 5x4 xc:blue "
                 "-dispose 1 -page 12x8+1+1 -size 3x3 xc:lime -page 12x8+8+0 -size 2x2 xc:yellow " +
                 file));
  ASSERT_TRUE(RunCommand("convert " + file + " -coalesce -depth 8 rgba:" + dir.File("frames.rgba")));
  const std::vector<uint8_t> frames = ReadFileBytes(dir.File("frames.rgba"));
  ASSERT_EQ(frames.size(), size_t(12 * 8 * 4 * 4));
  for (int index = 0; index < 4; ++index) {
    TDorozUvIO io;
    io.Params().GIFImageIndex = index;
    io.LoadFile(file);
    ASSERT_FALSE(io.AbortFlag) << index << ": " << io.AbortReason;
    EXPECT_EQ(io.Params().GIFImageIndex, index);
    TIEBitmap& b = *io.IEBitmap();
    ASSERT_EQ(b.Width(), 12);
    ASSERT_EQ(b.Height(), 8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 12; ++x) {
        const uint8_t* want = &frames[size_t(((index * 8 + y) * 12 + x) * 4)];
        const uint8_t alpha = b.GetAlphaValue(x, y);
        EXPECT_EQ(alpha, want[3]) << "frame " << index << " at " << x << ", " << y;
        if (want[3] == 0) continue;
        const TRGB c = b.GetPixelRGB(x, y);
        EXPECT_EQ((std::vector<int>{c.r, c.g, c.b}), (std::vector<int>{want[0], want[1], want[2]}))
            << "frame " << index << " at " << x << ", " << y;
      }
  }
}

// The canvas of an animation only grows: a wide first frame and a tall
// second one on a 1 x 1 screen make a canvas as wide as the first and as
// tall as the second, and the pixel limit holds for that canvas.
TEST(RasterFormatSteps, GIFCanvasGrownByItsFramesStaysWithinThePixelLimit) {
  auto le16 = [](std::vector<uint8_t>& b, int v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  };
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
  le16(gif, 1);
  le16(gif, 1);
  gif.insert(gif.end(), {0, 0, 0});  // no global colour table
  for (const auto& [w, h] : {std::pair<int, int>{2000, 1}, {1, 2000}}) {
    gif.push_back(0x2C);
    le16(gif, 0);
    le16(gif, 0);
    le16(gif, w);
    le16(gif, h);
    gif.push_back(0x80);  // a local table of two colours
    gif.insert(gif.end(), {0, 0, 0, 255, 255, 255});
    gif.insert(gif.end(), {2, 1, 0x2C, 0});  // clear and end codes: every pixel index 0
  }
  gif.push_back(0x3B);
  IEMaxPixels = int64_t(1) << 20;
  TDorozUvIO io;
  io.Params().GIFImageIndex = 1;
  TFixedMemoryStream in(gif.data(), int64_t(gif.size()));
  io.LoadStreamOfType(in, ioGIF);
  IEMaxPixels = kIEDefaultMaxPixels;
  EXPECT_TRUE(io.AbortFlag);
  EXPECT_NE(io.AbortReason.find("2000 x 2000"), std::string::npos) << io.AbortReason;
}

}  // namespace
