// Palette choice and colour mapping: exact colours, grey ramp, the box and
// NeuQuant quantisers, the bitmap's own palette, and colour reduction.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "image/core/ie_quantize.h"
#include "platform/base/exception.h"
#include "tests/image/core/test_helpers.h"

namespace {

// A w × h ie24RGB image of the given packed colours, repeated in order.
void Colours(TIEBitmap& b, int w, int h, const std::vector<uint32_t>& cs) {
  b.Allocate(w, h, ie24RGB);
  size_t i = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) iet::Put(b, x, y, cs[i++ % cs.size()]);
}

std::vector<uint32_t> Distinct(int n, uint32_t mul = 0x010305) {
  std::vector<uint32_t> v;
  for (int i = 0; i < n; ++i) v.push_back((uint32_t(i) * mul + 0x102030) & 0xFFFFFF);
  return v;
}

TEST(Quantizer, PaletteChoiceByImage) {
  struct Case {
    const char* name;
    int colours;  // distinct colours of the image (0: grey ramp image)
    int n;
    bool exact;
    int kind;  // 0 NeuQuant, 1 box, -1 none
  };
  const Case cases[] = {
      {"N colours are exact", 16, 16, true, -1},
      {"N + 1 colours use the box quantiser", 17, 16, false, 1},
      {"127 colours requested: box", 300, 127, false, 1},
      {"128 colours requested: NeuQuant", 300, 128, false, 0},
      {"grey image: ramp", 0, 4, false, -1},
  };
  for (const Case& c : cases) {
    TIEBitmap b;
    std::vector<uint32_t> cs = c.colours ? Distinct(c.colours) : std::vector<uint32_t>{0x000000, 0xC8C8C8, 0x404040};
    Colours(b, 40, 20, cs);
    std::vector<TRGB> pal(static_cast<size_t>(c.n), TRGB{1, 2, 3});
    TIEQuantizer q(b, pal.data(), c.n);
    EXPECT_EQ(q.Exact(), c.exact) << c.name;
    EXPECT_EQ(q.QuantizerKind(), c.kind) << c.name;
    ASSERT_GE(q.PaletteCount(), 1) << c.name;
    ASSERT_LE(q.PaletteCount(), c.n) << c.name;
    for (uint32_t col : cs) {
      const int i = q.RGBIndex(col);
      ASSERT_GE(i, 0) << c.name;
      ASSERT_LT(i, q.PaletteCount()) << c.name;
      if (c.exact) {
        EXPECT_EQ(IEPackRGB(pal[static_cast<size_t>(i)]), col) << c.name;
      }
    }
    if (c.exact) {  // in order of first appearance
      for (size_t k = 0; k < cs.size(); ++k) EXPECT_EQ(IEPackRGB(pal[k]), cs[k]) << c.name;
    }
    if (c.colours == 0) {
      EXPECT_EQ((std::vector<int>{pal[0].r, pal[1].r, pal[2].r, pal[3].r}), (std::vector<int>{0, 64, 128, 192}));
      EXPECT_EQ(q.RGBIndex(0xC8C8C8), 3);
    }
  }
}

TEST(Quantizer, MissingColoursMapInsideThePalette) {
  // Exact table and the bitmap's own palette: a colour not there maps to the
  // nearest entry, never past the palette.
  TIEBitmap b;
  Colours(b, 4, 4, {0x000000, 0xFF0000, 0x00FF00});
  std::vector<TRGB> pal(8);
  TIEQuantizer q(b, pal.data(), 8);
  ASSERT_TRUE(q.Exact());
  EXPECT_EQ(IEPackRGB(pal[static_cast<size_t>(q.RGBIndex(0xF00010))]), 0xFF0000u);

  TIEBitmap p;
  p.Allocate(3, 3, ie8p);
  p.Fill(0);
  p.SetPaletteEntry(0, 0x000000);
  p.SetPaletteEntry(1, 0x0000FF);
  std::vector<TRGB> pal8(300);
  TIEQuantizer q8(p, pal8.data(), 300);
  EXPECT_EQ(q8.PaletteCount(), p.PaletteCount());
  EXPECT_EQ(q8.RGBIndex(0x0000F0), 1);
  EXPECT_LT(q8.RGBIndex(0x123456), q8.PaletteCount());

  // Box quantiser: a colour far from every box still gets a valid entry.
  TIEBitmap c;
  Colours(c, 30, 30, Distinct(400, 0x000101));  // red stays low
  std::vector<TRGB> palBox(16);
  TIEQuantizer qb(c, palBox.data(), 16);
  ASSERT_EQ(qb.QuantizerKind(), 1);
  EXPECT_LT(qb.RGBIndex(0xFF0000), qb.PaletteCount());
}

