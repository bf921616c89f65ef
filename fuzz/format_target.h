#pragma once
// What each image format's fuzz target does first with its input.
#include <cstddef>
#include <cstdint>

#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "platform/base/stream.h"

namespace endo::fuzz {

// Pictures the fuzzer may announce stay small enough for its memory limit.
inline void LimitPictureSize() { IEMaxPixels = int64_t(1) << 22; }

// Reads the input as a file of `type` into io (set up by the caller), writes
// what was read again in the same format when `rewrite` is set, and reads the
// file's parameters alone from the input.
inline void LoadRewriteAndReadParams(TDorozUvIO& io, const uint8_t* data, size_t size, int type, bool rewrite) {
  TFixedMemoryStream load(data, static_cast<int64_t>(size));
  io.LoadStreamOfType(load, type);
  if (rewrite && !io.AbortFlag && !io.IEBitmap()->IsEmpty()) {
    TMemoryStream out;
    io.SaveStreamOfType(out, type);
  }
  TFixedMemoryStream params(data, static_cast<int64_t>(size));
  io.ReadStreamParamsOfType(params, type);
}

}  // namespace endo::fuzz
