// Large pixel blocks given back are kept for the next picture of their
// size, two at the most and within a bound of bytes; small ones go back to
// the system.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_pixel_memory.h"

namespace {

constexpr size_t kMB = size_t(1) << 20;

// Takes every kept block out (by its size), so that a test starts with none.
void EmptyKeptBlocks() {
  for (size_t mb = 8; mb <= 144 && IEKeptPixelBlocks() > 0; mb += 2) {
    const int before = IEKeptPixelBlocks();
    std::free(IEAllocPixelMemory(mb * kMB));    // around the pool: nothing goes back into it
    if (IEKeptPixelBlocks() < before) mb -= 2;  // another of the same size may be kept
  }
}

TEST(PixelMemory, ABlockGivenBackServesTheNextPictureOfItsSizeOnly) {
  EmptyKeptBlocks();
  ASSERT_EQ(IEKeptPixelBlocks(), 0);
  const size_t size = 4000 * 3000 * 3;
  uint8_t* first = IEAllocPixelMemory(size);
  ASSERT_NE(first, nullptr);
  IEFreePixelMemory(first, size);
  EXPECT_EQ(IEKeptPixelBlocks(), 1);
  uint8_t* other = IEAllocPixelMemory(size * 2);
  EXPECT_EQ(IEKeptPixelBlocks(), 1) << "a block of another size is not handed out";
  uint8_t* again = IEAllocPixelMemory(size);
  EXPECT_EQ(again, first);
  EXPECT_EQ(IEKeptPixelBlocks(), 0);
  IEFreePixelMemory(again, size);
  IEFreePixelMemory(other, size * 2);
  EmptyKeptBlocks();
}

TEST(PixelMemory, AtMostTwoBlocksWithinTheBoundAreKept) {
  EmptyKeptBlocks();
  const struct {
    size_t size;
    int keptAfter;
    const char* why;
  } steps[] = {
      {1 * kMB, 0, "a small block goes back to the system"},
      {10 * kMB, 1, "a large block is kept"},
      {12 * kMB, 2, "a second is kept"},
      {14 * kMB, 2, "a third pushes out the oldest"},
      {200 * kMB, 2, "a block over the bound is never kept"},
  };
  for (const auto& s : steps) {
    IEFreePixelMemory(IEAllocPixelMemory(s.size), s.size);
    EXPECT_EQ(IEKeptPixelBlocks(), s.keptAfter) << s.why;
  }
  std::free(IEAllocPixelMemory(10 * kMB));
  EXPECT_EQ(IEKeptPixelBlocks(), 2) << "the oldest (10 MB) was given back";
  std::free(IEAllocPixelMemory(14 * kMB));
  EXPECT_EQ(IEKeptPixelBlocks(), 1);
  EmptyKeptBlocks();
}

TEST(PixelMemory, AFreedPictureLendsItsStorageToTheNextOfItsSize) {
  EmptyKeptBlocks();
  const uint8_t* rows;
  {
    TIEBitmap shown;
    shown.Allocate(2000, 1500, ie24RGB);
    rows = shown.GetScanline(0);
  }  // destroyed: its block is kept
  TIEBitmap next;
  next.Allocate(2000, 1500, ie24RGB);
  EXPECT_EQ(next.GetScanline(0), rows);
  next.FreeImage();
  EXPECT_EQ(IEKeptPixelBlocks(), 1);
  EmptyKeptBlocks();
}

}  // namespace
