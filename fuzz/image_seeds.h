#pragma once
// Seed pictures for the image-library fuzz targets, written by the library's
// own JPEG writer.
#include <string>

#include "fuzz/fuzz_support.h"
#include "image/core/ie_bitmap.h"
#include "image/core/iptc_list.h"
#include "image/io/dorozuv_io.h"
#include "platform/base/stream.h"

namespace endo::fuzz {

struct JpegSeedOptions {
  bool metadata = false;  // EXIF and IPTC blocks
  bool progressive = false;
};

// A small colour gradient as a JPEG file.
inline std::string SeedJpeg(JpegSeedOptions options = {}) {
  TIEBitmap bitmap;
  bitmap.Allocate(24, 16, ie24RGB);
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    for (int x = 0; x < bitmap.Width() * 3; ++x) row[x] = static_cast<uint8_t>(x * 7 + y * 13);
  }
  TDorozUvIO io;
  io.AttachIEBitmap(&bitmap);
  io.Params().JPEGQuality = 60;
  io.Params().JPEGProgressive = options.progressive;
  if (options.metadata) {
    io.Params().HasEXIF = true;
    io.Params().EXIFMake = "Endo";
    io.Params().EXIFDateTime = "2024:05:06 07:08:09";
    io.Params().IPTCList->AddBufferItem(2, 120, 5, "notes");
    io.Params().IPTCList->UserChanged = true;
  }
  TMemoryStream out;
  io.SaveJPEGStream(out);
  return Bytes(out.Bytes());
}

}  // namespace endo::fuzz
