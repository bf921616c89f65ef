/*
 * Writes and reads single pixels as doubles, so that one test body can serve every pixel format.
 * Put and Get use the same layout for each format, and a double holds all their values exactly.
 * Coordinates are not checked.
 */
#pragma once
// Small helpers for building and reading test images pixel by pixel.
#include <cstring>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_utils.h"

namespace iet {

// Writes one pixel given as a double: packed RGB for ie24RGB, the value otherwise.
inline void Put(TIEBitmap& b, int x, int y, double v) {
  uint8_t* row = b.GetScanline(y);
  switch (b.PixelFormat()) {
    case ie1g:
      IESetBit(row, x, v != 0);
      break;
    case ie8p:
    case ie8g:
      row[x] = static_cast<uint8_t>(v);
      break;
    case ie16g: {
      uint16_t w = static_cast<uint16_t>(v);
      // Copied bytewise, since a row pointer need not be typed or aligned for 16-bit access.
      std::memcpy(row + x * 2, &w, 2);
      break;
    }
    case ie24RGB: {
      // The lowest byte goes first: 0x123456 is stored as 56, 34, 12.
      uint32_t c = static_cast<uint32_t>(v);
      row[x * 3] = uint8_t(c);
      row[x * 3 + 1] = uint8_t(c >> 8);
      row[x * 3 + 2] = uint8_t(c >> 16);
      break;
    }
    case ie32f: {
      float f = static_cast<float>(v);
      std::memcpy(row + x * 4, &f, 4);
      break;
    }
    // Other formats are left unwritten, and Get returns 0 for them.
    default:
      break;
  }
}

inline double Get(TIEBitmap& b, int x, int y) {
  const uint8_t* row = b.GetScanline(y);
  switch (b.PixelFormat()) {
    case ie1g:
      return IEGetBit(row, x) ? 1 : 0;
    case ie8p:
    case ie8g:
      return row[x];
    case ie16g: {
      uint16_t w;
      std::memcpy(&w, row + x * 2, 2);
      return w;
    }
    case ie24RGB:
      return row[x * 3] | (row[x * 3 + 1] << 8) | (row[x * 3 + 2] << 16);
    case ie32f: {
      float f;
      std::memcpy(&f, row + x * 4, 4);
      return f;
    }
    default:
      return 0;
  }
}

}  // namespace iet
