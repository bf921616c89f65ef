// fuzz-deps: endo_image_io
// Bitmap files through the I/O component (a load and a parameters-only read)
// and the same bytes as a headerless DIB through the filter.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/format_target.h"
#include "image/core/ie_bitmap.h"
#include "image/formats/bmp_filter.h"
#include "image/io/dorozuv_io.h"
#include "platform/base/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  endo::fuzz::LimitPictureSize();
  TDorozUvIO io;
  endo::fuzz::LoadRewriteAndReadParams(io, data, size, ioBMP, false);

  TFixedMemoryStream dib(data, static_cast<int64_t>(size));
  TIEBitmap bitmap;
  TIOParamsVals values(nullptr);
  values.NativePixelFormat = size > 0 && (data[0] & 1);
  std::atomic<bool> abort{false};
  std::string reason;
  TFilterProgress progress;
  progress.AbortFlag = &abort;
  progress.AbortReason = &reason;
  IEReadBMPStream(dib, bitmap, 0, values, progress, false, true);
  return 0;
}
