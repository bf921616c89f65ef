// fuzz-deps: endo_image_io
// JPEG files as the workstation loads them: TDorozUvIO reading a stream with
// the JPEG filter, markers, EXIF and IPTC included.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "image/core/ie_bitmap.h"
#include "image/core/iptc_list.h"
#include "image/io/dorozuv_io.h"
#include "platform/base/stream.h"

namespace {

std::string Jpeg(bool metadata, bool progressive) {
  TIEBitmap bitmap;
  bitmap.Allocate(24, 16, ie24RGB);
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    for (int x = 0; x < bitmap.Width() * 3; ++x) row[x] = static_cast<uint8_t>(x * 7 + y * 13);
  }
  TDorozUvIO io;
  io.AttachIEBitmap(&bitmap);
  io.Params().JPEGQuality = 60;
  io.Params().JPEGProgressive = progressive;
  if (metadata) {
    io.Params().HasEXIF = true;
    io.Params().EXIFMake = "Endo";
    io.Params().EXIFDateTime = "2024:05:06 07:08:09";
    io.Params().IPTCList->AddBufferItem(2, 120, 5, "notes");
    io.Params().IPTCList->UserChanged = true;
  }
  TMemoryStream out;
  io.SaveJPEGStream(out);
  return endo::fuzz::Bytes(out.Bytes());
}

endo::fuzz::Seeds MakeSeeds() {
  const std::string plain = Jpeg(false, false);
  return {{"plain.jpg", plain},
          {"metadata.jpg", Jpeg(true, false)},
          {"progressive.jpg", Jpeg(false, true)},
          {"cut.jpg", plain.substr(0, plain.size() / 2)}};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  endo::fuzz::WriteSeedsIfAsked(MakeSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
