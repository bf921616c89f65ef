// fuzz-deps: endo_image_formats
// Fax data decoded row by row in every scheme: the first bytes choose the
// scheme, width and bit order. Rows and reference rows carry a guard byte
// that must stay untouched.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "image/formats/ccitt_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int scheme = data[0] % 4;
  const int fillOrder = (data[0] & 4) != 0 ? 2 : 1;
  const bool fillBits = (data[0] & 8) != 0;
  const int width = (data[1] | (data[2] << 8)) % 4000;
  const uint8_t* d = data + 3;
  const int64_t n = static_cast<int64_t>(size - 3);
  const size_t rowBytes = size_t(width + 7) / 8;
  constexpr uint8_t kGuard = 0xA5;
  std::vector<uint8_t> row(rowBytes + 1, 0), ref(rowBytes + 1, 0xFF);
  row[rowBytes] = ref[rowBytes] = kGuard;
  int64_t bit = 0, byte = 0;
  for (int r = 0; r < 200 && bit <= n * 8 && byte <= n; ++r) {
    switch (scheme) {
      case 0:
        byte += IECCITTDecodeMH(row.data(), d + byte, n - byte, width, fillOrder);
        break;
      case 1:
        bit = IECCITTDecode1D(row.data(), d, n, width, fillOrder, bit);
        break;
      default:
        bit = IECCITTDecode2D(row.data(), d, n, fillBits, fillOrder, bit, ref.data(), width);
        break;
    }
    if (row[rowBytes] != kGuard || ref[rowBytes] != kGuard) std::abort();
  }
  return 0;
}
