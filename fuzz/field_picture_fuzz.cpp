// fuzz-deps: endo_image_view
// A picture stored in a blob field, as the data-aware view reads it: format
// detection on the blob, the graphic-field header rule, then the loader of
// the format found. Bad blobs raise Exception or leave nothing loaded.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/format_target.h"
#include "fuzz/image_seeds.h"
#include "image/view/dorozuv_dbview.h"

namespace {

endo::fuzz::Seeds MakeSeeds() {
  using namespace std::string_literals;
  const std::string bmp =
      "BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x02\0\0\0\x02\0\0\0\x01\0\x18\0\0\0\0\0\x10\0\0\0"
      "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\xff\0\0\0\xff\0\0\0\0\0\0\xff\xff\xff\0\0"s;
  return {{"jpeg", endo::fuzz::SeedJpeg()},
          {"bmp", bmp},
          {"header_bmp", "\x01\0\0\x01\x46\0\0\0"s + bmp},
          {"header_alone", "\x01\0\0\x01\0\0\0\0"s},
          {"png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x02\0\0\0\x02\x08\x02\0\0\0"s}};
}

}  // namespace

ENDO_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  endo::fuzz::LimitPictureSize();
  const QByteArray blob(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  for (bool detect : {true, false}) {
    TDorozUvIO io;
    int header = -1;
    const TDataFieldImageFormat format = BlobFieldFormat(blob, &header);
    if (header != 0 && header != 8) std::abort();
    if (header == 8 && format != ifBitmap) std::abort();
    try {
      LoadBlobPicture(io, blob, detect);
    } catch (const Exception&) {
      // a damaged picture: refused with a message
    }
  }
  return 0;
}
