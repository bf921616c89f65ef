// Files that other programs wrote, cut short: every load through the I/O
// component ends with the abort flag and a reason, keeps what was decoded,
// and reads nothing outside the data (the sanitizer builds watch that).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/io/dorozuv_io.h"
#include "tests/image/formats/format_test_support.h"

using namespace endo::test;

namespace {

// Writes a copy of a classic TIFF whose first directory (and its values)
// comes straight after the header and the strips or tiles after it, so a cut
// reaches the pixel data with the directory kept. Only the first page is kept.
constexpr const char* kDirectoryFirst = R"PY(
import struct, sys
d = open(sys.argv[1], 'rb').read()
E = '<' if d[:2] == b'II' else '>'
off = struct.unpack(E + 'I', d[4:8])[0]
n = struct.unpack(E + 'H', d[off:off + 2])[0]
size = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8}
ents = []
for i in range(n):
    e = d[off + 2 + 12 * i: off + 14 + 12 * i]
    tag, typ, cnt = struct.unpack(E + 'HHI', e[:8])
    b = size.get(typ, 1) * cnt
    val = e[8:12] if b <= 4 else d[struct.unpack(E + 'I', e[8:12])[0]:][:b]
    ents.append([tag, typ, cnt, val])
def values(t):
    for e in ents:
        if e[0] == t:
            f = 'H' if e[1] == 3 else 'I'
            return list(struct.unpack(E + f * e[2], e[3][:e[2] * (2 if f == 'H' else 4)]))
    return None
offs, counts, otag = values(273), values(279), 273
if offs is None:
    offs, counts, otag = values(324), values(325), 324
blocks = [d[o:o + c] for o, c in zip(offs, counts)]
ext_at = 8 + 2 + 12 * n + 4
ext_len = sum((len(e[3]) + 1) & ~1 for e in ents if len(e[3]) > 4)
at = ext_at + ext_len
new = []
for b in blocks:
    new.append(at)
    at += len(b)
for e in ents:
    if e[0] == otag:
        e[1] = 4
        e[3] = struct.pack(E + 'I' * len(new), *new)
        if len(e[3]) < 4: e[3] += b'\0' * (4 - len(e[3]))
ext_len = sum((len(e[3]) + 1) & ~1 for e in ents if len(e[3]) > 4)
assert ext_at + ext_len == new[0], 'layout'
out = bytearray(d[:4] + struct.pack(E + 'I', 8) + struct.pack(E + 'H', n))
ext = bytearray()
for e in ents:
    if len(e[3]) > 4:
        out += struct.pack(E + 'HHI', e[0], e[1], e[2]) + struct.pack(E + 'I', ext_at + len(ext))
        ext += e[3] + (b'\0' if len(e[3]) & 1 else b'')
    else:
        out += struct.pack(E + 'HHI', e[0], e[1], e[2]) + e[3].ljust(4, b'\0')
out += b'\0\0\0\0' + ext
for b in blocks:
    out += b
open(sys.argv[2], 'wb').write(out)
)PY";

struct CutCase {
  const char* name;
  const char* extension;  // the loader picks the format by it
  const char* command;    // %in: a 64 x 48 pattern (PPM), %out: the file; %py: Python with Pillow
  bool directoryFirst;    // a TIFF laid out again with its directory before the data
  int tail;               // bytes after the last row's data (trailers the cut leaves alone)
};

