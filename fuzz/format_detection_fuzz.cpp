// fuzz-deps: endo_image_io
// Format detection on the first bytes of a stream. It never raises and leaves
// the stream where it found it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/image_seeds.h"
#include "image/io/format_registry.h"
#include "platform/base/stream.h"

namespace {

// Short file openings serve as seeds; each input becomes a memory stream on which two detectors
// run from one offset, their answers ignored.
endo::fuzz::Seeds MakeSeeds() {
  using namespace std::string_literals;
  // The s suffix keeps embedded zero bytes: without it "MM\0*" would end after two.
  return {{"jpeg", endo::fuzz::SeedJpeg()},
          {"bmp", "BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x02\0\0\0\x02\0\0\0\x01\0\x18\0"s},
          {"png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s},
          {"gif", "GIF89a\x02\0\x02\0\x80\0\0"s},
          {"tiff_le", "II*\0\x08\0\0\0"s},
          {"tiff_be", "MM\0*\0\0\0\x08"s},
          {"avi", "RIFF\x24\0\0\0AVI LIST"s},
          {"pcx", "\x0a\x05\x01\x08\0\0\0\0\x07\0\x07\0"s},
          {"junk_then_jpeg", "\x01\x02\x03\x04\x05\xff\xd8\xff\xe0\0\x10JFIF\0"s}};
}

}  // namespace

ENDO_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFixedMemoryStream stream(data, static_cast<int64_t>(size));
  // A third of the way in, so that restoring to 0 is not enough: the 16 bytes of junk_then_jpeg
  // give 5, exactly where its \xff\xd8 begins.
  const int64_t start = static_cast<int64_t>(size / 3);
  stream.SetPosition(start);
  IEFindStreamFormat(stream);
  if (stream.Position() != start) std::abort();
  IEIsAVIStream(stream);
  if (stream.Position() != start) std::abort();
  return 0;
}
