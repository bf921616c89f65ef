// Links endo_image_core. An IPTC block (APP13 marker data) read into a list
// and written back.
#include <cstddef>
#include <cstdint>

#include "image/core/iptc_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIEIPTCInfoList list;
  list.LoadFromBuffer(data, static_cast<int64_t>(size));
  list.SaveToBuffer(true);
  list.SaveToBuffer(false);
  return 0;
}
