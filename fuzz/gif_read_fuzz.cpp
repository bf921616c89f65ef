// fuzz-deps: endo_image_io
// GIF files (LZW data included) through the I/O component: a load and a
// parameters-only read, the image index taken from the first byte.
#include <cstddef>
#include <cstdint>

#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "platform/base/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Pictures the fuzzer may announce stay small enough for its memory limit.
  IEMaxPixels = int64_t(1) << 22;
  TDorozUvIO io;
  io.Params().GIFImageIndex = size > 0 ? data[0] % 4 : 0;
  TFixedMemoryStream load(data, static_cast<int64_t>(size));
  io.LoadStreamOfType(load, ioGIF);
  TFixedMemoryStream params(data, static_cast<int64_t>(size));
  io.ReadStreamParamsOfType(params, ioGIF);
  return 0;
}
