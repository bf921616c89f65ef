#include "image/formats/exif_params.h"

#include <cstring>

#include "image/core/exif_block.h"
#include "image/core/ie_bitmap.h"
#include "image/formats/io_params.h"
#include "image/formats/jpeg_filter.h"
#include "image/formats/tiff_read.h"
#include "image/formats/tiff_write.h"
#include "platform/base/stream.h"

namespace {

constexpr int64_t kEXIFHeaderSize = 6;  // "Exif", 0, 0

// The block's TIFF structure is read by the TIFF reader: the values of
// directory 0 (and its EXIF directory); read holds them, with the page count
// of the structure in pages.
void ReadValues(const void* Data, int64_t Length, TIOParamsVals& read, int& pages) {
  TFixedMemoryStream stream(static_cast<const uint8_t*>(Data) + kEXIFHeaderSize, Length - kEXIFHeaderSize);
  read.ClearEXIFValues();
  std::atomic<bool> abort{false};
  TFilterProgress progress;
  progress.AbortFlag = &abort;
  pages = 0;
  read.TIFFImageIndex = 0;
  IEReadTIFFStream(nullptr, stream, pages, &read, progress, true, nullptr, true, true, false);
}

}  // namespace

// The block is a TIFF structure without a picture: the main directory and
// the EXIF directory it points to, written by the TIFF writer.
std::vector<uint8_t> IESaveEXIFBlock(TIOParamsVals& Params) {
  TIOParamsVals values(nullptr);
  values.Assign(Params);
  values.HasEXIF = true;
  values.EXIFXResolution = Params.DPIX;
  values.EXIFYResolution = Params.DPIY;
  values.EXIFResolutionUnit = 2;  // inches, the unit of DPIX and DPIY
  values.EXIFOrientation = Params.TIFFOrientation;
  TMemoryStream tiff;
  std::atomic<bool> abort{false};
  TFilterProgress progress;
  progress.AbortFlag = &abort;
  IEWriteTIFFStream(tiff, false, nullptr, values, progress);
  std::vector<uint8_t> block(size_t(kEXIFHeaderSize) + tiff.Bytes().size());
  std::memcpy(block.data(), "Exif\0\0", size_t(kEXIFHeaderSize));
  if (!tiff.Bytes().empty()) std::memcpy(block.data() + kEXIFHeaderSize, tiff.Memory(), tiff.Bytes().size());
  return block;
}

bool IEReadEXIFValues(const void* Data, int64_t Length, TIEEXIFValues& Values) {
  if (!IEIsEXIFBlock(Data, Length)) return false;
  TIOParamsVals read(nullptr);
  int pages = 0;
  ReadValues(Data, Length, read, pages);
  Values = read;
  Values.EXIFImageDescription = read.TIFFImageDescription;
  return true;
}

// The values of directory 0, then the thumbnail of directory 1, often an
// old-style JPEG without a size of its own. A damaged structure keeps the
// values read before the damage.
int IELoadEXIFBlock(const void* Data, int64_t Length, TIOParamsVals& Params, bool DecodeThumbnail) {
  if (!IEIsEXIFBlock(Data, Length)) return 0;
  if (!Params.EXIFThumbnail) Params.EXIFThumbnail = std::make_unique<TIEBitmap>();
  TIOParamsVals read(Params.Owner);
  int pages = 0;
  ReadValues(Data, Length, read, pages);

  TIEEXIFValues v = read;
  v.EXIFImageDescription = read.TIFFImageDescription;
  // The reader turns the resolution into DPIX/DPIY; the block's own values
  // are taken from its fields.
  const int dpix = Params.DPIX, dpiy = Params.DPIY;
  const int orientation = Params.TIFFOrientation;
  const bool hasOrientation = read.TIFFOrientation > 0 && pages > 0;
  static_cast<TIEEXIFValues&>(Params) = v;
  Params.SetEXIFOrientation(hasOrientation && v.EXIFOrientation > 0 ? v.EXIFOrientation : orientation);
  // SetEXIF*Resolution keep DPIX/DPIY in step (truncated); a block without
  // a resolution keeps the one the file header gave.
  if (v.EXIFXResolution > 0)
    Params.SetEXIFXResolution(v.EXIFXResolution);
  else
    Params.SetDPIX(dpix);
  if (v.EXIFYResolution > 0)
    Params.SetEXIFYResolution(v.EXIFYResolution);
  else
    Params.SetDPIY(dpiy);
  Params.HasEXIF = true;

  if (DecodeThumbnail && pages > 1) {
    TFixedMemoryStream stream(static_cast<const uint8_t*>(Data) + kEXIFHeaderSize, Length - kEXIFHeaderSize);
    std::atomic<bool> abort{false};
    TFilterProgress progress;
    progress.AbortFlag = &abort;
    TIOParamsVals thumb(Params.Owner);
    thumb.TIFFImageIndex = 1;
    IEReadTIFFStream(Params.EXIFThumbnail.get(), stream, pages, &thumb, progress, false, nullptr, true, true, true);
    if (abort) Params.EXIFThumbnail->FreeImage();
  }
  return 1;
}

void IECopyEXIFInfo(const TIOParamsVals& Source, TIOParamsVals& Dest) {
  static_cast<TIEEXIFValues&>(Dest) = static_cast<const TIEEXIFValues&>(Source);
  Dest.EXIFImageDescription = Source.TIFFImageDescription;
  Dest.SetEXIFOrientation(Source.EXIFOrientation);
  Dest.SetEXIFXResolution(Source.EXIFXResolution);
  Dest.SetEXIFYResolution(Source.EXIFYResolution);
}
