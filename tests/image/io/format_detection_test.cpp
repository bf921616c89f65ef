// Format registry lookups and content detection.
#include <gtest/gtest.h>

#include <cstring>

#include "image/io/format_registry.h"
#include "platform/base/stream.h"
#include "tests/image/formats/jpeg_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the characters without the terminating NUL and pads with zeros up to padTo. It never
// truncates, so Text("PCX", 4) is three letters and one zero, while a padTo below the text length
// changes nothing.
Bytes Text(const char* s, size_t padTo = 0) {
  Bytes b(s, s + std::strlen(s));
  if (b.size() < padTo) b.resize(padTo, 0);
  return b;
}

// Pads with 0x20 rather than the zeros Text uses, so the bytes after the signature are non-zero
// filler.
Bytes WithBytes(std::initializer_list<uint8_t> head, size_t padTo) {
  Bytes b(head);
  if (b.size() < padTo) b.resize(padTo, 0x20);
  return b;
}

// The six header bytes and the 16-byte entry make 22 bytes, the value stored in the entry's own
// byte 12; zeros then extend the buffer to 40. Only byte 2 depends on the argument, so the icon
// and cursor cases differ in that single byte.
Bytes IconDirectory(uint8_t type) {
  Bytes b = {0, 0, type, 0, 1, 0};
  const uint8_t entry[16] = {16, 16, 0, 0, 1, 0, 32, 0, 0x68, 0x04, 0, 0, 22, 0, 0, 0};
  b.insert(b.end(), entry, entry + 16);
  b.resize(40, 0);
  return b;
}

struct DetectCase {
  const char* name;
  Bytes data;
  int code;
};

TEST(FormatDetection, SignatureSequence) {
  // Targa has no magic number at the start, so this case rests on header fields: all bytes but 2
  // and 16 stay zero.
  Bytes tga(30, 0);
  tga[2] = 2;    // true colour
  tga[16] = 24;  // bits per pixel
  Bytes jpegWithJunk = {1, 2, 3, 4, 5, 0xFF, 0xD8, 0xFF, 0xE0, 0, 16};
  jpegWithJunk.resize(64, 0);
  // The marker begins at index 99, behind 99 filler bytes, so a search that stopped earlier would
  // miss it.
  Bytes junk99(99, 0x11);
  junk99.insert(junk99.end(), {0xFF, 0xD8, 0xFF, 0xDB});
  junk99.resize(200, 0);
  Bytes pcxV5 = WithBytes({10, 5, 'I', 'I'}, 129);

  // Lengths here are part of the cases. Several formats are tested on both sides of a size limit:
  // 14 bytes of GIF are recognised but 13 are not, and likewise 5 and 4 for the old PCX header,
  // 129 and 128 for a PCX file, 9 and 8 for PNG. Changing a pad length can therefore flip the
  // expected code.
  const DetectCase cases[] = {
      {"jpeg stream header", Text("JFIF", 13), ioJPEG},
      {"gif", Text("GIF89a", 14), ioGIF},
      {"gif of exactly 13 bytes", Text("GIF89a", 13), ioUnknown},
      {"pcx stream header", Text("PCX2", 13), ioPCX},
      {"old pcx stream header", Text("PCX", 5), ioPCX},
      {"old pcx header of exactly 4 bytes", Text("PCX", 4), ioUnknown},
      {"bmp", Text("BM", 15), ioBMP},
      {"pcx file, version 5 before tiff", pcxV5, ioPCX},
      {"pcx file of exactly 128 bytes", WithBytes({10, 5}, 128), ioUnknown},
      {"tiff stream header", Text("TIFF", 13), ioTIFF},
      {"tiff little-endian", WithBytes({'I', 'I', 42, 0}, 9), ioTIFF},
      {"tiff big-endian", WithBytes({'M', 'M', 0, 42}, 9), ioTIFF},
      {"png", WithBytes({137, 'P', 'N', 'G', 13, 10, 26, 10}, 9), ioPNG},
      {"png of exactly 8 bytes", WithBytes({137, 'P', 'N', 'G', 13, 10, 26, 10}, 8), ioUnknown},
      {"icon", IconDirectory(1), ioICO},
      {"cursor", IconDirectory(2), ioCUR},
      {"targa", tga, ioTGA},
      {"pxm", Text("P6\n# comment\n4 4\n255\n", 40), ioPXM},
      {"pbm stops after the height", Text("P4 8 2\n", 9), ioPXM},
      {"pxm without height", Text("P6 4", 4), ioUnknown},
      {"jpeg after junk", jpegWithJunk, ioJPEG},
      {"jpeg after 99 bytes of junk", junk99, ioJPEG},
      {"jp2", WithBytes({0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}, 32), ioJP2},
      {"j2k", WithBytes({0xFF, 0x4F, 0xFF, 0x51}, 32), ioJ2K},
      {"avi", WithBytes({'R', 'I', 'F', 'F', 0x10, 0, 0, 0, 'A', 'V', 'I', ' '}, 24), ioAVI},
      {"text", Text("hello, this is not a picture", 40), ioUnknown},
      {"empty", Bytes{}, ioUnknown},
  };
  for (const DetectCase& c : cases) {
    TFixedMemoryStream exact(c.data.data(), static_cast<int64_t>(c.data.size()));
    EXPECT_EQ(IEFindStreamFormat(exact), c.code) << c.name;
    // Detection has to put the position back, whether or not it found a format, so that a loader
    // can read the same stream from its start.
    EXPECT_EQ(exact.Position(), 0) << c.name;
  }
}

