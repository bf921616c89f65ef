#pragma once
// Seeds of a format's fuzz target made by the library's own writer: a small
// patterned picture per variant, saved after SetOptions(io, variant).
#include <string>

#include "fuzz/fuzz_support.h"
#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "platform/base/stream.h"

namespace endo::fuzz {

template <class SetOptions>
Seeds WriterSeeds(int type, const char* suffix, int variants, SetOptions setOptions) {
  Seeds seeds;
  for (int i = 0; i < variants; ++i) {
    TDorozUvIO io;
    TIEBitmap& b = *io.IEBitmap();
    b.Allocate(17 + i * 5, 9 + i * 3, ie24RGB);
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width() * 3; ++x) b.GetScanline(y)[x] = uint8_t((x * 7 + y * 13) / (1 + i % 3));
    setOptions(io, i);
    TMemoryStream out;
    io.SaveStreamOfType(out, type);
    if (!io.AbortFlag) seeds.emplace_back("seed" + std::to_string(i) + suffix, Bytes(out.Bytes()));
  }
  return seeds;
}

}  // namespace endo::fuzz