const CutCase kCases[] = {
    {"TIFF none", "tif", "convert %in -compress None TIFF:%out", false, 0},
    {"TIFF none, directory first", "tif", "convert %in -compress None TIFF:%out", true, 0},
    {"TIFF LZW", "tif", "convert %in TIFF:%out.t && tiffcp -c lzw %out.t %out", true, 0},
    {"TIFF LZW with predictor", "tif", "convert %in TIFF:%out.t && tiffcp -c lzw:2 %out.t %out", true, 0},
    {"TIFF LZW as written", "tif", "convert %in TIFF:%out.t && tiffcp -c lzw:2 %out.t %out", false, 0},
    {"TIFF PackBits", "tif", "convert %in TIFF:%out.t && tiffcp -c packbits %out.t %out", true, 0},
    {"TIFF Group 3", "tif", "convert %in -monochrome -depth 1 TIFF:%out.t && tiffcp -c g3 %out.t %out", true, 0},
    {"TIFF Group 3 2D", "tif", "convert %in -monochrome -depth 1 TIFF:%out.t && tiffcp -c g3:2d %out.t %out", true, 0},
    {"TIFF Group 4", "tif", "convert %in -monochrome -depth 1 TIFF:%out.t && tiffcp -c g4 %out.t %out", true, 0},
    {"TIFF JPEG", "tif", "convert %in TIFF:%out.t && tiffcp -c jpeg -r 16 %out.t %out", true, 0},
    {"TIFF tiled", "tif", "convert %in TIFF:%out.t && tiffcp -t -w 16 -l 16 %out.t %out", true, 0},
    {"TIFF tiled LZW", "tif", "convert %in TIFF:%out.t && tiffcp -c lzw -t -w 32 -l 16 %out.t %out", true, 0},
    {"TIFF palette", "tif", "convert %in -colors 16 -type Palette -compress None TIFF:%out", true, 0},
    {"TIFF grey 16", "tif", "convert %in -colorspace Gray -depth 16 -compress None TIFF:%out", true, 0},
    {"TIFF RGBA", "tif", "convert %in -alpha set -channel A -evaluate set 50% +channel -compress None TIFF:%out", true,
     0},
    {"TIFF CMYK", "tif", "convert %in -colorspace CMYK -compress None TIFF:%out", true, 0},
    {"TIFF two pages", "tif", "convert %in TIFF:%out.a && convert %in -negate TIFF:%out.b && tiffcp %out.a %out.b %out",
     false, 0},
    {"GIF plain", "gif", "convert %in -colors 64 GIF:%out", false, 1},
    {"GIF interlaced", "gif", "convert %in -colors 64 -interlace GIF GIF:%out", false, 1},
    {"GIF animated", "gif", "convert -delay 10 %in ( %in -negate ) ( %in -flip ) -colors 32 -loop 0 GIF:%out", false,
     1},
    {"GIF transparent", "gif", "convert %in -colors 16 -transparent black GIF:%out", false, 1},
    {"GIF from Pillow", "gif", "%py -c \"from PIL import Image; Image.open('%in').convert('P').save('%out')\"", false,
     1},
    {"ICO several images", "ico", "convert %in -define icon:auto-resize=48,32,16 ICO:%out", false, 0},
    {"ICO from Pillow", "ico",
     "%py -c \"from PIL import Image; Image.open('%in').save('%out', sizes=[(16,16),(32,32),(48,48)])\"", false, 0},
    {"PCX 24 bits", "pcx", "convert %in PCX:%out", false, 0},
    {"PCX 256 colours", "pcx", "convert %in -colors 200 -type Palette PCX:%out", false, 769},
    {"PCX netpbm", "pcx", "{ ppmtopcx -8bit %in > %out; }", false, 769},
    {"BMP", "bmp", "convert %in BMP3:%out", false, 0},
    {"BMP run-length", "bmp", "convert %in -colors 200 -type Palette -compress RLE BMP3:%out", false, 4},
    {"PNG", "png", "convert %in PNG:%out", false, 12},
    {"PNG interlaced", "png", "convert %in -interlace PNG PNG:%out", false, 12},
    {"Targa", "tga", "convert %in -compress None TGA:%out", false, 0},
    {"Targa run-length", "tga", "convert %in -compress RLE TGA:%out", false, 0},
    {"Targa from Pillow", "tga", "%py -c \"from PIL import Image; Image.open('%in').save('%out', rle=True)\"", false,
     26},
    {"PPM", "ppm", "convert %in PPM:%out", false, 0},
    {"JPEG", "jpg", "cjpeg -quality 85 -outfile %out %in", false, 2},
    {"JPEG 2000", "jp2", "convert %in JP2:%out", false, 0},
};

std::string Expand(std::string command, const std::string& in, const std::string& out) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"%py", PillowPython()}, {"%in", in}, {"%out", out}})
    for (size_t at; (at = command.find(key)) != std::string::npos;) command.replace(at, key.size(), value);
  // Parentheses standing alone in ImageMagick's command lines go to it, not to the shell.
  for (const char* paren : {" ( ", " ) "})
    for (size_t at = 0; (at = command.find(paren, at)) != std::string::npos; at += 3) command.insert(at + 1, "\\");
  return command;
}

