// fuzz-deps: endo_image_io
// Bitmap files through the I/O component (a load and a parameters-only read)
// and the same bytes as a headerless DIB through the filter.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "image/core/ie_bitmap.h"
#include "image/formats/bmp_filter.h"
#include "image/io/dorozuv_io.h"
#include "platform/base/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Pictures the fuzzer may announce stay small enough for its memory limit.
  IEMaxPixels = int64_t(1) << 22;
  TDorozUvIO io;
  TFixedMemoryStream load(data, static_cast<int64_t>(size));
  io.LoadStreamOfType(load, ioBMP);
  TFixedMemoryStream params(data, static_cast<int64_t>(size));
  io.ReadStreamParamsOfType(params, ioBMP);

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
