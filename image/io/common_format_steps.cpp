// The I/O component's steps of the common raster formats (BMP, PNG, PCX,
// GIF): each calls its filter and adds what the component does around it.
#include <algorithm>
#include <cstring>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_mask.h"
#include "image/core/ie_utils.h"
#include "image/formats/bmp_filter.h"
#include "image/formats/gif_filter.h"
#include "image/formats/le_bytes.h"
#include "image/formats/pcx_filter.h"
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

// A PCX stream may start with a stream header: "PCX2" and the data's
// length in 12 bytes, or the older 4 bytes "PCX" and a zero. Raw PCX data
// starts with the byte 10, so the tag is recognised whatever StreamHeaders
// says; without one the data runs to the stream's end.
void ReadPCXSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                  std::unique_ptr<TIEMask>&) {
  const int64_t start = stream.Position();
  uint8_t h[12] = {};
  const int64_t got = stream.Read(h, 12);
  int64_t length = stream.Size() - start;
  int64_t end = -1;
  if (got >= 4 && std::memcmp(h, "PCX", 3) == 0) {
    if (got == 12 && std::memcmp(h, "PCX2", 5) == 0) {
      length = std::min<int64_t>(LE32(h + 8), stream.Size() - start - 12);
      end = start + 12 + length;
    } else {
      stream.SetPosition(start + 4);
      length = stream.Size() - start - 4;
    }
  } else {
    stream.SetPosition(start);
  }
  IEReadPCXStream(stream, bitmap, io.Params(), length, progress, paramsOnly);
  if (end >= 0) stream.SetPosition(end);
}

void WritePCXSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool streamSave) {
  if (!(streamSave && io.StreamHeaders())) {
    IEWritePCXStream(stream, bitmap, io.Params(), progress);
    return;
  }
  WriteWithStreamHeader(stream, "PCX2", [&] { IEWritePCXStream(stream, bitmap, io.Params(), progress); });
}

void ReadGIFSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                  std::unique_ptr<TIEMask>& mask) {
  int count = 0;
  IEReadGIFStream(stream, bitmap, count, io.Params(), progress, paramsOnly, mask, false);
}

void WriteGIFSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool) {
  IEWriteGIFStream(stream, bitmap, io.Params(), progress);
}

}  // namespace endo::image