TEST(CutFiles, EveryCutEndsWithTheAbortFlagAndAReason) {
  if (!HaveTool("convert") || !HaveTool("tiffcp") || PillowPython().empty() || !HaveTool("ppmtopcx") ||
      !HaveTool("cjpeg"))
    GTEST_SKIP() << "tools missing";
  TempDir dir;
  const std::string pattern = dir.File("pattern.ppm");
  WritePatternPPM(pattern, 64, 48);
  WriteFileBytes(dir.File("first.py"),
                 std::vector<uint8_t>(kDirectoryFirst, kDirectoryFirst + strlen(kDirectoryFirst)));
  for (const CutCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string made = dir.File("made." + std::string(c.extension));
    ASSERT_TRUE(RunCommand(Expand(c.command, pattern, made))) << Expand(c.command, pattern, made);
    std::string file = made;
    if (c.directoryFirst) {
      file = dir.File("first.tif");
      ASSERT_TRUE(RunCommand(PillowPython() + " " + dir.File("first.py") + " " + made + " " + file));
    }
    const std::vector<uint8_t> whole = ReadFileBytes(file);
    ASSERT_GT(whole.size(), size_t(200));
    {
      // The whole file loads without complaint (the cuts below are the fault).
      TDorozUvIO io;
      io.LoadFile(file);
      ASSERT_FALSE(io.AbortFlag) << io.AbortReason;
      ASSERT_GT(io.IEBitmap()->Width(), 0);
    }
    const size_t n = whole.size();
    struct Cut {
      const char* where;
      size_t length;
    };
    std::vector<Cut> cuts = {
        {"header", 12}, {"first rows", n / 4}, {"middle", n / 2}, {"last row", n - size_t(c.tail) - 1}};
    // Where the last byte is still picture (a 256-colour PCX's palette), losing it alone is a cut too.
    if (c.tail == 0 || std::string(c.extension) == "pcx") cuts.push_back({"last byte", n - 1});
    for (const Cut& cut : cuts) {
      SCOPED_TRACE(cut.where);
      const std::string cutFile = dir.File("cut." + std::string(c.extension));
      WriteFileBytes(cutFile, std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut.length)));
      TDorozUvIO io;
      io.LoadFile(cutFile);
      EXPECT_TRUE(io.AbortFlag) << "cut at " << cut.length << " of " << n << " bytes loads as a success";
      EXPECT_FALSE(io.AbortReason.empty()) << "cut at " << cut.length << " of " << n << " bytes gives no reason";
    }
  }
}

}  // namespace

namespace {

// Red-green-blue bytes of the first rows of a bitmap.
std::vector<uint8_t> TopRows(TIEBitmap& bitmap, int rows) {
  std::vector<uint8_t> all = BitmapRGB(bitmap);
  all.resize(size_t(bitmap.Width()) * 3 * size_t(rows));
  return all;
}

TEST(CutFiles, WhatWasDecodedStays) {
  if (!HaveTool("convert") || !HaveTool("tiffcp") || PillowPython().empty()) GTEST_SKIP() << "tools missing";
  TempDir dir;
  const std::string pattern = dir.File("pattern.ppm");
  WritePatternPPM(pattern, 64, 48);
  WriteFileBytes(dir.File("first.py"),
                 std::vector<uint8_t>(kDirectoryFirst, kDirectoryFirst + strlen(kDirectoryFirst)));
  // Strips of 4 rows, cut in the middle: the rows of the strips before the cut are there.
  ASSERT_TRUE(
      RunCommand(Expand("convert %in TIFF:%out.t && tiffcp -c lzw -r 4 %out.t %out", pattern, dir.File("s.tif"))));
  ASSERT_TRUE(
      RunCommand(PillowPython() + " " + dir.File("first.py") + " " + dir.File("s.tif") + " " + dir.File("f.tif")));
  // An animation of three frames cut in its last frame: the first frame is there.
  ASSERT_TRUE(RunCommand(
      Expand("convert -delay 10 %in ( %in -negate ) ( %in -flip ) -colors 32 GIF:%out", pattern, dir.File("a.gif"))));
  for (const char* name : {"f.tif", "a.gif"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> whole = ReadFileBytes(dir.File(name));
    TDorozUvIO full;
    full.LoadFile(dir.File(name));
    ASSERT_FALSE(full.AbortFlag) << full.AbortReason;
    const std::string ext = std::string(name).substr(2);
    const std::string cut = dir.File("cut." + ext);
    const size_t at = ext == "gif" ? whole.size() - 40 : whole.size() / 2;
    WriteFileBytes(cut, std::vector<uint8_t>(whole.begin(), whole.begin() + long(at)));
    TDorozUvIO io;
    io.LoadFile(cut);
    EXPECT_TRUE(io.AbortFlag);
    EXPECT_THAT(io.AbortReason, testing::HasSubstr("cut short"));
    ASSERT_EQ(io.IEBitmap()->Width(), 64);
    ASSERT_EQ(io.IEBitmap()->Height(), 48);
    const int rows = ext == "gif" ? 48 : 8;
    EXPECT_EQ(FirstDifference(TopRows(*io.IEBitmap(), rows), TopRows(*full.IEBitmap(), rows), 64), "");
  }
}

}  // namespace
