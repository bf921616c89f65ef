// The I/O component's steps of the icon, cursor, Targa, PNM, WBMP and JPEG
// 2000 formats: each calls its filter and adds what the component does
// around it.
#include <vector>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_mask.h"
#include "image/formats/ico_filter.h"
#include "image/formats/j2000_filter.h"
#include "image/formats/pnm_filter.h"
#include "image/formats/targa_filter.h"
#include "image/formats/wbmp_filter.h"
#include "image/io/dorozuv_io.h"
#include "image/io/format_steps.h"
#include "platform/base/stream.h"

namespace endo::image {

namespace {
// Both values go to the same writer, IEWriteJ2000Stream; this argument is the only difference
// between the two JPEG 2000 write steps.
constexpr int kJP2File = 0;
constexpr int kCodeStream = 1;
}  // namespace

// A parameters read builds no mask.
void ReadICOSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                  std::unique_ptr<TIEMask>& mask) {
  // The mask is passed as a reference to the caller's pointer, so one the filter builds belongs to
  // the caller. paramsOnly goes in twice because the parameters-only switch and the no-mask switch
  // are separate arguments.
  IEReadICOStream(stream, bitmap, io.Params(), paramsOnly, progress, mask, paramsOnly);
}

// The sizes to write are the leading ICOSizes whose width is above 0.
void WriteICOSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool) {
  TIOParamsVals& p = io.Params();
  std::vector<TIEIconSize> sizes;
  std::vector<int> bitCounts;
  // The first width of 0 or less ends the list: widths 32, 16, 0, 48 give 32 and 16, and 48 is not
  // reached. The bit count is read at the same index, so ICOBitCounts must hold an entry for each
  // size taken.
  for (size_t i = 0; i < p.ICOSizes.size() && p.ICOSizes[i].Width > 0; ++i) {
    sizes.push_back(p.ICOSizes[i]);
    bitCounts.push_back(p.ICOBitCounts[i]);
  }
  IEWriteICOStream(stream, bitmap, p, progress, sizes, bitCounts);
}

void ReadCURSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                  std::unique_ptr<TIEMask>& mask) {
  IEReadCURStream(stream, bitmap, io.Params(), paramsOnly, progress, mask, paramsOnly);
}

void ReadTGASteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                  std::unique_ptr<TIEMask>& mask) {
  IEReadTGAStream(stream, bitmap, io.Params(), progress, paramsOnly, mask, paramsOnly);
}

// An alpha channel goes to the writer as a mask.
void WriteTGASteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool) {
  // Stays null without an alpha channel, and the writer then gets a null mask. This function owns
  // the mask, which lives until the writer has returned.
  std::unique_ptr<TIEMask> mask;
  if (bitmap.HasAlphaChannel()) {
    mask = std::make_unique<TIEMask>();
    bitmap.GetAlphaChannel()->SyncFull();
    bitmap.GetAlphaChannel()->CopyToMask(*mask);
  }
  IEWriteTGAStream(stream, bitmap, io.Params(), progress, mask.get());
}

// The mask parameter has no name because this step does not touch it: the caller's pointer stays
// as it was.
void ReadPXMSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                  std::unique_ptr<TIEMask>&) {
  IEReadPXMStream(stream, bitmap, io.Params(), progress, paramsOnly);
}

// The unnamed flag is ignored, so the call to the filter is the same whatever the caller passes.
void WritePXMSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool) {
  IEWritePXMStream(stream, bitmap, io.Params(), progress);
}

void ReadWBMPSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                   std::unique_ptr<TIEMask>&) {
  IEReadWBMPStream(stream, bitmap, io.Params(), progress, paramsOnly);
}

void WriteWBMPSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool) {
  IEWriteWBMPStream(stream, bitmap, io.Params(), progress);
}

// Leaves the caller's mask alone. The J2000 reader takes paramsOnly before progress, the other way
// round from the PNM and WBMP readers.
void ReadJ2000Steps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                    std::unique_ptr<TIEMask>&) {
  IEReadJ2000Stream(stream, bitmap, io.Params(), paramsOnly, progress);
}

void WriteJP2Steps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool) {
  IEWriteJ2000Stream(stream, bitmap, io.Params(), kJP2File, progress);
}

void WriteJ2KSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool) {
  IEWriteJ2000Stream(stream, bitmap, io.Params(), kCodeStream, progress);
}

}  // namespace endo::image
