// The metafile player on small WMF and EMF pictures made in the tests: the
// drawing records, the mapping, and what hostile data meets.
#include "image/metafile/metafile_player.h"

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
  Wmf(int16_t right, int16_t bottom, uint16_t inch = 96, uint16_t objects = 8) {
    U32(0x9AC6CDD7);
    U16(0);
    for (int16_t v : {int16_t(0), int16_t(0), right, bottom}) U16(uint16_t(v));
    U16(inch);
    U32(0);
    uint16_t sum = 0;
    for (int i = 0; i < 20; i += 2) sum ^= uint16_t(b[i] | b[i + 1] << 8);
    U16(sum);
    for (uint16_t v : {uint16_t(1), uint16_t(9), uint16_t(0x300)}) U16(v);
    U32(0);
    U16(objects);
    U32(0);
    U16(0);
  }
  Wmf& Rec(uint16_t fn, std::initializer_list<int> params) {
    U32(uint32_t(3 + params.size()));
    U16(fn);
    for (int p : params) U16(uint16_t(p));
    return *this;
  }
  // A record of 16-bit parameters followed by bytes (a DIB), padded to a word.
  Wmf& Rec(uint16_t fn, std::initializer_list<int> params, std::vector<uint8_t> tail) {
    if (tail.size() % 2) tail.push_back(0);
    U32(uint32_t(3 + params.size() + tail.size() / 2));
    U16(fn);
    for (int p : params) U16(uint16_t(p));
    return Raw(std::move(tail));
  }
  Wmf& Raw(std::vector<uint8_t> bytes) {
    b.insert(b.end(), bytes.begin(), bytes.end());
    return *this;
  }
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
  w.Rec(0x02FC, {0, 0x00FF, 0x0000, 0})  // solid red brush (slot 0)
      .Rec(0x012D, {0})
      .Rec(0x02FA, {5, 0, 0, 0, 0})  // null pen (slot 1)
      .Rec(0x012D, {1})
      .Rec(0x041B, {20, 30, 10, 10});  // RECTANGLE bottom, right, top, left
  return w;
}

TEST(MetafilePlayer, WmfDrawsScaledIntoTheTarget) {
  Metafile m(RedBox().End());
  EXPECT_EQ(m.Width(), 40);
  EXPECT_EQ(m.Height(), 40);
  const QImage img = Render(m, 80, 80);  // twice the picture's size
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
  const QImage img = Render(Metafile(w.End()), 40, 40);
  EXPECT_EQ(img.pixel(5, 35), qRgb(255, 0, 0));
  EXPECT_EQ(qAlpha(img.pixel(35, 5)), 0);
}

