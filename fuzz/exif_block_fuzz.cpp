// fuzz-deps: endo_image_formats
// EXIF blocks of JPEG APP1 markers read into the parameter block, thumbnail
// included. A block that was read can be written again and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "image/core/exif_block.h"
#include "image/formats/exif_params.h"
#include "image/formats/io_params.h"

namespace {

endo::fuzz::Seeds MakeSeeds() {
  TIOParamsVals values(nullptr);
  values.EXIFMake = "Endo";
  values.EXIFModel = "Scope 2";
  values.SetTIFFOrientation(6);
  values.SetDPIX(300);
  values.SetDPIY(300);
  values.EXIFDateTime = "2024:05:06 07:08:09";
  values.EXIFExposureTime = 0.01;
  values.EXIFISOSpeedRatings[0] = 200;
  values.EXIFExifVersion = "0220";
  const std::string full = endo::fuzz::Bytes(IESaveEXIFBlock(values));
  TIOParamsVals empty(nullptr);
  return {
      {"full", full}, {"empty", endo::fuzz::Bytes(IESaveEXIFBlock(empty))}, {"cut", full.substr(0, full.size() / 2)}};
}

}  // namespace

ENDO_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIOParamsVals params(nullptr);
  if (IELoadEXIFBlock(data, static_cast<int64_t>(size), params) != 1) return 0;
  const std::vector<uint8_t> again = IESaveEXIFBlock(params);
  TIOParamsVals reread(nullptr);
  if (IELoadEXIFBlock(again.data(), static_cast<int64_t>(again.size()), reread) != 1) std::abort();
  return 0;
}
