#pragma once
// Icon and cursor filter: reads one image of an icon (type 1) or cursor
// (type 2) file into a TIEBitmap with a transparency mask built from the AND
// mask or the alpha bytes, and writes icon files of several sizes and depths.
// An entry holding a PNG (as large icons do) is read through the PNG filter.
// Damaged data sets the abort flag with a reason (filter contract).
#include <memory>
#include <span>

#include "image/formats/filter_contract.h"
#include "image/formats/io_params.h"

class TStream;
class TIEBitmap;
class TIEMask;

// Reads the entry ICOImageIndex (an index outside the directory changes
// nothing). A stream starting with "BM" is read as a bitmap file. Fills
// ICOSizes and ICOBitCounts from the first 16 entries. Unless NoMask, Mask
// (created when empty) becomes an 8-bit mask, 0 where the image is
// transparent; NoMask with pixels drops the alpha bytes.
void IEReadICOStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
                     TFilterProgress& Progress, std::unique_ptr<TIEMask>& Mask, bool NoMask);
// As IEReadICOStream for the entry CURImageIndex of a cursor; the hot spot
// goes to CURHotSpotX/Y and masked pixels take CURBackground.
void IEReadCURStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
                     TFilterProgress& Progress, std::unique_ptr<TIEMask>& Mask, bool NoMask);

// Writes an icon file with one image per entry of Sizes (each 1 to 256 in
// both directions), resampled from Bitmap, at the matching bit count
// (0: from BitsPerSample/SamplesPerPixel; 1, 4, 8, 32; anything else 24).
// The alpha channel of Bitmap becomes the AND mask (and the alpha bytes of
// 32-bit images). Params.Palette receives the palette of the last 4- or
// 8-bit image. Sizes out of range or a short write set the abort flag.
void IEWriteICOStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress,
                      std::span<const TIEIconSize> Sizes, std::span<const int> BitCounts);
