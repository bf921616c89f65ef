// The I/O component's JPEG steps: the 12-byte stream header, the filter, and
// the IPTC and EXIF metadata kept in the saved markers.
#include <algorithm>
#include <cstring>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_mask.h"
#include "image/formats/exif_params.h"
#include "image/formats/jpeg_filter.h"
#include "image/io/dorozuv_io.h"
#include "image/io/format_steps.h"
#include "platform/base/number_range.h"
#include "platform/base/stream.h"

namespace endo::image {

namespace {

constexpr uint8_t kAPP1 = 225;
constexpr uint8_t kAPP13 = 237;
constexpr int kStreamHeaderSize = 12;

uint32_t LE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Index of the first APP1 marker holding an EXIF block, -1 when none.
int FindEXIFMarker(const TIEMarkerList& markers) {
  for (int i = 0; i < markers.GetCount(); ++i)
    if (markers.GetMarkerType(i) == kAPP1 && IEIsEXIFBlock(markers.GetMarkerData(i), markers.GetMarkerLength(i)))
      return i;
  return -1;
}

}  // namespace

void WriteStreamHeader(TStream& stream, const char* tag, uint32_t length) {
  uint8_t h[kStreamHeaderSize] = {};
  std::memcpy(h, tag, std::min<size_t>(std::strlen(tag), 5));
  for (int i = 0; i < 4; ++i) h[8 + i] = static_cast<uint8_t>(length >> (8 * i));
  stream.WriteBuffer(h, kStreamHeaderSize);
}

void JPEGMetadataAfterRead(TIOParamsVals& p, bool paramsOnly) {
  const TIEMarkerList& markers = *p.JPEGMarkers;
  const int iptc = markers.IndexOf(kAPP13);
  if (iptc >= 0) p.IPTCList->LoadFromBuffer(markers.GetMarkerData(iptc), markers.GetMarkerLength(iptc));
  const int exif = FindEXIFMarker(markers);
  if (exif < 0) return;
  // The EXIF resolution, when the block carries one, replaces the JPEG
  // header's (a header density of exactly 1 × 1 says "no resolution"); EXIF
  // values in centimetres are turned into inches.
  const uint8_t* data = markers.GetMarkerData(exif);
  const int length = markers.GetMarkerLength(exif);
  TIEEXIFValues raw;
  IEReadEXIFValues(data, length, raw);
  const int headerX = p.DPIX, headerY = p.DPIY;
  if (IELoadEXIFBlock(data, length, p, !paramsOnly) == 1) {
    const double factor = raw.EXIFResolutionUnit == 3 ? 2.54 : 1.0;
    // A resolution no int holds (a damaged or crafted block) says nothing.
    const auto dpi = [factor](double res, int header) {
      return res > 0 && endo::FitsInteger<int>(res * factor) ? static_cast<int>(res * factor) : header;
    };
    p.SetDPIX(dpi(raw.EXIFXResolution, headerX));
    p.SetDPIY(dpi(raw.EXIFYResolution, headerY));
  }
}

void JPEGMetadataBeforeWrite(TIOParamsVals& p) {
  TIEMarkerList& markers = *p.JPEGMarkers;
  if (p.IPTCList->UserChanged) {
    const std::vector<uint8_t> block = p.IPTCList->SaveToBuffer(true);
    const int at = markers.IndexOf(kAPP13);
    if (!block.empty()) {
      if (at >= 0)
        markers.SetMarker(at, kAPP13, static_cast<int>(block.size()), block.data());
      else
        markers.AddMarker(kAPP13, block.data(), static_cast<int>(block.size()));
    } else if (at >= 0) {
      markers.DeleteMarker(at);
    }
  }
  if (p.HasEXIF) {
    const std::vector<uint8_t> block = IESaveEXIFBlock(p);
    // Only an EXIF APP1 is replaced; another APP1 (an XMP packet) stays.
    const int at = FindEXIFMarker(markers);
    if (at >= 0)
      markers.SetMarker(at, kAPP1, static_cast<int>(block.size()), block.data());
    else
      markers.AddMarker(kAPP1, block.data(), static_cast<int>(block.size()));
  }
}

void ReadJPEGSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                   std::unique_ptr<TIEMask>&) {
  // A JPEG stream may start with the 12-byte "JFIF" stream header, whatever
  // StreamHeaders says.
  const int64_t start = stream.Position();
  uint8_t h[kStreamHeaderSize];
  const bool header = stream.Read(h, kStreamHeaderSize) == kStreamHeaderSize && std::memcmp(h, "JFIF", 5) == 0;
  int64_t end = 0;
  if (header)
    end = std::min<int64_t>(start + kStreamHeaderSize + LE32(h + 8), stream.Size());
  else
    stream.SetPosition(start);
  IEReadJPEGStream(stream, nullptr, bitmap, io.Params(), progress, paramsOnly, false);
  JPEGMetadataAfterRead(io.Params(), paramsOnly);
  if (header) stream.SetPosition(end);
}

void WriteJPEGSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool streamSave) {
  JPEGMetadataBeforeWrite(io.Params());
  if (!(streamSave && io.StreamHeaders())) {
    IEWriteJPEGStream(stream, bitmap, io.Params(), progress);
    return;
  }
  WriteWithStreamHeader(stream, "JFIF", [&] { IEWriteJPEGStream(stream, bitmap, io.Params(), progress); });
}

void WriteWithStreamHeader(TStream& stream, const char* tag, const std::function<void()>& write) {
  const int64_t start = stream.Position();
  WriteStreamHeader(stream, "", 0);
  write();
  const int64_t end = stream.Position();
  stream.SetPosition(start);
  WriteStreamHeader(stream, tag, static_cast<uint32_t>(end - start - kStreamHeaderSize));
  stream.SetPosition(end);
}

}  // namespace endo::image
