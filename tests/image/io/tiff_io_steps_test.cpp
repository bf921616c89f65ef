// The I/O component's TIFF steps: files by extension, page counts, the
// "TIFF" stream header and the alpha channel.
#include <gtest/gtest.h>

#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "platform/base/stream.h"
#include "tests/image/formats/jpeg_test_support.h"
#include "tests/support/image_pixels.h"

using namespace endo::test;

namespace {

TEST(TiffFormatSteps, FilesRoundTripAndLoadsCountPages) {
  TempDir dir;
  const std::string file = dir.File("x.tif");
  TDorozUvIO saver;
  FillPattern(*saver.IEBitmap(), 11, 7);
  // Set on the saver only. The counter below finds the 5 in its own parameters, which shows that
  // the value was read from the file.
  saver.Params().TIFFCompression = 5;
  saver.SaveFile(file);
  ASSERT_FALSE(saver.AbortFlag) << saver.AbortReason;
  TDorozUvIO loader;
  loader.LoadFile(file);
  ASSERT_FALSE(loader.AbortFlag) << loader.AbortReason;
  EXPECT_EQ(loader.Params().FileType, ioTIFF);
  EXPECT_EQ(BitmapRGB(*loader.IEBitmap()), BitmapRGB(*saver.IEBitmap()));
  TDorozUvIO counter;
  EXPECT_EQ(counter.LoadTIFFFile(file), 1);
  EXPECT_EQ(counter.Params().TIFFCompression, 5);
  // A stream that is no TIFF: no pages, a failed job.
  TMemoryStream junk;
  junk.WriteBuffer("not a picture", 13);
  junk.SetPosition(0);
  // The counter still holds the page loaded before, so the 0 must come from this failed load and
  // not from what was left over.
  EXPECT_EQ(counter.LoadTIFFStream(junk), 0);
  EXPECT_TRUE(counter.AbortFlag);
}

TEST(TiffFormatSteps, StreamHeadersLetImagesFollowEachOther) {
  TDorozUvIO saver;
  saver.SetStreamHeaders(true);
  TMemoryStream s;
  // The stream is not rewound between the saves, so the second image, 9 wide, is written directly
  // behind the first.
  for (int w : {5, 9}) {
    FillPattern(*saver.IEBitmap(), w, 3);
    saver.SaveTIFFStream(s);
    ASSERT_FALSE(saver.AbortFlag);
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), 4), "TIFF");
  s.SetPosition(0);
  TDorozUvIO loader;
  loader.SetStreamHeaders(true);
  // No rewind here either: each load must stop exactly at the end of its own image, or the next
  // one would not find its header. After both loads the position equals the size of the stream.
  for (int w : {5, 9}) {
    EXPECT_EQ(loader.LoadTIFFStream(s), 1);
    EXPECT_FALSE(loader.AbortFlag) << loader.AbortReason;
    EXPECT_EQ(loader.IEBitmap()->Width(), w);
  }
  EXPECT_EQ(s.Position(), s.Size());
  // Without StreamHeaders a stream with the header does not load.
  s.SetPosition(0);
  TDorozUvIO plain;
  plain.LoadTIFFStream(s);
  EXPECT_TRUE(plain.AbortFlag);
  // With StreamHeaders a stream without it does not either.
  TMemoryStream bare;
  // The same saver now writes without the header, while the loader still demands one and must name
  // the stream header in its reason.
  saver.SetStreamHeaders(false);
  saver.SaveTIFFStream(bare);
  bare.SetPosition(0);
  loader.LoadTIFFStream(bare);
  EXPECT_TRUE(loader.AbortFlag);
  EXPECT_NE(loader.AbortReason.find("stream header"), std::string::npos);
}

TEST(TiffFormatSteps, AlphaSamplesBecomeTheAlphaChannel) {
  if (!HaveTool("convert")) GTEST_SKIP() << "convert missing";
  TempDir dir;
  WritePatternPPM(dir.File("p.ppm"), 12, 4);
  ASSERT_TRUE(
      RunCommand("convert " + dir.File("p.ppm") + " -alpha set -channel A -fx 0.5 -depth 8 " + dir.File("a.tif")));
  TDorozUvIO io;
  io.LoadFile(dir.File("a.tif"));
  ASSERT_FALSE(io.AbortFlag) << io.AbortReason;
  ASSERT_TRUE(io.IEBitmap()->HasAlphaChannel());
  // Half of 255 is 127.5, which may be rounded either way, so a difference of 1 from 128 is
  // allowed.
  EXPECT_NEAR(io.IEBitmap()->GetAlphaValue(3, 2), 128, 1);
}

}  // namespace
