#pragma once
// Pictures the format benchmarks code.
#include <cstdint>

#include "bench/short_run.h"
#include "image/core/ie_bitmap.h"

namespace endo::bench {

// The size of the large picture the benchmarks code (a still of 4000 x 3000).
inline const int kPictureWidth = FullOrShort(4000, 1000);
inline const int kPictureHeight = FullOrShort(3000, 750);

// A photograph-like picture: gradients with texture (compresses like real images).
inline void FillPicture(TIEBitmap& b, int w, int h) {
  b.Allocate(w, h, ie24RGB);
  uint32_t state = 1;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int x = 0; x < w; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = int(state >> 29);
      row[x * 3] = uint8_t((x / 3 + noise) & 255);
      row[x * 3 + 1] = uint8_t((y / 2 + x / 7) & 255);
      row[x * 3 + 2] = uint8_t(((x + y) / 5 + noise) & 255);
    }
  }
}

}  // namespace endo::bench
