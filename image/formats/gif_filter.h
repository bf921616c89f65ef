#pragma once
// GIF filter: one image of a GIF file (chosen by GIFImageIndex) into a
// TIEBitmap with an 8-bit transparency mask, and one image written as a
// single-image GIF89a file. The LZW coding is the parameter block's hook,
// else the process-wide one.
#include <memory>
#include <string>

#include "image/formats/filter_contract.h"
#include "image/formats/io_params.h"

class TStream;
class TIEBitmap;
class TIEMask;

// Reads the image GIFImageIndex; ImageCount receives the number of images.
// An index past the last image leaves the bitmap as it is. Damaged data sets
// the abort flag with a reason.
void IEReadGIFStream(TStream& Stream, TIEBitmap& Bitmap, int& ImageCount, TIOParamsVals& Params,
                     TFilterProgress& Progress, bool ParamsOnly, std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha);

// Writes Bitmap with BitsPerSample bits (1 to 8); an alpha channel reserves
// the last palette entry for transparency.
void IEWriteGIFStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress);
void IEWriteGIFFile(const std::string& FileName, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress);
