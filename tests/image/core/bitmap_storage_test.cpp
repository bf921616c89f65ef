/*
 * Checks where a bitmap keeps its pixels, how its rows are laid out, and that copying, filling and
 * resizing touch the right ones. A bitmap lives in memory or in a temporary file, depending on the
 * requested location and MemoryThreshold, which the tests set before Allocate. Many tests write
 * known values, act on the bitmap and read the values back through the iet helpers. Others compare
 * row addresses to see whether a block was reused, or look at the process's open files to see that
 * a temporary file is gone.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_mask.h"
#include "test_helpers.h"

namespace {

// An empty name counts as not existing.
bool FileExists(const std::string& name) { return !name.empty() && access(name.c_str(), F_OK) == 0; }

// Whether this process holds a file open that the system names so.
bool HoldsOpen(const std::string& name) {
  // The links in /proc/self/fd name the files that this process has open. For a file that was
  // unlinked while open, Linux appends " (deleted)" to the old path, so callers pass the name with
  // that ending. The error code keeps read_symlink from throwing when a descriptor cannot be read;
  // such an entry is skipped.
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec))
    if (std::filesystem::read_symlink(fd.path(), ec) == name && !ec) return true;
  return false;
}

// Pattern that differs per pixel and per row, in the format's own range.
double PatternValue(TIEPixelFormat pf, int x, int y) {
  // The remainders keep each value within its format: 0 or 1, below 256, below 65536, or 0 to 1
  // for floats. For (3, 2), ie8g gives 111 + 22 = 133 and ie16g gives 12297 + 514 = 12811. Colours
  // combine three such bytes, so swapped channels show up.
  switch (pf) {
    case ie1g:
      return (x * 7 + y * 3) % 3 == 0;
    case ie8g:
    case ie8p:
      return (x * 37 + y * 11) % 256;
    case ie16g:
      return (x * 4099 + y * 257) % 65536;
    case ie24RGB:
      return ((x * 37 + y * 11) % 256) | (((x * 5) % 256) << 8) | (((y * 91) % 256) << 16);
    case ie32f:
      return ((x * 37 + y * 11) % 256) / 255.0;
    default:
      return 0;
  }
}

// Values depend only on format and position, so two bitmaps of the same format get equal pixels
// wherever they are stored.
void FillPattern(TIEBitmap& b) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) iet::Put(b, x, y, PatternValue(b.PixelFormat(), x, y));
}

}  // namespace

// The threshold overrides the requested location unless it equals the image size. At 36 bytes the
// request decides; at 37 the image goes to memory even if a file was asked for, and at 35 it goes
// to a file even if memory was asked for.
TEST(TIEBitmapStorage, MemoryThresholdDecidesLocationBothWays) {
  // 4 x 3 ie24RGB: rows of 12 bytes, 36 bytes in all.
  struct Case {
    TIELocation asked;
    int64_t threshold;
    TIELocation expected;
  } cases[] = {
      {ieFile, 36, ieFile},   {ieMemory, 36, ieMemory},      {ieFile, 37, ieMemory},
      {ieMemory, 35, ieFile}, {ieMemory, 1 << 30, ieMemory},
  };
  for (const Case& c : cases) {
    TIEBitmap b;
    b.MemoryThreshold = c.threshold;
    b.SetLocation(c.asked);
    b.Allocate(4, 3, ie24RGB);
    EXPECT_EQ(b.Location(), c.expected) << "threshold " << c.threshold;
    EXPECT_EQ(b.RowLen(), 12);
  }
}

TEST(TIEBitmapStorage, FileStorageHoldsTheSamePixelsAsMemoryAndRemovesItsFile) {
  const TIEPixelFormat formats[] = {ie1g, ie8g, ie16g, ie24RGB, ie32f};
  for (TIEPixelFormat pf : formats) {
    // Kept outside the inner block, because the name is needed again after the bitmaps are
    // destroyed.
    std::string fileName;
    {
      TIEBitmap mem, file;
      mem.SetLocation(ieMemory);
      mem.Allocate(13, 5, pf);
      file.MemoryThreshold = 0;
      file.Allocate(13, 5, pf);
      ASSERT_EQ(file.Location(), ieFile);
      fileName = file.FileBuffer().FileName();
      // The file has already been unlinked but lives on through the open descriptor, so the system
      // removes it once that is closed, even if the process ends early.
      ASSERT_TRUE(HoldsOpen(fileName + " (deleted)"));
      EXPECT_FALSE(FileExists(fileName)) << "the temporary file has no name once open";
      EXPECT_NE(fileName.find("dorozuv"), std::string::npos);
      FillPattern(mem);
      FillPattern(file);
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x) ASSERT_EQ(iet::Get(file, x, y), iet::Get(mem, x, y)) << int(pf);
      // A copy of a file-located image into another file-located one.
      TIEBitmap copy;
      // Set before Assign, so that the copy is placed in a file of its own and rows of two
      // file-located bitmaps are in use together.
      copy.MemoryThreshold = 0;
      copy.Assign(file);
      ASSERT_EQ(copy.Location(), ieFile);
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x) ASSERT_EQ(iet::Get(copy, x, y), iet::Get(mem, x, y));
    }
    EXPECT_FALSE(FileExists(fileName));
    EXPECT_FALSE(HoldsOpen(fileName + " (deleted)")) << "the bitmap's end closes its file";
  }
}

TEST(TIEBitmapStorage, FileRowWrittenBackWhenTheNextRowIsMapped) {
  TIEBitmap b;
  b.MemoryThreshold = 0;
  b.Allocate(4, 2, ie8g);
  // The value written through this pointer must survive fetching row 1. The pointer itself is not
  // used after that; row 0 is fetched anew to read it back.
  uint8_t* r0 = b.GetScanline(0);
  r0[0] = 42;
  b.GetScanline(1)[0] = 7;
  EXPECT_EQ(b.GetScanline(0)[0], 42);
  EXPECT_EQ(b.GetScanline(1)[0], 7);
}

// The byte counts here are beyond 32 bits or close to it: a row of 2^30 floats takes 4 GiB, and
// 2000000000 colour pixels take 6000000000 bytes. Computed in 32 bits they would wrap to a small
// or negative size, so an ERangeError is required instead.
TEST(TIEBitmapStorage, SizesThatDoNotFitAreRefused) {
  TIEBitmap b;
  b.SetLocation(ieMemory);
  b.Allocate(3, 3, ie8g);
  EXPECT_THROW(b.Allocate(1 << 30, 2, ie32f), ERangeError);
  EXPECT_THROW(b.Allocate(2000000000, 1, ie24RGB), ERangeError);
  TIEMask m;
  EXPECT_THROW(m.Allocate(2147483647, 2, 8), ERangeError);
}

// Allocating again at the same size, or smaller down to a quarter, or in
// another format of no more bytes, keeps the block (no fresh pages); so does a
// conversion in memory that fits the block.
TEST(TIEBitmapStorage, StorageIsReusedForEqualSizes) {
  // The first block takes 1200 × 300 = 360000 bytes. The follow-up sizes need between 120000 and
  // 360000, which stays above the quarter of 90000 below which the block need not be kept.
  const struct {
    int w, h;
    TIEPixelFormat pf;
  } next[] = {{400, 300, ie24RGB}, {390, 300, ie24RGB}, {1200, 300, ie8g}, {400, 300, ie16g}, {400, 300, ie8g}};
  for (const auto& n : next) {
    TIEBitmap b;
    b.SetLocation(ieMemory);
    b.Allocate(400, 300, ie24RGB);
    const uint8_t* block = b.GetScanline(299);  // rows lie bottom-up: the block's start
    b.Allocate(n.w, n.h, n.pf);
    // The last row starts the block, so its index has to come from the new height.
    EXPECT_EQ(b.GetScanline(n.h - 1), block) << n.w << " x " << n.h;
    EXPECT_EQ(b.Width(), n.w);
  }
  TIEBitmap c;
  c.SetLocation(ieMemory);
  c.Allocate(400, 300, ie24RGB);
  const uint8_t* block = c.GetScanline(299);
  // Grey needs only 120000 of the 360000 bytes. The block must not shrink to that, or the 240000
  // bytes of ie16g would no longer fit below.
  c.SetPixelFormat(ie8g);
  EXPECT_EQ(c.GetScanline(299), block);
  c.SetPixelFormat(ie16g);  // back into the same block, wider
  EXPECT_EQ(c.GetScanline(299), block);
}

// Rows padded to whole units of the alignment (in bits); 32 bits is the
// default, the others are what packed DIBs and some writers use.
TEST(TIEBitmapStorage, RowLengthsForEveryAlignment) {
  // Bits per row are rounded up to the alignment and then divided by 8. For 17 pixels of 24 bits
  // at 64: 408 bits become 448, which is 56 bytes. For 33 single bits at 16: 48 bits, or 6 bytes.
  // An empty row stays 0.
  const struct {
    int width, bits, align;
    int64_t rowLen;
  } cases[] = {
      {5, 24, 32, 16}, {5, 24, 8, 15}, {5, 24, 16, 16}, {5, 24, 64, 16}, {17, 24, 64, 56}, {9, 1, 8, 2},  {9, 1, 16, 2},
      {33, 1, 16, 6},  {3, 8, 16, 4},  {3, 8, 8, 3},    {3, 16, 64, 8},  {7, 32, 128, 32}, {1, 1, 32, 4}, {0, 24, 8, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IECheckedRowLen(c.width, c.bits, c.align), c.rowLen)
        << c.width << " pixels of " << c.bits << " bits, aligned to " << c.align;
  for (int align : {0, 12, -8}) {
    // Caught by hand so that the message can be compared too; ADD_FAILURE is reached only if
    // nothing was thrown.
    try {
      IECheckedRowLen(4, 8, align);
      ADD_FAILURE() << align;
    } catch (const ERangeError& e) {
      EXPECT_STREQ(e.what(), ("Invalid row alignment " + std::to_string(align)).c_str());
    }
  }
  // The bitmap lays its rows out by its RowAlignment.
  TIEBitmap b;
  b.SetLocation(ieMemory);
  b.RowAlignment = 8;
  b.Allocate(5, 3, ie24RGB);
  EXPECT_EQ(b.RowLen(), 15);
  // Rows lie bottom-up, so row 0 has the higher address and the difference is the positive row
  // length.
  EXPECT_EQ(b.GetScanline(0) - b.GetScanline(1), 15);
  // The new alignment applies from the next Allocate: 3 bytes are padded to 4, where an alignment
  // of 8 would leave 3.
  b.RowAlignment = 16;
  b.Allocate(3, 2, ie8g);
  EXPECT_EQ(b.RowLen(), 4);
}

// A signed 32-bit count would turn negative from 2 GiB of free memory upwards, which is why both
// values are checked to be above zero.
TEST(TIEBitmapStorage, FreeMemoryIsReadAsA64BitPositiveValue) {
  EXPECT_GT(IEAvailablePhysMemory(), 0);
  TIEBitmap b;
  EXPECT_GT(b.MemoryThreshold, 0);
}

// A width of 0 is accepted, not refused, and the height is kept.
TEST(TIEBitmapStorage, AllocateWithoutSizeLeavesNoStorage) {
  TIEBitmap b;
  b.Allocate(0, 5, ie24RGB);
  EXPECT_EQ(b.RowLen(), 0);
  b.SetWidth(0);
  EXPECT_EQ(b.Height(), 5);
}

TEST(TIEBitmapStorage, FillKeepsFloatValuesAndSetsFull) {
  TIEBitmap b;
  b.Allocate(3, 2, ie32f);
  b.Fill(0.7);
  EXPECT_FLOAT_EQ(iet::Get(b, 2, 1), 0.7f);
  EXPECT_FALSE(b.Full());
  b.Fill(1.0);
  EXPECT_TRUE(b.Full());
  // The corners are inclusive: column 1 takes the new value while column 2 keeps 1.0.
  b.FillRect(0, 0, 1, 0, 0.25);
  EXPECT_FLOAT_EQ(iet::Get(b, 1, 0), 0.25f);
  EXPECT_FLOAT_EQ(iet::Get(b, 2, 0), 1.0f);
}

TEST(TIEBitmapStorage, FillRGBResolvesHostColours) {
  TIEBitmap b;
  b.Allocate(2, 2, ie24RGB);
  b.Fill(0x0000FF);  // host colour: red in the low byte
  // TRGB lists blue first and red last, so the 255 in third place is red.
  EXPECT_EQ(b.GetPixelRGB(1, 1), (TRGB{0, 0, 255}));
  // The high bit marks a system colour. The cast to int32_t makes it the negative number
  // -2147483643, so Fill must recognise the colour in that form as well.
  b.Fill(static_cast<double>(static_cast<int32_t>(0x80000005)));  // system window colour
  EXPECT_EQ(b.GetPixelRGB(0, 0), (TRGB{255, 255, 255}));
  EXPECT_TRUE(b.Full());
}

TEST(TIEBitmapStorage, ResizeAlignsAndFills) {
  TIEBitmap b;
  b.Allocate(5, 1, ie8g);
  for (int x = 0; x < 5; ++x) iet::Put(b, x, 0, 10 + x);
  // The alignment argument 1 centres the image: shrinking from 5 to 2 drops (5 - 2) / 2 = 1 column
  // on the left, which leaves 11 and 12. Growing back to 5 puts one fill column on the left and
  // two on the right.
  b.Resize(2, 1, 0, 255, 1, 0);
  ASSERT_EQ(b.Width(), 2);
  EXPECT_EQ(iet::Get(b, 0, 0), 11);
  EXPECT_EQ(iet::Get(b, 1, 0), 12);
  b.Resize(5, 1, 99, 255, 1, 0);
  const double expected[] = {99, 11, 12, 99, 99};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(iet::Get(b, x, 0), expected[x]) << x;
}

TEST(TIEBitmapStorage, CopyRectToClipsNegativeDestination) {
  TIEBitmap s, d;
  s.Allocate(6, 1, ie8g);
  d.Allocate(6, 1, ie8g);
  d.Fill(0);
  for (int x = 0; x < 6; ++x) iet::Put(s, x, 0, x + 1);
  // Source columns 0 to 4 would land on -3 to 1. The first three fall outside, so the source start
  // must move along with the clipped edge, and columns 3 and 4, holding 4 and 5, arrive at 0 and
  // 1.
  s.CopyRectTo(d, 0, 0, -3, 0, 5, 1);
  const double expected[] = {4, 5, 0, 0, 0, 0};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(iet::Get(d, x, 0), expected[x]) << x;
}

TEST(TIEBitmapStorage, OneBitCopyKeepsNeighbouringBits) {
  TIEBitmap s, d;
  s.Allocate(11, 1, ie1g);
  d.Allocate(11, 1, ie1g);
  s.Fill(255);
  d.Fill(0);
  // Source bits 6 to 8 go to bits 7 to 9, so the copy shifts by one bit and crosses a byte
  // boundary on both sides. The other bits in those two bytes must stay 0.
  s.CopyRectTo(d, 6, 0, 7, 0, 3, 1);
  for (int x = 0; x < 11; ++x) EXPECT_EQ(iet::Get(d, x, 0), (x >= 7 && x <= 9) ? 1 : 0) << x;
}

TEST(TIEBitmapStorage, AlphaChannelIsCreatedOpaqueAndFollowsSize) {
  TIEBitmap b;
  b.Allocate(4, 3, ie24RGB);
  // Asked before GetAlphaChannel, since that call creates the channel.
  EXPECT_FALSE(b.HasAlphaChannel());
  TIEBitmap* a = b.GetAlphaChannel();
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->Full());
  EXPECT_EQ(a->PixelFormat(), ie8g);
  EXPECT_EQ(b.GetAlphaValue(3, 2), 255);
  // An alpha channel has no alpha channel of its own, which ends the nesting here.
  EXPECT_EQ(a->GetAlphaChannel(), nullptr);
  b.SetWidth(6);
  EXPECT_EQ(b.AlphaChannel()->Width(), 6);
}

// A refused change has to throw before it touches the pixels, so format, size and values are read
// again after each exception.
TEST(TIEBitmapStorage, FailedChangeLeavesTheImageAsItWas) {
  TIEBitmap b;
  b.Allocate(3, 2, ie32f);
  b.Fill(0.5);
  EXPECT_THROW(b.SetLocation(ieTBitmap), Exception);
  EXPECT_EQ(b.PixelFormat(), ie32f);
  EXPECT_FLOAT_EQ(iet::Get(b, 2, 1), 0.5f);
  EXPECT_THROW(b.ConvertPixelFormat(static_cast<TIEPixelFormat>(9)), ERangeError);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_FLOAT_EQ(iet::Get(b, 0, 0), 0.5f);
}

TEST(TIEBitmapStorage, MaskRoundTripKeepsRows) {
  TIEMask m;
  m.Allocate(10, 3, 1);
  // Pixel (9, 2) lies in the second byte of the last row and (0, 0) in the first row, so reversed
  // rows or a wrong bit order would misplace them.
  m.SetPixel(9, 2, 1);
  m.SetPixel(0, 0, 1);
  TIEBitmap b;
  b.CopyFromMask(&m);
  EXPECT_EQ(b.PixelFormat(), ie1g);
  EXPECT_EQ(iet::Get(b, 9, 2), 1);
  EXPECT_EQ(iet::Get(b, 8, 2), 0);
  TIEMask back;
  b.CopyToMask(back);
  EXPECT_TRUE(back.IsPixelSet(0, 0));
  EXPECT_FALSE(back.IsPixelSet(1, 0));
}
