// fuzz-deps: endo_image_formats
// TIFF LZW strips decoded row by row; and the same bytes coded and decoded
// again must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/formats/tiff_lzw.h"
#include "platform/base/stream.h"

// The first byte sets a row length from 1 to 97, so 200 gives 7. The rest is first decoded as if
// it were LZW data, for up to 64 rows, then compressed as plain data and decoded again. Each pass
// carries its state in a pointer that starts null and ends with a call on null data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int rowBytes = 1 + data[0] % 97;
  void* state = nullptr;
  for (int row = 0; row < 64; ++row)
    if (IETIFFLZWDecompress(data + 1, static_cast<int64_t>(size - 1), rowBytes, &state) == nullptr) break;
  IETIFFLZWDecompress(nullptr, 0, 0, &state);

  TMemoryStream coded;
  void* encoder = nullptr;
  for (size_t at = 1; at < size; at += size_t(rowBytes))
    IETIFFLZWCompress(data + at, static_cast<int>(std::min<size_t>(size_t(rowBytes), size - at)), coded, &encoder);
  IETIFFLZWCompress(nullptr, 0, coded, &encoder);
  std::vector<uint8_t> back;
  void* decoder = nullptr;
  // Decoded rows come back whole although the last one coded may be short: 25 bytes in rows of 10
  // return as 30, and only the first 25 are compared.
  while (back.size() < size - 1) {
    const uint8_t* row = IETIFFLZWDecompress(coded.Memory(), coded.Size(), rowBytes, &decoder);
    if (row == nullptr) std::abort();
    back.insert(back.end(), row, row + rowBytes);
  }
  IETIFFLZWDecompress(nullptr, 0, 0, &decoder);
  if (size > 1 && std::memcmp(back.data(), data + 1, size - 1) != 0) std::abort();
  return 0;
}
