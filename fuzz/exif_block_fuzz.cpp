// Links endo_image_formats. An EXIF block (APP1 marker data) read into a
// parameter block, thumbnail included, and written back.
#include <cstddef>
#include <cstdint>

#include "image/formats/exif_params.h"
#include "image/formats/io_params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IEMaxPixels = int64_t(1) << 22;
  TIOParamsVals params(nullptr);
  if (IELoadEXIFBlock(data, static_cast<int64_t>(size), params) == 1) IESaveEXIFBlock(params);
  return 0;
}
