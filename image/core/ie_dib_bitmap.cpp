// TIEWorkBitmap and the size check shared with TIEDibbitmap.
#include "image/core/ie_dib_bitmap.h"

#include <climits>
#include <string>

int IECheckedRasterRowLen(int Width, int Height, int BitCount) {
  if (Width < 0 || Height < 0)
    throw ERangeError("Invalid raster size " + std::to_string(Width) + " x " + std::to_string(Height));
  int64_t rowLen = IECheckedRowLen(Width, BitCount, 32);
  // The product is formed in 64 bits, so it cannot wrap before the test. 30000 x 30000 at 24 bits
  // has rows of 90000 bytes, 2.7 billion in all, and is refused.
  if (rowLen * Height > INT_MAX)
    throw ERangeError("Raster too large: " + std::to_string(Width) + " x " + std::to_string(Height) + " pixels of " +
                      std::to_string(BitCount) + " bits");
  return static_cast<int>(rowLen);
}

TIEWorkBitmap::TIEWorkBitmap(int Width, int Height, int BitCount) {
  if (Width > 0 && Height > 0) Allocate(Width, Height, BitCount);
}

void TIEWorkBitmap::Allocate(int Width, int Height, int BitCount) {
  if (Width == width_ && Height == height_ && BitCount == bitCount_) return;
  int rowLen = IECheckedRasterRowLen(Width, Height, BitCount);
  // The new block is made before any member changes, so a failed check or allocation leaves the
  // old raster whole.
  std::vector<uint8_t> bits(static_cast<size_t>(rowLen) * static_cast<size_t>(Height));
  bits_.swap(bits);
  width_ = Width;
  height_ = Height;
  bitCount_ = BitCount;
  rowLen_ = rowLen;
}

void TIEWorkBitmap::FreeBits() {
  // Swapping with an empty vector releases the memory, which clear() would keep as capacity.
  std::vector<uint8_t>().swap(bits_);
  width_ = height_ = bitCount_ = rowLen_ = 0;
}
