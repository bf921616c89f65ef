// fuzz-deps: endo_image_io
// PNG files through the I/O component (a load and a parameters-only read)
// and through the filter with the alpha composited away.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/format_target.h"
#include "image/core/ie_bitmap.h"
#include "image/core/ie_mask.h"
#include "image/formats/png_filter.h"
#include "image/io/dorozuv_io.h"
#include "platform/base/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  endo::fuzz::LimitPictureSize();
  TDorozUvIO io;
  endo::fuzz::LoadRewriteAndReadParams(io, data, size, ioPNG, false);

  TFixedMemoryStream direct(data, static_cast<int64_t>(size));
  TIEBitmap bitmap;
  TIOParamsVals values(nullptr);
  values.NativePixelFormat = size > 0 && (data[0] & 1);
  std::unique_ptr<TIEMask> mask;
  std::atomic<bool> abort{false};
  std::string reason;
  TFilterProgress progress;
  progress.AbortFlag = &abort;
  progress.AbortReason = &reason;
  IEReadPNGStream(direct, bitmap, values, progress, false, mask, true);
  return 0;
}
