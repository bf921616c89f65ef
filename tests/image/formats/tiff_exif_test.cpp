// EXIF values through the TIFF writer and reader: in TIFF pages and in the
// EXIF blocks of JPEG files, as exiftool and Pillow read and write them.
#include <gtest/gtest.h>

#include <string>

#include "image/formats/exif_params.h"
#include "image/formats/jpeg_filter.h"
#include "image/formats/tiff_write.h"
#include "tiff_test_support.h"

namespace endo::test {
namespace {

// exiftool's value of a tag (-n: numbers as stored), "" when it fails.
std::string ExifTool(const TempDir& dir, const std::string& file, const std::string& tag) {
  // Each call writes over the same output file, so the value must be read before the next call.
  const std::string out = dir.File("exiftool.txt");
  // The three -s options leave the bare value, without the tag name. A failed command gives "",
  // which no expected value here equals, so it shows up as a mismatch.
  if (!RunCommand("(exiftool -n -s -s -s -" + tag + " " + file + " > " + out + ")")) return "";
  const std::vector<uint8_t> b = ReadFileBytes(out);
  std::string s(b.begin(), b.end());
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Both writing tests use these values and repeat them as literals in their checks, so a change
// here has to be made there too.
void SetValues(TIOParamsVals& p) {
  p.HasEXIF = true;
  p.EXIFMake = "Endo";
  p.EXIFModel = "Scope 2";
  p.EXIFExposureTime = 0.004;
  p.EXIFFNumber = 2.8;
  // A negative value shows whether the sign survives the stored fraction.
  p.EXIFExposureBiasValue = -0.5;
  // Only the first speed is set; the second stays 0 and is written as well, which is why exiftool
  // prints "200 0".
  p.EXIFISOSpeedRatings[0] = 200;
  p.EXIFExifVersion = "0220";
  p.EXIFDateTimeOriginal = "2024:05:06 07:08:09";
  // The length of 8 is needed: without it the string would end at the first zero byte and hold 5
  // bytes.
  p.EXIFUserCommentCode = std::string("ASCII\0\0\0", 8);
  p.EXIFUserComment = "hello";
}

TEST(TiffExif, ValuesInTiffPagesReadByExiftoolAndHere) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
  TempDir dir;
  FilterRun w;
  SetValues(w.params);
  FillFewColours(w.bitmap, 9, 5, 3);
  TMemoryStream s;
  TFilterProgress p = w.Progress();
  IEWriteTIFFStream(s, false, &w.bitmap, w.params, p);
  // The writer returns nothing; a failure shows only in the abort flag and reason that Progress
  // ties to w.
  ASSERT_FALSE(w.abort) << w.reason;
  const std::string file = dir.File("e.tif");
  s.SaveToFile(file);
  struct Case {
    const char* tag;
    const char* value;
  };
  for (const Case c :
       {Case{"Make", "Endo"}, Case{"Model", "Scope 2"}, Case{"ExposureTime", "0.004"}, Case{"FNumber", "2.8"},
        Case{"ExposureCompensation", "-0.5"}, Case{"ISO", "200 0"}, Case{"ExifVersion", "0220"},
        Case{"DateTimeOriginal", "2024:05:06 07:08:09"}, Case{"UserComment", "hello"}})
    EXPECT_EQ(ExifTool(dir, file, c.tag), c.value) << c.tag;
  // The file is read again with fresh parameters, so these values can only come from the file.
  TiffRead back;
  back.Read(file);
  EXPECT_TRUE(back.params.HasEXIF);
  EXPECT_EQ(back.params.EXIFModel, "Scope 2");
  EXPECT_DOUBLE_EQ(back.params.EXIFExposureBiasValue, -0.5);
  EXPECT_EQ(back.params.EXIFUserComment, "hello");
}

TEST(TiffExif, JpegBlocksReadByExiftoolAndThumbnailsFromExiftool) {
  if (!HaveTool("exiftool") || !HaveTool("convert")) GTEST_SKIP() << "exiftool missing";
  TempDir dir;
  FilterRun w;
  SetValues(w.params);
  w.params.SetTIFFOrientation(6);
  FillFewColours(w.bitmap, 32, 24, 5);
  // The block as the JPEG writer stores it in APP1.
  const std::vector<uint8_t> block = IESaveEXIFBlock(w.params);
  // The marker has to be in the list before the JPEG is written, as the writer takes its markers
  // from these parameters. 225 is 0xE1, the code of APP1.
  w.params.JPEGMarkers->AddMarker(225, block.data(), int(block.size()));
  TMemoryStream s;
  TFilterProgress p = w.Progress();
  IEWriteJPEGStream(s, w.bitmap, w.params, p);
  const std::string file = dir.File("e.jpg");
  s.SaveToFile(file);
  EXPECT_EQ(ExifTool(dir, file, "Make"), "Endo");
  EXPECT_EQ(ExifTool(dir, file, "Orientation"), "6");
  EXPECT_EQ(ExifTool(dir, file, "ExposureCompensation"), "-0.5");

  // exiftool adds a thumbnail in directory 1; it reads back.
  WritePatternPPM(dir.File("t.ppm"), 16, 12);
  ASSERT_TRUE(RunCommand("convert " + dir.File("t.ppm") + " " + dir.File("t.jpg")));
  // The quotes keep the shell from taking "<" as a redirection; exiftool itself loads the tag from
  // the file named after "<=".
  ASSERT_TRUE(RunCommand("exiftool -q -overwrite_original '-ThumbnailImage<=" + dir.File("t.jpg") + "' " + file));
  TIEBitmap decoded;
  TIOParamsVals params(nullptr);
  TMemoryStream in;
  in.LoadFromFile(file);
  FilterRun r;
  TFilterProgress rp = r.Progress();
  IEReadJPEGStream(in, nullptr, decoded, params, rp, false, false);
  const int exif = params.JPEGMarkers->IndexOf(225);
  ASSERT_GE(exif, 0);
  // A third, empty set of parameters, so that the checks below see only what IELoadEXIFBlock
  // filled in and not what the JPEG reader may have set.
  TIOParamsVals loaded(nullptr);
  ASSERT_EQ(IELoadEXIFBlock(params.JPEGMarkers->GetMarkerData(exif), params.JPEGMarkers->GetMarkerLength(exif), loaded),
            1);
  EXPECT_EQ(loaded.EXIFMake, "Endo");
  EXPECT_EQ(loaded.TIFFOrientation, 6);
  ASSERT_NE(loaded.EXIFThumbnail, nullptr);
  // 16 × 12 is the size of t.ppm; the main picture is 32 × 24, so the two cannot be mistaken for
  // each other.
  EXPECT_EQ(loaded.EXIFThumbnail->Width(), 16);
  EXPECT_EQ(loaded.EXIFThumbnail->Height(), 12);
}

TEST(TiffExif, PillowOrientationsAreRead) {
  if (PillowPython().empty()) GTEST_SKIP() << "Pillow missing";
  TempDir dir;
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const std::string file = dir.File("o.tif");
    const std::string script =
        "from PIL import Image\nim=Image.new('RGB',(6,4),(10,20,30))\ne=im.getexif()\n"
        "e[274]=" +
        std::to_string(orientation) + "\nim.save('" + file + "', exif=e)\n";
    // The script goes through a file, so its quotes and line breaks need no escaping for the
    // shell.
    WriteFileBytes(dir.File("o.py"), std::vector<uint8_t>(script.begin(), script.end()));
    ASSERT_TRUE(RunCommand(PillowPython() + " " + dir.File("o.py")));
    TiffRead run;
    // Has to be set before Read, which turns the picture while loading.
    run.params.TIFFApplyOrientation = true;
    run.Read(file);
    // The parameter keeps the number stored in the file even though the pixels have been turned.
    EXPECT_EQ(run.params.TIFFOrientation, orientation);
    // Orientations 5 to 8 turn the picture a quarter.
    EXPECT_EQ(run.bitmap.Width(), orientation >= 5 ? 4 : 6) << orientation;
  }
}

}  // namespace
}  // namespace endo::test
