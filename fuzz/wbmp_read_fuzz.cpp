// fuzz-deps: endo_image_io
// WBMP files through the I/O component: a load, a parameters-only read, and the writer on what
// was read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/format_target.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/writer_seeds.h"
#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "platform/base/stream.h"

namespace {

constexpr int kType = ioWBMP;
constexpr const char* kSuffix = ".wbmp";
constexpr int kSeedVariants = 2;

void SetOptions(TDorozUvIO& io, int i) {
  if (i == 1) io.IEBitmap()->Allocate(200, 3, ie24RGB);  // a width of two bytes
}

endo::fuzz::Seeds MakeSeeds() { return endo::fuzz::WriterSeeds(kType, kSuffix, kSeedVariants, SetOptions); }

}  // namespace

ENDO_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  endo::fuzz::LimitPictureSize();
  TDorozUvIO io;
  endo::fuzz::LoadRewriteAndReadParams(io, data, size, ioWBMP, true);
  return 0;
}
