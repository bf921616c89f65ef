#pragma once
// Targa filter: uncompressed and run-length coded TGA images (colour-mapped,
// true colour and grey; 1, 4, 8, 16, 24 and 32 bits) with the TGA 2.0
// extension area, to and from a TIEBitmap. The extension area's author,
// date, job name, key colour, pixel aspect and gamma are carried in the TGA
// fields of the parameter block; 32-bit images carry their alpha in a mask.
// The content detector IEIsTGAStream is in format_detectors.h.
#include <memory>

#include "image/formats/filter_contract.h"
#include "image/formats/io_params.h"

class TStream;
class TIEBitmap;
class TIEMask;

// Reads the TGA at the stream position (the stream's end holds the footer of
// a TGA 2.0 file). 1-bit images become ie1g, all others ie24RGB. Unless
// NoMask, a 32-bit image with 8 alpha bits fills Mask (created when empty).
// Bad headers, run-length coded 1- and 4-bit data and data cut short set the
// abort flag with a reason.
void IEReadTGAStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress,
                     bool ParamsOnly, std::unique_ptr<TIEMask>& Mask, bool NoMask);
// Writes Bitmap as a TGA 2.0 file: 1, 4 or 8 bits (SamplesPerPixel 1 and
// BitsPerSample 1, 4 or 8), 32 bits when Mask is given and not full, else
// 24 bits; TGACompressed codes 8- and 24-bit rows; top row first. A short
// write sets the abort flag.
void IEWriteTGAStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress,
                      TIEMask* Mask);

namespace endo::image {
// Days since 30 December 1899 (the parameter block's date) and back.
double TGADateFromParts(int Year, int Month, int Day, int Hour, int Minute, int Second);
void TGADateToParts(double Date, int& Year, int& Month, int& Day, int& Hour, int& Minute, int& Second);
}  // namespace endo::image
