// fuzz-deps: endo_image_core
// IPTC blocks, bare or inside Photoshop resources. A list written and read
// back (the writer may add its record-version item) stays the same list
// through a second round.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "image/core/iptc_list.h"

namespace {

endo::fuzz::Seeds MakeSeeds() {
  TIEIPTCInfoList list;
  list.AddBufferItem(2, 5, 5, "title");
  list.AddBufferItem(2, 120, 12, "caption text");
  list.AddBufferItem(2, 25, 4, "\xe5\x86\x85\xe9");
  return {{"bare", endo::fuzz::Bytes(list.SaveToBuffer(false))},
          {"photoshop", endo::fuzz::Bytes(list.SaveToBuffer(true))}};
}

}  // namespace

ENDO_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIEIPTCInfoList list;
  list.LoadFromBuffer(data, static_cast<int64_t>(size));
  for (bool photoshop : {false, true}) {
    const std::vector<uint8_t> first = list.SaveToBuffer(photoshop);
    TIEIPTCInfoList once;
    once.LoadFromBuffer(first.data(), static_cast<int64_t>(first.size()));
    const std::vector<uint8_t> second = once.SaveToBuffer(photoshop);
    TIEIPTCInfoList twice;
    twice.LoadFromBuffer(second.data(), static_cast<int64_t>(second.size()));
    if (twice.GetCount() != once.GetCount() || second != twice.SaveToBuffer(photoshop)) std::abort();
  }
  return 0;
}
