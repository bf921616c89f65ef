// The I/O component's steps of the common raster formats (BMP, PNG, PCX,
// GIF): each calls its filter and adds what the component does around it.
#include "image/core/ie_bitmap.h"
#include "image/core/ie_mask.h"
#include "image/formats/bmp_filter.h"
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

}  // namespace endo::image