TEST(FormatDetection, DetectionStartsAtTheStreamPosition) {
  Bytes data = {9, 9, 9};
  const Bytes gif = Text("GIF89a", 20);
  data.insert(data.end(), gif.begin(), gif.end());
  TFixedMemoryStream stream(data.data(), static_cast<int64_t>(data.size()));
  // The GIF occupies bytes 3 to 22 of the 23, so both the search and the restored position must be
  // relative to 3, not to the start of the stream.
  stream.SetPosition(3);
  EXPECT_EQ(IEFindStreamFormat(stream), ioGIF);
  EXPECT_EQ(stream.Position(), 3);
}

TEST(FormatDetection, FileFormatComparesTheExtension) {
  endo::test::TempDir dir;
  const Bytes jpeg = endo::test::DirectEncode(endo::test::DirectJpegOptions{});
  const Bytes icon = IconDirectory(1);
  // With verify set, the content must fit the extension: JPEG bytes named a.png give ioUnknown,
  // but ioJPEG without verify. The same icon bytes come back as ioCUR or ioICO depending on the
  // extension, so these two formats accept each other's content.
  const struct {
    const char* name;
    const Bytes* content;
    bool verify;
    int code;
  } cases[] = {
      {"a.jpg", &jpeg, true, ioJPEG},  {"a.png", &jpeg, true, ioUnknown}, {"b.png", &jpeg, false, ioJPEG},
      {"a.cur", &icon, true, ioCUR},   {"a.ico", &icon, true, ioICO},     {"a.xyz", &jpeg, true, ioUnknown},
      {"A.JPEG", &jpeg, true, ioJPEG},
  };
  for (const auto& c : cases) {
    endo::test::WriteFileBytes(dir.File(c.name), *c.content);
    EXPECT_EQ(IEFindFileFormat(dir.File(c.name), c.verify), c.code) << c.name;
  }
  // A file that does not exist yields ioUnknown here instead of an exception.
  EXPECT_EQ(IEFindFileFormat(dir.File("missing.jpg"), true), ioUnknown);
}

TEST(FormatRegistry, Lookups) {
  // A failed lookup returns null, so the fatal assertion stops the test before the pointer is
  // dereferenced.
  ASSERT_NE(IEFindFormatByExtension("pix"), nullptr);
  EXPECT_EQ(IEFindFormatByExtension("pix")->TypeCode, ioTGA);
  EXPECT_EQ(IEFindFormatByExtension("JPE")->TypeCode, ioJPEG);
  EXPECT_EQ(IEFindFormatByExtension("win"), nullptr);
  EXPECT_EQ(IEFindFormatByExtension(""), nullptr);
  // AVI can be detected from content, yet it has no record in the registry; its extension lookup
  // below therefore gives an empty string.
  EXPECT_EQ(IEFindFormatRecord(ioAVI), nullptr);
  ASSERT_NE(IEFindFormatRecord(ioJPEG), nullptr);
  EXPECT_EQ(IEFindFormatRecord(ioJPEG)->Caption, "JPEG Bitmap");
  EXPECT_EQ(IEFindFormatRecord(ioJPEG)->PreviewPages, ppJPEG);
  // Extension indexes start at zero, so five TIFF extensions make 4 the last valid index, and 5
  // returns an empty string.
  EXPECT_EQ(IEFormatExtensionCount(ioTIFF), 5);
  EXPECT_EQ(IEFormatExtension(ioTIFF, 4), "G3F");
  EXPECT_EQ(IEFormatExtension(ioTIFF, 5), "");
  EXPECT_EQ(IEFormatExtension(ioAVI, 0), "");
  // The built-in detectors answer false, so content decides.
  Bytes some(10, 0);
  TFixedMemoryStream s(some.data(), 10);
  EXPECT_FALSE(IEFindFormatRecord(ioPNG)->TestProc(s));
}

}  // namespace
