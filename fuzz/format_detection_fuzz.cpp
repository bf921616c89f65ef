// Links endo_image_io. Format detection of a stream and the load it leads to.
#include <cstddef>
#include <cstdint>

#include "image/io/dorozuv_io.h"
#include "image/io/format_registry.h"
#include "platform/base/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IEMaxPixels = int64_t(1) << 22;
  TFixedMemoryStream stream(data, static_cast<int64_t>(size));
  const int code = IEFindStreamFormat(stream);
  if (stream.Position() != 0) __builtin_trap();  // detection restores the position
  TDorozUvIO io;
  io.LoadStream(stream);
  (void)code;
  return 0;
}