TEST(MetafilePlayer, TextInGB2312IsDrawn) {
  const std::string gb = endo::codepage::Utf8ToGb("胃镜");
  ASSERT_EQ(gb.size(), 4u);
  Wmf w(100, 40);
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
  EXPECT_GT(red, 40);
}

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
    w.Rec(0x041B, {40, 40, 30, 30});
    cases.push_back({"object index beyond the table", w.End(), true});
  }
  {
    Wmf w(40, 40);
    w.Rec(0x02FC, {0, 0x00FF, 0x0000, 0}).Rec(0x012D, {0});
    w.Rec(0x0324, {30000, 10, 10, 30, 10, 30, 30});  // a polygon announcing more points than it has
    cases.push_back({"point count beyond the record", w.End(), false});
  }
  {
    Wmf w(40, 40);
    w.Raw({0, 0, 0, 0, 0x1B, 0x04});  // a record of size zero ...
    for (int i = 0; i < 4; ++i) w.Raw({0, 0});
    auto rest = RedBox().End();
    w.Raw(std::vector<uint8_t>(rest.begin() + 40, rest.end()));  // ... and a red box behind it
    cases.push_back({"zero-sized record ends the picture", w.End(), false});
  }
  {
    Wmf w(40, 40);
    w.Raw({0xFF, 0xFF, 0xFF, 0x7F, 0x1B, 0x04});  // a size far beyond the data
    cases.push_back({"record size beyond the data", w.End(), false});
  }
  {
    Wmf w = RedBox();
    for (int i = 0; i < 5000; ++i) w.Rec(0x001E, {});  // saves without end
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

TEST(MetafilePlayer, HeadersThatCannotBePlayed) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    const char* reason;
  };
  std::vector<uint8_t> noInch = Wmf(40, 40, 0).End();
  std::vector<uint8_t> flat = Wmf(40, 0).End();
  std::vector<uint8_t> huge = Wmf(32767, 32767, 1).End();
  Wmf noWindow(0, 0);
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
  Emf(int widthPx, int heightPx, uint16_t handles = 4) {
    const int32_t frameW = widthPx * 2540 / 96, frameH = heightPx * 2540 / 96;
    Rec(1, {0, 0, widthPx - 1, heightPx - 1, 0,       0,   frameW, frameH, 0x464D4520, 0x10000, 0, 0, int32_t(handles),
            0, 0, 0,           96 * 10,      96 * 10, 254, 254});
  }
  Emf& Rec(uint32_t type, std::initializer_list<int32_t> values, std::vector<uint8_t> tail = {}) {
    while (tail.size() % 4) tail.push_back(0);
    U32(type);
    U32(uint32_t(8 + values.size() * 4 + tail.size()));
    for (int32_t v : values) U32(uint32_t(v));
    b.insert(b.end(), tail.begin(), tail.end());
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
    e.Rec(35, {0x3F800000, 0, 0, 0x3F800000, 0x41200000, 0});  // world transform: 10 to the right
    e.Rec(43, {0, 10, 20, 20});
    cases.push_back({"world transform", e.End(), true});
  }
  {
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

// A packed DIB of Rows (top row first, colours 0xRRGGBB) at 1, 8 or 24 bits
// a pixel, bottom row first unless TopDown. For 1 and 8 bits the colour
// table holds the picture's colours in the order they first appear.
struct Dib {
  std::vector<uint8_t> info;  // header and colour table
  std::vector<uint8_t> rows;
  std::vector<uint8_t> Packed() const {
    std::vector<uint8_t> all = info;
    all.insert(all.end(), rows.begin(), rows.end());
    return all;
  }
};
Dib MakeDib(const std::vector<std::vector<uint32_t>>& picture, int bits, bool topDown = false) {
  const int w = int(picture[0].size()), h = int(picture.size());
  std::vector<uint32_t> table;
  for (const auto& row : picture)
    for (uint32_t c : row)
      if (bits < 24 && std::find(table.begin(), table.end(), c) == table.end()) table.push_back(c);
  if (bits == 1) table.resize(2, 0xFFFFFF);
  Dib d;
  const auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) d.info.push_back(uint8_t(v >> (8 * i)));
  };
  for (uint32_t v : {40u, uint32_t(w), uint32_t(topDown ? -h : h), uint32_t(1 | bits << 16), 0u, 0u, 0u, 0u,
                     uint32_t(bits < 24 ? table.size() : 0), 0u})
    put32(v);
  for (uint32_t c : table) put32(c);  // blue, green, red, 0 as little-endian 0x00RRGGBB
  const size_t stride = (size_t(w) * bits + 31) / 32 * 4;
  for (int r = 0; r < h; ++r) {
    const auto& row = picture[size_t(topDown ? r : h - 1 - r)];
    std::vector<uint8_t> out(stride, 0);
    for (int x = 0; x < w; ++x) {
      const uint32_t c = row[size_t(x)];
      const uint8_t index = uint8_t(std::find(table.begin(), table.end(), c) - table.begin());
      if (bits == 24) {
        out[size_t(x) * 3] = uint8_t(c);
        out[size_t(x) * 3 + 1] = uint8_t(c >> 8);
        out[size_t(x) * 3 + 2] = uint8_t(c >> 16);
      } else if (bits == 8) {
        out[size_t(x)] = index;
      } else if (index) {
        out[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
      }
    }
    d.rows.insert(d.rows.end(), out.begin(), out.end());
  }
  return d;
}

constexpr uint32_t kR = 0xFF0000, kG = 0x00FF00, kB = 0x0000FF, kY = 0xFFFF00;
const std::vector<std::vector<uint32_t>> kQuarters = {{kR, kG}, {kB, kY}};  // red, green over blue, yellow
constexpr int kSrcCopy = 0x00CC0020;
constexpr int Lo(int v) { return v & 0xFFFF; }
constexpr int Hi(int v) { return (v >> 16) & 0xFFFF; }

struct Probe {
  int x, y;
  QRgb color;  // 0: nothing drawn there
};

