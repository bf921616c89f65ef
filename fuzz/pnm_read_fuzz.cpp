// fuzz-deps: endo_image_io
// PBM, PGM and PPM files through the I/O component (a load and a parameters-only read), the
// header token reader on the same bytes, and the content detector.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/format_target.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/writer_seeds.h"
#include "image/core/ie_bitmap.h"
#include "image/formats/format_detectors.h"
#include "image/formats/pnm_filter.h"
#include "image/io/dorozuv_io.h"
#include "platform/base/stream.h"

namespace {

constexpr int kType = ioPXM;
constexpr const char* kSuffix = ".pnm";
constexpr int kSeedVariants = 3;

void SetOptions(TDorozUvIO& io, int i) {
  static const int kBits[] = {1, 8, 8};
  static const int kSamples[] = {1, 1, 3};
  io.Params().BitsPerSample = kBits[i];
  io.Params().SamplesPerPixel = kSamples[i];
  io.Params().PXMComments = {"seed"};
}

endo::fuzz::Seeds MakeSeeds() { return endo::fuzz::WriterSeeds(kType, kSuffix, kSeedVariants, SetOptions); }

}  // namespace

ENDO_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  endo::fuzz::LimitPictureSize();
  TDorozUvIO io;
  endo::fuzz::LoadRewriteAndReadParams(io, data, size, ioPXM, false);

  TFixedMemoryStream text(data, static_cast<int64_t>(size));
  endo::image::PxmTokenReader tokens(text);
  for (std::string t = tokens.Next(); !t.empty(); t = tokens.Next()) {
    const bool comment = t[0] == '#';
    if (t.size() > (comment ? endo::image::PxmTokenReader::kMaxComment : endo::image::PxmTokenReader::kMaxToken + 1))
      std::abort();  // tokens are bounded
  }
  TFixedMemoryStream detect(data, static_cast<int64_t>(size));
  IEIsPXMStream(detect);
  return 0;
}
