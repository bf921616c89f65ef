// Links endo_image_io. JPEG data through the I/O component: a full load and a
// parameters-only read of the same bytes.
#include <cstddef>
#include <cstdint>

#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "platform/base/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Pictures the fuzzer may announce stay small enough for its memory limit.
  IEMaxPixels = int64_t(1) << 22;
  TDorozUvIO io;
  TFixedMemoryStream load(data, static_cast<int64_t>(size));
  io.LoadJPEGStream(load);
  TFixedMemoryStream params(data, static_cast<int64_t>(size));
  io.ReadStreamParamsOfType(params, ioJPEG);
  return 0;
}
