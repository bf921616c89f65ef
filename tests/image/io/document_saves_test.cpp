// PostScript and PDF saves through the I/O component: by extension, by type
// code and as jobs, with the component's own parameters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "platform/base/stream.h"
#include "tests/image/formats/jpeg_test_support.h"

using namespace endo::test;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

std::string Text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST(DocumentSaves, ByExtensionAndTypeCode) {
  TempDir dir;
  TDorozUvIO io;
  FillPattern(*io.IEBitmap(), 30, 20);
  io.Params().PDFTitle = "Report";
  struct Case {
    const char* name;
    const char* start;
  } files[] = {{"a.pdf", "%PDF-1.4\n"}, {"a.ps", "%!PS-Adobe-3.0\r\n"}, {"b.EPS", "%!PS-Adobe-3.0\r\n"}};
  for (const Case& c : files) {
    const std::string file = dir.File(c.name);
    io.SaveFile(file);
    EXPECT_FALSE(io.AbortFlag) << c.name << ": " << io.AbortReason;
    EXPECT_THAT(Text(ReadFileBytes(file)), StartsWith(c.start)) << c.name;
    if (HaveTool("qpdf") && std::string(c.name) == "a.pdf") {
      EXPECT_TRUE(RunCommand("qpdf --check " + file));
    }
  }
  for (int code : {ioPS, ioPDF}) {
    TMemoryStream out;
    io.SaveStreamOfType(out, code);
    EXPECT_FALSE(io.AbortFlag) << code;
    EXPECT_GT(out.Size(), 100) << code;
  }
  // A palette picture is saved from a 24-bit copy; the caller's stays.
  io.IEBitmap()->SetPixelFormat(ie8p);
  TMemoryStream out;
  io.SavePDFStream(out);
  EXPECT_FALSE(io.AbortFlag);
  EXPECT_EQ(io.IEBitmap()->PixelFormat(), ie8p);
  EXPECT_THAT(Text(out.Bytes()), HasSubstr("/DeviceRGB"));
}

TEST(DocumentSaves, RefusedPagesLeaveNoFile) {
  TempDir dir;
  TDorozUvIO io;
  FillPattern(*io.IEBitmap(), 30, 20);
  io.Params().PDFPageWidth = 0;
  const std::string file = dir.File("none.pdf");
  io.SavePDFFile(file);
  EXPECT_TRUE(io.AbortFlag);
  EXPECT_THAT(io.AbortReason, HasSubstr("page size 0 x 842"));
  EXPECT_TRUE(ReadFileBytes(file).empty());
  io.IEBitmap()->FreeImage();
  io.SavePSFile(dir.File("empty.ps"));
  EXPECT_TRUE(io.AbortFlag);
}

TEST(DocumentSaves, AsJobs) {
  TempDir dir;
  TIEBitmap picture;
  FillPattern(picture, 16, 16);
  TDorozUvIO io;
  io.AttachIEBitmap(&picture);
  io.AsyncMode = true;
  io.SavePDFFile(dir.File("job.pdf"));
  io.SavePSFile(dir.File("job.ps"));
  io.WaitJobs(false);
  EXPECT_FALSE(io.AbortFlag) << io.AbortReason;
  EXPECT_THAT(Text(ReadFileBytes(dir.File("job.pdf"))), HasSubstr("%%EOF"));
  EXPECT_THAT(Text(ReadFileBytes(dir.File("job.ps"))), HasSubstr("%%EOF"));
  io.ClosePSDocument();  // nothing open: nothing happens
  io.ClosePDFDocument();
  EXPECT_FALSE(io.AbortFlag);
}

}  // namespace
