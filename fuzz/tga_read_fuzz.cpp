// fuzz-deps: endo_image_io
// Targa files through the I/O component: a load, a parameters-only read, and the Targa writer on
// what was read (alpha included).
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

constexpr int kType = ioTGA;
constexpr const char* kSuffix = ".tga";
constexpr int kSeedVariants = 6;

void SetOptions(TDorozUvIO& io, int i) {
  static const int kBits[] = {1, 4, 8, 8, 8, 8};
  static const int kSamples[] = {1, 1, 1, 1, 3, 3};
  TIOParamsVals& p = io.Params();
  p.BitsPerSample = kBits[i];
  p.SamplesPerPixel = kSamples[i];
  p.TGACompressed = i >= 2 && i % 2 == 0;
  p.TGAGrayscale = i == 3;
  p.TGAImageID = "seed";
  p.TGAAuthor = "fuzz";
  if (i == 5) io.IEBitmap()->GetAlphaChannel()->GetScanline(0)[0] = 7;
}

// Most writers store the bottom row first (descriptor bit 5 clear); ours
// stores the top row first. The same files with the bit cleared read as
// bottom-up pictures.
endo::fuzz::Seeds MakeSeeds() {
  endo::fuzz::Seeds seeds = endo::fuzz::WriterSeeds(kType, kSuffix, kSeedVariants, SetOptions);
  const size_t written = seeds.size();
  for (size_t i = 0; i < written; ++i) {
    std::string bottomUp = seeds[i].second;
    if (bottomUp.size() > 17) bottomUp[17] = static_cast<char>(bottomUp[17] & ~0x20);
    seeds.emplace_back(seeds[i].first + ".bottom-up", bottomUp);
  }
  return endo::fuzz::WithCutCopies(seeds);
}

}  // namespace

ENDO_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  endo::fuzz::LimitPictureSize();
  TDorozUvIO io;
  endo::fuzz::LoadRewriteAndReadParams(io, data, size, ioTGA, true);
  return 0;
}
