#pragma once
// JPEG 2000 filter: JP2 files and raw code streams to and from a TIEBitmap
// through OpenJPEG. Grey, RGB and YCbCr images of 1 to 16 bits per sample
// (signed or not, subsampled or not) read as 8 bits per channel; grey or RGB
// images are written at BitsPerSample with J2000Rate and J2000Progression.
// The content detectors IEIsJP2Stream and IEIsJ2KStream are in
// format_detectors.h.
#include <string>

#include "image/formats/filter_contract.h"
#include "image/formats/io_params.h"
#include "platform/base/stream.h"

class TIEBitmap;

// Reads a JP2 file or code stream at the stream position. Sizes over the
// pixel limit are refused before anything is decoded; other colour spaces,
// too few components, precisions outside 1 to 16 and library errors set the
// abort flag with a reason (the library's message where it gives one).
void IEReadJ2000Stream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
                       TFilterProgress& Progress);
// Writes Bitmap: Format 0 a JP2 file, 1 a code stream. J2000ColorSpace 0 is
// grey, any other value RGB (an ie1g bitmap is always one 1-bit component);
// precision BitsPerSample (1 to 16); J2000Rate r with 0 < r < 1 gives one
// layer at compression ratio 1/r, other values a lossless file; progression
// 0 layer-resolution-component-position, 1 resolution-layer-... The
// reversible 5/3 wavelet throughout. Encoder failures set the abort flag.
void IEWriteJ2000Stream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, int Format,
                        TFilterProgress& Progress);

// A read-write stream over a new temporary file with the prefix "dorozuv" in
// the library's temporary directory (IETempDirectory when set, created when
// missing; otherwise the system's), deleted when the stream is freed.
class TIETmpStream : public TFileStream {
 public:
  TIETmpStream();
  ~TIETmpStream() override;
  TIETmpStream(const TIETmpStream&) = delete;
  TIETmpStream& operator=(const TIETmpStream&) = delete;
};

namespace endo::image {
// The colour-conversion tables of YCbCr input, indexed by Cb or Cr (0..255).
struct J2000YCbCrTables {
  int CrToRed[256], CbToBlue[256], CrToGreen[256], CbToGreen[256];
};
const J2000YCbCrTables& J2000Tables();
}  // namespace endo::image
