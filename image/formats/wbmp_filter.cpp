/*
 * Reads and writes type 0 WBMP images, one packed 1-bit row at a time. Both directions go through
 * the same header layout: a type, a fixed byte, then width and height as multi-byte integers. The
 * reader checks the header, fills Params and only then touches the bitmap; the writer first brings
 * the image to 1 bit and at most 255 a side. Failures are reported through Progress.Refuse, and
 * the functions then return without a result value.
 */
#include "image/formats/wbmp_filter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_utils.h"
#include "image/formats/palette_rows.h"
#include "platform/base/stream.h"

namespace {

constexpr int kMaxSide = 255;
constexpr int kMaxIntegerBytes = 4;  // 28 bits: more than any size the pixel limit lets through

// Reads one multi-byte integer; false when the stream ends or it runs longer
// than kMaxIntegerBytes.
bool ReadMultiByte(TStream& stream, int64_t& value) {
  value = 0;
  for (int i = 0; i < kMaxIntegerBytes; ++i) {
    uint8_t b = 0;
    if (stream.Read(&b, 1) != 1) return false;
    // Seven bits arrive per byte, highest group first: 0x81 0x48 gives (1 << 7) | 0x48 = 200.
    value = (value << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

void PutMultiByte(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t groups[5];
  int n = 0;
  // Groups come out lowest first, so they are buffered and emitted in reverse. The do loop makes 0
  // still yield one byte, and five groups hold all 32 bits.
  do {
    groups[n++] = uint8_t(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 0) {
    --n;
    // Every byte but the last carries the continuation bit: 200 is written as 0x81 0x48.
    out.push_back(uint8_t(groups[n] | (n > 0 ? 0x80 : 0)));
  }
}

}  // namespace

void IEReadWBMPStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress,
                      bool ParamsOnly) {
  int64_t type = 0;
  uint8_t fixedHeader = 0;
  if (!ReadMultiByte(Stream, type) || Stream.Read(&fixedHeader, 1) != 1) {
    Progress.Refuse("The WBMP header is cut short.");
    return;
  }
  if (type != 0 || fixedHeader != 0) {
    Progress.Refuse("Not a WBMP of type 0: type " + std::to_string(type) + ", header byte " +
                    std::to_string(fixedHeader) + ".");
    return;
  }
  int64_t width = 0, height = 0;
  if (!ReadMultiByte(Stream, width) || !ReadMultiByte(Stream, height)) {
    Progress.Refuse("The WBMP size is cut short.");
    return;
  }
  if (width < 1 || height < 1) {
    Progress.Refuse("The WBMP has no pixels: " + std::to_string(width) + " x " + std::to_string(height) + ".");
    return;
  }
  if (!IEPixelsWithinLimit(width, height, Progress)) return;
  Params.BitsPerSample = 1;
  Params.SamplesPerPixel = 1;
  Params.Width = int(width);
  Params.Height = int(height);
  Params.SetDPIX(IEDefaultDPIX);
  Params.SetDPIY(IEDefaultDPIY);
  Params.FreePalette();
  // A parameters-only read ends before the row check, so it succeeds even when the rows are
  // missing.
  if (ParamsOnly) return;

  const int64_t rowBytes = (width + 7) / 8;
  // Checked before Allocate, so a short stream leaves the bitmap's old image in place. Rows are
  // padded to whole bytes: 10 pixels take 2. Both sides are below 2^28, so the 64-bit product
  // cannot overflow.
  if (Stream.Size() - Stream.Position() < rowBytes * height) {
    Progress.Refuse("The WBMP rows are cut short: " + std::to_string(rowBytes * height) + " bytes needed, " +
                    std::to_string(Stream.Size() - Stream.Position()) + " present.");
    return;
  }
  Bitmap.Allocate(int(width), int(height), ie1g);
  Progress.PercentPerRow = 100.0 / double(height);
  ScopedAccess writing(Bitmap, kAccessWrite);
  for (int y = 0; y < height; ++y) {
    Stream.ReadBuffer(Bitmap.GetScanline(y), rowBytes);
    Progress.Counter = y;
    Progress.Report();
    if (Progress.Aborted()) return;
  }
}

void IEWriteWBMPStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals&, TFilterProgress& Progress) {
  if (Bitmap.IsEmpty()) {
    Progress.Refuse("There is no image to write as a WBMP.");
    return;
  }
  std::unique_ptr<TIEBitmap> copy;
  // An oversized image is copied even when already ie1g, because the resizing below would
  // otherwise change the caller's bitmap.
  if (Bitmap.PixelFormat() != ie1g || Bitmap.Width() > kMaxSide || Bitmap.Height() > kMaxSide)
    copy = endo::image::ConvertedCopy(Bitmap, ie1g);
  TIEBitmap& image = copy ? *copy : Bitmap;
  const int w = image.Width(), h = image.Height();
  if (w > kMaxSide || h > kMaxSide) {
    if (w > h) {
      // The shorter side is scaled in 64 bits and truncated: 1000 x 500 becomes 255 x 127. The max
      // keeps one row where 1000 x 2 would give 0.
      image.SetHeight(std::max(1, int(int64_t(h) * kMaxSide / w)));
      image.SetWidth(kMaxSide);
    } else {
      image.SetWidth(std::max(1, int(int64_t(w) * kMaxSide / h)));
      image.SetHeight(kMaxSide);
    }
  }
  // Taken again after the cut, since the header must match the rows that follow.
  const int width = image.Width(), height = image.Height();
  std::vector<uint8_t> header = {0, 0};
  PutMultiByte(header, uint32_t(width));
  PutMultiByte(header, uint32_t(height));
  bool error = false;
  IEStreamWrite(Stream, error, header.data(), int64_t(header.size()));
  const int rowBytes = (width + 7) / 8;
  Progress.PercentPerRow = 100.0 / height;
  ScopedAccess reading(image, kAccessRead);
  for (int y = 0; y < height && !error; ++y) {
    IEStreamWrite(Stream, error, image.GetScanline(y), rowBytes);
    Progress.Counter = y;
    Progress.Report();
  }
  if (error) Progress.Refuse("The WBMP could not be written: the stream took fewer bytes than given.");
}
