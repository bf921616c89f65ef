// fuzz-deps: endo_image_io
// JPEG 2000 files and code streams through the I/O component: a load and a parameters-only
// read. Pictures stay small, so that one input decodes in bounded time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/writer_seeds.h"
#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "platform/base/stream.h"

namespace {

constexpr int kType = ioJP2;
constexpr const char* kSuffix = ".jp2";
constexpr int kSeedVariants = 3;

void SetOptions(TDorozUvIO& io, int i) {
  TIOParamsVals& p = io.Params();
  p.BitsPerSample = i == 2 ? 12 : 8;
  p.J2000ColorSpace = i == 1 ? 0 : 1;
  p.J2000Rate = i == 2 ? 0.3 : 0;
  p.J2000Progression = uint8_t(i % 2);
}

endo::fuzz::Seeds MakeSeeds() { return endo::fuzz::WriterSeeds(kType, kSuffix, kSeedVariants, SetOptions); }

}  // namespace

ENDO_FUZZ_SEEDS(MakeSeeds)

// Pixels of one picture: small, so that a decode takes little time whatever
// the input announces.
constexpr int64_t kMaxFuzzPixels = int64_t(1) << 16;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IEMaxPixels = kMaxFuzzPixels;
  TDorozUvIO io;
  TFixedMemoryStream load(data, static_cast<int64_t>(size));
  io.LoadStreamOfType(load, ioJP2);
  TFixedMemoryStream params(data, static_cast<int64_t>(size));
  io.ReadStreamParamsOfType(params, ioJ2K);
  return 0;
}
