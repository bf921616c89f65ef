/*
 * Brightens or darkens the three colour channels of a 24-bit bitmap in place, through lookup
 * tables built once per call.
 */
#include "app/channel_offsets.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "image/core/ie_bitmap.h"

namespace endo::app {

void AddChannelOffsets(TIEBitmap& bitmap, int red, int green, int blue) {
  if (bitmap.PixelFormat() != ie24RGB || (red == 0 && green == 0 && blue == 0)) return;
  // Rows hold blue, green, red; one table per channel.
  std::array<std::array<uint8_t, 256>, 3> table{};
  const int offsets[3] = {blue, green, red};
  // Clamping stops wrap-around: with offset 20, 250 becomes 255, not 14.
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) table[c][v] = static_cast<uint8_t>(std::clamp(v + offsets[c], 0, 255));
  const int w = bitmap.Width(), h = bitmap.Height();
  for (int y = 0; y < h; ++y) {
    // Fetched anew for each row, so the walk never relies on rows being contiguous.
    uint8_t* p = bitmap.GetScanline(y);
    for (int x = 0; x < w; ++x, p += 3) {
      p[0] = table[0][p[0]];
      p[1] = table[1][p[1]];
      p[2] = table[2][p[2]];
    }
  }
}

}  // namespace endo::app
