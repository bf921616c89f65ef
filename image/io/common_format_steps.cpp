// The I/O component's steps of the common raster formats (BMP, PNG, PCX,
// GIF): each calls its filter and adds what the component does around it.
#include "image/core/ie_bitmap.h"
#include "image/core/ie_mask.h"
#include "image/core/ie_utils.h"
#include "image/formats/bmp_filter.h"
#include "image/formats/png_filter.h"
#include "image/io/dorozuv_io.h"
#include "image/io/format_steps.h"
#include "platform/base/stream.h"

namespace endo::image {

void ReadBMPSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                  std::unique_ptr<TIEMask>&) {
  IEReadBMPStream(stream, bitmap, 0, io.Params(), progress, paramsOnly, false);
}

void WriteBMPSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool) {
  IEWriteBMPStream(stream, bitmap, io.Params(), progress);
}

// The background the file names becomes the component's.
void ReadPNGSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                  std::unique_ptr<TIEMask>& mask) {
  IEReadPNGStream(stream, bitmap, io.Params(), progress, paramsOnly, mask, false);
  if (!paramsOnly) io.SetBackground(IERGBToColor(IEPackRGB(io.Params().PNGBackground)));
}

// An alpha channel goes to the writer as a mask.
void WritePNGSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool) {
  std::unique_ptr<TIEMask> mask;
  if (bitmap.HasAlphaChannel()) {
    mask = std::make_unique<TIEMask>();
    bitmap.GetAlphaChannel()->SyncFull();
    bitmap.GetAlphaChannel()->CopyToMask(*mask);
  }
  IEWritePNGStream(stream, bitmap, io.Params(), progress, mask.get());
}

}  // namespace endo::image
