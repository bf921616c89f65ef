// The metafile player on small WMF and EMF pictures made in the tests: the
// drawing records, the mapping, and what hostile data meets.
#include "platform/metafile/metafile_player.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "platform/base/codepage.h"

namespace {

using endo::metafile::Metafile;
using endo::metafile::MetafileError;
using ::testing::HasSubstr;

// Builds a placeable WMF: records of 16-bit parameters.
class Wmf {
 public:
  // Writes the 22-byte placeable header and then the 18-byte standard header, 40 bytes in all;
  // tests below cut at these offsets. The picture size is the box divided by inch at 96 pixels per
  // inch, so 40 units with the default inch are 40 pixels.
  Wmf(int16_t right, int16_t bottom, uint16_t inch = 96, uint16_t objects = 8) {
    U32(0x9AC6CDD7);
    U16(0);
    for (int16_t v : {int16_t(0), int16_t(0), right, bottom}) U16(uint16_t(v));
    U16(inch);
    U32(0);
    uint16_t sum = 0;
    // The checksum is the exclusive or of the ten 16-bit words written so far, so it has to be
    // computed before it is appended itself.
    for (int i = 0; i < 20; i += 2) sum ^= uint16_t(b[i] | b[i + 1] << 8);
    U16(sum);
    for (uint16_t v : {uint16_t(1), uint16_t(9), uint16_t(0x300)}) U16(v);
    U32(0);
    U16(objects);
    U32(0);
    U16(0);
  }
  // The size counts 16-bit words, including three for the size and function: a rectangle with 4
  // parameters has size 7. Parameters stand in the reverse of the usual call order, and negative
  // ones are stored as two's complement.
  Wmf& Rec(uint16_t fn, std::initializer_list<int> params) {
    U32(uint32_t(3 + params.size()));
    U16(fn);
    for (int p : params) U16(uint16_t(p));
    return *this;
  }
  // Adds bytes without computing a size, which lets a test write records whose size is wrong.
  Wmf& Raw(std::vector<uint8_t> bytes) {
    b.insert(b.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // Appends the closing record. Tests that need a picture without it read b directly.
  std::vector<uint8_t> End() {
    Rec(0, {});
    return b;
  }
  std::vector<uint8_t> b;

 private:
  void U16(uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
  void U32(uint32_t v) {
    U16(uint16_t(v));
    U16(uint16_t(v >> 16));
  }
};

// The image starts fully transparent, so an alpha of 0 later proves that nothing was painted at
// that pixel.
QImage Render(const Metafile& m, int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  m.Play(p, QRect(0, 0, w, h));
  return img;
}

// A red rectangle without outline over the box (10,10)-(30,20) of a 40 × 40 picture.
Wmf RedBox() {
  Wmf w(40, 40);
  // Colours hold red in the lowest byte, so the words 0x00FF and 0x0000 make pure red. A new
  // object takes the lowest free slot, which is why the selections name 0 and 1 in order of
  // creation.
  w.Rec(0x02FC, {0, 0x00FF, 0x0000, 0})  // solid red brush (slot 0)
      .Rec(0x012D, {0})
      .Rec(0x02FA, {5, 0, 0, 0, 0})  // null pen (slot 1)
      .Rec(0x012D, {1})
      .Rec(0x041B, {20, 30, 10, 10});  // RECTANGLE bottom, right, top, left
  // Returned without the closing record, so that a test can append further records before calling
  // End.
  return w;
}

TEST(MetafilePlayer, WmfDrawsScaledIntoTheTarget) {
  Metafile m(RedBox().End());
  EXPECT_EQ(m.Width(), 40);
  EXPECT_EQ(m.Height(), 40);
  const QImage img = Render(m, 80, 80);  // twice the picture's size
  // At double size the box covers x 20 to 60 and y 20 to 40. This pixel is its centre; the two
  // below lie outside it.
  EXPECT_EQ(img.pixel(40, 30), qRgb(255, 0, 0));
  EXPECT_EQ(qAlpha(img.pixel(10, 10)), 0);
  EXPECT_EQ(qAlpha(img.pixel(70, 30)), 0);
}

TEST(MetafilePlayer, WindowRecordsMapTheLogicalUnits) {
  Wmf w(40, 40);
  w.Rec(0x020B, {0, 0})         // window origin 0,0
      .Rec(0x020C, {400, 400})  // window extent 400 × 400: ten units a pixel
      .Rec(0x02FC, {0, 0x00FF, 0x0000, 0})
      .Rec(0x012D, {0})
      .Rec(0x041B, {400, 200, 200, 0});  // the lower-left quarter... of x 0..200, y 200..400
  // Ten units make a pixel, so the rectangle covers x 0 to 20 and y 20 to 40: (5,35) is inside and
  // (35,5) outside.
  const QImage img = Render(Metafile(w.End()), 40, 40);
  EXPECT_EQ(img.pixel(5, 35), qRgb(255, 0, 0));
  EXPECT_EQ(qAlpha(img.pixel(35, 5)), 0);
}

TEST(MetafilePlayer, TextInGB2312IsDrawn) {
  const std::string gb = endo::codepage::Utf8ToGb("胃镜");
  ASSERT_EQ(gb.size(), 4u);
  Wmf w(100, 40);
  // The length 4 counts bytes, not characters, and each word carries two bytes with the first in
  // the low half. The casts to uint8_t matter because a signed char above 127 would spread its
  // sign bits over the other byte.
  w.Rec(0x02FB, {-24, 0, 0, 0, 400, 0, 0, 0, 0})  // font 24 units high (slot 0)
      .Rec(0x012D, {0})
      .Rec(0x0209, {0x00FF, 0x0000})  // red text
      .Rec(0x0102, {1})               // transparent background
      .Rec(0x0521, {4, uint8_t(gb[0]) | uint8_t(gb[1]) << 8, uint8_t(gb[2]) | uint8_t(gb[3]) << 8, 5, 5});
  const QImage img = Render(Metafile(w.End()), 100, 40);
  int red = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x)
      if (qRed(img.pixel(x, y)) > 128 && qAlpha(img.pixel(x, y)) > 128) ++red;
  // Glyph shapes depend on the installed font and on smoothing, so the test asks only for a fair
  // number of clearly red pixels.
  EXPECT_GT(red, 40);
}

// Each picture is judged by the pixel (20,15), the middle of the red box. A bad record must either
// be skipped, so that earlier drawing stays, or end the picture, so that nothing behind it
// appears.
TEST(MetafilePlayer, HostileRecordsAreSkippedOrEndThePicture) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    bool redDrawn;
  };
  std::vector<Case> cases;
  cases.push_back({"reference", RedBox().End(), true});
  {
    Wmf w = RedBox();
    w.Rec(0x012D, {500});  // selecting an object beyond the table
    w.Rec(0x01F0, {500});  // deleting one
    // Lies at 30 to 40 both ways, away from the tested pixel, so it cannot stand in for the first
    // box.
    w.Rec(0x041B, {40, 40, 30, 30});
    cases.push_back({"object index beyond the table", w.End(), true});
  }
  {
    Wmf w(40, 40);
    w.Rec(0x02FC, {0, 0x00FF, 0x0000, 0}).Rec(0x012D, {0});
    // The three points present form a triangle that contains (20,15), so drawing it from them
    // would turn the pixel red and fail the case.
    w.Rec(0x0324, {30000, 10, 10, 30, 10, 30, 30});  // a polygon announcing more points than it has
    cases.push_back({"point count beyond the record", w.End(), false});
  }
  {
    Wmf w(40, 40);
    // With size zero a reader could never advance to the next record.
    w.Raw({0, 0, 0, 0, 0x1B, 0x04});  // a record of size zero ...
    for (int i = 0; i < 4; ++i) w.Raw({0, 0});
    auto rest = RedBox().End();
    // Skips the 40 header bytes, leaving only the records of the box; they would paint the pixel
    // if reading went on.
    w.Raw(std::vector<uint8_t>(rest.begin() + 40, rest.end()));  // ... and a red box behind it
    cases.push_back({"zero-sized record ends the picture", w.End(), false});
  }
  {
    Wmf w(40, 40);
    // The size is in words, so doubling it to bytes exceeds a signed 32-bit integer.
    w.Raw({0xFF, 0xFF, 0xFF, 0x7F, 0x1B, 0x04});  // a size far beyond the data
    cases.push_back({"record size beyond the data", w.End(), false});
  }
  {
    Wmf w = RedBox();
    for (int i = 0; i < 5000; ++i) w.Rec(0x001E, {});  // saves without end
    // A negative number goes back that many saved states and a positive one names a certain state;
    // both point outside what was saved.
    w.Rec(0x0127, {-30000});
    w.Rec(0x0127, {12345});
    w.Rec(0x041B, {40, 40, 30, 30});
    cases.push_back({"saved states beyond the bound", w.End(), true});
  }
  {
    Wmf w(40, 40);
    w.Rec(0x0538, {3, 4, 4});  // a poly-polygon whose counts outrun the record
    cases.push_back({"poly-polygon counts", w.End(), false});
  }
  for (const Case& c : cases) {
    const QImage img = Render(Metafile(c.data), 40, 40);
    EXPECT_EQ(img.pixel(20, 15) == qRgb(255, 0, 0), c.redDrawn) << c.name;
  }
}

// The constructor has to refuse these, before Play is called, and the message must give the
// reason.
TEST(MetafilePlayer, HeadersThatCannotBePlayed) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    const char* reason;
  };
  std::vector<uint8_t> noInch = Wmf(40, 40, 0).End();
  std::vector<uint8_t> flat = Wmf(40, 0).End();
  // At 1 unit per inch this is 32767 inches, or over three million pixels a side at 96 per inch.
  std::vector<uint8_t> huge = Wmf(32767, 32767, 1).End();
  Wmf noWindow(0, 0);
  // Dropping the first 22 bytes leaves the standard header alone. Without a placeable box the size
  // could only come from a window record, and there is none.
  std::vector<uint8_t> bare(noWindow.b.begin() + 22, noWindow.b.end());  // no placeable header, no window
  bare.insert(bare.end(), {3, 0, 0, 0, 0, 0});
  const std::vector<uint8_t> box = RedBox().b;
  const Case cases[] = {
      {"empty", {}, "Not a metafile"},
      {"text", std::vector<uint8_t>(100, 'a'), "Not a metafile"},
      {"no units per inch", noInch, "no units per inch"},
      {"zero height", flat, "has no size"},
      {"too large", huge, "announces a picture of"},
      {"no window and no placeable header", bare, "gives no picture size"},
      {"cut short", std::vector<uint8_t>(box.begin(), box.begin() + 30), "cut short"},
  };
  for (const Case& c : cases) {
    try {
      Metafile m(c.data);
      ADD_FAILURE() << c.name;
    } catch (const MetafileError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.reason)) << c.name;
    }
  }
}