// DIB records of both kinds: each draws its picture where the record says,
// in the DIB's colours and row order; records whose DIB cannot be read
// whole draw nothing.
TEST(MetafilePlayer, DibRecords) {
  struct Case {
    std::string name;
    std::vector<uint8_t> data;
    std::vector<Probe> probes;
  };
  const std::vector<Probe> quarters = {
      {10, 10, qRgb(255, 0, 0)}, {30, 10, qRgb(0, 255, 0)}, {10, 30, qRgb(0, 0, 255)}, {30, 30, qRgb(255, 255, 0)}};
  std::vector<Case> cases;
  for (int bits : {24, 8, 1}) {
    // STRETCHDIB: rop, usage, source h, w, y, x, destination h, w, y, x, DIB
    std::vector<std::vector<uint32_t>> picture = kQuarters;
    std::vector<Probe> probes = quarters;
    if (bits == 1) {  // two colours, the darker first in the table
      picture = {{kB, kR}, {kR, kB}};
      probes = {{10, 10, qRgb(0, 0, 255)}, {30, 10, qRgb(255, 0, 0)}, {10, 30, qRgb(255, 0, 0)}};
    }
    Wmf w(40, 40);
    w.Rec(0x0F43, {Lo(kSrcCopy), Hi(kSrcCopy), 0, 2, 2, 0, 0, 40, 40, 0, 0}, MakeDib(picture, bits).Packed());
    cases.push_back({"WMF stretched DIB, " + std::to_string(bits) + " bits", w.End(), probes});
  }
  {
    Wmf w(40, 40);  // source rows counted from the bottom of a bottom-up DIB: the lower half
    w.Rec(0x0F43, {Lo(kSrcCopy), Hi(kSrcCopy), 0, 1, 2, 0, 0, 40, 40, 0, 0}, MakeDib(kQuarters, 24).Packed());
    cases.push_back(
        {"WMF stretched DIB, lower half", w.End(), {{10, 10, qRgb(0, 0, 255)}, {30, 30, qRgb(255, 255, 0)}}});
  }
  {
    Wmf w(40, 40);  // a negative destination width mirrors
    w.Rec(0x0F43, {Lo(kSrcCopy), Hi(kSrcCopy), 0, 2, 2, 0, 0, 40, -40, 0, 40}, MakeDib(kQuarters, 24).Packed());
    cases.push_back({"WMF stretched DIB, mirrored", w.End(), {{10, 10, qRgb(0, 255, 0)}, {30, 30, qRgb(0, 0, 255)}}});
  }
  {
    Wmf w(40, 40);  // DIBSTRETCHBLT: rop, source h, w, y, x, destination h, w, y, x, DIB
    w.Rec(0x0B41, {Lo(kSrcCopy), Hi(kSrcCopy), 2, 2, 0, 0, 40, 40, 0, 0}, MakeDib(kQuarters, 8, true).Packed());
    cases.push_back({"WMF stretch blit, top-down 8 bits", w.End(), quarters});
  }
  {
    Wmf w(40, 40);  // DIBBITBLT one to one: rop, source y, x, h, w, destination y, x, DIB
    std::vector<std::vector<uint32_t>> stripes(4, std::vector<uint32_t>(4, kG));
    stripes[0] = {kR, kR, kR, kR};
    w.Rec(0x0940, {Lo(kSrcCopy), Hi(kSrcCopy), 0, 0, 4, 4, 10, 20}, MakeDib(stripes, 24).Packed());
    cases.push_back({"WMF blit",
                     w.End(),
                     {{21, 10, qRgb(255, 0, 0)}, {22, 12, qRgb(0, 255, 0)}, {19, 12, 0}, {24, 12, 0}, {22, 14, 0}}});
  }
  {
    Wmf w(40, 40);  // a blit without a bitmap fills with the brush
    w.Rec(0x02FC, {0, 0x00FF, 0x0000, 0}).Rec(0x012D, {0});
    w.Rec(0x0B41, {Lo(0x00F00021), Hi(0x00F00021), 0, 0, 0, 0, 0, 20, 40, 0, 0});
    cases.push_back({"WMF pattern blit", w.End(), {{20, 10, qRgb(255, 0, 0)}, {20, 30, 0}}});
  }
  {
    Wmf w(40, 40);  // a 2 × 2 pattern brush fills on the device's pixels, not on the units
    w.Rec(0x020B, {0, 0}).Rec(0x020C, {400, 400});
    std::vector<uint8_t> brush = {5, 0, 0, 0};  // BS_DIBPATTERNPT, DIB_RGB_COLORS
    const std::vector<uint8_t> dib = MakeDib({{kR, kB}, {kB, kR}}, 24).Packed();
    brush.insert(brush.end(), dib.begin(), dib.end());
    w.Rec(0x0142, {}, brush).Rec(0x012D, {0}).Rec(0x02FA, {5, 0, 0, 0, 0}).Rec(0x012D, {1});
    w.Rec(0x041B, {400, 400, 0, 0});
    cases.push_back({"WMF pattern brush",
                     w.End(),
                     {{20, 20, qRgb(255, 0, 0)}, {21, 20, qRgb(0, 0, 255)}, {21, 21, qRgb(255, 0, 0)}}});
  }
  {
    Wmf w(40, 40);  // rows announced beyond the bytes there
    std::vector<uint8_t> dib = MakeDib(kQuarters, 24).Packed();
    dib[8] = 200;
    w.Rec(0x0F43, {Lo(kSrcCopy), Hi(kSrcCopy), 0, 2, 2, 0, 0, 40, 40, 0, 0}, dib);
    cases.push_back({"WMF DIB cut short", w.End(), {{10, 10, 0}, {30, 30, 0}}});
  }
  {
    Wmf w(40, 40);  // a DIB announcing 8 million by 8 million pixels over 16 bytes of rows
    std::vector<uint8_t> dib = MakeDib(kQuarters, 24).Packed();
    for (int i : {4, 8}) dib[size_t(i) + 2] = 0x7F;
    w.Rec(0x0F43, {Lo(kSrcCopy), Hi(kSrcCopy), 0, 2, 2, 0, 0, 40, 40, 0, 0}, dib);
    cases.push_back({"WMF DIB far larger than its bytes", w.End(), {{10, 10, 0}}});
  }
  {
    // STRETCHDIBITS: bounds, destination x, y, source x, y, w, h, offsets
    // and sizes of header and rows, usage, rop, destination w, h.
    const Dib dib = MakeDib(kQuarters, 24, true);
    std::vector<uint8_t> tail = dib.info;
    tail.insert(tail.end(), dib.rows.begin(), dib.rows.end());
    Emf e(40, 40);
    e.Rec(81,
          {0, 0, 39, 39, 0, 0, 0, 0, 2, 2, 80, int32_t(dib.info.size()), 80 + int32_t(dib.info.size()),
           int32_t(dib.rows.size()), 0, kSrcCopy, 40, 40},
          tail);
    cases.push_back({"EMF stretched DIB, top-down", e.End(), quarters});
  }
  {
    // STRETCHBLT of the right column, 8 bits: bounds, destination x, y, w,
    // h, rop, source x, y, transform, background, usage, offsets and
    // sizes, source w, h.
    const Dib dib = MakeDib(kQuarters, 8);
    std::vector<uint8_t> tail = dib.info;
    tail.insert(tail.end(), dib.rows.begin(), dib.rows.end());
    Emf e(40, 40);
    e.Rec(77,
          {0,
           0,
           39,
           39,
           0,
           0,
           40,
           40,
           kSrcCopy,
           1,
           0,
           0x3F800000,
           0,
           0,
           0x3F800000,
           0,
           0,
           0,
           0,
           108,
           int32_t(dib.info.size()),
           108 + int32_t(dib.info.size()),
           int32_t(dib.rows.size()),
           1,
           2},
          tail);
    cases.push_back(
        {"EMF stretch blit of a column", e.End(), {{10, 10, qRgb(0, 255, 0)}, {30, 30, qRgb(255, 255, 0)}}});
  }
  {
    const Dib dib = MakeDib(kQuarters, 24);
    Emf e(40, 40);  // the rows' offset past the record's end
    e.Rec(81, {0, 0, 39, 39, 0, 0, 0, 0, 2, 2, 80, 40, 5000, 16, 0, kSrcCopy, 40, 40}, dib.info);
    cases.push_back({"EMF rows outside the record", e.End(), {{10, 10, 0}}});
  }
  for (const Case& c : cases) {
    const QImage img = Render(Metafile(c.data), 40, 40);
    for (const Probe& p : c.probes) {
      const QRgb got = img.pixel(p.x, p.y);
      if (p.color == 0)
        EXPECT_EQ(qAlpha(got), 0) << c.name << " at " << p.x << "," << p.y;
      else
        EXPECT_EQ(got, p.color) << c.name << " at " << p.x << "," << p.y << ": " << std::hex << got;
    }
  }
}

}  // namespace
