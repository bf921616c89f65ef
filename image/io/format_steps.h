#pragma once
// The component's read and write steps of the formats whose filters are in
// the library; the format table refers to them.
#include <functional>

#include "image/io/format_table.h"

class TIOParamsVals;

namespace endo::image {

void ReadJPEGSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                   std::unique_ptr<TIEMask>& mask);
void WriteJPEGSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool streamSave);

// The IPTC and EXIF steps after a JPEG read: the IPTC list and the EXIF
// values (its resolution replacing the header's) from the saved markers.
// Without pixels, the EXIF thumbnail is not decoded.
void JPEGMetadataAfterRead(TIOParamsVals& params, bool paramsOnly);
// Before a JPEG write: a changed IPTC list and the EXIF values into markers.
void JPEGMetadataBeforeWrite(TIOParamsVals& params);

// The 12-byte stream header of TIFF, JPEG and PCX streams: tag (5 bytes,
// zero padded), 3 bytes, 32-bit length of the data that follows.
void WriteStreamHeader(TStream& stream, const char* tag, uint32_t length);
// Runs write behind a stream header whose length is filled in afterwards.
void WriteWithStreamHeader(TStream& stream, const char* tag, const std::function<void()>& write);

}  // namespace endo::image

namespace endo::image {

void ReadBMPSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                  std::unique_ptr<TIEMask>& mask);
void WriteBMPSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool streamSave);

}  // namespace endo::image

namespace endo::image {

void ReadPNGSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                  std::unique_ptr<TIEMask>& mask);
void WritePNGSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool streamSave);

}  // namespace endo::image

namespace endo::image {

void ReadPCXSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                  std::unique_ptr<TIEMask>& mask);
void WritePCXSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool streamSave);

}  // namespace endo::image

namespace endo::image {

void ReadGIFSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                  std::unique_ptr<TIEMask>& mask);
void WriteGIFSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool streamSave);

}  // namespace endo::image

namespace endo::image {

// TIFF: the 12-byte "TIFF" stream header with StreamHeaders, the alpha mask,
// the page count in Params.TIFFImageCount.
void ReadTIFFSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                   std::unique_ptr<TIEMask>& mask);
void WriteTIFFSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool streamSave);

}  // namespace endo::image

namespace endo::image {

// Icons and cursors (the mask into the alpha channel; icon saves take the
// leading ICOSizes with a width above 0 and their ICOBitCounts), Targa (the
// alpha channel to the writer as a mask), PNM, WBMP and JPEG 2000.
void ReadICOSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                  std::unique_ptr<TIEMask>& mask);
void WriteICOSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool streamSave);
void ReadCURSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                  std::unique_ptr<TIEMask>& mask);
void ReadTGASteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                  std::unique_ptr<TIEMask>& mask);
void WriteTGASteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool streamSave);
void ReadPXMSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                  std::unique_ptr<TIEMask>& mask);
void WritePXMSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool streamSave);
void ReadWBMPSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                   std::unique_ptr<TIEMask>& mask);
void WriteWBMPSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool streamSave);
void ReadJ2000Steps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                    std::unique_ptr<TIEMask>& mask);
void WriteJP2Steps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool streamSave);
void WriteJ2KSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool streamSave);

}  // namespace endo::image
