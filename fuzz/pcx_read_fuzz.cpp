// fuzz-deps: endo_image_io
// PCX data through the I/O component: a load and a parameters-only read, the
// first with the bytes behind a "PCX2" stream header.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/format_target.h"
#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "platform/base/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  endo::fuzz::LimitPictureSize();
  TDorozUvIO io;
  std::vector<uint8_t> framed = {'P', 'C', 'X', '2', 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) framed.push_back(uint8_t(size >> (8 * i)));
  framed.insert(framed.end(), data, data + size);
  TFixedMemoryStream load(framed.data(), static_cast<int64_t>(framed.size()));
  io.LoadStreamOfType(load, ioPCX);
  TFixedMemoryStream params(data, static_cast<int64_t>(size));
  io.ReadStreamParamsOfType(params, ioPCX);
  return 0;
}
