// fuzz-deps: endo_image_io
// JPEG files as the workstation loads them: TDorozUvIO reading a stream with
// the JPEG filter, markers, EXIF and IPTC included.
#include <cstddef>
#include <cstdint>

#include "fuzz/format_target.h"
#include "fuzz/image_seeds.h"
#include "image/io/dorozuv_io.h"
#include "platform/base/stream.h"

namespace {

endo::fuzz::Seeds MakeSeeds() {
  const std::string plain = endo::fuzz::SeedJpeg();
  return {{"plain.jpg", plain},
          {"metadata.jpg", endo::fuzz::SeedJpeg({.metadata = true})},
          {"progressive.jpg", endo::fuzz::SeedJpeg({.progressive = true})},
          {"cut.jpg", plain.substr(0, plain.size() / 2)}};
}

}  // namespace

ENDO_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  endo::fuzz::LimitPictureSize();
  TFixedMemoryStream stream(data, static_cast<int64_t>(size));
  TDorozUvIO io;
  try {
    io.LoadJPEGStream(stream);
  } catch (const Exception&) {
    // A damaged file is reported; what matters here is that it is reported
    // without reading or writing outside its buffers.
  }
  return 0;
}