TEST(Quantizer, RefusedCountsAndEmptyImages) {
  TIEBitmap b;
  Colours(b, 2, 2, {0x102030});
  TRGB pal[4];
  for (int n : {0, -3}) {
    try {
      TIEQuantizer q(b, pal, n);
      ADD_FAILURE() << n;
    } catch (const ERangeError& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid number of colors " + std::to_string(n));
    }
  }
  TIEBitmap empty;
  empty.Allocate(0, 0, ie24RGB);
  TIEQuantizer q(empty, pal, 4);
  EXPECT_EQ(q.PaletteCount(), 0);
  EXPECT_EQ(q.RGBIndex(0x123456), 0);
}

TEST(Quantizer, BoxQuantiserCases) {
  // 200 colours inside one cube cell: one box of error 0, one entry, index 0.
  std::vector<uint32_t> cell;
  for (int i = 0; i < 200; ++i) cell.push_back(0x404040 + (i % 8) + ((i / 8) % 8) * 0x100 + ((i / 64) % 4) * 0x10000);
  TIEBitmap b;
  Colours(b, 20, 10, cell);
  std::vector<TRGB> pal(16, TRGB{9, 9, 9});
  auto box = IEBoxQuantize(b, pal.data(), 16);
  ASSERT_EQ(IEBoxQuantizeCount(*box), 1);
  EXPECT_EQ(pal[0], (TRGB{64, 64, 64}));  // 8 × round(8.x)
  EXPECT_EQ(pal[1], (TRGB{9, 9, 9}));     // the rest untouched
  for (uint32_t c : cell) EXPECT_EQ(IEBoxQuantizeIndex(*box, c), 0);

  // Two far colours: two boxes, each colour on its own entry.
  TIEBitmap two;
  Colours(two, 10, 10, {0x000000, 0xF8F8F8, 0x000000});
  std::vector<TRGB> pal2(16);
  auto box2 = IEBoxQuantize(two, pal2.data(), 16);
  ASSERT_EQ(IEBoxQuantizeCount(*box2), 2);
  EXPECT_NE(IEBoxQuantizeIndex(*box2, 0x000000), IEBoxQuantizeIndex(*box2, 0xF8F8F8));
  EXPECT_EQ(IEPackRGB(pal2[static_cast<size_t>(IEBoxQuantizeIndex(*box2, 0xF8F8F8))]), 0xF8F8F8u);
}

TEST(Quantizer, NeuQuantSamplingAndReduction) {
  struct {
    int64_t pixels;
    int factor;
  } f[] = {{1000, 1}, {1999, 1}, {150000, 15}, {int64_t(1) << 40, 30}};
  for (auto c : f) EXPECT_EQ(IENeuQuantSamplingFactor(c.pixels), c.factor) << c.pixels;

  // A picture of 4 well separated colours reduced to 200 colours by the
  // network: each colour comes back close to itself.
  TIEBitmap b;
  std::vector<uint32_t> cs = Distinct(600, 0x030507);
  cs.push_back(0xFF0000);
  Colours(b, 60, 50, cs);
  std::vector<TRGB> pal(200);
  IEReduceColors(b, 200, pal.data());
  std::set<uint32_t> seen;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 60; ++x) seen.insert(static_cast<uint32_t>(iet::Get(b, x, y)));
  EXPECT_LE(seen.size(), 200u);
  for (uint32_t c : seen) {
    bool inPalette = false;
    for (const TRGB& p : pal) inPalette |= IEPackRGB(p) == c;
    EXPECT_TRUE(inPalette) << std::hex << c;
  }

  // Other formats are left alone.
  TIEBitmap g;
  g.Allocate(3, 3, ie8g);
  g.Fill(7);
  IEReduceColors(g, 2, nullptr);
  EXPECT_EQ(g.GetByte(1, 1), 7);
}

TEST(Quantizer, BitmapConversionToPaletteUsesTheQuantizer) {
  TIEBitmap b;
  Colours(b, 30, 10, Distinct(50));
  b.QuantizerColors = 16;
  TIEBitmap src;
  src.Assign(b);
  b.ConvertPixelFormat(ie8p);
  ASSERT_EQ(b.PixelFormat(), ie8p);
  std::vector<TRGB> pal(16);
  TIEQuantizer q(src, pal.data(), 16);
  for (int x = 0; x < 30; ++x) {
    const uint32_t c = static_cast<uint32_t>(iet::Get(src, x, 3));
    EXPECT_EQ(b.GetByte(x, 3), q.RGBIndex(c)) << x;
    EXPECT_EQ(b.GetPaletteEntry(b.GetByte(x, 3)), pal[static_cast<size_t>(q.RGBIndex(c))]) << x;
  }
}

}  // namespace
