// The I/O component's TIFF steps: the 12-byte stream header, the reader
// with its mask, and the writer.
#include <algorithm>
#include <cstring>

#include "image/core/ie_mask.h"
#include "image/formats/le_bytes.h"
#include "image/formats/tiff_read.h"
#include "image/formats/tiff_write.h"
#include "image/io/dorozuv_io.h"
#include "image/io/format_steps.h"
#include "platform/base/stream.h"

namespace endo::image {

namespace {
constexpr int kStreamHeaderSize = 12;
}  // namespace

// With StreamHeaders a stream load expects the "TIFF" header and leaves the
// position after the data it announces, so that images written one after
// the other load one after the other.
void ReadTIFFSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                   std::unique_ptr<TIEMask>& mask) {
  int64_t end = -1;
  if (io.StreamHeaders()) {
    uint8_t h[kStreamHeaderSize] = {};
    const int64_t start = stream.Position();
    if (stream.Read(h, kStreamHeaderSize) != kStreamHeaderSize || std::memcmp(h, "TIFF", 5) != 0) {
      progress.Refuse("The stream has no TIFF stream header.");
      return;
    }
    end = std::min<int64_t>(start + kStreamHeaderSize + LE32(h + 8), stream.Size());
  }
  int pages = 0;
  IEReadTIFFStream(&bitmap, stream, pages, &io.Params(), progress, paramsOnly, &mask, true, false, false);
  if (end >= 0) stream.SetPosition(end);
}

void WriteTIFFSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool streamSave) {
  auto write = [&] { IEWriteTIFFStream(stream, false, &bitmap, io.Params(), progress); };
  if (streamSave && io.StreamHeaders())
    WriteWithStreamHeader(stream, "TIFF", write);
  else
    write();
}

}  // namespace endo::image
