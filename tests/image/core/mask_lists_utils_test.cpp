/*
 * Pins down the exact results of the mask, the list and stream containers, and the numeric,
 * geometry and colour helpers, mostly at their limits. Each test builds its own objects, but the
 * steps inside a test build on each other: a mask's box depends on the pixels set before, and a
 * stream must be rewound between writing and reading. Expected values are worked out by hand, so a
 * change in rounding, clipping or spare capacity shows up here.
 */
#include <gtest/gtest.h>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_lists.h"
#include "image/core/ie_mask.h"
#include "image/core/ie_utils.h"
#include "test_helpers.h"

namespace {

// Scans the full mask and not just its box, so a stray pixel outside the box is counted too.
int CountSet(TIEMask& m) {
  int n = 0;
  for (int y = 0; y < m.Height(); ++y)
    for (int x = 0; x < m.Width(); ++x) n += m.IsPixelSet(x, y);
  return n;
}

TEST(TIEMask, BoxFollowsSetPixels) {
  TIEMask m;
  m.Allocate(10, 10, 1);
  EXPECT_TRUE(m.IsEmpty());
  // Writing 0 must not grow the box; the first nonzero pixel makes it a single point with left
  // equal to right.
  m.SetPixel(3, 4, 0);
  EXPECT_TRUE(m.IsEmpty());
  m.SetPixel(3, 4, 1);
  EXPECT_EQ(m.BoxLeft, 3);
  EXPECT_EQ(m.BoxTop, 4);
  EXPECT_EQ(m.BoxRight, 3);
  EXPECT_EQ(m.BoxBottom, 4);
  TIEMask e;
  e.Allocate(4, 4, 8);
  e.Fill(255);
  EXPECT_TRUE(e.Full());
  e.SetPixel(0, 0, 255);
  EXPECT_TRUE(e.Full());
  e.SetPixel(0, 0, 0);
  EXPECT_FALSE(e.Full());
}

TEST(TIEMask, PolygonFillCoversLeftAndTopEdgesOnly) {
  TIEMask m;
  m.Allocate(30, 12, 1);
  // Points are x, y pairs. The corners at 10 lie on the excluded right and bottom edges, leaving
  // pixels 0 to 9 each way: 10 × 10 = 100.
  const int square[] = {0, 0, 10, 0, 10, 10, 0, 10};
  m.FillPolygons(1, square, 4);
  EXPECT_EQ(CountSet(m), 100);
  EXPECT_EQ(m.BoxLeft, 0);
  EXPECT_EQ(m.BoxTop, 0);
  EXPECT_EQ(m.BoxRight, 9);
  EXPECT_EQ(m.BoxBottom, 9);

  TIEMask two;
  two.Allocate(30, 12, 8);
  // The pair 1048575, 0 stands between the two squares and counts as a point: 4 + 1 + 4 = 9. Each
  // square covers 16 pixels, 32 in all.
  const int squares[] = {0, 0, 4, 0, 4, 4, 0, 4, 1048575, 0, 20, 0, 24, 0, 24, 4, 20, 4};
  two.FillPolygons(200, squares, 9);
  EXPECT_EQ(CountSet(two), 32);
  EXPECT_EQ(two.GetPixel(21, 1), 200);

  TIEMask flat;
  flat.Allocate(10, 10, 1);
  // All points share one row, so the shape has no height and sets nothing.
  const int line[] = {0, 3, 5, 3, 9, 3};
  flat.FillPolygons(1, line, 3);
  EXPECT_TRUE(flat.IsEmpty());
}

TEST(TIEMask, SpansAndTranslation) {
  TIEMask m;
  m.Allocate(10, 5, 1);
  // Columns -3 to 2 are clipped to 0 to 2, hence 3 pixels.
  EXPECT_EQ(m.FillSpan(1, -3, 2, -5), 3);  // row outside: nearest border row
  EXPECT_TRUE(m.IsPixelSet(2, 0));
  m.SetPixel(9, 2, 1);
  m.SetPixel(8, 2, 1);
  // The set pixel at x 9 already touches the right border of the 10-wide mask, so the shift is cut
  // to 0 and handed back through dx.
  int dx = 100, dy = 0;
  m.Translate(dx, dy, false);
  EXPECT_EQ(dx, 0);
  m.Clear();
  m.SetPixel(2, 2, 1);
  m.SetPixel(3, 2, 1);
  dx = 4;
  dy = 1;
  m.Translate(dx, dy, false);
  EXPECT_EQ(CountSet(m), 2);
  EXPECT_TRUE(m.IsPixelSet(6, 3));
  EXPECT_TRUE(m.IsPixelSet(7, 3));
  EXPECT_EQ(m.BoxLeft, 6);
  // The leftmost pixel is the top bit of a byte, so the value 1 sets x 7 and not x 0.
  m.Fill(1);  // the byte 1: every eighth pixel
  EXPECT_TRUE(m.IsPixelSet(7, 0));
  EXPECT_FALSE(m.IsPixelSet(6, 0));
}

TEST(TIEMask, MaskedCopyOfPixelsAndAlpha) {
  TIEBitmap src, dst;
  src.Allocate(4, 2, ie24RGB);
  dst.Allocate(4, 2, ie24RGB);
  src.Fill(0xFFFFFF);
  dst.Fill(0);
  TIEMask m;
  m.Allocate(4, 2, 8);
  m.CopyMaskedPixels(dst, src, false, false, true);  // empty box: nothing
  EXPECT_EQ(dst.GetPixelRGB(0, 0), (TRGB{0, 0, 0}));
  EXPECT_FALSE(dst.HasAlphaChannel());
  m.SetPixel(1, 1, 128);
  m.SetPixel(2, 1, 255);
  m.CopyMaskedPixels(dst, src, false, false, true);
  // The mask value weighs source against destination: 255 × 128 / 256 gives 127 and 255 × 255 /
  // 256 gives 254, fractions dropped. Even 255 therefore falls one short of the source, while the
  // alpha channel takes the mask values as they are.
  EXPECT_EQ(dst.GetPixelRGB(1, 1).r, 127);
  EXPECT_EQ(dst.GetPixelRGB(2, 1).r, 254);
  EXPECT_EQ(dst.GetPixelRGB(0, 1).r, 0);
  EXPECT_EQ(dst.GetAlphaValue(1, 1), 128);
  EXPECT_EQ(dst.GetAlphaValue(2, 1), 255);
  EXPECT_FALSE(dst.AlphaChannel()->Full());
}

TEST(IELists, ListsByteArrayNulStreamAndHash) {
  TIEDoubleList d;
  d.AddValue(1.5);
  d.AddValue(2.5);
  d.RangeMax = 9;
  // With two items, -1 and 2 are both just out of range and are ignored.
  d.Delete(-1);
  d.Delete(2);
  EXPECT_EQ(d.Count(), 2);
  TIEDoubleList copy;
  copy.Assign(&d);
  EXPECT_EQ(copy.RangeMax, 9);
  EXPECT_EQ(copy.GetValue(1), 2.5);
  // Clear resets the range along with the items but keeps the item size.
  copy.Clear();
  EXPECT_EQ(copy.RangeMax, 0);
  EXPECT_EQ(copy.ItemSize, 8);

  TIEByteArray a;
  a.SetSize(100000);
  for (int i = 0; i < 10; ++i) a.Data()[i] = uint8_t(i + 1);
  a.SetSize(10);
  // Shrinking keeps 8192 bytes to spare: 10 + 8192 = 8202.
  EXPECT_EQ(a.Capacity(), 8202);
  EXPECT_EQ(a.Data()[9], 10);
  TMemoryStream s;
  std::vector<uint8_t> bytes(300, 7);
  s.WriteBuffer(bytes.data(), 300);
  s.SetPosition(0);
  // Asks for more than the stream holds; the result is the count really read, and the size grows
  // by just that.
  EXPECT_EQ(a.AppendFromStream(s, 1000), 300);
  EXPECT_EQ(a.Size(), 310);

  TNulStream n;
  uint8_t buf[10] = {};
  n.Write(buf, 10);
  n.Seek(4, soBeginning);
  n.Write(buf, 2);
  // Overwriting bytes 4 and 5 moves the position to 6 but neither extends nor cuts the size.
  EXPECT_EQ(n.Position(), 6);
  EXPECT_EQ(n.Size(), 10);

  THash1 h(1);
  EXPECT_TRUE(h.Add(1));
  EXPECT_TRUE(h.Add(3));
  EXPECT_TRUE(h.Add(5));
  EXPECT_FALSE(h.Add(3));
  EXPECT_EQ(h.Count(), 3);
  EXPECT_EQ(h.BucketState(1), 2);
}

TEST(IELists, ByteArrayRefusesANegativeAppendCount) {
  // A count read from a damaged file must not shrink the array behind its
  // back: the bytes already gathered stay.
  TIEByteArray a;
  // A period of 251 does not divide any power of two, so a block moved by such a distance would
  // break the pattern.
  for (int i = 0; i < 20000; ++i) a.AppendByte(uint8_t(i % 251));
  TMemoryStream s;
  const uint8_t more[4] = {1, 2, 3, 4};
  s.WriteBuffer(more, 4);
  s.SetPosition(0);
  EXPECT_EQ(a.AppendFromStream(s, -15000), 0);
  EXPECT_EQ(a.Size(), 20000);
  EXPECT_GE(a.Capacity(), a.Size());
  // All four bytes still arrive, so the refused call took nothing from the stream.
  EXPECT_EQ(a.AppendFromStream(s, 4), 4);
  bool intact = true;
  for (int i = 0; i < 20000; ++i) intact = intact && a.Data()[i] == uint8_t(i % 251);
  EXPECT_TRUE(intact);
  EXPECT_EQ(a.Data()[20003], 4);
}

TEST(IEUtils, RowLengthsBitsAndNumbers) {
  // Rows round up to the alignment in bits: 3 bits become 32 (4 bytes), and 10 × 24 = 240 become
  // 256 (32 bytes), or stay 240 (30 bytes) with alignment 8.
  EXPECT_EQ(IEBitmapRowLen(3, 1, 32), 4);
  EXPECT_EQ(IEBitmapRowLen(10, 24, 32), 32);
  EXPECT_EQ(IEBitmapRowLen(10, 24, 8), 30);
  const uint32_t logs[][2] = {{1, 0}, {3, 2}, {256, 8}, {257, 9}};
  for (auto& l : logs) EXPECT_EQ(IECeilLog2(l[0]), int(l[1]));
  EXPECT_EQ(IECeilLog2(0), -1);
  EXPECT_EQ(IEBitMaskWidth(0x07E0), 6);
  EXPECT_EQ(IEBitMaskWidth(0xF800), 5);
  uint32_t v = 1;
  IEReverseBits32(v);
  EXPECT_EQ(v, 0x80000000u);
  uint8_t dst[3] = {0, 0, 0}, src[2] = {0xFF, 0xFF};
  // Three bits land from bit 7 on, counted from the top: one ends the first byte (0x01), two open
  // the second (0xC0).
  IECopyBits(dst, src, 7, 2, 3, 6);
  EXPECT_EQ(dst[0], 0x01);
  EXPECT_EQ(dst[1], 0xC0);
  EXPECT_EQ(dst[2], 0);
  EXPECT_THROW(IEForceDirectories(""), Exception);
  EXPECT_THROW(IEForceDirectories("abc"), Exception);
}

TEST(IEUtils, GeometryAndColourSpaces) {
  int x = 10, y = 100;
  // The end point snaps to the nearest direction: (10, 100) becomes vertical, and (50, 40) below
  // becomes the diagonal (50, 50).
  IESnapLine(0, 0, x, y);
  EXPECT_EQ(x, 0);
  x = 50;
  y = 40;
  IESnapLine(0, 0, x, y);
  EXPECT_EQ(y, 50);
  // The point lies beyond the segment's end, so the result is the fixed 1000000 and not the true
  // distance of 99990.
  EXPECT_EQ(IEDistPointSegment(100000, 0, 0, 0, 10, 0), 1000000);
  EXPECT_NEAR(IEDistPointSegment(5, 3, 0, 0, 10, 0), 3.0, 1e-9);
  double h, s, l;
  IERGBToHSL(0xFF0000, h, s, l);  // packed red
  EXPECT_DOUBLE_EQ(h, 0);
  EXPECT_DOUBLE_EQ(s, 1);
  uint32_t back;
  IEHSLToRGB(back, h, s, l);
  EXPECT_EQ(back, 0xFF0000u);
  uint8_t lab[3];
  IERGBToCIELab(lab, 0xFFFFFF);
  TRGB rgb;
  IECIELabToRGB(rgb, uint32_t(lab[0]) | (uint32_t(lab[1]) << 8) | (uint32_t(lab[2]) << 16));
  // Lab is held in three bytes, so white is only required to come back bright, not exact.
  EXPECT_GT(rgb.g, 200);
}

}  // namespace
