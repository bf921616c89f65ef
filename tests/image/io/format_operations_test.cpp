// The per-format operations of GIF, PCX, BMP and PNG: file and stream
// loads and saves through the format table, the GIF image count, and the
// counting loads queued as jobs of their own kind.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "image/io/dorozuv_io.h"
#include "platform/base/stream.h"
#include "tests/image/formats/format_test_support.h"

using namespace endo::test;

namespace {

// One row of the table drives the whole round trip for a format. Member function pointers fit
// these signatures because std::function passes the first argument as the object; the GIF loaders
// are wrapped in lambdas that drop the image count they return.
struct FormatOps {
  const char* name;
  int typeCode;
  std::function<void(TDorozUvIO&, const std::string&)> saveFile, loadFile;
  std::function<void(TDorozUvIO&, TStream&)> saveStream, loadStream;
};

TEST(FormatOperations, FilesAndStreamsRoundTripAsTheTableSays) {
  const FormatOps ops[] = {
      {"GIF", ioGIF, &TDorozUvIO::SaveGIFFile, [](TDorozUvIO& io, const std::string& f) { io.LoadGIFFile(f); },
       &TDorozUvIO::SaveGIFStream, [](TDorozUvIO& io, TStream& s) { io.LoadGIFStream(s); }},
      {"PCX", ioPCX, &TDorozUvIO::SavePCXFile, &TDorozUvIO::LoadPCXFile, &TDorozUvIO::SavePCXStream,
       &TDorozUvIO::LoadPCXStream},
      {"BMP", ioBMP, &TDorozUvIO::SaveBMPFile, &TDorozUvIO::LoadBMPFile, &TDorozUvIO::SaveBMPStream,
       &TDorozUvIO::LoadBMPStream},
      {"PNG", ioPNG, &TDorozUvIO::SavePNGFile, &TDorozUvIO::LoadPNGFile, &TDorozUvIO::SavePNGStream,
       &TDorozUvIO::LoadPNGStream},
  };
  TempDir dir;
  for (const FormatOps& op : ops) {
    SCOPED_TRACE(op.name);
    TDorozUvIO saver;
    // The comparisons below are exact, which for GIF only works with a picture whose colours fit a
    // palette of at most 256 entries.
    FillFewColours(*saver.IEBitmap(), 23, 9, 7);
    saver.Params().BitsPerSample = 8;
    saver.Params().SamplesPerPixel = 3;
    // The expected pixels are taken before any save, so a save that altered the bitmap could not
    // change what the loads are compared with.
    const std::vector<uint8_t> want = BitmapRGB(*saver.IEBitmap());
    const std::string file = dir.File(std::string("x.") + op.name);  // no extension LoadFile knows
    op.saveFile(saver, file);
    // Failures of these operations show in AbortFlag rather than as a return value. The assertion
    // is fatal: it ends the test, including the formats not yet reached.
    ASSERT_FALSE(saver.AbortFlag) << saver.AbortReason;
    TMemoryStream stream;
    op.saveStream(saver, stream);
    ASSERT_FALSE(saver.AbortFlag) << saver.AbortReason;
    EXPECT_EQ(stream.Bytes(), ReadFileBytes(file)) << "the file and the stream hold the same picture";

    // A fresh object for each load keeps pixels and parameters of the saver from passing for
    // loaded ones.
    TDorozUvIO fromFile;
    op.loadFile(fromFile, file);
    ASSERT_FALSE(fromFile.AbortFlag) << fromFile.AbortReason;
    EXPECT_EQ(FirstDifference(BitmapRGB(*fromFile.IEBitmap()), want, 23), "");
    EXPECT_EQ(fromFile.Params().FileType, op.typeCode);
    EXPECT_EQ(fromFile.Params().FileName, file);

    TDorozUvIO fromStream;
    // The load has to begin at the first byte saved, so the stream is rewound after writing.
    stream.SetPosition(0);
    op.loadStream(fromStream, stream);
    ASSERT_FALSE(fromStream.AbortFlag) << fromStream.AbortReason;
    EXPECT_EQ(FirstDifference(BitmapRGB(*fromStream.IEBitmap()), want, 23), "");
    EXPECT_EQ(fromStream.Params().FileType, op.typeCode);
    // A stream has no name, so FileName stays empty, whereas the file load above records the path
    // it was given.
    EXPECT_EQ(fromStream.Params().FileName, "");

    // A file that is not of the format: the abort flag with the reader's reason.
    const std::string wrong = dir.File("wrong");
    // The file exists and opens, so the refusal must come from its content. That is reported
    // through the flag without an exception, unlike the missing file in the GIF count test.
    WriteFileBytes(wrong, std::vector<uint8_t>(300, 'x'));
    TDorozUvIO refused;
    op.loadFile(refused, wrong);
    EXPECT_TRUE(refused.AbortFlag);
    EXPECT_FALSE(refused.AbortReason.empty());
  }
}

TEST(FormatOperations, GIFLoadsCountTheImages) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  const std::string pattern = dir.File("p.ppm"), gif = dir.File("anim.gif");
  WritePatternPPM(pattern, 20, 10);
  // Three frames come out of one pattern: the original, its negative and a flipped copy, hence the
  // expected count of 3.
  ASSERT_TRUE(RunCommand("convert -delay 10 " + pattern + " \\( " + pattern + " -negate \\) \\( " + pattern +
                         " -flip \\) -colors 32 GIF:" + gif));
  TDorozUvIO io;
  EXPECT_EQ(io.LoadGIFFile(gif), 3);
  EXPECT_EQ(io.Params().GIFImageCount, 3);
  TMemoryStream s;
  s.LoadFromFile(gif);
  // Loading again into the same object gives 3, not 6: the count is set per load and does not
  // accumulate.
  EXPECT_EQ(io.LoadGIFStream(s), 3);
  EXPECT_THROW(io.LoadGIFFile(dir.File("missing.gif")), std::exception) << "a file that does not open raises";
  // The previous load left 3 here, so zero shows that the count is cleared even when the open
  // fails.
  EXPECT_EQ(io.Params().GIFImageCount, 0);
}

TEST(FormatOperations, QueuedGIFLoadsReturnMinusOneAndLoadLater) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  const std::string pattern = dir.File("p.ppm"), gif = dir.File("two.gif");
  WritePatternPPM(pattern, 20, 10);
  ASSERT_TRUE(RunCommand("convert -delay 10 " + pattern + " \\( " + pattern + " -negate \\) -colors 32 GIF:" + gif));
  // Declared before io, so it is destroyed after the object that holds a pointer to it.
  TIEBitmap target;
  TDorozUvIO io;
  io.AttachIEBitmap(&target);
  io.AsyncMode = true;
  // The image count is not known when a queued load returns, so the call gives -1 and the real
  // count appears in Params once the job is done.
  EXPECT_EQ(io.LoadGIFFile(gif), -1);
  // The flag, the bitmap and the count may be read only after this wait, since the job could still
  // be running before it.
  io.WaitJobs(false);
  EXPECT_FALSE(io.AbortFlag) << io.AbortReason;
  EXPECT_EQ(target.Width(), 20);
  EXPECT_EQ(io.Params().GIFImageCount, 2);
  TMemoryStream s;
  s.LoadFromFile(gif);
  // Emptying the bitmap first means the width of 20 checked below must come from the stream load,
  // not from the file load before it.
  target.FreeImage();
  EXPECT_EQ(io.LoadGIFStream(s), -1);
  io.WaitJobs(false);
  EXPECT_EQ(target.Width(), 20);
  EXPECT_EQ(io.Params().GIFImageCount, 2);
}

}  // namespace