// Builds an EMF: header, then records of 32-bit values.
class Emf {
 public:
  // The frame is in hundredths of a millimetre, 2540 to the inch, so 40 pixels become 1058. The
  // device of 960 pixels on 254 millimetres again means 96 pixels per inch.
  Emf(int widthPx, int heightPx, uint16_t handles = 4) {
    const int32_t frameW = widthPx * 2540 / 96, frameH = heightPx * 2540 / 96;
    Rec(1, {0, 0, widthPx - 1, heightPx - 1, 0,       0,   frameW, frameH, 0x464D4520, 0x10000, 0, 0, int32_t(handles),
            0, 0, 0,           96 * 10,      96 * 10, 254, 254});
  }
  // Unlike in a WMF, the size counts bytes and includes the 8 bytes of type and size: a rectangle
  // with 4 values takes 24.
  Emf& Rec(uint32_t type, std::initializer_list<int32_t> values) {
    U32(type);
    U32(uint32_t(8 + values.size() * 4));
    for (int32_t v : values) U32(uint32_t(v));
    return *this;
  }
  std::vector<uint8_t> End() {
    Rec(14, {0, 0, 20});
    return b;
  }
  std::vector<uint8_t> b;

 private:
  void U32(uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
};

TEST(MetafilePlayer, EmfRecords) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    bool redDrawn;
  };
  std::vector<Case> cases;
  {
    Emf e(40, 40);
    // Here the record itself names the handle, 1, and the selection repeats it; the high bit marks
    // a stock object, which needs no creation.
    e.Rec(39, {1, 0, 0x0000FF, 0}).Rec(37, {1}).Rec(37, {int32_t(0x80000008)});  // red brush, null pen
    e.Rec(43, {10, 10, 30, 20});
    cases.push_back({"rectangle", e.End(), true});
  }
  {
    Emf e(40, 40);
    e.Rec(39, {1, 0, 0x0000FF, 0}).Rec(37, {1}).Rec(37, {int32_t(0x80000008)});
    e.Rec(59, {}).Rec(27, {10, 10}).Rec(54, {30, 10}).Rec(54, {30, 20}).Rec(54, {10, 20}).Rec(61, {}).Rec(60, {});
    e.Rec(62, {0, 0, 40, 40});
    cases.push_back({"filled path", e.End(), true});
  }
  {
    Emf e(40, 40);
    e.Rec(39, {1, 0, 0x0000FF, 0}).Rec(37, {1}).Rec(37, {int32_t(0x80000008)});
    // The six values are the bits of floats: 1, 0, 0, 1, 10, 0. The rectangle from x 0 to 20
    // therefore lands on 10 to 30 and covers the tested pixel.
    e.Rec(35, {0x3F800000, 0, 0, 0x3F800000, 0x41200000, 0});  // world transform: 10 to the right
    e.Rec(43, {0, 10, 20, 20});
    cases.push_back({"world transform", e.End(), true});
  }
  {
    // The table has room for 2 handles, so handle 9 is never stored or selected and the rectangle
    // is not filled with red.
    Emf e(40, 40, 2);
    e.Rec(39, {9, 0, 0x0000FF, 0}).Rec(37, {9});  // a handle beyond the table
    e.Rec(43, {10, 10, 30, 20});
    cases.push_back({"handle beyond the table", e.End(), false});
  }
  {
    Emf e(40, 40);
    e.Rec(39, {1, 0, 0x0000FF, 0}).Rec(37, {1});
    e.Rec(86, {0, 0, 40, 40, 1000000, 10, 10});  // 16-bit polygon counting far more points than it has
    cases.push_back({"point count beyond the record", e.End(), false});
  }
  {
    Emf e(40, 40);
    e.Rec(39, {1, 0, 0x0000FF, 0}).Rec(37, {1});
    e.b.insert(e.b.end(), {43, 0, 0, 0, 0, 0, 0, 0});  // size 0: the picture ends here
    e.Rec(43, {10, 10, 30, 20});
    cases.push_back({"zero-sized record", e.End(), false});
  }
  for (const Case& c : cases) {
    const QImage img = Render(Metafile(c.data), 40, 40);
    EXPECT_EQ(img.pixel(20, 15) == qRgb(255, 0, 0), c.redDrawn) << c.name;
  }
}

// The text offset counts from the start of the record: 8 bytes of head and 17 values of 4 bytes
// give 76. Two UTF-16 units share the last value, with the first character in its low half.
TEST(MetafilePlayer, EmfTextInUTF16) {
  Emf e(100, 40);
  e.Rec(82, {1, -24, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  e.Rec(37, {1}).Rec(24, {0x0000FF}).Rec(18, {1});
  // EXTTEXTOUTW: bounds, mode, scales, reference 5,30, 2 characters at offset 76.
  e.Rec(84, {0, 0, 100, 40, 1, 0, 0, 5, 30, 2, 76, 0, 0, 0, 0, 0, 0, int32_t(0x955C80C3u)});  // U+80C3 U+955C
  QImage img = Render(Metafile(e.End()), 100, 40);
  int red = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x)
      if (qRed(img.pixel(x, y)) > 128 && qAlpha(img.pixel(x, y)) > 128) ++red;
  EXPECT_GT(red, 40);
}

}  // namespace
