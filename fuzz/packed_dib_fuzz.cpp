// fuzz-deps: endo_image_core_qt
// Packed DIBs and YUV frames: the bytes as one block, and split into a
// header block and separate rows, decoded onto a bitmap and a DIB-section
// raster.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "image/core/ie_bitmap.h"
#include "image/core/ie_dib_bitmap.h"
#include "image/core/ie_packed_dib.h"

namespace {

// Seeds are built from a 40-byte header, an optional colour table or masks, and patterned pixel
// bytes. Each input is then decoded as one block onto both bitmap kinds, and once more with its
// rows passed separately. No result is compared, so a run only shows that decoding ends normally.
std::string Header(int32_t width, int32_t height, int bits, uint32_t compression, uint32_t used = 0) {
  std::string h(40, '\0');
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) h[at + size_t(i)] = char(v >> (8 * i));
  };
  put(0, 40, 4);
  put(4, uint32_t(width), 4);
  put(8, uint32_t(height), 4);
  put(12, 1, 2);
  put(14, uint32_t(bits), 2);
  put(16, compression, 4);
  put(32, used, 4);
  return h;
}

// The first character lands in the lowest byte, so put writes the code back in reading order.
uint32_t Code(const char* c) {
  return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
         uint32_t(uint8_t(c[3])) << 24;
}

endo::fuzz::Seeds MakeSeeds() {
  endo::fuzz::Seeds seeds;
  std::string pixels;
  for (int i = 0; i < 256; ++i) pixels += char(i * 37);
  // Rows are padded to 4 bytes: 5 pixels take 15 bytes, stored as 16, times 3 rows is 48.
  seeds.emplace_back("rgb24.dib", Header(5, 3, 24, 0) + pixels.substr(0, 48));
  // The negative height means rows run top down; 4 used colours need 16 bytes of table.
  seeds.emplace_back("pal8.dib", Header(6, -2, 8, 0, 4) + std::string(16, '\x40') + pixels.substr(0, 16));
  seeds.emplace_back("pal4.dib", Header(7, 2, 4, 0) + std::string(64, '\x10') + pixels.substr(0, 8));
  seeds.emplace_back("bw.dib",
                     Header(13, 2, 1, 0) + std::string(4, '\xff') + std::string(4, '\0') + pixels.substr(0, 8));
  seeds.emplace_back(
      "565.dib", Header(3, 2, 16, 3) + std::string("\x00\xf8\0\0\xe0\x07\0\0\x1f\0\0\0", 12) + pixels.substr(0, 16));
  seeds.emplace_back("rgb32.dib", Header(2, 2, 32, 0) + pixels.substr(0, 16));
  for (const char* code : {"I420", "YV12", "YVU9", "YUY2", "UYVY", "Y211", "IYU1", "IYU2", "Y41P", "CLJR", "cyuv"})
    seeds.emplace_back(std::string(code) + ".dib", Header(8, 4, 16, Code(code)) + pixels.substr(0, 96));
  return seeds;
}

}  // namespace

ENDO_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIEBitmap bitmap;
  IEPackedDIBToBitmap(data, size, bitmap);
  TIEDibbitmap dib;
  IEPackedDIBToDibbitmap(data, size, dib);
  // The first byte chooses where the rows start when they come separately.
  if (size > 41) {
    // The split stays between 40 and size - 1, so the rows get at least one byte. With size 100
    // and a first byte of 200 it is 40 + 200 % 60 = 60.
    const size_t split = 40 + data[0] % (size - 40);
    TIEBitmap apart;
    IEPackedDIBToBitmap(data, split, apart, data + split, size - split);
  }
  return 0;
}
