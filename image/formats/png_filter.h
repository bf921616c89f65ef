#pragma once
// PNG filter: one image between a PNG datastream and a TIEBitmap through
// libpng, the transparency as an 8-bit alpha mask, pHYs as the resolution
// and bKGD as PNGBackground. libpng's errors end at one boundary per call
// (no exception crosses the library): the reader sets the abort flag with
// the library's message as reason, the writer raises EInvalidGraphic.
#include <memory>

#include "image/formats/filter_contract.h"
#include "image/formats/io_params.h"
#include "platform/base/exception.h"

class TStream;
class TIEBitmap;
class TIEMask;

// A picture the writer could not encode.
class EInvalidGraphic : public Exception {
 public:
  using Exception::Exception;
};

// Reads the PNG at the stream position. Images with transparency fill
// AlphaMask (created when empty; 8 bits, Full false) unless IgnoreAlpha,
// which composites them on the file's background (else PNGBackground).
void IEReadPNGStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress,
                     bool ParamsOnly, std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha);

// Writes Bitmap as PNG: colour type and depth from SamplesPerPixel and
// BitsPerSample (1, 2, 4, 8 palette or grey, 16 grey; RGB otherwise), alpha
// from AlphaMask (nullptr or full: none), PNGInterlaced, PNGFilter,
// PNGCompression, PNGBackground and the resolution. The caller's bitmap is
// not changed.
void IEWritePNGStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress,
                      TIEMask* AlphaMask);
