#include "image/formats/exif_params.h"

#include "image/core/exif_block.h"
#include "image/core/ie_bitmap.h"
#include "image/formats/io_params.h"
#include "image/formats/jpeg_filter.h"
#include "platform/base/stream.h"

std::vector<uint8_t> IESaveEXIFBlock(TIOParamsVals& Params) {
  TIEEXIFValues values = Params;
  values.EXIFXResolution = Params.DPIX;
  values.EXIFYResolution = Params.DPIY;
  values.EXIFResolutionUnit = 2;  // inches, the unit of DPIX and DPIY
  values.EXIFOrientation = Params.TIFFOrientation;
  return IEBuildEXIFBlockData(values);
}

int IELoadEXIFBlock(const void* Data, int64_t Length, TIOParamsVals& Params, bool DecodeThumbnail) {
  TIEEXIFReadResult read;
  if (!IEReadEXIFBlockData(Data, Length, read)) return 0;
  if (!Params.EXIFThumbnail) Params.EXIFThumbnail = std::make_unique<TIEBitmap>();

  const TIEEXIFValues& v = read.values;
  const int dpix = Params.DPIX, dpiy = Params.DPIY;
  static_cast<TIEEXIFValues&>(Params) = v;
  const int orientation = Params.TIFFOrientation;
  Params.SetEXIFOrientation(v.EXIFOrientation > 0 ? v.EXIFOrientation : orientation);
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

  if (DecodeThumbnail && !read.thumbnailJpeg.empty()) {
    TFixedMemoryStream stream(read.thumbnailJpeg.data(), static_cast<int64_t>(read.thumbnailJpeg.size()));
    TIOParamsVals thumbParams(Params.Owner);
    std::atomic<bool> abort{false};
    TFilterProgress progress;
    progress.AbortFlag = &abort;
    try {
      IEReadJPEGStream(stream, nullptr, *Params.EXIFThumbnail, thumbParams, progress, false, false);
    } catch (const EIEJpegException&) {
      abort = true;  // only raised for tables streams; none is given here
    }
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
