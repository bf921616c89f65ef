#pragma once
// The pixels of a bitmap as red, green, blue bytes, top row first: what the
// image tests compare after a round trip, whatever the pixel format.
#include <cstdint>
#include <vector>

#include "image/core/ie_bitmap.h"

namespace endo::test {

inline std::vector<uint8_t> BitmapRGB(TIEBitmap& bitmap) {
  std::vector<uint8_t> out;
  out.reserve(size_t(bitmap.Width()) * bitmap.Height() * 3);
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) {
      const TRGB c = bitmap.GetPixelRGB(x, y);
      out.insert(out.end(), {c.r, c.g, c.b});
    }
  return out;
}

}  // namespace endo::test
