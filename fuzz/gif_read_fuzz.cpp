// fuzz-deps: endo_image_io
// GIF files (LZW data included) through the I/O component: a load and a
// parameters-only read, the image index taken from the first byte.
#include <cstddef>
#include <cstdint>

#include "fuzz/format_target.h"
#include "fuzz/fuzz_support.h"
#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "platform/base/stream.h"

namespace {

// Pictures of our writer, plain and interlaced, whole and cut short (the
// files in fuzz/seeds/gif_read add animations and other writers' forms).
endo::fuzz::Seeds MakeSeeds() {
  endo::fuzz::Seeds seeds;
  for (bool interlaced : {false, true}) {
    TDorozUvIO io;
    TIEBitmap& b = *io.IEBitmap();
    b.Allocate(13, 7, ie24RGB);
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width() * 3; ++x) b.GetScanline(y)[x] = uint8_t((x * 37 + y * 11) & 0xE0);
    io.Params().GIFInterlaced = interlaced;
    TMemoryStream out;
    io.SaveStreamOfType(out, ioGIF);
    seeds.emplace_back(interlaced ? "interlaced.gif" : "plain.gif", endo::fuzz::Bytes(out.Bytes()));
  }
  return endo::fuzz::WithCutCopies(seeds);
}

}  // namespace

ENDO_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  endo::fuzz::LimitPictureSize();
  TDorozUvIO io;
  io.Params().GIFImageIndex = size > 0 ? data[0] % 4 : 0;
  endo::fuzz::LoadRewriteAndReadParams(io, data, size, ioGIF, false);
  return 0;
}
